// The surrender task on a guard of a started level AI: the surrender animation and the wait, the
// checks once a second after the first 3 s, the end on a weapon lowered for 4 s or on distance
// by what the guard knows of the player, the lost player, the events that forget him, the pause,
// and the record with the kinds of its items.
#include <gtest/gtest.h>

#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/combat/AI_TaskSurrender.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::LastAnimationCommand;
using utility::Variant;

struct PlayerAccess : Player
{
    static void Place(Player* player, const Vector3& at) { player->*(&PlayerAccess::m_Position) = at; }
};

class SurrenderTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        m_Decl = Declare("TASK_SURRENDER", INT_TASK_SURRENDER, GetInternalTaskProc(INT_TASK_SURRENDER),
                         {{"AnimationName", "Surrender_Hands"}});
        m_Plain = Declare("TASK_SURRENDER_PLAIN", INT_TASK_SURRENDER, GetInternalTaskProc(INT_TASK_SURRENDER));
        // The guard's records of the player: what he knows of him.
        if (m_Guards[0]->GetEnemyInfo(m_Player->GetIndex()) == nullptr)
            m_Guards[0]->LearnOfJoiningPlayer(m_Player);
    }
    // The guard surrenders to the player standing at the distance ahead, armed or not, and knowing
    // of him by the enemy information's bits.
    TaskSurrender* Surrender(float distance, bool armed, uint32_t bits, TaskDeclaration* d = nullptr)
    {
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        testkit::NpcAnimationAccess::FinishAnimations(guard);
        PlayerAccess::Place(m_Player, Vector3(0.0f, 0.0f, -distance));
        Arm(armed);
        EnemyInformation* info = guard->GetEnemyInfo(m_Player->GetIndex());
        EXPECT_NE(info, nullptr);
        if (info != nullptr)
        {
            info->ClearFlags(0xFFFFFFFFu);
            info->SetFlags(bits);
        }
        guard->SetEnemy(m_Player);
        return Start<TaskSurrender>(guard, d != nullptr ? d : m_Decl);
    }
    void Arm(bool armed)
    {
        const uint32_t flags = m_Player->GetFlags();
        m_Player->SetFlags(armed ? flags | Player::F_ARMED : flags & ~Player::F_ARMED);
    }
    // Steps of 0.1 s up to the limit; the seconds after which the task had left, or -1.
    float RunUntilOver(TaskSurrender* task, float limit)
    {
        for (int i = 1; i <= int(limit * 10.0f + 0.5f); ++i)
            if (!Step(m_Guards[0], task))
                return float(i) * 0.1f;
        return -1.0f;
    }
    TaskDeclaration* m_Decl = nullptr;
    TaskDeclaration* m_Plain = nullptr;
};

TEST_F(SurrenderTest, TheGuardPlaysHisAnimationAndWaitsOrFailsWithoutAPlayer)
{
    Actor* guard = m_Guards[0];
    TaskSurrender* task = Surrender(20.0f, true, 0);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(LastAnimationCommand(guard), "Surrender_Hands");
    EXPECT_TRUE(guard->IsWaiting());
    EXPECT_EQ(task->GetPlayer(), m_Player);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
    // The start parameter names another animation; an empty one plays nothing but he waits.
    task->TaskOver();
    guard->PostStep();
    EXPECT_FALSE(guard->IsWaiting()) << "the stop ends the wait";
    testkit::NpcAnimationAccess::FinishAnimations(guard);
    const utility::VariantTableParams other = Params({{"AnimationName", Variant::MakeString("Hands_Up")}});
    task = Start<TaskSurrender>(guard, m_Plain, &other);
    EXPECT_STREQ(task->GetAnimationName(), "Hands_Up");
    EXPECT_EQ(LastAnimationCommand(guard), "Hands_Up");
    guard->GetTaskSchedule()->Clear();
    testkit::NpcAnimationAccess::FinishAnimations(guard);
    task = Start<TaskSurrender>(guard, m_Plain);
    EXPECT_EQ(LastAnimationCommand(guard), "");
    EXPECT_TRUE(guard->IsWaiting());
    // Nobody to surrender to: the task fails at once.
    guard->GetTaskSchedule()->Clear();
    guard->SetEnemy(nullptr);
    IBaseTaskData* alone = NewTaskSurrender(guard, m_Decl);
    utility::VariantTableParams none;
    ASSERT_EQ(guard->PushTask(alone, &none), alone);
    guard->PostStep();
    guard->PostStep();
    EXPECT_NE(static_cast<IBaseTaskData*>(guard->GetCurrentTask()), alone);
    EXPECT_EQ(Result(guard, m_Decl), 1);
    EXPECT_FALSE(guard->IsWaiting());
    // A player is of interest only closer than 25.
    task = Surrender(24.9f, true, 0);
    EXPECT_TRUE(task->CheckPlayerInterest(m_Player, true, 0.0f));
    PlayerAccess::Place(m_Player, Vector3(0.0f, 0.0f, -25.0f));
    EXPECT_FALSE(task->CheckPlayerInterest(m_Player, true, 0.0f));
    EXPECT_FALSE(task->CheckPlayerChange(m_Player, m_Player));
}

