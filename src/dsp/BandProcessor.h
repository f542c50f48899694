#pragma once

#include "dsp/BandLanes.h"
#include "dsp/BandSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace vandrel
{
// One band of one channel, as a view of its lane in a BandLanes group: the band's settings, running
// state and gain stages are the group's, read and written here by name. A band processor made on its
// own owns a group of one and runs it itself (tests and benchmarks); the signal path's bands are views
// of its eight-lane group, which it runs.
//
// Threads: everything here runs on the audio thread, or on the preparation thread while the audio
// thread does not run. Only the published values are read from elsewhere (the editor).
class BandProcessor
{
public:
    // A band of its own.
    BandProcessor();
    // The view of one lane of a group.
    BandProcessor (BandLanes& group, int lane);

    // A band of its own only: prepares its group for blocks of up to blockSize samples.
    void prepare (int blockSize, double sampleRate);
    // A band of its own only: processes numSamples samples of the buffer's first channel in place, in
    // pieces of the prepared block size.
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    // Takes a block's settings. A new compression amount or ratio rescales the running state (as the
    // two setters below do), and `always` rescales even for the amount and ratio the band has (the
    // full refresh); every other setting is taken as it is.
    enum class Rescale
    {
        whenChanged,
        always
    };
    void applySettings (const BandSettings& settings, Rescale rescale = Rescale::whenChanged);

    // Rescales the running compressor state so that a new depth continues without a jump.
    void setCompressionAmount (float amount);
    // The ratio rule: stores the ratio and rescales reduction and make-up gain by the slope change.
    void setRatio (float newRatio);

    // The group's oversampling set-up (shared by all its bands).
    void updateOversampling() { group.updateOversampling(); }

    // Soft-knee gain computer: reduction in dB for a level v dB above the threshold.
    float gainComputer (float v) const noexcept;

    // Net gain the meter shows: make-up minus compressor and gate reduction.
    float getNetGainDb() const noexcept
    {
        return publishedMakeUpGainDb.load (std::memory_order_relaxed)
               - (publishedReductionDb.load (std::memory_order_relaxed)
                  + publishedGateReductionDb.load (std::memory_order_relaxed));
    }

private:
    BandProcessor (std::unique_ptr<BandLanes> ownedGroup, BandLanes* viewedGroup, int lane);

    std::unique_ptr<BandLanes> ownGroup;

public:
    BandLanes& group;
    const int lane;

    // ---- Settings ----------------------------------------------------------------------------------
    float& compressionDepthDb;
    float& stageOffset2Db;
    float& stageOffset3Db;
    float& ratio;
    float& kneeWidthDb;
    float& kneeHalfWidthDb;
    float& attackCoefficient;
    float& releaseCoefficient;
    float& attackMs;
    float& lookaheadMs;
    float& lookaheadSamples;
    float& compMix;
    float& gateEnabled;
    float& gateThresholdDb;
    float& gateFloorDb;
    float& satDriveDb;
    float& satGainDb;
    float& satMix;
    float& extraDelaySamples;

    // ---- Constants and values derived from the settings ----------------------------------------------
    float& envelopeFloorDb;
    float& levelSmoothing;
    float& maxReductionDb;
    float& reductionBleed;
    float& satAttackCoefficient;
    float& satLevelReleaseDb;
    float& satDriveSmoothing;

    // ---- Running state -------------------------------------------------------------------------------
    float& peakLevelDb;
    float& overThresholdDb;
    float& slowLevelDb;
    float& reductionDb;
    float& gateReductionDb;
    float& satEnvelopeDb;
    float& satHeldLevelDb;
    float& satDriveLevelDb;
    float& previousSatGainDb;
    AutoGain& compressorGain;
    AutoGain& saturatorGain;
    AutoGain& bandGain;

    // ---- Shared with the other bands of the group ----------------------------------------------------
    double& sampleRate;
    int& oversamplingEnabled;
    int& reducedOversampling;
    int& firOversamplingFilter;
    int& oversamplingFactor;
    int& oversamplingStages;
    float& oversamplingLatency;

    // ---- Published for the editor (written once per block by the audio thread) --------------------
    std::atomic<float>& publishedReductionDb;
    std::atomic<float>& publishedGateReductionDb;
    std::atomic<float>& publishedMakeUpGainDb;

    JUCE_DECLARE_NON_COPYABLE (BandProcessor)
};
} // namespace vandrel
