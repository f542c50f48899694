/*
 * Tests the crossover filter design: kernel sizing from the cut-off, low-pass taps against a
 * double-precision windowed sinc, the band cascade against a direct single-precision convolution,
 * kernels loaded into juce::dsp::Convolution, and the whole band split summing to a pure delay.
 * The helpers in the anonymous namespace compute DFT responses in double, rebuild reference
 * kernels and cascades from their definitions, and feed signals through convolutions in 512-sample
 * blocks. Frequencies passed to the design functions are normalised to the sample rate, so
 * multiplying by the rate gives Hz.
 */
#include "dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using vandrel::BandSplitLayout;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Copies channel 0 into a vector so kernels compare by value with EXPECT_EQ; a buffer with no
// channels gives an empty vector.
std::vector<float> samplesOf (const juce::AudioBuffer<float>& kernel)
{
    if (kernel.getNumChannels() == 0)
        return {};

    const auto* samples = kernel.getReadPointer (0);
    return { samples, samples + kernel.getNumSamples() };
}

// Frequency response of an impulse response at one normalised frequency: a plain DFT term in double.
std::complex<double> responseAt (const std::vector<float>& impulse, double normalisedFrequency)
{
    // step is e^(-j2πf); multiplying the phasor by it each sample builds e^(-j2πfn) without a
    // polar call per tap. At f = 0 the result is the plain tap sum (the DC gain); at f = 0.5 the
    // taps alternate sign.
    const auto step = std::polar (1.0, -2.0 * pi * normalisedFrequency);
    std::complex<double> phasor { 1.0, 0.0 }, sum { 0.0, 0.0 };

    for (auto sample : impulse)
    {
        sum += (double) sample * phasor;
        phasor *= step;
    }

    return sum;
}

double magnitudeDb (const std::vector<float>& impulse, double normalisedFrequency)
{
    // An exactly zero response gives log10(0), which is minus infinity.
    return 20.0 * std::log10 (std::abs (responseAt (impulse, normalisedFrequency)));
}

// How far (in samples, at one normalised frequency) a signal path's phase deviates from a pure delay
// of delaySamples.
double delayErrorSamples (const std::vector<float>& impulse, double normalisedFrequency, size_t delaySamples)
{
    // Multiplying by e^(+jωD) cancels the phase of a D-sample delay, and the residual phase over ω
    // is the timing error in samples, positive when the path arrives late. std::arg wraps to (-π,
    // π], so only errors under half a period at that frequency are measured.
    const auto omega = 2.0 * pi * normalisedFrequency;
    const auto delayRemoved =
        responseAt (impulse, normalisedFrequency) * std::polar (1.0, omega * (double) delaySamples);
    return -std::arg (delayRemoved) / omega;
}

// The same windowed sinc, written from its definition in double precision.
std::vector<double> referenceLowPass (double fc, int length, int centre)
{
    std::vector<double> taps ((size_t) length);
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Each half of the window is stretched on its own: taps 0..centre map to u in 0..0.5 and
        // centre..length-1 to 0.5..1. For length 11 and centre 6 the left half steps by 1/12 and
        // the right by 1/8, and the centre tap always lands on u = 0.5.
        const double u = i <= centre ? 0.5 * i / centre : 0.5 + 0.5 * (i - centre) / (length - 1 - centre);
        // Blackman window: it is 0.42 - 0.5 + 0.08 = 0 at u = 0 and u = 1, so the end taps vanish,
        // and 1 at u = 0.5.
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * u) + 0.08 * std::cos (4.0 * pi * u);
        const double d = i - centre;
        // The centre tap takes the limit of sin(2πfc·d)/d as d goes to 0. The common 1/π scale is
        // left out because the normalisation below removes it.
        taps[(size_t) i] = i == centre ? 2.0 * pi * fc : window * std::sin (2.0 * pi * fc * d) / d;
        sum += taps[(size_t) i];
    }

    // Dividing by the tap sum gives unit DC gain.
    for (auto& tap : taps)
        tap /= sum;

    return taps;
}

