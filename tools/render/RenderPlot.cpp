/*
 * Draws the render summary image: a title, then three stacked panels (short-term loudness, gain on
 * the whole output, and net gain per band) with legends to their right and one shared time axis
 * underneath. PlotLayout::forTimeline first works out the time scale and each panel's value range
 * from the timeline. Painter then draws panels, grid lines, traces and legend rows into a
 * fixed-size ARGB image, in that order, so the traces sit on top of the grid. Ranges are rounded
 * to readable steps by stepFor, and values outside a range are pinned to its edge by
 * PlotAxis::yFor.
 */
#include "RenderPlot.h"

#include "gui/EmbeddedFonts.h"
#include "gui/ScrollMeter.h"

#include <cmath>

namespace vandrel::render
{
namespace
{
// Page layout, in pixels.
constexpr float plotLeft = 78.0f, plotRight = 960.0f;
constexpr float legendSwatchLeft = 975.0f, legendSwatchWidth = 30.0f, legendTextLeft = 1052.0f;
constexpr float legendRowHeight = 24.0f;
constexpr float captionHeight = 24.0f;

const juce::Rectangle<float> loudnessArea { plotLeft, 112.0f, plotRight - plotLeft, 290.0f };
const juce::Rectangle<float> pathGainArea { plotLeft, 442.0f, plotRight - plotLeft, 140.0f };
const juce::Rectangle<float> bandGainArea { plotLeft, 622.0f, plotRight - plotLeft, 230.0f };

// The smallest step of the list that divides `span` into at most `maximumSteps`.
double stepFor (double span, int maximumSteps, std::initializer_list<double> steps)
{
    // For a span of 20 with at most 8 steps from {3, 6, 12}, 20 / 3 ≈ 6.7 fits, so 3 is chosen.
    for (const auto step : steps)
        if (span / step <= maximumSteps)
            return step;
    // When no listed step fits, it uses a multiple of the largest step. A span of 100 with 8 steps
    // and largest 12 gives ceil(100 / 8 / 12) = 2, so 24.
    return *(steps.end() - 1) * std::ceil (span / maximumSteps / *(steps.end() - 1));
}

template <typename Visit>
void forEachFinite (const std::vector<float>& trace, Visit&& visit)
{
    // NaN and infinite points are skipped so they cannot stretch an axis.
    for (const auto value : trace)
        if (std::isfinite (value))
            visit (value);
}

// Loudness: whole 3 dB lines just beyond the values, at least 12 dB tall; at most 48 dB below the
// loudest point, so the quiet start of the 3 s window does not squash the rest.
PlotAxis loudnessAxis (const RenderTimeline& timeline)
{
    auto lowest = INFINITY, highest = -INFINITY;
    for (const auto* trace : { &timeline.inputShortTermLufs, &timeline.outputShortTermLufs })
        forEachFinite (*trace,
                       [&] (float value)
                       {
                           lowest = std::min (lowest, value);
                           highest = std::max (highest, value);
                       });

    PlotAxis axis;
    axis.area = loudnessArea;
    // With no finite loudness at all, it falls back to a fixed range from −60 to 0 LUFS.
    if (! std::isfinite (highest))
    {
        axis.lowest = -60.0f;
        axis.highest = 0.0f;
    }
    else
    {
        // The range always ends strictly beyond the data. A highest of −14.2 gives −12, an exact
        // −12 gives −9, and a lowest of −40.5 gives −42.
        axis.highest = 3.0f * (std::floor (highest / 3.0f) + 1.0f);
        axis.lowest = 3.0f * (std::ceil (lowest / 3.0f) - 1.0f);
        // Holds the span between 12 and 48 dB. With highest −12, the lowest is limited to the
        // range −60 to −24.
        axis.lowest = juce::jlimit (axis.highest - 48.0f, axis.highest - 12.0f, axis.lowest);
    }
    axis.tickStep = (float) stepFor (axis.highest - axis.lowest, 8, { 3.0, 6.0, 12.0 });
    return axis;
}

// Gains: symmetric about 0 dB, a little beyond the largest gain and at least `smallestExtentDb`.
PlotAxis gainAxis (const juce::Rectangle<float>& area,
                   std::initializer_list<const std::vector<float>*> traces,
                   float smallestExtentDb)
{
    auto largest = 0.0f;
    for (const auto* trace : traces)
        forEachFinite (*trace, [&] (float value) { largest = std::max (largest, std::abs (value)); });

    // Takes the first listed extent that is at least the minimum and at least 10% above the
    // largest gain. A largest gain of 4.2 dB needs 4.62, so the extent is 5.
    auto extent = smallestExtentDb;
    for (const auto candidate :
         { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 12.0f, 15.0f, 20.0f, 30.0f, 40.0f, 60.0f })
        if (candidate >= smallestExtentDb && candidate >= largest * 1.1f)
        {
            extent = candidate;
            break;
        }
    // Beyond 60 dB, the extent is simply 1.1 times the largest gain. With empty traces the largest
    // stays 0, so the minimum extent holds.
    extent = std::max (extent, largest * 1.1f);

    PlotAxis axis;
    axis.area = area;
    axis.lowest = -extent;
    axis.highest = extent;
    // About one line per 30 pixels.
    axis.tickStep = (float) stepFor (2.0 * extent,
                                     std::max (2, (int) (area.getHeight() / 30.0f)),
                                     { 0.25, 0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 20.0 });
    return axis;
}

juce::String tickText (double value, double step)
{
    // Gives 0 decimals for steps of 1 or more, 1 for steps from 0.5, and 2 below that.
    const auto decimals = step >= 1.0 ? 0 : step >= 0.5 ? 1 : 2;
    // Stops values that are tiny because of floating-point rounding from being printed as a
    // negative zero.
    if (std::abs (value) < 1.0e-9)
        value = 0.0;
    auto text = juce::String (value, decimals);
    // A real minus sign, and a plus on gains above 0 dB.
    return value < 0.0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + text.substring (1) : text;
}

// Draws with references to the graphics, layout and timeline it is given, so it must not outlive
// them.
class Painter
{
public:
    Painter (juce::Graphics& graphics, const PlotLayout& plotLayout, const RenderTimeline& plotTimeline)
        : g (graphics)
        , layout (plotLayout)
        , timeline (plotTimeline)
    {
    }

