/*
 * Gives a band a named view of one lane of a BandLanes group, either a one-lane group it owns or a
 * lane of a group owned elsewhere, and all three constructors end in the private one that binds
 * every reference to that lane's element. A band of its own runs its group itself in pieces of the
 * prepared block size, while a view leaves running to its group's owner and only republishes.
 * Settings pass through applySettings, which sends a changed compression amount or ratio through
 * the two setters so the running compressor state is rescaled instead of jumping.
 */
#include "dsp/BandProcessor.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
// Depth of the compressor in dB at amount 1, and the offsets of its second and third stage.
constexpr float fullDepthDb = 25.0f;
// The second and third stage offsets at amount 1; setCompressionAmount scales both linearly with
// the amount, like the depth.
constexpr float fullStageOffset2Db = 7.2f;
constexpr float fullStageOffset3Db = 12.6f;

// Soft-knee gain computer: no reduction below the knee, slope × v above it, a parabola in between
// that meets both with matching value and slope.
float computeGainReduction (float v, float slope, float kneeHalfWidth, float kneeWidth) noexcept
{
    // Example with ratio 4 (slope 0.75), kneeWidth 6 and half-width 3: v = −3 gives 0, v = 0 gives
    // 0.75 × 9 / 12 = 0.5625 dB, v = 3 gives 0.75 × 36 / 12 = 2.25, which is exactly slope × v, so
    // the curve joins the straight part without a step.
    if (v < -kneeHalfWidth)
        return 0.0f;

    if (v > kneeHalfWidth)
        return slope * v;

    const float intoKnee = v + kneeHalfWidth;
    return slope * (intoKnee * intoKnee) / (2.0f * kneeWidth);
}
} // namespace

BandProcessor::BandProcessor()
    : BandProcessor (std::make_unique<BandLanes> (1), nullptr, 0)
{
}

BandProcessor::BandProcessor (BandLanes& owner, int laneIndex)
    : BandProcessor (nullptr, &owner, laneIndex)
{
}

// ownGroup is declared before group, so it is already moved in when group picks either it or the
// viewed group; every reference below stays valid only while that group lives.
BandProcessor::BandProcessor (std::unique_ptr<BandLanes> ownedGroup, BandLanes* viewedGroup, int laneIndex)
    : ownGroup (std::move (ownedGroup))
    , group (ownGroup != nullptr ? *ownGroup : *viewedGroup)
    , lane (laneIndex)
    , compressionDepthDb (group.compressor.depthDb[laneIndex])
    , stageOffset2Db (group.compressor.stageOffset2Db[laneIndex])
    , stageOffset3Db (group.compressor.stageOffset3Db[laneIndex])
    , ratio (group.ratio[laneIndex])
    , kneeWidthDb (group.compressor.kneeWidthDb[laneIndex])
    , kneeHalfWidthDb (group.compressor.kneeHalfWidthDb[laneIndex])
    , attackCoefficient (group.compressor.attackCoefficient[laneIndex])
    , releaseCoefficient (group.compressor.releaseCoefficient[laneIndex])
    , attackMs (group.attackMs[laneIndex])
    , lookaheadMs (group.lookaheadMs[laneIndex])
    , lookaheadSamples (group.lookaheadSamples[laneIndex])
    , compMix (group.compMix[laneIndex])
    , gateEnabled (group.compressor.gateEnabled[laneIndex])
    , gateThresholdDb (group.compressor.gateThresholdDb[laneIndex])
    , gateFloorDb (group.compressor.gateFloorDb[laneIndex])
    , satDriveDb (group.saturation.driveDb[laneIndex])
    , satGainDb (group.satGainDb[laneIndex])
    , satMix (group.satMix[laneIndex])
    , extraDelaySamples (group.extraDelaySamples[laneIndex])
    , envelopeFloorDb (group.compressor.envelopeFloorDb[laneIndex])
    , levelSmoothing (group.compressor.levelSmoothing[laneIndex])
    , maxReductionDb (group.compressor.maxReductionDb[laneIndex])
    , reductionBleed (group.compressor.reductionBleed[laneIndex])
    , satAttackCoefficient (group.saturation.attack[laneIndex])
    , satLevelReleaseDb (group.saturation.heldRelease[laneIndex])
    , satDriveSmoothing (group.saturation.driveSmoothing[laneIndex])
    , peakLevelDb (group.compressor.peakLevelDb[laneIndex])
    , overThresholdDb (group.compressor.overThresholdDb[laneIndex])
    , slowLevelDb (group.compressor.slowLevelDb[laneIndex])
    , reductionDb (group.compressor.reductionDb[laneIndex])
    , gateReductionDb (group.compressor.gateReductionDb[laneIndex])
    , satEnvelopeDb (group.saturation.envelopeDb[laneIndex])
    , satHeldLevelDb (group.saturation.heldLevelDb[laneIndex])
    , satDriveLevelDb (group.saturation.driveLevelDb[laneIndex])
    , previousSatGainDb (group.previousSatGainDb[laneIndex])
    , compressorGain (group.compressorGain[(size_t) laneIndex])
    , saturatorGain (group.saturatorGain[(size_t) laneIndex])
    , bandGain (group.bandGain[(size_t) laneIndex])
    , sampleRate (group.sampleRate)
    , oversamplingEnabled (group.oversamplingEnabled)
    , reducedOversampling (group.reducedOversampling)
    , firOversamplingFilter (group.firOversamplingFilter)
    , oversamplingFactor (group.oversamplingFactor)
    , oversamplingStages (group.oversamplingStages)
    , oversamplingLatency (group.oversamplingLatency)
    , publishedReductionDb (group.publishedReductionDb[(size_t) laneIndex])
    , publishedGateReductionDb (group.publishedGateReductionDb[(size_t) laneIndex])
    , publishedMakeUpGainDb (group.publishedMakeUpGainDb[(size_t) laneIndex])
{
}

