#include "speed/reference/BandProcessor.h"

#include <algorithm>
#include <cmath>

namespace vandrel::reference
{
namespace
{
// ln(10) / 20: e^(dB × this) is the linear gain of a value in dB, one exp instead of a pow.
constexpr float decibelsToNepers = 0.115129255f;
// Magnitudes below this count as this, so silence has a finite level (−420 dB).
constexpr float magnitudeFloor = 1.0e-21f;
constexpr float levelFloorDb = -200.0f;
constexpr float satHeldLevelFloorDb = -60.0f;
constexpr float satStartLevelDb = -25.0f;

constexpr int maxDetectorDelaySamples = 44100;
constexpr int maxOutputDelaySamples = 512;
// Four-times oversampling is the most the saturation runs at, so the work buffers hold four blocks.
constexpr int maxOversamplingFactor = 4;

// Time constants given as single-precision seconds; their reciprocals are taken in double so that the
// one-pole coefficients come out exactly as 1 − e^(−1 / (T × rate)) with T in float.
constexpr float gateReleaseSeconds = 0.001f;
constexpr float satAttackSeconds = 0.01f;
constexpr float satDriveSeconds = 0.05f;
constexpr double levelSmoothingRate = 0.25; // 1 / 4 s
constexpr double envelopeReleaseDbPerSecond = 2.0;
constexpr double satLevelReleaseDbPerSecond = 0.4;
// The bleed of excess reduction is 5 % per sample at 44.1 kHz and scales with the rate so that it
// takes the same time at any rate.
constexpr double reductionBleedAt44k = 44100.0 * (double) 0.05f;

// The fixed constants of the three gain stages: time constant (s), max and min gain (dB), slew (dB/s).
struct AutoGainConstants
{
    float timeConstantSeconds, maxGainDb, minGainDb, slewDbPerSecond;
};
constexpr AutoGainConstants compressorGainConstants { 4.0f, 15.0f, 0.0f, 0.2f };
constexpr AutoGainConstants saturatorGainConstants { 8.0f, 10.0f, -10.0f, 0.2f };
constexpr AutoGainConstants bandGainConstants { 4.0f, 5.0f, -5.0f, 0.1f };

void prepareAutoGain (AutoGain& unit, const AutoGainConstants& constants, int blockSize, double sampleRate)
{
    unit.prepare (1,
                  blockSize,
                  sampleRate,
                  constants.timeConstantSeconds,
                  constants.maxGainDb,
                  constants.minGainDb,
                  constants.slewDbPerSecond);
}

// A one-pole coefficient computed in double, stored as float; not-a-number becomes 0.
float limitCoefficient (double coefficient) noexcept
{
    if (! (coefficient >= 0.0))
        return 0.0f;

    return (float) std::min (coefficient, 1.0);
}

float onePoleCoefficient (double reciprocalTimeSeconds, double rate) noexcept
{
    return limitCoefficient (1.0 - std::exp (-reciprocalTimeSeconds / rate));
}

// Soft-knee gain computer: no reduction below the knee, slope × v above it, a parabola in between
// that meets both with matching value and slope.
inline float computeGainReduction (float v, float slope, float kneeHalfWidth, float kneeWidth) noexcept
{
    if (v < -kneeHalfWidth)
        return 0.0f;

    if (v > kneeHalfWidth)
        return slope * v;

    const float intoKnee = v + kneeHalfWidth;
    return slope * (intoKnee * intoKnee) / (2.0f * kneeWidth);
}

// Level in dB of every sample. A pass of its own, free of branches and state, so that it can be
// vectorised independently of the recursions that consume the levels.
void computeLevelsDb (const float* samples, float* levelsDb, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        levelsDb[i] = 20.0f * std::log10 (std::max (std::abs (samples[i]), magnitudeFloor));
}

// Multiplies each sample by 10^(−attenuation / 20).
void applyAttenuationDb (float* samples, const float* attenuationDb, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= std::exp (-attenuationDb[i] * decibelsToNepers);
}

// The saturation curve: tanh(g × s) / g with g = 10^(drive offset / 20). Dividing by g puts the signal
// back at its own level, so only the shape of the tanh is left.
void applySaturation (float* samples, const float* driveOffsetDb, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float drive = std::exp (driveOffsetDb[i] * decibelsToNepers);
        samples[i] = juce::dsp::FastMathApproximations::tanh (drive * samples[i]) / drive;
    }
}

template <typename Value>
Value load (const std::atomic<Value>& value) noexcept
{
    return value.load (std::memory_order_relaxed);
}
} // namespace

