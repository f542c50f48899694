#include "dsp/BandProcessor.h"
#include "support/BandFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One band processor at 48 kHz in 512-sample blocks, with the settings band A has at the plug-in's
// parameter defaults. Eight of these run per block in the plug-in, so this is the unit of its cost.
void BM_BandProcessor48k512 (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    juce::ScopedNoDenormals noDenormals;
    vandrel::BandProcessor band;
    band.prepare (blockSize, rate);
    band.applySettings (vandrel::test::bandADefaultSettings (rate), vandrel::BandProcessor::Rescale::always);
    band.updateOversampling();

    // A low band's typical content: a 55 Hz tone with a little noise, a second long, played in a loop.
    constexpr int sourceLength = 48000;
    juce::AudioBuffer<float> source (1, sourceLength);
    juce::Random random (42);

    for (int i = 0; i < sourceLength; ++i)
        source.setSample (0,
                          i,
                          0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 55.0 * i / rate)
                              + 0.01f * (random.nextFloat() - 0.5f));

    juce::AudioBuffer<float> block (1, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        block.copyFrom (0, 0, source, 0, position, blockSize);
        band.process (block, blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0)[blockSize - 1]);
        position = (position + blockSize) % (sourceLength - blockSize);
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_BandProcessor48k512);
