/*
 * Runs the processing loop in-process on generated buffers, once for each Format of the
 * parameterised suite. Each test builds its input with makeInput and renders it through render,
 * which connects a ProcessorSession, a BufferSource and a BufferSink. It then compares the sink's
 * samples with the input or with another render. Each Format's expected latency is checked against
 * the session and used to shift the streams when the raw, unaligned output is compared. A last
 * test, outside the suite, checks the progress counter and the status a refusing sink causes.
 */
#include "RenderLoop.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include "RenderTestSupport.h"

// The processing loop in-process, on buffers: the length, the latency alignment and the settings.
namespace
{
using namespace vandrel::render;
using vandrel::test::buffersEqual;

// One case of the suite; expectedLatency is both what the session must report and the shift the
// tests apply between aligned and raw output.
struct Format
{
    int channels;
    double sampleRate;
    int expectedLatency;
};

juce::AudioBuffer<float> makeInput (const Format& format, int numSamples)
{
    // A 70 Hz tone plus noise with a fixed seed, so every render of one format sees the same
    // samples and two renders can be compared sample by sample.
    auto input = vandrel::test::makeSine (format.channels, numSamples, format.sampleRate, 70.0, 0.3f);
    const auto noise = vandrel::test::makeNoise (format.channels, numSamples, 0.2f, 11);
    for (int ch = 0; ch < format.channels; ++ch)
        input.addFrom (ch, 0, noise, ch, 0, numSamples);
    return input;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input,
                                 double sampleRate,
                                 const std::vector<ParameterSetting>& settings,
                                 bool alignLatency = true,
                                 int blockSize = 512,
                                 int* latency = nullptr)
{
    // A fresh session for each render, so no processor state carries from one render into the
    // next.
    ProcessorSession session (input.getNumChannels(), sampleRate, blockSize, settings);
    if (latency != nullptr)
        *latency = session.getLatencySamples();

    BufferSource source (input, sampleRate);
    BufferSink sink (input.getNumChannels(), input.getNumSamples());
    RenderLoopOptions options;
    options.alignLatency = alignLatency;
    // Checked here rather than returned, so a loop that does not complete marks the test failed
    // while the caller still gets the sink's samples.
    EXPECT_EQ (renderThroughProcessor (session, source, sink, options), RenderLoopStatus::complete);
    return sink.getSamples();
}

// Lets gtest show a parameter by its channels and rate instead of its raw bytes.
void PrintTo (const Format& format, std::ostream* stream)
{
    *stream << format.channels << " channels at " << format.sampleRate << " Hz";
}

class RenderLoop : public ::testing::TestWithParam<Format>
{
};

TEST_P (RenderLoop, BypassGivesTheInputBackExactlyAtItsLength)
{
    // At 44100 Hz the input below is 66150 + 77 = 66227 samples: 129 whole blocks of 512 and 179
    // left over.
    const auto format = GetParam();
    // Not a whole number of blocks, and shorter than the latency's worth of blocks at the end.
    const auto input = makeInput (format, (int) (1.5 * format.sampleRate) + 77);

    int latency = 0;
    const auto output = render (input, format.sampleRate, { { "bypass", 1.0f } }, true, 512, &latency);
    EXPECT_EQ (latency, format.expectedLatency);
    EXPECT_TRUE (buffersEqual (input, output));
}

TEST_P (RenderLoop, KeepingTheLatencyGivesTheRawStreamDelayedByIt)
{
    const auto format = GetParam();
    const auto input = makeInput (format, (int) format.sampleRate);
    // With alignLatency off, the output keeps the input's length, so it begins with the latency's
    // worth of processor output and stops before the input's last expectedLatency samples come
    // out.
    const auto output = render (input, format.sampleRate, { { "bypass", 1.0f } }, false);

    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    juce::AudioBuffer<float> delayed (format.channels, input.getNumSamples());
    delayed.clear();
    // The expected stream is expectedLatency zeros followed by the input, cut short by as many
    // samples at its end.
    for (int ch = 0; ch < format.channels; ++ch)
        delayed.copyFrom (ch, format.expectedLatency, input, ch, 0, input.getNumSamples() - format.expectedLatency);
    EXPECT_TRUE (buffersEqual (delayed, output));
}

TEST_P (RenderLoop, SettingsChangeTheProcessedResult)
{
    const auto format = GetParam();
    const auto input = makeInput (format, (int) format.sampleRate);

    // An empty settings list renders at the plug-in's defaults.
    const auto defaults = render (input, format.sampleRate, {});
    const auto settings =
        render (input, format.sampleRate, { { "compA", 100.0f }, { "satA", 0.0f }, { "satmix", 100.0f } });

    EXPECT_EQ (defaults.getNumSamples(), input.getNumSamples());
    EXPECT_TRUE (vandrel::test::allFinite (defaults) && vandrel::test::allFinite (settings));
    EXPECT_FALSE (buffersEqual (input, defaults)) << "the plug-in left the signal untouched";
    EXPECT_FALSE (buffersEqual (defaults, settings)) << "the settings did not reach the processor";

    // The aligned output is the raw output moved by the latency, as far as both streams went through
    // the same blocks (the raw stream ends with a shorter block, whose gain ramp is shorter too).
    const auto raw = render (input, format.sampleRate, {}, false);
    // Integer division drops the partial last block. At 44100 Hz this gives 44100 / 512 = 86
    // blocks, or 44032 samples, so the aligned stream is compared up to 44032 − 1180 = 42852.
    const auto sharedBlocksEnd = input.getNumSamples() / 512 * 512;
    for (int ch = 0; ch < format.channels; ++ch)
        for (int i = 0; i < sharedBlocksEnd - format.expectedLatency; ++i)
            ASSERT_EQ (defaults.getSample (ch, i), raw.getSample (ch, i + format.expectedLatency)) << ch << ":" << i;
}

INSTANTIATE_TEST_SUITE_P (Formats,
                          RenderLoop,
                          ::testing::Values (Format { 1, 44100.0, 1180 },
                                             Format { 2, 44100.0, 1180 },
                                             Format { 1, 96000.0, 2570 },
                                             Format { 2, 96000.0, 2570 }),
                          [] (const auto& info) {
                              // Names each instance from its parameter, for example Stereo96000,
                              // since a Format carries no name of its own.
                              return (info.param.channels == 1 ? "Mono" : "Stereo")
                                     + std::to_string ((int) info.param.sampleRate);
                          });

TEST (RenderLoopProgress, CountsEveryInputSampleAndStopsOnAFailingSink)
{
    // 3000 samples at a block size of 256 make 11 whole blocks and one block of 184, so the
    // counter must include the partial block too.
    const auto input = vandrel::test::makeNoise (2, 3000, 0.5f, 3);
    ProcessorSession session (2, 44100.0, 256, {});
    BufferSource source (input, 44100.0);
    BufferSink sink (2, 3000);
    std::atomic<juce::int64> done { 0 };
    RenderLoopOptions options;
    options.samplesDone = &done;
    EXPECT_EQ (renderThroughProcessor (session, source, sink, options), RenderLoopStatus::complete);
    EXPECT_EQ (done.load(), 3000);

    struct FailingSink : SampleSink
    {
        // Refuses every write, so the loop must report outputFailed rather than complete.
        bool write (const juce::AudioBuffer<float>&, int, int) override { return false; }
    } failing;
    ProcessorSession second (2, 44100.0, 256, {});
    EXPECT_EQ (renderThroughProcessor (second, source, failing, {}), RenderLoopStatus::outputFailed);
}
} // namespace
