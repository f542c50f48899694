#pragma once

// The complex products of the band split's convolution, bin by bin, over spectra whose real and
// imaginary parts are stored apart. They never fuse a multiply and an add (see dsp/SimdPolicy.h):
// every instruction set rounds them exactly as the plain expressions in the comments round them.
namespace vandrel::spectral
{
// sumReal[k] += xr[k] * hr[k] - xi[k] * hi[k]; sumImag[k] += xr[k] * hi[k] + xi[k] * hr[k].
void multiplyAccumulate (float* sumReal,
                         float* sumImag,
                         const float* xr,
                         const float* xi,
                         const float* hr,
                         const float* hi,
                         int numBins) noexcept;

// spectrum[2k] = tr[k] + (xr[k] * hr[k] - xi[k] * hi[k]);
// spectrum[2k + 1] = ti[k] + (xr[k] * hi[k] + xi[k] * hr[k]): interleaved complex bins, as FFTW's
// inverse transform reads them.
void multiplyAddInterleaved (float* spectrum,
                             const float* tr,
                             const float* ti,
                             const float* xr,
                             const float* xi,
                             const float* hr,
                             const float* hi,
                             int numBins) noexcept;
} // namespace vandrel::spectral
