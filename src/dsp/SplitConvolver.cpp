/*
 * Implements the partitioned convolver with FFTW single-precision transforms and the
 * split-spectrum products. prepare sizes the partition and transform, turns each response into
 * segment spectra already scaled by 1 / fftSize, and lays out a ring of input spectra. process
 * copies input into the current partition, transforms it into the newest ring slot, and for each
 * response adds the first-segment product to a tail that sumTail builds once per partition,
 * inverts that and adds the overlap left by earlier partitions. The one Transform's buffers are
 * scratch for every step, and process does nothing until prepare has made them.
 */
#include "dsp/SplitConvolver.h"

#include "dsp/SpectralProducts.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vandrel
{
namespace
{
// FFTW's planner is not thread-safe; instances may prepare on different threads.
std::mutex& plannerMutex()
{
    // A function-local static, so the mutex exists before any instance first locks it, whatever
    // order statics are initialised in.
    static std::mutex mutex;
    return mutex;
}

struct FftwFree
{
    // Lets unique_ptr release fftwf_malloc memory through fftwf_free, its matching release.
    void operator() (void* memory) const noexcept { fftwf_free (memory); }
};

template <typename Value>
std::unique_ptr<Value[], FftwFree> allocateAligned (int count)
{
    auto* memory = static_cast<Value*> (fftwf_malloc (sizeof (Value) * (size_t) count));
    // A null allocation becomes bad_alloc, so a Transform never holds a missing buffer.
    if (memory == nullptr)
        throw std::bad_alloc();
    // Zero-filled, so every buffer starts as silence before any plan runs.
    std::memset (static_cast<void*> (memory), 0, sizeof (Value) * (size_t) count);
    return std::unique_ptr<Value[], FftwFree> (memory);
}

// Short partitions would need many segments; for them the transform is four partitions long, so a
// segment covers three partitions and the multiply-adds per call stay few.
constexpr int shortPartitionLimit = 128;
// paddedBins is a multiple of this, so vector loops over paddedBins with widths dividing 16 leave
// no bins for the scalar loop; bins past numBins stay zero in every segment and input spectrum and
// add nothing.
constexpr int binAlignment = 16;
} // namespace

// The partition being filled (zeros after its last sample), its spectrum and the result of an
// inverse transform, with FFTW's plans for exactly these buffers. Neither transform scales.
//
// The buffers come from fftwf_malloc, aligned for FFTW's SIMD code, and the plans are estimated
// rather than measured: a measured plan depends on the timing of the moment, so two instances (or
// the plug-in and the offline renderer) could round differently; an estimated plan is the same
// every time.
struct SplitConvolver::Transform
{
    explicit Transform (int size)
        : partition (allocateAligned<float> (size))
        , spectrum (allocateAligned<fftwf_complex> (size / 2 + 1))
        , result (allocateAligned<float> (size))
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        // PRESERVE_INPUT keeps the partition intact, since process transforms the same partly
        // filled partition again at every call until it is full; the inverse may destroy the
        // spectrum because each response rewrites it before inverting.
        forward = fftwf_plan_dft_r2c_1d (size, partition.get(), spectrum.get(), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        inverse = fftwf_plan_dft_c2r_1d (size, spectrum.get(), result.get(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    ~Transform()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        // Destroying plans also goes through the planner, so it takes the same lock.
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
    }

    std::unique_ptr<float[], FftwFree> partition;
    std::unique_ptr<fftwf_complex[], FftwFree> spectrum;
    std::unique_ptr<float[], FftwFree> result;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Transform)
};

SplitConvolver::SplitConvolver() = default;
SplitConvolver::~SplitConvolver() = default;

void SplitConvolver::prepare (const float* const* responseSamples,
                              const int* responseLengths,
                              int numResponses,
                              int maxBlockSize)
{
    // Counts above maxResponses are cut to it and negative ones to zero; with zero responses
    // process returns at once.
    numResponses = juce::jlimit (0, maxResponses, numResponses);
    partitionSize = juce::nextPowerOfTwo (std::max (1, maxBlockSize));
    // For maxBlockSize 512: partition 512, transform 1024, segments of 512, stride 1, 513 bins
    // padded to 528. For 64: partition 64, transform 256, segments of 192, stride 3, 129 bins
    // padded to 144. A full partition convolved with a segment is fftSize - 1 samples long, so the
    // circular transform never wraps.
    fftSize = partitionSize > shortPartitionLimit ? 2 * partitionSize : 4 * partitionSize;
    segmentLength = fftSize - partitionSize;
    segmentStride = segmentLength / partitionSize;
    numBins = fftSize / 2 + 1;
    paddedBins = (numBins + binAlignment - 1) / binAlignment * binAlignment;

    transform.reset();
    transform = std::make_unique<Transform> (fftSize);
    // The partition buffer is scratch for transforming the segments; reset at the end clears it
    // again.
    auto* partitionInput = transform->partition.get();
    // The inverse transform does not scale; the responses carry its 1 / fftSize instead.
    const auto inverseScale = 1.0f / (float) fftSize;

    responses.clear();
    responses.resize ((size_t) numResponses);
    int maxSegments = 1;

    for (int r = 0; r < numResponses; ++r)
    {
        auto& response = responses[(size_t) r];
        // A length below one counts as one sample, so each response has at least one segment; 1000
        // samples in segments of 192 make six.
        const auto length = std::max (1, responseLengths[r]);
        const auto numSegments = (length + segmentLength - 1) / segmentLength;
        maxSegments = std::max (maxSegments, numSegments);

        // Each segment takes 2 * paddedBins floats, real parts then imaginary parts, in one zeroed
        // block.
        response.segmentStorage.assign ((size_t) (numSegments * 2 * paddedBins), 0.0f);
        response.segments.resize ((size_t) numSegments);

        for (int s = 0; s < numSegments; ++s)
        {
            auto& segment = response.segments[(size_t) s];
            segment.real = response.segmentStorage.data() + (size_t) (s * 2 * paddedBins);
            segment.imag = segment.real + paddedBins;

            std::fill (partitionInput, partitionInput + fftSize, 0.0f);
            const auto start = s * segmentLength;
            const auto count = std::min (segmentLength, length - start);
            // A null sample pointer leaves the segment all zeros.
            if (responseSamples[r] != nullptr)
                for (int i = 0; i < count; ++i)
                    partitionInput[i] = responseSamples[r][start + i] * inverseScale;

            transformInto (segment);
        }

        response.tailReal.assign ((size_t) paddedBins, 0.0f);
        response.tailImag.assign ((size_t) paddedBins, 0.0f);
        // fftSize - partitionSize samples: the part of each inverse result lying beyond its
        // partition.
        response.overlap.assign ((size_t) (fftSize - partitionSize), 0.0f);
    }

    // Segment s meets the partition s * segmentStride steps back.
    const auto numInputSpectra = segmentStride * (maxSegments - 1) + 1;
    // With stride 3 and at most four segments the ring keeps ten spectra, enough for sumTail to
    // reach the partition nine steps back.
    inputSpectrumStorage.assign ((size_t) (numInputSpectra * 2 * paddedBins), 0.0f);
    inputSpectra.resize ((size_t) numInputSpectra);
    for (int i = 0; i < numInputSpectra; ++i)
    {
        inputSpectra[(size_t) i].real = inputSpectrumStorage.data() + (size_t) (i * 2 * paddedBins);
        inputSpectra[(size_t) i].imag = inputSpectra[(size_t) i].real + paddedBins;
    }

    reset();
}

void SplitConvolver::reset() noexcept
{
    // Before the first prepare there is no transform, only empty vectors.
    if (transform != nullptr)
        std::fill (transform->partition.get(), transform->partition.get() + fftSize, 0.0f);
    std::fill (inputSpectrumStorage.begin(), inputSpectrumStorage.end(), 0.0f);
    for (auto& response : responses)
    {
        std::fill (response.tailReal.begin(), response.tailReal.end(), 0.0f);
        std::fill (response.tailImag.begin(), response.tailImag.end(), 0.0f);
        std::fill (response.overlap.begin(), response.overlap.end(), 0.0f);
    }
    inputSpectrumIndex = 0;
    partitionPosition = 0;
}

void SplitConvolver::transformInto (SplitSpectrum target) noexcept
{
    // Read as interleaved real and imaginary floats, the layout of fftwf_complex.
    const auto* work = &transform->spectrum[0][0];
    fftwf_execute (transform->forward);

    auto* __restrict real = target.real;
    auto* __restrict imag = target.imag;
    // Copied out because the spectrum buffer is overwritten by the product before every inverse;
    // only numBins are written, so padded bins keep their zeros.
    for (int k = 0; k < numBins; ++k)
    {
        real[k] = work[2 * k];
        imag[k] = work[2 * k + 1];
    }
}

void SplitConvolver::sumTail (Response& response) noexcept
{
    auto* __restrict tailReal = response.tailReal.data();
    auto* __restrict tailImag = response.tailImag.data();

    // Rebuilt from zero each partition, since every older spectrum has moved one step back.
    std::fill (tailReal, tailReal + paddedBins, 0.0f);
    std::fill (tailImag, tailImag + paddedBins, 0.0f);

    const auto numInputSpectra = (int) inputSpectra.size();
    auto index = inputSpectrumIndex;

    // Starts at segment 1: segment 0 pairs with the current, partly filled partition and is
    // multiplied in process at every call.
    for (size_t s = 1; s < response.segments.size(); ++s)
    {
        // Older spectra lie after inputSpectrumIndex, so segment s reads the slot s *
        // segmentStride later, wrapping round the ring; with stride 3, segment 2 reads the
        // partition six steps back.
        index += segmentStride;
        if (index >= numInputSpectra)
            index -= numInputSpectra;

        spectral::multiplyAccumulate (tailReal,
                                      tailImag,
                                      inputSpectra[(size_t) index].real,
                                      inputSpectra[(size_t) index].imag,
                                      response.segments[s].real,
                                      response.segments[s].imag,
                                      paddedBins);
    }
}

void SplitConvolver::process (const float* input, float* const* outputs, int numSamples) noexcept
{
    if (responses.empty() || transform == nullptr)
        return;

    const auto overlapLength = fftSize - partitionSize;
    int done = 0;

    while (done < numSamples)
    {
        const auto startsPartition = partitionPosition == 0;
        // Pieces end at partition boundaries: with partition 512, position 300 and 400 samples,
        // the first piece of 212 completes the partition and the next 188 start another.
        const auto count = std::min (numSamples - done, partitionSize - partitionPosition);

        // Input is copied in before any output is written, which is what lets the input be one of
        // the outputs.
        std::memcpy (transform->partition.get() + partitionPosition, input + done, sizeof (float) * (size_t) count);

        const auto current = inputSpectra[(size_t) inputSpectrumIndex];
        // Transforms the partition so far, zeros after its last sample, into the newest slot; once
        // the partition completes, that slot keeps its full spectrum for later partitions.
        transformInto (current);

        const auto completesPartition = partitionPosition + count == partitionSize;

        for (size_t r = 0; r < responses.size(); ++r)
        {
            auto& response = responses[r];
            // The tail depends only on older partitions, so it is summed on a partition's first
            // piece and reused by the rest.
            if (startsPartition)
                sumTail (response);

            // This partition times the first segment, plus the earlier partitions' tail.
            {
                spectral::multiplyAddInterleaved (&transform->spectrum[0][0],
                                                  response.tailReal.data(),
                                                  response.tailImag.data(),
                                                  current.real,
                                                  current.imag,
                                                  response.segments.front().real,
                                                  response.segments.front().imag,
                                                  numBins);
            }

            fftwf_execute (transform->inverse);

            const auto* result = transform->result.get();
            auto* overlap = response.overlap.data();
            auto* output = outputs[r] + done;
            // Only the new positions are output; earlier ones were output by earlier calls, and
            // samples added later cannot change them.
            for (int i = 0; i < count; ++i)
                output[i] = result[partitionPosition + i] + overlap[partitionPosition + i];

            if (completesPartition)
            {
                // The part of this result beyond the partition joins what the earlier ones left.
                const auto carried = overlapLength - partitionSize;
                // With a transform of twice the partition, carried is zero and the overlap becomes
                // the result past the partition; with four times, the first 2 * partitionSize
                // samples are result plus the old overlap shifted down one partition, the last
                // partition's worth result alone.
                for (int i = 0; i < carried; ++i)
                    overlap[i] = result[partitionSize + i] + overlap[partitionSize + i];
                for (int i = std::max (carried, 0); i < overlapLength; ++i)
                    overlap[i] = result[partitionSize + i];
            }
        }

        partitionPosition += count;
        done += count;

        if (completesPartition)
        {
            // Only the first partitionSize samples ever hold input; the rest are still zero.
            std::fill (transform->partition.get(), transform->partition.get() + partitionSize, 0.0f);
            partitionPosition = 0;
            // Stepping back one slot, wrapping to the end, reuses the oldest spectrum's slot for
            // the new partition, so the one just completed becomes one step older.
            inputSpectrumIndex = inputSpectrumIndex > 0 ? inputSpectrumIndex - 1 : (int) inputSpectra.size() - 1;
        }
    }
}
} // namespace vandrel
