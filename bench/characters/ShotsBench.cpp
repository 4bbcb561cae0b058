// Ten guards' automatic fire: 600 rounds of 7.62mm, each through a pane of glass and two
// characters standing behind it (spread growing with the burst, passes, damage, the AI's noise
// and reports, the impact effects' checks), in a terrain world whose only brush is the pane. The
// world's traces answer the two characters as spheres beside the brushes the trace service finds.
//
// The reference is the trace service's TraceRay along the same rays: every trace the shots ask
// for, recorded once and replayed. "ratio" is the shots' time over the replay's (goal at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../BenchTiming.h"
#include "../terrainworld/BrushFieldWorld.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BulletTypes.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Rand.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"

namespace
{

// The levels here make their player controls through the maker the game registers.
const bool g_LevelControls = (Vesk::kavrel::RegisterLevelControls(), true);

using namespace Vesk;
using namespace Vesk::kavrel;

constexpr const char* kBench = "bench_shots";
constexpr int32_t kGuards = 10;
constexpr int32_t kRoundsEach = 60;
constexpr float kRadius = 0.5f;

// A character that keeps count of the blows it takes (the bench measures the shot, not the
// damage table).
class Target : public BaseCombatActor
{
public:
    bool Damage(uint32_t, uint32_t, float amount, float, const Vector3*, const Vector3*, int32_t) override
    {
        taken += amount;
        ++blows;
        return true;
    }
    float taken = 0.0f;
    int blows = 0;
};

struct Trace
{
    Vector3 start, direction;
    float length;
    int32_t mask;
    std::vector<INode*> ignore;
};

// The world's trace service with two characters as spheres; the pane's faces are glass.
class SceneTrace : public ITraceCollision
{
public:
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t mask,
                  TraceResult& result, const TraceFilter* filter, INode* const* ignore) override
    {
        if (recording)
        {
            Trace t{start, direction, length, mask, {}};
            for (INode* const* i = ignore; i != nullptr && *i != nullptr; ++i)
                t.ignore.push_back(*i);
            t.ignore.push_back(nullptr);
            recorded.push_back(std::move(t));
        }
        bool hit = world->TraceRay(start, direction, length, mask, result, filter, ignore);
        float best = hit ? (result.Position - start).GetLength() : length;
        if (hit && result.HitObject != nullptr)
            result.Surface = glass;
        for (BaseCombatActor* a : targets)
        {
            bool skipped = false;
            for (INode* const* i = ignore; i != nullptr && *i != nullptr; ++i)
                skipped = skipped || *i == &a->GetModelNode();
            if (skipped)
                continue;
            const Vector3 to = a->GetModelNode().m_Position - start;
            const float along = to.x * direction.x + to.y * direction.y + to.z * direction.z;
            const Vector3 off = to - direction * along;
            const float miss2 = off.GetSquaredLength();
            if (along <= 0.0f || miss2 > kRadius * kRadius)
                continue;
            const float t = along - std::sqrt(kRadius * kRadius - miss2);
            if (t < 0.0f || t >= best)
                continue;
            best = t;
            hit = true;
            result.Position = start + direction * t;
            result.HitNode = &a->GetModelNode();
            result.HitObject = nullptr;
            result.Surface = nullptr;
            result.Part = int32_t(ActorCode('T', 'O', 'R', 'S'));
        }
        return hit;
    }
    ITraceCollision* world = nullptr;
    const SurfaceDesc::Material* glass = nullptr;
    std::vector<BaseCombatActor*> targets;
    bool recording = false;
    std::vector<Trace> recorded;
};

class ShotWorld : public TerrainWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    SceneTrace trace;
};

struct Scene
{
    ShotWorld* world = nullptr;
    Level level;
    BaseActorTemplate guardTemplate, targetTemplate;
    BaseCombatWeaponTemplate rifle;
    SurfaceDesc::Material glass;
    std::vector<std::unique_ptr<BaseCombatActor>> guards;
    std::vector<std::unique_ptr<Target>> targets;

