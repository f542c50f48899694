// Compiled once per instruction set by Highway's foreach_target; the best one is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/BandLaneKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/BandLaneKernels.h"
#include "dsp/SimdPolicy.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace vandrel::lanes::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes at most per vector: on AVX-512 a row of eight bands is one 256-bit vector, on SSE4 two
// 128-bit ones.
using D = hn::CappedTag<float, laneCount>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

constexpr float decibelsToNepers = 0.115129255f;
constexpr float magnitudeFloor = 1.0e-21f;
constexpr float levelFloorDb = -200.0f;
constexpr float satHeldLevelFloorDb = -60.0f;

// A multiply and an add, written as the scalar code writes them (the compiler may fuse them where
// the instruction set has fused multiply-add).
inline V mulAdd (V a, V b, V c) { return hn::Add (hn::Mul (a, b), c); }

// Running state written back at the end of a block, except in the lanes that keep theirs.
inline M keepMask (D d, const float* keepState) { return hn::Ne (hn::LoadU (d, keepState), hn::Zero (d)); }

inline void storeState (V value, D d, M keep, float* state)
{
    hn::StoreU (hn::IfThenElse (keep, hn::LoadU (d, state), value), d, state);
}

// Every lane's ring over a whole block: push each sample, and read the two samples the Thiran step
// needs, delayInt and delayInt + 1 steps back, exactly as pushing and reading step by step would.
// Within the block those are the block's own earlier samples, so only the first rows read the
// ring (the sample j steps before row t < j sits at position + j - t) and, when every lane has the
// same delay, the rest are whole rows copied. The block is written into the ring afterwards.
inline void runRings (ThiranDelays& delays, const float* input, float* value1, float* value2, int numRows)
{
    const int firstLane = std::max (delays.firstLane, 0);
    const int endLane = std::min (delays.numLanes, laneCount);
    bool sameDelay = endLane > firstLane;
    for (int k = firstLane; k < endLane; ++k)
        sameDelay = sameDelay && delays.delayInt[k] == delays.delayInt[firstLane]
                    && delays.delayInt[k] + 2 <= delays.ringSize[k];

    int firstCopiedRow = numRows;

    if (sameDelay)
    {
        const int delay = delays.delayInt[firstLane];
        firstCopiedRow = std::min (delay + 1, numRows);
        const auto rowBytes = sizeof (float) * (size_t) laneCount;
        if (firstCopiedRow < numRows)
        {
            const auto count = (size_t) (numRows - firstCopiedRow);
            std::memcpy (value1 + firstCopiedRow * laneCount,
                         input + (firstCopiedRow - delay) * laneCount,
                         count * rowBytes);
            std::memcpy (value2 + firstCopiedRow * laneCount,
                         input + (firstCopiedRow - delay - 1) * laneCount,
                         count * rowBytes);
        }
    }

    for (int k = 0; k < laneCount; ++k)
    {
        if (k < firstLane || k >= endLane)
        {
            for (int t = 0; t < firstCopiedRow; ++t)
                value1[t * laneCount + k] = value2[t * laneCount + k] = 0.0f;
            continue;
        }

        float* __restrict ring = delays.ring[k];
        const int size = delays.ringSize[k];
        const int delay = delays.delayInt[k];
        int position = delays.position[k];

        if (delay + 2 <= size)
        {
            // The sample j steps before row t: the block's own row t - j, or the ring.
            const auto stepsBack = [&] (int t, int j)
            {
                if (t >= j)
                    return input[(t - j) * laneCount + k];
                const int index = position + j - t;
                return ring[index >= size ? index - size : index];
            };

            for (int t = 0; t < firstCopiedRow; ++t)
            {
                value1[t * laneCount + k] = stepsBack (t, delay);
                value2[t * laneCount + k] = stepsBack (t, delay + 1);
            }

            for (int t = 0; t < numRows; ++t)
            {
                ring[position] = input[t * laneCount + k];
                position = position == 0 ? size - 1 : position - 1;
            }
        }
        else
        {
            // A delay as long as the ring: the reads wrap onto the samples just written.
            for (int t = 0; t < numRows; ++t)
            {
                const int i = t * laneCount + k;
                ring[position] = input[i];
                value1[i] = ring[(position + delay) % size];
                value2[i] = ring[(position + delay + 1) % size];
                position = position == 0 ? size - 1 : position - 1;
            }
        }

        delays.position[k] = position;
    }
}

