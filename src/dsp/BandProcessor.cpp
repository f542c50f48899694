#include "dsp/BandProcessor.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
constexpr float levelFloorDb = -200.0f;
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

template <typename Value>
Value load (const std::atomic<Value>& value) noexcept
{
    return value.load (std::memory_order_relaxed);
}
} // namespace

BandProcessor::ThiranRing::ThiranRing (int maximumDelaySamples)
    : ring ((size_t) std::max (4, maximumDelaySamples + 1), 0.0f)
{
}

void BandProcessor::ThiranRing::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    position = 0;
    state = 0.0f;
}

void BandProcessor::ThiranRing::setDelay (float delaySamples) noexcept
{
    const auto delay = juce::jlimit (0.0f, (float) ((int) ring.size() - 1), delaySamples);
    delayInt = (int) std::floor (delay);
    fraction = delay - (float) delayInt;

    if (fraction < 0.618f && delayInt >= 1)
    {
        fraction++;
        delayInt--;
    }

    alpha = (1.0f - fraction) / (1.0f + fraction);
}

lanes::ThiranDelays BandProcessor::ThiranRing::lanesOf (ThiranRing* const* rings, int numRings) noexcept
{
    lanes::ThiranDelays delays {};
    delays.numLanes = std::clamp (numRings, 0, lanes::laneCount);

    for (int k = 0; k < delays.numLanes; ++k)
    {
        auto& ring = *rings[k];
        delays.ring[k] = ring.ring.data();
        delays.ringSize[k] = (int) ring.ring.size();
        delays.position[k] = &ring.position;
        delays.state[k] = &ring.state;
        delays.delayInt[k] = ring.delayInt;
        delays.alpha[k] = ring.alpha;
        delays.fractionIsZero[k] = ring.fraction == 0.0f ? 1.0f : 0.0f;
    }

    for (int k = std::max (delays.numLanes, 1); k < lanes::laneCount; ++k)
    {
        delays.alpha[k] = delays.alpha[0];
        delays.fractionIsZero[k] = delays.fractionIsZero[0];
    }

    return delays;
}

BandProcessor::BandProcessor() { extraOutputDelay.setMaximumDelayInSamples (maxOutputDelaySamples); }

void BandProcessor::prepare (int newBlockSize, double newSampleRate, Runner runner)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    fastReleaseAboveDb = 10.0f;
    envelopeFloorDb = -75.0f;
    envelopeReleaseDb = (float) (envelopeReleaseDbPerSecond / sampleRate);

    resetState();

    saturationBuffer.setSize (1, maxOversamplingFactor * blockSize);
    if (runner == Runner::itself)
        ownLanes.prepare (blockSize);
    else
        ownLanes.release();

    gateReleaseCoefficient = onePoleCoefficient (1.0 / (double) gateReleaseSeconds, sampleRate);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };

    detectorDelay.reset();
    saturationDryDelay.reset();
    extraOutputDelay.reset();
    extraOutputDelay.prepare (spec);

    oversampler.reset();
    resetOversamplingState();
    oversampler.initProcessing ((size_t) blockSize);

    prepareAutoGain (compressorGain, compressorGainConstants, blockSize, sampleRate);
    prepareAutoGain (saturatorGain, saturatorGainConstants, blockSize, sampleRate);
    prepareAutoGain (bandGain, bandGainConstants, blockSize, sampleRate);

    publish();
}

void BandProcessor::resetOversamplingState() noexcept
{
    for (auto& stage : halfBandStages)
    {
        stage.upState.assign (stage.upCoefficients.size(), 0.0f);
        stage.downState.assign (stage.downCoefficients.size(), 0.0f);
        stage.downDelay = 0.0f;
    }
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

        // The same half-band designs as the oversampler's stages, for BandLanes to run: the direct
        // path's all-pass coefficients, then the delayed path's without its leading delay.
        oversamplingUsesIir = filterType == Oversampler::filterHalfBandPolyphaseIIR;

        for (int j = 0; j < (int) halfBandStages.size(); ++j)
        {
            auto& stage = halfBandStages[(size_t) j];
            stage.upCoefficients.clear();
            stage.downCoefficients.clear();

            if (! oversamplingUsesIir || j >= stages)
                continue;

            const auto extract = [] (std::vector<float>& coefficients, float transitionWidth, float stopbandDb)
            {
                auto structure =
                    juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                    stopbandDb);

                for (int i = 0; i < structure.directPath.size(); ++i)
                    coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

                for (int i = 1; i < structure.delayedPath.size(); ++i)
                    coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
            };

            if (j == 0)
            {
                extract (stage.upCoefficients, 0.05f, -90.0f);
                extract (stage.downCoefficients, 0.06f, -75.0f);
            }
            else
            {
                extract (stage.upCoefficients, 0.1f, 10.0f * (float) j - 90.0f);
                extract (stage.downCoefficients, 0.12f, 10.0f * (float) j - 75.0f);
            }
        }

        resetOversamplingState();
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
    if (blockSize > 0 && ownLanes.getBlockSize() > 0 && buffer.getNumChannels() > 0)
    {
        numSamples = std::min (numSamples, buffer.getNumSamples());
        float* samples = buffer.getWritePointer (0);

        BandProcessor* self = this;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            float* chunk = samples + start;
            ownLanes.process (&self, &chunk, 1, std::min (blockSize, numSamples - start));
        }
    }

    publish();
}

} // namespace vandrel
