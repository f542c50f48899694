/*
 * Builds review pictures from a folder of finished artwork: an editor mockup at 1× and 2×, sheets
 * of three knob frames and of the four lamp pictures, and a PNG copy of the background.
 * writePreview loads the monospaced font, creates the output folder and writes each picture
 * through writePng. renderMockup loads the pictures by fixed file names and lays knobs, solo
 * buttons, two accent buttons, two readouts and a meter over the background, at fixed coordinates
 * in a 600 × 350 space scaled by an integer. Each write is attempted even after another fails, and
 * the results are gathered into one flag.
 */
#include "Preview.h"
#include "Artwork.h"
#include "Painting.h"

namespace vandrel::artwork
{
namespace
{
juce::Image load (const juce::File& folder, const char* name)
{
    return juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
}

juce::Image frameOf (const juce::Image& strip, int frame)
{
    const int size = strip.getWidth();
    // A strip is a vertical stack of square frames as wide as the strip, so frame n starts at y =
    // n × width; the copy gives the sheet its own pixels.
    return strip.getClippedImage ({ 0, frame * size, size, size }).createCopy();
}

// The editor's knob drawing: the frame for a 0 … 1 position, scaled into the knob's square
// less one pixel on each side.
void drawKnob (juce::Graphics& g, const juce::Image& strip, juce::Rectangle<int> bounds, double position)
{
    const int stripWidth = strip.getWidth();
    // Frame count comes from the strip's proportions alone.
    const int frameCount = strip.getHeight() / stripWidth;
    // Rounding up: with 129 frames, position 0.62 gives ceil(79.36) = frame 80, and 0 gives frame
    // 0.
    const int frame = (int) std::ceil ((frameCount - 1) * position);
    // Half the shorter side less half a pixel: 84 gives 41.5.
    const auto radius = juce::jmin ((float) bounds.getWidth() * 0.5f, (float) bounds.getHeight() * 0.5f) - 0.5f;
    // For bounds (18, 26, 84, 84) this gives x = 17 + 42 − 41.5 = 17.5, truncated to 17, and
    // likewise y = 25.
    const int destX = (int) ((float) bounds.getX() - 1.0f + (float) bounds.getWidth() * 0.5f - radius);
    const int destY = (int) ((float) bounds.getY() - 1.0f + (float) bounds.getHeight() * 0.5f - radius);
    // The radius is truncated before doubling, so 41.5 gives an 82-pixel square.
    const int size = 2 * (int) radius;
    g.drawImage (strip, destX, destY, size, size, 0, frame * stripWidth, stripWidth, stripWidth);
}

void drawSoloButton (juce::Graphics& g, const juce::Image& led, juce::Rectangle<int> bounds, bool on)
{
    // The whole lamp picture is stretched to the button's bounds, 36 × 21 in the mockup.
    g.drawImage (led,
                 bounds.getX(),
                 bounds.getY(),
                 bounds.getWidth(),
                 bounds.getHeight(),
                 0,
                 0,
                 led.getWidth(),
                 led.getHeight());
    g.setFont (juce::Font (captionTypeface()).withHeight (10.0f));
    g.setColour (juce::Colour (on ? 0xffff6666 : 0xffb2b2b2));
    // The letter box is a fixed 24 × 13 placed from the button's origin, independent of the
    // button's size.
    g.drawFittedText ("S", bounds.getX() - 1, bounds.getY() + 2, 24, 13, juce::Justification::centred, 2);
}

void drawDigiButton (juce::Graphics& g,
                     const juce::Typeface::Ptr& mono,
                     juce::Rectangle<int> bounds,
                     juce::Colour accent,
                     bool on,
                     const char* text)
{
    const auto r = bounds.toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0x80000000));
    g.fillRoundedRectangle (r, 3.0f);
    // The off state keeps the accent hue but halves its alpha.
    const auto colour = on ? accent : accent.withMultipliedAlpha (0.5f);
    g.setColour (colour);
    g.drawRoundedRectangle (r, 3.0f, 2.0f);
    g.setFont (juce::Font (mono).withHeight (15.0f));
    g.drawFittedText (text, bounds, juce::Justification::centred, 1);
}

void drawDisplay (juce::Graphics& g, const juce::Typeface::Ptr& mono, juce::Rectangle<int> bounds, const char* text)
{
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // The saved state restores the origin, colour and font afterwards; the shifted origin lets the
    // drawing below use local coordinates.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, w, h);
    g.setFont (juce::Font (mono).withHeight (16.0f));
    g.setColour (juce::Colour (0xe633ffff));
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.0f);
    // A faint white sheen fades from the top-left corner to (h/2, h/2), filled into a square of
    // side h − 2 near the left end.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x4cffffff),
                                             0.0f,
                                             0.0f,
                                             juce::Colour (0x00ffffff),
                                             (float) h / 2.0f,
                                             (float) h / 2.0f,
                                             false));
    g.fillRect (2, 1, h - 2, h - 2);
    g.setColour (juce::Colour (0xff4c4c4c));
    // One-pixel left and right edges in two different greys give a bevel.
    g.fillRect (0, 0, 1, h);
    g.setColour (juce::Colour (0xff666666));
    g.fillRect (w - 1, 0, 1, h);
}

