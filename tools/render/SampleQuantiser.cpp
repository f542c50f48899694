#include "SampleQuantiser.h"

#include <cmath>

namespace vandrel::render
{
SampleQuantiser::SampleQuantiser (int bitsPerSample, bool shouldDither, int channel)
    : bits (bitsPerSample)
    , dither (shouldDither)
    , stepsPerUnit (std::ldexp (1.0, bitsPerSample - 1))
    , lowestStep (-stepsPerUnit)
    , highestStep (stepsPerUnit - 1.0)
    , random (0x7a3d0000 + channel)
{
    jassert (bitsPerSample == 16 || bitsPerSample == 24);
}

int SampleQuantiser::quantise (float sample) noexcept
{
    const auto scaled = (double) sample * stepsPerUnit;

    // Only a signal beyond full scale counts as clipped, not the dither pushing a full-scale peak
    // one step over.
    if (! (scaled > lowestStep - 0.5 && scaled < highestStep + 0.5))
        ++clippedSamples;

    // The difference of two uniform values has a triangular density over (−1, 1) step.
    const auto noise = dither ? (double) random.nextFloat() - (double) random.nextFloat() : 0.0;
    const auto step = std::floor (scaled + noise + 0.5);

    if (std::isnan (step))
        return 0;

    return (int) juce::jlimit (lowestStep, highestStep, step);
}
} // namespace vandrel::render
