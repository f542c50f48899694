/*
 * Turns the argument list into a CommandLine in two passes: a loop sorts each argument into an
 * input name, a flag or a valued option, checking numbers as it goes; then a mode is chosen in the
 * order help, version, parameter listing, demo, batch and finally the plain IN OUT render. Any
 * problem returns at once as a ParsedCommandLine with no command line and a one-line message, so
 * nothing after the first error is looked at. usageText holds the help text that describes these
 * modes and options.
 */
#include "CommandLine.h"

namespace vandrel::render
{
namespace
{
// The upper bound for --block-size: 16384 is accepted and 16385 is refused.
constexpr int maximumBlockSize = 16384;

// Only plain decimal digits pass after trimming, so signs, inner spaces, decimals and hex give
// nullopt, as does an empty string. At most 9 digits keeps the value below the int limit
// (999999999) before getIntValue converts it. "0" passes here, and each caller checks the range
// itself.
std::optional<int> parseInteger (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;
    return trimmed.getIntValue();
}
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine result;
    juce::String outDir, demoDir;
    bool listParameters = false, help = false, version = false, noDither = false;

    // Every error goes through this, so a failure never carries a partly filled command line.
    auto fail = [] (const juce::String& message) { return ParsedCommandLine { std::nullopt, message }; };

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        // The bare "--" and arguments without a leading "--" are handled here. "-h" is the only
        // short option.
        if (! argument.startsWith ("--") || argument == "--")
        {
            // Everything after "--" is an input name, even if it looks like an option: "-- --bits"
            // adds "--bits" as a file.
            if (argument == "--")
            {
                for (++i; i < arguments.size(); ++i)
                    result.inputs.add (arguments[i]);
                break;
            }
            if (argument == "-h")
            {
                help = true;
                continue;
            }
            // Any other word of two or more characters that starts with a dash is refused. A lone
            // "-" has length 1 and becomes an input name.
            if (argument.startsWith ("-") && argument.length() > 1)
                return fail ("unknown option '" + argument + "'");
            result.inputs.add (argument);
            continue;
        }

        juce::String name = argument, inlineValue;
        bool hasInlineValue = false;
        // "--bits=16" splits into "--bits" and "16". A trailing '=' still counts as an inline
        // value: on a flag it is refused, and on a valued option the empty value is refused below.
        if (const auto equals = argument.indexOfChar ('='); equals > 0)
        {
            name = argument.substring (0, equals);
            inlineValue = argument.substring (equals + 1);
            hasInlineValue = true;
        }

        auto takesValue = [] (const juce::String& option)
        {
            return option == "--set" || option == "--block-size" || option == "--bits" || option == "--jobs"
                   || option == "--out-dir" || option == "--editor-snapshot" || option == "--demo"
                   || option == "--report" || option == "--plot";
        };

        // Options outside this list are flags. The pointer picks which bool to set and is nullptr
        // for an unknown name, so "--bypass=yes" is refused rather than read as true.
        if (! takesValue (name))
        {
            bool* flag = name == "--bypass"            ? &result.bypass
                         : name == "--keep-latency"    ? &result.keepLatency
                         : name == "--quiet"           ? &result.quiet
                         : name == "--list-parameters" ? &listParameters
                         : name == "--help"            ? &help
                         : name == "--version"         ? &version
                         : name == "--no-dither"       ? &noDither
                                                       : nullptr;
            if (flag == nullptr)
                return fail ("unknown option '" + name + "'");
            if (hasInlineValue)
                return fail ("option " + name + " takes no value");

            *flag = true;
            continue;
        }

        juce::String value = inlineValue;
        if (! hasInlineValue)
        {
            if (i + 1 >= arguments.size())
                return fail ("option " + name + " needs a value");
            // The next argument is taken as the value whatever it looks like: "--out-dir --quiet"
            // names the folder "--quiet".
            value = arguments[++i];
        }

        // Blank or whitespace-only values are refused for every valued option, inline or separate.
        if (value.trim().isEmpty())
            return fail ("option " + name + " needs a value");

        // --set accumulates in order. Each of the other text options keeps only its last value.
        if (name == "--set")
            result.sets.add (value);
        else if (name == "--out-dir")
            outDir = value;
        else if (name == "--demo")
            demoDir = value;
        else if (name == "--editor-snapshot")
            result.editorSnapshot = value;
        else if (name == "--report")
            result.report = value;
        else if (name == "--plot")
            result.plot = value;
        else if (name == "--block-size")
        {
            const auto size = parseInteger (value);
            if (! size || *size < 1 || *size > maximumBlockSize)
                return fail ("--block-size " + value + ": give a whole number of samples from 1 to "
                             + juce::String (maximumBlockSize));
            result.blockSize = *size;
        }
        else if (name == "--bits")
        {
            const auto bits = parseInteger (value);
            // "024" passes too, since it parses to 24.
            if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
                return fail ("--bits " + value + ": give 16, 24 or 32 (32 writes floating point)");
            result.bits = *bits;
        }
        else if (name == "--jobs")
        {
            const auto jobs = parseInteger (value);
            // There is no upper limit beyond the 9-digit cap of parseInteger.
            if (! jobs || *jobs < 1)
                return fail ("--jobs " + value + ": give a whole number of at least 1");
            result.jobs = *jobs;
        }
    }

