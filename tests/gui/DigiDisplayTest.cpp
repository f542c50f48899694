#include "gui/DigiDisplay.h"
#include "gui/PixelTesting.h"

#include <gtest/gtest.h>

namespace
{
juce::Image paintDisplay (const juce::String& text, int width = 108, int height = 35)
{
    vandrel::DigiDisplay display;
    display.setSize (width, height);
    display.text = text;
    return vandrel::test::render (width, height, [&] (juce::Graphics& g) { display.paintEntireComponent (g, false); });
}

// Text is cyan (green and blue equal, above red), however faint. The highlight and the edges are
// grey.
bool isTextPixel (juce::Colour c)
{
    return c.getGreen() > c.getRed() && std::abs ((int) c.getGreen() - (int) c.getBlue()) <= 2;
}
bool isGreyPixel (juce::Colour c)
{
    return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() > 0;
}

TEST (DigiDisplay, drawsBlackPanelEdgeLinesAndHighlightSquare)
{
    const auto image = paintDisplay ("-14.2");
    const juce::Colour black (0xff000000);

    for (int y = 0; y < 35; ++y)
    {
        ASSERT_EQ (image.getPixelAt (0, y), juce::Colour (0xff4c4c4c)) << "y " << y;
        ASSERT_EQ (image.getPixelAt (107, y), juce::Colour (0xff666666)) << "y " << y;
    }

    EXPECT_EQ (image.getPixelAt (100, 3), black);
    EXPECT_EQ (image.getPixelAt (50, 1), black);         // above the text, right of the highlight
    EXPECT_EQ (image.getPixelAt (2, 0), black);          // the highlight starts one row down …
    EXPECT_TRUE (isGreyPixel (image.getPixelAt (2, 1))); // … and two columns in

    // White at alpha 0x4c fading out towards (h/2, h/2): bright near the corner, gone by the middle.
    EXPECT_NEAR (image.getPixelAt (2, 1).getRed(), 0x4c * (1.0f - 4.0f / 35.0f), 3.0f);
    EXPECT_GT (image.getPixelAt (3, 1).getRed(), image.getPixelAt (12, 1).getRed());

    // Apart from the edge lines, grey appears only inside the square (2, 1) with side 33.
    const juce::Rectangle<int> square (2, 1, 33, 33);
    for (int y = 0; y < 35; ++y)
        for (int x = 1; x < 107; ++x)
            if (isGreyPixel (image.getPixelAt (x, y)))
            {
                ASSERT_TRUE (square.contains (x, y)) << x << ", " << y;
            }
}

TEST (DigiDisplay, textIsCyanCentredOnOneLine)
{
    const auto image = paintDisplay ("-14.2");
    const auto inked = vandrel::test::boundsOfPixels (image, isTextPixel);

    ASSERT_FALSE (inked.isEmpty());
    EXPECT_NEAR (inked.toFloat().getCentreX(), 54.0f, 2.0f);
    EXPECT_NEAR (inked.toFloat().getCentreY(), 17.5f, 2.5f);
    EXPECT_LE (inked.getHeight(), 16);

    // Where a stroke covers a whole pixel: #33FFFF at alpha 0xe6 over black.
    int brightestGreen = 0;
    juce::Colour brightest;
    for (int y = 0; y < 35; ++y)
        for (int x = 40; x < 107; ++x) // right of the highlight
            if (isTextPixel (image.getPixelAt (x, y)) && image.getPixelAt (x, y).getGreen() > brightestGreen)
            {
                brightest = image.getPixelAt (x, y);
                brightestGreen = brightest.getGreen();
            }

    EXPECT_PRED3 (vandrel::test::closeTo, brightest, juce::Colour (0xff2ee5e5), 2);
}

TEST (DigiDisplay, notAvailableAndNumbersDrawTheSameFrame)
{
    const auto empty = paintDisplay ({});

    for (const char* text : { "N/A", "-14.2", "-200.0" })
    {
        SCOPED_TRACE (text);
        const auto image = paintDisplay (text);
        int textPixels = 0;

        // Every pixel is either the empty display's or part of the text.
        for (int y = 0; y < 35; ++y)
        {
            for (int x = 0; x < 108; ++x)
            {
                if (image.getPixelAt (x, y) == empty.getPixelAt (x, y))
                    continue;

                ASSERT_TRUE (isTextPixel (image.getPixelAt (x, y))) << x << ", " << y;
                ++textPixels;
            }
        }

        EXPECT_GT (textPixels, 20);
    }
}

TEST (DigiDisplay, tooLongTextStaysOnOneLine)
{
    const auto image = paintDisplay ("-200.0 -200.0 -200.0 -200.0");
    const auto inked = vandrel::test::boundsOfPixels (image, isTextPixel);

    ASSERT_FALSE (inked.isEmpty());
    EXPECT_LE (inked.getHeight(), 16);
    EXPECT_GT (inked.getWidth(), 80);
}
} // namespace
