#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vandrel
{
// The Mid/Mono and Side buttons: an outlined box over a dark translucent fill with mono-spaced
// text, both in the button's accent colour, at half alpha while the button is off.
class DigiLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DigiLookAndFeel();

    void setAccentColour (juce::Colour newAccentColour) { accentColour = newAccentColour; }

    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&,
                         juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    juce::Typeface::Ptr typeface;
    juce::Colour accentColour { 0xffffffff };

    juce::Colour colourFor (const juce::Button&) const;

    JUCE_DECLARE_NON_COPYABLE (DigiLookAndFeel)
};
} // namespace vandrel
