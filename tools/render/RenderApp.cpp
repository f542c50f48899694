#include "RenderApp.h"

#include "BatchRender.h"
#include "CommandLine.h"
#include "DemoSynth.h"
#include "EditorSnapshot.h"
#include "ProgressDisplay.h"

#include "core/ParameterIds.h"
#include "core/VandrelAudioProcessor.h"

#include <map>

namespace vandrel::render
{
namespace
{
constexpr const char* programName = "vandrel-render";

// Errors and warnings alike: one line on stderr, after the program's name.
struct ErrorPrinter
{
    std::ostream& stream;

    void operator() (const juce::String& message) const { stream << programName << ": " << message << std::endl; }
};

// Resolves every --set (and --bypass) against the plug-in's own parameters.
bool resolveSettings (const CommandLine& commandLine,
                      std::vector<ParameterSetting>& settings,
                      const ErrorPrinter& error)
{
    VandrelAudioProcessor reference;
    std::vector<ParameterSetting> parsed;

    for (const auto& text : commandLine.sets)
    {
        ParameterSetting setting;
        const auto result = parseParameterSetting (reference, text, setting);
        if (result.failed())
        {
            error (result.getErrorMessage());
            return false;
        }
        parsed.push_back (setting);
    }

    if (commandLine.bypass)
        parsed.push_back ({ ParameterIds::bypass, 1.0f });

    settings = mergeSettings (parsed);
    return true;
}

juce::String describe (const std::vector<ParameterSetting>& settings)
{
    VandrelAudioProcessor reference;
    return describeSettings (reference, settings);
}

int defaultJobs() { return std::max (1, juce::SystemStats::getNumCpus()); }

juce::String stem (const NamedFile& file) { return file.file.getFileNameWithoutExtension(); }

juce::String childName (const juce::String& folderAsGiven, const juce::String& name)
{
    return folderAsGiven.endsWithChar ('/') ? folderAsGiven + name : folderAsGiven + "/" + name;
}

// Writes a buffer into a pending WAV file (the demo's dry clip).
juce::Result writeBuffer (const juce::AudioBuffer<float>& samples, double sampleRate, PendingOutputFile& output)
{
    juce::String error;
    auto sink = WavFileSink::create (output.getTemporaryFile(), sampleRate, samples.getNumChannels(), 32, false, error);
    if (sink == nullptr)
        return juce::Result::fail (output.getTarget().displayName + " cannot be written: " + error);
    if (! sink->write (samples, 0, samples.getNumSamples()))
        return juce::Result::fail (output.getTarget().displayName + " cannot be written");
    const auto finished = sink->finish();
    if (finished.failed())
        return juce::Result::fail (output.getTarget().displayName
                                   + " cannot be written: " + finished.getErrorMessage());
    return juce::Result::ok();
}
} // namespace

int runRenderer (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool progressAllowed)
{
    const ErrorPrinter error { err };
    const auto parsed = parseCommandLine (arguments);

    if (! parsed.commandLine.has_value())
    {
        error (parsed.error + "; see " + programName + " --help");
        return exitUsageError;
    }

    const auto& commandLine = *parsed.commandLine;

    if (commandLine.mode == CommandLine::Mode::help)
    {
        out << usageText();
        return exitSuccess;
    }

    if (commandLine.mode == CommandLine::Mode::listParameters)
    {
        VandrelAudioProcessor reference;
        out << formatParameterTable (reference);
        return exitSuccess;
    }

    RenderSettings settings;
    if (! resolveSettings (commandLine, settings.parameters, error))
        return exitUsageError;

    settings.blockSize = commandLine.blockSize;
    settings.bitsPerSample = commandLine.bits;
    settings.dither = commandLine.dither;
    settings.alignLatency = ! commandLine.keepLatency;
    // Measuring costs about as much as processing: only when its figures are shown.
    settings.measureLoudness = ! commandLine.quiet;

    // ---- Inputs and outputs, all checked before anything is processed or written ----------------
    std::vector<RenderRequest> requests;
    juce::Array<NamedFile> inputs;
    std::optional<NamedFile> snapshotTarget;
    std::vector<std::unique_ptr<PendingOutputFile>> extraOutputs; // the demo's dry clip
    juce::AudioBuffer<float> demoSamples;
    bool ok = true;

    if (commandLine.editorSnapshot.isNotEmpty())
        snapshotTarget = namedFile (commandLine.editorSnapshot);

    if (commandLine.mode == CommandLine::Mode::demo)
    {
        const auto folder = namedFile (commandLine.output);
        if (! folder.file.isDirectory())
        {
            if (folder.file.existsAsFile())
            {
                error (folder.displayName + " is a file, not a folder");
                return exitFailure;
            }
            if (const auto created = folder.file.createDirectory(); created.failed())
            {
                error (folder.displayName + ": the folder cannot be created: " + created.getErrorMessage());
                return exitFailure;
            }
        }

        const auto dry = namedFile (childName (folder.displayName, "demo-dry.wav"));
        const auto wet = namedFile (childName (folder.displayName, "demo-vandrel.wav"));
        snapshotTarget = namedFile (childName (folder.displayName, "editor.png"));

        for (const auto& target : { dry, wet, *snapshotTarget })
            if (const auto checked = checkOutputTarget (target, {}); checked.failed())
            {
                error (checked.getErrorMessage());
                return exitFailure;
            }

        demoSamples = synthesiseDemo();
        extraOutputs.push_back (std::make_unique<PendingOutputFile> (dry));
        if (const auto written = writeBuffer (demoSamples, demoSampleRate, *extraOutputs.back()); written.failed())
        {
            error (written.getErrorMessage());
            return exitFailure;
        }

        requests.push_back ({ dry.displayName, std::make_unique<BufferSource> (demoSamples, demoSampleRate), wet, {} });
    }
    else
    {
        for (const auto& path : commandLine.inputs)
        {
            const auto input = namedFile (path);
            auto opened = openInputFile (input);
            if (opened.source == nullptr)
            {
                error (opened.error);
                ok = false;
                continue;
            }
            inputs.add (input);
            if (opened.warning.isNotEmpty())
                error (opened.warning);

            const auto output = commandLine.mode == CommandLine::Mode::render
                                    ? namedFile (commandLine.output)
                                    : namedFile (childName (commandLine.output, stem (input) + ".wav"));
            requests.push_back ({ input.displayName, std::move (opened.source), output, opened.warning });
        }

        if (commandLine.mode == CommandLine::Mode::batch)
        {
            const auto folder = namedFile (commandLine.output);
            if (! folder.file.isDirectory())
            {
                error (folder.displayName
                       + (folder.file.exists() ? ": not a folder" : ": the output folder does not exist"));
                return exitFailure;
            }
        }

        // Every output checked against every input, and no two outputs on the same file.
        std::map<juce::String, juce::String> writers;
        for (const auto& request : requests)
        {
            if (const auto checked = checkOutputTarget (request.output, inputs); checked.failed())
            {
                error (checked.getErrorMessage());
                ok = false;
            }

            const auto key = request.output.file.getFullPathName();
            if (const auto existing = writers.find (key); existing != writers.end())
            {
                error (existing->second + " and " + request.inputName + " would both be written to "
                       + request.output.displayName + "; give them different names");
                ok = false;
            }
            writers[key] = request.inputName;
        }

        if (snapshotTarget.has_value())
        {
            if (const auto checked = checkOutputTarget (*snapshotTarget, inputs); checked.failed())
            {
                error (checked.getErrorMessage());
                ok = false;
            }
            if (! requests.empty() && refersToSameFile (snapshotTarget->file, requests.front().output.file))
            {
                error (snapshotTarget->displayName + " is also the audio output; give the picture its own name");
                ok = false;
            }
        }
    }

    if (! ok)
        return exitFailure;

    // ---- Rendering ------------------------------------------------------------------------------
    const auto jobs = commandLine.jobs > 0 ? commandLine.jobs : defaultJobs();
    juce::int64 totalSamples = 0;
    for (const auto& request : requests)
        totalSamples += request.source->getLengthInSamples();

    std::atomic<juce::int64> samplesDone { 0 };
    ProgressDisplay progress (totalSamples, progressAllowed && ! commandLine.quiet && stderrIsTerminal());
    const auto startTicks = juce::Time::getHighResolutionTicks();

    auto outcomes = renderAll (requests,
                               settings,
                               jobs,
                               samplesDone,
                               snapshotTarget.has_value(),
                               [&] { progress.update (samplesDone.load()); });
    progress.finish();
    const auto wallSeconds =
        juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);

