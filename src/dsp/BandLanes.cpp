#include "dsp/BandLanes.h"

#include "dsp/BandProcessor.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
constexpr int width = lanes::laneCount;
// ln(10) / 20: e^(dB × this) is the linear gain of a value in dB, one exp instead of a pow.
constexpr float decibelsToNepers = 0.115129255f;
constexpr int maxOutputDelaySamples = 512;
constexpr int maxOversamplingFactor = 4;
// juce's steepest half-band design (0.05 transition, -90 dB) has far fewer all-pass sections.
constexpr int maxHalfBandCoefficients = 64;
// The bleed of excess reduction is 5 % per sample at 44.1 kHz and scales with the rate so that it
// takes the same time at any rate.
constexpr double reductionBleedAt44k = 44100.0 * (double) 0.05f;

template <typename Value>
Value load (const std::atomic<Value>& value) noexcept
{
    return value.load (std::memory_order_relaxed);
}

// Lanes past the last band repeat the first band's values, so they compute something harmless.
void fillUnusedLanes (float* perLane, int numBands) noexcept
{
    for (int k = numBands; k < width; ++k)
        perLane[k] = perLane[0];
}

juce::AudioBuffer<float> viewOf (float* samples, int numSamples) { return { &samples, 1, numSamples }; }

struct GainRamps
{
    float start[width], increment[width];
};

GainRamps gainRamps (AutoGain* const* units, int numBands, int numSamples) noexcept
{
    GainRamps ramps {};

    for (int k = 0; k < numBands; ++k)
    {
        const auto ramp = units[k]->getGainRamp (0, numSamples);
        ramps.start[k] = ramp.startGain;
        ramps.increment[k] = ramp.increment;
    }

    fillUnusedLanes (ramps.start, numBands);
    fillUnusedLanes (ramps.increment, numBands);
    return ramps;
}
} // namespace

void BandLanes::prepare (int newBlockSize)
{
    blockSize = std::max (1, newBlockSize);
    const auto rows = (size_t) (blockSize * width);

    for (auto* buffer : { &bandRows, &levelRows, &compressedRows, &saturationRows })
        buffer->assign (rows, 0.0f);

    saturationLevelRows.assign (rows * maxOversamplingFactor, 0.0f);
    workRows.assign (rows * (size_t) lanes::compressorWorkRowCount, 0.0f);
    oversampledRows[0].assign (rows * 2, 0.0f);
    oversampledRows[1].assign (rows * 4, 0.0f);

    for (auto& stateRows : halfBandStateRows)
        stateRows.assign ((size_t) (maxHalfBandCoefficients * width), 0.0f);

    for (auto& signal : laneSignals)
        signal.assign ((size_t) blockSize, 0.0f);
}

void BandLanes::release()
{
    blockSize = 0;

    for (auto* buffer : { &bandRows, &levelRows, &compressedRows, &saturationRows, &saturationLevelRows, &workRows })
        std::vector<float>().swap (*buffer);

    for (auto& rows : oversampledRows)
        std::vector<float>().swap (rows);

    for (auto& rows : halfBandStateRows)
        std::vector<float>().swap (rows);

    for (auto& signal : laneSignals)
        std::vector<float>().swap (signal);
}

bool BandLanes::canShareLanes (BandProcessor* const* bands, int numBands) const noexcept
{
    const auto& first = *bands[0];

    for (int k = 0; k < numBands; ++k)
    {
        const auto& band = *bands[k];

        if (band.blockSize > blockSize || band.sampleRate != first.sampleRate
            || band.oversamplingFactor != first.oversamplingFactor
            || band.oversamplingStages != first.oversamplingStages
            || band.oversamplingUsesIir != first.oversamplingUsesIir
            || band.oversamplingLatency != first.oversamplingLatency
            || (load (band.saturationEnabled) != 0) != (load (first.saturationEnabled) != 0))
            return false;

        for (size_t j = 0; j < band.halfBandStages.size(); ++j)
            if (band.halfBandStages[j].upCoefficients != first.halfBandStages[j].upCoefficients
                || band.halfBandStages[j].downCoefficients != first.halfBandStages[j].downCoefficients)
                return false;
    }

    return true;
}

