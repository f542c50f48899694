#pragma once

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <cmath>
#include <functional>
#include <random>

namespace vandrel::test
{
// Feeds a processor the way a host does: one processBlock call per block, in place, with the block
// lengths a policy picks. Counts the heap allocations made inside processBlock (all of them, not
// only the first block's) where the build can count them.
class HostStream
{
public:
    explicit HostStream (VandrelAudioProcessor& processorToFeed)
        : processor (processorToFeed)
    {
    }

    // Processes `input` from `start` for `length` samples, in place, in blocks of `nextBlockSize()`.
    void process (juce::AudioBuffer<float>& audio, int start, int length, const std::function<int()>& nextBlockSize)
    {
        juce::MidiBuffer midi;
        for (int position = start; position < start + length;)
        {
            const auto blockLength = std::min (std::max (nextBlockSize(), 1), start + length - position);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(),
                                            audio.getNumChannels(),
                                            position,
                                            blockLength);
            {
                ScopedAllocationCount count;
                processor.processBlock (block, midi);
                allocations += count.count();
            }
            position += blockLength;
            ++blocks;
        }
    }

    std::size_t allocations = 0;
    int blocks = 0;

private:
    VandrelAudioProcessor& processor;
};

// Block-length policies.
inline std::function<int()> fixedBlocks (int size)
{
    return [size] { return size; };
}

inline std::function<int()> randomBlocks (int maximum, unsigned int seed)
{
    auto random = std::make_shared<std::mt19937> (seed);
    return [random, maximum] { return (int) ((*random)() % (unsigned) maximum) + 1; };
}

inline int countSubnormals (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;

    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            count += std::fpclassify (buffer.getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
    return count;
}

// Index of the first output sample in [start, end) that is not the input `delay` samples earlier
// (zero before the stream began); -1 when all match bit for bit.
inline int firstSampleNotDelayedInput (
    const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int delay, int start, int end)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            if (output.getSample (ch, i) != (i >= delay ? input.getSample (ch, i - delay) : 0.0f))
                return i;
    return -1;
}

// Low-heavy material that keeps every band busy: a kick-like thump, a sub line, a stab in band D and
// noise above the bands, different on the two channels so the side has work too.
inline juce::AudioBuffer<float> makeProgram (int channels, int numSamples, double sampleRate, unsigned int seed)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = std::fmod (t, 0.25);
        const auto kick = 0.5 * std::exp (-beat * 20.0) * std::sin (twoPi * 50.0 * beat);
        const auto sub = 0.25 * std::sin (twoPi * 41.0 * t);
        const auto stab = 0.1 * std::sin (twoPi * 240.0 * t);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, (float) (kick + sub + (ch == 0 ? stab : -0.5 * stab)) + 0.05f * noise (random));
    }
    return buffer;
}
} // namespace vandrel::test
