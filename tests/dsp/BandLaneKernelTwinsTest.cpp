// Every lane kernel against its scalar twin: the rule written out for one lane, one sample at a time,
// the way a reader would check it by hand. Each kernel runs a table of signals (silence, full scale,
// values at thresholds and knees, denormal-small values, different settings per lane) over short and
// odd lengths, and every lane of its output is compared with the twin's. Where the kernel claims the
// scalar order of operations the results must be equal to the bit; where it uses Highway's exp or
// log they must be within a stated few units in the last place of the standard library's.
//
// The twins read and write the kernel structs only through their fields, so they do not depend on
// how the band processors fill them.

#include "dsp/BandLaneKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
namespace lanes = vandrel::lanes;
using lanes::laneCount;

constexpr float decibelsToNepers = 0.115129255f;

// ---- Comparing ---------------------------------------------------------------------------------

// Distance in representable floats; 0 for equal values (and for +0 against −0).
int64_t ulpDistance (float a, float b)
{
    if (a == b)
        return 0;
    if (std::isnan (a) || std::isnan (b))
        return std::numeric_limits<int64_t>::max();

    auto ordered = [] (float x)
    {
        int32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits < 0 ? (int64_t) std::numeric_limits<int32_t>::min() - bits : (int64_t) bits;
    };
    return std::abs (ordered (a) - ordered (b));
}

// How far a kernel's value may be from the twin's: within `ulps` representable floats, or (for
// results near zero, where a last-place error of the inputs is many places of the result) within
// `absolute`.
struct Tolerance
{
    int64_t ulps;
    float absolute;
};

constexpr Tolerance exact { 0, 0.0f };

// On sets with fused multiply-add: a mix of samples within ±1 rounds differently by a few 1e-7; the
// compressor's and the saturation tracker's levels (dB), recursions over up to 250 rows, drift apart
// by at most about 2e-5 dB; the half-band chains' samples by a few 1e-7. A fault in a rule moves
// them by orders of magnitude more.
constexpr Tolerance fusedElementWise { 4, 1.0e-6f };
constexpr Tolerance fusedCompressor { 4, 1.0e-4f };
constexpr Tolerance fusedTracker { 4, 1.0e-4f };
constexpr Tolerance fusedHalfBand { 4, 1.0e-6f };

bool isClose (float actual, float expected, Tolerance tolerance)
{
    return ulpDistance (actual, expected) <= tolerance.ulps || std::abs (actual - expected) <= tolerance.absolute;
}

void expectRowsMatch (const std::vector<float>& actual,
                      const std::vector<float>& expected,
                      int numRows,
                      Tolerance tolerance)
{
    for (int t = 0; t < numRows; ++t)
    {
        for (int k = 0; k < laneCount; ++k)
        {
            const auto i = (size_t) (t * laneCount + k);
            ASSERT_TRUE (isClose (actual[i], expected[i], tolerance))
                << "lane " << k << ", row " << t << ": kernel " << actual[i] << ", twin " << expected[i] << " ("
                << ulpDistance (actual[i], expected[i]) << " ulp apart)";
        }
    }
}

// A lane's running state after a block.
void expectStateMatches (float actual, float expected, Tolerance tolerance, int lane)
{
    EXPECT_TRUE (isClose (actual, expected, tolerance))
        << "state of lane " << lane << ": kernel " << actual << ", twin " << expected;
}

