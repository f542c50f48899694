/*
 * Provides two steps used after processing: snapshotEditor draws the processor's editor into an
 * image once the message loop has run, and writePng stores such an image, replacing whatever the
 * file held.
 */
#include "EditorSnapshot.h"

#include "core/VandrelAudioProcessor.h"

namespace vandrel::render
{
juce::Image snapshotEditor (juce::AudioProcessor& processor, int settleMilliseconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* vandrel = dynamic_cast<VandrelAudioProcessor*> (&processor))
        vandrel->editorResetPending.store (0, std::memory_order_relaxed);

    // The editor is owned here and deleted on return, after its image is drawn.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return {};

    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMilliseconds);

    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    return image;
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return juce::Result::fail ("there is no picture to write");

    juce::FileOutputStream stream (file);
    if (stream.failedToOpen())
        return juce::Result::fail (stream.getStatus().getErrorMessage());

    // FileOutputStream opens an existing file at its end. Seeking to the start and truncating
    // makes the write replace the file instead of appending to it.
    stream.setPosition (0);
    stream.truncate();

    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return juce::Result::fail ("the PNG encoder failed");

    stream.flush();
    // The status after the flush reports any write error the encoder's writes left.
    return stream.getStatus();
}
} // namespace vandrel::render
