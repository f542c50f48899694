#include "BlockMeasurer.h"
#include "MeasuringThread.h"
#include "RenderLoop.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

// The measuring of a render, beside it on a thread of its own or inside it: the same figures either
// way, a timeline that follows libebur128's short-term loudness, and the processor's gains over time.
namespace
{
using namespace vandrel::render;

// Low sine and noise whose level steps every 1.3 s, so loudness, range and gains all move.
juce::AudioBuffer<float> steppedProgram (int channels, double sampleRate, double seconds)
{
    const auto numSamples = (int) (seconds * sampleRate);
    auto signal = vandrel::test::makeSine (channels, numSamples, sampleRate, 55.0, 0.4f);
    const auto noise = vandrel::test::makeNoise (channels, numSamples, 0.2f, 5);
    for (int ch = 0; ch < channels; ++ch)
        signal.addFrom (ch, 0, noise, ch, 0, numSamples);

    const auto stepSamples = (int) (1.3 * sampleRate);
    for (int start = 0, step = 0; start < numSamples; start += stepSamples, ++step)
        signal.applyGain (start, std::min (stepSamples, numSamples - start), step % 2 == 0 ? 1.0f : 0.2f);
    return signal;
}

enum class Place
{
    inside,
    beside
};

RenderMeasurements measureRender (const juce::AudioBuffer<float>& input,
                                  double sampleRate,
                                  int blockSize,
                                  Place place,
                                  const std::vector<ParameterSetting>& settings = {})
{
    ProcessorSession session (input.getNumChannels(), sampleRate, blockSize, settings);
    BufferSource source (input, sampleRate);
    BufferSink sink (input.getNumChannels(), input.getNumSamples());

    std::unique_ptr<Measuring> measuring;
    if (place == Place::beside)
        measuring = std::make_unique<MeasuringThread> (input.getNumChannels(), blockSize, sampleRate, true);
    else
        measuring = std::make_unique<InlineMeasuring> (input.getNumChannels(), sampleRate, true);

    RenderLoopOptions options;
    options.observer = measuring.get();
    EXPECT_EQ (renderThroughProcessor (session, source, sink, options), RenderLoopStatus::complete);
    return measuring->finish();
}

void expectSameFigures (const LoudnessFigures& expected, const LoudnessFigures& actual)
{
    EXPECT_EQ (expected.integratedLufs, actual.integratedLufs);
    EXPECT_EQ (expected.rangeLu, actual.rangeLu);
    EXPECT_EQ (expected.truePeakDb, actual.truePeakDb);
    EXPECT_EQ (expected.channelTruePeakDb, actual.channelTruePeakDb);
}

struct Format
{
    int channels;
    double sampleRate;
    int blockSize;
};

void PrintTo (const Format& format, std::ostream* stream)
{
    *stream << format.channels << " channels at " << format.sampleRate << " Hz in blocks of " << format.blockSize;
}

class MeasuringPlaces : public ::testing::TestWithParam<Format>
{
};

// The thread gets copies of the very blocks the render loop hands over, in the same order, so
// nothing may differ by a single bit.
TEST_P (MeasuringPlaces, BesideTheRenderGivesExactlyWhatMeasuringInsideItGives)
{
    const auto format = GetParam();
    const auto input = steppedProgram (format.channels, format.sampleRate, 6.7);

    const auto inside = measureRender (input, format.sampleRate, format.blockSize, Place::inside);
    const auto beside = measureRender (input, format.sampleRate, format.blockSize, Place::beside);

    expectSameFigures (inside.input, beside.input);
    expectSameFigures (inside.output, beside.output);
    EXPECT_TRUE (std::isfinite (beside.output.integratedLufs));
    EXPECT_EQ ((int) beside.output.channelTruePeakDb.size(), format.channels);

    const auto& a = inside.timeline;
    const auto& b = beside.timeline;
    EXPECT_EQ (a.seconds, b.seconds);
    EXPECT_EQ (a.inputShortTermLufs, b.inputShortTermLufs);
    EXPECT_EQ (a.outputShortTermLufs, b.outputShortTermLufs);
    EXPECT_EQ (a.pathGainDb, b.pathGainDb);
    EXPECT_EQ (a.bandNetGainDb, b.bandNetGainDb);

    // One point per 100 ms step, the last one at the end of the file.
    ASSERT_EQ (b.size(), 67u);
    EXPECT_DOUBLE_EQ (b.seconds.front(), 0.1);
    EXPECT_NEAR (b.seconds.back(), (double) input.getNumSamples() / format.sampleRate, 1.0e-12);
    EXPECT_EQ (b.pathGainDb.size(), b.size());
    for (int band = 0; band < 4; ++band)
    {
        EXPECT_EQ (b.bandNetGainDb[0][(size_t) band].size(), b.size());
        EXPECT_EQ (b.bandNetGainDb[1][(size_t) band].size(), format.channels == 2 ? b.size() : 0u);
    }
}

// Blocks much longer than a step leave steps in which no block ends; so do blocks shorter than the
// latency at the start.
INSTANTIATE_TEST_SUITE_P (Formats,
                          MeasuringPlaces,
                          ::testing::Values (Format { 2, 44100.0, 512 },
                                             Format { 1, 48000.0, 64 },
                                             Format { 2, 48000.0, 16384 }));

// The timeline's short-term loudness is made from 100 ms energies; it must read what libebur128's
// own 3 s window reads at the same moments.
TEST (BlockMeasurer, TimelineFollowsTheShortTermLoudnessOfLibebur128)
{
    constexpr double sampleRate = 44100.0;
    const auto signal = steppedProgram (2, sampleRate, 7.25);
    const auto step = (int) (sampleRate * RenderTimeline::stepSeconds);

    BlockMeasurer measurer (2, sampleRate, true);
    LoudnessAnalyser reference (2, sampleRate);
    std::vector<double> expected;

    // The measurer in uneven pieces, the reference step by step.
    for (int start = 0; start < signal.getNumSamples(); start += 3001)
    {
        const auto count = std::min (3001, signal.getNumSamples() - start);
        measurer.addInput (signal, start, count);
        measurer.addOutput (signal, start, count);
    }
    for (int start = 0; start < signal.getNumSamples(); start += step)
    {
        reference.addSamples (signal, start, std::min (step, signal.getNumSamples() - start));
        expected.push_back (reference.getShortTermLufs());
    }

    const auto timeline = measurer.finish().timeline;
    ASSERT_EQ (timeline.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
    {
        EXPECT_NEAR (timeline.inputShortTermLufs[k], expected[k], 0.01) << "point " << k;
        EXPECT_NEAR (timeline.outputShortTermLufs[k], expected[k], 0.01) << "point " << k;
    }
}

// With both mixes at zero the loudness match holds its gain at 0 dB, and with mid and side switched
// off no band is processed: every trace is flat, the path's at exactly 0 dB. At the defaults they move.
TEST (BlockMeasurer, TimelineCarriesTheGainsTheProcessorApplied)
{
    constexpr double sampleRate = 48000.0;
    const auto input = steppedProgram (2, sampleRate, 5.0);

    const auto still =
        measureRender (input,
                       sampleRate,
                       512,
                       Place::inside,
                       { { "compmix", 0.0f }, { "satmix", 0.0f }, { "midon", 0.0f }, { "sideon", 0.0f } })
            .timeline;
    for (const auto gain : still.pathGainDb)
        ASSERT_EQ (gain, 0.0f);
    for (const auto& channel : still.bandNetGainDb)
        for (const auto& band : channel)
            for (const auto gain : band)
                ASSERT_EQ (gain, band.front());

    const auto moving = measureRender (input, sampleRate, 512, Place::inside).timeline;
    const auto [lowestPath, highestPath] = std::minmax_element (moving.pathGainDb.begin(), moving.pathGainDb.end());
    EXPECT_GT (*highestPath - *lowestPath, 0.01f);
    EXPECT_GE (*lowestPath, -5.0f);
    EXPECT_LE (*highestPath, 5.0f);

    for (const auto& channel : moving.bandNetGainDb)
    {
        const auto& bandA = channel[0];
        const auto [lowest, highest] = std::minmax_element (bandA.begin(), bandA.end());
        EXPECT_GT (*highest - *lowest, 1.0f);
    }
}
} // namespace
