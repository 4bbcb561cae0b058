// The follow-actor task on guards of a started level AI: the choice of state by distance, order,
// rooms and the way to the target (the limits 40 and 26 of the default order), the gait tests,
// standing idle on request, waiting for a path thought too long, the failures, and the record.
#include <gtest/gtest.h>

#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/routine/AI_TaskFollowActor.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "support/FuzzSeeds.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::ActorAccess;
using testkit::LastAnimationCommand;
using utility::Variant;
using Task = TaskFollowActor;

// Naming the protected members through a derived struct yields ordinary member pointers, which
// work on any Player. No PlayerAccess object is ever created, so the struct must not gain fields
// or virtual methods of its own.
struct PlayerAccess : Player
{
    static void Place(Player* player, const Vector3& at) { player->*(&PlayerAccess::m_Position) = at; }
    static void Stance(Player* player, uint8_t stance) { player->*(&PlayerAccess::m_Stance) = stance; }
};

// What a leader's character mirrors: its gait and its stand type.
struct LeaderAccess : Actor
{
    // The outer parentheses are needed: a plain dot binds tighter than the member pointer
    // operator. Only the mirrored state is written, so a task sees the pose when it reads that
    // state and no movement code has to run.
    static void Pose(Actor* actor, uint8_t gait, uint8_t standType)
    {
        (actor->*(&LeaderAccess::m_BaseActorState)).Gait = gait;
        (actor->*(&LeaderAccess::m_BaseActorState)).StandType = standType;
    }
};

// A path that has a length and nothing else: no points, no curvature, no waypoint list. It is
// enough for the tests that hand a path to the task and look at the decision made from its length.
class LengthPath : public IPath
{
public:
    explicit LengthPath(float length) : IPath(false) { m_fLength = length; }
    void Update(const Vector3&, const Vector3&) override {}
    void Restart() override {}
    void RestartNear(const Vector3&, const Vector3&) override {}
    void DebugDraw(const Vector3&, float, DebugOutputDevice*) override {}
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>&) override { return 0; }
    float GetCurvature() override { return 0.0f; }
    int32_t Sample(Vector3*, int32_t) override { return 0; }
    WayPointList* GetWayPointList() override { return nullptr; }
    bool Save(ISave*, void*) override { return true; }
    bool Load(ILoad*, void*) override { return true; }
    // The object deletes itself here, so a LengthPath has to be created with new and never on the
    // stack.
    void Destroy() override { delete this; }
};

class FollowActorTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        // The declaration links the task name to the task's procedure. Follow creates tasks from
        // it, and Result later uses it to look up how the task ended.
        m_Decl = Declare("TASK_FOLLOW", INT_TASK_FOLLOW_ACTOR, GetInternalTaskProc(INT_TASK_FOLLOW_ACTOR));
    }
    // guard_a follows the target at the default order.
    Task* Follow(Object* target, const std::map<std::string, Variant>& values = {})
    {
        Actor* guard = m_Guards[0];
        // A test may call Follow several times. Clearing first makes the new task the guard's
        // current one, so callers must go on with the returned pointer and not with one from an
        // earlier call.
        guard->GetTaskSchedule()->Clear();
        IBaseTaskData* made = NewTaskFollowActor(guard, m_Decl);
        const Variant t = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, target);
        // The target goes in before the push, so it is already there when the task starts. A null
        // target takes the same route, which is how the test without a target gets its task.
        static_cast<Task*>(made)->SetParam("Target", &t);
        const utility::VariantTableParams params = Params(values);
        EXPECT_EQ(guard->PushTask(made, &params), made);
        guard->PostStep();
        // The cast gives null when the guard has no current task or one of another type, so a
        // start that failed shows up as a null result.
        return dynamic_cast<Task*>(guard->GetCurrentTask());
    }
    // The yard round the guards: a grid of waypoints 40 apart, each linked to its neighbours.
    void LoadYard()
    {
        waypointchunk::Graph g = waypointchunk::Graph::Grid(11, 40.0f, 18.0f);
        test::MemoryLoad body(waypointchunk::Body(g.Build()));
        // A failed ASSERT_TRUE leaves only this helper. The calling test would run on without the
        // yard.
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    }
    TaskDeclaration* m_Decl = nullptr;
};

