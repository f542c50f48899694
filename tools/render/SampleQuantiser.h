#pragma once

#include <juce_core/juce_core.h>

namespace vandrel::render
{
// Turns float samples into 16- or 24-bit integer steps. With dither, triangular (TPDF) noise of
// ±1 step is added before rounding, so the rounding error is noise independent of the signal rather
// than distortion that follows it; without, samples are rounded to the nearest step (never truncated).
// Samples beyond full scale are clipped and counted.
//
// Each channel has its own quantiser with a fixed seed, so a file gives the same bits whatever the
// block size or the number of files processed alongside it.
class SampleQuantiser
{
public:
    SampleQuantiser (int bitsPerSample, bool shouldDither, int channel);

    // The integer step for one sample, within [−2^(bits−1), 2^(bits−1) − 1].
    int quantise (float sample) noexcept;

    int getBitsPerSample() const noexcept { return bits; }
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

private:
    int bits;
    bool dither;
    double stepsPerUnit;
    double lowestStep, highestStep;
    juce::Random random;
    juce::int64 clippedSamples = 0;
};
} // namespace vandrel::render