// A rough stand-in for the meter: a few band waves under its glass, highlight and frame.
void drawMeter (juce::Graphics& g, const juce::Image& texture, juce::Rectangle<int> bounds)
{
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    const auto W = (float) bounds.getWidth();
    const auto H = (float) bounds.getHeight();
    g.setColour (juce::Colours::black);
    g.fillRect (0.0f, 0.0f, W, H);

    const juce::uint32 colours[] = { 0xff7a00ff, 0xff9e00ff, 0xffc200ff, 0xffe600ff,
                                     0xff0061ff, 0xff0085ff, 0xff00a8ff, 0xff00ccff };
    // Both loops run backwards so channel 0, band 0, which has the largest swing, is painted last
    // and sits on top.
    for (int ch = 1; ch >= 0; --ch)
    {
        for (int band = 3; band >= 0; --band)
        {
            const auto colour = juce::Colour (colours[4 * ch + band]).withAlpha ((juce::uint8) 90);
            g.setColour (colour);
            // Each bar spans from the channel's centre line to centre ± value: channel 0 sits at
            // 40 % of the height with positive values upwards, channel 1 at 60 % with positive
            // values downwards.
            const auto centre = ch == 0 ? 0.40f * H : 0.60f * H;
            // Lower bands swing wider and slower: at H = 107, band 0 reaches 10.7 pixels with a
            // period of about 314 columns.
            const auto amplitude = 0.1f * H / (float) (band + 1);
            for (int j = 0; j < 449; ++j)
            {
                // Column 0 sits at W − 2 and later columns move left; at W = 360 they are about
                // 0.79 pixels apart and 0.72 wide.
                const auto x = (1.0f - (float) j / 450.0f) * (W - 3.0f) + 1.0f;
                const auto value = amplitude * std::sin ((float) j * 0.02f * (float) (band + 1));
                const auto top = ch == 0 ? centre - juce::jmax (value, 0.0f) : centre + juce::jmin (value, 0.0f);
                g.fillRect (x, top, W * 0.002f, std::abs (value) + 2.0f);
            }
        }
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x26ffffff),
                                             0.0f,
                                             0.0f,
                                             juce::Colour (0x00ffffff),
                                             0.2f * H,
                                             0.062f * H,
                                             false));
    // At H = 107 the highlight is a rectangle 18 wide and 61 high, inset 4 pixels from the corner.
    g.fillRect (4, 4, (int) (0.25f * H) - 8, (int) (0.65f * H) - 8);
    // Working on a copy leaves the loaded texture's alpha untouched; multiplying by 0.4 makes the
    // glass fainter still.
    auto glass = texture.createCopy();
    glass.multiplyAllAlphas (0.4f);
    // The square texture is stretched over the whole meter.
    g.drawImage (glass, 0, 0, (int) W, (int) H, 0, 0, glass.getWidth(), glass.getHeight());
    g.setColour (juce::Colours::black);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, W, H), 2.0f);
    const int w = (int) W;
    const int h = (int) H;
    g.setColour (juce::Colour (0xff4c4c4c));
    // A flat left edge, a vertical gradient on the right, and horizontal gradient strips along the
    // top and bottom form the frame.
    g.fillRect (0, 0, 2, h);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff666666), 0.0f, 0.0f, juce::Colour (0xff4c4c4c), 0.0f, H, false));
    g.fillRect (w - 2, 0, 2, h);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xb2808080), 0.0f, 0.0f, juce::Colour (0x33808080), W, 0.0f, false));
    g.fillRect (4, 2, w - 7, 2);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0x00808080), 0.0f, 0.0f, juce::Colour (0x801a1a1a), W, 0.0f, false));
    g.fillRect (2, h - 2, w - 4, 2);
}

