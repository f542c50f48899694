#include "dsp/BandProcessor.h"
#include "support/BandFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace vandrel
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

float decibelsToGain (float db) { return std::pow (10.0f, db / 20.0f); }

float gainToDecibels (double gain) { return (float) (20.0 * std::log10 (std::max (gain, 1.0e-30))); }

// Band A as the plug-in sets it up at its parameter defaults.
void applyBandADefaults (BandProcessor& band)
{
    band.applySettings (test::bandADefaultSettings (band.sampleRate), BandProcessor::Rescale::always);
    band.updateOversampling();
}

// Compression and saturation at their most: every stage works hard.
void applyExtremeSettings (BandProcessor& band)
{
    applyBandADefaults (band);
    band.setCompressionAmount (1.0f);
    band.compMix = 1.0f;
    band.gateFloorDb = 6.0f;
    band.gateThresholdDb = 20.0f;
    band.satDriveDb = 12.0f;
    band.satGainDb = 4.8f;
    band.satMix = 1.0f;
}

using SignalFunction = std::function<float (int sampleIndex)>;
using BlockCallback = std::function<void (const float* output, int numSamples, int firstSampleIndex)>;

SignalFunction sine (double frequency, float levelDb, double sampleRate)
{
    const float amplitude = decibelsToGain (levelDb);
    return [=] (int i) { return amplitude * (float) std::sin (twoPi * frequency * i / sampleRate); };
}

SignalFunction noise (float levelDb)
{
    auto random = std::make_shared<juce::Random> (1234);
    const float amplitude = decibelsToGain (levelDb);
    return [=] (int) { return amplitude * (2.0f * random->nextFloat() - 1.0f); };
}

SignalFunction silence()
{
    return [] (int) { return 0.0f; };
}

// Feeds a signal block by block and hands every processed block to the callback.
void run (BandProcessor& band,
          const SignalFunction& signal,
          int numSamples,
          int blockSize,
          const BlockCallback& onBlock = {},
          int firstSampleIndex = 0)
{
    juce::AudioBuffer<float> buffer (1, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        buffer.setSize (1, n, false, false, true);

        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, signal (firstSampleIndex + start + i));

        band.process (buffer, n);

        if (onBlock)
            onBlock (buffer.getReadPointer (0), n, firstSampleIndex + start);
    }
}

std::vector<float> render (BandProcessor& band, const SignalFunction& signal, int numSamples, int blockSize)
{
    std::vector<float> output;
    output.reserve ((size_t) numSamples);
    run (band,
         signal,
         numSamples,
         blockSize,
         [&] (const float* block, int n, int) { output.insert (output.end(), block, block + n); });
    return output;
}

double rms (const std::vector<float>& samples, size_t begin, size_t end)
{
    double sum = 0.0;

    for (size_t i = begin; i < end; ++i)
        sum += (double) samples[i] * samples[i];

    return std::sqrt (sum / (double) (end - begin));
}