// The Thiran all-pass step of every lane over a block, from the values the rings returned;
// output may be value1.
inline void runThiranSteps (ThiranDelays& delays, const float* value1, const float* value2, float* output, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);

    HWY_ALIGN float states[laneCount] = {};
    std::copy_n (delays.state, laneCount, states);

    for (int g = 0; g < laneCount; g += n)
    {
        const auto isZero = hn::Ne (hn::LoadU (d, delays.fractionIsZero + g), hn::Zero (d));
        const auto alpha = hn::LoadU (d, delays.alpha + g);
        auto state = hn::LoadU (d, states + g);

        for (int t = 0; t < numRows; ++t)
        {
            const int i = t * laneCount + g;
            const auto v1 = hn::LoadU (d, value1 + i);
            state = hn::IfThenElse (isZero, v1, mulAdd (alpha, hn::Sub (v1, state), hn::LoadU (d, value2 + i)));
            hn::StoreU (state, d, output + i);
        }

        hn::StoreU (state, d, states + g);
    }

    for (int k = std::max (delays.firstLane, 0); k < std::min (delays.numLanes, laneCount); ++k)
        delays.state[k] = states[k];
}

// Element-wise passes over whole rows run on the widest vector: a lane's value never depends on
// its neighbours, so sixteen values at a time on AVX-512 give the same numbers as eight. What is
// left when the rows do not fill the last wide vector goes through the eight-lane one.
using DWide = hn::ScalableTag<float>;

template <typename Body>
inline void forEachVector (int numValues, Body&& body)
{
    const DWide wide;
    const auto wideLanes = (int) hn::Lanes (wide);
    int i = 0;

    if (wideLanes > laneCount)
        for (; i + wideLanes <= numValues; i += wideLanes)
            body (wide, i);

    const D narrow;
    for (; i < numValues; i += (int) hn::Lanes (narrow))
        body (narrow, i);
}

void LevelsDb (const float* rows, float* levels, int numRows)
{
    forEachVector (numRows * laneCount,
                   [&] (auto d, int i)
                   {
                       const auto floor = hn::Set (d, magnitudeFloor);
                       const auto magnitude = hn::Max (hn::Abs (hn::LoadU (d, rows + i)), floor);
                       hn::StoreU (hn::Mul (hn::Set (d, 20.0f), hn::Log10 (d, magnitude)), d, levels + i);
                   });
}

void Attenuate (const float* rows, float* attenuated, const float* attenuationDb, int numRows)
{
    forEachVector (numRows * laneCount,
                   [&] (auto d, int i)
                   {
                       const auto nepers =
                           hn::Mul (hn::Neg (hn::LoadU (d, attenuationDb + i)), hn::Set (d, decibelsToNepers));
                       hn::StoreU (hn::Mul (hn::LoadU (d, rows + i), hn::Exp (d, nepers)), d, attenuated + i);
                   });
}

void ApplyGainRamps (float* rows, const float* startGain, const float* increment, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);

    for (int g = 0; g < laneCount; g += n)
    {
        auto gain = hn::LoadU (d, startGain + g);
        const auto step = hn::LoadU (d, increment + g);

        for (int t = 0; t < numRows; ++t)
        {
            float* row = rows + t * laneCount + g;
            hn::StoreU (hn::Mul (hn::LoadU (d, row), gain), d, row);
            gain = hn::Add (gain, step);
        }
    }
}

