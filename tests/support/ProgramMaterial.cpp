/*
 * Builds a repeatable stereo test signal one sample at a time. Each sample adds a decaying kick
 * with a falling pitch, a wobbling sub sine and a gated stab, and scales the sum by an
 * eight-second swell. The left channel gets that sum and the right gets 0.8 of it, each with its
 * own seeded noise.
 */
#include "support/ProgramMaterial.h"

#include <cmath>
#include <random>

namespace vandrel::test
{
juce::AudioBuffer<float> programMaterial (double sampleRate, int numSamples, unsigned int seed)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        // The kick restarts every 0.5 s. At t = 0.7, beat is 0.2 and the kick's envelope is
        // exp(-3.6) ≈ 0.027, so it has almost died away.
        const auto beat = std::fmod (t, 0.5);
        const auto kick =
            0.6 * std::exp (-beat * 18.0) * std::sin (twoPi * (45.0 + 80.0 * std::exp (-beat * 30.0)) * beat);
        const auto sub = 0.3 * std::sin (twoPi * (55.0 + 15.0 * std::sin (twoPi * 0.25 * t)) * t);
        const auto stab = 0.15 * std::sin (twoPi * 230.0 * t) * (std::fmod (t, 1.0) < 0.2 ? 1.0 : 0.0);
        const auto swell = std::fmod (t, 8.0) < 6.5 ? 1.0 : 0.05;
        const auto common = (float) (swell * (kick + sub + stab));
        buffer.setSample (0, i, common + 0.05f * noise (random));
        // Each channel draws its own noise sample, so the noise differs between channels.
        buffer.setSample (1, i, 0.8f * common + 0.05f * noise (random));
    }

    return buffer;
}
} // namespace vandrel::test
