// The patrol task on real guards of a started level AI: its parameters and their refusals, the
// order, the far rule of the state choice, a commander and his follower, anchors passed on the
// way, the phrases and the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/routine/AI_TaskPatrol.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
// After the fixture: its own test namespace comes with it.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace ac = anchorchunk;
using utility::Variant;

struct NpcAccess : Actor
{
    static void Face(Actor* actor, const Vector3& direction)
    {
        actor->*(&NpcAccess::m_Direction) = direction;
    }
    static void Pose(Actor* actor, uint8_t standType) { (actor->*(&NpcAccess::m_BaseActorState)).StandType = standType; }
    static void Gait(Actor* actor, uint8_t gait) { (actor->*(&NpcAccess::m_BaseActorState)).Gait = gait; }
    static void SetState(Actor* actor, uint16_t bits) { (actor->*(&NpcAccess::m_BaseActorState)).StateWord |= bits; }
    static void Attend(Actor* actor, int32_t level, uint32_t source)
    {
        actor->SetAttentionLevel(level);
        actor->*(&NpcAccess::m_AttentionSource) = source;
    }
};

class PatrolTaskTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        SeedRand(1);
        m_Declaration = TaskDeclaration::New();
        m_Declaration->m_Name.Assign("TASK_PATROL");
        m_Declaration->m_InternalTask = INT_TASK_PATROL;
        m_Declaration->m_Flags = TaskDeclaration::F_ROOT;
        m_Declaration->m_TaskReg = m_Guards[0]->FindTask("TASK_PATROL");
        m_Declaration->m_CreateTaskProc = &NewTaskPatrol;
        // The yard: waypoints 20 apart from -100 to 100, each linked to its neighbours.
        waypointchunk::Graph g = waypointchunk::Graph::Grid(11, 20.0f, 9.0f);
        test::MemoryLoad body(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
        // The closed round "patrol", and two open ways: "lane" 120 long and "step" 30 long.
        pathchunk::Chunk paths;
        paths.points = {{0, 0, 0}, {40, 0, 0}, {40, 0, 40}, {0, 0, 40}, {-60, 0, -60}, {-60, 0, 60}, {-30, 0, 0},
                        {0, 0, 0}};
        paths.paths = {{"patrol", 0, 4, 1}, {"lane", 4, 2, 0}, {"step", 6, 2, 0}};
        const std::vector<uint8_t> bytes = paths.Body();
        ASSERT_TRUE(m_Manager->GetComponent<PathManager>()->LoadStaticPathsFromBytes(bytes.data(), bytes.size()));
        for (Actor* guard : m_Guards)
        {
            guard->GetTaskSchedule()->Clear();
            testkit::ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, -1);
            NpcAccess::Face(guard, {0.0f, 0.0f, 1.0f});
        }
    }
    void TearDown() override
    {
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        TaskDeclaration::Destroy(m_Declaration);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // A patrol made by its creation procedure, its parameters read, and made current; null when
    // the start is refused.
    TaskPatrol* Start(Actor* guard, const utility::VariantTableParams& params)
    {
        IBaseTaskData* made = NewTaskPatrol(guard, m_Declaration);
        if (guard->PushTask(made, &params) == nullptr)
            return nullptr;
        guard->PostStep();
        return dynamic_cast<TaskPatrol*>(guard->GetCurrentTask());
    }
    static utility::VariantTableParams Params(const std::map<std::string, Variant>& values)
    {
        utility::VariantTableParams params;
        for (const auto& [name, value] : values)
            params.Set(name.c_str(), value);
        return params;
    }
    static Variant Text(const char* text) { return Variant::MakeString(text); }
    static Variant Bool(bool value) { return Variant::MakeBool(value); }
    static Variant Vec(float x, float y, float z) { return Variant::MakeVector3(Vector3(x, y, z)); }
    void Step(float seconds) { SetAITime(GetAITime() + seconds); }

    TaskDeclaration* m_Declaration = nullptr;
    bool m_OwnLoadBuffer = false;
};