void ApplyLinearRamps (float* rows, const float* startGain, const float* gainChange, float length, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);
    const auto lengthV = hn::Set (d, length);

    for (int g = 0; g < laneCount; g += n)
    {
        const auto start = hn::LoadU (d, startGain + g);
        const auto change = hn::LoadU (d, gainChange + g);

        for (int t = 0; t < numRows; ++t)
        {
            float* row = rows + t * laneCount + g;
            const auto gain = hn::Add (start, hn::Div (hn::Mul (hn::Set (d, (float) t), change), lengthV));
            hn::StoreU (hn::Mul (hn::LoadU (d, row), gain), d, row);
        }
    }
}

void MixTowards (float* rows, const float* target, const float* amount, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);

    for (int t = 0; t < numRows; ++t)
    {
        for (int g = 0; g < laneCount; g += n)
        {
            const int i = t * laneCount + g;
            const auto x = hn::LoadU (d, rows + i);
            hn::StoreU (mulAdd (hn::Sub (hn::LoadU (d, target + i), x), hn::LoadU (d, amount + g), x), d, rows + i);
        }
    }
}

void MixWet (float* rows, const float* wet, const float* wetAmount, const float* dryAmount, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);

    for (int t = 0; t < numRows; ++t)
    {
        for (int g = 0; g < laneCount; g += n)
        {
            const int i = t * laneCount + g;
            const auto wetPart = hn::Mul (hn::LoadU (d, wet + i), hn::LoadU (d, wetAmount + g));
            const auto dryPart = hn::Mul (hn::LoadU (d, rows + i), hn::LoadU (d, dryAmount + g));
            hn::StoreU (hn::Add (wetPart, dryPart), d, rows + i);
        }
    }
}

// juce::dsp::FastMathApproximations::tanh, term by term.
template <class DTag, class VType>
inline VType rationalTanh (DTag d, VType x)
{
    const auto x2 = hn::Mul (x, x);
    const auto numerator = hn::Mul (
        x,
        hn::Add (hn::Set (d, 135135.0f),
                 hn::Mul (x2, hn::Add (hn::Set (d, 17325.0f), hn::Mul (x2, hn::Add (hn::Set (d, 378.0f), x2))))));
    const auto denominator =
        hn::Add (hn::Set (d, 135135.0f),
                 hn::Mul (x2,
                          hn::Add (hn::Set (d, 62370.0f),
                                   hn::Mul (x2, hn::Add (hn::Set (d, 3150.0f), hn::Mul (hn::Set (d, 28.0f), x2))))));
    return hn::Div (numerator, denominator);
}

void Saturate (float* rows, const float* driveOffsetDb, int numRows)
{
    forEachVector (numRows * laneCount,
                   [&] (auto d, int i)
                   {
                       const auto drive =
                           hn::Exp (d, hn::Mul (hn::LoadU (d, driveOffsetDb + i), hn::Set (d, decibelsToNepers)));
                       const auto x = hn::LoadU (d, rows + i);
                       hn::StoreU (hn::Div (rationalTanh (d, hn::Mul (drive, x)), drive), d, rows + i);
                   });
}

// The soft-knee gain computer of every lane.
inline V gainComputer (V v, V slope, V kneeHalfWidth, V negativeKneeHalfWidth, V twiceKneeWidth)
{
    const auto intoKnee = hn::Add (v, kneeHalfWidth);
    const auto knee = hn::Div (hn::Mul (slope, hn::Mul (intoKnee, intoKnee)), twiceKneeWidth);
    const auto aboveOrKnee = hn::IfThenElse (hn::Gt (v, kneeHalfWidth), hn::Mul (slope, v), knee);
    return hn::IfThenElseZero (hn::Not (hn::Lt (v, negativeKneeHalfWidth)), aboveOrKnee);
}

// The compressor's settings for one vector of lanes, and the steps of its rule.
struct CompressorRule
{
    V depth, peakDecay, envelopeRelease, fastEnvelopeRelease, fastReleaseAbove, envelopeFloor, smoothing;
    V gateRelease, maxReduction, bleed, attack, release, kneeHalfWidth, negativeKneeHalfWidth, twiceKneeWidth;
    V slope, offset2, offset3, gateThreshold, gateFloor;
    M gateEnabled, slopeAboveTenth;

