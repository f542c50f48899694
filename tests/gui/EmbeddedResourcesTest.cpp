/*
 * Checks the pictures and fonts compiled into the binary. pictureCases pairs each picture's data
 * pointer and byte count with its expected width, height and alpha channel. The tests decode every
 * picture with JUCE's image loader, check that both knob strips hold 129 distinct square frames
 * stacked from top to bottom, check the background's 12:7 shape, and load both typefaces from
 * memory and draw text with them.
 */
#include "VandrelResources.h"
#include "gui/EmbeddedFonts.h"
#include "gui/PixelTesting.h"

#include <gtest/gtest.h>

namespace
{
struct PictureCase
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
    bool hasAlpha;
};

// The knob strip heights are width times 129 frames: 97 x 129 = 12513 and 65 x 129 = 8385.
const PictureCase pictureCases[] = {
    { "knobLargeStrip",
      VandrelResources::knobLargeStrip_png,
      VandrelResources::knobLargeStrip_pngSize,
      97,
      12513,
      true },
    { "knobSmallStrip",
      VandrelResources::knobSmallStrip_png,
      VandrelResources::knobSmallStrip_pngSize,
      65,
      8385,
      true },
    { "backgroundImage",
      VandrelResources::backgroundImage_jpg,
      VandrelResources::backgroundImage_jpgSize,
      1200,
      700,
      false },
    { "meterGradient", VandrelResources::meterGradient_png, VandrelResources::meterGradient_pngSize, 341, 341, true },
    { "ledWideOff", VandrelResources::ledWideOff_png, VandrelResources::ledWideOff_pngSize, 87, 31, true },
    { "ledWideOn", VandrelResources::ledWideOn_png, VandrelResources::ledWideOn_pngSize, 86, 30, true },
    { "ledOff", VandrelResources::ledOff_png, VandrelResources::ledOff_pngSize, 69, 50, true },
    { "ledOn", VandrelResources::ledOn_png, VandrelResources::ledOn_pngSize, 69, 50, true },
};

TEST (EmbeddedResources, everyPictureDecodesWithItsSize)
{
    for (const auto& picture : pictureCases)
    {
        SCOPED_TRACE (picture.name);
        // loadFrom works out the image format from the bytes themselves, so PNG and JPEG go
        // through the same call.
        const auto image = juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
        EXPECT_EQ (image.hasAlphaChannel(), picture.hasAlpha);
    }
}

TEST (EmbeddedResources, knobStripsHold129SquareFramesThatAllDiffer)
{
    for (const auto& picture : { pictureCases[0], pictureCases[1] })
    {
        SCOPED_TRACE (picture.name);
        const auto strip = juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
        const int side = strip.getWidth();

        // The height must be a whole number of square frames, and exactly 129 of them.
        EXPECT_EQ (strip.getHeight() % side, 0);
        EXPECT_EQ (strip.getHeight() / side, 129);

        // Each step of the knob must show: neighbouring frames are never the same picture.
        for (int frame = 0; frame + 1 < 129; ++frame)
        {
            // Frame k is the square whose top row is k * side.
            const auto a = strip.getClippedImage ({ 0, frame * side, side, side }).createCopy();
            const auto b = strip.getClippedImage ({ 0, (frame + 1) * side, side, side }).createCopy();
            ASSERT_FALSE (vandrel::test::samePixels (a, b)) << "frames " << frame << " and " << frame + 1;
        }
    }
}

TEST (EmbeddedResources, backgroundHasTheEditorsAspect)
{
    const auto background = juce::ImageFileFormat::loadFrom (VandrelResources::backgroundImage_jpg,
                                                             (size_t) VandrelResources::backgroundImage_jpgSize);
    // Integer cross-multiplication checks the 12:7 ratio exactly: 1200 x 7 = 8400 = 700 x 12, the
    // same shape as the 600 by 350 editor.
    EXPECT_EQ (background.getWidth() * 7, background.getHeight() * 12);
}

struct FontCase
{
    const char* name;
    // A factory that builds the typeface from embedded data.
    juce::Typeface::Ptr (*create)();
    const char* family;
    bool monospaced;
};

// The sans font is OpenType (CFF outlines), the mono font TrueType; the framework's FreeType
// loader must handle both from memory.
TEST (EmbeddedResources, bothFontsLoadFromMemoryAndDrawText)
{
    const FontCase cases[] = {
        { "Inter Bold (OpenType)", vandrel::createSansTypeface, "Inter", false },
        { "Noto Sans Mono Bold (TrueType)", vandrel::createMonoTypeface, "Noto Sans Mono", true },
    };

    for (const auto& fontCase : cases)
    {
        SCOPED_TRACE (fontCase.name);
        const auto typeface = fontCase.create();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), fontCase.family);
        EXPECT_EQ (typeface->getStyle(), "Bold");

        const auto font = juce::Font (typeface).withHeight (20.0f);
        const auto image = vandrel::test::render (80,
                                                  30,
                                                  [&] (juce::Graphics& g)
                                                  {
                                                      g.setFont (font);
                                                      g.setColour (juce::Colours::white);
                                                      g.drawSingleLineText ("Hg", 2, 22);
                                                  });

        // Only pixels more than half opaque count as ink, so faint antialiased edges do not widen
        // the bounds.
        const auto inked = vandrel::test::boundsOfPixels (image, [] (juce::Colour c) { return c.getAlpha() > 128; });
        EXPECT_GT (inked.getWidth(), 15);
        EXPECT_GT (inked.getHeight(), 14); // from the cap height of H down to the descender of g

        // In a monospaced font "i" and "W" have equal widths. In a proportional font "i" must be
        // under half the width of "W".
        const auto narrow = font.getStringWidthFloat ("i");
        const auto wide = font.getStringWidthFloat ("W");
        if (fontCase.monospaced)
            EXPECT_FLOAT_EQ (narrow, wide);
        else
            EXPECT_LT (narrow, wide * 0.5f);
    }
}
} // namespace