    result.dither = ! noDither;

    // These three modes return before any combination check. For example, "--help --demo d a.wav"
    // gives help, not the --demo conflict error. Help wins over version, and version wins over
    // listing.
    if (help)
    {
        result.mode = CommandLine::Mode::help;
        return { result, {} };
    }

    if (version)
    {
        result.mode = CommandLine::Mode::version;
        return { result, {} };
    }

    if (listParameters)
    {
        result.mode = CommandLine::Mode::listParameters;
        return { result, {} };
    }

    // --demo writes into its own folder, so it takes no inputs and no --out-dir.
    if (demoDir.isNotEmpty())
    {
        if (outDir.isNotEmpty() || ! result.inputs.isEmpty())
            return fail ("--demo makes its own input: give no input files and no --out-dir");
        result.mode = CommandLine::Mode::demo;
        result.output = demoDir;
        return { result, {} };
    }

    // The single-render options --editor-snapshot and --plot are limited to one input in batch
    // mode. In plain render mode there is always exactly one input.
    if (outDir.isNotEmpty())
    {
        if (result.inputs.isEmpty())
            return fail ("--out-dir needs at least one input file");
        if (result.editorSnapshot.isNotEmpty() && result.inputs.size() > 1)
            return fail ("--editor-snapshot shows one render: give a single input with it");
        if (result.plot.isNotEmpty() && result.inputs.size() > 1)
            return fail ("--plot shows one render: give a single input with it");
        result.mode = CommandLine::Mode::batch;
        result.output = outDir;
        return { result, {} };
    }

    // A plain render needs exactly two names: the first is the input and the second the output.
    if (result.inputs.size() != 2)
        return fail (result.inputs.isEmpty()
                         ? juce::String ("give an input and an output file: vandrel-render IN OUT [options]")
                     : result.inputs.size() == 1
                         ? juce::String ("no output file given: vandrel-render IN OUT [options]")
                         : juce::String ("more than one input: use --out-dir DIR IN1 IN2 ... for several files"));

    result.mode = CommandLine::Mode::render;
    result.output = result.inputs[1];
    // The output name is removed, so inputs holds only the one file to read.
    result.inputs.remove (1);
    return { result, {} };
}

juce::String usageText()
{
    return R"(Usage:
  vandrel-render IN OUT [options]             process one file into OUT (WAV)
  vandrel-render --out-dir DIR IN1 IN2 ...    process several files into DIR/<name>.wav, in parallel
  vandrel-render --demo DIR                   synthesise a 12 s demo and write demo-dry.wav,
                                              demo-vandrel.wav, editor.png and demo-plot.png into DIR
  vandrel-render --list-parameters            print the parameters with their ranges and defaults

Inputs are WAV, AIFF or FLAC, mono or stereo, 8 to 192 kHz. A damaged file is processed for the
audio it holds, with a warning when its header declares another length.

Options:
  --set ID=VALUE          set a parameter in its own unit (repeatable): --set compA=60 --set release=120
  --bypass                render with the plug-in bypassed (the input, latency compensated)
  --block-size N          samples per processing block (default 512)
  --bits 16|24|32         output sample format (default 32: floating point); 16 and 24 are TPDF dithered
  --no-dither             round 16 and 24 bit output to the nearest step instead of dithering
  --keep-latency          write the plug-in's raw output, delayed by its latency, instead of aligning it
  --jobs N                files processed at once with --out-dir (default: one per core)
  --editor-snapshot PNG   after processing, draw the plug-in's editor with its final meters into PNG
  --plot PNG              draw what Vandrel did over time into PNG: input and output loudness, the
                          loudness match's gain and each band's net gain (one input only)
  --report FILE.json      write the figures of every file as JSON into FILE.json ('-': standard
                          output, instead of the summary); failures are listed in it too
  --quiet                 no progress bar and no summary; errors and warnings only
  --help                  this text
  --version               print the version (the plug-in's) and exit

Outputs are written beside their target under a temporary name and renamed into place when complete,
so a failed or interrupted run leaves no partial file and an existing output untouched.
A progress bar shows on standard error when it is a terminal and a render takes more than a moment.
Exit status: 0 done; 1 a file could not be read, processed or written; 2 a bad option or setting.
)";
}
} // namespace vandrel::render