    CompressorRule (D d, const CompressorLanes& c, int o)
    {
        depth = hn::LoadU (d, c.depthDb + o);
        peakDecay = hn::LoadU (d, c.peakDecayDb + o);
        envelopeRelease = hn::LoadU (d, c.envelopeReleaseDb + o);
        fastEnvelopeRelease = hn::LoadU (d, c.fastEnvelopeReleaseDb + o);
        fastReleaseAbove = hn::LoadU (d, c.fastReleaseAboveDb + o);
        envelopeFloor = hn::LoadU (d, c.envelopeFloorDb + o);
        smoothing = hn::LoadU (d, c.levelSmoothing + o);
        gateRelease = hn::LoadU (d, c.gateReleaseCoefficient + o);
        maxReduction = hn::LoadU (d, c.maxReductionDb + o);
        bleed = hn::LoadU (d, c.reductionBleed + o);
        attack = hn::LoadU (d, c.attackCoefficient + o);
        release = hn::LoadU (d, c.releaseCoefficient + o);
        kneeHalfWidth = hn::LoadU (d, c.kneeHalfWidthDb + o);
        negativeKneeHalfWidth = hn::Neg (kneeHalfWidth);
        twiceKneeWidth = hn::Mul (hn::Set (d, 2.0f), hn::LoadU (d, c.kneeWidthDb + o));
        slope = hn::LoadU (d, c.slope + o);
        offset2 = hn::LoadU (d, c.stageOffset2Db + o);
        offset3 = hn::LoadU (d, c.stageOffset3Db + o);
        gateThreshold = hn::LoadU (d, c.gateThresholdDb + o);
        gateFloor = hn::LoadU (d, c.gateFloorDb + o);
        gateEnabled = hn::Ne (hn::LoadU (d, c.gateEnabled + o), hn::Zero (d));
        slopeAboveTenth = hn::Gt (slope, hn::Set (d, 0.1f));
    }

    V smoothedLevel (V slowLevel, V overThreshold) const
    {
        return mulAdd (hn::Sub (overThreshold, slowLevel), smoothing, slowLevel);
    }

    // The three chained gain computers: the reduction the delayed peak asks for.
    V targetReduction (D d, V delayedPeak, V slowLevel) const
    {
        const auto threeTenths = hn::Set (d, 0.3f);
        const auto x = hn::Sub (delayedPeak, slowLevel);
        const auto y1 = gainComputer (x, slope, kneeHalfWidth, negativeKneeHalfWidth, twiceKneeWidth);
        const auto x2 = hn::Sub (hn::Sub (x, hn::Mul (threeTenths, y1)), offset2);
        const auto y2 = gainComputer (x2, slope, kneeHalfWidth, negativeKneeHalfWidth, twiceKneeWidth);
        const auto x3 = hn::Sub (hn::Sub (x, offset3), hn::Mul (threeTenths, hn::Add (y1, y2)));
        const auto y3 = gainComputer (x3, slope, kneeHalfWidth, negativeKneeHalfWidth, twiceKneeWidth);
        return hn::Add (hn::Add (y1, y2), y3);
    }

    V followTarget (V reduction, V target) const
    {
        const auto coefficient = hn::IfThenElse (hn::Gt (target, reduction), attack, release);
        return mulAdd (hn::Sub (target, reduction), coefficient, reduction);
    }

    // Reduction beyond the maximum bleeds away, and the slow level rises by what it stood for.
    // Only lanes in `over` change.
    void bleedExcess (D d, M over, V& reduction, V& slowLevel) const
    {
        const auto excess = hn::Mul (hn::Sub (reduction, maxReduction), bleed);
        const auto levelShift =
            hn::IfThenElse (slopeAboveTenth, hn::Div (excess, slope), hn::Mul (excess, hn::Set (d, 10.0f)));
        slowLevel = hn::IfThenElse (over, hn::Add (slowLevel, levelShift), slowLevel);
        auto bled = hn::Sub (reduction, excess);
        bled = hn::IfThenElse (hn::Lt (bled, hn::Zero (d)), hn::Zero (d), bled);
        reduction = hn::IfThenElse (over, bled, reduction);
    }
};

