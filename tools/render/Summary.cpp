/*
 * Formats the plain-text summary printed after a run. formatSummary writes a block per FileReport
 * with length, format, latency, a loudness table and the render speed, then the settings line and,
 * for several files, a total. The table cells are right-aligned to fixed widths by column.
 * formatLevel, formatDuration and realtimeText turn values into readable strings, with special
 * cases for silence, long lengths and zero time.
 */
#include "Summary.h"

#include <cmath>

namespace vandrel::render
{
namespace
{
juce::String channelText (int numChannels)
{
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}

juce::String formatText (int bits) { return bits == 32 ? "32-bit float" : juce::String (bits) + "-bit"; }

juce::String realtimeText (double audioSeconds, double wallSeconds)
{
    // Zero or negative wall time would divide by zero, so it reads "instant". Example: 120 s of
    // audio in 4 s gives "30.0x realtime".
    if (wallSeconds <= 0.0)
        return "instant";
    return juce::String (audioSeconds / wallSeconds, 1) + "x realtime";
}

// Text longer than the width is not cut, so it pushes the rest of the row to the right.
juce::String column (const juce::String& text, int width) { return text.paddedLeft (' ', width); }
} // namespace

juce::String formatLevel (double value, const char* unit)
{
    // Any non-finite value reads "-inf", not only minus infinity.
    if (! std::isfinite (value))
        return juce::String ("-inf ") + unit;
    return juce::String (value, 1) + " " + unit;
}

juce::String formatDuration (double seconds)
{
    if (! (seconds < 60.0))
    {
        // The clamp to 1e12 keeps very large or infinite lengths within the range of the int64
        // cast. Example: 3045.7 gives 3045, shown as "50:45"; 12165 gives "3:22:45".
        const auto whole = (juce::int64) std::floor (std::min (seconds, 1.0e12));
        const auto twoDigits = [] (juce::int64 value) { return juce::String (value).paddedLeft ('0', 2); };
        if (whole < 3600)
            return juce::String (whole / 60) + ":" + twoDigits (whole % 60);
        return juce::String (whole / 3600) + ":" + twoDigits (whole / 60 % 60) + ":" + twoDigits (whole % 60);
    }
    // Negative lengths show as "0.00 s".
    return juce::String (std::max (seconds, 0.0), 2) + " s";
}

juce::String formatSummary (const std::vector<FileReport>& reports,
                            const juce::String& settingsDescription,
                            double wallSeconds,
                            int jobs)
{
    juce::String text;
    double totalAudioSeconds = 0.0;

    for (const auto& report : reports)
    {
        const auto seconds = (double) report.lengthInSamples / report.sampleRate;
        totalAudioSeconds += seconds;

        text << report.inputName << " -> " << report.outputName << "\n";
        text << "  " << juce::String (seconds, 2) << " s, " << channelText (report.numChannels) << ", "
             << juce::String (report.sampleRate, 0) << " Hz -> " << formatText (report.bitsPerSample) << " WAV, block "
             << report.blockSize << "\n";
        text << "  latency " << report.latencySamples << " samples ("
             << juce::String (1000.0 * report.latencySamples / report.sampleRate, 1) << " ms), "
             << (report.latencyAligned ? "compensated: output aligned with the input" : "kept: output delayed by it")
             << "\n";
        // The twelve leading spaces match the two-space indent plus the ten-character row label
        // below, so the headings sit over their columns.
        text << "            " << column ("loudness", 12) << column ("range", 9) << column ("true peak", 12) << "\n";

        // The row label is chosen by comparing addresses, so input is always printed before
        // output.
        for (const auto* figures : { &report.input, &report.output })
            text << "  " << juce::String (figures == &report.input ? "input" : "output").paddedRight (' ', 10)
                 << column (formatLevel (figures->integratedLufs, "LUFS"), 12)
                 << column (formatLevel (figures->rangeLu, "LU"), 9)
                 << column (formatLevel (figures->truePeakDb, "dBTP"), 12) << "\n";

        if (report.clippedSamples > 0)
            text << "  warning: " << report.clippedSamples
                 << " samples clipped at full scale; use --bits 32 to keep them\n";

        text << "  rendered in " << juce::String (report.renderSeconds, 2)
             << " s: " << realtimeText (seconds, report.renderSeconds) << "\n";
    }

    text << "settings: " << (settingsDescription.isEmpty() ? juce::String ("defaults") : settingsDescription) << "\n";

    // The run total uses the whole run's wall time, not the sum of the per-file render times. With
    // several jobs working in parallel it can therefore be higher than any single file's factor.
    if (reports.size() > 1)
        text << reports.size() << " files, " << juce::String (totalAudioSeconds, 1) << " s of audio in "
             << juce::String (wallSeconds, 2) << " s with " << jobs << (jobs == 1 ? " job: " : " jobs: ")
             << realtimeText (totalAudioSeconds, wallSeconds) << "\n";

    return text;
}
} // namespace vandrel::render
