/*
 * Runs the command-line renderer, from the argument list to an exit code. runRenderer parses the
 * command line and answers help, version and the parameter listing at once. Otherwise it resolves
 * every --set against a reference processor, builds render requests from a synthesised demo clip
 * or from the input files, and checks every audio output, picture, plot and report target before
 * any audio is processed. renderAll then processes the requests while a progress bar follows a
 * shared sample count. Only when every file renders are the pictures and the report written to
 * temporaries, and then all pending files are committed in one pass. Failures are printed through
 * Messages and, when a report was asked for, collected into it.
 */
#include "RenderApp.h"

#include "BatchRender.h"
#include "CommandLine.h"
#include "DemoSynth.h"
#include "EditorSnapshot.h"
#include "ProgressDisplay.h"
#include "RenderPlot.h"
#include "RenderReport.h"

#include "core/ParameterIds.h"
#include "core/VandrelAudioProcessor.h"

#include <map>

namespace vandrel::render
{
namespace
{
constexpr const char* programName = "vandrel-render";
constexpr const char* standardOutputName = "-";

// Errors and warnings alike: one line on stderr, after the program's name. Failures are also kept
// for the report.
class Messages
{
public:
    explicit Messages (std::ostream& errorStream)
        : stream (errorStream)
    {
    }

    // std::endl flushes, so each message shows at once even when the stream is buffered.
    void print (const juce::String& message) const { stream << programName << ": " << message << std::endl; }

    void fail (const juce::String& inputName, const juce::String& message)
    {
        print (message);
        // Each failure is kept with its input's name, which is empty for failures not tied to an
        // input.
        failures.push_back ({ inputName, message });
    }

    void fail (const juce::String& message) { fail ({}, message); }

