#include "RenderTestSupport.h"
#include "support/PluginHosting.h"
#include "support/ProcessorHarness.h"

#include "core/ParameterIds.h"

#include <cstring>
#include <gtest/gtest.h>

// The renderer must give what a real host gets from the built plug-in: the same file through the
// VST3 bundle, loaded with JUCE's VST3 hosting code and fed the same float samples in the same
// blocks, gives the same bits.
namespace
{
using namespace vandrel::test;

juce::String vst3BundlePath()
{
    return juce::File (VANDREL_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

struct HostedRender
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

// Plays `input` through the VST3 as a host would, with the settings (plain values by ID) sent as
// parameter changes before preparation. The renderer aligns its output by feeding `latency` samples
// of silence after the input and dropping the first `latency` output samples; the host side does the
// same with the latency the plug-in reports.
HostedRender renderThroughVst3 (const juce::AudioBuffer<float>& input,
                                double sampleRate,
                                int blockSize,
                                const std::vector<std::pair<const char*, float>>& settings)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = loadPlugin (format, vst3BundlePath(), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};

    const auto channels = input.getNumChannels();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (plugin->setBusesLayout (layout));

    // The hosted parameters are in the plug-in's own order (index 19, the wrapper's host bypass, is
    // left alone). Plain values are normalised with the plug-in's own ranges.
    VandrelAudioProcessor reference;
    const auto& referenceParameters = reference.getParameters();
    for (const auto& [id, plainValue] : settings)
    {
        const auto& ids = vandrel::ParameterIds::all;
        const auto index =
            (int) (std::find_if (ids.begin(), ids.end(), [id = id] (const char* p) { return std::strcmp (p, id) == 0; })
                   - ids.begin());
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (referenceParameters[index]);
        plugin->getParameters()[index]->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
    }

    plugin->setPlayConfigDetails (channels, channels, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    runMessageLoop (100);

    HostedRender result;
    result.latency = plugin->getLatencySamples();

    const auto inputLength = input.getNumSamples();
    const auto streamLength = inputLength + result.latency;
    juce::AudioBuffer<float> stream (channels, streamLength);
    stream.clear();
    for (int ch = 0; ch < channels; ++ch)
        stream.copyFrom (ch, 0, input, ch, 0, inputLength);

    juce::MidiBuffer midi;
    for (int start = 0; start < streamLength; start += blockSize)
    {
        juce::AudioBuffer<float> block (stream.getArrayOfWritePointers(),
                                        channels,
                                        start,
                                        std::min (blockSize, streamLength - start));
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();

    result.output.setSize (channels, inputLength);
    for (int ch = 0; ch < channels; ++ch)
        result.output.copyFrom (ch, 0, stream, ch, result.latency, inputLength);
    return result;
}

struct ComparisonCase
{
    const char* name;
    int channels;
    double sampleRate;
    int blockSize;
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo (const ComparisonCase& comparison, std::ostream* stream) { *stream << comparison.name; }

class RendererMatchesVst3 : public ::testing::TestWithParam<ComparisonCase>
{
};

TEST_P (RendererMatchesVst3, BitForBit)
{
    const auto& param = GetParam();
    TemporaryFolder folder;

    // Two seconds of a bass-heavy mix: a low sine and noise, different per channel.
    auto input = makeSine (param.channels, (int) (2.0 * param.sampleRate), param.sampleRate, 55.0, 0.4f);
    const auto noise = makeNoise (param.channels, input.getNumSamples(), 0.1f, 7);
    for (int ch = 0; ch < param.channels; ++ch)
        input.addFrom (ch, 0, noise, ch, 0, input.getNumSamples());
    writeAudioFile (folder / "in.wav", input, param.sampleRate);

    juce::StringArray arguments { folder.path ("in.wav"),
                                  folder.path ("out.wav"),
                                  "--block-size",
                                  juce::String (param.blockSize),
                                  "--quiet" };
    for (const auto& [id, value] : param.settings)
        arguments.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });

    const auto run = runTool (arguments);
    ASSERT_EQ (run.exitStatus, 0) << run.err;
    const auto rendered = readAudioFile (folder / "out.wav");

    const auto hosted = renderThroughVst3 (input, param.sampleRate, param.blockSize, param.settings);
    ASSERT_GT (hosted.latency, 0);
    EXPECT_TRUE (buffersEqual (hosted.output, rendered.samples));

    // And the plug-in did process: the output is not the input.
    EXPECT_FALSE (buffersEqual (input, rendered.samples));
}

INSTANTIATE_TEST_SUITE_P (
    Files,
    RendererMatchesVst3,
    ::testing::Values (
        ComparisonCase { "StereoWithSettings",
                         2,
                         44100.0,
                         256,
                         { { "compA", 60.0f }, { "release", 120.0f }, { "satmix", 50.0f }, { "floor", 3.0f } } },
        ComparisonCase { "StereoDefaults", 2, 48000.0, 512, {} },
        ComparisonCase { "MonoSideOff", 1, 96000.0, 1000, { { "sideon", 0.0f }, { "compmix", 60.0f } } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
