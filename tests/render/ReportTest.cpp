/*
 * Runs the built tool with --report on generated WAV files and checks the JSON it writes, parsed
 * with juce::JSON. The first test holds a file entry to exactly the keys and kinds in
 * fileEntryKeys. It checks the values the arguments and the input decide, and compares the
 * loudness figures with those measure computes from the files on disk. The other tests cover the
 * report on standard output, a batch containing a truncated file, and a run whose inputs fail.
 * Each test works in its own TemporaryFolder, passed as the tool's working directory, so relative
 * paths in the arguments and in the report resolve there.
 */
#include "LoudnessAnalyser.h"
#include "RenderTestSupport.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

// --report: the built tool's JSON, parsed as a script would parse it.
namespace
{
using namespace vandrel::test;

juce::AudioBuffer<float> makeMix (int channels, double sampleRate, double seconds)
{
    const auto numSamples = (int) (seconds * sampleRate);
    // A 62 Hz tone plus noise with a fixed seed, giving the loudness and true-peak figures a
    // signal to measure.
    auto mix = makeSine (channels, numSamples, sampleRate, 62.0, 0.35f);
    const auto noise = makeNoise (channels, numSamples, 0.15f, 3);
    for (int ch = 0; ch < channels; ++ch)
        mix.addFrom (ch, 0, noise, ch, 0, numSamples);
    return mix;
}

juce::var parseJson (const juce::String& text)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (text, parsed);
    // A parse error fails the test and prints the message with the text, but the caller still gets
    // whatever was parsed.
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n" << text;
    return parsed;
}

juce::var loadReport (const juce::File& file) { return parseJson (file.loadFileAsString()); }

// The documented keys of a file entry, and what each holds.
enum class Kind
{
    string,
    integer,
    number,
    boolean,
    array,
    object
};

bool hasKind (const juce::var& value, Kind kind)
{
    // Every Kind has a case here; the return after the switch only covers values outside the enum.
    switch (kind)
    {
        case Kind::string:
            return value.isString();
        case Kind::integer:
            return value.isInt() || value.isInt64();
        case Kind::number:
            // JSON text such as 2 parses to an int var, so an integer value also counts as a
            // number.
            return value.isDouble() || value.isInt() || value.isInt64();
        case Kind::boolean:
            return value.isBool();
        case Kind::array:
            return value.isArray();
        case Kind::object:
            return value.isObject();
    }
    return false;
}

// Twenty keys. The test also requires the entry to have exactly this many properties, so a new or
// renamed key fails until it is listed here.
const std::vector<std::pair<const char*, Kind>> fileEntryKeys { { "input", Kind::string },
                                                                { "output", Kind::string },
                                                                { "warnings", Kind::array },
                                                                { "sampleRate", Kind::integer },
                                                                { "channels", Kind::integer },
                                                                { "lengthSamples", Kind::integer },
                                                                { "durationSeconds", Kind::number },
                                                                { "blockSize", Kind::integer },
                                                                { "outputBits", Kind::integer },
                                                                { "outputFloatingPoint", Kind::boolean },
                                                                { "dither", Kind::boolean },
                                                                { "latencySamples", Kind::integer },
                                                                { "latencySeconds", Kind::number },
                                                                { "latencyCompensated", Kind::boolean },
                                                                { "settings", Kind::object },
                                                                { "loudness", Kind::object },
                                                                { "clippedSamples", Kind::integer },
                                                                { "renderSeconds", Kind::number },
                                                                { "processingSeconds", Kind::number },
                                                                { "realtimeFactor", Kind::number } };

vandrel::render::LoudnessFigures measure (const juce::File& file)
{
    const auto decoded = readAudioFile (file);
    // Measures the file as written rather than the buffer it came from, so the comparison includes
    // whatever writing and reading the file did to the samples.
    vandrel::render::LoudnessAnalyser analyser (decoded.samples.getNumChannels(), decoded.sampleRate);
    analyser.addSamples (decoded.samples, 0, decoded.samples.getNumSamples());
    return analyser.getFigures();
}

