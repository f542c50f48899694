#pragma once

#include "support/PluginHosting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vandrel::test
{
// The built bundles, loaded through JUCE's hosting code exactly as a host loads them.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate, int blockSize, juce::String& error);
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate, int blockSize, juce::String& error);

struct PluginFormatUnderTest
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginInstance> (double, int, juce::String&)> load;
};

inline const PluginFormatUnderTest bothFormats[] = { { "VST3", loadVst3 }, { "LV2", loadLv2 } };

// Prepares a loaded plug-in for stereo at the rate and block size, and lets the host hear of the
// latency (JUCE tells hosts of a change asynchronously).
void prepareStereo (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// Runs the signal through the plug-in in blocks of blockSize; returns the output.
juce::AudioBuffer<float>
processThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize);
} // namespace vandrel::test
