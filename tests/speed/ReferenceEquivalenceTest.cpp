// The plug-in's fast signal path against the straightforward implementation it replaced (kept in
// tests/speed/reference): on half a minute of low-heavy program material, with every setting at its
// default, its minimum and its maximum, and with controls moved while playing, the output must match
// to better than -100 dB, the latency must be the same and the values the editor shows must agree
// within rounding. Both are driven the same way, by parameter ids and plain values;
// tests/speed/README.md says what the reference may share with the plug-in.

#include "core/ParameterIds.h"
#include "core/VandrelAudioProcessor.h"
#include "speed/reference/SignalPath.h"
#include "support/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// A control moved while playing, before the block that starts at `seconds`.
struct Move
{
    double seconds;
    const char* id;
    float value;
};

struct Case
{
    const char* name;
    double sampleRate;
    int blockSize;
    double seconds;
    ParameterValues values;
    std::vector<Move> moves {};
};

// Sets a parameter of the plug-in as a host would, and the same plain value (as the plug-in's
// parameter holds it after snapping to its range) in the reference.
void setParameter (VandrelAudioProcessor& processor,
                   vandrel::reference::SignalPath& reference,
                   const char* id,
                   float value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (id));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    reference.setParameter (id, processor.valueTreeState.getRawParameterValue (id)->load());
}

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
    vandrel::reference::SignalPath reference;
    for (const auto& [id, value] : testCase.values)
        setParameter (processor, reference, id.c_str(), value);

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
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

        for (const auto& move : testCase.moves)
            if (start <= (int) (move.seconds * rate) && (int) (move.seconds * rate) < start + length)
                setParameter (processor, reference, move.id, move.value);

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

    // Controls moved while playing reach the bands by the rule for one parameter, not the full
    // refresh: compression through the next block's rescaling, the compression mix with its
    // lookahead, solo and the mid/side switches at once.
    list.push_back ({ "movedControls",
                      48000.0,
                      512,
                      12.0,
                      defaultValues(),
                      { { 2.0, Id::compB, 85.0f },
                        { 2.0, Id::compmix, 60.0f },
                        { 3.0, Id::release, 40.0f },
                        { 3.0, Id::satA, 90.0f },
                        { 4.0, Id::floor, 4.5f },
                        { 5.0, Id::satmix, 70.0f },
                        { 5.0, Id::compD, 5.0f },
                        { 6.0, Id::soloB, 1.0f },
                        { 7.0, Id::soloB, 0.0f },
                        { 7.5, Id::sideon, 0.0f },
                        { 8.5, Id::midon, 0.0f },
                        { 9.0, Id::sideon, 1.0f },
                        { 10.0, Id::midon, 1.0f },
                        { 10.5, Id::compmix, 20.0f },
                        { 11.0, Id::bypass, 1.0f } } });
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