// The settings of one block, read once from the atomics so that a parameter change in the middle of
// a block cannot make the block use two different values.
struct BandProcessor::BlockSettings
{
    explicit BlockSettings (const BandProcessor& p) noexcept
        : depthDb (load (p.compressionDepthDb))
        , stageOffset2Db (load (p.stageOffset2Db))
        , stageOffset3Db (load (p.stageOffset3Db))
        , ratio (load (p.ratio))
        , slope (1.0f - 1.0f / ratio)
        , kneeWidthDb (load (p.kneeWidthDb))
        , kneeHalfWidthDb (load (p.kneeHalfWidthDb))
        , attackCoefficient (load (p.attackCoefficient))
        , releaseCoefficient (load (p.releaseCoefficient))
        , lookaheadSamples (load (p.lookaheadSamples))
        , compMix (load (p.compMix))
        , gateEnabled (load (p.gateEnabled) != 0)
        , gateThresholdDb (load (p.gateThresholdDb))
        , gateFloorDb (load (p.gateFloorDb))
        , satDriveDb (load (p.satDriveDb))
        , satGain (load (p.satGain))
        , satMix (load (p.satMix))
        , saturationEnabled (load (p.saturationEnabled) != 0)
        , extraDelaySamples (load (p.extraDelaySamples))
    {
    }

    const float depthDb, stageOffset2Db, stageOffset3Db;
    const float ratio, slope, kneeWidthDb, kneeHalfWidthDb;
    const float attackCoefficient, releaseCoefficient, lookaheadSamples;
    const float compMix;
    const bool gateEnabled;
    const float gateThresholdDb, gateFloorDb;
    const float satDriveDb, satGain, satMix;
    const bool saturationEnabled;
    const float extraDelaySamples;
};

BandProcessor::BandProcessor()
{
    detectorDelay.setMaximumDelayInSamples (maxDetectorDelaySamples);
    saturationDryDelay.setMaximumDelayInSamples (maxOutputDelaySamples);
    extraOutputDelay.setMaximumDelayInSamples (maxOutputDelaySamples);
}

void BandProcessor::prepare (int newBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    fastReleaseAboveDb = 10.0f;
    envelopeFloorDb = -75.0f;
    envelopeReleaseDb = (float) (envelopeReleaseDbPerSecond / sampleRate);

    resetState();

    compressedBuffer.setSize (1, maxOversamplingFactor * blockSize);
    saturationBuffer.setSize (1, maxOversamplingFactor * blockSize);
    satLevelBuffer.setSize (1, maxOversamplingFactor * blockSize);
    levelBuffer.setSize (1, blockSize);

    gateReleaseCoefficient = onePoleCoefficient (1.0 / (double) gateReleaseSeconds, sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };

    for (auto* delay : { &saturationDryDelay, &extraOutputDelay, &detectorDelay })
    {
        delay->reset();
        delay->prepare (spec);
    }

    oversampler.reset();
    oversampler.initProcessing ((size_t) blockSize);

    prepareAutoGain (compressorGain, compressorGainConstants, blockSize, sampleRate);
    prepareAutoGain (saturatorGain, saturatorGainConstants, blockSize, sampleRate);
    prepareAutoGain (bandGain, bandGainConstants, blockSize, sampleRate);

    publish();
}

void BandProcessor::resetState() noexcept
{
    peakLevelDb = levelFloorDb;
    overThresholdDb = envelopeFloorDb;
    slowLevelDb = envelopeFloorDb;
    reductionDb = 0.0f;
    gateReductionDb = 0.0f;
    satEnvelopeDb = levelFloorDb;
    satHeldLevelDb = satStartLevelDb;
    satDriveLevelDb = satStartLevelDb;
}