void BandLanes::process (BandProcessor* const* bands, float* const* samples, int numBands, int numSamples)
{
    numBands = std::min (numBands, maxBands);

    if (numBands <= 0 || numSamples <= 0 || blockSize <= 0)
        return;

    // Every band reads its pending changes and settings before any lane starts.
    for (int k = 0; k < numBands; ++k)
        bands[k]->applyPendingChanges();

    numSamples = std::min (numSamples, blockSize);

    if (canShareLanes (bands, numBands))
    {
        processInLockstep (bands, samples, numBands, numSamples);
    }
    else
    {
        for (int k = 0; k < numBands; ++k)
            processInLockstep (bands + k, samples + k, 1, numSamples);
    }
}

void BandLanes::processInLockstep (BandProcessor* const* bands, float* const* samples, int numBands, int numSamples)
{
    lanes::interleave (samples, numBands, bandRows.data(), numSamples);

    AutoGain* bandGains[width] {};
    for (int k = 0; k < numBands; ++k)
        bandGains[k] = &bands[k]->bandGain;

    // Stage 1: measure every band as it comes in; the compressor's make-up compares against the same
    // input level as the band's gain.
    measureLevels (bandGains, numBands, bandRows.data(), numSamples, LevelSide::input);
    for (int k = 0; k < numBands; ++k)
        bands[k]->compressorGain.levelInDb[0] = bands[k]->bandGain.levelInDb[0];

    // Stages 2 to 4: compressor and gate, make-up, compression mix.
    runCompressors (bands, numBands, numSamples);

    // Stage 5: saturation (all bands of a group share the switch).
    if (load (bands[0]->saturationEnabled) != 0)
        runSaturation (bands, numBands, numSamples);

    // Stage 6: the band's own level.
    bool anyExtraDelay = false;
    for (int k = 0; k < numBands; ++k)
        anyExtraDelay = anyExtraDelay || load (bands[k]->extraDelaySamples) > 0.001f;

    if (! anyExtraDelay)
    {
        const auto ramps = gainRamps (bandGains, numBands, numSamples);
        lanes::applyGainRamps (bandRows.data(), ramps.start, ramps.increment, numSamples);
        lanes::deinterleave (bandRows.data(), samples, numBands, numSamples);
        measureLevels (bandGains, numBands, bandRows.data(), numSamples, LevelSide::output);
    }
    else
    {
        lanes::deinterleave (bandRows.data(), samples, numBands, numSamples);

        for (int k = 0; k < numBands; ++k)
        {
            auto& band = *bands[k];
            const auto extraDelay = load (band.extraDelaySamples);

            if (extraDelay > 0.001f)
            {
                juce::dsp::AudioBlock<float> block (&samples[k], 1, (size_t) numSamples);
                band.extraOutputDelay.setDelay (std::min (extraDelay, (float) maxOutputDelaySamples));
                band.extraOutputDelay.process (juce::dsp::ProcessContextReplacing<float> (block));
            }

            auto view = viewOf (samples[k], numSamples);
            band.bandGain.applyGain (view);
            band.bandGain.measureOutputLevel (view);
        }
    }

    for (int k = 0; k < numBands; ++k)
    {
        bands[k]->bandGain.updateGainFromLevels (numSamples);
        bands[k]->publish();
    }
}

void BandLanes::measureLevels (AutoGain* const* units, int numUnits, const float* rows, int numRows, LevelSide side)
{
    if (AutoGain::measureLevels (units, numUnits, rows, width, numRows, side))
        return;

    float* signals[width] {};
    for (int k = 0; k < numUnits; ++k)
        signals[k] = laneSignal (k);

    lanes::deinterleave (rows, signals, numUnits, numRows);

    for (int k = 0; k < numUnits; ++k)
    {
        auto view = viewOf (signals[k], numRows);
        if (side == LevelSide::input)
            units[k]->measureInputLevel (view);
        else
            units[k]->measureOutputLevel (view);
    }
}

