// The 128-flag set against std::bitset<128>: single flags and the whole-set tests the planner
// runs against the current state. Ours report "ratio", their time over std::bitset's on the same
// work (both counts must agree), with the goal at most 1.5.
#include <benchmark/benchmark.h>

#include "../PairRatio.h"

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

// Each pass starts from an empty set, so that both sides count the same hits every time.
__attribute__((noinline)) int BitSetSetTestPass(const std::vector<uint32_t>& indices)
{
    Vesk::BitSet<1> set;
    int hits = 0;
    for (size_t i = 0; i < indices.size(); ++i)
    {
        set.Set(indices[i], (i & 1) != 0);
        hits += set.Test(indices[(i * 7) % indices.size()]) ? 1 : 0;
    }
    return hits;
}

__attribute__((noinline)) int StdBitsetSetTestPass(const std::vector<uint32_t>& indices)
{
    std::bitset<128> set;
    int hits = 0;
    for (size_t i = 0; i < indices.size(); ++i)
    {
        set.set(indices[i], (i & 1) != 0);
        hits += set.test(indices[(i * 7) % indices.size()]) ? 1 : 0;
    }
    return hits;
}

void BM_BitSet_SetTest(benchmark::State& state)
{
    const std::vector<uint32_t> indices = Indices();
    for (auto _ : state)
        benchmark::DoNotOptimize(BitSetSetTestPass(indices));
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size()));
    vbench::ReportRatio(state, [&] { return BitSetSetTestPass(indices); },
                        [&] { return StdBitsetSetTestPass(indices); }, 1.5, 10);
}
BENCHMARK(BM_BitSet_SetTest);

void BM_StdBitset_SetTest(benchmark::State& state)
{
    const std::vector<uint32_t> indices = Indices();
    for (auto _ : state)
        benchmark::DoNotOptimize(StdBitsetSetTestPass(indices));
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size()));
}
BENCHMARK(BM_StdBitset_SetTest);

// Tests 64 masks against one state: includes, excludes, intersects. The counts of the three tests
// are kept apart in the result, so that both sides must agree on each.
struct BitSetMasks
{
    std::vector<Vesk::BitSet<1>> masks = std::vector<Vesk::BitSet<1>>(64);
    Vesk::BitSet<1> current;
};

struct StdBitsetMasks
{
    std::vector<std::bitset<128>> masks = std::vector<std::bitset<128>>(64);
    std::bitset<128> current;
};

BitSetMasks MakeBitSetMasks()
{
    const std::vector<uint32_t> indices = Indices();
    BitSetMasks s;
    for (size_t i = 0; i < indices.size(); ++i)
        (i < 64 ? s.current : s.masks[i % 64]).Set(indices[i], true);
    return s;
}

StdBitsetMasks MakeStdBitsetMasks()
{
    const std::vector<uint32_t> indices = Indices();
    StdBitsetMasks s;
    for (size_t i = 0; i < indices.size(); ++i)
        (i < 64 ? s.current : s.masks[i % 64]).set(indices[i]);
    return s;
}

__attribute__((noinline)) int BitSetWholePass(const BitSetMasks& s)
{
    int n = 0;
    for (const auto& m : s.masks)
        n += int(s.current.Includes(m)) + 256 * int(s.current.Excludes(m)) + 65536 * int(s.current.Intersects(m));
    return n;
}

__attribute__((noinline)) int StdBitsetWholePass(const StdBitsetMasks& s)
{
    int n = 0;
    for (const auto& m : s.masks)
        n += int((s.current & m) == m) + 256 * int((s.current & m).none()) + 65536 * int((s.current & m).any());
    return n;
}

void BM_BitSet_WholeSetTests(benchmark::State& state)
{
    const BitSetMasks ours = MakeBitSetMasks();
    const StdBitsetMasks reference = MakeStdBitsetMasks();
    for (auto _ : state)
        benchmark::DoNotOptimize(BitSetWholePass(ours));
    vbench::ReportRatio(state, [&] { return BitSetWholePass(ours); }, [&] { return StdBitsetWholePass(reference); },
                        1.5, 200);
}
BENCHMARK(BM_BitSet_WholeSetTests);

void BM_StdBitset_WholeSetTests(benchmark::State& state)
{
    const StdBitsetMasks reference = MakeStdBitsetMasks();
    for (auto _ : state)
        benchmark::DoNotOptimize(StdBitsetWholePass(reference));
}
BENCHMARK(BM_StdBitset_WholeSetTests);

} // namespace
