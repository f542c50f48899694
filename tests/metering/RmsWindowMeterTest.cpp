#include "metering/RmsWindowMeter.h"

#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vandrel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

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
    test::SineBlocks fullScale (sampleRate, 100.0), halfScale (sampleRate, 100.0, 0.5f);
    juce::AudioBuffer<float> block (3, blockSize), half (3, blockSize);

    for (int done = 0; done < (int) (10.5 * sampleRate); done += blockSize)
    {
        fullScale.fill (block, { 0 });
        halfScale.fill (half, { 1 });
        block.copyFrom (1, 0, half, 1, 0, blockSize);
        meter.process (block);
    }

    EXPECT_NEAR (meter.getLevelDb (0), -3.01f, 0.01f);
    EXPECT_NEAR (meter.getLevelDb (1), -9.03f, 0.01f);
    EXPECT_EQ (meter.getLevelDb (2), -200.0f);
}

TEST (RmsWindowMeterTest, OutOfRangeChannelsAndAnUnpreparedMeterReadTheFloor)
{
    RmsWindowMeter unprepared;
    EXPECT_EQ (unprepared.getLevelDb (0), -200.0f);

    RmsWindowMeter meter;
    meter.prepare (1, sampleRate);
    juce::AudioBuffer<float> block (1, blockSize);
    feedConstant (meter, block, 0.5f, 11.0);

    EXPECT_NEAR (meter.getLevelDb (0), -6.02f, 0.01f);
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
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f + 10.0f * std::log10 (1000.0f / 1999.0f), 0.001f);
    feedConstant (meter, block, 0.5f, 4.9);
    EXPECT_LT (meter.getLevelDb (0), -6.03f);
    feedConstant (meter, block, 0.5f, 0.1);
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f, 0.001f);

    // The ring overwrites the oldest bins: ten seconds of silence leave nothing.
    feedConstant (meter, block, 0.0f, 5.0);
    EXPECT_NEAR (meter.getLevelDb (0), -6.02f + 10.0f * std::log10 (999.0f / 1999.0f), 0.001f);
    feedConstant (meter, block, 0.0f, 5.0);
    EXPECT_EQ (meter.getLevelDb (0), -200.0f);
}

TEST (RmsWindowMeterTest, OnlyCompleteBinsCountAndTheyCloseEvery240SamplesAcrossBlocks)
{
    RmsWindowMeter meter;
    meter.prepare (1, sampleRate);
    ASSERT_EQ (meter.getBinLength(), 240);

    juce::AudioBuffer<float> block (1, 100);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, 100);

    for (int blocks = 1; blocks <= 60; ++blocks)
    {
        meter.process (block);
        const int samples = blocks * 100;
        const int completeBins = samples / 240;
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
    juce::AudioBuffer<float> block (2, blockSize);
    feedConstant (meter, block, 1.0f, 10.5);

    EXPECT_NEAR (meter.getLevelDb (0), 0.0f, 0.001f);
}
} // namespace
} // namespace vandrel
