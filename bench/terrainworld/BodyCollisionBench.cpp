// 100 bodies against a world of 900 box brushes (a 30 × 30 field outdoors, 4 units apart): the
// world's way, each body's collection of the geometry near its box through the quad tree
// (CollectForController), its candidate set (BuildCollisionCandidates) and CollideWithWorld,
// against the plain way, the body's collision object against every world model's collision
// (TWorldModel::CollideModel). Each body is one of the brushes, lowered so that it sinks into
// the brush below it and touches its neighbours' sides; both ways must find the same number of
// contacts for every body. The "ratio" counter is the plain way's time over ours (goal: at least 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../BenchTiming.h"
#include "BrushFieldWorld.h"
#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "resvault/resvault.h"
#include "world/BreakableWriters.h"
#include "world/BrushWriters.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldFileWriter.h"

namespace
{

using namespace Vesk;

constexpr int32_t kField = 30;
constexpr float kSpacing = 4.0f;
constexpr int32_t kBodies = 100;
constexpr uint32_t kModels = 1;
constexpr uint8_t kStaticModels = 1;

constexpr const char* kBench = "bench_terrainworld_collide";

struct Body
{
    TWorldModel* node = nullptr;
    CollisionGeomBox geom{};
    Matrix4 matrix = Matrix4::IDENTITY;
    CollisionObject object{};
    Box3 box{};
};

struct Scene
{
    TerrainWorld* world = nullptr;
    std::vector<Body> bodies = std::vector<Body>(kBodies);

    Scene()
    {
        vbench::StartHeadlessEngine(kBench);
        InitCollisionTables();
        world = vbench::LoadBrushField(kBench, {{-1.5f, -1.0f, -1.5f}, {1.5f, 1.0f, 1.5f}, kField, kSpacing, -60.0f,
                                                -60.0f, 2.0f, 32});

        // Bodies: brushes picked at random, their box object 0.2 lower and a little wider, so it
        // sinks into nothing below but would reach neighbours 4 units away only when wider.
        SeedRand(11);
        for (Body& b : bodies)
        {
            b.node = &world->m_Brushes[Rand() % (kField * kField)];
            InitCollisionGeom(&b.geom);
            b.geom.Size = Vector3(5.2f, 1.6f, 3.2f);
            b.matrix.SetTranslationPart(b.node->GetWorldPosition() - Vector3(0.0f, 0.2f, 0.0f));
            b.object = CollisionObject{&b.geom, &b.matrix, nullptr, &b};
            const Vector3 half(2.6f, 0.8f, 1.6f);
            b.box = Box3{b.matrix.GetTranslation() - half, b.matrix.GetTranslation() + half};
        }
    }
};

Scene& GetScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

int32_t CollideOurs(Scene& s, Body& b)
{
    TerrainWorld& w = *s.world;
    w.m_CollisionBuffers.ResetFramePools();
    w.CollectForController(kModels, b.node, b.box, 0, kStaticModels);
    CollisionCandidates set;
    w.BuildCollisionCandidates(set, 0, b.node);
    WorldContact contacts[MAX_COLLISION_CONTACTS];
    return w.CollideWithWorld(&b.object, set, contacts, MAX_COLLISION_CONTACTS, nullptr, nullptr, 0xFFFFFFFFu, 0);
}

int32_t CollideEveryModel(Scene& s, Body& b)
{
    CollisionContact contacts[MAX_COLLISION_CONTACTS];
    int32_t n = 0;
    for (int32_t i = 0; i < s.world->m_NumBrushes; ++i)
    {
        TWorldModel& m = s.world->m_Brushes[i];
        if (&m != b.node && n < MAX_COLLISION_CONTACTS)
            n += m.CollideModel(&b.object, MAX_COLLISION_CONTACTS - n, contacts + n, nullptr);
    }
    return n;
}

int64_t PassOurs()
{
    Scene& s = GetScene();
    int64_t sum = 0;
    for (Body& b : s.bodies)
        sum += CollideOurs(s, b);
    return sum;
}

int64_t PassEveryModel()
{
    Scene& s = GetScene();
    int64_t sum = 0;
    for (Body& b : s.bodies)
        sum += CollideEveryModel(s, b);
    return sum;
}

// Why the two ways' contacts cannot be compared, or null when they agree.
const char* Disagreement()
{
    Scene& s = GetScene();
    int64_t total = 0;
    for (Body& b : s.bodies)
    {
        const int32_t ours = CollideOurs(s, b), plain = CollideEveryModel(s, b);
        if (ours != plain)
            return "the two ways found different contacts";
        total += ours;
    }
    if (total == 0)
        return "no body touched anything";
    return nullptr;
}

void CollideBodiesWithWorld(benchmark::State& state)
{
    if (const char* error = Disagreement())
    {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PassOurs());
    state.SetItemsProcessed(state.iterations() * kBodies);
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass(PassEveryModel) / vbench::SecondsPerPass(PassOurs),
                       vbench::Goal::AtLeast, 1.0);
}

void CollideBodiesWithEveryModel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PassEveryModel());
    state.SetItemsProcessed(state.iterations() * kBodies);
}

BENCHMARK(CollideBodiesWithWorld)->Unit(benchmark::kMicrosecond);
BENCHMARK(CollideBodiesWithEveryModel)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
