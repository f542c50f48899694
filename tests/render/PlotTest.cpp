#include "RenderPlot.h"
#include "RenderTestSupport.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

// --plot: the picture of what a render did, checked where it can be checked exactly: its size, each
// trace at the height its values give it, in its colour, and the legend's text.
namespace
{
using namespace vandrel::render;

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The rows of one column inside `area` whose pixel has the trace's colour.
std::vector<int> rowsOfColour (const juce::Image& image, int x, const juce::Rectangle<float>& area, juce::Colour colour)
{
    std::vector<int> rows;
    for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
        if (near (image.getPixelAt (x, y), colour, 6))
            rows.push_back (y);
    return rows;
}

// The trace is drawn in its colour at the height of `value` at each of the times, and nowhere else in
// those columns. A dashed trace has gaps, so it needs to show in only some of a few columns near each.
::testing::AssertionResult traceAt (const juce::Image& image,
                                    const PlotLayout& layout,
                                    const PlotAxis& axis,
                                    juce::Colour colour,
                                    float value,
                                    bool dashed,
                                    std::initializer_list<double> times = { 2.0, 5.0, 8.5 })
{
    const auto expectedY = axis.yFor (value);
    for (const auto seconds : times)
    {
        int columnsWithTrace = 0;
        for (int dx = 0; dx < (dashed ? 12 : 1); ++dx)
        {
            const auto x = juce::roundToInt (layout.xFor (seconds)) + dx;
            const auto rows = rowsOfColour (image, x, axis.area, colour);
            for (const auto row : rows)
                if (std::abs ((float) row + 0.5f - expectedY) > 2.5f)
                    return ::testing::AssertionFailure() << "at " << seconds << " s the trace shows at row " << row
                                                         << ", expected around " << expectedY;
            columnsWithTrace += rows.empty() ? 0 : 1;
        }
        if (columnsWithTrace == 0)
            return ::testing::AssertionFailure() << "no trace at " << seconds << " s around row " << expectedY;
    }
    return ::testing::AssertionSuccess();
}

RenderTimeline
constantTimeline (double seconds, float inputLufs, float outputLufs, float pathGainDb, float bandsDb[2][4])
{
    RenderTimeline timeline;
    const auto points = (size_t) std::llround (seconds / RenderTimeline::stepSeconds);
    for (size_t k = 0; k < points; ++k)
        timeline.seconds.push_back ((double) (k + 1) * RenderTimeline::stepSeconds);
    timeline.inputShortTermLufs.assign (points, inputLufs);
    timeline.outputShortTermLufs.assign (points, outputLufs);
    timeline.pathGainDb.assign (points, pathGainDb);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t band = 0; band < 4; ++band)
            timeline.bandNetGainDb[ch][band].assign (points, bandsDb[ch][band]);
    return timeline;
}

TEST (Plot, DrawsEveryTraceWhereItsValueLiesInItsColour)
{
    float bands[2][4] = { { -4.0f, -2.0f, 1.0f, 3.0f }, { -3.0f, -1.0f, 2.0f, 4.0f } };
    const auto timeline = constantTimeline (10.0, -24.0f, -18.0f, 1.5f, bands);
    const auto image = drawRenderPlot (timeline, { "bass.wav", "compA 60%", 2 });
    const auto layout = PlotLayout::forTimeline (timeline);

    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (PlotLayout::width, PlotLayout::height));

    EXPECT_TRUE (traceAt (image, layout, layout.loudness, juce::Colour (plotStyle::inputLoudness), -24.0f, false));
    EXPECT_TRUE (traceAt (image, layout, layout.loudness, juce::Colour (plotStyle::outputLoudness), -18.0f, false));
    EXPECT_TRUE (traceAt (image, layout, layout.pathGain, juce::Colour (plotStyle::pathGain), 1.5f, false));

    for (int channel = 0; channel < 2; ++channel)
        for (int band = 0; band < 4; ++band)
        {
            SCOPED_TRACE ((channel == 0 ? "mid band " : "side band ") + std::to_string (band));
            EXPECT_TRUE (traceAt (image,
                                  layout,
                                  layout.bandGain,
                                  plotStyle::bandColour (channel, band),
                                  bands[channel][band],
                                  channel == 1));
        }
}

