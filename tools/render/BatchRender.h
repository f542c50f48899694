#pragma once

#include "AudioStreams.h"
#include "BlockMeasurer.h"
#include "OutputFiles.h"
#include "ParameterSettings.h"
#include "ProcessorSession.h"
#include "Summary.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vandrel::render
{
struct RenderSettings
{
    std::vector<ParameterSetting> parameters;
    int blockSize = 512;
    int bitsPerSample = 32;
    bool dither = true;
    bool alignLatency = true;

    // Loudness, range and true peak of input and output (for the summary and the report), and the
    // timeline for the plot. Nothing is measured when neither is wanted.
    bool measureLoudness = true;
    bool keepTimeline = false;
};

// Where the measuring of a render runs.
enum class MeasuringPlace
{
    ownThread,   // beside the render, when a core is free for it
    renderThread // in the render's own thread, when every core already renders a file
};

// One checked input and where its output goes.
struct RenderRequest
{
    juce::String inputName;
    std::unique_ptr<SampleSource> source;
    NamedFile output;
    juce::String warning; // what is wrong with the input that still lets it be processed
};

struct RenderOutcome
{
    juce::Result result = juce::Result::ok();
    FileReport report;
    std::unique_ptr<PendingOutputFile> pendingOutput; // complete but not yet in place
    std::unique_ptr<ProcessorSession> session;        // kept when asked for (for the editor picture)
    RenderTimeline timeline;                          // when asked for (for the plot)
};

// Renders one input through its own processor into a temporary file beside the output.
RenderOutcome renderRequest (RenderRequest& request,
                             const RenderSettings& settings,
                             std::atomic<juce::int64>* samplesDone,
                             bool keepSession,
                             MeasuringPlace measuringPlace = MeasuringPlace::ownThread);

// Renders every request, each with its own processor, on up to `jobs` worker threads. The calling
// thread runs `whileWaiting` about every 100 ms until all are done. Outcomes are in request order.
// Each render measures on a thread of its own while there are fewer workers than cores; with a
// worker on every core, the measuring runs inside the workers (the cores are busy either way, and
// more threads than cores only trade places).
std::vector<RenderOutcome> renderAll (std::vector<RenderRequest>& requests,
                                      const RenderSettings& settings,
                                      int jobs,
                                      std::atomic<juce::int64>& samplesDone,
                                      bool keepSessions,
                                      const std::function<void()>& whileWaiting);
} // namespace vandrel::render
