// The common task base on real guards: start parameters, the fear reaction, the comparison of two
// players, the uid that answers must carry, the NPC messages and their values, a blocked door, and
// the schedule driven by the actor's step (a task that ends itself in Init, and the current task
// failed during the step or between steps).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "AI/actors/AI_ActorReactions.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/tests/AI_RelationsFixture.h"
#include "Client/characters/BaseDoor.h"

namespace Vesk::kavrel::ai
{
namespace
{

constexpr float PI = 3.14159265358979323846f;
using TaskClass = TaskSchedule::TaskClass;

// A task of the common base whose notifications the test sees, with its fear timer in reach.
class BaseTask : public testkit::RecordingTask
{
public:
    // The name "base" prefixes what Note writes, so tests look for lines such as
    // "base:PathComplete". A task built directly on the stack may pass a null log as long as the
    // test triggers none of the noting methods.
    BaseTask(Actor* parent, TaskDeclaration* declaration, testkit::CallLog* log)
        : RecordingTask(parent, declaration, "base", log)
    {
    }
    bool ReadParams(const utility::VariantTableParams* params) override
    {
        // Names IDifficultTask explicitly, so the parameters are read by the common base and any
        // reading RecordingTask adds is bypassed.
        return IDifficultTask::ReadParams(params);
    }
    void Init() override
    {
        Note("Init");
        // The hook stays empty unless a test sets it, and calling an empty std::function throws,
        // hence the check here and in Update. Init notes its line before the hook runs, so the
        // line is there even when the hook ends the task.
        if (onInit)
            onInit();
    }
    void Update() override
    {
        if (onUpdate)
            onUpdate();
    }
    void OnPathComplete() override { Note("PathComplete"); }
    void OnNpcEvent(uint32_t value) override { Note("NpcEvent " + std::to_string(value)); }
    // This override replaces the base's door handling with a log line. A test that wants the real
    // handling has to call IDifficultTask::OnDoorOpen by its qualified name.
    void OnDoorOpen(Door*) override { Note("DoorOpen"); }
    // Returned as a pointer because null has a meaning: the timer does not exist until the task is
    // first frightened.
    const utility::Timer* FearTimer() const { return m_FearTimer; }
    utility::Timer& PlayerChangeTimer() { return m_PlayerChangeTimer; }

    // Init runs inside the guard's PostStep, so this must be set before that call to have an
    // effect.
    std::function<void()> onInit;
    std::function<void()> onUpdate;
};

// Reaches the guard's enemy player and facing vector, which its step and character set in a game.
struct HeadReach : Actor
{
    // Naming the member through the derived struct satisfies protected access, while the resulting
    // pointer has the type of the class that declares the member. It can therefore be applied to a
    // plain Actor, and no HeadReach object is ever created.
    static Player* Actor::*Enemy() { return &HeadReach::m_EnemyPlayer; }
    static Vector3 Object::*Facing() { return &HeadReach::m_Direction; }
};

class TaskBaseTest : public testkit::RelationsTest
{
protected:
    void SetUp() override
    {
        RelationsTest::SetUp();
        plain = TaskDeclaration::New();
        rooted = TaskDeclaration::New();
        // The root flag is the only difference the fixture sets between the two declarations.
        rooted->m_Flags = TaskDeclaration::F_ROOT;
    }
    void TearDown() override
    {
        // Tasks keep a pointer to their declaration, so the schedules are emptied before the
        // declarations are destroyed. The null checks matter because gtest calls TearDown even
        // when SetUp stopped at a fatal failure.
        for (Actor* a : {guards[0], guards[1], third})
            if (a != nullptr && a->GetTaskSchedule() != nullptr)
                a->GetTaskSchedule()->Clear();
        TaskDeclaration::Destroy(plain);
        TaskDeclaration::Destroy(rooted);
        RelationsTest::TearDown();
    }
    // A task made current on the guard, as the change phase makes it.
    BaseTask* Run(Actor* actor, TaskDeclaration* declaration, uint32_t reg = 0)
    {
        // The test never deletes this task; it is handed to the schedule, and the returned pointer
        // is only borrowed. It must not be used after the schedule has been cleared or has dropped
        // the task.
        auto* task = new BaseTask(actor, declaration, &log);
        // The id exists only once AddTask has returned, and it is set before PostStep so that Init
        // already runs with it. It is cut to 16 bits because it fills the low half of the uid.
        task->SetTaskId(uint16_t(actor->GetTaskSchedule()->AddTask(reg, task)));
        actor->PostStep();
        return task;
    }
    // A message from the guard's body: the request id, then the value carried.
    void Message(Actor* actor, uint32_t id, uint32_t uid, const utility::Variant& value)
    {
        // OnMessage receives only a pointer, with no count, so both slots are always filled; a
        // message without a value carries an empty Variant in the second one.
        utility::Variant values[2] = {utility::Variant::MakeDWORD(uid), value};
        actor->OnMessage(id, values);
    }
    bool Logged(const std::string& line) const
    {
        // Compares whole lines, prefix included; part of a line does not match.
        for (const std::string& l : log)
            if (l == line)
                return true;
        return false;
    }

