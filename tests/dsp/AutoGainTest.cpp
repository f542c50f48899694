/*
 * Tests AutoGain, a stage that compares input and output readings and moves a dB gain towards
 * their difference. prepare takes the channel count, block size, sample rate, time constant, upper
 * and lower limits, and slew rate. Per block, the measure calls take loudness or level readings.
 * updateGainFromLoudness moves one gain shared by all channels, while updateGainFromLevels moves
 * one gain per channel. Both keep the old value in previousGainDb, and applyGain ramps the block
 * from the previous gain to the new one. Most tests write the public fields directly to pin down
 * step sizes, limits, the silence rules, the loudness delay and what repeated prepare calls keep.
 */
#include "dsp/AutoGain.h"

#include "support/ProcessorHarness.h"
#include "support/SineBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vandrel
{
namespace
{
using test::bitIdentical;

// The per-block numbers worked out in the tests below assume this rate and block size.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The path-wide unit: shared gain, T = 6 s, +-5 dB, 0.1 dB/s.
void preparePathGain (AutoGain& autoGain, int numChannels = 2)
{
    // The arguments, in order, are channels, block size, rate, time constant (s), maximum gain,
    // minimum gain and slew rate (dB/s).
    autoGain.prepare (numChannels, blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
}

// A band processor's compressor stage: one channel, T = 4 s, 0 ... +15 dB, 0.2 dB/s.
void prepareCompressorGain (AutoGain& autoGain)
{
    autoGain.prepare (1, blockSize, sampleRate, 4.0f, 15.0f, 0.0f, 0.2f);
}

// Writes loudnessIn and loudnessOut directly, skipping the meters, so a test picks the exact
// difference the update sees.
void setLoudness (AutoGain& autoGain, float inLufs, float outLufs)
{
    autoGain.loudnessIn = inLufs;
    autoGain.loudnessOut = outLufs;
}

// The seed is fixed, so every call returns the same noise, uniform in −1..1.
juce::AudioBuffer<float> noiseBlock (int numChannels, int numSamples)
{
    juce::Random random (42);
    juce::AudioBuffer<float> block (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return block;
}

// With k = 512 / (6 × 48000) = 0.0017778 and L = 0.1 × 512 / 48000 = 0.0010667 dB, a 10 dB
// difference steps k × 10 = 0.017778 dB. A 1 dB difference steps only L·tanh(k / L) ≈ 0.00099 dB,
// not k. The smoothing checked below is 1 / (6 × 48000) = 3.4722e-6 per sample.
TEST (AutoGainTest, SharedGainStepsAtTheTimeConstantAndIsSlewLimitedNearTheTarget)
{
    // At 48 kHz, 512 samples and T = 6 s: k = 0.0017778 per block, L = 0.0010667 dB per block.
    const struct
    {
        float inLufs, outLufs, expectedStepDb, toleranceDb;
    } cases[] = {
        { -10.0f, -20.0f, 0.017778f, 1.0e-6f }, // |d| >= 2: unlimited
        { -20.0f, -10.0f, -0.017778f, 1.0e-6f },
        { -14.0f, -15.0f, 0.0010667f * std::tanh (0.0017778f / 0.0010667f), 2.0e-6f }, // about 0.00099
        { -15.0f, -14.0f, -0.0010667f * std::tanh (0.0017778f / 0.0010667f), 2.0e-6f },
        { -14.0f, -14.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inLufs << " LUFS in, " << c.outLufs << " LUFS out");
        AutoGain autoGain;
        preparePathGain (autoGain);
        EXPECT_NEAR (autoGain.smoothing, 3.4722e-6f, 0.0001e-6f);

        setLoudness (autoGain, c.inLufs, c.outLufs);
        autoGain.updateGainFromLoudness (blockSize);

        EXPECT_NEAR (autoGain.gainDb[0], c.expectedStepDb, c.toleranceDb);
        // The shared gain writes the same value to both channels; previousGainDb stays 0 because
        // both started at unity.
        EXPECT_EQ (autoGain.gainDb[1], autoGain.gainDb[0]);
        EXPECT_EQ (autoGain.previousGainDb[0], 0.0f);
        EXPECT_EQ (autoGain.previousGainDb[1], 0.0f);
    }
}

// Channel 0's output reads 1 dB below its input, so its gain must rise; channel 1's reads 1 dB
// above, so it falls; channel 2 matches, so it stays at exactly 0. Every step stays under the
// 0.0010667 dB slew limit for all 100 blocks.
TEST (AutoGainTest, PerChannelGainsFollowTheirOwnLevelsWithinTheSlewLimit)
{
    AutoGain autoGain;
    autoGain.prepare (3, blockSize, sampleRate, 4.0f, 5.0f, -5.0f, 0.1f);
    const float slewLimitDb = 0.1f * blockSize / (float) sampleRate;

    autoGain.levelInDb = { -20.0f, -20.0f, -20.0f };
    autoGain.levelOutDb = { -21.0f, -19.0f, -20.0f };

    for (int block = 1; block <= 100; ++block)
    {
        const auto before = autoGain.gainDb;
        autoGain.updateGainFromLevels (blockSize);

        // Each update first copies the current gains into previousGainDb, which is what gives
        // applyGain its ramp start.
        EXPECT_EQ (autoGain.previousGainDb, before);
        EXPECT_GT (autoGain.gainDb[0] - before[0], 0.0f);
        EXPECT_LT (autoGain.gainDb[0] - before[0], slewLimitDb);
        EXPECT_LT (autoGain.gainDb[1] - before[1], 0.0f);
        EXPECT_GT (autoGain.gainDb[1] - before[1], -slewLimitDb);
        EXPECT_EQ (autoGain.gainDb[2], 0.0f);
    }
}

// With a 200 dB difference a step is k × 200, for example 0.36 dB per block for the path gain.
// Each limit is therefore reached long before 8000 blocks, and the gain must then sit exactly on
// it.
TEST (AutoGainTest, GainsNeverLeaveTheirLimitsUnderExtremeDifferences)
{
    struct Unit
    {
        const char* name;
        float timeConstant, maxGainDb, minGainDb, slewDbPerSecond;
        bool shared;
    };

    const Unit units[] = {
        { "path gain", 6.0f, 5.0f, -5.0f, 0.1f, true },
        { "compressorGain", 4.0f, 15.0f, 0.0f, 0.2f, false },
        { "saturatorGain", 8.0f, 10.0f, -10.0f, 0.2f, false },
        { "bandGain", 4.0f, 5.0f, -5.0f, 0.1f, false },
    };

    for (const auto& unit : units)
    {
        SCOPED_TRACE (unit.name);
        AutoGain autoGain;
        autoGain.prepare (2,
                          blockSize,
                          sampleRate,
                          unit.timeConstant,
                          unit.maxGainDb,
                          unit.minGainDb,
                          unit.slewDbPerSecond);

        // A minute and a half pushing up, then down, with the largest differences the meters can give.
        for (const float differenceDb : { 200.0f, -200.0f })
        {
            for (int block = 0; block < 8000; ++block)
            {
                if (unit.shared)
                {
                    // The shared unit reads loudness and the others read per-channel levels;
                    // either way the difference is ±200 dB (0 in and −200 out, or −100 in and 100
                    // out).
                    setLoudness (autoGain, differenceDb > 0 ? 0.0f : -100.0f, differenceDb > 0 ? -200.0f : 100.0f);
                    autoGain.updateGainFromLoudness (blockSize);
                }
                else
                {
                    autoGain.levelInDb = { differenceDb > 0 ? 0.0f : -100.0f, differenceDb > 0 ? 0.0f : -100.0f };
                    autoGain.levelOutDb = { differenceDb > 0 ? -200.0f : 100.0f, differenceDb > 0 ? -200.0f : 100.0f };
                    autoGain.updateGainFromLevels (blockSize);
                }

                for (const float gain : autoGain.gainDb)
                {
                    ASSERT_GE (gain, unit.minGainDb);
                    ASSERT_LE (gain, unit.maxGainDb);
                }
            }

            EXPECT_EQ (autoGain.gainDb[0], differenceDb > 0 ? unit.maxGainDb : unit.minGainDb);
        }
    }
}

// Per these cases, a −130 dB input counts as silence and −110 dB does not. Over silence, only
// steps back towards 0 dB are taken, both per channel and for the shared gain.
TEST (AutoGainTest, OverASilentInputTheGainOnlyMovesBackTowardsUnity)
{
    const struct
    {
        const char* name;
        float startGainDb, inDb, outDb;
        bool expectStep;
    } cases[] = {
        { "positive gain, step up dropped", 2.0f, -130.0f, -140.0f, false },
        { "positive gain, step down applied", 2.0f, -130.0f, -120.0f, true },
        { "negative gain, step down dropped", -2.0f, -130.0f, -120.0f, false },
        { "negative gain, step up applied", -2.0f, -130.0f, -140.0f, true },
        { "audible input, step up applied", 2.0f, -110.0f, -120.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        AutoGain bandGain;
        bandGain.prepare (1, blockSize, sampleRate, 4.0f, 5.0f, -5.0f, 0.1f);
        bandGain.gainDb[0] = c.startGainDb;
        bandGain.levelInDb[0] = c.inDb;
        bandGain.levelOutDb[0] = c.outDb;
        bandGain.updateGainFromLevels (blockSize);

        AutoGain pathGain;
        preparePathGain (pathGain);
        pathGain.gainDb = { c.startGainDb, c.startGainDb };
        setLoudness (pathGain, c.inDb, c.outDb);
        pathGain.updateGainFromLoudness (blockSize);

        for (const float gain : { bandGain.gainDb[0], pathGain.gainDb[0], pathGain.gainDb[1] })
        {
            if (c.expectStep)
            {
                EXPECT_NE (gain, c.startGainDb);
                // The gain rises exactly when the input reads louder than the output.
                EXPECT_EQ (gain > c.startGainDb, c.inDb > c.outDb);
            }
            else
            {
                EXPECT_EQ (gain, c.startGainDb);
            }
        }
    }
}

TEST (AutoGainTest, OverASilentInputTheSharedGainStaysAtExactlyUnity)
{
    // At 0 dB every step leads away from unity. Over a silent input (before the first measurements
    // came through the delay, or after silence) the output may already carry sound; following that
    // would pull the gain down at every onset.
    for (const float outDb : { -30.0f, -140.0f, -250.0f })
    {
        SCOPED_TRACE (outDb);
        AutoGain pathGain;
        preparePathGain (pathGain);
        setLoudness (pathGain, -200.0f, outDb);
        pathGain.updateGainFromLoudness (blockSize);
        // Even an output reading below the −200 dB floor moves neither the gain nor its previous
        // value off 0.
        EXPECT_EQ (pathGain.gainDb, (std::vector<float> { 0.0f, 0.0f }));
        EXPECT_EQ (pathGain.previousGainDb, (std::vector<float> { 0.0f, 0.0f }));
    }
}

TEST (AutoGainTest, TheFirstBlocksReadAsSilenceAndHoldTheSharedGain)
{
    // Sound from the very first block, delayed by two and a half blocks as a host's latency would
    // be: until real readings come out of the delay, the input reads as silence and the gain stays.
    AutoGain pathGain;
    preparePathGain (pathGain, 1);
    // With 2.5 blocks of delay, blocks 0 and 1 read the floor. Block 2 mixes the floor with the
    // first real reading, which reads as the floor; only block 3 gets a real reading.
    pathGain.setLoudnessDelayBlocks (2.5f);
    test::SineBlocks sine (sampleRate, 100.0);
    juce::AudioBuffer<float> block (1, blockSize);

    // Block 2 would mix the first real reading with the floor.
    for (int i = 0; i < 3; ++i)
    {
        sine.fill (block, { 0 });
        pathGain.measureInputLoudness (block);
        pathGain.measureOutputLoudness (block);
        EXPECT_EQ (pathGain.loudnessIn.load(), -200.0f) << "block " << i;
        pathGain.updateGainFromLoudness (blockSize);
        EXPECT_EQ (pathGain.gainDb[0], 0.0f) << "block " << i;
    }

    sine.fill (block, { 0 });
    pathGain.measureInputLoudness (block);
    // −120 dB is the line above which a reading counts as sound in these tests.
    EXPECT_GT (pathGain.loudnessIn.load(), -120.0f);
}

TEST (AutoGainTest, UnityGainLeavesTheBlockBitIdentical)
{
    AutoGain autoGain;
    preparePathGain (autoGain);
    const auto original = noiseBlock (2, blockSize);
    auto block = original;

    // At exactly 0 dB, applyGain must leave every sample bit-identical, so unity is not even a
    // multiplication by 1.0.
    autoGain.applyGain (block);

    EXPECT_TRUE (bitIdentical (block, original));
}

TEST (AutoGainTest, GainRampsLinearlyFromThePreviousGainToTheNewOne)
{
    AutoGain autoGain;
    preparePathGain (autoGain);
    autoGain.previousGainDb = { 0.0f, -6.0206f };
    // The ramp is linear in amplitude, not in dB: channel 0's sample i is scaled by 1 + i / 512.
    // The last sample therefore gets 1 + 511/512 ≈ 1.998, not 2.
    autoGain.gainDb = { 6.0206f, -6.0206f }; // x2 and a constant x0.5

    juce::AudioBuffer<float> block (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, blockSize);

    autoGain.applyGain (block);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_NEAR (block.getSample (0, i), 1.0f + (float) i / blockSize, 2.0e-5f) << "sample " << i;
        ASSERT_NEAR (block.getSample (1, i), 0.5f, 1.0e-5f) << "sample " << i;
    }

    // Until the next update the same ramp is applied again.
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, blockSize);
    autoGain.applyGain (block);
    EXPECT_EQ (block.getSample (0, 0), 1.0f);
    // The loose tolerance covers the last sample stopping at 1.998 rather than 2.
    EXPECT_NEAR (block.getSample (0, blockSize - 1), 2.0f, 1.0e-2f);
}

// A prepare with the same channels, block size and rate keeps the gains and the meter windows, and
// only takes the new limits. A prepare that changes any of the three resets gains to 0 and levels
// to −200 dB, and restarts the meters.
TEST (AutoGainTest, RepeatedPrepareKeepsStateAndAChangedOneReinitialises)
{
    // Runs one unit for 4 s on a 1 kHz sine with a gain of 3 dB set, then prepares it again.
    auto runThenPrepare = [] (int numChannels, int newBlockSize, double newSampleRate, float newMaxGainDb)
    {
        auto autoGain = std::make_unique<AutoGain>();
        autoGain->prepare (2, blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
        test::SineBlocks sine (sampleRate, 1000.0);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int i = 0; i < 400; ++i)
        {
            sine.fill (block, { 0, 1 });
            autoGain->measureInputLevel (block);
            autoGain->measureInputLoudness (block);
        }

        autoGain->gainDb = { 3.0f, 3.0f };
        autoGain->previousGainDb = { 3.0f, 3.0f };
        autoGain->prepare (numChannels, newBlockSize, newSampleRate, 6.0f, newMaxGainDb, -5.0f, 0.1f);

        sine.fill (block, { 0, 1 });
        autoGain->measureInputLevel (block);
        autoGain->measureInputLoudness (block);
        return autoGain;
    };

    {
        SCOPED_TRACE ("same shape");
        const auto autoGain = runThenPrepare (2, blockSize, sampleRate, 5.0f);
        EXPECT_EQ (autoGain->gainDb, std::vector<float> ({ 3.0f, 3.0f }));
        EXPECT_EQ (autoGain->previousGainDb, std::vector<float> ({ 3.0f, 3.0f }));
        // The window kept filling: 401 blocks make 855 complete bins of 240 samples out of 1999.
        EXPECT_NEAR (autoGain->levelInDb[0], 10.0f * std::log10 (0.5f * 855.0f / 1999.0f), 0.01f);
        // The same 1 kHz sine on both channels: one channel's −2.98 plus 3.01 dB for the second,
        // equal channel.
        EXPECT_NEAR (autoGain->loudnessIn.load(), -2.98f + 3.01f, 0.02f);
    }

    {
        SCOPED_TRACE ("same shape, new limit taken");
        const auto autoGain = runThenPrepare (2, blockSize, sampleRate, 1.0f);
        EXPECT_EQ (autoGain->gainDb[0], 3.0f);
        // The new 1 dB limit is not applied at prepare; gainDb stays at 3 until the next update
        // clamps it.
        autoGain->updateGainFromLevels (blockSize);
        EXPECT_EQ (autoGain->gainDb[0], 1.0f);
    }

    const struct
    {
        const char* name;
        int numChannels, blockSize;
        double sampleRate;
    } changes[] = {
        { "channel count", 1, blockSize, sampleRate },
        { "block size", 2, 256, sampleRate },
        { "sample rate", 2, blockSize, 44100.0 },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const auto autoGain = runThenPrepare (change.numChannels, change.blockSize, change.sampleRate, 5.0f);
        EXPECT_EQ (autoGain->gainDb, std::vector<float> ((size_t) change.numChannels, 0.0f));
        EXPECT_EQ (autoGain->previousGainDb, std::vector<float> ((size_t) change.numChannels, 0.0f));
        EXPECT_EQ (autoGain->levelOutDb, std::vector<float> ((size_t) change.numChannels, -200.0f));
        // One block in fresh windows.
        EXPECT_LT (autoGain->levelInDb[0], -30.0f);
        EXPECT_LT (autoGain->loudnessIn.load(), -20.0f);
    }
}

// A fractional delay interpolates between readings: with 2.5 blocks, block 10 reads u[8] + 0.5 ×
// (u[7] − u[8]). With 400 blocks, the expectations are those of 150 whole blocks, so the delay is
// capped there. Before the delay fills, it reads −200.
TEST (AutoGainTest, InputLoudnessIsDelayedByTheFractionalNumberOfBlocksSet)
{
    // The undelayed input loudness rises block by block while the meter's window fills.
    auto inputLoudnessSequence = [] (float delayBlocks)
    {
        AutoGain autoGain;
        preparePathGain (autoGain, 1);
        autoGain.setLoudnessDelayBlocks (delayBlocks);
        test::SineBlocks sine (sampleRate, 1000.0);
        juce::AudioBuffer<float> block (1, blockSize);
        std::vector<float> sequence;

        for (int i = 0; i < 200; ++i)
        {
            sine.fill (block, { 0 });
            autoGain.measureInputLoudness (block);
            sequence.push_back (autoGain.loudnessIn.load());
        }

        return sequence;
    };

    const auto undelayed = inputLoudnessSequence (0.0f);
    ASSERT_LT (undelayed[50], undelayed[150]);

    const struct
    {
        float delayBlocks;
        int wholeBlocks;
        float fraction;
    } delays[] = { { 1.0f, 1, 0.0f }, { 2.5f, 2, 0.5f }, { 7.25f, 7, 0.25f }, { 400.0f, 150, 0.0f } };

    for (const auto& d : delays)
    {
        SCOPED_TRACE (d.delayBlocks);
        const auto delayed = inputLoudnessSequence (d.delayBlocks);

        // The delay starts as if it had measured silence: the meters' floor, not 0 LUFS.
        auto undelayedAt = [&] (int index) { return index < 0 ? -200.0f : undelayed[(size_t) index]; };

        for (int i = 0; i < (int) delayed.size(); ++i)
        {
            const float older = undelayedAt (i - d.wholeBlocks - 1);
            const float newer = undelayedAt (i - d.wholeBlocks);
            // A mix of the floor and a reading of sound reads as the floor.
            const bool acrossTheFloor = d.fraction != 0.0f && ((older < -120.0f) != (newer < -120.0f));
            const float expected = acrossTheFloor ? -200.0f : newer + d.fraction * (older - newer);
            ASSERT_NEAR (delayed[(size_t) i], expected, 1.0e-4f) << "block " << i;
        }
    }
}

TEST (AutoGainTest, UpdatesOverEmptyBlocksChangeNothing)
{
    AutoGain withEmptyBlocks, reference;

    for (auto* autoGain : { &withEmptyBlocks, &reference })
    {
        prepareCompressorGain (*autoGain);
        autoGain->levelInDb[0] = -20.0f;
        autoGain->levelOutDb[0] = -21.0f;
        autoGain->updateGainFromLevels (blockSize);
        autoGain->updateGainFromLevels (blockSize);
    }

    const auto gainBefore = withEmptyBlocks.gainDb;
    const auto previousBefore = withEmptyBlocks.previousGainDb;
    // Block sizes of 0 and −5 must change neither gain nor previousGainDb and must give no NaN.
    // The next real update then matches an instance that never saw the empty blocks.
    withEmptyBlocks.updateGainFromLevels (0);
    withEmptyBlocks.updateGainFromLevels (-5);
    EXPECT_EQ (withEmptyBlocks.gainDb, gainBefore);
    EXPECT_EQ (withEmptyBlocks.previousGainDb, previousBefore);

    juce::AudioBuffer<float> empty (1, 0);
    withEmptyBlocks.applyGain (empty);

    withEmptyBlocks.updateGainFromLevels (blockSize);
    reference.updateGainFromLevels (blockSize);
    EXPECT_EQ (withEmptyBlocks.gainDb, reference.gainDb);
    EXPECT_EQ (withEmptyBlocks.previousGainDb, reference.previousGainDb);

    AutoGain pathGain, pathReference;

    for (auto* autoGain : { &pathGain, &pathReference })
    {
        preparePathGain (*autoGain);
        setLoudness (*autoGain, -14.0f, -14.5f);
        autoGain->updateGainFromLoudness (blockSize);
    }

    pathGain.updateGainFromLoudness (0);
    pathGain.updateGainFromLoudness (blockSize);
    pathReference.updateGainFromLoudness (blockSize);
    EXPECT_EQ (pathGain.gainDb, pathReference.gainDb);
    EXPECT_EQ (pathGain.previousGainDb, pathReference.previousGainDb);
    EXPECT_FALSE (std::isnan (pathGain.gainDb[0]));
}

TEST (AutoGainTest, ClearedAndNarrowBlocksAreHandledQuietly)
{
    AutoGain pathGain;
    preparePathGain (pathGain);
    pathGain.gainDb = { 2.0f, 2.0f };

    // The unit is prepared for two channels, yet a one-channel block must also work without any
    // change of shape.
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int i = 0; i < 100; ++i)
        {
            block.clear();
            pathGain.measureInputLoudness (block);
            pathGain.measureInputLevel (block);
            pathGain.applyGain (block);
            pathGain.measureOutputLoudness (block);
            pathGain.measureOutputLevel (block);
            pathGain.updateGainFromLoudness (blockSize);
            pathGain.updateGainFromLevels (blockSize);
        }

        // Cleared blocks stay cleared after applyGain. Both meters then read the −200 floor, so
        // the 2 dB gain may only move back towards 0.
        EXPECT_TRUE (block.hasBeenCleared());
        EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f);
        EXPECT_EQ (pathGain.loudnessIn.load(), -200.0f);
        EXPECT_EQ (pathGain.loudnessOut.load(), -200.0f);

        // Nothing is measured, so the gain only drifts back towards unity.
        for (const float gain : pathGain.gainDb)
        {
            EXPECT_FALSE (std::isnan (gain));
            EXPECT_LE (gain, 2.0f);
            EXPECT_GE (gain, 0.0f);
        }
    }
}

