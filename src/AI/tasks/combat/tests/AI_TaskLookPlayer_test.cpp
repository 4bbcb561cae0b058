// The look-at-player task on a guard of a started level AI: facing the player, the stop distance,
// the gesture after 6 s by the forms' mask, the end when the position is no longer known, and the
// record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskLookPlayer.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_ActorScriptFixture.h"
// After the fixture: its own test namespace comes with it.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "support/FuzzSeeds.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

// A pointer to member named through the derived class reaches the protected member, yet its type
// belongs to the class that declares it, so it applies to an ordinary Actor without a cast.
struct FormAccess : Actor
{
    static void SetForm(Actor* actor, int32_t form) { actor->*(&FormAccess::m_Form) = form; }
    // Returns the live queue by reference, so Clear() on the result empties the guard's own
    // events.
    static BufArray<BaseNPC::BaseActorEvent, 2>& Events(Actor* a) { return a->*(&FormAccess::m_ActorEvents); }
};

struct PlayerAccess : Player
{
    static void SetZoneForm(Player* player, int32_t form) { player->*(&PlayerAccess::m_ZoneFormId) = form; }
    static void Place(Player* player, const Vector3& at) { player->*(&PlayerAccess::m_Position) = at; }
};

// Fixture around one guard at the origin with the player as his current enemy record. Tests set
// the player's place, the record's flags and the forms, then call Start and RunUntil.
class LookPlayerTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        // Remembers whether the buffer was set up here, so that TearDown disposes of it only then
        // and leaves one that existed before alone.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        m_Guard = m_Guards[0];
        testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);
        m_Info = enemyinfo::LearnOfPlayer(m_Guard, m_Player);
        ASSERT_NE(m_Info, nullptr);
        m_Guard->SetCurrentEnemyRecord(m_Info);
        // The guards' uniform lets its wearer gesture at civilians only.
        testkit::ZoneTree config({"yard"}, {"guard", "civil", "officer"});
        // Forms are numbered in list order: guard 0, civil 1, officer 2. Only form 0 gets a mask,
        // so a civilian gesturing at an officer meets no restriction.
        config.Form(0)->NewKey("FuckAnimFormMask")->AddString("civil");
        test::LoadedTree tree(config.root);
        ASSERT_TRUE(m_Manager->GetComponent<ZoneManager>()->LoadConfig(tree.block));
    }
    void TearDown() override
    {
        // The schedule is emptied before the declarations are destroyed, because its tasks were
        // created from them.
        m_Guard->GetTaskSchedule()->Clear();
        for (TaskDeclaration* d : m_Declarations)
            TaskDeclaration::Destroy(d);
        // The record test registers pointers to this test's objects; dropping them keeps the table
        // from outliving what it points to.
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // Replaces whatever the guard was doing with a new look-at-player task from its own
    // declaration, and returns it once it is current. The result is null if another kind of task,
    // or none, is current.
    TaskLookPlayer* Start(const char* gesture)
    {
        m_Guard->GetTaskSchedule()->Clear();
        TaskDeclaration* d = TaskDeclaration::New();
        d->m_Name.Assign("TASK_LOOK_PLAYER");
        d->m_InternalTask = INT_TASK_LOOK_PLAYER;
        d->m_TaskReg = 3;
        d->m_CreateTaskProc = GetInternalTaskProc(INT_TASK_LOOK_PLAYER);
        // With a null gesture the parameter is left out altogether, which is how the cases express
        // "no gesture declared".
        if (gesture != nullptr)
            d->m_StringParams.PushBack({BufString<32, 0>(gesture), BufString<32, 0>("FuckAnimation"), 0});
        // Stored before the checks below, so TearDown frees it even when they fail. The newest
        // declaration is at the back, where the record test looks for it.
        m_Declarations.push_back(d);
        EXPECT_NE(d->m_CreateTaskProc, nullptr);
        IBaseTaskData* made = d->m_CreateTaskProc(m_Guard, d);
        utility::VariantTableParams none;
        EXPECT_EQ(m_Guard->PushTask(made, &none), made);
        // The pushed task becomes current in this step, so GetCurrentTask is read only afterwards.
        m_Guard->PostStep();
        return dynamic_cast<TaskLookPlayer*>(m_Guard->GetCurrentTask());
    }
    bool Over() const
    {
        // Compares the whole flag word, not one bit: a current task with any flag besides
        // F_INITIALIZED, or without it, counts as over.
        return m_Guard->GetTaskSchedule()->GetCurrentTask().Flags != uint32_t(TaskSchedule::TaskClass::F_INITIALIZED);
    }
    // Runs the task's steps up to the time (seconds since its start), 0.1 s apart.
    void RunUntil(TaskLookPlayer* task, float until)
    {
        // The half step of tolerance absorbs the rounding of summed 0.1f steps: until 1.9 the loop
        // ends once the timer passes 1.85, after 19 steps. Times count from the task's start, so a
        // call with 5.9 followed by one with 6.2 adds just three steps.
        while (!Over() && task->GetTimer().GetTime() < until - 0.05f)
        {
            // The clock moves before the update, so the first update sees 0.1 s. It is not set
            // back between cases; only the task's timer starts anew.
            SetAITime(GetAITime() + 0.1f);
            task->Update();
        }
    }

    std::vector<TaskDeclaration*> m_Declarations;
    Actor* m_Guard = nullptr;
    EnemyInformation* m_Info = nullptr;
    bool m_OwnLoadBuffer = false;
};

