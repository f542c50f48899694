/*
 * Loads the built VST3 and LV2 bundles through JUCE's hosting classes and drives them as a host
 * would. prepareStereo sets a stereo layout and prepares the instance, then processThrough feeds a
 * buffer through it in blocks. A failed load returns null and leaves its reason in the error
 * string. The format objects are function-local statics, so each one, and the LV2 folder scan, is
 * made once per process and shared by every later load.
 */
#include "HostedVandrel.h"

namespace vandrel::test
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate, int blockSize, juce::String& error)
{
    // The binary sits in Vandrel.vst3/Contents/<architecture>/; the host is given the bundle.
    static juce::VST3PluginFormat format;
    // Two steps up from the architecture folder pass through Contents and reach the .vst3 bundle.
    const auto bundle = juce::File (VANDREL_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    return loadPlugin (format, bundle.getFullPathName(), sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate, int blockSize, juce::String& error)
{
    // LV2 plug-ins are found by URI once the folder holding the bundle has been scanned.
    static juce::LV2PluginFormat format;
    // Being static, the scan runs only on the first call, and every later call reuses its URI
    // list.
    static const auto scanned = format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (VANDREL_LV2_PATH).getParentDirectory().getFullPathName()),
        false,
        false);
    if (! scanned.contains ("urn:vandrel:vandrel"))
    {
        error = "the LV2 bundle was not found: " + scanned.joinIntoString (", ");
        return nullptr;
    }
    return loadPlugin (format, "urn:vandrel:vandrel", sampleRate, blockSize, error);
}

void prepareStereo (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    runMessageLoop (200);
}

juce::AudioBuffer<float>
processThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize)
{
    // Processing happens in place on this copy, so the caller's buffer is left unchanged.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The block borrows output's channel pointers offset by start, so no samples are copied.
        // The last block is shorter when the length is not a multiple of blockSize: 1000 samples
        // at 512 give blocks of 512 and 488.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(),
                                        output.getNumChannels(),
                                        start,
                                        std::min (blockSize, output.getNumSamples() - start));
        plugin.processBlock (block, midi);
    }
    return output;
}
} // namespace vandrel::test
