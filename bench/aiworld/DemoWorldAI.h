// The demo level's world loaded in a headless engine with an AI manager on it: what the AI's
// world benchmarks (cached traces, senses, vision) measure on.
#pragma once

#include "../BenchTiming.h"
#include "../terrainworld/BrushFieldWorld.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "TerrainWorld/TerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "world/DemoDoorsLifts.h"
#include "world/WorldDemo.h"

namespace vbench
{

class BenchLevel : public Vesk::kavrel::ai::ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    Vesk::IWorld* GetWorld() const override { return world; }
    Vesk::IWorld* world = nullptr;
};

class BenchManager : public Vesk::kavrel::ai::Manager
{
public:
    void SetLevel(Vesk::kavrel::ai::ILevel* level) { m_Level = level; }
};

// The engine, the demo world and a manager whose level is that world; the benchmark fails when
// the world does not load.
struct DemoWorldAI
{
    explicit DemoWorldAI(const char* bench)
    {
        StartHeadlessEngine(bench);
        for (const Vesk::worldfile::WorldDemoFile& f : Vesk::worldfile::WorldDemoFiles())
            AddMemoryFile(bench, f.path.c_str(), f.bytes);
        for (const Vesk::writers::DemoFile& f : Vesk::writers::ModelDemoFiles())
            AddMemoryFile(bench, f.path.c_str(), f.data);
        world = new Vesk::TerrainWorld();
        if (!world->Load(Vesk::worldfile::kDemoWorldFilePath, nullptr))
            Fail(bench, "the demo world did not load");
        level.world = world;
        manager = new BenchManager();
        manager->SetLevel(&level);
        wrapper = manager->GetComponent<Vesk::kavrel::ai::WorldWrapper>();
    }

    // The hall's door stands shut in its doorway to the store, and its leaf stops rays: the scenes
    // that look through the doorway slide it open by its width along x, as the level's door does,
    // and open its portal. The benchmark fails when the door is not there.
    void OpenHallDoor(const char* bench)
    {
        Vesk::TWorldModel* leaf = world->FindBrushBySaveID(Vesk::worldfile::kDemoHallDoorSaveId);
        const Vesk::WorldHandle portal = world->FindPortalByID(Vesk::worldfile::kDemoHallDoorPortalId);
        if (leaf == nullptr || portal == Vesk::VESK_INVALID)
            Fail(bench, "the demo world has no hall door");
        const Vesk::WorldObject object = world->GetObjectHandle(leaf);
        Vesk::Matrix4 m;
        world->GetObjectMatrix(object, m);
        m.SetTranslationPart(m.GetTranslation() + Vesk::Vector3(Vesk::worldfile::kDemoHallDoorWidth, 0.0f, 0.0f));
        world->SetObjectMatrix(object, m);
        // The world has no frame of its own here: the queued matrix is applied at once.
        world->ApplyPendingObjectMatrices(true);
        world->SetPortalOpen(portal, true);
    }

    Vesk::TerrainWorld* world = nullptr;
    BenchLevel level;
    BenchManager* manager = nullptr;
    Vesk::kavrel::ai::WorldWrapper* wrapper = nullptr;
};

// The main of a benchmark program on the demo world: the level AI's folders register their
// components before a manager is made, as the game does.
inline int RunDemoWorldAIBenchmarks(int argc, char** argv)
{
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vbench
