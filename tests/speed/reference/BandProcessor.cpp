#include "speed/reference/BandProcessor.h"

#include <algorithm>
#include <cmath>

namespace vandrel::reference
{
namespace
{
constexpr float levelFloorDb = -200.0f;
constexpr float peakDecayDbPerSample = 0.01f;
constexpr float overThresholdFloorDb = -75.0f;
// Above this the over-threshold level falls five times faster.
constexpr float fastReleaseAboveDb = 10.0f;
constexpr float kneeWidthDb = 4.0f;
constexpr float lookaheadShareOfAttack = 0.05f;
constexpr float saturationHeldLevelFloorDb = -60.0f;
constexpr float saturationStartLevelDb = -25.0f;
constexpr int maxDetectorDelaySamples = 44100;
constexpr int maxDryDelaySamples = 512;

// 1 − e^(−1 / (seconds × rate)), in double, kept within 0..1 (not a number gives 0).
float onePoleCoefficient (double seconds, double rate)
{
    const auto coefficient = 1.0 - std::exp (-1.0 / (seconds * rate));
    if (! (coefficient >= 0.0))
        return 0.0f;
    return (float) std::min (coefficient, 1.0);
}

// 10^(dB / 20), as e^(dB × ln(10) / 20): the same number within a few last bits, several times faster
// than pow.
float gainFromDb (float gainDb) { return std::exp (gainDb * 0.115129255f); }

float levelDb (float sample) { return 20.0f * std::log10 (std::max (std::abs (sample), 1.0e-21f)); }

// Soft-knee gain computer: reduction (dB) for a level v dB above the threshold. None below the knee,
// slope × v above it, and in between a parabola that meets both.
float gainReductionDb (float v, float slope)
{
    const auto halfKnee = kneeWidthDb / 2.0f;
    if (v < -halfKnee)
        return 0.0f;
    if (v > halfKnee)
        return slope * v;
    return slope * (v + halfKnee) * (v + halfKnee) / (2.0f * kneeWidthDb);
}

// The three gain stages: time constant (s), max and min gain (dB), slew (dB/s).
void prepareGain (AutoGain& gain, int blockSize, double rate, float seconds, float maxDb, float minDb, float slew)
{
    gain.prepare (1, blockSize, rate, seconds, maxDb, minDb, slew);
}
} // namespace

BandProcessor::BandProcessor()
{
    detectorDelay.setMaximumDelayInSamples (maxDetectorDelaySamples);
    saturationDryDelay.setMaximumDelayInSamples (maxDryDelaySamples);
}

void BandProcessor::prepare (int newBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, newBlockSize);

    overThresholdReleaseDb = (float) (2.0 / sampleRate);
    slowLevelSmoothing = (float) (1.0 - std::exp (-0.25 / sampleRate)); // a time constant of 4 s
    gateReleaseCoefficient = onePoleCoefficient (0.001f, sampleRate);

    peakDb = levelFloorDb;
    overThresholdDb = overThresholdFloorDb;
    slowLevelDb = overThresholdFloorDb;
    reductionDb = 0.0f;
    gateReductionDb = 0.0f;
    saturationEnvelopeDb = levelFloorDb;
    saturationHeldLevelDb = saturationStartLevelDb;
    saturationDriveLevelDb = saturationStartLevelDb;

    // Room for the oversampled block (two times at most).
    compressedBuffer.setSize (1, blockSize);
    saturationBuffer.setSize (1, 2 * blockSize);

    for (auto* delay : { &detectorDelay, &saturationDryDelay })
    {
        delay->reset();
        delay->prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    }

    oversampler.reset();
    oversampler.initProcessing ((size_t) blockSize);

    prepareGain (compressorGain, blockSize, sampleRate, 4.0f, 15.0f, 0.0f, 0.2f);
    prepareGain (saturatorGain, blockSize, sampleRate, 8.0f, 10.0f, -10.0f, 0.2f);
    prepareGain (bandGain, blockSize, sampleRate, 4.0f, 5.0f, -5.0f, 0.1f);
}

