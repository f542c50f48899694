#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vandrel::render
{
// Opens the processor's editor offscreen (never on the desktop, so no display is needed), lets the
// message loop run for `settleMilliseconds` so its timer can carry the processor's final meter values
// into the displays, and draws it into an image. Must run on the message thread; returns an invalid
// image when the processor has no editor.
//
// The processor asks a freshly opened editor to put every control back to its reset values (after
// each full parameter refresh). A host opening the window after a render would see that happen; the
// picture is to show the settings the file was rendered with, so the request is withdrawn first.
juce::Image snapshotEditor (juce::AudioProcessor& processor, int settleMilliseconds = 250);

// Writes the image as PNG into `file`.
juce::Result writePng (const juce::Image& image, const juce::File& file);
} // namespace vandrel::render