TEST_F(PatrolTaskTest, ParametersSetTheFlagsTheCommanderAndTheOrderOrRefuseTheStart)
{
    // guard_b commands from the origin, facing +z.
    Start(m_Guards[1], Params({{"Path", Text("patrol")}}));
    struct Case
    {
        const char* what;
        std::map<std::string, Variant> params;
        bool starts;
        std::function<void(TaskPatrol*)> check;
        const char* logged;
    };
    const Case cases[] = {
        {"an unknown path", {{"Path", Text("nowhere")}}, false, nullptr, "Warning: there are no paths with name nowhere"},
        {"an unknown commander", {{"Path", Text("patrol")}, {"Follow", Text("NONE")}}, false, nullptr,
         "WARNING: There is no ai actor with unique id <NONE>"},
        {"alone: phrases on, order ahead, no commander",
         {{"Path", Text("patrol")}, {"Order", Vec(5, 0, 5)}},
         true,
         [](TaskPatrol* t)
         {
             EXPECT_EQ(t->GetFlags(), uint32_t(TaskPatrol::F_PHRASES | TaskPatrol::F_ORDER_GIVEN));
             EXPECT_EQ(t->GetCommander(), nullptr);
             EXPECT_EQ(t->GetOrder(), Vector3(0, 0, 1)); // "Order" needs a commander
             ASSERT_NE(t->GetPatrolPath(), nullptr);
             EXPECT_TRUE(t->GetPatrolPath()->IsLooped());
             EXPECT_EQ(t->GetState(), StateTask::STATE_IDLE);
         },
         nullptr},
        {"the order where he stands, seen from the commander",
         {{"Path", Text("patrol")}, {"Follow", Text("GRD1")}, {"LevelLocation", Bool(true)}, {"$Position", Vec(3, 0, 4)}},
         true,
         [this](TaskPatrol* t)
         {
             EXPECT_EQ(t->GetCommander(), m_Guards[1]);
             EXPECT_EQ(t->GetOrder(), Vector3(3, 0, 4));
         },
         nullptr},
        {"an order given with a commander",
         {{"Path", Text("patrol")}, {"Follow", Text("GRD1")}, {"Order", Vec(-2, 0, -6)}},
         true,
         [](TaskPatrol* t) { EXPECT_EQ(t->GetOrder(), Vector3(-2, 0, -6)); },
         nullptr},
        {"the switches",
         {{"Path", Text("patrol")},
          {"Patrol sounds", Bool(false)},
          {"Relax attention", Bool(true)},
          {"Use walk", Bool(true)},
          {"Chain", Bool(true)},
          {"Can use anchors", Bool(true)},
          {"Limited follow", Bool(true)},
          {"Use custom walk", Bool(false)},
          {"Wait pause", Variant::MakeFloat(2.5f)}},
         true,
         [](TaskPatrol* t)
         {
             EXPECT_EQ(t->GetFlags(), uint32_t(TaskPatrol::F_RELAX_ATTENTION | TaskPatrol::F_USE_WALK | TaskPatrol::F_CHAIN |
                                               TaskPatrol::F_CAN_USE_ANCHORS | TaskPatrol::F_LIMITED_FOLLOW |
                                               TaskPatrol::F_ORDER_GIVEN));
             EXPECT_EQ(t->GetWaitPause(), 2.5f);
             EXPECT_EQ(t->GetDefaultAttention(), 0);
         },
         nullptr},
        {"an order that is no point is not taken",
         {{"Path", Text("patrol")}, {"Follow", Text("GRD1")}, {"Order", Vec(std::nanf(""), 0, 1)}},
         true,
         [](TaskPatrol* t) { EXPECT_EQ(t->GetOrder(), Vector3(0, 0, 1)); },
         nullptr},
        {"he is not his own commander", {{"Path", Text("patrol")}, {"Follow", Text("GRD0")}}, true,
         [](TaskPatrol* t) { EXPECT_EQ(t->GetCommander(), nullptr); }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log->Clear();
        m_Guards[0]->GetTaskSchedule()->Clear();
        TaskPatrol* task = Start(m_Guards[0], Params(c.params));
        ASSERT_EQ(task != nullptr, c.starts);
        if (c.check)
            c.check(task);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(Logged(c.logged)) << c.logged;
        }
    }

    // A null path is reported and leaves the patrol without one; the parameters read back.
    m_Guards[0]->GetTaskSchedule()->Clear();
    TaskPatrol* task = Start(m_Guards[0], Params({{"Path", Text("patrol")}, {"Follow", Text("GRD1")}}));
    ASSERT_NE(task, nullptr);
    Variant out;
    task->GetParam(&out, "COMMANDER");
    EXPECT_EQ(out.GetPointer(), static_cast<void*>(m_Guards[1]));
    task->GetParam(&out, "order");
    EXPECT_EQ(out.GetVector3(), Vector3(0, 0, 1));
    const Variant none = Variant::MakePointer(Variant::VARIANT_TYPE_IPATH, nullptr);
    task->SetParam("Path", &none);
    EXPECT_TRUE(Logged("ERROR: Bad patrol path for actor guard_a"));
    EXPECT_EQ(task->GetPatrolPath(), nullptr);
    task->GetParam(&out, "Path");
    EXPECT_EQ(out.GetPointer(), nullptr);
}

