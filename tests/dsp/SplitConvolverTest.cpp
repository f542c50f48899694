/*
 * Tests a convolver that applies several impulse responses to one input stream at once.
 * makeResponses builds four fixed random responses, prepare hands their pointers and lengths to
 * the convolver with a maximum block size, and runInBlocks cuts an input into blocks described by
 * a BlockCase, giving the convolver one output pointer per response for each block. Each block
 * case runs on a freshly constructed convolver. The outputs are compared with the raw responses
 * after an impulse, with a double-precision direct convolution, and with a second convolver when
 * the input buffer is also one of the outputs.
 */
#include "dsp/SplitConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using vandrel::SplitConvolver;

// Responses of very different lengths, as in the band split: a single tap, one shorter than a
// partition, one that ends exactly on a segment boundary at 512, and a long one of several segments
// that starts with zeros (the delayed band responses do).
std::vector<std::vector<float>> makeResponses()
{
    // The fixed seed gives the same responses on every run, so a failure repeats.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<std::vector<float>> responses { std::vector<float> (1),
                                                std::vector<float> (37),
                                                std::vector<float> (1024),
                                                std::vector<float> (2300) };
    for (auto& response : responses)
        for (auto& tap : response)
            tap = value (random);

    // Only the longest response gets a leading run of zeros; the other three keep random taps from
    // their first sample on.
    std::fill (responses[3].begin(), responses[3].begin() + 300, 0.0f);
    return responses;
}

// Reference result computed as output[i] = sum of response[k] * input[i - k] over k up to i, in
// double precision and cut to the input's length. For example, response {a, b} and input {1, 2}
// give {a, 2a + b}.
std::vector<double> directConvolution (const std::vector<float>& input, const std::vector<float>& response)
{
    std::vector<double> output (input.size(), 0.0);
    for (size_t i = 0; i < input.size(); ++i)
        for (size_t k = 0; k < response.size() && k <= i; ++k)
            output[i] += (double) response[k] * (double) input[i - k];
    return output;
}

struct BlockCase
{
    const char* name;
    int maxBlockSize;
    std::vector<int> blockSizes; // repeated until the input is used up; empty means random sizes
};

// Runs the whole input through the convolver in blocks of the given sizes; one output per response.
std::vector<std::vector<float>>
runInBlocks (SplitConvolver& convolver, const std::vector<float>& input, const BlockCase& blockCase, int numResponses)
{
    // Every output is sized to the whole input and starts zeroed, so each block writes into its
    // own slice.
    std::vector<std::vector<float>> outputs ((size_t) numResponses, std::vector<float> (input.size(), 0.0f));
    std::mt19937 random (11);
    std::uniform_int_distribution<int> randomSize (1, blockCase.maxBlockSize);

    size_t start = 0;
    size_t pattern = 0;
    while (start < input.size())
    {
        // A pattern repeats in a cycle, so { 512, 1, 300, 7, 211 } gives 512, 1, 300, 7, 211, 512,
        // and so on. Random sizes are drawn from 1 to maxBlockSize inclusive.
        auto size = blockCase.blockSizes.empty() ? randomSize (random)
                                                 : blockCase.blockSizes[pattern++ % blockCase.blockSizes.size()];
        // The last block is cut to what is left. For example, 3000 samples in blocks of 7 take 428
        // blocks to reach 2996, and the last block is 4.
        size = (int) std::min ((size_t) size, input.size() - start);

        // The targets are rebuilt for each block so that every pointer starts at the current
        // offset of its own output.
        std::vector<float*> targets;
        for (auto& output : outputs)
            targets.push_back (output.data() + start);

        convolver.process (input.data() + start, targets.data(), size);
        start += (size_t) size;
    }
    return outputs;
}

// maxBlockSize is both the limit given to prepare and the upper bound of the random sizes, so no
// block is larger than the convolver was prepared for. The single-sample case prepares for 512 but
// never sends more than 1.
const std::vector<BlockCase>& blockCases()
{
    static const std::vector<BlockCase> cases {
        { "single samples", 512, { 1 } },
        { "seven samples", 7, { 7 } },
        { "short partitions", 64, { 64 } },
        { "full partitions", 512, { 512 } },
        { "random sizes", 512, {} },
        { "random sizes, short partitions", 100, {} },
        { "mixed below the maximum", 512, { 512, 1, 300, 7, 211 } },
    };
    return cases;
}

// Splits the responses into parallel arrays of data pointers and int lengths. The tests then
// always pass process as many output pointers as responses were given here.
void prepare (SplitConvolver& convolver, const std::vector<std::vector<float>>& responses, int maxBlockSize)
{
    std::vector<const float*> samples;
    std::vector<int> lengths;
    for (auto& response : responses)
    {
        samples.push_back (response.data());
        lengths.push_back ((int) response.size());
    }
    convolver.prepare (samples.data(), lengths.data(), (int) responses.size(), maxBlockSize);
}

