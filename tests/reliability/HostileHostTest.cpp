#include "ReliabilityHarness.h"

#include <gtest/gtest.h>

using namespace vandrel::test;

// Hosts that announce odd rates and block sizes, prepare twice, change the rate, release, switch
// the channel count without preparing, or exceed the block size they announced. Whatever they do,
// processBlock must not crash, must not touch the heap, must write finite samples, and where the
// settings make the output predictable (bypass) it must be the input delayed by the reported latency.

namespace
{
constexpr int randomBlockSizes = 0; // sweep marker: a random size per block up to the prepared maximum
constexpr int preparedMaximumForRandomBlocks = 1024;

void expectCleanOutput (const juce::AudioBuffer<float>& output, const HostStream& stream)
{
    EXPECT_TRUE (allFinite (output));
    EXPECT_EQ (countSubnormals (output), 0);
    if (countsAllocations())
    {
        EXPECT_EQ (stream.allocations, 0u) << "over " << stream.blocks << " blocks";
    }
}

// Where a bypassed stretch [start, end) must equal the input delayed by the latency, given that the
// delay line was (re)started at `historyStart`: before that nothing was fed in that it could replay.
void expectBypassIsDelayedInput (const juce::AudioBuffer<float>& input,
                                 const juce::AudioBuffer<float>& output,
                                 int latency,
                                 int historyStart,
                                 int start,
                                 int end)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        for (int i = start; i < end; ++i)
        {
            const auto source = i - latency;
            const auto expected = source >= historyStart ? input.getSample (ch, source) : 0.0f;
            ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
        }
    }
}
} // namespace

// One test per bus and rate; each runs every block-size policy on a fresh instance.
class HostSweep : public testing::TestWithParam<std::tuple<int, double>>
{
};

TEST_P (HostSweep, SurvivesEveryBlockSizeAndBypassStaysAligned)
{
    const auto [channels, sampleRate] = GetParam();

    for (const auto blockSize : { 1, 7, 64, 512, 4096, randomBlockSizes })
    {
        SCOPED_TRACE (blockSize == randomBlockSizes ? std::string ("random block sizes")
                                                    : "blocks of " + std::to_string (blockSize));
        const auto prepared = blockSize == randomBlockSizes ? preparedMaximumForRandomBlocks : blockSize;
        auto nextBlock = blockSize == randomBlockSizes ? randomBlocks (prepared, 77u) : fixedBlocks (blockSize);

        auto processor = makePreparedProcessor (channels, sampleRate, prepared);
        const auto latency = processor->getLatencySamples();
        ASSERT_GT (latency, 0);

        // A second identical preparation changes nothing.
        processor->prepareToPlay (sampleRate, prepared);
        ASSERT_EQ (processor->getLatencySamples(), latency);

        // The stream covers the latency, so the bypassed stretch replays real input. One-sample
        // blocks cost a whole pass of the path each (and far more when the host also prepared for
        // one sample), so those cases run a few hundred blocks only.
        auto length = latency + 2 * std::max (prepared, 512);
        if (prepared < 4)
            length = std::min (length, 400);
        const auto bypassFrom = length / 2;

        const auto input = makeProgram (channels, length, sampleRate, 5u);
        juce::AudioBuffer<float> output (input);
        HostStream stream (*processor);

        stream.process (output, 0, bypassFrom, nextBlock);
        // Preparing again with the same values in the middle of the stream must not disturb it either.
        processor->prepareToPlay (sampleRate, prepared);
        setParameter (*processor, "bypass", 1.0f);
        stream.process (output, bypassFrom, length - bypassFrom, nextBlock);

        expectCleanOutput (output, stream);
        expectBypassIsDelayedInput (input, output, latency, 0, bypassFrom, length);
    }
}

namespace
{
const auto allRates = testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0);

std::string busAndRateName (const testing::TestParamInfo<std::tuple<int, double>>& info)
{
    return std::string (std::get<0> (info.param) == 1 ? "Mono_" : "Stereo_")
           + std::to_string ((int) std::get<1> (info.param)) + "Hz";
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Rates, HostSweep, testing::Combine (testing::Values (1, 2), allRates), busAndRateName);

