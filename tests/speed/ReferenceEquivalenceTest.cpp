// The plug-in's fast signal path against the straightforward implementation it replaced (kept in
// tests/speed/reference): on half a minute of low-heavy program material, with every setting at its
// default, its minimum and its maximum, the output must match to better than -100 dB, the latency
// must be the same and the values the editor shows must agree within rounding. Both are driven the
// same way, by parameter ids and plain values; tests/speed/README.md says what the reference may
// share with the plug-in.

#include "core/ParameterIds.h"
#include "core/VandrelAudioProcessor.h"
#include "speed/reference/SignalPath.h"
#include "support/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
using vandrel::test::programMaterial;
namespace Id = vandrel::ParameterIds;
using ParameterValues = std::map<std::string, float>;

ParameterValues defaultValues()
{
    VandrelAudioProcessor processor;
    ParameterValues values;

    for (const auto* id : Id::all)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
        values[id] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    return values;
}

// Every continuous setting at the start or the end of its range; both channels processed, nothing
// soloed or bypassed (so the output still shows the processing).
ParameterValues extremeValues (bool maximum)
{
    VandrelAudioProcessor processor;
    auto values = defaultValues();

    for (const auto* id : { Id::compA,
                            Id::compB,
                            Id::compC,
                            Id::compD,
                            Id::satA,
                            Id::satB,
                            Id::satC,
                            Id::satD,
                            Id::release,
                            Id::floor,
                            Id::compmix,
                            Id::satmix })
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
        values[id] = maximum ? parameter->getNormalisableRange().end : parameter->getNormalisableRange().start;
    }

    return values;
}

struct Case
{
    const char* name;
    double sampleRate;
    int blockSize;
    double seconds;
    ParameterValues values;
};

// Energy of the difference relative to the energy of the reference output, in dB.
double differenceDb (const float* fast, const float* reference, int numSamples)
{
    double differenceEnergy = 0.0, signalEnergy = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto difference = (double) fast[i] - (double) reference[i];
        differenceEnergy += difference * difference;
        signalEnergy += (double) reference[i] * reference[i];
    }

    return 10.0 * std::log10 (std::max (differenceEnergy, 1.0e-300) / std::max (signalEnergy, 1.0e-300));
}

class ReferenceEquivalence : public ::testing::TestWithParam<Case>
{
};

TEST_P (ReferenceEquivalence, fastPathMatchesTheReferenceImplementation)
{
    const auto& testCase = GetParam();
    const auto rate = testCase.sampleRate;
    const auto blockSize = testCase.blockSize;

    VandrelAudioProcessor processor;
    for (const auto& [id, value] : testCase.values)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    vandrel::reference::SignalPath reference;
    for (const auto& [id, value] : testCase.values)
        reference.setParameter (id, value);
    reference.prepare (rate, blockSize, 2);

    ASSERT_EQ (processor.getLatencySamples(), reference.getLatencySamples());

    const auto numSamples = (int) (testCase.seconds * rate);
    const auto input = programMaterial (rate, numSamples);
    juce::AudioBuffer<float> fastOutput (input), referenceOutput (input);
    juce::MidiBuffer midi;

    double worstLoudnessDifference = 0.0, worstNetGainDifference = 0.0;
    bool firstBlock = true;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - start);
        juce::AudioBuffer<float> fastBlock (fastOutput.getArrayOfWritePointers(), 2, start, length);
        juce::AudioBuffer<float> referenceBlock (referenceOutput.getArrayOfWritePointers(), 2, start, length);

        juce::ScopedNoDenormals noDenormals;
        processor.processBlock (fastBlock, midi);

        // The plug-in applies every parameter again on its first block.
        if (std::exchange (firstBlock, false))
            reference.refreshParameters();
        reference.process (referenceBlock);

        const auto& fastGain = processor.signalPath.autoGain;
        const auto& referenceGain = reference.autoGain;
        worstLoudnessDifference =
            std::max ({ worstLoudnessDifference,
                        std::abs ((double) fastGain.loudnessIn.load() - referenceGain.loudnessIn),
                        std::abs ((double) fastGain.loudnessOut.load() - referenceGain.loudnessOut) });

        for (int ch = 0; ch < 2; ++ch)
            for (int b = 0; b < 4; ++b)
                worstNetGainDifference = std::max (worstNetGainDifference,
                                                   std::abs ((double) processor.signalPath.band (ch, b).getNetGainDb()
                                                             - reference.band (ch, b).getNetGainDb()));
    }

    // The band meter's history: the same columns with the same extremes.
    const auto& path = processor.signalPath;
    ASSERT_EQ (path.scopeWriteIndex.load(), reference.scopeWriteIndex);
    double worstScopeDifference = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 4; ++b)
            for (size_t column = 0; column < path.scopeMax[0][0].size(); ++column)
                worstScopeDifference =
                    std::max ({ worstScopeDifference,
                                std::abs ((double) path.scopeMax[(size_t) ch][(size_t) b][column].load()
                                          - reference.scopeMax[(size_t) ch][(size_t) b][column]),
                                std::abs ((double) path.scopeMin[(size_t) ch][(size_t) b][column].load()
                                          - reference.scopeMin[(size_t) ch][(size_t) b][column]) });
    EXPECT_LT (worstScopeDifference, 1.0e-4);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto difference =
            differenceDb (fastOutput.getReadPointer (ch), referenceOutput.getReadPointer (ch), numSamples);
        EXPECT_LT (difference, -100.0) << "channel " << ch;
        RecordProperty ("differenceDb" + std::to_string (ch), std::to_string (difference));
    }

    // The read-outs show tenths of a LUFS. The band meter spans at least 14 dB over its 107 pixels,
    // about 0.13 dB a pixel; a net gain within 0.05 dB is the same picture. (The fast path's
    // transforms round differently, and a gate decision that flips on a last-bit difference of one
    // sample's level moves a band's net gain by up to about 0.02 dB for a moment.)
    RecordProperty ("worstNetGainDifferenceDb", std::to_string (worstNetGainDifference));
    EXPECT_LT (worstLoudnessDifference, 1.0e-3);
    EXPECT_LT (worstNetGainDifference, 5.0e-2);
}

std::vector<Case> cases()
{
    std::vector<Case> list;

    for (const auto rate : { 44100.0, 48000.0 })
    {
        const auto rateName = std::string (rate == 44100.0 ? "44k" : "48k");
        list.push_back ({ "defaults", rate, 512, 30.0, defaultValues() });
        list.push_back ({ "minimum", rate, 512, 30.0, extremeValues (false) });
        list.push_back ({ "maximum", rate, 512, 30.0, extremeValues (true) });
    }

    // Short blocks take other paths through the convolutions and the block-wise gain updates.
    list.push_back ({ "defaultsShortBlocks", 48000.0, 64, 10.0, defaultValues() });
    return list;
}

INSTANTIATE_TEST_SUITE_P (Speed,
                          ReferenceEquivalence,
                          ::testing::ValuesIn (cases()),
                          [] (const ::testing::TestParamInfo<Case>& info) {
                              return std::string (info.param.name)
                                     + (info.param.sampleRate == 44100.0 ? "At44k" : "At48k");
                          });
} // namespace
