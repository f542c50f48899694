#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vandrel::render
{
// One `--set ID=VALUE` of the command line, checked against the plug-in's parameters: the value is
// the plain value in the parameter's own unit (percent, ms, dB, 0 or 1 for a switch).
struct ParameterSetting
{
    juce::String id;
    float plainValue = 0.0f;
};

// The processor's parameters by ID, in the order the host sees them.
std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor);
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// Parses "ID=VALUE" against the processor's parameters. On failure returns a one-line reason: an
// unknown ID (with the list of valid ones), a value that is not a number, or one outside the range.
juce::Result
parseParameterSetting (juce::AudioProcessor& processor, const juce::String& text, ParameterSetting& setting);

// Later settings of the same ID replace earlier ones; the order of first appearance is kept.
std::vector<ParameterSetting> mergeSettings (const std::vector<ParameterSetting>& settings);

// Sets each value through the host interface, as a host does. A value equal to the parameter's current
// one is not sent: hosts and plug-in wrappers send only changes.
void applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

// Every parameter's plain value for a render with these settings (the rest at their defaults), in the
// order the host sees them.
std::vector<ParameterSetting> allParameterValues (juce::AudioProcessor& processor,
                                                  const std::vector<ParameterSetting>& settings);

// The settings whose value is not the parameter's default.
std::vector<ParameterSetting> settingsOffDefault (juce::AudioProcessor& processor,
                                                  const std::vector<ParameterSetting>& settings);

// "compA 60%, release 120.0ms": the settings in the plug-in's own value texts.
juce::String describeSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

// The table printed by --list-parameters: ID, name, range, default and the default's value text.
juce::String formatParameterTable (juce::AudioProcessor& processor);
} // namespace vandrel::render
