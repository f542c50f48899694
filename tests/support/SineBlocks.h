#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <initializer_list>

namespace vandrel::test
{
// Writes consecutive blocks of a sine into chosen channels of a buffer (the others silent), with
// the phase carried across blocks so the blocks join into one continuous tone.
class SineBlocks
{
public:
    SineBlocks (double sampleRateToUse, double frequencyHz, float amplitudeToUse = 1.0f)
        : phaseIncrement (juce::MathConstants<double>::twoPi * frequencyHz / sampleRateToUse)
        , amplitude (amplitudeToUse)
    {
    }

    void fill (juce::AudioBuffer<float>& block, std::initializer_list<int> activeChannels)
    {
        block.clear();

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto value = amplitude * (float) std::sin (phaseIncrement * (double) (sampleIndex + i));

            for (const int ch : activeChannels)
                block.setSample (ch, i, value);
        }

        sampleIndex += block.getNumSamples();
    }

private:
    double phaseIncrement;
    float amplitude;
    long long sampleIndex = 0;
};
} // namespace vandrel::test