// The kernels are compiled for several instruction sets and the best the processor has is chosen
// at run time; every test runs on each of them that this machine supports. Without fused
// multiply-add the kernels must match the twins to the bit wherever they claim the twin's order of
// operations. Where the set has it (AVX2 and every AVX-512 set) the compiler may fuse a multiply with
// the add after it, so the kernel then rounds once where the twin rounds twice.
template <typename Body>
void onEveryTarget (Body&& body)
{
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        SCOPED_TRACE (std::string ("instruction set ") + hwy::TargetName (target));
        hwy::SetSupportedTargetsForTest (target);
        body (target <= HWY_AVX2);
        hwy::SetSupportedTargetsForTest (0);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// ---- Signals -----------------------------------------------------------------------------------

// A value for lane k at row t.
using Signal = std::function<float (int k, int t)>;

struct SignalCase
{
    const char* name;
    Signal signal;
};

float noise (int k, int t)
{
    // Reproducible without a shared generator, so every kernel sees the same numbers.
    std::minstd_rand random ((uint32_t) (k * 7919 + t * 104729 + 1));
    return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
}

// Samples (linear, about −1..1).
const std::vector<SignalCase>& sampleSignals()
{
    static const std::vector<SignalCase> cases {
        { "silence", [] (int, int) { return 0.0f; } },
        { "full scale", [] (int k, int t) { return (t + k) % 2 == 0 ? 1.0f : -1.0f; } },
        { "noise", noise },
        { "denormal-small", [] (int k, int t) { return 1.0e-40f * (float) ((t + k) % 5 - 2); } },
        { "at the level floor", [] (int k, int t) { return (t + k) % 2 == 0 ? 1.0e-21f : -1.1e-21f; } },
        { "each lane its own",
          [] (int k, int t)
          {
              switch (k)
              {
                  case 0:
                      return 0.0f;
                  case 1:
                      return t % 2 == 0 ? 1.0f : -1.0f;
                  case 2:
                      return 0.1f * std::sin (0.05f * (float) t);
                  case 3:
                      return 3.0e-39f * (float) (t % 3);
                  case 4:
                      return noise (k, t);
                  case 5:
                      return t == 0 ? 1.0f : 0.0f;
                  case 6:
                      return t < 40 ? 0.9f * noise (k, t) : 0.0f;
                  default:
                      return -1.0f + 2.0f * (float) (t % 97) / 96.0f;
              }
          } },
    };
    return cases;
}

// Lengths in rows: one row, odd lengths, and lengths past the kernels' stretches of 16 and 32 rows.
const std::vector<int> rowCounts { 1, 3, 7, 13, 33, 64, 129 };

std::vector<float> makeRows (const Signal& signal, int numRows, int firstRow = 0)
{
    std::vector<float> rows ((size_t) (numRows * laneCount));
    for (int t = 0; t < numRows; ++t)
        for (int k = 0; k < laneCount; ++k)
            rows[(size_t) (t * laneCount + k)] = signal (k, firstRow + t);
    return rows;
}

// One value per lane.
using PerLane = std::array<float, laneCount>;

// ---- Element-wise kernels ----------------------------------------------------------------------

float levelDbTwin (float x) { return 20.0f * std::log10 (std::max (std::abs (x), 1.0e-21f)); }

float attenuateTwin (float x, float attenuationDb) { return x * std::exp (-attenuationDb * decibelsToNepers); }

// juce::dsp::FastMathApproximations::tanh, the curve the saturation is defined by.
float saturateTwin (float x, float driveOffsetDb)
{
    const auto drive = std::exp (driveOffsetDb * decibelsToNepers);
    return juce::dsp::FastMathApproximations::tanh (drive * x) / drive;
}

// Highway's log10 and exp against the standard library's: 20 log10 |x| is within 4 units in the
// last place, or 2e-6 dB where the level is within a few dB of 0 (the logarithm has no digits to
// spare there); a gain from dB within 2 units, so a product within 3.
constexpr int levelUlps = 4;
constexpr float levelSlackDb = 2.0e-6f;
constexpr int gainUlps = 3;

TEST (BandLaneKernelTwins, levelsDbIsTwentyLogTenOfTheMagnitude)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            for (const auto& signalCase : sampleSignals())
            {
                for (const auto numRows : rowCounts)
                {
                    SCOPED_TRACE (std::string (signalCase.name) + ", " + std::to_string (numRows) + " rows");
                    const auto rows = makeRows (signalCase.signal, numRows);
                    std::vector<float> levels (rows.size()), expected (rows.size());

                    lanes::levelsDb (rows.data(), levels.data(), numRows);
                    std::transform (rows.begin(), rows.end(), expected.begin(), levelDbTwin);
                    expectRowsMatch (levels, expected, numRows, { levelUlps, levelSlackDb });
                }
            }
        });
}

// Attenuations and drive offsets (dB): none, small, large, at the ends of what the bands produce,
// negative (a gain), and a different one in every lane.
const std::vector<SignalCase>& decibelSignals()
{
    static const std::vector<SignalCase> cases {
        { "0 dB", [] (int, int) { return 0.0f; } },
        { "each lane its own", [] (int k, int t) { return -30.0f + 9.0f * (float) k + 0.37f * (float) (t % 11); } },
        { "deep", [] (int k, int t) { return 60.0f + 20.0f * noise (k, t); } },
        { "small", [] (int k, int t) { return 1.0e-3f * noise (k, t); } },
    };
    return cases;
}

TEST (BandLaneKernelTwins, attenuateMultipliesByTheGainOfMinusTheAttenuation)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            for (const auto& samples : sampleSignals())
            {
                for (const auto& decibels : decibelSignals())
                {
                    for (const auto numRows : rowCounts)
                    {
                        SCOPED_TRACE (std::string (samples.name) + " by " + decibels.name + ", "
                                      + std::to_string (numRows) + " rows");
                        const auto rows = makeRows (samples.signal, numRows);
                        const auto attenuationDb = makeRows (decibels.signal, numRows);
                        std::vector<float> attenuated (rows.size()), expected (rows.size());

                        lanes::attenuate (rows.data(), attenuated.data(), attenuationDb.data(), numRows);
                        for (size_t i = 0; i < rows.size(); ++i)
                            expected[i] = attenuateTwin (rows[i], attenuationDb[i]);
                        expectRowsMatch (attenuated, expected, numRows, { gainUlps, 0.0f });

                        // In place, as the band processors call it.
                        auto inPlace = rows;
                        lanes::attenuate (inPlace.data(), inPlace.data(), attenuationDb.data(), numRows);
                        expectRowsMatch (inPlace, attenuated, numRows, exact);
                    }
                }
            }
        });
}

TEST (BandLaneKernelTwins, saturateIsTheRationalTanhAtTheDrivenLevel)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            for (const auto& samples : sampleSignals())
            {
                for (const auto& decibels : decibelSignals())
                {
                    for (const auto numRows : rowCounts)
                    {
                        SCOPED_TRACE (std::string (samples.name) + " driven " + decibels.name + ", "
                                      + std::to_string (numRows) + " rows");
                        auto rows = makeRows (samples.signal, numRows);
                        const auto driveOffsetDb = makeRows (decibels.signal, numRows);
                        std::vector<float> expected (rows.size());
                        for (size_t i = 0; i < rows.size(); ++i)
                            expected[i] = saturateTwin (rows[i], driveOffsetDb[i]);

                        lanes::saturate (rows.data(), driveOffsetDb.data(), numRows);
                        // The drive's few last-place errors pass through the curve and its division twice.
                        expectRowsMatch (rows, expected, numRows, { 8, 0.0f });
                    }
                }
            }
        });
}

