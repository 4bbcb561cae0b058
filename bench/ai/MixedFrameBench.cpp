// The whole AI frame of 100 guards at work round one player on one level of walls, waypoints,
// patrol rounds and fire points: 50 idle or patrolling (10 idle, 30 on the level's static patrol
// rounds, 10 running the demo's script job), 25 searching or investigating (13 looking for the
// player who ran off, 12 setting out to see sounds they hear) and 25 fighting the player with the
// smart fight from the fire points round him. The characters are bare: the AI asks them to walk,
// but nothing outside the AI moves them, so the frame is the AI's own work. A frame is the AI manager's two steps with one pass of the
// service thread between them, all on this thread: the service thread is not started and its pass
// runs here, so the fire-point workers, the tactical answers and the path requests are served in
// the same order every run (the random draws are seeded) and their work counts in the one core's
// frame. A guard whose search, investigation or fight has ended takes it up again the next frame,
// so the mix holds however long the run.
//
// "ms" is one frame in milliseconds of this thread's processor time (the core's work, whatever
// else a shared machine runs meanwhile), "wall_ms" the same frame by the clock, "budget" the frame
// over the AI frame budget of 2 ms of one core (goal at most 1); "tasks" is the share of the frame
// spent in the guards' running tasks and their schedules' think (by the clock, over the same
// frames); "ratio" is the frame over its reference "ref_ms", the same level whose 100 guards all
// run the demo's plain idle task (the other frames' baseline), and "tasks_ref" the tasks' share
// of that reference. The counts say what the guards were doing at
// the end: each group must be at its work after the first two seconds (every fighter in a fighting
// state, some of them at fire points the workers found), or the benchmark reports an error.
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/actors/AI_TaskThinkClock.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_WallWorld.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"
#include "databuilder/AIDemoData.h"
#include "databuilder/AIScriptJobDemo.h"
#include "databuilder/AITaskDemo.h"
#include "support/WayPointChunkWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

enum class Role
{
    Idle,
    Patrol,
    Job,
    Search,
    Investigate,
    Fight,
};

constexpr int kIdle = 10;
constexpr int kPatrollers = 30;
constexpr int kJobs = 10;
constexpr int kSearchers = 13;
constexpr int kInvestigators = 12;
constexpr int kFighters = 25;
constexpr int kGuards = kIdle + kPatrollers + kJobs + kSearchers + kInvestigators + kFighters;
static_assert(kGuards == 100, "a hundred guards");
static_assert(kIdle + kPatrollers + kJobs == 50 && kSearchers + kInvestigators == 25 && kFighters == 25,
              "half idle or patrolling, a quarter searching, a quarter fighting");

constexpr double kBudgetSeconds = 0.002;
constexpr float kFrameStep = 1.0f / 30.0f;
constexpr uint32_t kSeed = 20261229u;
// The fire points: a ring round the player, each facing him behind a wall of its own; the
// fighters stand on a wider ring.
constexpr int kFirePoints = 40;
constexpr float kFirePointRing = 62.5f; // off the grid points: no link of length 0
constexpr float kFighterRing = 85.0f;
// The waypoint grid: 21 x 21, 10 apart, over the square of 200 round the player.
constexpr int kGridSide = 21;
constexpr float kGridStep = 10.0f;
constexpr float kGridHalf = 100.0f;
constexpr float kTwoPi = 6.28318530718f;

// The demo's AI data in a folder of its own, reached through the root path "scripts".
std::filesystem::path DemoDataFolder()
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) / "vesk-bench-ai-mixed";
    std::filesystem::remove_all(dir, ec);
    return demo::WriteAIDemoFiles(dir) ? dir : std::filesystem::path();
}

// The south-west corner of patroller i's round, a square of 20.
Vector3 RoundCorner(int i)
{
    return Vector3(float(i % 6) * 30.0f - 90.0f, 0.0f, float(i / 6) * 30.0f - 90.0f);
}

