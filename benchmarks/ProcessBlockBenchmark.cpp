#include "core/VandrelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// Low-heavy program material: a kick every half second, a moving sub line, a low-mid stab and some
// wide noise above the bands, so every band and the side channel have work.
juce::AudioBuffer<float> programMaterial (double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = std::fmod (t, 0.5);
        const auto kick =
            0.6 * std::exp (-beat * 18.0) * std::sin (twoPi * (45.0 + 80.0 * std::exp (-beat * 30.0)) * beat);
        const auto sub = 0.3 * std::sin (twoPi * (55.0 + 15.0 * std::sin (twoPi * 0.25 * t)) * t);
        const auto stab = 0.15 * std::sin (twoPi * 230.0 * t) * (std::fmod (t, 1.0) < 0.2 ? 1.0 : 0.0);
        const auto common = (float) (kick + sub + stab);
        buffer.setSample (0, i, common + 0.05f * noise (random));
        buffer.setSample (1, i, common + 0.05f * noise (random));
    }
    return buffer;
}

void processBlockBenchmark (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    VandrelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto material = programMaterial (sampleRate, (int) sampleRate * 4);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, material, ch, position, blockSize);
        position = (position + blockSize) % (material.getNumSamples() - blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // Seconds of audio per CPU second.
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlockBenchmark)
    ->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

namespace
{
// A full preparation of a fresh instance (all designs and loads), as a host does it on loading.
void prepareToPlayBenchmark (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    constexpr int blockSize = 512;

    for (auto _ : state)
    {
        VandrelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        benchmark::DoNotOptimize (processor.getLatencySamples());
    }
}
} // namespace

BENCHMARK (prepareToPlayBenchmark)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond)->UseRealTime();
