// Compiled once per instruction set by Highway's foreach_target; the best one is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/BandLaneKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "dsp/BandLaneKernels.h"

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

// Explicit multiply and add, never fused, so every lane rounds as the scalar code does.
inline V mulAdd (V a, V b, V c) { return hn::Add (hn::Mul (a, b), c); }

// One push and the two reads of every lane's ring (scalar: each lane has its own ring and delay).
inline void ringStep (ThiranDelays& delays, const float* input, float* value1, float* value2)
{
    for (int k = 0; k < delays.numLanes; ++k)
    {
        float* ring = delays.ring[k];
        const int size = delays.ringSize[k];
        int& position = *delays.position[k];

        ring[position] = input[k];
        int index1 = position + delays.delayInt[k];
        int index2 = index1 + 1;

        if (index2 >= size)
        {
            index1 %= size;
            index2 %= size;
        }

        value1[k] = ring[index1];
        value2[k] = ring[index2];
        position = position == 0 ? size - 1 : position - 1;
    }

    for (int k = delays.numLanes; k < laneCount; ++k)
        value1[k] = value2[k] = 0.0f;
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

void Attenuate (float* rows, const float* attenuationDb, int numRows)
{
    forEachVector (numRows * laneCount,
                   [&] (auto d, int i)
                   {
                       const auto nepers =
                           hn::Mul (hn::Neg (hn::LoadU (d, attenuationDb + i)), hn::Set (d, decibelsToNepers));
                       hn::StoreU (hn::Mul (hn::LoadU (d, rows + i), hn::Exp (d, nepers)), d, rows + i);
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

void RunCompressor (CompressorLanes& c, const float* levels, float* attenuationDb, int numRows)
{
    const D d;
    constexpr int maxGroups = laneCount / (int) hn::MaxLanes (D());
    const auto n = (int) hn::Lanes (d);
    const int groups = laneCount / n;

    struct Group
    {
        V depth, peakDecay, envelopeRelease, fastEnvelopeRelease, fastReleaseAbove, envelopeFloor, smoothing;
        V gateRelease, maxReduction, bleed, attack, release, kneeHalfWidth, negativeKneeHalfWidth, twiceKneeWidth;
        V slope, offset2, offset3, gateThreshold, gateFloor, alpha, inverseSlope;
        M gateEnabled, fractionIsZero, slopeAboveTenth;
        V peak, overThreshold, slowLevel, reduction, gate, thiranState;
    };

    Group lanes[maxGroups];
    const auto zero = hn::Zero (d);

    for (int g = 0; g < groups; ++g)
    {
        auto& l = lanes[g];
        const int o = g * n;
        l.depth = hn::LoadU (d, c.depthDb + o);
        l.peakDecay = hn::LoadU (d, c.peakDecayDb + o);
        l.envelopeRelease = hn::LoadU (d, c.envelopeReleaseDb + o);
        l.fastEnvelopeRelease = hn::LoadU (d, c.fastEnvelopeReleaseDb + o);
        l.fastReleaseAbove = hn::LoadU (d, c.fastReleaseAboveDb + o);
        l.envelopeFloor = hn::LoadU (d, c.envelopeFloorDb + o);
        l.smoothing = hn::LoadU (d, c.levelSmoothing + o);
        l.gateRelease = hn::LoadU (d, c.gateReleaseCoefficient + o);
        l.maxReduction = hn::LoadU (d, c.maxReductionDb + o);
        l.bleed = hn::LoadU (d, c.reductionBleed + o);
        l.attack = hn::LoadU (d, c.attackCoefficient + o);
        l.release = hn::LoadU (d, c.releaseCoefficient + o);
        l.kneeHalfWidth = hn::LoadU (d, c.kneeHalfWidthDb + o);
        l.negativeKneeHalfWidth = hn::Neg (l.kneeHalfWidth);
        l.twiceKneeWidth = hn::Mul (hn::Set (d, 2.0f), hn::LoadU (d, c.kneeWidthDb + o));
        l.slope = hn::LoadU (d, c.slope + o);
        l.offset2 = hn::LoadU (d, c.stageOffset2Db + o);
        l.offset3 = hn::LoadU (d, c.stageOffset3Db + o);
        l.gateThreshold = hn::LoadU (d, c.gateThresholdDb + o);
        l.gateFloor = hn::LoadU (d, c.gateFloorDb + o);
        l.alpha = hn::LoadU (d, c.detector.alpha + o);
        l.gateEnabled = hn::Ne (hn::LoadU (d, c.gateEnabled + o), zero);
        l.fractionIsZero = hn::Ne (hn::LoadU (d, c.detector.fractionIsZero + o), zero);
        l.slopeAboveTenth = hn::Gt (l.slope, hn::Set (d, 0.1f));
        l.peak = hn::LoadU (d, c.peakLevelDb + o);
        l.overThreshold = hn::LoadU (d, c.overThresholdDb + o);
        l.slowLevel = hn::LoadU (d, c.slowLevelDb + o);
        l.reduction = hn::LoadU (d, c.reductionDb + o);
        l.gate = hn::LoadU (d, c.gateReductionDb + o);

        float thiranStates[laneCount] = {};
        for (int k = 0; k < c.detector.numLanes; ++k)
            thiranStates[k] = *c.detector.state[k];
        l.thiranState = hn::LoadU (d, thiranStates + o);
    }

    const auto levelFloor = hn::Set (d, levelFloorDb);
    const auto threeTenths = hn::Set (d, 0.3f);
    const auto ten = hn::Set (d, 10.0f);

    HWY_ALIGN float peaks[laneCount];
    HWY_ALIGN float value1[laneCount];
    HWY_ALIGN float value2[laneCount];

    for (int t = 0; t < numRows; ++t)
    {
        const float* levelRow = levels + t * laneCount;

        for (int g = 0; g < groups; ++g)
        {
            auto& l = lanes[g];
            const auto level = hn::LoadU (d, levelRow + g * n);

            l.peak = hn::IfThenElse (hn::Ge (level, l.peak), level, hn::Sub (l.peak, l.peakDecay));
            l.peak = hn::Max (l.peak, levelFloor);

            const auto peakOverDepth = hn::Sub (l.peak, l.depth);
            auto falling = hn::Sub (l.overThreshold,
                                    hn::IfThenElse (hn::Gt (l.overThreshold, l.fastReleaseAbove),
                                                    l.fastEnvelopeRelease,
                                                    l.envelopeRelease));
            falling = hn::IfThenElse (hn::Lt (falling, l.envelopeFloor), l.envelopeFloor, falling);
            l.overThreshold = hn::IfThenElse (hn::Ge (peakOverDepth, l.overThreshold), peakOverDepth, falling);

            l.slowLevel = mulAdd (hn::Sub (l.overThreshold, l.slowLevel), l.smoothing, l.slowLevel);

            const auto closes =
                hn::And (l.gateEnabled, hn::Gt (hn::Sub (hn::Add (l.slowLevel, l.depth), l.gateThreshold), level));
            l.gate = hn::IfThenElse (closes,
                                     mulAdd (hn::Sub (l.gateFloor, l.gate), l.attack, l.gate),
                                     hn::Sub (l.gate, hn::Mul (l.gate, l.gateRelease)));

            hn::StoreU (l.peak, d, peaks + g * n);
        }

        ringStep (c.detector, peaks, value1, value2);

        for (int g = 0; g < groups; ++g)
        {
            auto& l = lanes[g];
            const auto v1 = hn::LoadU (d, value1 + g * n);
            const auto v2 = hn::LoadU (d, value2 + g * n);
            const auto delayedPeak =
                hn::IfThenElse (l.fractionIsZero, v1, mulAdd (l.alpha, hn::Sub (v1, l.thiranState), v2));
            l.thiranState = delayedPeak;

            const auto x = hn::Sub (delayedPeak, l.slowLevel);
            const auto y1 = gainComputer (x, l.slope, l.kneeHalfWidth, l.negativeKneeHalfWidth, l.twiceKneeWidth);
            const auto x2 = hn::Sub (hn::Sub (x, hn::Mul (threeTenths, y1)), l.offset2);
            const auto y2 = gainComputer (x2, l.slope, l.kneeHalfWidth, l.negativeKneeHalfWidth, l.twiceKneeWidth);
            const auto x3 = hn::Sub (hn::Sub (x, l.offset3), hn::Mul (threeTenths, hn::Add (y1, y2)));
            const auto y3 = gainComputer (x3, l.slope, l.kneeHalfWidth, l.negativeKneeHalfWidth, l.twiceKneeWidth);
            const auto target = hn::Add (hn::Add (y1, y2), y3);

            const auto coefficient = hn::IfThenElse (hn::Gt (target, l.reduction), l.attack, l.release);
            l.reduction = mulAdd (hn::Sub (target, l.reduction), coefficient, l.reduction);

            const auto over = hn::Gt (l.reduction, l.maxReduction);
            const auto excess = hn::Mul (hn::Sub (l.reduction, l.maxReduction), l.bleed);
            const auto levelShift =
                hn::IfThenElse (l.slopeAboveTenth, hn::Div (excess, l.slope), hn::Mul (excess, ten));
            l.slowLevel = hn::IfThenElse (over, hn::Add (l.slowLevel, levelShift), l.slowLevel);
            auto bled = hn::Sub (l.reduction, excess);
            bled = hn::IfThenElse (hn::Lt (bled, zero), zero, bled);
            l.reduction = hn::IfThenElse (over, bled, l.reduction);

            hn::StoreU (hn::Add (l.reduction, l.gate), d, attenuationDb + t * laneCount + g * n);
        }
    }

    HWY_ALIGN float thiranStates[laneCount];

    for (int g = 0; g < groups; ++g)
    {
        const auto& l = lanes[g];
        const int o = g * n;
        hn::StoreU (l.peak, d, c.peakLevelDb + o);
        hn::StoreU (l.overThreshold, d, c.overThresholdDb + o);
        hn::StoreU (l.slowLevel, d, c.slowLevelDb + o);
        hn::StoreU (l.reduction, d, c.reductionDb + o);
        hn::StoreU (l.gate, d, c.gateReductionDb + o);
        hn::StoreU (l.thiranState, d, thiranStates + o);
    }

    for (int k = 0; k < c.detector.numLanes; ++k)
        *c.detector.state[k] = thiranStates[k];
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

        hn::StoreU (envelope, d, s.envelopeDb + g);
        hn::StoreU (held, d, s.heldLevelDb + g);
        hn::StoreU (driveLevel, d, s.driveLevelDb + g);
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

void DelayRows (ThiranDelays& delays, float* rows, int numRows)
{
    const D d;
    const auto n = (int) hn::Lanes (d);

    HWY_ALIGN float states[laneCount] = {};
    for (int k = 0; k < delays.numLanes; ++k)
        states[k] = *delays.state[k];

    HWY_ALIGN float value1[laneCount];
    HWY_ALIGN float value2[laneCount];

    for (int t = 0; t < numRows; ++t)
    {
        float* row = rows + t * laneCount;
        ringStep (delays, row, value1, value2);

        for (int g = 0; g < laneCount; g += n)
        {
            const auto v1 = hn::LoadU (d, value1 + g);
            const auto v2 = hn::LoadU (d, value2 + g);
            const auto isZero = hn::Ne (hn::LoadU (d, delays.fractionIsZero + g), hn::Zero (d));
            const auto output =
                hn::IfThenElse (isZero,
                                v1,
                                mulAdd (hn::LoadU (d, delays.alpha + g), hn::Sub (v1, hn::LoadU (d, states + g)), v2));
            hn::StoreU (output, d, states + g);
            hn::StoreU (output, d, row + g);
        }
    }

    for (int k = 0; k < delays.numLanes; ++k)
        *delays.state[k] = states[k];
}
} // namespace vandrel::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <algorithm>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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

void attenuate (float* rows, const float* attenuationDb, int numRows)
{
    HWY_DYNAMIC_DISPATCH (Attenuate) (rows, attenuationDb, numRows);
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

void delayRows (ThiranDelays& delays, float* rows, int numRows)
{
    HWY_DYNAMIC_DISPATCH (DelayRows) (delays, rows, numRows);
}

// One signal at a time, through local pointers: with the pointer table read inside the loop the
// compiler reloaded it for every sample, as a store might have changed it.
void interleave (const float* const* signals, int numSignals, float* rows, int numRows)
{
    for (int k = 0; k < laneCount; ++k)
    {
        float* __restrict lane = rows + k;
        if (k < numSignals)
        {
            const float* __restrict signal = signals[k];
            for (int t = 0; t < numRows; ++t)
                lane[t * laneCount] = signal[t];
        }
        else
        {
            for (int t = 0; t < numRows; ++t)
                lane[t * laneCount] = 0.0f;
        }
    }
}

void deinterleave (const float* rows, float* const* signals, int numSignals, int numRows)
{
    int start = 0;

#if defined(__SSE2__)
    // Four rows at a time: each half of them, transposed, is four samples of four lanes.
    for (; start + 4 <= numRows; start += 4)
    {
        const float* row = rows + start * laneCount;

        for (int first = 0; first < numSignals; first += 4)
        {
            auto a = _mm_loadu_ps (row + first);
            auto b = _mm_loadu_ps (row + laneCount + first);
            auto c = _mm_loadu_ps (row + 2 * laneCount + first);
            auto d = _mm_loadu_ps (row + 3 * laneCount + first);
            _MM_TRANSPOSE4_PS (a, b, c, d);

            const __m128 columns[] = { a, b, c, d };
            const auto last = std::min (first + 4, numSignals);
            for (int k = first; k < last; ++k)
                _mm_storeu_ps (signals[k] + start, columns[k - first]);
        }
    }
#endif

    for (int k = 0; k < numSignals; ++k)
    {
        const float* __restrict lane = rows + k;
        float* __restrict signal = signals[k];
        for (int t = start; t < numRows; ++t)
            signal[t] = lane[t * laneCount];
    }
}
} // namespace vandrel::lanes
#endif