void expectFigures (const juce::var& reported, const vandrel::render::LoudnessFigures& measured, int channels)
{
    // Each reported figure must lie within 0.006 of the figure measured here.
    EXPECT_NEAR ((double) reported["integratedLufs"], measured.integratedLufs, 0.006);
    EXPECT_NEAR ((double) reported["loudnessRangeLu"], measured.rangeLu, 0.006);
    EXPECT_NEAR ((double) reported["maximumTruePeakDbtp"], measured.truePeakDb, 0.006);
    const auto* peaks = reported["truePeakDbtp"].getArray();
    ASSERT_NE (peaks, nullptr);
    // The array must hold one entry per channel before it is indexed channel by channel.
    ASSERT_EQ (peaks->size(), channels);
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_NEAR ((double) (*peaks)[ch], measured.channelTruePeakDb[(size_t) ch], 0.006);
}

TEST (Report, HoldsEveryFigureOfTheRenderInItsDocumentedShape)
{
    TemporaryFolder folder;
    writeAudioFile (folder / "in.wav", makeMix (2, 44100.0, 1.5), 44100.0);

    // The paths are relative to the folder, which is the tool's working directory, and the report
    // gives them back as they were passed.
    const auto run = runTool ({ "in.wav", "out.wav", "--set", "compA=70", "--bits", "24", "--report", "report.json" },
                              folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("report: report.json")) << run.out;

    const auto report = loadReport (folder / "report.json");
    EXPECT_EQ (report["tool"], juce::var ("vandrel-render"));
    EXPECT_EQ ((int) report["reportVersion"], 1);
    ASSERT_EQ (report["failures"].size(), 0);
    ASSERT_EQ (report["files"].size(), 1);

    const auto file = report["files"][0];
    for (const auto& [key, kind] : fileEntryKeys)
        EXPECT_TRUE (hasKind (file[key], kind)) << key << ": " << juce::JSON::toString (file[key]).toStdString();
    // Together with the loop above, the count ties the entry to the listed keys and to no others.
    EXPECT_EQ (file.getDynamicObject()->getProperties().size(), (int) fileEntryKeys.size());

    EXPECT_EQ (file["input"], juce::var ("in.wav"));
    EXPECT_EQ (file["output"], juce::var ("out.wav"));
    EXPECT_EQ (file["warnings"].size(), 0);
    EXPECT_EQ ((int) file["sampleRate"], 44100);
    EXPECT_EQ ((int) file["channels"], 2);
    // 1.5 s at 44100 Hz is 66150 samples.
    EXPECT_EQ ((int) file["lengthSamples"], 66150);
    EXPECT_DOUBLE_EQ ((double) file["durationSeconds"], 1.5);
    EXPECT_EQ ((int) file["blockSize"], 512);
    EXPECT_EQ ((int) file["outputBits"], 24);
    EXPECT_FALSE ((bool) file["outputFloatingPoint"]);
    EXPECT_TRUE ((bool) file["dither"]);
    // The report's latency must agree with the figure in the summary printed on stdout.
    EXPECT_EQ ((int) file["latencySamples"], latencyFromSummary (run.out));
    // 1180 samples at 44100 Hz is about 0.026757 s.
    EXPECT_NEAR ((double) file["latencySeconds"], 1180.0 / 44100.0, 1.0e-6);
    EXPECT_TRUE ((bool) file["latencyCompensated"]);
    EXPECT_EQ ((int) file["clippedSamples"], 0);

    // Every parameter, in its own unit: the one set, and the rest at their defaults.
    const auto settings = file["settings"];
    // 19 parameters in all, each listed whether it was set or not.
    EXPECT_EQ (settings.getDynamicObject()->getProperties().size(), 19);
    EXPECT_EQ ((double) settings["compA"], 70.0);
    EXPECT_EQ ((double) settings["release"], 62.0);
    EXPECT_EQ ((double) settings["midon"], 1.0);
    EXPECT_EQ ((double) settings["bypass"], 0.0);

    // The figures of the files themselves, measured here.
    expectFigures (file["loudness"]["input"], measure (folder / "in.wav"), 2);
    expectFigures (file["loudness"]["output"], measure (folder / "out.wav"), 2);

    const auto renderSeconds = (double) file["renderSeconds"];
    EXPECT_GT (renderSeconds, 0.0);
    EXPECT_GT ((double) file["processingSeconds"], 0.0);
    EXPECT_LE ((double) file["processingSeconds"], renderSeconds);
    // The factor is the duration over the render time, and the tolerance grows with it. At
    // renderSeconds 0.05 the factor is 30 and the tolerance is 0.01 + 0.03 = 0.04.
    EXPECT_NEAR ((double) file["realtimeFactor"], 1.5 / renderSeconds, 0.01 + 0.001 * 1.5 / renderSeconds);
}