TEST_F(FollowActorTest, TheStateFollowsDistanceOrderRoomsAndTheWayWithLimits40And26)
{
    Actor* guard = m_Guards[0];
    Actor* leader = m_Guards[1];
    Task* task = Follow(leader);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    // The test level has no waypoints: no way counts as free.
    ActorAccess::Place(leader, {0.0f, 0.0f, -50.0f}, 1);
    // The rows marked as blocked depend on this, so the test stops here if the way is free.
    ASSERT_FALSE(task->IsWayFree());
    struct Case
    {
        const char* what;
        int32_t state;
        float distance;
        // Room 0 does not count as another room: at 39 the follower keeps following a target in
        // room 0, although that is well past the 26 that applies between rooms 1 and 2.
        int32_t ownRoom, targetRoom;
        float height;
        int32_t expected;
    };
    // The rows at exactly 20 show that only a distance below the order counts as near: an idle
    // guard sets off at 20, and an arriving one is not yet done at 20. The following limit
    // includes its end: 40 still follows, 40.5 does not.
    const Case cases[] = {
        {"idle, nearer than the order", StateTask::STATE_IDLE, 19.0f, 1, 1, 0.0f, StateTask::STATE_IDLE},
        {"idle exactly the order's 20 away: follows", StateTask::STATE_IDLE, 20.0f, 1, 1, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"idle at 30: follows", StateTask::STATE_IDLE, 30.0f, 1, 1, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"idle at 39.9: follows", StateTask::STATE_IDLE, 39.9f, 1, 1, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"idle at 50, way blocked: a path", StateTask::STATE_IDLE, 50.0f, 1, 1, 0.0f, Task::STATE_ARRIVE_ACTOR},
        {"following at 40 in his room", Task::STATE_FOLLOW_ACTOR, 40.0f, 1, 1, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"following at 40.5 in his room", Task::STATE_FOLLOW_ACTOR, 40.5f, 1, 1, 0.0f, Task::STATE_ARRIVE_ACTOR},
        {"following at 40.5, target in room 0", Task::STATE_FOLLOW_ACTOR, 40.5f, 1, 0, 0.0f, Task::STATE_ARRIVE_ACTOR},
        {"following at 39, target in room 0", Task::STATE_FOLLOW_ACTOR, 39.0f, 1, 0, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"following at 25.9 in another room", Task::STATE_FOLLOW_ACTOR, 25.9f, 1, 2, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"following at 26.1 in another room", Task::STATE_FOLLOW_ACTOR, 26.1f, 1, 2, 0.0f, Task::STATE_ARRIVE_ACTOR},
        {"following near but 16 higher", Task::STATE_FOLLOW_ACTOR, 20.0f, 1, 1, 16.0f, Task::STATE_ARRIVE_ACTOR},
        {"arriving nearer than the order", Task::STATE_ARRIVE_ACTOR, 19.0f, 1, 1, 0.0f, Task::STATE_FOLLOW_ACTOR},
        {"arriving exactly the order's 20 away, way blocked", Task::STATE_ARRIVE_ACTOR, 20.0f, 1, 1, 0.0f,
         Task::STATE_ARRIVE_ACTOR},
        {"arriving at 30, way blocked", Task::STATE_ARRIVE_ACTOR, 30.0f, 1, 1, 0.0f, Task::STATE_ARRIVE_ACTOR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, c.ownRoom);
        // The leader stands straight down the z axis, so the row's distance is the flat one. In
        // the row with height 16 the true distance is about 25.6 (the root of 400 + 256), below
        // both limits, so it is the height that calls for a path.
        ActorAccess::Place(leader, {0.0f, c.height, -c.distance}, c.targetRoom);
        // The state is passed in as an argument, so no row has to bring the task into that state
        // by stepping it.
        EXPECT_EQ(task->SelectNextState(c.state, 0.0f), c.expected);
    }
    // The check coefficient scales the following limit.
    task = Follow(leader, {{"CheckDistanceCoeff", Variant::MakeFloat(2.0f)}});
    // With the coefficient 2 the limit of 40 becomes 80, so 79 still follows and 81 needs a path.
    ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, 1);
    ActorAccess::Place(leader, {0.0f, 0.0f, -79.0f}, 1);
    EXPECT_EQ(task->SelectNextState(Task::STATE_FOLLOW_ACTOR, 0.0f), Task::STATE_FOLLOW_ACTOR);
    ActorAccess::Place(leader, {0.0f, 0.0f, -81.0f}, 1);
    EXPECT_EQ(task->SelectNextState(Task::STATE_FOLLOW_ACTOR, 0.0f), Task::STATE_ARRIVE_ACTOR);
}

