#pragma once

#include "AudioStreams.h"
#include "ProcessorSession.h"

#include <atomic>

namespace vandrel::render
{
// Sees a render block by block, on the thread that renders: for each block first its input, then
// what is kept of its output, with the gains the processor applied.
class RenderObserver
{
public:
    virtual ~RenderObserver() = default;

    // The block's input samples before processing (none in the blocks that only flush the latency).
    virtual void inputRead (const juce::AudioBuffer<float>& block, int numSamples) = 0;

    // The output samples kept from the block (none while the latency is dropped), and the gains after
    // it, which belong to output position `gainsAtSample` (the block's end; negative while the output
    // is still ahead of the file).
    virtual void outputKept (const juce::AudioBuffer<float>& block,
                             int start,
                             int numSamples,
                             const ProcessorGains& gains,
                             juce::int64 gainsAtSample) = 0;
};

struct RenderLoopOptions
{
    // Drop the first latency samples of the processor's output and feed that much silence after the
    // input, so the output lines up with the input and has its length. Off: the raw output, delayed
    // by the latency, for exactly the input's length.
    bool alignLatency = true;

    // Measures the render; nothing is measured without one.
    RenderObserver* observer = nullptr;

    // Advanced by the number of input samples consumed, for a progress display on another thread.
    std::atomic<juce::int64>* samplesDone = nullptr;
};

enum class RenderLoopStatus
{
    complete,
    inputFailed, // the source could not be read
    outputFailed // the sink could not be written
};

// Runs the whole source through the session in blocks of the session's block size and writes the
// output to the sink; stops at the first block that cannot be read or written.
RenderLoopStatus renderThroughProcessor (ProcessorSession& session,
                                         SampleSource& source,
                                         SampleSink& sink,
                                         const RenderLoopOptions& options);
} // namespace vandrel::render
