// The world wrapper's ray cache on the demo level's world, at its scale (a metre is kDemoScale
// units). 2048 rays from a guard's eyes in the hall, half of them at the floor ahead and half
// along the hall through the door into the store:
// - CachedTraceHit: the rays already in the cache; the "ratio" counter is a cached hit's time over
//   TraceRay's, so it must stay at most 0.1;
// - CachedTraceMiss: every call misses the cache (the rays cycle through twice the cache's size),
//   traces and stores; the "ratio" is its time over TraceRay's of the same rays, at most 1.1;
// - TraceRay: the reference, the same rays traced through the wrapper without the cache.
// Before timing, the cached answers are checked against the traced ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../BenchTiming.h"
#include "../aiworld/DemoWorldAI.h"
#include "../terrainworld/BrushFieldWorld.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "TerrainWorld/TerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "world/DemoCrates.h"
#include "world/WorldDemo.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel::ai;

constexpr const char* kBench = "bench_aiworld";
constexpr int32_t kRays = 2048;
// The hits among the first 1024 rays.
int32_t g_FirstHits = 0;

struct Ray
{
    Vector3 start;
    Vector3 end;
    bool hit;
};

struct Scene : vbench::DemoWorldAI
{
    std::vector<Ray> rays;

    Scene() : DemoWorldAI(kBench)
    {
        OpenHallDoor(kBench);
        // A grid of 32 x 32 eyes 1.7 above the hall's floor, a quarter metre apart (x -4 to 3.75,
        // z -9 to -1.25; the hall spans x -5 to 5 and z -10 to 0, the door to the store at z 0),
        // each with a guard's look at the hall's floor a metre ahead and a look along the hall and
        // through the door at a head 1.5 above the store's floor, 8 into the store (the door is open).
        constexpr float m = kDemoScale;
        const float eyeHeight = worldfile::kDemoFloorTop + 1.7f * m;
        for (int32_t i = 0; i < kRays / 2; ++i)
        {
            const Vector3 at((-4.0f + 0.25f * float(i % 32)) * m, eyeHeight, (-9.0f + 0.25f * float(i / 32)) * m);
            rays.push_back({at, Vector3(at.x, worldfile::kDemoFloorTop - 0.2f * m, at.z + 1.0f * m), true});
            rays.push_back({at, Vector3(-at.x * 0.1f, worldfile::kDemoFloorTop + 1.5f * m, 8.0f * m), false});
        }
        int32_t hits = 0;
        for (Ray& r : rays)
        {
            r.hit = wrapper->TraceRay(r.start, r.end, 0);
            hits += r.hit ? 1 : 0;
            if (wrapper->CachedTrace(r.start, r.end, 0) != r.hit)
                vbench::Fail(kBench, "a cached ray gave another answer than its trace");
        }
        if (hits == 0 || hits == kRays)
        {
            std::fprintf(stderr, "%s: %d of the %d rays hit\n", kBench, hits, kRays);
            vbench::Fail(kBench, "the rays do not mix hits and misses");
        }
        // The looks at the floor meet it; some of the looks into the store pass the door.
        int32_t throughDoor = 0;
        for (size_t i = 0; i < rays.size(); i += 2)
        {
            if (!rays[i].hit)
                vbench::Fail(kBench, "a look at the floor does not meet it");
            throughDoor += rays[i + 1].hit ? 0 : 1;
        }
        if (throughDoor == 0)
            vbench::Fail(kBench, "no look along the hall passes the door");
        for (int32_t i = 0; i < 1024; ++i)
            g_FirstHits += rays[size_t(i)].hit ? 1 : 0;
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

// The first 1024 rays, in the cache.
int32_t PassCachedHits()
{
    Scene& s = GetScene();
    int32_t hits = 0;
    for (int32_t i = 0; i < 1024; ++i)
        hits += s.wrapper->CachedTrace(s.rays[size_t(i)].start, s.rays[size_t(i)].end, 0) ? 1 : 0;
    return hits;
}

int32_t PassTraced()
{
    Scene& s = GetScene();
    int32_t hits = 0;
    for (int32_t i = 0; i < 1024; ++i)
        hits += s.wrapper->TraceRay(s.rays[size_t(i)].start, s.rays[size_t(i)].end, 0) ? 1 : 0;
    return hits;
}

// All 2048 rays traced: the reference of the misses, which cycle through them all.
int32_t PassTracedAll()
{
    Scene& s = GetScene();
    int32_t hits = 0;
    for (const Ray& r : s.rays)
        hits += s.wrapper->TraceRay(r.start, r.end, 0) ? 1 : 0;
    return hits;
}

// The time of a pass of `a` over one of `b`, `bRays` / `aRays` scaling them to one ray each: the
// two are timed in short turns, one after the other, and the fastest turn of each is kept, so
// that the load of a shared machine weighs on both alike.
template <class A, class B> double RatioPerRay(A a, int32_t aRays, B b, int32_t bRays)
{
    double bestA = 1e30;
    double bestB = 1e30;
    for (int32_t turn = 0; turn < 15; ++turn)
    {
        bestA = std::min(bestA, vbench::SecondsPerPass(a, std::chrono::milliseconds(20)));
        bestB = std::min(bestB, vbench::SecondsPerPass(b, std::chrono::milliseconds(20)));
    }
    return (bestA / double(aRays)) / (bestB / double(bRays));
}

// One half of the rays, the halves in turn, so that the misses cycle through all 2048: each one
// misses the cache (which holds the 1023 or 1024 rays before the current one at most). The pass
// walks its half as the reference walks all the rays, with nothing but the call in the loop.
int32_t g_NextHalf = 1;

int32_t PassMisses()
{
    Scene& s = GetScene();
    const Ray* first = s.rays.data() + size_t(g_NextHalf) * 1024;
    g_NextHalf ^= 1;
    int32_t hits = 0;
    for (const Ray* r = first; r != first + 1024; ++r)
        hits += s.wrapper->CachedTrace(r->start, r->end, 0) ? 1 : 0;
    return hits;
}

// The cache holding the first 1024 rays alone: filled past its limit with rays of another option,
// so that the first of them clears it. False, with the row stopped, when it does not.
bool FillCache(benchmark::State& state)
{
    Scene& s = GetScene();
    for (int32_t i = 0; s.wrapper->GetCacheSize() <= WorldWrapper::CACHE_LIMIT; ++i)
    {
        if (i > 4 * kRays)
        {
            state.SkipWithError("the cache did not fill");
            return false;
        }
        const Vector3 at((-4.0f + 0.3f * float(i % 30)) * kDemoScale, worldfile::kDemoFloorTop + 3.0f * kDemoScale,
                         (-9.0f + 0.3f * float(i / 30)) * kDemoScale);
        s.wrapper->CachedTrace(at, at + Vector3(0.0f, 0.0f, 0.5f * kDemoScale), 2);
    }
    for (int32_t i = 0; i < 1024; ++i)
        s.wrapper->CachedTrace(s.rays[size_t(i)].start, s.rays[size_t(i)].end, 0);
    if (s.wrapper->GetCacheSize() != 1024)
    {
        state.SkipWithError("the cache does not hold the first rays alone");
        return false;
    }
    return true;
}

void CachedTraceHit(benchmark::State& state)
{
    if (!FillCache(state))
        return;
    const uint32_t traces = GetScene().wrapper->GetTraceCount();
    if (PassCachedHits() != g_FirstHits || GetScene().wrapper->GetTraceCount() != traces)
    {
        state.SkipWithError("a cached ray was traced again");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PassCachedHits());
    state.SetItemsProcessed(state.iterations() * 1024);
    vbench::ReportGoal(state, "ratio", RatioPerRay(PassCachedHits, 1024, PassTraced, 1024), vbench::Goal::AtMost, 0.1);
}

void CachedTraceMiss(benchmark::State& state)
{
    if (!FillCache(state))
        return;
    g_NextHalf = 1;
    const uint32_t traces = GetScene().wrapper->GetTraceCount();
    if (GetScene().wrapper->GetTraceCount() != traces || (PassMisses(), GetScene().wrapper->GetTraceCount() != traces + 1024))
    {
        state.SkipWithError("a ray of the cycle was found in the cache");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PassMisses());
    state.SetItemsProcessed(state.iterations() * 1024);
    vbench::ReportGoal(state, "ratio", RatioPerRay(PassMisses, 1024, PassTracedAll, kRays), vbench::Goal::AtMost, 1.1);
}

void TraceRay(benchmark::State& state)
{
    if (PassTraced() != g_FirstHits)
    {
        state.SkipWithError("the traced rays changed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PassTraced());
    state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(CachedTraceHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(CachedTraceMiss)->Unit(benchmark::kMicrosecond);
BENCHMARK(TraceRay)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return vbench::RunDemoWorldAIBenchmarks(argc, argv);
}