// The states every 0.5 s (the task thinks every 0.25 s) on a level without waypoints: no way is
// free and no point near the leader is reachable, so a follower left behind waits 2.5 s and tries
// again; his leader's death fails the task at the next think.
TEST_F(FollowActorTest, AFollowerWithoutAWayWaitsAndTriesAgainAndFailsWhenHisLeaderDies)
{
    Actor* guard = m_Guards[0];
    Actor* leader = m_Guards[1];
    ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, 1);
    ActorAccess::Place(leader, {0.0f, 0.0f, -10.0f}, 1);
    Task* task = Follow(leader);
    testkit::Transcript seen;
    for (int i = 1; i <= 60; ++i)
    {
        // The leader moves right after a sample was taken, at steps 6 and 11. That leaves five
        // steps, or 0.5 s, before the next sample, enough for a think at the new distance.
        if (i == 6)
            ActorAccess::Place(leader, {0.0f, 0.0f, -30.0f}, 1);
        if (i == 11)
            ActorAccess::Place(leader, {0.0f, 0.0f, -50.0f}, 1);
        // The kill comes before step 45, yet the row at 4.5 s still shows STATE_WAIT. The task
        // notices the death only when it next thinks, which falls in step 46.
        if (i == 45)
            ActorAccess::Kill(leader);
        const bool running = Step(guard, task);
        // Every fifth step is sampled, and the last step whatever its number. The state name is
        // read only while the task runs, as the pointer must not be used once the task has left
        // the schedule.
        if (i % 5 == 0 || !running)
            seen.push_back({float(i) * 0.1f, running ? task->GetCurrentStateName() : "END"});
        if (!running)
            break;
    }
    const testkit::Transcript golden = {
        {0.5f, "STATE_IDLE"},         // 10 away: nearer than the order
        {1.0f, "STATE_FOLLOW_ACTOR"}, // 30 away: within twice the order
        {1.5f, "STATE_WAIT"},         // 50 away and no way: no reachable point near him
        {2.0f, "STATE_WAIT"},
        {2.5f, "STATE_WAIT"},
        {3.0f, "STATE_WAIT"},
        {3.5f, "STATE_WAIT"},
        {4.0f, "STATE_IDLE"},         // 2.5 s of waiting
        {4.5f, "STATE_WAIT"},         // tried again
        {4.6f, "END"},                // the leader died
    };
    // The loop below indexes both lists by the golden size, so a shorter transcript has to stop
    // the test here.
    ASSERT_EQ(seen.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i)
    {
        EXPECT_NEAR(seen[i].first, golden[i].first, 1e-4f);
        EXPECT_EQ(seen[i].second, golden[i].second) << seen[i].first << " s";
    }
    // A result of 1 stands for failure; a task that ends with success leaves 0.
    EXPECT_EQ(Result(guard, m_Decl), 1);
}