    void title (const PlotLabels& labels)
    {
        g.setColour (juce::Colour (plotStyle::title));
        g.setFont (plotStyle::font (22.0f));
        g.drawText (labels.inputName + " through Vandrel",
                    juce::Rectangle<float> (plotLeft, 14.0f, 900.0f, 30.0f),
                    juce::Justification::centredLeft);

        g.setColour (juce::Colour (plotStyle::text));
        g.setFont (plotStyle::font (15.0f));
        g.drawText ("settings: "
                        + (labels.changedSettings.isEmpty() ? juce::String ("defaults") : labels.changedSettings),
                    juce::Rectangle<float> (plotLeft, 46.0f, 1100.0f, 22.0f),
                    juce::Justification::centredLeft);
    }

    void panel (const PlotAxis& axis, const juce::String& caption)
    {
        g.setColour (juce::Colour (plotStyle::panel));
        g.fillRect (axis.area);

        g.setFont (plotStyle::font (15.0f));
        g.setColour (juce::Colour (plotStyle::title));
        g.drawText (caption,
                    axis.area.withY (axis.area.getY() - captionHeight).withHeight (captionHeight - 4.0f),
                    juce::Justification::bottomLeft);

        // Value lines and their labels.
        g.setFont (plotStyle::font (13.0f));
        // The small tolerance keeps a lowest that is already a multiple of the step from being
        // rounded up past itself by float error. The loop's tolerance likewise keeps the top line.
        const auto firstTick = std::ceil (axis.lowest / axis.tickStep - 1.0e-4f) * axis.tickStep;
        for (auto value = firstTick; value <= axis.highest + axis.tickStep * 1.0e-3f; value += axis.tickStep)
        {
            const auto y = axis.yFor (value);
            // The 0 line is drawn brighter than the other grid lines.
            g.setColour (juce::Colour (plotStyle::grid).brighter (std::abs (value) < 1.0e-4f ? 0.6f : 0.0f));
            g.drawHorizontalLine (juce::roundToInt (y), axis.area.getX(), axis.area.getRight());
            g.setColour (juce::Colour (plotStyle::text));
            g.drawText (tickText (value, axis.tickStep),
                        juce::Rectangle<float> (0.0f, y - 9.0f, plotLeft - 8.0f, 18.0f),
                        juce::Justification::centredRight);
        }

        // Time lines.
        g.setColour (juce::Colour (plotStyle::grid));
        // Vertical lines start at the first tick and stop before the end, so none is drawn on the
        // panel's left or right edge.
        for (auto t = layout.timeTickSeconds; t < layout.durationSeconds; t += layout.timeTickSeconds)
            g.drawVerticalLine (juce::roundToInt (layout.xFor (t)), axis.area.getY(), axis.area.getBottom());
    }