void BandProcessor::updateOversampling()
{
    int factor = 1;
    int stages = 0;

    if (load (oversamplingEnabled) != 0)
    {
        if (sampleRate < 80000.0)
        {
            const bool reduced = load (reducedOversampling) != 0;
            factor = reduced ? 2 : 4;
            stages = reduced ? 1 : 2;
        }
        else if (sampleRate < 160000.0)
        {
            factor = 2;
            stages = 1;
        }
    }

    if (! oversamplingConfigured || factor != oversamplingFactor)
    {
        oversamplingConfigured = true;
        oversamplingFactor = factor;
        oversamplingStages = stages;

        using Oversampler = juce::dsp::Oversampling<float>;
        const auto filterType = load (firOversamplingFilter) == 0 ? Oversampler::filterHalfBandPolyphaseIIR
                                                                  : Oversampler::filterHalfBandFIREquiripple;

        oversampler.clearOversamplingStages();

        if (stages > 0)
        {
            // The first stage carries the steepest filters; later stages work far above the audio
            // band and can afford wider transitions.
            oversampler.addOversamplingStage (filterType, 0.05f, -90.0f, 0.06f, -75.0f);

            for (int j = 1; j < stages; ++j)
                oversampler.addOversamplingStage (filterType,
                                                  0.1f,
                                                  10.0f * (float) j - 90.0f,
                                                  0.12f,
                                                  10.0f * (float) j - 75.0f);
        }
        else
        {
            // Without a stage the oversampler refuses to reset or prepare; a pass-through stage keeps
            // it valid and is never run (the saturation works at the base rate then).
            oversampler.addDummyOversamplingStage();
        }

        oversampler.reset();
        oversampler.initProcessing ((size_t) blockSize);

        oversamplingLatency = stages > 0 ? oversampler.getLatencyInSamples() : 0.0f;
    }

    const double oversampledPeriod = 1.0 / ((double) oversamplingFactor * sampleRate);
    satLevelReleaseDb = (float) (oversampledPeriod * satLevelReleaseDbPerSecond);
    satAttackCoefficient = limitCoefficient (1.0 - std::exp (-(1.0 / (double) satAttackSeconds) * oversampledPeriod));
    satDriveSmoothing = limitCoefficient (1.0 - std::exp (-(1.0 / (double) satDriveSeconds) * oversampledPeriod));
    levelSmoothing = (float) (1.0 - std::exp (-levelSmoothingRate / sampleRate));
}

void BandProcessor::setCompressionAmount (float amount)
{
    const float oldDepthDb = load (compressionDepthDb);
    const float newDepthDb = 25.0f * amount;
    compressionDepthDb.store (newDepthDb, std::memory_order_relaxed);

    // Shift the level estimates by the change of depth and scale the reduction by the change of its
    // expected size, so the compressor continues from where the new depth would have brought it.
    const float deltaDb = newDepthDb - oldDepthDb;
    const float scale = std::min (1.5f, (newDepthDb + 1.0f) / (oldDepthDb < 0.0f ? 1.0f : oldDepthDb + 1.0f));

    overThresholdDb -= deltaDb;
    slowLevelDb -= deltaDb;
    reductionDb *= scale;

    if (! compressorGain.gainDb.empty())
        compressorGain.gainDb[0] = compressorGain.gainDb[0] * scale + 0.025f * deltaDb;

    stageOffset2Db.store (7.2f * amount, std::memory_order_relaxed);
    stageOffset3Db.store (12.6f * amount, std::memory_order_relaxed);

    publish();
}

void BandProcessor::requestCompressionAmount (float amount)
{
    pendingCompressionAmount.store (amount, std::memory_order_relaxed);
}

void BandProcessor::setRatio (float newRatio)
{
    // The reduction and its make-up scale with the slope 1 − 1/ratio; carrying them over keeps the
    // compressor from jumping when the ratio changes under a running signal.
    const float oldRatio = load (ratio);
    float rescale = oldRatio < 1.001f ? 1.0f : oldRatio * (newRatio - 1.0f) / (newRatio * (oldRatio - 1.0f));
    rescale = std::min (rescale, 1.5f);

    ratio.store (newRatio, std::memory_order_relaxed);
    reductionDb *= rescale;

    if (! compressorGain.gainDb.empty())
        compressorGain.gainDb[0] *= rescale;

    publish();
}

