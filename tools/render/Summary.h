#pragma once

#include "LoudnessAnalyser.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vandrel::render
{
// What one render did, for the summary.
struct FileReport
{
    juce::String inputName, outputName;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    int blockSize = 0;
    int bitsPerSample = 32;
    bool dithered = true; // 16 and 24 bits: TPDF dither, or rounding
    int latencySamples = 0;
    bool latencyAligned = true;
    LoudnessFigures input, output;
    double renderSeconds = 0.0;     // wall-clock time of this file's render: reading, processing, measuring, writing
    double processingSeconds = 0.0; // of that, the time inside the plug-in's processBlock
    juce::int64 clippedSamples = 0;
    juce::StringArray warnings; // one line each, as printed
};

// "−14.2 LUFS" style numbers; "-inf" for silence.
juce::String formatLevel (double value, const char* unit);

// A length of audio as a person reads it: "0.50 s" below a minute, "50:43" below an hour, "3:22:45"
// beyond (whole seconds, rounded down).
juce::String formatDuration (double seconds);

// The text printed after a run: per file its duration, format, latency and the input and output
// loudness figures, the settings, and the realtime factor (for several files also the whole run's).
juce::String formatSummary (const std::vector<FileReport>& reports,
                            const juce::String& settingsDescription,
                            double wallSeconds,
                            int jobs);
} // namespace vandrel::render
