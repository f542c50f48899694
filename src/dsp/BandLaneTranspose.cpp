// The band lanes' rows to and from one signal per lane (declared in dsp/BandLaneKernels.h).
// Compiled once per instruction set by Highway's foreach_target; the best one is chosen at run time
// (dsp/SimdPolicy.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/BandLaneTranspose.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/BandLaneKernels.h"
#include "dsp/SimdPolicy.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace vandrel::lanes::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void Deinterleave (const float* HWY_RESTRICT rows, float* const* signals, int numSignals, int numRows)
{
    int start = 0;

#if HWY_TARGET != HWY_SCALAR
    // Four rows at a time: each group of four lanes in them, transposed, is four samples of four
    // signals. Four lanes on every instruction set, as the band processors run five signals.
    const hn::CappedTag<float, 4> d;

    for (; start + 4 <= numRows; start += 4)
    {
        const float* row = rows + start * laneCount;

        for (int first = 0; first < numSignals; first += 4)
        {
            const auto a = hn::LoadU (d, row + first);
            const auto b = hn::LoadU (d, row + laneCount + first);
            const auto c = hn::LoadU (d, row + 2 * laneCount + first);
            const auto e = hn::LoadU (d, row + 3 * laneCount + first);

            // a0 b0 a1 b1, c0 e0 c1 e1, a2 b2 a3 b3, c2 e2 c3 e3; then their halves paired.
            const auto ab01 = hn::InterleaveLower (d, a, b);
            const auto ce01 = hn::InterleaveLower (d, c, e);
            const auto ab23 = hn::InterleaveUpper (d, a, b);
            const auto ce23 = hn::InterleaveUpper (d, c, e);
            const decltype (a) columns[] = { hn::ConcatLowerLower (d, ce01, ab01),
                                             hn::ConcatUpperUpper (d, ce01, ab01),
                                             hn::ConcatLowerLower (d, ce23, ab23),
                                             hn::ConcatUpperUpper (d, ce23, ab23) };

            const auto last = std::min (first + 4, numSignals);
            for (int k = first; k < last; ++k)
                hn::StoreU (columns[k - first], d, signals[k] + start);
        }
    }
#endif

    for (int k = 0; k < numSignals; ++k)
    {
        const float* HWY_RESTRICT lane = rows + k;
        float* HWY_RESTRICT signal = signals[k];
        for (int t = start; t < numRows; ++t)
            signal[t] = lane[t * laneCount];
    }
}
} // namespace vandrel::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel::lanes
{
HWY_EXPORT (Deinterleave);

// One signal at a time, through local pointers: with the pointer table read inside the loop the
// compiler reloaded it for every sample, as a store might have changed it.
void interleave (const float* const* signals, int numSignals, float* rows, int numRows)
{
    for (int k = 0; k < laneCount; ++k)
    {
        float* __restrict lane = rows + k;
        if (k < numSignals && signals[k] != nullptr)
        {
            const float* __restrict signal = signals[k];
            for (int t = 0; t < numRows; ++t)
                lane[t * laneCount] = signal[t];
        }
        else
        {
            for (int t = 0; t < numRows; ++t)
                lane[t * laneCount] = 0.0f;
        }
    }
}

void deinterleave (const float* rows, float* const* signals, int numSignals, int numRows)
{
    HWY_DYNAMIC_DISPATCH (Deinterleave) (rows, signals, numSignals, numRows);
}
} // namespace vandrel::lanes
#endif
