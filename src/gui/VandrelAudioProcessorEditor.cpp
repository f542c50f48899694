/*
 * Builds the plugin window: a background picture and the knobs and switches listed in
 * editorControls, each tied to its parameter by an attachment and given one of four looks, plus
 * two LUFS readouts and the scroll meter. After construction everything runs from a 16 ms timer.
 * Each tick applies resets the processor asks for, keeps Mid on for mono input, refreshes one LUFS
 * readout every fifth tick, copies the published meter data into the meter's fields, acts on
 * mid/side click requests and repaints the meter. A click on the meter clicks the bypass button,
 * and that button's click updates the meter and the output readout.
 */
#include "gui/VandrelAudioProcessorEditor.h"

#include "VandrelResources.h"
#include "core/ParameterIds.h"

namespace
{
namespace Id = vandrel::ParameterIds;
namespace Controls = vandrel::editorControls;

// Single-precision layout factors, truncated toward zero like every bound of the editor.
int trunc (float value) { return (int) value; }

// Each figure is truncated on its own: centre (0.5, 0.5) and size (0.1, 0.05) in a 600 × 350
// window give a 60 × 17 box at (270, 166), because 175 − 8.5 = 166.5 truncates down.
juce::Rectangle<int>
centred (float centreXFactor, float centreYFactor, float widthFactor, float heightFactor, float w, float h)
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

VandrelAudioProcessorEditor::VandrelAudioProcessorEditor (VandrelAudioProcessor& p,
                                                          juce::AudioProcessorValueTreeState& vts)
    : juce::AudioProcessorEditor (p)
    , treeState (vts)
    , published (p)
{
    background = juce::ImageFileFormat::loadFrom (VandrelResources::backgroundImage_jpg,
                                                  (size_t) VandrelResources::backgroundImage_jpgSize);

    setSize (600, 350);
    // The destructor clears this look again before the look-and-feel members are destroyed.
    setLookAndFeel (&scLookAndFeel);

    auto* inputBus = p.getBus (true, 0);
    // A missing input bus counts as zero channels, which the editor handles as mono.
    numInputChannels = inputBus != nullptr ? inputBus->getNumberOfChannels() : 0;

    midLookAndFeel.setAccentColour (juce::Colour (0xbfe600b2));
    sideLookAndFeel.setAccentColour (juce::Colour (0xb200b2ff));

    for (int i = 0; i < Controls::numKnobs; ++i)
        setUpKnob (i);
    for (int i = 0; i < Controls::numSwitches; ++i)
        setUpSwitch (i);

    addAndMakeVisible (lufsInDisplay);
    addAndMakeVisible (lufsOutDisplay);
    addAndMakeVisible (scrollMeter);
    scrollMeter.addChangeListener (this);

    displaySelect = 0;
    // 16 ms is about 62 ticks a second; all polling of the processor happens in timerCallback.
    startTimer (16);
}

VandrelAudioProcessorEditor::~VandrelAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    stopTimer();
}

juce::Slider& VandrelAudioProcessorEditor::knobFor (std::string_view parameterID)
{
    const auto index = Controls::knobIndex (parameterID);
    jassert (index >= 0);
    // In a release build an unknown ID falls back to the first control instead of indexing out of
    // range.
    return knobs[(size_t) juce::jmax (0, index)].slider;
}

juce::TextButton& VandrelAudioProcessorEditor::switchFor (std::string_view parameterID)
{
    const auto index = Controls::switchIndex (parameterID);
    jassert (index >= 0);
    return switches[(size_t) juce::jmax (0, index)].button;
}

juce::LookAndFeel& VandrelAudioProcessorEditor::lookAndFeelFor (Controls::Look look)
{
    switch (look)
    {
        case Controls::Look::big:
            return scLookAndFeelBig;
        case Controls::Look::mid:
            return midLookAndFeel;
        case Controls::Look::side:
            return sideLookAndFeel;
        case Controls::Look::small:
            break;
    }
    // Look::small and any value not listed here get the main look.
    return scLookAndFeel;
}

