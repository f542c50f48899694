#pragma once

#include "dsp/FilterDesign.h"
#include "speed/reference/AutoGain.h"
#include "speed/reference/BandProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>

namespace vandrel::reference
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

    SignalPath();

    // The two mix parameters the gain update reads once per block (plain values, percent).
    void setMixParameters (const std::atomic<float>* compMixPercent, const std::atomic<float>* satMixPercent);

    // Prepares everything for a rate, block size and channel count. `refreshParameters` is called
    // once the band processors know the new rate and before the filters are designed, so every
    // parameter value is pushed into the path with the new rate in place. Returns false when nothing
    // changed since the last complete preparation (and then did nothing but store the values).
    bool prepare (double sampleRate, int blockSize, int channels, const std::function<void()>& refreshParameters);

    // Follows a change of the bus channel count that arrived without a new preparation.
    void followChannelCount (int channels);

    // Processes one host block in place. Blocks longer than the prepared size are processed in
    // chunks of at most that size, each a full pass.
    void process (juce::AudioBuffer<float>& buffer);

    int getLatencySamples() const noexcept { return (int) totalLatency; }
    float getTotalLatency() const noexcept { return totalLatency; }
    bool isPrepared() const noexcept { return prepared; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getScopeSamplesPerColumn() const noexcept { return scopeSamplesPerColumn; }

    BandProcessor& band (int channel, int bandIndex) noexcept
    {
        return bandProcessors[(size_t) channel][(size_t) bandIndex];
    }
    const BandProcessor& band (int channel, int bandIndex) const noexcept
    {
        return bandProcessors[(size_t) channel][(size_t) bandIndex];
    }

    // ---- Flags written by the parameter code ----------------------------------------------------
    std::atomic<int> numChannels { 2 }; // of the main output bus; stereo until the first preparation
    std::array<std::atomic<int>, maxChannels> channelEnabled { { { 1 }, { 0 } } };
    std::array<std::atomic<int>, numBands> soloFlags { { { 0 }, { 0 }, { 0 }, { 0 } } };
    std::atomic<int> processingEnabled { 1 };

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
    using Delay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>;

    void designFilters();
    void updateLatency();
    void resizeDelayLinesFor (float latencySamples);
    void prepareDelay (Delay& delay, int channels);
    void processChunk (juce::AudioBuffer<float>& buffer, int channels);
    void recordHistory (int numSamples, int channels, const std::array<int, maxChannels>& enabled);
    static void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept;

    std::array<std::array<BandProcessor, numBands>, maxChannels> bandProcessors;

    // All convolutions share one background loading queue; preparation installs their responses
    // synchronously anyway, so one thread per instance is enough.
    juce::dsp::ConvolutionMessageQueue convolutionQueue;
    std::array<std::array<std::unique_ptr<juce::dsp::Convolution>, maxChannels>, numSplitSignals> splitConvolutions;
    std::array<std::array<std::unique_ptr<juce::dsp::Convolution>, numBands>, maxChannels> harmonicLowPasses;

    std::array<std::array<juce::AudioBuffer<float>, maxChannels>, numSplitSignals> bandBuffers;
    juce::AudioBuffer<float> dryBuffer;

    // Per channel: low-pass and high-pass at each crossover frequency (73, 117, 191, 318 Hz).
    std::array<std::array<juce::AudioBuffer<float>, numBands>, maxChannels> crossoverLowPass, crossoverHighPass;
    std::array<std::array<juce::AudioBuffer<float>, numBands>, maxChannels> bandKernels, harmonicKernels;

    std::array<Delay, maxChannels> unprocessedDelays;
    std::array<Delay, maxChannels> restDelays;
    Delay bypassDelay;
    int maximumDelaySamples = defaultMaximumDelaySamples;

    // Filter frequencies, centres and the delays that line the paths up at the prepared rate.
    BandSplitLayout splitLayout;
    float totalLatency = 0.0f;
    float totalLatencyWhole = 0.0f;

    const std::atomic<float>* compMixParameter = nullptr;
    const std::atomic<float>* satMixParameter = nullptr;

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 4096;
    bool needsPrepare = true;
    bool prepared = false;

    int scopeSamplesPerColumn = 1;
    int scopeSampleCount = 0;

    JUCE_DECLARE_NON_COPYABLE (SignalPath)
};
} // namespace vandrel::reference
