#include "metering/RmsWindowMeter.h"

#include "metering/BinRing.h"

#include <algorithm>
#include <cmath>

namespace vandrel
{
namespace
{
constexpr float meanSquareFloor = 1.0e-21f;
constexpr float readingFloorDb = -200.0f;
} // namespace

void RmsWindowMeter::prepare (int newNumChannels, double newSampleRate)
{
    sampleRate = newSampleRate;
    rings.prepare (newNumChannels, binCount, sampleRate);
    ready = 1;
}

void RmsWindowMeter::process (const juce::AudioBuffer<float>& block)
{
    if (ready == 0 || rings.numChannels == 0)
        return;

    const int channelsToMeasure = std::min (rings.numChannels, block.getNumChannels());
    const int numSamples = block.getNumSamples();

    // A block flagged as clear holds zeros (JUCE zeroes the memory when it sets the flag), so its
    // samples are squared like any other and only move the bins along.
    for (int ch = 0; ch < channelsToMeasure; ++ch)
        rings.addSquares (ch, block.getReadPointer (ch), numSamples);
}

bool RmsWindowMeter::processInterleaved (
    RmsWindowMeter* const* meters, int numMeters, const float* rows, int rowStride, int numRows) noexcept
{
    // Rows hold at least maxInterleaved values, so every meter slot can be read; slots past
    // numMeters are summed and dropped.
    if (numMeters <= 0 || numMeters > maxInterleaved || rowStride < maxInterleaved)
        return false;

    const auto& first = meters[0]->rings;
    for (int k = 0; k < numMeters; ++k)
    {
        const auto& rings = meters[k]->rings;
        if (meters[k]->ready == 0 || rings.numChannels < 1 || rings.binLength != first.binLength
            || rings.numBins != first.numBins || rings.currentBin[0] != first.currentBin[0]
            || rings.binSampleCount[0] != first.binSampleCount[0])
            return false;
    }

    const int binLength = first.binLength;
    const int numBins = first.numBins;
    int bin = first.currentBin[0];
    int count = first.binSampleCount[0];
    int position = 0;

    while (position < numRows)
    {
        // The same runs and the same eight partial sums per meter as binring::addSquares, with the
        // meters side by side so each partial sum is one short vector.
        const int runLength = std::min (numRows - position, binLength - count);
        float partial[8][maxInterleaved] = {};
        const float* run = rows + (size_t) position * (size_t) rowStride;
        int i = 0;

        for (; i + 8 <= runLength; i += 8)
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < maxInterleaved; ++k)
                {
                    const auto sample = run[(size_t) (i + j) * (size_t) rowStride + (size_t) k];
                    partial[j][k] += sample * sample;
                }

        for (int j = 0; i < runLength; ++i, ++j)
            for (int k = 0; k < maxInterleaved; ++k)
            {
                const auto sample = run[(size_t) i * (size_t) rowStride + (size_t) k];
                partial[j][k] += sample * sample;
            }

        for (int k = 0; k < numMeters; ++k)
            meters[k]->rings.binsOf (0)[bin] += binring::addPartialSums (&partial[0][k], maxInterleaved);

        position += runLength;
        count += runLength;

        if (count >= binLength)
        {
            int next = bin;
            for (int k = 0; k < numMeters; ++k)
                next = binring::closeBin (meters[k]->rings.binsOf (0), numBins, bin, meters[k]->rings.completeTotal[0]);

            bin = next;
            count = 0;
        }
    }

    for (int k = 0; k < numMeters; ++k)
    {
        meters[k]->rings.currentBin[0] = bin;
        meters[k]->rings.binSampleCount[0] = count;
    }

    return true;
}

float RmsWindowMeter::getLevelDb (int channel) const noexcept
{
    if (ready == 0 || ! juce::isPositiveAndBelow (channel, rings.numChannels))
        return readingFloorDb;

    const float total = (float) rings.completeTotal[(size_t) channel];
    const float meanSquare = total * (1.0f / (float) ((rings.numBins - 1) * rings.binLength));

    return std::max (10.0f * std::log10 (std::max (meanSquare, meanSquareFloor)), readingFloorDb);
}
} // namespace vandrel
