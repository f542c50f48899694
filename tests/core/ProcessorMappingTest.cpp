/*
 * Checks how the processor turns its parameters into the live settings of its signal path, by
 * reading the per-channel, per-band processors and the atomic flags after preparation, after
 * blocks and after parameter changes. Switches (solo, bypass, mid, side) act as soon as the
 * parameter is set. Band settings are collected and taken over at the start of the next processed
 * block, so a change from another thread lands on a block boundary. Further tests cover the
 * one-time editor reset request, and require that a change made while playing ends where loading
 * that value before preparation does.
 */
#include "support/DerivedBandSettings.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

using namespace vandrel::test;

// The expected values are the defaults after preparation. Lookahead is 0.05 of each band's attack,
// at full size because the default mix of 33% is at the top of the lookahead ramp. Drive follows
// -40 + 0.52 x percent, so satC at 25% gives -27 dB. Release at 62 ms gives 0.000336.
TEST (ProcessorMapping, FullRefreshAppliesFixedBandSettingsAt48kHz)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);

    const struct
    {
        int band;
        float ratio, lookaheadMs, lookaheadSamples, thresholdDb, driveDb;
    } cases[] = {
        { 0, 4.2f, 3.25f, 156.0f, 42.5f, 1.6f },
        { 1, 4.4f, 2.75f, 132.0f, 45.0f, 4.2f },
        { 2, 4.5f, 2.25f, 108.0f, 47.5f, -27.0f },
        { 3, 4.5f, 2.0f, 96.0f, 50.0f, -34.8f },
    };

    for (const auto& c : cases)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (testing::Message() << "band " << c.band << " channel " << ch);
            const auto& band = processor->signalPath.band (ch, c.band);
            EXPECT_EQ (band.ratio, c.ratio);
            EXPECT_NEAR (band.lookaheadMs, c.lookaheadMs, 1e-5f);
            EXPECT_NEAR (band.lookaheadSamples, c.lookaheadSamples, 1e-3f);
            EXPECT_NEAR (band.gateThresholdDb, c.thresholdDb, 1e-4f);
            EXPECT_EQ (band.gateEnabled, 1);
            EXPECT_NEAR (band.satDriveDb, c.driveDb, 1e-4f);
            EXPECT_NEAR (band.releaseCoefficient, 0.000336f, 1e-6f);
            EXPECT_FLOAT_EQ (band.compMix, 0.33f);
            EXPECT_FLOAT_EQ (band.satMix, 0.24f);
        }
    }

    // The compression depth is 0.25 dB per percent: compA at 25% gives 6.25 dB, and compD at 85%
    // gives 21.25 dB.
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 0).compressionDepthDb, 6.25f);
    EXPECT_FLOAT_EQ (processor->signalPath.band (1, 3).compressionDepthDb, 21.25f);
}

TEST (ProcessorMapping, CompressionChangesAreHandedToTheAudioThread)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    // Blocks are processed first so the change meets a running state, not just a freshly prepared
    // one.
    processInBlocks (*processor, makeNoise (2, 4800, 0.3f, 1), 512);

    // compB moves from 40% (10 dB) to 60% (15 dB).
    setParameter (*processor, "compB", 60.0f);
    // Nothing of the running state moves until the audio thread takes the change over.
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 1).compressionDepthDb, 10.0f);

    processInBlocks (*processor, makeNoise (2, 512, 0.3f, 2), 512);
    // After one block, band 1 has taken the new depth on both channels, while band 0 keeps its
    // own.
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 1).compressionDepthDb, 15.0f);
    EXPECT_FLOAT_EQ (processor->signalPath.band (1, 1).compressionDepthDb, 15.0f);
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 0).compressionDepthDb, 6.25f);
}

