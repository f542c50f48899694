#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vandrel
{
// A one-line read-out like a panel display: cyan mono-spaced text on black, a faint glass
// highlight at the left end and two thin edge lines. It shows whatever `text` holds; the editor
// formats the value and repaints.
class DigiDisplay : public juce::Component
{
public:
    DigiDisplay();
    ~DigiDisplay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String text;

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DigiDisplay)
};
} // namespace vandrel
