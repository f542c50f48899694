// The VST3 plug-in as installed: tests/package/check_package.sh unpacks the Debian package into a
// throw-away root and runs this program with VANDREL_INSTALLED_PREFIX pointing at its usr/. JUCE's
// own VST3 hosting then does what a host does with the system folder: scan it, load the bundle
// it finds, and run audio through it.

#include "support/PluginHosting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>

namespace
{
juce::File installedPrefix()
{
    const auto* prefix = std::getenv ("VANDREL_INSTALLED_PREFIX");
    return prefix != nullptr ? juce::File (prefix) : juce::File();
}

TEST (InstalledVst3, IsFoundInTheSystemFolderReportsTheProjectVersionAndProcesses)
{
    const auto prefix = installedPrefix();
    ASSERT_TRUE (prefix.isDirectory()) << "VANDREL_INSTALLED_PREFIX must name an installed tree "
                                          "(tests/package/check_package.sh sets it)";
    const auto vst3Folder = prefix.getChildFile ("lib/vst3");
    const auto bundle = vst3Folder.getChildFile ("Vandrel.vst3");

    juce::VST3PluginFormat format;
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (vst3Folder.getFullPathName()), true, false);
    ASSERT_EQ (found.joinIntoString ("\n").toStdString(), bundle.getFullPathName().toStdString());

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    ASSERT_EQ (descriptions.size(), 1);
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name.toStdString(), "Vandrel");
    EXPECT_EQ (description.manufacturerName.toStdString(), "Vandrel");
    EXPECT_EQ (description.version.toStdString(), VANDREL_PROJECT_VERSION);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getParameters().size(), 19); // Bypass among them is the host's bypass

    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    vandrel::test::runMessageLoop (200); // the latency reaches the host asynchronously
    const auto latency = plugin->getLatencySamples();
    EXPECT_GT (latency, 0);

    // Two seconds of a 55 Hz tone (band A) at -12 dBFS: after the latency, the output must carry it.
    const int blockSize = 512, numBlocks = 2 * 48000 / blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double energyAfterLatency = 0.0;
    bool finite = true;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (b * blockSize + i) / 48000.0;
            const auto sample = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 55.0 * t));
            block.setSample (0, i, sample);
            block.setSample (1, i, sample);
        }
        plugin->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = block.getSample (ch, i);
                finite = finite && std::isfinite (value);
                if (b * blockSize + i >= latency)
                    energyAfterLatency += (double) value * value;
            }
    }
    plugin->releaseResources();

    EXPECT_TRUE (finite);
    const auto rms = std::sqrt (energyAfterLatency / (2.0 * (numBlocks * blockSize - latency)));
    EXPECT_GT (rms, 0.25 / std::sqrt (2.0) / 4.0) << "the tone did not come through (RMS " << rms << ")";
}
} // namespace