// The band response as its definition reads: copy, convolve into a temporary, convolve back, then
// shift up in place by the extra delay. Single precision, every product in ascending tap order.
std::vector<float> directBandResponse (const std::vector<float>& first,
                                       const std::vector<float>& second,
                                       const std::vector<float>& third,
                                       int extraDelay)
{
    const auto lenFirst = (int) first.size(), lenSecond = (int) second.size(), lenThird = (int) third.size();
    // A full convolution of three kernels has lenFirst + lenSecond + lenThird - 2 samples. Totals
    // below 3 (for example three empty kernels, total 0) are raised to 3, so the response always
    // has at least one sample.
    auto total = lenFirst + lenSecond + lenThird;

    if (total < 4)
        total = 3;

    const auto length = total - 2;
    // r is sized for the final delayed response so the shift can happen in place; s holds the
    // intermediate cascade.
    std::vector<float> r ((size_t) (extraDelay + length), 0.0f), s ((size_t) length, 0.0f);

    // Taps of r past the first kernel stay zero, which the first pass reads as the kernel's tail.
    for (int j = 0; j < lenFirst; ++j)
        r[(size_t) j] = first[(size_t) j];

    for (int j = 0; j < length; ++j)
    {
        float sum = 0.0f;

        // k stops at j so r is never read before index 0, and at lenSecond - 1 so it stays inside
        // the kernel. An empty second kernel runs no iterations and leaves the whole response
        // silent.
        for (int k = 0; k <= std::min (j, lenSecond - 1); ++k)
            sum += second[(size_t) k] * r[(size_t) (j - k)];

        s[(size_t) j] = sum;
    }

    // The second pass overwrites r, which is no longer needed because s is already complete.
    for (int j = 0; j < length; ++j)
    {
        float sum = 0.0f;

        for (int k = 0; k <= std::min (j, lenThird - 1); ++k)
            sum += third[(size_t) k] * s[(size_t) (j - k)];

        r[(size_t) j] = sum;
    }

    // Walking downwards moves each sample before a lower one can land on its slot, as with an
    // overlapping move. Example: kernels {2}, {3}, {-0.5} with delay 1 give r = {-3}, then {-3,
    // -3}, and the fill below leaves {0, -3}.
    for (int j = length - 1; j >= 0; --j)
        r[(size_t) (j + extraDelay)] = r[(size_t) j];

    std::fill (r.begin(), r.begin() + extraDelay, 0.0f);
    return r;
}

// An empty vector gives a one-channel buffer with zero samples, which is how the short-kernel test
// passes empty kernels.
juce::AudioBuffer<float> kernelFrom (const std::vector<float>& taps)
{
    juce::AudioBuffer<float> kernel (1, (int) taps.size());

    for (size_t i = 0; i < taps.size(); ++i)
        kernel.setSample (0, (int) i, taps[i]);

    return kernel;
}

constexpr int blockSize = 512;

juce::dsp::ProcessSpec monoSpec (double sampleRate) { return { sampleRate, (juce::uint32) blockSize, 1 }; }

// Runs a signal through a convolution block by block, as the plug-in does.
std::vector<float> processThrough (juce::dsp::Convolution& convolution, std::vector<float> signal)
{
    // The signal is processed in place in consecutive chunks, the last one shorter when the length
    // is not a multiple of 512. The convolution keeps its state between calls, so the chunks join
    // into one continuous output.
    for (size_t start = 0; start < signal.size(); start += blockSize)
    {
        const auto numSamples = std::min ((size_t) blockSize, signal.size() - start);
        float* channels[] = { signal.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, numSamples);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    return signal;
}

// length must be at least 1, because sample 0 is written unconditionally.
std::vector<float> unitImpulse (size_t length)
{
    std::vector<float> impulse (length, 0.0f);
    impulse[0] = 1.0f;
    return impulse;
}
} // namespace

