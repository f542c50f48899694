// Checks that the audio-thread operations of the meters and of AutoGain never touch the heap.

#include "dsp/AutoGain.h"
#include "metering/LoudnessMeter.h"
#include "metering/RmsWindowMeter.h"

#include "support/AllocationCounter.h"
#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

namespace vandrel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

TEST (NoAllocationTest, MetersAndAutoGainProcessWithoutAllocating)
{
    if (! test::countsAllocations())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    LoudnessMeter loudnessMeter;
    RmsWindowMeter rmsMeter;
    AutoGain pathGain, bandGain;
    loudnessMeter.prepare (2, blockSize, sampleRate);
    rmsMeter.prepare (2, sampleRate);
    pathGain.prepare (2, blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
    pathGain.setLoudnessDelayBlocks (3.7f);
    bandGain.prepare (2, blockSize, sampleRate, 4.0f, 15.0f, 0.0f, 0.2f);

    test::SineBlocks sine (sampleRate, 80.0);
    juce::AudioBuffer<float> fullBlock (2, blockSize), shortBlock (2, 100), clearBlock (2, blockSize);
    clearBlock.clear();

    test::ScopedAllocationCount scope;

    for (int i = 0; i < 50; ++i)
    {
        for (auto* block : { &fullBlock, &shortBlock, &clearBlock })
        {
            if (block != &clearBlock)
                sine.fill (*block, { 0, 1 });

            loudnessMeter.process (*block);
            rmsMeter.process (*block);
            pathGain.measureInputLoudness (*block);
            bandGain.measureInputLevel (*block);
            pathGain.applyGain (*block);
            bandGain.applyGain (*block);
            pathGain.measureOutputLoudness (*block);
            bandGain.measureOutputLevel (*block);
            pathGain.updateGainFromLoudness (block->getNumSamples());
            bandGain.updateGainFromLevels (block->getNumSamples());
            // Same shape again: no re-initialisation, no allocation.
            bandGain.prepare (2, blockSize, sampleRate, 4.0f, 15.0f, 0.0f, 0.2f);
        }

        EXPECT_LE (loudnessMeter.getLoudness(), 0.0f);
        EXPECT_LE (rmsMeter.getLevelDb (1), 0.0f);
    }

    EXPECT_EQ (scope.count(), 0);
}

TEST (NoAllocationTest, OnlyABlockLargerThanPreparedMakesTheLoudnessMeterAllocate)
{
    if (! test::countsAllocations())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    LoudnessMeter loudnessMeter;
    loudnessMeter.prepare (2, blockSize, sampleRate);
    juce::AudioBuffer<float> oversized (2, 4 * blockSize);
    oversized.clear();

    test::ScopedAllocationCount scope;
    loudnessMeter.process (oversized);

    EXPECT_GT (scope.count(), 0) << "the counter sees the scratch copy grow";
}
} // namespace
} // namespace vandrel
