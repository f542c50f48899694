#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vandrel
{
// Value texts the host shows: no space between number and unit ("25%", "62.0ms", "1.5dB").
juce::String percentText (float value, int maximumLength);
juce::String millisecondsText (float value, int maximumLength);
juce::String decibelText (float value, int maximumLength);

// The 19 host parameters with their ranges, defaults and value texts.
juce::AudioProcessorValueTreeState::ParameterLayout createVandrelParameterLayout();
} // namespace vandrel
