#include "dsp/FilterDesign.h"

#include <cmath>
#include <utility>

namespace vandrel
{
namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float fourPi = 12.566371f;

// Frequencies outside 0 ... 0.5 (and NaN) fall back to the ends of the range, which give the
// 10-tap minimum design.
float clampNormalisedFrequency (float normalisedFrequency) noexcept
{
    if (! (normalisedFrequency >= 0.0f))
        return 0.0f;

    return normalisedFrequency > 0.5f ? 0.5f : normalisedFrequency;
}

// One channel of exactly numSamples; a buffer that already has that shape keeps its allocation.
void sizeKernel (juce::AudioBuffer<float>& kernel, int numSamples) { kernel.setSize (1, numSamples); }

int kernelLength (const juce::AudioBuffer<float>& kernel) noexcept
{
    return kernel.getNumChannels() > 0 ? kernel.getNumSamples() : 0;
}
} // namespace

KernelSize kernelSizeFor (float normalisedFrequency) noexcept
{
    const auto fc = clampNormalisedFrequency (normalisedFrequency);

    KernelSize size;

    if (fc > 0.00001f)
    {
        const auto twoPeriods = (int) (2.0f / fc);

        if (twoPeriods >= 11)
            size.length = twoPeriods;
    }

    size.centre = (int) ((float) (size.length + 1) * 0.5f);
    return size;
}

float designLowPass (juce::AudioBuffer<float>& kernel, float normalisedFrequency)
{
    const auto fc = clampNormalisedFrequency (normalisedFrequency);
    const auto size = kernelSizeFor (fc);
    const auto length = size.length;
    const auto centre = size.centre;

    sizeKernel (kernel, length);
    auto* taps = kernel.getWritePointer (0);

    const auto cutoffRadians = twoPi * fc;

    // The Blackman window's two halves are stretched separately so that its peak lands on the
    // centre tap even when an odd length leaves the halves unequal.
    const auto leftHalfScale = 1.0f / (float) centre;
    const auto rightHalfScale = 1.0f / (float) (length - 1 - centre);

    auto sum = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        float tap;

        if (i == centre)
        {
            tap = cutoffRadians;
        }
        else
        {
            const auto distance = (float) (i - centre);
            const auto windowPosition =
                i < centre ? (float) i * 0.5f * leftHalfScale : 0.5f + (float) (i - centre) * 0.5f * rightHalfScale;
            const auto window =
                0.42f - 0.5f * std::cos (twoPi * windowPosition) + 0.08f * std::cos (fourPi * windowPosition);
            tap = window * std::sin (cutoffRadians * distance) / distance;
        }

        taps[i] = tap;
        sum += tap;
    }

    // A cut-off of 0 leaves nothing to normalise: the kernel stays silent rather than blowing up.
    if (sum * sum > 1.0e-6f)
        juce::FloatVectorOperations::multiply (taps, 1.0f / sum, length);

    return (float) centre;
}

float designCrossoverPair (juce::AudioBuffer<float>& lowPass,
                           juce::AudioBuffer<float>& highPass,
                           float normalisedFrequency)
{
    const auto centre = designLowPass (lowPass, normalisedFrequency);
    const auto length = lowPass.getNumSamples();

    // Spectral inversion: a unit impulse at the centre minus the low-pass, so the pair sums back to
    // a pure delay of the centre index.
    sizeKernel (highPass, length);
    auto* highTaps = highPass.getWritePointer (0);
    juce::FloatVectorOperations::negate (highTaps, lowPass.getReadPointer (0), length);
    highTaps[(int) centre] += 1.0f;

    return centre;
}

void loadKernel (juce::dsp::Convolution& convolution, juce::AudioBuffer<float>& kernel, double sampleRate)
{
    using Convolution = juce::dsp::Convolution;
    convolution.loadImpulseResponse (std::move (kernel),
                                     sampleRate,
                                     Convolution::Stereo::no,
                                     Convolution::Trim::no,
                                     Convolution::Normalise::no);
}

float designHarmonicLowPass (juce::dsp::Convolution& convolution,
                             juce::AudioBuffer<float>& kernel,
                             float normalisedFrequency,
                             double sampleRate)
{
    const auto centre = designLowPass (kernel, normalisedFrequency);
    loadKernel (convolution, kernel, sampleRate);
    return centre;
}