void VandrelAudioProcessorEditor::setUpKnob (int index)
{
    const auto& row = Controls::knobs[index];
    auto& [slider, attachment] = knobs[(size_t) index];
    addAndMakeVisible (slider);
    // The value popup shows while dragging and on hover, inside this editor; the hover popup
    // closes 1000 ms after the mouse stops.
    slider.setPopupDisplayEnabled (true, true, this, 1000);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (&lookAndFeelFor (row.look));
    attachment = std::make_unique<SliderAttachment> (treeState, row.parameterID, slider);
}

void VandrelAudioProcessorEditor::setUpSwitch (int index)
{
    // A mono track has only the one channel: its Mid button reads "Mono" and there is no Side.
    const auto mono = numInputChannels < 2;
    const auto& row = Controls::switches[index];
    // Switches marked never, and stereo-only switches on mono input, are added but stay hidden.
    const auto shown = row.shown == Controls::Shown::always || (row.shown == Controls::Shown::stereoOnly && ! mono);

    auto& [button, attachment] = switches[(size_t) index];
    if (shown)
        button.setVisible (true);
    addChildComponent (button);
    button.setLookAndFeel (&lookAndFeelFor (row.look));
    button.setButtonText (mono ? row.monoText : row.text);
    button.setClickingTogglesState (true);
    button.setToggleState (false, juce::dontSendNotification);
    // Every switch reports to buttonClicked, which ignores all but bypass.
    button.addListener (this);
    attachment = std::make_unique<ButtonAttachment> (treeState, row.parameterID, button);
}

void VandrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The background is always drawn at 600 × 350, whatever the component's size.
    g.drawImage (background, 0, 0, 600, 350, 0, 0, background.getWidth(), background.getHeight());
}

void VandrelAudioProcessorEditor::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // In the 600 × 350 window the meter sits at (12, 111) and measures 360 × 107.
    scrollMeter.setBounds (trunc (0.02f * w), trunc (0.319f * h), trunc (0.6f * w), trunc (0.307f * h));
    lufsInDisplay.setBounds (trunc (0.635f * w), trunc (0.865f * h), trunc (0.09f * w), trunc (0.05f * h));
    lufsOutDisplay.setBounds (trunc (0.73f * w), trunc (0.865f * h), trunc (0.09f * w), trunc (0.05f * h));

    for (int i = 0; i < Controls::numKnobs; ++i)
    {
        const auto& row = Controls::knobs[i];
        // Knobs are square, their side taken from the width and their centre from the height.
        // Example: sizeFactor 0.1 and centreY 0.5 in 600 × 350 give 60 px with the top at 175 − 30
        // = 145.
        const auto size = trunc (row.sizeFactor * w);
        knobs[(size_t) i].slider.setBounds (trunc (row.leftFactor * w),
                                            trunc (row.centreYFactor * h - 0.5f * row.sizeFactor * w),
                                            size,
                                            size);
    }

    for (int i = 0; i < Controls::numSwitches; ++i)
    {
        const auto& row = Controls::switches[i];
        // Never-shown switches get no bounds and keep a zero size.
        if (row.shown != Controls::Shown::never)
            switches[(size_t) i].button.setBounds (
                centred (row.centreXFactor, row.centreYFactor, row.widthFactor, row.heightFactor, w, h));
    }
}

void VandrelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != &bypass)
        return;

    // The click has already flipped the toggle, so this reads the new state.
    const auto bypassed = bypass.getToggleState();
    scrollMeter.bypassed = bypassed ? 1 : 0;
    // One decimal place: a loudness of -14.27 shows as "-14.3".
    lufsOutDisplay.text = bypassed ? juce::String ("N/A") : juce::String (published.getLoudnessOutLufs(), 1);
    lufsOutDisplay.repaint();
}

void VandrelAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*) { bypass.triggerClick(); }

