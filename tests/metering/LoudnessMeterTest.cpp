/*
 * Exercises LoudnessMeter by feeding it generated sine blocks or silence and reading its loudness
 * and bin counters. It checks the weighted reading of a steady sine, and how channels add as
 * powers, with channels 4 and 5 of six weighing more. It checks the -200 floor for silence or an
 * unprepared meter, and the three-second fill of the window that prepare resets. It also checks
 * five-millisecond bins counted across blocks, and that neither block length nor a block with
 * fewer channels than prepared changes the result.
 */
#include "metering/LoudnessMeter.h"

#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vandrel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Feeds `seconds` of a full-scale sine into the chosen channels of a numChannels-wide meter, in
// blocks of blockSize samples, and returns the final reading.
float loudnessOfSine (int numChannels, std::initializer_list<int> activeChannels, double frequencyHz, double seconds)
{
    LoudnessMeter meter;
    meter.prepare (numChannels, blockSize, sampleRate);
    test::SineBlocks sine (sampleRate, frequencyHz);
    juce::AudioBuffer<float> block (numChannels, blockSize);

    // Only whole blocks are fed while done is below the target, so the length rounds up to a
    // multiple of 512. 3.5 s at 48 kHz is 168000 samples, fed as 329 blocks, which is 168448.
    for (int done = 0; done < (int) (seconds * sampleRate); done += blockSize)
    {
        sine.fill (block, activeChannels);
        meter.process (block);
    }

    return meter.getLoudness();
}

struct LoudnessCase
{
    const char* name;
    int numChannels;
    std::initializer_list<int> activeChannels;
    double frequencyHz;
    float expectedLufs;
};

TEST (LoudnessMeterTest, SteadySineReadsItsWeightedLoudnessOnceTheWindowHasFilled)
{
    // Mean square 0.5 (-3.01 dB), weighting +0.65 dB at 1 kHz and -3.01 dB at 60 Hz, offset -0.621.
    const LoudnessCase cases[] = {
        { "1 kHz, one channel", 1, { 0 }, 1000.0, -2.98f },
        { "60 Hz, one channel", 1, { 0 }, 60.0, -6.64f },
        { "1 kHz, two identical channels", 2, { 0, 1 }, 1000.0, -2.98f + 3.01f },
        { "1 kHz, channel 0 of six", 6, { 0 }, 1000.0, -2.98f },
        { "1 kHz, channel 4 of six", 6, { 4 }, 1000.0, -2.98f + 1.46f },
        { "1 kHz, channel 5 of six", 6, { 5 }, 1000.0, -2.98f + 1.46f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The expected values add the comment's terms. At 1 kHz, -3.01 + 0.65 - 0.621 = -2.981. At
        // 60 Hz, -3.01 - 3.01 - 0.621 = -6.641. The 0.02 tolerance absorbs that rounding.
        EXPECT_NEAR (loudnessOfSine (c.numChannels, c.activeChannels, c.frequencyHz, 3.5), c.expectedLufs, 0.02f);
    }
}

TEST (LoudnessMeterTest, ChannelsAddAsPowersAndSurroundChannelsWeighMore)
{
    const float oneChannel = loudnessOfSine (2, { 0 }, 1000.0, 3.5);

    // Two identical channels double the summed power: 10·log10(2) = 3.01 dB.
    EXPECT_NEAR (loudnessOfSine (2, { 0, 1 }, 1000.0, 3.5) - oneChannel, 3.01f, 0.005f);
    EXPECT_NEAR (loudnessOfSine (6, { 4 }, 1000.0, 3.5) - loudnessOfSine (6, { 0 }, 1000.0, 3.5), 1.46f, 0.005f);
}

TEST (LoudnessMeterTest, SilenceAndAnUnpreparedMeterReadTheFloor)
{
    LoudnessMeter unprepared;
    // -200 is the reading with no signal, both before prepare and straight after it.
    EXPECT_EQ (unprepared.getLoudness(), -200.0f);

    LoudnessMeter meter;
    meter.prepare (2, blockSize, sampleRate);
    EXPECT_EQ (meter.getLoudness(), -200.0f);

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();

    // 400 blocks of 512 are over four seconds of silence, enough to fill the window, yet it still
    // reads exactly the floor.
    for (int i = 0; i < 400; ++i)
        meter.process (silence);

    EXPECT_EQ (meter.getLoudness(), -200.0f);
}

TEST (LoudnessMeterTest, ReadingRisesOverThreeSecondsAfterPrepare)
{
    const float settled = loudnessOfSine (1, { 0 }, 1000.0, 4.0);

    // Empty bins count as silence: half a window of signal reads 3 dB low.
    EXPECT_NEAR (loudnessOfSine (1, { 0 }, 1000.0, 1.5), settled - 3.01f, 0.03f);
    // 2.8 s is fed as 263 blocks, 134656 samples, about 93.5% of a 144000-sample window, so the
    // reading is still roughly 0.29 dB low.
    EXPECT_LT (loudnessOfSine (1, { 0 }, 1000.0, 2.8), settled - 0.2f);
    // 3.0 s is fed as 282 blocks, 144384 samples, which fills the window, so the reading settles.
    EXPECT_NEAR (loudnessOfSine (1, { 0 }, 1000.0, 3.0), settled, 0.01f);
}

TEST (LoudnessMeterTest, PrepareClearsTheWindow)
{
    LoudnessMeter meter;
    meter.prepare (1, blockSize, sampleRate);
    test::SineBlocks sine (sampleRate, 1000.0);
    juce::AudioBuffer<float> block (1, blockSize);

    // 300 blocks of 512 are 3.2 s, so the window is full and a 1 kHz sine reads near -2.98, above
    // -4.
    for (int i = 0; i < 300; ++i)
    {
        sine.fill (block, { 0 });
        meter.process (block);
    }

    ASSERT_GT (meter.getLoudness(), -4.0f);

    // Re-preparing with no new audio must drop both the reading and the bin position back to their
    // starting values.
    meter.prepare (1, blockSize, sampleRate);
    EXPECT_EQ (meter.getLoudness(), -200.0f);
    EXPECT_EQ (meter.getCurrentBin (0), 0);
    EXPECT_EQ (meter.getBinSampleCount (0), 0);
}

TEST (LoudnessMeterTest, BinsAdvanceEveryFiveMillisecondsCountedAcrossBlocks)
{
    const struct
    {
        double rate;
        int binLength;
    } rates[] = { { 44100.0, 220 }, { 48000.0, 240 }, { 96000.0, 480 } };

    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.rate);
        LoudnessMeter meter;
        // 100-sample blocks never divide the bin lengths, so partial bins must be carried from one
        // block to the next. The 44.1 kHz bin is 220 samples where five milliseconds is 220.5.
        meter.prepare (2, 100, r.rate);
        ASSERT_EQ (meter.getBinLength(), r.binLength);

        juce::AudioBuffer<float> block (2, 100);
        block.clear();

        for (int blocks = 1; blocks <= 40; ++blocks)
        {
            meter.process (block);
            const int samples = blocks * 100;

            for (int ch = 0; ch < 2; ++ch)
            {
                // At 44.1 kHz after 40 blocks, 4000 samples, this expects bin 18 with 40 samples
                // counted in it.
                EXPECT_EQ (meter.getCurrentBin (ch), samples / r.binLength);
                EXPECT_EQ (meter.getBinSampleCount (ch), samples % r.binLength);
            }
        }
    }
}