//==============================================================================
TEST (FilterDesign, KernelLengthAndCentreFollowTheCutOff)
{
    // Converts Hz at 44.1 kHz into normalised frequency.
    const auto k = 1.0f / 44100.0f;

    struct Case
    {
        float fc;
        int length, centre;
    };

    // The expected length is 2 / fc truncated, e.g. 88200 / 117 = 753.8 gives 753, and the centre
    // is half the length rounded up (753 gives 377, 10 gives 5). Zero, negative, NaN,
    // Nyquist-or-above and very low cut-offs all fall back to the 10-tap minimum with centre 5.
    const Case cases[] = {
        { 73.0f * k, 1208, 604 }, { 117.0f * k, 753, 377 },
        { 191.0f * k, 461, 231 }, { 318.0f * k, 277, 139 },
        { 730.0f * k, 120, 60 },  { 0.0f, 10, 5 },
        { -0.1f, 10, 5 },         { std::numeric_limits<float>::quiet_NaN(), 10, 5 },
        { 0.5f, 10, 5 },          { 0.9f, 10, 5 },
        { 2.0f / 11.5f, 11, 6 }, // 2 / fc truncates to 11
        { 2.0f / 10.5f, 10, 5 }, // ... and to 10
        { 0.000005f, 10, 5 },    // below the smallest design frequency
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fc = " << c.fc);

        const auto size = vandrel::kernelSizeFor (c.fc);
        EXPECT_EQ (size.length, c.length);
        EXPECT_EQ (size.centre, c.centre);

        juce::AudioBuffer<float> lowPass, highPass;
        // designCrossoverPair returns the centre tap as a float and must give two mono buffers of
        // the same length.
        EXPECT_EQ (vandrel::designCrossoverPair (lowPass, highPass, c.fc), (float) c.centre);
        EXPECT_EQ (lowPass.getNumChannels(), 1);
        EXPECT_EQ (lowPass.getNumSamples(), c.length);
        EXPECT_EQ (highPass.getNumChannels(), 1);
        EXPECT_EQ (highPass.getNumSamples(), c.length);
    }
}

TEST (FilterDesign, DegenerateCutOffGivesSilentLowPassAndImpulseHighPass)
{
    for (auto fc : { 0.0f, -0.25f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (testing::Message() << "fc = " << fc);

        juce::AudioBuffer<float> lowPass, highPass;
        // The high-pass is checked as a unit impulse at the centre minus an all-zero low-pass.
        ASSERT_EQ (vandrel::designCrossoverPair (lowPass, highPass, fc), 5.0f);

        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (lowPass.getSample (0, i), 0.0f) << "tap " << i;
            EXPECT_EQ (highPass.getSample (0, i), i == 5 ? 1.0f : 0.0f) << "tap " << i;
        }
    }
}

TEST (FilterDesign, LowPassHasUnitDcGainAndHighPassIsItsComplement)
{
    // The cut-offs cover long kernels, the odd 11-tap length and the Nyquist fallback.
    for (auto fc : { 73.0f / 44100.0f, 117.0f / 44100.0f, 3180.0f / 48000.0f, 2.0f / 11.5f, 0.5f })
    {
        SCOPED_TRACE (testing::Message() << "fc = " << fc);

        juce::AudioBuffer<float> lowPass, highPass;
        const auto centre = (int) vandrel::designCrossoverPair (lowPass, highPass, fc);

        double lowSum = 0.0, highSum = 0.0;

        for (int i = 0; i < lowPass.getNumSamples(); ++i)
        {
            lowSum += lowPass.getSample (0, i);
            highSum += highPass.getSample (0, i);
            // Per-tap complement: low-pass plus high-pass must be a unit impulse at the centre,
            // within 1e-7.
            EXPECT_NEAR (lowPass.getSample (0, i) + highPass.getSample (0, i), i == centre ? 1.0f : 0.0f, 1.0e-7f)
                << "tap " << i;
        }

        EXPECT_NEAR (lowSum, 1.0, 1.0e-5);
        EXPECT_NEAR (highSum, 0.0, 1.0e-5);
    }
}