void VandrelAudioProcessorEditor::resetControls()
{
    // The editor's reset values are the parameters' defaults, except Saturation A, which starts at 85.
    constexpr double saturationAResetValue = 85.0;
    const auto defaultOf = [this] (const char* parameterID)
    {
        // Reads the parameter's default in real units; every ID passed here must name a ranged
        // parameter in the tree.
        const auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (treeState.getParameter (parameterID));
        return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
    };

    for (int i = 0; i < Controls::numKnobs; ++i)
    {
        const auto* parameterID = Controls::knobs[i].parameterID;
        const auto value = std::string_view (parameterID) == Id::satA ? saturationAResetValue : defaultOf (parameterID);
        // The notification is asynchronous, so the slider's listeners, the attachment among them,
        // see the new value after this returns.
        knobs[(size_t) i].slider.setValue (value, juce::sendNotificationAsync);
    }

    // A switch is on when its default is 0.5 or more; for example, a boolean whose default is true
    // (1) starts on.
    for (int i = 0; i < Controls::numSwitches; ++i)
        switches[(size_t) i].button.setToggleState (defaultOf (Controls::switches[i].parameterID) >= 0.5,
                                                    juce::sendNotification);
}

void VandrelAudioProcessorEditor::feedMeter()
{
    scrollMeter.scopeWriteIndex = published.getScopeWriteIndex();
    scrollMeter.anySolo = published.isAnySoloed() ? 1 : 0;
    for (int b = 0; b < vandrel::PublishedState::numBands; ++b)
        scrollMeter.soloFlags[b] = published.isSoloed (b) ? 1 : 0;

    // Channels beyond the input's count are never written, so on mono input the side channel keeps
    // its zeroed, disabled state.
    for (int ch = 0; ch < std::min (numInputChannels, vandrel::PublishedState::maxChannels); ++ch)
    {
        const auto enabled = published.isChannelEnabled (ch);
        scrollMeter.channelEnabled[ch] = enabled ? 1 : 0;
        // A disabled channel keeps the gains and pointers from when it was last enabled, and the
        // meter skips it.
        if (! enabled)
            continue;

        for (int b = 0; b < vandrel::PublishedState::numBands; ++b)
        {
            scrollMeter.bandGainDb[ch][b] = published.getNetGainDb (ch, b);
            // These point into the processor's histories, which the meter reads while the audio
            // thread writes them.
            scrollMeter.scopeMax[ch][b] = published.getScopeMax (ch, b).data();
            scrollMeter.scopeMin[ch][b] = published.getScopeMin (ch, b).data();
        }
    }
}

void VandrelAudioProcessorEditor::timerCallback()
{
    if (published.takeEditorReset())
        resetControls();

    // With one input channel or none, Mid is switched back on whenever it is found off.
    if (numInputChannels <= 1 && ! midon.getToggleState())
        midon.setToggleState (true, juce::sendNotification);

    // Every fifth tick (80 ms) one readout is refreshed, alternating between the two, so each
    // readout updates every 160 ms.
    displayCounter = (displayCounter + 1) % 5;
    if (displayCounter == 0)
    {
        if (displaySelect == 0)
        {
            lufsOutDisplay.text = published.isProcessingEnabled() ? juce::String (published.getLoudnessOutLufs(), 1)
                                                                  : juce::String ("N/A");
            displaySelect = 1;
            lufsOutDisplay.repaint();
        }
        else
        {
            lufsInDisplay.text = juce::String (published.getLoudnessInLufs(), 1);
            displaySelect = 0;
            lufsInDisplay.repaint();
        }
    }

    feedMeter();

    // A pending request becomes a click on the matching button, which toggles its state.
    const auto request = published.getMidSideRequest();
    if (request == vandrel::PublishedState::MidSideRequest::clickMid)
        midon.triggerClick();
    else if (request == vandrel::PublishedState::MidSideRequest::clickSide)
        sideon.triggerClick();

    // Each repaint also advances the meter's smoothing, scale and trail by one step.
    scrollMeter.repaint();

    // The whole editor, background included, repaints every 30 ticks, about every 480 ms.
    repaintCounter = (repaintCounter + 1) % 30;
    if (repaintCounter == 0)
        repaint();
}