// Per-lane amounts, gains and increments: zero, one, ordinary, negative, denormal-small.
const std::vector<std::pair<const char*, PerLane>>& laneAmounts()
{
    static const std::vector<std::pair<const char*, PerLane>> cases {
        { "zero", { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "one", { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "each lane its own", { 0.0f, 1.0f, 0.33f, 0.5f, 0.75f, 1.0e-39f, 0.999999f, 2.5f } },
        { "negative", { -0.5f, -1.0f, -1.0e-3f, -2.0f, -0.25f, -1.0e-40f, -0.1f, -3.0f } },
    };
    return cases;
}

TEST (BandLaneKernelTwins, applyGainRampsAccumulatesTheGainRowByRow)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            for (const auto& samples : sampleSignals())
                for (const auto& [startName, startGain] : laneAmounts())
                    for (const auto& [incrementName, increment] : laneAmounts())
                        for (const auto numRows : rowCounts)
                        {
                            SCOPED_TRACE (std::string (samples.name) + ", start " + startName + ", increment "
                                          + incrementName + ", " + std::to_string (numRows) + " rows");
                            auto rows = makeRows (samples.signal, numRows);
                            auto expected = rows;

                            for (int k = 0; k < laneCount; ++k)
                            {
                                auto gain = startGain[(size_t) k];
                                for (int t = 0; t < numRows; ++t)
                                {
                                    expected[(size_t) (t * laneCount + k)] *= gain;
                                    gain += increment[(size_t) k];
                                }
                            }

                            lanes::applyGainRamps (rows.data(), startGain.data(), increment.data(), numRows);
                            expectRowsMatch (rows, expected, numRows, exact);
                        }
        });
}

TEST (BandLaneKernelTwins, applyLinearRampsComputesEachRowsGainFromItsIndex)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            for (const auto& samples : sampleSignals())
                for (const auto& [startName, startGain] : laneAmounts())
                    for (const auto& [changeName, gainChange] : laneAmounts())
                        for (const auto numRows : rowCounts)
                        {
                            SCOPED_TRACE (std::string (samples.name) + ", start " + startName + ", change " + changeName
                                          + ", " + std::to_string (numRows) + " rows");
                            auto rows = makeRows (samples.signal, numRows);
                            auto expected = rows;
                            const auto length = (float) numRows;

                            for (int k = 0; k < laneCount; ++k)
                                for (int t = 0; t < numRows; ++t)
                                    expected[(size_t) (t * laneCount + k)] *=
                                        startGain[(size_t) k] + (float) t * gainChange[(size_t) k] / length;

                            lanes::applyLinearRamps (rows.data(), startGain.data(), gainChange.data(), length, numRows);
                            expectRowsMatch (rows, expected, numRows, exact);
                        }
        });
}

TEST (BandLaneKernelTwins, mixTowardsAndMixWetAreTheTwoMixRules)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            for (const auto& samples : sampleSignals())
                for (const auto& [amountName, amount] : laneAmounts())
                    for (const auto numRows : rowCounts)
                    {
                        SCOPED_TRACE (std::string (samples.name) + ", amount " + amountName + ", "
                                      + std::to_string (numRows) + " rows");
                        const auto dry = makeRows (samples.signal, numRows);
                        const auto other = makeRows ([] (int k, int t) { return noise (k + 11, t); }, numRows);

                        auto towards = dry, expectedTowards = dry;
                        auto wet = dry, expectedWet = dry;
                        PerLane dryAmount {};
                        for (int k = 0; k < laneCount; ++k)
                            dryAmount[(size_t) k] = 1.0f - amount[(size_t) k];

                        for (int k = 0; k < laneCount; ++k)
                        {
                            for (int t = 0; t < numRows; ++t)
                            {
                                const auto i = (size_t) (t * laneCount + k);
                                expectedTowards[i] += (other[i] - expectedTowards[i]) * amount[(size_t) k];
                                expectedWet[i] = other[i] * amount[(size_t) k] + expectedWet[i] * dryAmount[(size_t) k];
                            }
                        }

                        lanes::mixTowards (towards.data(), other.data(), amount.data(), numRows);
                        lanes::mixWet (wet.data(), other.data(), amount.data(), dryAmount.data(), numRows);
                        expectRowsMatch (towards, expectedTowards, numRows, mayFuse ? fusedElementWise : exact);
                        expectRowsMatch (wet, expectedWet, numRows, mayFuse ? fusedElementWise : exact);
                    }
        });
}

TEST (BandLaneKernelTwins, interleaveAndDeinterleaveMoveEachSignalIntoItsLane)
{
    for (int numSignals = 0; numSignals <= laneCount; ++numSignals)
    {
        for (const auto numRows : rowCounts)
        {
            SCOPED_TRACE (std::to_string (numSignals) + " signals, " + std::to_string (numRows) + " rows");
            std::vector<std::vector<float>> signals ((size_t) numSignals);
            std::vector<const float*> inputs;
            for (int k = 0; k < numSignals; ++k)
            {
                for (int t = 0; t < numRows; ++t)
                    signals[(size_t) k].push_back (noise (k, t));
                inputs.push_back (signals[(size_t) k].data());
            }

            std::vector<float> rows ((size_t) (numRows * laneCount), 123.0f);
            lanes::interleave (inputs.data(), numSignals, rows.data(), numRows);

            // The twin: lane k of row t is sample t of signal k; lanes without a signal hold zeros.
            std::vector<float> expected (rows.size());
            for (int t = 0; t < numRows; ++t)
                for (int k = 0; k < laneCount; ++k)
                    expected[(size_t) (t * laneCount + k)] = k < numSignals ? signals[(size_t) k][(size_t) t] : 0.0f;
            expectRowsMatch (rows, expected, numRows, exact);

            std::vector<std::vector<float>> outputs ((size_t) numSignals,
                                                     std::vector<float> ((size_t) numRows + 1, 7.0f));
            std::vector<float*> outputPointers;
            for (auto& output : outputs)
                outputPointers.push_back (output.data());
            lanes::deinterleave (rows.data(), outputPointers.data(), numSignals, numRows);

            for (int k = 0; k < numSignals; ++k)
            {
                for (int t = 0; t < numRows; ++t)
                    ASSERT_EQ (outputs[(size_t) k][(size_t) t], signals[(size_t) k][(size_t) t])
                        << "signal " << k << ", sample " << t;
                ASSERT_EQ (outputs[(size_t) k][(size_t) numRows], 7.0f) << "signal " << k << " written past its end";
            }
        }
    }
}

