#pragma once

#include "dsp/AutoGain.h"
#include "dsp/BandProcessor.h"
#include "dsp/FilterDesign.h"
#include "dsp/FirFilter.h"
#include "dsp/SampleDelay.h"
#include "dsp/SplitConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace vandrel
{
// The whole audio path of the plug-in, without the plug-in wrapper: mid/side conversion, the
// linear-phase five-way split of each channel, the eight band processors, the harmonic low-passes,
// the delayed high rest, solo and sum, the path-wide loudness match and a latency-compensated
// bypass. It also records the history of every band signal for the editor's meter.
//
// Threads: `prepare` runs on the host's preparation thread, `process` on its audio thread, never at
// the same time. The flags below are written by the parameter code from any thread and the
// published values are read by the editor, so all of them are relaxed atomics.
class SignalPath
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numBands = 4;
    static constexpr int numSplitSignals = numBands + 1; // the four bands and the high rest
    static constexpr int highRestIndex = numBands;
    static constexpr int numScopeColumns = 900;
    static constexpr int defaultMaximumDelaySamples = 8192;
    // Blocks are processed in pieces of a fixed duration: 512 samples at 44.1 and 48 kHz, twice as
    // many per doubling of the rate (so power-of-two host blocks are whole numbers of pieces).
    static constexpr int basePieceSize = 512;
    static constexpr double basePieceRate = 48000.0;
    static int pieceSizeFor (double sampleRate) noexcept;

    SignalPath();

    // Prepares everything for a rate, the host's largest block size and a channel count. `refreshParameters` is called
    // once the band processors know the new rate and before the filters are designed, so every
    // parameter value is pushed into the path with the new rate in place. Returns false when nothing
    // changed since the last complete preparation (and then did nothing but store the values).
    bool prepare (double sampleRate, int hostBlockSize, int channels, const std::function<void()>& refreshParameters);

    // Follows a change of the bus channel count that arrived without a new preparation.
    void followChannelCount (int channels);

    // Processes one host block in place, in pieces of at most getPreparedBlockSize() samples, each a
    // full pass.
    void process (juce::AudioBuffer<float>& buffer);

    int getLatencySamples() const noexcept { return (int) totalLatency; }
    float getTotalLatency() const noexcept { return totalLatency; }
    bool isPrepared() const noexcept { return prepared; }
    // The longest piece processed at once: the host's block size, or the fixed piece length when
    // that is shorter.
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getScopeSamplesPerColumn() const noexcept { return scopeSamplesPerColumn; }

    // Band b of channel ch is lane ch * numBands + b of the path's band group.
    BandProcessor& band (int channel, int bandIndex) noexcept
    {
        return *bandViews[(size_t) (channel * numBands + bandIndex)];
    }
    const BandProcessor& band (int channel, int bandIndex) const noexcept
    {
        return *bandViews[(size_t) (channel * numBands + bandIndex)];
    }

    // ---- Flags written by the parameter code ----------------------------------------------------
    std::atomic<int> numChannels { 2 }; // of the main output bus; stereo until the first preparation
    std::array<std::atomic<int>, maxChannels> channelEnabled { { { 1 }, { 0 } } };
    std::array<std::atomic<int>, numBands> soloFlags { { { 0 }, { 0 }, { 0 }, { 0 } } };
    std::atomic<int> processingEnabled { 1 };
    // Set by the audio thread around a block the host bypasses on its own: the block is processed
    // as with processingEnabled at 0.
    bool forceBypass = false;
    // Set by the audio thread with a block's settings: with both mixes at nothing, nothing is
    // processed that the loudness match would have to make up for, so its gain goes back to 0 dB.
    bool loudnessMatchAtRest = false;

    // ---- Published for the editor ----------------------------------------------------------------
    std::atomic<int> anySolo { 0 };
    // Per channel and band: the largest and smallest sample of each history column. A column is set
    // to max −0.5 / min +0.5 when filling starts, so an unfilled column reads max < min.
    using ScopeColumns = std::array<std::atomic<float>, numScopeColumns>;
    std::array<std::array<ScopeColumns, numBands>, maxChannels> scopeMax {};
    std::array<std::array<ScopeColumns, numBands>, maxChannels> scopeMin {};
    std::atomic<int> scopeWriteIndex { 0 };

    AutoGain autoGain;

private:
    void designFilters();
    void updateLatency();
    void resizeDelayLinesFor (float latencySamples);
    void prepareDelay (SampleDelay& delay, int channels);
    void prepareLoudnessMatch (int channels, int blockSize);
    // One piece of a block, stage by stage.
    void processChunk (juce::AudioBuffer<float>& buffer, int channels);

    // The switches as one piece reads them.
    struct Switches
    {
        bool bypassed = false;
        std::array<int, numBands> solo {};
        int soloing = 0;
        std::array<int, maxChannels> enabled {};
    };
    Switches readSwitches (int channels) noexcept;
    void keepDrySignal (const juce::AudioBuffer<float>& buffer, int channels);
    void measureInputLoudness (const juce::AudioBuffer<float>& buffer);
    static void convertToMidSide (juce::AudioBuffer<float>& buffer, int channels) noexcept;
    void splitAndProcessBands (juce::AudioBuffer<float>& buffer, int channels, const Switches& switches);
    void finishSplitSignals (int numSamples, int channels, const Switches& switches);
    void sumSplitSignals (juce::AudioBuffer<float>& buffer, int channels, const Switches& switches);
    static void convertFromMidSide (juce::AudioBuffer<float>& buffer, int channels) noexcept;
    void matchLoudness (juce::AudioBuffer<float>& buffer, const Switches& switches);
    void bypassIfSwitchedOff (juce::AudioBuffer<float>& buffer, int channels, const Switches& switches);
    void recordHistory (int numSamples, int channels, const std::array<int, maxChannels>& enabled);
    static void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;

    // The eight bands, side by side in the lanes of one group, and a view of each.
    BandLanes bandLanes { maxChannels * numBands };
    std::array<std::unique_ptr<BandProcessor>, maxChannels * numBands> bandViews;

    // Per channel, the four band responses and the 318 Hz high-pass of the rest, all fed the same
    // signal, so they share one transform of it.
    std::array<SplitConvolver, maxChannels> splitConvolvers;
    // The harmonic low-passes are short enough to run directly in the time domain.
    std::array<std::array<FirFilter, numBands>, maxChannels> harmonicLowPasses;

    std::array<std::array<juce::AudioBuffer<float>, maxChannels>, numSplitSignals> bandBuffers;
    juce::AudioBuffer<float> dryBuffer;

    // Per channel: low-pass and high-pass at each crossover frequency (73, 117, 191, 318 Hz).
    std::array<std::array<juce::AudioBuffer<float>, numBands>, maxChannels> crossoverLowPass, crossoverHighPass;
    std::array<std::array<juce::AudioBuffer<float>, numBands>, maxChannels> bandKernels, harmonicKernels;

    // All these delays are whole samples.
    std::array<SampleDelay, maxChannels> unprocessedDelays;
    std::array<SampleDelay, maxChannels> restDelays;
    SampleDelay bypassDelay;
    int maximumDelaySamples = defaultMaximumDelaySamples;

    // Filter frequencies, centres and the delays that line the paths up at the prepared rate.
    BandSplitLayout splitLayout;
    float totalLatency = 0.0f;
    float totalLatencyWhole = 0.0f;

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 4096;
    int announcedBlockSize = 4096;
    bool needsPrepare = true;
    bool prepared = false;

    int scopeSamplesPerColumn = 1;
    int scopeSampleCount = 0;

    JUCE_DECLARE_NON_COPYABLE (SignalPath)
};
} // namespace vandrel