void BandLanes::runCompressors (BandProcessor* const* bands, int numBands, int numSamples)
{
    lanes::CompressorLanes c {};
    float compMix[width] {};
    BandProcessor::ThiranRing* detectors[width] {};

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        const auto depthDb = load (band.compressionDepthDb);
        const auto slope = 1.0f - 1.0f / load (band.ratio);
        band.maxReductionDb = std::max (0.0f, slope * depthDb);
        band.reductionBleed = band.sampleRate >= 1.0 ? (float) (reductionBleedAt44k / band.sampleRate) : 0.0f;

        const auto lookahead = load (band.lookaheadSamples);
        if (lookahead >= 0.0f)
            band.detectorDelay.setDelay (std::min (lookahead, 44100.0f));
        detectors[k] = &band.detectorDelay;

        c.depthDb[k] = depthDb;
        c.peakDecayDb[k] = band.peakDecayDb;
        c.envelopeReleaseDb[k] = band.envelopeReleaseDb;
        c.fastEnvelopeReleaseDb[k] = 5.0f * band.envelopeReleaseDb;
        c.fastReleaseAboveDb[k] = band.fastReleaseAboveDb;
        c.envelopeFloorDb[k] = band.envelopeFloorDb;
        c.levelSmoothing[k] = band.levelSmoothing;
        c.gateReleaseCoefficient[k] = band.gateReleaseCoefficient;
        c.maxReductionDb[k] = band.maxReductionDb;
        c.reductionBleed[k] = band.reductionBleed;
        c.attackCoefficient[k] = load (band.attackCoefficient);
        c.releaseCoefficient[k] = load (band.releaseCoefficient);
        c.kneeHalfWidthDb[k] = load (band.kneeHalfWidthDb);
        c.kneeWidthDb[k] = load (band.kneeWidthDb);
        c.slope[k] = slope;
        c.stageOffset2Db[k] = load (band.stageOffset2Db);
        c.stageOffset3Db[k] = load (band.stageOffset3Db);
        c.gateEnabled[k] = load (band.gateEnabled) != 0 ? 1.0f : 0.0f;
        c.gateThresholdDb[k] = load (band.gateThresholdDb);
        c.gateFloorDb[k] = load (band.gateFloorDb);
        c.peakLevelDb[k] = band.peakLevelDb;
        c.overThresholdDb[k] = band.overThresholdDb;
        c.slowLevelDb[k] = band.slowLevelDb;
        c.reductionDb[k] = band.reductionDb;
        c.gateReductionDb[k] = band.gateReductionDb;
        compMix[k] = load (band.compMix);
    }

    for (auto* perLane : { c.depthDb,
                           c.peakDecayDb,
                           c.envelopeReleaseDb,
                           c.fastEnvelopeReleaseDb,
                           c.fastReleaseAboveDb,
                           c.envelopeFloorDb,
                           c.levelSmoothing,
                           c.gateReleaseCoefficient,
                           c.maxReductionDb,
                           c.reductionBleed,
                           c.attackCoefficient,
                           c.releaseCoefficient,
                           c.kneeHalfWidthDb,
                           c.kneeWidthDb,
                           c.slope,
                           c.stageOffset2Db,
                           c.stageOffset3Db,
                           c.gateEnabled,
                           c.gateThresholdDb,
                           c.gateFloorDb,
                           c.peakLevelDb,
                           c.overThresholdDb,
                           c.slowLevelDb,
                           c.reductionDb,
                           c.gateReductionDb,
                           compMix })
        fillUnusedLanes (perLane, numBands);

    c.detector = BandProcessor::ThiranRing::lanesOf (detectors, numBands);
    c.workRows = workRows.data();

    // The levels of the band, then in the same rows the attenuation (reduction plus gate) per sample.
    lanes::levelsDb (bandRows.data(), levelRows.data(), numSamples);
    lanes::runCompressor (c, levelRows.data(), levelRows.data(), numSamples);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        band.peakLevelDb = c.peakLevelDb[k];
        band.overThresholdDb = c.overThresholdDb[k];
        band.slowLevelDb = c.slowLevelDb[k];
        band.reductionDb = c.reductionDb[k];
        band.gateReductionDb = c.gateReductionDb[k];
    }

    lanes::attenuate (bandRows.data(), compressedRows.data(), levelRows.data(), numSamples);

    // Stage 3: make-up for the compressor.
    AutoGain* units[width] {};
    for (int k = 0; k < numBands; ++k)
        units[k] = &bands[k]->compressorGain;

    const auto ramps = gainRamps (units, numBands, numSamples);
    lanes::applyGainRamps (compressedRows.data(), ramps.start, ramps.increment, numSamples);

    measureLevels (units, numBands, compressedRows.data(), numSamples, LevelSide::output);
    for (int k = 0; k < numBands; ++k)
        units[k]->updateGainFromLevels (numSamples);

    // Stage 4: the compression mix.
    lanes::mixTowards (bandRows.data(), compressedRows.data(), compMix, numSamples);
}