// A comrade near enough who sees the surrendering guard keeps him from standing to wait; one
// farther than 200, or one looking away, does not.
TEST_F(SurrenderTest, AComradeWhoSeesHimKeepsHimFromWaiting)
{
    Actor* guard = m_Guards[0];
    Actor* comrade = m_Guards[1];
    TacticalData* group = guard->GetTacticalData();
    ASSERT_NE(group, nullptr);
    group->AddNeighbour(comrade, 10.0f);
    struct Case
    {
        const char* what;
        float z;      // the comrade stands at (0, 0, z)
        float facing; // and looks along (0, 0, facing)
        bool waits;
    };
    const Case cases[] = {
        {"facing him from 10", 10.0f, -1.0f, false},
        {"looking away at 10", 10.0f, 1.0f, true},
        {"facing him from 201", 201.0f, -1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        testkit::ActorAccess::Place(comrade, {0.0f, 0.0f, c.z}, -1);
        testkit::NpcAnimationAccess::Face(comrade, {0.0f, 0.0f, c.facing});
        BaseNPC::Head::HeadState& eye = comrade->GetHead().m_HeadState;
        eye.Position = {0.0f, 1.7f, c.z};
        eye.Direction = {0.0f, 0.0f, c.facing};
        eye.Yaw = utility::Angle(eye.Direction);
        TaskSurrender* task = Surrender(20.0f, true, 0);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->IsSeenByComrade(), !c.waits);
        EXPECT_EQ(guard->IsWaiting(), c.waits);
        guard->GetTaskSchedule()->Clear();
        guard->SetWait(false, nullptr);
    }
}

// The checks run once a second and only after the first 3 s, so each end comes at the first
// check after its condition holds.
TEST_F(SurrenderTest, TheSurrenderEndsOnALoweredWeaponOrOnDistanceByWhatTheGuardKnows)
{
    struct Case
    {
        const char* what;
        float distance;
        bool armed;
        uint32_t bits;
        float endMin, endMax; // -1: not over within 20 s
    };
    const Case cases[] = {
        {"armed and seen at 99", 99.0f, true, EnemyInformation::F_SEE, -1.0f, -1.0f},
        {"armed and seen at exactly 100", 100.0f, true, EnemyInformation::F_SEE, -1.0f, -1.0f},
        {"armed and seen at 101", 101.0f, true, EnemyInformation::F_SEE, 3.0f, 4.5f},
        {"armed, unseen at 39", 39.0f, true, 0, -1.0f, -1.0f},
        {"armed, unseen at exactly 40", 40.0f, true, 0, -1.0f, -1.0f},
        {"armed, unseen at 41", 41.0f, true, 0, 3.0f, 4.5f},
        {"armed, unseen at 90 with his position known", 90.0f, true, EnemyInformation::F_KNOW_POSITION, -1.0f, -1.0f},
        {"lowered, near: 4 s after the first check", 10.0f, false, EnemyInformation::F_SEE, 7.0f, 9.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskSurrender* task = Surrender(c.distance, c.armed, c.bits);
        ASSERT_NE(task, nullptr);
        const float end = RunUntilOver(task, 20.0f);
        if (c.endMin < 0.0f)
        {
            EXPECT_EQ(end, -1.0f);
        }
        else
        {
            EXPECT_GT(end, c.endMin);
            EXPECT_LE(end, c.endMax);
            EXPECT_EQ(Result(m_Guards[0], m_Decl), 0);
        }
    }

    // Raising the weapon again stops the count; lowering it starts it anew.
    TaskSurrender* task = Surrender(10.0f, false, EnemyInformation::F_SEE);
    EXPECT_EQ(RunUntilOver(task, 6.0f), -1.0f);
    EXPECT_TRUE(task->GetLowerTimer().IsActive());
    Arm(true);
    EXPECT_EQ(RunUntilOver(task, 2.0f), -1.0f);
    EXPECT_FALSE(task->GetLowerTimer().IsActive());
    Arm(false);
    EXPECT_EQ(RunUntilOver(task, 4.0f), -1.0f) << "the count began again";
    EXPECT_GT(RunUntilOver(task, 2.5f), 0.0f);
}

TEST_F(SurrenderTest, ALostPlayerEndsTheSurrenderAtTheNextCheck)
{
    TaskSurrender* task = Surrender(10.0f, true, EnemyInformation::F_SEE);
    EXPECT_EQ(RunUntilOver(task, 3.5f), -1.0f);
    task->OnEvent(5, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(m_Guards[1])), Variant());
    EXPECT_EQ(task->GetPlayer(), m_Player) << "an event about another object";
    task->OnEvent(1, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(m_Player)), Variant());
    EXPECT_EQ(task->GetPlayer(), nullptr);
    const float end = RunUntilOver(task, 2.0f);
    EXPECT_GT(end, 0.0f);
    EXPECT_LE(end, 1.2f);
    EXPECT_EQ(Result(m_Guards[0], m_Decl), 0);
}