TEST_F(PatrolTaskTest, WithoutAnOrderTheFollowerTakesHisPlaceFromWhereBothStarted)
{
    // The commander starts at the origin facing +z; the follower's patrol, given its commander
    // but no parameters, starts at (3, 0, 4).
    Start(m_Guards[1], Params({{"Path", Text("patrol")}}));
    Actor* follower = m_Guards[0];
    testkit::ActorAccess::Place(follower, {3, 0, 4}, -1);
    IBaseTaskData* made = NewTaskPatrol(follower, m_Declaration);
    const Variant commander = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, m_Guards[1]);
    const Variant path = Variant::MakePointer(Variant::VARIANT_TYPE_IPATH,
                                              m_Manager->GetComponent<PathManager>()->CreateStaticPath("patrol"));
    static_cast<TaskPatrol*>(made)->SetParam("Commander", &commander);
    static_cast<TaskPatrol*>(made)->SetParam("Path", &path);
    ASSERT_EQ(follower->PushTask(made, nullptr), made);
    follower->PostStep();
    TaskPatrol* task = TaskPatrol::CurrentOf(follower);
    ASSERT_EQ(task, made);
    ASSERT_TRUE(task->HasOrder());
    EXPECT_NEAR(task->GetOrder().x, 3.0f, 1e-4f);
    EXPECT_NEAR(task->GetOrder().z, 4.0f, 1e-4f);

    // Default while the guard is watchful by his task's own default attention only.
    struct Attention
    {
        int32_t level;
        uint32_t source;
        bool isDefault;
    };
    const Attention attentions[] = {{BaseNPC::ATTENTION_GUARDER, SOURCE_TASK, true},
                                    {BaseNPC::ATTENTION_GUARDER, SOURCE_UNKNOWN, false},
                                    {BaseNPC::ATTENTION_ALARM, SOURCE_TASK, false}};
    for (const Attention& a : attentions)
    {
        NpcAccess::Attend(follower, a.level, a.source);
        EXPECT_EQ(task->IsDefault(), a.isDefault) << a.level << " " << a.source;
    }
}

