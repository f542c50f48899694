#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace vandrel
{
// Convolves one input signal with several long impulse responses at once, with no added latency:
// the five responses of the band split, which all filter the same channel.
//
// It is a uniformly partitioned overlap-add convolution. Every response is cut into segments, each
// segment's spectrum computed once in prepare. Host blocks shorter than a partition do not wait for
// it to fill: at every call the partly filled partition is transformed with zeros after its last
// sample and multiplied by the first segment, so the samples already there come out at once; the
// products of the earlier partitions with the later segments are summed once per partition and
// reused for every call inside it. The spectrum of the input is computed once and shared by all the
// responses, so a call costs one forward transform plus one inverse transform per response.
//
// Threads: prepare on the preparation thread; process and reset on the audio thread, where they
// neither allocate nor lock.
class SplitConvolver
{
public:
    static constexpr int maxResponses = 8;

    SplitConvolver();
    ~SplitConvolver();

    // Copies the responses (each at least one sample) and sizes everything for blocks of up to
    // maxBlockSize samples; clears the state.
    void prepare (const float* const* responses, const int* responseLengths, int numResponses, int maxBlockSize);

    void reset() noexcept;

    // Writes numSamples samples of the input convolved with response r into outputs[r], for every
    // response. Any block length works; the input may be one of the outputs.
    void process (const float* input, float* const* outputs, int numSamples) noexcept;

    int getNumResponses() const noexcept { return (int) responses.size(); }
    int getPartitionSize() const noexcept { return partitionSize; }

    JUCE_DECLARE_NON_COPYABLE (SplitConvolver)

private:
    // One spectrum of fftSize / 2 + 1 bins, real and imaginary parts stored apart so the products
    // vectorise.
    struct SplitSpectrum
    {
        float* real = nullptr;
        float* imag = nullptr;
    };

    struct Response
    {
        std::vector<SplitSpectrum> segments;
        std::vector<float> segmentStorage;
        // Sum of the earlier partitions times the later segments, for the current partition.
        std::vector<float> tailReal, tailImag;
        // What the earlier partitions still add to the coming output samples.
        std::vector<float> overlap;
    };

    void transformInto (SplitSpectrum target) noexcept;
    void sumTail (Response& response) noexcept;

    // FFTW's plans and their buffers.
    struct Transform;
    std::unique_ptr<Transform> transform;
    int partitionSize = 0; // input samples per partition step
    int fftSize = 0;
    int segmentLength = 0; // response samples per segment
    int segmentStride = 1; // partitions per segment
    int numBins = 0;
    int paddedBins = 0; // numBins rounded up for the vector loops

    std::vector<Response> responses;

    // The spectra of the most recent partitions, newest at inputSpectrumIndex, older ones after it.
    std::vector<SplitSpectrum> inputSpectra;
    std::vector<float> inputSpectrumStorage;
    int inputSpectrumIndex = 0;
    int partitionPosition = 0;
};
} // namespace vandrel
