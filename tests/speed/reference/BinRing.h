#pragma once

#include <algorithm>

namespace vandrel::reference::binring
{
// A sliding window kept as a ring of short bins, each holding a sum of squared samples. Both meters
// share this arithmetic: squares are added to the current bin one after another, in sample order,
// and a reading sums the complete bins in index order, so every total is reproducible to the bit.

// Adds the squares of a run of samples to one channel's ring. A bin is closed after exactly
// binLength samples counted across calls (not per call); the bin that then becomes current is
// cleared, as it holds the oldest samples of the window.
inline void addSquares (const float* samples,
                        int numSamples,
                        float* channelBins,
                        int numBins,
                        int binLength,
                        int& currentBin,
                        int& binSampleCount) noexcept
{
    int bin = currentBin;
    int count = binSampleCount;
    int position = 0;

    while (position < numSamples)
    {
        // The samples that still fit into the current bin: no counter test per sample.
        const int runLength = std::min (numSamples - position, binLength - count);
        const float* run = samples + position;
        float binSum = channelBins[bin];

        for (int i = 0; i < runLength; ++i)
            binSum += run[i] * run[i];

        channelBins[bin] = binSum;
        position += runLength;
        count += runLength;

        if (count >= binLength)
        {
            bin = (bin + 1 == numBins) ? 0 : bin + 1;
            channelBins[bin] = 0.0f;
            count = 0;
        }
    }

    currentBin = bin;
    binSampleCount = count;
}

// Sum of every bin but the partly filled current one, in index order.
inline float sumCompleteBins (const float* channelBins, int numBins, int currentBin) noexcept
{
    float total = 0.0f;

    for (int i = 0; i < currentBin; ++i)
        total += channelBins[i];

    for (int i = currentBin + 1; i < numBins; ++i)
        total += channelBins[i];

    return total;
}
} // namespace vandrel::reference::binring
