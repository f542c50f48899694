#include "dsp/BandProcessor.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
// Depth of the compressor in dB at amount 1, and the offsets of its second and third stage.
constexpr float fullDepthDb = 25.0f;
constexpr float fullStageOffset2Db = 7.2f;
constexpr float fullStageOffset3Db = 12.6f;

// Soft-knee gain computer: no reduction below the knee, slope × v above it, a parabola in between
// that meets both with matching value and slope.
float computeGainReduction (float v, float slope, float kneeHalfWidth, float kneeWidth) noexcept
{
    if (v < -kneeHalfWidth)
        return 0.0f;

    if (v > kneeHalfWidth)
        return slope * v;

    const float intoKnee = v + kneeHalfWidth;
    return slope * (intoKnee * intoKnee) / (2.0f * kneeWidth);
}
} // namespace

BandProcessor::BandProcessor() : BandProcessor (*new BandLanes (1), 0)
{
    ownGroup.reset (&group);
}

BandProcessor::BandProcessor (BandLanes& owner, int laneIndex)
    : group (owner)
    , lane (laneIndex)
    , compressionDepthDb (owner.compressor.depthDb[laneIndex])
    , stageOffset2Db (owner.compressor.stageOffset2Db[laneIndex])
    , stageOffset3Db (owner.compressor.stageOffset3Db[laneIndex])
    , ratio (owner.ratio[laneIndex])
    , kneeWidthDb (owner.compressor.kneeWidthDb[laneIndex])
    , kneeHalfWidthDb (owner.compressor.kneeHalfWidthDb[laneIndex])
    , attackCoefficient (owner.compressor.attackCoefficient[laneIndex])
    , releaseCoefficient (owner.compressor.releaseCoefficient[laneIndex])
    , attackMs (owner.attackMs[laneIndex])
    , lookaheadMs (owner.lookaheadMs[laneIndex])
    , lookaheadSamples (owner.lookaheadSamples[laneIndex])
    , compMix (owner.compMix[laneIndex])
    , gateEnabled (owner.compressor.gateEnabled[laneIndex])
    , gateThresholdDb (owner.compressor.gateThresholdDb[laneIndex])
    , gateFloorDb (owner.compressor.gateFloorDb[laneIndex])
    , satDriveDb (owner.saturation.driveDb[laneIndex])
    , satGainDb (owner.satGainDb[laneIndex])
    , satMix (owner.satMix[laneIndex])
    , extraDelaySamples (owner.extraDelaySamples[laneIndex])
    , envelopeFloorDb (owner.compressor.envelopeFloorDb[laneIndex])
    , levelSmoothing (owner.compressor.levelSmoothing[laneIndex])
    , maxReductionDb (owner.compressor.maxReductionDb[laneIndex])
    , reductionBleed (owner.compressor.reductionBleed[laneIndex])
    , satAttackCoefficient (owner.saturation.attack[laneIndex])
    , satLevelReleaseDb (owner.saturation.heldRelease[laneIndex])
    , satDriveSmoothing (owner.saturation.driveSmoothing[laneIndex])
    , peakLevelDb (owner.compressor.peakLevelDb[laneIndex])
    , overThresholdDb (owner.compressor.overThresholdDb[laneIndex])
    , slowLevelDb (owner.compressor.slowLevelDb[laneIndex])
    , reductionDb (owner.compressor.reductionDb[laneIndex])
    , gateReductionDb (owner.compressor.gateReductionDb[laneIndex])
    , satEnvelopeDb (owner.saturation.envelopeDb[laneIndex])
    , satHeldLevelDb (owner.saturation.heldLevelDb[laneIndex])
    , satDriveLevelDb (owner.saturation.driveLevelDb[laneIndex])
    , previousSatGainDb (owner.previousSatGainDb[laneIndex])
    , compressorGain (owner.compressorGain[(size_t) laneIndex])
    , saturatorGain (owner.saturatorGain[(size_t) laneIndex])
    , bandGain (owner.bandGain[(size_t) laneIndex])
    , sampleRate (owner.sampleRate)
    , oversamplingEnabled (owner.oversamplingEnabled)
    , reducedOversampling (owner.reducedOversampling)
    , firOversamplingFilter (owner.firOversamplingFilter)
    , oversamplingFactor (owner.oversamplingFactor)
    , oversamplingStages (owner.oversamplingStages)
    , oversamplingLatency (owner.oversamplingLatency)
    , publishedReductionDb (owner.publishedReductionDb[(size_t) laneIndex])
    , publishedGateReductionDb (owner.publishedGateReductionDb[(size_t) laneIndex])
    , publishedMakeUpGainDb (owner.publishedMakeUpGainDb[(size_t) laneIndex])
{
}

