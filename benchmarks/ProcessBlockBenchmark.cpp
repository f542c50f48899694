/*
 * Measures the whole processor. processBlockBenchmark loops four seconds of program material
 * through processBlock at 44.1 and 48 kHz in 64-, 512- and 2048-sample blocks.
 * prepareToPlayBenchmark builds and prepares a fresh instance per iteration. In both,
 * setRateAndBufferSizeDetails is called before prepareToPlay.
 */
#include "core/VandrelAudioProcessor.h"
#include "support/ProgramMaterial.h"

#include <benchmark/benchmark.h>

namespace
{
void processBlockBenchmark (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    VandrelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Four seconds of the tests' low-heavy material, looped.
    const auto material = vandrel::test::programMaterial (sampleRate, (int) sampleRate * 4, 1);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, material, ch, position, blockSize);
        // The modulus keeps each copy inside the material: at 48 kHz with 2048-sample blocks,
        // 192000 samples wrap before position 189952.
        position = (position + blockSize) % (material.getNumSamples() - blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // kIsRate divides by elapsed time, so a value above 1 means faster than real time.
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Seconds of audio per CPU second.
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

// MeasureProcessCPUTime counts CPU time across every thread of the process.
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
        // Reading the latency keeps the preparation from being optimised away.
        benchmark::DoNotOptimize (processor.getLatencySamples());
    }
}
} // namespace

BENCHMARK (prepareToPlayBenchmark)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond)->UseRealTime();
