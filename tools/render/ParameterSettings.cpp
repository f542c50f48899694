/*
 * Turns command-line "ID=VALUE" texts into checked parameter settings, applies them to a
 * processor, and formats them for messages, reports and the parameter table. Every lookup goes
 * through rangedParameters, which keeps only the processor's ranged parameters in host order, so
 * findParameter, the table and the value lists all see the same set. Values travel as plain values
 * in the parameter's own unit and are converted to the normalised 0..1 form only when set on the
 * processor, compared with the default, or turned into the plug-in's value text. Callers parse
 * each text, merge repeats, then apply or describe the merged list.
 */
#include "ParameterSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace vandrel::render
{
namespace
{
bool isSwitch (const juce::RangedAudioParameter& parameter)
{
    // Boolean parameters count as switches: they accept only 0 or 1 and have no unit.
    return dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr;
}

juce::String numberText (float value) { return juce::String (value); }

// The unit is what the value text adds after the number ("62.0ms" gives "ms").
juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    if (isSwitch (parameter))
        return {};

    // The default's value text with its leading digits, signs, point and spaces stripped; a text
    // that does not begin with a number, such as "Off", is returned whole.
    return parameter.getText (parameter.getDefaultValue(), 100).trimCharactersAtStart ("0123456789.-+ ");
}

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    if (isSwitch (parameter))
        return "0 or 1";

    const auto& range = parameter.getNormalisableRange();
    // The plain ends of the range, for example "0 to 100".
    return numberText (range.start) + " to " + numberText (range.end);
}

juce::String plainDefault (const juce::RangedAudioParameter& parameter)
{
    // The default is stored normalised; convertFrom0to1 gives the plain value a user would type
    // after "=".
    return numberText (parameter.convertFrom0to1 (parameter.getDefaultValue()));
}

// Accepts a whole, finite decimal number and nothing else ("60", "-0.5", "1e2"; not "60%" or "");
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod stops at the first character it cannot use and leaves end there.
    const auto value = std::strtod (utf8.c_str(), &end);

    // end must reach the last character, so "60%" stops at '%' and "1.2.3" at the second point and
    // both fail; inf, nan and values that overflow to infinity are refused as well.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
} // namespace

std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.push_back (ranged);
    return result;
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : rangedParameters (processor))
        if (parameter->getParameterID() == id)
            return parameter;
    return nullptr;
}

juce::Result
parseParameterSetting (juce::AudioProcessor& processor, const juce::String& text, ParameterSetting& setting)
{
    // Only the first '=' splits: "a=b=c" has the value text "b=c", which then fails as not a
    // number.
    const auto equals = text.indexOfChar ('=');
    if (equals < 0)
        return juce::Result::fail ("--set " + text + ": expected ID=VALUE, for example --set compA=60");

    const auto id = text.substring (0, equals).trim();
    const auto valueText = text.substring (equals + 1).trim();
    // The ID is compared exactly after trimming the spaces around it.
    auto* parameter = findParameter (processor, id);

    if (parameter == nullptr)
    {
        // The failure message lists every valid ID in host order.
        juce::StringArray ids;
        for (auto* p : rangedParameters (processor))
            ids.add (p->getParameterID());
        return juce::Result::fail ("--set " + text + ": unknown parameter '" + id
                                   + "'; valid IDs: " + ids.joinIntoString (", "));
    }

    const auto unit = unitOf (*parameter);
    // The same description closes both the not-a-number and the out-of-range message.
    const auto describe = parameter->getName (100) + " (" + id + ") takes " + rangeText (*parameter)
                          + (unit.isNotEmpty() ? " (" + unit + ")" : juce::String());
    const auto number = parseNumber (valueText);

    if (! number.has_value())
        return juce::Result::fail ("--set " + text + ": '" + valueText + "' is not a number; " + describe);

    const auto& range = parameter->getNormalisableRange();
    const auto value = *number;
    // A switch takes exactly 0 or 1, so 0.5 is refused; other parameters take any value in the
    // inclusive plain range, with no snapping to the range's step here.
    const bool inRange = isSwitch (*parameter) ? (value == 0.0 || value == 1.0)
                                               : (value >= (double) range.start && value <= (double) range.end);
    if (! inRange)
        return juce::Result::fail ("--set " + text + ": " + valueText + " is out of range; " + describe);

    // The output is written only on success, so a failed parse leaves the caller's setting as it
    // was.
    setting = { id, (float) value };
    return juce::Result::ok();
}

