/*
 * Delays each channel in place by a whole number of samples through one ring buffer per channel,
 * laid end to end in memory. process cuts the block into pieces no longer than the prepared block
 * size. Each piece is written into the ring at writePosition and then read back from delay samples
 * earlier, with both positions wrapping.
 */
#include "dsp/SampleDelay.h"

#include <algorithm>
#include <cstring>

namespace vandrel
{
void SampleDelay::prepare (int numChannels, int maximumDelaySamples, int maxBlockSize)
{
    preparedChannels = std::max (numChannels, 0);
    maximumDelay = std::max (maximumDelaySamples, 0);
    pieceLength = std::max (maxBlockSize, 1);
    // Example: a maximum of 100 and blocks of 512 give 612 samples per channel, so a whole piece
    // fits beside the oldest sample still to be read.
    ringLength = maximumDelay + pieceLength;
    memory.assign ((size_t) preparedChannels * (size_t) ringLength, 0.0f);
    delay = std::min (delay, maximumDelay);
    writePosition = 0;
}

void SampleDelay::reset() noexcept
{
    std::fill (memory.begin(), memory.end(), 0.0f);
    writePosition = 0;
}

void SampleDelay::setDelay (int delaySamples) noexcept { delay = std::clamp (delaySamples, 0, maximumDelay); }

void SampleDelay::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, preparedChannels);
    if (numChannels <= 0 || ringLength <= 0)
        return;

    float* piece[8] {};
    // The piece pointers are held on the stack, for at most eight channels.
    numChannels = std::min (numChannels, 8);

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            piece[ch] = channels[ch] + start;
        processPiece (piece, numChannels, std::min (pieceLength, numSamples - start));
    }
}

void SampleDelay::processPiece (float* const* channels, int numChannels, int numSamples) noexcept
{
    // The ring holds the longest delay plus one piece, so writing the whole piece first never
    // overwrites a sample it still has to read.
    const auto firstWrite = std::min (numSamples, ringLength - writePosition);
    // Example: ring 10, write position 2 and delay 5 give read position 7, so a piece of 4 reads
    // 7, 8 and 9, then wraps to 0. A delay of 0 reads back the piece just written.
    auto readPosition = writePosition - delay;
    if (readPosition < 0)
        readPosition += ringLength;
    const auto firstRead = std::min (numSamples, ringLength - readPosition);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* ring = memory.data() + (size_t) ch * (size_t) ringLength;
        auto* samples = channels[ch];

        std::memcpy (ring + writePosition, samples, sizeof (float) * (size_t) firstWrite);
        std::memcpy (ring, samples + firstWrite, sizeof (float) * (size_t) (numSamples - firstWrite));

        std::memcpy (samples, ring + readPosition, sizeof (float) * (size_t) firstRead);
        std::memcpy (samples + firstRead, ring, sizeof (float) * (size_t) (numSamples - firstRead));
    }

    // Every channel advanced by the same amount, so one write position serves all rings.
    writePosition += numSamples;
    if (writePosition >= ringLength)
        writePosition -= ringLength;
}
} // namespace vandrel
