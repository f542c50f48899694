/*
 * Exercises RmsWindowMeter, which sums squared samples into fixed-length bins kept in a ring and
 * reports each channel's level in dB over its complete bins. At 48 kHz a bin is 240 samples, and
 * the level divides by 1999 bins. The tests check sine and constant levels, the -200 dB floor for
 * silence, unprepared meters and out-of-range channels, and the exclusion of partly filled bins.
 * They also check that processInterleaved, fed rows shared by several one-channel meters, gives
 * exactly what separate feeding gives, and that it refuses meters not at the same bin position.
 */
#include "metering/RmsWindowMeter.h"

#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vandrel
{
namespace
{
constexpr double sampleRate = 48000.0;
// 480 samples is exactly two 240-sample bins at this rate.
constexpr int blockSize = 480;

// Feeds whole blocks until at least the requested time has passed. For example, 5 s is 500 blocks
// of 480, which is 1000 complete bins.
void feedConstant (RmsWindowMeter& meter, juce::AudioBuffer<float>& block, float value, double seconds)
{
    for (int done = 0; done < (int) (seconds * sampleRate); done += block.getNumSamples())
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, block.getNumSamples());

        meter.process (block);
    }
}

TEST (RmsWindowMeterTest, EachChannelReadsItsOwnRmsLevel)
{
    RmsWindowMeter meter;
    meter.prepare (3, sampleRate);
    // A sine's RMS is its amplitude over √2. Full scale reads -3.01 dB, and amplitude 0.5 reads
    // -6.02 - 3.01 = -9.03 dB.
    test::SineBlocks fullScale (sampleRate, 100.0), halfScale (sampleRate, 100.0, 0.5f);
    juce::AudioBuffer<float> block (3, blockSize), half (3, blockSize);

    // 10.5 s is longer than the 1999-bin window of about 10 s, so every reading covers a full
    // window.
    for (int done = 0; done < (int) (10.5 * sampleRate); done += blockSize)
    {
        fullScale.fill (block, { 0 });
        halfScale.fill (half, { 1 });
        // Copies the half-amplitude sine into channel 1, so each of the three channels has a
        // different expected level.
        block.copyFrom (1, 0, half, 1, 0, blockSize);
        meter.process (block);
    }

    EXPECT_NEAR (meter.getLevelDb (0), -3.01f, 0.01f);
    EXPECT_NEAR (meter.getLevelDb (1), -9.03f, 0.01f);
    // Channel 2 is expected exactly at the -200 dB floor.
    EXPECT_EQ (meter.getLevelDb (2), -200.0f);
}

TEST (RmsWindowMeterTest, OutOfRangeChannelsAndAnUnpreparedMeterReadTheFloor)
{
    RmsWindowMeter unprepared;
    // A meter that was never prepared still answers, reading the floor.
    EXPECT_EQ (unprepared.getLevelDb (0), -200.0f);

    RmsWindowMeter meter;
    meter.prepare (1, sampleRate);
    juce::AudioBuffer<float> block (1, blockSize);
    feedConstant (meter, block, 0.5f, 11.0);

    // A constant 0.5 has mean square 0.25, which is 10·log10(0.25) = -6.02 dB.
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f, 0.01f);
    // Channels outside the prepared range, negative ones included, read the floor.
    EXPECT_EQ (meter.getLevelDb (1), -200.0f);
    EXPECT_EQ (meter.getLevelDb (-1), -200.0f);
}

TEST (RmsWindowMeterTest, ReadingRisesOverTenSecondsAfterPrepareAndForgetsAfterTen)
{
    RmsWindowMeter meter;
    meter.prepare (1, sampleRate);
    juce::AudioBuffer<float> block (1, blockSize);

    // 1000 of the 1999 bins of the window filled.
    feedConstant (meter, block, 0.5f, 5.0);
    // After 5 s, 1000 complete bins are divided over the 1999-bin window, so the level falls short
    // of -6.02 dB by 10·log10(1000/1999).
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f + 10.0f * std::log10 (1000.0f / 1999.0f), 0.001f);
    feedConstant (meter, block, 0.5f, 4.9);
    EXPECT_LT (meter.getLevelDb (0), -6.03f);
    // 5 + 4.9 + 0.1 s is 2000 bins fed, enough for the full 1999-bin window, so the reading
    // settles at -6.02 dB.
    feedConstant (meter, block, 0.5f, 0.1);
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f, 0.001f);

    // The ring overwrites the oldest bins: ten seconds of silence leave nothing.
    feedConstant (meter, block, 0.0f, 5.0);
    // 5 s of silence is 1000 new silent bins, leaving 999 loud bins in the window.
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f + 10.0f * std::log10 (999.0f / 1999.0f), 0.001f);
    feedConstant (meter, block, 0.0f, 5.0);
    EXPECT_EQ (meter.getLevelDb (0), -200.0f);
}