    Scene()
    {
        vbench::StartHeadlessEngine(kBench);
        // One brush: a pane 10 wide, 4 high and 0.1 thick across the line of fire.
        vbench::AddMemoryFile(kBench, "benchpane.vmf",
                              worldfile::BoxModelFile({-5.0f, 0.0f, -0.05f}, {5.0f, 4.0f, 0.05f}));
        worldfile::BrushDesc pane;
        pane.saveId = 330;
        pane.name = "benchpane.vmf";
        pane.position = {0.0f, 0.0f, 0.0f};
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* qt = root.NewBlock("QuadTree");
        qt->NewKey("AreaWidth")->AddFloat(256.0f);
        qt->NewKey("AreaLength")->AddFloat(256.0f);
        qt->NewKey("MinHeight")->AddFloat(-10.0f);
        qt->NewKey("MaxHeight")->AddFloat(50.0f);
        qt->NewKey("Subdiv")->AddInt(32);
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), worldfile::PropertiesChunk(root));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload({pane}));
        vbench::AddMemoryFile(kBench, "shots.vwd", file.Build());
        world = new ShotWorld();
        if (!world->Load("shots.vwd", nullptr) || world->m_NumBrushes != 1)
            vbench::Fail(kBench, "the world did not load");
        world->trace.world = &world->m_Tracer[0];
        glass.m_SurfaceType = 12;
        world->trace.glass = &glass;

        level.Initialize();
        level.m_World = world;
        guardTemplate.m_TypeWord = 0x20001;
        targetTemplate.m_TypeWord = 0x30001;
        rifle.m_Class = BaseCombatWeaponTemplate::CLASS_MACHINEGUN;
        rifle.m_MaxFireDistance = 200.0f;
        rifle.m_EffectiveFireDist = 200.0f;
        rifle.m_HealthDamage = 20.0f;
        rifle.m_PenetrationCount = 3;
        rifle.m_PenetrationPower = 1.0f;
        rifle.m_LoudnessRadius = 450;
        for (int32_t i = 0; i < kGuards; ++i)
        {
            auto g = std::make_unique<BaseCombatActor>();
            g->m_Template = &guardTemplate;
            g->m_Level = &level;
            g->GetModelNode().m_TypeMask = 4;
            g->GetModelNode().m_Position = Vector3(-0.9f + 0.2f * float(i), 1.0f, -8.0f);
            g->m_FireOrigin = g->GetModelNode().m_Position;
            level.m_Actors.AddTail(g.get());
            guards.push_back(std::move(g));
        }
        for (float z : {10.0f, 13.0f})
        {
            auto t = std::make_unique<Target>();
            t->m_Template = &targetTemplate;
            t->m_Level = &level;
            t->GetModelNode().m_Position = Vector3(0.0f, 1.0f, z);
            level.m_Actors.AddTail(t.get());
            world->trace.targets.push_back(t.get());
            targets.push_back(std::move(t));
        }
    }
};

Scene& GetScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

// 600 rounds: each guard's burst aims at the first character, its spread growing as it fires.
int64_t Volley()
{
    Scene& s = GetScene();
    SeedRand(5);
    const BulletType* bullet = FindBulletType("7.62mm");
    for (int32_t round = 0; round < kRoundsEach; ++round)
        for (auto& g : s.guards)
        {
            Vector3 d = s.targets[0]->GetModelNode().m_Position - g->m_FireOrigin;
            d = d * (1.0f / d.GetLength());
            g->m_FireDirection = d;
            const float spread = BaseCombatWeapon::AutomaticSpread(uint32_t(round), 0.002f, 400000.0f);
            g->FireBullet(spread, bullet, &s.rifle);
        }
    int64_t blows = 0;
    for (auto& t : s.targets)
        blows += t->blows;
    return blows;
}

int64_t Replay()
{
    Scene& s = GetScene();
    int64_t hits = 0;
    for (const Trace& t : s.world->trace.recorded)
    {
        TraceResult r;
        Vector3 normal;
        r.Normal = &normal;
        hits += s.world->trace.TraceRay(t.start, t.direction, t.length, t.mask, r, nullptr, t.ignore.data())
                    ? 1
                    : 0;
    }
    return hits;
}

void Record()
{
    Scene& s = GetScene();
    if (!s.world->trace.recorded.empty())
        return;
    s.world->trace.recording = true;
    Volley();
    s.world->trace.recording = false;
    // Every round meets the pane; most pass it and reach both characters.
    if (s.targets[0]->blows < kGuards * kRoundsEach / 2 || s.targets[1]->blows == 0)
        vbench::Fail(kBench, "the rounds do not reach both characters");
}

void TenGuardsAutomaticFire(benchmark::State& state)
{
    Record();
    for (auto _ : state)
        benchmark::DoNotOptimize(Volley());
    state.SetItemsProcessed(state.iterations() * kGuards * kRoundsEach);
    state.counters["traces"] = double(GetScene().world->trace.recorded.size());
    // The volley and the replay in turn, so that both meet the same caches and the same load.
    vbench::ReportGoal(state, "ratio", vbench::RatioOfPasses([] { benchmark::DoNotOptimize(Volley()); },
                                                             [] { benchmark::DoNotOptimize(Replay()); }),
                       vbench::Goal::AtMost, 2.0);
}

void TraceRayAlongTheSameRays(benchmark::State& state)
{
    Record();
    for (auto _ : state)
        benchmark::DoNotOptimize(Replay());
    state.SetItemsProcessed(state.iterations() * int64_t(GetScene().world->trace.recorded.size()));
}

BENCHMARK(TenGuardsAutomaticFire)->Unit(benchmark::kMicrosecond);
BENCHMARK(TraceRayAlongTheSameRays)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
