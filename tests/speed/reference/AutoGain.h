#pragma once

#include "speed/reference/LoudnessMeter.h"
#include "speed/reference/RmsWindowMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vandrel::reference
{
// Keeps the level of a processed signal equal to its level before processing: measures before and
// after a stage, and once per block moves a per-channel gain (dB) slowly towards the difference,
// within limits and a slew limit. The gain is applied as a linear ramp from the previous block's
// gain, so it never jumps.
class AutoGain
{
public:
    AutoGain();

    // Re-initialises gains and meters only on the first call or when the channel count, rate or
    // block size differ from the stored ones; always takes the new constants.
    void prepare (int numChannels,
                  int blockSize,
                  double sampleRate,
                  float timeConstantSeconds,
                  float maxGainDb,
                  float minGainDb,
                  float slewDbPerSecond);

    void measureInputLevel (const juce::AudioBuffer<float>& block);
    void measureOutputLevel (const juce::AudioBuffer<float>& block);
    void measureInputLoudness (const juce::AudioBuffer<float>& block);
    void measureOutputLoudness (const juce::AudioBuffer<float>& block);

    void setLoudnessDelayBlocks (float blocks);

    // Ramps each channel from previousGainDb to gainDb over the block.
    void applyGain (juce::AudioBuffer<float>& block);

    // Per-channel update from levelInDb and levelOutDb (band processors).
    void updateGainFromLevels (int numSamples);
    // Shared-gain update from loudnessIn and loudnessOut (the whole path).
    void updateGainFromLoudness (int numSamples);

    void resetGain();

    bool isPrepared() const noexcept { return prepared != 0; }

    // State, public as the owners read and write it between blocks (a band processor aligns its
    // compressor gain's input level with its band gain's and rescales the compressor gain).
    std::vector<float> gainDb { 0.0f };
    std::vector<float> previousGainDb { 0.0f };
    std::vector<float> levelInDb { 0.0f };
    std::vector<float> levelOutDb { 0.0f };

    // Published for the editor's read-outs (LUFS).
    float loudnessIn = -200.0f;
    float loudnessOut = -200.0f;

    float loudnessDelayBlocks = 0.0f;

    int numChannels = 1;
    int blockSize = 4096;
    int prepared = 0;
    float sampleRate = 44100.0f;
    float smoothing = 0.0f;
    float slewDbPerSecond = 0.1f;
    float maxGainDb = 0.0f;
    float minGainDb = 0.0f;
    int needsReset = 1;

private:
    // Soft slew limit: L * tanh (step / L) stays within about +-L dB per block.
    static float limitStep (float stepDb, float limitDb) noexcept;
    float clampGain (float newGainDb) const noexcept;

    RmsWindowMeter levelMeterIn, levelMeterOut;
    LoudnessMeter loudnessMeterIn, loudnessMeterOut;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> loudnessDelay { 150 };
    // 1 where the reading delayed alongside was silent, 0 where it was sound.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> silenceDelay { 150 };
};
} // namespace vandrel::reference
