/*
 * Renders inputs to files. renderRequest takes one request through a fresh ProcessorSession into a
 * WavFileSink on the pending output's temporary file, optionally measuring loudness, and fills a
 * RenderOutcome with the report, the pending file, the session and the timeline. renderAll spreads
 * requests over worker threads that claim indices from a shared atomic counter, while the calling
 * thread polls and runs whileWaiting. On every failure path the outcome loses its pending output
 * and session.
 */
#include "BatchRender.h"

#include "MeasuringThread.h"
#include "RenderLoop.h"

#include <thread>

namespace vandrel::render
{
RenderOutcome renderRequest (RenderRequest& request,
                             const RenderSettings& settings,
                             std::atomic<juce::int64>* samplesDone,
                             bool keepSession,
                             MeasuringPlace measuringPlace)
{
    // Taken first, so renderSeconds also covers creating the sink and the session.
    const auto startTicks = juce::Time::getHighResolutionTicks();
    auto& source = *request.source;
    const auto numChannels = source.getNumChannels();
    const auto sampleRate = source.getSampleRate();

    RenderOutcome outcome;
    auto& report = outcome.report;
    report.inputName = request.inputName;
    report.outputName = request.output.displayName;
    report.numChannels = numChannels;
    report.sampleRate = sampleRate;
    report.lengthInSamples = source.getLengthInSamples();
    report.blockSize = settings.blockSize;
    report.bitsPerSample = settings.bitsPerSample;
    report.dithered = settings.dither;
    report.latencyAligned = settings.alignLatency;
    if (request.warning.isNotEmpty())
        report.warnings.add (request.warning);

    // A failed outcome keeps its report but holds neither the pending output nor the session.
    auto fail = [&] (const juce::String& problem)
    {
        outcome.result = juce::Result::fail (problem);
        outcome.pendingOutput.reset();
        outcome.session.reset();
        return std::move (outcome);
    };

    // Created before the sink, which writes to its temporary file.
    outcome.pendingOutput = std::make_unique<PendingOutputFile> (request.output);

    juce::String error;
    auto sink = WavFileSink::create (outcome.pendingOutput->getTemporaryFile(),
                                     sampleRate,
                                     numChannels,
                                     settings.bitsPerSample,
                                     settings.dither,
                                     error);
    if (sink == nullptr)
        return fail (request.output.displayName + " cannot be written: " + error);

    outcome.session =
        std::make_unique<ProcessorSession> (numChannels, sampleRate, settings.blockSize, settings.parameters);
    report.latencySamples = outcome.session->getLatencySamples();

    std::unique_ptr<Measuring> measuring;
    // With neither measuring nor a timeline wanted, the loop's observer stays null.
    if (settings.measureLoudness || settings.keepTimeline)
    {
        if (measuringPlace == MeasuringPlace::ownThread)
            measuring =
                std::make_unique<MeasuringThread> (numChannels, settings.blockSize, sampleRate, settings.keepTimeline);
        else
            measuring = std::make_unique<InlineMeasuring> (numChannels, sampleRate, settings.keepTimeline);
    }

    RenderLoopOptions options;
    options.alignLatency = settings.alignLatency;
    options.observer = measuring.get();
    options.samplesDone = samplesDone;

    const auto status = renderThroughProcessor (*outcome.session, source, *sink, options);
    if (status == RenderLoopStatus::inputFailed)
        return fail (request.inputName + " cannot be read to its end");
    if (status == RenderLoopStatus::outputFailed)
        return fail (request.output.displayName + " cannot be written (is the disk full?)");

    // Header and flush errors appear only here, after the loop reported success.
    const auto finished = sink->finish();
    if (finished.failed())
        return fail (request.output.displayName + " cannot be written: " + finished.getErrorMessage());

    if (measuring != nullptr)
    {
        auto measurements = measuring->finish();
        report.input = measurements.input;
        report.output = measurements.output;
        outcome.timeline = std::move (measurements.timeline);
    }
    report.clippedSamples = sink->getClippedSamples();
    report.processingSeconds = outcome.session->getProcessingSeconds();

    // Without keepSession the processor is released now rather than with the outcome.
    if (! keepSession)
        outcome.session.reset();

    report.renderSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    return outcome;
}

std::vector<RenderOutcome> renderAll (std::vector<RenderRequest>& requests,
                                      const RenderSettings& settings,
                                      int jobs,
                                      std::atomic<juce::int64>& samplesDone,
                                      bool keepSessions,
                                      const std::function<void()>& whileWaiting)
{
    std::vector<RenderOutcome> outcomes (requests.size());
    std::atomic<size_t> nextRequest { 0 };
    std::atomic<int> runningWorkers { 0 };

    // The count is clamped to between 1 and the number of requests: jobs 8 with 3 requests gives
    // 3, jobs 0 gives 1, and with no requests one worker starts, finds no index and stops.
    const auto numWorkers = (size_t) juce::jlimit (1, std::max (1, (int) requests.size()), jobs);
    const auto measuringPlace =
        (int) numWorkers < juce::SystemStats::getNumCpus() ? MeasuringPlace::ownThread : MeasuringPlace::renderThread;

    auto work = [&]
    {
        // Each index is claimed atomically, so every request is rendered once and each outcome
        // slot is written by one thread only, without a lock.
        for (auto index = nextRequest++; index < requests.size(); index = nextRequest++)
            outcomes[index] = renderRequest (requests[index], settings, &samplesDone, keepSessions, measuringPlace);
        // Counted down only after a worker runs out of requests, which ends the wait below.
        --runningWorkers;
    };

    std::vector<std::thread> workers;
    // Set before any thread starts, so a quick worker cannot bring the count to 0 while others
    // have yet to start.
    runningWorkers = (int) numWorkers;
    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back (work);

    // Polls every 100 ms, so this returns up to 100 ms after the last worker ends.
    while (runningWorkers.load() > 0)
    {
        if (whileWaiting != nullptr)
            whileWaiting();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    for (auto& worker : workers)
        worker.join();

    return outcomes;
}
} // namespace vandrel::render
