#pragma once

#include <algorithm>

namespace vandrel::binring
{
// A sliding window kept as a ring of short bins, each holding a sum of squared samples. Both meters
// share this arithmetic. A reading needs the sum of every complete bin; summing the whole ring for
// each reading would cost thousands of additions (the band processors read six meters per block), so
// the ring keeps that sum as a running total: a bin that completes is added, and the bin that then
// becomes current, which holds the oldest samples of the window, is subtracted before it is cleared.
//
// The total is kept in double: adding and removing the same values leaves a residue far below the
// float resolution of a reading. Whenever the ring wraps to bin 0 the total is summed afresh from the
// bins, so no residue can build up over a long run (a loud passage followed by silence reads silence).

// Squares of a run of samples, summed with several independent partial sums so the additions pipeline.
inline float sumOfSquares (const float* samples, int numSamples) noexcept
{
    float partial[8] = {};
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
        for (int k = 0; k < 8; ++k)
            partial[k] += samples[i + k] * samples[i + k];

    for (int k = 0; i < numSamples; ++i, ++k)
        partial[k] += samples[i] * samples[i];

    return ((partial[0] + partial[1]) + (partial[2] + partial[3]))
           + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

// Sum of every bin but the partly filled current one, in index order.
inline double sumCompleteBins (const float* channelBins, int numBins, int currentBin) noexcept
{
    double total = 0.0;

    for (int i = 0; i < numBins; ++i)
        if (i != currentBin)
            total += (double) channelBins[i];

    return total;
}

// Adds the squares of a run of samples to one channel's ring. A bin is closed after exactly
// binLength samples counted across calls (not per call); the bin that then becomes current is
// cleared, as it holds the oldest samples of the window. completeTotal follows the sum of the
// complete bins.
inline void addSquares (const float* samples,
                        int numSamples,
                        float* channelBins,
                        int numBins,
                        int binLength,
                        int& currentBin,
                        int& binSampleCount,
                        double& completeTotal) noexcept
{
    int bin = currentBin;
    int count = binSampleCount;
    int position = 0;

    while (position < numSamples)
    {
        // The samples that still fit into the current bin: no counter test per sample.
        const int runLength = std::min (numSamples - position, binLength - count);
        channelBins[bin] += sumOfSquares (samples + position, runLength);
        position += runLength;
        count += runLength;

        if (count >= binLength)
        {
            const int next = (bin + 1 == numBins) ? 0 : bin + 1;

            if (next == 0)
            {
                completeTotal = sumCompleteBins (channelBins, numBins, next);
            }
            else
            {
                completeTotal += (double) channelBins[bin];
                completeTotal -= (double) channelBins[next];
            }

            bin = next;
            channelBins[bin] = 0.0f;
            count = 0;
        }
    }

    currentBin = bin;
    binSampleCount = count;
}
} // namespace vandrel::binring
