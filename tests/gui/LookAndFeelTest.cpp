/*
 * Checks how the SC, SC big and Digi look-and-feels draw knobs and buttons and which fonts they
 * hand out, by painting into transparent images and comparing pixels. A knob is drawn with
 * drawRotarySlider, then each frame of the embedded filmstrip is scaled the way the editor scales
 * it, and the frames that match the knob exactly are listed. Button backgrounds are compared with
 * the embedded lamp pictures stretched over the button. Button text is checked for colour,
 * coverage and position. The font tests check the typeface name, style and height each
 * look-and-feel returns.
 */
#include "VandrelResources.h"
#include "gui/DigiLookAndFeel.h"
#include "gui/PixelTesting.h"
#include "gui/SCLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using vandrel::test::render;

// The int size from the generated resources is cast to the size_t that loadFrom takes; the decoded
// image is then compared pixel by pixel.
juce::Image decode (const char* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }

// ---------------------------------------------------------------------------------------------
// Knobs

struct KnobCase
{
    const char* name;
    // Picks SCLookAndFeelBig and the large strip instead of SCLookAndFeel and the small strip.
    bool big;
    int knobSize;  // the slider's width and height in the editor
    int drawnSize; // the frame is scaled to this and drawn at (0, 0)
};

// In every case drawnSize is two pixels less than knobSize, so the scaled frame leaves a
// transparent band two pixels wide at the right and bottom of the slider area.
const KnobCase knobCases[] = {
    { "band knob, large strip", true, 84, 82 },
    { "release/floor knob, small strip", false, 54, 52 },
    { "mix knob, small strip", false, 48, 46 },
};

// The default Slider exists only because drawRotarySlider needs a slider reference; the position
// is passed as the proportional position, with rotary start and end angles of 0 and 1.
juce::Image drawKnob (juce::LookAndFeel& lookAndFeel, int size, float position)
{
    juce::Slider slider;
    return render (size,
                   size,
                   [&] (juce::Graphics& g)
                   { lookAndFeel.drawRotarySlider (g, 0, 0, size, size, position, 0.0f, 1.0f, slider); });
}

// Which frames of the strip, scaled into the knob as the editor shows it, look exactly like the
// drawn knob.
std::vector<int> matchingFrames (const juce::Image& drawn, const juce::Image& strip, const KnobCase& knob)
{
    // Each frame is taken to be square, as wide as the strip, stacked top to bottom; integer
    // division drops any partial frame at the bottom.
    std::vector<int> frames;
    const int side = strip.getWidth();

    for (int frame = 0; frame < strip.getHeight() / side; ++frame)
    {
        // The frame is rendered into an image the size of the whole slider, so the empty margin
        // takes part in the comparison as well.
        const auto expected =
            render (knob.knobSize,
                    knob.knobSize,
                    [&] (juce::Graphics& g)
                    { g.drawImage (strip, 0, 0, knob.drawnSize, knob.drawnSize, 0, frame * side, side, side); });
        // The comparison is exact per ARGB value, so two identical frames in the strip would both
        // be listed and fail the single-frame expectation.
        if (vandrel::test::samePixels (drawn, expected))
            frames.push_back (frame);
    }

    return frames;
}