TEST_F(PatrolTaskTest, AlonePatrollingGuardWalksThePathAndArrivesAtItWhenFarFromIt)
{
    Actor* guard = m_Guards[0];
    TaskPatrol* task = Start(guard, Params({{"Path", Text("patrol")}}));
    ASSERT_NE(task, nullptr);
    // At a corner of the round: he walks it at once, on the NPC's path and the path task's.
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.0f), TaskPatrol::STATE_PATROL_PATH);
    task->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    EXPECT_EQ(guard->GetStatus().pPath, task->GetPatrolPath());
    EXPECT_EQ(task->GetPath(), task->GetPatrolPath());
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WALK);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
    // The end of a walk starts the round again from where he is.
    task->OnStateMoveEnd(TaskPatrol::STATE_PATROL_PATH);
    EXPECT_EQ(task->GetState(), TaskPatrol::STATE_PATROL_PATH);

    // Taken far off the round he stops, and arrives back at its nearest point, walking a short way
    // and running a long one.
    testkit::ActorAccess::Place(guard, {-90.0f, 0.0f, -90.0f}, -1);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 1.0f), StateTask::STATE_IDLE);
    task->SetState(StateTask::STATE_IDLE, true);
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 1.0f), TaskPatrol::STATE_ARRIVE);
    task->SetState(TaskPatrol::STATE_ARRIVE, true);
    ASSERT_EQ(task->GetState(), TaskPatrol::STATE_ARRIVE);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_ARRIVE, 100.0f), TaskPatrol::STATE_ARRIVE);
    struct Arrival
    {
        const char* path;
        uint32_t move;
    };
    // The way 120 long is run, the one 30 long walked.
    const Arrival arrivals[] = {{"lane", BaseNPC::MOVE_POLICY_RUN}, {"step", BaseNPC::MOVE_POLICY_WALK}};
    for (const Arrival& a : arrivals)
    {
        SCOPED_TRACE(a.path);
        IPath* path = m_Manager->GetComponent<PathManager>()->CreateStaticPath(a.path);
        ASSERT_NE(path, nullptr);
        task->SetPath(path);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), a.move);
        EXPECT_EQ(task->GetArrivePath(), path);
    }
    // Arrived: idle, the round's place moved next to him.
    task->OnStateMoveEnd(TaskPatrol::STATE_ARRIVE);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_EQ(task->GetArrivePath(), nullptr);
    // No path to arrive with: a wait, and the back-off holds the choice for 5 s.
    task->SetState(TaskPatrol::STATE_ARRIVE, true);
    task->SetPath(nullptr);
    EXPECT_EQ(task->GetState(), TaskPatrol::STATE_WAIT);
    EXPECT_TRUE(task->GetBackOffTimer().IsActive());
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_WAIT, 100.0f), TaskPatrol::STATE_WAIT);
    Step(5.1f);
    task->UpdateState(TaskPatrol::STATE_WAIT, 5.1f);
    EXPECT_FALSE(task->GetBackOffTimer().IsActive());
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_WAIT, 5.0f), TaskPatrol::STATE_WAIT) << "the 5 s pause, not over";
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_WAIT, 5.1f), StateTask::STATE_IDLE);
    // A look-around is asked by name and lasts 3 s.
    task->ChangeState("state_look_around", 0.0f);
    EXPECT_EQ(task->GetState(), TaskPatrol::STATE_LOOK_AROUND);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_READY_TO_FIRE);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_LOOK_AROUND, 3.0f), TaskPatrol::STATE_LOOK_AROUND);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_LOOK_AROUND, 3.1f), StateTask::STATE_IDLE);
}