// The window's halves are stretched separately: for odd lengths the centre sits one tap right of
// the middle, and a symmetric window would put its peak beside the centre tap.
TEST (FilterDesign, LowPassMatchesWindowedSincWithPeakOnTheCentreTap)
{
    for (auto fc : { 2.0f / 11.5f, 117.0f / 44100.0f, 73.0f / 44100.0f })
    {
        SCOPED_TRACE (testing::Message() << "fc = " << fc);

        juce::AudioBuffer<float> kernel;
        const auto centre = (int) vandrel::designLowPass (kernel, fc);
        const auto reference = referenceLowPass (fc, kernel.getNumSamples(), centre);
        // The tolerance is relative to the reference's peak tap, so it scales with the cut-off.
        const auto peak = *std::max_element (reference.begin(), reference.end());

        for (int i = 0; i < kernel.getNumSamples(); ++i)
            ASSERT_NEAR (kernel.getSample (0, i), reference[(size_t) i], 2.0e-6 * peak) << "tap " << i;

        const auto taps = samplesOf (kernel);
        // max_element returns the first largest tap, so the centre must be the strict maximum and
        // not tied with a neighbour.
        EXPECT_EQ (std::max_element (taps.begin(), taps.end()) - taps.begin(), centre);
        EXPECT_NEAR (taps.front(), 0.0f, 1.0e-7f);
        EXPECT_NEAR (taps.back(), 0.0f, 1.0e-7f);
    }
}

TEST (FilterDesign, KernelBufferOfTheRightShapeIsReused)
{
    juce::AudioBuffer<float> lowPass, highPass;
    // The same cut-off twice must keep the same storage and produce identical taps.
    vandrel::designCrossoverPair (lowPass, highPass, 191.0f / 44100.0f);
    const auto* lowStorage = lowPass.getReadPointer (0);
    const auto* highStorage = highPass.getReadPointer (0);
    const auto firstDesign = samplesOf (lowPass);

    vandrel::designCrossoverPair (lowPass, highPass, 191.0f / 44100.0f);
    EXPECT_EQ (lowPass.getReadPointer (0), lowStorage);
    EXPECT_EQ (highPass.getReadPointer (0), highStorage);
    EXPECT_EQ (samplesOf (lowPass), firstDesign);

    // A different length resizes: the kernel never keeps stale taps beyond its length.
    vandrel::designCrossoverPair (lowPass, highPass, 318.0f / 44100.0f);
    EXPECT_EQ (lowPass.getNumSamples(), 277);
    EXPECT_EQ (highPass.getNumSamples(), 277);
}

// Every low-pass the plug-in designs, at the rates it is commonly run at: the band edges are where
// the crossover pairs cross (both halves at -5.8 dB sum back to unity), and an octave up the
// neighbouring band is well suppressed.
TEST (FilterDesign, LowPassesCrossAtTheirCutOffAndSuppressAnOctaveAbove)
{
    // Every crossover and harmonic cut-off of the layout is checked at each rate.
    for (auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto layout = BandSplitLayout::forSampleRate (sampleRate);

        for (int band = 0; band < BandSplitLayout::numBands; ++band)
        {
            for (auto fc : { layout.crossoverFrequencies[(size_t) band], layout.harmonicFrequencies[(size_t) band] })
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, cut-off " << fc * sampleRate << " Hz");

                juce::AudioBuffer<float> kernel;
                vandrel::designLowPass (kernel, fc);
                const auto taps = samplesOf (kernel);

                // All cross within 0.05 dB of -5.8 dB but the shortest: 3180 Hz at 44.1 kHz truncates
                // 27.7 taps to 27 and crosses at -5.69 dB.
                EXPECT_NEAR (magnitudeDb (taps, fc), -5.8, 0.12);
                // At half the cut-off the response is still near the passband, about -1.1 dB, and
                // at twice the cut-off it must be below -30 dB.
                EXPECT_NEAR (magnitudeDb (taps, 0.5 * fc), -1.1, 0.1);
                EXPECT_LT (magnitudeDb (taps, 2.0 * fc), -30.0);
            }
        }
    }
}

