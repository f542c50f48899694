// Compiled once per instruction set by Highway's foreach_target; the best one is chosen at run time.
// This file is built with -ffp-contract=off (root CMakeLists.txt, after dsp/SimdPolicy.h): with it,
// GCC leaves the separate multiplies and adds below unfused even where the target has FMA.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/SpectralProducts.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/SimdPolicy.h"
#include "dsp/SpectralProducts.h"

HWY_BEFORE_NAMESPACE();
namespace vandrel::spectral::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Bins are independent of each other, so the widest vector gives the same numbers as any other.
using D = hn::ScalableTag<float>;

// Mul, Sub and Add only, never MulAdd: the grouping is that of the plain expressions, and each
// operation rounds on its own.
template <typename V>
inline V productReal (V xr, V xi, V hr, V hi)
{
    return hn::Sub (hn::Mul (xr, hr), hn::Mul (xi, hi));
}

template <typename V>
inline V productImag (V xr, V xi, V hr, V hi)
{
    return hn::Add (hn::Mul (xr, hi), hn::Mul (xi, hr));
}

// The products of x and h for every whole vector of bins, handed to storeVector (d, first bin, real
// parts, imaginary parts); the bins left over, one at a time, to storeBin (bin, real, imaginary).
template <typename StoreVector, typename StoreBin>
inline void forEachProduct (const float* HWY_RESTRICT xr,
                            const float* HWY_RESTRICT xi,
                            const float* HWY_RESTRICT hr,
                            const float* HWY_RESTRICT hi,
                            int numBins,
                            StoreVector&& storeVector,
                            StoreBin&& storeBin)
{
    const D d;
    const auto n = (int) hn::Lanes (d);
    int k = 0;

    for (; k + n <= numBins; k += n)
    {
        const auto vxr = hn::LoadU (d, xr + k), vxi = hn::LoadU (d, xi + k);
        const auto vhr = hn::LoadU (d, hr + k), vhi = hn::LoadU (d, hi + k);
        storeVector (d, k, productReal (vxr, vxi, vhr, vhi), productImag (vxr, vxi, vhr, vhi));
    }

    for (; k < numBins; ++k)
        storeBin (k, xr[k] * hr[k] - xi[k] * hi[k], xr[k] * hi[k] + xi[k] * hr[k]);
}

void MultiplyAccumulate (float* HWY_RESTRICT sumReal,
                         float* HWY_RESTRICT sumImag,
                         const float* HWY_RESTRICT xr,
                         const float* HWY_RESTRICT xi,
                         const float* HWY_RESTRICT hr,
                         const float* HWY_RESTRICT hi,
                         int numBins)
{
    forEachProduct (
        xr,
        xi,
        hr,
        hi,
        numBins,
        [&] (auto d, int k, auto real, auto imag)
        {
            hn::StoreU (hn::Add (hn::LoadU (d, sumReal + k), real), d, sumReal + k);
            hn::StoreU (hn::Add (hn::LoadU (d, sumImag + k), imag), d, sumImag + k);
        },
        [&] (int k, float real, float imag)
        {
            sumReal[k] += real;
            sumImag[k] += imag;
        });
}

void MultiplyAddInterleaved (float* HWY_RESTRICT spectrum,
                             const float* HWY_RESTRICT tr,
                             const float* HWY_RESTRICT ti,
                             const float* HWY_RESTRICT xr,
                             const float* HWY_RESTRICT xi,
                             const float* HWY_RESTRICT hr,
                             const float* HWY_RESTRICT hi,
                             int numBins)
{
    // The spectrum holds exactly numBins bins (an odd count), so the last ones go one at a time.
    forEachProduct (
        xr,
        xi,
        hr,
        hi,
        numBins,
        [&] (auto d, int k, auto real, auto imag)
        {
            hn::StoreInterleaved2 (hn::Add (hn::LoadU (d, tr + k), real),
                                   hn::Add (hn::LoadU (d, ti + k), imag),
                                   d,
                                   spectrum + 2 * k);
        },
        [&] (int k, float real, float imag)
        {
            spectrum[2 * k] = tr[k] + real;
            spectrum[2 * k + 1] = ti[k] + imag;
        });
}
} // namespace vandrel::spectral::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel::spectral
{
HWY_EXPORT (MultiplyAccumulate);
HWY_EXPORT (MultiplyAddInterleaved);

void multiplyAccumulate (float* sumReal,
                         float* sumImag,
                         const float* xr,
                         const float* xi,
                         const float* hr,
                         const float* hi,
                         int numBins) noexcept
{
    HWY_DYNAMIC_DISPATCH (MultiplyAccumulate) (sumReal, sumImag, xr, xi, hr, hi, numBins);
}

void multiplyAddInterleaved (float* spectrum,
                             const float* tr,
                             const float* ti,
                             const float* xr,
                             const float* xi,
                             const float* hr,
                             const float* hi,
                             int numBins) noexcept
{
    HWY_DYNAMIC_DISPATCH (MultiplyAddInterleaved) (spectrum, tr, ti, xr, xi, hr, hi, numBins);
}
} // namespace vandrel::spectral
#endif
