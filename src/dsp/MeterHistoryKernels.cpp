#include "dsp/MeterHistoryKernels.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <utility>

namespace vandrel::history
{
namespace
{
// The smallest and largest of a short run of samples (at least one).
std::pair<float, float> extremesOf (const float* samples, int count) noexcept
{
#if defined(__SSE2__)
    if (count >= 4)
    {
        // Four at a time; the last four (overlapping the ones before) cover what is left.
        auto lowest = _mm_loadu_ps (samples);
        auto highest = lowest;
        for (int i = 4; i < count; i += 4)
        {
            const auto values = _mm_loadu_ps (samples + std::min (i, count - 4));
            lowest = _mm_min_ps (lowest, values);
            highest = _mm_max_ps (highest, values);
        }

        lowest = _mm_min_ps (lowest, _mm_movehl_ps (lowest, lowest));
        lowest = _mm_min_ss (lowest, _mm_shuffle_ps (lowest, lowest, 1));
        highest = _mm_max_ps (highest, _mm_movehl_ps (highest, highest));
        highest = _mm_max_ss (highest, _mm_shuffle_ps (highest, highest, 1));
        return { _mm_cvtss_f32 (lowest), _mm_cvtss_f32 (highest) };
    }
#endif

    auto lowest = samples[0], highest = samples[0];
    for (int i = 1; i < count; ++i)
    {
        lowest = std::min (lowest, samples[i]);
        highest = std::max (highest, samples[i]);
    }
    return { lowest, highest };
}
} // namespace

void extremesOfPieces (const float* samples, const int* pieceStarts, int numPieces, float* lowest, float* highest)
{
    for (int p = 0; p < numPieces; ++p)
    {
        const auto first = pieceStarts[p];
        const auto extremes = extremesOf (samples + first, pieceStarts[p + 1] - first);
        lowest[p] = extremes.first;
        highest[p] = extremes.second;
    }
}
} // namespace vandrel::history