juce::Image renderMockup (const juce::File& pictures, const juce::Typeface::Ptr& mono, int scale)
{
    const auto background = load (pictures, "backgroundImage.jpg");
    const auto large = load (pictures, "knobLargeStrip.png");
    const auto small = load (pictures, "knobSmallStrip.png");
    const auto ledOff = load (pictures, "ledOff.png");
    const auto ledOn = load (pictures, "ledOn.png");
    const auto texture = load (pictures, "meterGradient.png");

    // RGB with no alpha, sized 600 × 350 times the scale; the transform lets all later coordinates
    // stay in 1× units.
    juce::Image mockup (juce::Image::RGB, 600 * scale, 350 * scale, true);
    juce::Graphics g (mockup);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    // High-quality resampling matters because the knob and lamp pictures are drawn at sizes other
    // than their own.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (background, 0, 0, 600, 350, 0, 0, background.getWidth(), background.getHeight());

    // The editor's bounds at 600 × 350, with the knobs at their default positions.
    const int bandX[] = { 18, 106, 194, 282 };
    const double compDefaults[] = { 0.25, 0.40, 0.75, 0.85 };
    const double satDefaults[] = { 0.80, 0.85, 0.25, 0.10 };
    for (int band = 0; band < 4; ++band)
    {
        // Two rows of four knobs, at y 26 and y 220, each set to its position in 0 … 1 from the
        // arrays.
        drawKnob (g, large, { bandX[band], 26, 84, 84 }, compDefaults[band]);
        drawKnob (g, large, { bandX[band], 220, 84, 84 }, satDefaults[band]);
        // Only band 1's solo button is shown on; the buttons are spaced 88 pixels apart from x =
        // 42.
        drawSoloButton (g, band == 1 ? ledOn : ledOff, { 42 + 88 * band, 325, 36, 21 }, band == 1);
    }

    drawKnob (g, small, { 387, 5, 54, 54 }, 0.62);
    drawKnob (g, small, { 387, 51, 54, 54 }, 0.3);
    drawKnob (g, small, { 513, 51, 48, 48 }, 0.33);
    drawKnob (g, small, { 513, 233, 48, 48 }, 0.24);

    drawDigiButton (g, mono, { 380, 156, 45, 15 }, juce::Colour (0xbfe600b2), true, "Mid");
    drawDigiButton (g, mono, { 380, 175, 45, 15 }, juce::Colour (0xb200b2ff), false, "Side");
    drawDisplay (g, mono, { 381, 302, 54, 17 }, "-14.2");
    drawDisplay (g, mono, { 438, 302, 54, 17 }, "-14.0");
    drawMeter (g, texture, { 12, 111, 360, 107 });
    return mockup;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Deleting first matters because FileOutputStream writes at the end of an existing file rather
    // than replacing it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The PNG is written only if the stream opened.
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Frames 0, 64 and 128 of a strip side by side on the panel colour, enlarged for review.
juce::Image knobSheet (const juce::Image& strip)
{
    const int size = strip.getWidth();
    // Three frames, each doubled in size, side by side: 6 × size wide and 2 × size high.
    juce::Image sheet (juce::Image::RGB, size * 3 * 2, size * 2, true);
    juce::Graphics g (sheet);
    g.fillAll (palette::panelTop);
    int x = 0;
    // These frame numbers need a strip of at least 129 frames.
    for (const int frame : { 0, 64, 128 })
    {
        g.drawImage (frameOf (strip, frame), x, 0, size * 2, size * 2, 0, 0, size, size);
        x += size * 2;
    }
    return sheet;
}

juce::Image ledSheet (const juce::File& pictures)
{
    juce::Image sheet (juce::Image::RGB, 4 * 100, 60, true);
    juce::Graphics g (sheet);
    g.fillAll (palette::panelTop);
    // Each lamp is drawn at its own size, 100 pixels apart from x = 5 on a 400 × 60 sheet.
    int x = 5;
    for (const char* name : { "ledOff.png", "ledOn.png", "ledWideOff.png", "ledWideOn.png" })
    {
        const auto led = load (pictures, name);
        g.drawImageAt (led, x, 5);
        x += 100;
    }
    return sheet;
}
} // namespace

bool writePreview (const juce::File& pictures, const juce::File& monoFontFile, const juce::File& outputFolder)
{
    juce::MemoryBlock monoData;
    monoFontFile.loadFileAsData (monoData);
    const auto mono = juce::Typeface::createSystemTypefaceFor (monoData.getData(), monoData.getSize());

    bool ok = outputFolder.createDirectory().wasOk();
    // writePng sits on the left of && so it always runs, and a false result from an earlier step
    // still carries through.
    ok = writePng (renderMockup (pictures, mono, 1), outputFolder.getChildFile ("editor-mockup.png")) && ok;
    ok = writePng (renderMockup (pictures, mono, 2), outputFolder.getChildFile ("editor-mockup@2x.png")) && ok;
    ok = writePng (knobSheet (load (pictures, "knobLargeStrip.png")),
                   outputFolder.getChildFile ("knobLarge-0-64-128.png"))
         && ok;
    ok = writePng (knobSheet (load (pictures, "knobSmallStrip.png")),
                   outputFolder.getChildFile ("knobSmall-0-64-128.png"))
         && ok;
    ok = writePng (ledSheet (pictures), outputFolder.getChildFile ("leds.png")) && ok;
    // The background is re-encoded as PNG so it sits in the output folder beside the other
    // pictures.
    ok = writePng (load (pictures, "backgroundImage.jpg"), outputFolder.getChildFile ("background.png")) && ok;
    return ok;
}
} // namespace vandrel::artwork
