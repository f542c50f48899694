/*
 * Measures what a preparation spends on filter design, at 44.1, 96 and 192 kHz.
 * BM_DesignOneChannel times one channel's arithmetic alone: four crossover pairs, four harmonic
 * low-passes and four band kernels, each band kernel built from three crossover kernels.
 * BM_DesignAndLoadAllBands runs the same steps for two channels through the routines that also
 * load each result into a convolution, then prepares every convolution again inside the timed
 * loop. In both, the crossovers are designed first in each iteration because kernelFor hands out
 * references to those kernels for the band kernels.
 */
#include "dsp/FilterDesign.h"

#include <benchmark/benchmark.h>

#include <array>

// The filter design a preparation runs, at the rates hosts prepare at. The band responses dominate:
// their cost grows with the square of the sample rate.
namespace
{
using vandrel::BandSplitLayout;

// Only BM_DesignAndLoadAllBands uses this, as the block size in the convolutions' spec.
constexpr int blockSize = 512;

// The kernels of one channel: low-pass and high-pass per crossover (73, 117, 191, 318 Hz), the
// harmonic low-passes and the band responses.
struct ChannelKernels
{
    // Crossover index 0..3 selects from lowPasses and highPasses; band index 0..3 selects from
    // harmonicKernels and bandKernels.
    std::array<juce::AudioBuffer<float>, 4> lowPasses, highPasses, harmonicKernels, bandKernels;
};

// Returns a reference into kernels, so the crossover it names must already be designed in this
// iteration.
const juce::AudioBuffer<float>& kernelFor (const ChannelKernels& kernels, BandSplitLayout::KernelSource source)
{
    return source.highPass ? kernels.highPasses[(size_t) source.crossover]
                           : kernels.lowPasses[(size_t) source.crossover];
}

void designCrossovers (ChannelKernels& kernels, const BandSplitLayout& layout)
{
    // Overwrites all four pairs each call, so no kernel carries over from the previous iteration.
    for (size_t i = 0; i < 4; ++i)
        vandrel::designCrossoverPair (kernels.lowPasses[i], kernels.highPasses[i], layout.crossoverFrequencies[i]);
}

// One channel's designs without any convolution: the pure arithmetic of the design.
void BM_DesignOneChannel (benchmark::State& state)
{
    // The rate comes from sampleRates: 44100, 96000 or 192000.
    const auto sampleRate = (double) state.range (0);
    // Derived once, outside the timed loop, so the layout's cost is not counted.
    const auto layout = BandSplitLayout::forSampleRate (sampleRate);
    ChannelKernels kernels;

    for (auto _ : state)
    {
        designCrossovers (kernels, layout);

        for (size_t b = 0; b < 4; ++b)
            vandrel::designLowPass (kernels.harmonicKernels[b], layout.harmonicFrequencies[b]);

        // Each band kernel combines the three crossover kernels listed in bandKernelSources with
        // that band's extra delay.
        for (size_t b = 0; b < 4; ++b)
            vandrel::convolveBandKernels (kernels.bandKernels[b],
                                          kernelFor (kernels, BandSplitLayout::bandKernelSources[b][0]),
                                          kernelFor (kernels, BandSplitLayout::bandKernelSources[b][1]),
                                          kernelFor (kernels, BandSplitLayout::bandKernelSources[b][2]),
                                          layout.extraDelays[b]);

        // Keeps the band kernels from being optimised away as unused.
        benchmark::DoNotOptimize (kernels.bandKernels[0].getReadPointer (0));
    }
}

// Both channels through the real routines, loading 18 convolutions, then preparing them again so
// that the responses are installed: everything the design adds to a preparation.
void BM_DesignAndLoadAllBands (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto layout = BandSplitLayout::forSampleRate (sampleRate);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 1 };

    std::array<ChannelKernels, 2> kernels;
    // Slot 0 of each channel takes the 318 Hz high-pass and slots 1..4 the band responses; with
    // four harmonic low-passes that makes 2 × (5 + 4) = 18 convolutions.
    std::array<std::array<juce::dsp::Convolution, 5>, 2> splitConvolutions;
    std::array<std::array<juce::dsp::Convolution, 4>, 2> harmonicLowPasses;

    const auto forEachConvolution = [&] (auto&& fn)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (auto& convolution : splitConvolutions[ch])
                fn (convolution);

            for (auto& convolution : harmonicLowPasses[ch])
                fn (convolution);
        }
    };

    // Prepared once before timing, so the prepare inside the loop is a second preparation.
    forEachConvolution ([&] (juce::dsp::Convolution& convolution) { convolution.prepare (spec); });

    for (auto _ : state)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto& channel = kernels[ch];
            designCrossovers (channel, layout);

            for (size_t b = 0; b < 4; ++b)
                vandrel::designHarmonicLowPass (harmonicLowPasses[ch][b],
                                                channel.harmonicKernels[b],
                                                layout.harmonicFrequencies[b],
                                                sampleRate);

            for (size_t b = 0; b < 4; ++b)
                vandrel::buildBandImpulseResponse (splitConvolutions[ch][b + 1],
                                                   channel.bandKernels[b],
                                                   kernelFor (channel, BandSplitLayout::bandKernelSources[b][0]),
                                                   kernelFor (channel, BandSplitLayout::bandKernelSources[b][1]),
                                                   kernelFor (channel, BandSplitLayout::bandKernelSources[b][2]),
                                                   layout.extraDelays[b],
                                                   sampleRate);

            vandrel::loadKernel (splitConvolutions[ch][0],
                                 channel.highPasses[BandSplitLayout::crossover318],
                                 sampleRate);
        }

        // Inside the timed loop, so installing the loaded responses counts toward the design's
        // cost.
        forEachConvolution ([&] (juce::dsp::Convolution& convolution) { convolution.prepare (spec); });
    }
}

void sampleRates (benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg (44100)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (BM_DesignOneChannel)->Apply (sampleRates);
// UseRealTime reports wall time rather than the benchmark thread's CPU time.
BENCHMARK (BM_DesignAndLoadAllBands)->Apply (sampleRates)->UseRealTime();