TEST_F(PatrolTaskTest, TheFarRuleAndTheFollowersChoiceFromIdle)
{
    Actor* commander = m_Guards[1];
    Actor* follower = m_Guards[0];
    Start(commander, Params({{"Path", Text("patrol")}}));
    TaskPatrol* task = Start(follower, Params({{"Path", Text("patrol")}, {"Follow", Text("GRD1")}, {"Order", Vec(0, 0, -10)}}));
    ASSERT_NE(task, nullptr);
    // The follow point: ten behind the commander, who faces +z at the origin.
    const Vector3 follow = task->GetFollowPoint();
    EXPECT_NEAR(follow.x, 0.0f, 1e-4f);
    EXPECT_NEAR(follow.z, -10.0f, 1e-4f);

    struct Far
    {
        const char* what;
        Vector3 point;
        bool commanderTest;
        int32_t followerRoom;
        bool far;
    };
    // The follower stands at the origin; the commander is outdoors (-1).
    const Far fars[] = {
        {"9.9 along the path", {9.9f, 0, 0}, false, -1, false},
        {"beyond 100 in three dimensions", {0, 0, 100.1f}, true, -1, true},
        {"99 with the commander test", {99, 0, 0}, true, -1, false},
        {"heights 29.9 apart: the flat 8", {8, 29.9f, 0}, false, -1, false},
        {"heights 30 apart: the full 31", {8, 30.0f, 0}, false, -1, true},
        {"24 across the border of the outdoors", {24, 0, 0}, true, 3, true},
        {"26 across the border of the outdoors", {26, 0, 0}, true, 3, false},
    };
    for (const Far& c : fars)
    {
        SCOPED_TRACE(c.what);
        testkit::ActorAccess::Place(follower, {0, 0, 0}, c.followerRoom);
        EXPECT_EQ(task->IsFar(c.point, c.commanderTest), c.far);
    }

    struct Choice
    {
        const char* what;
        Vector3 at;
        bool chain;
        int32_t next;
    };
    const Choice choices[] = {
        {"150 from the commander", {0, 0, -150}, false, TaskPatrol::STATE_ARRIVE},
        {"150 from the commander, chained", {0, 0, -150}, true, TaskPatrol::STATE_ARRIVE},
        {"14 behind him", {0, 0, -14}, false, TaskPatrol::STATE_FOLLOW_COMMANDER},
        {"14 behind him, chained", {0, 0, -14}, true, TaskPatrol::STATE_PATROL_PATH},
        // 16 ahead of him: far (over 15), the follow point 26 away is farther than twice 16 is not.
        {"16 ahead of him", {0, 0, 16}, false, TaskPatrol::STATE_FOLLOW_COMMANDER},
        {"16 ahead of him, chained", {0, 0, 16}, true, TaskPatrol::STATE_ARRIVE},
    };
    for (const Choice& c : choices)
    {
        SCOPED_TRACE(c.what);
        testkit::ActorAccess::Place(follower, c.at, -1);
        m_Guards[0]->GetTaskSchedule()->Clear();
        task = Start(follower, Params({{"Path", Text("patrol")}, {"Follow", Text("GRD1")}, {"Order", Vec(0, 0, -10)},
                                       {"Chain", Bool(c.chain)}}));
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.5f), c.next);
    }
    // Chained and 8 ahead of the commander, his place 18 behind: he waits while the commander
    // stands still, whether upright or crouched, and walks on while the commander walks.
    testkit::ActorAccess::Place(follower, {0, 0, 8}, -1);
    NpcAccess::Pose(commander, 0);
    NpcAccess::Gait(commander, BaseNPC::GAIT_STANDING);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 0.5f), TaskPatrol::STATE_WAIT);
    NpcAccess::Pose(commander, 1);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 0.5f), TaskPatrol::STATE_WAIT);
    NpcAccess::Gait(commander, BaseNPC::GAIT_WALKING);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 0.5f), TaskPatrol::STATE_PATROL_PATH);
    NpcAccess::Pose(commander, 0);

    // Following, he stays while his place is near, and stops when it is far.
    testkit::ActorAccess::Place(follower, {0, 0, -14}, -1);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_FOLLOW_COMMANDER, 0.5f), TaskPatrol::STATE_FOLLOW_COMMANDER);
    testkit::ActorAccess::Place(follower, {0, 0, -150}, -1);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_FOLLOW_COMMANDER, 0.5f), StateTask::STATE_IDLE);
    // A chained follower waits only while his commander is not ready; a commander on his round is not.
    TaskPatrol* lead = TaskPatrol::CurrentOf(commander);
    ASSERT_NE(lead, nullptr);
    lead->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_WAIT, 1.0f), StateTask::STATE_IDLE);
    lead->SetState(StateTask::STATE_IDLE, true);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_WAIT, 1.0f), TaskPatrol::STATE_WAIT);
    // A commander without tasks is no commander either.
    commander->GetTaskSchedule()->Clear();
    EXPECT_FALSE(task->IsCommanderValid());
    Start(commander, Params({{"Path", Text("patrol")}}));
    EXPECT_TRUE(task->IsCommanderValid());
    // A commander who is dead is no commander: the follower patrols on his own.
    testkit::ActorAccess::Place(follower, {0, 0, -14}, -1);
    testkit::ActorAccess::Kill(commander);
    EXPECT_FALSE(task->IsCommanderValid());
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.5f), TaskPatrol::STATE_ARRIVE);
}