// ---- The detector's Thiran delay ---------------------------------------------------------------

// One lane's Thiran all-pass fractional delay, as juce::dsp::DelayLine<float, Thiran> computes it:
// write the sample at the position, read the samples delayInt and delayInt + 1 places further on,
// step the position back.
struct ThiranTwin
{
    ThiranTwin (float delaySamples, int size)
        : ring ((size_t) size, 0.0f)
    {
        delayInt = (int) std::floor (delaySamples);
        fraction = delaySamples - (float) delayInt;
        if (fraction < 0.618f && delayInt >= 1)
        {
            fraction++;
            delayInt--;
        }
        alpha = (1.0f - fraction) / (1.0f + fraction);
    }

    float process (float sample)
    {
        const auto size = (int) ring.size();
        ring[(size_t) position] = sample;
        const auto value1 = ring[(size_t) ((position + delayInt) % size)];
        const auto value2 = ring[(size_t) ((position + delayInt + 1) % size)];
        state = fraction == 0.0f ? value1 : value2 + alpha * (value1 - state);
        position = position == 0 ? size - 1 : position - 1;
        return state;
    }

    std::vector<float> ring;
    int position = 0;
    float state = 0.0f;
    int delayInt = 0;
    float fraction = 0.0f;
    float alpha = 0.0f;
};

// lanes::ThiranDelays is moving from pointers to each lane's position and state to the values
// themselves; this fills either form (the kernel then keeps them in the struct or in the storage).
template <typename Delays>
void setPositionAndState (Delays& delays, int k, int& positionStorage, float& stateStorage)
{
    if constexpr (std::is_pointer_v<std::remove_reference_t<decltype (delays.position[0])>>)
    {
        delays.position[k] = &positionStorage;
        delays.state[k] = &stateStorage;
    }
    else
    {
        delays.position[k] = positionStorage;
        delays.state[k] = stateStorage;
    }
}

// The kernel's view of a set of lanes: each lane's own ring (a copy of the twin's empty one), the
// twin's integer delay, coefficient and whether the fraction is zero.
struct KernelRings
{
    KernelRings (const std::vector<ThiranTwin>& twins)
    {
        rings.reserve (twins.size());
        delays.numLanes = (int) twins.size();
        for (size_t k = 0; k < twins.size(); ++k)
        {
            rings.push_back (twins[k].ring);
            delays.ring[k] = rings.back().data();
            delays.ringSize[k] = (int) rings.back().size();
            setPositionAndState (delays, (int) k, positions[k], states[k]);
            delays.delayInt[k] = twins[k].delayInt;
            delays.alpha[k] = twins[k].alpha;
            delays.fractionIsZero[k] = twins[k].fraction == 0.0f ? 1.0f : 0.0f;
        }
    }

    std::vector<std::vector<float>> rings;
    int positions[laneCount] {};
    float states[laneCount] {};
    lanes::ThiranDelays delays {};
};

// ---- The compressor and gate -------------------------------------------------------------------

// One lane's settings and state, read from and written back to the kernel struct's fields.
struct CompressorLane
{
    float depthDb, peakDecayDb, envelopeReleaseDb, fastEnvelopeReleaseDb, fastReleaseAboveDb, envelopeFloorDb;
    float levelSmoothing, gateReleaseCoefficient, maxReductionDb, reductionBleed, attackCoefficient;
    float releaseCoefficient, kneeHalfWidthDb, kneeWidthDb, slope, stageOffset2Db, stageOffset3Db;
    float gateEnabled, gateThresholdDb, gateFloorDb;
    float peakLevelDb, overThresholdDb, slowLevelDb, reductionDb, gateReductionDb;
};

CompressorLane laneOf (const lanes::CompressorLanes& c, int k)
{
    return { c.depthDb[k],
             c.peakDecayDb[k],
             c.envelopeReleaseDb[k],
             c.fastEnvelopeReleaseDb[k],
             c.fastReleaseAboveDb[k],
             c.envelopeFloorDb[k],
             c.levelSmoothing[k],
             c.gateReleaseCoefficient[k],
             c.maxReductionDb[k],
             c.reductionBleed[k],
             c.attackCoefficient[k],
             c.releaseCoefficient[k],
             c.kneeHalfWidthDb[k],
             c.kneeWidthDb[k],
             c.slope[k],
             c.stageOffset2Db[k],
             c.stageOffset3Db[k],
             c.gateEnabled[k],
             c.gateThresholdDb[k],
             c.gateFloorDb[k],
             c.peakLevelDb[k],
             c.overThresholdDb[k],
             c.slowLevelDb[k],
             c.reductionDb[k],
             c.gateReductionDb[k] };
}

