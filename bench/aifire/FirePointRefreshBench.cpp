// The service thread's refresh of the fire points' target records: 200 fire points on a circle
// round one player, each behind a wall of its own, in a world of those 200 walls. Ours is the
// analyzer's refresh of each fire point for the player (its checks, its record under the lock);
// the base is the two cover traces of each fire point through the world wrapper alone
// (IsSegmentBlocked, cached as the checks use it). The "ratio" counter is ours over the base;
// goal: at most 1.3. The check counts confirm that every fire point suits the player.
//
// Besides the same two cached traces, ours takes each fire point's lock twice (a compare-exchange
// each, taken in place when free) and touches the point's record (read ahead while the traces
// run), and runs the point's checks (geometry, kept placement, trace points), which the base
// leaves out. The ratio read 1.32 to 1.35 on a quiet machine before the record was read ahead and
// the free lock taken in place, and 1.33 there with them. With the record's slot looked up
// inline it read 1.27 to 1.29 in four runs on a machine loaded by other work (load average 37 to
// 40), main's code 1.32 to 1.35 in turn with it. The kept placement read without the lock (a
// sequence count in place of the compare-exchange) gained nothing measurable: the time the
// profile puts on the exchange moved to the reads that took its place.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../BenchTiming.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_WallWorld.h"
#include "Client/app/BaseEntity.h"
#include "Core/GlobalObject.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "support/WayPointChunkWriter.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;

namespace
{
constexpr int kFirePoints = 200;
constexpr float kRadius = 120.0f;

struct Placed : Object
{
    static Vector3 Object::*Position() { return &Placed::m_Position; }
};

struct Scene
{
    testkit::WallWorld world;
    testkit::WallLevel level;
    std::unique_ptr<Manager> manager;
    kavrel::BaseEntity entity;
    std::unique_ptr<Object> player;
    FirePositionAnalyzer* fpa = nullptr;
    WorldWrapper* wrapper = nullptr;
    NetworkManager* networks = nullptr;

    Scene()
    {
        manager = std::make_unique<Manager>();
        level.world = &world;
        manager.get()->*testkit::LevelOf::Level() = &level;
        fpa = manager->GetComponent<FirePositionAnalyzer>();
        wrapper = manager->GetComponent<WorldWrapper>();
        networks = manager->GetComponent<NetworkManager>();
        LoadClass();
        // Fire points on a circle facing the player at the centre, a wall just ahead of each.
        namespace wc = waypointchunk;
        wc::Graph g;
        for (int i = 0; i < kFirePoints; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i) / float(kFirePoints);
            const Vector3 p(kRadius * std::cos(a), 0.0f, kRadius * std::sin(a));
            const Vector3 f(-std::cos(a), 0.0f, -std::sin(a));
            const int node = g.Add(0, {p.x, p.y, p.z});
            wc::FirePoint fp;
            fp.forward = {f.x, f.y, f.z};
            fp.side = {-f.z, 0.0f, f.x};
            fp.classId = 0x57414C4C; // 'WALL'
            g.AddFirePoint(node, fp);
            const Vector3 w = p + f * 5.0f;
            world.walls.push_back(Box3{{w.x - 0.5f, -50.0f, w.z - 0.5f}, {w.x + 0.5f, 50.0f, w.z + 0.5f}});
        }
        const std::vector<uint8_t> body = wc::Body(g.Build());
        if (!networks->LoadFromBytes(body.data(), body.size()))
            std::abort();
        player = std::make_unique<Object>(Object::OBJECT_TYPE_BODY, &entity, manager.get());
        player.get()->*Placed::Position() = Vector3(0.0f, 0.0f, 0.0f);
    }
    ~Scene()
    {
        player.reset();
        for (uint32_t i = 0; i < networks->GetNumFirePoints(); ++i)
            networks->GetFirePoint(i)->RemoveAllTargetData();
        manager.get()->*testkit::LevelOf::Level() = nullptr;
    }
    void LoadClass()
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* b = root.NewBlock("FirePoint", "Wall:WALL");
        VScriptSave::Key* fire = b->NewKey("TraceFireOffset");
        fire->AddFloat(2.0f);
        fire->AddFloat(15.0f);
        fire->AddFloat(0.0f);
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        if (fp == nullptr || !root.Write(fp))
            std::abort();
        std::fclose(fp);
        std::vector<uint8_t> image(data, data + size);
        std::free(data);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "bench");
        if (block == nullptr || !fpa->LoadConfig(block))
            std::abort();
    }
    // Ours: the refresh of every fire point for the player, under the analyzer's lock.
    void Refresh()
    {
        CriticalSectionGuard guard(fpa->GetLock());
        for (uint32_t i = 0; i < networks->GetNumFirePoints(); ++i)
            fpa->UpdateFirePoint(networks->GetFirePoint(i), player.get());
    }
    // The number of fire points whose record says that they suit him now.
    int Usable() const
    {
        int usable = 0;
        for (uint32_t i = 0; i < networks->GetNumFirePoints(); ++i)
        {
            TargetData d;
            usable += networks->GetFirePoint(i)->CopyTargetData(player.get(), d) &&
                      (d.Flags & TargetData::F_CAN_USE) != 0;
        }
        return usable;
    }
    // The base: the same two cover traces per fire point; the number whose fire line is clear.
    int Traces()
    {
        int clear = 0;
        const Vector3 aim = player->GetPosition() + Vector3(0.0f, 18.0f, 0.0f);
        for (uint32_t i = 0; i < networks->GetNumFirePoints(); ++i)
        {
            FirePoint* fp = networks->GetFirePoint(i);
            Vector3 hide, fire;
            static_cast<BaseFirePoint*>(fp->GetFirePointClass())->GetTracePoints(fp, hide, fire);
            const bool hidden = wrapper->CachedTrace(hide, aim, 1);
            clear += hidden && !wrapper->CachedTrace(fire, aim, 1);
        }
        return clear;
    }
};

void BM_FirePointRefresh(benchmark::State& state)
{
    Scene scene;
    scene.Refresh();
    const int usable = scene.Usable();
    const int clear = scene.Traces();
    if (usable != kFirePoints || clear != kFirePoints)
        state.SkipWithError("every fire point should cover the player and fire on him");
    for (auto _ : state)
        scene.Refresh();
    vbench::ReportGoal(state, "ratio",
                       vbench::RatioOfPasses([&] { scene.Refresh(); }, [&] { benchmark::DoNotOptimize(scene.Traces()); }),
                       vbench::Goal::AtMost, 1.3);
    state.counters["usable"] = usable;
}
BENCHMARK(BM_FirePointRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
