#include "dsp/BandLaneKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using vandrel::lanes::laneCount;
using JuceThiranDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>;

struct RingCase
{
    const char* name;
    std::vector<float> delays;     // one per lane in use
    std::vector<int> blockLengths; // repeated until the signal ends
};

// The lanes' rings and Thiran steps against juce's own Thiran delay line, sample by sample, over
// blocks shorter and longer than the delays: a ring read one step off, a wrong wrap or a state
// carried wrongly from block to block shows at once.
TEST (BandLaneRings, DelayRowsMatchesJucesThiranDelayLine)
{
    constexpr int maximumDelay = 255;
    const std::vector<RingCase> cases {
        { "one delay for every lane", { 2.4f, 2.4f, 2.4f, 2.4f, 2.4f, 2.4f, 2.4f, 2.4f }, { 64, 1, 7, 64, 33 } },
        { "whole delays, zero included", { 0.0f, 1.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f }, { 64, 5 } },
        { "a delay per lane", { 0.3f, 1.7f, 5.0f, 63.2f, 64.0f, 200.5f, 254.0f, 255.0f }, { 64, 1, 7, 64, 33 } },
        { "fewer bands than lanes", { 10.25f, 10.25f, 10.25f }, { 16, 3 } },
        { "delays longer than the blocks", { 40.0f, 40.0f, 40.0f, 40.0f }, { 8, 1 } },
    };

    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    constexpr int numSamples = 1500;

    for (const auto& ringCase : cases)
    {
        SCOPED_TRACE (ringCase.name);
        const auto numLanes = (int) ringCase.delays.size();

        std::vector<std::vector<float>> rings ((size_t) numLanes, std::vector<float> (maximumDelay + 1, 0.0f));
        std::vector<JuceThiranDelay> references ((size_t) numLanes);
        vandrel::lanes::ThiranDelays delays {};
        delays.numLanes = numLanes;

        for (int k = 0; k < numLanes; ++k)
        {
            delays.ring[k] = rings[(size_t) k].data();
            delays.ringSize[k] = maximumDelay + 1;
            delays.setDelay (k, ringCase.delays[(size_t) k]);

            auto& reference = references[(size_t) k];
            reference.setMaximumDelayInSamples (maximumDelay);
            reference.prepare ({ 48000.0, 512, 1 });
            reference.setDelay (ringCase.delays[(size_t) k]);
        }

        std::vector<float> rows, work;
        size_t pattern = 0;

        for (int start = 0; start < numSamples;)
        {
            const auto length =
                std::min (ringCase.blockLengths[pattern++ % ringCase.blockLengths.size()], numSamples - start);
            rows.assign ((size_t) (length * laneCount), 0.0f);
            work.assign ((size_t) (2 * length * laneCount), 0.0f);

            for (auto& sample : rows)
                sample = value (random);

            const auto input = rows;
            vandrel::lanes::delayRows (delays, rows.data(), work.data(), length);

            for (int k = 0; k < numLanes; ++k)
            {
                for (int t = 0; t < length; ++t)
                {
                    auto& reference = references[(size_t) k];
                    reference.pushSample (0, input[(size_t) (t * laneCount + k)]);
                    const auto expected = reference.popSample (0);
                    // Equal but for the rounding of a fused multiply-add on machines that have one.
                    ASSERT_NEAR (rows[(size_t) (t * laneCount + k)], expected, 1.0e-5f)
                        << "lane " << k << ", sample " << start + t;
                }
            }

            start += length;
        }
    }
}
} // namespace
