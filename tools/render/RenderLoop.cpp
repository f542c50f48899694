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
        const auto numSamples = (int) std::min ((juce::int64) blockSize, streamLength - blockStart);
        const auto numInputSamples =
            (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, inputLength - blockStart);

        buffer.clear();
        if (numInputSamples > 0)
        {
            if (! source.read (buffer, numInputSamples, blockStart))
                return RenderLoopStatus::inputFailed;

            if (options.inputMeter != nullptr)
                options.inputMeter->addSamples (buffer, 0, numInputSamples);
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        session.processBlock (block);

        const auto keepFrom = std::max (blockStart, latency);
        const auto keepTo = std::min (blockStart + numSamples, latency + inputLength);

        if (keepTo > keepFrom)
        {
            const auto offset = (int) (keepFrom - blockStart);
            const auto count = (int) (keepTo - keepFrom);

            if (! sink.write (buffer, offset, count))
                return RenderLoopStatus::outputFailed;

            if (options.outputMeter != nullptr)
                options.outputMeter->addSamples (buffer, offset, count);
        }

        if (options.samplesDone != nullptr)
            options.samplesDone->fetch_add (numInputSamples, std::memory_order_relaxed);
    }

    return RenderLoopStatus::complete;
}
} // namespace vandrel::render