void BandProcessor::updateOversampling()
{
    // Two times up to 160 kHz; above that the rate itself leaves room for the harmonics.
    const auto factor = sampleRate < 160000.0 ? 2 : 1;

    if (factor != oversamplingFactor)
    {
        oversamplingFactor = factor;
        oversampler.clearOversamplingStages();

        if (factor == 2)
            oversampler.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              0.05f,
                                              -90.0f,
                                              0.06f,
                                              -75.0f);
        else
            oversampler.addDummyOversamplingStage(); // never run; keeps the oversampler valid

        oversampler.reset();
        oversampler.initProcessing ((size_t) blockSize);
        oversamplingLatency = factor == 2 ? oversampler.getLatencyInSamples() : 0.0f;
    }

    const auto oversampledRate = (double) oversamplingFactor * sampleRate;
    saturationHeldReleaseDb = (float) (0.4 / oversampledRate); // 0.4 dB a second
    saturationAttackCoefficient = onePoleCoefficient (0.01f, oversampledRate);
    saturationDriveSmoothing = onePoleCoefficient (0.05f, oversampledRate);
}

void BandProcessor::setCompressionAmount (float amount)
{
    const auto newDepthDb = 25.0f * amount;
    const auto changeDb = newDepthDb - depthDb;
    const auto scale = std::min (1.5f, (newDepthDb + 1.0f) / (depthDb < 0.0f ? 1.0f : depthDb + 1.0f));

    depthDb = newDepthDb;
    secondStageOffsetDb = 7.2f * amount;
    thirdStageOffsetDb = 12.6f * amount;

    overThresholdDb -= changeDb;
    slowLevelDb -= changeDb;
    reductionDb *= scale;
    compressorGain.gainDb[0] = compressorGain.gainDb[0] * scale + 0.025f * changeDb;
}

void BandProcessor::requestCompressionAmount (float amount) { pendingCompressionAmount = amount; }

void BandProcessor::applyPendingCompressionAmount()
{
    if (pendingCompressionAmount.has_value())
        setCompressionAmount (*pendingCompressionAmount);
    pendingCompressionAmount.reset();
}

void BandProcessor::setRatio (float newRatio)
{
    // The ratio of the new slope to the old, at most 1.5; a ratio of about 1 has no slope to compare.
    auto scale = 1.0f;
    if (ratio >= 1.001f)
        scale = std::min (1.5f, ratio * (newRatio - 1.0f) / (newRatio * (ratio - 1.0f)));

    ratio = newRatio;
    reductionDb *= scale;
    compressorGain.gainDb[0] *= scale;
}

void BandProcessor::setAttackMs (float newAttackMs)
{
    attackMs = newAttackMs;
    const auto lookaheadMs = lookaheadShareOfAttack * attackMs;
    lookaheadSamples = (float) ((double) (lookaheadMs * 0.001f) * sampleRate);

    const auto restMs = attackMs - lookaheadMs;
    attackCoefficient = restMs >= 0.0001f ? onePoleCoefficient (restMs * 0.001f, sampleRate) : 1.0f;
}

void BandProcessor::setReleaseMs (float releaseMs)
{
    releaseCoefficient = releaseMs >= 0.0001f ? onePoleCoefficient (releaseMs * 0.001f, sampleRate) : 1.0f;
}

void BandProcessor::setCompressionMix (float mix)
{
    compressionMix = mix;

    // The full lookahead up to a mix of 0.33, none from 0.75 on, a straight line in between.
    auto share = 0.0f;
    if (mix <= 0.33f)
        share = lookaheadShareOfAttack;
    else if (mix < 0.75f)
        share = lookaheadShareOfAttack * (0.75f - mix) / 0.42f;

    lookaheadSamples = (float) ((double) (share * attackMs * 0.001f) * sampleRate);
}

void BandProcessor::setSaturationPercent (float percent)
{
    // Drive from −40 dB at 0 % up by 0.52 dB a percent, at most +12 dB; the output gain rises with
    // the sixth power of the drive's position in that range, up to 4.8 dB.
    saturationDriveDb = std::clamp (0.52f * percent - 40.0f, -40.0f, 12.0f);
    const auto position = (saturationDriveDb + 40.0f) / 52.0f;
    saturationOutputGainDb = 4.8f * std::pow (position, 6.0f);
}

void BandProcessor::setSaturationMix (float mix) { saturationMix = mix; }

