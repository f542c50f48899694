#pragma once

#include <array>
#include <vector>

namespace vandrel
{
// The loudness weighting: a 60 Hz first-order high-pass followed by a +4 dB high shelf at 1500 Hz,
// with states of their own for every channel. Every channel gets exactly the arithmetic of JUCE's
// IIR::Filter<float> run twice (JUCE's coefficients, its transposed direct form II in its order of
// operations, its snapping of tiny states at the end of each block), so the output is bit-identical
// to two ProcessorDuplicator stages.
//
// What differs is the schedule. Each filter section is a serial chain: a sample's output waits for
// the state the previous sample left, a few additions and multiplications deep. Run one channel and
// one section at a time, the processor mostly waits on that chain. Here both sections of two
// channels advance in the same loop over the samples: four independent chains whose latencies
// overlap, and the high-passed sample goes straight into the shelf without a trip through memory.
class WeightingFilter
{
public:
    // Designs the coefficients for the rate and clears the states of numChannels channels. Memory
    // already held is kept, so preparing again with no more channels than before never allocates.
    void prepare (int numChannels, double sampleRate);

    // Filters channels 0 … numChannels - 1 of inputs into outputs, channel by channel with the states
    // of the same index (numChannels is capped at the prepared count). An output may be its own
    // input (in-place) but must not overlap any other channel's input.
    void process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept;

    int getNumChannels() const noexcept { return (int) states.size(); }

private:
    struct ChannelState
    {
        float highPass = 0.0f;
        float shelf1 = 0.0f;
        float shelf2 = 0.0f;
    };

    template <int numLanes>
    void processLanes (const float* const* inputs,
                       float* const* outputs,
                       ChannelState* laneStates,
                       int numSamples) const noexcept;

    // Normalised as juce::dsp::IIR::Coefficients keeps them: b0, b1, a1 and b0, b1, b2, a1, a2.
    std::array<float, 3> highPass {};
    std::array<float, 5> shelf {};
    std::vector<ChannelState> states;
};
} // namespace vandrel
