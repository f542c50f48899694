#include "MeasuringThread.h"

namespace vandrel::render
{
namespace
{
// About 64k samples of each channel in flight: deep enough to ride over the scheduler's hiccups.
int numSlotsFor (int blockSize) { return juce::jlimit (8, 1024, 65536 / std::max (blockSize, 1)); }
} // namespace

MeasuringThread::MeasuringThread (int numChannels, int blockSize, double sampleRate, bool keepTimeline)
    : measurer (numChannels, sampleRate, keepTimeline)
    , slots ((size_t) numSlotsFor (blockSize))
    , fifo ((int) slots.size()) // holds one block less than it has slots
{
    for (auto& slot : slots)
    {
        slot.input.setSize (numChannels, blockSize);
        slot.output.setSize (numChannels, blockSize);
    }
    thread = std::thread ([this] { run(); });
}

MeasuringThread::~MeasuringThread() { stop(); }

void MeasuringThread::inputRead (const juce::AudioBuffer<float>& block, int numSamples)
{
    while (fifo.getFreeSpace() == 0)
        slotFreed.wait (-1);

    // The slot is taken here and handed over once its output is in (outputKept).
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    jassert (size1 == 1);
    slotBeingFilled = start1;

    auto& slot = slots[(size_t) slotBeingFilled];
    slot.numInput = numSamples;
    for (int ch = 0; ch < slot.input.getNumChannels(); ++ch)
        slot.input.copyFrom (ch, 0, block, ch, 0, numSamples);
}

void MeasuringThread::outputKept (const juce::AudioBuffer<float>& block,
                                  int start,
                                  int numSamples,
                                  const ProcessorGains& gains,
                                  juce::int64 gainsAtSample)
{
    jassert (slotBeingFilled >= 0);
    auto& slot = slots[(size_t) slotBeingFilled];
    slot.numOutput = numSamples;
    for (int ch = 0; ch < slot.output.getNumChannels(); ++ch)
        slot.output.copyFrom (ch, 0, block, ch, start, numSamples);
    slot.gains = gains;
    slot.gainsAtSample = gainsAtSample;

    slotBeingFilled = -1;
    fifo.finishedWrite (1);
    slotFilled.signal();
}

void MeasuringThread::run()
{
    for (;;)
    {
        if (fifo.getNumReady() == 0)
        {
            // Closed only after the last block was handed over: once closed, an empty ring is the end.
            if (closed.load() && fifo.getNumReady() == 0)
                return;
            slotFilled.wait (-1);
            continue;
        }

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        const auto& slot = slots[(size_t) start1];
        measurer.addInput (slot.input, 0, slot.numInput);
        measurer.addOutput (slot.output, 0, slot.numOutput);
        measurer.addGains (slot.gains, slot.gainsAtSample);
        fifo.finishedRead (1);
        slotFreed.signal();
    }
}

void MeasuringThread::stop()
{
    if (! thread.joinable())
        return;

    closed.store (true);
    slotFilled.signal();
    thread.join();
}

RenderMeasurements MeasuringThread::finish()
{
    stop();
    return measurer.finish();
}
} // namespace vandrel::render
