#include "support/PluginHosting.h"

#include <gtest/gtest.h>

TEST (Lv2Host, LoadsWithNineteenNamedParameters)
{
    juce::LV2PluginFormat format;
    const auto bundle = juce::File (VANDREL_LV2_PATH);

    // LV2 plug-ins are found by URI once the folder holding the bundle has been scanned.
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                                    false, false);
    ASSERT_TRUE (uris.contains ("urn:vandrel:vandrel")) << uris.joinIntoString (", ");

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "urn:vandrel:vandrel");
    ASSERT_FALSE (found.isEmpty());

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Vandrel");

    const char* const expected[] = { "Compression A", "Compression B", "Compression C",  "Compression D",
                                     "Saturation A",  "Saturation B",  "Saturation C",   "Saturation D",
                                     "Release",       "Gating",        "Compression Mix", "Saturation Mix",
                                     "Solo A",        "Solo B",        "Solo C",         "Solo D",
                                     "Bypass",        "Mid",           "Side" };

    // Bypass is the host's own switch (the lv2:enabled port), which drives the plug-in's Bypass; the
    // other 18 are properties. JUCE's LV2 host lists them ordered by their URIs, so the names are
    // compared as a set.
    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (100));
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");

    juce::StringArray expectedNames (expected, 19);
    names.sort (false);
    expectedNames.sort (false);
    EXPECT_EQ (names, expectedNames);
}
