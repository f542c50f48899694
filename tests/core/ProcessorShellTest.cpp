/*
 * Tests the plug-in processor's fixed answers to a host and how it saves and restores parameter
 * state. The layout test runs a table of one-input, one-output bus pairs through
 * checkBusesLayoutSupported. The host test checks names, MIDI flags, the single program and the
 * default stereo buses. The state tests set plain values with setPlain, serialise with
 * getStateInformation and read the result into fresh instances. Empty data, malformed blobs and
 * out-of-range XML must leave the parameters alone or clamp them. Each test builds its own
 * processor, so nothing carries over between tests.
 */
#include "core/VandrelAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Set = juce::AudioChannelSet;

// Always builds exactly one input and one output bus, so the cases differ only in their channel
// sets and never in bus count.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (ProcessorShell, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    VandrelAudioProcessor processor;

    const struct
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    } cases[] = {
        { "stereo/stereo", layoutOf (Set::stereo(), Set::stereo()), true },
        { "mono/mono", layoutOf (Set::mono(), Set::mono()), true },
        { "mono/stereo", layoutOf (Set::mono(), Set::stereo()), false },
        { "stereo/mono", layoutOf (Set::stereo(), Set::mono()), false },
        { "none/stereo", layoutOf (Set::disabled(), Set::stereo()), false },
        { "5.1/5.1", layoutOf (Set::create5point1(), Set::create5point1()), false },
        { "stereo/5.1", layoutOf (Set::stereo(), Set::create5point1()), false },
        { "quad/quad", layoutOf (Set::quadraphonic(), Set::quadraphonic()), false },
    };

    // SCOPED_TRACE adds the case name to any failure, so a wrong table entry can be found without
    // counting rows.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.supported);
    }

    // A layout with no input bus at all, not just a disabled one, must also be refused; this
    // reaches the bus-count check rather than the channel-set check.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInput));
}

TEST (ProcessorShell, AnswersTheHost)
{
    VandrelAudioProcessor processor;

    // These are constant answers the host reads before processing starts: no MIDI, no tail, no
    // latency, and single precision only.
    EXPECT_EQ (processor.getName(), "Vandrel");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // Hosts' bypass switches drive the plug-in's own Bypass, so there is one, and it keeps time.
    EXPECT_EQ (processor.getBypassParameter(), processor.valueTreeState.getParameter ("bypass"));

    // With one fixed program, selecting it and renaming it must change nothing that is reported
    // afterwards.
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // ASSERT rather than EXPECT, so the getBus (…, 0) calls below are never made on a bus that
    // does not exist.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    // Before any prepare call, the signal path already holds the channel count of the default
    // stereo layout.
    EXPECT_EQ (processor.signalPath.numChannels.load(), 2);
}

// ---------------------------------------------------------------------------------------------
// Saved state: the 19 parameter values round-trip; anything that is not a well-formed state of this
// plug-in leaves the parameters alone.