// The compressor's rule for one row is a single chain: the slow level feeds the three gain
// computers, they feed the reduction, and the reduction may move the next row's slow level. That
// chain is over a hundred cycles long while the arithmetic is a few dozen instructions, so the
// rule is split into passes that each carry only a short chain from row to row:
//   1. peak and over-threshold envelopes (they never look at the slow level), the detector delay;
//   2. per stretch of rows: the slow level as if no reduction bleeds, then every row's target
//      (independent rows, so they overlap), then the reduction; a row where the reduction goes
//      over its maximum moves the slow level, and the stretch restarts after it;
//   3. the gate, from the slow levels now known.
// Every value is computed by the same operations as in one chain, so the results are the same.
// Right after a bleeding row the next rows usually bleed too, so they go one at a time for a while
// instead of restarting a stretch for each.
constexpr int speculativeRows = 32;
constexpr int serialRowsAfterBleed = 16;

void RunCompressor (CompressorLanes& c, const float* levels, float* attenuationDb, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);
    const auto levelFloor = hn::Set (d, levelFloorDb);

    const int size = numRows * laneCount;
    float* overThresholdRows = c.workRows;
    float* delayedPeakRows = c.workRows + size;
    float* peakOrTargetRows = c.workRows + 2 * size;
    float* value2OrReductionRows = c.workRows + 3 * size;
    float* slowLevelRows = c.workRows + 4 * size;

    // Pass 1: the peak and over-threshold envelopes, then the detector delay of the peaks.
    for (int g = 0; g < laneCount; g += n)
    {
        const CompressorRule rule (d, c, g);
        auto peak = hn::LoadU (d, c.peakLevelDb + g);
        auto overThreshold = hn::LoadU (d, c.overThresholdDb + g);

        for (int t = 0; t < numRows; ++t)
        {
            const int i = t * laneCount + g;
            const auto level = hn::LoadU (d, levels + i);

            peak = hn::IfThenElse (hn::Ge (level, peak), level, hn::Sub (peak, rule.peakDecay));
            peak = hn::Max (peak, levelFloor);

            const auto peakOverDepth = hn::Sub (peak, rule.depth);
            auto falling = hn::Sub (overThreshold,
                                    hn::IfThenElse (hn::Gt (overThreshold, rule.fastReleaseAbove),
                                                    rule.fastEnvelopeRelease,
                                                    rule.envelopeRelease));
            falling = hn::IfThenElse (hn::Lt (falling, rule.envelopeFloor), rule.envelopeFloor, falling);
            overThreshold = hn::IfThenElse (hn::Ge (peakOverDepth, overThreshold), peakOverDepth, falling);

            hn::StoreU (peak, d, peakOrTargetRows + i);
            hn::StoreU (overThreshold, d, overThresholdRows + i);
        }

        storeState (peak, d, keepMask (d, c.keepState + g), c.peakLevelDb + g);
        storeState (overThreshold, d, keepMask (d, c.keepState + g), c.overThresholdDb + g);
    }

    runRings (c.detector, peakOrTargetRows, delayedPeakRows, value2OrReductionRows, numRows);
    runThiranSteps (c.detector, delayedPeakRows, value2OrReductionRows, delayedPeakRows, numRows);

    // Pass 2: slow level, targets and reduction.
    float* targetRows = peakOrTargetRows;
    float* reductionRows = value2OrReductionRows;

    for (int g = 0; g < laneCount; g += n)
    {
        const CompressorRule rule (d, c, g);
        auto slowLevel = hn::LoadU (d, c.slowLevelDb + g);
        auto reduction = hn::LoadU (d, c.reductionDb + g);
        int serialRows = 0;
        int t = 0;

        while (t < numRows)
        {
            if (serialRows > 0)
            {
                const int i = t * laneCount + g;
                const auto smoothed = rule.smoothedLevel (slowLevel, hn::LoadU (d, overThresholdRows + i));
                hn::StoreU (smoothed, d, slowLevelRows + i);
                reduction = rule.followTarget (reduction,
                                               rule.targetReduction (d, hn::LoadU (d, delayedPeakRows + i), smoothed));
                slowLevel = smoothed;

                const auto over = hn::Gt (reduction, rule.maxReduction);
                if (hn::AllFalse (d, over))
                {
                    --serialRows;
                }
                else
                {
                    rule.bleedExcess (d, over, reduction, slowLevel);
                    serialRows = serialRowsAfterBleed;
                }

                hn::StoreU (reduction, d, reductionRows + i);
                ++t;
                continue;
            }

            const int end = std::min (t + speculativeRows, numRows);
            auto smoothed = slowLevel;

            for (int u = t; u < end; ++u)
            {
                const int i = u * laneCount + g;
                smoothed = rule.smoothedLevel (smoothed, hn::LoadU (d, overThresholdRows + i));
                hn::StoreU (smoothed, d, slowLevelRows + i);
            }

            for (int u = t; u < end; ++u)
            {
                const int i = u * laneCount + g;
                const auto target =
                    rule.targetReduction (d, hn::LoadU (d, delayedPeakRows + i), hn::LoadU (d, slowLevelRows + i));
                hn::StoreU (target, d, targetRows + i);
            }

            int u = t;
            for (; u < end; ++u)
            {
                const int i = u * laneCount + g;
                reduction = rule.followTarget (reduction, hn::LoadU (d, targetRows + i));
                const auto over = hn::Gt (reduction, rule.maxReduction);

                if (! hn::AllFalse (d, over))
                {
                    slowLevel = hn::LoadU (d, slowLevelRows + i);
                    rule.bleedExcess (d, over, reduction, slowLevel);
                    hn::StoreU (reduction, d, reductionRows + i);
                    serialRows = serialRowsAfterBleed;
                    break;
                }

                hn::StoreU (reduction, d, reductionRows + i);
            }

            if (u == end)
                slowLevel = smoothed;

            t = std::min (u + 1, end);
        }

        storeState (slowLevel, d, keepMask (d, c.keepState + g), c.slowLevelDb + g);
        storeState (reduction, d, keepMask (d, c.keepState + g), c.reductionDb + g);
    }

    // Pass 3: the gate, and the attenuation of every row.
    for (int g = 0; g < laneCount; g += n)
    {
        const CompressorRule rule (d, c, g);
        auto gate = hn::LoadU (d, c.gateReductionDb + g);

        for (int t = 0; t < numRows; ++t)
        {
            const int i = t * laneCount + g;
            const auto level = hn::LoadU (d, levels + i);
            const auto slowLevel = hn::LoadU (d, slowLevelRows + i);
            const auto closes = hn::And (rule.gateEnabled,
                                         hn::Gt (hn::Sub (hn::Add (slowLevel, rule.depth), rule.gateThreshold), level));
            gate = hn::IfThenElse (closes,
                                   mulAdd (hn::Sub (rule.gateFloor, gate), rule.attack, gate),
                                   hn::Sub (gate, hn::Mul (gate, rule.gateRelease)));
            hn::StoreU (hn::Add (hn::LoadU (d, reductionRows + i), gate), d, attenuationDb + i);
        }

        storeState (gate, d, keepMask (d, c.keepState + g), c.gateReductionDb + g);
    }
}

