#pragma once

#include "metering/LoudnessMeter.h"
#include "metering/RmsWindowMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace vandrel
{
// Keeps the level of a processed signal equal to its level before processing: measures before and
// after a stage, and once per block moves a per-channel gain (dB) slowly towards the difference,
// within limits and a slew limit. The gain is applied as a linear ramp from the previous block's
// gain, so it never jumps.
//
// Everything runs on the audio thread; only the two loudness values are read from elsewhere (the
// editor's read-outs), so those are relaxed atomics.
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
    enum class LevelSide
    {
        input,
        output
    };

    // The input or output levels of several one-channel units from interleaved rows (sample t of unit
    // k at rows[t * rowStride + k]), with the same readings as measuring each unit's own signal.
    // Only while the units' meters run in step (band units prepared and fed together do); otherwise
    // nothing is measured and the result is false.
    static bool
    measureLevels (AutoGain* const* units, int numUnits, const float* rows, int rowStride, int numRows, LevelSide side);

    void measureInputLoudness (const juce::AudioBuffer<float>& block);
    void measureOutputLoudness (const juce::AudioBuffer<float>& block);

    // How many measurements (blocks) the input loudness lags behind; may be fractional.
    void setLoudnessDelayBlocks (float blocks);

    // Ramps each channel from previousGainDb to gainDb over the block.
    void applyGain (juce::AudioBuffer<float>& block);

    // The ramp applyGain applies to one channel of a block of numSamples: sample i is multiplied by
    // startGain, and startGain then grows by increment (juce::AudioBuffer::applyGainRamp's rule, with
    // its special cases: an unchanged gain of 1 leaves the samples alone, one of 0 clears them).
    struct GainRamp
    {
        float startGain = 1.0f;
        float increment = 0.0f;
    };
    GainRamp getGainRamp (int channel, int numSamples) const noexcept;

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
    std::atomic<float> loudnessIn { -200.0f };
    std::atomic<float> loudnessOut { -200.0f };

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

    // The input loudness of the last blocks, newest at `newestIndex`, read with linear interpolation
    // between the two readings around a fractional delay. It starts filled with the meter's floor:
    // before any block was measured the input reads as silence, not as 0 LUFS.
    static constexpr int loudnessHistorySize = 152;
    void clearLoudnessHistory() noexcept;

    RmsWindowMeter levelMeterIn, levelMeterOut;
    LoudnessMeter loudnessMeterIn, loudnessMeterOut;
    std::array<float, loudnessHistorySize> loudnessHistory {};
    int newestIndex = 0;
};
} // namespace vandrel