// Amplitude of one frequency over a whole number of its periods (a single DFT bin).
double amplitudeAt (const std::vector<float>& samples, size_t begin, size_t length, double frequency, double rate)
{
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double phase = twoPi * frequency * (double) i / rate;
        re += samples[begin + i] * std::cos (phase);
        im += samples[begin + i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / (double) length;
}

struct StateSnapshot
{
    explicit StateSnapshot (const BandProcessor& b)
        : peak (b.peakLevelDb)
        , overThreshold (b.overThresholdDb)
        , slowLevel (b.slowLevelDb)
        , reduction (b.reductionDb)
        , gate (b.gateReductionDb)
        , satEnvelope (b.satEnvelopeDb)
        , satHeld (b.satHeldLevelDb)
        , satDrive (b.satDriveLevelDb)
        , compressorGain (b.compressorGain.gainDb[0])
        , saturatorGain (b.saturatorGain.gainDb[0])
        , bandGain (b.bandGain.gainDb[0])
        , previousSatGainDb (b.previousSatGainDb)
    {
    }

    bool operator== (const StateSnapshot& o) const
    {
        return peak == o.peak && overThreshold == o.overThreshold && slowLevel == o.slowLevel
               && reduction == o.reduction && gate == o.gate && satEnvelope == o.satEnvelope && satHeld == o.satHeld
               && satDrive == o.satDrive && compressorGain == o.compressorGain && saturatorGain == o.saturatorGain
               && bandGain == o.bandGain && previousSatGainDb == o.previousSatGainDb;
    }

    float peak, overThreshold, slowLevel, reduction, gate, satEnvelope, satHeld, satDrive;
    float compressorGain, saturatorGain, bandGain, previousSatGainDb;
};

class PreparedBand : public ::testing::Test
{
protected:
    void prepare (BandProcessor& band, double rate = 48000.0, int blockSize = 512)
    {
        band.prepare (blockSize, rate);
        applyBandADefaults (band);
    }
};

//==============================================================================
TEST (BandProcessorGainComputer, SoftKneeMeetsBothLinesAndFollowsTheSlope)
{
    BandProcessor band;
    band.ratio = 4.2f;
    band.kneeWidthDb = 4.0f;
    band.kneeHalfWidthDb = 2.0f;
    const float slope = 1.0f - 1.0f / 4.2f;

    struct Case
    {
        float v, expected;
    };

    const Case cases[] = {
        { -30.0f, 0.0f },               // far below the knee
        { -2.0001f, 0.0f },             // just below −K
        { -2.0f, 0.0f },                // the knee starts at zero
        { -1.0f, slope * 1.0f / 8.0f }, // inside the knee: slope (v + K)² / 2W
        { 0.0f, slope * 4.0f / 8.0f },  // at the threshold: slope K² / 2W
        { 2.0f, 1.5238096f },           // top of the knee equals the straight line
        { 2.0001f, slope * 2.0001f },   // just above K
        { 10.0f, slope * 10.0f },       // far above
        { 25.0f, slope * 25.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (band.gainComputer (c.v), c.expected, 1.0e-5f) << "v = " << c.v;

    // Continuous with a continuous first derivative at both ends of the knee.
    for (const float edge : { -2.0f, 2.0f })
    {
        const float h = 1.0e-3f;
        EXPECT_NEAR (band.gainComputer (edge - h), band.gainComputer (edge + h), 2.0f * h) << "edge " << edge;
    }

    EXPECT_NEAR (band.gainComputer (2.0f), 1.5238f, 5.0e-5f);
}

//==============================================================================
TEST_F (PreparedBand, CompressionAmountShiftsLevelsAndScalesReductionAndMakeUp)
{
    struct Case
    {
        float from, to, expectedScale;
    };

    const Case cases[] = {
        { 0.25f, 0.5f, 1.5f },          // (12.5 + 1) / (6.25 + 1) = 1.86, capped
        { 0.5f, 0.25f, 7.25f / 13.5f }, // shallower: the reduction shrinks
        { 0.4f, 0.44f, 12.0f / 11.0f },
        { 0.0f, 1.0f, 1.5f },
    };

    for (const auto& c : cases)
    {
        BandProcessor band;
        prepare (band);
        band.setCompressionAmount (c.from);
        run (band, sine (50.0, -6.0f, 48000.0), 48000, 512);
        // Reduction and make-up well away from 0 show the scaling.
        band.reductionDb = 3.0f;
        band.compressorGain.gainDb[0] = 2.0f;

        const StateSnapshot before (band);
        const float delta = 25.0f * (c.to - c.from);
        band.setCompressionAmount (c.to);

        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        EXPECT_FLOAT_EQ (band.compressionDepthDb, 25.0f * c.to);
        EXPECT_FLOAT_EQ (band.stageOffset2Db, 7.2f * c.to);
        EXPECT_FLOAT_EQ (band.stageOffset3Db, 12.6f * c.to);
        EXPECT_NEAR (band.overThresholdDb, before.overThreshold - delta, 1.0e-4f);
        EXPECT_NEAR (band.slowLevelDb, before.slowLevel - delta, 1.0e-4f);
        EXPECT_NEAR (band.reductionDb, 3.0f * c.expectedScale, 1.0e-5f);
        EXPECT_NEAR (band.compressorGain.gainDb[0], 2.0f * c.expectedScale + 0.025f * delta, 1.0e-5f);
        EXPECT_EQ (band.publishedReductionDb.load(), band.reductionDb);
        EXPECT_EQ (band.publishedMakeUpGainDb.load(), band.compressorGain.gainDb[0]);
        EXPECT_GT (before.slowLevel, -60.0f) << "the run should have moved the level estimate";
    }
}

TEST (BandProcessorRatio, RescalesReductionAndMakeUpByTheSlopeChange)
{
    struct Case
    {
        float oldRatio, newRatio, expectedScale;
    };

    const Case cases[] = {
        { 4.0f, 4.2f, 4.0f * 3.2f / (4.2f * 3.0f) }, // the first refresh of band A
        { 4.2f, 4.2f, 1.0f },
        { 4.5f, 2.0f, 4.5f * 1.0f / (2.0f * 3.5f) },
        { 1.5f, 10.0f, 1.5f }, // 2.7, capped
        { 1.0f, 4.0f, 1.0f },  // no slope before: nothing to carry over
    };

    for (const auto& c : cases)
    {
        BandProcessor band;
        band.prepare (512, 48000.0);
        band.ratio = c.oldRatio;
        band.reductionDb = 3.0f;
        band.compressorGain.gainDb[0] = 2.0f;

        band.setRatio (c.newRatio);

        SCOPED_TRACE (testing::Message() << c.oldRatio << " -> " << c.newRatio);
        EXPECT_EQ (band.ratio, c.newRatio);
        EXPECT_NEAR (band.reductionDb, 3.0f * c.expectedScale, 1.0e-5f);
        EXPECT_NEAR (band.compressorGain.gainDb[0], 2.0f * c.expectedScale, 1.0e-5f);
        EXPECT_EQ (band.publishedReductionDb.load(), band.reductionDb);
    }
}

//==============================================================================
// With the reduction above its cap and nothing pulling it (silence, release coefficient 0), only the
// bleed acts: the excess shrinks by exactly 1 − bleed per sample.
TEST (BandProcessorBleed, ExcessReductionShrinksGeometricallyPerSample)
{
    struct Case
    {
        double rate;
        float expectedFactor;
    };

    const Case cases[] = {
        { 44100.0, 0.95f },
        { 48000.0, 1.0f - 2205.0f / 48000.0f },
        { 96000.0, 1.0f - 2205.0f / 96000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        BandProcessor band;
        band.prepare (512, c.rate);
        applyBandADefaults (band);
        band.releaseCoefficient = 0.0f;
        band.gateEnabled = 0;
        // The detector's delay line starts out holding zeros, which read as 0 dB peaks; once they
        // have passed, silence asks for no reduction at all.
        run (band, silence(), 2048, 512);
        band.reductionDb = 10.0f;

        float excess = 10.0f - 4.7619047f;

        for (int i = 0; i < 50; ++i)
        {
            run (band, silence(), 1, 1);

            EXPECT_NEAR (band.maxReductionDb, 4.7619047f, 1.0e-5f);
            const float newExcess = band.reductionDb - band.maxReductionDb;
            ASSERT_NEAR (newExcess, excess * c.expectedFactor, 2.0e-6f) << "sample " << i;
            excess = newExcess;
        }
    }
}

// A loud band after a quiet start: the target reduction lies far above the cap, yet the smoothed
// reduction exceeds the cap only by what the attack adds between two bleed steps, and a steady band
// settles at the cap.
TEST_F (PreparedBand, ReductionStaysAtItsCap)
{
    BandProcessor band;
    prepare (band, 44100.0);

    const int total = 44100 * 20;
    const int jumpAt = 44100 * 2;
    const float loudPeakDb = -6.0f;
    float highest = 0.0f, highestSettled = 0.0f, lowestSettled = 100.0f;

    auto signal = [=] (int i)
    { return decibelsToGain (i < jumpAt ? -40.0f : loudPeakDb) * (float) std::sin (twoPi * 50.0 * i / 44100.0); };

    run (band,
         signal,
         total,
         512,
         [&] (const float*, int, int start)
         {
             const float reduction = band.publishedReductionDb.load();
             highest = std::max (highest, reduction);

             if (start > total / 2)
             {
                 highestSettled = std::max (highestSettled, reduction);
                 lowestSettled = std::min (lowestSettled, reduction);
             }
         });

    const float cap = band.maxReductionDb;
    EXPECT_NEAR (cap, 4.7619047f, 1.0e-5f);

    // The excess follows e_k = (1 − b)(e_k−1 + c (T − R)) with the bleed b and the attack coefficient c;
    // the target T is at most three times slope × x, and x at most the loud peak above the lowest
    // level estimate. So the excess never passes (1 − b) c ΔT / (b + (1 − b) c).
    const float bleed = band.reductionBleed;
    const float attack = band.attackCoefficient;
    const float slope = 1.0f - 1.0f / band.ratio;
    const float largestTarget = 3.0f * slope * (loudPeakDb - band.envelopeFloorDb);
    const float bound = (1.0f - bleed) * attack * (largestTarget - cap) / (bleed + (1.0f - bleed) * attack);
    EXPECT_NEAR (bleed, 0.05f, 1.0e-7f);
    EXPECT_LE (highest, cap + bound);
    EXPECT_GT (highest, cap) << "the jump should ask for more than the cap"; // measured: 5.14 dB

    EXPECT_LE (highestSettled, cap + 0.01f);
    EXPECT_GT (lowestSettled, cap - 0.2f) << "a steady loud band is compressed at the cap";
}

//==============================================================================
TEST_F (PreparedBand, GateOffOnlyDecays)
{
    for (const auto& signal : { silence(), sine (50.0, -6.0f, 48000.0) })
    {
        BandProcessor band;
        prepare (band);
        band.gateEnabled = 0;
        band.gateReductionDb = 3.0f;

        float previous = 3.0f;

        run (band,
             signal,
             4800,
             16,
             [&] (const float*, int, int)
             {
                 const float gate = band.publishedGateReductionDb.load();
                 EXPECT_LE (gate, previous);
                 EXPECT_GE (gate, 0.0f);
                 previous = gate;
             });

        EXPECT_LT (previous, 1.0e-6f) << "1 ms release: gone after 100 ms";
    }
}

TEST_F (PreparedBand, GateClosesOnSilenceAndTheOutputStaysSilent)
{
    BandProcessor band;
    prepare (band);
    float previous = 0.0f;
    bool allZero = true;

    run (band,
         silence(),
         48000 * 2,
         512,
         [&] (const float* out, int n, int)
         {
             const float gate = band.publishedGateReductionDb.load();
             EXPECT_GE (gate, previous);
             EXPECT_LE (gate, 1.5f);
             previous = gate;

             for (int i = 0; i < n; ++i)
                 allZero = allZero && out[i] == 0.0f;
         });

    EXPECT_NEAR (previous, 1.5f, 1.0e-3f);
    EXPECT_TRUE (allZero);
    EXPECT_EQ (band.peakLevelDb, -200.0f);
}

TEST_F (PreparedBand, LoudSteadyBandKeepsTheGateOpen)
{
    BandProcessor band;
    prepare (band);
    float highest = 0.0f;

    run (band,
         sine (60.0, -12.0f, 48000.0),
         48000 * 6,
         512,
         [&] (const float*, int, int start)
         {
             if (start > 48000)
                 highest = std::max (highest, band.publishedGateReductionDb.load());
         });

    EXPECT_LT (highest, 0.01f); // measured: 0.0011 dB
}

//==============================================================================
// Low drive: the tanh works on its linear part. Against a practically linear drive (−120 dB) the
// saturation changes a −20 dB sine by less than 0.01 % of its amplitude (measured 0.004 %), and the
// whole stage, oversampling filters and dry alignment included, changes it by as little against the
// dry band.
TEST_F (PreparedBand, LowDriveLeavesTheSignalAlmostUntouched)
{
    auto makeBand = [this] (float driveDb, float satMix)
    {
        auto band = std::make_unique<BandProcessor>();
        prepare (*band);
        band->compMix = 0.0f;
        band->satDriveDb = driveDb;
        band->satGainDb = 0.0f;
        band->satMix = satMix;
        return band;
    };

    const auto signal = sine (50.0, -20.0f, 48000.0);
    const int length = 48000 * 2;
    const auto atMinimumDrive = render (*makeBand (-40.0f, 1.0f), signal, length, 512);
    const auto linear = render (*makeBand (-120.0f, 1.0f), signal, length, 512);
    const auto dry = render (*makeBand (-40.0f, 0.0f), signal, length, 512);

    double tanhError = 0.0, stageError = 0.0;

    for (size_t i = 4800; i < (size_t) length; ++i)
    {
        tanhError = std::max (tanhError, (double) std::abs (atMinimumDrive[i] - linear[i]));
        stageError = std::max (stageError, (double) std::abs (atMinimumDrive[i] - dry[i]));
    }

    const double amplitude = decibelsToGain (-20.0f);
    EXPECT_LT (tanhError, 1.0e-4 * amplitude);
    EXPECT_LT (stageError, 1.0e-4 * amplitude);
}

// A hot drive squares a sine off: strong odd harmonics, no even ones. The stage's loss of level is
// made up by the saturator and band gains, which move slew-limited (0.2 and 0.1 dB/s) on 10-second
// level readings, so the output level closes in steadily, overshoots a little and settles.
TEST_F (PreparedBand, HotDriveAddsOddHarmonicsAndTheGainStagesRestoreTheLevel)
{
    BandProcessor band;
    prepare (band);
    band.compMix = 0.0f;
    band.satDriveDb = 12.0f;
    band.satGainDb = 4.8f;
    band.satMix = 1.0f;

    const double rate = 48000.0;
    const size_t oneSecond = 48000;
    const int seconds = 70;
    const auto output = render (band, sine (50.0, -12.0f, rate), (int) oneSecond * seconds, 512);

    const double fundamental = amplitudeAt (output, oneSecond, oneSecond, 50.0, rate);
    const double second = amplitudeAt (output, oneSecond, oneSecond, 100.0, rate);
    const double third = amplitudeAt (output, oneSecond, oneSecond, 150.0, rate);
    const double fifth = amplitudeAt (output, oneSecond, oneSecond, 250.0, rate);
    EXPECT_GT (third / fundamental, decibelsToGain (-20.0f));  // measured −11.3 dB
    EXPECT_GT (fifth / fundamental, decibelsToGain (-30.0f));  // −18.9 dB
    EXPECT_LT (second / fundamental, decibelsToGain (-60.0f)); // −90 dB

    const double inputRmsDb = gainToDecibels (decibelsToGain (-12.0f) / std::sqrt (2.0));
    std::vector<double> gapDb; // input level minus output level, per second

    for (size_t s = 0; s < (size_t) seconds; ++s)
        gapDb.push_back (inputRmsDb - gainToDecibels (rms (output, s * oneSecond, (s + 1) * oneSecond)));

    EXPECT_GT (gapDb[0], 4.0) << "the saturation alone loses level"; // measured 5.2 dB

    for (size_t s = 1; s <= 15; ++s)
        EXPECT_LT (gapDb[s], gapDb[s - 1] - 0.25) << "second " << s << ": both gains slew towards the input level";

    for (size_t s = 15; s < gapDb.size(); ++s)
        EXPECT_LT (std::abs (gapDb[s]), 2.0) << "second " << s; // largest overshoot measured: 1.49 dB

    for (size_t s = 60; s < gapDb.size(); ++s)
        EXPECT_LT (std::abs (gapDb[s]), 0.2) << "second " << s; // measured at most 0.17 dB
}

//==============================================================================
TEST (BandProcessorOversampling, SetUpFollowsTheSampleRateAndChoice)
{
    using Oversampler = juce::dsp::Oversampling<float>;

    auto referenceLatency = [] (int stages, Oversampler::FilterType type)
    {
        Oversampler reference (1);
        reference.clearOversamplingStages();
        reference.addOversamplingStage (type, 0.05f, -90.0f, 0.06f, -75.0f);

        for (int j = 1; j < stages; ++j)
            reference.addOversamplingStage (type, 0.1f, 10.0f * j - 90.0f, 0.12f, 10.0f * j - 75.0f);

        return reference.getLatencyInSamples();
    };

    struct Case
    {
        double rate;
        int enabled, reduced, fir;
        int expectedFactor, expectedStages;
    };

    const Case cases[] = {
        { 44100.0, 1, 1, 0, 2, 1 }, { 48000.0, 1, 1, 0, 2, 1 }, { 96000.0, 1, 1, 0, 2, 1 }, { 192000.0, 1, 1, 0, 1, 0 },
        { 48000.0, 1, 0, 0, 4, 2 }, { 48000.0, 0, 1, 0, 1, 0 }, { 48000.0, 1, 1, 1, 2, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " enabled " << c.enabled << " reduced " << c.reduced << " fir "
                                         << c.fir);
        BandProcessor band;
        band.prepare (512, c.rate);
        band.oversamplingEnabled = c.enabled;
        band.reducedOversampling = c.reduced;
        band.firOversamplingFilter = c.fir;
        band.updateOversampling();

        EXPECT_EQ (band.oversamplingFactor, c.expectedFactor);
        EXPECT_EQ (band.oversamplingStages, c.expectedStages);

        if (c.expectedStages == 0)
        {
            EXPECT_EQ (band.oversamplingLatency, 0.0f);
        }
        else
        {
            const auto type =
                c.fir == 0 ? Oversampler::filterHalfBandPolyphaseIIR : Oversampler::filterHalfBandFIREquiripple;
            EXPECT_FLOAT_EQ (band.oversamplingLatency, referenceLatency (c.expectedStages, type));
            EXPECT_GT (band.oversamplingLatency, 0.001f);
        }

        const double f = 1.0 / (band.oversamplingFactor * c.rate);
        EXPECT_FLOAT_EQ (band.satAttackCoefficient, (float) (1.0 - std::exp (-100.00000223517424 * f)));
        EXPECT_FLOAT_EQ (band.satDriveSmoothing, (float) (1.0 - std::exp (-19.99999970197678 * f)));
        EXPECT_FLOAT_EQ (band.satLevelReleaseDb, (float) (0.4 * f));
        EXPECT_FLOAT_EQ (band.levelSmoothing, (float) (1.0 - std::exp (-0.25 / c.rate)));

        // Runs at every set-up without leaving the signal.
        run (band,
             sine (50.0, -12.0f, c.rate),
             4096,
             512,
             [] (const float* out, int n, int)
             {
                 for (int i = 0; i < n; ++i)
                     ASSERT_TRUE (std::isfinite (out[i]));
             });
    }
}

// Calling updateOversampling again at the same factor must leave the running filters alone: the
// output continues exactly as without the call.
TEST_F (PreparedBand, RepeatedUpdateAtTheSameFactorRebuildsNothing)
{
    BandProcessor touched, untouched;
    prepare (touched);
    prepare (untouched);
    const auto signal = sine (70.0, -10.0f, 48000.0);

    const auto firstA = render (touched, signal, 9600, 512);
    const auto firstB = render (untouched, signal, 9600, 512);
    ASSERT_EQ (firstA, firstB);

    touched.updateOversampling();
    std::vector<float> a, b;
    run (
        touched,
        signal,
        9600,
        512,
        [&] (const float* o, int n, int) { a.insert (a.end(), o, o + n); },
        9600);
    run (
        untouched,
        signal,
        9600,
        512,
        [&] (const float* o, int n, int) { b.insert (b.end(), o, o + n); },
        9600);
    EXPECT_EQ (a, b);
}

// Without oversampling there is no latency to align, so a practically linear saturation mixed half
// and half returns the input in place, not delayed.
TEST (BandProcessorOversampling, NoDryDelayWithoutOversampling)
{
    for (const double rate : { 192000.0, 48000.0 })
    {
        BandProcessor band;
        band.prepare (512, rate);
        applyBandADefaults (band);
        band.compMix = 0.0f;
        band.satDriveDb = -120.0f;
        band.satGainDb = 0.0f;
        band.satMix = 0.5f;

        const auto signal = sine (50.0, -12.0f, rate);
        const auto output = render (band, signal, 8192, 512);
        double error = 0.0;

        for (size_t i = 1024; i < output.size(); ++i)
            error = std::max (error, (double) std::abs (output[i] - signal ((int) i)));

        if (rate > 160000.0)
            EXPECT_LT (error, 1.0e-5);
        else
            EXPECT_GT (error, 1.0e-4) << "at 48 kHz both paths are delayed by the oversampler";
    }
}

//==============================================================================
TEST (BandProcessorLongRun, OutputsStayFiniteAndGainsWithinTheirLimits)
{
    struct Case
    {
        const char* name;
        SignalFunction signal;
        bool extreme;
    };

    const Case cases[] = {
        { "sine", sine (55.0, -6.0f, 48000.0), false },
        { "noise", noise (-10.0f), false },
        { "silence", silence(), false },
        { "sine, extreme", sine (55.0, -6.0f, 48000.0), true },
        { "noise, extreme", noise (0.0f), true },
        { "silence, extreme", silence(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandProcessor band;
        band.prepare (512, 48000.0);

        if (c.extreme)
            applyExtremeSettings (band);
        else
            applyBandADefaults (band);

        bool finite = true, withinLimits = true;

        run (band,
             c.signal,
             48000 * 30,
             512,
             [&] (const float* out, int n, int)
             {
                 for (int i = 0; i < n; ++i)
                     finite = finite && std::isfinite (out[i]);

                 const float compressor = band.compressorGain.gainDb[0];
                 const float saturator = band.saturatorGain.gainDb[0];
                 const float level = band.bandGain.gainDb[0];
                 withinLimits = withinLimits && compressor >= 0.0f && compressor <= 15.0f && saturator >= -10.0f
                                && saturator <= 10.0f && level >= -5.0f && level <= 5.0f;
                 finite = finite && std::isfinite (band.reductionDb) && std::isfinite (band.gateReductionDb)
                          && std::isfinite (band.slowLevelDb) && std::isfinite (band.satDriveLevelDb);
             });

        EXPECT_TRUE (finite);
        EXPECT_TRUE (withinLimits);
    }
}

//==============================================================================
TEST_F (PreparedBand, EmptyBlockChangesNothing)
{
    BandProcessor band;
    prepare (band);
    run (band, sine (50.0, -6.0f, 48000.0), 48000, 512);

    const StateSnapshot before (band);
    juce::AudioBuffer<float> empty (1, 0);
    band.process (empty, 0);
    juce::AudioBuffer<float> unused (1, 512);
    unused.clear();
    band.process (unused, 0);

    EXPECT_TRUE (StateSnapshot (band) == before);
    EXPECT_EQ (unused.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (band.publishedReductionDb.load(), band.reductionDb);
}

// The signal path may hand a buffer longer than the block, or (against its promise) a block longer
// than the prepared size: only numSamples samples are touched, and a long block behaves like the same
// samples in blocks of the prepared size.
TEST_F (PreparedBand, BlockLengthsAreHonoured)
{
    BandProcessor inPieces, inOne;
    prepare (inPieces, 48000.0, 256);
    prepare (inOne, 48000.0, 256);
    const auto signal = sine (80.0, -12.0f, 48000.0);

    const auto expected = render (inPieces, signal, 4096, 256);

    juce::AudioBuffer<float> buffer (1, 4096 + 100);
    for (int i = 0; i < 4096; ++i)
        buffer.setSample (0, i, signal (i));
    for (int i = 4096; i < 4196; ++i)
        buffer.setSample (0, i, 0.5f);

    inOne.process (buffer, 4096);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (buffer.getSample (0, i), expected[(size_t) i]) << i;
    for (int i = 4096; i < 4196; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.5f);
}

} // namespace
} // namespace vandrel
