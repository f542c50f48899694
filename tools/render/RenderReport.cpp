/*
 * Builds the --report JSON from the run's file reports, failures and parameter settings.
 * formatReport makes one settings object and hands it to fileObject for each file, which nests two
 * loudnessObject entries (input and output) beside the format, latency and timing fields. Every
 * figure goes through rounded, so the numbers are cut to a fixed number of decimals. Each object
 * is a juce::DynamicObject filled with setProperty, so keys come out in the order they are set.
 */
#include "RenderReport.h"

#include <cmath>

namespace vandrel::render
{
namespace
{
constexpr int reportVersion = 1;

// Figures rounded to what they mean (a hundredth of a dB, a microsecond), so the file reads well;
// minus infinity stays as it is and becomes null.
juce::var rounded (double value, int decimals)
{
    // Non-finite values skip the rounding, because multiplying and dividing an infinity would gain
    // nothing.
    if (! std::isfinite (value))
        return value;
    // Example: rounded (-14.236, 2) gives scale 100, std::round (-1423.6) is -1424, and -1424 /
    // 100 is -14.24.
    const auto scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale;
}

juce::var loudnessObject (const LoudnessFigures& figures)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("integratedLufs", rounded (figures.integratedLufs, 2));
    object->setProperty ("loudnessRangeLu", rounded (figures.rangeLu, 2));

    juce::Array<juce::var> peaks;
    for (const auto peak : figures.channelTruePeakDb)
        peaks.add (rounded (peak, 2));
    object->setProperty ("truePeakDbtp", peaks);
    object->setProperty ("maximumTruePeakDbtp", rounded (figures.truePeakDb, 2));
    // release hands the object to a juce::var, whose reference count owns it from here on; the
    // same holds for every object built in this file.
    return object.release();
}

juce::var settingsObject (const std::vector<ParameterSetting>& parameterValues)
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& value : parameterValues)
        object->setProperty (value.id, rounded (value.plainValue, 3));
    return object.release();
}

juce::var fileObject (const FileReport& report, const juce::var& settings)
{
    const auto seconds = (double) report.lengthInSamples / report.sampleRate;
    auto object = std::make_unique<juce::DynamicObject>();

    object->setProperty ("input", report.inputName);
    object->setProperty ("output", report.outputName);

    juce::Array<juce::var> warnings;
    for (const auto& warning : report.warnings)
        warnings.add (warning);
    object->setProperty ("warnings", warnings);

    // A whole rate such as 48000.0 is written as the integer 48000. A fractional rate keeps its
    // decimals.
    object->setProperty ("sampleRate",
                         report.sampleRate == std::floor (report.sampleRate)
                             ? juce::var ((juce::int64) report.sampleRate)
                             : juce::var (report.sampleRate));
    object->setProperty ("channels", report.numChannels);
    object->setProperty ("lengthSamples", report.lengthInSamples);
    object->setProperty ("durationSeconds", rounded (seconds, 6));
    object->setProperty ("blockSize", report.blockSize);
    object->setProperty ("outputBits", report.bitsPerSample);
    object->setProperty ("outputFloatingPoint", report.bitsPerSample == 32);
    // Dither only applies to integer output. At 32 bits the output is float, so this is false
    // whatever report.dithered says.
    object->setProperty ("dither", report.bitsPerSample != 32 && report.dithered);
    object->setProperty ("latencySamples", report.latencySamples);
    // Example: 256 samples at 48000 Hz gives 0.005333 s after rounding to six decimals.
    object->setProperty ("latencySeconds", rounded (report.latencySamples / report.sampleRate, 6));
    object->setProperty ("latencyCompensated", report.latencyAligned);
    object->setProperty ("settings", settings);

    auto loudness = std::make_unique<juce::DynamicObject>();
    loudness->setProperty ("input", loudnessObject (report.input));
    loudness->setProperty ("output", loudnessObject (report.output));
    object->setProperty ("loudness", loudness.release());

    object->setProperty ("clippedSamples", report.clippedSamples);
    object->setProperty ("renderSeconds", rounded (report.renderSeconds, 6));
    object->setProperty ("processingSeconds", rounded (report.processingSeconds, 6));
    // Example: 60 s of audio rendered in 2.5 s gives 24. A render time of zero or less writes null
    // instead of dividing by it.
    object->setProperty ("realtimeFactor",
                         report.renderSeconds > 0.0 ? rounded (seconds / report.renderSeconds, 2) : juce::var());
    return object.release();
}
} // namespace

juce::String formatReport (const std::vector<FileReport>& files,
                           const std::vector<RenderFailure>& failures,
                           const std::vector<ParameterSetting>& parameterValues)
{
    // The one settings object is built once and added to every file entry, since all files of a
    // run share the same parameters.
    const auto settings = settingsObject (parameterValues);

    juce::Array<juce::var> fileEntries;
    for (const auto& file : files)
        fileEntries.add (fileObject (file, settings));

    juce::Array<juce::var> failureEntries;
    for (const auto& failure : failures)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        // An empty input name is written as null, not as an empty string.
        entry->setProperty ("input", failure.inputName.isNotEmpty() ? juce::var (failure.inputName) : juce::var());
        entry->setProperty ("message", failure.message);
        failureEntries.add (entry.release());
    }

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("tool", "vandrel-render");
    root->setProperty ("reportVersion", reportVersion);
    root->setProperty ("files", fileEntries);
    root->setProperty ("failures", failureEntries);
    // The output ends with a newline, so the file ends with a complete line.
    return juce::JSON::toString (root.release()) + "\n";
}
} // namespace vandrel::render