std::vector<ParameterSetting> mergeSettings (const std::vector<ParameterSetting>& settings)
{
    std::vector<ParameterSetting> merged;
    for (const auto& setting : settings)
    {
        // Linear search keeps each ID at its first position: a=1, b=2, a=3 merge to a=3, b=2.
        auto existing = std::find_if (merged.begin(), merged.end(), [&] (const auto& s) { return s.id == setting.id; });
        if (existing != merged.end())
            existing->plainValue = setting.plainValue;
        else
            merged.push_back (setting);
    }
    return merged;
}

void applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (processor, setting.id);
        // Settings are expected to come from parseParameterSetting against the same processor
        // type; in release builds an unknown ID is simply skipped.
        jassert (parameter != nullptr);
        if (parameter == nullptr)
            continue;

        const auto normalised = parameter->convertTo0to1 (setting.plainValue);
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}

std::vector<ParameterSetting> allParameterValues (juce::AudioProcessor& processor,
                                                  const std::vector<ParameterSetting>& settings)
{
    std::vector<ParameterSetting> values;
    for (auto* parameter : rangedParameters (processor))
    {
        const auto id = parameter->getParameterID();
        // With an ID given twice the first match is taken, so pass merged settings.
        const auto set = std::find_if (settings.begin(), settings.end(), [&] (const auto& s) { return s.id == id; });
        values.push_back (
            { id,
              set != settings.end() ? set->plainValue : parameter->convertFrom0to1 (parameter->getDefaultValue()) });
    }
    return values;
}

std::vector<ParameterSetting> settingsOffDefault (juce::AudioProcessor& processor,
                                                  const std::vector<ParameterSetting>& settings)
{
    std::vector<ParameterSetting> changed;
    for (const auto& setting : settings)
        if (auto* parameter = findParameter (processor, setting.id))
            if (parameter->convertTo0to1 (setting.plainValue) != parameter->getDefaultValue())
                changed.push_back (setting);
    return changed;
}

juce::String describeSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    juce::StringArray parts;
    for (const auto& setting : settings)
        if (auto* parameter = findParameter (processor, setting.id))
            parts.add (setting.id + " " + parameter->getText (parameter->convertTo0to1 (setting.plainValue), 100));
    return parts.joinIntoString (", ");
}

juce::String formatParameterTable (juce::AudioProcessor& processor)
{
    struct Row
    {
        juce::String id, name, range, defaultValue, defaultText;
    };

    // The header row takes part in the width pass, so each column is at least as wide as its
    // title.
    std::vector<Row> rows { { "ID", "Name", "Range", "Default", "Default text" } };
    for (auto* parameter : rangedParameters (processor))
    {
        const auto unit = unitOf (*parameter);
        rows.push_back ({ parameter->getParameterID(),
                          parameter->getName (100),
                          rangeText (*parameter) + (unit.isNotEmpty() ? " " + unit : juce::String()),
                          plainDefault (*parameter),
                          parameter->getText (parameter->getDefaultValue(), 100) });
    }

    // The last column is never padded, so only the first four widths are tracked.
    std::array<int, 4> widths {};
    for (const auto& row : rows)
    {
        widths[0] = std::max (widths[0], row.id.length());
        widths[1] = std::max (widths[1], row.name.length());
        widths[2] = std::max (widths[2], row.range.length());
        widths[3] = std::max (widths[3], row.defaultValue.length());
    }

    juce::String table;
    // Each of the first four columns is padded to its widest cell plus two spaces.
    for (const auto& row : rows)
        table << row.id.paddedRight (' ', widths[0] + 2) << row.name.paddedRight (' ', widths[1] + 2)
              << row.range.paddedRight (' ', widths[2] + 2) << row.defaultValue.paddedRight (' ', widths[3] + 2)
              << row.defaultText << "\n";
    return table;
}
} // namespace vandrel::render
