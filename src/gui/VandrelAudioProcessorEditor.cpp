#include "gui/VandrelAudioProcessorEditor.h"

#include "VandrelResources.h"
#include "core/ParameterIds.h"

namespace
{
namespace Id = vandrel::ParameterIds;

// Single-precision layout factors, truncated toward zero like every bound of the editor.
int trunc (float value)
{
    return (int) value;
}

juce::Rectangle<int> centred (float centreXFactor, float centreYFactor, float widthFactor, float heightFactor, float w, float h)
{
    const auto bw = trunc (widthFactor * w);
    const auto bh = trunc (heightFactor * h);
    const auto cx = trunc (centreXFactor * w);
    const auto cy = trunc (centreYFactor * h);
    return { trunc ((float) cx - (float) bw * 0.5f), trunc ((float) cy - (float) bh * 0.5f), bw, bh };
}
} // namespace

// Defined here rather than beside the rest of the processor, so the core does not depend on the GUI.
juce::AudioProcessorEditor* VandrelAudioProcessor::createEditor()
{
    return new VandrelAudioProcessorEditor (*this, valueTreeState);
}

VandrelAudioProcessorEditor::VandrelAudioProcessorEditor (VandrelAudioProcessor& p, juce::AudioProcessorValueTreeState& vts)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , treeState (vts)
{
    background = juce::ImageFileFormat::loadFrom (VandrelResources::backgroundImage_jpg,
                                                  (size_t) VandrelResources::backgroundImage_jpgSize);

    setSize (600, 350);
    setLookAndFeel (&scLookAndFeel);

    auto* inputBus = audioProcessor.getBus (true, 0);
    numInputChannels = inputBus != nullptr ? inputBus->getNumberOfChannels() : 0;

    setUpKnob (compA, compAAttachment, scLookAndFeelBig, Id::compA);
    setUpKnob (compB, compBAttachment, scLookAndFeelBig, Id::compB);
    setUpKnob (compC, compCAttachment, scLookAndFeelBig, Id::compC);
    setUpKnob (compD, compDAttachment, scLookAndFeelBig, Id::compD);
    setUpKnob (satA, satAAttachment, scLookAndFeelBig, Id::satA);
    setUpKnob (satB, satBAttachment, scLookAndFeelBig, Id::satB);
    setUpKnob (satC, satCAttachment, scLookAndFeelBig, Id::satC);
    setUpKnob (satD, satDAttachment, scLookAndFeelBig, Id::satD);
    setUpKnob (release, releaseAttachment, scLookAndFeel, Id::release);
    setUpKnob (floor, floorAttachment, scLookAndFeel, Id::floor);
    setUpKnob (compmix, compmixAttachment, scLookAndFeel, Id::compmix);
    setUpKnob (satmix, satmixAttachment, scLookAndFeel, Id::satmix);

    setUpButton (soloA, soloAAttachment, true, scLookAndFeel, "S", Id::soloA);
    setUpButton (soloB, soloBAttachment, true, scLookAndFeel, "S", Id::soloB);
    setUpButton (soloC, soloCAttachment, true, scLookAndFeel, "S", Id::soloC);
    setUpButton (soloD, soloDAttachment, true, scLookAndFeel, "S", Id::soloD);
    setUpButton (bypass, bypassAttachment, false, scLookAndFeelBig, "BYP.", Id::bypass);

    midLookAndFeel.setAccentColour (juce::Colour (0xbfe600b2));
    sideLookAndFeel.setAccentColour (juce::Colour (0xb200b2ff));

    // A mono track has only the one channel: its button reads "Mono" and there is no Side.
    const auto mono = numInputChannels < 2;
    setUpButton (midon, midonAttachment, true, midLookAndFeel, mono ? "Mono" : "Mid", Id::midon);
    setUpButton (sideon, sideonAttachment, ! mono, sideLookAndFeel, "Side", Id::sideon);

    addAndMakeVisible (lufsInDisplay);
    addAndMakeVisible (lufsOutDisplay);
    addAndMakeVisible (scrollMeter);
    scrollMeter.addChangeListener (this);

    displaySelect = 0;
    startTimer (16);
}

VandrelAudioProcessorEditor::~VandrelAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    stopTimer();
}