void BandLanes::runSaturation (BandProcessor* const* bands, int numBands, int numSamples)
{
    AutoGain* units[width] {};
    for (int k = 0; k < numBands; ++k)
        units[k] = &bands[k]->saturatorGain;

    std::copy_n (bandRows.data(), numSamples * width, saturationRows.data());
    measureLevels (units, numBands, saturationRows.data(), numSamples, LevelSide::input);

    const auto& first = *bands[0];
    const int factor = first.oversamplingFactor >= 2 ? first.oversamplingFactor : 1;

    if (factor >= 2)
        oversampleUp (bands, numBands, numSamples);

    const int numWorkingRows = factor * numSamples;
    float* working =
        factor >= 2 ? oversampledRows[(size_t) (first.oversamplingStages - 1)].data() : saturationRows.data();

    lanes::SaturationTrackerLanes tracker {};
    float startGain[width] {}, gainChange[width] {}, wet[width] {}, dry[width] {};

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        const auto satGain = load (band.satGain);
        tracker.attack[k] = band.satAttackCoefficient;
        tracker.keep[k] = 1.0f - band.satAttackCoefficient;
        tracker.envelopeRelease[k] = band.satReleaseDb;
        tracker.heldRelease[k] = band.satLevelReleaseDb;
        tracker.driveSmoothing[k] = band.satDriveSmoothing;
        tracker.driveDb[k] = load (band.satDriveDb);
        // The held level sinks (driving a quieter band harder) only while the stage's own output gain
        // and its make-up add up to less than 1 dB.
        tracker.heldLevelMayFall[k] =
            (band.saturatorGain.gainDb.empty() ? 0.0f : band.saturatorGain.gainDb[0]) + satGain < 1.0f ? 1.0f : 0.0f;
        tracker.envelopeDb[k] = band.satEnvelopeDb;
        tracker.heldLevelDb[k] = band.satHeldLevelDb;
        tracker.driveLevelDb[k] = band.satDriveLevelDb;

        // The saturation's own output gain, ramped over the block so a change never clicks.
        const auto start = std::exp (band.previousSatGain * decibelsToNepers);
        const auto end = std::exp (satGain * decibelsToNepers);
        startGain[k] = start;
        gainChange[k] = end - start;
        band.previousSatGain = satGain;

        const auto mix = load (band.satMix);
        wet[k] = mix;
        dry[k] = 1.0f - mix;
    }

    for (auto* perLane : { tracker.attack,
                           tracker.keep,
                           tracker.envelopeRelease,
                           tracker.heldRelease,
                           tracker.driveSmoothing,
                           tracker.driveDb,
                           tracker.heldLevelMayFall,
                           tracker.envelopeDb,
                           tracker.heldLevelDb,
                           tracker.driveLevelDb,
                           startGain,
                           gainChange,
                           wet,
                           dry })
        fillUnusedLanes (perLane, numBands);

    lanes::levelsDb (working, saturationLevelRows.data(), numWorkingRows);
    lanes::trackSaturation (tracker, saturationLevelRows.data(), numWorkingRows);
    lanes::saturate (working, saturationLevelRows.data(), numWorkingRows);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands[k];
        band.satEnvelopeDb = tracker.envelopeDb[k];
        band.satHeldLevelDb = tracker.heldLevelDb[k];
        band.satDriveLevelDb = tracker.driveLevelDb[k];
    }

    if (factor >= 2)
        oversampleDown (bands, numBands, numSamples);

    lanes::applyLinearRamps (saturationRows.data(), startGain, gainChange, (float) numSamples, numSamples);

    const auto ramps = gainRamps (units, numBands, numSamples);
    lanes::applyGainRamps (saturationRows.data(), ramps.start, ramps.increment, numSamples);
    measureLevels (units, numBands, saturationRows.data(), numSamples, LevelSide::output);
    for (int k = 0; k < numBands; ++k)
        units[k]->updateGainFromLevels (numSamples);

    // Delay the dry side by the oversampler's latency so the mix adds aligned signals.
    if (first.oversamplingLatency > 0.001f)
    {
        BandProcessor::ThiranRing* rings[width] {};
        for (int k = 0; k < numBands; ++k)
        {
            rings[k] = &bands[k]->saturationDryDelay;
            rings[k]->setDelay (juce::jlimit (0.0f, (float) maxOutputDelaySamples, bands[k]->oversamplingLatency));
        }

        auto delays = BandProcessor::ThiranRing::lanesOf (rings, numBands);
        lanes::delayRows (delays, bandRows.data(), workRows.data(), numSamples);
    }

    lanes::mixWet (bandRows.data(), saturationRows.data(), wet, dry, numSamples);
}

