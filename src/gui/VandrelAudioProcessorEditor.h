#pragma once

#include "core/VandrelAudioProcessor.h"
#include "gui/DigiDisplay.h"
#include "gui/DigiLookAndFeel.h"
#include "gui/SCLookAndFeel.h"
#include "gui/ScrollMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's window: a fixed 600 × 350 background picture with twelve filmstrip knobs, four LED
// solo buttons, the Mid/Side buttons, the two loudness read-outs and the scrolling band meter.
// Every control is attached to its parameter; a 16 ms timer moves the processor's published values
// into the displays and serves the processor's two requests (reset the controls, switch Mid or Side
// back on).
class VandrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Button::Listener,
                                    public juce::ChangeListener,
                                    private juce::Timer
{
public:
    VandrelAudioProcessorEditor (VandrelAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~VandrelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // One tick of the display timer; public so tests can drive the editor without a message loop.
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setUpKnob (juce::Slider&, std::unique_ptr<SliderAttachment>&, juce::LookAndFeel&, const char* parameterID);
    void setUpButton (juce::TextButton&,
                      std::unique_ptr<ButtonAttachment>&,
                      bool shown,
                      juce::LookAndFeel&,
                      const juce::String& text,
                      const char* parameterID);
    void resetControls();
    void feedMeter();

    int numInputChannels = 2;
    int repaintCounter = 0;
    VandrelAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& treeState;

    // The look-and-feels come before every control that uses them, so they outlive those controls.
    vandrel::SCLookAndFeel scLookAndFeel;
    vandrel::SCLookAndFeelBig scLookAndFeelBig;
    vandrel::DigiLookAndFeel midLookAndFeel;
    vandrel::DigiLookAndFeel sideLookAndFeel;

public:
    // The controls, each followed by its attachment, so the attachment goes first when they are destroyed.
    juce::Slider compA;
    std::unique_ptr<SliderAttachment> compAAttachment;
    juce::Slider compB;
    std::unique_ptr<SliderAttachment> compBAttachment;
    juce::Slider compC;
    std::unique_ptr<SliderAttachment> compCAttachment;
    juce::Slider compD;
    std::unique_ptr<SliderAttachment> compDAttachment;
    juce::Slider satA;
    std::unique_ptr<SliderAttachment> satAAttachment;
    juce::Slider satB;
    std::unique_ptr<SliderAttachment> satBAttachment;
    juce::Slider satC;
    std::unique_ptr<SliderAttachment> satCAttachment;
    juce::Slider satD;
    std::unique_ptr<SliderAttachment> satDAttachment;
    juce::Slider release;
    std::unique_ptr<SliderAttachment> releaseAttachment;
    juce::Slider compmix;
    std::unique_ptr<SliderAttachment> compmixAttachment;
    juce::Slider satmix;
    std::unique_ptr<SliderAttachment> satmixAttachment;
    juce::Slider floor;
    std::unique_ptr<SliderAttachment> floorAttachment;
    juce::TextButton soloA;
    std::unique_ptr<ButtonAttachment> soloAAttachment;
    juce::TextButton soloB;
    std::unique_ptr<ButtonAttachment> soloBAttachment;
    juce::TextButton soloC;
    std::unique_ptr<ButtonAttachment> soloCAttachment;
    juce::TextButton soloD;
    std::unique_ptr<ButtonAttachment> soloDAttachment;
    juce::TextButton bypass;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    juce::TextButton midon;
    std::unique_ptr<ButtonAttachment> midonAttachment;
    juce::TextButton sideon;
    std::unique_ptr<ButtonAttachment> sideonAttachment;
    vandrel::DigiDisplay lufsInDisplay, lufsOutDisplay;
    vandrel::ScrollMeter scrollMeter;

private:
    int displayCounter = 0;
    int displaySelect = 0;
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrelAudioProcessorEditor)
};
