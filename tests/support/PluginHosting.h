#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vandrel::test
{
// Loads a plug-in bundle through JUCE's real hosting code (VST3 or LV2), as a host would.
// Returns null (and sets errorMessage) when the bundle cannot be loaded.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format,
                                                       const juce::String& fileOrIdentifier,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& errorMessage);

// Runs the message loop for a while, so that asynchronous host notifications are delivered.
void runMessageLoop (int milliseconds);
} // namespace vandrel::test
