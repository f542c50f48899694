#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace vandrel::render
{
// Exit statuses of vandrel-render.
enum ExitStatus
{
    exitSuccess = 0,
    exitFailure = 1,   // a file could not be read, processed or written
    exitUsageError = 2 // the command line asks for something that does not exist or is out of range
};

// The whole tool: parses the arguments (without the program name), checks every input and output,
// renders, writes the summary to `out` and every error, one line each, to `err`. Call on the message
// thread of an initialised JUCE (the editor picture needs it).
int runRenderer (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, bool progressAllowed);
} // namespace vandrel::render