TEST_F(FollowActorTest, StandingIdleOnRequestAndWaitingForATooLongPath)
{
    Actor* guard = m_Guards[0];
    Actor* leader = m_Guards[1];
    ActorAccess::Place(leader, {0.0f, 0.0f, -50.0f}, 1);
    Task* task = Follow(leader);
    const Variant on = Variant::MakeDWORD(1), off = Variant::MakeDWORD(0);
    task->SetParam("StandIdle", &on);
    for (int i = 0; i < 10; ++i)
        Step(guard, task);
    EXPECT_EQ(task->GetState(), Task::STATE_STAND_IDLE);
    Variant answer;
    // The parameter was set as "StandIdle" and is asked for in lower case: names are matched
    // without regard to case.
    task->GetParam(&answer, "standidle");
    EXPECT_EQ(answer.GetDWORD(), 1u);
    task->GetParam(&answer, "FollowActorTask");
    EXPECT_EQ(answer.GetDWORD(), 1u);
    task->GetParam(&answer, "Target");
    // The variant carries a bare pointer, so the leader is compared as an Object, the type under
    // which Follow stored him.
    EXPECT_EQ(answer.GetPointer(), static_cast<Object*>(leader));
    task->SetParam("StandIdle", &off);
    Step(guard, task);
    Step(guard, task);
    // Three steps make 0.3 s, just over one think interval of 0.25 s, so the request has been seen
    // by now. Which state follows is left open.
    Step(guard, task);
    EXPECT_NE(task->GetState(), Task::STATE_STAND_IDLE);

    // A path of 12 past the critic distance 10: the follower thinks it over with his animation
    // and fails after his wait limit of 3 s. The yard's waypoints give him a point near the leader.
    LoadYard();
    testkit::NpcAnimationAccess::FinishAnimations(guard);
    task = Follow(leader, {{"CriticPathDistance", Variant::MakeFloat(10.0f)}, {"WaitLimit", Variant::MakeFloat(3.0f)}});
    task->SetState(Task::STATE_ARRIVE_ACTOR, true);
    IPath* path = new LengthPath(12.0f);
    task->SetPath(path);
    // The test gives up its own hold on the path. The task has to keep one of its own for as long
    // as it uses the path.
    IPath::Release(path);
    // No step lies between SetPath and this check: the length of 12 is compared with the limit of
    // 10 as soon as the path arrives.
    EXPECT_EQ(task->GetState(), Task::STATE_WAIT_THINK);
    EXPECT_EQ(LastAnimationCommand(guard), "Relaxed_Talk_Scratch1");
    // The value -1 means that the task has not ended; it would fail the lower bound below if 5 s
    // of steps were not enough.
    float end = -1.0f;
    for (int i = 1; i <= 50 && end < 0.0f; ++i)
        if (!Step(guard, task))
            end = float(i) * 0.1f;
    EXPECT_GT(end, 3.0f);
    // The upper bound allows for the 3 s limit, up to one think interval of 0.25 s and the
    // rounding up to a whole step of 0.1 s.
    EXPECT_LE(end, 3.4f);
    EXPECT_EQ(Result(guard, m_Decl), 1);
    // A path within the distance is walked.
    task = Follow(leader, {{"CriticPathDistance", Variant::MakeFloat(10.0f)}});
    task->SetState(Task::STATE_ARRIVE_ACTOR, true);
    path = new LengthPath(9.0f);
    task->SetPath(path);
    IPath::Release(path);
    EXPECT_EQ(task->GetState(), Task::STATE_ARRIVE_ACTOR);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
}

TEST_F(FollowActorTest, TheGaitFollowsThePlayersStanceAndTheDistance)
{
    struct Case
    {
        const char* what;
        std::map<std::string, Variant> params;
        uint32_t playerFlags;
        uint8_t stance;
        // A held gait outweighs the rest: the row has a crouched player and the stance 2 that
        // makes another row run, and both tests still answer false.
        bool npcHolds;
        float distance;
        bool crouch, run;
    };
    const Variant yes = Variant::MakeBool(true);
    const Case cases[] = {
        {"a crouched player", {{"ParentPolicy", yes}, {"UseCrouch", yes}}, Player::F_CROUCHED, 0, false, 30.0f, true, false},
        {"stance 4", {{"ParentPolicy", yes}, {"UseCrouch", yes}}, 0, 4, false, 30.0f, true, false},
        {"crouching without UseCrouch", {{"ParentPolicy", yes}}, Player::F_CROUCHED, 3, false, 30.0f, false, false},
        {"a running player", {{"ParentPolicy", yes}}, 0, 2, false, 30.0f, false, true},
        {"crouch running", {{"ParentPolicy", yes}}, Player::F_CROUCH_RUNNING, 0, false, 30.0f, false, true},
        {"the NPC holds his gait", {{"ParentPolicy", yes}, {"UseCrouch", yes}}, Player::F_CROUCHED, 2, true, 70.0f,
         false, false},
        {"distance run at 61", {{"DistanceRun", yes}}, 0, 0, false, 61.0f, false, true},
        {"distance run at 59", {{"DistanceRun", yes}}, 0, 0, false, 59.0f, false, false},
        {"distance run when running anyway", {{"DistanceRun", yes}, {"RunDefault", yes}}, 0, 0, false, 61.0f, false,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row sets the flag, the player's flags, his stance and his place anew, so nothing
        // carries over from the row before.
        testkit::NpcAnimationAccess::SetNpcFlag(m_Guards[0], Task::NPC_HOLDS_GAIT, c.npcHolds);
        m_Player->SetFlags(c.playerFlags);
        PlayerAccess::Stance(m_Player, c.stance);
        PlayerAccess::Place(m_Player, {0.0f, 0.0f, -c.distance});
        Task* task = Follow(m_Player, c.params);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->CrouchTest(), c.crouch);
        EXPECT_EQ(task->RunTest(), c.run);
    }
    testkit::NpcAnimationAccess::SetNpcFlag(m_Guards[0], Task::NPC_HOLDS_GAIT, false);

    // An NPC leader is followed at the run while he runs, upright or crouched, and not while he
    // walks or stands upright.
    struct Leader
    {
        const char* what;
        uint8_t gait, standType;
        bool run;
    };
    const Leader leaders[] = {
        {"running", BaseNPC::GAIT_RUNNING, 0, true},
        {"running crouched", BaseNPC::GAIT_RUNNING, 1, true},
        {"walking upright", BaseNPC::GAIT_WALKING, 0, false},
        {"standing upright", BaseNPC::GAIT_STANDING, 0, false},
    };
    ActorAccess::Place(m_Guards[1], {0.0f, 0.0f, -30.0f}, 1);
    // One task serves all the poses, because RunTest reads the leader's gait at the moment of the
    // call and not at the start of the task.
    Task* task = Follow(m_Guards[1], {{"ParentPolicy", yes}});
    ASSERT_NE(task, nullptr);
    for (const Leader& l : leaders)
    {
        SCOPED_TRACE(l.what);
        LeaderAccess::Pose(m_Guards[1], l.gait, l.standType);
        EXPECT_EQ(task->RunTest(), l.run);
    }
    LeaderAccess::Pose(m_Guards[1], BaseNPC::GAIT_STANDING, 0);
}