void BandProcessor::prepare (int blockSize, double rate)
{
    if (ownGroup != nullptr)
        ownGroup->prepare (blockSize, rate);
}

void BandProcessor::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto pieceLength = group.blockSize;

    if (ownGroup != nullptr && pieceLength > 0 && buffer.getNumChannels() > 0)
    {
        numSamples = std::min (numSamples, buffer.getNumSamples());
        float* samples = buffer.getWritePointer (0);

        for (int start = 0; start < numSamples; start += pieceLength)
        {
            float* piece = samples + start;
            group.process (&piece, lane, 1, std::min (pieceLength, numSamples - start));
        }
    }

    group.publish (lane);
}

void BandProcessor::applySettings (const BandSettings& settings, Rescale rescale)
{
    const auto always = rescale == Rescale::always;

    if (always || fullDepthDb * settings.compressionAmount != compressionDepthDb)
        setCompressionAmount (settings.compressionAmount);

    if (always || settings.ratio != ratio)
        setRatio (settings.ratio);

    attackMs = settings.attackMs;
    attackCoefficient = settings.attackCoefficient;
    releaseCoefficient = settings.releaseCoefficient;
    lookaheadMs = settings.lookaheadMs;
    lookaheadSamples = settings.lookaheadSamples;
    compMix = settings.compMix;
    gateEnabled = settings.gateEnabled != 0 ? 1.0f : 0.0f;
    gateThresholdDb = settings.gateThresholdDb;
    gateFloorDb = settings.gateFloorDb;
    satDriveDb = settings.satDriveDb;
    satGainDb = settings.satGainDb;
    satMix = settings.satMix;
}

void BandProcessor::setCompressionAmount (float amount)
{
    const float oldDepthDb = compressionDepthDb;
    const float newDepthDb = fullDepthDb * amount;
    compressionDepthDb = newDepthDb;

    // Shift the level estimates by the change of depth and scale the reduction by the change of its
    // expected size, so the compressor continues from where the new depth would have brought it.
    const float deltaDb = newDepthDb - oldDepthDb;
    const float scale = std::min (1.5f, (newDepthDb + 1.0f) / (oldDepthDb < 0.0f ? 1.0f : oldDepthDb + 1.0f));

    overThresholdDb -= deltaDb;
    slowLevelDb -= deltaDb;
    reductionDb *= scale;

    if (! compressorGain.gainDb.empty())
        compressorGain.gainDb[0] = compressorGain.gainDb[0] * scale + 0.025f * deltaDb;

    stageOffset2Db = fullStageOffset2Db * amount;
    stageOffset3Db = fullStageOffset3Db * amount;

    group.publish (lane);
}

void BandProcessor::setRatio (float newRatio)
{
    // The reduction and its make-up scale with the slope 1 − 1/ratio; carrying them over keeps the
    // compressor from jumping when the ratio changes under a running signal.
    const float oldRatio = ratio;
    float rescale = oldRatio < 1.001f ? 1.0f : oldRatio * (newRatio - 1.0f) / (newRatio * (oldRatio - 1.0f));
    rescale = std::min (rescale, 1.5f);

    ratio = newRatio;
    reductionDb *= rescale;
    if (! compressorGain.gainDb.empty())
        compressorGain.gainDb[0] *= rescale;

    group.publish (lane);
}

float BandProcessor::gainComputer (float v) const noexcept
{
    return computeGainReduction (v, 1.0f - 1.0f / ratio, kneeHalfWidthDb, kneeWidthDb);
}
} // namespace vandrel
