#pragma once

#include "core/ParameterMapping.h"
#include "dsp/SignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VandrelAudioProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    VandrelAudioProcessor();
    ~VandrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    // A host that bypasses the plug-in without its bypass parameter still gets the input delayed by
    // the reported latency, so switching never moves the track in time.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    // The "Bypass" parameter is the host's bypass switch too: hosts show one, and theirs keeps time.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Pushes every parameter value into the signal path, with the fixed per-band compressor settings.
    // Runs in preparation and on the first processed block; never concurrently with processing.
    void updateAllParameters();

    // Turns the parameters' current values into every band's settings (audio thread, at the start of
    // each block, and within the full refresh).
    void pullBandSettings (vandrel::BandProcessor::Rescale rescale);

    // The audio path, with the flags and published values the editor reads.
    vandrel::SignalPath signalPath;

    // Requests to the editor: 1 = click the Mid button, 2 = click the Side button (so that one of the
    // two stays on); and whether the editor should put every control back to its reset value.
    std::atomic<int> midSideRequest { 0 };
    std::atomic<int> editorResetPending { 0 };

    juce::AudioProcessorValueTreeState valueTreeState;

private:
    void applyMidSide (const vandrel::mapping::MidSide& state);
    vandrel::mapping::MidSide currentMidSide() const;

    // Applies the parameter values of a saved state; returns false (and changes nothing) when the data
    // is not a state of this plug-in.
    bool restoreParameters (const juce::XmlElement& state);

    // The host's values of the parameters that reach the bands, read at the start of each block.
    struct BandParameters
    {
        std::array<const std::atomic<float>*, 4> compression {}, saturation {};
        const std::atomic<float>* release = nullptr;
        const std::atomic<float>* compMix = nullptr;
        const std::atomic<float>* satMix = nullptr;
        const std::atomic<float>* floor = nullptr;
    };
    BandParameters bandParameters;

    std::atomic<int> parametersPulled { 0 };
    // The editor reset is asked for once, on the first refresh of a fresh instance; never again, and
    // not at all once a saved state has been restored, so re-preparation keeps the user's settings.
    std::atomic<int> editorResetAllowed { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrelAudioProcessor)
};
