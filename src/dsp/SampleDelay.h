#pragma once

#include <vector>

namespace vandrel
{
// A delay by a whole number of samples for one or more channels: a plain ring buffer. The paths it
// lines up (the high rest, a channel left unprocessed, the bypass) are always delayed by whole
// samples, where an interpolating delay line would only spend time computing the same samples.
//
// Threads: prepare on the preparation thread; it keeps the memory it already has, so preparing
// again for fewer channels or a shorter delay (as a channel-count change on the audio thread does)
// does not allocate. setDelay, reset and process never allocate or lock.
class SampleDelay
{
public:
    // Sizes the memory for delays of up to maximumDelaySamples and blocks of up to maxBlockSize
    // (longer blocks are taken in pieces) and clears it. The delay is kept, limited to the maximum.
    void prepare (int numChannels, int maximumDelaySamples, int maxBlockSize);

    void reset() noexcept;

    // Limited to 0 ... the prepared maximum. The history is kept, so a new delay reads further back
    // into the same past.
    void setDelay (int delaySamples) noexcept;
    int getDelay() const noexcept { return delay; }

    // Delays numChannels channels (at most the prepared count) of numSamples samples in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    void processPiece (float* const* channels, int numChannels, int numSamples) noexcept;

    std::vector<float> memory;
    int preparedChannels = 0;
    int ringLength = 0; // samples per channel: the longest delay plus one block
    int maximumDelay = 0;
    int pieceLength = 1;
    int delay = 0;
    int writePosition = 0;
};
} // namespace vandrel