float BandProcessor::gainComputer (float v) const noexcept
{
    return computeGainReduction (v, 1.0f - 1.0f / load (ratio), load (kneeHalfWidthDb), load (kneeWidthDb));
}

void BandProcessor::applyPendingChanges()
{
    const float amount = pendingCompressionAmount.exchange (noPendingAmount, std::memory_order_relaxed);

    if (! std::isnan (amount))
        setCompressionAmount (amount);
}

void BandProcessor::publish()
{
    publishedReductionDb.store (reductionDb, std::memory_order_relaxed);
    publishedGateReductionDb.store (gateReductionDb, std::memory_order_relaxed);
    publishedMakeUpGainDb.store (compressorGain.gainDb.empty() ? 0.0f : compressorGain.gainDb[0],
                                 std::memory_order_relaxed);
}

void BandProcessor::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    applyPendingChanges();

    // A host may exceed the block size it announced; the work buffers and the oversampler are sized
    // for that block size, so a longer block is processed in pieces.
    if (blockSize > 0 && buffer.getNumChannels() > 0)
    {
        numSamples = std::min (numSamples, buffer.getNumSamples());
        float* samples = buffer.getWritePointer (0);

        for (int start = 0; start < numSamples; start += blockSize)
            processBlock (samples + start, std::min (blockSize, numSamples - start));
    }

    publish();
}

void BandProcessor::processBlock (float* samples, int numSamples)
{
    jassert (numSamples > 0 && numSamples <= blockSize);

    const BlockSettings settings (*this);
    // A view of exactly this block, so the gain stages measure and ramp over it and nothing else.
    juce::AudioBuffer<float> band (&samples, 1, numSamples);

    // Stage 1: measure the band as it comes in; the compressor's make-up compares against the same
    // input level as the band's gain.
    bandGain.measureInputLevel (band);
    compressorGain.levelInDb[0] = bandGain.levelInDb[0];

    compressedBuffer.setSize (1, numSamples, false, false, true);
    compressedBuffer.copyFrom (0, 0, band, 0, 0, numSamples);
    computeLevelsDb (samples, levelBuffer.getWritePointer (0), numSamples);

    // Stage 2: the compressor and the gate.
    runCompressorAndGate (settings, numSamples);
    applyAttenuationDb (compressedBuffer.getWritePointer (0), levelBuffer.getReadPointer (0), numSamples);

    // Stage 3: make-up for the compressor.
    compressorGain.applyGain (compressedBuffer);
    compressorGain.measureOutputLevel (compressedBuffer);
    compressorGain.updateGainFromLevels (numSamples);

    // Stage 4: the compression mix.
    {
        const float* compressed = compressedBuffer.getReadPointer (0);
        const float mix = settings.compMix;

        for (int i = 0; i < numSamples; ++i)
            samples[i] += (compressed[i] - samples[i]) * mix;
    }

    // Stage 5: saturation.
    if (settings.saturationEnabled)
        runSaturation (settings, band);

    // Stage 6: the band's own level.
    bandGain.applyGain (band);
    bandGain.measureOutputLevel (band);
    bandGain.updateGainFromLevels (numSamples);
}