// With both mixes at zero the automatic gain stays at 0 dB, and a signal with nothing below the
// bands' 318 Hz edge passes through the high rest alone: the processed output is then the input
// delayed by the latency too, up to the high-pass's ripple and the bands' leakage. Random block
// sizes, so the split, the delays and the history meet every kind of block boundary.
class HighRestSweep : public testing::TestWithParam<std::tuple<int, double>>
{
};

TEST_P (HighRestSweep, ProcessedHighRestIsTheDelayedInput)
{
    const auto [channels, sampleRate] = GetParam();
    auto processor = makePreparedProcessor (channels, sampleRate, 1024);
    setParameter (*processor, "compmix", 0.0f);
    setParameter (*processor, "satmix", 0.0f);
    const auto latency = processor->getLatencySamples();

    const auto length = latency + 6000;
    auto input = makeSine (channels, length, sampleRate, 3000.0, 0.3f);
    const auto upper = makeSine (channels, length, sampleRate, std::min (0.2 * sampleRate, 15000.0), 0.2f);
    for (int ch = 0; ch < channels; ++ch)
        input.addFrom (ch, 0, upper, ch, 0, length);

    juce::AudioBuffer<float> output (input);
    HostStream stream (*processor);
    stream.process (output, 0, length, randomBlocks (1024, 41u));
    expectCleanOutput (output, stream);

    // The first stretch after the latency still carries the filters' onset; from there on the
    // output follows the input sample by sample.
    float worst = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = latency + 2000; i < length; ++i)
            worst = std::max (worst, std::abs (output.getSample (ch, i) - input.getSample (ch, i - latency)));
    EXPECT_LT (worst, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Rates, HighRestSweep, testing::Combine (testing::Values (1, 2), allRates), busAndRateName);

// ---------------------------------------------------------------------------------------------
// Host behaviour around preparation, for a mono and a stereo bus.

class HostBehaviour : public testing::TestWithParam<int>
{
protected:
    int channels() const { return GetParam(); }
};

TEST_P (HostBehaviour, NewRateMidStreamRealignsTheBypass)
{
    auto processor = makePreparedProcessor (channels(), 44100.0, 512);
    auto input = makeProgram (channels(), 4 * 44100, 44100.0, 8u);
    juce::AudioBuffer<float> output (input);
    HostStream stream (*processor);
    stream.process (output, 0, 22050, fixedBlocks (512));

    // The host switches to 96 kHz while the transport runs: no release, no pause.
    struct
    {
        double sampleRate;
        int blockSize;
    } const steps[] = { { 96000.0, 512 }, { 22050.0, 256 }, { 48000.0, 1024 } };

    int position = 22050;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.sampleRate);
        processor->setRateAndBufferSizeDetails (step.sampleRate, step.blockSize);
        processor->prepareToPlay (step.sampleRate, step.blockSize);
        const auto latency = processor->getLatencySamples();
        ASSERT_EQ (latency, processor->signalPath.getLatencySamples());

        setParameter (*processor, "bypass", 0.0f);
        stream.process (output, position, 4000, fixedBlocks (step.blockSize));
        setParameter (*processor, "bypass", 1.0f);
        const auto bypassFrom = position + 4000;
        const auto end = bypassFrom + latency + 3000;
        stream.process (output, bypassFrom, end - bypassFrom, fixedBlocks (step.blockSize));

        // The delay line restarted at the new preparation.
        expectBypassIsDelayedInput (input, output, latency, position, bypassFrom, end);
        position = end;
    }

    expectCleanOutput (output, stream);
}

TEST_P (HostBehaviour, ReleaseThenPrepareContinuesTheStream)
{
    auto processor = makePreparedProcessor (channels(), 48000.0, 512);
    const auto latency = processor->getLatencySamples();
    const auto input = makeProgram (channels(), 48000, 48000.0, 9u);
    juce::AudioBuffer<float> output (input);
    HostStream stream (*processor);

    stream.process (output, 0, 12000, fixedBlocks (512));
    const auto slowLevel = processor->signalPath.band (0, 0).slowLevelDb;

    // Release and prepare with the same values: nothing is redesigned or reset.
    processor->releaseResources();
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->signalPath.band (0, 0).slowLevelDb, slowLevel);
    EXPECT_EQ (processor->getLatencySamples(), latency);

    setParameter (*processor, "bypass", 1.0f);
    stream.process (output, 12000, 12000, fixedBlocks (512));
    expectBypassIsDelayedInput (input, output, latency, 0, 12000, 24000);

    // Release and prepare for another block size: a full preparation, then the same checks.
    processor->releaseResources();
    processor->prepareToPlay (48000.0, 300);
    EXPECT_EQ (processor->getLatencySamples(), latency);
    stream.process (output, 24000, 24000, fixedBlocks (300));
    expectBypassIsDelayedInput (input, output, latency, 24000, 24000, 48000);

    expectCleanOutput (output, stream);
}