void TrackSaturation (SaturationTrackerLanes& s, float* levelOrOffsetDb, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);
    const auto levelFloor = hn::Set (d, levelFloorDb);
    const auto heldFloor = hn::Set (d, satHeldLevelFloorDb);
    const auto zero = hn::Zero (d);

    for (int g = 0; g < laneCount; g += n)
    {
        const auto attack = hn::LoadU (d, s.attack + g);
        const auto keep = hn::LoadU (d, s.keep + g);
        const auto envelopeRelease = hn::LoadU (d, s.envelopeRelease + g);
        const auto heldRelease = hn::LoadU (d, s.heldRelease + g);
        const auto driveSmoothing = hn::LoadU (d, s.driveSmoothing + g);
        const auto driveDb = hn::LoadU (d, s.driveDb + g);
        const auto mayFall = hn::Ne (hn::LoadU (d, s.heldLevelMayFall + g), zero);

        auto envelope = hn::LoadU (d, s.envelopeDb + g);
        auto held = hn::LoadU (d, s.heldLevelDb + g);
        auto driveLevel = hn::LoadU (d, s.driveLevelDb + g);

        for (int t = 0; t < numRows; ++t)
        {
            float* slot = levelOrOffsetDb + t * laneCount + g;
            const auto level = hn::LoadU (d, slot);

            envelope = hn::IfThenElse (hn::Ge (level, envelope),
                                       hn::Add (hn::Mul (envelope, keep), hn::Mul (level, attack)),
                                       hn::Sub (envelope, envelopeRelease));
            envelope = hn::Max (envelope, levelFloor);

            const auto rises = hn::Ge (envelope, held);
            driveLevel = hn::IfThenElse (rises, hn::Add (driveLevel, hn::Sub (envelope, held)), driveLevel);
            held = hn::IfThenElse (rises, envelope, hn::IfThenElse (mayFall, hn::Sub (held, heldRelease), held));
            held = hn::Max (held, heldFloor);

            driveLevel = hn::IfThenElse (hn::Gt (held, driveLevel),
                                         mulAdd (hn::Sub (held, driveLevel), driveSmoothing, driveLevel),
                                         held);

            hn::StoreU (hn::Sub (driveDb, driveLevel), d, slot);
        }

        storeState (envelope, d, keepMask (d, s.keepState + g), s.envelopeDb + g);
        storeState (held, d, keepMask (d, s.keepState + g), s.heldLevelDb + g);
        storeState (driveLevel, d, keepMask (d, s.keepState + g), s.driveLevelDb + g);
    }
}

