// What the benchmarks share for their ratio counters: the time of one pass of a function,
// measured by repeating it for a given length (300 ms unless said otherwise).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <type_traits>

namespace vbench
{

template <typename Fn>
double SecondsPerPass(Fn fn, std::chrono::microseconds length = std::chrono::milliseconds(300))
{
    using Clock = std::chrono::steady_clock;
    int passes = 0;
    const auto start = Clock::now();
    auto now = start;
    do
    {
        if constexpr (std::is_void_v<decltype(fn())>)
            fn();
        else
            benchmark::DoNotOptimize(fn());
        ++passes;
        now = Clock::now();
    } while (now - start < length);
    return std::chrono::duration<double>(now - start).count() / passes;
}

} // namespace vbench
