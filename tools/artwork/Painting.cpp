/*
 * Implements the shared drawing helpers: supersampled rendering, per-pixel shading, caption text
 * and tiling value noise. renderOversampled paints into an enlarged picture and downsample
 * box-averages it back to size. The caption typeface is read once from the file given to
 * setCaptionTypefaceFile, so that call has to come before the first captionTypeface or
 * drawCaption; later changes to the file are not seen. ValueNoise fills a wrapping grid with
 * seeded random values and interpolates smoothly between them.
 */
#include "Painting.h"

namespace vandrel::artwork
{
juce::Image downsample (const juce::Image& source, int factor)
{
    // With assertions off, any rows or columns past the last whole block are simply left out.
    jassert (factor >= 1 && source.getWidth() % factor == 0 && source.getHeight() % factor == 0);

    const int width = source.getWidth() / factor;
    const int height = source.getHeight() / factor;
    juce::Image result (juce::Image::ARGB, width, height, true);

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const int blockArea = factor * factor;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Per-channel totals; the largest block used here, 8 × 8, sums to at most 255 × 64,
            // well within int.
            int sums[4] = {};

            for (int sy = 0; sy < factor; ++sy)
            {
                for (int sx = 0; sx < factor; ++sx)
                {
                    const auto* p = reinterpret_cast<const juce::PixelARGB*> (
                        in.getPixelPointer (x * factor + sx, y * factor + sy));
                    sums[0] += p->getAlpha();
                    sums[1] += p->getRed();
                    sums[2] += p->getGreen();
                    sums[3] += p->getBlue();
                }
            }

            auto* q = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            // Adding half the block area rounds to nearest: with 64 pixels, a sum of 100 gives
            // (100 + 32) / 64 = 2.
            const auto average = [blockArea] (int sum) { return (juce::uint8) ((sum + blockArea / 2) / blockArea); };
            q->setARGB (average (sums[0]), average (sums[1]), average (sums[2]), average (sums[3]));
        }
    }

    return result;
}

juce::Image
renderOversampled (int width, int height, int oversampling, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image large (juce::Image::ARGB, width * oversampling, height * oversampling, true);
    {
        // The inner scope ends the Graphics context before downsample reads the pixels.
        juce::Graphics g (large);
        g.addTransform (juce::AffineTransform::scale ((float) oversampling));
        paint (g);
    }
    return downsample (large, oversampling);
}

void shadePixels (juce::Image& image, const std::function<juce::Colour (float x, float y)>& shade)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            data.setPixelColour (x, y, shade ((float) x + 0.5f, (float) y + 0.5f));
}

namespace
{
juce::File& captionFontFile()
{
    // A function-local static holds the single path that captionTypeface later reads.
    static juce::File file;
    return file;
}
} // namespace

void setCaptionTypefaceFile (const juce::File& fontFile) { captionFontFile() = fontFile; }

juce::Typeface::Ptr captionTypeface()
{
    // The lambda runs only on the first call; every later call returns the same cached typeface.
    static juce::Typeface::Ptr typeface = []
    {
        juce::MemoryBlock data;
        captionFontFile().loadFileAsData (data);
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }();
    return typeface;
}

void drawCaption (juce::Graphics& g,
                  const juce::String& text,
                  juce::Rectangle<float> area,
                  juce::Justification justification,
                  float fontHeight,
                  juce::Colour colour,
                  float tracking)
{
    const auto font = juce::Font (captionTypeface()).withHeight (fontHeight).withExtraKerningFactor (tracking);
    g.setFont (font);

    // Light from above: the print casts a faint shadow just below itself.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    // The shadow goes down first, one pixel lower, and the text is drawn over it.
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}

ValueNoise::ValueNoise (int seed, int gridSize)
    : size (gridSize)
    , values ((size_t) (gridSize * gridSize))
{
    // The same seed always gives the same grid, with each value in −1 … 1.
    juce::Random random (seed);
    for (auto& v : values)
        v = random.nextFloat() * 2.0f - 1.0f;
}

float ValueNoise::lattice (int x, int y) const
{
    // The double modulo also wraps negative indices: with size 256, −1 maps to 255, so the noise
    // repeats every size units.
    const auto wrap = [this] (int i) { return ((i % size) + size) % size; };
    return values[(size_t) (wrap (y) * size + wrap (x))];
}

// The 1-D noise is simply the y = 0 row of the 2-D noise.
float ValueNoise::at (float x) const { return at (x, 0.0f); }

float ValueNoise::at (float x, float y) const
{
    const auto x0 = (int) std::floor (x);
    const auto y0 = (int) std::floor (y);
    // Smoothstep 3t² − 2t³ has zero slope at the lattice points, so cells join without creases; t
    // = 0.25 becomes 0.15625.
    const auto smooth = [] (float t) { return t * t * (3.0f - 2.0f * t); };
    const auto tx = smooth (x - (float) x0);
    const auto ty = smooth (y - (float) y0);

    const auto top = juce::jmap (tx, lattice (x0, y0), lattice (x0 + 1, y0));
    const auto bottom = juce::jmap (tx, lattice (x0, y0 + 1), lattice (x0 + 1, y0 + 1));
    // Bilinear blend of the four corners, so the result never leaves the range of the grid values.
    return juce::jmap (ty, top, bottom);
}
} // namespace vandrel::artwork