TEST_P (HostBehaviour, BlocksLongerThanPreparedAreProcessedWithoutAllocation)
{
    auto processor = makePreparedProcessor (channels(), 48000.0, 256);
    const auto latency = processor->getLatencySamples();
    const auto input = makeProgram (channels(), 40000, 48000.0, 10u);
    juce::AudioBuffer<float> output (input);
    HostStream stream (*processor);

    const int sizes[] = { 1000, 4096, 257, 8192 };
    int index = 0;
    auto oversized = [&] { return sizes[index++ % 4]; };

    stream.process (output, 0, 20000, oversized);
    setParameter (*processor, "bypass", 1.0f);
    stream.process (output, 20000, 20000, oversized);

    expectCleanOutput (output, stream);
    expectBypassIsDelayedInput (input, output, latency, 0, 20000, 40000);
}

TEST_P (HostBehaviour, EmptyBlocksChangeNothing)
{
    const auto input = makeProgram (channels(), 20000, 48000.0, 11u);

    auto reference = makePreparedProcessor (channels(), 48000.0, 512);
    const auto expected = processInBlocks (*reference, input, 512);

    auto processor = makePreparedProcessor (channels(), 48000.0, 512);
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> empty (channels(), 0);
    juce::MidiBuffer midi;
    HostStream stream (*processor);
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        processor->processBlock (empty, midi);
        stream.process (output, start, std::min (512, output.getNumSamples() - start), fixedBlocks (512));
        processor->processBlock (empty, midi);
    }

    for (int ch = 0; ch < channels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
}

INSTANTIATE_TEST_SUITE_P (MonoAndStereo,
                          HostBehaviour,
                          testing::Values (1, 2),
                          [] (const testing::TestParamInfo<int>& info) { return info.param == 1 ? "Mono" : "Stereo"; });

// ---------------------------------------------------------------------------------------------

TEST (HostChannels, CountChangesWithoutPreparationNeitherAllocateNorMisalign)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    const auto latency = processor->getLatencySamples();
    setParameter (*processor, "bypass", 1.0f);
    juce::MidiBuffer midi;

    auto layoutFor = [] (int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return layout;
    };

    for (const auto channels : { 2, 1, 2, 1 })
    {
        SCOPED_TRACE (channels);
        // The host changes the layout and goes straight on processing, without preparing again.
        ASSERT_TRUE (processor->setBusesLayout (layoutFor (channels)));

        const auto input = makeProgram (channels, latency + 4096, 48000.0, (unsigned) channels);
        juce::AudioBuffer<float> output (input);
        HostStream stream (*processor);
        stream.process (output, 0, output.getNumSamples(), fixedBlocks (512));

        expectCleanOutput (output, stream);
        // The bypass delay restarts with the new channel count.
        expectBypassIsDelayedInput (input, output, latency, 0, 0, output.getNumSamples());
    }

    // Processing on after a switch with bypass off stays finite too.
    setParameter (*processor, "bypass", 0.0f);
    EXPECT_TRUE (allFinite (processInBlocks (*processor, makeProgram (1, 48000, 48000.0, 3u), 512)));
}

TEST (HostChannels, ProcessingBeforeAnyPreparationIsSilentOrFiniteNeverACrash)
{
    VandrelAudioProcessor processor;
    auto audio = makeProgram (2, 2048, 44100.0, 4u);
    juce::MidiBuffer midi;
    for (int start = 0; start < 2048; start += 512)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 512);
        processor.processBlock (block, midi);
    }
    EXPECT_TRUE (allFinite (audio));
}