// The path chunk's body: one closed square round of 20 for each patroller.
std::vector<uint8_t> PatrolRounds()
{
    std::vector<aichunk::Point> corners;
    for (int i = 0; i < kPatrollers; ++i)
    {
        const Vector3 c = RoundCorner(i);
        corners.push_back({c.x, 0.0f, c.z});
    }
    return pathchunk::Chunk::SquareRounds(corners, 20.0f, "mixround").Body();
}

// The internal task a guard's current task belongs to, -1 for none.
int32_t InternalTaskOf(Actor* a)
{
    const ITask* task = a->IsDisabled() ? nullptr : a->GetCurrentTask();
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_InternalTask : -1;
}

// Whether the guard runs a task of that internal task or has just been given one (a task that
// ends hands over to the next in the same frame's change phase; the next one is queued then).
bool Holds(Actor* a, int32_t internalTask)
{
    TaskSchedule* schedule = a->IsDisabled() ? nullptr : a->GetTaskSchedule();
    return schedule != nullptr && schedule->AnyTask(
                                      [internalTask](uint32_t, IBaseTaskData* data)
                                      {
                                          const auto* task = dynamic_cast<const IDifficultTask*>(data);
                                          const TaskDeclaration* d = task != nullptr ? task->GetDeclaration() : nullptr;
                                          return d != nullptr && d->m_InternalTask == internalTask;
                                      });
}

struct Guard
{
    Role role = Role::Idle;
    Vector3 home;
    std::unique_ptr<INode> node;
    std::unique_ptr<BaseCombatActor> client;
    Actor* actor = nullptr;
    // The fighter's states seen while the benchmark watched (bit per state id).
    uint32_t statesSeen = 0;
};

struct MixedLevel
{
    // plain: every guard is left to the demo's idle task (the reference frame).
    explicit MixedLevel(bool plain) : plain(plain)
    {
        SeedRand(kSeed);
        SetAITime(10.0f);
        const std::filesystem::path data = DemoDataFolder();
        if (!data.empty())
            root->SetRootPath("scripts", (data.string() + "/Scripts/").c_str());
        manager = std::make_unique<Manager>();
        level.world = &world;
        manager.get()->*testkit::LevelOf::Level() = &level;
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        // The conference templates the idle tasks talk with, the memory kinds the investigations
        // read, the space the tactical field covers.
        manager->GetComponent<ConferentionAnalyzer>()->Initialize();
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->GetComponent<Space>()->SetBounds(Box3{{-3000, -100, -3000}, {3000, 500, 3000}});
        actors = manager->GetComponent<ActorManager>();
        thread = manager->GetComponent<ServiceThread>();
        if (actors == nullptr || thread == nullptr || !LoadFirePointClass() || !LoadWayPoints() || !LoadRounds())
            return;
        // The script jobs' host, before the first job task is made.
        host = std::make_unique<ScriptManager>();
        if (TaskScriptScript* loader = TaskScriptScript::Get())
            loader->Register(host.get());

        playerNode.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        world.AddNode(&playerNode, 0);
        playerCharacter.m_Node = &playerNode;
        player = static_cast<Player*>(manager->AddPlayer(&playerCharacter, nullptr, false, false).player);
        if (player == nullptr)
            return;
        guards.resize(size_t(kGuards));
        int n = 0;
        auto add = [&](Role role, int count, auto place)
        {
            for (int i = 0; i < count; ++i, ++n)
            {
                Guard& g = guards[size_t(n)];
                g.role = role;
                g.home = place(i);
                g.node = std::make_unique<INode>();
                g.node->m_LocalMatrix.SetTranslationPart(g.home);
                world.AddNode(g.node.get(), 0);
                g.client = std::make_unique<BaseCombatActor>();
                g.client->m_Node = g.node.get();
                g.actor = actors->CreateActor(g.client.get(), nullptr);
                if (g.actor != nullptr)
                    g.client->m_AIActor = g.actor;
            }
        };
        // Every guard within 150 of the player, so all hundred are enabled.
        add(Role::Idle, kIdle, [](int i) { return Vector3(-110.0f, 0.0f, float(i) * 10.0f - 45.0f); });
        add(Role::Patrol, kPatrollers, [](int i) { return RoundCorner(i); });
        add(Role::Job, kJobs, [](int i) { return Vector3(float(i) * 10.0f - 45.0f, 0.0f, -110.0f); });
        add(Role::Search, kSearchers, [](int i) { return Vector3(110.0f, 0.0f, float(i) * 8.0f - 48.0f); });
        add(Role::Investigate, kInvestigators, [](int i) { return Vector3(float(i) * 8.0f - 60.0f, 0.0f, 110.0f); });
        add(Role::Fight, kFighters,
            [](int i)
            {
                const float a = kTwoPi * (float(i) + 0.5f) / float(kFighters);
                return Vector3(kFighterRing * std::cos(a), 0.0f, kFighterRing * std::sin(a));
            });
        for (const Guard& g : guards)
            if (g.actor == nullptr)
                return;
        // The player joins: every guard gets his record of him.
        manager->Update(0.0f);
        made = true;
        if (plain)
            return;
        for (Guard& g : guards)
            if (g.role == Role::Patrol)
            {
                char name[32];
                std::snprintf(name, sizeof(name), "mixround%02d", int(&g - guards.data()) - kIdle);
                utility::VariantTableParams params;
                params.Set("Path", utility::Variant::MakeString(name));
                made = made && g.actor->RunTask("TASK_PATROL", &params) != nullptr;
            }
            else if (g.role == Role::Job)
                made = made && g.actor->RunTask(demo::kDemoScriptJobTask, nullptr) != nullptr;
        KeepAtWork();
    }
    ~MixedLevel()
    {
        if (actors != nullptr)
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        if (player != nullptr)
            manager->RemovePlayer(&playerCharacter);
        playerCharacter.m_Node = nullptr;
        for (Guard& g : guards)
            if (g.client != nullptr)
                g.client->m_Node = nullptr;
        if (host != nullptr)
            if (TaskScriptScript* loader = TaskScriptScript::Get())
                loader->Unregister(host.get());
        firepointsafety::Clear();
        manager.get()->*testkit::LevelOf::Level() = nullptr;
        manager.reset();
        world.RemoveNode(&playerNode);
        for (Guard& g : guards)
            if (g.node != nullptr)
                world.RemoveNode(g.node.get());
    }