TEST (FilterDesign, LayoutAtCommonSampleRates)
{
    const auto layout = BandSplitLayout::forSampleRate (44100.0);

    // The centres follow the sizing rule above at 44.1 kHz. For each band, the centres of its
    // three cascaded kernels plus its extra delay plus its harmonic centre add up to totalLatency:
    // band 0 gives 139 + 377 + 604 + 0 + 60 = 1180, band 3 gives 139 + 377 + 231 + 419 + 14 =
    // 1180. The rest path's 318 Hz high-pass centre, 139, plus restDelay, 1041, also gives 1180.
    EXPECT_EQ (layout.crossoverCentres, (std::array<float, 4> { 604.0f, 377.0f, 231.0f, 139.0f }));
    EXPECT_EQ (layout.harmonicCentres, (std::array<float, 4> { 60.0f, 38.0f, 23.0f, 14.0f }));
    EXPECT_EQ (layout.extraDelays, (std::array<int, 4> { 0, 22, 410, 419 }));
    EXPECT_EQ (layout.totalLatency, 1180.0f);
    EXPECT_EQ (layout.restDelay, 1041.0f);

    // A rate of 0 or below designs every filter at its 10-tap minimum.
    const auto degenerate = BandSplitLayout::forSampleRate (0.0);
    EXPECT_EQ (degenerate.crossoverCentres, (std::array<float, 4> { 5.0f, 5.0f, 5.0f, 5.0f }));
    EXPECT_EQ (degenerate.extraDelays, (std::array<int, 4> { 0, 0, 0, 0 }));
    // At rate 0, three 5-tap centres plus a 5-tap harmonic centre give 20.
    EXPECT_EQ (degenerate.totalLatency, 20.0f);
}

//==============================================================================
TEST (FilterDesign, BandResponseIsTheDirectCascadeBehindTheExtraDelay)
{
    const auto layout = BandSplitLayout::forSampleRate (44100.0);
    juce::AudioBuffer<float> lp318, hp318, lp117, hp117, lp73, hp73;
    // Bands A and B share the 318 Hz and 117 Hz low-passes and differ only in taking the low-pass
    // or high-pass at 73 Hz.
    vandrel::designCrossoverPair (lp318, hp318, layout.crossoverFrequencies[BandSplitLayout::crossover318]);
    vandrel::designCrossoverPair (lp117, hp117, layout.crossoverFrequencies[BandSplitLayout::crossover117]);
    vandrel::designCrossoverPair (lp73, hp73, layout.crossoverFrequencies[BandSplitLayout::crossover73]);

    struct Case
    {
        const juce::AudioBuffer<float>& third;
        int extraDelay;
    };

    // Band A, and band B with its 22 samples of extra delay.
    for (const auto& c : { Case { lp73, 0 }, Case { hp73, layout.extraDelays[1] } })
    {
        SCOPED_TRACE (testing::Message() << "extra delay " << c.extraDelay);

        juce::AudioBuffer<float> response;
        vandrel::convolveBandKernels (response, lp318, lp117, c.third, c.extraDelay);

        ASSERT_EQ (response.getNumChannels(), 1);
        // Full convolution length 277 + 753 + 1208 - 2, followed by the extra delay.
        ASSERT_EQ (response.getNumSamples(), 277 + 753 + 1208 - 2 + c.extraDelay);

        const auto samples = samplesOf (response);
        // Exact float equality: the library must sum in the same single-precision order as
        // directBandResponse.
        EXPECT_EQ (samples,
                   directBandResponse (samplesOf (lp318), samplesOf (lp117), samplesOf (c.third), c.extraDelay));

        for (int i = 0; i < c.extraDelay; ++i)
            EXPECT_EQ (samples[(size_t) i], 0.0f) << "sample " << i;

        // The first sample after the delay is the product of the three first taps, which must not
        // be zero here.
        EXPECT_NE (samples[(size_t) c.extraDelay], 0.0f);
    }
}

