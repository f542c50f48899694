#include "dsp/AutoGain.h"

#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
constexpr float silentInputDb = -120.0f;
constexpr float levelFloorDb = -200.0f;
constexpr float maxLoudnessDelayBlocks = 150.0f;
// Below this loudness difference the shared gain is slew-limited; above it, it follows the
// difference at the pace of the time constant alone, so a large mismatch is caught up quickly.
constexpr float slewLimitedRangeDb = 2.0f;

float decibelsToGain (float gainDb) noexcept { return std::pow (10.0f, 0.05f * gainDb); }
} // namespace

AutoGain::AutoGain() = default;

void AutoGain::prepare (int newNumChannels,
                        int newBlockSize,
                        double newSampleRate,
                        float timeConstantSeconds,
                        float newMaxGainDb,
                        float newMinGainDb,
                        float newSlewDbPerSecond)
{
    if (newNumChannels != numChannels || newBlockSize != blockSize || (double) sampleRate != newSampleRate)
        needsReset = 1;

    numChannels = std::max (0, newNumChannels);
    blockSize = newBlockSize;
    sampleRate = (float) newSampleRate;

    // One-pole coefficients are computed in double and stored as float: in float, 1 - e^x loses
    // the digits that matter for a time constant of seconds (a 0.4 % error at 6 s and 48 kHz).
    smoothing = onePoleCoefficient ((double) timeConstantSeconds, newSampleRate);

    maxGainDb = newMaxGainDb;
    minGainDb = newMinGainDb;
    slewDbPerSecond = newSlewDbPerSecond;

    if (prepared == 0 || needsReset != 0)
    {
        const auto channels = (size_t) numChannels;
        levelInDb.assign (channels, levelFloorDb);
        levelOutDb.assign (channels, levelFloorDb);
        gainDb.assign (channels, 0.0f);
        previousGainDb.assign (channels, 0.0f);

        loudnessMeterIn.prepare (numChannels, blockSize, newSampleRate);
        loudnessMeterOut.prepare (numChannels, blockSize, newSampleRate);
        levelMeterIn.prepare (numChannels, newSampleRate);
        levelMeterOut.prepare (numChannels, newSampleRate);

        clearLoudnessHistory();
    }

    needsReset = 0;
    prepared = 1;
}

void AutoGain::measureInputLevel (const juce::AudioBuffer<float>& block)
{
    if (prepared == 0)
        return;

    levelMeterIn.process (block);

    for (int ch = 0; ch < numChannels; ++ch)
        levelInDb[(size_t) ch] = levelMeterIn.getLevelDb (ch);
}

void AutoGain::measureOutputLevel (const juce::AudioBuffer<float>& block)
{
    if (prepared == 0)
        return;

    levelMeterOut.process (block);

    for (int ch = 0; ch < numChannels; ++ch)
        levelOutDb[(size_t) ch] = levelMeterOut.getLevelDb (ch);
}

bool AutoGain::measureLevels (
    AutoGain* const* units, int numUnits, const float* rows, int rowStride, int numRows, LevelSide side)
{
    if (numUnits <= 0 || numUnits > RmsWindowMeter::maxInterleaved)
        return false;

    const auto meterOf = [side] (AutoGain& unit) -> RmsWindowMeter&
    { return side == LevelSide::input ? unit.levelMeterIn : unit.levelMeterOut; };

    RmsWindowMeter* meters[RmsWindowMeter::maxInterleaved] {};
    for (int k = 0; k < numUnits; ++k)
    {
        if (units[k]->prepared == 0 || units[k]->numChannels != 1)
            return false;
        meters[k] = &meterOf (*units[k]);
    }

    if (! RmsWindowMeter::processInterleaved (meters, numUnits, rows, rowStride, numRows))
        return false;

    for (int k = 0; k < numUnits; ++k)
        (side == LevelSide::input ? units[k]->levelInDb : units[k]->levelOutDb)[0] = meters[k]->getLevelDb (0);

    return true;
}

void AutoGain::measureInputLoudness (const juce::AudioBuffer<float>& block)
{
    if (prepared == 0)
        return;

    loudnessMeterIn.process (block);

    newestIndex = (newestIndex + loudnessHistorySize - 1) % loudnessHistorySize;
    loudnessHistory[(size_t) newestIndex] = loudnessMeterIn.getLoudness();

    // The reading `delay` blocks ago and the one before it, mixed by the fraction of the delay, with
    // the arithmetic of a linearly interpolating delay line.
    const float delayBlocks = std::clamp (loudnessDelayBlocks, 0.0f, maxLoudnessDelayBlocks);
    const auto wholeBlocks = (int) delayBlocks;
    const float fraction = delayBlocks - (float) wholeBlocks;
    const float newer = loudnessHistory[(size_t) ((newestIndex + wholeBlocks) % loudnessHistorySize)];
    const float older = loudnessHistory[(size_t) ((newestIndex + wholeBlocks + 1) % loudnessHistorySize)];

    // Between a silent reading and one of sound the mix is no loudness at all (halfway between the
    // floor and -30 LUFS is not a quiet signal): it reads as silence.
    const bool acrossTheFloor = fraction != 0.0f && ((newer < silentInputDb) != (older < silentInputDb));
    loudnessIn.store (acrossTheFloor ? levelFloorDb : newer + fraction * (older - newer), std::memory_order_relaxed);
}

