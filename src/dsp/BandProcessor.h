#pragma once

#include "dsp/AutoGain.h"
#include "dsp/BandLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <limits>
#include <vector>

namespace vandrel
{
// One band of one channel: an adaptive compressor whose threshold follows the band's own long-term
// level, a gentle downward expander, a dry/wet mix of the compression, an envelope-driven tanh
// saturation at two-times oversampling, a dry/wet mix of the saturation aligned to the oversampling
// latency, and three automatic gain stages that hold the level across compressor, saturator and band.
//
// Threads: `process` runs on the audio thread and owns the running state. The settings are written by
// the parameter code from any thread, so they are relaxed atomics that `process` reads once per block.
// Changes that must rescale running state (compression amount, ratio) arrive from other threads
// through `requestCompressionAmount` and are applied by the audio thread at the start of the next
// block. The values the editor reads are published as atomics at the end of every block.
class BandProcessor
{
public:
    BandProcessor();

    // Who runs the band's block loop: the band itself through process, which then needs work buffers
    // of its own (half a megabyte at 512 samples), or a BandLanes group that holds them for all its
    // bands, as the signal path does.
    enum class Runner
    {
        itself,
        group
    };

    void prepare (int blockSize, double sampleRate, Runner runner = Runner::itself);
    // Processes nothing unless prepared with Runner::itself.
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    // Rescales the running compressor state so that a new depth continues without a jump. Only from
    // the thread that runs `process` (or while it does not run).
    void setCompressionAmount (float amount);
    // Any thread: hands a new amount to the audio thread, which applies it before the next block.
    void requestCompressionAmount (float amount);
    // The ratio rule: stores the ratio and rescales reduction and make-up gain by the slope change.
    // Only from the thread that runs `process` (or while it does not run).
    void setRatio (float newRatio);

    // Re-derives the oversampling set-up from the sample rate; rebuilds stages only when the factor
    // changes. Preparation thread only.
    void updateOversampling();

    // Soft-knee gain computer: reduction in dB for a level v dB above the threshold.
    float gainComputer (float v) const noexcept;

    // ---- Settings (written by the parameter code) ---------------------------------------------
    std::atomic<float> compressionDepthDb { 7.5f };
    std::atomic<float> stageOffset2Db { 0.0f };
    std::atomic<float> stageOffset3Db { 0.0f };
    std::atomic<float> ratio { 4.0f };
    std::atomic<float> kneeWidthDb { 4.0f };
    std::atomic<float> kneeHalfWidthDb { 2.0f };
    std::atomic<float> attackCoefficient { 1.0f };
    std::atomic<float> releaseCoefficient { 1.0f };
    std::atomic<float> attackMs { 55.0f };
    std::atomic<int> lookaheadEnabled { 1 };
    std::atomic<float> lookaheadFraction { 0.05f };
    std::atomic<float> lookaheadMs { 0.0f };
    std::atomic<float> lookaheadSamples { 0.0f };
    std::atomic<float> compMix { 0.5f };
    std::atomic<int> gateEnabled { 1 };
    std::atomic<float> gateThresholdDb { 0.0f };
    std::atomic<float> gateFloorDb { 0.0f };
    std::atomic<float> satDriveDb { -35.0f };
    std::atomic<float> satGain { 0.0f };
    std::atomic<float> satMix { 0.0f };
    std::atomic<int> saturationEnabled { 1 };
    std::atomic<int> oversamplingEnabled { 1 };
    std::atomic<int> reducedOversampling { 1 };
    std::atomic<int> firOversamplingFilter { 0 };
    std::atomic<float> extraDelaySamples { 0.0f };

    // ---- Published for the editor (written once per block by the audio thread) --------------
    std::atomic<float> publishedReductionDb { 0.0f };
    std::atomic<float> publishedGateReductionDb { 0.0f };
    std::atomic<float> publishedMakeUpGainDb { 0.0f };

    // Net gain the meter shows: make-up minus compressor and gate reduction.
    float getNetGainDb() const noexcept
    {
        return publishedMakeUpGainDb.load (std::memory_order_relaxed)
               - (publishedReductionDb.load (std::memory_order_relaxed)
                  + publishedGateReductionDb.load (std::memory_order_relaxed));
    }

