/*
 * Runs the built render tool as a separate process on audio generated into temporary folders, then
 * checks its output files, exit status and messages. A parameterised fixture writes one mix for
 * each channel count and sample rate and renders it with the given options. A table of bad inputs
 * expects one line on standard error, the right status, nothing on standard output and an
 * unchanged folder. Further tests cover input formats, bit depths and dither, permissions, batch
 * runs with several jobs, interruption, the demo, the editor picture and the help text.
 */
#include "RenderPlot.h"
#include "RenderTestSupport.h"
#include "SampleQuantiser.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

// The built vandrel-render on generated files, run as a user runs it (with no display).
namespace
{
using namespace vandrel::test;

// Adds the noise from makeNoise onto the sine from makeSine in every channel; the seed is passed
// through to makeNoise so that batch inputs can differ.
juce::AudioBuffer<float> makeMix (int channels, double sampleRate, double seconds, unsigned int seed = 1)
{
    // The fractional sample is truncated; for example, 1.5 s at 44100 Hz gives 66150 samples.
    const auto numSamples = (int) (seconds * sampleRate);
    auto mix = makeSine (channels, numSamples, sampleRate, 62.0, 0.35f);
    const auto noise = makeNoise (channels, numSamples, 0.15f, seed);
    for (int ch = 0; ch < channels; ++ch)
        mix.addFrom (ch, 0, noise, ch, 0, numSamples);
    return mix;
}

// Shifts every channel later by the given count, with zeros in front and the tail dropped so the
// length stays the same; for example, a shift of 3 on 10 samples puts input 0..6 at 3..9. The
// count must lie between 0 and the length.
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int samples)
{
    juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples());
    result.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        result.copyFrom (ch, samples, input, ch, 0, input.getNumSamples() - samples);
    return result;
}

struct Format
{
    int channels;
    double sampleRate;
};

// GoogleTest calls this to print the parameter in failure messages instead of its raw bytes.
void PrintTo (const Format& format, std::ostream* stream)
{
    *stream << format.channels << " channels at " << format.sampleRate << " Hz";
}

class ToolOnGeneratedFiles : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        // Each parameter gets a fresh 1.5 s mix, written as in.wav before the test body runs.
        input = makeMix (GetParam().channels, GetParam().sampleRate, 1.5);
        writeAudioFile (folder / "in.wav", input, GetParam().sampleRate);
    }

    // The input and output paths go in front of the options, so every call renders in.wav to
    // out.wav; failures use EXPECT, so the decoded output is still returned for further checks.
    juce::AudioBuffer<float> render (juce::StringArray options, juce::String* summary = nullptr)
    {
        options.insert (0, folder.path ("in.wav"));
        options.insert (1, folder.path ("out.wav"));
        const auto run = runTool (options);
        EXPECT_EQ (run.exitStatus, 0) << run.err;
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
        if (summary != nullptr)
            *summary = run.out;

        const auto output = readAudioFile (folder / "out.wav");
        EXPECT_EQ (output.sampleRate, GetParam().sampleRate);
        // Without --bits the tool must write floating point, which is what lets the bypass and
        // latency tests compare samples exactly.
        EXPECT_TRUE (output.floatingPoint);
        return output.samples;
    }

    TemporaryFolder folder;
    juce::AudioBuffer<float> input;
};

TEST_P (ToolOnGeneratedFiles, BypassedOutputIsTheInputExactly)
{
    // A bypassed render with float output must give back the input itself.
    EXPECT_TRUE (buffersEqual (input, render ({ "--bypass", "--quiet" })));
}