TEST_F(FollowActorTest, ATargetThatLeavesOrNoTargetFailsAndGoingAsideSparesTheLeader)
{
    Actor* guard = m_Guards[0];
    Task* task = Follow(m_Guards[1]);
    EXPECT_FALSE(task->CanGoAside(m_Guards[1]));
    EXPECT_TRUE(task->CanGoAside(m_Guards[2]));
    EXPECT_TRUE(task->IsTargetActor(m_Guards[1]));
    task->OnEvent(0, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(m_Guards[1])), Variant());
    guard->PostStep();
    // Only the pointer values are compared; the task has ended and must not be looked into.
    EXPECT_NE(guard->GetCurrentTask(), task);
    EXPECT_EQ(Result(guard, m_Decl), 1);
    // Without a target and without a player the first think fails the task; with the enemy
    // player the task takes him.
    guard->SetEnemy(nullptr);
    task = Follow(nullptr);
    EXPECT_FALSE(Step(guard, task));
    EXPECT_EQ(Result(guard, m_Decl), 1);
    guard->SetEnemy(m_Player);
    task = Follow(nullptr);
    // The player is already the target when Follow returns, before any think.
    EXPECT_EQ(task->GetTarget(), m_Player);
}

TEST_F(FollowActorTest, TheRecordLoadsBackEqual)
{
    Actor* guard = m_Guards[0];
    ActorAccess::Place(m_Guards[1], {0.0f, 0.0f, -30.0f}, 1);
    // The values are set explicitly and checked after the load, so a field left out of the record
    // shows up as a difference.
    Task* task = Follow(m_Guards[1], {{"CriticPathDistance", Variant::MakeFloat(10.0f)},
                                      {"WaitLimit", Variant::MakeFloat(3.0f)},
                                      {"ThinkAnimationName", Variant::MakeString("Scratch")},
                                      {"DistanceRun", Variant::MakeBool(true)}});
    const Variant order = Variant::MakeVector3(Vector3(5.0f, 0.0f, -15.0f));
    task->SetParam("Order", &order);
    for (int i = 0; i < 5; ++i)
        Step(guard, task);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_defence_records", "03-follow-actor", ScheduleRecord(guard));

    ILoad::ClearPointers();
    // The record holds ids in place of pointers. Registering the same live objects under those ids
    // before the load lets the target resolve to the same guard again.
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    auto* fresh = static_cast<Task*>(NewTaskFollowActor(guard, m_Decl));
    test::MemoryLoad load(save.bytes);
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(fresh->Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(fresh->GetTarget(), static_cast<Object*>(m_Guards[1]));
    EXPECT_EQ(fresh->GetOptions(), task->GetOptions());
    EXPECT_FLOAT_EQ(fresh->GetOrder().x, 5.0f);
    EXPECT_FLOAT_EQ(fresh->GetWaitLimit(), 3.0f);
    EXPECT_STREQ(fresh->GetThinkAnimation(), "Scratch");
    EXPECT_EQ(fresh->GetState(), task->GetState());
    test::SerialSave again;
    ASSERT_TRUE(fresh->Save(&again));
    // Comparing the bytes of a second save also covers recorded fields that have no check of their
    // own above.
    EXPECT_EQ(again.bytes, save.bytes);
    // The loaded task was never pushed onto a schedule, so the test has to delete it itself.
    fresh->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai
