#pragma once

#include "core/PublishedState.h"
#include "core/VandrelAudioProcessor.h"
#include "gui/DigiDisplay.h"
#include "gui/DigiLookAndFeel.h"
#include "gui/EditorControls.h"
#include "gui/SCLookAndFeel.h"
#include "gui/ScrollMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>

// The plug-in's window: a fixed 600 × 350 background picture with twelve filmstrip knobs, four LED
// solo buttons, the Mid/Side buttons, the two loudness read-outs and the scrolling band meter.
// Every control is attached to its parameter and built from its row in vandrel::editorControls. A
// 16 ms timer moves the processor's published values, read through vandrel::PublishedState only,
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

    juce::LookAndFeel& lookAndFeelFor (vandrel::editorControls::Look);
    void setUpKnob (int index);
    void setUpSwitch (int index);
    void resetControls();
    void feedMeter();

    int numInputChannels = 2;
    int repaintCounter = 0;
    juce::AudioProcessorValueTreeState& treeState;
    vandrel::PublishedState published;

    // The look-and-feels come before every control that uses them, so they outlive those controls.
    vandrel::SCLookAndFeel scLookAndFeel;
    vandrel::SCLookAndFeelBig scLookAndFeelBig;
    vandrel::DigiLookAndFeel midLookAndFeel;
    vandrel::DigiLookAndFeel sideLookAndFeel;

public:
    // The controls, in the rows' order of vandrel::editorControls. Each attachment comes after its
    // control, so it goes first when they are destroyed.
    struct Knob
    {
        juce::Slider slider;
        std::unique_ptr<SliderAttachment> attachment;
    };
    struct Switch
    {
        juce::TextButton button;
        std::unique_ptr<ButtonAttachment> attachment;
    };
    std::array<Knob, vandrel::editorControls::numKnobs> knobs;
    std::array<Switch, vandrel::editorControls::numSwitches> switches;

    juce::Slider& knobFor (std::string_view parameterID);
    juce::TextButton& switchFor (std::string_view parameterID);

    // Each control by name, for the editor's own use and for tests.
    juce::Slider& compA = knobFor (vandrel::ParameterIds::compA);
    juce::Slider& compB = knobFor (vandrel::ParameterIds::compB);
    juce::Slider& compC = knobFor (vandrel::ParameterIds::compC);
    juce::Slider& compD = knobFor (vandrel::ParameterIds::compD);
    juce::Slider& satA = knobFor (vandrel::ParameterIds::satA);
    juce::Slider& satB = knobFor (vandrel::ParameterIds::satB);
    juce::Slider& satC = knobFor (vandrel::ParameterIds::satC);
    juce::Slider& satD = knobFor (vandrel::ParameterIds::satD);
    juce::Slider& release = knobFor (vandrel::ParameterIds::release);
    juce::Slider& compmix = knobFor (vandrel::ParameterIds::compmix);
    juce::Slider& satmix = knobFor (vandrel::ParameterIds::satmix);
    juce::Slider& floor = knobFor (vandrel::ParameterIds::floor);
    juce::TextButton& soloA = switchFor (vandrel::ParameterIds::soloA);
    juce::TextButton& soloB = switchFor (vandrel::ParameterIds::soloB);
    juce::TextButton& soloC = switchFor (vandrel::ParameterIds::soloC);
    juce::TextButton& soloD = switchFor (vandrel::ParameterIds::soloD);
    juce::TextButton& bypass = switchFor (vandrel::ParameterIds::bypass);
    juce::TextButton& midon = switchFor (vandrel::ParameterIds::midon);
    juce::TextButton& sideon = switchFor (vandrel::ParameterIds::sideon);

    vandrel::DigiDisplay lufsInDisplay, lufsOutDisplay;
    vandrel::ScrollMeter scrollMeter;

private:
    int displayCounter = 0;
    int displaySelect = 0;
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrelAudioProcessorEditor)
};
