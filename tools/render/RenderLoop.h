#pragma once

#include "AudioStreams.h"
#include "LoudnessAnalyser.h"
#include "ProcessorSession.h"

#include <atomic>

namespace vandrel::render
{
struct RenderLoopOptions
{
    // Drop the first latency samples of the processor's output and feed that much silence after the
    // input, so the output lines up with the input and has its length. Off: the raw output, delayed
    // by the latency, for exactly the input's length.
    bool alignLatency = true;

    LoudnessAnalyser* inputMeter = nullptr;
    LoudnessAnalyser* outputMeter = nullptr;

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
