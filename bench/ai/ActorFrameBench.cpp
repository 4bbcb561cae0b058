// The AI frame of 100 guards and one player: the player's two steps, the actor manager's
// enabling pass, the enabled actors' main, pre-, think and post-steps, and the queues' flush
// (a few waiting blows and a burst of primary fire every frame). Half the guards stand near the player; the
// rest stand far away, so the pass keeps the minimum of 55 by weight. "ms" is one frame in
// milliseconds; "ratio" is that frame over the AI frame budget of 2 ms of one core (goal at most
// 1). The guards run the idle task of the demo's default task file: they think, choose their
// activities and stand, walk and talk as idle guards do; "idle" counts the enabled guards whose
// current task is the idle task. Ten more guards run the demo's script job (below).
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "World/INode.h"
#include "databuilder/AIDemoData.h"
// The investigators' yard of waypoints.
#include "AI/actors/AI_BaseMemory.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/WayPointChunkWriter.h"
#include "databuilder/AIScriptJobDemo.h"
#include "Script/ScriptManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;
constexpr double kBudgetSeconds = 0.002;

// The demo's AI data in a folder of its own, reached through the root path "scripts".
std::filesystem::path DemoDataFolder()
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) / "vesk-bench-ai-actors";
    std::filesystem::remove_all(dir, ec);
    return demo::WriteAIDemoFiles(dir) ? dir : std::filesystem::path();
}

struct Level
{
    Level()
    {
        const std::filesystem::path data = DemoDataFolder();
        if (!data.empty())
            root->SetRootPath("scripts", (data.string() + "/Scripts/").c_str());
        SetAITime(10.0f);
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        // The conference templates the idle tasks talk with.
        manager.GetComponent<ConferentionAnalyzer>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        playerNode.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        playerCharacter.m_Node = &playerNode;
        player = static_cast<Player*>(manager.AddPlayer(&playerCharacter, nullptr, false, false).player);
        clients.resize(kGuards);
        nodes.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            const float far = i % 2 == 0 ? 0.0f : 2000.0f;
            nodes[size_t(i)] = std::make_unique<INode>();
            nodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(Vector3(far + float(i % 10) * 5.0f, 0.0f, float(i / 10) * 5.0f));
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
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.RemovePlayer(&playerCharacter);
        playerCharacter.m_Node = nullptr;
        for (auto& c : clients)
            c->m_Node = nullptr;
    }
    void Frame()
    {
        time += 1.0f / 30.0f;
        SetAITime(time);
        if (player != nullptr)
            player->Update();
        actors->StepMain(0.0f);
        actors->FlushQueues();
        if (player != nullptr)
            player->UpdateAsync();
        actors->PreStepActors(0.0f);
        actors->StepActors(0.0f);
        actors->PostStepActors(0.0f);
        Actor* a = guards[frame++ % guards.size()];
        // A bare character refuses blows, which then wait in the queue: a few at a time.
        if (actors->NumDirtyDamage() < 4)
            actors->KillActor(a, 0.0f, nullptr, nullptr, 0.5f, 0);
        actors->AddFirePrimary(a);
    }

