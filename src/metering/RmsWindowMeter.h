#pragma once

#include "metering/BinRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vandrel
{
// Unweighted RMS level (dB) of each channel over the last 10 seconds, kept as a ring of 5 ms bins
// of summed squares: adding a block is one multiply-add per sample, a reading one pass over the
// bins. Slow on purpose: it measures the long-term level of a band, not its envelope.
class RmsWindowMeter
{
public:
    static constexpr int binCount = 2000;

    void prepare (int numChannels, double sampleRate);

    // Adds channels 0 ... numChannels - 1 of the block (the block may have more).
    void process (const juce::AudioBuffer<float>& block);

    // Adds one run of samples to each of several meters, using channel 0 of each: sample t of meter k
    // is rows[t * rowStride + k], and a row holds at least maxInterleaved values. The sums come out
    // exactly as separate process calls would make them. It works only while the meters run in step (prepared alike,
    // fed the same lengths, as band meters are); otherwise it adds nothing and returns false. At most maxInterleaved
    // meters.
    static constexpr int maxInterleaved = 8;
    static bool processInterleaved (
        RmsWindowMeter* const* meters, int numMeters, const float* rows, int rowStride, int numRows) noexcept;

    // RMS over the 1999 complete bins before the current one; -200 for silence or before prepare.
    float getLevelDb (int channel) const noexcept;

    bool isReady() const noexcept { return ready != 0; }
    int getBinLength() const noexcept { return rings.binLength; }
    int getCurrentBin (int channel) const noexcept { return rings.currentBin[(size_t) channel]; }
    int getBinSampleCount (int channel) const noexcept { return rings.binSampleCount[(size_t) channel]; }

private:
    double sampleRate = 44100.0;
    int ready = 0;
    binring::ChannelRings rings;
};
} // namespace vandrel