void convolveBandKernels (juce::AudioBuffer<float>& output,
                          const juce::AudioBuffer<float>& first,
                          const juce::AudioBuffer<float>& second,
                          const juce::AudioBuffer<float>& third,
                          int extraDelaySamples)
{
    const auto lenFirst = kernelLength (first);
    const auto lenSecond = kernelLength (second);
    const auto lenThird = kernelLength (third);

    auto total = lenFirst + lenSecond + lenThird;

    if (total < 4)
        total = 3;

    const auto responseLength = total - 2;
    const auto delay = juce::jmax (0, extraDelaySamples);

    sizeKernel (output, delay + responseLength);
    auto* response = output.getWritePointer (0);
    juce::FloatVectorOperations::clear (response, delay + responseLength);

    if (lenFirst < 1 || lenSecond < 1 || lenThird < 1)
        return;

    // The cascade is two full linear convolutions, written as one scaled add of a whole kernel per
    // tap of the other. Every output sample still receives its products in ascending tap order,
    // exactly as the direct sum adds them, but the inner loop now runs over contiguous samples and
    // vectorises; the products with the zero padding the direct sum also adds are skipped. This keeps
    // a preparation at 192 kHz in the tens of milliseconds.
    const auto partialLength = lenFirst + lenSecond - 1;
    juce::AudioBuffer<float> partial (1, partialLength);
    auto* partialSamples = partial.getWritePointer (0);
    juce::FloatVectorOperations::clear (partialSamples, partialLength);

    const auto* firstTaps = first.getReadPointer (0);
    const auto* secondTaps = second.getReadPointer (0);
    const auto* thirdTaps = third.getReadPointer (0);

    for (int k = 0; k < lenSecond; ++k)
        juce::FloatVectorOperations::addWithMultiply (partialSamples + k, firstTaps, secondTaps[k], lenFirst);

    // Written straight behind the leading zeros of the extra delay.
    auto* delayedResponse = response + delay;

    for (int k = 0; k < lenThird; ++k)
        juce::FloatVectorOperations::addWithMultiply (delayedResponse + k, partialSamples, thirdTaps[k], partialLength);
}

void buildBandImpulseResponse (juce::dsp::Convolution& target,
                               juce::AudioBuffer<float>& output,
                               const juce::AudioBuffer<float>& first,
                               const juce::AudioBuffer<float>& second,
                               const juce::AudioBuffer<float>& third,
                               int extraDelaySamples,
                               double sampleRate)
{
    convolveBandKernels (output, first, second, third, extraDelaySamples);
    loadKernel (target, output, sampleRate);
}

BandSplitLayout BandSplitLayout::forSampleRate (double sampleRate) noexcept
{
    BandSplitLayout layout;
    layout.frequencyScale = 1.0f / juce::jmax ((float) sampleRate, 1.0f);

    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        const auto harmonicFrequency = baseFrequencies[band] * harmonicFactor;

        layout.crossoverFrequencies[band] = baseFrequencies[band] * layout.frequencyScale;
        layout.harmonicFrequencies[band] = harmonicFrequency * layout.frequencyScale;
        layout.crossoverCentres[band] = (float) kernelSizeFor (layout.crossoverFrequencies[band]).centre;
        layout.harmonicCentres[band] = (float) kernelSizeFor (layout.harmonicFrequencies[band]).centre;
    }

    layout.updateDelays();
    return layout;
}

void BandSplitLayout::updateDelays() noexcept
{
    const auto c73 = crossoverCentres[crossover73];
    const auto c117 = crossoverCentres[crossover117];
    const auto c191 = crossoverCentres[crossover191];
    const auto c318 = crossoverCentres[crossover318];
    const auto hA = harmonicCentres[0];
    const auto hB = harmonicCentres[1];
    const auto hC = harmonicCentres[2];
    const auto hD = harmonicCentres[3];

    // Band A's path (LP318, LP117, LP73, harmonic A) is the longest; the others are padded to it.
    // Band B shares its crossovers, so only the harmonic low-passes differ; bands C and D replace
    // the 73 Hz split by the shorter 191 Hz one.
    extraDelays[0] = 0;
    extraDelays[1] = (int) (hA - hB);
    extraDelays[2] = juce::roundToInt (juce::jmax (0.0f, (hA + c73) - (hC + c191)));
    extraDelays[3] = juce::roundToInt (juce::jmax (0.0f, (hA + c73) - (hD + c191)));

    totalLatency = (c117 + hA) + (c318 + c73);

    // The high rest has passed only the 318 Hz high-pass.
    restDelay = juce::jmax (0.0f, c117 + c73 + hA);
}

} // namespace vandrel
