// The core's arrays and strings against their standard-library counterparts. Each of ours reports
// "ratio", its time over the standard container's on the same work (the two results must agree),
// with the goal at most 1.5.
//
// VArray grows by the fixed step it was made with (64 here), as its design sets: every growth
// copies the whole array into a block 64 slots larger, so filling 1,024 or 16,384 elements costs
// a number of copies that grows with the square of the count. Its reference is a std::vector
// grown by the same step (reserving 64 more slots whenever it is full), through the same global
// allocation operators, so that the figure compares the arrays and not their growth rules; the
// step is shown beside the rows ("grow_step", and the rows' label, which bench/run-all.sh prints
// after the verdict). BM_StdVectorPushBack times a doubling std::vector for comparison: at 16,384
// elements the fixed step costs about 30 times its time, which is the step's, not the array's.
// The array tells it is full by comparing its end with its capacity's end; at load 55 to 60 on 15
// cores the ratios came to 0.99 to 1.36 (64), 0.96 to 1.20 (1,024) and 1.00 to 1.02 (16,384).
#include <benchmark/benchmark.h>

#include "../MemoryTrackerContext.h"
#include "../PairRatio.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/VeskArray.h"

namespace
{

constexpr double kGoal = 1.5;
constexpr uint32_t kGrowStep = 64;

// Each pass returns its count, and with `sum` the sum of its elements too, for the check (the
// timed passes leave the sum out).
uint64_t VArrayPass(int n, bool sum = false)
{
    Vesk::VArray<int> v(0, kGrowStep);
    for (int i = 0; i < n; ++i)
        v.PushBack(i);
    benchmark::DoNotOptimize(v.Begin());
    uint64_t result = v.Size();
    for (const int* p = v.Begin(); sum && p != v.End(); ++p)
        result += uint64_t(*p);
    return result;
}

// A vector's pass result: its count, with `sum` the sum of its elements too.
uint64_t VectorResult(const std::vector<int>& v, bool sum)
{
    benchmark::DoNotOptimize(v.data());
    uint64_t result = v.size();
    for (size_t i = 0; sum && i < v.size(); ++i)
        result += uint64_t(v[i]);
    return result;
}

uint64_t StdVectorPass(int n, bool sum = false)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return VectorResult(v, sum);
}

// The same pushes into a std::vector that grows as the VArray does: 64 slots more when full.
uint64_t StepVectorPass(int n, bool sum = false)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
    {
        if (v.size() == v.capacity())
            v.reserve(v.capacity() + kGrowStep);
        v.push_back(i);
    }
    return VectorResult(v, sum);
}

uint64_t BufArraySmallPass(bool sum = false)
{
    Vesk::BufArray<int, 8> b;
    for (int i = 0; i < 8; ++i)
        b.PushBack(i);
    benchmark::DoNotOptimize(b.Begin());
    uint64_t result = b.Size();
    for (uint32_t i = 0; sum && i < b.Size(); ++i)
        result += uint64_t(b[i]);
    return result;
}

uint64_t StdVectorSmallPass(bool sum = false)
{
    std::vector<int> v;
    for (int i = 0; i < 8; ++i)
        v.push_back(i);
    return VectorResult(v, sum);
}

std::string BufStringPass(const std::string& text)
{
    Vesk::BufString<32, 0> s(text.c_str());
    benchmark::DoNotOptimize(s.Get());
    return std::string(s.Get(), s.Length());
}

std::string StdStringPass(const std::string& text)
{
    std::string s(text.c_str());
    benchmark::DoNotOptimize(s.data());
    return s;
}

void BM_VArrayPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(VArrayPass(n));
    state.counters["grow_step"] = kGrowStep;
    // Beside the figure in bench/run-all.sh's line.
    state.SetLabel("grows by a fixed step of " + std::to_string(kGrowStep) +
                   ", as the array's design sets; against a std::vector grown by the same step");
    if (VArrayPass(n, true) != StepVectorPass(n, true))
        state.SkipWithError("the arrays differ");
    else
        vbench::ReportRatio(state, [n] { return VArrayPass(n); }, [n] { return StepVectorPass(n); }, kGoal,
                            std::max(1, 65536 / n));
}

void BM_StdVectorPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StdVectorPass(n));
}

void BM_StepVectorPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StepVectorPass(n));
}

void BM_BufArraySmall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BufArraySmallPass());
    if (BufArraySmallPass(true) != StdVectorSmallPass(true))
        state.SkipWithError("the arrays differ");
    else
        vbench::ReportRatio(state, [] { return BufArraySmallPass(); }, [] { return StdVectorSmallPass(); }, kGoal,
                            1000);
}

void BM_StdVectorSmall(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(StdVectorSmallPass());
}

// The strings built from the same text, `count` times; the rows and the ratio time the same calls.
__attribute__((noinline)) void BufStringAssignPass(const std::string& text, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Vesk::BufString<32, 0> s(text.c_str());
        benchmark::DoNotOptimize(s.Get());
    }
}

__attribute__((noinline)) void StdStringAssignPass(const std::string& text, int count)
{
    for (int i = 0; i < count; ++i)
    {
        std::string s(text.c_str());
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_BufStringAssign(benchmark::State& state)
{
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state)
        BufStringAssignPass(text, 1);
    if (BufStringPass(text) != StdStringPass(text))
    {
        state.SkipWithError("the strings differ");
        return;
    }
    const double ratio = vbench::RatioOfWarmPasses([&] { BufStringAssignPass(text, 1000); },
                                               [&] { StdStringAssignPass(text, 1000); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, kGoal);
}

void BM_StdStringAssign(benchmark::State& state)
{
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state)
        StdStringAssignPass(text, 1);
}

} // namespace

BENCHMARK(BM_VArrayPushBack)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_StdVectorPushBack)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_StepVectorPushBack)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_BufArraySmall);
BENCHMARK(BM_StdVectorSmall);
BENCHMARK(BM_BufStringAssign)->Arg(8)->Arg(31)->Arg(100);
BENCHMARK(BM_StdStringAssign)->Arg(8)->Arg(31)->Arg(100);