// The expected frame is the position times 128, rounded up, so the strip must hold frames 0 to
// 128.
TEST (SCLookAndFeel, knobShowsTheFrameOfItsPositionRoundedUp)
{
    struct PositionCase
    {
        float position;
        int frame;
    };

    // Traced: 0.0079 × 128 = 1.011, rounded up to 2; 0.5 × 128 = 64 exactly; 0.999 × 128 = 127.87,
    // rounded up to 128.
    const PositionCase positions[] = {
        { 0.0f, 0 },          { 1.0e-6f, 1 }, // just above the minimum already leaves frame 0
        { 1.0f / 128.0f, 1 },                 // exactly one step
        { 0.0079f, 2 },                       // a hair above one step
        { 0.5f, 64 },         { 0.999f, 128 }, { 1.0f, 128 },
    };

    vandrel::SCLookAndFeel small;
    vandrel::SCLookAndFeelBig big;
    const auto largeStrip = decode (VandrelResources::knobLargeStrip_png, VandrelResources::knobLargeStrip_pngSize);
    const auto smallStrip = decode (VandrelResources::knobSmallStrip_png, VandrelResources::knobSmallStrip_pngSize);

    for (const auto& knob : knobCases)
    {
        for (const auto& position : positions)
        {
            SCOPED_TRACE (juce::String (knob.name) + ", position " + juce::String (position.position, 7));
            // The cast gives both branches of the conditional the same type, so one reference can
            // bind to either look-and-feel.
            auto& lookAndFeel = knob.big ? static_cast<juce::LookAndFeel&> (big) : small;
            const auto drawn = drawKnob (lookAndFeel, knob.knobSize, position.position);

            // Exactly one matching frame is required, so a knob that matches no frame or several
            // frames fails.
            EXPECT_EQ (matchingFrames (drawn, knob.big ? largeStrip : smallStrip, knob),
                       std::vector<int> { position.frame });
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Solo buttons

juce::Image drawButtonBackground (juce::LookAndFeel& lookAndFeel, juce::TextButton& button)
{
    // Grey is passed as the background colour and neither highlight nor press is set; the expected
    // pictures do not depend on that colour.
    return render (button.getWidth(),
                   button.getHeight(),
                   [&] (juce::Graphics& g)
                   { lookAndFeel.drawButtonBackground (g, button, juce::Colours::grey, false, false); });
}

juce::Image drawButtonText (juce::LookAndFeel& lookAndFeel, juce::TextButton& button)
{
    return render (button.getWidth(),
                   button.getHeight(),
                   [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });
}

struct SoloButton
{
    juce::TextButton button { "S" };

    // The default 36 by 21 is the size the solo lamp picture is stretched to below.
    // dontSendNotification changes the state without calling any listener.
    explicit SoloButton (bool on, int width = 36, int height = 21)
    {
        button.setSize (width, height);
        button.setToggleState (on, juce::dontSendNotification);
    }
};

TEST (SCLookAndFeel, soloButtonShowsTheLampPictureOfItsState)
{
    vandrel::SCLookAndFeel lookAndFeel;

    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        SoloButton solo (on);
        const auto picture = on ? decode (VandrelResources::ledOn_png, VandrelResources::ledOn_pngSize)
                                : decode (VandrelResources::ledOff_png, VandrelResources::ledOff_pngSize);
        // The whole picture is scaled to fill the button, so the look-and-feel must stretch it the
        // same way, without keeping its aspect ratio.
        const auto expected =
            render (36,
                    21,
                    [&] (juce::Graphics& g)
                    { g.drawImage (picture, 0, 0, 36, 21, 0, 0, picture.getWidth(), picture.getHeight()); });

        EXPECT_TRUE (vandrel::test::samePixels (drawButtonBackground (lookAndFeel, solo.button), expected));
    }
}

TEST (SCLookAndFeel, soloLampPicturesAreDarkOnTheLeftAndLitRedOnlyWhenOn)
{
    // Returns the first pixel with the highest perceived brightness in the area; if no pixel is
    // brighter than zero, it returns a default Colour.
    const auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        float brightness = 0.0f;
        juce::Colour colour;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > brightness)
                {
                    colour = image.getPixelAt (x, y);
                    brightness = colour.getPerceivedBrightness();
                }
        return colour;
    };

    const auto off = decode (VandrelResources::ledOff_png, VandrelResources::ledOff_pngSize);
    const auto on = decode (VandrelResources::ledOn_png, VandrelResources::ledOn_pngSize);
    // Both areas are in the picture's own pixel coordinates, before stretching: columns 0 to 29
    // hold the letter, columns 40 to 68 the lamp.
    const juce::Rectangle<int> letterArea (0, 0, 30, 50); // where the "S" goes
    const juce::Rectangle<int> lampArea (40, 0, 29, 50);

    EXPECT_LT (brightest (off, letterArea).getPerceivedBrightness(), 0.3f);
    EXPECT_LT (brightest (on, letterArea).getPerceivedBrightness(), 0.3f);

    const auto lit = brightest (on, lampArea);
    EXPECT_GT (lit.getRed(), 220);
    EXPECT_GT (lit.getRed(), lit.getGreen());

    // Unlit, the lamp is dark red glass (its reflection aside).
    const auto unlit = off.getPixelAt (lampArea.getCentreX() + 4, 25);
    EXPECT_LT (unlit.getPerceivedBrightness(), 0.25f);
    EXPECT_GT (unlit.getRed(), unlit.getGreen());
}

TEST (SCLookAndFeel, soloButtonLetterIsRedWhenOnAndGreyWhenOffOverTheLeftPart)
{
    vandrel::SCLookAndFeel lookAndFeel;
    const struct
    {
        bool on;
        juce::Colour colour;
    } cases[] = { { true, juce::Colour (0xffff6666) }, { false, juce::Colour (0xffb2b2b2) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.on ? "on" : "off");
        SoloButton solo (c.on);
        const auto text = drawButtonText (lookAndFeel, solo.button);

        // The most covered pixel of the letter shows its colour undiluted; every other pixel of it
        // is that colour at less coverage.
        EXPECT_PRED3 (vandrel::test::closeTo, vandrel::test::strongestPixel (text).colour, c.colour, 2);
        // Pixels with alpha above 100 are compared with their alpha forced to opaque, allowing for
        // blending error; ASSERT stops at the first mismatch instead of reporting every pixel.
        for (int y = 0; y < text.getHeight(); ++y)
            for (int x = 0; x < text.getWidth(); ++x)
                if (text.getPixelAt (x, y).getAlpha() > 100)
                {
                    ASSERT_PRED3 (vandrel::test::closeTo, text.getPixelAt (x, y).withAlpha (1.0f), c.colour, 4);
                }

        // Centred in (-1, 2, 24, 13): over the left part of the picture, clear of the lamp.
        const auto inked = vandrel::test::boundsOfPixels (text, [] (juce::Colour p) { return p.getAlpha() > 0; });
        EXPECT_FALSE (inked.isEmpty());
        // (-1, 2, 24, 13) spans x from -1 to 23 and y from 2 to 15, with its centre at (11, 8.5),
        // which the two checks below test.
        EXPECT_TRUE (juce::Rectangle<int> (-1, 2, 24, 13).contains (inked)) << inked.toString();
        EXPECT_NEAR (inked.toFloat().getCentreX(), 11.0f, 1.0f);
        EXPECT_NEAR (inked.toFloat().getCentreY(), 8.5f, 1.0f);
    }
}

TEST (SCLookAndFeelBig, buttonTextSitsThreePixelsRightAndTwoLowerThanWithTheSmallLook)
{
    // Text area x = indent - 4 instead of - 7, and one indent taller (4 px on a 21 px button).
    vandrel::SCLookAndFeel small;
    vandrel::SCLookAndFeelBig big;
    SoloButton solo (true);
    const auto isInk = [] (juce::Colour p) { return p.getAlpha() > 0; };

    // The same button is drawn by both look-and-feels, so the shift comes only from the text area:
    // 7 − 4 = 3 px to the right, and half of the extra 4 px height = 2 px lower.
    const auto smallInk = vandrel::test::boundsOfPixels (drawButtonText (small, solo.button), isInk);
    const auto bigInk = vandrel::test::boundsOfPixels (drawButtonText (big, solo.button), isInk);
    EXPECT_EQ (bigInk, smallInk.translated (3, 2));
}

TEST (SCLookAndFeelBig, bypassButtonUsesTheWideLampPictures)
{
    vandrel::SCLookAndFeelBig lookAndFeel;

    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        // Reuses SoloButton at the 60 by 24 bypass size that the wide pictures are stretched to.
        SoloButton bypass (on, 60, 24);
        const auto picture = on ? decode (VandrelResources::ledWideOn_png, VandrelResources::ledWideOn_pngSize)
                                : decode (VandrelResources::ledWideOff_png, VandrelResources::ledWideOff_pngSize);
        const auto expected =
            render (60,
                    24,
                    [&] (juce::Graphics& g)
                    { g.drawImage (picture, 0, 0, 60, 24, 0, 0, picture.getWidth(), picture.getHeight()); });

        EXPECT_TRUE (vandrel::test::samePixels (drawButtonBackground (lookAndFeel, bypass.button), expected));
    }
}

// ---------------------------------------------------------------------------------------------
// Mid and Side buttons

