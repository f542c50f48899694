#include "ReliabilityHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

using namespace vandrel::test;

// Audio an upstream plug-in or a broken file can deliver: full-scale DC and square waves, noise far
// above full scale, NaN and infinities, denormals. The output must stay finite and free of
// denormals, and the plug-in must come back to what it does with normal material.

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;
constexpr int hostileStart = second;
constexpr int hostileLength = second;
constexpr int streamLength = 6 * second;

using SampleRule = float (*) (float programSample, int indexInSegment, std::mt19937& random);

struct HostileCase
{
    const char* name;
    SampleRule rule;
    // NaN and infinities stand for nothing the plug-in can hear: it silences them, so it must be back
    // to the untouched run almost at once. Real (if extreme) audio legitimately moves the slow level
    // trackers and gain stages, which take their designed time (several seconds) to come back.
    bool nonFinite;
};

void PrintTo (const HostileCase& hostile, std::ostream* stream) { *stream << hostile.name; }

const HostileCase hostileCases[] = {
    { "DcAtFullScale", [] (float, int, std::mt19937&) { return 1.0f; }, false },
    { "SquareAtFullScale", [] (float, int i, std::mt19937&) { return (i / 480) % 2 == 0 ? 1.0f : -1.0f; }, false },
    { "NoiseAt12dBFS",
      [] (float, int, std::mt19937& random) { return std::uniform_real_distribution<float> (-4.0f, 4.0f) (random); },
      false },
    { "SingleNaN",
      [] (float x, int i, std::mt19937&) { return i == 0 ? std::numeric_limits<float>::quiet_NaN() : x; },
      true },
    { "BurstOfNaN",
      [] (float x, int i, std::mt19937&) { return i < 4800 ? std::numeric_limits<float>::quiet_NaN() : x; },
      true },
    { "PositiveInfinity",
      [] (float x, int i, std::mt19937&) { return i < 64 ? std::numeric_limits<float>::infinity() : x; },
      true },
    { "NegativeInfinity",
      [] (float x, int i, std::mt19937&) { return i < 64 ? -std::numeric_limits<float>::infinity() : x; },
      true },
    { "MixedNonFinite",
      [] (float x, int i, std::mt19937&)
      {
          const float poison[] = { std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() };
          return i % 97 == 0 ? poison[(i / 97) % 3] : x;
      },
      true },
};

// The control bits of the floating-point unit (flush-to-zero, denormals-are-zero, rounding, exception
// masks), without the sticky exception flags that any arithmetic may set.
unsigned int floatingPointModes()
{
#if JUCE_INTEL
    return _mm_getcsr() & 0xffc0u;
#else
    return 0;
#endif
}

const juce::AudioBuffer<float>& program()
{
    static const auto material = makeProgram (2, streamLength, rate, 21u);
    return material;
}

// The same stream without the hostile stretch, processed by a fresh instance.
const juce::AudioBuffer<float>& untouchedOutput()
{
    static const auto output = []
    {
        auto processor = makePreparedProcessor (2, rate, 512);
        return processInBlocks (*processor, program(), 512);
    }();
    return output;
}

double levelDifferenceDb (const juce::AudioBuffer<float>& output, int channel, int start)
{
    return rmsDb (output, channel, start, second) - rmsDb (untouchedOutput(), channel, start, second);
}
} // namespace

class HostileAudio : public testing::TestWithParam<HostileCase>
{
};

TEST_P (HostileAudio, OutputStaysFiniteAndReturnsToNormal)
{
    const auto& hostile = GetParam();
    auto input = program();
    std::mt19937 random (99);
    for (int i = 0; i < hostileLength; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, hostileStart + i, hostile.rule (input.getSample (ch, hostileStart + i), i, random));

    auto processor = makePreparedProcessor (2, rate, 512);
    juce::AudioBuffer<float> output (input);
    HostStream stream (*processor);
    stream.process (output, 0, streamLength, fixedBlocks (512));

    ASSERT_TRUE (allFinite (output));
    EXPECT_EQ (countSubnormals (output), 0);
    // Whatever comes in, nothing is amplified beyond the automatic gain's +5 dB and the saturation.
    EXPECT_LT (output.getMagnitude (0, streamLength), 4.0f * 2.0f);

    const auto hostileEnd = hostileStart + (hostile.nonFinite ? 4800 : hostileLength);
    for (int start = hostileEnd + 2 * second; start + second <= streamLength; start += second)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE (testing::Message()
                          << "channel " << ch << ", " << (start - hostileEnd) / second << " s after");
            const auto difference = levelDifferenceDb (output, ch, start);
            if (hostile.nonFinite)
                EXPECT_NEAR (difference, 0.0, 0.25);
            else
                EXPECT_NEAR (difference, 0.0, 3.0);
        }
    }

    // The audio thread's state carries no NaN either: the published values the editor shows are finite.
    const auto& path = processor->signalPath;
    EXPECT_TRUE (std::isfinite (path.autoGain.loudnessIn.load()));
    EXPECT_TRUE (std::isfinite (path.autoGain.loudnessOut.load()));
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 4; ++b)
            EXPECT_TRUE (std::isfinite (path.band (ch, b).getNetGainDb())) << ch << "/" << b;
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          HostileAudio,
                          testing::ValuesIn (hostileCases),
                          [] (const testing::TestParamInfo<HostileCase>& info)
                          { return std::string (info.param.name); });

TEST (QuietAudio, SilenceInGivesExactSilenceOut)
{
    auto processor = makePreparedProcessor (2, rate, 512);
    juce::AudioBuffer<float> silence (2, 4 * second);
    silence.clear();
    const auto output = processInBlocks (*processor, silence, 512);
    EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f);
}

TEST (QuietAudio, DenormalInputWithFlushModesOffGivesNoDenormals)
{
    // A host thread that leaves denormals on, as many do.
    juce::FloatVectorOperations::enableFlushToZeroMode (false);
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    const auto callerModes = floatingPointModes();

    auto processor = makePreparedProcessor (2, rate, 512);
    // One second of program, two of denormal-valued noise, then the tails decay in silence.
    auto input = makeProgram (2, 6 * second, rate, 31u);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
    for (int i = second; i < 3 * second; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, mantissa (random) * 1.0e-39f);
    for (int i = 3 * second; i < 6 * second; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 0.0f);
    ASSERT_GT (countSubnormals (input), second);

    juce::AudioBuffer<float> output (input);
    HostStream stream (*processor);
    stream.process (output, 0, output.getNumSamples(), fixedBlocks (512));

    EXPECT_TRUE (allFinite (output));
    EXPECT_EQ (countSubnormals (output), 0);
    // The block restores the caller's floating-point modes.
    EXPECT_EQ (floatingPointModes(), callerModes);

    // Nor do the running states the editor reads hold denormals after the decay.
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 4; ++b)
            EXPECT_NE (std::fpclassify (processor->signalPath.band (ch, b).getNetGainDb()), FP_SUBNORMAL);
}