// The switches act at once; every band setting is taken at the start of the next block, all of a
// block's settings together.
TEST (ProcessorMapping, SwitchesActAtOnceBandSettingsAtTheNextBlock)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);

    setParameter (*processor, "satC", 100.0f);
    setParameter (*processor, "floor", 6.0f);
    setParameter (*processor, "compmix", 50.0f);
    setParameter (*processor, "soloD", 1.0f);
    setParameter (*processor, "bypass", 1.0f);

    // Solo D raises flag 3 and bypass clears processing at once, with no block processed in
    // between.
    EXPECT_EQ (processor->signalPath.soloFlags[3].load(), 1);
    EXPECT_EQ (processor->signalPath.processingEnabled.load(), 0);

    const auto& band = processor->signalPath.band (1, 2);
    EXPECT_FLOAT_EQ (band.compMix, 0.33f) << "not before the next block";

    processInBlocks (*processor, makeNoise (2, 512, 0.3f, 2), 512);
    // satC at 100% gives the top drive and gain. Floor 6 puts band 2's threshold at 25 dB, the
    // third of 20, 22.5, 25 and 27.5.
    EXPECT_FLOAT_EQ (band.satDriveDb, 12.0f);
    EXPECT_FLOAT_EQ (band.satGainDb, 4.8f);
    EXPECT_FLOAT_EQ (band.gateThresholdDb, 25.0f);
    EXPECT_FLOAT_EQ (band.compMix, 0.5f);
    // A wetter mix looks ahead less: 45 ms attack x 0.05 x (0.75 - 0.5) / 0.42.
    EXPECT_NEAR (band.lookaheadMs, 1.3392857f, 1e-5f);
}

// A parameter moved from another thread while blocks are processed takes effect at a block
// boundary and gives exactly what the same change made between those two blocks gives: the
// compression amount (which rescales running state) as much as a plain setting.
TEST (ProcessorMapping, AChangeFromAnotherThreadEqualsTheSameChangeBetweenBlocks)
{
    // Each case pairs a parameter and a target value with a getter for the band setting that
    // reveals when the change has been taken over.
    struct Case
    {
        const char* id;
        float value;
        std::function<float (const vandrel::BandProcessor&)> observed;
    };

    const Case cases[] = {
        { "compA", 90.0f, [] (const vandrel::BandProcessor& band) { return band.compressionDepthDb; } },
        { "release", 300.0f, [] (const vandrel::BandProcessor& band) { return band.releaseCoefficient; } },
    };

    // The mover thread waits until block 20 has started and is joined after block 100. Its change
    // is therefore set by the time block 101 begins, which bounds where it can first show.
    constexpr int blockSize = 512;
    constexpr int numBlocks = 200;
    const auto input = makeNoise (2, blockSize * numBlocks, 0.3f, 4);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto moved = makePreparedProcessor (2, 48000.0, blockSize);
        const auto& band = moved->signalPath.band (0, 0);
        const auto before = c.observed (band);
        // Output is written in place into a copy of the input, block by block, through buffers
        // that refer into it at each block's offset.
        juce::AudioBuffer<float> movedOutput (input);

        std::atomic<bool> started { false };
        std::thread mover (
            [&]
            {
                while (! started.load())
                    std::this_thread::yield();
                setParameter (*moved, c.id, c.value);
            });

        int appliedAtBlock = -1;
        for (int block = 0; block < numBlocks; ++block)
        {
            if (block == 20)
                started = true;
            juce::AudioBuffer<float> view (movedOutput.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
            moved->processBlock (view, midi);
            // The first block after which the observed setting differs is taken as the block at
            // whose start the change was applied.
            if (appliedAtBlock < 0 && c.observed (band) != before)
                appliedAtBlock = block;
            if (block == 100)
                mover.join();
        }
        ASSERT_GE (appliedAtBlock, 20);
        ASSERT_LE (appliedAtBlock, 101);

        // The reference run makes the same change on the same thread just before that block. The
        // two outputs can only match bit for bit if the threaded change was taken at a block start
        // too.
        auto direct = makePreparedProcessor (2, 48000.0, blockSize);
        juce::AudioBuffer<float> directOutput (input);
        for (int block = 0; block < numBlocks; ++block)
        {
            if (block == appliedAtBlock)
                setParameter (*direct, c.id, c.value);
            juce::AudioBuffer<float> view (directOutput.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
            direct->processBlock (view, midi);
        }

        EXPECT_TRUE (bitIdentical (movedOutput, directOutput));
    }
}

TEST (ProcessorMapping, EditorResetIsAskedForOnlyOnceAndNeverAfterARestore)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    // A freshly prepared processor asks once for an editor reset. Setting it to 0 stands for the
    // editor having handled it.
    EXPECT_EQ (processor->editorResetPending.load(), 1);
    processor->editorResetPending.store (0); // the editor served it

    processInBlocks (*processor, makeNoise (2, 1024, 0.1f, 3), 512); // first-block refresh
    // A later preparation, even at another rate and block size, must not raise the request again.
    processor->prepareToPlay (96000.0, 256);                         // a real re-preparation
    EXPECT_EQ (processor->editorResetPending.load(), 0);

    // A restored project is never reset, even when its instance was never prepared before.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    VandrelAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // The rate and block size are set before preparing, so this restored instance is prepared for
    // the first time after its state was loaded.
    restored.setRateAndBufferSizeDetails (48000.0, 512);
    restored.prepareToPlay (48000.0, 512);
    EXPECT_EQ (restored.editorResetPending.load(), 0);

    // Restoring after the first preparation withdraws the pending request.
    auto late = makePreparedProcessor (2, 48000.0, 512);
    ASSERT_EQ (late->editorResetPending.load(), 1);
    // The request is pending here, and loading a state withdraws it.
    late->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (late->editorResetPending.load(), 0);
}

