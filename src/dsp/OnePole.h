#pragma once

#include <algorithm>
#include <cmath>

namespace vandrel
{
// The coefficient 1 − e^(−x) of a one-pole smoother that covers 1 − 1/e of a step in 1/x samples,
// computed in double and stored as float, limited to 0..1; not a number gives 0. Callers work out x
// from their time constant and rate in the order their rule states, which fixes the last bit.
inline float onePoleCoefficient (double stepsPerTimeConstant) noexcept
{
    const auto coefficient = 1.0 - std::exp (-stepsPerTimeConstant);
    if (! (coefficient >= 0.0))
        return 0.0f;
    return (float) std::min (coefficient, 1.0);
}

// The same for a time constant in seconds at a sample rate: x = 1 / (rate × seconds).
inline float onePoleCoefficient (double timeConstantSeconds, double sampleRate) noexcept
{
    return onePoleCoefficient (1.0 / (sampleRate * timeConstantSeconds));
}
} // namespace vandrel
