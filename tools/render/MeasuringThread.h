#pragma once

#include "BlockMeasurer.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vandrel::render
{
// Measures a render beside it, so that measuring costs the render little time when a core is free:
// the rendering thread copies each block into a fixed ring of slots and goes on, and a thread of its
// own feeds the measurer. Nothing is allocated once it runs; the renderer waits only when measuring
// falls a whole ring behind (a few hundred milliseconds of audio), so memory stays bounded whatever
// the file's length.
class MeasuringThread : public Measuring
{
public:
    MeasuringThread (int numChannels, int blockSize, double sampleRate, bool keepTimeline);
    ~MeasuringThread() override;

    void inputRead (const juce::AudioBuffer<float>& block, int numSamples) override;
    void outputKept (const juce::AudioBuffer<float>& block,
                     int start,
                     int numSamples,
                     const ProcessorGains& gains,
                     juce::int64 gainsAtSample) override;
    RenderMeasurements finish() override;

private:
    struct Slot
    {
        juce::AudioBuffer<float> input, output;
        int numInput = 0, numOutput = 0;
        ProcessorGains gains;
        juce::int64 gainsAtSample = 0;
    };

    void run();
    void stop();

    BlockMeasurer measurer;
    std::vector<Slot> slots;
    juce::AbstractFifo fifo;
    juce::WaitableEvent slotFilled, slotFreed;
    std::atomic<bool> closed { false };
    int slotBeingFilled = -1;
    std::thread thread;
};
} // namespace vandrel::render
