#pragma once

#include "dsp/AutoGain.h"
#include "dsp/BandLaneKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace vandrel
{
class BandProcessor;

// Runs up to eight band processors through one block in lockstep, one band per SIMD lane (see
// BandLaneKernels.h for why). The band processors keep their settings and all their running state;
// this class only holds the interleaved work buffers of a block, so one instance serves any group of
// bands prepared for the same block size.
//
// Bands that cannot share the lanes (a different sample rate or oversampling set-up) are processed one
// after the other, each in a lane of its own, with the same code.
class BandLanes
{
public:
    static constexpr int maxBands = lanes::laneCount;

    // Sizes the work buffers for blocks of up to blockSize samples. Preparation thread only.
    void prepare (int blockSize);

    // Processes numBands bands (at most maxBands), band k in place on samples[k], numSamples samples
    // (at most the prepared block size). Audio thread; no allocation.
    void process (BandProcessor* const* bands, float* const* samples, int numBands, int numSamples);

    // Frees the work buffers; process does nothing until the next prepare.
    void release();

    int getBlockSize() const noexcept { return blockSize; }

private:
    bool canShareLanes (BandProcessor* const* bands, int numBands) const noexcept;
    void processInLockstep (BandProcessor* const* bands, float* const* samples, int numBands, int numSamples);
    void runCompressors (BandProcessor* const* bands, int numBands, int numSamples);
    void runSaturation (BandProcessor* const* bands, int numBands, int numSamples);
    void oversampleUp (BandProcessor* const* bands, int numBands, int numSamples);
    void oversampleDown (BandProcessor* const* bands, int numBands, int numSamples);
    // The input or output levels of a group's gain stages, read from its rows.
    using LevelSide = AutoGain::LevelSide;
    void measureLevels (AutoGain* const* units, int numUnits, const float* rows, int numRows, LevelSide side);
    float* laneSignal (int lane) noexcept { return laneSignals[(size_t) lane].data(); }

    int blockSize = 0;

    // Interleaved rows: the band signal, its levels (then attenuation), the compressed and the
    // saturated copy, the oversampled signal of each stage and its levels.
    std::vector<float> bandRows, levelRows, compressedRows, saturationRows, saturationLevelRows;
    std::array<std::vector<float>, 2> oversampledRows;
    std::array<std::vector<float>, 2> halfBandStateRows;
    // Scratch rows of the compressor's passes and of the delay lines.
    std::vector<float> workRows;
    std::array<std::vector<float>, maxBands> laneSignals;
    // Per band of the FIR fallback: the oversampled block juce's oversampler returned.
    std::array<juce::dsp::AudioBlock<float>, maxBands> firWorkingBlocks;
};
} // namespace vandrel