TEST (FilterDesign, BandResponseOfShortAndEmptyKernels)
{
    const std::vector<float> a { 0.5f, -1.0f, 2.0f }, b { 1.0f, 3.0f }, c { -2.0f, 0.25f, 1.0f, 4.0f };

    struct Case
    {
        std::vector<float> first, second, third;
        int extraDelay;
        std::vector<float> expected;
    };

    // The hand-written cases pin the edge rules: a single-sample cascade delayed by one, an empty
    // middle kernel giving all zeros at full length, and empty kernels giving one silent sample.
    const Case cases[] = {
        { a, b, c, 0, directBandResponse (a, b, c, 0) },
        { c, a, b, 3, directBandResponse (c, a, b, 3) },
        { { 2.0f }, { 3.0f }, { -0.5f }, 1, { 0.0f, -3.0f } },
        { a, {}, c, 2, std::vector<float> (3 + 0 + 4 - 2 + 2, 0.0f) },
        { {}, {}, {}, 0, { 0.0f } }, // three empty kernels still give one (silent) sample
        { { 1.0f }, {}, {}, 0, { 0.0f } },
    };

    for (const auto& t : cases)
    {
        SCOPED_TRACE (testing::Message() << "lengths " << t.first.size() << ", " << t.second.size() << ", "
                                         << t.third.size() << ", extra delay " << t.extraDelay);

        juce::AudioBuffer<float> response;
        vandrel::convolveBandKernels (response,
                                      kernelFrom (t.first),
                                      kernelFrom (t.second),
                                      kernelFrom (t.third),
                                      t.extraDelay);
        EXPECT_EQ (samplesOf (response), t.expected);
    }

    // The explicit cascade of a, b and c, to pin down what the direct sums add up to.
    juce::AudioBuffer<float> response;
    vandrel::convolveBandKernels (response, kernelFrom (a), kernelFrom (b), kernelFrom (c), 0);
    // Worked cascade: a * b = {0.5, 0.5, -1, 6}, and convolving with c gives 0.5·(-2) = -1, then
    // 0.5·0.25 + 0.5·(-2) = -0.875, and so on.
    const std::vector<float> expected { -1.0f, -0.875f, 2.625f, -9.75f, 2.5f, 2.0f, 24.0f };
    EXPECT_EQ (samplesOf (response), expected);
}