    TaskDeclaration* plain = nullptr;
    TaskDeclaration* rooted = nullptr;
};

TEST_F(TaskBaseTest, StartParametersGiveThePointAndTheHeadingOrKeepWhatTheTaskWasBuiltWith)
{
    struct Case
    {
        Vector3 direction;
        float angle;
    };
    // Heading 0 points along -z and grows towards -x, so -x is a quarter turn. The result stays
    // positive: +x gives 1.5 PI, not -0.5 PI.
    const Case cases[] = {
        {{0.0f, 0.0f, -1.0f}, 0.0f}, {{1.0f, 0.0f, 0.0f}, 1.5f * PI}, {{-1.0f, 0.0f, 0.0f}, 0.5f * PI}};
    for (const Case& c : cases)
    {
        // A new task for each case, so a heading that was not read cannot pass with the value left
        // by the case before.
        BaseTask task(guards[0], plain, nullptr);
        utility::VariantTableParams params;
        params.Set("$Direction", utility::Variant::MakeVector3(c.direction));
        ASSERT_TRUE(task.ReadParams(&params));
        EXPECT_NEAR(task.GetTaskDirection().Get(), c.angle, 1e-5f);
    }

    // Without "$Position" the task keeps the guard's position of the moment it was built.
    Place(guards[0], Vector3(10.0f, 0.0f, 20.0f), -1);
    BaseTask task(guards[0], plain, nullptr);
    Place(guards[0], Vector3(90.0f, 0.0f, 20.0f), -1);
    utility::VariantTableParams other;
    other.Set("$Position", utility::Variant::MakeFloat(3.0f)); // not a point: ignored
    // A float is no direction vector either, so the heading compared below must stay exactly as it
    // was.
    other.Set("$Direction", utility::Variant::MakeFloat(1.0f));
    const float before = task.GetTaskDirection().Get();
    EXPECT_TRUE(task.ReadParams(&other));
    // Null parameters are accepted and count as success, the same as parameters that hold nothing
    // usable.
    EXPECT_TRUE(task.ReadParams(nullptr));
    EXPECT_EQ(task.GetTaskPosition().x, 10.0f);
    EXPECT_EQ(task.GetTaskDirection().Get(), before);
    // The target stayed at x = 10 while the guard moved to x = 90, which leaves 80 between them.
    EXPECT_FLOAT_EQ(task.GetDistanceToPosition(), 80.0f);
    utility::VariantTableParams point;
    point.Set("$Position", utility::Variant::MakeVector3(Vector3(90.0f, 10.0f, 50.0f)));
    task.ReadParams(&point);
    // The guard is at (90, 0, 20), so the point is 30 away in z and 10 in height. With the height
    // counted the distance would be about 31.6.
    EXPECT_FLOAT_EQ(task.GetDistanceToPosition(), 30.0f); // heights within 30: horizontal
}

TEST_F(TaskBaseTest, BulletsFrightenAPlayingGuardAtMostOnceInSevenSeconds)
{
    BaseTask* task = Run(guards[0], plain);
    const Vector3 hit(1.0f, 0.0f, 1.0f);
    // Without a custom animation nothing happens, and no fear timer is made.
    task->OnBulletEffect(&hit);
    EXPECT_EQ(task->FearTimer(), nullptr);
    EXPECT_EQ(guards[0]->NumActorEvents(), 0u);

    (guards[0]->*testkit::ActorReach::State()).StateWord |= BaseNPC::AS_CUSTOM_ANIMATION;
    struct Step
    {
        float at;
        float fearSince;
    };
    // The timer starts at 100. At 103 and 107 it is 3 and 7 seconds old and runs on, so an age of
    // exactly 7 does not yet restart it. At 108 the age is 8, the guard is frightened again and
    // the timer reads 0.
    for (const Step& s :
         {Step{100.0f, 100.0f}, Step{103.0f, 100.0f}, Step{107.0f, 100.0f}, Step{108.0f, 108.0f}})
    {
        SCOPED_TRACE(s.at);
        SetAITime(s.at);
        task->OnBulletEffect(&hit);
        // Fatal, because the next line dereferences the timer.
        ASSERT_NE(task->FearTimer(), nullptr);
        EXPECT_FLOAT_EQ(task->FearTimer()->GetTime(), s.at - s.fearSince);
    }
    // Each start sent the body the event "FEAR".
    ASSERT_GE(guards[0]->NumActorEvents(), 1u);
    // The newest event has the highest index. The fatal check above protects the subtraction,
    // which would wrap around for an unsigned count of 0.
    const BaseNPC::BaseActorEvent* newest = guards[0]->GetActorEvent(guards[0]->NumActorEvents() - 1);
    EXPECT_EQ(newest->Id, int32_t(BaseNPC::EVENT_CUSTOM_ANIMATION_EVENT));
}

TEST_F(TaskBaseTest, OnlyCombatSoundsFrightenAndNotWhileAShortCombatSoundIsRemembered)
{
    auto* types = manager->GetComponent<SoundTypeManager>();
    ASSERT_TRUE(types->Initialize());
    // -1 means that no type of this kind has been found; both kinds must exist before the cases
    // can be built.
    int32_t combat = -1;
    int32_t calm = -1;
    for (uint32_t i = 0; i < types->NumSoundTypes(); ++i)
        if (types->HasDescriptionByIndex(i))
        {
            // Samples come from the loaded table instead of fixed indices. Slots without a
            // description are skipped, and the last type of each kind wins.
            const bool isCombat = types->GetDescriptionByIndex(i).Has(SoundTypeManager::FLAG_COMBAT);
            (isCombat ? combat : calm) = int32_t(i);
        }
    ASSERT_NE(combat, -1);
    ASSERT_NE(calm, -1);
    Actor* guard = guards[0];
    (guard->*testkit::ActorReach::State()).StateWord |= BaseNPC::AS_CUSTOM_ANIMATION;
    struct Case
    {
        const char* what;
        int32_t type;
        float remembered; // keep time of a remembered combat sound, 0: none
        bool frightened;
    };
    // The last two cases differ only in the keep time of the remembered sound: one kept 5 seconds
    // suppresses the fear, one kept 20 seconds does not.
    const Case cases[] = {
        {"a combat sound", combat, 0.0f, true},
        {"a calm sound", calm, 0.0f, false},
        {"a combat sound while one kept 5 s is remembered", combat, 5.0f, false},
        {"a combat sound while one kept 20 s is remembered", combat, 20.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this the sound kept 5 seconds in the third case would still be remembered in the
        // fourth and suppress its fear.
        guard->GetMemory()->Clear();
        if (c.remembered > 0.0f)
        {
            BaseMemory::ObjectData heard;
            heard.m_Positions.PushBack(Vector3(5.0f, 0.0f, 5.0f));
            ASSERT_NE(guard->GetMemory()->Store(MEMORY_COMBAT_SOUND, &heard, 0, c.remembered), nullptr);
        }
        // A new task starts without a fear timer, so the mere existence of the timer afterwards
        // tells whether this sound frightened the guard.
        BaseTask task(guard, plain, nullptr);
        SoundEvent sound;
        sound.soundType = uint32_t(c.type);
        task.OnHeirSound(&sound);
        EXPECT_EQ(task.FearTimer() != nullptr, c.frightened);
    }
}

TEST_F(TaskBaseTest, ComparePlayersByKnowledgeAndGuardTerritory)
{
    EnemyInformation* first = records[0];
    // The guard needs a record of both players, as the comparison reads its flags from the records
    // and not from the players.
    EnemyInformation* next = enemyinfo::LearnOfPlayer(guards[0], second);
    ASSERT_NE(next, nullptr);
    constexpr uint32_t KNOW = EnemyInformation::F_KNOW_FORM, AGGRESSION = EnemyInformation::F_AGGRESSION,
                       GUARD_ZONE = EnemyInformation::F_WAS_AT_GUARD_ZONE;
    struct Case
    {
        const char* what;
        uint32_t tests;
        uint32_t from;
        uint32_t to;
        // True means that the second player passed to ComparePlayers is preferred over the first.
        bool answer;
    };
    // Ties give false, so equal knowledge or territory never favours the other player. Aggression
    // decides only between two known players, and a difference counts only if its test bit is in
    // the mask: KNOW on the other player changes nothing when only the territory is asked for.
    const Case cases[] = {
        {"neither knows", CPB_KNOW_PLAYER, 0, 0, false},
        {"only the other is known", CPB_KNOW_PLAYER, 0, KNOW, true},
        {"only the first is known", CPB_KNOW_PLAYER, KNOW, 0, false},
        {"both known, the other aggressive", CPB_KNOW_PLAYER, KNOW, KNOW | AGGRESSION, true},
        {"both known and aggressive", CPB_KNOW_PLAYER, KNOW | AGGRESSION, KNOW | AGGRESSION, false},
        {"the other in the guard zone", CPB_GUARDER_TERRITORY, 0, GUARD_ZONE, true},
        {"both in the guard zone", CPB_GUARDER_TERRITORY, GUARD_ZONE, GUARD_ZONE, false},
        {"a test not asked for", CPB_GUARDER_TERRITORY, 0, KNOW, false},
        {"equal zones", CPB_ZONE_PRIORITY, 0, 0, false},
    };
    BaseTask task(guards[0], plain, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both records are shared by all cases, so the flags of the previous case are removed
        // before the new ones are set.
        first->ClearFlags(KNOW | AGGRESSION | GUARD_ZONE);
        next->ClearFlags(KNOW | AGGRESSION | GUARD_ZONE);
        first->SetFlags(c.from);
        next->SetFlags(c.to);
        EXPECT_EQ(task.ComparePlayers(player, second, c.tests, 0.0f), c.answer);
    }
    // A running player-change timer holds every test back until it has run the minimum age.
    first->ClearFlags(KNOW | AGGRESSION | GUARD_ZONE);
    next->ClearFlags(KNOW | AGGRESSION | GUARD_ZONE);
    next->SetFlags(KNOW);
    // From here the other player would win on knowledge alone. After 2 seconds on the timer a
    // minimum age of 2.5 still blocks the answer, while 2.0 lets it through, so the limit itself
    // is enough.
    task.PlayerChangeTimer().Start();
    SetAITime(GetAITime() + 2.0f);
    EXPECT_FALSE(task.ComparePlayers(player, second, CPB_KNOW_PLAYER, 2.5f));
    EXPECT_TRUE(task.ComparePlayers(player, second, CPB_KNOW_PLAYER, 2.0f)) << "run exactly the minimum age";
    task.PlayerChangeTimer().Stop();
    // A player the guard has no record of gives false.
    BaseTask stranger(third, plain, nullptr);
    EXPECT_FALSE(stranger.ComparePlayers(player, second, CPB_KNOW_PLAYER, 0.0f));
}

TEST_F(TaskBaseTest, TheHeadLooksAtAnEnemyNearOrAheadAndElseTakesTheDefault)
{
    Actor* guard = guards[0];
    BaseTask task(guard, plain, nullptr);
    // Remembered rather than assumed, so the first check shows that the policy was left alone
    // whatever value it starts with.
    const uint32_t initial = guard->GetNewPolicy(BaseNPC::HEAD_POLICY);
    // Without a current enemy record nothing is chosen.
    task.UpdateHeadPolicy(BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), initial);

    // The choice needs all of this together: a current enemy record, the enemy player, an active
    // player, a facing direction and a record flagged as seen. The cases below then vary only the
    // player's position.
    guard->SetCurrentEnemyRecord(records[0]);
    guard->*HeadReach::Enemy() = player;
    manager->SwitchActivePlayer(player);
    guard->*HeadReach::Facing() = Vector3(0.0f, 0.0f, -1.0f);
    records[0]->SetFlags(EnemyInformation::F_SEE);
    struct Case
    {
        const char* what;
        Vector3 at;
        uint32_t policy;
    };
    // The guard faces -z, so a negative z is ahead. Ahead, distance does not matter even at 200;
    // behind, 15 units still draw the head while 20 already count as far.
    const Case cases[] = {
        {"ahead and far", {0.0f, 0.0f, -200.0f}, BaseNPC::HEAD_POLICY_FROM_ENEMY},
        {"behind but near", {0.0f, 0.0f, 15.0f}, BaseNPC::HEAD_POLICY_FROM_ENEMY},
        {"behind and far", {10.0f, 0.0f, 200.0f}, BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION},
        {"behind at 20 units", {0.0f, 0.0f, 20.0f}, BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Place(player, c.at, -1);
        // Reset to a value that none of the cases expects, so a result can only come from the call
        // below and not from the previous case.
        guard->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        task.UpdateHeadPolicy(BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), c.policy);
    }
    // An enemy the guard neither sees nor lost track of leaves the default.
    records[0]->ClearFlags(EnemyInformation::F_SEE);
    // The player stands straight ahead, where a seen enemy would draw the head, so only the
    // missing sight explains the default.
    Place(player, Vector3(0.0f, 0.0f, -50.0f), -1);
    task.UpdateHeadPolicy(BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_BODY_DIRECTION);
}

TEST_F(TaskBaseTest, AnswersReachTheTaskOnlyWithItsPresentUid)
{
    BaseTask* task = Run(guards[0], plain);
    // The low 16 bits of the uid are the task's id in the schedule and the high 16 bits count its
    // path requests. A request adds 0x10000: 0x00020005 would become 0x00030005.
    const uint32_t before = task->GetUid();
    EXPECT_EQ(before & 0xFFFFu, guards[0]->GetTaskSchedule()->GetCurrentTask().Id);
    EXPECT_EQ(task->NewPathRequest(), 1);
    const uint32_t after = task->GetUid();
    EXPECT_EQ(after, before + 0x10000u);

    // An answer to the request before the last one carries the old uid and must not reach the
    // task.
    Message(guards[0], TASK_MSG_PATH_COMPLETE, before, utility::Variant());
    EXPECT_FALSE(Logged("base:PathComplete"));
    Message(guards[0], TASK_MSG_PATH_COMPLETE, after, utility::Variant());
    EXPECT_TRUE(Logged("base:PathComplete"));
}

TEST_F(TaskBaseTest, MessagesWithoutTheValueTheyNeedAreReportedAndDropped)
{
    BaseTask* task = Run(guards[0], plain);
    // The uid is the valid one in all cases, so a dropped message can only be due to its value.
    const uint32_t uid = task->GetUid();
    struct Case
    {
        uint32_t id;
        utility::Variant value;
        const char* line; // null: dropped
    };
    // The type of the value has to match exactly: 42 arrives as a DWORD but is dropped as an int.
    // The door messages do not accept a number or an empty value in place of a door.
    const Case cases[] = {
        {TASK_MSG_NPC_EVENT, utility::Variant::MakeDWORD(42), "base:NpcEvent 42"},
        {TASK_MSG_NPC_EVENT, utility::Variant::MakeInt(42), nullptr},
        {TASK_MSG_DOOR_OPEN, utility::Variant::MakeDWORD(1), nullptr},
        {TASK_MSG_DOOR_BLOCKED, utility::Variant(), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Run has already left the line of Init here, which would break the check for an empty
        // log.
        log.clear();
        // This is the log of warnings, apart from the tasks' call log. It is cleared so that a
        // warning from an earlier case cannot satisfy a later one.
        m_Log->Clear();
        Message(guards[0], c.id, uid, c.value);
        if (c.line != nullptr)
        {
            EXPECT_TRUE(Logged(c.line));
        }
        else
        {
            EXPECT_TRUE(log.empty());
            EXPECT_TRUE(m_Log->Contains("WARNING: NPC message")) << c.id;
        }
    }
    // Nothing was failed by the dropped door message.
    EXPECT_EQ(guards[0]->GetTaskSchedule()->GetCurrentTask().Flags, uint32_t(TaskClass::F_INITIALIZED));
}

TEST_F(TaskBaseTest, ADoorToOpenIsQueuedWithTheRoomAnalyzerForTheGuard)
{
    // The door outlives the guards' manager, which keeps a pointer to it until it goes.
    static BaseDoor object;
    object.m_State = BaseDoor::STATE_CLOSED;
    object.m_WorldObjectHandle = 100;
    // With an identity leaf matrix the local and world boxes coincide, which is why the same box
    // is assigned to the door node below.
    object.m_LeafMatrix[0] = Matrix4::IDENTITY;
    object.m_LocalBox = Box3{Vector3(-2, 0, -0.5f), Vector3(2, 10, 0.5f)};
    object.m_DoorNode.m_WorldBox = object.m_LocalBox;
    RoomAnalyzer* rooms = guards[0]->GetManager()->GetComponent<RoomAnalyzer>();
    ASSERT_NE(rooms, nullptr);
    rooms->RegisterDoor(&object);
    rooms->UpdateAsync();
    Door* door = rooms->FindDoor(&object);
    ASSERT_NE(door, nullptr);
    // The count before the call is also the index at which the next command will be found.
    const uint32_t before = rooms->GetCommandCount();
    BaseTask* task = Run(guards[0], plain);
    // The qualified call reaches the base's door handling, which BaseTask's own override would
    // otherwise hide behind a log line.
    task->IDifficultTask::OnDoorOpen(nullptr);
    EXPECT_EQ(rooms->GetCommandCount(), before) << "no door, no command";
    task->IDifficultTask::OnDoorOpen(door);
    ASSERT_EQ(rooms->GetCommandCount(), before + 1);
    const DoorCommand& command = rooms->GetCommand(before);
    EXPECT_EQ(command.pDoor, door);
    EXPECT_EQ(command.command, uint32_t(DoorCommand::OPEN));
    EXPECT_EQ(command.actor, static_cast<Object*>(guards[0]));
}

TEST_F(TaskBaseTest, ABlockedDoorFailsTheTaskUnlessItsDeclarationIsRoot)
{
    for (TaskDeclaration* d : {rooted, plain})
    {
        SCOPED_TRACE(d == rooted ? "root" : "plain");
        // Removes the task of the previous round, so the current entry read below belongs to the
        // task just made.
        guards[0]->GetTaskSchedule()->Clear();
        BaseTask* task = Run(guards[0], d);
        task->OnDoorBlocked(nullptr);
        // Read before any further step: the failure only marks the entry as stopped with result 1,
        // and the entry is still in the schedule at this point.
        const TaskClass& entry = guards[0]->GetTaskSchedule()->GetCurrentTask();
        if (d == rooted)
        {
            EXPECT_EQ(entry.Flags, uint32_t(TaskClass::F_INITIALIZED));
        }
        else
        {
            EXPECT_EQ(entry.Flags, uint32_t(TaskClass::F_INITIALIZED | TaskClass::F_STOPPED));
            EXPECT_EQ(entry.Result, 1u);
        }
    }
}

TEST_F(TaskBaseTest, TheActiveTimeIsThatOfTheActorsCurrentEntryAndStandsStillWhilePaused)
{
    Actor* guard = guards[0];
    TaskSchedule& schedule = *guard->GetTaskSchedule();
    BaseTask* lower = Run(guard, plain);
    SetAITime(GetAITime() + 3.0f);
    EXPECT_FLOAT_EQ(lower->GetActiveTime(), 3.0f);
    // A newer task on top: the answer is the current entry's, the newcomer's own time.
    BaseTask* upper = Run(guard, plain, 1);
    ASSERT_EQ(schedule.GetNumTasks(), 2u);
    SetAITime(GetAITime() + 2.0f);
    EXPECT_FLOAT_EQ(upper->GetActiveTime(), 2.0f);
    // The lower task is asked but does not report its own 3 seconds, because the time is read from
    // the actor's current entry and not from the task's.
    EXPECT_FLOAT_EQ(lower->GetActiveTime(), 2.0f);
    // The lower one, current again, counts on from where its pause stopped it.
    schedule.StopCurrentTask(0);
    // StopCurrentTask only marks the upper entry; the change phase in PostStep removes it and
    // makes the lower one current again.
    guard->PostStep();
    ASSERT_EQ(schedule.GetNumTasks(), 1u);
    SetAITime(GetAITime() + 1.0f);
    // 3 seconds before the pause plus 1 after it. The 2 seconds under the upper task are not
    // counted, otherwise this would be 6.
    EXPECT_FLOAT_EQ(lower->GetActiveTime(), 4.0f);
}

TEST_F(TaskBaseTest, TheActorsStepEndsMarkedTasksWithTheResultTheyReport)
{
    // Each case: what happens to the current task, then the result its record and the listener
    // get after the guard's step and change phase (-1: none recorded).
    struct Case
    {
        const char* what;
        std::function<void(BaseTask&, TaskSchedule&)> arrange;
        int32_t recorded;
    };
    // Result 0 is a task that is over and 1 a failed one. A task failed from its own Update,
    // inside the guard's step, is removed without a record, while the same FailTask call made
    // between steps leaves one with result 1.
    const Case cases[] = {
        {"TaskOver in Init", [](BaseTask& t, TaskSchedule&) { t.onInit = [&t] { t.TaskOver(); }; }, 0},
        {"TaskFailed in Init", [](BaseTask& t, TaskSchedule&) { t.onInit = [&t] { t.TaskFailed(); }; }, 1},
        {"failed during the guard's step",
         [](BaseTask& t, TaskSchedule& s) { t.onUpdate = [&s] { s.FailTask(&s.GetCurrentTask()); }; }, -1},
        {"failed between steps, as a script does",
         [](BaseTask&, TaskSchedule& s) { s.FailTask(&s.GetCurrentTask()); }, 1},
    };
    Actor* guard = guards[0];
    TaskSchedule& schedule = *guard->GetTaskSchedule();
    ASSERT_NE(guard->GetTaskSystem(), nullptr);
    const uint32_t reg = uint32_t(guard->GetTaskSystem()->GetDeclarationAt(0)->GetTaskReg());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        schedule.Clear();
        auto* task = new BaseTask(guard, plain, &log);
        // The label steers the test: a case whose text contains "Init" is arranged before the task
        // is added, since its hook must be in place when PostStep runs Init. The others need the
        // current entry, which exists only after PostStep, so rewording a label can change the
        // order.
        const bool early = c.recorded != -1 && std::string(c.what).find("Init") != std::string::npos;
        if (early)
            c.arrange(*task, schedule);
        task->SetTaskId(uint16_t(schedule.AddTask(reg, task)));
        guard->PostStep();
        if (!early)
            c.arrange(*task, schedule);
        // Moves the clock away from the time of earlier cases, so a record they left would show at
        // least 10 seconds on its finish timer and cannot be taken for a new one.
        SetAITime(GetAITime() + 10.0f);
        guard->Step();
        guard->PostStep();
        // The task is gone in all cases, also in the one that leaves no record.
        EXPECT_TRUE(schedule.IsEmpty());
        // A record made in this step is the newest one and has just started its finish timer.
        const TaskSchedule::FinishedTask* record = schedule.FindFinished(reg);
        // Comparing with exactly 0 works because the clock does not move between the step that
        // makes the record and this reading.
        const bool recordedNow = record != nullptr && record->FinishTimer.GetTime() == 0.0f;
        EXPECT_EQ(recordedNow, c.recorded != -1);
        if (recordedNow)
        {
            EXPECT_EQ(record->Result, uint32_t(c.recorded));
        }
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