void BandProcessor::setGateFloorDb (float floorDb, float baseThresholdDb)
{
    gateFloorDb = floorDb;
    gateOn = floorDb > 0.01f;
    gateThresholdDb = baseThresholdDb - 45.0f * std::sqrt (std::max (floorDb / 6.0f, 0.0001f));
}

void BandProcessor::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    applyPendingCompressionAmount();

    numSamples = std::min (numSamples, buffer.getNumSamples());
    for (int start = 0; start < numSamples; start += blockSize)
        processBlock (buffer.getWritePointer (0) + start, std::min (blockSize, numSamples - start));
}

void BandProcessor::processBlock (float* samples, int numSamples)
{
    juce::AudioBuffer<float> band (&samples, 1, numSamples);
    compressedBuffer.setSize (1, numSamples, false, false, true);
    float* compressed = compressedBuffer.getWritePointer (0);

    // The compressor's make-up compares against the same input level as the band's own gain.
    bandGain.measureInputLevel (band);
    compressorGain.levelInDb[0] = bandGain.levelInDb[0];

    compressAndGate (samples, compressed, numSamples);

    compressorGain.applyGain (compressedBuffer);
    compressorGain.measureOutputLevel (compressedBuffer);
    compressorGain.updateGainFromLevels (numSamples);

    for (int i = 0; i < numSamples; ++i)
        samples[i] += (compressed[i] - samples[i]) * compressionMix;

    saturate (band);

    bandGain.applyGain (band);
    bandGain.measureOutputLevel (band);
    bandGain.updateGainFromLevels (numSamples);
}

void BandProcessor::compressAndGate (const float* samples, float* compressed, int numSamples)
{
    const auto slope = 1.0f - 1.0f / ratio;
    const auto maxReductionDb = std::max (0.0f, slope * depthDb);
    // 5 % of the excess a sample at 44.1 kHz, as fast in time at any rate.
    reductionBleed = (float) (44100.0 * (double) 0.05f / sampleRate);

    if (lookaheadSamples >= 0.0f)
        detectorDelay.setDelay (std::min (lookaheadSamples, (float) maxDetectorDelaySamples));

    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = levelDb (samples[i]);

        // The peak jumps up and decays slowly.
        peakDb = std::max (level >= peakDb ? level : peakDb - peakDecayDbPerSample, levelFloorDb);

        // How far the peak stands above the depth: jumps up, falls at 2 dB/s (10 above 10 dB).
        if (peakDb - depthDb >= overThresholdDb)
            overThresholdDb = peakDb - depthDb;
        else
            overThresholdDb = std::max (
                overThresholdDb
                    - (overThresholdDb > fastReleaseAboveDb ? 5.0f * overThresholdReleaseDb : overThresholdReleaseDb),
                overThresholdFloorDb);

        // The long-term level, which sets the threshold.
        slowLevelDb += (overThresholdDb - slowLevelDb) * slowLevelSmoothing;

        // The gate closes towards its floor while the sample (not an envelope) is below the threshold.
        if (gateOn && slowLevelDb + depthDb - gateThresholdDb > level)
            gateReductionDb += (gateFloorDb - gateReductionDb) * attackCoefficient;
        else
            gateReductionDb -= gateReductionDb * gateReleaseCoefficient;

        detectorDelay.pushSample (0, peakDb);
        const auto x = detectorDelay.popSample (0) - slowLevelDb;

        // Three gain computers in a chain, each seeing the level the earlier ones left.
        const auto y1 = gainReductionDb (x, slope);
        const auto y2 = gainReductionDb (x - 0.3f * y1 - secondStageOffsetDb, slope);
        const auto y3 = gainReductionDb (x - thirdStageOffsetDb - 0.3f * (y1 + y2), slope);
        const auto targetDb = y1 + y2 + y3;

        reductionDb += (targetDb - reductionDb) * (targetDb > reductionDb ? attackCoefficient : releaseCoefficient);

        // Reduction beyond the maximum bleeds away, and the long-term level rises by what it stood for.
        if (reductionDb > maxReductionDb)
        {
            const auto excessDb = (reductionDb - maxReductionDb) * reductionBleed;
            slowLevelDb += slope > 0.1f ? excessDb / slope : excessDb * 10.0f;
            reductionDb = std::max (0.0f, reductionDb - excessDb);
        }

        compressed[i] = samples[i] * gainFromDb (-(reductionDb + gateReductionDb));
    }
}

