#include "ReliabilityHarness.h"

#include "support/DerivedBandSettings.h"

#include "core/ParameterIds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>

using namespace vandrel::test;

// Saved states and parameter values as a host, a damaged project file or another plug-in's data
// can deliver them. A state of this plug-in applies its well-formed entries of known parameters,
// clamped to their ranges (so a newer or older version's state still loads); anything that is not
// such a state changes nothing; and no parameter ever leaves its range or carries NaN into the
// signal path.

namespace
{
juce::RangedAudioParameter& parameter (VandrelAudioProcessor& processor, const juce::String& id)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
}

float plainValue (VandrelAudioProcessor& processor, const juce::String& id)
{
    return processor.valueTreeState.getRawParameterValue (id)->load();
}

std::map<juce::String, float> plainValues (VandrelAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (const auto* id : vandrel::ParameterIds::all)
        values[id] = plainValue (processor, id);
    return values;
}

// Every parameter inside its range, as the host sees it (normalised) and as the signal path reads it.
void expectAllInRange (VandrelAudioProcessor& processor)
{
    for (const auto* id : vandrel::ParameterIds::all)
    {
        auto& p = parameter (processor, id);
        const auto& range = p.getNormalisableRange();
        const auto normalised = p.getValue();
        const auto plain = plainValue (processor, id);
        EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << id << " normalised " << normalised;
        EXPECT_TRUE (plain >= range.start && plain <= range.end) << id << " plain " << plain;
    }
}

// Every setting the parameter code writes into the band processors is a number.
void expectBandSettingsFinite (VandrelAudioProcessor& processor)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int b = 0; b < 4; ++b)
        {
            const auto settings = DerivedBandSettings::of (processor.signalPath.band (ch, b));
            for (size_t i = 0; i < settings.values.size(); ++i)
                EXPECT_TRUE (std::isfinite (settings.values[i]))
                    << "channel " << ch << " band " << b << " " << DerivedBandSettings::names[i];
        }
    }
}