    bool anyFailed() const noexcept { return ! failures.empty(); }
    const std::vector<RenderFailure>& getFailures() const noexcept { return failures; }

private:
    std::ostream& stream;
    std::vector<RenderFailure> failures;
};

// Resolves every --set (and --bypass) against the plug-in's own parameters.
bool resolveSettings (const CommandLine& commandLine, std::vector<ParameterSetting>& settings, const Messages& messages)
{
    // A throwaway processor only supplies the parameter list; the sessions that render are built
    // elsewhere.
    VandrelAudioProcessor reference;
    std::vector<ParameterSetting> parsed;

    for (const auto& text : commandLine.sets)
    {
        ParameterSetting setting;
        const auto result = parseParameterSetting (reference, text, setting);
        if (result.failed())
        {
            messages.print (result.getErrorMessage());
            // Stops at the first bad --set, so later ones are not checked in the same run.
            return false;
        }
        parsed.push_back (setting);
    }

    if (commandLine.bypass)
        parsed.push_back ({ ParameterIds::bypass, 1.0f });

    // Merging leaves one setting per ID, with the last one winning.
    settings = mergeSettings (parsed);
    return true;
}

juce::String describe (const std::vector<ParameterSetting>& settings)
{
    // Each helper builds its own reference processor, so it works without any rendering session.
    VandrelAudioProcessor reference;
    return describeSettings (reference, settings);
}

juce::String describeChanges (const std::vector<ParameterSetting>& settings)
{
    VandrelAudioProcessor reference;
    return describeSettings (reference, settingsOffDefault (reference, settings));
}

std::vector<ParameterSetting> everyParameterValue (const std::vector<ParameterSetting>& settings)
{
    VandrelAudioProcessor reference;
    return allParameterValues (reference, settings);
}

// At least one job, whatever the CPU count reports.
int defaultJobs() { return std::max (1, juce::SystemStats::getNumCpus()); }

juce::String stem (const NamedFile& file) { return file.file.getFileNameWithoutExtension(); }

juce::String childName (const juce::String& folderAsGiven, const juce::String& name)
{
    // Joins the folder as typed: "out" and "out/" both give "out/demo-dry.wav".
    return folderAsGiven.endsWithChar ('/') ? folderAsGiven + name : folderAsGiven + "/" + name;
}

// Writes a buffer into a pending WAV file (the demo's dry clip).
juce::Result writeBuffer (const juce::AudioBuffer<float>& samples, double sampleRate, PendingOutputFile& output)
{
    juce::String error;
    // The dry clip is written at 32 bits per sample into the pending file's temporary, not the
    // target.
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

// The files a run writes besides its audio: each is checked like an audio output, and none may be an
// audio output or another of them.
struct ExtraTarget
{
    const char* what; // for the message: "the picture", "the plot", "the report"
    NamedFile target;
};

// Returns whether each can be written.
std::vector<bool> checkExtraTargets (const std::vector<ExtraTarget>& extras,
                                     const std::vector<RenderRequest>& requests,
                                     const juce::Array<NamedFile>& inputs,
                                     Messages& messages)
{
    // Each target starts out writable, and the fail lambda marks the newest entry false; one
    // target may collect several messages.
    std::vector<bool> writable;
    for (size_t i = 0; i < extras.size(); ++i)
    {
        const auto& extra = extras[i];
        auto fail = [&] (const juce::String& message)
        {
            messages.fail (message);
            writable.back() = false;
        };
        writable.push_back (true);

        if (const auto checked = checkOutputTarget (extra.target, inputs); checked.failed())
        {
            fail (checked.getErrorMessage());
            // A target that fails the basic check is not compared any further.
            continue;
        }

        // Compared by identity on disk; outputs that do not exist yet are compared by full path.
        for (const auto& request : requests)
            if (refersToSameFile (extra.target.file, request.output.file))
                fail (extra.target.displayName + " is also the audio output; give " + extra.what + " its own name");

        // Only earlier extras are compared, so each clashing pair is reported once, under the
        // later target.
        for (size_t j = 0; j < i; ++j)
            if (refersToSameFile (extra.target.file, extras[j].target.file))
                fail (extra.target.displayName + " would hold both " + extras[j].what + " and " + extra.what
                      + "; give them different names");
    }
    return writable;
}

// Writes text into a pending file.
juce::Result writeText (const juce::String& text, PendingOutputFile& output)
{
    // Written without Unicode header bytes and with "\n" line endings.
    if (! output.getTemporaryFile().replaceWithText (text, false, false, "\n"))
        return juce::Result::fail (output.getTarget().displayName + " cannot be written");
    return juce::Result::ok();
}
} // namespace

int runRenderer (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool progressAllowed)
{
    Messages messages { err };
    const auto parsed = parseCommandLine (arguments);

    // A command line that cannot be parsed is a usage error.
    if (! parsed.commandLine.has_value())
    {
        messages.print (parsed.error + "; see " + programName + " --help");
        return exitUsageError;
    }

    const auto& commandLine = *parsed.commandLine;

    if (commandLine.mode == CommandLine::Mode::help)
    {
        out << usageText();
        return exitSuccess;
    }

    if (commandLine.mode == CommandLine::Mode::version)
    {
        // The plug-in's own version (the CMake project's), so a report names the build it came from.
        out << programName << " " << VANDREL_VERSION_STRING << "\n";
        return exitSuccess;
    }

    if (commandLine.mode == CommandLine::Mode::listParameters)
    {
        VandrelAudioProcessor reference;
        out << formatParameterTable (reference);
        return exitSuccess;
    }

    RenderSettings settings;
    // A bad --set is a usage error returned before any target is checked, so no report is written
    // for it.
    if (! resolveSettings (commandLine, settings.parameters, messages))
        return exitUsageError;

    const bool reportWanted = commandLine.report.isNotEmpty();
    // "-" as the report name sends the report text to standard output instead of a file.
    const bool reportOnStandardOutput = commandLine.report == standardOutputName;

    settings.blockSize = commandLine.blockSize;
    settings.bitsPerSample = commandLine.bits;
    settings.dither = commandLine.dither;
    settings.alignLatency = ! commandLine.keepLatency;
    // Measuring costs about as much as processing: only when its figures are shown or written.
    settings.measureLoudness = ! commandLine.quiet || reportWanted;

    // ---- Inputs and outputs, all checked before anything is processed or written ----------------
    std::vector<RenderRequest> requests;
    juce::Array<NamedFile> inputs;
    std::optional<NamedFile> snapshotTarget, plotTarget, reportTarget;
    std::vector<std::unique_ptr<PendingOutputFile>> extraOutputs; // the demo's dry clip
    juce::AudioBuffer<float> demoSamples;

    if (commandLine.editorSnapshot.isNotEmpty())
        snapshotTarget = namedFile (commandLine.editorSnapshot);
    if (commandLine.plot.isNotEmpty())
        plotTarget = namedFile (commandLine.plot);
    if (reportWanted && ! reportOnStandardOutput)
        reportTarget = namedFile (commandLine.report);

    // The report lists what went wrong too, once its own file has been checked.
    bool reportWritable = false;
    // Every failure after this point returns through this lambda. It writes a report of the
    // failures alone, with no file reports, either to the report file when that target passed its
    // checks or to standard output when asked, and then yields exitFailure. A report file that
    // failed its own checks is never written.
    const auto failed = [&]
    {
        if (reportTarget.has_value() && reportWritable)
        {
            // The report is committed here on its own; the audio outputs are not committed on this
            // path.
            PendingOutputFile pending (*reportTarget);
            const auto text = formatReport ({}, messages.getFailures(), everyParameterValue (settings.parameters));
            if (const auto written = writeText (text, pending); written.failed())
                messages.print (written.getErrorMessage());
            else if (const auto committed = pending.commit(); committed.failed())
                messages.print (committed.getErrorMessage());
        }
        else if (reportOnStandardOutput)
        {
            out << formatReport ({}, messages.getFailures(), everyParameterValue (settings.parameters));
            out.flush();
        }
        return exitFailure;
    };

    if (commandLine.mode == CommandLine::Mode::demo)
    {
        const auto folder = namedFile (commandLine.output);
        // An existing folder is used and a missing one is created, but a plain file of that name
        // is refused.
        if (! folder.file.isDirectory())
        {
            if (folder.file.existsAsFile())
            {
                messages.fail (folder.displayName + " is a file, not a folder");
                return failed();
            }
            if (const auto created = folder.file.createDirectory(); created.failed())
            {
                messages.fail (folder.displayName + ": the folder cannot be created: " + created.getErrorMessage());
                return failed();
            }
        }

        const auto dry = namedFile (childName (folder.displayName, "demo-dry.wav"));
        const auto wet = namedFile (childName (folder.displayName, "demo-vandrel.wav"));
        // In demo mode the picture and plot always go into the demo folder, replacing any names
        // given for them on the command line.
        snapshotTarget = namedFile (childName (folder.displayName, "editor.png"));
        plotTarget = namedFile (childName (folder.displayName, "demo-plot.png"));

        // The demo has no input file, so its targets are checked against an empty input list.
        for (const auto& target : { dry, wet, *snapshotTarget, *plotTarget })
            if (const auto checked = checkOutputTarget (target, {}); checked.failed())
            {
                messages.fail (checked.getErrorMessage());
                return failed();
            }

        // The dry clip is written now, but stays pending until the final commit along with
        // everything else.
        demoSamples = synthesiseDemo();
        extraOutputs.push_back (std::make_unique<PendingOutputFile> (dry));
        if (const auto written = writeBuffer (demoSamples, demoSampleRate, *extraOutputs.back()); written.failed())
        {
            messages.fail (written.getErrorMessage());
            return failed();
        }

        // The dry clip's name serves as the request's input name, and the wet file is its output.
        requests.push_back ({ dry.displayName, std::make_unique<BufferSource> (demoSamples, demoSampleRate), wet, {} });

        // Only the report is checked as an extra here, against the single demo request, so front()
        // is its result.
        if (reportTarget.has_value())
            reportWritable = checkExtraTargets ({ { "the report", *reportTarget } }, requests, {}, messages).front();
    }
    else
    {
        for (const auto& path : commandLine.inputs)
        {
            const auto input = namedFile (path);
            // An input that cannot be opened is recorded, but the loop goes on so that every bad
            // input is reported in the same run.
            auto opened = openInputFile (input);
            if (opened.source == nullptr)
            {
                messages.fail (input.displayName, opened.error);
                continue;
            }
            inputs.add (input);
            if (opened.warning.isNotEmpty())
                messages.print (opened.warning);

            // Render mode writes to the given output name; any other mode writes "<stem>.wav" in
            // the output folder, so "in/a.flac" gives "out/a.wav".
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
                // The folder check runs after the inputs, so bad inputs and a bad folder are
                // reported together.
                messages.fail (folder.displayName
                               + (folder.file.exists() ? ": not a folder" : ": the output folder does not exist"));
                return failed();
            }
        }

        // Every output checked against every input, and no two outputs on the same file.
        std::map<juce::String, juce::String> writers;
        for (const auto& request : requests)
        {
            if (const auto checked = checkOutputTarget (request.output, inputs); checked.failed())
                messages.fail (request.inputName, checked.getErrorMessage());

            // Keyed by full path: in batch mode, two inputs with the same stem give the same key
            // and the later one is reported alongside the earlier one's name.
            const auto key = request.output.file.getFullPathName();
            if (const auto existing = writers.find (key); existing != writers.end())
                messages.fail (request.inputName,
                               existing->second + " and " + request.inputName + " would both be written to "
                                   + request.output.displayName + "; give them different names");
            // The map keeps the latest writer, so a third clash names the second input.
            writers[key] = request.inputName;
        }

        std::vector<ExtraTarget> extras;
        if (snapshotTarget.has_value())
            extras.push_back ({ "the picture", *snapshotTarget });
        if (plotTarget.has_value())
            extras.push_back ({ "the plot", *plotTarget });
        if (reportTarget.has_value())
            extras.push_back ({ "the report", *reportTarget });
        const auto writable = checkExtraTargets (extras, requests, inputs, messages);
        // When present, the report is the last extra pushed, so back() is its result; checking
        // has_value first keeps back() off an empty list.
        reportWritable = reportTarget.has_value() && writable.back();
    }

