#pragma once

#include "ParameterSettings.h"

#include "core/VandrelAudioProcessor.h"

#include <array>
#include <memory>

namespace vandrel::render
{
// The gains the processor is applying, read between blocks: what the editor's meter shows of each
// band, and the loudness match over the whole output.
struct ProcessorGains
{
    static constexpr int numChannels = 2; // mid (or mono), side
    static constexpr int numBands = 4;    // A to D, lowest first

    float pathGainDb = 0.0f;
    // Each band's net gain: make-up minus compression and gate reduction.
    std::array<std::array<float, numBands>, numChannels> bandNetGainDb {};
};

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

    // Call between blocks, on the thread that processes them.
    ProcessorGains readGains() const;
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
