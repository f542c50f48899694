#pragma once

#include "metering/BinRing.h"
#include "metering/WeightingFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vandrel
{
// Short-term loudness (LUFS) of all channels together over the last 3 seconds. The signal is
// weighted by a 60 Hz first-order high-pass and a +4 dB shelf at 1500 Hz (our own weighting, not
// the BS.1770 K-filter), squared into a ring of 5 ms bins, and read as the weighted sum of the
// channels' mean squares. There is no gating: the value slides in 5 ms steps.
class LoudnessMeter
{
public:
    static constexpr int binCount = 600;

    void prepare (int numChannels, int blockSize, double sampleRate);

    // Adds one block; its channels are filtered by the filters of the same index.
    void process (const juce::AudioBuffer<float>& block);

    // LUFS over the 599 complete bins before the current one; -200 for silence or before prepare.
    float getLoudness() const noexcept;

    bool isReady() const noexcept { return ready != 0; }
    int getBinLength() const noexcept { return rings.binLength; }
    int getCurrentBin (int channel) const noexcept { return rings.currentBin[(size_t) channel]; }
    int getBinSampleCount (int channel) const noexcept { return rings.binSampleCount[(size_t) channel]; }

private:
    double sampleRate = 44100.0;
    int ready = 0;
    WeightingFilter weighting;
    // The weighted samples of the current block.
    juce::AudioBuffer<float> scratch;
    binring::ChannelRings rings;
};
} // namespace vandrel
