// The nearest hit of 2,000 rays in a generated world: 1,024 boxes with collision meshes on a
// 32 x 32 grid outdoors, spaced 6 units apart, and rays of 40 units from random points between
// them in random horizontal directions. The world's way, TraceRay (the quad tree's cells along the
// ray, then the candidates in order of distance), against testing the ray against every brush's
// collision mesh with TestRayMesh and keeping the nearest. Both must name the same box for every
// ray. The "ratio" counter is the plain way's time over ours (goal: at least 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../BenchTiming.h"
#include "../terrainworld/BrushFieldWorld.h"
#include "Collision/MeshCollider.h"
#include "Core/Rand.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"

namespace
{

using namespace Vesk;

constexpr int32_t kGrid = 32;
constexpr float kSpacing = 6.0f;
constexpr int32_t kRays = 2000;
constexpr float kLength = 40.0f;

constexpr const char* kBench = "bench_traceray";

struct Ray
{
    Vector3 start, direction;
};

struct Scene
{
    TerrainWorld* world = nullptr;
    std::vector<Ray> rays;

    Scene()
    {
        vbench::StartHeadlessEngine(kBench);
        const float corner = (-kGrid / 2 + 0.5f) * kSpacing;
        world = vbench::LoadBrushField(kBench, {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, kGrid, kSpacing, corner, corner,
                                                1.0f, 64});

        SeedRand(11);
        const float half = kGrid * kSpacing / 2;
        for (int32_t i = 0; i < kRays; ++i)
        {
            // Between the boxes (on the lines between grid cells), at the boxes' height.
            const float x = (float(Rand() % kGrid) - kGrid / 2) * kSpacing;
            const float z = (float(Rand()) / 32767.0f - 0.5f) * 2 * half;
            const float a = float(Rand()) / 32767.0f * 6.2831853f;
            rays.push_back({Vector3(x, 1.0f + float(Rand() % 100) / 200.0f, z), Vector3(std::cos(a), 0.0f, std::sin(a))});
        }
    }
};

Scene& GetScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

const TWorldModel* ByTrace(Scene& s, const Ray& r)
{
    TraceResult result;
    return s.world->m_Tracer[0].TraceRay(r.start, r.direction, kLength, 3, result, nullptr, nullptr) ? result.HitObject
                                                                                                        : nullptr;
}

const TWorldModel* ByEveryMesh(Scene& s, const Ray& r)
{
    const TWorldModel* best = nullptr;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < s.world->m_NumBrushes; ++i)
    {
        TWorldModel& m = s.world->m_Brushes[i];
        const VmfModelRef* model = m.GetModel().GetModel();
        const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
        for (int32_t k = 0; k < set.m_NumMeshes; ++k)
        {
            const int32_t meshIndex = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
            const CollisionObject object{&set.m_Meshes[k], &m.GetModel().GetWorldMatrix(meshIndex),
                                         &m.m_InversedTransform[meshIndex], nullptr};
            RayHit hit{};
            if (TestRayMesh(r.start, r.direction, kLength, &object, &hit) && (best == nullptr || hit.mDistance < bestDistance))
            {
                best = &m;
                bestDistance = hit.mDistance;
            }
        }
    }
    return best;
}

template <const TWorldModel* (*Way)(Scene&, const Ray&)> int64_t Pass()
{
    Scene& s = GetScene();
    int64_t sum = 0;
    for (const Ray& r : s.rays)
    {
        const TWorldModel* m = Way(s, r);
        sum += m != nullptr ? int64_t(m->m_SaveID) : 0;
    }
    return sum;
}

// Why the two ways' answers cannot be compared, or null when they agree.
const char* Disagreement()
{
    Scene& s = GetScene();
    int32_t hits = 0;
    for (const Ray& r : s.rays)
    {
        const TWorldModel* a = ByTrace(s, r);
        if (a != ByEveryMesh(s, r))
            return "the two ways disagree";
        hits += a != nullptr ? 1 : 0;
    }
    if (hits == 0 || hits == kRays)
        return "the rays must both hit and miss";
    return nullptr;
}

void TraceRayInWorld(benchmark::State& state)
{
    if (const char* error = Disagreement())
    {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Pass<ByTrace>());
    state.SetItemsProcessed(state.iterations() * kRays);
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass(Pass<ByEveryMesh>) / vbench::SecondsPerPass(Pass<ByTrace>),
                       vbench::Goal::AtLeast, 1.0);
}

void TestRayMeshOfEveryBrush(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Pass<ByEveryMesh>());
    state.SetItemsProcessed(state.iterations() * kRays);
}

BENCHMARK(TraceRayInWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(TestRayMeshOfEveryBrush)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