    // The fire point class of the ring: it leans out to the side to fire.
    bool LoadFirePointClass()
    {
        VScriptSave::Block rootBlock{VScriptSave::Block::Root{}};
        VScriptSave::Block* b = rootBlock.NewBlock("FirePoint", "Wall:WALL");
        VScriptSave::Key* fire = b->NewKey("TraceFireOffset");
        fire->AddFloat(2.0f);
        fire->AddFloat(15.0f);
        fire->AddFloat(0.0f);
        char* text = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&text, &size);
        if (fp == nullptr)
            return false;
        const bool written = rootBlock.Write(fp);
        std::fclose(fp);
        std::vector<uint8_t> image(text, text + size);
        std::free(text);
        if (!written)
            return false;
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "bench");
        auto* fpa = manager->GetComponent<FirePositionAnalyzer>();
        return block != nullptr && fpa != nullptr && fpa->LoadConfig(block);
    }

    // The grid of waypoints round the player, linked to their neighbours, and the ring of fire
    // points facing him, each linked to its nearest grid point and with a wall just ahead.
    bool LoadWayPoints()
    {
        namespace wc = waypointchunk;
        wc::Graph g;
        int grid[kGridSide][kGridSide];
        for (int x = 0; x < kGridSide; ++x)
            for (int z = 0; z < kGridSide; ++z)
            {
                grid[x][z] = g.Add(0, {-kGridHalf + kGridStep * float(x), 0.0f, -kGridHalf + kGridStep * float(z)});
                if (x > 0)
                    g.Both(grid[x - 1][z], grid[x][z]);
                if (z > 0)
                    g.Both(grid[x][z - 1], grid[x][z]);
            }
        for (int i = 0; i < kFirePoints; ++i)
        {
            const float a = kTwoPi * float(i) / float(kFirePoints);
            const Vector3 p(kFirePointRing * std::cos(a), 0.0f, kFirePointRing * std::sin(a));
            const Vector3 f(-std::cos(a), 0.0f, -std::sin(a));
            const int node = g.Add(0, {p.x, p.y, p.z});
            g.Both(node, grid[int((p.x + kGridHalf) / kGridStep + 0.5f)][int((p.z + kGridHalf) / kGridStep + 0.5f)]);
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

    bool LoadRounds()
    {
        const std::vector<uint8_t> rounds = PatrolRounds();
        auto* paths = manager->GetComponent<PathManager>();
        return paths != nullptr && paths->LoadStaticPathsFromBytes(rounds.data(), rounds.size());
    }

    // The searchers, investigators and fighters whose work has ended take it up again.
    void KeepAtWork()
    {
        if (plain)
            return;
        for (Guard& g : guards)
            switch (g.role)
            {
            case Role::Search:
                if (InternalTaskOf(g.actor) != INT_TASK_FIND_PLAYER)
                {
                    ++restarts;
                    Search(g.actor);
                }
                break;
            case Role::Investigate:
                if (InternalTaskOf(g.actor) != INT_TASK_INVESTIGATE_POINT)
                {
                    ++restarts;
                    Investigate(g);
                }
                break;
            case Role::Fight:
                if (InternalTaskOf(g.actor) != INT_TASK_SMART_FIGHT)
                {
                    ++restarts;
                    Fight(g.actor);
                }
                else if (const auto* task = dynamic_cast<const StateTask*>(g.actor->GetCurrentTask()))
                    g.statesSeen |= task->GetState() >= 0 && task->GetState() < 32 ? 1u << task->GetState() : 0u;
                break;
            default:
                break;
            }
    }

    // He has lost the player: he knows he missed him, and looks for him.
    void Search(Actor* a)
    {
        EnemyInformation* record = enemyinfo::LearnOfPlayer(a, player);
        if (record == nullptr)
            return;
        record->SetFlags(EnemyInformation::F_MISSED);
        a->SetCurrentEnemyRecord(record);
        a->RunTask("TASK_FIND_PLAYER", nullptr);
    }

    // He hears a sound 30 away, on the side of his post he is not on, and goes to see: his memory
    // keeps the sound and its place as the interesting point (the place he investigated last is
    // forgotten, so the new sound is not taken for it).
    void Investigate(Guard& g)
    {
        BaseMemory* memory = g.actor->GetMemory();
        if (memory == nullptr)
            return;
        const uint32_t investigated = memory->GetMemoryManager()->GetGameRegister(MEMORY_INVESTIGATED_POINT);
        const BaseMemory::ObjectQuery everything;
        if (memory->HasRegister(investigated))
            memory->Remove(investigated, &everything);
        const bool away = g.actor->GetPositionRef().x > g.home.x + 15.0f;
        BaseMemory::ObjectData sound;
        sound.m_Positions.PushBack(away ? g.home : g.home + Vector3(30.0f, 0.0f, 0.0f));
        memory->Store(MEMORY_SOUND, &sound, BaseMemory::STORE_SAME_MASK, 15.0f);
        memory->Store(MEMORY_INTERESTING_POINT, &sound, BaseMemory::STORE_SAME_MASK, 15.0f);
        g.actor->RunTask("TASK_INVESTIGATE_POINT", nullptr);
    }

    // He has the player in sight and knows where he is, as his senses would tell him, and fights.
    void Fight(Actor* a)
    {
        EnemyInformation* record = enemyinfo::LearnOfPlayer(a, player);
        if (record == nullptr)
            return;
        record->SetFlags(EnemyInformation::F_SEE | EnemyInformation::F_KNOW_POSITION);
        a->SetCurrentEnemyRecord(record);
        a->SetEnemy(player);
        a->RunTask(demo::kDemoSmartFightTask, nullptr);
    }

    // The AI frame: the manager's main step, the service thread's pass on this thread, the
    // manager's asynchronous step (the answers handed back, the actors' steps).
    void Frame()
    {
        time += kFrameStep;
        SetAITime(time);
        KeepAtWork();
        manager->Update(kFrameStep);
        thread->Process();
        manager->UpdateAsync(kFrameStep);
    }

    int Count(Role role, int32_t internalTask) const
    {
        int count = 0;
        for (const Guard& g : guards)
            count += g.role == role && InternalTaskOf(g.actor) == internalTask ? 1 : 0;
        return count;
    }
    // Those of the group at their work or just sent back to it.
    int AtWork(Role role, int32_t internalTask)
    {
        KeepAtWork();
        int count = 0;
        for (const Guard& g : guards)
            count += g.role == role && Holds(g.actor, internalTask) ? 1 : 0;
        return count;
    }
    // Fighters that have been in a fighting state, and those that have been at a fire point.
    int Fought() const
    {
        int count = 0;
        for (const Guard& g : guards)
            count += g.role == Role::Fight && (g.statesSeen & ~((1u << StateTask::STATE_IDLE) | (1u << StateTask::STATE_FAIL) |
                                                                (1u << StateTask::STATE_EXIT))) != 0
                         ? 1
                         : 0;
        return count;
    }
    int AtFirePoints() const
    {
        int count = 0;
        for (const Guard& g : guards)
            count += g.role == Role::Fight && (g.statesSeen & (1u << TaskSmartFight::STATE_FIRE_POINT)) != 0 ? 1 : 0;
        return count;
    }
    void ForgetStates()
    {
        for (Guard& g : guards)
            g.statesSeen = 0;
    }

    bool plain;
    bool made = false;
    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    testkit::WallWorld world;
    testkit::WallLevel level;
    std::unique_ptr<Manager> manager;
    ActorManager* actors = nullptr;
    ServiceThread* thread = nullptr;
    std::unique_ptr<ScriptManager> host;
    INode playerNode;
    BaseCombatActor playerCharacter;
    Player* player = nullptr;
    std::vector<Guard> guards;
    float time = 10.0f;
    uint64_t restarts = 0;
};

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// One frame by the clock and by the thread's processor time over 300 ms of frames, and the
// tasks' share of the same frames: the median of the frames' own shares, so a frame the machine
// took the core from in the middle weighs no more than any other.
struct FrameTimes
{
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    double taskShare = 0.0;
};

FrameTimes MeasureFrames(MixedLevel& level)
{
    using Clock = std::chrono::steady_clock;
    taskthinkclock::Reset();
    taskthinkclock::SwitchOn(true);
    std::vector<double> shares;
    shares.reserve(4096);
    const double cpuStart = ThreadSeconds();
    const auto start = Clock::now();
    auto now = start;
    do
    {
        const double tasksBefore = taskthinkclock::Seconds();
        const auto frameStart = now;
        level.Frame();
        now = Clock::now();
        const double frame = std::chrono::duration<double>(now - frameStart).count();
        if (frame > 0.0)
            shares.push_back((taskthinkclock::Seconds() - tasksBefore) / frame);
    } while (now - start < std::chrono::milliseconds(300));
    const double cpu = ThreadSeconds() - cpuStart;
    taskthinkclock::SwitchOn(false);
    taskthinkclock::Reset();
    const double passes = double(shares.size());
    FrameTimes t;
    t.seconds = passes > 0.0 ? std::chrono::duration<double>(now - start).count() / passes : 0.0;
    t.cpuSeconds = passes > 0.0 ? cpu / passes : 0.0;
    if (!shares.empty())
    {
        std::nth_element(shares.begin(), shares.begin() + std::ptrdiff_t(shares.size() / 2), shares.end());
        t.taskShare = shares[shares.size() / 2];
    }
    return t;
}

// Two seconds of frames: every guard has taken up his work.
constexpr int kWarmUpFrames = 60;

void MixedFrame(benchmark::State& state)
{
    // The reference first, on its own: the same level with every guard idle.
    FrameTimes reference;
    {
        MixedLevel plain(true);
        if (!plain.made)
        {
            state.SkipWithError("the reference level was not made");
            return;
        }
        for (int i = 0; i < kWarmUpFrames; ++i)
            plain.Frame();
        if (plain.actors->NumEnabledActors() != uint32_t(kGuards))
        {
            state.SkipWithError("not every guard of the reference is enabled");
            return;
        }
        reference = MeasureFrames(plain);
    }

    MixedLevel level(false);
    if (!level.made)
    {
        state.SkipWithError("the level or a guard's task was not made");
        return;
    }
    for (int i = 0; i < kWarmUpFrames; ++i)
        level.Frame();
    // What each group must be doing: a failure names the first group that is not at work.
    auto check = [&](const char* when) -> bool
    {
        static char message[160];
        auto fail = [&](const char* what, int count, int expected)
        {
            std::snprintf(message, sizeof(message), "%s: %s (%d of %d)", when, what, count, expected);
            state.SkipWithError(message);
            return false;
        };
        if (int(level.actors->NumEnabledActors()) != kGuards)
            return fail("not every guard is enabled", int(level.actors->NumEnabledActors()), kGuards);
        if (int n = level.Count(Role::Idle, INT_TASK_IDLE); n != kIdle)
            return fail("an idle guard does not run the idle task", n, kIdle);
        if (int n = level.Count(Role::Patrol, INT_TASK_PATROL); n != kPatrollers)
            return fail("a patroller does not patrol", n, kPatrollers);
        if (int n = level.Count(Role::Job, INT_TASK_SCRIPT); n != kJobs)
            return fail("a job guard does not run the script job", n, kJobs);
        if (int n = level.AtWork(Role::Search, INT_TASK_FIND_PLAYER); n != kSearchers)
            return fail("a searcher does not search", n, kSearchers);
        if (int n = level.AtWork(Role::Investigate, INT_TASK_INVESTIGATE_POINT); n != kInvestigators)
            return fail("an investigator does not investigate", n, kInvestigators);
        if (int n = level.AtWork(Role::Fight, INT_TASK_SMART_FIGHT); n != kFighters)
            return fail("a fighter does not fight", n, kFighters);
        if (int n = level.Fought(); n != kFighters)
            return fail("a fighter never reached a fighting state", n, kFighters);
        if (int n = level.AtFirePoints(); n < kFighters / 5)
            return fail("the fire-point workers sent too few fighters to fire points", n, kFighters);
        return true;
    };
    if (!check("after two seconds"))
        return;
    level.ForgetStates();
    const uint64_t warmUpRestarts = level.restarts;
    for (auto _ : state)
        level.Frame();
    const FrameTimes times = MeasureFrames(level);
    if (!check("at the end"))
        return;
    state.counters["ms"] = times.cpuSeconds * 1000.0;
    state.counters["wall_ms"] = times.seconds * 1000.0;
    vbench::ReportGoal(state, "budget", times.cpuSeconds / kBudgetSeconds, vbench::Goal::AtMost, 1.0);
    state.counters["tasks"] = times.taskShare;
    state.counters["ratio"] = reference.cpuSeconds > 0.0 ? times.cpuSeconds / reference.cpuSeconds : 0.0;
    state.counters["ref_ms"] = reference.cpuSeconds * 1000.0;
    state.counters["tasks_ref"] = reference.taskShare;
    state.counters["fighting"] = double(level.Count(Role::Fight, INT_TASK_SMART_FIGHT));
    state.counters["fire_points"] = double(level.AtFirePoints());
    state.counters["searching"] = double(level.Count(Role::Search, INT_TASK_FIND_PLAYER));
    state.counters["investigating"] = double(level.Count(Role::Investigate, INT_TASK_INVESTIGATE_POINT));
    state.counters["patrolling"] = double(level.Count(Role::Patrol, INT_TASK_PATROL));
    state.counters["jobs"] = double(level.Count(Role::Job, INT_TASK_SCRIPT));
    state.counters["restarts"] = double(level.restarts - warmUpRestarts);
    state.SetItemsProcessed(state.iterations() * kGuards);
}

} // namespace

BENCHMARK(MixedFrame)->Unit(benchmark::kMicrosecond);
