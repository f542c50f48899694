// Checks that the audio-thread operations of the meters and of AutoGain never touch the heap.
// malloc, calloc and realloc are interposed for this test binary (glibc), which also catches
// operator new and JUCE's HeapBlock; they count only while a test's counting scope is open.
// Sanitizer builds bring their own allocator, so there the interposition and the tests are left out.

#include "dsp/AutoGain.h"
#include "metering/LoudnessMeter.h"
#include "metering/RmsWindowMeter.h"

#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANDREL_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANDREL_COUNTS_ALLOCATIONS 0
#endif
#endif

#ifndef VANDREL_COUNTS_ALLOCATIONS
#define VANDREL_COUNTS_ALLOCATIONS 1
#endif

namespace
{
// The flag is thread_local, so only allocations made on the thread that opened a scope are
// counted, and heap use by other threads cannot fail a test.
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount{ 0 };

// Marked maybe_unused because nothing calls it when the interposition is compiled out.
[[maybe_unused]] void noteAllocation()
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

struct AllocationCountingScope
{
    // The count is reset before counting starts, so each scope reads only its own allocations.
    // Anything built before the scope is opened is not counted.
    AllocationCountingScope()
    {
        allocationCount = 0;
        countingAllocations = true;
    }

    ~AllocationCountingScope() { countingAllocations = false; }
};
} // namespace

#if VANDREL_COUNTS_ALLOCATIONS
extern "C"
{
    // These are glibc's own allocator entry points. Forwarding to them, rather than to malloc,
    // keeps the wrappers from calling themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    // Every malloc in the process lands here. It is noted only while the calling thread's flag is
    // set. free is not wrapped, because only acquisitions count.
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    // Counted on every call, whatever the pointer and size.
    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }
}
#endif

namespace vandrel
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

TEST (NoAllocationTest, MetersAndAutoGainProcessWithoutAllocating)
{
    // Without the interposition the count would stay 0, and the test would pass without measuring
    // anything.
    if (!VANDREL_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    LoudnessMeter loudnessMeter;
    RmsWindowMeter rmsMeter;
    AutoGain pathGain, bandGain;
    // All preparation happens before the scope opens, so the allocations it makes are allowed.
    loudnessMeter.prepare (2, blockSize, sampleRate);
    rmsMeter.prepare (2, sampleRate);
    pathGain.prepare (2, blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
    pathGain.setLoudnessDelayBlocks (3.7f);
    bandGain.prepare (2, blockSize, sampleRate, 4.0f, 15.0f, 0.0f, 0.2f);

    test::SineBlocks sine (sampleRate, 80.0);
    // Three shapes: the prepared length, a shorter 100-sample block, and a block kept cleared. All
    // three are allocated before counting starts.
    juce::AudioBuffer<float> fullBlock (2, blockSize), shortBlock (2, 100), clearBlock (2, blockSize);
    clearBlock.clear();

    AllocationCountingScope scope;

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

        // These reads run inside the scope, so the getters are held to the same no-allocation
        // rule.
        EXPECT_LE (loudnessMeter.getLoudness(), 0.0f);
        EXPECT_LE (rmsMeter.getLevelDb (1), 0.0f);
    }

    EXPECT_EQ (allocationCount.load(), 0);
}

TEST (NoAllocationTest, OnlyABlockLargerThanPreparedMakesTheLoudnessMeterAllocate)
{
    if (!VANDREL_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    LoudnessMeter loudnessMeter;
    loudnessMeter.prepare (2, blockSize, sampleRate);
    // Four times the prepared length, which is more than the meter was prepared for.
    juce::AudioBuffer<float> oversized (2, 4 * blockSize);
    oversized.clear();

    AllocationCountingScope scope;
    loudnessMeter.process (oversized);

    // This is the positive control. It shows the counter really sees heap growth, so the zero in
    // the first test carries meaning.
    EXPECT_GT (allocationCount.load(), 0) << "the counter sees the scratch copy grow";
}
} // namespace
} // namespace vandrel