    void timeAxis()
    {
        g.setFont (plotStyle::font (13.0f));
        g.setColour (juce::Colour (plotStyle::text));
        const auto y = bandGainArea.getBottom() + 4.0f;
        // Labels include both 0 and the end time. They are placed under the lowest panel, which
        // serves all three panels.
        for (auto t = 0.0; t <= layout.durationSeconds + 1.0e-9; t += layout.timeTickSeconds)
            g.drawText (tickText (t, layout.timeTickSeconds),
                        juce::Rectangle<float> (layout.xFor (t) - 40.0f, y, 80.0f, 18.0f),
                        juce::Justification::centred);
        g.drawText ("time, s",
                    juce::Rectangle<float> (plotLeft, y + 20.0f, plotRight - plotLeft, 18.0f),
                    juce::Justification::centred);
    }

    void trace (const PlotAxis& axis, const std::vector<float>& values, juce::Colour colour, bool dashed)
    {
        if (values.empty())
            return;

        juce::Path path;
        // Values are paired with timeline times by index, and drawing stops at the shorter of the
        // two lists.
        for (size_t k = 0; k < values.size() && k < timeline.seconds.size(); ++k)
        {
            const auto point = juce::Point<float> (layout.xFor (timeline.seconds[k]), axis.yFor (values[k]));
            if (k == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        // The clip is restored when this scope ends, so only this trace is confined to its panel.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (axis.area.toNearestInt());
        g.setColour (colour);

        const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved);
        if (dashed)
        {
            const float pattern[] = { 7.0f, 4.0f };
            juce::Path dashes;
            // Dashes are 7 pixels drawn and 4 skipped.
            stroke.createDashedStroke (dashes, path, pattern, 2);
            g.fillPath (dashes);
        }
        else
            g.strokePath (path, stroke);
    }

    // A legend row: one or two line swatches, then the text.
    void legendRow (float y, juce::Colour colour, const juce::String& text, std::optional<juce::Colour> dashedColour)
    {
        const auto middle = y + legendRowHeight * 0.5f;
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (legendSwatchLeft, middle - 1.0f, legendSwatchWidth, 2.0f));
        if (dashedColour.has_value())
        {
            g.setColour (*dashedColour);
            // Short dashes of 7 pixels every 11 pixels fill the gap before the text, mirroring the
            // dashed second-channel trace.
            for (auto x = legendSwatchLeft + legendSwatchWidth + 8.0f; x < legendTextLeft - 10.0f; x += 11.0f)
                g.fillRect (juce::Rectangle<float> (x, middle - 0.8f, 7.0f, 1.6f));
        }

        g.setColour (juce::Colour (plotStyle::text));
        g.setFont (plotStyle::font (plotStyle::legendFontHeight));
        g.drawText (text, legendTextArea (y), juce::Justification::centredLeft);
    }

