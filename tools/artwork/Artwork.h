#pragma once

#include <juce_graphics/juce_graphics.h>

// The plug-in's pictures, drawn from code. Sizes and layouts are what the look-and-feel classes
// and the editor expect: knob strips of square frames stacked top to bottom, a 12 : 7 background
// at twice the editor's size, LED pictures, and the meter's glass texture.
namespace vandrel::artwork
{
constexpr int knobFrameCount = 129;

// One knob picture at `value` 0 … 1 (0 = fully left, 1 = fully right), `frameSize` pixels square.
juce::Image renderKnobFrame (int frameSize, float value);

// `knobFrameCount` frames of renderKnobFrame stacked top to bottom; frame i shows value i / 128.
juce::Image renderKnobStrip (int frameSize);

// The editor's 1200 × 700 panel with every caption; `versionText` is printed under the name.
juce::Image renderBackground (const juce::String& versionText);

// A dark lamp panel with a round lamp at its right end, unlit or glowing red. `textSpace` leaves
// the left part of the panel empty for a button's letter.
juce::Image renderLed (int width, int height, bool lit, bool textSpace);

// The meter's faint pastel glass (341 × 341).
juce::Image renderMeterGradient();

// Vandrel's mark: a V whose arms are the two signals it works on, mid and side, in the colours of
// their buttons, inside a dark badge. The panel shows it beside the name; laid out for 26 units.
void drawMark (juce::Graphics& g, juce::Rectangle<float> area);

// The Standalone app's icon: the mark alone, `size` pixels square on a transparent ground, for the
// desktop's menus and docks.
juce::Image renderAppIcon (int size);
} // namespace vandrel::artwork
