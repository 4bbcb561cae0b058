// The nearest hit of 2,000 rays in a generated world: 1,024 boxes with collision meshes on a
// 32 x 32 grid outdoors, spaced 6 units apart, and rays of 40 units from random points between
// them in random horizontal directions. The world's way, TraceRay (the quad tree's cells along the
// ray, then the candidates in order of distance), against testing the ray against every brush's
// collision mesh with TestRayMesh and keeping the nearest. Both must name the same box for every
// ray. The "ratio" counter is the plain way's time over ours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../BenchTiming.h"
#include "Collision/MeshCollider.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/LoadBuffer.h"
#include "Core/OutputDevice.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "MeshSystem/VmfModelRef.h"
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

constexpr int32_t kGrid = 32;
constexpr float kSpacing = 6.0f;
constexpr int32_t kRays = 2000;
constexpr float kLength = 40.0f;

struct NullDevice : OutputDevice
{
    void Write(const char*) override {}
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_traceray: %s\n", what);
    std::abort();
}

void AddFile(const char* name, const worldfile::Bytes& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    if (VFS_AddMemoryFile(name, block, int(bytes.size())) != 1)
        Fail("a file could not be added");
}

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
        static NullDevice quiet;
        SetLogOutputDevice(&quiet);
        GlobalObjectManager::Build();
        new RootServer(); // kept for the life of the process
        LoadBuffer::Initialize(1u << 24);
        window::RegisterClassEx("BenchTrace", window::DefWindowProc);
        window::HWND hwnd = window::CreateWindow("BenchTrace", "bench", window::WS_CAPTION, 0, 0, 64, 48);
        auto* server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {64, 48, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (!server->Initialize(nullptr, -1) || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
            Fail("no render server");

        AddFile("benchbox.vmf", worldfile::BoxModelFile({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}));

        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* qt = root.NewBlock("QuadTree");
        qt->NewKey("AreaWidth")->AddFloat(256.0f);
        qt->NewKey("AreaLength")->AddFloat(256.0f);
        qt->NewKey("MinHeight")->AddFloat(-10.0f);
        qt->NewKey("MaxHeight")->AddFloat(50.0f);
        qt->NewKey("Subdiv")->AddInt(64);
        std::vector<worldfile::BrushDesc> brushes;
        for (int32_t i = 0; i < kGrid * kGrid; ++i)
        {
            worldfile::BrushDesc b;
            b.saveId = uint32_t(i + 1);
            b.name = "benchbox.vmf";
            b.position = {(float(i % kGrid) - kGrid / 2 + 0.5f) * kSpacing, 1.0f,
                          (float(i / kGrid) - kGrid / 2 + 0.5f) * kSpacing};
            brushes.push_back(b);
        }
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), worldfile::PropertiesChunk(root));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload(brushes));
        AddFile("bench.vwd", file.Build());
        world = new TerrainWorld();
        if (!world->Load("bench.vwd", nullptr) || world->GetNumBrushes() != kGrid * kGrid)
            Fail("the world did not load");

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

void CheckAgree()
{
    Scene& s = GetScene();
    int32_t hits = 0;
    for (const Ray& r : s.rays)
    {
        const TWorldModel* a = ByTrace(s, r);
        if (a != ByEveryMesh(s, r))
            Fail("the two ways disagree");
        hits += a != nullptr ? 1 : 0;
    }
    if (hits == 0 || hits == kRays)
        Fail("the rays must both hit and miss");
}

void TraceRayInWorld(benchmark::State& state)
{
    CheckAgree();
    for (auto _ : state)
        benchmark::DoNotOptimize(Pass<ByTrace>());
    state.SetItemsProcessed(state.iterations() * kRays);
    state.counters["ratio"] = vbench::SecondsPerPass(Pass<ByEveryMesh>) / vbench::SecondsPerPass(Pass<ByTrace>);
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