// One chain of first-order all-pass sections of juce's polyphase half-band filter.
inline V allpassChain (D d, V input, const float* coefficients, float* state, int first, int last, int g)
{
    for (int i = first; i < last; ++i)
    {
        const auto alpha = hn::Set (d, coefficients[i]);
        float* slot = state + i * laneCount + g;
        const auto output = mulAdd (alpha, input, hn::LoadU (d, slot));
        hn::StoreU (hn::Sub (input, hn::Mul (alpha, output)), d, slot);
        input = output;
    }

    return input;
}

// juce snaps the all-pass states to zero after every block so that silence ends in exact zeros.
inline void snapStatesToZero (float* state, int numCoefficients)
{
    for (int i = 0; i < numCoefficients * laneCount; ++i)
        if (! (state[i] < -1.0e-8f || state[i] > 1.0e-8f))
            state[i] = 0.0f;
}

void UpsampleTwoTimes (const HalfBandLanes& stage, const float* input, float* output, int numInputRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);
    const int numStages = stage.numCoefficients;
    const int directStages = numStages - numStages / 2;

    for (int g = 0; g < laneCount; g += n)
    {
        for (int t = 0; t < numInputRows; ++t)
        {
            const auto x = hn::LoadU (d, input + t * laneCount + g);
            const auto direct = allpassChain (d, x, stage.coefficients, stage.state, 0, directStages, g);
            const auto delayed = allpassChain (d, x, stage.coefficients, stage.state, directStages, numStages, g);
            hn::StoreU (direct, d, output + (2 * t) * laneCount + g);
            hn::StoreU (delayed, d, output + (2 * t + 1) * laneCount + g);
        }
    }

    snapStatesToZero (stage.state, numStages);
}

void DownsampleTwoTimes (const HalfBandLanes& stage, const float* input, float* output, int numOutputRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);
    const int numStages = stage.numCoefficients;
    const int directStages = numStages - numStages / 2;
    const auto half = hn::Set (d, 0.5f);

    for (int g = 0; g < laneCount; g += n)
    {
        auto delay = hn::LoadU (d, stage.delay + g);

        for (int t = 0; t < numOutputRows; ++t)
        {
            const auto even = hn::LoadU (d, input + (2 * t) * laneCount + g);
            const auto odd = hn::LoadU (d, input + (2 * t + 1) * laneCount + g);
            const auto direct = allpassChain (d, even, stage.coefficients, stage.state, 0, directStages, g);
            const auto delayed = allpassChain (d, odd, stage.coefficients, stage.state, directStages, numStages, g);
            hn::StoreU (hn::Mul (hn::Add (delay, direct), half), d, output + t * laneCount + g);
            delay = delayed;
        }

        hn::StoreU (delay, d, stage.delay + g);
    }

    snapStatesToZero (stage.state, numStages);
}

