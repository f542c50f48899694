/*
 * Paints the editor's background at twice the editor's size, in two layers. The first is aluminium
 * shaded pixel by pixel. The second is a vector overlay of grooves, recesses, captions, the mark,
 * the name and screws, drawn in 600 × 350 editor coordinates, scaled up and composited over the
 * first. The layout constants copy the editor's control positions so the captions line up with the
 * controls. drawMark is also used outside this file for the app icon.
 */
#include "Artwork.h"
#include "Painting.h"

namespace vandrel::artwork
{
namespace
{
// Everything below is laid out in editor pixels (600 × 350); the picture is twice that size.
constexpr int editorWidth = 600;
constexpr int editorHeight = 350;
// Every overlay coordinate is multiplied by this, so 600 × 350 editor pixels become a 1200 × 700
// picture.
constexpr int pictureScale = 2;

// Where the editor puts its controls, so the captions line up with them.
constexpr float bandKnobCentresX[] = { 59.0f, 147.0f, 235.0f, 323.0f };
constexpr float separatorsX[] = { 103.5f, 191.5f, 279.5f };
// The strip runs from 107 to 222, and meterArea (111 to 218) sits inside it with 4 pixels spare
// above and below.
constexpr float stripTop = 107.0f;
constexpr float stripBottom = 222.0f;
const juce::Rectangle<float> meterArea { 12.0f, 111.0f, 360.0f, 107.0f };
const juce::Point<float> releaseCentre { 413.0f, 31.0f };
const juce::Point<float> floorCentre { 413.0f, 77.0f };
const juce::Point<float> compMixCentre { 536.0f, 74.0f };
const juce::Point<float> satMixCentre { 536.0f, 256.0f };
const juce::Rectangle<float> lufsInArea { 381.0f, 302.0f, 54.0f, 17.0f };
const juce::Rectangle<float> lufsOutArea { 438.0f, 302.0f, 54.0f, 17.0f };
// Used only to place the MIX, DRY and WET captions around the two mix knobs.
constexpr float mixKnobSize = 46.0f;

// Caption heights are in editor pixels, like every layout value here.
constexpr float captionHeight = 9.0f;
constexpr float titleHeight = 9.5f;
constexpr float smallCaptionHeight = 7.0f;

// Brushed, slightly grainy dark aluminium, lighter towards the top, darker in the corners.
juce::Image renderPanelSurface()
{
    const int width = editorWidth * pictureScale;
    const int height = editorHeight * pictureScale;
    juce::Image surface (juce::Image::ARGB, width, height, true);
    const ValueNoise brushing (3, 1024);
    const ValueNoise patches (19);
    // A fixed seed rather than a time-based one, so the grain comes from the same sequence every
    // time.
    juce::Random grain (1);

    shadePixels (surface,
                 [&] (float x, float y)
                 {
                     // u and v run 0 … 1 across the picture, so the shading below does not depend
                     // on its pixel size.
                     const auto u = x / (float) width;
                     const auto v = y / (float) height;

                     // The base level falls from 1 at the top to 0.65 at the bottom.
                     auto brightness = 1.0f - 0.35f * v;
                     // x is divided by 90 or 400 while y is scaled by about 1, so the noise
                     // changes slowly across and quickly down, giving long horizontal streaks. The
                     // +100 moves the second layer to another part of the noise.
                     const auto streak =
                         brushing.at (x / 90.0f, y * 0.9f) * 0.6f + brushing.at (x / 400.0f + 100.0f, y * 0.45f) * 0.4f;
                     brightness += 0.09f * streak;
                     brightness += 0.04f * patches.at (x / 180.0f, y / 180.0f);
                     // nextFloat is 0 … 1, so the grain adds at most ±0.0125.
                     brightness += 0.025f * (grain.nextFloat() - 0.5f);

                     const auto du = u - 0.5f;
                     // This vignette is centred slightly above the middle and stretched
                     // vertically. At a bottom corner du = 0.5 and dv = 0.66, so brightness is
                     // multiplied by 1 − 0.55 × 0.686 ≈ 0.62; at a top corner the factor is about
                     // 0.70.
                     const auto dv = (v - 0.45f) * 1.2f;
                     brightness *= 1.0f - 0.55f * (du * du + dv * dv);

                     // Brightness chooses a colour between panelBottom and panelTop; forcing alpha
                     // to 1 keeps the surface fully opaque under the overlay.
                     return palette::panelBottom
                         .interpolatedWith (palette::panelTop, juce::jlimit (0.0f, 1.2f, brightness))
                         .withAlpha (1.0f);
                 });
    return surface;
}

// A line scored into the panel: dark groove with a lit lower edge, fading out at both ends.
void drawGroove (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    // A groove counts as vertical when it is longer in y than in x. Its highlight is then moved
    // sideways instead of downwards.
    const bool vertical = std::abs (to.x - from.x) < std::abs (to.y - from.y);
    const auto fade = [&] (juce::Colour colour)
    {
        // The gradient is transparent at both ends and full strength from 15 % to 85 % of the
        // length, which fades the groove out at its ends.
        juce::ColourGradient gradient (colour.withAlpha (0.0f), from, colour.withAlpha (0.0f), to, false);
        gradient.addColour (0.15, colour);
        gradient.addColour (0.85, colour);
        return gradient;
    };

    const auto line = [&] (juce::Colour colour, float offset)
    {
        g.setGradientFill (fade (colour));
        const auto a = from + (vertical ? juce::Point<float> (offset, 0.0f) : juce::Point<float> (0.0f, offset));
        const auto b = to + (vertical ? juce::Point<float> (offset, 0.0f) : juce::Point<float> (0.0f, offset));
        g.drawLine ({ a, b }, 0.5f);
    };

    // The dark line is drawn first and the faint white one half a pixel further along; the white
    // line forms the lit edge beside the groove.
    line (juce::Colours::black.withAlpha (0.8f), 0.0f);
    line (juce::Colours::white.withAlpha (0.07f), 0.5f);
}

// A section title between two grooves, like "—— COMPRESSION ——".
void drawSectionTitle (juce::Graphics& g, const juce::String& title, float left, float right, float centreY)
{
    const auto font = juce::Font (captionTypeface()).withHeight (titleHeight).withExtraKerningFactor (0.3f);
    // The width is measured with the same height and kerning that drawCaption receives, so the
    // grooves stop exactly `gap` pixels short of the text.
    const auto textWidth = font.getStringWidthFloat (title);
    const auto centreX = (left + right) * 0.5f;
    const auto gap = 7.0f;

    // The text box is centred on the span and is 20 wider than the text, so justification does not
    // clip it.
    drawCaption (g,
                 title,
                 { centreX - textWidth * 0.5f - 10.0f, centreY - 6.0f, textWidth + 20.0f, 12.0f },
                 juce::Justification::centred,
                 titleHeight,
                 palette::caption,
                 0.3f);
    // For "COMPRESSION" between 22 and 362, centreX is 192. The left groove runs from 22 to 192 −
    // w/2 − 7 and the right one from 192 + w/2 + 7 to 362.
    drawGroove (g, { left, centreY }, { centreX - textWidth * 0.5f - gap, centreY });
    drawGroove (g, { centreX + textWidth * 0.5f + gap, centreY }, { right, centreY });
}

// Centres text in an 80-wide box around a point. The box is 4 taller than the text height so that
// ascenders and descenders fit.
void drawCentredCaption (
    juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float height, juce::Colour colour)
{
    drawCaption (g,
                 text,
                 juce::Rectangle<float> (80.0f, height + 4.0f).withCentre (centre),
                 juce::Justification::centred,
                 height,
                 colour);
}

// The outer rim is light at the top and dark at the bottom. The inner face has the reverse
// gradient, so the head reads as dished, and the shadow sits 0.6 below.
void drawScrew (juce::Graphics& g, juce::Point<float> centre)
{
    const auto circle = [&centre] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre); };

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (circle (3.6f).translated (0.0f, 0.6f));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff8e949d),
                                                       centre.y - 3.2f,
                                                       juce::Colour (0xff2a2d32),
                                                       centre.y + 3.2f));
    g.fillEllipse (circle (3.2f));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff3a3e44),
                                                       centre.y - 2.6f,
                                                       juce::Colour (0xff6b717a),
                                                       centre.y + 2.6f));
    g.fillEllipse (circle (2.6f));

    // A cross-head slot, turned a little.
    juce::Path slot;
    slot.addRectangle (-1.9f, -0.35f, 3.8f, 0.7f);
    slot.addRectangle (-0.35f, -1.9f, 0.7f, 3.8f);
    g.setColour (juce::Colour (0xff111214));
    // The rotation is applied first and the translation last, so the cross turns about its own
    // centre before it is moved onto the screw.
    g.fillPath (slot, juce::AffineTransform::rotation (0.35f).translated (centre));
}