    // ---- Constants and derived values ----------------------------------------------------------
    float peakDecayDb = 0.01f;
    float envelopeReleaseDb = 0.0f;
    float fastReleaseAboveDb = 10.0f;
    float envelopeFloorDb = -75.0f;
    float levelSmoothing = 0.1f;
    float gateReleaseCoefficient = 1.0f;
    float maxReductionDb = 0.0f;
    float reductionBleed = 0.0f;
    int oversamplingFactor = 1;
    int oversamplingStages = 0;
    float oversamplingLatency = 0.0f;
    float satAttackCoefficient = 0.1f;
    float satReleaseDb = 0.0f;
    float satLevelReleaseDb = 0.0f;
    float satDriveSmoothing = 0.1f;
    float previousSatGain = 0.0f;

    // ---- Running state (audio thread) --------------------------------------------------------
    float peakLevelDb = -200.0f;
    float overThresholdDb = -75.0f;
    float slowLevelDb = -75.0f;
    float reductionDb = 0.0f;
    float gateReductionDb = 0.0f;
    float satEnvelopeDb = -200.0f;
    float satHeldLevelDb = -25.0f;
    float satDriveLevelDb = -25.0f;

    AutoGain compressorGain, saturatorGain, bandGain;

    // Sample rate and block size of the last `prepare`; defined before it so that a parameter change
    // arriving before preparation computes with sensible values.
    // The parameter code also reads the rate (for the release coefficient) on whatever thread changes
    // a parameter, while a new preparation may write it, so it is atomic too.
    std::atomic<double> sampleRate { 44100.0 };
    int blockSize = 0;

    // A Thiran fractional delay on a ring of samples, with the arithmetic and positions of
    // juce::dsp::DelayLine<float, Thiran>, so that BandLanes can run several of them in lockstep.
    struct ThiranRing
    {
        explicit ThiranRing (int maximumDelaySamples);
        void reset() noexcept;
        // juce's setDelay: clamped to the ring, a fraction below 0.618 borrows one sample.
        void setDelay (float delaySamples) noexcept;

        // Up to lanes::laneCount rings side by side, for the lane kernels (which then advance the
        // rings' positions and states). Unused lanes repeat the first ring's coefficients.
        static lanes::ThiranDelays lanesOf (ThiranRing* const* rings, int numRings) noexcept;

        std::vector<float> ring;
        int position = 0;
        float state = 0.0f;
        int delayInt = 0;
        float fraction = 0.0f;
        float alpha = 0.0f;
    };

    // Coefficients and state of one two-times half-band IIR stage (juce's polyphase design).
    struct HalfBandStage
    {
        std::vector<float> upCoefficients, downCoefficients, upState, downState;
        float downDelay = 0.0f;
    };

private:
    // The block loop lives in BandLanes, which runs several band processors side by side on their
    // own state; a band processor on its own is a group of one.
    friend class BandLanes;

    void applyPendingChanges();
    void publish();
    void resetState() noexcept;
    void resetOversamplingState() noexcept;

    static constexpr float noPendingAmount = std::numeric_limits<float>::quiet_NaN();
    std::atomic<float> pendingCompressionAmount { noPendingAmount };
    bool oversamplingConfigured = false;
    // The stages are juce's polyphase IIR half-band filters, which BandLanes runs itself; otherwise
    // (FIR stages) the oversampler runs them.
    bool oversamplingUsesIir = true;

    juce::dsp::Oversampling<float> oversampler { 1 };
    std::array<HalfBandStage, 2> halfBandStages;
    ThiranRing detectorDelay { 44100 };
    ThiranRing saturationDryDelay { 512 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> extraOutputDelay { 512 };

    // Work buffer of the FIR oversampling fallback (four blocks).
    juce::AudioBuffer<float> saturationBuffer;
    BandLanes ownLanes;

    JUCE_DECLARE_NON_COPYABLE (BandProcessor)
};
} // namespace vandrel
