// The host decides how long its blocks are; the user never chose that, so it must not change what
// Vandrel does. An offline bounce at one buffer size and playback at another have to match.

#include "support/ProcessorHarness.h"
#include "support/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace vandrel::test;

namespace
{
// Renders like a host or the renderer does: prepared for the block size it then uses throughout.
juce::AudioBuffer<float> renderAtBlockSize (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize)
{
    auto processor = makePreparedProcessor (2, sampleRate, blockSize);
    return processInBlocks (*processor, input, blockSize);
}

// Level of both channels together in consecutive windows, in dB.
std::vector<double> windowLevelsDb (const juce::AudioBuffer<float>& signal, int windowLength)
{
    std::vector<double> levels;
    for (int start = 0; start + windowLength <= signal.getNumSamples(); start += windowLength)
    {
        double energy = 0.0;
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            for (int i = 0; i < windowLength; ++i)
                energy += (double) signal.getSample (ch, start + i) * signal.getSample (ch, start + i);
        levels.push_back (10.0 * std::log10 (std::max (energy / windowLength, 1.0e-30)));
    }
    return levels;
}

juce::AudioBuffer<float> withSilentLeadIn (const juce::AudioBuffer<float>& signal, int leadInSamples)
{
    juce::AudioBuffer<float> result (signal.getNumChannels(), leadInSamples + signal.getNumSamples());
    result.clear();
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        result.copyFrom (ch, leadInSamples, signal, ch, 0, signal.getNumSamples());
    return result;
}

} // namespace

TEST (BlockSize, TheHostsBlockSizeDoesNotChangeTheResult)
{
    const int blockSizes[] = { 64, 256, 1024, 2048, 4096, 8192 };

    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        const auto material = programMaterial (sampleRate, (int) (10.0 * sampleRate));

        for (const bool leadIn : { false, true })
        {
            const auto input = leadIn ? withSilentLeadIn (material, (int) (0.5 * sampleRate)) : material;
            const auto expected = renderAtBlockSize (input, sampleRate, 512);
            const auto window = (int) (0.4 * sampleRate);
            const auto expectedLevels = windowLevelsDb (expected, window);

            for (const auto blockSize : blockSizes)
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, blocks of " << blockSize
                                                 << (leadIn ? ", after 0.5 s of silence" : ""));
                const auto output = renderAtBlockSize (input, sampleRate, blockSize);

                if (blockSize % 512 == 0)
                    EXPECT_TRUE (bitIdentical (output, expected));

                const auto levels = windowLevelsDb (output, window);
                // From the first second on (the windows before it are still filling the meters).
                for (size_t w = 3; w < levels.size(); ++w)
                    ASSERT_NEAR (levels[w], expectedLevels[w], 0.05) << "window at " << (double) w * 0.4 << " s";
            }
        }
    }
}

TEST (BlockSize, OverASteadySignalTheLoudnessMatchStartsWithoutAJump)
{
    // Steady tones above the bands pass only the high rest, delayed and untouched, so input and output
    // loudness agree and the path-wide gain has nothing to do. Before real input readings come out
    // of the loudness delay, and at the onset after silence, it must not act on readings that are
    // not there.
    const double sampleRate = 48000.0;
    const int blockSize = 512;
    const auto length = (int) (12.0 * sampleRate);
    auto tones = makeSine (2, length, sampleRate, 1000.0, 0.3f);
    const auto upper = makeSine (1, length, sampleRate, 3000.0, 0.2f);
    tones.addFrom (0, 0, upper, 0, 0, length);
    tones.addFrom (1, 0, upper, 0, 0, length, -1.0f);

    for (const bool leadIn : { false, true })
    {
        SCOPED_TRACE (leadIn ? "after 2 s of silence" : "from the first sample");
        const auto input = leadIn ? withSilentLeadIn (tones, (int) (2.0 * sampleRate)) : tones;

        auto processor = makePreparedProcessor (2, sampleRate, blockSize);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);
        float lowestDb = 0.0f, highestDb = 0.0f;

        for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, blockSize);
            processor->processBlock (block, midi);
            const auto gainDb = processor->signalPath.autoGain.gainDb[0];
            lowestDb = std::min (lowestDb, gainDb);
            highestDb = std::max (highestDb, gainDb);
        }

        EXPECT_LE (highestDb, 0.1f);
        EXPECT_GE (lowestDb, -0.1f);
    }
}
