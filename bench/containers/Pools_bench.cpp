// Pools and pooled lists against the general heap and std::list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <vector>

#include "Core/DynamicArray.h"
#include "Core/ItemArray.h"
#include "Core/PoolList.h"

namespace
{

struct Record
{
    int32_t a = 0;
    float b = 0.0f;
    void* c = nullptr;
    explicit Record(int32_t v = 0) : a(v) {}
};

constexpr int kLive = 256;

// Takes 256 records and gives them back, in the reverse order of taking.
void BM_DynamicArray_NewDelete(benchmark::State& state)
{
    Vesk::DynamicArray<Record, 512> pool;
    std::vector<Record*> live(kLive);
    for (auto _ : state)
    {
        for (int i = 0; i < kLive; ++i)
            live[i] = pool.New(i);
        for (int i = kLive - 1; i >= 0; --i)
            pool.Delete(live[i]);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_DynamicArray_NewDelete);

void BM_Heap_NewDelete(benchmark::State& state)
{
    std::vector<Record*> live(kLive);
    for (auto _ : state)
    {
        for (int i = 0; i < kLive; ++i)
            live[i] = new Record(i);
        for (int i = kLive - 1; i >= 0; --i)
            delete live[i];
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_Heap_NewDelete);

void BM_ItemArray_TakeRelease(benchmark::State& state)
{
    Vesk::ItemArray<Record> items(kLive);
    items.InitializeArray();
    std::vector<Record*> live(kLive);
    for (auto _ : state)
    {
        for (int i = 0; i < kLive; ++i)
            live[i] = items.Take();
        for (int i = kLive - 1; i >= 0; --i)
            items.Release(live[i]);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_ItemArray_TakeRelease);

void BM_ItemRingArray_TakeRelease(benchmark::State& state)
{
    Vesk::ItemRingArray<Record> items(kLive);
    std::vector<Record*> live(kLive);
    for (auto _ : state)
    {
        for (int i = 0; i < kLive; ++i)
            live[i] = items.Take();
        for (int i = 0; i < kLive; ++i)
            items.Release(live[i]);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_ItemRingArray_TakeRelease);

// Builds a way-point list of 64 pointers, erases every other one, then clears it.
template <class List> void FillEraseClear(List& list, std::vector<int>& values)
{
    for (int& v : values)
        list.push_back(&v);
    for (auto it = list.begin(); it != list.end();)
    {
        it = list.erase(it);
        if (it != list.end())
            ++it;
    }
    benchmark::DoNotOptimize(list.size());
    list.clear();
}

void BM_PoolList_Pooled(benchmark::State& state)
{
    Vesk::PoolListDynamicArray<int*, 5012> pool;
    Vesk::PoolList<int*, Vesk::PoolListPoolSource<int*, 5012>> list{
        Vesk::PoolListPoolSource<int*, 5012>(&pool)};
    std::vector<int> values(64);
    for (auto _ : state)
        FillEraseClear(list, values);
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PoolList_Pooled);

void BM_PoolList_Heap(benchmark::State& state)
{
    Vesk::PoolList<int*> list;
    std::vector<int> values(64);
    for (auto _ : state)
        FillEraseClear(list, values);
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PoolList_Heap);

void BM_StdList(benchmark::State& state)
{
    std::list<int*> list;
    std::vector<int> values(64);
    for (auto _ : state)
        FillEraseClear(list, values);
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_StdList);

} // namespace