// The soft knee: no reduction below it, slope × v above it, a parabola across it.
float gainComputerTwin (float v, float slope, float kneeHalfWidthDb, float kneeWidthDb)
{
    if (v < -kneeHalfWidthDb)
        return 0.0f;
    if (v > kneeHalfWidthDb)
        return slope * v;
    const auto intoKnee = v + kneeHalfWidthDb;
    return slope * (intoKnee * intoKnee) / (2.0f * kneeWidthDb);
}

// One sample of the compressor and gate for one lane: the level in, the attenuation (dB) out.
float compressorTwin (CompressorLane& s, ThiranTwin* detector, float level)
{
    s.peakLevelDb = std::max (level >= s.peakLevelDb ? level : s.peakLevelDb - s.peakDecayDb, -200.0f);

    const auto peakOverDepth = s.peakLevelDb - s.depthDb;
    if (peakOverDepth >= s.overThresholdDb)
        s.overThresholdDb = peakOverDepth;
    else
        s.overThresholdDb =
            std::max (s.overThresholdDb
                          - (s.overThresholdDb > s.fastReleaseAboveDb ? s.fastEnvelopeReleaseDb : s.envelopeReleaseDb),
                      s.envelopeFloorDb);

    s.slowLevelDb += (s.overThresholdDb - s.slowLevelDb) * s.levelSmoothing;

    if (s.gateEnabled != 0.0f && s.slowLevelDb + s.depthDb - s.gateThresholdDb > level)
        s.gateReductionDb += (s.gateFloorDb - s.gateReductionDb) * s.attackCoefficient;
    else
        s.gateReductionDb -= s.gateReductionDb * s.gateReleaseCoefficient;

    // A lane without a ring reads zeros.
    const auto delayedPeak = detector != nullptr ? detector->process (s.peakLevelDb) : 0.0f;

    const auto x = delayedPeak - s.slowLevelDb;
    const auto y1 = gainComputerTwin (x, s.slope, s.kneeHalfWidthDb, s.kneeWidthDb);
    const auto y2 = gainComputerTwin (x - 0.3f * y1 - s.stageOffset2Db, s.slope, s.kneeHalfWidthDb, s.kneeWidthDb);
    const auto y3 =
        gainComputerTwin (x - s.stageOffset3Db - 0.3f * (y1 + y2), s.slope, s.kneeHalfWidthDb, s.kneeWidthDb);
    const auto target = y1 + y2 + y3;

    s.reductionDb += (target - s.reductionDb) * (target > s.reductionDb ? s.attackCoefficient : s.releaseCoefficient);

    if (s.reductionDb > s.maxReductionDb)
    {
        const auto excess = (s.reductionDb - s.maxReductionDb) * s.reductionBleed;
        s.slowLevelDb += s.slope > 0.1f ? excess / s.slope : excess * 10.0f;
        s.reductionDb = std::max (s.reductionDb - excess, 0.0f);
    }

    return s.reductionDb + s.gateReductionDb;
}

// Settings at 48 kHz as the bands use them, with every lane different where `varied`: depths from
// none to full, a slope under 0.1 and one of 0, maxima low enough that the reduction bleeds, gates
// on and off with thresholds near the levels, and running states from silence and from mid-signal.
lanes::CompressorLanes compressorSettings (bool varied)
{
    lanes::CompressorLanes c {};
    const PerLane depth { 7.5f, 0.0f, 25.0f, 12.0f, 0.5f, 18.0f, 3.0f, 10.0f };
    const PerLane slope { 0.7619048f, 0.7727273f, 0.7777778f, 0.05f, 0.5f, 0.9f, 0.0f, 0.7777778f };
    const PerLane smoothing { 5.2083e-6f, 1.0e-3f, 0.01f, 0.1f, 5.2083e-6f, 0.3f, 1.0f, 0.02f };
    const PerLane attack { 0.00033f, 0.01f, 1.0f, 0.1f, 0.5f, 0.00045f, 0.2f, 0.05f };
    const PerLane release { 0.0002f, 1.0f, 0.001f, 0.05f, 0.3f, 0.01f, 0.5f, 0.0005f };
    const PerLane knee { 4.0f, 4.0f, 6.0f, 1.0f, 4.0f, 2.0f, 8.0f, 4.0f };

    for (int k = 0; k < laneCount; ++k)
    {
        const auto i = varied ? (size_t) k : 0;
        c.depthDb[k] = depth[i];
        c.peakDecayDb[k] = 0.01f;
        c.envelopeReleaseDb[k] = (float) (2.0 / 48000.0);
        c.fastEnvelopeReleaseDb[k] = 5.0f * c.envelopeReleaseDb[k];
        c.fastReleaseAboveDb[k] = 10.0f;
        c.envelopeFloorDb[k] = -75.0f;
        c.levelSmoothing[k] = smoothing[i];
        c.gateReleaseCoefficient[k] = 0.0206f;
        c.slope[k] = slope[i];
        c.maxReductionDb[k] = std::max (0.0f, slope[i] * depth[i] * (varied && k % 3 == 0 ? 0.1f : 1.0f));
        c.reductionBleed[k] = 0.0459375f;
        c.attackCoefficient[k] = attack[i];
        c.releaseCoefficient[k] = release[i];
        c.kneeWidthDb[k] = knee[i];
        c.kneeHalfWidthDb[k] = knee[i] / 2.0f;
        c.stageOffset2Db[k] = 7.2f * depth[i] / 25.0f;
        c.stageOffset3Db[k] = 12.6f * depth[i] / 25.0f;
        c.gateEnabled[k] = varied ? (float) (k % 2) : 1.0f;
        c.gateThresholdDb[k] = 40.0f + 5.0f * (float) i;
        c.gateFloorDb[k] = 0.75f * (float) i;

        const auto fromSilence = ! varied || k < 4;
        c.peakLevelDb[k] = fromSilence ? -200.0f : -12.0f;
        c.overThresholdDb[k] = fromSilence ? -75.0f : -20.0f;
        c.slowLevelDb[k] = fromSilence ? -75.0f : -30.0f - (float) k;
        c.reductionDb[k] = fromSilence ? 0.0f : 6.0f;
        c.gateReductionDb[k] = fromSilence ? 0.0f : 1.0f;
    }

    return c;
}