    // The enabled guards whose current task is the idle task.
    int IdleGuards() const
    {
        int count = 0;
        for (Actor* a : guards)
        {
            const ITask* task = a->IsDisabled() ? nullptr : a->GetCurrentTask();
            const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
            count += declaration != nullptr && declaration->m_InternalTask == INT_TASK_IDLE ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    INode playerNode;
    BaseCombatActor playerCharacter;
    Player* player = nullptr;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<Actor*> guards;
    float time = 10.0f;
    size_t frame = 0;
};

// ---- ten more guards near the player run the demo's script job: a script task on its Lua file,
// its callbacks and its methods queuing walks, turns, an animation and a command. "jobs" counts
// the guards whose current task is that script task.
struct ScriptJobGuards
{
    static constexpr int kJobs = 10;

    explicit ScriptJobGuards(Level& level) : level(level)
    {
        host = std::make_unique<ScriptManager>();
        if (TaskScriptScript* loader = TaskScriptScript::Get())
            loader->Register(host.get());
        for (int i = 0; i < kJobs; ++i)
        {
            nodes.push_back(std::make_unique<INode>());
            nodes.back()->m_LocalMatrix.SetTranslationPart(Vector3(float(i) * 5.0f, 0.0f, 60.0f));
            clients.push_back(std::make_unique<BaseCombatActor>());
            clients.back()->m_Node = nodes.back().get();
            if (Actor* a = level.actors->CreateActor(clients.back().get(), nullptr))
            {
                clients.back()->m_AIActor = a;
                guards.push_back(a);
                a->RunTask(demo::kDemoScriptJobTask, nullptr);
            }
        }
    }
    ~ScriptJobGuards()
    {
        for (auto& c : clients)
            if (c->m_AIActor != nullptr)
                level.actors->RemoveActor(c.get());
        for (auto& c : clients)
            c->m_Node = nullptr;
        if (TaskScriptScript* loader = TaskScriptScript::Get())
            loader->Unregister(host.get());
    }
    int Running() const
    {
        int count = 0;
        for (Actor* a : guards)
        {
            const ITask* task = a->IsDisabled() ? nullptr : a->GetCurrentTask();
            const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
            count += declaration != nullptr && declaration->m_InternalTask == INT_TASK_SCRIPT ? 1 : 0;
        }
        return count;
    }

    Level& level;
    std::unique_ptr<ScriptManager> host;
    std::vector<std::unique_ptr<INode>> nodes;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<Actor*> guards;
};

void ActorFrame(benchmark::State& state)
{
    Level level;
    if (level.guards.size() != size_t(kGuards))
    {
        state.SkipWithError("the guards were not made");
        return;
    }
    ScriptJobGuards jobs(level); // the script jobs' guards
    // A second of frames: the enabled guards have taken up their idle tasks.
    for (int i = 0; i < 30; ++i)
        level.Frame();
    // The job guards stand near the player and take enabled places of far idle guards.
    const int idle = level.IdleGuards() + jobs.Running();
    if (idle < 55)
    {
        state.SkipWithError("fewer than 55 guards run the idle task");
        return;
    }
    if (jobs.Running() < ScriptJobGuards::kJobs)
    {
        state.SkipWithError("fewer than 10 guards run the script job");
        return;
    }
    for (auto _ : state)
        level.Frame();
    if (level.actors->NumEnabledActors() < 55)
        state.SkipWithError("fewer than 55 guards run");
    state.counters["idle"] = double(level.IdleGuards());
    state.counters["jobs"] = double(jobs.Running());
    const double seconds = vbench::SecondsPerPass([&] { level.Frame(); });
    state.counters["ms"] = seconds * 1000.0;
    vbench::ReportGoal(state, "ratio", seconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["enabled"] = double(level.actors->NumEnabledActors());
    state.counters["queued"] = double(level.actors->NumDirtyDamage());
    state.SetItemsProcessed(state.iterations() * kGuards);
}

// ---- the same frame with every guard's relations on top: the enemy choice, ten companions' watch
// choice among all hundred and the conditions update of each guard that runs a task. "ms" is that
// frame, "budget" the frame over the 2 ms of one core (goal at most 1), "ratio" the frame over the
// plain frame above.

constexpr int kCompanions = 10;

// Makes a guard the companion of a player (the set-up's "AI_FriendPlayer").
struct Companion : Actor
{
    static void Befriend(Actor* actor, Player* player) { actor->*(&Companion::m_FriendPlayer) = player; }
};

void Relations(Level& level)
{
    for (Actor* a : level.guards)
    {
        a->ChooseEnemyPlayer();
        if ((a->GetActorFlags() & Actor::F_WATCH_ACTORS) != 0)
            a->UpdateWatchActor();
        if (a->GetConditions() != nullptr && a->GetTaskSchedule() != nullptr &&
            !a->GetTaskSchedule()->IsEmpty())
            a->UpdateConditions();
    }
}

void RelationsFrame(benchmark::State& state)
{
    Level level;
    if (level.guards.size() != size_t(kGuards) || level.player == nullptr)
    {
        state.SkipWithError("the guards or the player were not made");
        return;
    }
    // The player joins: every guard gets its records of him; the near guards know where he is, and
    // ten of them are companions that watch the others.
    level.manager.Update(0.0f);
    for (size_t i = 0; i < level.guards.size(); ++i)
    {
        Actor* a = level.guards[i];
        if (i % 2 != 0)
            continue;
        if (EnemyInformation* record = a->GetEnemyInfo(level.player->GetIndex()))
            record->SetFlags(EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_KNOW_FORM);
        if (i < size_t(2 * kCompanions))
        {
            Companion::Befriend(a, level.player);
            a->SetActorFlags(a->GetActorFlags() | Actor::F_WATCH_ACTORS);
        }
    }
    auto frame = [&]
    {
        level.Frame();
        Relations(level);
    };
    // A second of frames, then every companion watches a guard and a guard that knows the player
    // has chosen him.
    for (int i = 0; i < 30; ++i)
        frame();
    int watching = 0;
    for (int i = 0; i < 2 * kCompanions; i += 2)
        watching += level.guards[size_t(i)]->GetWatchActor() != nullptr ? 1 : 0;
    if (watching != kCompanions)
    {
        state.SkipWithError("a companion watches nobody");
        return;
    }
    if (level.guards[30]->GetEnemyPlayer() != level.player)
    {
        state.SkipWithError("a guard that knows the player did not choose him");
        return;
    }
    for (auto _ : state)
        frame();
    const double seconds = vbench::SecondsPerPass(frame);
    state.counters["ms"] = seconds * 1000.0;
    vbench::ReportGoal(state, "budget", seconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["ratio"] = vbench::RatioOfPasses(frame, [&] { level.Frame(); });
    state.SetItemsProcessed(state.iterations() * kGuards);
}

// ---- the same frame with 30 patrolling guards more: near the player, each walks a closed round
// of his own with the demo's patrol task ("TASK_PATROL"), thinking, choosing his states and
// walking as patrols do. "ms" is that frame, "budget" the frame over the 2 ms of one core (goal at
// most 1), "ratio" the frame over the plain frame above; "patrolling" counts the enabled guards
// whose current task is the patrol.

constexpr int kPatrollers = 30;

// The path chunk's body: one closed square round of 20 for each patroller.
std::vector<uint8_t> PatrolRounds()
{
    std::vector<aichunk::Point> corners;
    for (int i = 0; i < kPatrollers; ++i)
        corners.push_back({float(i % 6) * 30.0f - 75.0f, 0.0f, float(i / 6) * 30.0f + 60.0f});
    return pathchunk::Chunk::SquareRounds(corners, 20.0f, "round").Body();
}

struct PatrolLevel : Level
{
    PatrolLevel()
    {
        const std::vector<uint8_t> rounds = PatrolRounds();
        if (!manager.GetComponent<PathManager>()->LoadStaticPathsFromBytes(rounds.data(), rounds.size()))
            return;
        patrolNodes.resize(kPatrollers);
        patrolClients.resize(kPatrollers);
        for (int i = 0; i < kPatrollers; ++i)
        {
            const float x = float(i % 6) * 30.0f - 75.0f;
            const float z = float(i / 6) * 30.0f + 60.0f;
            patrolNodes[size_t(i)] = std::make_unique<INode>();
            patrolNodes[size_t(i)]->m_LocalMatrix.SetTranslationPart(Vector3(x, 0.0f, z));
            patrolClients[size_t(i)] = std::make_unique<BaseCombatActor>();
            patrolClients[size_t(i)]->m_Node = patrolNodes[size_t(i)].get();
            Actor* a = actors->CreateActor(patrolClients[size_t(i)].get(), nullptr);
            if (a == nullptr)
                continue;
            patrolClients[size_t(i)]->m_AIActor = a;
            char name[32];
            std::snprintf(name, sizeof(name), "round%02d", i);
            utility::VariantTableParams params;
            params.Set("Path", utility::Variant::MakeString(name));
            if (a->RunTask("TASK_PATROL", &params) != nullptr)
                patrollers.push_back(a);
        }
    }
    ~PatrolLevel()
    {
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        for (auto& c : patrolClients)
            c->m_Node = nullptr;
    }
    int Patrolling() const
    {
        int count = 0;
        for (Actor* a : patrollers)
        {
            const ITask* task = a->IsDisabled() ? nullptr : a->GetCurrentTask();
            const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
            count += declaration != nullptr && declaration->m_InternalTask == INT_TASK_PATROL ? 1 : 0;
        }
        return count;
    }

    std::vector<std::unique_ptr<INode>> patrolNodes;
    std::vector<std::unique_ptr<BaseCombatActor>> patrolClients;
    std::vector<Actor*> patrollers;
};

void PatrolFrame(benchmark::State& state)
{
    // The reference first, on its own: the plain frame of the hundred guards.
    double plainSeconds = 0.0;
    {
        Level plain;
        for (int i = 0; i < 30; ++i)
            plain.Frame();
        plainSeconds = vbench::SecondsPerPass([&] { plain.Frame(); });
    }
    PatrolLevel level;
    if (level.guards.size() != size_t(kGuards) || level.patrollers.size() != size_t(kPatrollers))
    {
        state.SkipWithError("the guards or the patrollers were not made");
        return;
    }
    // A second of frames: the patrollers have taken up their rounds.
    for (int i = 0; i < 30; ++i)
        level.Frame();
    if (level.Patrolling() < kPatrollers)
    {
        state.SkipWithError("a patroller does not run the patrol task");
        return;
    }
    for (auto _ : state)
        level.Frame();
    state.counters["patrolling"] = double(level.Patrolling());
    const double seconds = vbench::SecondsPerPass([&] { level.Frame(); });
    state.counters["ms"] = seconds * 1000.0;
    vbench::ReportGoal(state, "budget", seconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["ratio"] = plainSeconds > 0.0 ? seconds / plainSeconds : 0.0;
    state.SetItemsProcessed(state.iterations() * (kGuards + kPatrollers));
}

// ---- the same frame with ten of the near guards searching for the player, who has run off: each
// runs the find-player task of the demo's default task file, thinks on its timer and asks the
// tactical service for the next place to look (the service's pass runs in the frame, as its
// thread would run it). "searching" counts the guards still searching at the end, "ms" is the
// frame, "budget" the frame over the 2 ms of one core (goal at most 1), "ratio" the frame over the
// plain frame above.

constexpr int kSearchers = 10;

int SearchingGuards(const Level& level)
{
    int count = 0;
    for (Actor* a : level.guards)
    {
        const ITask* task = a->IsDisabled() ? nullptr : a->GetCurrentTask();
        const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
        count += declaration != nullptr && declaration->m_InternalTask == INT_TASK_FIND_PLAYER ? 1 : 0;
    }
    return count;
}

void SearchFrame(benchmark::State& state)
{
    Level level;
    if (level.guards.size() != size_t(kGuards) || level.player == nullptr)
    {
        state.SkipWithError("the guards or the player were not made");
        return;
    }
    auto* tactics = level.manager.GetComponent<TacticalService>();
    // The near guards (the even ones) have lost the player: they know they missed him.
    for (int i = 0; i < 2 * kSearchers; i += 2)
    {
        Actor* a = level.guards[size_t(i)];
        EnemyInformation* record = enemyinfo::LearnOfPlayer(a, level.player);
        if (record == nullptr)
            continue;
        record->SetFlags(EnemyInformation::F_MISSED);
        a->SetCurrentEnemyRecord(record);
        a->RunTask("TASK_FIND_PLAYER", nullptr);
    }
    auto frame = [&]
    {
        level.Frame();
        if (tactics != nullptr)
            tactics->UpdateService();
    };
    for (int i = 0; i < 30; ++i)
        frame();
    if (SearchingGuards(level) != kSearchers)
    {
        state.SkipWithError("not every searching guard runs the find-player task");
        return;
    }
    for (auto _ : state)
        frame();
    state.counters["searching"] = double(SearchingGuards(level));
    const double seconds = vbench::SecondsPerPass(frame);
    state.counters["ms"] = seconds * 1000.0;
    vbench::ReportGoal(state, "budget", seconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["ratio"] = vbench::RatioOfPasses(frame, [&] { level.Frame(); });
    state.SetItemsProcessed(state.iterations() * kGuards);
}

// ---- the same frame with ten of the near guards investigating a point: each heard a sound 30
// away, walks there over the path manager's path (its requests served every frame) and starts
// again when his investigation ends. "ms" is that frame, "budget" the frame over the 2 ms of one
// core (goal at most 1), "ratio" the frame over the plain frame above, "investigating" the guards
// whose current task is the investigation.

constexpr int kInvestigators = 10;

void YardWayPoints(Manager& manager)
{
    waypointchunk::Graph g;
    const int n = 8;
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < n; ++z)
            g.Add(0, {float(x) * 20.0f - 40.0f, 0.0f, float(z) * 20.0f - 40.0f}, 9.0f);
    g.LinkGrid(n);
    ai::test::MemoryLoad body(waypointchunk::Body(g.Build()));
    manager.LoadWayPoints(&body, nullptr);
}

bool Investigates(const Actor* a)
{
    const ITask* task = a->GetCurrentTask();
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr && declaration->m_InternalTask == INT_TASK_INVESTIGATE_POINT;
}

// A guard that is not investigating hears a sound 30 away and goes to see: his memory keeps the
// sound and its place as the interesting point, as his senses keep them (the place he investigated
// last is forgotten, so the new sound is not taken for it).
void Investigate(Actor* a)
{
    BaseMemory* memory = a->GetMemory();
    if (Investigates(a) || memory == nullptr)
        return;
    const uint32_t investigated = memory->GetMemoryManager()->GetGameRegister(MEMORY_INVESTIGATED_POINT);
    const BaseMemory::ObjectQuery everything;
    if (memory->HasRegister(investigated))
        memory->Remove(investigated, &everything);
    BaseMemory::ObjectData sound;
    sound.m_Positions.PushBack(a->GetPositionRef() + Vector3(30.0f, 0.0f, 0.0f));
    memory->Store(MEMORY_SOUND, &sound, BaseMemory::STORE_SAME_MASK, 15.0f);
    memory->Store(MEMORY_INTERESTING_POINT, &sound, BaseMemory::STORE_SAME_MASK, 15.0f);
    a->RunTask("TASK_INVESTIGATE_POINT", nullptr);
}

void InvestigateFrame(benchmark::State& state)
{
    Level level;
    if (level.guards.size() != size_t(kGuards))
    {
        state.SkipWithError("the guards were not made");
        return;
    }
    YardWayPoints(level.manager);
    // The game's memory kinds, which the investigation reads.
    level.manager.GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
    auto* paths = level.manager.GetComponent<PathManager>();
    auto frame = [&]
    {
        for (int i = 0; i < 2 * kInvestigators; i += 2)
            Investigate(level.guards[size_t(i)]);
        level.Frame();
        if (paths != nullptr)
            paths->ProcessPathFindTasks(kInvestigators);
    };
    for (int i = 0; i < 30; ++i)
        frame();
    auto investigating = [&]
    {
        int count = 0;
        for (int i = 0; i < 2 * kInvestigators; i += 2)
            count += Investigates(level.guards[size_t(i)]) ? 1 : 0;
        return count;
    };
    if (investigating() < kInvestigators / 2)
    {
        state.SkipWithError("fewer than half the investigators investigate");
        return;
    }
    for (auto _ : state)
        frame();
    state.counters["investigating"] = double(investigating());
    const double seconds = vbench::SecondsPerPass(frame);
    state.counters["ms"] = seconds * 1000.0;
    vbench::ReportGoal(state, "budget", seconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["ratio"] = vbench::RatioOfPasses(frame, [&] { level.Frame(); });
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(ActorFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(RelationsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(PatrolFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(InvestigateFrame)->Unit(benchmark::kMicrosecond);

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