//==============================================================================
TEST (FilterDesign, LoadedConvolutionsRunTheDesignedKernels)
{
    const double sampleRate = 48000.0;
    const auto layout = BandSplitLayout::forSampleRate (sampleRate);

    juce::AudioBuffer<float> harmonicKernel, expectedHarmonic;
    // The harmonic low-pass loaded into the convolution must match a plain designLowPass at the
    // same cut-off, including the returned centre.
    const auto expectedCentre = vandrel::designLowPass (expectedHarmonic, layout.harmonicFrequencies[0]);

    juce::dsp::Convolution harmonic;
    harmonic.prepare (monoSpec (sampleRate));
    EXPECT_EQ (vandrel::designHarmonicLowPass (harmonic, harmonicKernel, layout.harmonicFrequencies[0], sampleRate),
               expectedCentre);
    EXPECT_EQ (harmonicKernel.getNumSamples(), 0) << "the kernel is moved into the convolution";
    // The test prepares again after loading and relies on that to make the new response current
    // before reading its size or processing.
    harmonic.prepare (monoSpec (sampleRate));
    EXPECT_EQ (harmonic.getCurrentIRSize(), expectedHarmonic.getNumSamples());

    juce::AudioBuffer<float> lp318, hp318, lp117, hp117, lp191, hp191, bandKernel, expectedBand;
    vandrel::designCrossoverPair (lp318, hp318, layout.crossoverFrequencies[BandSplitLayout::crossover318]);
    vandrel::designCrossoverPair (lp117, hp117, layout.crossoverFrequencies[BandSplitLayout::crossover117]);
    vandrel::designCrossoverPair (lp191, hp191, layout.crossoverFrequencies[BandSplitLayout::crossover191]);
    // The expected band 3 response is the cascade of the 318 Hz low-pass and the 117 Hz and 191 Hz
    // high-passes behind extraDelays[3].
    vandrel::convolveBandKernels (expectedBand, lp318, hp117, hp191, layout.extraDelays[3]);

    juce::dsp::Convolution band;
    band.prepare (monoSpec (sampleRate));
    vandrel::buildBandImpulseResponse (band, bandKernel, lp318, hp117, hp191, layout.extraDelays[3], sampleRate);
    EXPECT_EQ (bandKernel.getNumSamples(), 0) << "the band response is moved into the convolution";
    band.prepare (monoSpec (sampleRate));
    // The loaded length must equal the full cascade length, with no trimming of near-zero tails.
    EXPECT_EQ (band.getCurrentIRSize(), expectedBand.getNumSamples()) << "loaded untrimmed";

    struct Case
    {
        juce::dsp::Convolution& convolution;
        const juce::AudioBuffer<float>& kernel;
    };

    for (const auto& c : { Case { harmonic, expectedHarmonic }, Case { band, expectedBand } })
    {
        const auto expected = samplesOf (c.kernel);
        // The impulse runs one block past the kernel, so the output must reproduce the kernel
        // sample for sample, then stay silent.
        const auto output = processThrough (c.convolution, unitImpulse (expected.size() + blockSize));
        const auto peak = std::abs (*std::max_element (expected.begin(),
                                                       expected.end(),
                                                       [] (float x, float y) { return std::abs (x) < std::abs (y); }));

        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_NEAR (output[i], i < expected.size() ? expected[i] : 0.0f, 1.0e-5f * peak) << "sample " << i;
    }
}

