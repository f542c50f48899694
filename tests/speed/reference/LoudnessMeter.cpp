/*
 * Weighs and measures loudness over a sliding window for up to numChannels channels. prepare()
 * sets up two cascaded filters, a first-order high-pass and a high shelf, and one bin ring per
 * channel; it must run before anything is measured. process() filters a copy of each block and
 * adds its squares to the rings. getLoudness() turns each channel's complete bins into a mean
 * square, weights and sums the channels, and converts the sum to decibels with a fixed offset.
 * Filter states and rings carry over between blocks, so consecutive blocks form one continuous
 * measurement.
 */
#include "speed/reference/LoudnessMeter.h"

#include "speed/reference/BinRing.h"

#include <algorithm>
#include <cmath>

namespace vandrel::reference
{
namespace
{
constexpr float highPassFrequencyHz = 60.0f;
constexpr float shelfFrequencyHz = 1500.0f;
constexpr float shelfQ = 0.707f;
constexpr float shelfGainFactor = 1.585f; // +4.0 dB
constexpr float loudnessOffsetDb = -0.621f;
// Per-channel lower bound on the mean square. A silent channel gives 10 × log10 (1e-21) − 0.621 ≈
// −210.6 dB, which the reading floor then lifts to −200 dB.
constexpr float meanSquareFloor = 1.0e-21f;
constexpr float readingFloorDb = -200.0f;

// Surround channels 4 and 5 count 1.4 times (+1.46 dB); every other channel counts once.
constexpr float channelWeight (int channel) noexcept { return (channel == 4 || channel == 5) ? 1.4f : 1.0f; }
} // namespace

// Restarts the measurement: the bins, fill counts and current bins are zeroed on every call. A
// negative channel count or block size is treated as zero.
void LoudnessMeter::prepare (int newNumChannels, int blockSize, double newSampleRate)
{
    numChannels = std::max (0, newNumChannels);
    sampleRate = newSampleRate;
    numBins = binCount;
    // 5 ms bins; a rate below 200 Hz still gets bins of one sample.
    binLength = std::max (1, (int) sampleRate / 200);

    // The bin and scratch buffers are reallocated only when their shape changes, so a repeated
    // prepare with the same sizes does not allocate.
    if (bins.getNumChannels() != numChannels || bins.getNumSamples() != numBins)
        bins.setSize (numChannels, numBins);

    bins.clear();
    binSampleCount.assign ((size_t) numChannels, 0);
    currentBin.assign ((size_t) numChannels, 0);

    const int scratchLength = std::max (0, blockSize);

    if (scratch.getNumChannels() != numChannels || scratch.getNumSamples() != scratchLength)
        scratch.setSize (numChannels, scratchLength);

    using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    *highPass.state = ArrayCoefficients::makeFirstOrderHighPass (sampleRate, highPassFrequencyHz);
    *shelf.state = ArrayCoefficients::makeHighShelf (sampleRate, shelfFrequencyHz, shelfQ, shelfGainFactor);

    // The filters are prepared for blocks up to the prepared block size. They run on every channel
    // of the copy, so their state follows each channel separately.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) scratchLength, (juce::uint32) numChannels };
    highPass.prepare (spec);
    shelf.prepare (spec);

    // Set last so that process() and getLoudness() see fully built state.
    ready = 1;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& block)
{
    if (ready == 0)
        return;

    // Keeps the prepared allocation for blocks that fit into it; only a larger block allocates.
    scratch.makeCopyOf (block, true);

    // A block with more channels than prepared has its extra channels ignored. A block with fewer
    // channels measures only the ones it has.
    const int channelsToMeasure = std::min (numChannels, scratch.getNumChannels());
    const int numSamples = scratch.getNumSamples();

    if (channelsToMeasure == 0 || numSamples == 0)
        return;

    // Filtering the copy in place leaves the caller's block untouched. The filter state persists
    // from block to block, so the weighting is continuous across block edges.
    auto weighted = juce::dsp::AudioBlock<float> (scratch).getSubsetChannelBlock (0, (size_t) channelsToMeasure);
    highPass.process (juce::dsp::ProcessContextReplacing<float> (weighted));
    shelf.process (juce::dsp::ProcessContextReplacing<float> (weighted));

    for (int ch = 0; ch < channelsToMeasure; ++ch)
        binring::addSquares (scratch.getReadPointer (ch),
                             numSamples,
                             bins.getWritePointer (ch),
                             numBins,
                             binLength,
                             currentBin[(size_t) ch],
                             binSampleCount[(size_t) ch]);
}

float LoudnessMeter::getLoudness() const noexcept
{
    if (ready == 0)
        return readingFloorDb;

    // The divisor is always the full span of the complete bins, (numBins − 1) × binLength samples;
    // at 48 kHz each bin holds 240 samples. Until the ring has filled, the still-zeroed bins count
    // as silence, so the reading rises from the floor while the window fills.
    const float inverseWindowLength = 1.0f / (float) ((numBins - 1) * binLength);
    float weightedSum = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float total = binring::sumCompleteBins (bins.getReadPointer (ch), numBins, currentBin[(size_t) ch]);
        // The floor is applied per channel before weighting. Once any channel exists the sum is
        // therefore above zero, and the check below only catches the case of no channels.
        const float meanSquare = std::max (total * inverseWindowLength, meanSquareFloor);
        weightedSum += channelWeight (ch) * meanSquare;
    }

    // With no channel there is nothing to hear; log10 (0) would be -inf.
    if (weightedSum <= 0.0f)
        return readingFloorDb;

    return std::max (10.0f * std::log10 (weightedSum) + loudnessOffsetDb, readingFloorDb);
}
} // namespace vandrel::reference
