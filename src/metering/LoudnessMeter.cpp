#include "metering/LoudnessMeter.h"

#include "metering/BinRing.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
constexpr float loudnessOffsetDb = -0.621f;
constexpr float meanSquareFloor = 1.0e-21f;
constexpr float readingFloorDb = -200.0f;

// Surround channels 4 and 5 count 1.4 times (+1.46 dB); every other channel counts once.
constexpr float channelWeight (int channel) noexcept { return (channel == 4 || channel == 5) ? 1.4f : 1.0f; }
} // namespace

void LoudnessMeter::prepare (int newNumChannels, int blockSize, double newSampleRate)
{
    numChannels = std::max (0, newNumChannels);
    sampleRate = newSampleRate;
    numBins = binCount;
    // 5 ms bins; a rate below 200 Hz still gets bins of one sample.
    binLength = std::max (1, (int) sampleRate / 200);

    // Memory already held is kept (avoidReallocating): a host may change the channel count without
    // preparing again, and the audio thread then prepares the meter, where nothing may be allocated.
    if (bins.getNumChannels() != numChannels || bins.getNumSamples() != numBins)
        bins.setSize (numChannels, numBins, false, false, true);

    bins.clear();
    binSampleCount.assign ((size_t) numChannels, 0);
    currentBin.assign ((size_t) numChannels, 0);
    completeTotal.assign ((size_t) numChannels, 0.0);

    const int scratchLength = std::max (0, blockSize);

    if (scratch.getNumChannels() != numChannels || scratch.getNumSamples() != scratchLength)
        scratch.setSize (numChannels, scratchLength, false, false, true);

    // Clears the filter states of every channel; the memory of a larger channel count is kept.
    weighting.prepare (numChannels, sampleRate);

    ready = 1;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& block)
{
    if (ready == 0)
        return;

    const int channelsToMeasure = std::min (numChannels, block.getNumChannels());
    const int numSamples = block.getNumSamples();

    if (channelsToMeasure == 0 || numSamples == 0)
        return;

    // Only a block longer than the scratch (than prepared and than any block before) allocates; the
    // scratch keeps that length afterwards.
    if (scratch.getNumSamples() < numSamples)
        scratch.setSize (numChannels, numSamples, false, false, true);

    // The filters read the block and write the scratch, so the block is never copied first.
    float* const* weighted = scratch.getArrayOfWritePointers();

    if (block.hasBeenCleared())
    {
        // A block flagged as clear is silence whatever its memory holds, as JUCE's own copy treats it.
        for (int ch = 0; ch < channelsToMeasure; ++ch)
            juce::FloatVectorOperations::clear (weighted[ch], numSamples);

        weighting.process (weighted, weighted, channelsToMeasure, numSamples);
    }
    else
    {
        weighting.process (block.getArrayOfReadPointers(), weighted, channelsToMeasure, numSamples);
    }

    for (int ch = 0; ch < channelsToMeasure; ++ch)
        binring::addSquares (weighted[ch],
                             numSamples,
                             bins.getWritePointer (ch),
                             numBins,
                             binLength,
                             currentBin[(size_t) ch],
                             binSampleCount[(size_t) ch],
                             completeTotal[(size_t) ch]);
}

float LoudnessMeter::getLoudness() const noexcept
{
    if (ready == 0)
        return readingFloorDb;

    const float inverseWindowLength = 1.0f / (float) ((numBins - 1) * binLength);
    float weightedSum = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float total = (float) completeTotal[(size_t) ch];
        const float meanSquare = std::max (total * inverseWindowLength, meanSquareFloor);
        weightedSum += channelWeight (ch) * meanSquare;
    }

    // With no channel there is nothing to hear; log10 (0) would be -inf.
    if (weightedSum <= 0.0f)
        return readingFloorDb;

    return std::max (10.0f * std::log10 (weightedSum) + loudnessOffsetDb, readingFloorDb);
}
} // namespace vandrel