    // Nothing has been processed yet and only the demo's dry clip sits in a temporary, so every
    // failure so far stops the run here.
    if (messages.anyFailed())
        return failed();

    // ---- Rendering ------------------------------------------------------------------------------
    settings.keepTimeline = plotTarget.has_value();
    // A --jobs value of 0 or less means one job per CPU.
    const auto jobs = commandLine.jobs > 0 ? commandLine.jobs : defaultJobs();
    juce::int64 totalSamples = 0;
    for (const auto& request : requests)
        totalSamples += request.source->getLengthInSamples();

    std::atomic<juce::int64> samplesDone { 0 };
    // The bar is drawn only when the caller allows it, --quiet is off, and stderr is a terminal.
    ProgressDisplay progress (totalSamples, progressAllowed && ! commandLine.quiet && stderrIsTerminal());
    const auto startTicks = juce::Time::getHighResolutionTicks();

    // samplesDone is passed by reference to renderAll; the callback reads its current value to
    // redraw the bar.
    auto outcomes = renderAll (requests,
                               settings,
                               jobs,
                               samplesDone,
                               snapshotTarget.has_value(),
                               [&] { progress.update (samplesDone.load()); });
    // Wiping the bar first keeps later messages from landing on its line.
    progress.finish();
    const auto wallSeconds =
        juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);

    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].result.failed())
            messages.fail (requests[i].inputName, outcomes[i].result.getErrorMessage());

    if (messages.anyFailed())
        return failed(); // every temporary goes with its outcome

    // ---- The pictures and the report, then everything into place together -----------------------
    std::vector<std::unique_ptr<PendingOutputFile>> pendingExtras;
    // Each picture gets its own pending file, kept in pendingExtras even when writing fails, so
    // that its destructor removes the temporary.
    const auto writePicture = [&] (const NamedFile& target, const juce::Image& image, const char* what)
    {
        pendingExtras.push_back (std::make_unique<PendingOutputFile> (target));
        const auto written = writePng (image, pendingExtras.back()->getTemporaryFile());
        if (written.failed())
            messages.fail (target.displayName + ": " + what + " cannot be written: " + written.getErrorMessage());
        return written.wasOk();
    };

    // The editor picture and the plot are both taken from the first outcome only.
    if (snapshotTarget.has_value()
        && ! writePicture (*snapshotTarget,
                           snapshotEditor (outcomes.front().session->getProcessor()),
                           "the editor picture"))
        return failed();

    if (plotTarget.has_value())
    {
        const auto& outcome = outcomes.front();
        PlotLabels labels { outcome.report.inputName,
                            describeChanges (settings.parameters),
                            outcome.report.numChannels };
        if (! writePicture (*plotTarget, drawRenderPlot (outcome.timeline, labels), "the plot"))
            return failed();
    }

    std::vector<FileReport> reports;
    for (const auto& outcome : outcomes)
        reports.push_back (outcome.report);

    // The failure list passed here is empty, since every failure has already returned above.
    const auto reportText =
        reportWanted ? formatReport (reports, {}, everyParameterValue (settings.parameters)) : juce::String();

    if (reportTarget.has_value())
    {
        pendingExtras.push_back (std::make_unique<PendingOutputFile> (*reportTarget));
        // A failed report write returns exitFailure directly instead of through failed(), so no
        // second report is attempted; the uncommitted temporaries held here are deleted as they
        // are destroyed.
        if (const auto written = writeText (reportText, *pendingExtras.back()); written.failed())
        {
            messages.print (written.getErrorMessage());
            return exitFailure;
        }
    }

    // Commit order is the dry clip, then the audio outputs, then the pictures and report; every
    // file is fully written before the first commit, so a write failure replaces no target.
    std::vector<PendingOutputFile*> pending;
    for (auto& extra : extraOutputs)
        pending.push_back (extra.get());
    for (auto& outcome : outcomes)
        pending.push_back (outcome.pendingOutput.get());
    for (auto& extra : pendingExtras)
        pending.push_back (extra.get());

    // The first failed commit stops the loop: files committed before it stay in place, and the
    // later ones are deleted with their pending objects.
    for (auto* file : pending)
        if (const auto committed = file->commit(); committed.failed())
        {
            messages.print (committed.getErrorMessage());
            return exitFailure;
        }

    // With the report on standard output the summary is left out, so standard output holds only
    // the report.
    if (reportOnStandardOutput)
        out << reportText;
    else if (! commandLine.quiet)
    {
        // The job count shown is capped at the number of requests.
        out << formatSummary (reports,
                              describe (settings.parameters),
                              wallSeconds,
                              std::min (jobs, (int) requests.size()));
        if (snapshotTarget.has_value())
            out << "editor picture: " << snapshotTarget->displayName << "\n";
        if (plotTarget.has_value())
            out << "plot: " << plotTarget->displayName << "\n";
        if (reportTarget.has_value())
            out << "report: " << reportTarget->displayName << "\n";
    }
    // Flushed before returning, so everything reaches the stream before the exit code is acted on.
    out.flush();

    return exitSuccess;
}
} // namespace vandrel::render
