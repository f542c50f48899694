#pragma once

#include "dsp/FilterDesign.h"
#include "speed/reference/AutoGain.h"
#include "speed/reference/BandProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <map>
#include <string>

namespace vandrel::reference
{
// The whole audio path of the plug-in, without the plug-in wrapper: mid/side conversion, the
// linear-phase five-way split of each channel, the eight band processors, the harmonic low-passes,
// the delayed high rest, solo and sum, the path-wide loudness match and a latency-compensated
// bypass. It also records the history of every band signal for the editor's meter.
//
// Driven like the plug-in, by parameter ids and plain values only (percent, milliseconds, decibels,
// switches 0 or 1); the rules that turn those values into band settings are written here and in
// BandProcessor, not taken from the plug-in. One thread does everything.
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

    // A moved control: stores the value and applies what changes with that one parameter. Throws
    // std::invalid_argument for an id the plug-in does not have.
    void setParameter (const std::string& id, float plainValue);
    // The full refresh: applies every stored value, band by band. The plug-in does this when it
    // prepares and again on its first block; every value must have been set before.
    void refreshParameters();

    // Prepares everything for a rate, block size and channel count, refreshing the parameters once
    // the band processors know the new rate and before the filters are designed. Returns false when
    // nothing changed since the last complete preparation (and then did nothing but store the values).
    bool prepare (double sampleRate, int blockSize, int channels);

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

    // ---- What the editor shows ------------------------------------------------------------------
    // Per channel and band: the largest and smallest sample of each history column. A column is set
    // to max −0.5 / min +0.5 when filling starts, so an unfilled column reads max < min.
    using ScopeColumns = std::array<float, numScopeColumns>;
    std::array<std::array<ScopeColumns, numBands>, maxChannels> scopeMax {};
    std::array<std::array<ScopeColumns, numBands>, maxChannels> scopeMin {};
    int scopeWriteIndex = 0;

    AutoGain autoGain;

private:
    using Delay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>;

    float parameter (const char* id) const;

    void designFilters();
    void updateLatency();
    void resizeDelayLinesFor (float latencySamples);
    void prepareDelay (Delay& delay, int channels);
    void processChunk (juce::AudioBuffer<float>& buffer, int channels);
    void recordHistory (int numSamples, int channels);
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

    // Plain values by parameter id, and what the switches among them set.
    std::map<std::string, float> parameters;
    int numChannels = 2; // of the main output bus; stereo until the first preparation
    std::array<bool, maxChannels> channelEnabled { true, false }; // mid, side
    std::array<bool, numBands> soloed {};
    bool bypassed = false;

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 4096;
    bool needsPrepare = true;
    bool prepared = false;

    int scopeSamplesPerColumn = 1;
    int scopeSampleCount = 0;

    JUCE_DECLARE_NON_COPYABLE (SignalPath)
};
} // namespace vandrel::reference