// Levels (dB) for the compressor: silence, full scale, a level walk, bursts, and levels sitting on
// each lane's gate threshold.
const std::vector<SignalCase>& levelSignals()
{
    static const std::vector<SignalCase> cases {
        { "silence", [] (int, int t) { return levelDbTwin (0.0f * (float) t); } },
        { "full scale", [] (int, int) { return 0.0f; } },
        { "walk", [] (int k, int t) { return -50.0f + 45.0f * noise (k, t / 5) + 5.0f * noise (k + 3, t); } },
        { "bursts", [] (int k, int t) { return (t / 50 + k) % 2 == 0 ? -3.0f + noise (k, t) : -90.0f; } },
        { "on the gate threshold",
          // slow level + depth − threshold for the varied settings' starting state, ± a last place.
          [] (int k, int t)
          {
              const auto c = compressorSettings (true);
              const auto edge = c.slowLevelDb[k] + c.depthDb[k] - c.gateThresholdDb[k];
              return t % 3 == 0 ? edge : std::nextafter (edge, t % 3 == 1 ? 1000.0f : -1000.0f);
          } },
    };
    return cases;
}

struct DetectorCase
{
    const char* name;
    std::vector<float> delays; // one per lane with a ring
    int ringSize;              // 0: one more than the longest delay needs
};

TEST (BandLaneKernelTwins, runCompressorFollowsTheCompressorAndGateRuleInEveryLane)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            const std::vector<DetectorCase> detectors {
                { "one lookahead for every lane",
                  { 160.0f, 160.0f, 160.0f, 160.0f, 160.0f, 160.0f, 160.0f, 160.0f },
                  0 },
                { "a lookahead per lane", { 0.0f, 2.4f, 0.3f, 5.0f, 63.2f, 12.618f, 1.0f, 30.5f }, 0 },
                { "delays as long as the rings", { 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f }, 7 },
                { "fewer bands than lanes", { 40.25f, 10.0f, 3.7f }, 0 },
            };
            const std::vector<int> blockPattern { 1, 7, 64, 129, 33, 13, 3 };

            for (const auto varied : { false, true })
            {
                for (const auto& detector : detectors)
                {
                    for (const auto& levels : levelSignals())
                    {
                        SCOPED_TRACE (std::string (varied ? "settings per lane, " : "one setting, ") + detector.name
                                      + ", " + levels.name);

                        std::vector<ThiranTwin> twins;
                        for (const auto delay : detector.delays)
                            twins.emplace_back (delay,
                                                detector.ringSize > 0 ? detector.ringSize
                                                                      : (int) std::ceil (delay) + 2);

                        auto kernel = compressorSettings (varied);
                        KernelRings rings (twins);
                        kernel.detector = rings.delays;

                        std::vector<CompressorLane> lanesTwin;
                        for (int k = 0; k < laneCount; ++k)
                            lanesTwin.push_back (laneOf (kernel, k));

                        int row = 0;
                        for (const auto numRows : blockPattern)
                        {
                            const auto input = makeRows (levels.signal, numRows, row);
                            std::vector<float> attenuation (input.size()), expected (input.size());
                            std::vector<float> work ((size_t) (lanes::compressorWorkRowCount * numRows * laneCount));
                            kernel.workRows = work.data();

                            for (int k = 0; k < laneCount; ++k)
                            {
                                auto* twinDetector = k < (int) twins.size() ? &twins[(size_t) k] : nullptr;
                                for (int t = 0; t < numRows; ++t)
                                {
                                    const auto i = (size_t) (t * laneCount + k);
                                    expected[i] = compressorTwin (lanesTwin[(size_t) k], twinDetector, input[i]);
                                }
                            }

                            lanes::runCompressor (kernel, input.data(), attenuation.data(), numRows);
                            SCOPED_TRACE ("block of " + std::to_string (numRows) + " rows from row "
                                          + std::to_string (row));
                            expectRowsMatch (attenuation, expected, numRows, mayFuse ? fusedCompressor : exact);

                            // The state carried into the next block, lane by lane.
                            for (int k = 0; k < laneCount; ++k)
                            {
                                const auto after = laneOf (kernel, k);
                                const auto& twin = lanesTwin[(size_t) k];
                                expectStateMatches (after.peakLevelDb,
                                                    twin.peakLevelDb,
                                                    mayFuse ? fusedCompressor : exact,
                                                    k);
                                expectStateMatches (after.overThresholdDb,
                                                    twin.overThresholdDb,
                                                    mayFuse ? fusedCompressor : exact,
                                                    k);
                                expectStateMatches (after.slowLevelDb,
                                                    twin.slowLevelDb,
                                                    mayFuse ? fusedCompressor : exact,
                                                    k);
                                expectStateMatches (after.reductionDb,
                                                    twin.reductionDb,
                                                    mayFuse ? fusedCompressor : exact,
                                                    k);
                                expectStateMatches (after.gateReductionDb,
                                                    twin.gateReductionDb,
                                                    mayFuse ? fusedCompressor : exact,
                                                    k);
                            }

                            row += numRows;
                        }
                    }
                }
            }
        });
}

