/*
 * Pushes the whole source through the processor session block by block and hands the sink only the
 * part of the output that lines up with the input. With alignment on, the stream runs on for the
 * latency with silent input, and the first latency output samples are dropped, so exactly the
 * input's length is kept. After each block the optional observer and progress counter are told. A
 * failed read or write ends the loop at once with its status.
 */
#include "RenderLoop.h"

namespace vandrel::render
{
RenderLoopStatus renderThroughProcessor (ProcessorSession& session,
                                         SampleSource& source,
                                         SampleSink& sink,
                                         const RenderLoopOptions& options)
{
    const auto numChannels = source.getNumChannels();
    const auto inputLength = source.getLengthInSamples();
    const auto blockSize = session.getBlockSize();
    const auto latency =
        options.alignLatency ? (juce::int64) std::max (session.getLatencySamples(), 0) : (juce::int64) 0;

    // Output stream positions [latency, latency + inputLength) are the ones kept.
    const auto streamLength = inputLength + latency;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (juce::int64 blockStart = 0; blockStart < streamLength; blockStart += blockSize)
    {
        // For 1000 input samples, latency 64 and blocks of 512, the blocks are 0–512, 512–1024 and
        // 1024–1064, taking 512, 488 and 0 input samples.
        const auto numSamples = (int) std::min ((juce::int64) blockSize, streamLength - blockStart);
        const auto numInputSamples =
            (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, inputLength - blockStart);

        // Clearing first makes any part of the block past the input silence.
        buffer.clear();
        if (numInputSamples > 0 && ! source.read (buffer, numInputSamples, blockStart))
            return RenderLoopStatus::inputFailed;

        if (options.observer != nullptr)
            options.observer->inputRead (buffer, numInputSamples);

        // A view over `buffer`'s channels at this block's length, so the short last block is
        // processed at its own size. Processing happens in place, so the sink then writes the
        // output from `buffer`.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        session.processBlock (block);

        // In the example, the first block keeps 448 samples from offset 64, the second 512 and the
        // last 40, which makes 1000.
        const auto keepFrom = std::max (blockStart, latency);
        const auto keepTo = std::min (blockStart + numSamples, latency + inputLength);

        const auto count = (int) std::max ((juce::int64) 0, keepTo - keepFrom);
        const auto offset = count > 0 ? (int) (keepFrom - blockStart) : 0;

        if (count > 0 && ! sink.write (buffer, offset, count))
            return RenderLoopStatus::outputFailed;

        if (options.observer != nullptr)
            options.observer->outputKept (block, offset, count, session.readGains(), blockStart + numSamples - latency);

        // Flush blocks add nothing, so the counter reaches exactly the input length.
        if (options.samplesDone != nullptr)
            options.samplesDone->fetch_add (numInputSamples, std::memory_order_relaxed);
    }

    return RenderLoopStatus::complete;
}
} // namespace vandrel::render
