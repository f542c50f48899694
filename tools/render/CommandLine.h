#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vandrel::render
{
// Everything the command line asks for, before it is checked against the plug-in or the file system.
struct CommandLine
{
    enum class Mode
    {
        render,         // IN OUT
        batch,          // --out-dir DIR IN1 IN2 ...
        demo,           // --demo OUTDIR
        listParameters, // --list-parameters
        help,           // --help
        version         // --version
    };

    Mode mode = Mode::render;
    juce::StringArray inputs;
    juce::String output;    // OUT, the --out-dir folder or the --demo folder
    juce::StringArray sets; // the "ID=VALUE" texts of every --set, in order
    juce::String editorSnapshot;
    juce::String report; // the JSON report's file, "-" for standard output
    juce::String plot;   // the PNG of what the render did
    int blockSize = 512;
    int bits = 32;
    int jobs = 0; // 0: one per core
    bool dither = true;
    bool bypass = false;
    bool keepLatency = false;
    bool quiet = false;
};

struct ParsedCommandLine
{
    std::optional<CommandLine> commandLine;
    juce::String error; // one line, set when commandLine is empty
};

// Parses the arguments after the program name. Options take their value as the next argument or
// after '=' (--bits 16, --bits=16); options and file names may come in any order.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

juce::String usageText();
} // namespace vandrel::render