    // It is static so that forTimeline records the same rectangles that legendRow draws the text
    // in.
    static juce::Rectangle<float> legendTextArea (float y)
    {
        return { legendTextLeft, y, (float) PlotLayout::width - legendTextLeft - 8.0f, legendRowHeight };
    }

private:
    juce::Graphics& g;
    const PlotLayout& layout;
    const RenderTimeline& timeline;
};

// Band legend rows are stacked downward from the top of the band panel.
float bandLegendTop (int band) { return bandGainArea.getY() + 4.0f + (float) band * legendRowHeight; }
} // namespace

float PlotAxis::yFor (float value) const noexcept
{
    // NaN and −∞ fall to the bottom edge and +∞ to the top edge. Finite values are clamped, and
    // the range maps to the area upside down because y grows downward.
    if (! std::isfinite (value))
        value = value > 0.0f ? highest : lowest;
    const auto clamped = juce::jlimit (lowest, highest, value);
    return juce::jmap (clamped, lowest, highest, area.getBottom(), area.getY());
}

float PlotLayout::xFor (double seconds) const noexcept
{
    return (float) juce::jmap (seconds, 0.0, durationSeconds, (double) plotLeft, (double) plotRight);
}

PlotLayout PlotLayout::forTimeline (const RenderTimeline& timeline)
{
    PlotLayout layout;
    // An empty timeline gets 1 s, and anything shorter than 0.1 s is raised to it. This keeps
    // xFor's mapping range from being zero.
    layout.durationSeconds = timeline.seconds.empty() ? 1.0 : std::max (timeline.seconds.back(), 0.1);
    // A 45 s render gets 5 s ticks, the first step giving at most 12 intervals (45 / 5 = 9).
    layout.timeTickSeconds =
        stepFor (layout.durationSeconds,
                 12,
                 { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 });

    layout.loudness = loudnessAxis (timeline);
    layout.pathGain = gainAxis (pathGainArea, { &timeline.pathGainDb }, 1.0f);

    // The band traces of all channels are flattened in channel order.
    std::vector<const std::vector<float>*> bands;
    for (const auto& channel : timeline.bandNetGainDb)
        for (const auto& band : channel)
            bands.push_back (&band);
    // This indexes the first eight flattened traces, so the timeline must hold at least eight. The
    // range covers the second channel's traces even when they are not drawn.
    layout.bandGain = gainAxis (bandGainArea,
                                { bands[0], bands[1], bands[2], bands[3], bands[4], bands[5], bands[6], bands[7] },
                                3.0f);

    for (int band = 0; band < numBandLegendEntries; ++band)
        layout.bandLegendText[(size_t) band] = Painter::legendTextArea (bandLegendTop (band));
    return layout;
}

namespace plotStyle
{
juce::Colour bandColour (int channel, int band)
{
    // Reads the colour table at numBands × channel + band and forces full opacity.
    return juce::Colour (ScrollMeter::bandColours[ScrollMeter::numBands * channel + band])
        .withAlpha ((juce::uint8) 0xff);
}

juce::String bandLegendLabel (int band)
{
    static const char* const labels[] = { "below 73 Hz",
                                          "73\xe2\x80\x93"
                                          "117 Hz",
                                          "117\xe2\x80\x93"
                                          "191 Hz",
                                          "191\xe2\x80\x93"
                                          "318 Hz" };
    // The band is clamped to the four labels, and the literals are read as UTF-8.
    return juce::String (juce::CharPointer_UTF8 (labels[juce::jlimit (0, 3, band)]));
}

juce::Font font (float height)
{
    // The typeface is created on the first call and shared by every later font.
    static const auto typeface = createSansTypeface();
    return juce::Font (typeface).withHeight (height);
}
} // namespace plotStyle

juce::Image drawRenderPlot (const RenderTimeline& timeline, const PlotLabels& labels)
{
    const auto layout = PlotLayout::forTimeline (timeline);
    // The image starts cleared to transparent and is then filled with the background colour.
    juce::Image image (juce::Image::ARGB, PlotLayout::width, PlotLayout::height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (plotStyle::background));

    Painter painter (g, layout, timeline);
    painter.title (labels);

    painter.panel (layout.loudness, "Short-term loudness (3 s window, filling during the first 3 s), LUFS");
    painter.trace (layout.loudness, timeline.inputShortTermLufs, juce::Colour (plotStyle::inputLoudness), false);
    painter.trace (layout.loudness, timeline.outputShortTermLufs, juce::Colour (plotStyle::outputLoudness), false);
    painter.legendRow (loudnessArea.getY() + 4.0f, juce::Colour (plotStyle::inputLoudness), "input", std::nullopt);
    painter.legendRow (loudnessArea.getY() + 4.0f + legendRowHeight,
                       juce::Colour (plotStyle::outputLoudness),
                       "output",
                       std::nullopt);

    painter.panel (layout.pathGain, "Loudness match: the gain on the whole output, dB");
    painter.trace (layout.pathGain, timeline.pathGainDb, juce::Colour (plotStyle::pathGain), false);
    painter.legendRow (pathGainArea.getY() + 4.0f, juce::Colour (plotStyle::pathGain), "all frequencies", std::nullopt);

    // With more than one channel, the second channel's band traces are drawn dashed, and its
    // colour is added to each legend row.
    const auto stereo = labels.numChannels > 1;
    painter.panel (
        layout.bandGain,
        stereo ? juce::String ("Band net gain (make-up minus compression and gating), dB; mid solid, side dashed")
               : juce::String ("Band net gain (make-up minus compression and gating), dB"));
    for (int channel = 0; channel < (stereo ? 2 : 1); ++channel)
        for (int band = 0; band < ProcessorGains::numBands; ++band)
            painter.trace (layout.bandGain,
                           timeline.bandNetGainDb[(size_t) channel][(size_t) band],
                           plotStyle::bandColour (channel, band),
                           channel == 1);

    for (int band = 0; band < ProcessorGains::numBands; ++band)
        painter.legendRow (bandLegendTop (band),
                           plotStyle::bandColour (0, band),
                           plotStyle::bandLegendLabel (band),
                           stereo ? std::optional<juce::Colour> (plotStyle::bandColour (1, band)) : std::nullopt);

    // The time labels are drawn last, below the band panel.
    painter.timeAxis();
    return image;
}
} // namespace vandrel::render
