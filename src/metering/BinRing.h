#pragma once

#include <algorithm>
#include <vector>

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

// The eight partial sums of a run, partial[0], partial[stride], ... partial[7 * stride], added up in
// a fixed order.
inline float addPartialSums (const float* partial, int stride = 1) noexcept
{
    return ((partial[0] + partial[stride]) + (partial[2 * stride] + partial[3 * stride]))
           + ((partial[4 * stride] + partial[5 * stride]) + (partial[6 * stride] + partial[7 * stride]));
}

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

    return addPartialSums (partial);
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

// Closes the current bin of a ring whose bin has just filled: completeTotal takes it in, and the
// next bin, which holds the oldest samples of the window, leaves the total and is cleared. Returns
// the new current bin.
inline int closeBin (float* channelBins, int numBins, int bin, double& completeTotal) noexcept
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

    channelBins[next] = 0.0f;
    return next;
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
            bin = closeBin (channelBins, numBins, bin, completeTotal);
            count = 0;
        }
    }

    currentBin = bin;
    binSampleCount = count;
}
// The rings both meters keep: one ring of numBins bins of 5 ms per channel, with each ring's
// current bin, the samples already in it and the running total of its complete bins.
struct ChannelRings
{
    // Sizes the rings for sampleRate and clears them. Memory already held is kept (a vector's
    // capacity): a host may change the channel count without preparing again, and the audio thread
    // then prepares the meter, where nothing may be allocated.
    void prepare (int newNumChannels, int newNumBins, double sampleRate)
    {
        numChannels = std::max (0, newNumChannels);
        numBins = newNumBins;
        // 5 ms bins; a rate below 200 Hz still gets bins of one sample.
        binLength = std::max (1, (int) sampleRate / 200);

        bins.assign ((size_t) numChannels * (size_t) numBins, 0.0f);
        binSampleCount.assign ((size_t) numChannels, 0);
        currentBin.assign ((size_t) numChannels, 0);
        completeTotal.assign ((size_t) numChannels, 0.0);
    }

    float* binsOf (int channel) noexcept { return bins.data() + (size_t) channel * (size_t) numBins; }

    // Adds the squares of a run of samples to one channel's ring (see addSquares above).
    void addSquares (int channel, const float* samples, int numSamples) noexcept
    {
        binring::addSquares (samples,
                             numSamples,
                             binsOf (channel),
                             numBins,
                             binLength,
                             currentBin[(size_t) channel],
                             binSampleCount[(size_t) channel],
                             completeTotal[(size_t) channel]);
    }

    int numChannels = 0;
    int numBins = 0;
    int binLength = 220;
    std::vector<float> bins; // channel after channel
    std::vector<int> binSampleCount;
    std::vector<int> currentBin;
    // Per channel: the sum of the complete bins, kept up to date as bins complete.
    std::vector<double> completeTotal;
};
} // namespace vandrel::binring
