#include "HostedVandrel.h"

#include <gtest/gtest.h>

TEST (Lv2Host, LoadsWithNineteenNamedParameters)
{
    juce::LV2PluginFormat format;
    const auto bundle = juce::File (VANDREL_LV2_PATH);

    // LV2 plug-ins are found by URI once the folder holding the bundle has been scanned.
    const auto uris =
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                      false,
                                      false);
    ASSERT_TRUE (uris.contains ("urn:vandrel:vandrel")) << uris.joinIntoString (", ");

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "urn:vandrel:vandrel");
    ASSERT_FALSE (found.isEmpty());

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Vandrel");

    const char* const expected[] = {
        "Compression A",   "Compression B",  "Compression C", "Compression D", "Saturation A",
        "Saturation B",    "Saturation C",   "Saturation D",  "Release",       "Gating",
        "Compression Mix", "Saturation Mix", "Solo A",        "Solo B",        "Solo C",
        "Solo D",          "Bypass",         "Mid",           "Side"
    };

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

TEST (Lv2Host, ABypassRestoredWithAStateHoldsWhileTheHostsSwitchStaysOn)
{
    // The plug-in's own Bypass can be switched without the host's switch (a click on the editor's
    // meter) and is saved with the state. Reopened with the host's switch on, as a host that keeps
    // its own bypass elsewhere does, it must stay bypassed, not be reset by the unchanged switch.
    juce::String error;
    auto first = vandrel::test::loadLv2 (48000.0, 512, error);
    ASSERT_NE (first, nullptr) << error;
    vandrel::test::prepareStereo (*first, 48000.0, 512);
    first->getBypassParameter()->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    vandrel::test::processThrough (*first, silence, 512);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    const auto hostSwitchOff = juce::String ("lv2:symbol \"enabled\" ;\n\t\tpset:value 0.0");
    ASSERT_TRUE (saved.toString().contains (hostSwitchOff)) << saved.toString();
    const auto withSwitchOn = saved.toString().replace (hostSwitchOff, "lv2:symbol \"enabled\" ;\n\t\tpset:value 1.0");

    auto second = vandrel::test::loadLv2 (48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    vandrel::test::prepareStereo (*second, 48000.0, 512);
    second->setStateInformation (withSwitchOn.toRawUTF8(), (int) withSwitchOn.getNumBytesAsUTF8());

    juce::AudioBuffer<float> impulse (2, 8 * 512);
    impulse.clear();
    impulse.setSample (0, 100, 1.0f);
    const auto output = vandrel::test::processThrough (*second, impulse, 512);
    const auto latency = second->getLatencySamples();
    ASSERT_GT (latency, 0);
    for (int i = 0; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), i == 100 + latency ? 1.0f : 0.0f) << "sample " << i;
}
