#pragma once

#include "dsp/AutoGain.h"
#include "dsp/BandLaneKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vandrel
{
// The bands of a signal path, up to eight, one per SIMD lane (see BandLaneKernels.h for why), and
// everything they keep: each band's settings, running state, gain stages and delay lines live here,
// laid out as the lane kernels read them (one array of eight values per quantity). A band processor
// is a view of one lane. The block loop runs all lanes in lockstep; lanes outside the processed range
// keep their state as it is.
//
// Each band is an adaptive compressor whose threshold follows the band's own long-term level, a
// gentle downward expander, a dry/wet mix of the compression, an envelope-driven tanh saturation at
// two-times oversampling, a dry/wet mix of the saturation aligned to the oversampling latency, and
// three automatic gain stages that hold the level across compressor, saturator and band.
//
// Threads: preparation and set-up on the preparation thread, `process` and every change of settings
// on the audio thread, never at the same time. Only the published values are read elsewhere.
class BandLanes
{
public:
    static constexpr int maxBands = lanes::laneCount;
    using Lanes = float[lanes::laneCount];

    explicit BandLanes (int numBands = maxBands);

    int getNumBands() const noexcept { return numBands; }

    // Sizes everything for blocks of up to blockSize samples at a rate and resets the running state.
    void prepare (int blockSize, double sampleRate);

    // Processes the bands firstBand .. firstBand + count - 1, band firstBand + k in place on
    // samples[k], numSamples samples (at most the prepared block size). Audio thread; no allocation.
    void process (float* const* samples, int firstBand, int count, int numSamples);

    // Re-derives the oversampling set-up from the rate and the switches below; rebuilds stages only
    // when the factor changes. Preparation thread only.
    void updateOversampling();

    // ---- Shared by every band -------------------------------------------------------------------
    double sampleRate = 44100.0;
    int blockSize = 0;
    int oversamplingEnabled = 1;
    int reducedOversampling = 1;
    int firOversamplingFilter = 0;
    int saturationEnabled = 1;
    int oversamplingFactor = 1;
    int oversamplingStages = 0;
    float oversamplingLatency = 0.0f;

    // ---- Per band, one lane each ------------------------------------------------------------------
    // The compressor and gate: settings, constants and running state, as its kernel reads them.
    lanes::CompressorLanes compressor {};
    // The saturation's level tracker: settings, constants and running state.
    lanes::SaturationTrackerLanes saturation {};
    Lanes ratio {}, attackMs {}, lookaheadMs {}, lookaheadSamples {}, compMix {};
    Lanes satGainDb {}, previousSatGainDb {}, satMix {}, extraDelaySamples {};

    std::array<AutoGain, maxBands> compressorGain, saturatorGain, bandGain;

    // Published for the editor (written at the end of every block by the audio thread).
    std::array<std::atomic<float>, maxBands> publishedReductionDb {}, publishedGateReductionDb {},
        publishedMakeUpGainDb {};
    void publish (int band) noexcept;

    void resetState (int band) noexcept;

private:
    void processLanes (float* const* samples, int firstBand, int endBand, int numSamples);
    void deriveCompressorLimits() noexcept;
    void runCompressors (int firstBand, int endBand, int numSamples);
    void runSaturation (int firstBand, int endBand, int numSamples);
    void oversampleUp (int firstBand, int endBand, int numSamples);
    void oversampleDown (int firstBand, int endBand, int numSamples);
    void resetOversamplingState() noexcept;

    using LevelSide = AutoGain::LevelSide;
    void measureLevels (std::array<AutoGain, maxBands>& units,
                        int firstBand,
                        int endBand,
                        const float* rows,
                        int numRows,
                        LevelSide side);
    void updateGains (std::array<AutoGain, maxBands>& units, int firstBand, int endBand, int numSamples);
    struct GainRamps
    {
        Lanes start, increment;
    };
    static GainRamps gainRamps (const std::array<AutoGain, maxBands>& units, int numSamples) noexcept;

    int numBands = maxBands;
    bool oversamplingConfigured = false;
    // The stages are juce's polyphase IIR half-band filters, which the lanes run themselves;
    // otherwise (FIR stages) each band's own juce oversampler runs them.
    bool oversamplingUsesIir = true;

    // The running delays: the compressor's detector (lookahead) and the dry side of the saturation.
    std::array<std::vector<float>, maxBands> detectorRings, saturationDryRings;
    lanes::ThiranDelays saturationDry {};
    std::array<juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>, maxBands> extraOutputDelays;

    // Per oversampling stage: the coefficients the bands share and each band's filter state, in rows
    // of eight lanes (coefficient i of band k at i * 8 + k).
    struct HalfBandStage
    {
        std::vector<float> upCoefficients, downCoefficients, upState, downState;
        Lanes downDelay {};
    };
    std::array<HalfBandStage, 2> halfBandStages;

    // The FIR fallback: each band's juce oversampler and its work buffer (four blocks).
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, maxBands> oversamplers;
    std::array<juce::AudioBuffer<float>, maxBands> firBaseBuffers;
    std::array<juce::dsp::AudioBlock<float>, maxBands> firWorkingBlocks;

    // Interleaved work rows of a block: the band signal, its levels (then attenuation), the
    // compressed and the saturated copy, the oversampled signal of each stage and its levels.
    std::vector<float> bandRows, levelRows, compressedRows, saturationRows, saturationLevelRows;
    std::array<std::vector<float>, 2> oversampledRows;
    // Scratch rows of the compressor's passes and of the delay lines.
    std::vector<float> workRows;
    std::array<std::vector<float>, maxBands> laneSignals;

    JUCE_DECLARE_NON_COPYABLE (BandLanes)
};
} // namespace vandrel
