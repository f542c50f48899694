/*
 * Checks how "--set ID=VALUE" texts become parameter settings, and how settings are applied and
 * listed. A fixture owns a processor and a ParameterSetting that each parse fills. Values are
 * given in each parameter's plain units. A refused setting gets a message that starts with the
 * setting's own text and gives the parameter's range. Settings are merged so the last one for an
 * ID wins, and they are applied so that only changed values reach the processor.
 */
#include "ParameterSettings.h"

#include "core/VandrelAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vandrel::render;

class ParameterSettings : public ::testing::Test
{
protected:
    // Parses into the fixture's setting member, and each case then reads its id and value from
    // there.
    juce::Result parse (const char* text) { return parseParameterSetting (processor, text, setting); }

    VandrelAudioProcessor processor;
    ParameterSetting setting;
};

TEST_F (ParameterSettings, TakePlainValuesInTheParametersOwnUnits)
{
    struct Case
    {
        const char* text;
        const char* id;
        float value;
    };
    // Spaces around the ID and the value are ignored, and exponent notation is read, so
    // "satmix=1e2" gives 100.
    for (const auto& c : { Case { "compA=60", "compA", 60.0f },
                           Case { "release=120", "release", 120.0f },
                           Case { " floor = 0.5 ", "floor", 0.5f },
                           Case { "satmix=1e2", "satmix", 100.0f },
                           Case { "release=10", "release", 10.0f },
                           Case { "midon=0", "midon", 0.0f },
                           Case { "bypass=1", "bypass", 1.0f } })
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (parse (c.text).wasOk()) << parse (c.text).getErrorMessage();
        EXPECT_EQ (setting.id, c.id);
        EXPECT_EQ (setting.plainValue, c.value);
    }
}

TEST_F (ParameterSettings, RefuseWhatTheParametersCannotTakeAndSayWhy)
{
    struct Case
    {
        const char* text;
        std::vector<const char*> messageParts;
    };
    // Each case lists pieces the error message must contain. A value such as "60%", an empty value
    // or "nan" is refused as not a number. An out-of-range value is reported with the full range
    // and unit. A missing "=" gets its own message.
    for (const auto& c : {
             // IDs are matched case-sensitively, so "compa" is unknown. An unknown ID message
             // lists the valid IDs.
             Case { "gain=3", { "unknown parameter 'gain'", "valid IDs: compA, compB", "midon, sideon" } },
             Case { "compa=3", { "unknown parameter 'compa'" } },
             Case { "compA=loud", { "'loud' is not a number", "Compression A (compA) takes 0 to 100 (%)" } },
             Case { "compA=60%", { "'60%' is not a number" } },
             Case { "compA=", { "'' is not a number" } },
             Case { "compA=nan", { "is not a number" } },
             Case { "compA=101", { "101 is out of range", "takes 0 to 100 (%)" } },
             Case { "release=5", { "5 is out of range", "Release (release) takes 10 to 300 (ms)" } },
             Case { "floor=-1", { "out of range", "takes 0 to 6 (dB)" } },
             Case { "soloA=0.5", { "out of range", "Solo A (soloA) takes 0 or 1" } },
             Case { "compA", { "expected ID=VALUE" } },
         })
    {
        SCOPED_TRACE (c.text);
        const auto result = parse (c.text);
        ASSERT_TRUE (result.failed());
        for (const auto* part : c.messageParts)
            EXPECT_TRUE (result.getErrorMessage().contains (part)) << result.getErrorMessage();
        // Every message begins with "--set " followed by the text exactly as given.
        EXPECT_TRUE (result.getErrorMessage().startsWith (juce::String ("--set ") + c.text));
    }
}

TEST_F (ParameterSettings, LaterSettingsOfAnIdWinAndOnlyChangesReachTheProcessor)
{
    // compA appears twice. The merged list keeps one entry for it, at the position where compA
    // first appeared, holding the later value 70.
    const auto merged = mergeSettings ({ { "compA", 10.0f }, { "release", 80.0f }, { "compA", 70.0f } });
    ASSERT_EQ (merged.size(), 2u);
    EXPECT_EQ (merged[0].id, "compA");
    EXPECT_EQ (merged[0].plainValue, 70.0f);

    // Counts value-change notifications, so the test can see which settings the processor actually
    // received.
    struct CountingListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
        int changes = 0;
    } listener;

    auto* release = findParameter (processor, "release");
    auto* compB = findParameter (processor, "compB");
    release->addListener (&listener);
    compB->addListener (&listener);

    // compB=40 is its default: a host would send nothing.
    applyParameterSettings (processor, { { "release", 120.0f }, { "compB", 40.0f } });
    // Only release changed, so exactly one notification arrives. compB was set to the value it
    // already held and sent nothing.
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (processor.valueTreeState.getRawParameterValue ("release")->load(), 120.0f);
    // The description uses the values in the merged list, not the processor's, so release shows
    // 80.0ms even though the processor now holds 120.
    EXPECT_EQ (describeSettings (processor, merged), "compA 70%, release 80.0ms");

    release->removeListener (&listener);
    compB->removeListener (&listener);
}

TEST_F (ParameterSettings, TableListsEveryParameterWithRangeDefaultAndItsText)
{
    const auto lines = juce::StringArray::fromLines (formatParameterTable (processor).trimEnd());
    // One header line and 19 parameter lines, once the trailing line break is trimmed.
    ASSERT_EQ (lines.size(), 20);
    EXPECT_TRUE (lines[0].startsWith ("ID")) << lines[0];

    // Splits a line into tokens at spaces, with no quote characters.
    auto columns = [&] (int line) { return juce::StringArray::fromTokens (lines[line], " ", ""); };
    EXPECT_EQ (columns (1)[0], "compA");
    // Each row ends with the parameter's default in its own display text, 25% for compA.
    EXPECT_TRUE (lines[1].contains ("Compression A") && lines[1].contains ("0 to 100 %") && lines[1].endsWith ("25%"))
        << lines[1];
    // Row 9 is release: its range is 10 to 300 ms, and its default appears as 62 in a column of
    // its own and as 62.0ms at the end.
    EXPECT_TRUE (lines[9].contains ("10 to 300 ms") && lines[9].contains (" 62 ") && lines[9].endsWith ("62.0ms"))
        << lines[9];
    EXPECT_TRUE (lines[10].contains ("Gating") && lines[10].contains ("0 to 6 dB") && lines[10].endsWith ("1.5dB"))
        << lines[10];
    // On/off parameters show their range as "0 or 1" and their default as text, Off here.
    EXPECT_TRUE (lines[17].startsWith ("bypass") && lines[17].contains ("0 or 1") && lines[17].endsWith ("Off"))
        << lines[17];
    EXPECT_TRUE (lines[19].startsWith ("sideon") && lines[19].endsWith ("On")) << lines[19];
}
} // namespace
