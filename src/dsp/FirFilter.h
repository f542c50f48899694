#pragma once

#include <vector>

namespace vandrel
{
// A short FIR filter computed directly in the time domain, for kernels of a few dozen to a few
// hundred taps (the harmonic low-passes after the band processors). At these lengths a direct sum,
// with eight outputs per SIMD register and all taps accumulated in registers, costs a fraction of the
// two FFTs per block a partitioned convolution needs, and its cost per sample does not grow when the
// host's blocks get short. Same output as a zero-latency convolution with the kernel.
class FirFilter
{
public:
    // Copies the kernel and sizes the history for blocks of up to maxBlockSize samples; clears the
    // history. Preparation thread only.
    void prepare (const float* kernel, int kernelLength, int maxBlockSize);

    void reset() noexcept;

    // Filters numSamples samples in place; longer blocks than prepared are taken in pieces.
    void process (float* samples, int numSamples) noexcept;

    int getLength() const noexcept { return (int) reversedTaps.size(); }

private:
    void processPiece (float* samples, int numSamples) noexcept;

    std::vector<float> reversedTaps;
    // The last length - 1 inputs, followed by room for one block.
    std::vector<float> history;
    int maxBlockSize = 0;
};

namespace fir
{
// output[i] = sum over k of reversedTaps[k] * input[i + k], for i < numOutputs (input holds
// numOutputs + length - 1 values). Runtime-dispatched SIMD.
void filter (const float* input, const float* reversedTaps, int length, float* output, int numOutputs);
} // namespace fir
} // namespace vandrel
