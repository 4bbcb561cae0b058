// The 128-flag set against std::bitset<128>: single flags and the whole-set tests the planner
// runs against the current state.
#include <benchmark/benchmark.h>

#include <bitset>
#include <cstdint>
#include <vector>

#include "Core/BitSet.h"
#include "Core/Rand.h"

namespace
{

std::vector<uint32_t> Indices()
{
    Vesk::SeedRand(3);
    std::vector<uint32_t> out;
    for (int i = 0; i < 1024; ++i)
        out.push_back(uint32_t(Vesk::Rand()) % 128);
    return out;
}

void BM_BitSet_SetTest(benchmark::State& state)
{
    const std::vector<uint32_t> indices = Indices();
    Vesk::BitSet<1> set;
    for (auto _ : state)
    {
        int hits = 0;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            set.Set(indices[i], (i & 1) != 0);
            hits += set.Test(indices[(i * 7) % indices.size()]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size()));
}
BENCHMARK(BM_BitSet_SetTest);

void BM_StdBitset_SetTest(benchmark::State& state)
{
    const std::vector<uint32_t> indices = Indices();
    std::bitset<128> set;
    for (auto _ : state)
    {
        int hits = 0;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            set.set(indices[i], (i & 1) != 0);
            hits += set.test(indices[(i * 7) % indices.size()]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size()));
}
BENCHMARK(BM_StdBitset_SetTest);

// Tests 64 masks against one state: includes, excludes, intersects.
void BM_BitSet_WholeSetTests(benchmark::State& state)
{
    const std::vector<uint32_t> indices = Indices();
    std::vector<Vesk::BitSet<1>> masks(64);
    Vesk::BitSet<1> current;
    for (size_t i = 0; i < indices.size(); ++i)
        (i < 64 ? current : masks[i % 64]).Set(indices[i], true);
    for (auto _ : state)
    {
        int n = 0;
        for (const auto& m : masks)
            n += int(current.Includes(m)) + int(current.Excludes(m)) + int(current.Intersects(m));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BitSet_WholeSetTests);

void BM_StdBitset_WholeSetTests(benchmark::State& state)
{
    const std::vector<uint32_t> indices = Indices();
    std::vector<std::bitset<128>> masks(64);
    std::bitset<128> current;
    for (size_t i = 0; i < indices.size(); ++i)
        (i < 64 ? current : masks[i % 64]).set(indices[i]);
    for (auto _ : state)
    {
        int n = 0;
        for (const auto& m : masks)
            n += int((current & m) == m) + int((current & m).none()) + int((current & m).any());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_StdBitset_WholeSetTests);

} // namespace
