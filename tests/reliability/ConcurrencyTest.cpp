#include "ReliabilityHarness.h"

#include "core/ParameterIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <thread>

using namespace vandrel::test;

// Stress tests for the thread boundaries, built to be run under ThreadSanitizer (test.sh runs every
// test named Concurrency* in a ThreadSanitizer build). The audio thread processes while another
// thread automates parameters and the message thread runs the editor, restores states and reads
// every published value. Each test runs for a bounded time or count, so a slow sanitizer build only
// makes it do fewer rounds.

namespace
{
using Clock = std::chrono::steady_clock;

// Host automation: random parameters, random values (now and then a hostile one), in gestures.
class AutomationThread
{
public:
    AutomationThread (VandrelAudioProcessor& processor, unsigned int seed)
        : thread (
            [this, &processor, seed]
            {
                std::mt19937 random (seed);
                auto& parameters = processor.getParameters();
                const float hostile[] = { std::numeric_limits<float>::quiet_NaN(),
                                          1.5f,
                                          -0.5f,
                                          std::numeric_limits<float>::infinity() };
                while (running.load())
                {
                    auto* parameter = parameters[(int) (random() % (unsigned) parameters.size())];
                    parameter->beginChangeGesture();
                    for (int step = 0; step < 8; ++step)
                    {
                        const auto value =
                            random() % 50 == 0 ? hostile[random() % 4] : (float) (random() % 1001) / 1000.0f;
                        parameter->setValueNotifyingHost (value);
                        changes.fetch_add (1);
                    }
                    parameter->endChangeGesture();
                    // Keep mid or side on most of the time, so both processing paths get work.
                    if (random() % 16 == 0)
                        for (const auto* id : { vandrel::ParameterIds::midon, vandrel::ParameterIds::sideon })
                            processor.valueTreeState.getParameter (id)->setValueNotifyingHost (1.0f);
                }
            })
    {
    }

    ~AutomationThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> changes { 0 };

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

// Everything the editor reads from the processor, read the way it reads it.
float readPublishedValues (const VandrelAudioProcessor& processor)
{
    const auto& path = processor.signalPath;
    float sum = path.autoGain.loudnessIn.load (std::memory_order_relaxed)
                + path.autoGain.loudnessOut.load (std::memory_order_relaxed);
    const auto column = (size_t) path.scopeWriteIndex.load (std::memory_order_relaxed);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int b = 0; b < 4; ++b)
        {
            sum += path.band (ch, b).getNetGainDb();
            sum += path.scopeMax[(size_t) ch][(size_t) b][column].load (std::memory_order_relaxed);
            sum += path.scopeMin[(size_t) ch][(size_t) b][column].load (std::memory_order_relaxed);
        }
        sum += (float) path.channelEnabled[(size_t) ch].load (std::memory_order_relaxed);
    }
    for (const auto& flag : path.soloFlags)
        sum += (float) flag.load (std::memory_order_relaxed);
    sum +=
        (float) (path.anySolo.load (std::memory_order_relaxed) + path.processingEnabled.load (std::memory_order_relaxed)
                 + processor.midSideRequest.load (std::memory_order_relaxed)
                 + processor.editorResetPending.load (std::memory_order_relaxed));
    return sum;
}
} // namespace

TEST (Concurrency, AudioAutomationEditorAndStateRestoreAtOnce)
{
    auto processor = makePreparedProcessor (2, 48000.0, 256);
    juce::MemoryBlock savedState;
    processor->getStateInformation (savedState);

    // The message thread (this one) runs the editor with its timer and attachments.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> audioRunning { true };
    std::atomic<int> blocksProcessed { 0 };
    std::atomic<bool> outputFinite { true };

    std::thread audio (
        [&]
        {
            const auto material = makeProgram (2, 48000, 48000.0, 17u);
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            std::mt19937 random (3);
            int position = 0;
            while (audioRunning.load())
            {
                // Host blocks of any size up to the announced one.
                const auto length = 1 + (int) (random() % 256);
                if (position + length > material.getNumSamples())
                    position = 0;
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, length);
                for (int ch = 0; ch < 2; ++ch)
                    view.copyFrom (ch, 0, material, ch, position, length);
                processor->processBlock (view, midi);
                position += length;
                if (! allFinite (view))
                    outputFinite.store (false);
                blocksProcessed.fetch_add (1);
            }
        });

    AutomationThread automation (*processor, 11u);

    // Repaints, published-value reads, and state save and restore as a host does when the user loads
    // a preset during playback.
    const auto end = Clock::now() + std::chrono::milliseconds (2500);
    std::atomic<float> sink { 0.0f };
    bool snapshotsValid = true;
    for (int round = 0; Clock::now() < end || blocksProcessed.load() < 200; ++round)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
        sink.store (readPublishedValues (*processor), std::memory_order_relaxed);

        if (round % 10 == 0)
            snapshotsValid = snapshotsValid && editor->createComponentSnapshot (editor->getLocalBounds()).isValid();

        if (round % 7 == 0)
        {
            processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
            processor->getStateInformation (savedState);
        }
    }

    automation.stop();
    audioRunning.store (false);
    audio.join();
    editor.reset();

    EXPECT_TRUE (snapshotsValid);
    EXPECT_GT (automation.changes.load(), 100);
    EXPECT_TRUE (outputFinite.load());
}

TEST (Concurrency, ParameterChangesWhileTheHostPreparesAgain)
{
    auto processor = makePreparedProcessor (2, 44100.0, 256);
    std::atomic<bool> reading { true };

    // The host's audio thread, which also prepares (never at the same time as processing): new rates
    // and block sizes, a release, a repeated preparation, a channel-count change without preparing.
    struct Step
    {
        double sampleRate;
        int blockSize;
        int channels;
    };
    const Step steps[] = { { 48000.0, 512, 2 }, { 96000.0, 256, 2 }, { 96000.0, 256, 1 }, { 44100.0, 128, 2 },
                           { 44100.0, 128, 2 }, { 22050.0, 64, 1 },  { 48000.0, 256, 2 } };

    AutomationThread automation (*processor, 23u);

    std::atomic<float> sink { 0.0f };
    std::thread editorReads (
        [&]
        {
            while (reading.load())
                sink.store (readPublishedValues (*processor), std::memory_order_relaxed);
        });

    bool finite = true;
    for (const auto& step : steps)
    {
        juce::AudioProcessor::BusesLayout layout;
        const auto set = step.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);

        processor->releaseResources();
        processor->setRateAndBufferSizeDetails (step.sampleRate, step.blockSize);
        processor->prepareToPlay (step.sampleRate, step.blockSize);

        const auto material = makeProgram (step.channels, 40 * step.blockSize, step.sampleRate, 19u);
        finite = finite && allFinite (processInBlocks (*processor, material, step.blockSize));
    }

    automation.stop();
    reading.store (false);
    editorReads.join();

    EXPECT_TRUE (finite);
    EXPECT_EQ (processor->getLatencySamples(), 1285);
}
