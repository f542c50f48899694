// Checks that the audio-thread work of the signal processing classes never touches the heap.

#include "dsp/BandProcessor.h"
#include "support/BandFixtures.h"

#include "support/AllocationCounter.h"
#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

namespace vandrel
{
namespace
{
TEST (NoAllocationTest, BandProcessorProcessesWithoutAllocating)
{
    if (! test::countsAllocations())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    for (const double sampleRate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        constexpr int blockSize = 512;

        BandProcessor band;
        band.prepare (blockSize, sampleRate);
        band.applySettings (test::bandADefaultSettings (sampleRate), BandProcessor::Rescale::always);
        band.extraDelaySamples = 3.5f;
        band.updateOversampling();

        test::SineBlocks sine (sampleRate, 60.0, 0.3f);
        juce::AudioBuffer<float> fullBlock (1, blockSize), shortBlock (1, 100), longerBuffer (1, 3 * blockSize);

        test::ScopedAllocationCount scope;

        for (int i = 0; i < 50; ++i)
        {
            sine.fill (fullBlock, { 0 });
            band.process (fullBlock, blockSize);
            sine.fill (shortBlock, { 0 });
            band.process (shortBlock, 100);
            band.process (shortBlock, 0);
            // Longer than prepared: processed in pieces, still in the prepared buffers.
            sine.fill (longerBuffer, { 0 });
            band.process (longerBuffer, 3 * blockSize - 7);

            // A block's new settings, with the rescaling a new amount and ratio bring.
            BandSettings settings;
            settings.compressionAmount = i % 2 == 0 ? 0.5f : 0.25f;
            settings.ratio = i % 2 == 0 ? 4.4f : 4.2f;
            settings.satGainDb = (float) (i % 5);
            settings.lookaheadSamples = 156.0f;
            band.applySettings (settings);
        }

        EXPECT_EQ (scope.count(), 0);
        EXPECT_TRUE (std::isfinite (band.publishedReductionDb.load()));
    }
}
} // namespace
} // namespace vandrel
