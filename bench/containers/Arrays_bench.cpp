// The linear-block vector and the linear allocator against std::vector and std::set on the heap.
#include <benchmark/benchmark.h>

#include "../MemoryTrackerContext.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "Core/VirtualArray.h"

namespace
{

// Fills per-cell pointer arrays of 16 entries from one block, as the navigation space does.
void BM_VirtualArray_Fill(benchmark::State& state)
{
    constexpr int kCells = 64;
    constexpr int kPerCell = 16;
    // Grow step 1 draws 1 + 2 + ... + 16 elements per cell.
    std::vector<uint8_t> block(sizeof(int*) * kCells * (kPerCell * (kPerCell + 1) / 2) + 64);
    Vesk::AllocatorState s;
    int value = 0;
    for (auto _ : state)
    {
        s.Pool = block.data();
        s.Pointer = block.data();
        s.Size = uint32_t(block.size() / sizeof(int*));
        for (int c = 0; c < kCells; ++c)
        {
            Vesk::VirtualArray<int*> cell(&s);
            for (int i = 0; i < kPerCell; ++i)
                cell.PushBack(&value);
            benchmark::DoNotOptimize(cell.Begin());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCells * kPerCell);
}
BENCHMARK(BM_VirtualArray_Fill);

void BM_StdVector_Fill(benchmark::State& state)
{
    constexpr int kCells = 64;
    constexpr int kPerCell = 16;
    int value = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < kCells; ++c)
        {
            std::vector<int*> cell;
            for (int i = 0; i < kPerCell; ++i)
                cell.push_back(&value);
            benchmark::DoNotOptimize(cell.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCells * kPerCell);
}
BENCHMARK(BM_StdVector_Fill);

// A cache of 1024 keys built and dropped at once, from a linear block or from the heap.
void BM_LinearSet_BuildDrop(benchmark::State& state)
{
    std::vector<uint8_t> block(1 << 17);
    Vesk::AllocatorState s;
    s.Pool = block.data();
    s.Size = uint32_t(block.size());
    for (auto _ : state)
    {
        s.Pointer = s.Pool;
        std::set<uint32_t, std::less<uint32_t>, Vesk::allocator_linear<uint32_t>> cache{
            Vesk::allocator_linear<uint32_t>(&s)};
        for (uint32_t i = 0; i < 1024; ++i)
            cache.insert(i * 2654435761u);
        benchmark::DoNotOptimize(cache.size());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_LinearSet_BuildDrop);

void BM_StdSet_BuildDrop(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::set<uint32_t> cache;
        for (uint32_t i = 0; i < 1024; ++i)
            cache.insert(i * 2654435761u);
        benchmark::DoNotOptimize(cache.size());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_StdSet_BuildDrop);

} // namespace