TEST_P (ToolOnGeneratedFiles, ProcessedOutputHasTheInputsLengthAndSettingsChangeIt)
{
    juce::String summary;
    const auto defaults = render ({}, &summary);
    EXPECT_EQ (defaults.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (defaults.getNumChannels(), input.getNumChannels());
    EXPECT_TRUE (allFinite (defaults));
    // The default settings must change the audio while keeping its length, its channel count and
    // finite samples.
    EXPECT_FALSE (buffersEqual (input, defaults));
    EXPECT_TRUE (summary.contains ("settings: defaults")) << summary;
    // The summary must name the settings and report loudness, true peak and speed relative to
    // realtime.
    EXPECT_TRUE (summary.contains ("LUFS") && summary.contains ("dBTP") && summary.contains ("x realtime")) << summary;

    const auto changed = render ({ "--set", "compA=100", "--set", "satmix=80", "--quiet" });
    EXPECT_EQ (changed.getNumSamples(), input.getNumSamples());
    // Two changed parameters must give a different render from the defaults.
    EXPECT_FALSE (buffersEqual (defaults, changed));
}

TEST_P (ToolOnGeneratedFiles, KeepingTheLatencyGivesTheBypassedInputDelayedByTheReportedLatency)
{
    juce::String summary;
    // With --keep-latency the start is not trimmed, so the bypassed render is the input shifted by
    // the latency that the summary reports.
    const auto raw = render ({ "--bypass", "--keep-latency" }, &summary);
    const auto latency = latencyFromSummary (summary);
    // The expected latency depends only on the sample rate in these four formats: one value at
    // 44.1 kHz and another at 96 kHz.
    EXPECT_EQ (latency, GetParam().sampleRate == 44100.0 ? 1180 : 2570) << summary;
    EXPECT_TRUE (buffersEqual (delayed (input, latency), raw));
}

// The four combinations of mono or stereo and 44.1 or 96 kHz; the lambda names them as, for
// example, Stereo96000.
INSTANTIATE_TEST_SUITE_P (
    Formats,
    ToolOnGeneratedFiles,
    ::testing::Values (Format { 1, 44100.0 }, Format { 2, 44100.0 }, Format { 1, 96000.0 }, Format { 2, 96000.0 }),
    [] (const auto& info)
    { return (info.param.channels == 1 ? "Mono" : "Stereo") + std::to_string ((int) info.param.sampleRate); });

// The comparison is with the decoded input file, not the float mix, because writing at 16 or 24
// bits already rounded the samples.
TEST (Tool, ReadsWavAiffAndFlacAtTheirBitDepths)
{
    TemporaryFolder folder;
    const auto mix = makeMix (2, 48000.0, 0.5);

    for (const auto& [name, bits] :
         { std::pair { "in16.wav", 16 }, std::pair { "in24.aiff", 24 }, std::pair { "in24.flac", 24 } })
    {
        SCOPED_TRACE (name);
        writeAudioFile (folder / name, mix, 48000.0, bits);
        const auto run = runTool ({ folder.path (name), folder.path ("out.wav"), "--bypass", "--quiet" });
        ASSERT_EQ (run.exitStatus, 0) << run.err;
        EXPECT_TRUE (buffersEqual (readAudioFile (folder / name).samples, readAudioFile (folder / "out.wav").samples));
    }
}

TEST (Tool, WritesSixteenAndTwentyFourBitsRoundedOrDithered)
{
    TemporaryFolder folder;
    const auto mix = makeMix (2, 44100.0, 0.5);
    writeAudioFile (folder / "in.wav", mix, 44100.0);

    // Rounded without dither: exactly the float render quantised to the nearest step.
    ASSERT_EQ (runTool ({ folder.path ("in.wav"), folder.path ("float.wav"), "--quiet" }).exitStatus, 0);
    // Both renders use the default settings, so the 24-bit file must be the float render rounded
    // step by step.
    ASSERT_EQ (runTool ({ folder.path ("in.wav"), folder.path ("24.wav"), "--bits", "24", "--no-dither", "--quiet" })
                   .exitStatus,
               0);
    const auto floatRender = readAudioFile (folder / "float.wav").samples;
    const auto rounded = readAudioFile (folder / "24.wav");
    EXPECT_EQ (rounded.bitsPerSample, 24);
    EXPECT_FALSE (rounded.floatingPoint);
    for (int ch = 0; ch < 2; ++ch)
    {
        // One quantiser per channel, each built with that channel's index, the same way the sink
        // test builds them.
        vandrel::render::SampleQuantiser quantiser (24, false, ch);
        for (int i = 0; i < floatRender.getNumSamples(); ++i)
            ASSERT_EQ (rounded.samples.getSample (ch, i),
                       (float) quantiser.quantise (floatRender.getSample (ch, i)) / 8388608.0f)
                << i;
    }

    // Dithered: within a step and a half of the float render, and not simply the rounded values.
    ASSERT_EQ (runTool ({ folder.path ("in.wav"), folder.path ("16.wav"), "--bits", "16", "--quiet" }).exitStatus, 0);
    const auto dithered = readAudioFile (folder / "16.wav");
    EXPECT_EQ (dithered.bitsPerSample, 16);
    int differentFromRounding = 0;
    for (int i = 0; i < floatRender.getNumSamples(); ++i)
    {
        // Both values are in 16-bit steps; triangular dither moves at most one step either way and
        // rounding adds up to half a step, so the limit is 1.5.
        const auto exact = floatRender.getSample (0, i) * 32768.0f;
        const auto step = dithered.samples.getSample (0, i) * 32768.0f;
        ASSERT_LE (std::abs (step - exact), 1.5f) << i;
        // This counts the samples that the dither moved off the plain rounded step; more than a
        // tenth must differ, which shows the dither ran.
        differentFromRounding += step != std::floor (exact + 0.5f) ? 1 : 0;
    }
    EXPECT_GT (differentFromRounding, floatRender.getNumSamples() / 10);
}

// ---- Bad input: the message, the status, and nothing left behind ---------------------------------

struct ErrorCase
{
    const char* name;
    // The paths here are relative because the tool runs with the test folder as its working
    // directory.
    std::vector<const char*> arguments; // relative to the test folder
    int exitStatus;
    const char* message;
};

void PrintTo (const ErrorCase& errorCase, std::ostream* stream) { *stream << errorCase.name; }

class ToolErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// The fixtures give every case in the table something to fail on, and the earlier outputs must
// survive untouched.
TEST_P (ToolErrors, NameTheFileAndTheProblemAndLeaveEverythingAsItWas)
{
    TemporaryFolder folder;
    writeAudioFile (folder / "in.wav", makeMix (2, 44100.0, 0.3), 44100.0);
    writeAudioFile (folder / "six.wav", makeNoise (6, 4410, 0.1f, 2), 44100.0);
    writeAudioFile (folder / "slow.wav", makeNoise (1, 4000, 0.1f, 2), 4000.0);
    // A file with zero samples, which the table expects to be refused as containing no audio.
    writeAudioFile (folder / "empty.wav", juce::AudioBuffer<float> (2, 0), 44100.0);
    (folder / "notes.wav").replaceWithText ("these are not samples");
    (folder / "folder.wav").createDirectory();
    (folder / "out").createDirectory();
    (folder / "out.wav").replaceWithText ("an earlier render");
    (folder / "out/in.wav").replaceWithText ("an earlier render");

    // The snapshot is taken after every fixture exists, so the final comparison shows the tool
    // created, removed and changed nothing.
    const auto before = folder.snapshot();

    juce::StringArray arguments;
    for (const auto* argument : GetParam().arguments)
        arguments.add (argument);
    const auto run = runTool (arguments, folder.getFile());

    EXPECT_EQ (run.exitStatus, GetParam().exitStatus);
    EXPECT_TRUE (run.err.startsWith ("vandrel-render: ")) << run.err;
    EXPECT_TRUE (run.err.contains (GetParam().message)) << run.err;
    // After the trailing newline is trimmed, the message must be a single line.
    EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
    EXPECT_EQ (folder.snapshot(), before);
}

// The full list is checked by UnknownParameterListsEveryValidId; the table case only checks the
// beginning of the message.
const juce::String validIds =
    "valid IDs: compA, compB, compC, compD, satA, satB, satC, satD, release, floor, compmix, satmix, "
    "soloA, soloB, soloC, soloD, bypass, midon, sideon";

// Problems with files exit with 1, and bad options or parameter values exit with 2.
INSTANTIATE_TEST_SUITE_P (
    Table,
    ToolErrors,
    ::testing::Values (
        ErrorCase { "MissingInput", { "missing.wav", "out.wav" }, 1, "vandrel-render: missing.wav does not exist" },
        ErrorCase { "FolderAsInput", { "folder.wav", "out.wav" }, 1, "folder.wav is a folder, not an audio file" },
        ErrorCase { "NotAudio",
                    { "notes.wav", "out.wav" },
                    1,
                    "notes.wav cannot be decoded: it is not a WAV, AIFF or FLAC file" },
        ErrorCase {
            "SixChannels", { "six.wav", "out.wav" }, 1, "six.wav has 6 channels; Vandrel processes mono or stereo" },
        ErrorCase { "SampleRateTooLow",
                    { "slow.wav", "out.wav" },
                    1,
                    "slow.wav has a sample rate of 4000 Hz; Vandrel processes 8 to 192 kHz" },
        ErrorCase { "EmptyInput", { "empty.wav", "out.wav" }, 1, "empty.wav contains no audio" },
        ErrorCase {
            "OutputIsInput", { "in.wav", "in.wav" }, 1, "in.wav is the input file in.wav; give another output name" },
        ErrorCase {
            "OutputIsInputByAnotherPath", { "in.wav", "out/../in.wav" }, 1, "out/../in.wav is the input file in.wav" },
        ErrorCase { "OutputFolderMissing",
                    { "in.wav", "nowhere/out.wav" },
                    1,
                    "nowhere/out.wav: the output folder nowhere does not exist" },
        ErrorCase { "OutputFolderIsAFile", { "in.wav", "out.wav/x.wav" }, 1, "out.wav/x.wav: out.wav is not a folder" },
        ErrorCase { "OutputIsAFolder", { "in.wav", "out" }, 1, "out is a folder; give an output file name" },
        ErrorCase { "UnknownParameter", { "in.wav", "out.wav", "--set", "gain=3" }, 2, "unknown parameter 'gain'; " },
        ErrorCase { "NotANumber",
                    { "in.wav", "out.wav", "--set", "compA=loud" },
                    2,
                    "'loud' is not a number; Compression A (compA) takes 0 to 100 (%)" },
        ErrorCase { "OutOfRange",
                    { "in.wav", "out.wav", "--set", "release=500" },
                    2,
                    "500 is out of range; Release (release) takes 10 to 300 (ms)" },
        ErrorCase { "BadOption",
                    { "in.wav", "out.wav", "--bits", "8" },
                    2,
                    "--bits 8: give 16, 24 or 32 (32 writes floating point); see vandrel-render --help" },
        ErrorCase { "BatchFolderMissing",
                    { "--out-dir", "rendered", "in.wav" },
                    1,
                    "rendered: the output folder does not exist" },
        ErrorCase {
            "BatchWouldOverwriteAnInput", { "--out-dir", ".", "in.wav" }, 1, "./in.wav is the input file in.wav" },
        ErrorCase {
            "BatchNameClash", { "--out-dir", "out", "in.wav", "./in.wav" }, 1, "would both be written to out/in.wav" },
        ErrorCase { "SnapshotOnTheAudioOutput",
                    { "in.wav", "out.wav", "--editor-snapshot", "out.wav" },
                    1,
                    "give the picture its own name" },
        ErrorCase { "ReportOnTheAudioOutput",
                    { "in.wav", "out.wav", "--report", "out.wav" },
                    1,
                    "give the report its own name" },
        ErrorCase { "ReportOnTheInput", { "in.wav", "out.wav", "--report", "in.wav" }, 1, "in.wav is the input file" },
        ErrorCase {
            "PlotOnTheAudioOutput", { "in.wav", "out.wav", "--plot", "out.wav" }, 1, "give the plot its own name" },
        ErrorCase { "PlotAndReportOnOneFile",
                    { "in.wav", "out.wav", "--plot", "x.json", "--report", "x.json" },
                    1,
                    "x.json would hold both the plot and the report" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Tool, RefusesAnUnreadableInputAndAFolderItCannotWriteInto)
{
    TemporaryFolder folder;
    const auto readable = folder / "readable";
    const auto locked = folder / "locked";
    readable.createDirectory();
    locked.createDirectory();
    writeAudioFile (readable.getChildFile ("in.wav"), makeMix (1, 44100.0, 0.2), 44100.0);
    writeAudioFile (readable.getChildFile ("secret.wav"), makeMix (1, 44100.0, 0.2), 44100.0);
    // secret.wav is the input that must be refused as unreadable; the test folder is set to 0755
    // and locked to 0555, so locked can be entered and listed but not written.
    ASSERT_EQ (::chmod (readable.getChildFile ("secret.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::chmod (folder.getFile().getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    const auto before = folder.snapshot();

    // locked/../out.wav only passes through locked to reach the test folder, so the input is the
    // only problem in this run.
    const auto unreadable = runTool ({ "readable/secret.wav", "locked/../out.wav" }, folder.getFile(), true);
    EXPECT_EQ (unreadable.exitStatus, 1);
    EXPECT_TRUE (unreadable.err.contains ("readable/secret.wav cannot be read")) << unreadable.err;

    // Here the input is readable and the only problem is the output folder.
    const auto unwritable = runTool ({ "readable/in.wav", "locked/out.wav" }, folder.getFile(), true);
    EXPECT_EQ (unwritable.exitStatus, 1);
    EXPECT_TRUE (unwritable.err.contains ("locked/out.wav: the output folder locked cannot be written"))
        << unwritable.err;

    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (folder.snapshot(), before);
}

TEST (Tool, UnknownParameterListsEveryValidId)
{
    TemporaryFolder folder;
    // No in.wav exists here, yet the parameter error is expected, so the listing of IDs must not
    // depend on the input file.
    const auto run = runTool ({ "in.wav", "out.wav", "--set", "gain=3" }, folder.getFile());
    EXPECT_TRUE (run.err.contains (validIds)) << run.err;
}

TEST (Tool, BatchWithOneBadInputWritesNothing)
{
    TemporaryFolder folder;
    (folder / "out").createDirectory();
    writeAudioFile (folder / "a.wav", makeMix (2, 44100.0, 0.3), 44100.0);
    writeAudioFile (folder / "c.wav", makeMix (1, 44100.0, 0.3), 44100.0);
    // b.wav has 3 channels and sits between two valid inputs; neither a nor c may appear in out,
    // so every input must be checked before anything is written.
    writeAudioFile (folder / "b.wav", makeNoise (3, 4410, 0.1f, 2), 44100.0);
    const auto before = folder.snapshot();

    const auto run = runTool ({ "--out-dir", "out", "a.wav", "b.wav", "c.wav" }, folder.getFile());
    EXPECT_EQ (run.exitStatus, 1);
    EXPECT_TRUE (run.err.contains ("b.wav has 3 channels")) << run.err;
    EXPECT_EQ (folder.snapshot(), before);
}

TEST (Tool, InterruptedRunLeavesNoTemporaryAndKeepsTheExistingOutput)
{
    TemporaryFolder folder;
    // 60 seconds, so that the render lasts long enough to be caught under way.
    writeAudioFile (folder / "long.wav", makeMix (2, 44100.0, 60.0), 44100.0);
    (folder / "out.wav").replaceWithText ("an earlier render");
    const auto before = folder.snapshot();

    // The captured output goes beside the test folder rather than inside it, so it does not change
    // the snapshot.
    const auto capture = folder.getFile().getSiblingFile (folder.getFile().getFileName() + ".out");
    const auto processId = startTool ({ folder.path ("long.wav"), folder.path ("out.wav"), "--quiet" }, capture);
    ASSERT_GT (processId, 0);

    // Interrupt once the temporary output exists, that is while the render is under way.
    bool temporarySeen = false;
    // Polls every 10 ms for up to 400 tries, about four seconds, for a .part file.
    for (int attempt = 0; attempt < 400 && ! temporarySeen; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        temporarySeen = ! folder.getFile().findChildFiles (juce::File::findFiles, false, "*.part").isEmpty();
    }
    ::kill (processId, SIGINT);

    // The result must be -SIGINT, that is, the run must end by the interrupt and not finish
    // normally.
    EXPECT_EQ (waitForTool (processId), -SIGINT);
    capture.deleteFile();
    capture.withFileExtension (".err").deleteFile();
    EXPECT_TRUE (temporarySeen);
    // The .part file must be gone and out.wav must still hold the earlier text.
    EXPECT_EQ (folder.snapshot(), before);
}

// ---- Several files ----------------------------------------------------------------------------

TEST (Tool, OutDirWithTwoJobsGivesTheSameFilesAsSingleRuns)
{
    TemporaryFolder folder;
    (folder / "batch").createDirectory();
    // Three inputs that differ in format, sample rate, channel count, bit depth and seed.
    writeAudioFile (folder / "bass.wav", makeMix (1, 44100.0, 1.0, 1), 44100.0);
    writeAudioFile (folder / "kick.aiff", makeMix (2, 48000.0, 1.0, 2), 48000.0, 16);
    writeAudioFile (folder / "bus.flac", makeMix (2, 96000.0, 0.7, 3), 96000.0, 24);

    const juce::StringArray settings { "--set", "compA=70", "--set", "release=150", "--bits", "24" };
    const juce::StringArray names { "bass", "kick", "bus" };
    const juce::StringArray inputs { "bass.wav", "kick.aiff", "bus.flac" };

    auto batchArguments = juce::StringArray { "--out-dir", "batch", "--jobs", "2" };
    batchArguments.addArray (inputs);
    batchArguments.addArray (settings);
    const auto batch = runTool (batchArguments, folder.getFile());
    ASSERT_EQ (batch.exitStatus, 0) << batch.err;
    // The summary must state how many files were rendered and with how many jobs.
    EXPECT_TRUE (batch.out.contains ("3 files") && batch.out.contains ("with 2 jobs")) << batch.out;

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (inputs[i]);
        auto single = juce::StringArray { inputs[i], names[i] + "-single.wav", "--quiet" };
        single.addArray (settings);
        ASSERT_EQ (runTool (single, folder.getFile()).exitStatus, 0);

        juce::MemoryBlock fromBatch, fromSingle;
        ASSERT_TRUE ((folder / ("batch/" + names[i] + ".wav")).loadFileAsData (fromBatch));
        ASSERT_TRUE ((folder / (names[i] + "-single.wav")).loadFileAsData (fromSingle));
        // The size check stops two empty or near-empty files from passing as equal.
        EXPECT_GT (fromSingle.getSize(), 1000u);
        // The files must be equal byte for byte, header included, so running two jobs at once must
        // change no output.
        EXPECT_TRUE (fromBatch == fromSingle);
    }
}

// ---- The demo and the editor picture ------------------------------------------------------------

juce::Rectangle<int> editorBounds()
{
    // An editor built in the test process gives the size that the tool's picture must match.
    VandrelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    return editor->getLocalBounds();
}

TEST (Tool, DemoWritesTheDryClipItsRenderAndPicturesOfTheEditorAndThePlotWithoutADisplay)
{
    TemporaryFolder folder;
    const auto run = runTool ({ "--demo", "out" }, folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    EXPECT_TRUE (run.out.contains ("out/demo-dry.wav -> out/demo-vandrel.wav")) << run.out;
    EXPECT_TRUE (run.out.contains ("editor picture: out/editor.png")) << run.out;

    const auto dry = readAudioFile (folder / "out/demo-dry.wav");
    const auto wet = readAudioFile (folder / "out/demo-vandrel.wav");
    EXPECT_EQ (dry.samples.getNumChannels(), 2);
    // Twelve seconds of stereo at 48 kHz.
    EXPECT_EQ (dry.samples.getNumSamples(), 12 * 48000);
    EXPECT_EQ (dry.sampleRate, 48000.0);
    EXPECT_EQ (wet.samples.getNumSamples(), dry.samples.getNumSamples());
    EXPECT_FALSE (buffersEqual (dry.samples, wet.samples));

    const auto picture = juce::ImageFileFormat::loadFrom (folder / "out/editor.png");
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), editorBounds());

    // Not a blank picture.
    std::set<juce::uint32> colours;
    // Samples every seventh pixel in both directions; more than 10 distinct colours rules out a
    // blank or single-colour image.
    for (int y = 0; y < picture.getHeight(); y += 7)
        for (int x = 0; x < picture.getWidth(); x += 7)
            colours.insert (picture.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 10u);

    EXPECT_TRUE (run.out.contains ("plot: out/demo-plot.png")) << run.out;
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder / "out/demo-plot.png").getBounds(),
               juce::Rectangle<int> (vandrel::render::PlotLayout::width, vandrel::render::PlotLayout::height));

    // Five entries: the out folder, the dry and processed clips, the editor picture and the plot.
    EXPECT_EQ (folder.snapshot().size(), 5u); // the folder and its four files, nothing else
}

TEST (Tool, EditorSnapshotOfASingleRender)
{
    TemporaryFolder folder;
    writeAudioFile (folder / "in.wav", makeMix (1, 44100.0, 0.5), 44100.0);
    const auto run = runTool ({ "in.wav", "out.wav", "--editor-snapshot", "editor.png", "--quiet" }, folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder / "editor.png").getBounds(), editorBounds());
}

TEST (Tool, ListsTheParametersAndExplainsItself)
{
    const auto list = runTool ({ "--list-parameters" });
    EXPECT_EQ (list.exitStatus, 0);
    // One line for each listed parameter, twenty in all.
    EXPECT_EQ (juce::StringArray::fromLines (list.out.trimEnd()).size(), 20);
    EXPECT_TRUE (list.out.contains ("62.0ms"));

    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitStatus, 0);
    EXPECT_TRUE (help.out.contains ("vandrel-render IN OUT [options]"));

    // Every option, in --help and in the README's table.
    const auto readme = juce::File (VANDREL_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    for (const auto* option : { "--set",
                                "--bypass",
                                "--block-size",
                                "--bits",
                                "--no-dither",
                                "--keep-latency",
                                "--jobs",
                                "--editor-snapshot",
                                "--plot",
                                "--report",
                                "--quiet" })
    {
        // Each option must appear in the help indented by two spaces and followed by a space, and
        // in the README at the start of a table cell.
        EXPECT_TRUE (help.out.contains (juce::String ("  ") + option + " ")) << option;
        EXPECT_TRUE (readme.contains (juce::String ("| `") + option)) << option;
    }
}

// The progress bar is for a person watching a terminal: with standard error going to a file, even a
// render long enough to show it leaves nothing there.
TEST (Tool, ShowsNoProgressBarWhenStandardErrorIsNotATerminal)
{
    TemporaryFolder folder;
    writeAudioFile (folder / "long.wav", makeMix (2, 48000.0, 40.0), 48000.0);
    // The standard error captured by runTool is not a terminal here, so it must stay empty even
    // for this 40-second render.
    const auto run = runTool ({ "long.wav", "out.wav" }, folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    EXPECT_TRUE (run.out.contains ("long.wav -> out.wav")) << run.out;
}
} // namespace
