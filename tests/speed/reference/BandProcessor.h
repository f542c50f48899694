#pragma once

#include "speed/reference/AutoGain.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <optional>

namespace vandrel::reference
{
// One band of one channel: an adaptive compressor whose threshold follows the band's own long-term
// level, a gentle downward expander (the gate), a dry/wet mix of the compression, an envelope-driven
// tanh saturation at two-times oversampling, a dry/wet mix of the saturation aligned to the
// oversampling latency, and three automatic gain stages that hold the level across compressor,
// saturator and band.
//
// Written to be read: one sample at a time, one step after the other, on one thread. The settings are
// set from the plug-in's plain parameter values by the setters below, each of which holds its own
// conversion rule.
class BandProcessor
{
public:
    BandProcessor();

    void prepare (int blockSize, double sampleRate);
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    // ---- Settings, from plain values ------------------------------------------------------------
    // Compression amount 0..1: depth 25 dB × amount, the second and third stage 7.2 and 12.6 dB ×
    // amount further down. The running levels shift by the change of depth and the reduction and
    // make-up scale with it, so the compressor continues without a jump.
    void setCompressionAmount (float amount);
    // The same, applied at the start of the next processed block (how a moved control arrives).
    void requestCompressionAmount (float amount);
    // Stores the ratio and scales reduction and make-up by the change of slope 1 − 1/ratio.
    void setRatio (float newRatio);
    // The attack time: 5 % of it is lookahead, the rest sets the attack coefficient.
    void setAttackMs (float newAttackMs);
    void setReleaseMs (float releaseMs);
    // Compression mix 0..1; a wetter mix looks ahead less, none from 75 % on.
    void setCompressionMix (float mix);
    // Saturation percent 0..100 to the drive and the stage's output gain.
    void setSaturationPercent (float percent);
    void setSaturationMix (float mix);
    // The gating floor (dB, 0..6) and this band's threshold before the floor moves it.
    void setGateFloorDb (float floorDb, float baseThresholdDb);

    // Sets the oversampling factor for the sample rate (rebuilding the stages only when it changes)
    // and the saturation's oversampled-rate coefficients.
    void updateOversampling();

    // What the band meter shows: make-up minus compressor and gate reduction.
    float getNetGainDb() const noexcept { return compressorGain.gainDb[0] - (reductionDb + gateReductionDb); }

private:
    void applyPendingCompressionAmount();
    void processBlock (float* samples, int numSamples);
    void compressAndGate (const float* samples, float* compressed, int numSamples);
    void saturate (juce::AudioBuffer<float>& band);

    // ---- Settings ----
    float depthDb = 7.5f;
    float secondStageOffsetDb = 0.0f;
    float thirdStageOffsetDb = 0.0f;
    float ratio = 4.0f;
    float attackMs = 55.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float lookaheadSamples = 0.0f;
    float compressionMix = 0.5f;
    bool gateOn = true;
    float gateThresholdDb = 0.0f;
    float gateFloorDb = 0.0f;
    float saturationDriveDb = -35.0f;
    float saturationOutputGainDb = 0.0f;
    float saturationMix = 0.0f;
    std::optional<float> pendingCompressionAmount;

    // ---- Derived from the sample rate ----
    double sampleRate = 44100.0;
    int blockSize = 0;
    float slowLevelSmoothing = 0.1f;
    float overThresholdReleaseDb = 0.0f;
    float gateReleaseCoefficient = 1.0f;
    float reductionBleed = 0.0f;
    int oversamplingFactor = 0;
    float oversamplingLatency = 0.0f;
    float saturationAttackCoefficient = 0.1f;
    float saturationHeldReleaseDb = 0.0f;
    float saturationDriveSmoothing = 0.1f;

    // ---- Running state ----
    float peakDb = -200.0f;
    float overThresholdDb = -75.0f;
    float slowLevelDb = -75.0f;
    float reductionDb = 0.0f;
    float gateReductionDb = 0.0f;
    float saturationEnvelopeDb = -200.0f;
    float saturationHeldLevelDb = -25.0f;
    float saturationDriveLevelDb = -25.0f;
    float previousSaturationOutputGainDb = 0.0f;

    AutoGain compressorGain, saturatorGain, bandGain;

    juce::dsp::Oversampling<float> oversampler { 1 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> detectorDelay { 44100 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> saturationDryDelay { 512 };

    juce::AudioBuffer<float> compressedBuffer, saturationBuffer;

    JUCE_DECLARE_NON_COPYABLE (BandProcessor)
};
} // namespace vandrel::reference
