#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vandrel
{
// The two typefaces compiled into the plug-in, made from their embedded font files. Each call
// makes a new typeface object; the look-and-feel classes and display components keep theirs.
juce::Typeface::Ptr createSansTypeface(); // Inter Bold
juce::Typeface::Ptr createMonoTypeface(); // Noto Sans Mono Bold
} // namespace vandrel
