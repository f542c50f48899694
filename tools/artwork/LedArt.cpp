/*
 * Paints the solo-button lamp picture: a dark rounded panel with a bezelled red lamp near its
 * right end, lit or unlit. renderLed hands a drawing routine to renderOversampled, which paints it
 * at eight times the size and averages it down. Inside that routine a scale maps a display-sized
 * space (36 × 21 when textSpace is set, otherwise the picture's own size) onto the picture, so
 * drawPanel and drawLamp work in button pixels. The panel is drawn first so the lamp and its glow
 * land on top of it.
 */
#include "Artwork.h"
#include "Painting.h"

namespace vandrel::artwork
{
namespace
{
// The solo buttons show the 69 × 50 pictures squeezed into 36 × 21; drawing in the button's own
// pixels and stretching to the picture's keeps the lamp round on screen.
juce::Point<int> displaySizeFor (int width, int height, bool textSpace)
{
    // With textSpace false the display size equals the picture's, so the later scale is 1 and
    // nothing stretches.
    return textSpace ? juce::Point<int> (36, 21) : juce::Point<int> (width, height);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The corner radius follows the height: a 21-pixel-high display gives about 2.94.
    const auto corner = area.getHeight() * 0.14f;

    g.setColour (juce::Colour (0xff050506));
    // This near-black shape is left showing only as a 0.75-pixel rim around the face.
    g.fillRoundedRectangle (area, corner);

    const auto face = area.reduced (0.75f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff24272c),
                                                       face.getY(),
                                                       juce::Colour (0xff131417),
                                                       face.getBottom()));
    // The smaller radius keeps the inset curve roughly parallel to the outer one.
    g.fillRoundedRectangle (face, corner * 0.8f);

    // The top edge catches the light.
    g.setColour (juce::Colours::white.withAlpha (0.09f));
    // The half-pixel strip is narrowed on each side by the face's corner radius so it stays off
    // the rounded corners.
    g.fillRect (face.reduced (corner * 0.8f, 0.0f).withHeight (0.5f));
}

void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, bool lit)
{
    // Builds a square of side 2r centred on the lamp, so fillEllipse gives a circle of radius r.
    const auto circle = [&centre] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre); };

    // The glow goes down first so the bezel and lens cover its middle.
    if (lit)
    {
        // The glow spills out over the panel around the lamp.
        juce::ColourGradient glow (palette::lampRed.withAlpha (0.55f),
                                   centre,
                                   palette::lampRed.withAlpha (0.0f),
                                   centre.translated (radius * 2.3f, 0.0f),
                                   true);
        g.setGradientFill (glow);
        // The filled circle has the same 2.3-radius reach as the radial gradient, so the fade ends
        // exactly at its edge.
        g.fillEllipse (circle (radius * 2.3f));
    }

    // A metal bezel, lit from above.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff7d838c),
                                                       centre.y - radius * 1.25f,
                                                       juce::Colour (0xff0c0d0f),
                                                       centre.y + radius * 1.25f));
    g.fillEllipse (circle (radius * 1.25f));
    g.setColour (juce::Colour (0xff060607));
    // Covering the 1.25r bezel with a 1.05r dark disc leaves a 0.2r metal ring, and the lens of
    // radius r then leaves a thin dark gap inside it.
    g.fillEllipse (circle (radius * 1.05f));

    // The lens.
    juce::ColourGradient lens = lit ? juce::ColourGradient (juce::Colour (0xffffd9c9),
                                                            centre.translated (-radius * 0.15f, -radius * 0.2f),
                                                            juce::Colour (0xffb0140c),
                                                            centre.translated (radius, 0.0f),
                                                            true)
                                    : juce::ColourGradient (juce::Colour (0xff4a1512),
                                                            centre.translated (-radius * 0.15f, -radius * 0.2f),
                                                            juce::Colour (0xff170605),
                                                            centre.translated (radius, 0.0f),
                                                            true);
    // The middle stop at 0.45 makes the lens run from a pale hot spot, offset up and left, through
    // the lamp red to a deep red edge.
    lens.addColour (0.45, lit ? palette::lampRed : juce::Colour (0xff2e0c0a));
    g.setGradientFill (lens);
    g.fillEllipse (circle (radius));

    // A small reflection of the light above.
    const auto spot = juce::Rectangle<float> (radius * 0.9f, radius * 0.5f)
                          .withCentre (centre.translated (-radius * 0.2f, -radius * 0.5f));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (lit ? 0.55f : 0.28f),
                                                       spot.getY(),
                                                       juce::Colours::white.withAlpha (0.0f),
                                                       spot.getBottom()));
    g.fillEllipse (spot);
}
} // namespace

juce::Image renderLed (int width, int height, bool lit, bool textSpace)
{
    const auto display = displaySizeFor (width, height, textSpace);

    // Eight-fold oversampling: a 69 × 50 picture is painted at 552 × 400 and averaged in 8 × 8
    // blocks.
    return renderOversampled (width,
                              height,
                              8,
                              [&] (juce::Graphics& g)
                              {
                                  // This scale composes with the oversampling scale; for 69 × 50
                                  // with textSpace it is about 1.92 across and 2.38 down.
                                  g.addTransform (juce::AffineTransform::scale ((float) width / (float) display.x,
                                                                                (float) height / (float) display.y));
                                  const auto area = juce::Rectangle<int> (display.x, display.y).toFloat();
                                  drawPanel (g, area);

                                  // Height 21 gives radius 5.25, so the glow reaches about 12.1
                                  // pixels from the centre.
                                  const auto radius = area.getHeight() * 0.25f;
                                  // Level with the button's letter, which the look-and-feel draws a little above the
                                  // middle.
                                  const juce::Point<float> centre (area.getRight() - area.getHeight() * 0.48f,
                                                                   area.getCentreY() - (textSpace ? 1.0f : 0.0f));
                                  // For a 36 × 21 display the centre sits at x = 36 − 10.08 =
                                  // 25.92.
                                  drawLamp (g, centre, radius, lit);
                              });
}
} // namespace vandrel::artwork
