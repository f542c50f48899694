/*
 * Thin wrappers over JUCE's hosting API for tests. One loads a plug-in instance the way a host
 * would, and the other pumps the message loop for a given time.
 */
#include "support/PluginHosting.h"

namespace vandrel::test
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format,
                                                       const juce::String& fileOrIdentifier,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& errorMessage)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, fileOrIdentifier);

    // An unreadable or unknown file yields no descriptions, and the caller gets null with a
    // message.
    if (descriptions.isEmpty())
    {
        errorMessage = "no plug-in found in " + fileOrIdentifier;
        return nullptr;
    }

    // Only the first description is used, so a bundle holding several plug-in types always loads
    // its first.
    return format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, errorMessage);
}

void runMessageLoop (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
} // namespace vandrel::test