void AutoGain::clearLoudnessHistory() noexcept
{
    loudnessHistory.fill (levelFloorDb);
    newestIndex = 0;
}

void AutoGain::measureOutputLoudness (const juce::AudioBuffer<float>& block)
{
    if (prepared == 0)
        return;

    loudnessMeterOut.process (block);
    loudnessOut.store (loudnessMeterOut.getLoudness(), std::memory_order_relaxed);
}

void AutoGain::setLoudnessDelayBlocks (float blocks) { loudnessDelayBlocks = blocks; }

void AutoGain::applyGain (juce::AudioBuffer<float>& block)
{
    if (prepared == 0 || block.hasBeenCleared())
        return;

    const int channelsToScale = std::min (numChannels, block.getNumChannels());

    for (int ch = 0; ch < channelsToScale; ++ch)
        block.applyGainRamp (ch,
                             0,
                             block.getNumSamples(),
                             decibelsToGain (previousGainDb[(size_t) ch]),
                             decibelsToGain (gainDb[(size_t) ch]));
}

AutoGain::GainRamp AutoGain::getGainRamp (int channel, int numSamples) const noexcept
{
    if (prepared == 0 || ! juce::isPositiveAndBelow (channel, numChannels) || numSamples <= 0)
        return {};

    const auto start = decibelsToGain (previousGainDb[(size_t) channel]);
    const auto end = decibelsToGain (gainDb[(size_t) channel]);

    if (start == end)
        return { start, 0.0f };

    return { start, (end - start) / (float) numSamples };
}

float AutoGain::limitStep (float stepDb, float limitDb) noexcept
{
    return limitDb * juce::dsp::FastMathApproximations::tanh (stepDb / limitDb);
}

float AutoGain::clampGain (float newGainDb) const noexcept
{
    if (newGainDb < minGainDb)
        return minGainDb;

    if (newGainDb > maxGainDb)
        return maxGainDb;

    return newGainDb;
}

void AutoGain::updateGainFromLevels (int numSamples)
{
    // An empty block moves no time forward, so it takes no step (and its slew limit of 0 would
    // turn the gain into 0 / 0).
    if (prepared == 0 || numSamples <= 0)
        return;

    const float stepPerDb = (float) numSamples * smoothing;
    const float slewLimitDb = slewDbPerSecond / (sampleRate / (float) numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto c = (size_t) ch;
        previousGainDb[c] = gainDb[c];

        float stepDb = (levelInDb[c] - levelOutDb[c]) * stepPerDb;

        // Over a silent input the measurement means nothing: the gain may only return towards 0 dB.
        if (levelInDb[c] < silentInputDb && previousGainDb[c] * stepDb > 0.0f)
            stepDb = 0.0f;

        stepDb = limitStep (stepDb, slewLimitDb);
        gainDb[c] = clampGain (gainDb[c] + stepDb);
    }
}

void AutoGain::updateGainFromLoudness (int numSamples)
{
    if (prepared == 0 || numSamples <= 0 || numChannels == 0)
        return;

    const float stepPerDb = (float) numSamples * smoothing;
    const float slewLimitDb = slewDbPerSecond / (sampleRate / (float) numSamples);
    const float inputLoudness = loudnessIn.load (std::memory_order_relaxed);
    const float outputLoudness = loudnessOut.load (std::memory_order_relaxed);

    previousGainDb[0] = gainDb[0];

    const float differenceDb = inputLoudness - outputLoudness;
    float stepDb = differenceDb * stepPerDb;

    // Over a silent input the loudness difference means nothing, so the gain may only return towards
    // 0 dB; at exactly 0 dB every step leads away from it. Without that, the first blocks after
    // silence (when the output already carries sound the delayed input reading does not yet show)
    // would pull the gain down at every onset.
    if (inputLoudness < silentInputDb && gainDb[0] * stepDb >= 0.0f)
        stepDb = 0.0f;

    if (std::abs (differenceDb) < slewLimitedRangeDb)
        stepDb = limitStep (stepDb, slewLimitDb);

    gainDb[0] = clampGain (gainDb[0] + stepDb);

    std::fill (gainDb.begin() + 1, gainDb.end(), gainDb[0]);
    std::fill (previousGainDb.begin() + 1, previousGainDb.end(), previousGainDb[0]);
}

void AutoGain::resetGain()
{
    if (prepared == 0)
        return;

    std::fill (gainDb.begin(), gainDb.end(), 0.0f);
    std::fill (previousGainDb.begin(), previousGainDb.end(), 0.0f);
}
} // namespace vandrel