void BandProcessor::runCompressorAndGate (const BlockSettings& settings, int numSamples)
{
    const float depthDb = settings.depthDb;
    const float slope = settings.slope;
    maxReductionDb = std::max (0.0f, slope * depthDb);
    reductionBleed = sampleRate >= 1.0 ? (float) (reductionBleedAt44k / sampleRate) : 0.0f;

    if (settings.lookaheadSamples >= 0.0f)
        detectorDelay.setDelay (std::min (settings.lookaheadSamples, (float) maxDetectorDelaySamples));

    // Everything the loop touches lives in locals, so the compiler keeps it in registers instead of
    // reloading members after every store into the level buffer.
    const float peakDecay = peakDecayDb;
    const float envelopeRelease = envelopeReleaseDb;
    const float fastEnvelopeRelease = 5.0f * envelopeReleaseDb;
    const float fastReleaseAbove = fastReleaseAboveDb;
    const float envelopeFloor = envelopeFloorDb;
    const float smoothing = levelSmoothing;
    const float gateRelease = gateReleaseCoefficient;
    const float maxReduction = maxReductionDb;
    const float bleed = reductionBleed;
    const float attack = settings.attackCoefficient;
    const float release = settings.releaseCoefficient;
    const float kneeHalfWidth = settings.kneeHalfWidthDb;
    const float kneeWidth = settings.kneeWidthDb;
    const float offset2 = settings.stageOffset2Db;
    const float offset3 = settings.stageOffset3Db;
    const bool gateEnabled = settings.gateEnabled;
    const float gateThreshold = settings.gateThresholdDb;
    const float gateFloor = settings.gateFloorDb;

    float peak = peakLevelDb;
    float overThreshold = overThresholdDb;
    float slowLevel = slowLevelDb;
    float reduction = reductionDb;
    float gate = gateReductionDb;

    // Each level is read once and its slot then reused for the attenuation (compressor plus gate) of
    // that sample, which a separate pass turns into gain.
    float* levelOrAttenuationDb = levelBuffer.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
    {
        const float level = levelOrAttenuationDb[i];

        peak = level >= peak ? level : peak - peakDecay;
        peak = std::max (peak, levelFloorDb);

        const float peakOverDepth = peak - depthDb;

        if (peakOverDepth >= overThreshold)
        {
            overThreshold = peakOverDepth;
        }
        else
        {
            overThreshold -= overThreshold > fastReleaseAbove ? fastEnvelopeRelease : envelopeRelease;

            if (overThreshold < envelopeFloor)
                overThreshold = envelopeFloor;
        }

        slowLevel += (overThreshold - slowLevel) * smoothing;

        // The gate compares single samples, not an envelope, so it follows the waveform.
        if (gateEnabled && slowLevel + depthDb - gateThreshold > level)
            gate += (gateFloor - gate) * attack;
        else
            gate -= gate * gateRelease;

        detectorDelay.pushSample (0, peak);
        const float delayedPeak = detectorDelay.popSample (0);

        const float x = delayedPeak - slowLevel;
        const float y1 = computeGainReduction (x, slope, kneeHalfWidth, kneeWidth);
        const float x2 = x - 0.3f * y1 - offset2;
        const float y2 = computeGainReduction (x2, slope, kneeHalfWidth, kneeWidth);
        const float x3 = x - offset3 - 0.3f * (y1 + y2);
        const float y3 = computeGainReduction (x3, slope, kneeHalfWidth, kneeWidth);
        const float target = y1 + y2 + y3;

        reduction += (target - reduction) * (target > reduction ? attack : release);

        // Reduction beyond the cap is bled into the level estimate: the excess shrinks geometrically
        // and the raised estimate lowers what the gain computer sees next.
        if (reduction > maxReduction)
        {
            const float excess = (reduction - maxReduction) * bleed;
            slowLevel += slope > 0.1f ? excess / slope : excess * 10.0f;
            reduction -= excess;

            if (reduction < 0.0f)
                reduction = 0.0f;
        }

        levelOrAttenuationDb[i] = reduction + gate;
    }

    peakLevelDb = peak;
    overThresholdDb = overThreshold;
    slowLevelDb = slowLevel;
    reductionDb = reduction;
    gateReductionDb = gate;
}

