#include "Artwork.h"
#include "Painting.h"

namespace vandrel::artwork
{
juce::Image renderMeterGradient()
{
    constexpr int size = 341;
    juce::Image image (juce::Image::ARGB, size, size, true);

    // Warm yellow at the top right through pink to violet at the bottom left, mostly transparent:
    // the meter lays it over its picture as a faint tinted glass with a little cloudiness and grain.
    const juce::Colour yellow (0xffffe7a0);
    const juce::Colour pink (0xffff9ccf);
    const juce::Colour violet (0xffa58cff);
    const ValueNoise clouds (11);
    juce::Random grain (5);

    shadePixels (image,
                 [&] (float x, float y)
                 {
                     const auto diagonal = juce::jlimit (0.0f, 1.0f, ((float) size - x + y) / (2.0f * (float) size));
                     const auto colour = diagonal < 0.5f ? yellow.interpolatedWith (pink, diagonal * 2.0f)
                                                         : pink.interpolatedWith (violet, diagonal * 2.0f - 1.0f);

                     const auto cloud =
                         clouds.at (x / 70.0f, y / 70.0f) * 0.5f + clouds.at (x / 23.0f + 40.0f, y / 23.0f) * 0.25f;
                     const auto alpha = 0.17f + 0.06f * cloud + 0.05f * (grain.nextFloat() - 0.5f);
                     return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
                 });
    return image;
}
} // namespace vandrel::artwork