TEST (ProcessorMapping, MidSideRequestsThroughTheProcessor)
{
    auto stereo = makePreparedProcessor (2, 48000.0, 512);
    // Channel 0 is mid and channel 1 is side. The steps follow the stereo cases of the mapping
    // protocol, with the request published in midSideRequest.
    setParameter (*stereo, "midon", 0.0f);
    EXPECT_EQ (stereo->signalPath.channelEnabled[0].load(), 0);
    EXPECT_EQ (stereo->midSideRequest.load(), 0);
    setParameter (*stereo, "sideon", 0.0f);
    EXPECT_EQ (stereo->signalPath.channelEnabled[1].load(), 0);
    EXPECT_EQ (stereo->midSideRequest.load(), 1);
    setParameter (*stereo, "midon", 1.0f); // the editor's click
    EXPECT_EQ (stereo->midSideRequest.load(), 0);
    EXPECT_EQ (stereo->signalPath.channelEnabled[0].load(), 1);

    // Mono: the refresh keeps the single channel processed and asks for nothing, even with Mid off.
    auto mono = std::make_unique<VandrelAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The mono layout is set before preparing, so the refresh sees one channel. Mid is switched
    // off beforehand to show the refresh overrides it.
    mono->setBusesLayout (layout);
    setParameter (*mono, "midon", 0.0f);
    mono->prepareToPlay (48000.0, 512);
    EXPECT_EQ (mono->signalPath.channelEnabled[0].load(), 1);
    EXPECT_EQ (mono->signalPath.channelEnabled[1].load(), 0);
    EXPECT_EQ (mono->midSideRequest.load(), 0);
    setParameter (*mono, "sideon", 1.0f);
    EXPECT_EQ (mono->signalPath.channelEnabled[1].load(), 0);

    // And a mono instance with its editor closed really processes: its output is not just the input.
    const auto input = makeSine (1, 48000, 48000.0, 50.0, 0.5f);
    const auto output = processInBlocks (*mono, input, 512);
    // The output is compared against the input shifted by the reported latency. Somewhere it must
    // differ by more than 0.01, or the channel was only passed through.
    const auto latency = mono->getLatencySamples();
    float difference = 0.0f;
    for (int i = latency; i < input.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (output.getSample (0, i) - input.getSample (0, i - latency)));
    EXPECT_GT (difference, 0.01f);
}

