#pragma once

#include <cstdint>

// The inner loops of the band processors, written once for eight bands in lockstep.
//
// Every band processor runs the same code on its own signal, and most of that code is a chain of
// recursions (peak, envelopes, smoothing, gain reduction, oversampling filters) whose every step waits
// for the previous one. One band alone leaves the processor idle between the steps of its chain; eight
// bands side by side, one per SIMD lane, fill those gaps and cost about what one band cost before.
//
// Signals are interleaved in rows: sample t of lane k sits at rows[t * laneCount + k]. Per-lane values
// (coefficients, states) are arrays of laneCount floats. Each lane computes what the scalar code
// computes for one band, in the same order of operations, except where a function says otherwise
// (the logarithm and exponential come from Highway's vector maths, within a few units in the last
// place of the standard library's). These kernels may fuse a multiply and the add that follows it,
// which shortens the recursions' chains; results then differ from machine to machine in the last bits
// only. How they are vectorised and where fusing is allowed: dsp/SimdPolicy.h.
namespace vandrel::lanes
{
constexpr int laneCount = 8;

// A Thiran all-pass fractional delay for each lane, each on the lane's own ring of samples, with the
// arithmetic and ring positions of juce::dsp::DelayLine<float, Thiran> (push, then pop).
struct ThiranDelays
{
    float* ring[laneCount] {};
    int ringSize[laneCount] {};
    int position[laneCount] {};
    float state[laneCount] {};
    int delayInt[laneCount] {};
    float alpha[laneCount] {};
    float fractionIsZero[laneCount] {}; // 1 where the fraction is exactly 0: the output is the sample itself
    // Lanes before firstLane and from numLanes on read zeros and keep their ring and state.
    int firstLane = 0;
    int numLanes = 0;

    // juce's setDelay for one lane: clamped to the ring, a fraction below 0.618 borrows one sample.
    void setDelay (int lane, float delaySamples) noexcept;
    // Empties one lane's ring and state.
    void clear (int lane) noexcept;
};

// The compressor and gate of every lane (compressorTwin in tests/dsp/BandLaneKernelTwinsTest.cpp is the
// scalar rule for one lane).
struct CompressorLanes
{
    // Settings and constants of the block.
    float depthDb[laneCount], peakDecayDb[laneCount], envelopeReleaseDb[laneCount], fastEnvelopeReleaseDb[laneCount];
    float fastReleaseAboveDb[laneCount], envelopeFloorDb[laneCount], levelSmoothing[laneCount];
    float gateReleaseCoefficient[laneCount], maxReductionDb[laneCount], reductionBleed[laneCount];
    float attackCoefficient[laneCount], releaseCoefficient[laneCount];
    float kneeHalfWidthDb[laneCount], kneeWidthDb[laneCount], slope[laneCount];
    float stageOffset2Db[laneCount], stageOffset3Db[laneCount];
    float gateEnabled[laneCount], gateThresholdDb[laneCount], gateFloorDb[laneCount];

    // Running state, read at the start and written back at the end.
    float peakLevelDb[laneCount], overThresholdDb[laneCount], slowLevelDb[laneCount];
    float reductionDb[laneCount], gateReductionDb[laneCount];

    // Non-zero for lanes whose state stays as it is (bands not processed in this block).
    float keepState[laneCount];

    ThiranDelays detector;

    // Room for compressorWorkRowCount rows of laneCount values per row of the block.
    float* workRows = nullptr;
};

constexpr int compressorWorkRowCount = 5;

// The envelope, held level and drive level of the saturation (trackerTwin in
// tests/dsp/BandLaneKernelTwinsTest.cpp is the scalar rule for one lane).
struct SaturationTrackerLanes
{
    float attack[laneCount], keep[laneCount], envelopeRelease[laneCount], heldRelease[laneCount];
    float driveSmoothing[laneCount], driveDb[laneCount], heldLevelMayFall[laneCount];

    float envelopeDb[laneCount], heldLevelDb[laneCount], driveLevelDb[laneCount];

    // Non-zero for lanes whose state stays as it is (bands not processed in this block).
    float keepState[laneCount];
};

// One half-band polyphase IIR stage of juce::dsp::Oversampling (two-times up or down) for every lane.
// The coefficients are shared; state holds numCoefficients rows of lane states and delay one row.
struct HalfBandLanes
{
    const float* coefficients = nullptr;
    int numCoefficients = 0;
    float* state = nullptr;
    float* delay = nullptr;
};

// levelsDb = 20 log10 (max (|x|, 1e-21)) of every value.
void levelsDb (const float* rows, float* levels, int numRows);

// attenuated = rows * e^(-attenuationDb * ln(10) / 20); attenuated may be rows.
void attenuate (const float* rows, float* attenuated, const float* attenuationDb, int numRows);

// Per lane: row t *= gain, then gain += increment (juce::AudioBuffer::applyGainRamp's accumulation).
void applyGainRamps (float* rows, const float* startGain, const float* increment, int numRows);

// Per lane: row t *= startGain + t * gainChange / length.
void applyLinearRamps (float* rows, const float* startGain, const float* gainChange, float length, int numRows);

// Per lane: rows += (target - rows) * amount.
void mixTowards (float* rows, const float* target, const float* amount, int numRows);

// Per lane: rows = wet * wetAmount + rows * dryAmount.
void mixWet (float* rows, const float* wet, const float* wetAmount, const float* dryAmount, int numRows);

// rows = tanh (g * rows) / g with g = 10^(driveOffsetDb / 20), tanh as juce FastMathApproximations.
void saturate (float* rows, const float* driveOffsetDb, int numRows);

// The compressor and gate over a block: levels in, attenuation (reduction + gate, dB) out.
void runCompressor (CompressorLanes& lanes, const float* levels, float* attenuationDb, int numRows);

// The saturation level tracker: levels in, drive offsets (drive - level, dB) out, in place.
void trackSaturation (SaturationTrackerLanes& lanes, float* levelOrOffsetDb, int numRows);

// Two-times up-sampling of numInputRows rows into 2 * numInputRows rows, and back.
void upsampleTwoTimes (const HalfBandLanes& stage, const float* input, float* output, int numInputRows);
void downsampleTwoTimes (const HalfBandLanes& stage, const float* input, float* output, int numOutputRows);

// Runs rows through the lanes' Thiran delays, in place; workRows has room for 2 * numRows rows.
void delayRows (ThiranDelays& delays, float* rows, float* workRows, int numRows);

// Rows <-> one contiguous signal per lane; interleaving fills lanes without a signal (past numSignals
// or a null pointer) with zeros.
void interleave (const float* const* signals, int numSignals, float* rows, int numRows);
void deinterleave (const float* rows, float* const* signals, int numSignals, int numRows);
} // namespace vandrel::lanes