TEST_F(PatrolTaskTest, AFollowerMakesHisCommanderWaitAtMostOnceASecondAndLetsHimGoOnArrival)
{
    Actor* commander = m_Guards[1];
    Actor* follower = m_Guards[0];
    TaskPatrol* lead = Start(commander, Params({{"Path", Text("patrol")}}));
    testkit::ActorAccess::Place(follower, {0, 0, -60}, -1);
    TaskPatrol* task = Start(follower, Params({{"Path", Text("patrol")}, {"Follow", Text("GRD1")}, {"Order", Vec(0, 0, -10)}}));
    ASSERT_NE(lead, nullptr);
    ASSERT_NE(task, nullptr);
    lead->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    ASSERT_TRUE(follower->HasSameCurrentTask(commander));

    // The follower's wait stops a commander on his round, but not twice within a second.
    struct Wait
    {
        float after;
        int32_t commanderState;
    };
    const Wait waits[] = {{0.0f, TaskPatrol::STATE_WAIT},
                          {0.5f, TaskPatrol::STATE_PATROL_PATH},
                          {0.4f, TaskPatrol::STATE_PATROL_PATH},
                          {0.2f, TaskPatrol::STATE_WAIT}};
    for (const Wait& w : waits)
    {
        SCOPED_TRACE(w.after);
        Step(w.after);
        lead->SetState(TaskPatrol::STATE_PATROL_PATH, true);
        task->SetState(TaskPatrol::STATE_WAIT, true);
        EXPECT_EQ(lead->GetState(), w.commanderState);
    }
    // A commander waiting for him is ready: the next wait does not ask again.
    Step(2.0f);
    task->SetState(TaskPatrol::STATE_WAIT, true);
    EXPECT_EQ(lead->GetState(), TaskPatrol::STATE_WAIT);
    EXPECT_TRUE(task->IsCommanderReady());

    // Lagging more than 20 behind his place while arriving, he asks at every step; the commander
    // stops once a second.
    lead->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    task->SetState(TaskPatrol::STATE_ARRIVE, true);
    ASSERT_EQ(task->GetState(), TaskPatrol::STATE_ARRIVE);
    std::vector<float> stops;
    const float start = GetAITime();
    for (int i = 0; i < 35; ++i)
    {
        Step(0.1f);
        task->UpdateState(TaskPatrol::STATE_ARRIVE, 0.0f);
        if (lead->GetState() == TaskPatrol::STATE_WAIT)
        {
            stops.push_back(GetAITime() - start);
            lead->SetState(TaskPatrol::STATE_PATROL_PATH, true);
        }
    }
    // Asked from the first step on for 3.5 s: stops at the start and then a little over a second
    // apart.
    ASSERT_GE(stops.size(), 3u);
    EXPECT_LE(stops.size(), 4u);
    EXPECT_LT(stops[0], 0.15f);
    for (size_t i = 1; i < stops.size(); ++i)
    {
        EXPECT_GT(stops[i] - stops[i - 1], 1.0f);
        EXPECT_LT(stops[i] - stops[i - 1], 1.25f);
    }

    // Arrived, the follower lets the waiting commander go back to his choice.
    lead->OnFollowerMessage(TaskPatrol::ASK_WAIT);
    Step(1.1f);
    lead->OnFollowerMessage(TaskPatrol::ASK_WAIT);
    ASSERT_EQ(lead->GetState(), TaskPatrol::STATE_WAIT);
    task->OnStateMoveEnd(TaskPatrol::STATE_ARRIVE);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_EQ(lead->GetState(), StateTask::STATE_IDLE);

    // Neither steps aside for the other while they patrol together; a stranger may ask both.
    EXPECT_FALSE(task->CanGoAside(commander));
    EXPECT_FALSE(lead->CanGoAside(follower));
    EXPECT_TRUE(lead->CanGoAside(m_Guards[2]));
    task->SetState(TaskPatrol::STATE_FOLLOW_COMMANDER, true);
    EXPECT_FALSE(task->CanGoAside(m_Guards[2]));

    // A commander who leaves the level is forgotten.
    m_Manager->RemoveActor(commander->GetClientActor());
    m_Guards[1] = nullptr;
    EXPECT_EQ(task->GetCommander(), nullptr);
}