TEST (LoudnessMeterTest, BlockLengthDoesNotChangeTheReading)
{
    // The same audio in prepared-size blocks, in odd small blocks and in one block eight times the
    // prepared size (the scratch copy grows for it) reads bit-identically.
    auto readAfter = [] (std::vector<int> blockLengths)
    {
        LoudnessMeter meter;
        meter.prepare (2, blockSize, sampleRate);
        test::SineBlocks sine (sampleRate, 440.0);

        for (int repeat = 0; repeat < 40; ++repeat)
        {
            for (const int length : blockLengths)
            {
                juce::AudioBuffer<float> block (2, length);
                sine.fill (block, { 0, 1 });
                meter.process (block);
            }
        }

        return meter.getLoudness();
    };

    // Each repeat feeds 4096 samples in all three layouts: 8 × 512, one block of 4096, and
    // 1+255+1000+7+1+1808+1024. So all three meters see the same 163840 samples.
    const float prepared = readAfter (std::vector<int> (8, blockSize));
    EXPECT_EQ (readAfter ({ 8 * blockSize }), prepared);
    EXPECT_EQ (readAfter ({ 1, 255, 1000, 7, 1, 1808, 1024 }), prepared);
}

TEST (LoudnessMeterTest, BlockWithFewerChannelsThanPreparedMeasuresThoseItHas)
{
    LoudnessMeter twoChannelMeter, oneChannelMeter;
    twoChannelMeter.prepare (2, blockSize, sampleRate);
    oneChannelMeter.prepare (1, blockSize, sampleRate);
    test::SineBlocks sine (sampleRate, 1000.0);
    juce::AudioBuffer<float> block (1, blockSize);

    for (int i = 0; i < 300; ++i)
    {
        sine.fill (block, { 0 });
        // A one-channel block goes into the two-channel meter, whose second channel then gets no
        // input.
        twoChannelMeter.process (block);
        oneChannelMeter.process (block);
    }

    // The missing channel counts as silence.
    EXPECT_NEAR (twoChannelMeter.getLoudness(), oneChannelMeter.getLoudness(), 1.0e-4f);
}
} // namespace
} // namespace vandrel