// ---- The saturation level tracker --------------------------------------------------------------

struct TrackerLane
{
    float attack, keep, envelopeRelease, heldRelease, driveSmoothing, driveDb, heldLevelMayFall;
    float envelopeDb, heldLevelDb, driveLevelDb;
};

TrackerLane laneOf (const lanes::SaturationTrackerLanes& s, int k)
{
    return { s.attack[k],         s.keep[k],        s.envelopeRelease[k],  s.heldRelease[k],
             s.driveSmoothing[k], s.driveDb[k],     s.heldLevelMayFall[k], s.envelopeDb[k],
             s.heldLevelDb[k],    s.driveLevelDb[k] };
}

// One sample of the tracker for one lane: the level in, the drive offset (drive − drive level) out.
float trackerTwin (TrackerLane& s, float level)
{
    if (level >= s.envelopeDb)
        s.envelopeDb = s.envelopeDb * s.keep + level * s.attack;
    else
        s.envelopeDb -= s.envelopeRelease;
    s.envelopeDb = std::max (s.envelopeDb, -200.0f);

    if (s.envelopeDb >= s.heldLevelDb)
    {
        s.driveLevelDb += s.envelopeDb - s.heldLevelDb;
        s.heldLevelDb = s.envelopeDb;
    }
    else if (s.heldLevelMayFall != 0.0f)
    {
        s.heldLevelDb -= s.heldRelease;
    }
    s.heldLevelDb = std::max (s.heldLevelDb, -60.0f);

    if (s.heldLevelDb > s.driveLevelDb)
        s.driveLevelDb += (s.heldLevelDb - s.driveLevelDb) * s.driveSmoothing;
    else
        s.driveLevelDb = s.heldLevelDb;

    return s.driveDb - s.driveLevelDb;
}

lanes::SaturationTrackerLanes trackerSettings (bool varied)
{
    lanes::SaturationTrackerLanes s {};
    const PerLane attack { 0.0020811f, 0.0010411f, 1.0f, 0.1f, 0.0020811f, 0.5f, 0.0f, 0.01f };
    const PerLane drive { -35.0f, -40.0f, 12.0f, 0.0f, -20.0f, 5.0f, -10.0f, -39.5f };
    const PerLane heldRelease { 4.1667e-6f, 4.1667e-6f, 0.01f, 0.5f, 0.0f, 1.0e-3f, 4.1667e-6f, 2.0f };

    for (int k = 0; k < laneCount; ++k)
    {
        const auto i = varied ? (size_t) k : 0;
        s.attack[k] = attack[i];
        s.keep[k] = 1.0f - attack[i];
        s.envelopeRelease[k] = varied && k % 4 == 3 ? 0.05f : 0.0f; // the bands hold their envelope
        s.heldRelease[k] = heldRelease[i];
        s.driveSmoothing[k] = varied ? 0.0004166f * (float) (k + 1) : 0.0004166f;
        s.driveDb[k] = drive[i];
        s.heldLevelMayFall[k] = varied ? (float) (k % 2) : 1.0f;
        s.envelopeDb[k] = varied && k > 4 ? -30.0f : -200.0f;
        s.heldLevelDb[k] = varied && k > 4 ? -20.0f : -25.0f;
        s.driveLevelDb[k] = varied && k > 4 ? -40.0f : -25.0f;
    }

    return s;
}

TEST (BandLaneKernelTwins, trackSaturationFollowsTheEnvelopeHeldAndDriveLevels)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            const std::vector<int> blockPattern { 1, 7, 64, 129, 33, 13, 3 };

            for (const auto varied : { false, true })
            {
                for (const auto& levels : levelSignals())
                {
                    SCOPED_TRACE (std::string (varied ? "settings per lane, " : "one setting, ") + levels.name);
                    auto kernel = trackerSettings (varied);
                    std::vector<TrackerLane> lanesTwin;
                    for (int k = 0; k < laneCount; ++k)
                        lanesTwin.push_back (laneOf (kernel, k));

                    int row = 0;
                    for (const auto numRows : blockPattern)
                    {
                        auto rows = makeRows (levels.signal, numRows, row);
                        std::vector<float> expected (rows.size());
                        for (int k = 0; k < laneCount; ++k)
                            for (int t = 0; t < numRows; ++t)
                                expected[(size_t) (t * laneCount + k)] =
                                    trackerTwin (lanesTwin[(size_t) k], rows[(size_t) (t * laneCount + k)]);

                        lanes::trackSaturation (kernel, rows.data(), numRows);
                        SCOPED_TRACE ("block of " + std::to_string (numRows) + " rows from row "
                                      + std::to_string (row));
                        expectRowsMatch (rows, expected, numRows, mayFuse ? fusedTracker : exact);

                        for (int k = 0; k < laneCount; ++k)
                        {
                            const auto after = laneOf (kernel, k);
                            expectStateMatches (after.envelopeDb,
                                                lanesTwin[(size_t) k].envelopeDb,
                                                mayFuse ? fusedTracker : exact,
                                                k);
                            expectStateMatches (after.heldLevelDb,
                                                lanesTwin[(size_t) k].heldLevelDb,
                                                mayFuse ? fusedTracker : exact,
                                                k);
                            expectStateMatches (after.driveLevelDb,
                                                lanesTwin[(size_t) k].driveLevelDb,
                                                mayFuse ? fusedTracker : exact,
                                                k);
                        }
                        row += numRows;
                    }
                }
            }
        });
}

