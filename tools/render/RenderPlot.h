#pragma once

#include "BlockMeasurer.h"

#include <juce_graphics/juce_graphics.h>

namespace vandrel::render
{
// What the picture is of: the input's name, the settings that differ from the defaults ("" for none),
// and the channel count (a mono file has no side bands).
struct PlotLabels
{
    juce::String inputName;
    juce::String changedSettings;
    int numChannels = 2;
};

// A value axis of one panel: the values at its bottom and top edge, mapped linearly between them.
struct PlotAxis
{
    juce::Rectangle<float> area;
    float lowest = 0.0f, highest = 1.0f;
    float tickStep = 1.0f;

    // The vertical pixel position of a value, held inside the panel (silence sits on the bottom edge).
    float yFor (float value) const noexcept;
};

// Where everything lies in the picture, and the scales, for a timeline. The tests use it to find
// the traces.
struct PlotLayout
{
    static constexpr int width = 1200, height = 900;
    static constexpr int numBandLegendEntries = 4;

    PlotAxis loudness, pathGain, bandGain;
    double durationSeconds = 1.0;
    double timeTickSeconds = 1.0;
    std::array<juce::Rectangle<float>, numBandLegendEntries> bandLegendText; // "below 73 Hz" …

    static PlotLayout forTimeline (const RenderTimeline& timeline);

    // The horizontal pixel position of a time, the same in every panel.
    float xFor (double seconds) const noexcept;
};

// The look of the picture, shared with the tests.
namespace plotStyle
{
inline constexpr juce::uint32 background = 0xff15171b;
inline constexpr juce::uint32 panel = 0xff1e2128;
inline constexpr juce::uint32 grid = 0xff30353f;
inline constexpr juce::uint32 text = 0xffc4cad4;
inline constexpr juce::uint32 title = 0xffeef1f5;
inline constexpr juce::uint32 inputLoudness = 0xff8aa4c8;
inline constexpr juce::uint32 outputLoudness = 0xffffa64d;
inline constexpr juce::uint32 pathGain = 0xff5fd39a;
inline constexpr float legendFontHeight = 15.0f;

// The editor meter's colour of a band, opaque.
juce::Colour bandColour (int channel, int band);

// The band names of the legend, lowest first: "below 73 Hz", "73–117 Hz", …
juce::String bandLegendLabel (int band);

juce::Font font (float height);
} // namespace plotStyle

// Draws what a render did over time: short-term loudness of input and output, the loudness match's
// gain over the whole output, and each band's net gain (mid solid, side dashed, in the editor meter's
// colours), over a time axis in seconds, with the file's name and the changed settings as title.
juce::Image drawRenderPlot (const RenderTimeline& timeline, const PlotLabels& labels);
} // namespace vandrel::render
