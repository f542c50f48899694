#pragma once

#include "ParameterSettings.h"

#include "core/VandrelAudioProcessor.h"

#include <memory>

namespace vandrel::render
{
// One VandrelAudioProcessor set up the way a host sets up a plug-in for a file: bus layout for the
// file's channel count, the settings applied through the host interface, then prepared for the
// file's rate and the block size. Like a host with the plug-in's window closed, it sends nothing but
// the audio and those settings.
class ProcessorSession
{
public:
    ProcessorSession (int numChannels, double sampleRate, int blockSize, const std::vector<ParameterSetting>& settings);
    ~ProcessorSession();

    // Processes one block in place (at most the prepared block size).
    void processBlock (juce::AudioBuffer<float>& block);

    int getLatencySamples() const;
    int getBlockSize() const noexcept { return blockSize; }

    // Wall-clock time spent inside the processor's processBlock.
    double getProcessingSeconds() const noexcept { return processingSeconds; }

    VandrelAudioProcessor& getProcessor() noexcept { return *processor; }

private:
    std::unique_ptr<VandrelAudioProcessor> processor;
    juce::MidiBuffer midi;
    int blockSize;
    double processingSeconds = 0.0;
};
} // namespace vandrel::render