// The oracle for one value text: a plain decimal number (surrounding blanks allowed) whose value is
// finite, clamped to the range and snapped to its steps; anything else is no value.
bool isPlainDecimalNumber (const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;

    size_t digits = 0;
    while (i < text.size() && std::isdigit ((unsigned char) text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit ((unsigned char) text[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && std::isdigit ((unsigned char) text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

std::optional<float> expectedPlainValue (const juce::RangedAudioParameter& p, const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (! isPlainDecimalNumber (trimmed))
        return std::nullopt;

    const auto value = std::strtod (trimmed.c_str(), nullptr);
    if (! std::isfinite (value))
        return std::nullopt;

    const auto& range = p.getNormalisableRange();
    return range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, value));
}

const char* const hostileTexts[] = {
    "nan",    "NaN",
    "-nan",   "inf",
    "-inf",   "Infinity",
    "1e39",   "-1e39",
    "3.4e38", "1e308",
    "1e999",  "-1e999",
    "1e-50",  "",
    " ",      "12abc",
    "-",      "+",
    ".",      "e",
    "e5",     "5e",
    "+-1",    "--1",
    "1-2",    "1e5e5",
    "0x10",   "1,5",
    "12.5.3", "\xd9\xa1\xd9\xa2",
    "  42  ", "99999999999999999999999",
    "-0",     "0.0000001",
    "250",    "-5",
    "62.05",  "3",
    "0.5",
};

const char* const otherRootTags[] = { "OTHERSYNTH", "parameters", "PARAMETERSX", "VST3PluginState", "PARAM", "Preset" };

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Puts every parameter at a value that is not its default, so a state that wrongly resets or
// changes something shows.
void setBaseline (VandrelAudioProcessor& processor)
{
    for (const auto* id : vandrel::ParameterIds::all)
    {
        auto& p = parameter (processor, id);
        const auto normalised = p.getDefaultValue() > 0.5f ? 0.25f : 0.75f;
        p.setValueNotifyingHost (p.convertTo0to1 (p.convertFrom0to1 (normalised)));
    }
}

enum class Kind
{
    randomBytes,
    randomTextBehindHeader,
    truncatedState,
    otherPluginXml,
    extraAndMissingParameters,
    hostileValueTexts,
    mutatedState,
    numKinds
};
} // namespace

TEST (HostileState, AThousandRandomStatesLeaveEveryParameterInRange)
{
    VandrelAudioProcessor source;
    setBaseline (source);
    juce::MemoryBlock realState;
    source.getStateInformation (realState);

    VandrelAudioProcessor processor;
    std::mt19937 random (20240601);
    auto pick = [&] (int count) { return (int) (random() % (unsigned) count); };
    auto randomId = [&] { return juce::String (vandrel::ParameterIds::all[(size_t) pick (19)]); };

    int appliedEntries = 0, unchangedStates = 0;

    for (int caseIndex = 0; caseIndex < 1000; ++caseIndex)
    {
        const auto kind = (Kind) (caseIndex % (int) Kind::numKinds);
        SCOPED_TRACE (testing::Message() << "case " << caseIndex << " kind " << (int) kind);

        setBaseline (processor);
        const auto before = plainValues (processor);
        auto expected = before;
        bool malformed = true;
        juce::MemoryBlock data;
        juce::String description;

        switch (kind)
        {
            case Kind::randomBytes:
            {
                data.setSize ((size_t) pick (600));
                for (size_t i = 0; i < data.getSize(); ++i)
                    data[i] = (char) random();
                break;
            }
            case Kind::randomTextBehindHeader:
            {
                // A valid binary-XML header in front of text that is not a state.
                static const juce::String alphabet ("<>/=\" PARAMETERScompA0.5");
                juce::String text;
                for (int i = pick (300); --i >= 0;)
                    text << juce::String::charToString (pick (2) == 0 ? alphabet[pick (alphabet.length())]
                                                                      : (juce::juce_wchar) (32 + pick (95)));
                juce::MemoryOutputStream stream;
                stream.writeInt (0x21324356); // the framework's binary-XML magic number
                stream.writeInt ((int) text.getNumBytesAsUTF8() + 1);
                stream << text;
                stream.writeByte (0);
                data = stream.getMemoryBlock();
                break;
            }
            case Kind::truncatedState:
                data = juce::MemoryBlock (realState.getData(), (size_t) pick ((int) realState.getSize()));
                break;
            case Kind::otherPluginXml:
            {
                juce::XmlElement xml (otherRootTags[pick ((int) std::size (otherRootTags))]);
                for (int i = 0; i < 5; ++i)
                {
                    auto* entry = xml.createNewChildElement ("PARAM");
                    entry->setAttribute ("id", randomId());
                    entry->setAttribute ("value", pick (100));
                }
                data = binaryOf (xml);
                break;
            }
            case Kind::extraAndMissingParameters:
            case Kind::hostileValueTexts:
            {
                // Some known entries left out, unknown ones added, known ones repeated; the values
                // in range, out of range or hostile texts.
                malformed = false;
                juce::XmlElement xml ("PARAMETERS");
                for (int i = pick (25); --i >= 0;)
                {
                    auto* entry = xml.createNewChildElement ("PARAM");
                    const auto unknown = pick (4) == 0;
                    const auto id = unknown ? juce::String ("future") + juce::String (pick (5)) : randomId();
                    juce::String text;
                    if (kind == Kind::hostileValueTexts)
                        text = hostileTexts[pick ((int) std::size (hostileTexts))];
                    else
                        text = juce::String (std::uniform_real_distribution<double> (-50.0, 400.0) (random));
                    entry->setAttribute ("id", id);
                    if (pick (20) != 0)
                        entry->setAttribute ("value", text);

                    if (! unknown && entry->hasAttribute ("value"))
                        if (const auto value = expectedPlainValue (parameter (processor, id), text))
                        {
                            expected[id] = *value;
                            ++appliedEntries;
                        }
                }
                data = binaryOf (xml);
                description = xml.toString();
                break;
            }
            case Kind::mutatedState:
            {
                // Bytes of a real state flipped: it may or may not still be a state, so only the
                // invariants are checked.
                data = realState;
                for (int i = 1 + pick (4); --i >= 0;)
                    data[(size_t) (8 + pick ((int) data.getSize() - 8))] = (char) random();
                malformed = false;
                expected.clear();
                break;
            }
            case Kind::numKinds:
                break;
        }

        processor.setStateInformation (data.getData(), (int) data.getSize());

        expectAllInRange (processor);
        const auto after = plainValues (processor);
        if (malformed)
        {
            EXPECT_EQ (after, before);
            ++unchangedStates;
        }
        else if (! expected.empty())
        {
            for (const auto& [id, value] : expected)
                EXPECT_EQ (after.at (id), value) << id << " from\n" << description;
        }

        if (testing::Test::HasFailure())
            break;
    }

    // The generator really produced both kinds of data.
    EXPECT_GT (appliedEntries, 500);
    EXPECT_GT (unchangedStates, 500);

    // And the signal path took nothing but numbers from all of it.
    expectBandSettingsFinite (processor);
}

TEST (HostileState, StateWithExtraAndMissingParametersAppliesTheKnownOnes)
{
    VandrelAudioProcessor processor;
    setBaseline (processor);
    const auto before = plainValues (processor);

    // As a newer version might write it: a parameter this version does not know, and no entry for
    // most of the parameters this version has.
    auto xml = juce::parseXML ("<PARAMETERS>"
                               "<PARAM id=\"compA\" value=\"12\"/>"
                               "<PARAM id=\"warmth\" value=\"0.7\"/>"
                               "<PARAM id=\"release\" value=\"150.04\"/>"
                               "<EXTRA data=\"whatever\"><PARAM id=\"satB\" value=\"1\"/></EXTRA>"
                               "<PARAM id=\"bypass\" value=\"1\"/>"
                               "</PARAMETERS>");
    const auto data = binaryOf (*xml);
    processor.setStateInformation (data.getData(), (int) data.getSize());

    auto expected = before;
    expected["compA"] = 12.0f;
    expected["release"] = 150.0f; // snapped to the parameter's 0.1 ms steps
    expected["bypass"] = 1.0f;
    EXPECT_EQ (plainValues (processor), expected);
    EXPECT_EQ (processor.signalPath.processingEnabled.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Values a host sets through the parameter interface (normalised 0..1).

TEST (HostileParameters, NonFiniteAndOutOfRangeValuesAreClampedAndNeverReachTheSignal)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    auto input = makeProgram (2, 512, 48000.0, 3u);

    const struct
    {
        const char* name;
        float normalised;
        int expectedEnd; // -1: range start, +1: range end, 0: a value inside the range
    } cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 0 },
        { "+Inf", std::numeric_limits<float>::infinity(), 1 },
        { "-Inf", -std::numeric_limits<float>::infinity(), -1 },
        { "1.5", 1.5f, 1 },
        { "-0.5", -0.5f, -1 },
        { "1e30", 1.0e30f, 1 },
        { "-1e30", -1.0e30f, -1 },
        { "largest float", std::numeric_limits<float>::max(), 1 },
        { "denormal", 1.0e-40f, -1 },
    };

    for (const auto* id : vandrel::ParameterIds::all)
    {
        auto& p = parameter (*processor, id);
        const auto& range = p.getNormalisableRange();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << id << " set to " << c.name);
            // The two ways a host sets a value: with notification, and bare followed by the change message.
            for (const auto notify : { true, false })
            {
                if (notify)
                {
                    p.setValueNotifyingHost (c.normalised);
                }
                else
                {
                    static_cast<juce::AudioProcessorParameter&> (p).setValue (c.normalised);
                    p.sendValueChangedMessageToListeners (c.normalised);
                }

                const auto plain = plainValue (*processor, id);
                ASSERT_TRUE (std::isfinite (plain));
                if (c.expectedEnd != 0)
                {
                    EXPECT_EQ (plain, c.expectedEnd < 0 ? range.start : range.end);
                }
                expectAllInRange (*processor);
                expectBandSettingsFinite (*processor);

                auto block = input;
                juce::MidiBuffer midi;
                processor->processBlock (block, midi);
                ASSERT_TRUE (allFinite (block));
                expectBandSettingsFinite (*processor);
            }
        }

        // Back to a normal value before the next parameter, so every case starts from a sane path.
        p.setValueNotifyingHost (p.getDefaultValue());
    }
}
