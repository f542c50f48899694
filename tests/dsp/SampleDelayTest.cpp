/*
 * Checks SampleDelay against a plain shift. Random stereo noise is cut into repeating block
 * patterns, and every output sample must equal the input sample delay positions earlier, with zero
 * before that. A second test changes the delay between blocks to show that the new delay reads
 * further back into history already written. It also shows that a request beyond the prepared
 * maximum is clamped.
 */
#include "dsp/SampleDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct DelayCase
{
    int delay;
    int maxBlockSize;
    std::vector<int> blockSizes; // repeated; longer than maxBlockSize means pieces
};

TEST (SampleDelay, OutputsTheInputExactlyDelaySamplesLaterForAnyBlockSequence)
{
    // Cases cover a zero delay, a one-sample delay in one-sample blocks, a delay equal to the
    // prepared maximum of 8192, and 1000-sample blocks against a maximum block size of 64, which
    // must be processed in pieces.
    const std::vector<DelayCase> cases {
        { 0, 512, { 512 } },         { 1, 512, { 1 } },      { 2047, 512, { 512, 7, 300 } },
        { 4000, 64, { 64, 1, 33 } }, { 4000, 64, { 1000 } }, { 8192, 512, { 511, 512, 2 } },
    };

    std::mt19937 random (9);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<std::vector<float>> input (2, std::vector<float> (20000));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = value (random);

    for (const auto& delayCase : cases)
    {
        SCOPED_TRACE (testing::Message() << "delay " << delayCase.delay << ", blocks up to " << delayCase.maxBlockSize);
        vandrel::SampleDelay delay;
        delay.prepare (2, 8192, delayCase.maxBlockSize);
        delay.setDelay (delayCase.delay);

        auto output = input;
        size_t pattern = 0;
        for (size_t start = 0; start < output[0].size();)
        {
            // Block sizes cycle through the pattern, and the last block is cut to what remains of
            // the 20000 samples. With the pattern { 512 } that last block is 20000 - 39 * 512 = 32
            // samples.
            const auto size = (int) std::min ((size_t) delayCase.blockSizes[pattern++ % delayCase.blockSizes.size()],
                                              output[0].size() - start);
            float* channels[] = { output[0].data() + start, output[1].data() + start };
            delay.process (channels, 2, size);
            start += (size_t) size;
        }

        // Equality is exact, so the delay must copy samples without arithmetic, and the first
        // delay outputs of each channel must read zero.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < output[ch].size(); ++i)
                ASSERT_EQ (output[ch][i],
                           i >= (size_t) delayCase.delay ? input[ch][i - (size_t) delayCase.delay] : 0.0f)
                    << "channel " << ch << ", sample " << i;
    }
}

TEST (SampleDelay, ANewDelayReadsFurtherBackIntoTheSameHistory)
{
    vandrel::SampleDelay delay;
    delay.prepare (1, 100, 16);
    delay.setDelay (10);

    std::vector<float> samples (64);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (i + 1);
    float* channel = samples.data();
    delay.process (&channel, 1, 64); // inputs 1 ... 64

    // 30 is within the prepared maximum of 100, and the 64 samples already written reach back far
    // enough for it.
    delay.setDelay (30);
    std::vector<float> next (4, 0.0f);
    channel = next.data();
    delay.process (&channel, 1, 4);

    // Sample 64 + i now reads input 64 + i - 30.
    EXPECT_EQ (next, (std::vector<float> { 35.0f, 36.0f, 37.0f, 38.0f }));

    delay.setDelay (1000); // limited to the prepared maximum
    EXPECT_EQ (delay.getDelay(), 100);
}
} // namespace