TEST_F(PatrolTaskTest, AnAnchorPassedOnTheWayIsUsedAndNotTakenAgainWithinTwentySeconds)
{
    AnchorManager& anchors = *m_Manager->GetComponent<AnchorManager>();
    if (anchors.GetNumAnchorClasses() == 0)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        test::LoadedTree tree(root);
        ASSERT_TRUE(anchors.LoadConfig(tree.block));
    }
    ac::Buffer b;
    // The bench's execute, notify and use times, then the window's use time.
    b.floats = {2.0f, 1.0f, 8.0f, 5.0f};
    b.ints = {0};
    ac::Record window{ac::Code("WNDW"), ac::Code("WN01")};
    window.stringIndex = b.AddString("look_out");
    b.AddString("left"); // the side he looks out to
    window.floatIndex = 3;
    window.position = {4.0f, 0.0f, 0.0f};
    ac::Record bench{ac::Code("BNCH"), ac::Code("BN01")};
    bench.position = {2.0f, 0.0f, 0.0f};
    bench.stringIndex = b.AddString("Scripts\\AI\\bench.lua");
    b.anchors = {window, bench};
    const std::vector<uint8_t> bytes = ac::Data(b);
    ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));
    // As the level's data load does: the anchors join the spatial index the search goes through.
    ASSERT_TRUE(anchors.InsertAnchorsIntoSpace());

    Actor* guard = m_Guards[0];
    TaskPatrol* task = Start(guard, Params({{"Path", Text("patrol")}, {"Can use anchors", Bool(true)}}));
    ASSERT_NE(task, nullptr);
    // The bench is for the idle guards: only the window is his.
    Anchor* found = task->FindAnchor();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetId(), ac::Code("WN01"));
    task->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 0.5f), TaskPatrol::STATE_USE_ANCHOR);
    task->SetState(TaskPatrol::STATE_USE_ANCHOR, true);
    EXPECT_EQ(task->GetLastAnchor(), found);
    task->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    // Left now: skipped for 20 s, then his again.
    for (float t : {1.0f, 10.0f, 8.9f})
    {
        Step(t);
        task->UpdateState(TaskPatrol::STATE_PATROL_PATH, 0.0f);
        EXPECT_EQ(task->FindAnchor(), nullptr);
        EXPECT_EQ(task->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 0.5f), TaskPatrol::STATE_PATROL_PATH);
    }
    Step(0.2f);
    task->UpdateState(TaskPatrol::STATE_PATROL_PATH, 0.0f);
    EXPECT_EQ(task->GetLastAnchor(), nullptr);
    EXPECT_EQ(task->FindAnchor(), found);

    // A second patrol guard beside him passes the window while he looks out of it: it is no
    // anchor of his, until the first has left it.
    task->SetState(TaskPatrol::STATE_USE_ANCHOR, true);
    ASSERT_TRUE(found->IsBinded());
    Actor* other = m_Guards[1];
    testkit::ActorAccess::Place(other, {3.0f, 0.0f, 0.0f}, -1);
    ::Vesk::test::LogLines log;
    TaskPatrol* second = Start(other, Params({{"Path", Text("patrol")}, {"Can use anchors", Bool(true)}}));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FindAnchor(), nullptr) << "the window is held";
    second->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    EXPECT_EQ(second->SelectNextState(TaskPatrol::STATE_PATROL_PATH, 0.5f), TaskPatrol::STATE_PATROL_PATH);
    task->SetState(TaskPatrol::STATE_PATROL_PATH, true);
    EXPECT_FALSE(found->IsBinded());
    EXPECT_EQ(second->FindAnchor(), found);
    second->SetState(TaskPatrol::STATE_USE_ANCHOR, true);
    EXPECT_TRUE(found->IsBinded());
    EXPECT_FALSE(log.Contains("is held by another user"));
}