// ---- Two-times oversampling ---------------------------------------------------------------------

// One lane of juce's polyphase half-band IIR (Oversampling2TimesPolyphaseIIR): two chains of
// first-order all-passes, the first half of the coefficients (rounded up) on the direct path, the
// rest on the delayed one; states within ±1e-8 snap to zero after every block.
struct HalfBandTwin
{
    explicit HalfBandTwin (std::vector<float> c)
        : coefficients (std::move (c))
        , state (coefficients.size(), 0.0f)
    {
    }

    float chain (float input, size_t first, size_t last)
    {
        for (auto n = first; n < last; ++n)
        {
            const auto output = coefficients[n] * input + state[n];
            state[n] = input - coefficients[n] * output;
            input = output;
        }
        return input;
    }

    size_t directStages() const { return coefficients.size() - coefficients.size() / 2; }

    void snapToZero()
    {
        for (auto& s : state)
            if (! (s < -1.0e-8f || s > 1.0e-8f))
                s = 0.0f;
    }

    std::vector<float> coefficients, state;
    float delay = 0.0f;
};

const std::vector<std::vector<float>> halfBandCoefficientSets {
    { 0.0798996f, 0.5453979f, 0.2834543f, 0.8344264f },                         // an even number of stages
    { 0.0365338f, 0.2788685f, 0.5650165f, 0.1382227f, 0.4232117f, 0.8505591f }, // more, still even
    { 0.1f, 0.6f, 0.35f },                                                      // an odd number
    { 0.5f },                                                                   // a direct path only
};

TEST (BandLaneKernelTwins, upsampleAndDownsampleTwoTimesRunJucesHalfBandAllPassChains)
{
    onEveryTarget (
        [&] (bool mayFuse)
        {
            const std::vector<int> blockPattern { 1, 7, 64, 13, 3, 33 };

            for (const auto& coefficients : halfBandCoefficientSets)
            {
                for (const auto& samples : sampleSignals())
                {
                    SCOPED_TRACE (std::to_string (coefficients.size()) + " coefficients, " + samples.name);
                    const auto numCoefficients = (int) coefficients.size();

                    std::vector<float> upState ((size_t) (numCoefficients * laneCount)),
                        downState ((size_t) (numCoefficients * laneCount)), downDelay (laneCount);
                    const lanes::HalfBandLanes up { coefficients.data(), numCoefficients, upState.data(), nullptr };
                    const lanes::HalfBandLanes down { coefficients.data(),
                                                      numCoefficients,
                                                      downState.data(),
                                                      downDelay.data() };
                    std::vector<HalfBandTwin> upTwins (laneCount, HalfBandTwin (coefficients));
                    std::vector<HalfBandTwin> downTwins (laneCount, HalfBandTwin (coefficients));

                    int row = 0;
                    for (const auto numRows : blockPattern)
                    {
                        const auto input = makeRows (samples.signal, numRows, row);
                        std::vector<float> upsampled ((size_t) (2 * numRows * laneCount));
                        auto expectedUp = upsampled;

                        for (int k = 0; k < laneCount; ++k)
                        {
                            auto& twin = upTwins[(size_t) k];
                            for (int t = 0; t < numRows; ++t)
                            {
                                const auto x = input[(size_t) (t * laneCount + k)];
                                expectedUp[(size_t) (2 * t * laneCount + k)] = twin.chain (x, 0, twin.directStages());
                                expectedUp[(size_t) ((2 * t + 1) * laneCount + k)] =
                                    twin.chain (x, twin.directStages(), coefficients.size());
                            }
                            twin.snapToZero();
                        }

                        lanes::upsampleTwoTimes (up, input.data(), upsampled.data(), numRows);
                        SCOPED_TRACE ("block of " + std::to_string (numRows) + " rows from row "
                                      + std::to_string (row));
                        expectRowsMatch (upsampled, expectedUp, 2 * numRows, mayFuse ? fusedHalfBand : exact);

                        // Down again from the twin's up-sampled rows, so a fault shows in the stage where it is.
                        std::vector<float> downsampled ((size_t) (numRows * laneCount)), expectedDown = downsampled;
                        for (int k = 0; k < laneCount; ++k)
                        {
                            auto& twin = downTwins[(size_t) k];
                            for (int t = 0; t < numRows; ++t)
                            {
                                const auto direct =
                                    twin.chain (expectedUp[(size_t) (2 * t * laneCount + k)], 0, twin.directStages());
                                const auto delayed = twin.chain (expectedUp[(size_t) ((2 * t + 1) * laneCount + k)],
                                                                 twin.directStages(),
                                                                 coefficients.size());
                                expectedDown[(size_t) (t * laneCount + k)] = (twin.delay + direct) * 0.5f;
                                twin.delay = delayed;
                            }
                            twin.snapToZero();
                        }

                        lanes::downsampleTwoTimes (down, expectedUp.data(), downsampled.data(), numRows);
                        expectRowsMatch (downsampled, expectedDown, numRows, mayFuse ? fusedHalfBand : exact);
                        row += numRows;
                    }
                }
            }
        });
}
} // namespace