// The whole split as preparation builds it: four band responses, each followed by its harmonic
// low-pass, plus the high rest delayed by the rest delay. With the band processors neutral the sum
// must be a pure delay of totalLatency samples.
TEST (FilterDesign, BandPathsAndHighRestSumToAPureDelay)
{
    struct Case
    {
        double sampleRate;
        float totalLatency;
    };

    // Expected latency per rate, cross-checked against the layout.
    for (const auto& c : { Case { 44100.0, 1180.0f },
                           Case { 48000.0, 1285.0f },
                           Case { 96000.0, 2570.0f },
                           Case { 192000.0, 5138.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");

        const auto sampleRate = c.sampleRate;
        const auto spec = monoSpec (sampleRate);
        const auto layout = BandSplitLayout::forSampleRate (sampleRate);
        EXPECT_EQ (layout.totalLatency, c.totalLatency);

        // Index 0 carries the high rest; indices 1 to 4 carry the four bands.
        juce::dsp::Convolution splitConvolutions[5], harmonicLowPasses[4];

        for (auto& convolution : splitConvolutions)
            convolution.prepare (spec);

        for (auto& convolution : harmonicLowPasses)
            convolution.prepare (spec);

        // Low-pass and high-pass at 73, 117, 191 and 318 Hz, in the layout's crossover order.
        juce::AudioBuffer<float> lowPasses[4], highPasses[4], harmonicKernels[4], bandKernels[4];

        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (vandrel::designCrossoverPair (lowPasses[i], highPasses[i], layout.crossoverFrequencies[i]),
                       layout.crossoverCentres[i]);

        for (size_t b = 0; b < 4; ++b)
            EXPECT_EQ (vandrel::designHarmonicLowPass (harmonicLowPasses[b],
                                                       harmonicKernels[b],
                                                       layout.harmonicFrequencies[b],
                                                       sampleRate),
                       layout.harmonicCentres[b]);

        // Maps a band's kernel source to the designed low-pass or high-pass at that crossover
        // index.
        const auto kernelFor = [&] (BandSplitLayout::KernelSource source) -> const juce::AudioBuffer<float>&
        { return source.highPass ? highPasses[(size_t) source.crossover] : lowPasses[(size_t) source.crossover]; };

        for (size_t b = 0; b < 4; ++b)
            vandrel::buildBandImpulseResponse (splitConvolutions[b + 1],
                                               bandKernels[b],
                                               kernelFor (BandSplitLayout::bandKernelSources[b][0]),
                                               kernelFor (BandSplitLayout::bandKernelSources[b][1]),
                                               kernelFor (BandSplitLayout::bandKernelSources[b][2]),
                                               layout.extraDelays[b],
                                               sampleRate);

        // The rest path is the 318 Hz high-pass alone; its remaining delay is added by hand below.
        vandrel::loadKernel (splitConvolutions[0], highPasses[BandSplitLayout::crossover318], sampleRate);

        for (auto& convolution : splitConvolutions)
            convolution.prepare (spec);

        for (auto& convolution : harmonicLowPasses)
            convolution.prepare (spec);

        // Geometric means of the band edges; band 0 has no lower crossover, so 40 Hz stands below
        // 73 Hz.
        const double bandMiddleFrequencies[] = { 40.0,
                                                 std::sqrt (73.0 * 117.0),
                                                 std::sqrt (117.0 * 191.0),
                                                 std::sqrt (191.0 * 318.0) };
        const auto latency = (size_t) layout.totalLatency;
        const auto restDelay = (size_t) layout.restDelay;
        // Three latencies long, so the delayed impulse and the filter tails fit before the end.
        const auto input = unitImpulse (3 * latency);

        auto summed = processThrough (splitConvolutions[0], input);
        // Prepending restDelay zeros and truncating back to the input length delays the rest path
        // so it lines up with the bands.
        summed.insert (summed.begin(), restDelay, 0.0f);
        summed.resize (input.size());

        for (size_t b = 0; b < 4; ++b)
        {
            const auto bandPath =
                processThrough (harmonicLowPasses[b], processThrough (splitConvolutions[b + 1], input));

            for (size_t i = 0; i < summed.size(); ++i)
                summed[i] += bandPath[i];

            // A band can sum flat while arriving a sample early or late; its phase at the middle of
            // the band shows where it is centred.
            EXPECT_NEAR (delayErrorSamples (bandPath, bandMiddleFrequencies[b] / sampleRate, latency), 0.0, 0.25)
                << "band " << b;
        }

        const auto peak = std::max_element (summed.begin(),
                                            summed.end(),
                                            [] (float x, float y) { return std::abs (x) < std::abs (y); });
        // The summed impulse must peak exactly at totalLatency.
        EXPECT_EQ ((size_t) (peak - summed.begin()), latency);

        double lowestDb = 0.0, highestDb = 0.0;

        // Sweeps 20 Hz to 20 kHz in 1/24-octave steps; the sum must stay within ±0.1 dB of unity
        // throughout.
        for (double frequency = 20.0; frequency <= 20000.0; frequency *= std::pow (2.0, 1.0 / 24.0))
        {
            const auto levelDb = magnitudeDb (summed, frequency / sampleRate);
            lowestDb = std::min (lowestDb, levelDb);
            highestDb = std::max (highestDb, levelDb);
        }

        EXPECT_GT (lowestDb, -0.1);
        EXPECT_LT (highestDb, 0.1);
    }
}
