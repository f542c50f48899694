/*
 * Tests the quantiser that turns float samples into signed integer steps at a given bit depth,
 * with dither on or off and a third argument that the tests pass as a channel index, and the WAV
 * sink that writes through it. The checks cover four things: rounding to the nearest step,
 * clipping and its count, dither statistics, and that equal third arguments give equal steps. The
 * last test decodes files written by the sink and expects each sample to be the quantiser's
 * rounded step, or the float unchanged at 32 bits.
 */
#include "SampleQuantiser.h"
#include "AudioStreams.h"
#include "RenderTestSupport.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using vandrel::render::SampleQuantiser;

TEST (SampleQuantiser, WithoutDitherRoundsToTheNearestStepNeverTruncates)
{
    SampleQuantiser q16 (16, false, 0);
    // One 16-bit step is 1/32768 of full scale, so 0.5 gives 16384 and -1.0 gives -32768 exactly.
    const auto step = 1.0f / 32768.0f;
    EXPECT_EQ (q16.quantise (0.0f), 0);
    EXPECT_EQ (q16.quantise (0.5f), 16384);
    EXPECT_EQ (q16.quantise (2.6f * step), 3);   // truncation would give 2
    EXPECT_EQ (q16.quantise (-2.6f * step), -3); // truncation would give −2
    EXPECT_EQ (q16.quantise (-1.0f), -32768);

    SampleQuantiser q24 (24, false, 0);
    // At 24 bits a step is 1/8388608, so 0.25 is 2^21; values that land exactly on a step add
    // nothing to the clip count.
    EXPECT_EQ (q24.quantise (0.25f), 1 << 21);
    EXPECT_EQ (q24.getClippedSamples(), 0);
}

TEST (SampleQuantiser, ClipsAndCountsOnlySamplesBeyondFullScale)
{
    SampleQuantiser quantiser (16, true, 0);
    // Values beyond full scale are limited to the largest or smallest 16-bit step; NaN becomes 0,
    // and all three count as clipped, giving 3 below.
    EXPECT_EQ (quantiser.quantise (1.5f), 32767);
    EXPECT_EQ (quantiser.quantise (-2.0f), -32768);
    EXPECT_EQ (quantiser.quantise (std::nanf ("")), 0);
    EXPECT_EQ (quantiser.getClippedSamples(), 3);

    // A full-scale peak that the dither nudges over is limited but not counted.
    for (int i = 0; i < 1000; ++i)
        EXPECT_LE (quantiser.quantise (32767.0f / 32768.0f), 32767);
    EXPECT_EQ (quantiser.getClippedSamples(), 3);
}

TEST (SampleQuantiser, DitherIsTriangularNoiseOfOneStepIndependentOfTheSignal)
{
    // A very quiet sine, 0.3 step in amplitude: rounding alone would give silence.
    SampleQuantiser quantiser (16, true, 0);
    // A long run keeps the 0.01 tolerances on the mean, the variance and the recovered amplitude
    // within reach of chance.
    const int n = 200000;
    double errorSum = 0.0, errorSquareSum = 0.0, recoveredSine = 0.0;
    int largestError = 0;

    for (int i = 0; i < n; ++i)
    {
        const auto sine = 0.3 * std::sin (0.01 * i);
        const auto sample = (float) (sine / 32768.0);
        const auto step = quantiser.quantise (sample);
        // The error is measured in steps: the output step minus the exact input scaled by 32768.
        const auto error = step - sample * 32768.0;
        errorSum += error;
        errorSquareSum += error * error;
        recoveredSine += step * std::sin (0.01 * i);
        // This records the largest output step in magnitude; a 0.3-step input plus one step of
        // dither each way and rounding should reach at most 2.
        largestError = std::max (largestError, std::abs (step));
    }

    // A mean error near zero shows that the dither adds no offset.
    EXPECT_NEAR (errorSum / n, 0.0, 0.01);
    // Rounding error (1/12) plus triangular dither (1/6) gives a variance of 1/4 step².
    EXPECT_NEAR (errorSquareSum / n, 0.25, 0.01);
    EXPECT_LE (largestError, 2);
    // The signal survives in the dithered steps on average.
    EXPECT_NEAR (recoveredSine / (n / 2.0), 0.3, 0.02);
}

TEST (SampleQuantiser, SameSeedPerChannelGivesTheSameSteps)
{
    // a and b share the third argument, so their dithered steps must match sample for sample;
    // otherChannel must differ on more than 100 of the 1000 samples.
    SampleQuantiser a (24, true, 1), b (24, true, 1), otherChannel (24, true, 0);
    int differences = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const auto sample = 0.001f * (float) i;
        const auto step = a.quantise (sample);
        EXPECT_EQ (step, b.quantise (sample));
        differences += step != otherChannel.quantise (sample) ? 1 : 0;
    }
    EXPECT_GT (differences, 100);
}

TEST (WavFileSink, WritesTheQuantisersStepsExactlyAndFloatSamplesAsTheyAre)
{
    vandrel::test::TemporaryFolder folder;
    const auto input = vandrel::test::makeNoise (2, 1000, 0.9f, 5);
    for (const auto bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto file = folder / ("out" + juce::String (bits) + ".wav");
        juce::String error;
        // The expected values below are undithered rounded steps, so this flag must turn dither
        // off.
        auto sink = vandrel::render::WavFileSink::create (file, 44100.0, 2, bits, false, error);
        ASSERT_NE (sink, nullptr) << error;
        // In two pieces, as the processing loop writes.
        ASSERT_TRUE (sink->write (input, 0, 300));
        ASSERT_TRUE (sink->write (input, 300, input.getNumSamples() - 300));
        ASSERT_TRUE (sink->finish().wasOk());

        const auto decoded = vandrel::test::readAudioFile (file);
        EXPECT_EQ (decoded.bitsPerSample, bits);
        EXPECT_EQ (decoded.floatingPoint, bits == 32);
        ASSERT_EQ (decoded.samples.getNumSamples(), input.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
        {
            // At 32 bits the expected value is the input float itself, so this quantiser is only
            // used for 16 and 24 bits.
            SampleQuantiser rounding (bits == 32 ? 16 : bits, false, ch);
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const auto expected =
                    bits == 32 ? input.getSample (ch, i)
                               : (float) rounding.quantise (input.getSample (ch, i)) / (float) (1 << (bits - 1));
                ASSERT_EQ (decoded.samples.getSample (ch, i), expected) << ch << ":" << i;
            }
        }
    }
}
} // namespace