TEST_F(SurrenderTest, OnlyTheEventsOfAPlayerLeavingForgetHimAndAPauseEndsTheWait)
{
    Actor* guard = m_Guards[0];
    struct Case
    {
        int32_t kind;
        bool forgets;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {5, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        TaskSurrender* task = Surrender(20.0f, true, 0);
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(task->OnEvent(c.kind, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, m_Player), Variant()));
        EXPECT_EQ(task->GetPlayer() == nullptr, c.forgets);
    }
    TaskSurrender* task = Surrender(20.0f, true, 0);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(guard->IsWaiting());
    task->Pause();
    EXPECT_FALSE(guard->IsWaiting());
    guard->GetTaskSchedule()->Clear();
}

TEST_F(SurrenderTest, TheRecordLoadsBackEqual)
{
    Actor* guard = m_Guards[0];
    TaskSurrender* task = Surrender(10.0f, false, EnemyInformation::F_SEE);
    EXPECT_EQ(RunUntilOver(task, 4.5f), -1.0f);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_defence_records", "02-surrender", ScheduleRecord(guard));

    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    auto* fresh = static_cast<TaskSurrender*>(NewTaskSurrender(guard, m_Plain));
    test::MemoryLoad load(save.bytes);
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(fresh->Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(fresh->GetPlayer(), m_Player);
    EXPECT_STREQ(fresh->GetAnimationName(), "Surrender_Hands");
    EXPECT_TRUE(fresh->GetLowerTimer().IsActive());
    // After the common layer the items come in their kinds: the update timer with its limit and
    // the end mark 't', the player as an object reference, the lowered-weapon timer, the name.
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        test::MemoryLoad own(save.bytes);
        auto* reader = static_cast<TaskSurrender*>(NewTaskSurrender(guard, m_Plain));
        utility::Timer::ResetConnectedTimers();
        EXPECT_TRUE(reader->IDifficultTask::Load(&own));
        utility::SerializerEx pass(m_Manager.get());
        EXPECT_TRUE(pass.Begin(&own, nullptr, 0x1000, 0));
        utility::ParamTimer update;
        Object* player = nullptr;
        utility::ObjectItem playerItem{&player};
        utility::Timer lower;
        BufString<32, 0> name;
        pass.Load(update);
        pass.Load(playerItem);
        pass.Load(lower);
        pass.Load(name);
        utility::Timer::SyncConnectedTimers();
        EXPECT_FALSE(pass.HasError());
        EXPECT_TRUE(own.IsChunkEnd());
        EXPECT_FLOAT_EQ(update.GetParam(), TaskSurrender::CHECK_INTERVAL);
        EXPECT_EQ(player, m_Player);
        EXPECT_STREQ(name.Get(), "Surrender_Hands");
        reader->DeleteThis();
    }
    test::SerialSave again;
    ASSERT_TRUE(fresh->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    fresh->DeleteThis();

    // The record names its guard: a task made for another guard, or a record of a task that had
    // no guard, is refused.
    utility::Timer::ResetConnectedTimers();
    auto* other = static_cast<TaskSurrender*>(NewTaskSurrender(m_Guards[1], m_Plain));
    test::MemoryLoad toOther(save.bytes);
    EXPECT_FALSE(other->Load(&toOther));
    other->DeleteThis();
    auto* orphan = static_cast<TaskSurrender*>(NewTaskSurrender(nullptr, m_Plain));
    test::SerialSave orphanRecord;
    ASSERT_TRUE(orphan->Save(&orphanRecord));
    orphan->DeleteThis();
    auto* loader = static_cast<TaskSurrender*>(NewTaskSurrender(guard, m_Plain));
    test::MemoryLoad noGuard(orphanRecord.bytes);
    EXPECT_FALSE(loader->Load(&noGuard));
    EXPECT_EQ(loader->GetParent(), guard);
    loader->DeleteThis();
    utility::Timer::SyncConnectedTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
