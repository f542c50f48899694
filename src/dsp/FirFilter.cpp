/*
 * Filters a signal in place with a direct-form FIR. processPiece appends each piece behind the
 * last length − 1 inputs in history, and fir::filter takes every output as a dot product of the
 * reversed taps with a contiguous span of that history. Filter is compiled per instruction set and
 * one version is chosen at run time.
 */
#undef HWY_TARGET_INCLUDE
// foreach_target includes this file again for each enabled instruction set, compiling Filter into
// each target's namespace; the HWY_ONCE part is compiled only once.
#define HWY_TARGET_INCLUDE "dsp/FirFilter.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/FirFilter.h"

HWY_BEFORE_NAMESPACE();
namespace vandrel::fir::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void Filter (const float* input, const float* reversedTaps, int length, float* output, int numOutputs)
{
    const hn::ScalableTag<float> d;
    const auto n = (int) hn::Lanes (d);
    int i = 0;

    // Four registers of outputs at a time, so the multiply-adds of one tap do not wait on each other.
    for (; i + 4 * n <= numOutputs; i += 4 * n)
    {
        auto a0 = hn::Zero (d), a1 = hn::Zero (d), a2 = hn::Zero (d), a3 = hn::Zero (d);
        const float* x = input + i;

        for (int k = 0; k < length; ++k)
        {
            const auto tap = hn::Set (d, reversedTaps[k]);
            a0 = hn::MulAdd (tap, hn::LoadU (d, x + k), a0);
            a1 = hn::MulAdd (tap, hn::LoadU (d, x + k + n), a1);
            a2 = hn::MulAdd (tap, hn::LoadU (d, x + k + 2 * n), a2);
            a3 = hn::MulAdd (tap, hn::LoadU (d, x + k + 3 * n), a3);
        }

        hn::StoreU (a0, d, output + i);
        hn::StoreU (a1, d, output + i + n);
        hn::StoreU (a2, d, output + i + 2 * n);
        hn::StoreU (a3, d, output + i + 3 * n);
    }

    for (; i + n <= numOutputs; i += n)
    {
        auto a = hn::Zero (d);
        for (int k = 0; k < length; ++k)
            a = hn::MulAdd (hn::Set (d, reversedTaps[k]), hn::LoadU (d, input + i + k), a);
        hn::StoreU (a, d, output + i);
    }

    // Fewer than one register of outputs remain; the taps are summed in the same ascending order.
    for (; i < numOutputs; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < length; ++k)
            sum += reversedTaps[k] * input[i + k];
        output[i] = sum;
    }
}
} // namespace vandrel::fir::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <algorithm>
#include <cstring>

namespace vandrel
{
namespace fir
{
HWY_EXPORT (Filter);

void filter (const float* input, const float* reversedTaps, int length, float* output, int numOutputs)
{
    // Runs the version HWY_EXPORT registered for the best instruction set this CPU supports.
    HWY_DYNAMIC_DISPATCH (Filter) (input, reversedTaps, length, output, numOutputs);
}
} // namespace fir

void FirFilter::prepare (const float* kernel, int kernelLength, int newMaxBlockSize)
{
    kernelLength = std::max (1, kernelLength);
    maxBlockSize = std::max (1, newMaxBlockSize);
    // reversedTaps[k] pairs with the input length − 1 − k samples back, so each output is the
    // convolution sum. With a null kernel the taps stay zero and the output is silent.
    reversedTaps.assign ((size_t) kernelLength, 0.0f);

    if (kernel != nullptr)
        std::reverse_copy (kernel, kernel + kernelLength, reversedTaps.begin());

    // Example: 3 taps and blocks of 4 give 6 values. A piece lands at indices 2..5, and afterwards
    // indices 4 and 5 move down to 0 and 1.
    history.assign ((size_t) (kernelLength - 1 + maxBlockSize), 0.0f);
}

void FirFilter::reset() noexcept { std::fill (history.begin(), history.end(), 0.0f); }

void FirFilter::process (float* samples, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += maxBlockSize)
        processPiece (samples + start, std::min (maxBlockSize, numSamples - start));
}

void FirFilter::processPiece (float* samples, int numSamples) noexcept
{
    if (reversedTaps.empty() || numSamples <= 0)
        return;

    const auto past = (int) reversedTaps.size() - 1;
    // The piece goes straight behind the kept inputs, so history holds the past + numSamples
    // consecutive values that fir::filter reads.
    float* block = history.data() + past;
    std::memcpy (block, samples, sizeof (float) * (size_t) numSamples);

    fir::filter (history.data(), reversedTaps.data(), (int) reversedTaps.size(), samples, numSamples);

    // Keep the last inputs for the next block.
    std::memmove (history.data(), history.data() + numSamples, sizeof (float) * (size_t) past);
}
} // namespace vandrel
#endif
