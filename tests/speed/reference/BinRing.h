#pragma once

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
    for (int i = 0; i < numSamples; ++i)
    {
        channelBins[currentBin] += samples[i] * samples[i];

        if (++binSampleCount == binLength)
        {
            currentBin = (currentBin + 1) % numBins;
            channelBins[currentBin] = 0.0f;
            binSampleCount = 0;
        }
    }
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
