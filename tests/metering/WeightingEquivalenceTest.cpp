// The loudness weighting runs both filters of several channels in one pass over the samples. It must
// stay bit-identical to running JUCE's IIR::Filter<float> per channel, first the high-pass and then the
// shelf, as the meter once did: the readings, and the loudness matching that follows them, may not
// move by a single bit.

#include "metering/BinRing.h"
#include "metering/LoudnessMeter.h"
#include "metering/WeightingFilter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace vandrel
{
namespace
{
constexpr int preparedBlockSize = 512;
constexpr double secondsPerCase = 3.5;
const double sampleRates[] = { 44100.0, 48000.0, 192000.0 };
const int channelCounts[] = { 1, 2, 6 };

// The meter as it was built on JUCE's filters: the block copied, filtered in place by two
// ProcessorDuplicators of IIR::Filter<float> (the high-pass, then the shelf), then squared into the
// meters' own rings of bins and read with the same arithmetic.
class JuceFilteredLoudnessMeter
{
public:
    void prepare (int channels, int blockSize, double sampleRate)
    {
        numChannels = channels;
        rings.prepare (numChannels, LoudnessMeter::binCount, sampleRate);

        using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
        *highPass.state = ArrayCoefficients::makeFirstOrderHighPass (sampleRate, 60.0f);
        *shelf.state = ArrayCoefficients::makeHighShelf (sampleRate, 1500.0f, 0.707f, 1.585f);
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };
        highPass.prepare (spec);
        shelf.prepare (spec);
    }

    void process (const juce::AudioBuffer<float>& block)
    {
        scratch.makeCopyOf (block, true);
        const int channelsToMeasure = std::min (numChannels, scratch.getNumChannels());
        const int numSamples = scratch.getNumSamples();

        if (channelsToMeasure == 0 || numSamples == 0)
            return;

        auto weighted = juce::dsp::AudioBlock<float> (scratch).getSubsetChannelBlock (0, (size_t) channelsToMeasure);
        highPass.process (juce::dsp::ProcessContextReplacing<float> (weighted));
        shelf.process (juce::dsp::ProcessContextReplacing<float> (weighted));

        for (int ch = 0; ch < channelsToMeasure; ++ch)
            rings.addSquares (ch, scratch.getReadPointer (ch), numSamples);
    }

    float getLoudness() const
    {
        const float inverseWindowLength = 1.0f / (float) ((rings.numBins - 1) * rings.binLength);
        float weightedSum = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float meanSquare =
                std::max ((float) rings.completeTotal[(size_t) ch] * inverseWindowLength, 1.0e-21f);
            weightedSum += ((ch == 4 || ch == 5) ? 1.4f : 1.0f) * meanSquare;
        }

        return std::max (10.0f * std::log10 (weightedSum) - 0.621f, -200.0f);
    }

    // The weighted copy of the last block.
    const juce::AudioBuffer<float>& getWeighted() const { return scratch; }

private:
    using Duplicator =
        juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    int numChannels = 0;
    Duplicator highPass, shelf;
    juce::AudioBuffer<float> scratch;
    binring::ChannelRings rings;
};

enum class Content
{
    loud,  // noise and low sines near full scale
    quiet, // the same 150 dB down, where the filter states hover around the snap-to-zero threshold
    clear  // a buffer flagged as clear: the states decay until they snap to zero
};

enum class Channels
{
    asPrepared,
    firstOnly,
    oneMore
};

struct Step
{
    int numSamples;
    int repeats;
    Content content;
    Channels channels = Channels::asPrepared;
};

// Blocks of one and seven samples, the prepared size, one four times longer, blocks with fewer and
// with more channels than prepared, silence long enough for every state to snap to zero even at
// 192 kHz, and a quiet stretch. The schedule repeats until the case's length is reached.
const Step schedule[] = {
    { preparedBlockSize, 3, Content::loud },
    { 1, 5, Content::loud },
    { 7, 3, Content::loud },
    { 4 * preparedBlockSize, 1, Content::loud },
    { 300, 2, Content::loud, Channels::firstOnly },
    { 100, 2, Content::loud, Channels::oneMore },
    { 4096, 8, Content::clear },
    { 333, 40, Content::quiet },
    { 64, 20, Content::loud },
};

// Noise with two low sines per channel, every channel with its own noise and frequencies.
class TestSignal
{
public:
    explicit TestSignal (double rate)
        : sampleRate (rate)
    {
    }

    void fill (juce::AudioBuffer<float>& block, Content content)
    {
        if (content == Content::clear)
        {
            block.clear();
        }
        else
        {
            const float level = content == Content::quiet ? 3.0e-8f : 1.0f;
            const auto twoPi = juce::MathConstants<double>::twoPi;

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto t = (double) (samplesDone + i) / sampleRate;
                    const auto sines = 0.4 * std::sin (twoPi * (31.0 + 5.0 * ch) * t)
                                       + 0.3 * std::sin (twoPi * (87.0 + 11.0 * ch) * t);
                    block.setSample (ch, i, level * ((float) sines + noise (random)));
                }
            }
        }

        samplesDone += block.getNumSamples();
    }