void DelayRows (ThiranDelays& delays, float* rows, float* workRows, int numRows)
{
    float* value1 = workRows;
    float* value2 = workRows + numRows * laneCount;
    runRings (delays, rows, value1, value2, numRows);
    runThiranSteps (delays, value1, value2, rows, numRows);
}
} // namespace vandrel::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel::lanes
{
HWY_EXPORT (LevelsDb);
HWY_EXPORT (Attenuate);
HWY_EXPORT (ApplyGainRamps);
HWY_EXPORT (ApplyLinearRamps);
HWY_EXPORT (MixTowards);
HWY_EXPORT (MixWet);
HWY_EXPORT (Saturate);
HWY_EXPORT (RunCompressor);
HWY_EXPORT (TrackSaturation);
HWY_EXPORT (UpsampleTwoTimes);
HWY_EXPORT (DownsampleTwoTimes);
HWY_EXPORT (DelayRows);

void levelsDb (const float* rows, float* levels, int numRows)
{
    HWY_DYNAMIC_DISPATCH (LevelsDb) (rows, levels, numRows);
}

void attenuate (const float* rows, float* attenuated, const float* attenuationDb, int numRows)
{
    HWY_DYNAMIC_DISPATCH (Attenuate) (rows, attenuated, attenuationDb, numRows);
}

void applyGainRamps (float* rows, const float* startGain, const float* increment, int numRows)
{
    HWY_DYNAMIC_DISPATCH (ApplyGainRamps) (rows, startGain, increment, numRows);
}

void applyLinearRamps (float* rows, const float* startGain, const float* gainChange, float length, int numRows)
{
    HWY_DYNAMIC_DISPATCH (ApplyLinearRamps) (rows, startGain, gainChange, length, numRows);
}

void mixTowards (float* rows, const float* target, const float* amount, int numRows)
{
    HWY_DYNAMIC_DISPATCH (MixTowards) (rows, target, amount, numRows);
}

void mixWet (float* rows, const float* wet, const float* wetAmount, const float* dryAmount, int numRows)
{
    HWY_DYNAMIC_DISPATCH (MixWet) (rows, wet, wetAmount, dryAmount, numRows);
}

void saturate (float* rows, const float* driveOffsetDb, int numRows)
{
    HWY_DYNAMIC_DISPATCH (Saturate) (rows, driveOffsetDb, numRows);
}

void runCompressor (CompressorLanes& lanes, const float* levels, float* attenuationDb, int numRows)
{
    HWY_DYNAMIC_DISPATCH (RunCompressor) (lanes, levels, attenuationDb, numRows);
}

void trackSaturation (SaturationTrackerLanes& lanes, float* levelOrOffsetDb, int numRows)
{
    HWY_DYNAMIC_DISPATCH (TrackSaturation) (lanes, levelOrOffsetDb, numRows);
}

void upsampleTwoTimes (const HalfBandLanes& stage, const float* input, float* output, int numInputRows)
{
    HWY_DYNAMIC_DISPATCH (UpsampleTwoTimes) (stage, input, output, numInputRows);
}

void downsampleTwoTimes (const HalfBandLanes& stage, const float* input, float* output, int numOutputRows)
{
    HWY_DYNAMIC_DISPATCH (DownsampleTwoTimes) (stage, input, output, numOutputRows);
}

void delayRows (ThiranDelays& delays, float* rows, float* workRows, int numRows)
{
    HWY_DYNAMIC_DISPATCH (DelayRows) (delays, rows, workRows, numRows);
}

// interleave and deinterleave: BandLaneTranspose.cpp.
} // namespace vandrel::lanes
#endif
