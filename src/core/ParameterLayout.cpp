#include "core/ParameterLayout.h"

#include "core/ParameterIds.h"

#include <cmath>

namespace vandrel
{
juce::String percentText (float value, int) { return juce::String (value) + "%"; }

juce::String millisecondsText (float value, int) { return juce::String (value, 1) + "ms"; }

juce::String decibelText (float value, int) { return juce::String (value, 1) + "dB"; }

namespace
{
using ValueToText = juce::String (*) (float, int);

struct FloatParameterInfo
{
    const char* id;
    const char* name;
    float start;
    float end;
    float interval;
    float skew;
    float defaultValue;
    ValueToText valueToText;
};

struct SwitchParameterInfo
{
    const char* id;
    const char* name;
    bool defaultValue;
};

namespace Id = ParameterIds;

const FloatParameterInfo floatParameters[] = {
    { Id::compA, "Compression A", 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, percentText },
    { Id::compB, "Compression B", 0.0f, 100.0f, 1.0f, 1.0f, 40.0f, percentText },
    { Id::compC, "Compression C", 0.0f, 100.0f, 1.0f, 1.0f, 75.0f, percentText },
    { Id::compD, "Compression D", 0.0f, 100.0f, 1.0f, 1.0f, 85.0f, percentText },
    { Id::satA, "Saturation A", 0.0f, 100.0f, 1.0f, 1.0f, 80.0f, percentText },
    { Id::satB, "Saturation B", 0.0f, 100.0f, 1.0f, 1.0f, 85.0f, percentText },
    { Id::satC, "Saturation C", 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, percentText },
    { Id::satD, "Saturation D", 0.0f, 100.0f, 1.0f, 1.0f, 10.0f, percentText },
    { Id::release, "Release", 10.0f, 300.0f, 0.1f, 0.6f, 62.0f, millisecondsText },
    { Id::floor, "Gating", 0.0f, 6.0f, 0.1f, 1.0f, 1.5f, decibelText },
    { Id::compmix, "Compression Mix", 0.0f, 100.0f, 1.0f, 1.0f, 33.0f, percentText },
    { Id::satmix, "Saturation Mix", 0.0f, 100.0f, 1.0f, 1.0f, 24.0f, percentText },
};

const SwitchParameterInfo switchParameters[] = {
    { Id::soloA, "Solo A", false }, { Id::soloB, "Solo B", false },  { Id::soloC, "Solo C", false },
    { Id::soloD, "Solo D", false }, { Id::bypass, "Bypass", false }, { Id::midon, "Mid", true },
    { Id::sideon, "Side", true },
};

// A host may hand a parameter any float. The framework clamps out-of-range and infinite normalised
// values but lets NaN through into the stored value, which every listener and the signal path then
// read. This range snaps a NaN to the default value and otherwise snaps to the steps and clamps
// exactly as the framework's own range does.
juce::NormalisableRange<float> rangeFor (const FloatParameterInfo& info)
{
    juce::NormalisableRange<float> range (
        info.start,
        info.end,
        nullptr,
        nullptr,
        [interval = info.interval, fallback = info.defaultValue] (float start, float end, float value)
        {
            if (std::isnan (value))
                value = fallback;

            if (interval > 0.0f)
                value = start + interval * std::floor ((value - start) / interval + 0.5f);

            return (value <= start || end <= start) ? start : (value >= end ? end : value);
        });
    range.interval = info.interval;
    range.skew = info.skew;
    return range;
}

// The framework's switch stores whatever normalised value a host sets (1.5, NaN) and reports it back
// as its value, which also reaches the parameter tree as a plain value outside 0 ... 1. This switch
// reports what it is: 0 or 1.
class SwitchParameter final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createVandrelParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& info : floatParameters)
    {
        parameters.push_back (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { info.id, 0 },
                                                         info.name,
                                                         rangeFor (info),
                                                         info.defaultValue,
                                                         juce::String(),
                                                         juce::AudioProcessorParameter::genericParameter,
                                                         info.valueToText,
                                                         nullptr));
    }

    for (const auto& info : switchParameters)
        parameters.push_back (
            std::make_unique<SwitchParameter> (juce::ParameterID { info.id, 0 }, info.name, info.defaultValue));

    return { parameters.begin(), parameters.end() };
}
} // namespace vandrel
