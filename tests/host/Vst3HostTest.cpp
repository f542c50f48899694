/*
 * Loads the VST3 bundle through JUCE's VST3 host, with a fresh format object and instance for each
 * test, and checks what a host sees. It checks the plug-in's name and its 19 parameters with their
 * names and default texts. It checks that a saved state carries the settings into a second
 * instance. It also checks the reported latency, and that bypass returns the input delayed by
 * exactly that latency. If loading fails, the fatal assertion in SetUp stops that test before its
 * body runs.
 */
#include "support/PluginHosting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::String vst3BundlePath()
{
    // The binary sits in Vandrel.vst3/Contents/<architecture>/; the host is given the bundle.
    return juce::File (VANDREL_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = vandrel::test::loadPlugin (format, vst3BundlePath(), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    // Declared before plugin, so members are destroyed in reverse order and the instance goes
    // before the format that created it.
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

const char* const expectedNames[] = {
    "Compression A",   "Compression B",  "Compression C", "Compression D", "Saturation A",
    "Saturation B",    "Saturation C",   "Saturation D",  "Release",       "Gating",
    "Compression Mix", "Saturation Mix", "Solo A",        "Solo B",        "Solo C",
    "Solo D",          "Bypass",         "Mid",           "Side"
};

// Only the first twelve parameters have a checked default text, in the order of expectedNames;
// Solo, Bypass, Mid and Side are skipped.
const char* const expectedDefaultTexts[] = { "25%", "40%", "75%",    "85%",   "80%", "85%",
                                             "25%", "10%", "62.0ms", "1.5dB", "33%", "24%" };
} // namespace

TEST_F (Vst3Host, ShowsNameAndNineteenParametersWithTheirTexts)
{
    EXPECT_EQ (plugin->getName(), "Vandrel");

    // The plug-in's own Bypass is the host's bypass switch, so the wrapper adds none of its own.
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 19);
    // Index 16 is "Bypass" in expectedNames, so the host's bypass is that same parameter object.
    EXPECT_EQ (plugin->getBypassParameter(), parameters[16]);

    for (int i = 0; i < 19; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (parameters[i]->getName (100), expectedNames[i]);
        if (i < 12)
        {
            EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expectedDefaultTexts[i]);
        }
    }
}

TEST_F (Vst3Host, StateRoundTripsThroughTheHostInterface)
{
    auto& parameters = plugin->getParameters();
    parameters[0]->setValueNotifyingHost (0.6f);  // compA 60%
    parameters[8]->setValueNotifyingHost (0.25f); // release
    parameters[16]->setValueNotifyingHost (1.0f); // bypass on

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    auto second = vandrel::test::loadPlugin (format, vst3BundlePath(), 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    // The new instance shows the default "25%", so the later "60%" proves the state was applied
    // rather than already matching.
    EXPECT_EQ (second->getParameters()[0]->getCurrentValueAsText(), "25%");

    second->setStateInformation (state.getData(), (int) state.getSize());
    // Lets queued messages from the state change be handled before the values are read back.
    vandrel::test::runMessageLoop (50);

    for (int i = 0; i < 19; ++i)
    {
        SCOPED_TRACE (i);
        // Texts are compared rather than raw values, so each parameter matches as the user would
        // read it.
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), parameters[i]->getCurrentValueAsText());
    }
    EXPECT_EQ (second->getParameters()[0]->getCurrentValueAsText(), "60%");
}

TEST_F (Vst3Host, ReportsLatencyAndBypassesWithTheInputDelayedByIt)
{
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    // JUCE tells the host about a latency change asynchronously (a restart request).
    vandrel::test::runMessageLoop (200);
    const auto latency = plugin->getLatencySamples();
    EXPECT_EQ (latency, 1285);

    auto* bypass = plugin->getParameters()[16];
    ASSERT_EQ (bypass->getName (100), "Bypass");
    bypass->setValueNotifyingHost (1.0f);

    const int numSamples = 8 * 512;
    juce::AudioBuffer<float> input (2, numSamples);
    juce::Random random (99);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += 512)
    {
        // 8 × 512 divides evenly, so every block here is a full 512 samples.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 512);
        plugin->processBlock (block, midi);
    }

    // Bypassed output must be the input shifted by exactly latency samples, bit for bit, with
    // exact zeros before it. With latency 1285, output sample 1285 equals input sample 0.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (output.getSample (ch, i), i >= latency ? input.getSample (ch, i - latency) : 0.0f)
                << ch << ":" << i;

    plugin->releaseResources();
}
