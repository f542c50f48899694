#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vandrel
{
// The editor's main look: knobs drawn as one frame of a pre-rendered filmstrip, buttons as LED
// lamp pictures with their letter over the left part, and every text in the embedded Inter Bold.
// This class carries the small knob strip and the solo-button lamps; SCLookAndFeelBig the large
// strip and the wide lamps.
class SCLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SCLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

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

    juce::Font getAlertWindowMessageFont() override;
    void drawBubble (juce::Graphics&,
                     juce::BubbleComponent&,
                     const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

protected:
    // What sets the big variant apart: its pictures and where a button's text sits.
    struct Variant
    {
        const char* ledOffData;
        int ledOffSize;
        const char* ledOnData;
        int ledOnSize;
        const char* knobStripData;
        int knobStripSize;
        int textOffsetX;         // the text area is moved this far left of the framework's
        bool textTakesOneIndent; // the text area loses the top indent only, not top and bottom
    };

    explicit SCLookAndFeel (const Variant&);

private:
    const Variant variant;
    juce::Typeface::Ptr typeface;
    juce::Typeface::Ptr monoTypeface;
    const juce::Colour comboBoxColour { 0xff212121 };
    const juce::Colour popupColour { 0xff616161 };

    juce::Font sansFont() const;

    JUCE_DECLARE_NON_COPYABLE (SCLookAndFeel)
};

// The look of the eight band knobs (the large filmstrip) and of the hidden bypass button (the wide
// lamps); text goes nearer the middle of its button than with SCLookAndFeel.
class SCLookAndFeelBig : public SCLookAndFeel
{
public:
    SCLookAndFeelBig();
};
} // namespace vandrel