namespace
{
// Converts a plain value to 0..1 through the parameter's own range and sets it with host
// notification, as automation would. The cast result is used unchecked, so id must name a ranged
// parameter.
void setPlain (VandrelAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Reads every parameter in getParameters order and converts it back to plain units, so comparing
// two vectors compares all parameters at once.
std::vector<float> plainValues (VandrelAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (
            dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue()));
    return values;
}

// Moves eight parameters off their defaults, covering continuous ones, a fractional release time
// and on/off switches, so a round trip that dropped or rounded any of these kinds would show.
void setNonDefaults (VandrelAudioProcessor& processor)
{
    setPlain (processor, "compA", 60);
    setPlain (processor, "satD", 0);
    setPlain (processor, "release", 123.4f);
    setPlain (processor, "floor", 4.2f);
    setPlain (processor, "satmix", 100);
    setPlain (processor, "soloB", 1);
    setPlain (processor, "bypass", 1);
    setPlain (processor, "sideon", 0);
}

juce::MemoryBlock stateOf (VandrelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Wraps the XML text in the framework's binary XML format, the one setStateInformation reads, so
// the XML content rather than the framing decides each case. The parse result is dereferenced, so
// the text must be well-formed XML.
juce::MemoryBlock xmlState (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}
} // namespace

TEST (ProcessorState, RoundTripsNonDefaultValuesIntoAFreshInstance)
{
    VandrelAudioProcessor original;
    setNonDefaults (original);
    const auto state = stateOf (original);
    // Stops the test if nothing was written, before the comparisons run on an empty block.
    ASSERT_GT (state.getSize(), 0u);

    VandrelAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (plainValues (restored), plainValues (original));
    // FLOAT_EQ allows a few ulps, since 123.4 passes through a 0..1 conversion and back.
    EXPECT_FLOAT_EQ (restored.valueTreeState.getRawParameterValue ("release")->load(), 123.4f);
    EXPECT_EQ (restored.valueTreeState.getRawParameterValue ("sideon")->load(), 0.0f);

    // And back again: the restored instance writes the same state.
    EXPECT_EQ (stateOf (restored), state);
}

TEST (ProcessorState, EmptyStateKeepsTheDefaults)
{
    VandrelAudioProcessor reference;
    VandrelAudioProcessor processor;
    // Both a null pointer and a non-null pointer with size zero are tried; neither may touch the
    // defaults.
    processor.setStateInformation (nullptr, 0);
    const char nothing = 0;
    processor.setStateInformation (&nothing, 0);
    EXPECT_EQ (plainValues (processor), plainValues (reference));
}

TEST (ProcessorState, MalformedDataChangesNothing)
{
    VandrelAudioProcessor source;
    setNonDefaults (source);
    const auto realState = stateOf (source);

    // A fixed seed makes the 512 random bytes the same on every run.
    std::mt19937 random (1234);
    juce::MemoryBlock randomBytes (512);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) (random() & 0xff);

    // The first half of a real state: the framing is right but the content is cut off.
    const auto truncated = juce::MemoryBlock (realState.getData(), realState.getSize() / 2);

    // A lead byte of a four-byte character as the text's last byte: no valid UTF-8, on which the
    // framework's XML reader steps past the end of the text.
    auto notUtf8 = realState;
    notUtf8[notUtf8.getSize() - 2] = (char) 0xf4;

    const struct
    {
        const char* name;
        juce::MemoryBlock data;
    } cases[] = {
        { "random bytes", randomBytes },
        { "truncated real state", truncated },
        { "real state with bytes that are not UTF-8", notUtf8 },
        { "another plug-in's XML", xmlState ("<OTHERSYNTH><PARAM id=\"compA\" value=\"60\"/></OTHERSYNTH>") },
        { "plain text", juce::MemoryBlock ("hello", 5) },
        { "unknown parameter", xmlState ("<PARAMETERS><PARAM id=\"drive\" value=\"3\"/></PARAMETERS>") },
        { "value not a number", xmlState ("<PARAMETERS><PARAM id=\"compA\" value=\"loud\"/></PARAMETERS>") },
        { "NaN value", xmlState ("<PARAMETERS><PARAM id=\"compA\" value=\"nan\"/></PARAMETERS>") },
        { "infinite value", xmlState ("<PARAMETERS><PARAM id=\"compA\" value=\"1e999\"/></PARAMETERS>") },
        { "missing value", xmlState ("<PARAMETERS><PARAM id=\"compA\"/></PARAMETERS>") },
    };

    // Each case gets a fresh processor, so before holds the defaults and any partial application
    // of a bad state would show as a difference.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VandrelAudioProcessor processor;
        const auto before = plainValues (processor);
        processor.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (plainValues (processor), before);
    }
}

// Out-of-range values are clamped to the nearest end of the range rather than rejected: compA 250
// gives 100 and release −5 gives 10. An unknown id is skipped without discarding the other
// entries.
TEST (ProcessorState, OutOfRangeValuesAreClampedAndOthersStillApply)
{
    VandrelAudioProcessor processor;
    const auto state = xmlState ("<PARAMETERS>"
                                 "<PARAM id=\"compA\" value=\"250\"/>"
                                 "<PARAM id=\"release\" value=\"-5\"/>"
                                 "<PARAM id=\"unknown\" value=\"1\"/>"
                                 "<PARAM id=\"satB\" value=\"12\"/>"
                                 "</PARAMETERS>");
    processor.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (processor.valueTreeState.getRawParameterValue ("compA")->load(), 100.0f);
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue ("release")->load(), 10.0f);
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue ("satB")->load(), 12.0f);
    // Parameters the state does not mention keep their values.
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue ("compB")->load(), 40.0f);
}
