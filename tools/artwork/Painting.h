#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Small drawing helpers shared by the artwork generator's pictures.
namespace vandrel::artwork
{
// The colours every picture takes its lighting and accents from, so knobs, panel and lamps read as
// one piece of hardware lit from above.
namespace palette
{
const juce::Colour panelTop { 0xff2a2d33 };
const juce::Colour panelBottom { 0xff1b1d21 };
const juce::Colour caption { 0xffc3c9d2 };
const juce::Colour captionDim { 0xff8a919c };
const juce::Colour engraveDark { 0xff08090a };
const juce::Colour engraveLight { 0x1effffff };
const juce::Colour accent { 0xff3fd4ff };     // knob value arcs, lit scale ticks
const juce::Colour accentDeep { 0xff1a8cff }; // the start of the arc, deeper blue
const juce::Colour midAccent { 0xffe600b2 };  // the Mid button's colour, reused in the mark
const juce::Colour sideAccent { 0xff00b2ff }; // the Side button's colour
const juce::Colour lampRed { 0xffff3526 };
} // namespace palette

// Averages factor × factor blocks of a premultiplied ARGB picture into one pixel. Drawing large and
// averaging down gives the smooth edges and hair-thin lines the renderer's own anti-aliasing
// cannot.
juce::Image downsample (const juce::Image& source, int factor);

// Paints into a picture `oversampling` times the size, with the Graphics scaled so that `paint`
// works in output pixels, then averages it down.
juce::Image
renderOversampled (int width, int height, int oversampling, const std::function<void (juce::Graphics&)>& paint);

// Calls `shade` for every pixel of an ARGB picture with the pixel's centre and stores the colour
// it returns (non-premultiplied), for surfaces the vector renderer cannot describe (brushed metal,
// knurling, grain).
void shadePixels (juce::Image& image, const std::function<juce::Colour (float x, float y)>& shade);

// A typeface made from the Inter Bold file the build embeds, loaded once.
juce::Typeface::Ptr captionTypeface();
void setCaptionTypefaceFile (const juce::File& fontFile);

// Printed caption text with a faint shadow one pixel below (the light comes from above).
void drawCaption (juce::Graphics& g,
                  const juce::String& text,
                  juce::Rectangle<float> area,
                  juce::Justification justification,
                  float fontHeight,
                  juce::Colour colour,
                  float tracking = 0.08f);

// Smooth value noise on a grid, deterministic for a given seed (for grain and brushing).
class ValueNoise
{
public:
    explicit ValueNoise (int seed, int size = 256);
    float at (float x) const;          // 1-D, roughly -1 … 1
    float at (float x, float y) const; // 2-D, roughly -1 … 1

private:
    int size;
    std::vector<float> values;
    float lattice (int x, int y) const;
};
} // namespace vandrel::artwork