void VandrelAudioProcessorEditor::setUpKnob (juce::Slider& slider,
                                             std::unique_ptr<SliderAttachment>& attachment,
                                             juce::LookAndFeel& lookAndFeel,
                                             const char* parameterID)
{
    addAndMakeVisible (slider);
    slider.setPopupDisplayEnabled (true, true, this, 1000);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (&lookAndFeel);
    attachment = std::make_unique<SliderAttachment> (treeState, parameterID, slider);
}

void VandrelAudioProcessorEditor::setUpButton (juce::TextButton& button,
                                               std::unique_ptr<ButtonAttachment>& attachment,
                                               bool shown,
                                               juce::LookAndFeel& lookAndFeel,
                                               const juce::String& text,
                                               const char* parameterID)
{
    if (shown)
        button.setVisible (true);
    addChildComponent (button);
    button.setLookAndFeel (&lookAndFeel);
    button.setButtonText (text);
    button.setClickingTogglesState (true);
    button.setToggleState (false, juce::dontSendNotification);
    button.addListener (this);
    attachment = std::make_unique<ButtonAttachment> (treeState, parameterID, button);
}

void VandrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.drawImage (background, 0, 0, 600, 350, 0, 0, background.getWidth(), background.getHeight());
}

void VandrelAudioProcessorEditor::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    scrollMeter.setBounds (trunc (0.02f * w), trunc (0.319f * h), trunc (0.6f * w), trunc (0.307f * h));
    lufsInDisplay.setBounds (trunc (0.635f * w), trunc (0.865f * h), trunc (0.09f * w), trunc (0.05f * h));
    lufsOutDisplay.setBounds (trunc (0.73f * w), trunc (0.865f * h), trunc (0.09f * w), trunc (0.05f * h));

    const auto bigSize = trunc (0.14f * w);
    const auto compY = trunc (0.195f * h - 0.07f * w);
    const auto satY = trunc (0.75f * h - 0.07f * w);
    const float columnX[] = { 0.03f, 0.177f, 0.324f, 0.47f };
    juce::Slider* compKnobs[] = { &compA, &compB, &compC, &compD };
    juce::Slider* satKnobs[] = { &satA, &satB, &satC, &satD };
    for (int b = 0; b < 4; ++b)
    {
        compKnobs[b]->setBounds (trunc (columnX[b] * w), compY, bigSize, bigSize);
        satKnobs[b]->setBounds (trunc (columnX[b] * w), satY, bigSize, bigSize);
    }

    const auto smallSize = trunc (0.09f * w);
    release.setBounds (trunc (0.645f * w), trunc (0.092f * h - 0.045f * w), smallSize, smallSize);
    floor.setBounds (trunc (0.645f * w), trunc (0.225f * h - 0.045f * w), smallSize, smallSize);

    const auto mixSize = trunc (0.08f * w);
    compmix.setBounds (trunc (0.855f * w), trunc (0.215f * h - 0.04f * w), mixSize, mixSize);
    satmix.setBounds (trunc (0.855f * w), trunc (0.735f * h - 0.04f * w), mixSize, mixSize);

    const float soloX[] = { 0.1f, 0.247f, 0.394f, 0.54f };
    juce::TextButton* soloButtons[] = { &soloA, &soloB, &soloC, &soloD };
    for (int b = 0; b < 4; ++b)
        soloButtons[b]->setBounds (centred (soloX[b], 0.96f, 0.06f, 0.06f, w, h));

    midon.setBounds (centred (0.673f, 0.471f, 0.075f, 0.044f, w, h));
    sideon.setBounds (centred (0.673f, 0.525f, 0.075f, 0.044f, w, h));
}

void VandrelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != &bypass)
        return;

    const auto bypassed = bypass.getToggleState();
    scrollMeter.bypassed = bypassed ? 1 : 0;
    lufsOutDisplay.text = bypassed ? juce::String ("N/A")
                                   : juce::String (audioProcessor.signalPath.autoGain.loudnessOut.load (std::memory_order_relaxed), 1);
    lufsOutDisplay.repaint();
}

void VandrelAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    bypass.triggerClick();
}

