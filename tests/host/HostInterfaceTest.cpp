// What a host meets when it loads the built bundles: one Bypass, which is the host's own bypass
// switch and keeps time; damaged saved states that crash nothing; and, for VST3, blocks longer than
// announced and process calls that allocate nothing.

#include "HostedVandrel.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace vandrel::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int latencyAt48kHz = 1285;

class EachFormat : public ::testing::TestWithParam<PluginFormatUnderTest>
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = GetParam().load (sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The plug-in's own data inside what a host saved, damaged as a damaged project file delivers it to
// the plug-in. Each host keeps the plug-in's bytes in a container of its own, which the host writes
// and reads itself (and whose damage is the host's to survive):
// - JUCE's VST3 host: XML holding the component's state as base64 text;
// - an LV2 host: a description holding the plug-in's state property as text (base64 with the byte
//   count in front).
struct SavedState
{
    static SavedState of (const juce::MemoryBlock& saved, bool isLv2)
    {
        SavedState state;
        state.isLv2 = isLv2;
        if (! isLv2)
        {
            state.container = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            state.payload.fromBase64Encoding (state.component()->getAllSubText());
            return state;
        }

        const auto text = saved.toString();
        const juce::String key = "<urn:vandrel:vandrel:StateString> \"";
        state.before = text.upToFirstOccurrenceOf (key, true, false);
        const auto rest = text.fromFirstOccurrenceOf (key, false, false);
        state.after = rest.fromFirstOccurrenceOf ("\"", true, false);
        state.payload.fromBase64Encoding (rest.upToFirstOccurrenceOf ("\"", false, false));
        return state;
    }

    juce::MemoryBlock toHostData() const
    {
        auto encoded = payload.toBase64Encoding();
        if (declaredSize.isNotEmpty())
            encoded = declaredSize + encoded.fromFirstOccurrenceOf (".", true, false);

        if (! isLv2)
        {
            component()->deleteAllTextElements();
            component()->addTextElement (encoded);
            juce::MemoryBlock data;
            juce::AudioProcessor::copyXmlToBinary (*container, data);
            return data;
        }

        const auto text = before + encoded + after;
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    juce::XmlElement* component() const { return container->getChildByName ("IComponent"); }

    bool isLv2 = false;
    std::shared_ptr<juce::XmlElement> container;
    juce::String before, after, declaredSize;
    juce::MemoryBlock payload;
};

juce::AudioBuffer<float> impulseAt (int position, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    buffer.setSample (0, position, 1.0f);
    buffer.setSample (1, position, -0.5f);
    return buffer;
}
} // namespace

TEST_P (EachFormat, HasOneBypassWhichIsTheHostsAndKeepsTheLatency)
{
    int bypassCount = 0;
    for (auto* parameter : plugin->getParameters())
        bypassCount += parameter->getName (100) == "Bypass" ? 1 : 0;
    EXPECT_EQ (bypassCount, 1);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    prepareStereo (*plugin, sampleRate, blockSize);
    const auto input = impulseAt (1000, 16 * blockSize);
    juce::AudioBuffer<float> silence (2, 4 * blockSize);
    silence.clear();
    processThrough (*plugin, silence, blockSize);
    EXPECT_EQ (plugin->getLatencySamples(), latencyAt48kHz);

    // The host's switch, as a host flips it: the impulse comes out exactly the latency later, as it
    // does without bypass, so switching never moves the track in time.
    bypass->setValueNotifyingHost (1.0f);
    const auto bypassed = processThrough (*plugin, input, blockSize);
    for (int i = 0; i < bypassed.getNumSamples(); ++i)
    {
        ASSERT_EQ (bypassed.getSample (0, i), i == 1000 + latencyAt48kHz ? 1.0f : 0.0f) << "sample " << i;
        ASSERT_EQ (bypassed.getSample (1, i), i == 1000 + latencyAt48kHz ? -0.5f : 0.0f) << "sample " << i;
    }

    bypass->setValueNotifyingHost (0.0f);
    const auto processed = processThrough (*plugin, input, blockSize);
    int peak = 0;
    for (int i = 1; i < processed.getNumSamples(); ++i)
        if (std::abs (processed.getSample (0, i)) > std::abs (processed.getSample (0, peak)))
            peak = i;
    EXPECT_NEAR (peak, 1000 + latencyAt48kHz, 2);
}

TEST_P (EachFormat, DamagedStatesCrashNothingAndKeepEveryValueInRange)
{
    // A state with values away from the defaults, as a project would hold it.
    auto& parameters = plugin->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i] != plugin->getBypassParameter())
            parameters[i]->setValueNotifyingHost (i % 2 == 0 ? 0.8f : 0.3f);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 16u);

    // The values as the state restores them (snapped to each parameter's steps).
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    std::vector<float> savedValues;
    for (auto* parameter : parameters)
        savedValues.push_back (parameter->getValue());

    std::mt19937 random (20261213);
    const auto below = [&random] (size_t limit)
    { return (size_t) std::uniform_int_distribution<size_t> (0, limit - 1) (random); };

    enum class Damage
    {
        bitFlips,
        truncation,
        insertion,
        extremeBytes,
        extremeSize,
        count
    };

    const auto isLv2 = juce::String (GetParam().name) == "LV2";

    for (int round = 0; round < 300; ++round)
    {
        const auto damage = (Damage) (round % (int) Damage::count);
        auto damaged = SavedState::of (saved, isLv2);
        ASSERT_TRUE (isLv2 || (damaged.container != nullptr && damaged.component() != nullptr));
        auto& state = damaged.payload;
        auto* bytes = static_cast<juce::uint8*> (state.getData());

        switch (damage)
        {
            case Damage::bitFlips:
                for (int flips = 1 + (int) below (8); --flips >= 0;)
                    bytes[below (state.getSize())] ^= (juce::uint8) (1u << below (8));
                break;
            case Damage::truncation:
                state.setSize (below (state.getSize()));
                break;
            case Damage::insertion:
            {
                juce::MemoryBlock garbage (1 + below (64));
                for (size_t i = 0; i < garbage.getSize(); ++i)
                    garbage[i] = (char) below (256);
                state.insert (garbage.getData(), garbage.getSize(), below (state.getSize()));
                break;
            }
            case Damage::extremeBytes:
                for (int n = 1 + (int) below (4); --n >= 0;)
                    bytes[below (state.getSize())] =
                        (juce::uint8) std::array<int, 4> { 0x00, 0xff, 0x7f, 0x80 }[below (4)];
                break;
            case Damage::extremeSize:
            {
                if (isLv2)
                {
                    // The byte count in front of the text, which the decoder believed.
                    const char* sizes[] = { "-1", "99999999999", "2147483647", "4294967296", "", "1e9", "0" };
                    damaged.declaredSize = sizes[below (std::size (sizes))];
                    break;
                }

                // A VST3 state ends with the framework's private data, its 8-byte size and a name;
                // any 8 bytes near the end set to a huge or negative size.
                const auto at = state.getSize() - 8 - below (std::min<size_t> (40, state.getSize() - 8));
                const juce::int64 sizes[] = { -1,
                                              std::numeric_limits<juce::int64>::max(),
                                              0x4000000000000000,
                                              1 << 20 };
                std::memcpy (bytes + at, &sizes[below (4)], 8);
                break;
            }
            case Damage::count:
                break;
        }

        SCOPED_TRACE (testing::Message() << GetParam().name << " round " << round << ", damage " << (int) damage);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto hostData = damaged.toHostData();
        plugin->setStateInformation (hostData.getData(), (int) hostData.getSize());

        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto value = parameters[i]->getValue();
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << parameters[i]->getName (100) << " = " << value;
            // Cut short, the data no longer holds a whole state: nothing of it is applied.
            if (damage == Damage::truncation)
                ASSERT_EQ (value, savedValues[(size_t) i]) << parameters[i]->getName (100);
        }
    }

    // Still a working plug-in.
    prepareStereo (*plugin, sampleRate, blockSize);
    const auto output = processThrough (*plugin, impulseAt (100, 4 * blockSize), blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i)));
}