// A shallow recess a display or the meter sits in.
void drawRecess (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    // The white copy sits 0.75 lower and is mostly covered by the dark fill. Only a thin lit lip
    // shows along the bottom, so this order must be kept.
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRoundedRectangle (area.translated (0.0f, 0.75f), corner);
    g.setColour (juce::Colour (0xff030304));
    g.fillRoundedRectangle (area, corner);
}

void drawMixCaptions (juce::Graphics& g, juce::Point<float> knobCentre)
{
    // reach = 0.42 × 46 ≈ 19.3. DRY and WET land about 19.3 to either side and 24.3 below the knob
    // centre, and MIX sits 29 above it.
    const auto reach = mixKnobSize * 0.42f;
    drawCentredCaption (g,
                        "MIX",
                        knobCentre.translated (0.0f, -mixKnobSize * 0.5f - 6.0f),
                        captionHeight,
                        palette::caption);
    drawCentredCaption (g,
                        "DRY",
                        knobCentre.translated (-reach, reach + 5.0f),
                        smallCaptionHeight,
                        palette::captionDim);
    drawCentredCaption (g, "WET", knobCentre.translated (reach, reach + 5.0f), smallCaptionHeight, palette::captionDim);
}

// Draws in editor pixels; renderBackground supplies the ×2 transform before calling this.
void drawOverlay (juce::Graphics& g, const juce::String& versionText)
{
    const auto width = (float) editorWidth;
    const auto height = (float) editorHeight;

    // The panel's edges: lit along the top, shaded along the bottom.
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (0.0f, 0.0f, width, 0.5f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (0.0f, height - 0.5f, width, 0.5f);

    // The darker middle strip the meter lives in, set into the panel.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The translucent black darkens the whole strip. The 6-pixel gradient beneath adds a shadow
    // under the strip's top edge, as if the strip were set into the panel.
    g.fillRect (0.0f, stripTop, width, stripBottom - stripTop);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.5f),
                                                       stripTop,
                                                       juce::Colours::black.withAlpha (0.0f),
                                                       stripTop + 6.0f));
    g.fillRect (0.0f, stripTop, width, 6.0f);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    // A dark line marks the strip's top edge and a lit line its bottom edge, matching the light
    // from above used elsewhere.
    g.fillRect (0.0f, stripTop, width, 0.5f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (0.0f, stripBottom - 0.5f, width, 0.5f);

    // The recesses are slightly larger than the areas the editor fills, so a dark border shows
    // around the meter and the read-outs.
    drawRecess (g, meterArea.expanded (2.0f), 3.0f);
    drawRecess (g, lufsInArea.expanded (1.5f), 2.0f);
    drawRecess (g, lufsOutArea.expanded (1.5f), 2.0f);

    // Compression: title, the band columns and their crossover frequencies.
    drawSectionTitle (g, "COMPRESSION", 22.0f, 362.0f, 12.0f);
    // These are fixed captions printed into the picture, one above each band column.
    const char* bandNames[] = { "73Hz", "117Hz", "191Hz", "318Hz" };
    for (int band = 0; band < 4; ++band)
        drawCentredCaption (g, bandNames[band], { bandKnobCentresX[band], 99.5f }, captionHeight, palette::caption);

    // Each separator is drawn in two pieces, one above and one below the meter strip, so neither
    // crosses it.
    for (const auto x : separatorsX)
    {
        drawGroove (g, { x, 26.0f }, { x, 104.0f });
        drawGroove (g, { x, 224.0f }, { x, 300.0f });
    }

    // Saturation: the title under its knobs, above the solo buttons.
    drawSectionTitle (g, "SATURATION", 22.0f, 362.0f, 312.5f);

    // The right-hand column, set off from the bands.
    drawGroove (g, { 376.5f, 6.0f }, { 376.5f, 104.0f });
    // The right-hand divider also stops short of the strip, covering 6–104 above and 226–344
    // below.
    drawGroove (g, { 376.5f, 226.0f }, { 376.5f, 344.0f });

    // The caption box starts 30 to the right of the knob centre and is vertically centred on the
    // knob.
    const auto labelRight = [&] (const juce::String& text, juce::Point<float> knobCentre)
    {
        drawCaption (g,
                     text,
                     { knobCentre.x + 30.0f, knobCentre.y - 6.0f, 80.0f, 12.0f },
                     juce::Justification::centredLeft,
                     captionHeight,
                     palette::caption);
    };
    labelRight ("RELEASE", releaseCentre);
    labelRight ("GATING", floorCentre);
    drawMixCaptions (g, compMixCentre);
    drawMixCaptions (g, satMixCentre);

    // The loudness read-outs.
    drawCaption (g,
                 "LUFS",
                 { lufsOutArea.getRight() + 7.0f, lufsOutArea.getY(), 50.0f, lufsOutArea.getHeight() },
                 juce::Justification::centredLeft,
                 captionHeight,
                 palette::caption);
    drawCentredCaption (g,
                        "IN",
                        { lufsInArea.getCentreX(), lufsInArea.getBottom() + 8.0f },
                        smallCaptionHeight,
                        palette::captionDim);
    drawCentredCaption (g,
                        "OUT",
                        { lufsOutArea.getCentreX(), lufsOutArea.getBottom() + 8.0f },
                        smallCaptionHeight,
                        palette::captionDim);

    // Mark, name and version at the right of the strip.
    const juce::Rectangle<float> markArea (440.0f, 151.0f, 26.0f, 26.0f);
    drawMark (g, markArea);
    // The name uses the caption typeface at 19 units with wider letter spacing.
    const auto nameFont = juce::Font (captionTypeface()).withHeight (19.0f).withExtraKerningFactor (0.16f);
    g.setFont (nameFont);
    // The text is first drawn in black 0.8 lower as a drop shadow, then drawn again on top with a
    // light vertical gradient.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawText ("VANDREL",
                juce::Rectangle<float> (473.0f, 149.0f, 120.0f, 20.0f).translated (0.0f, 0.8f),
                juce::Justification::centredLeft,
                false);
    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (0xfff4f6f9), 152.0f, juce::Colour (0xffaab1bb), 166.0f));
    g.drawText ("VANDREL",
                juce::Rectangle<float> (473.0f, 149.0f, 120.0f, 20.0f),
                juce::Justification::centredLeft,
                false);
    drawCaption (g,
                 "LOW-END SHAPER",
                 { 474.0f, 168.0f, 120.0f, 10.0f },
                 juce::Justification::centredLeft,
                 6.5f,
                 palette::captionDim,
                 0.28f);
    // Right-justified in a box ending at x = 588, so versions of any length end at the same place.
    drawCaption (g,
                 versionText,
                 { 474.0f, 200.0f, 114.0f, 10.0f },
                 juce::Justification::centredRight,
                 6.5f,
                 palette::captionDim.withAlpha (0.8f),
                 0.1f);

    // One screw sits 8 pixels in from each corner of the editor.
    for (const auto centre : { juce::Point<float> (8.0f, 8.0f),
                               { width - 8.0f, 8.0f },
                               { 8.0f, height - 8.0f },
                               { width - 8.0f, height - 8.0f } })
        drawScrew (g, centre);
}
} // namespace