void BandProcessor::saturate (juce::AudioBuffer<float>& band)
{
    const auto numSamples = band.getNumSamples();
    saturationBuffer.setSize (1, numSamples, false, false, true);
    saturationBuffer.copyFrom (0, 0, band, 0, 0, numSamples);
    saturatorGain.measureInputLevel (saturationBuffer);

    juce::dsp::AudioBlock<float> baseRate (saturationBuffer);
    auto oversampled = oversamplingFactor == 2 ? oversampler.processSamplesUp (baseRate) : baseRate;
    float* samples = oversampled.getChannelPointer (0);

    // The held level sinks (driving a quieter band harder) only while the stage's output gain and its
    // make-up add up to less than 1 dB.
    const auto heldLevelMayFall = saturatorGain.gainDb[0] + saturationOutputGainDb < 1.0f;

    for (int i = 0; i < (int) oversampled.getNumSamples(); ++i)
    {
        const auto level = levelDb (samples[i]);

        // The envelope rises with the attack coefficient and holds while the level is below it.
        if (level >= saturationEnvelopeDb)
            saturationEnvelopeDb =
                saturationEnvelopeDb * (1.0f - saturationAttackCoefficient) + level * saturationAttackCoefficient;
        saturationEnvelopeDb = std::max (saturationEnvelopeDb, levelFloorDb);

        // The held level follows the envelope up at once (the drive level rising by as much) and sinks
        // slowly; the drive level follows the held level up smoothly and down at once.
        if (saturationEnvelopeDb >= saturationHeldLevelDb)
        {
            saturationDriveLevelDb += saturationEnvelopeDb - saturationHeldLevelDb;
            saturationHeldLevelDb = saturationEnvelopeDb;
        }
        else if (heldLevelMayFall)
        {
            saturationHeldLevelDb -= saturationHeldReleaseDb;
        }
        saturationHeldLevelDb = std::max (saturationHeldLevelDb, saturationHeldLevelFloorDb);

        if (saturationHeldLevelDb > saturationDriveLevelDb)
            saturationDriveLevelDb += (saturationHeldLevelDb - saturationDriveLevelDb) * saturationDriveSmoothing;
        else
            saturationDriveLevelDb = saturationHeldLevelDb;

        // tanh (g × s) / g: the curve's shape at the signal's own level.
        const auto drive = gainFromDb (saturationDriveDb - saturationDriveLevelDb);
        samples[i] = juce::dsp::FastMathApproximations::tanh (drive * samples[i]) / drive;
    }

    if (oversamplingFactor == 2)
        oversampler.processSamplesDown (baseRate);

    // The stage's output gain, ramped over the block so a change never clicks.
    float* saturated = saturationBuffer.getWritePointer (0);
    const auto startGain = gainFromDb (previousSaturationOutputGainDb);
    const auto gainChange = gainFromDb (saturationOutputGainDb) - startGain;
    for (int i = 0; i < numSamples; ++i)
        saturated[i] *= startGain + (float) i * gainChange / (float) numSamples;
    previousSaturationOutputGainDb = saturationOutputGainDb;

    saturatorGain.applyGain (saturationBuffer);
    saturatorGain.measureOutputLevel (saturationBuffer);
    saturatorGain.updateGainFromLevels (numSamples);

    // The dry side waits for the oversampler, so the mix adds aligned signals.
    if (oversamplingLatency > 0.001f)
    {
        saturationDryDelay.setDelay (std::min (oversamplingLatency, (float) maxDryDelaySamples));
        juce::dsp::AudioBlock<float> bandBlock (band);
        saturationDryDelay.process (juce::dsp::ProcessContextReplacing<float> (bandBlock));
    }

    float* samplesOut = band.getWritePointer (0);
    for (int i = 0; i < numSamples; ++i)
        samplesOut[i] = saturated[i] * saturationMix + samplesOut[i] * (1.0f - saturationMix);
}
} // namespace vandrel::reference