TEST (SplitConvolver, ReproducesEveryImpulseResponseAfterAReset)
{
    const auto responses = makeResponses();

    for (const auto& blockCase : blockCases())
    {
        SCOPED_TRACE (blockCase.name);
        SplitConvolver convolver;
        prepare (convolver, responses, blockCase.maxBlockSize);

        // Leave state behind first, so the impulse also shows that reset clears all of it.
        std::vector<float> noise (3000, 0.5f);
        // 3000 samples of 0.5 are longer than the longest response of 2300, so the convolver
        // carries state when reset is called.
        runInBlocks (convolver, noise, blockCase, (int) responses.size());
        convolver.reset();

        // The 2600 samples cover the longest response plus 300 more, so the check also sees that
        // nothing follows the end of a response.
        std::vector<float> impulse (2600, 0.0f);
        impulse[0] = 1.0f;
        const auto outputs = runInBlocks (convolver, impulse, blockCase, (int) responses.size());

        for (size_t r = 0; r < responses.size(); ++r)
        {
            float worst = 0.0f;
            for (size_t i = 0; i < impulse.size(); ++i)
            {
                // Past the end of a response, the expected output is zero.
                const auto expected = i < responses[r].size() ? responses[r][i] : 0.0f;
                worst = std::max (worst, std::abs (outputs[r][i] - expected));
            }
            EXPECT_LT (worst, 1.0e-6f) << "response " << r;
        }
    }
}

TEST (SplitConvolver, MatchesDirectConvolutionBelowMinus120Decibels)
{
    const auto responses = makeResponses();
    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> input (8000);
    for (auto& sample : input)
        sample = value (random);

    std::vector<std::vector<double>> expected;
    for (auto& response : responses)
        expected.push_back (directConvolution (input, response));

    for (const auto& blockCase : blockCases())
    {
        SCOPED_TRACE (blockCase.name);
        SplitConvolver convolver;
        prepare (convolver, responses, blockCase.maxBlockSize);
        const auto outputs = runInBlocks (convolver, input, blockCase, (int) responses.size());

        for (size_t r = 0; r < responses.size(); ++r)
        {
            double errorEnergy = 0.0, signalEnergy = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
            {
                const auto error = (double) outputs[r][i] - expected[r][i];
                errorEnergy += error * error;
                signalEnergy += expected[r][i] * expected[r][i];
            }
            // This is the error-to-signal energy ratio in decibels. -120 dB means the error energy
            // is below 1e-12 of the signal energy.
            EXPECT_LT (10.0 * std::log10 (errorEnergy / signalEnergy), -120.0) << "response " << r;
        }
    }
}

TEST (SplitConvolver, ProcessesInPlaceWhenTheInputIsAnOutput)
{
    const auto responses = makeResponses();
    // The random sizes range from 1 to 256 here, with no pattern.
    const BlockCase blockCase { "random sizes", 256, {} };

    std::mt19937 random (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> input (3000);
    for (auto& sample : input)
        sample = value (random);

    SplitConvolver separate, inPlace;
    prepare (separate, responses, blockCase.maxBlockSize);
    prepare (inPlace, responses, blockCase.maxBlockSize);
    const auto expected = runInBlocks (separate, input, blockCase, (int) responses.size());

    // The last output shares the input's memory.
    std::vector<std::vector<float>> outputs (responses.size(), std::vector<float> (input.size()));
    // The last output starts as a copy of the input, and its buffer is then passed as the input of
    // every block.
    outputs.back() = input;
    std::uniform_int_distribution<int> randomSize (1, blockCase.maxBlockSize);
    // Seed 11 and the range 1..256 are the same ones runInBlocks uses for this block case, so both
    // convolvers get identical block boundaries. That is why the check below can require exact
    // equality.
    std::mt19937 sizes (11);
    for (size_t start = 0; start < input.size();)
    {
        const auto size = (int) std::min ((size_t) randomSize (sizes), input.size() - start);
        std::vector<float*> targets;
        for (auto& output : outputs)
            targets.push_back (output.data() + start);
        // The input pointer is the same as the last target pointer. A write to that output before
        // the input is read would change what every response receives.
        inPlace.process (outputs.back().data() + start, targets.data(), size);
        start += (size_t) size;
    }

    for (size_t r = 0; r < responses.size(); ++r)
        EXPECT_EQ (outputs[r], expected[r]) << "response " << r;
}
} // namespace
