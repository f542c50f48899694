// Compiled once per instruction set by Highway's foreach_target; the best one is chosen at run time
// (dsp/SimdPolicy.h).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/MeterHistoryKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/MeterHistoryKernels.h"
#include "dsp/SimdPolicy.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace vandrel::history::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Four lanes on every instruction set: a column is only a handful of samples (six at 48 kHz), so
// wider vectors would rarely fill, and with four the comparisons run in the same order everywhere,
// which settles which of two equal values (0 and -0) comes out.
using D = hn::CappedTag<float, 4>;

void ExtremesOfPieces (const float* HWY_RESTRICT samples,
                       const int* HWY_RESTRICT pieceStarts,
                       int numPieces,
                       float* HWY_RESTRICT lowest,
                       float* HWY_RESTRICT highest)
{
    for (int p = 0; p < numPieces; ++p)
    {
        const float* piece = samples + pieceStarts[p];
        const int count = pieceStarts[p + 1] - pieceStarts[p];

#if HWY_TARGET != HWY_SCALAR
        if (count >= 4)
        {
            const D d;
            // Four at a time; the last four (overlapping the ones before) cover what is left.
            auto low = hn::LoadU (d, piece);
            auto high = low;
            for (int i = 4; i < count; i += 4)
            {
                const auto values = hn::LoadU (d, piece + std::min (i, count - 4));
                low = hn::Min (low, values);
                high = hn::Max (high, values);
            }

            // Upper pair onto the lower pair, then lane 1 onto lane 0.
            low = hn::Min (low, hn::ConcatUpperUpper (d, low, low));
            low = hn::Min (low, hn::Shuffle2301 (low));
            high = hn::Max (high, hn::ConcatUpperUpper (d, high, high));
            high = hn::Max (high, hn::Shuffle2301 (high));
            lowest[p] = hn::GetLane (low);
            highest[p] = hn::GetLane (high);
            continue;
        }
#endif

        auto low = piece[0], high = piece[0];
        for (int i = 1; i < count; ++i)
        {
            low = std::min (low, piece[i]);
            high = std::max (high, piece[i]);
        }
        lowest[p] = low;
        highest[p] = high;
    }
}
} // namespace vandrel::history::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel::history
{
HWY_EXPORT (ExtremesOfPieces);

void extremesOfPieces (const float* samples, const int* pieceStarts, int numPieces, float* lowest, float* highest)
{
    HWY_DYNAMIC_DISPATCH (ExtremesOfPieces) (samples, pieceStarts, numPieces, lowest, highest);
}
} // namespace vandrel::history
#endif
