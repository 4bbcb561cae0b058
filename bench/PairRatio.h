// A benchmark's figure against its reference: both sides run once on the same input (which warms
// both alike) and must give the same result, then their passes are timed (RatioOfWarmPasses, each
// pass `repeat` calls, so that short calls outweigh the clock's reads) and the ratio
// ours / reference is reported with its goal. Different results fail the row instead.
#pragma once

#include "BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vbench
{

// Ours over the reference, each the median of its passes. The sides take turns in rounds (either
// one first), and in its round a side runs one pass untimed and then `perRound` timed passes back
// to back: each side is timed as it runs when it has the machine's caches to itself, as the
// library's own rows time it, while both see the same drift of the machine's speed. (Passes
// interleaved one by one would time the side with the smaller working set on caches the other
// has just filled.) The medians themselves go to `oursMedian` and `referenceMedian` where given.
template <class A, class B>
double RatioOfWarmPasses(A ours, B reference, int perRound = 5, double* oursMedian = nullptr,
                         double* referenceMedian = nullptr)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> a, b;
    auto run = [](auto& fn, std::vector<double>& times, int passes)
    {
        fn();
        for (int i = 0; i < passes; ++i)
        {
            const auto t0 = Clock::now();
            fn();
            times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    };
    const auto start = Clock::now();
    for (int round = 0; round < 4 || Clock::now() - start < std::chrono::milliseconds(400); ++round)
    {
        if ((round & 1) == 0)
        {
            run(ours, a, perRound);
            run(reference, b, perRound);
        }
        else
        {
            run(reference, b, perRound);
            run(ours, a, perRound);
        }
    }
    auto median = [](std::vector<double>& v)
    {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double oursTime = median(a), referenceTime = median(b);
    if (oursMedian)
        *oursMedian = oursTime;
    if (referenceMedian)
        *referenceMedian = referenceTime;
    return oursTime / referenceTime;
}

template <class Ours, class Reference>
bool ReportRatio(benchmark::State& state, Ours ours, Reference reference, double goalMax, int repeat = 1,
                 const std::string& name = "ratio")
{
    const auto oursResult = ours();
    const auto referenceResult = reference();
    if (!(oursResult == referenceResult))
    {
        state.SkipWithError("the outputs of ours and the reference differ");
        return false;
    }
    const double ratio = RatioOfWarmPasses(
        [&]
        {
            for (int i = 0; i < repeat; ++i)
                benchmark::DoNotOptimize(ours());
        },
        [&]
        {
            for (int i = 0; i < repeat; ++i)
                benchmark::DoNotOptimize(reference());
        });
    ReportGoal(state, name, ratio, Goal::AtMost, goalMax);
    return true;
}

} // namespace vbench
