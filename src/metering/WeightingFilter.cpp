#include "metering/WeightingFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstddef>

namespace vandrel
{
namespace
{
constexpr float highPassFrequencyHz = 60.0f;
constexpr float shelfFrequencyHz = 1500.0f;
constexpr float shelfQ = 0.707f;
constexpr float shelfGainFactor = 1.585f; // +4.0 dB

// Divides the raw (b…, a0, a…) coefficients by a0 the way juce::dsp::IIR::Coefficients does when
// such an array is assigned to it: one reciprocal, then a product per coefficient (not a quotient,
// which can round differently), everything 0 when a0 is 0, and a0 itself left out.
template <size_t numRaw>
std::array<float, numRaw - 1> normalisedByA0 (const std::array<float, numRaw>& raw) noexcept
{
    constexpr size_t a0Index = numRaw / 2;
    const float a0 = raw[a0Index];
    const float a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;

    std::array<float, numRaw - 1> normalised {};

    for (size_t i = 0, out = 0; i < numRaw; ++i)
        if (i != a0Index)
            normalised[out++] = raw[i] * a0Inverse;

    return normalised;
}
} // namespace

void WeightingFilter::prepare (int numChannels, double sampleRate)
{
    using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    highPass = normalisedByA0 (ArrayCoefficients::makeFirstOrderHighPass (sampleRate, highPassFrequencyHz));
    shelf = normalisedByA0 (ArrayCoefficients::makeHighShelf (sampleRate, shelfFrequencyHz, shelfQ, shelfGainFactor));

    // assign keeps the capacity: a channel count the filter has had before costs no allocation.
    states.assign ((size_t) std::max (0, numChannels), ChannelState {});
}

void WeightingFilter::process (const float* const* inputs,
                               float* const* outputs,
                               int numChannels,
                               int numSamples) noexcept
{
    const int channelsToFilter = std::min (numChannels, getNumChannels());
    int channel = 0;

    // Pairs: two channels keep four chains in flight, about what the floating-point units can overlap
    // without running short of issue slots.
    for (; channel + 2 <= channelsToFilter; channel += 2)
        processLanes<2> (inputs + channel, outputs + channel, states.data() + channel, numSamples);

    if (channel < channelsToFilter)
        processLanes<1> (inputs + channel, outputs + channel, states.data() + channel, numSamples);
}

template <int numLanes>
void WeightingFilter::processLanes (const float* const* inputs,
                                    float* const* outputs,
                                    ChannelState* laneStates,
                                    int numSamples) const noexcept
{
    const float highPassB0 = highPass[0], highPassB1 = highPass[1], highPassA1 = highPass[2];
    const float shelfB0 = shelf[0], shelfB1 = shelf[1], shelfB2 = shelf[2], shelfA1 = shelf[3], shelfA2 = shelf[4];

    // The states live in registers for the whole block; memory sees them only at its ends.
    const float* input[numLanes];
    float* output[numLanes];
    float highPassState[numLanes], shelfState1[numLanes], shelfState2[numLanes];

    for (int lane = 0; lane < numLanes; ++lane)
    {
        input[lane] = inputs[lane];
        output[lane] = outputs[lane];
        highPassState[lane] = laneStates[lane].highPass;
        shelfState1[lane] = laneStates[lane].shelf1;
        shelfState2[lane] = laneStates[lane].shelf2;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // All lanes read before any lane writes: an in-place lane cannot disturb another's input, so
        // the loads need not wait for the stores.
        float x[numLanes], weighted[numLanes];

        for (int lane = 0; lane < numLanes; ++lane)
            x[lane] = input[lane][i];

        for (int lane = 0; lane < numLanes; ++lane)
        {
            // JUCE's first-order section, then its second-order one, operation for operation. No
            // operation may be merged or regrouped: the result must round exactly as JUCE's does.
            const float highPassed = x[lane] * highPassB0 + highPassState[lane];
            highPassState[lane] = (x[lane] * highPassB1) - (highPassed * highPassA1);

            const float shelved = (highPassed * shelfB0) + shelfState1[lane];
            shelfState1[lane] = (highPassed * shelfB1) - (shelved * shelfA1) + shelfState2[lane];
            shelfState2[lane] = (highPassed * shelfB2) - (shelved * shelfA2);

            weighted[lane] = shelved;
        }

        for (int lane = 0; lane < numLanes; ++lane)
            output[lane][i] = weighted[lane];
    }

    // JUCE snaps tiny states to zero once per processed block, not per sample, so silence leaves no
    // denormals; its own helper keeps the threshold and the platform rule the same.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        juce::dsp::util::snapToZero (highPassState[lane]);
        juce::dsp::util::snapToZero (shelfState1[lane]);
        juce::dsp::util::snapToZero (shelfState2[lane]);
        laneStates[lane] = { highPassState[lane], shelfState1[lane], shelfState2[lane] };
    }
}
} // namespace vandrel
