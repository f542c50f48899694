#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace vandrel::test;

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
            EXPECT_EQ (band.ratio.load(), c.ratio);
            EXPECT_NEAR (band.lookaheadMs.load(), c.lookaheadMs, 1e-5f);
            EXPECT_NEAR (band.lookaheadSamples.load(), c.lookaheadSamples, 1e-3f);
            EXPECT_NEAR (band.gateThresholdDb.load(), c.thresholdDb, 1e-4f);
            EXPECT_EQ (band.gateEnabled.load(), 1);
            EXPECT_NEAR (band.satDriveDb.load(), c.driveDb, 1e-4f);
            EXPECT_NEAR (band.releaseCoefficient.load(), 0.000336f, 1e-6f);
            EXPECT_FLOAT_EQ (band.compMix.load(), 0.33f);
            EXPECT_FLOAT_EQ (band.satMix.load(), 0.24f);
        }
    }

    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 0).compressionDepthDb.load(), 6.25f);
    EXPECT_FLOAT_EQ (processor->signalPath.band (1, 3).compressionDepthDb.load(), 21.25f);
}

TEST (ProcessorMapping, CompressionChangesAreHandedToTheAudioThread)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    processInBlocks (*processor, makeNoise (2, 4800, 0.3f, 1), 512);

    setParameter (*processor, "compB", 60.0f);
    // Nothing of the running state moves until the audio thread takes the change over.
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 1).compressionDepthDb.load(), 10.0f);

    processInBlocks (*processor, makeNoise (2, 512, 0.3f, 2), 512);
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 1).compressionDepthDb.load(), 15.0f);
    EXPECT_FLOAT_EQ (processor->signalPath.band (1, 1).compressionDepthDb.load(), 15.0f);
    EXPECT_FLOAT_EQ (processor->signalPath.band (0, 0).compressionDepthDb.load(), 6.25f);
}

TEST (ProcessorMapping, OtherParametersReachTheBandsAtOnce)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);

    setParameter (*processor, "satC", 100.0f);
    setParameter (*processor, "floor", 6.0f);
    setParameter (*processor, "compmix", 50.0f);
    setParameter (*processor, "soloD", 1.0f);
    setParameter (*processor, "bypass", 1.0f);

    const auto& band = processor->signalPath.band (1, 2);
    EXPECT_FLOAT_EQ (band.satDriveDb.load(), 12.0f);
    EXPECT_FLOAT_EQ (band.satGain.load(), 4.8f);
    EXPECT_FLOAT_EQ (band.gateThresholdDb.load(), 25.0f);
    EXPECT_FLOAT_EQ (band.compMix.load(), 0.5f);
    // The listener leaves the lookahead alone; only the full refresh derives it from the mix.
    EXPECT_NEAR (band.lookaheadMs.load(), 2.25f, 1e-5f);
    EXPECT_EQ (processor->signalPath.soloFlags[3].load(), 1);
    EXPECT_EQ (processor->signalPath.processingEnabled.load(), 0);
}

TEST (ProcessorMapping, EditorResetIsAskedForOnlyOnceAndNeverAfterARestore)
{
    auto processor = makePreparedProcessor (2, 48000.0, 512);
    EXPECT_EQ (processor->editorResetPending.load(), 1);
    processor->editorResetPending.store (0); // the editor served it

    processInBlocks (*processor, makeNoise (2, 1024, 0.1f, 3), 512); // first-block refresh
    processor->prepareToPlay (96000.0, 256);                          // a real re-preparation
    EXPECT_EQ (processor->editorResetPending.load(), 0);

    // A restored project is never reset, even when its instance was never prepared before.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    VandrelAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    restored.setRateAndBufferSizeDetails (48000.0, 512);
    restored.prepareToPlay (48000.0, 512);
    EXPECT_EQ (restored.editorResetPending.load(), 0);

    // Restoring after the first preparation withdraws the pending request.
    auto late = makePreparedProcessor (2, 48000.0, 512);
    ASSERT_EQ (late->editorResetPending.load(), 1);
    late->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (late->editorResetPending.load(), 0);
}

TEST (ProcessorMapping, MidSideRequestsThroughTheProcessor)
{
    auto stereo = makePreparedProcessor (2, 48000.0, 512);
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
    const auto latency = mono->getLatencySamples();
    float difference = 0.0f;
    for (int i = latency; i < input.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (output.getSample (0, i) - input.getSample (0, i - latency)));
    EXPECT_GT (difference, 0.01f);
}
