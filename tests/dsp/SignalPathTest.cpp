/*
 * Exercises the whole processor: the latency it reports after preparation, and what reaches the
 * output under bypass, solo, side-off and zero mixes. It also covers the meter history's ring of
 * columns and behaviour when hosts send oversized, empty or non-finite blocks, change parameters
 * from other threads, or watch allocations. Most tests prepare a fresh processor, push generated
 * sine or noise through processInBlocks, and compare the result with the input shifted by
 * getLatencySamples. equalsDelayed is the shared bit-exact check for those comparisons.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace vandrel::test;

namespace
{
// True only when every output sample equals the input sample delay positions earlier, with the
// first delay samples zero. The comparison is exact, so any gain, filtering or rounding fails it,
// and a NaN never matches. Channels are counted from input, so output needs at least as many.
bool equalsDelayed (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int delay)
{
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
    {
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto expected = i >= delay ? input.getSample (ch, i - delay) : 0.0f;
            if (output.getSample (ch, i) != expected)
                return false;
        }
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Preparation

TEST (Preparation, ReportsTheLatencyOfTheBandPaths)
{
    // Expected latency per sample rate; the processor and its signal path must both report the
    // same figure.
    const struct
    {
        double sampleRate;
        int latency;
    } cases[] = { { 44100.0, 1180 }, { 48000.0, 1285 }, { 96000.0, 2570 }, { 192000.0, 5138 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        auto processor = makePreparedProcessor (2, c.sampleRate, 512);
        EXPECT_EQ (processor->getLatencySamples(), c.latency);
        EXPECT_EQ (processor->signalPath.getLatencySamples(), c.latency);
    }
}

TEST (Preparation, RepeatedIdenticalPreparationKeepsBandState)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    processInBlocks (*processor, makeNoise (2, 48000, 0.3f, 7), 512);

    const auto& band = processor->signalPath.band (0, 1);
    // The noise must have moved the band's slow level off -75 dB, the value it holds after a fresh
    // preparation as the last check shows; otherwise the comparison below would prove nothing.
    const auto slowLevel = band.slowLevelDb;
    ASSERT_NE (slowLevel, -75.0f);

    // Same rate and block size as before, so band state is kept.
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (band.slowLevelDb, slowLevel);
    EXPECT_EQ (processor->getLatencySamples(), 1285);

    // A new block size prepares again (band state restarts) with the same latency.
    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (band.slowLevelDb, -75.0f);
    EXPECT_EQ (processor->getLatencySamples(), 1285);
}

TEST (Preparation, MonoBusSwitchesTheSideChannelOffAndKeepsMidProcessed)
{
    auto processor = makePreparedProcessor (1, 44100.0, 512);
    // With a one-channel bus, channel index 1 is disabled while index 0 stays on, and no mid-side
    // processing is requested.
    EXPECT_EQ (processor->signalPath.channelEnabled[1].load(), 0);
    EXPECT_EQ (processor->signalPath.channelEnabled[0].load(), 1);
    EXPECT_EQ (processor->midSideRequest.load(), 0);
}

TEST (Preparation, AtVeryHighRatesBypassStaysAlignedWithTheReportedLatency)
{
    auto processor = makePreparedProcessor (2, 384000.0, 1024);
    const auto latency = processor->getLatencySamples();
    // The latency is above 8192 samples. The input is latency + 4096 long, so the last 4096 output
    // samples hold delayed input rather than only the leading silence.
    ASSERT_GT (latency, 8192);

    setParameter (*processor, "bypass", 1.0f);
    const auto input = makeNoise (2, latency + 4096, 0.5f, 3);
    const auto output = processInBlocks (*processor, input, 1024);
    EXPECT_TRUE (equalsDelayed (input, output, latency));
}

// ---------------------------------------------------------------------------------------------
// The signal

TEST (Signal, HighRestPassesDelayedAtItsLevel)
{
    constexpr double rate = 44100.0;
    auto processor = makePreparedProcessor (2, rate, 512);
    const auto latency = processor->getLatencySamples();
    ASSERT_EQ (latency, 1180);
    // Both mixes at zero hold the automatic gain at 0 dB; the high rest does not depend on them.
    setParameter (*processor, "compmix", 0.0f);
    setParameter (*processor, "satmix", 0.0f);

    // A 5000 Hz sine falls in the high rest. Three seconds are generated, and the second second is
    // measured on the input at start and on the output at start + latency.
    const auto input = makeSine (2, 3 * 44100, rate, 5000.0, 0.5f);
    const auto output = processInBlocks (*processor, input, 512);

    const auto start = 44100;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (sineLevelDb (output, ch, start + latency, 44100, 5000.0, rate),
                     sineLevelDb (input, ch, start, 44100, 5000.0, rate),
                     0.1);
        // Aligned sample by sample; what is left is the 318 Hz high-pass's ripple and the bands' leakage.
        float worst = 0.0f;
        for (int i = start; i < start + 44100; ++i)
            worst = std::max (worst, std::abs (output.getSample (ch, i + latency) - input.getSample (ch, i)));
        // The per-sample difference of the aligned signals must stay under 0.01 at an amplitude of
        // 0.5.
        EXPECT_LT (worst, 0.01f);
    }
}

TEST (Signal, BypassIsTheInputDelayedBitForBitSwitchingAtABlockBoundary)
{
    auto processor = makePreparedProcessor (2, 48000.0, 256);
    const auto latency = processor->getLatencySamples();
    const auto input = makeNoise (2, 48000, 0.5f, 11);

    setParameter (*processor, "bypass", 1.0f);
    const auto bypassed = processInBlocks (*processor, input, 256);
    EXPECT_TRUE (equalsDelayed (input, bypassed, latency));

    // Switching off between two blocks changes the output from the next block on, not before.
    auto second = makePreparedProcessor (2, 48000.0, 256);
    setParameter (*second, "bypass", 1.0f);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    // Blocks are views into output at offset start, so processing happens in place and output ends
    // up as the processed signal. Bypass is switched off just before block 100 is processed.
    for (int start = 0, blockIndex = 0; start < output.getNumSamples(); start += 256, ++blockIndex)
    {
        if (blockIndex == 100)
            setParameter (*second, "bypass", 0.0f);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(),
                                        2,
                                        start,
                                        std::min (256, output.getNumSamples() - start));
        second->processBlock (block, midi);
    }

    // Everything before block 100 must still be the exact delayed input. The loop starts at
    // latency so that i - latency is a valid index.
    for (int i = latency; i < 100 * 256; ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - latency)) << i;
    int differing = 0;
    // At least 201 of block 100's 256 samples must differ, showing that processing takes effect
    // within that block.
    for (int i = 100 * 256; i < 101 * 256; ++i)
        differing += output.getSample (0, i) != input.getSample (0, i - latency) ? 1 : 0;
    EXPECT_GT (differing, 200);
}

TEST (Signal, AHostsOwnBypassCallKeepsTheLatencyToo)
{
    // Some hosts bypass through processBlockBypassed rather than the bypass parameter; the output is
    // the same delayed input, and the parameter is left as it was.
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    const auto latency = processor->getLatencySamples();
    const auto input = makeNoise (2, 8 * 512, 0.5f, 12);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    // Eight blocks of 512 give 4096 samples, more than the 1285-sample latency at 48 kHz, so
    // delayed input reaches the output.
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 512);
        processor->processBlockBypassed (block, midi);
    }

    EXPECT_TRUE (equalsDelayed (input, output, latency));
    // The host call must neither write the bypass parameter nor turn off the path's
    // processingEnabled flag.
    EXPECT_EQ (processor->valueTreeState.getRawParameterValue ("bypass")->load(), 0.0f);
    EXPECT_EQ (processor->signalPath.processingEnabled.load(), 1);
}

TEST (Signal, WithSideOffASideOnlySignalComesBackExactly)
{
    auto processor = makePreparedProcessor (2, 44100.0, 512);
    setParameter (*processor, "sideon", 0.0f);
    // Both mixes at zero keep the automatic gain at exactly 0 dB, so nothing but the delay remains.
    setParameter (*processor, "compmix", 0.0f);
    setParameter (*processor, "satmix", 0.0f);

    auto input = makeNoise (1, 44100, 0.4f, 5);
    juce::AudioBuffer<float> stereo (2, input.getNumSamples());
    stereo.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    stereo.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    // Channel 1 is the negation of channel 0, so left plus right is zero and all content is in the
    // difference. With sideon at 0, that content must come back untouched apart from the delay.
    stereo.applyGain (1, 0, input.getNumSamples(), -1.0f);

    const auto output = processInBlocks (*processor, stereo, 512);
    EXPECT_TRUE (equalsDelayed (stereo, output, processor->getLatencySamples()));
}

TEST (Signal, SoloPlaysOnlyThatBandsRegion)
{
    constexpr double rate = 48000.0;
    auto processor = makePreparedProcessor (2, rate, 512);
    setParameter (*processor, "soloB", 1.0f);

    auto input = makeSine (2, 4 * 48000, rate, 40.0, 0.25f);  // band A
    auto inBand = makeSine (2, 4 * 48000, rate, 95.0, 0.25f); // band B
    auto high = makeSine (2, 4 * 48000, rate, 1000.0, 0.25f); // high rest
    for (int ch = 0; ch < 2; ++ch)
    {
        input.addFrom (ch, 0, inBand, ch, 0, input.getNumSamples());
        input.addFrom (ch, 0, high, ch, 0, input.getNumSamples());
    }

    const auto output = processInBlocks (*processor, input, 512);
    // Seconds two to three are measured, after start-up, and the soloed band B must stay above -25
    // dB.
    const auto start = 2 * 48000, length = 48000;
    // The band filters are gentle (an octave below its edge a band is down by only 20 to 30 dB), so
    // the neighbour is checked relative to the soloed band.
    const auto soloed = sineLevelDb (output, 0, start, length, 95.0, rate);
    EXPECT_GT (soloed, -25.0);
    EXPECT_LT (sineLevelDb (output, 0, start, length, 40.0, rate), soloed - 10.0);
    // The 1000 Hz high rest is outside the soloed band and must be below -60 dB.
    EXPECT_LT (sineLevelDb (output, 0, start, length, 1000.0, rate), -60.0);
    EXPECT_EQ (processor->signalPath.anySolo.load(), 1);
}

TEST (Signal, BothMixesAtZeroResetTheAutomaticGainAtOnce)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    // Ten seconds of a loud 60 Hz sine drive the automatic gain away from 0 dB, so the reset below
    // can be observed.
    processInBlocks (*processor, makeSine (2, 10 * 48000, 48000.0, 60.0, 0.7f), 512);
    ASSERT_NE (processor->signalPath.autoGain.gainDb[0], 0.0f);

    setParameter (*processor, "compmix", 0.0f);
    setParameter (*processor, "satmix", 0.0f);
    // A single block is enough: afterwards both the current and the previous gain must be exactly
    // zero, with no ramp.
    processInBlocks (*processor, makeSine (2, 512, 48000.0, 60.0, 0.7f), 512);
    EXPECT_EQ (processor->signalPath.autoGain.gainDb[0], 0.0f);
    EXPECT_EQ (processor->signalPath.autoGain.previousGainDb[0], 0.0f);
}

TEST (Signal, LowSineGainsHarmonicsAndKeepsItsLoudness)
{
    constexpr double rate = 48000.0;
    auto processor = makePreparedProcessor (2, rate, 512);
    // An amplitude of -12 dBFS, 10^(-12/20), about 0.251.
    const auto amplitude = std::pow (10.0f, -12.0f / 20.0f);
    const auto input = makeSine (2, 25 * 48000, rate, 50.0, amplitude);
    const auto output = processInBlocks (*processor, input, 512);

    ASSERT_TRUE (allFinite (output));
    // Measured over the 23rd second, from sample 22 * 48000, after 22 seconds of settling.
    const auto start = 22 * 48000, length = 48000;
    const auto fundamental = sineLevelDb (output, 0, start, length, 50.0, rate);
    const auto third = sineLevelDb (output, 0, start, length, 150.0, rate);
    // The clean input has no 150 Hz content, so third-harmonic energy within 60 dB of the
    // fundamental at the output can only come from the processing.
    EXPECT_LT (sineLevelDb (input, 0, start, length, 150.0, rate), -100.0);
    EXPECT_GT (third, fundamental - 60.0);

    const auto loudnessIn = processor->signalPath.autoGain.loudnessIn.load();
    const auto loudnessOut = processor->signalPath.autoGain.loudnessOut.load();
    // The automatic gain must hold output loudness within 1 of input loudness.
    EXPECT_NEAR (loudnessOut, loudnessIn, 1.0) << "in " << loudnessIn << " out " << loudnessOut;
}

// ---------------------------------------------------------------------------------------------
// The band history for the meter

TEST (History, ColumnsAdvanceAcrossBlocksAndWrap)
{
    auto processor = makePreparedProcessor (2, 44100.0, 512);
    auto& path = processor->signalPath;
    // At 44.1 kHz each meter column covers 5 samples.
    EXPECT_EQ (path.getScopeSamplesPerColumn(), 5);

    const auto input = makeSine (2, 512, 44100.0, 60.0, 0.5f);
    processInBlocks (*processor, input, 512);
    // 512 samples fill 102 whole columns (512 / 5 = 102.4), so the write index is 102 and 2
    // samples sit in the open column.
    EXPECT_EQ (path.scopeWriteIndex.load(), 102);

    // 900 columns of 5 samples: 4500 samples come round to the same column.
    processInBlocks (*processor, makeSine (2, 4500 - 512 + 10, 44100.0, 60.0, 0.5f), 512);
    // The total is 512 + 3998 = 4510 samples, which is 902 columns, and 902 mod 900 = 2.
    EXPECT_EQ (path.scopeWriteIndex.load(), 2);

    // A block of no samples advances nothing and changes no audio.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (empty, midi);
    EXPECT_EQ (path.scopeWriteIndex.load(), 2);

    EXPECT_EQ (makePreparedProcessor (2, 48000.0, 512)->signalPath.getScopeSamplesPerColumn(), 6);
    EXPECT_EQ (makePreparedProcessor (2, 96000.0, 512)->signalPath.getScopeSamplesPerColumn(), 11);
}

TEST (History, ColumnsHoldTheBandExtremes)
{
    auto processor = makePreparedProcessor (2, 44100.0, 512);
    processInBlocks (*processor, makeSine (2, 44100, 44100.0, 50.0, 0.5f), 512);

    const auto& path = processor->signalPath;
    // The newest finished column is the one before the write index, wrapped, so a write index of 0
    // gives 899.
    const auto newest = (path.scopeWriteIndex.load() + 899) % 900;
    float largest = 0.0f;
    for (int column = 0; column < 900; ++column)
        largest = std::max (largest, path.scopeMax[0][0][(size_t) column].load());
    EXPECT_GT (largest, 0.2f); // band A carries the 50 Hz sine
    EXPECT_LE (path.scopeMin[0][0][(size_t) newest].load(), path.scopeMax[0][0][(size_t) newest].load());
    // The column being filled starts empty (max below min) until samples arrive.
    const auto current = (size_t) path.scopeWriteIndex.load();
    // Band 3's open column either already holds samples (max at least min) or still has the empty
    // marker of max -0.5 and min 0.5.
    EXPECT_TRUE (path.scopeMax[0][3][current].load() >= path.scopeMin[0][3][current].load()
                 || (path.scopeMax[0][3][current].load() == -0.5f && path.scopeMin[0][3][current].load() == 0.5f));
}

// ---------------------------------------------------------------------------------------------
// Hosts that misbehave

TEST (HostRobustness, OversizedBlockEqualsThePreparedSizeChunks)
{
    const auto input = makeNoise (2, 8 * 1024, 0.4f, 21);

    auto chunked = makePreparedProcessor (2, 48000.0, 512);
    const auto expected = processInBlocks (*chunked, input, 512);

    auto oversized = makePreparedProcessor (2, 48000.0, 512);
    const auto actual = processInBlocks (*oversized, input, 1024);

    // Equality is bit-exact: a 1024-sample block into a processor prepared for 512 must give
    // exactly what two 512-sample blocks give.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
}

TEST (HostRobustness, NonFiniteInputIsSilencedAndTheInstanceRecovers)
{
    constexpr double rate = 48000.0;
    auto processor = makePreparedProcessor (2, rate, 512);
    auto input = makeSine (2, 8 * 48000, rate, 80.0, 0.3f);
    const float poison[] = { std::nanf (""), INFINITY, -INFINITY };
    // 300 samples starting one second in cycle through NaN, +inf and -inf on both channels.
    for (int i = 0; i < 300; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, 48000 + i, poison[i % 3]);

    const auto output = processInBlocks (*processor, input, 512);
    ASSERT_TRUE (allFinite (output));

    // Four seconds later the processed sine is back at the level of an untouched run.
    auto clean = makePreparedProcessor (2, rate, 512);
    const auto reference = processInBlocks (*clean, makeSine (2, 8 * 48000, rate, 80.0, 0.3f), 512);
    // Seconds six to seven are compared, so the processor must have recovered within five seconds
    // of the bad samples.
    EXPECT_NEAR (sineLevelDb (output, 0, 6 * 48000, 48000, 80.0, rate),
                 sineLevelDb (reference, 0, 6 * 48000, 48000, 80.0, rate),
                 1.0);
}

TEST (HostRobustness, ProcessingAllocatesNothing)
{
    if (! countsAllocations())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    auto processor = makePreparedProcessor (2, 48000.0, 512);
    const auto input = makeNoise (2, 48000, 0.5f, 9);
    // Counting starts only after this run, so only steady-state processing is measured.
    processInBlocks (*processor, input, 512); // warm-up: first-block refresh, caches

    juce::AudioBuffer<float> block (2, 2048);
    block.makeCopyOf (makeNoise (2, 2048, 0.5f, 10));
    juce::MidiBuffer midi;

    // Sizes include a single sample and 2048, four times the prepared 512, which must be processed
    // without allocating.
    for (const auto size : { 512, 300, 1, 2048 })
    {
        SCOPED_TRACE (size);
        // The view reuses block's own channels, so building it inside the loop adds no buffer of
        // its own.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, size);
        ScopedAllocationCount allocations;
        processor->processBlock (view, midi);
        EXPECT_EQ (allocations.count(), 0u);
    }
}

TEST (HostRobustness, ParameterChangesOnOtherThreadsWhileProcessing)
{
    auto processor = makePreparedProcessor (2, 48000.0, 256);
    std::atomic<bool> running { true };

    std::thread automation (
        [&]
        {
            std::mt19937 random (42);
            auto& parameters = processor->getParameters();
            while (running.load())
            {
                // A random parameter is set to one of 1000 evenly spaced normalised values from 0
                // to 1.
                auto* parameter = parameters[(int) (random() % (unsigned) parameters.size())];
                parameter->setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
            }
        });

    std::atomic<float> sink { 0.0f };
    std::thread editorReads (
        [&]
        {
            auto& path = processor->signalPath;
            while (running.load())
            {
                float sum = path.autoGain.loudnessIn.load (std::memory_order_relaxed)
                            + path.autoGain.loudnessOut.load (std::memory_order_relaxed);
                for (int ch = 0; ch < 2; ++ch)
                    for (int b = 0; b < 4; ++b)
                        sum += path.band (ch, b).getNetGainDb()
                               + path.scopeMax[(size_t) ch][(size_t) b][0].load (std::memory_order_relaxed);
                sum += (float) (path.scopeWriteIndex.load() + path.anySolo.load() + path.processingEnabled.load()
                                + path.channelEnabled[0].load() + processor->midSideRequest.load()
                                + processor->editorResetPending.load());
                // Storing the sum keeps the reads from being optimised away.
                sink.store (sum, std::memory_order_relaxed);
            }
        });

    auto input = makeNoise (2, 4 * 48000, 0.5f, 13);
    const auto output = processInBlocks (*processor, input, 256);
    // Both threads are stopped and joined before the output is checked, so neither outlives
    // processor.
    running.store (false);
    automation.join();
    editorReads.join();

    EXPECT_TRUE (allFinite (output));
}