void BandProcessor::prepare (int blockSize, double rate)
{
    if (ownGroup != nullptr)
        ownGroup->prepare (blockSize, rate);
}

void BandProcessor::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The block size is zero until the group is prepared, so an unprepared band processes nothing
    // but still publishes.
    const auto pieceLength = group.blockSize;

    if (ownGroup != nullptr && pieceLength > 0 && buffer.getNumChannels() > 0)
    {
        numSamples = std::min (numSamples, buffer.getNumSamples());
        float* samples = buffer.getWritePointer (0);

        // Example: block size 512 and 1200 samples run as pieces of 512, 512 and 176.
        for (int start = 0; start < numSamples; start += pieceLength)
        {
            float* piece = samples + start;
            // A group of one has only lane 0, so the band is always its first and only band, and
            // &piece serves as the one-row array of sample pointers.
            group.process (&piece, lane, 1, std::min (pieceLength, numSamples - start));
        }
    }

    group.publish (lane);
}

void BandProcessor::applySettings (const BandSettings& settings, Rescale rescale)
{
    const auto always = rescale == Rescale::always;

    // Only the depth is stored, so the amount is compared through it: amount 0.4 is 10 dB.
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
    // The lane kernels keep every setting as a float, so any non-zero switch becomes exactly 1.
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
    // Example: depth 10 → 25 gives 26 / 11 ≈ 2.36, capped at 1.5; 25 → 10 gives 11 / 26 ≈ 0.42. A
    // negative old depth takes a denominator of 1.
    const float scale = std::min (1.5f, (newDepthDb + 1.0f) / (oldDepthDb < 0.0f ? 1.0f : oldDepthDb + 1.0f));

    overThresholdDb -= deltaDb;
    slowLevelDb -= deltaDb;
    reductionDb *= scale;

    // Only the first stored value is rescaled, and only when there is one.
    if (! compressorGain.gainDb.empty())
        compressorGain.gainDb[0] = compressorGain.gainDb[0] * scale + 0.025f * deltaDb;

    stageOffset2Db = fullStageOffset2Db * amount;
    stageOffset3Db = fullStageOffset3Db * amount;

    // Republishes at once, so the editor's values follow the rescaled state without waiting for a
    // block.
    group.publish (lane);
}

void BandProcessor::setRatio (float newRatio)
{
    // The reduction and its make-up scale with the slope 1 − 1/ratio; carrying them over keeps the
    // compressor from jumping when the ratio changes under a running signal.
    const float oldRatio = ratio;
    // Example: ratio 2 → 4 gives 2 × 3 / (4 × 1) = 1.5, and 4 → 2 gives 4 × 1 / (2 × 3) ≈ 0.67. An
    // old ratio below 1.001 keeps the factor at 1, since its slope is near zero and the division
    // would blow up.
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
    // Ratio 1 gives slope 0 and no reduction at any level, and ratio 4 gives slope 0.75.
    return computeGainReduction (v, 1.0f - 1.0f / ratio, kneeHalfWidthDb, kneeWidthDb);
}
} // namespace vandrel
