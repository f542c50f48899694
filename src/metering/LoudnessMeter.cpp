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
    sampleRate = newSampleRate;
    rings.prepare (newNumChannels, binCount, sampleRate);
    const int numChannels = rings.numChannels;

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

    const int numChannels = rings.numChannels;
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
        rings.addSquares (ch, weighted[ch], numSamples);
}

float LoudnessMeter::getLoudness() const noexcept
{
    if (ready == 0)
        return readingFloorDb;

    const float inverseWindowLength = 1.0f / (float) ((rings.numBins - 1) * rings.binLength);
    float weightedSum = 0.0f;

    for (int ch = 0; ch < rings.numChannels; ++ch)
    {
        const float total = (float) rings.completeTotal[(size_t) ch];
        const float meanSquare = std::max (total * inverseWindowLength, meanSquareFloor);
        weightedSum += channelWeight (ch) * meanSquare;
    }

    // With no channel there is nothing to hear; log10 (0) would be -inf.
    if (weightedSum <= 0.0f)
        return readingFloorDb;

    return std::max (10.0f * std::log10 (weightedSum) + loudnessOffsetDb, readingFloorDb);
}
} // namespace vandrel