void BandLanes::oversampleUp (BandProcessor* const* bands, int numBands, int numSamples)
{
    const auto& first = *bands[0];

    if (! first.oversamplingUsesIir)
    {
        // FIR stages: each band's own juce oversampler, one band at a time.
        const int factor = first.oversamplingFactor;
        float* working = oversampledRows[(size_t) (first.oversamplingStages - 1)].data();

        for (int k = 0; k < numBands; ++k)
        {
            auto& band = *bands[k];
            float* base = band.saturationBuffer.getWritePointer (0);

            for (int t = 0; t < numSamples; ++t)
                base[t] = saturationRows[(size_t) (t * width + k)];

            juce::dsp::AudioBlock<float> baseBlock (&base, 1, (size_t) numSamples);
            firWorkingBlocks[(size_t) k] = band.oversampler.processSamplesUp (baseBlock);
            const float* up = firWorkingBlocks[(size_t) k].getChannelPointer (0);

            for (int t = 0; t < factor * numSamples; ++t)
                working[t * width + k] = up[t];
        }

        return;
    }

    const float* input = saturationRows.data();
    int numRows = numSamples;

    for (int j = 0; j < first.oversamplingStages; ++j)
    {
        auto& stateRows = halfBandStateRows[(size_t) j];
        const auto& stage = first.halfBandStages[(size_t) j];
        const auto numCoefficients = (int) stage.upCoefficients.size();
        jassert (numCoefficients <= maxHalfBandCoefficients);

        for (int k = 0; k < width; ++k)
            for (int i = 0; i < numCoefficients; ++i)
                stateRows[(size_t) (i * width + k)] =
                    bands[std::min (k, numBands - 1)]->halfBandStages[(size_t) j].upState[(size_t) i];

        lanes::HalfBandLanes lanesStage { stage.upCoefficients.data(), numCoefficients, stateRows.data(), nullptr };
        float* output = oversampledRows[(size_t) j].data();
        lanes::upsampleTwoTimes (lanesStage, input, output, numRows);

        for (int k = 0; k < numBands; ++k)
            for (int i = 0; i < numCoefficients; ++i)
                bands[k]->halfBandStages[(size_t) j].upState[(size_t) i] = stateRows[(size_t) (i * width + k)];

        input = output;
        numRows *= 2;
    }
}

void BandLanes::oversampleDown (BandProcessor* const* bands, int numBands, int numSamples)
{
    const auto& first = *bands[0];

    if (! first.oversamplingUsesIir)
    {
        const int factor = first.oversamplingFactor;
        const float* working = oversampledRows[(size_t) (first.oversamplingStages - 1)].data();

        for (int k = 0; k < numBands; ++k)
        {
            auto& band = *bands[k];
            float* up = firWorkingBlocks[(size_t) k].getChannelPointer (0);

            for (int t = 0; t < factor * numSamples; ++t)
                up[t] = working[t * width + k];

            float* base = band.saturationBuffer.getWritePointer (0);
            juce::dsp::AudioBlock<float> baseBlock (&base, 1, (size_t) numSamples);
            band.oversampler.processSamplesDown (baseBlock);

            for (int t = 0; t < numSamples; ++t)
                saturationRows[(size_t) (t * width + k)] = base[t];
        }

        return;
    }

    for (int j = first.oversamplingStages - 1; j >= 0; --j)
    {
        auto& stateRows = halfBandStateRows[(size_t) j];
        const auto& stage = first.halfBandStages[(size_t) j];
        const auto numCoefficients = (int) stage.downCoefficients.size();
        jassert (numCoefficients <= maxHalfBandCoefficients);
        float delays[width];

        for (int k = 0; k < width; ++k)
        {
            const auto& laneStage = bands[std::min (k, numBands - 1)]->halfBandStages[(size_t) j];
            delays[k] = laneStage.downDelay;
            for (int i = 0; i < numCoefficients; ++i)
                stateRows[(size_t) (i * width + k)] = laneStage.downState[(size_t) i];
        }

        lanes::HalfBandLanes lanesStage { stage.downCoefficients.data(), numCoefficients, stateRows.data(), delays };
        const int numOutputRows = numSamples << j;
        const float* input = oversampledRows[(size_t) j].data();
        float* output = j == 0 ? saturationRows.data() : oversampledRows[(size_t) (j - 1)].data();
        lanes::downsampleTwoTimes (lanesStage, input, output, numOutputRows);

        for (int k = 0; k < numBands; ++k)
        {
            auto& laneStage = bands[k]->halfBandStages[(size_t) j];
            laneStage.downDelay = delays[k];
            for (int i = 0; i < numCoefficients; ++i)
                laneStage.downState[(size_t) i] = stateRows[(size_t) (i * width + k)];
        }
    }
}
} // namespace vandrel
