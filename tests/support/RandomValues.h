#pragma once

#include <random>
#include <vector>

namespace vandrel::test
{
// count values spread evenly over -1 .. 1; the same seed gives the same values (tests and benchmarks).
inline std::vector<float> randomValues (int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> values ((size_t) count);
    for (auto& v : values)
        v = value (random);
    return values;
}
} // namespace vandrel::test
