#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

using namespace vandrel::test;

// An hour of noise through one instance, as a long session would run it: the output must stay finite
// and free of denormals throughout, the gain matching must still hold the loudness at the end, and
// the CPU time per block must not creep up (nothing may grow, accumulate or degrade with running
// time). Minutes of CPU even in a release build, so it is its own executable, labelled slow.

namespace
{
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}
} // namespace

TEST (Soak, AnHourOfNoiseAt48kHz)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocksPerMinute = (int) (60.0 * rate) / blockSize;
    constexpr int minutes = 60;

    auto processor = makePreparedProcessor (2, rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // White noise at about -15 dBFS RMS, a different stream on each channel; a cheap generator, so
    // the noise costs little next to the processing it feeds.
    std::minstd_rand random (2024);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    std::vector<double> minuteMedianSeconds;
    std::vector<double> blockSeconds ((size_t) blocksPerMinute);
    long long badSamples = 0;

    for (int minute = 0; minute < minutes; ++minute)
    {
        for (int b = 0; b < blocksPerMinute; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* samples = block.getWritePointer (ch);
                for (int i = 0; i < blockSize; ++i)
                    samples[i] = noise (random);
            }

            const auto start = threadCpuSeconds();
            processor->processBlock (block, midi);
            blockSeconds[(size_t) b] = threadCpuSeconds() - start;

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* samples = block.getReadPointer (ch);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto kind = std::fpclassify (samples[i]);
                    badSamples += (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) ? 1 : 0;
                }
            }
        }

        minuteMedianSeconds.push_back (median (blockSeconds));
    }

    EXPECT_EQ (badSamples, 0);

    // Medians of per-block CPU time, first ten minutes (after the first) against the last ten: a
    // process that slows down with running time shows as a steady rise; the margin absorbs the
    // noise of a shared machine.
    const auto early = median ({ minuteMedianSeconds.begin() + 1, minuteMedianSeconds.begin() + 11 });
    const auto late = median ({ minuteMedianSeconds.end() - 10, minuteMedianSeconds.end() });
    RecordProperty ("earlyMicrosecondsPerBlock", (int) (early * 1.0e6));
    RecordProperty ("lateMicrosecondsPerBlock", (int) (late * 1.0e6));
    std::printf ("CPU per %d-sample block: %.0f us in minutes 1-10, %.0f us in minutes 50-59\n",
                 blockSize,
                 early * 1.0e6,
                 late * 1.0e6);
    EXPECT_LT (late, early * 1.5);

    // The gain matching still holds the output's loudness at the input's.
    const auto& autoGain = processor->signalPath.autoGain;
    std::printf ("Loudness after an hour: in %.2f LUFS, out %.2f LUFS\n",
                 autoGain.loudnessIn.load(),
                 autoGain.loudnessOut.load());
    EXPECT_NEAR (autoGain.loudnessOut.load(), autoGain.loudnessIn.load(), 1.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 4; ++b)
            EXPECT_TRUE (std::isfinite (processor->signalPath.band (ch, b).getNetGainDb()));
}
