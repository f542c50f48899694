/*
 * Pins the processor's parameter table as a host sees it: 19 parameters, twelve ranged floats
 * followed by seven switches, with their IDs, names, ranges, defaults and value texts. Further
 * tests check the release range's skew, parsing of typed text with a unit, and rounding of
 * in-between values to the range interval. Each test builds its own unprepared processor.
 * Parameters are reached either by position through getParameters() or by ID through the value
 * tree state.
 */
#include "core/VandrelAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row per float parameter, in host order. Range fields are compared exactly with the
// parameter's normalisable range, and the three texts are expected at the default and at the
// normalised ends 0 and 1.
struct FloatParameterCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* defaultText;
    const char* minimumText;
    const char* maximumText;
};

// Row order matters: the rows are matched against the parameters by a running index, so reordering
// either side fails. Only release is skewed (0.6) and uses 0.1 ms steps; floor uses 0.1 dB steps.
const FloatParameterCase floatCases[] = {
    { "compA", "Compression A", 0, 100, 1, 1, 25, "25%", "0%", "100%" },
    { "compB", "Compression B", 0, 100, 1, 1, 40, "40%", "0%", "100%" },
    { "compC", "Compression C", 0, 100, 1, 1, 75, "75%", "0%", "100%" },
    { "compD", "Compression D", 0, 100, 1, 1, 85, "85%", "0%", "100%" },
    { "satA", "Saturation A", 0, 100, 1, 1, 80, "80%", "0%", "100%" },
    { "satB", "Saturation B", 0, 100, 1, 1, 85, "85%", "0%", "100%" },
    { "satC", "Saturation C", 0, 100, 1, 1, 25, "25%", "0%", "100%" },
    { "satD", "Saturation D", 0, 100, 1, 1, 10, "10%", "0%", "100%" },
    { "release", "Release", 10, 300, 0.1f, 0.6f, 62, "62.0ms", "10.0ms", "300.0ms" },
    { "floor", "Gating", 0, 6, 0.1f, 1, 1.5f, "1.5dB", "0.0dB", "6.0dB" },
    { "compmix", "Compression Mix", 0, 100, 1, 1, 33, "33%", "0%", "100%" },
    { "satmix", "Saturation Mix", 0, 100, 1, 1, 24, "24%", "0%", "100%" },
};

struct SwitchParameterCase
{
    const char* id;
    const char* name;
    bool defaultOn;
};

// The switches follow the twelve floats, and only Mid and Side default to on.
const SwitchParameterCase switchCases[] = {
    { "soloA", "Solo A", false }, { "soloB", "Solo B", false },  { "soloC", "Solo C", false },
    { "soloD", "Solo D", false }, { "bypass", "Bypass", false }, { "midon", "Mid", true },
    { "sideon", "Side", true },
};
} // namespace

TEST (Parameters, TableMatchesOrderIdsNamesRangesDefaultsAndTexts)
{
    VandrelAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // A fatal check, so the loops below never index past the end of the list.
    ASSERT_EQ (parameters.size(), 19);

    int index = 0;
    for (const auto& expected : floatCases)
    {
        SCOPED_TRACE (expected.id);
        // The index runs on across both loops, so the switches are read from position 12. A
        // parameter of another type casts to null and stops this case.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[index++]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());

        const auto& range = parameter->range;
        EXPECT_EQ (range.start, expected.start);
        EXPECT_EQ (range.end, expected.end);
        EXPECT_EQ (range.interval, expected.interval);
        EXPECT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_EQ (parameter->get(), expected.defaultValue);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
        // Called through the base interface, the one a host uses, which takes a normalised value:
        // 0 and 1 are the range's start and end.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getText (0.0f, 1024), expected.minimumText);
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getText (1.0f, 1024), expected.maximumText);
        // The value text is never shortened, whatever length the host asks for.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getText (1.0f, 2), expected.maximumText);
    }

    for (const auto& expected : switchCases)
    {
        SCOPED_TRACE (expected.id);
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (parameters[index++]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->get(), expected.defaultOn);
        // The raw atomic value of a switch holds exactly 1 or 0.
        EXPECT_EQ (processor.valueTreeState.getRawParameterValue (expected.id)->load(),
                   expected.defaultOn ? 1.0f : 0.0f);
    }
}

TEST (Parameters, ReleaseSkewGivesLowTimesMoreTravel)
{
    VandrelAudioProcessor processor;
    auto* release = processor.valueTreeState.getParameter ("release");
    // (62 - 10) / 290 is about 0.179, and raised to 0.6 gives about 0.357. The default thus sits a
    // third of the way along the travel, though it is under a fifth of the way through the range.
    const auto expected = std::pow ((62.0f - 10.0f) / 290.0f, 0.6f);
    EXPECT_NEAR (release->getValue(), expected, 1e-6f);
}

TEST (Parameters, TypedTextUsesFrameworkDefaultParser)
{
    VandrelAudioProcessor processor;
    auto* release = processor.valueTreeState.getParameter ("release");
    auto* floor = processor.valueTreeState.getParameter ("floor");

    const struct
    {
        juce::AudioProcessorParameter* parameter;
        const char* typed;
        float plain;
    } cases[] = {
        { release, "40ms", 40.0f },
        { release, "62.0ms", 62.0f },
        { floor, "3.2dB", 3.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (c.parameter);
        // Parsing gives a normalised value, so it is mapped back to the plain range before
        // comparing. The unit suffix in the typed text must not disturb the number.
        const auto normalised = ranged->getValueForText (c.typed);
        EXPECT_NEAR (ranged->convertFrom0to1 (normalised), c.plain, 1e-4f);
    }
}

TEST (Parameters, ValuesBetweenGridStepsSnapToTheGrid)
{
    VandrelAudioProcessor processor;

    const struct
    {
        const char* id;
        float requested;
        float stored;
    } cases[] = {
        { "release", 40.04f, 40.0f }, { "release", 40.06f, 40.1f }, { "compA", 33.4f, 33.0f },
        { "compA", 33.6f, 34.0f },    { "floor", 2.26f, 2.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (c.id));
        // The value is set through the host path as a normalised value. The stored plain value
        // must be rounded to the interval: 40.04 becomes 40.0 and 40.06 becomes 40.1 in 0.1 ms
        // steps, 33.6 becomes 34 in 1% steps, and 2.26 becomes 2.3.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.requested));
        EXPECT_NEAR (processor.valueTreeState.getRawParameterValue (c.id)->load(), c.stored, 1e-4f);
    }
}
