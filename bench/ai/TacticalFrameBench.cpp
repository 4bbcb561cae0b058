// One AI frame of 100 guards and a player with the tactics the game runs, all on one core: the
// player's steps, the actor manager's enabling pass and the actors' steps, the queues; the
// guards' tactical questions (two a frame, each near guard in turn asking for a point round the
// player with the text a combat task gives); one pass of the service thread run on this thread
// (the tactical service answers them on its private field, the fire position analyzer refreshes
// its active fire points and scans round the still player); and the answers handed back. The
// level: a grid of waypoints round the player with 40 fire points on a ring behind walls of
// their own. "ms" is one frame in milliseconds of this thread's processor time (the machine may
// be shared; "wall_ms" is the same frame by the clock); "ratio" that frame over 1.5 ms (goal at
// most 1); "tactics" the frame over the same frame without the questions and the service pass;
// "found" the share of the answers that found a point.
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_WallWorld.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "World/INode.h"
#include "support/WayPointChunkWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;
constexpr int kFirePoints = 40;
constexpr float kRingRadius = 55.0f;
constexpr int kQueriesPerFrame = 2;
constexpr double kBudgetSeconds = 0.0015;
// The question of a combat task: a point on the border round the player, safe from his view,
// near the guard by path and straight line, away from the other guards.
const char* const kQuery = "best_target_border ? radius = 9.0, field = FIELD_PLAYER_SAFETY:0.25 | "
                           "FIELD_ROOT_EMPIRIC:0.25 | FIELD_DISTANCE_EMPIRIC:0.75 | FIELD_NEAR_ACTORS:0.2";

// Takes the answers as the demo's asker does, counting those that found a point.
class Answers : public ITargetReceiver
{
public:
    void OnTarget(uint32_t, const void* data) override
    {
        const auto* result = static_cast<const TacticalService::Result*>(data);
        ++received;
        found += result != nullptr && result->found ? 1u : 0u;
    }
    int32_t GetReceiverType() override { return TR_CLASS_ANALYZER; }

    uint32_t received = 0;
    uint32_t found = 0;
};

// The time of one pass on this thread's own clock, measured over 300 ms of passes: the core's
// work, whatever else the machine runs meanwhile.
template <typename Fn> double ThreadSecondsPerPass(Fn fn)
{
    const auto now = []
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    };
    int passes = 0;
    const double start = now();
    double at = start;
    do
    {
        fn();
        ++passes;
        at = now();
    } while (at - start < 0.3);
    return (at - start) / passes;
}