    for (const auto& outcome : outcomes)
        if (outcome.result.failed())
        {
            error (outcome.result.getErrorMessage());
            ok = false;
        }

    if (! ok)
        return exitFailure; // every temporary goes with its outcome

    // ---- The editor picture, then everything into place together --------------------------------
    std::unique_ptr<PendingOutputFile> pendingSnapshot;
    if (snapshotTarget.has_value())
    {
        pendingSnapshot = std::make_unique<PendingOutputFile> (*snapshotTarget);
        auto& processor = outcomes.front().session->getProcessor();
        const auto written = writePng (snapshotEditor (processor), pendingSnapshot->getTemporaryFile());
        if (written.failed())
        {
            error (snapshotTarget->displayName
                   + ": the editor picture cannot be written: " + written.getErrorMessage());
            return exitFailure;
        }
    }

    std::vector<PendingOutputFile*> pending;
    for (auto& extra : extraOutputs)
        pending.push_back (extra.get());
    for (auto& outcome : outcomes)
        pending.push_back (outcome.pendingOutput.get());
    if (pendingSnapshot != nullptr)
        pending.push_back (pendingSnapshot.get());

    for (auto* file : pending)
        if (const auto committed = file->commit(); committed.failed())
        {
            error (committed.getErrorMessage());
            return exitFailure;
        }

    if (! commandLine.quiet)
    {
        std::vector<FileReport> reports;
        for (const auto& outcome : outcomes)
            reports.push_back (outcome.report);

        out << formatSummary (reports,
                              describe (settings.parameters),
                              wallSeconds,
                              std::min (jobs, (int) requests.size()));
        if (pendingSnapshot != nullptr)
            out << "editor picture: " << snapshotTarget->displayName << "\n";
        out.flush();
    }

    return exitSuccess;
}
} // namespace vandrel::render