void VandrelAudioProcessorEditor::resetControls()
{
    // The editor's reset values are the parameters' defaults, except Saturation A, which starts at 85.
    constexpr double saturationAResetValue = 85.0;
    const auto defaultOf = [this] (const char* parameterID)
    {
        const auto& parameter =
            *dynamic_cast<juce::RangedAudioParameter*> (audioProcessor.valueTreeState.getParameter (parameterID));
        return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
    };

    const std::pair<juce::Slider*, double> knobValues[] = {
        { &compA, defaultOf (Id::compA) },     { &compB, defaultOf (Id::compB) },   { &compC, defaultOf (Id::compC) },
        { &compD, defaultOf (Id::compD) },     { &satA, saturationAResetValue },    { &satB, defaultOf (Id::satB) },
        { &satC, defaultOf (Id::satC) },       { &satD, defaultOf (Id::satD) },     { &release, defaultOf (Id::release) },
        { &floor, defaultOf (Id::floor) },     { &compmix, defaultOf (Id::compmix) }, { &satmix, defaultOf (Id::satmix) },
    };
    for (const auto& [slider, value] : knobValues)
        slider->setValue (value, juce::sendNotificationAsync);

    const std::pair<juce::TextButton*, const char*> switches[] = {
        { &soloA, Id::soloA }, { &soloB, Id::soloB },   { &soloC, Id::soloC },  { &soloD, Id::soloD },
        { &bypass, Id::bypass }, { &midon, Id::midon }, { &sideon, Id::sideon },
    };
    for (const auto& [button, parameterID] : switches)
        button->setToggleState (defaultOf (parameterID) >= 0.5, juce::sendNotification);
}

void VandrelAudioProcessorEditor::feedMeter()
{
    auto& path = audioProcessor.signalPath;
    scrollMeter.scopeWriteIndex = path.scopeWriteIndex.load (std::memory_order_relaxed);
    scrollMeter.anySolo = path.anySolo.load (std::memory_order_relaxed);
    for (size_t b = 0; b < 4; ++b)
        scrollMeter.soloFlags[b] = path.soloFlags[b].load (std::memory_order_relaxed);

    for (int ch = 0; ch < std::min (numInputChannels, vandrel::SignalPath::maxChannels); ++ch)
    {
        const auto enabled = path.channelEnabled[(size_t) ch].load (std::memory_order_relaxed);
        scrollMeter.channelEnabled[ch] = enabled;
        if (enabled == 0)
            continue;

        for (int b = 0; b < vandrel::SignalPath::numBands; ++b)
        {
            scrollMeter.bandGainDb[ch][b] = path.band (ch, b).getNetGainDb();
            scrollMeter.scopeMax[ch][b] = path.scopeMax[(size_t) ch][(size_t) b].data();
            scrollMeter.scopeMin[ch][b] = path.scopeMin[(size_t) ch][(size_t) b].data();
        }
    }
}

void VandrelAudioProcessorEditor::timerCallback()
{
    if (audioProcessor.editorResetPending.load (std::memory_order_relaxed) != 0)
    {
        resetControls();
        audioProcessor.editorResetPending.store (0, std::memory_order_relaxed);
    }

    if (numInputChannels <= 1 && ! midon.getToggleState())
        midon.setToggleState (true, juce::sendNotification);

    displayCounter = (displayCounter + 1) % 5;
    if (displayCounter == 0)
    {
        const auto& autoGain = audioProcessor.signalPath.autoGain;
        if (displaySelect == 0)
        {
            const auto processing = audioProcessor.signalPath.processingEnabled.load (std::memory_order_relaxed) != 0;
            lufsOutDisplay.text = processing ? juce::String (autoGain.loudnessOut.load (std::memory_order_relaxed), 1)
                                             : juce::String ("N/A");
            displaySelect = 1;
            lufsOutDisplay.repaint();
        }
        else
        {
            lufsInDisplay.text = juce::String (autoGain.loudnessIn.load (std::memory_order_relaxed), 1);
            displaySelect = 0;
            lufsInDisplay.repaint();
        }
    }

    feedMeter();

    const auto request = audioProcessor.midSideRequest.load (std::memory_order_relaxed);
    if (request == 1)
        midon.triggerClick();
    else if (request == 2)
        sideon.triggerClick();

    scrollMeter.repaint();

    repaintCounter = (repaintCounter + 1) % 30;
    if (repaintCounter == 0)
        repaint();
}
