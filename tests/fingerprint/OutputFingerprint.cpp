// Prints one line of hashes per case: the processor's output and the band gains it publishes, for
// program material at four rates, four block sizes and several settings, some of them moved while
// playing. A restructuring that must not change the sound is checked by running this before and
// after and comparing the two listings:
//   build/tests/vandrel_output_fingerprint > before.txt   (then again, and diff)
// The hashes hold on one machine and build; another instruction set may round differently.

#include "core/ParameterIds.h"
#include "support/ProcessorHarness.h"
#include "support/ProgramMaterial.h"

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace
{
namespace Id = vandrel::ParameterIds;
using vandrel::test::setParameter;

// A parameter id and the value handed to setParameter unchanged.
struct Setting
{
    const char* id;
    float value;
};

// channels sets both the processor's bus and the width of the test buffer. atStart is applied
// before any audio is processed.
struct SettingsCase
{
    const char* name;
    int channels;
    std::vector<Setting> atStart;
    // Applied one after the other, one every automationInterval samples, from the start on.
    std::vector<Setting> whilePlaying;
};

// At the default 3 seconds this leaves room for 20 steps. The 18 steps of "moved while playing"
// end at 2.7 s.
constexpr double automationSeconds = 0.15;

// 64-bit FNV-1a: any changed bit changes the hash; nothing here needs a cryptographic one.
juce::String hashOf (const juce::MemoryOutputStream& data)
{
    // This is the 64-bit FNV-1a offset basis. The prime is used at each byte below.
    juce::uint64 hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    for (size_t i = 0; i < data.getDataSize(); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    // The hash is padded to 16 hex digits, so every hash in the listing has the same width and
    // keeps its leading zeros.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

std::vector<SettingsCase> settingsCases()
{
    return {
        { "defaults", 2, {}, {} },
        { "minimum",
          2,
          { { Id::compA, 0 },
            { Id::compB, 0 },
            { Id::compC, 0 },
            { Id::compD, 0 },
            { Id::satA, 0 },
            { Id::satB, 0 },
            { Id::satC, 0 },
            { Id::satD, 0 },
            { Id::release, 10 },
            { Id::floor, 0 },
            { Id::compmix, 0 },
            { Id::satmix, 0 } },
          {} },
        { "maximum",
          2,
          { { Id::compA, 100 },
            { Id::compB, 100 },
            { Id::compC, 100 },
            { Id::compD, 100 },
            { Id::satA, 100 },
            { Id::satB, 100 },
            { Id::satC, 100 },
            { Id::satD, 100 },
            { Id::release, 1000 },
            { Id::floor, 6 },
            { Id::compmix, 100 },
            { Id::satmix, 100 } },
          {} },
        { "mono", 1, { { Id::compB, 80 }, { Id::satA, 90 } }, {} },
        { "side soloed",
          2,
          { { Id::midon, 0 }, { Id::soloB, 1 }, { Id::compmix, 60 } },
          { { Id::soloC, 1 }, { Id::midon, 1 }, { Id::soloB, 0 }, { Id::sideon, 0 } } },
        { "moved while playing",
          2,
          {},
          { { Id::compA, 90 },
            { Id::release, 300 },
            { Id::compmix, 55 },
            { Id::satB, 95 },
            { Id::floor, 4 },
            { Id::satmix, 80 },
            { Id::compC, 5 },
            { Id::compmix, 80 },
            { Id::satA, 20 },
            { Id::release, 15 },
            { Id::compD, 60 },
            { Id::bypass, 1 },
            { Id::bypass, 0 },
            { Id::floor, 0 },
            { Id::compmix, 20 },
            { Id::satmix, 0 },
            { Id::compA, 10 },
            { Id::compmix, 0 } } },
    };
}

// Builds a fresh prepared processor for each case, so no state carries from one line of the
// listing to the next. It applies atStart, processes the material block by block while stepping
// through whilePlaying, and then hashes the processed audio and the published band gains
// separately.
juce::String hashCase (const SettingsCase& settings, double sampleRate, int blockSize, double seconds)
{
    auto processor = vandrel::test::makePreparedProcessor (settings.channels, sampleRate, blockSize);
    for (const auto& setting : settings.atStart)
        setParameter (*processor, setting.id, setting.value);

    // The sample count is truncated. For example, 3 s at 44100 Hz is 132300 samples.
    const auto numSamples = (int) (seconds * sampleRate);
    auto stereo = vandrel::test::programMaterial (sampleRate, numSamples);
    juce::AudioBuffer<float> audio (settings.channels, numSamples);
    // A one-channel case uses only the first channel of the material.
    for (int ch = 0; ch < settings.channels; ++ch)
        audio.copyFrom (ch, 0, stereo, ch, 0, numSamples);

    // The first whilePlaying step waits one full interval, for example 6615 samples at 44100 Hz.
    const auto automationInterval = (int) (automationSeconds * sampleRate);
    size_t nextAutomation = 0;
    int nextAutomationSample = automationInterval;

    juce::MidiBuffer midi;
    juce::MemoryOutputStream published;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // Changes take effect only at block starts. A step due at sample 6615 with 2048-sample
        // blocks lands at the block starting at 8192, so the timing differs by block size and is
        // part of each line's hash.
        while (nextAutomation < settings.whilePlaying.size() && start >= nextAutomationSample)
        {
            const auto& setting = settings.whilePlaying[nextAutomation++];
            setParameter (*processor, setting.id, setting.value);
            nextAutomationSample += automationInterval;
        }

        const auto length = std::min (blockSize, numSamples - start);
        // The block refers to the channel pointers of `audio` at offset start, so processBlock
        // writes its result back into `audio`.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), settings.channels, start, length);
        processor->processBlock (block, midi);

        // After every block the gains of both channels and all four bands are recorded, even for a
        // one-channel processor.
        for (int ch = 0; ch < 2; ++ch)
            for (int b = 0; b < 4; ++b)
                published.writeFloat (processor->signalPath.band (ch, b).getNetGainDb());
    }

    juce::MemoryOutputStream everything;
    for (int ch = 0; ch < settings.channels; ++ch)
        everything.write (audio.getReadPointer (ch), sizeof (float) * (size_t) numSamples);

    // Two separate hashes show whether a difference lies in the sound, the published gains, or
    // both.
    return hashOf (everything) + " " + hashOf (published);
}
} // namespace

int main (int argc, char** argv)
{
    // The optional first argument sets the duration in seconds. Text that atof cannot parse gives
    // 0, and then no audio is processed.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 3.0;

    // 6 cases at 4 rates and 4 block sizes give 96 lines, always in the same order, so two
    // listings can be diffed line by line.
    for (const auto& settings : settingsCases())
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int blockSize : { 64, 300, 512, 2048 })
                std::printf ("%-20s %6.0f Hz %5d  %s\n",
                             settings.name,
                             rate,
                             blockSize,
                             hashCase (settings, rate, blockSize, seconds).toRawUTF8());

    return 0;
}
