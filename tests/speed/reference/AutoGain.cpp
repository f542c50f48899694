#include "speed/reference/AutoGain.h"

#include <algorithm>
#include <cmath>

namespace vandrel::reference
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
    const double coefficient = 1.0 - std::exp (-1.0 / ((double) timeConstantSeconds * newSampleRate));
    smoothing = std::isnan (coefficient) ? 0.0f : (float) std::clamp (coefficient, 0.0, 1.0);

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

        // The delay line holds one loudness value per block, so its "sample rate" is the block rate.
        // It starts as if it had measured silence all along: the floor, marked silent.
        for (auto* line : { &loudnessDelay, &silenceDelay })
        {
            line->reset();
            line->prepare ({ (double) (sampleRate / (float) std::max (1, blockSize)), 1, 1 });
        }
        for (int i = 0; i < loudnessDelay.getMaximumDelayInSamples() + 2; ++i)
        {
            loudnessDelay.pushSample (0, levelFloorDb);
            loudnessDelay.popSample (0, 0.0f);
            silenceDelay.pushSample (0, 1.0f);
            silenceDelay.popSample (0, 0.0f);
        }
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

void AutoGain::measureInputLoudness (const juce::AudioBuffer<float>& block)
{
    if (prepared == 0)
        return;

    loudnessMeterIn.process (block);
    const auto loudness = loudnessMeterIn.getLoudness();
    loudnessDelay.pushSample (0, loudness);
    silenceDelay.pushSample (0, loudness < silentInputDb ? 1.0f : 0.0f);

    // Clamped here rather than by the delay line, which would also assert on it.
    const float delayBlocks = std::clamp (loudnessDelayBlocks, 0.0f, maxLoudnessDelayBlocks);
    const auto delayed = loudnessDelay.popSample (0, delayBlocks);
    // A mix of silent and sounding readings is no loudness: the input then reads as the floor.
    const auto silentShare = silenceDelay.popSample (0, delayBlocks);
    loudnessIn = silentShare > 0.0f && silentShare < 1.0f ? levelFloorDb : delayed;
}

void AutoGain::measureOutputLoudness (const juce::AudioBuffer<float>& block)
{
    if (prepared == 0)
        return;

    loudnessMeterOut.process (block);
    loudnessOut = loudnessMeterOut.getLoudness();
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
    const float inputLoudness = loudnessIn;
    const float outputLoudness = loudnessOut;

    previousGainDb[0] = gainDb[0];

    const float differenceDb = inputLoudness - outputLoudness;
    float stepDb = differenceDb * stepPerDb;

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
} // namespace vandrel::reference
