/*
 * Tests parseCommandLine by splitting a space-separated string into arguments and checking the
 * CommandLine it returns: the fields of a single render, the defaults of a plain one, the batch,
 * demo and information modes, and a table of bad argument lists. Each bad list must give no
 * command line and a one-line error that contains a given phrase.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace
{
using vandrel::render::CommandLine;
using vandrel::render::parseCommandLine;

// No quote characters are passed, so every space separates two arguments and no argument can hold
// a space.
juce::StringArray split (const char* text) { return juce::StringArray::fromTokens (text, " ", ""); }

TEST (CommandLine, SingleRenderWithOptionsInAnyOrderAndBothValueForms)
{
    // Options come before, between and after the two file names, in both the "--bits=24" and the
    // "--block-size 256" forms; the "-" after --report is taken as its value, not as an option.
    const auto parsed =
        parseCommandLine (split ("--bits=24 in.wav --set compA=60 out.wav --set release=120 --block-size 256 "
                                 "--keep-latency --bypass --no-dither --quiet --editor-snapshot ed.png "
                                 "--plot=plot.png --report -"));
    // Streaming the error makes a failed parse print its reason.
    ASSERT_TRUE (parsed.commandLine.has_value()) << parsed.error;
    const auto& c = *parsed.commandLine;
    EXPECT_EQ (c.mode, CommandLine::Mode::render);
    EXPECT_EQ (c.inputs, juce::StringArray ("in.wav"));
    EXPECT_EQ (c.output, "out.wav");
    EXPECT_EQ (c.sets, juce::StringArray ("compA=60", "release=120"));
    EXPECT_EQ (c.bits, 24);
    EXPECT_EQ (c.blockSize, 256);
    EXPECT_EQ (c.editorSnapshot, "ed.png");
    EXPECT_EQ (c.plot, "plot.png");
    EXPECT_EQ (c.report, "-");
    // --no-dither clears dither rather than setting a flag of its own.
    EXPECT_TRUE (c.keepLatency && c.bypass && c.quiet && ! c.dither);
}

TEST (CommandLine, DefaultsOfAPlainRender)
{
    const auto c = *parseCommandLine (split ("in.flac out.wav")).commandLine;
    EXPECT_EQ (c.blockSize, 512);
    EXPECT_EQ (c.bits, 32);
    // An explicit "--jobs 0" is refused in the error table, so this 0 is only ever the default.
    EXPECT_EQ (c.jobs, 0);
    EXPECT_TRUE (c.dither);
    EXPECT_FALSE (c.keepLatency || c.bypass || c.quiet);
}

TEST (CommandLine, OtherModes)
{
    // --out-dir takes the directory as output and puts the parser in batch mode, where every
    // remaining file name counts as an input.
    const auto batch = *parseCommandLine (split ("--out-dir rendered a.wav b.aif c.flac --jobs 2")).commandLine;
    EXPECT_EQ (batch.mode, CommandLine::Mode::batch);
    EXPECT_EQ (batch.output, "rendered");
    EXPECT_EQ (batch.inputs.size(), 3);
    EXPECT_EQ (batch.jobs, 2);

    // --demo's value is the output; a demo takes no input file.
    const auto demo = *parseCommandLine (split ("--demo out --set compA=10")).commandLine;
    EXPECT_EQ (demo.mode, CommandLine::Mode::demo);
    EXPECT_EQ (demo.output, "out");

    EXPECT_EQ (parseCommandLine (split ("--list-parameters")).commandLine->mode, CommandLine::Mode::listParameters);
    // --help is chosen even though no output file is given, which would otherwise fail with "no
    // output file given".
    EXPECT_EQ (parseCommandLine (split ("in.wav --help")).commandLine->mode, CommandLine::Mode::help);
    EXPECT_EQ (parseCommandLine (split ("--version")).commandLine->mode, CommandLine::Mode::version);

    // A file name that starts with a dash after "--".
    const auto dashed = *parseCommandLine (split ("--quiet -- -in.wav out.wav")).commandLine;
    EXPECT_EQ (dashed.inputs, juce::StringArray ("-in.wav"));
}

struct BadCommandLine
{
    const char* arguments;
    const char* expectedMessage;
};

// An empty fixture, needed only so TEST_P can draw its cases from the table below.
class CommandLineErrors : public ::testing::TestWithParam<BadCommandLine>
{
};

TEST_P (CommandLineErrors, AreRefusedWithAOneLineReason)
{
    const auto parsed = parseCommandLine (split (GetParam().arguments));
    EXPECT_FALSE (parsed.commandLine.has_value());
    EXPECT_TRUE (parsed.error.contains (GetParam().expectedMessage)) << parsed.error;
    EXPECT_FALSE (parsed.error.containsChar ('\n'));
}

INSTANTIATE_TEST_SUITE_P (
    Table,
    CommandLineErrors,
    ::testing::Values (BadCommandLine { "", "give an input and an output file" },
                       BadCommandLine { "in.wav", "no output file given" },
                       BadCommandLine { "a.wav b.wav c.wav", "use --out-dir" },
                       BadCommandLine { "in.wav out.wav --bits 20", "--bits 20: give 16, 24 or 32" },
                       BadCommandLine { "in.wav out.wav --bits", "option --bits needs a value" },
                       BadCommandLine { "in.wav out.wav --block-size 0", "from 1 to 16384" },
                       BadCommandLine { "in.wav out.wav --block-size 12x", "from 1 to 16384" },
                       BadCommandLine { "in.wav out.wav --block-size 99999", "from 1 to 16384" },
                       BadCommandLine { "--out-dir d a.wav --jobs 0", "--jobs 0: give a whole number of at least 1" },
                       BadCommandLine { "in.wav out.wav --gain 3", "unknown option '--gain'" },
                       BadCommandLine { "in.wav out.wav -x", "unknown option '-x'" },
                       BadCommandLine { "in.wav out.wav --bypass=1", "--bypass takes no value" },
                       BadCommandLine { "in.wav out.wav --gain=3", "unknown option '--gain'" },
                       BadCommandLine { "in.wav out.wav --set=", "--set needs a value" },
                       BadCommandLine { "--out-dir d", "needs at least one input" },
                       BadCommandLine { "--out-dir d a.wav b.wav --editor-snapshot e.png", "give a single input" },
                       BadCommandLine { "--out-dir d a.wav b.wav --plot p.png", "--plot shows one render" },
                       BadCommandLine { "in.wav out.wav --report", "option --report needs a value" },
                       BadCommandLine { "--demo out in.wav", "--demo makes its own input" }));
} // namespace
