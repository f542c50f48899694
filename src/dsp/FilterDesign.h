#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace vandrel
{
// The band split runs on long linear-phase FIR filters: windowed-sinc low-passes, their spectral
// inverses as high-passes, and per band the cascade of three of them. These routines compute the
// kernels during preparation only; the convolutions then run them block by block.
//
// Every kernel is a one-channel buffer whose sample count is the kernel length. A kernel's centre
// index is its delay in samples, so the designs return it for the callers to line the band paths up.

// Length N and centre index M of the low-pass designed for a normalised frequency (cut-off / sample
// rate). The kernel spans two periods of the cut-off, never fewer than 10 taps.
struct KernelSize
{
    int length = 10;
    int centre = 5;
};

KernelSize kernelSizeFor (float normalisedFrequency) noexcept;

// Writes the windowed-sinc low-pass into kernel (sized to one channel of N samples, reused when it
// already is) with unit gain at DC; returns the centre index M.
float designLowPass (juce::AudioBuffer<float>& kernel, float normalisedFrequency);

// Fills lowPass with the windowed-sinc low-pass and highPass with its spectral inverse; returns the
// centre index M.
float designCrossoverPair (juce::AudioBuffer<float>& lowPass,
                           juce::AudioBuffer<float>& highPass,
                           float normalisedFrequency);

// Designs the same low-pass into kernel, loads it into the convolution (kernel is moved in, so it
// is empty afterwards); returns M.
float designHarmonicLowPass (juce::dsp::Convolution& convolution,
                             juce::AudioBuffer<float>& kernel,
                             float normalisedFrequency,
                             double sampleRate);

// Writes the cascade of the three kernels into output, preceded by extraDelaySamples zeros:
// lenFirst + lenSecond + lenThird - 2 samples (at least 1) plus the delay.
void convolveBandKernels (juce::AudioBuffer<float>& output,
                          const juce::AudioBuffer<float>& first,
                          const juce::AudioBuffer<float>& second,
                          const juce::AudioBuffer<float>& third,
                          int extraDelaySamples);

// Convolves the three kernels into output, preceded by extraDelaySamples zeros, and loads it into
// target (moved in, so output is empty afterwards).
void buildBandImpulseResponse (juce::dsp::Convolution& target,
                               juce::AudioBuffer<float>& output,
                               const juce::AudioBuffer<float>& first,
                               const juce::AudioBuffer<float>& second,
                               const juce::AudioBuffer<float>& third,
                               int extraDelaySamples,
                               double sampleRate);

// Hands a kernel to a convolution as a mono response at the processing rate, untrimmed and
// unnormalised, so the convolution runs exactly the designed filter.
void loadKernel (juce::dsp::Convolution& convolution, juce::AudioBuffer<float>& kernel, double sampleRate);

// Where the band split puts its filters at one sample rate, and the delays that line the paths up.
//
// The split is a tree: 318 Hz separates the four bands from the high rest, 117 Hz splits the bands
// into a lower and an upper pair, and 73 Hz and 191 Hz split each pair. Each band is then low-passed
// at ten times its upper edge. Every band path (split response, band processor, harmonic low-pass)
// is padded to the length of band A's path, and the high rest is delayed to match, so the paths sum
// back to a pure delay of totalLatency samples.
//
// The centres are the ones the designs return for these frequencies; all are whole numbers, so the
// sums and differences below are exact.
struct BandSplitLayout
{
    static constexpr int numBands = 4;

    // Band edges (Hz) from the lowest up: the upper edges of bands A to D.
    static constexpr std::array<float, numBands> baseFrequencies { 73.0f, 117.0f, 191.0f, 318.0f };
    static constexpr float harmonicFactor = 10.0f;

    // Crossover indices into the arrays below: the arrays are ordered like baseFrequencies.
    enum Crossover
    {
        crossover73 = 0,
        crossover117 = 1,
        crossover191 = 2,
        crossover318 = 3
    };

    // Which crossover kernel a band response takes as its first, second and third kernel: the
    // 318 Hz low-pass for all bands, then the 117 Hz low-pass and the 73 Hz split for bands A and B,
    // the 117 Hz high-pass and the 191 Hz split for bands C and D.
    struct KernelSource
    {
        Crossover crossover;
        bool highPass;
    };

    static constexpr KernelSource bandKernelSources[numBands][3] = {
        { { crossover318, false }, { crossover117, false }, { crossover73, false } },
        { { crossover318, false }, { crossover117, false }, { crossover73, true } },
        { { crossover318, false }, { crossover117, true }, { crossover191, false } },
        { { crossover318, false }, { crossover117, true }, { crossover191, true } },
    };

    static BandSplitLayout forSampleRate (double sampleRate) noexcept;

    // Recomputes extraDelays, totalLatency and restDelay from the two centre arrays.
    void updateDelays() noexcept;

    // 1 / sample rate in single precision (a rate of 0 or below counts as 1 Hz).
    float frequencyScale = 1.0f / 44100.0f;

    std::array<float, numBands> crossoverFrequencies {}; // normalised, at 73, 117, 191, 318 Hz
    std::array<float, numBands> harmonicFrequencies {};  // normalised, at ten times those
    std::array<float, numBands> crossoverCentres {};     // at 73, 117, 191, 318 Hz
    std::array<float, numBands> harmonicCentres {};      // of bands A to D

    // Zeros in front of each band's split response (band A has none).
    std::array<int, numBands> extraDelays {};

    // Delay of every band path and of the whole plug-in, in samples.
    float totalLatency = 0.0f;
    // Delay of the high rest after its 318 Hz high-pass.
    float restDelay = 0.0f;
};

} // namespace vandrel
