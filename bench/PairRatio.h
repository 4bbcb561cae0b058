// A benchmark's figure against its reference: both sides run once on the same input (which warms
// both alike) and must give the same result, then their passes are timed in turn
// (vbench::RatioOfPasses, each pass `repeat` calls, so that short calls outweigh the clock's
// reads) and the ratio ours / reference is reported with its goal. Different results fail the row
// instead.
#pragma once

#include "BenchTiming.h"

#include <string>

namespace vbench
{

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
    const double ratio = RatioOfPasses(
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