TEST_F(LookPlayerTest, TheGuardFacesThePlayerAndEndsWhenHeWalksBeyondTheStopDistanceAfterTwoSeconds)
{
    const float stop = enemyinfo::ActorSettings().LookPlayerStopDistance;
    struct Case
    {
        const char* what;
        float distance;
        float until;
        bool over;
    };
    // The last updates fall at 1.9 s and 2.2 s, either side of the 2 s limit. The third row shows
    // that the stop distance itself still counts as near enough.
    const Case cases[] = {
        {"beyond the stop distance during the first 2 s", stop + 1.0f, 1.9f, false},
        {"beyond the stop distance after 2 s", stop + 1.0f, 2.2f, true},
        {"at the stop distance, known, for 20 s", stop, 20.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this flag the 20 s case would end after 5 s for the other reason, the lost
        // position.
        m_Info->SetFlags(EnemyInformation::F_KNOW_POSITION);
        // The offset lies on one axis from the guard at the origin, so the distance equals the
        // case's value without a rounded square root.
        PlayerAccess::Place(m_Player, {0.0f, 0.0f, -c.distance});
        TaskLookPlayer* task = Start(nullptr);
        ASSERT_NE(task, nullptr);
        // Checked before any update: the task requests its stance and policies as it starts.
        EXPECT_EQ(m_Guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
        RunUntil(task, c.until);
        EXPECT_EQ(Over(), c.over);
    }
    // The position no longer known: after 5 s, not before.
    PlayerAccess::Place(m_Player, {0.0f, 0.0f, -5.0f});
    m_Info->ClearFlags(EnemyInformation::F_KNOW_POSITION);
    TaskLookPlayer* task = Start(nullptr);
    // Still running at 4.9 s, long past the 2 s limit, the task shows that 5 units lie within the
    // stop distance, so only the lost position can end it.
    RunUntil(task, 4.9f);
    EXPECT_FALSE(Over());
    RunUntil(task, 5.2f);
    EXPECT_TRUE(Over());
    // No player at all: at once.
    task = Start(nullptr);
    // The record is taken away after the start, so it is the next update that finds no enemy and
    // ends the task.
    m_Guard->SetCurrentEnemyRecord(nullptr);
    SetAITime(GetAITime() + 0.1f);
    task->Update();
    EXPECT_TRUE(Over());
    m_Guard->SetCurrentEnemyRecord(m_Info);
}

TEST_F(LookPlayerTest, TheGestureAfterSixSecondsFollowsTheFormMask)
{
    m_Info->SetFlags(EnemyInformation::F_KNOW_POSITION);
    PlayerAccess::Place(m_Player, {0.0f, 0.0f, -5.0f});
    struct Case
    {
        const char* what;
        int32_t actorForm;
        int32_t playerForm;
        const char* gesture;
        bool played;
        bool done;
    };
    // A form of -1 on either side lifts the restriction. The last row separates the two results:
    // F_GESTURE_DONE is set although no event is queued, so the flag alone does not prove that a
    // gesture played.
    const Case cases[] = {
        {"a guard at a civilian", 0, 1, "spit", true, true},
        {"a guard at an officer", 0, 2, "spit", false, false},
        {"a civilian at an officer (every form)", 1, 2, "spit", true, true},
        {"the actor's form unknown", -1, 2, "spit", true, true},
        {"the player's form unknown", 0, -1, "spit", true, true},
        {"allowed, no gesture declared", 0, 1, nullptr, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FormAccess::SetForm(m_Guard, c.actorForm);
        PlayerAccess::SetZoneForm(m_Player, c.playerForm);
        TaskLookPlayer* task = Start(c.gesture);
        // Drops events queued up to the start, so the count below covers only what the updates
        // add.
        FormAccess::Events(m_Guard).Clear();
        const uint32_t before = 0;
        RunUntil(task, 5.9f);
        EXPECT_EQ(task->GetFlags() & TaskLookPlayer::F_GESTURE_DONE, 0u) << "not before 6 s";
        RunUntil(task, 6.2f);
        EXPECT_FALSE(Over());
        EXPECT_EQ((task->GetFlags() & TaskLookPlayer::F_GESTURE_DONE) != 0, c.done);
        const BufArray<BaseNPC::BaseActorEvent, 2>& events = FormAccess::Events(m_Guard);
        EXPECT_EQ(events.Size(), before + (c.played ? 1u : 0u));
        if (c.played && events.Size() > 0)
        {
            EXPECT_STREQ(events[events.Size() - 1].Text.Get(), c.gesture);
        }
    }
    // A forbidden gesture is tried again at every step and plays once the player's form allows it.
    FormAccess::SetForm(m_Guard, 0);
    PlayerAccess::SetZoneForm(m_Player, 2);
    TaskLookPlayer* task = Start("spit");
    RunUntil(task, 8.0f);
    EXPECT_EQ(task->GetFlags() & TaskLookPlayer::F_GESTURE_DONE, 0u);
    // The form changes under the running task, so the mask has to be checked at each attempt and
    // not once at the start.
    PlayerAccess::SetZoneForm(m_Player, 1);
    FormAccess::Events(m_Guard).Clear();
    // Two more updates run here, yet one event is expected, since the first success sets the flag.
    RunUntil(task, 8.2f);
    EXPECT_NE(task->GetFlags() & TaskLookPlayer::F_GESTURE_DONE, 0u);
    EXPECT_EQ(FormAccess::Events(m_Guard).Size(), 1u);
    FormAccess::Events(m_Guard).Clear();
    RunUntil(task, 12.0f);
    EXPECT_EQ(FormAccess::Events(m_Guard).Size(), 0u) << "once";
    FormAccess::SetForm(m_Guard, -1);
    PlayerAccess::SetZoneForm(m_Player, -1);
}

TEST_F(LookPlayerTest, TheGuardMayBeTouchedOnlyByATouchWaypoint)
{
    m_Info->SetFlags(EnemyInformation::F_KNOW_POSITION);
    PlayerAccess::Place(m_Player, {0.0f, 0.0f, -5.0f});
    // Without waypoints: none to stand by, nobody touches him.
    TaskLookPlayer* task = Start(nullptr);
    EXPECT_EQ(task->GetWayPoint(), nullptr);
    EXPECT_FALSE(task->CanBeTouched());
    // A plain waypoint under him and a touch waypoint 8 away (inside the box of 10 round him).
    waypointchunk::Graph g;
    g.Add(0, {0.0f, 0.0f, 0.0f}, 2.0f);
    g.Add(0, {8.0f, 0.0f, 0.0f}, 2.0f, TaskLookPlayer::WAYPOINT_TOUCH);
    g.Both(0, 1);
    test::MemoryLoad body(waypointchunk::Body(g.Build()));
    ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    // The waypoint and the touch flag are read right after the start, without an update, so each
    // change of the waypoints or the guard's place is followed by a new task.
    task = Start(nullptr);
    ASSERT_NE(task->GetWayPoint(), nullptr);
    EXPECT_EQ(task->GetWayPoint()->GetFlag() & TaskLookPlayer::WAYPOINT_TOUCH, 0) << "the nearest is the plain one";
    // The nearest waypoint lacks the touch bit, so this flag comes from the search of the box and
    // not from the waypoint he stands by.
    EXPECT_NE(task->GetFlags() & TaskLookPlayer::F_NEAR_TOUCH_WAYPOINT, 0u);
    EXPECT_TRUE(task->CanBeTouched());
    // 12 away across, the touch waypoint is outside the box.
    testkit::ActorAccess::Place(m_Guard, {-4.0f, 0.0f, 0.0f}, -1);
    task = Start(nullptr);
    EXPECT_EQ(task->GetFlags() & TaskLookPlayer::F_NEAR_TOUCH_WAYPOINT, 0u);
    EXPECT_FALSE(task->CanBeTouched());
}

TEST_F(LookPlayerTest, TheRecordLoadsBackEqual)
{
    m_Info->SetFlags(EnemyInformation::F_KNOW_POSITION);
    PlayerAccess::Place(m_Player, {0.0f, 0.0f, -5.0f});
    TaskLookPlayer* task = Start("spit");
    // Past 6 s the record holds a set gesture flag and a running timer, not just starting values.
    RunUntil(task, 6.5f);
    ASSERT_NE(task->GetFlags() & TaskLookPlayer::F_GESTURE_DONE, 0u);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    test::SerialSave schedule;
    ASSERT_TRUE(m_Guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), m_Guard));
    ::Vesk::test::WriteFuzzSeed("ai_find_records", "01-look-player", schedule.bytes);

    // The record refers to objects by id. Registering the ids for the same living objects lets the
    // loaded waypoint be compared by pointer.
    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    // This task is not pushed to the schedule, so the test deletes it itself with DeleteThis.
    auto* fresh = static_cast<TaskLookPlayer*>(NewTaskLookPlayer(m_Guard, m_Declarations.back()));
    test::MemoryLoad load(save.bytes);
    utility::Timer::ResetConnectedTimers();
    EXPECT_TRUE(fresh->Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(fresh->GetFlags(), task->GetFlags());
    EXPECT_EQ(fresh->GetWayPoint(), task->GetWayPoint());
    EXPECT_TRUE(fresh->GetTimer().IsActive());
    test::SerialSave again;
    ASSERT_TRUE(fresh->Save(&again));
    // Equal bytes on saving again also cover stored values that the getters above do not show.
    EXPECT_EQ(again.bytes, save.bytes);
    fresh->DeleteThis();
    // Cuts after the first byte, in the middle and just before the last: a record of 100 bytes
    // would be cut to 1, 50 and 99. Each must be refused, and the half-loaded task must still be
    // deletable.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        auto* broken = static_cast<TaskLookPlayer*>(NewTaskLookPlayer(m_Guard, m_Declarations.back()));
        test::MemoryLoad part(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut)));
        utility::Timer::ResetConnectedTimers();
        EXPECT_FALSE(broken->Load(&part));
        utility::Timer::SyncConnectedTimers();
        broken->DeleteThis();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
