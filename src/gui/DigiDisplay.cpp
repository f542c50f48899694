#include "gui/DigiDisplay.h"

#include "gui/EmbeddedFonts.h"

namespace vandrel
{
namespace
{
const juce::Colour backgroundColour { 0xff000000 };
const juce::Colour textColour { 0xe633ffff };
const juce::Colour highlightColour { 0x4cffffff };
const juce::Colour leftEdgeColour { 0xff4c4c4c };
const juce::Colour rightEdgeColour { 0xff666666 };
constexpr float textHeight = 16.0f;
} // namespace

DigiDisplay::DigiDisplay()
    : typeface (createMonoTypeface())
{
}

DigiDisplay::~DigiDisplay() = default;

void DigiDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (backgroundColour);
    g.fillRect (0, 0, w, h);

    // One line, squeezed rather than wrapped when the text is too wide.
    g.setFont (juce::Font (typeface).withHeight (textHeight));
    g.setColour (textColour);
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.0f);

    // The glass catches the light at its top-left corner; drawn over the text like real glass.
    const auto fadeEnd = (float) h / 2.0f;
    g.setGradientFill (juce::ColourGradient (highlightColour,
                                             0.0f,
                                             0.0f,
                                             highlightColour.withAlpha ((juce::uint8) 0),
                                             fadeEnd,
                                             fadeEnd,
                                             false));
    g.fillRect (2, 1, h - 2, h - 2);

    g.setColour (leftEdgeColour);
    g.fillRect (0, 0, 1, h);
    g.setColour (rightEdgeColour);
    g.fillRect (w - 1, 0, 1, h);
}

void DigiDisplay::resized() {}
} // namespace vandrel
