// What the model layer's benchmarks share: the shared pass timing and the tolerance by which
// outputs are compared.
#pragma once

#include "../BenchTiming.h"

#include <cmath>

namespace vbench
{

inline bool Near(float a, float b)
{
    return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(b));
}

} // namespace vbench