INSTANTIATE_TEST_SUITE_P (Host,
                          EachFormat,
                          ::testing::ValuesIn (bothFormats),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (Vst3Wrapper, ABlockLongerThanAnnouncedIsProcessedLikeTheAnnouncedOnes)
{
    // Hosts promise a largest block size and some break that promise; the wrapper's own buffers were
    // sized for the promise. Under AddressSanitizer a write past them fails this test at once.
    juce::String error;
    auto announced = loadVst3 (sampleRate, blockSize, error);
    ASSERT_NE (announced, nullptr) << error;
    auto longer = loadVst3 (sampleRate, blockSize, error);
    ASSERT_NE (longer, nullptr) << error;
    prepareStereo (*announced, sampleRate, blockSize);
    prepareStereo (*longer, sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, 8 * 2048);
    juce::Random noise (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, noise.nextFloat() - 0.5f);

    const auto expected = processThrough (*announced, input, blockSize);
    const auto actual = processThrough (*longer, input, 4 * blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
}

TEST (Vst3Wrapper, ProcessCallsAllocateNothing)
{
    if (! countsAllocations())
        GTEST_SKIP() << "this build's allocator cannot be counted";

    juce::String error;
    auto plugin = loadVst3 (sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    prepareStereo (*plugin, sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (6);
    for (int warmUp = 0; warmUp < 8; ++warmUp)
        plugin->processBlock (block, midi);

    std::size_t allocations = 0;
    for (int call = 0; call < 50; ++call)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, noise.nextFloat() - 0.5f);

        ScopedAllocationCount count;
        plugin->processBlock (block, midi);
        allocations += count.count();
    }
    EXPECT_EQ (allocations, 0u);
}