void drawMark (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto corner = area.getWidth() * 0.22f;
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (area.translated (0.0f, 0.8f), corner);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2c3036),
                                                       area.getY(),
                                                       juce::Colour (0xff0f1012),
                                                       area.getBottom()));
    g.fillRoundedRectangle (area, corner);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (area.reduced (0.4f), corner, 0.6f);

    const auto inner = area.reduced (area.getWidth() * 0.24f);
    const juce::Point<float> top1 (inner.getX(), inner.getY());
    const juce::Point<float> bottom (inner.getCentreX(), inner.getBottom());
    const juce::Point<float> top2 (inner.getRight(), inner.getY());
    const auto width = area.getWidth() * 0.11f;

    const auto arm = [&] (juce::Point<float> from, juce::Colour colour)
    {
        juce::Path path;
        path.startNewSubPath (from);
        path.lineTo (bottom);
        // Three wide, translucent strokes (3×, 2× and 1.4× the width) are laid down before the
        // solid one to make a glow around each arm.
        for (const auto& [extra, alpha] : { std::pair { 3.0f, 0.08f }, { 2.0f, 0.15f }, { 1.4f, 0.3f } })
        {
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (
                path,
                juce::PathStrokeType (width * extra, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // The left arm uses the mid colour and the right arm the side colour, each mixed 15 % towards
    // white.
    arm (top1, palette::midAccent.interpolatedWith (juce::Colours::white, 0.15f));
    arm (top2, palette::sideAccent.interpolatedWith (juce::Colours::white, 0.15f));
}

juce::Image renderBackground (const juce::String& versionText)
{
    auto picture = renderPanelSurface();
    // The overlay is drawn on its own image at the full picture size, with 2 passed to
    // renderOversampled. Both layers are 1200 × 700, so they line up pixel for pixel.
    const auto overlay = renderOversampled (editorWidth * pictureScale,
                                            editorHeight * pictureScale,
                                            2,
                                            [&] (juce::Graphics& g)
                                            {
                                                // This scale maps the overlay's editor coordinates
                                                // onto the doubled picture.
                                                g.addTransform (juce::AffineTransform::scale ((float) pictureScale));
                                                drawOverlay (g, versionText);
                                            });
    juce::Graphics g (picture);
    // Compositing comes last, so the vector overlay lies on top of the shaded surface.
    g.drawImageAt (overlay, 0, 0);
    return picture;
}
} // namespace vandrel::artwork