TEST (AutoGainTest, DoesNothingBeforePrepare)
{
    AutoGain autoGain;
    // Fields set before prepare must survive, because every call on an unprepared unit does
    // nothing; loudnessIn starts at the −200 floor.
    autoGain.gainDb[0] = 6.0f;
    autoGain.levelInDb[0] = 0.0f;
    autoGain.levelOutDb[0] = -10.0f;

    const auto original = noiseBlock (1, blockSize);
    auto block = original;
    autoGain.measureInputLoudness (block);
    autoGain.measureInputLevel (block);
    autoGain.applyGain (block);
    autoGain.updateGainFromLevels (blockSize);
    autoGain.updateGainFromLoudness (blockSize);
    autoGain.resetGain();

    EXPECT_FALSE (autoGain.isPrepared());
    EXPECT_TRUE (bitIdentical (block, original));
    EXPECT_EQ (autoGain.gainDb[0], 6.0f);
    EXPECT_EQ (autoGain.levelInDb[0], 0.0f);
    EXPECT_EQ (autoGain.loudnessIn.load(), -200.0f);
}

TEST (AutoGainTest, ResetGainReturnsToUnity)
{
    AutoGain autoGain;
    preparePathGain (autoGain);
    autoGain.gainDb = { 3.0f, 3.0f };
    autoGain.previousGainDb = { 2.0f, 2.0f };

    // resetGain zeroes both the gain and its previous value, so the next applyGain has no ramp.
    autoGain.resetGain();

    EXPECT_EQ (autoGain.gainDb, std::vector<float> ({ 0.0f, 0.0f }));
    EXPECT_EQ (autoGain.previousGainDb, std::vector<float> ({ 0.0f, 0.0f }));
}
} // namespace
} // namespace vandrel