// The legend names the bands by their frequencies: the plot's pixels where the legend's text goes are
// those of the text drawn alone.
TEST (Plot, LegendNamesTheBandsByTheirFrequencies)
{
    float bands[2][4] = {};
    const auto timeline = constantTimeline (3.0, -20.0f, -20.0f, 0.0f, bands);
    const auto image = drawRenderPlot (timeline, { "in.wav", "", 2 });
    const auto layout = PlotLayout::forTimeline (timeline);

    const char* const expected[] = { "below 73 Hz",
                                     "73\xe2\x80\x93"
                                     "117 Hz",
                                     "117\xe2\x80\x93"
                                     "191 Hz",
                                     "191\xe2\x80\x93"
                                     "318 Hz" };
    for (int band = 0; band < 4; ++band)
    {
        const auto area = layout.bandLegendText[(size_t) band];
        const auto text = juce::String (juce::CharPointer_UTF8 (expected[band]));
        SCOPED_TRACE (text);
        EXPECT_EQ (plotStyle::bandLegendLabel (band), text);

        juce::Image alone (juce::Image::ARGB, PlotLayout::width, PlotLayout::height, true);
        {
            juce::Graphics g (alone);
            g.fillAll (juce::Colour (plotStyle::background));
            g.setColour (juce::Colour (plotStyle::text));
            g.setFont (plotStyle::font (plotStyle::legendFontHeight));
            g.drawText (text, area, juce::Justification::centredLeft);
        }

        int inkPixels = 0, differing = 0;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
            for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
            {
                const auto pixel = alone.getPixelAt (x, y);
                inkPixels += pixel != juce::Colour (plotStyle::background) ? 1 : 0;
                differing += pixel != image.getPixelAt (x, y) ? 1 : 0;
            }
        EXPECT_GT (inkPixels, 50);
        EXPECT_EQ (differing, 0);
    }
}

// Through the tool, a case whose traces are known: a steady tone with both mixes at zero and the
// (mono) channel switched off, so the output is the input, the loudness match stays at 0 dB, and the
// loudness after the first 3 s is the integrated loudness the report gives.
TEST (Plot, ToolDrawsTheRenderItDid)
{
    vandrel::test::TemporaryFolder folder;
    constexpr double sampleRate = 48000.0;
    const auto tone = vandrel::test::makeSine (1, (int) (10.0 * sampleRate), sampleRate, 997.0, 0.25f);
    vandrel::test::writeAudioFile (folder / "tone.wav", tone, sampleRate);

    const auto run = vandrel::test::runTool ({ "tone.wav",
                                               "out.wav",
                                               "--set",
                                               "compmix=0",
                                               "--set",
                                               "satmix=0",
                                               "--set",
                                               "midon=0",
                                               "--plot",
                                               "plot.png",
                                               "--report",
                                               "report.json" },
                                             folder.getFile());
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("plot: plot.png")) << run.out;

    const auto image = juce::ImageFileFormat::loadFrom (folder / "plot.png");
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (PlotLayout::width, PlotLayout::height));

    // The scales come from the timeline: the same one, measured here from the same samples.
    BlockMeasurer measurer (1, sampleRate, true);
    measurer.addInput (tone, 0, tone.getNumSamples());
    measurer.addOutput (tone, 0, tone.getNumSamples());
    measurer.addGains ({}, tone.getNumSamples());
    const auto layout = PlotLayout::forTimeline (measurer.finish().timeline);

    juce::var report;
    ASSERT_TRUE (juce::JSON::parse ((folder / "report.json").loadFileAsString(), report).wasOk());
    const auto loudness = (float) (double) report["files"][0]["loudness"]["output"]["integratedLufs"];

    // The 3 s window is full from 3 s on.
    EXPECT_TRUE (traceAt (image,
                          layout,
                          layout.loudness,
                          juce::Colour (plotStyle::outputLoudness),
                          loudness,
                          false,
                          { 3.5, 6.0, 9.5 }));
    EXPECT_TRUE (traceAt (image, layout, layout.pathGain, juce::Colour (plotStyle::pathGain), 0.0f, false));
}
} // namespace