TEST_F(PatrolTaskTest, PhrasesComeEveryFourToFourteenSecondsUnlessSwitchedOff)
{
    Actor* guard = m_Guards[0];
    for (uint32_t n = 1; n <= 40; ++n)
    {
        // Seeds far apart, so that the intervals spread over their whole range.
        const uint32_t seed = n * 7919u + 12345u;
        SCOPED_TRACE(seed);
        SeedRand(seed);
        guard->GetTaskSchedule()->Clear();
        TaskPatrol* task = Start(guard, Params({{"Path", Text("patrol")}}));
        ASSERT_NE(task, nullptr);
        EXPECT_GE(task->GetPhraseInterval(), 7.0f);
        EXPECT_LE(task->GetPhraseInterval(), 11.0f);
        for (int i = 0; i < 3; ++i)
        {
            task->UpdateState(TaskPatrol::STATE_PATROL_PATH, 0.0f);
            ASSERT_TRUE(task->GetPhraseTimer().IsActive());
            EXPECT_GE(task->GetPhraseTimer().GetLimit(), 4.0f);
            EXPECT_LE(task->GetPhraseTimer().GetLimit(), 14.0f);
            Step(task->GetPhraseTimer().GetLimit() + 0.01f);
        }
    }
    guard->GetTaskSchedule()->Clear();
    TaskPatrol* mute = Start(guard, Params({{"Path", Text("patrol")}, {"Patrol sounds", Bool(false)}}));
    ASSERT_NE(mute, nullptr);
    for (int i = 0; i < 100; ++i)
    {
        Step(1.0f);
        mute->UpdateState(TaskPatrol::STATE_PATROL_PATH, 0.0f);
    }
    EXPECT_FALSE(mute->GetPhraseTimer().IsActive());
    EXPECT_EQ(mute->GetPhraseVoice(), -1);
}

TEST_F(PatrolTaskTest, TheRecordLoadsBackEqualAndRefusesBrokenOnes)
{
    Actor* commander = m_Guards[1];
    Actor* guard = m_Guards[0];
    Start(commander, Params({{"Path", Text("patrol")}}));
    testkit::ActorAccess::Place(guard, {0, 0, -60}, -1);
    TaskPatrol* task = Start(guard, Params({{"Path", Text("patrol")},
                                            {"Follow", Text("GRD1")},
                                            {"Order", Vec(2, 0, -8)},
                                            {"Chain", Bool(true)},
                                            {"Wait pause", Variant::MakeFloat(3.0f)}}));
    ASSERT_NE(task, nullptr);
    task->SetState(TaskPatrol::STATE_WAIT, true);
    Step(1.0f);
    task->UpdateState(TaskPatrol::STATE_WAIT, 1.0f);

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    test::SerialSave schedule;
    ASSERT_TRUE(guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), guard));
    ::Vesk::test::WriteFuzzSeed("ai_patrol_records", "00-following-patrol", schedule.bytes);
    test::SerialSave lone;
    ASSERT_TRUE(commander->GetTaskSchedule()->Save(&lone, m_Manager.get(), commander));
    ::Vesk::test::WriteFuzzSeed("ai_patrol_records", "01-lone-patrol", lone.bytes);

    auto LoadInto = [&](const std::vector<uint8_t>& bytes) -> std::unique_ptr<TaskPatrol, void (*)(TaskPatrol*)>
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        std::unique_ptr<TaskPatrol, void (*)(TaskPatrol*)> fresh(static_cast<TaskPatrol*>(NewTaskPatrol(guard, m_Declaration)),
                                                                [](TaskPatrol* t) { t->DeleteThis(); });
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            fresh.reset();
        return fresh;
    };
    auto loaded = LoadInto(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetFlags(), task->GetFlags());
    EXPECT_EQ(loaded->GetState(), TaskPatrol::STATE_WAIT);
    EXPECT_EQ(loaded->GetCommander(), commander);
    EXPECT_EQ(loaded->GetOrder(), Vector3(2, 0, -8));
    EXPECT_EQ(loaded->GetWaitPause(), 3.0f);
    ASSERT_NE(loaded->GetPatrolPath(), nullptr);
    EXPECT_TRUE(loaded->GetPatrolPath()->IsLooped());
    EXPECT_EQ(loaded->GetPhraseVoice(), -1);
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    loaded.reset();

    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
    // An order that is no point is refused.
    std::vector<uint8_t> broken = save.bytes;
    const float order[] = {2.0f, 0.0f, -8.0f};
    uint8_t pattern[sizeof(order)];
    std::memcpy(pattern, order, sizeof(order));
    const auto at = std::search(broken.rbegin(), broken.rend(), std::rbegin(pattern), std::rend(pattern));
    ASSERT_NE(at, broken.rend());
    const size_t z = size_t(broken.rend() - at) - 4; // the vector's z
    const float nan = std::nanf("");
    std::memcpy(&broken[z], &nan, sizeof(nan));
    EXPECT_EQ(LoadInto(broken), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
