#include "speed/reference/RmsWindowMeter.h"

#include "speed/reference/BinRing.h"

#include <algorithm>
#include <cmath>

namespace vandrel::reference
{
namespace
{
constexpr float meanSquareFloor = 1.0e-21f;
constexpr float readingFloorDb = -200.0f;
} // namespace

void RmsWindowMeter::prepare (int newNumChannels, double newSampleRate)
{
    numChannels = std::max (0, newNumChannels);
    sampleRate = newSampleRate;
    numBins = binCount;
    // 5 ms bins; a rate below 200 Hz still gets bins of one sample.
    binLength = std::max (1, (int) sampleRate / 200);

    if (bins.getNumChannels() != numChannels || bins.getNumSamples() != numBins)
        bins.setSize (numChannels, numBins);

    bins.clear();
    binSampleCount.assign ((size_t) numChannels, 0);
    currentBin.assign ((size_t) numChannels, 0);

    ready = 1;
}

void RmsWindowMeter::process (const juce::AudioBuffer<float>& block)
{
    if (ready == 0 || numChannels == 0)
        return;

    const int channelsToMeasure = std::min (numChannels, block.getNumChannels());
    const int numSamples = block.getNumSamples();

    // A block flagged as clear holds zeros (JUCE zeroes the memory when it sets the flag), so its
    // samples are squared like any other and only move the bins along.
    for (int ch = 0; ch < channelsToMeasure; ++ch)
        binring::addSquares (block.getReadPointer (ch),
                             numSamples,
                             bins.getWritePointer (ch),
                             numBins,
                             binLength,
                             currentBin[(size_t) ch],
                             binSampleCount[(size_t) ch]);
}

float RmsWindowMeter::getLevelDb (int channel) const noexcept
{
    if (ready == 0 || ! juce::isPositiveAndBelow (channel, numChannels))
        return readingFloorDb;

    const float total = binring::sumCompleteBins (bins.getReadPointer (channel), numBins, currentBin[(size_t) channel]);
    const float meanSquare = total * (1.0f / (float) ((numBins - 1) * binLength));

    return std::max (10.0f * std::log10 (std::max (meanSquare, meanSquareFloor)), readingFloorDb);
}
} // namespace vandrel::reference
