#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vandrel::artwork
{
// Writes review pictures of the artwork in `pictures` into `outputFolder`: a mock-up of the editor
// (the background at half size with knobs, solo lamps, Mid/Side buttons, read-outs and a stand-in
// meter at the editor's bounds, once at 1x and once at 2x), knob frames 0, 64 and 128 of both
// strips, the four lamps, and the background as PNG.
bool writePreview (const juce::File& pictures, const juce::File& monoFontFile, const juce::File& outputFolder);
} // namespace vandrel::artwork