TEST (Report, OnStandardOutputTakesThePlaceOfTheSummary)
{
    TemporaryFolder folder;
    writeAudioFile (folder / "in.wav", makeMix (1, 48000.0, 0.5), 48000.0);

    // "-" sends the report to stdout. stderr must stay empty and stdout must parse as JSON on its
    // own, so no summary line may be mixed in.
    const auto run = runTool ({ "in.wav", "out.wav", "--report", "-" }, folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
    const auto report = parseJson (run.out);
    ASSERT_EQ (report["files"].size(), 1);
    EXPECT_EQ ((int) report["files"][0]["channels"], 1);
    // A mono file gives a one-element true-peak array.
    EXPECT_EQ (report["files"][0]["loudness"]["output"]["truePeakDbtp"].size(), 1);
}

TEST (Report, ABatchListsEveryFileWithItsWarnings)
{
    TemporaryFolder folder;
    (folder / "out").createDirectory();
    writeAudioFile (folder / "a.wav", makeMix (2, 44100.0, 0.5), 44100.0);
    writeAudioFile (folder / "b.wav", makeMix (2, 44100.0, 0.5), 44100.0);

    // b.wav loses its last tenth of a second.
    juce::MemoryBlock cut;
    (folder / "b.wav").loadFileAsData (cut);
    // b.wav was written in stereo at the default 32 bits, 8 bytes a frame, so 4410 × 8 bytes are
    // 4410 frames, or 0.1 s at 44100 Hz, cut from the end of the data.
    cut.setSize (cut.getSize() - 4410 * 8);
    (folder / "b.wav").replaceWithData (cut.getData(), cut.getSize());

    // Two jobs run, yet the checks below require the files to appear in argument order.
    const auto run = runTool ({ "--out-dir", "out", "a.wav", "b.wav", "--jobs", "2", "--quiet", "--report", "r.json" },
                              folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;

    const auto files = loadReport (folder / "r.json")["files"];
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0]["input"], juce::var ("a.wav"));
    EXPECT_EQ (files[0]["output"], juce::var ("out/a.wav"));
    EXPECT_EQ (files[0]["warnings"].size(), 0);
    EXPECT_EQ (files[1]["output"], juce::var ("out/b.wav"));
    // 0.5 s at 44100 Hz is 22050 frames, minus the 4410 that were cut.
    EXPECT_EQ ((int) files[1]["lengthSamples"], 22050 - 4410);
    ASSERT_EQ (files[1]["warnings"].size(), 1);
    EXPECT_EQ (files[1]["warnings"][0],
               juce::var ("b.wav declares 0.50 s of audio but holds 0.40 s; processed what is there"));
}

// A failed run writes no audio, keeps its one-line errors and status, and the report says why.
TEST (Report, AFailedRunListsItsFailuresAndWritesNoAudio)
{
    TemporaryFolder folder;
    (folder / "out").createDirectory();
    writeAudioFile (folder / "a.wav", makeMix (2, 44100.0, 0.3), 44100.0);
    // Three channels, which the tool refuses; missing.wav is never created.
    writeAudioFile (folder / "b.wav", makeNoise (3, 4410, 0.1f, 2), 44100.0);

    const auto run =
        runTool ({ "--out-dir", "out", "a.wav", "b.wav", "missing.wav", "--report", "r.json" }, folder.getFile());
    // The test requires status 1 with two failures, no file in out and an empty files list, even
    // though a.wav alone is valid.
    EXPECT_EQ (run.exitStatus, 1);
    EXPECT_EQ (run.err,
               "vandrel-render: b.wav has 3 channels; Vandrel processes mono or stereo\n"
               "vandrel-render: missing.wav does not exist\n");
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
    EXPECT_TRUE ((folder / "out").findChildFiles (juce::File::findFiles, false).isEmpty());

    const auto report = loadReport (folder / "r.json");
    EXPECT_EQ (report["files"].size(), 0);
    const auto failures = report["failures"];
    ASSERT_EQ (failures.size(), 2);
    // Failures keep argument order, and each message is the stderr line without the
    // "vandrel-render: " prefix.
    EXPECT_EQ (failures[0]["input"], juce::var ("b.wav"));
    EXPECT_EQ (failures[0]["message"], juce::var ("b.wav has 3 channels; Vandrel processes mono or stereo"));
    EXPECT_EQ (failures[1]["input"], juce::var ("missing.wav"));
    EXPECT_EQ (failures[1]["message"], juce::var ("missing.wav does not exist"));
}
} // namespace
