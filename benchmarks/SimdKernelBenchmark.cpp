#include "dsp/BandLaneKernels.h"
#include "dsp/MeterHistoryKernels.h"
#include "dsp/SplitConvolver.h"
#include "support/RandomValues.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

// The small SIMD kernels on their own, so a change of how one is vectorised shows above the noise
// that the whole block's cost buries it in.
namespace
{
using vandrel::test::randomValues;

// The band split's five responses, a few thousand samples each, in blocks of the argument's size
// (partitions of 512 samples: the spectral products run over 513 bins).
void splitConvolverProcess (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    constexpr int numResponses = 5;
    constexpr int responseLength = 6000;

    std::vector<std::vector<float>> responses;
    std::array<const float*, numResponses> responsePointers {};
    std::array<int, numResponses> lengths {};
    for (int r = 0; r < numResponses; ++r)
    {
        responses.push_back (randomValues (responseLength, (unsigned) r + 1));
        for (int i = 0; i < responseLength; ++i)
            responses.back()[(size_t) i] *= std::exp (-0.002f * (float) i);
        responsePointers[(size_t) r] = responses.back().data();
        lengths[(size_t) r] = responseLength;
    }

    vandrel::SplitConvolver convolver;
    convolver.prepare (responsePointers.data(), lengths.data(), numResponses, 512);

    const auto input = randomValues (48000, 9);
    std::vector<std::vector<float>> outputs (numResponses, std::vector<float> ((size_t) blockSize));
    std::array<float*, numResponses> outputPointers {};
    for (int r = 0; r < numResponses; ++r)
        outputPointers[(size_t) r] = outputs[(size_t) r].data();

    int position = 0;
    for (auto _ : state)
    {
        convolver.process (input.data() + position, outputPointers.data(), blockSize);
        benchmark::DoNotOptimize (outputPointers[0][0]);
        position = (position + blockSize) % (48000 - blockSize);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// A block of 512 rows of eight lanes back to five band signals, as the band lanes hand them back.
void laneDeinterleave (benchmark::State& state)
{
    constexpr int numRows = 512;
    const auto numSignals = (int) state.range (0);
    const auto rows = randomValues (numRows * vandrel::lanes::laneCount, 3);
    std::vector<std::vector<float>> signals ((size_t) numSignals, std::vector<float> (numRows));
    std::vector<float*> signalPointers;
    for (auto& signal : signals)
        signalPointers.push_back (signal.data());

    for (auto _ : state)
    {
        vandrel::lanes::deinterleave (rows.data(), signalPointers.data(), numSignals, numRows);
        benchmark::DoNotOptimize (signalPointers[0][0]);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * numRows * numSignals);
}

// The meter history's extremes over a 512-sample block cut into columns of the argument's length
// (six samples at 48 kHz, more at higher rates).
void meterHistoryExtremes (benchmark::State& state)
{
    constexpr int numSamples = 512;
    const auto columnLength = (int) state.range (0);
    const auto samples = randomValues (numSamples, 5);

    std::vector<int> pieceStarts;
    for (int start = 0; start < numSamples; start += columnLength)
        pieceStarts.push_back (start);
    const auto numPieces = (int) pieceStarts.size();
    pieceStarts.push_back (numSamples);
    std::vector<float> lowest ((size_t) numPieces), highest ((size_t) numPieces);

    for (auto _ : state)
    {
        vandrel::history::extremesOfPieces (samples.data(),
                                            pieceStarts.data(),
                                            numPieces,
                                            lowest.data(),
                                            highest.data());
        benchmark::DoNotOptimize (lowest.data());
        benchmark::DoNotOptimize (highest.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * numSamples);
}
} // namespace

BENCHMARK (splitConvolverProcess)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (laneDeinterleave)->Arg (5)->Arg (8);
BENCHMARK (meterHistoryExtremes)->Arg (6)->Arg (24);