private:
    double sampleRate;
    long long samplesDone = 0;
    std::mt19937 random { 3 };
    std::uniform_real_distribution<float> noise { -0.25f, 0.25f };
};

// Runs one case: prepares, then hands every block of the schedule to `onBlock`, preparing once more
// halfway through, right after loud blocks: both sides must then restart their filters from zero.
void runCase (double sampleRate,
              int numChannels,
              const std::function<void (int, double)>& prepare,
              const std::function<void (const juce::AudioBuffer<float>&)>& onBlock)
{
    TestSignal signal (sampleRate);
    const auto totalSamples = (long long) (secondsPerCase * sampleRate);
    long long done = 0;
    bool preparedAgain = false;
    prepare (numChannels, sampleRate);

    while (done < totalSamples)
    {
        for (const auto& step : schedule)
        {
            const int blockChannels = step.channels == Channels::asPrepared  ? numChannels
                                      : step.channels == Channels::firstOnly ? 1
                                                                             : numChannels + 1;
            juce::AudioBuffer<float> block (blockChannels, step.numSamples);

            for (int repeat = 0; repeat < step.repeats && ! ::testing::Test::HasFatalFailure(); ++repeat)
            {
                signal.fill (block, step.content);
                onBlock (block);
                done += step.numSamples;
            }

            if (::testing::Test::HasFatalFailure())
                return;

            if (! preparedAgain && done >= totalSamples / 2 && step.content == Content::loud)
            {
                prepare (numChannels, sampleRate);
                preparedAgain = true;
            }
        }
    }
}

template <typename Check>
void forEveryCase (Check check)
{
    for (const double sampleRate : sampleRates)
    {
        for (const int numChannels : channelCounts)
        {
            SCOPED_TRACE (::testing::Message() << sampleRate << " Hz, " << numChannels << " channels");
            check (sampleRate, numChannels);

            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST (WeightingEquivalenceTest, FilteredSamplesMatchJuceIirFiltersBitForBit)
{
    forEveryCase (
        [] (double sampleRate, int numChannels)
        {
            JuceFilteredLoudnessMeter reference;
            WeightingFilter weighting;
            const auto longestStep =
                std::max_element (std::begin (schedule),
                                  std::end (schedule),
                                  [] (const Step& a, const Step& b) { return a.numSamples < b.numSamples; });
            juce::AudioBuffer<float> weighted (numChannels, longestStep->numSamples);
            long long blockIndex = 0;

            runCase (
                sampleRate,
                numChannels,
                [&] (int channels, double rate)
                {
                    reference.prepare (channels, preparedBlockSize, rate);
                    weighting.prepare (channels, rate);
                },
                [&] (const juce::AudioBuffer<float>& block)
                {
                    const int channelsToCompare = std::min (numChannels, block.getNumChannels());
                    const int numSamples = block.getNumSamples();
                    reference.process (block);
                    weighting.process (block.getArrayOfReadPointers(),
                                       weighted.getArrayOfWritePointers(),
                                       channelsToCompare,
                                       numSamples);

                    for (int ch = 0; ch < channelsToCompare; ++ch)
                    {
                        const float* expected = reference.getWeighted().getReadPointer (ch);
                        const float* actual = weighted.getReadPointer (ch);

                        if (std::memcmp (expected, actual, sizeof (float) * (size_t) numSamples) != 0)
                        {
                            const auto first = std::mismatch (expected, expected + numSamples, actual).first - expected;
                            FAIL() << "block " << blockIndex << ", channel " << ch << ", sample " << first << ": JUCE "
                                   << expected[first] << ", ours " << actual[first];
                        }
                    }

                    ++blockIndex;
                });
        });
}

TEST (WeightingEquivalenceTest, MeterReadingsMatchAMeterOnJuceIirFiltersAfterEveryBlock)
{
    forEveryCase (
        [] (double sampleRate, int numChannels)
        {
            JuceFilteredLoudnessMeter reference;
            LoudnessMeter meter;
            long long blockIndex = 0;

            runCase (
                sampleRate,
                numChannels,
                [&] (int channels, double rate)
                {
                    reference.prepare (channels, preparedBlockSize, rate);
                    meter.prepare (channels, preparedBlockSize, rate);
                },
                [&] (const juce::AudioBuffer<float>& block)
                {
                    reference.process (block);
                    meter.process (block);
                    ASSERT_EQ (meter.getLoudness(), reference.getLoudness()) << "after block " << blockIndex;
                    ++blockIndex;
                });
        });
}
} // namespace
} // namespace vandrel
