// What the model layer's benchmarks share: the time of one pass of a function, measured over
// 300 ms for the ratio counters, and the tolerance by which outputs are compared.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace vbench
{

template <typename Fn> double SecondsPerPass(Fn fn)
{
    using Clock = std::chrono::steady_clock;
    int passes = 0;
    const auto start = Clock::now();
    auto now = start;
    do
    {
        benchmark::DoNotOptimize(fn());
        ++passes;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(300));
    return std::chrono::duration<double>(now - start).count() / passes;
}

inline bool Near(float a, float b)
{
    return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(b));
}

} // namespace vbench