namespace
{
// A snapshot of the path's atomic switch state (four solo flags, processing, mid, side) that can
// be compared as a whole.
struct ProcessorFlags
{
    std::array<int, 4> solo;
    int processing, mid, side;

    static ProcessorFlags of (const VandrelAudioProcessor& processor)
    {
        const auto& path = processor.signalPath;
        return {
            { path.soloFlags[0].load(), path.soloFlags[1].load(), path.soloFlags[2].load(), path.soloFlags[3].load() },
            path.processingEnabled.load(),
            path.channelEnabled[0].load(),
            path.channelEnabled[1].load()
        };
    }

    bool operator== (const ProcessorFlags& other) const
    {
        return solo == other.solo && processing == other.processing && mid == other.mid && side == other.side;
    }
};
} // namespace

// A value changed while playing must leave the signal path exactly where loading the same value
// with the session (a full refresh) does; otherwise the same project sounds different after reopening.
TEST (ProcessorMapping, AChangeWhilePlayingEqualsTheSameValueLoadedWithTheSession)
{
    // Every parameter is covered, most at a range end, so both directions of each mapping are
    // exercised.
    const struct
    {
        const char* id;
        float value;
    } changes[] = {
        { "compA", 60.0f },    { "compB", 0.0f },    { "compC", 100.0f }, { "compD", 13.0f },   { "release", 10.0f },
        { "release", 300.0f }, { "floor", 0.0f },    { "floor", 6.0f },   { "compmix", 60.0f }, { "compmix", 0.0f },
        { "compmix", 100.0f }, { "satA", 0.0f },     { "satB", 100.0f },  { "satC", 55.0f },    { "satD", 90.0f },
        { "satmix", 0.0f },    { "satmix", 100.0f }, { "soloA", 1.0f },   { "soloB", 1.0f },    { "soloC", 1.0f },
        { "soloD", 1.0f },     { "bypass", 1.0f },   { "midon", 0.0f },   { "sideon", 0.0f },
    };

    const auto signal = makeNoise (2, 2048, 0.3f, 5);

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        for (const auto& change : changes)
        {
            SCOPED_TRACE (testing::Message() << change.id << " = " << change.value << " at " << sampleRate << " Hz");

            // Changed through the listener while running (the compression amount is taken over by
            // the audio thread at the next block).
            auto live = makePreparedProcessor (2, sampleRate, 512);
            // One pass before the change gives the live processor running state. The pass after it
            // lets the next block take the band settings over.
            processInBlocks (*live, signal, 512);
            setParameter (*live, change.id, change.value);
            processInBlocks (*live, signal, 512);

            // Loaded before preparation: the full refresh derives everything.
            auto loaded = std::make_unique<VandrelAudioProcessor>();
            // Set before preparation, so the value is picked up only by the full refresh.
            // Processing the same signal then puts both instances through the same number of
            // blocks.
            setParameter (*loaded, change.id, change.value);
            loaded->setRateAndBufferSizeDetails (sampleRate, 512);
            loaded->prepareToPlay (sampleRate, 512);
            processInBlocks (*loaded, signal, 512);

            for (int ch = 0; ch < 2; ++ch)
                for (int b = 0; b < 4; ++b)
                    EXPECT_EQ (DerivedBandSettings::of (live->signalPath.band (ch, b)),
                               DerivedBandSettings::of (loaded->signalPath.band (ch, b)))
                        << "channel " << ch << " band " << b;

            // The switch flags must match as well as the band settings.
            EXPECT_TRUE (ProcessorFlags::of (*live) == ProcessorFlags::of (*loaded));
        }
    }
}
