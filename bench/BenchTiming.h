// What the benchmarks share for their ratio counters: the time of one pass of a function,
// measured by repeating it for a given length (300 ms unless said otherwise).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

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

// Ours over the base, each the median of passes run in turn (either one first) for 0.4 s.
template <class A, class B> double RatioOfPasses(A ours, B base)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> a, b;
    const auto start = Clock::now();
    for (int pass = 0; Clock::now() - start < std::chrono::milliseconds(400); ++pass)
    {
        const bool oursFirst = (pass & 1) == 0;
        const auto t0 = Clock::now();
        oursFirst ? ours() : base();
        const auto t1 = Clock::now();
        oursFirst ? base() : ours();
        const auto t2 = Clock::now();
        a.push_back(std::chrono::duration<double>(oursFirst ? t1 - t0 : t2 - t1).count());
        b.push_back(std::chrono::duration<double>(oursFirst ? t2 - t1 : t1 - t0).count());
    }
    auto median = [](std::vector<double>& v)
    {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return median(a) / median(b);
}

// A figure with its goal, as counters of the benchmark's row: "<name>" and "<name>_goal_max" (the
// figure must be at most the bound) or "<name>_goal_min" (at least the bound). bench/run-all.sh
// reads them from every program's rows and fails a figure that misses its goal.
enum class Goal
{
    AtMost,
    AtLeast,
};

inline void ReportGoal(benchmark::State& state, const std::string& name, double value, Goal goal, double bound)
{
    state.counters[name] = value;
    state.counters[name + (goal == Goal::AtMost ? "_goal_max" : "_goal_min")] = bound;
}

// A figure whose goal this machine cannot judge (the goal weighs hardware it does not have): the
// counters "<name>" and "<name>_goal_max_unjudged" or "<name>_goal_min_unjudged", the row's label
// saying why. bench/run-all.sh prints it as not judged here, neither met nor missed.
inline void ReportUnjudgedGoal(benchmark::State& state, const std::string& name, double value, Goal goal,
                               double bound)
{
    state.counters[name] = value;
    state.counters[name + (goal == Goal::AtMost ? "_goal_max_unjudged" : "_goal_min_unjudged")] = bound;
}

} // namespace vbench
