// The core's arrays and strings against their standard-library counterparts.
#include <benchmark/benchmark.h>

#include "../MemoryTrackerContext.h"

#include <string>
#include <vector>

#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/VeskArray.h"

namespace
{

void BM_VArrayPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        Vesk::VArray<int> v(0, 64);
        for (int i = 0; i < n; ++i)
            v.PushBack(i);
        benchmark::DoNotOptimize(v.Begin());
    }
}

void BM_StdVectorPushBack(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_BufArraySmall(benchmark::State& state)
{
    for (auto _ : state)
    {
        Vesk::BufArray<int, 8> b;
        for (int i = 0; i < 8; ++i)
            b.PushBack(i);
        benchmark::DoNotOptimize(b.Begin());
    }
}

void BM_StdVectorSmall(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int> v;
        for (int i = 0; i < 8; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_BufStringAssign(benchmark::State& state)
{
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state)
    {
        Vesk::BufString<32, 0> s(text.c_str());
        benchmark::DoNotOptimize(s.Get());
    }
}

void BM_StdStringAssign(benchmark::State& state)
{
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state)
    {
        std::string s(text.c_str());
        benchmark::DoNotOptimize(s.data());
    }
}

} // namespace

BENCHMARK(BM_VArrayPushBack)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_StdVectorPushBack)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_BufArraySmall);
BENCHMARK(BM_StdVectorSmall);
BENCHMARK(BM_BufStringAssign)->Arg(8)->Arg(31)->Arg(100);
BENCHMARK(BM_StdStringAssign)->Arg(8)->Arg(31)->Arg(100);