struct Level
{
    Level()
    {
        SetAITime(10.0f);
        manager = std::make_unique<Manager>();
        level.world = &world;
        manager.get()->*testkit::LevelOf::Level() = &level;
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        manager->GetComponent<Space>()->SetBounds(Box3{{-3000, -100, -3000}, {3000, 500, 3000}});
        actors = manager->GetComponent<ActorManager>();
        service = manager->GetComponent<TacticalService>();
        fpa = manager->GetComponent<FirePositionAnalyzer>();
        thread = manager->GetComponent<ServiceThread>();
        if (!LoadFirePointClass() || !LoadWayPoints())
            return;
        playerNode.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        world.AddNode(&playerNode, 0);
        playerCharacter.m_Node = &playerNode;
        player = static_cast<Player*>(manager->AddPlayer(&playerCharacter, nullptr, false, false).player);
        clients.resize(kGuards);
        nodes.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            // Half stand round the player, half far away.
            const float far = i % 2 == 0 ? -25.0f : 2000.0f;
            nodes[size_t(i)] = std::make_unique<INode>();
            nodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(
                Vector3(far + float(i % 10) * 5.0f, 0.0f, -25.0f + float(i / 10) * 5.0f));
            world.AddNode(nodes[size_t(i)].get(), 0);
            clients[size_t(i)] = std::make_unique<BaseCombatActor>();
            clients[size_t(i)]->m_Node = nodes[size_t(i)].get();
            if (Actor* a = actors->CreateActor(clients[size_t(i)].get(), nullptr))
            {
                clients[size_t(i)]->m_AIActor = a;
                guards.push_back(a);
            }
        }
    }
    ~Level()
    {
        if (actors != nullptr)
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        if (player != nullptr)
            manager->RemovePlayer(&playerCharacter);
        playerCharacter.m_Node = nullptr;
        for (auto& c : clients)
            c->m_Node = nullptr;
        manager.get()->*testkit::LevelOf::Level() = nullptr;
        manager.reset();
        world.RemoveNode(&playerNode);
        for (auto& n : nodes)
            world.RemoveNode(n.get());
    }

    // The fire point class of the ring: it leans out to the side to fire.
    bool LoadFirePointClass()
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
            return false;
        std::fclose(fp);
        std::vector<uint8_t> image(data, data + size);
        std::free(data);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "bench");
        return block != nullptr && fpa != nullptr && fpa->LoadConfig(block);
    }

    // A grid of waypoints 10 apart over 120 x 120 round the player, linked to their neighbours,
    // and the ring of fire points facing him, a wall just ahead of each.
    bool LoadWayPoints()
    {
        namespace wc = waypointchunk;
        wc::Graph g;
        constexpr int kSide = 13;
        int grid[kSide][kSide];
        for (int x = 0; x < kSide; ++x)
            for (int z = 0; z < kSide; ++z)
            {
                grid[x][z] = g.Add(0, {-60.0f + 10.0f * float(x), 0.0f, -60.0f + 10.0f * float(z)});
                if (x > 0)
                    g.Both(grid[x - 1][z], grid[x][z]);
                if (z > 0)
                    g.Both(grid[x][z - 1], grid[x][z]);
            }
        for (int i = 0; i < kFirePoints; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i) / float(kFirePoints);
            const Vector3 p(kRingRadius * std::cos(a), 0.0f, kRingRadius * std::sin(a));
            const Vector3 f(-std::cos(a), 0.0f, -std::sin(a));
            const int node = g.Add(0, {p.x, p.y, p.z});
            g.Both(node, grid[int((p.x + 60.0f) / 10.0f + 0.5f)][int((p.z + 60.0f) / 10.0f + 0.5f)]);
            wc::FirePoint fp;
            fp.forward = {f.x, f.y, f.z};
            fp.side = {-f.z, 0.0f, f.x};
            fp.classId = 0x57414C4C; // 'WALL'
            g.AddFirePoint(node, fp);
            const Vector3 w = p + f * 5.0f;
            world.walls.push_back(Box3{{w.x - 0.5f, -50.0f, w.z - 0.5f}, {w.x + 0.5f, 50.0f, w.z + 0.5f}});
        }
        test::MemoryLoad body(wc::Body(g.Build()));
        return manager->LoadWayPoints(&body, nullptr);
    }

    // The AI thread's part of a frame.
    void Steps()
    {
        time += 1.0f / 30.0f;
        SetAITime(time);
        player->Update();
        actors->StepMain(0.0f);
        actors->FlushQueues();
        player->UpdateAsync();
        actors->PreStepActors(0.0f);
        actors->StepActors(0.0f);
        actors->PostStepActors(0.0f);
    }

    // The whole frame: the steps, this frame's questions, the service pass and the answers.
    void Frame()
    {
        Steps();
        const Vector3 centre = player->GetPosition();
        for (int q = 0; q < kQueriesPerFrame; ++q)
        {
            Actor* asker = guards[(2 * asked++) % guards.size()];
            TacticalService::ServiceQuery query;
            if (!service->ParseQuery(asker, centre, kQuery, query, error, sizeof(error)))
                continue;
            query.receiver = &answers;
            query.userId = asked;
            service->Enqueue(query);
            ++accepted;
        }
        thread->Process();
        service->UpdateAsync();
        fpa->UpdateAsync();
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    testkit::WallWorld world;
    testkit::WallLevel level;
    std::unique_ptr<Manager> manager;
    ActorManager* actors = nullptr;
    TacticalService* service = nullptr;
    FirePositionAnalyzer* fpa = nullptr;
    ServiceThread* thread = nullptr;
    INode playerNode;
    BaseCombatActor playerCharacter;
    Player* player = nullptr;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<Actor*> guards;
    float time = 10.0f;
    Answers answers;
    uint32_t asked = 0;
    uint32_t accepted = 0;
    char error[160] = {};
};

void TacticalFrame(benchmark::State& state)
{
    Level level;
    if (level.guards.size() != size_t(kGuards) || level.player == nullptr || level.service == nullptr ||
        level.fpa == nullptr || level.thread == nullptr)
    {
        state.SkipWithError("the level was not made");
        return;
    }
    // The player joins; the near guards know where he is and choose him.
    level.manager->Update(0.0f);
    for (size_t i = 0; i < level.guards.size(); i += 2)
    {
        Actor* a = level.guards[i];
        if (EnemyInformation* record = a->GetEnemyInfo(level.player->GetIndex()))
            record->SetFlags(EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_KNOW_FORM);
        a->ChooseEnemyPlayer();
    }
    // A second of frames: the questions are answered and the scan has made fire points active.
    for (int i = 0; i < 30; ++i)
        level.Frame();
    if (level.accepted != level.asked)
    {
        state.SkipWithError(level.error);
        return;
    }
    const uint32_t queued = level.service->GetNumQueries();
    const int32_t active = int32_t(level.fpa->GetNumActiveFirePoints());
    if (active == 0)
    {
        state.SkipWithError("no fire point round the player became active");
        return;
    }
    if (queued > uint32_t(2 * kQueriesPerFrame) || level.answers.received + queued < level.asked)
    {
        state.SkipWithError("the service leaves questions unanswered");
        return;
    }
    if (level.answers.found == 0)
    {
        state.SkipWithError("no question found a point");
        return;
    }
    for (auto _ : state)
        level.Frame();
    const double seconds = ThreadSecondsPerPass([&] { level.Frame(); });
    state.counters["ms"] = seconds * 1000.0;
    state.counters["wall_ms"] = vbench::SecondsPerPass([&] { level.Frame(); }) * 1000.0;
    vbench::ReportGoal(state, "ratio", seconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["tactics"] = vbench::RatioOfPasses([&] { level.Frame(); }, [&] { level.Steps(); });
    state.counters["enabled"] = double(level.actors->NumEnabledActors());
    state.counters["active"] = double(active);
    state.counters["found"] = double(level.answers.found) / double(level.answers.received);
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(TacticalFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GlobalObjectManager::Destroy();
    return 0;
}
