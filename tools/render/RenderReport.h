#pragma once

#include "ParameterSettings.h"
#include "Summary.h"

#include <vector>

namespace vandrel::render
{
// Something the run could not do: the input it concerns (empty when none) and the line printed.
struct RenderFailure
{
    juce::String inputName;
    juce::String message;
};

// The --report JSON: the summary's figures for scripts, in a stable shape (documented in the README;
// reportVersion changes when a field changes meaning or goes away). Levels that are minus infinity
// (silence) are null.
juce::String formatReport (const std::vector<FileReport>& files,
                           const std::vector<RenderFailure>& failures,
                           const std::vector<ParameterSetting>& parameterValues);
} // namespace vandrel::render