TEST (RmsWindowMeterTest, OnlyCompleteBinsCountAndTheyCloseEvery240SamplesAcrossBlocks)
{
    RmsWindowMeter meter;
    meter.prepare (1, sampleRate);
    // At 48 kHz a bin is 240 samples, so 100-sample blocks close bins mid-block. After 3 blocks
    // (300 samples), 1 bin is complete and 60 samples sit in the open one.
    ASSERT_EQ (meter.getBinLength(), 240);

    juce::AudioBuffer<float> block (1, 100);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, 100);

    for (int blocks = 1; blocks <= 60; ++blocks)
    {
        meter.process (block);
        const int samples = blocks * 100;
        const int completeBins = samples / 240;
        // 60 blocks make 6000 samples, which is 25 bins, far below the ring size, so the
        // complete-bin count is checked with no wrap.
        ASSERT_EQ (meter.getCurrentBin (0), completeBins);
        ASSERT_EQ (meter.getBinSampleCount (0), samples % 240);

        // A constant 1 makes each complete bin 240: the level counts complete bins only.
        const float expected = completeBins == 0 ? -200.0f : 10.0f * std::log10 ((float) completeBins / 1999.0f);
        ASSERT_NEAR (meter.getLevelDb (0), expected, 1.0e-4f) << "after " << samples << " samples";
    }
}

TEST (RmsWindowMeterTest, MeasuresOnlyItsOwnChannelsOfAWiderBlock)
{
    RmsWindowMeter meter;
    meter.prepare (1, sampleRate);
    // The block has two channels but the meter was prepared for one. A constant 1 on channel 0
    // must read exactly 0 dB.
    juce::AudioBuffer<float> block (2, blockSize);
    feedConstant (meter, block, 1.0f, 10.5);

    EXPECT_NEAR (meter.getLevelDb (0), 0.0f, 0.001f);
}
} // namespace
} // namespace vandrel

// Meters fed side by side from interleaved rows read exactly what meters fed one signal each read,
// over block lengths that split bins anywhere and a run long enough for the ring to wrap (where the
// running total is summed afresh).
TEST (RmsWindowMeterTest, InterleavedRowsGiveTheSameReadingsAsSeparateSignals)
{
    // Each row holds eight slots, and meter k reads slot k of every row.
    constexpr int rowStride = 8;
    // 11 s is 88000 samples, past the 80000 that fill 2000 bins of 40, so the ring wraps during
    // the run.
    constexpr double rate = 8000.0; // 40-sample bins: the 2000-bin ring wraps after 10 s
    // Lengths of 1, 7, 39 and 41 split 40-sample bins at shifting offsets.
    const std::vector<int> blockLengths { 512, 1, 7, 39, 41, 300 };

    for (const int numMeters : { 1, 5, 8 })
    {
        SCOPED_TRACE (testing::Message() << numMeters << " meters");
        std::vector<vandrel::RmsWindowMeter> together ((size_t) numMeters), apart ((size_t) numMeters);
        std::vector<vandrel::RmsWindowMeter*> togetherPointers;
        for (int k = 0; k < numMeters; ++k)
        {
            together[(size_t) k].prepare (1, rate);
            apart[(size_t) k].prepare (1, rate);
            togetherPointers.push_back (&together[(size_t) k]);
        }

        std::mt19937 random (5);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        size_t pattern = 0;

        for (int done = 0; done < (int) (11.0 * rate);)
        {
            const auto length = blockLengths[pattern++ % blockLengths.size()];
            std::vector<float> rows ((size_t) (length * rowStride));
            for (size_t i = 0; i < rows.size(); ++i)
                rows[i] = value (random) * (float) (1 + i % rowStride) * 0.1f;

            ASSERT_TRUE (vandrel::RmsWindowMeter::processInterleaved (togetherPointers.data(),
                                                                      numMeters,
                                                                      rows.data(),
                                                                      rowStride,
                                                                      length));

            for (int k = 0; k < numMeters; ++k)
            {
                juce::AudioBuffer<float> signal (1, length);
                for (int t = 0; t < length; ++t)
                    signal.setSample (0, t, rows[(size_t) (t * rowStride + k)]);
                apart[(size_t) k].process (signal);

                // Exact equality: the interleaved path must match separate feeding bit for bit.
                ASSERT_EQ (together[(size_t) k].getLevelDb (0), apart[(size_t) k].getLevelDb (0))
                    << "meter " << k << " after " << done + length << " samples";
                ASSERT_EQ (together[(size_t) k].getCurrentBin (0), apart[(size_t) k].getCurrentBin (0));
            }

            done += length;
        }
    }
}

TEST (RmsWindowMeterTest, InterleavedRowsAreRefusedWhenTheMetersAreNotInStep)
{
    std::vector<float> rows (8 * 16, 0.5f);
    vandrel::RmsWindowMeter a, b, unprepared;
    a.prepare (1, 48000.0);
    b.prepare (1, 48000.0);

    juce::AudioBuffer<float> someSamples (1, 3);
    someSamples.clear();
    // Meter a sits at the start of its bin, so the two meters are out of step.
    b.process (someSamples); // b is now three samples into its bin

    vandrel::RmsWindowMeter* outOfStep[] { &a, &b };
    EXPECT_FALSE (vandrel::RmsWindowMeter::processInterleaved (outOfStep, 2, rows.data(), 8, 16));
    // The refused call must leave a's bin untouched.
    EXPECT_EQ (a.getBinSampleCount (0), 0) << "a refused call adds nothing";

    vandrel::RmsWindowMeter* withUnprepared[] { &a, &unprepared };
    EXPECT_FALSE (vandrel::RmsWindowMeter::processInterleaved (withUnprepared, 2, rows.data(), 8, 16));

    vandrel::RmsWindowMeter* alone[] { &a };
    // A row stride of 4 is refused even for a single prepared meter.
    EXPECT_FALSE (vandrel::RmsWindowMeter::processInterleaved (alone, 1, rows.data(), 4, 16))
        << "rows narrower than the meter slots";
}
