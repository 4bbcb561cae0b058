// The linear-block vector and the linear allocator against std::vector and std::set on the heap.
// Ours report "ratio", their time over the standard container's on the same work (both results
// must agree), with the goal at most 1.5.
#include <benchmark/benchmark.h>

#include "../MemoryTrackerContext.h"
#include "../PairRatio.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "Core/VirtualArray.h"

namespace
{

constexpr double kGoal = 1.5;
constexpr int kCells = 64;
constexpr int kPerCell = 16;

// Fills per-cell pointer arrays of 16 entries from one block, as the navigation space does; the
// sum of the cells' sizes and of their entries' distances from the value.
struct VirtualFill
{
    // Grow step 1 draws 1 + 2 + ... + 16 elements per cell.
    std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(int*) * kCells * (kPerCell * (kPerCell + 1) / 2) + 64);
    Vesk::AllocatorState s;
    int value = 0;

    __attribute__((noinline)) uint64_t Pass()
    {
        s.Pool = block.data();
        s.Pointer = block.data();
        s.Size = uint32_t(block.size() / sizeof(int*));
        uint64_t check = 0;
        for (int c = 0; c < kCells; ++c)
        {
            Vesk::VirtualArray<int*> cell(&s);
            for (int i = 0; i < kPerCell; ++i)
                cell.PushBack(&value);
            benchmark::DoNotOptimize(cell.Begin());
            check += cell.Size() + uint64_t(cell[uint32_t(c % kPerCell)] - &value);
        }
        return check;
    }
};

struct StdFill
{
    int value = 0;

    __attribute__((noinline)) uint64_t Pass()
    {
        uint64_t check = 0;
        for (int c = 0; c < kCells; ++c)
        {
            std::vector<int*> cell;
            for (int i = 0; i < kPerCell; ++i)
                cell.push_back(&value);
            benchmark::DoNotOptimize(cell.data());
            check += cell.size() + uint64_t(cell[size_t(c % kPerCell)] - &value);
        }
        return check;
    }
};

void BM_VirtualArray_Fill(benchmark::State& state)
{
    VirtualFill ours;
    StdFill reference;
    for (auto _ : state)
        benchmark::DoNotOptimize(ours.Pass());
    state.SetItemsProcessed(state.iterations() * kCells * kPerCell);
    vbench::ReportRatio(state, [&] { return ours.Pass(); }, [&] { return reference.Pass(); }, kGoal, 20);
}
BENCHMARK(BM_VirtualArray_Fill);

void BM_StdVector_Fill(benchmark::State& state)
{
    StdFill reference;
    for (auto _ : state)
        benchmark::DoNotOptimize(reference.Pass());
    state.SetItemsProcessed(state.iterations() * kCells * kPerCell);
}
BENCHMARK(BM_StdVector_Fill);

// A cache of 1024 keys built and dropped at once, from a linear block or from the heap; the sum of
// the keys in their order, which both sets keep alike.
struct LinearSet
{
    std::vector<uint8_t> block = std::vector<uint8_t>(1 << 17);
    Vesk::AllocatorState s;

    LinearSet()
    {
        s.Pool = block.data();
        s.Size = uint32_t(block.size());
    }

    __attribute__((noinline)) uint64_t Pass()
    {
        s.Pointer = s.Pool;
        std::set<uint32_t, std::less<uint32_t>, Vesk::allocator_linear<uint32_t>> cache{
            Vesk::allocator_linear<uint32_t>(&s)};
        for (uint32_t i = 0; i < 1024; ++i)
            cache.insert(i * 2654435761u);
        return cache.size() * 1000003u + *cache.begin() + *cache.rbegin();
    }
};

__attribute__((noinline)) uint64_t StdSetPass()
{
    std::set<uint32_t> cache;
    for (uint32_t i = 0; i < 1024; ++i)
        cache.insert(i * 2654435761u);
    return cache.size() * 1000003u + *cache.begin() + *cache.rbegin();
}

void BM_LinearSet_BuildDrop(benchmark::State& state)
{
    LinearSet ours;
    for (auto _ : state)
        benchmark::DoNotOptimize(ours.Pass());
    state.SetItemsProcessed(state.iterations() * 1024);
    vbench::ReportRatio(state, [&] { return ours.Pass(); }, [] { return StdSetPass(); }, kGoal, 4);
}
BENCHMARK(BM_LinearSet_BuildDrop);

void BM_StdSet_BuildDrop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(StdSetPass());
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_StdSet_BuildDrop);

} // namespace
