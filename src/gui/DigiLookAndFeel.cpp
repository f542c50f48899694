/*
 * Draws toggle buttons as an outlined rounded box over a translucent dark fill with centred
 * mono-spaced text, outline and text both coloured by colourFor, so the toggle state alone sets
 * how bright they are.
 */
#include "gui/DigiLookAndFeel.h"

#include "gui/EmbeddedFonts.h"

namespace vandrel
{
namespace
{
const juce::Colour boxFillColour { 0x80000000 };
constexpr float cornerSize = 3.0f;
constexpr float outlineThickness = 2.0f;
constexpr float textHeight = 15.0f;
} // namespace

DigiLookAndFeel::DigiLookAndFeel()
    : typeface (createMonoTypeface())
{
}

juce::Colour DigiLookAndFeel::colourFor (const juce::Button& button) const
{
    // Full accent colour while toggled on, half its alpha while off.
    return button.getToggleState() ? accentColour : accentColour.withMultipliedAlpha (0.5f);
}

// The colour and the highlight and pressed flags passed in are unused; only the toggle state
// changes the look.
void DigiLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // Half a pixel in from the edge, so the outline's outer half stays inside the button.
    const auto box = button.getLocalBounds().toFloat().reduced (0.5f);

    g.setColour (boxFillColour);
    g.fillRoundedRectangle (box, cornerSize);
    g.setColour (colourFor (button));
    g.drawRoundedRectangle (box, cornerSize, outlineThickness);
}

juce::Font DigiLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (typeface).withHeight (textHeight);
}

void DigiLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colourFor (button));

    // Nothing is drawn for a button without positive width.
    if (button.getWidth() > 0)
        g.drawFittedText (button.getButtonText(),
                          0,
                          0,
                          button.getWidth(),
                          button.getHeight(),
                          juce::Justification::centred,
                          1);
}
} // namespace vandrel