TEST (DigiLookAndFeel, outlineAndTextInTheAccentColourAtHalfAlphaWhenOff)
{
    // Half-alpha black fill expected inside the Mid and Side boxes.
    const juce::Colour fill (0x80000000);
    const struct
    {
        const char* text;
        juce::Colour accent;
        bool on;
        juce::Colour expected;
    } cases[] = {
        { "Mid", juce::Colour (0xbfe600b2), true, juce::Colour (0xbfe600b2) },
        { "Mid", juce::Colour (0xbfe600b2), false, juce::Colour (0x60e600b2) },
        { "Side", juce::Colour (0xb200b2ff), true, juce::Colour (0xb200b2ff) },
        { "Side", juce::Colour (0xb200b2ff), false, juce::Colour (0x5900b2ff) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + (c.on ? " on" : " off"));
        // A fresh look-and-feel in each case keeps the previous case's accent from carrying over.
        vandrel::DigiLookAndFeel lookAndFeel;
        lookAndFeel.setAccentColour (c.accent);
        juce::TextButton button (c.text);
        button.setSize (45, 15);
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto background = drawButtonBackground (lookAndFeel, button);

        // Inside the box, clear of the outline and the text: the plain fill.
        EXPECT_EQ (background.getPixelAt (4, 7), fill);
        // The outline (2 px wide, centred half a pixel inside the edge) covers the edge pixel fully,
        // over the fill that covers half of it.
        EXPECT_PRED3 (vandrel::test::closeTo,
                      background.getPixelAt (0, 7),
                      fill.withMultipliedAlpha (0.5f).overlaidWith (c.expected),
                      3);
        EXPECT_PRED3 (vandrel::test::closeTo,
                      background.getPixelAt (22, 0),
                      fill.withMultipliedAlpha (0.5f).overlaidWith (c.expected),
                      3);

        const auto text = drawButtonText (lookAndFeel, button);
        EXPECT_PRED3 (vandrel::test::closeTo, vandrel::test::strongestPixel (text).colour, c.expected, 2);
        const auto inked = vandrel::test::boundsOfPixels (text, [] (juce::Colour p) { return p.getAlpha() > 0; });
        // 22.5 is the horizontal centre of the 45 px button.
        EXPECT_NEAR (inked.toFloat().getCentreX(), 22.5f, 1.5f);
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts

TEST (SCLookAndFeel, everyFontRequestGetsTheEmbeddedSansTypeface)
{
    vandrel::SCLookAndFeel small;
    vandrel::SCLookAndFeelBig big;
    // Named, default sans, default monospaced and nonexistent families in plain, bold and italic
    // styles; all must come back as the same embedded typeface.
    const juce::Font requests[] = {
        juce::Font ("Arial", 12.0f, juce::Font::plain),
        juce::Font ("Noto Sans Mono", 20.0f, juce::Font::bold),
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::italic),
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.0f, juce::Font::plain),
        juce::Font ("No Such Family", 30.0f, juce::Font::bold),
    };

    // Both look-and-feels are tested through base-class pointers, as the editor would call them.
    for (auto* lookAndFeel : { static_cast<juce::LookAndFeel*> (&small), static_cast<juce::LookAndFeel*> (&big) })
    {
        for (const auto& request : requests)
        {
            SCOPED_TRACE (request.getTypefaceName());
            const auto typeface = lookAndFeel->getTypefaceForFont (request);
            // ASSERT stops before the null typeface would be dereferenced.
            ASSERT_NE (typeface, nullptr);
            EXPECT_EQ (typeface->getName(), "Inter");
            EXPECT_EQ (typeface->getStyle(), "Bold");
        }
    }
}

TEST (LookAndFeels, textFontsUseTheirEmbeddedTypefacesAndHeights)
{
    vandrel::SCLookAndFeel small;
    vandrel::SCLookAndFeelBig big;
    vandrel::DigiLookAndFeel digi;
    juce::TextButton button ("S");
    button.setSize (36, 21);
    juce::Label label;

    // Every font is obtained when the array is built, before the loop runs. The label's expected
    // height is JUCE's default font height, and the Mid/Side font is as tall as the 15 px passed
    // for the button.
    const struct
    {
        const char* what;
        juce::Font font;
        const char* family;
        float height;
    } cases[] = {
        { "solo button", small.getTextButtonFont (button, 21), "Inter", 10.0f },
        { "bypass button", big.getTextButtonFont (button, 40), "Inter", 10.0f },
        { "alert message", small.getAlertWindowMessageFont(), "Inter", 14.0f },
        { "label", small.getLabelFont (label), "Noto Sans Mono", juce::Font().getHeight() },
        { "Mid/Side button", digi.getTextButtonFont (button, 15), "Noto Sans Mono", 15.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Compares the family of the typeface the font resolved to, not the name that was
        // requested.
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), c.family);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
    }
}
} // namespace