void BandProcessor::runSaturation (const BlockSettings& settings, juce::AudioBuffer<float>& band)
{
    const int numSamples = band.getNumSamples();

    saturationBuffer.setSize (1, numSamples, false, false, true);
    saturationBuffer.copyFrom (0, 0, band, 0, 0, numSamples);
    saturatorGain.measureInputLevel (saturationBuffer);

    juce::dsp::AudioBlock<float> baseRateBlock (saturationBuffer);
    juce::dsp::AudioBlock<float> workingBlock =
        oversamplingFactor >= 2 ? oversampler.processSamplesUp (baseRateBlock) : baseRateBlock;

    const int numWorkingSamples = (int) workingBlock.getNumSamples();
    jassert (numWorkingSamples == oversamplingFactor * numSamples);

    float* working = workingBlock.getChannelPointer (0);
    float* levelOrDriveOffsetDb = satLevelBuffer.getWritePointer (0);

    computeLevelsDb (working, levelOrDriveOffsetDb, numWorkingSamples);
    trackSaturationLevel (settings, levelOrDriveOffsetDb, numWorkingSamples);
    applySaturation (working, levelOrDriveOffsetDb, numWorkingSamples);

    if (oversamplingFactor >= 2)
        oversampler.processSamplesDown (baseRateBlock);

    // The saturation's own output gain, ramped over the block so a change never clicks.
    {
        const float startGain = std::exp (previousSatGain * decibelsToNepers);
        const float endGain = std::exp (settings.satGain * decibelsToNepers);
        const float gainChange = endGain - startGain;
        const float length = (float) numSamples;
        float* saturated = saturationBuffer.getWritePointer (0);

        for (int k = 0; k < numSamples; ++k)
            saturated[k] *= startGain + (float) k * gainChange / length;

        previousSatGain = settings.satGain;
    }

    saturatorGain.applyGain (saturationBuffer);
    saturatorGain.measureOutputLevel (saturationBuffer);
    saturatorGain.updateGainFromLevels (numSamples);

    // Delay the dry side by the oversampler's latency so the mix adds aligned signals.
    juce::dsp::AudioBlock<float> bandBlock (band);

    if (oversamplingLatency > 0.001f)
    {
        saturationDryDelay.setDelay (juce::jlimit (0.0f, (float) maxOutputDelaySamples, oversamplingLatency));
        saturationDryDelay.process (juce::dsp::ProcessContextReplacing<float> (bandBlock));
    }

    {
        const float wet = settings.satMix;
        const float dry = 1.0f - settings.satMix;
        const float* saturated = saturationBuffer.getReadPointer (0);
        float* samples = band.getWritePointer (0);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = saturated[i] * wet + samples[i] * dry;
    }

    if (settings.extraDelaySamples > 0.001f)
    {
        extraOutputDelay.setDelay (std::min (settings.extraDelaySamples, (float) maxOutputDelaySamples));
        extraOutputDelay.process (juce::dsp::ProcessContextReplacing<float> (bandBlock));
    }
}

void BandProcessor::trackSaturationLevel (const BlockSettings& settings, float* levelOrDriveOffsetDb, int numSamples)
{
    const float attack = satAttackCoefficient;
    const float keep = 1.0f - satAttackCoefficient;
    const float envelopeRelease = satReleaseDb;
    const float heldRelease = satLevelReleaseDb;
    const float driveSmoothing = satDriveSmoothing;
    const float driveDb = settings.satDriveDb;
    // The held level sinks (driving a quieter band harder) only while the stage's own output gain and
    // its make-up add up to less than 1 dB.
    const bool heldLevelMayFall =
        (saturatorGain.gainDb.empty() ? 0.0f : saturatorGain.gainDb[0]) + settings.satGain < 1.0f;

    float envelope = satEnvelopeDb;
    float held = satHeldLevelDb;
    float driveLevel = satDriveLevelDb;

    for (int j = 0; j < numSamples; ++j)
    {
        const float level = levelOrDriveOffsetDb[j];

        if (level >= envelope)
            envelope = envelope * keep + level * attack;
        else
            envelope -= envelopeRelease;

        envelope = std::max (envelope, levelFloorDb);

        if (envelope >= held)
        {
            driveLevel += envelope - held;
            held = envelope;
        }
        else if (heldLevelMayFall)
        {
            held -= heldRelease;
        }

        held = std::max (held, satHeldLevelFloorDb);

        if (held > driveLevel)
            driveLevel += (held - driveLevel) * driveSmoothing;
        else
            driveLevel = held;

        levelOrDriveOffsetDb[j] = driveDb - driveLevel;
    }

    satEnvelopeDb = envelope;
    satHeldLevelDb = held;
    satDriveLevelDb = driveLevel;
}
} // namespace vandrel::reference
