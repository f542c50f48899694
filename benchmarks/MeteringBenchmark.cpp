/*
 * Times the meters and the auto gain on uniform noise at 48 kHz. For each meter it measures
 * process over 64- and 512-sample blocks, and reading a value after a single 512-sample block has
 * been fed. The auto gain runs its four calls in a band stage's order. Items processed count
 * samples per channel, so stereo and mono results compare per sample.
 */
#include "dsp/AutoGain.h"
#include "metering/LoudnessMeter.h"
#include "metering/RmsWindowMeter.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
juce::AudioBuffer<float> noiseBlock (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> block (numChannels, numSamples);
    // Fixed seed, so every run measures the same noise.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, noise (random));

    return block;
}

// Stereo blocks at 48 kHz; the argument is the block size.
void loudnessMeterProcess (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    vandrel::LoudnessMeter meter;
    meter.prepare (2, blockSize, 48000.0);
    const auto block = noiseBlock (2, blockSize);

    for (auto _ : state)
        meter.process (block);

    // Counts samples per channel, not channels × samples.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (loudnessMeterProcess)->Arg (64)->Arg (512);

void loudnessMeterReading (benchmark::State& state)
{
    vandrel::LoudnessMeter meter;
    meter.prepare (2, 512, 48000.0);
    // One block is fed before timing, so reading works on a meter holding data.
    meter.process (noiseBlock (2, 512));

    for (auto _ : state)
        benchmark::DoNotOptimize (meter.getLoudness());
}
BENCHMARK (loudnessMeterReading);

void rmsWindowMeterProcess (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    vandrel::RmsWindowMeter meter;
    meter.prepare (1, 48000.0);
    const auto block = noiseBlock (1, blockSize);

    for (auto _ : state)
        meter.process (block);

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (rmsWindowMeterProcess)->Arg (64)->Arg (512);

void rmsWindowMeterReading (benchmark::State& state)
{
    vandrel::RmsWindowMeter meter;
    meter.prepare (1, 48000.0);
    meter.process (noiseBlock (1, 512));

    for (auto _ : state)
        benchmark::DoNotOptimize (meter.getLevelDb (0));
}
BENCHMARK (rmsWindowMeterReading);

// One band stage as the band processor runs it: measure, apply, measure, update.
void autoGainBandStage (benchmark::State& state)
{
    vandrel::AutoGain autoGain;
    autoGain.prepare (1, 512, 48000.0, 4.0f, 15.0f, 0.0f, 0.2f);
    auto block = noiseBlock (1, 512);

    for (auto _ : state)
    {
        // Input level before the gain, output level after it, then the update over the block's 512
        // samples.
        autoGain.measureInputLevel (block);
        autoGain.applyGain (block);
        autoGain.measureOutputLevel (block);
        autoGain.updateGainFromLevels (512);
    }

    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (autoGainBandStage);
} // namespace
