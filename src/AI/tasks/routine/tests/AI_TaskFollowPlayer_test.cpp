// The follow-player task on a guard of a started level AI: the start by the weapon class, the
// follow timer (never started: not elapsed), the follow point near the player's known position,
// the run and its end on arrival, the end after 5 s of firing or waiting, the room event, the
// bodies seen, and the record of a running follower.
#include <gtest/gtest.h>

#include "AI/tests/AI_CombatTaskFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::CombatTaskTest;
using F = TaskFollowPlayer;

class FollowPlayerTest : public CombatTaskTest
{
protected:
    // Steps of 0.1 s up to the limit; the seconds after which the task had left its state (or
    // the schedule), or -1.
    float RunUntilLeft(F* task, const std::string& state, float limit)
    {
        for (int i = 1; i <= int(limit * 10.0f + 0.5f); ++i)
            if (!Step(m_Guard, task) || StateName(task) != state)
                return float(i) * 0.1f;
        return -1.0f;
    }
};

TEST_F(FollowPlayerTest, TheWeaponClassSetsTheWaitsAndTheStartNeedsAKnownPosition)
{
    struct Case
    {
        int32_t weaponClass;
        uint32_t options;
        float wait, interval;
    };
    const Case cases[] = {
        {1, F::OPT_WAIT, 3.0f, 5.0f},
        {2, F::OPT_WAIT | F::OPT_KNEEL, 6.0f, 5.0f},
        {6, F::OPT_WAIT | F::OPT_KNEEL, 6.0f, 5.0f},
        {3, 0, 0.0f, 0.0f},
        {-1, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.weaponClass);
        WeaponClass(c.weaponClass);
        F* task = Follow();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetOptions(), c.options);
        EXPECT_FLOAT_EQ(task->GetWaitDuration(), c.wait);
        EXPECT_FLOAT_EQ(task->GetFollowInterval(), c.interval);
        EXPECT_EQ(StateName(task), "STATE_IDLE");
        EXPECT_FLOAT_EQ(task->GetFollowOrigin().z, -200.0f);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_AGGRESIVE);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_FIRING);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_PITCH_POLICY), BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
    }
    // Without a record of the player to follow the origin is (0, 0, 1) and the task runs; a
    // known position at the zero vector fails it.
    {
        Actor* loner = m_Guards[3];
        loner->SetEnemy(nullptr);
        if (CurrentPlayerOf(loner) == nullptr)
        {
            loner->GetTaskSchedule()->Clear();
            auto* alone = Start<F>(loner, m_Decl);
            ASSERT_NE(alone, nullptr);
            EXPECT_FLOAT_EQ(alone->GetFollowOrigin().z, 1.0f);
            EXPECT_TRUE(Step(loner, alone));
        }
        else
            ADD_FAILURE() << "guard_d has a player";
    }
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    Know(EnemyInformation::F_KNOW_POSITION, &zero);
    m_Guard->GetTaskSchedule()->Clear();
    IBaseTaskData* failing = NewTaskFollowPlayer(m_Guard, m_Decl);
    utility::VariantTableParams none;
    ASSERT_EQ(m_Guard->PushTask(failing, &none), failing);
    m_Guard->PostStep();
    m_Guard->PostStep();
    EXPECT_EQ(Result(m_Guard, m_Decl), 1);
}

// The follow timer starts with each run; before the first run it has not run at all, so a
// follower with the wait option stays in STATE_IDLE however long the AI clock has run.
TEST_F(FollowPlayerTest, TheFollowerWaitsOnlyAfterTheFollowIntervalOfARun)
{
    WeaponClass(1);
    F* task = Follow();
    EXPECT_EQ(RunUntilLeft(task, "STATE_IDLE", 12.0f), -1.0f) << "no wait before any run";
    EXPECT_FALSE(task->IsFollowIntervalOver());
    EXPECT_FALSE(task->GetFollowTimer().IsActive());

    // The run: the follow point is the reachable point at the player's known position.
    Vector3 point;
    ASSERT_TRUE(task->FindFollowPoint(&point));
    EXPECT_FLOAT_EQ(point.z, -200.0f);
    task->ChangeState("STATE_FOLLOW", 0.0f);
    ASSERT_EQ(StateName(task), "STATE_FOLLOW");
    EXPECT_TRUE(task->GetFollowTimer().IsActive());
    auto* path = new testkit::FinishPath(point);
    task->SetPath(path);
    IPath::Release(path);
    EXPECT_EQ(path->restarts, 1) << "the path starts from where the guard stands";
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    EXPECT_EQ(m_Guard->GetMoveTemplates() & NPC::FIGHT_TEMPLATES, uint32_t(NPC::TEMPLATE_MOVE_FIGHT))
        << "the fight template that faces the enemy";
    // Still on the way after the 5 s interval: the wait.
    const float waited = RunUntilLeft(task, "STATE_FOLLOW", 7.0f);
    EXPECT_GT(waited, 5.0f);
    EXPECT_LE(waited, 5.35f);
    EXPECT_EQ(StateName(task), "STATE_WAIT");
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL) << "class 1 stands";
    // Without his position known the follower holding a path stays where he is.
    task->ChangeState("STATE_FOLLOW", 0.0f);
    path = new testkit::FinishPath(point);
    task->SetPath(path);
    IPath::Release(path);
    Know(0, &m_Player->GetPositionRef());
    EXPECT_EQ(RunUntilLeft(task, "STATE_FOLLOW", 7.0f), -1.0f);
    // Known far from where the run began, at a point he may stand on: back to STATE_IDLE.
    const Vector3 moved(150.0f, 0.0f, -200.0f);
    Know(EnemyInformation::F_KNOW_POSITION, &moved);
    EXPECT_GT(RunUntilLeft(task, "STATE_FOLLOW", 1.0f), 0.0f);
    EXPECT_EQ(StateName(task), "STATE_IDLE");
}

TEST_F(FollowPlayerTest, TheFollowEndsWithSuccessOnArrivalOrAfterFiveSecondsOfFiring)
{
    WeaponClass(3);
    F* task = Follow();
    task->ChangeState("STATE_FOLLOW", 0.0f);
    auto* path = new testkit::FinishPath({0.0f, 0.0f, -200.0f});
    task->SetPath(path);
    IPath::Release(path);
    task->OnPathComplete();
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    m_Guard->PostStep();
    EXPECT_EQ(Result(m_Guard, m_Decl), 0);

    // No path: firing from where he stands, for 5 s.
    task = Follow();
    task->ChangeState("STATE_FOLLOW", 0.0f);
    task->SetPath(nullptr);
    EXPECT_EQ(StateName(task), "STATE_ONLY_FIRE");
    const float end = RunUntilLeft(task, "STATE_ONLY_FIRE", 7.0f);
    EXPECT_GT(end, 5.0f);
    EXPECT_LE(end, 5.35f);
    EXPECT_EQ(m_Guard->GetCurrentTask(), nullptr);
    EXPECT_EQ(Result(m_Guard, m_Decl), 0);
}

// A sense event about his own room makes him wait: class 1 back to STATE_IDLE after 3 s, class 2
// kneeling, and with its 6 s wait the task ends with success after 5 s.
TEST_F(FollowPlayerTest, TheRoomEventMakesTheFollowerWait)
{
    struct Case
    {
        int32_t weaponClass;
        uint32_t stand;
        float leftMin, leftMax;
        bool over;
    };
    const Case cases[] = {
        {1, BaseNPC::STAND_POLICY_NORMAL, 3.0f, 3.35f, false},
        {2, BaseNPC::STAND_POLICY_KNEEL, 5.0f, 5.35f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.weaponClass);
        WeaponClass(c.weaponClass);
        F* task = Follow();
        m_Guard->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        task->OnRoomEvent();
        ASSERT_EQ(StateName(task), "STATE_WAIT");
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::STAND_POLICY), c.stand);
        const float left = RunUntilLeft(task, "STATE_WAIT", 8.0f);
        EXPECT_GT(left, c.leftMin);
        EXPECT_LE(left, c.leftMax);
        EXPECT_EQ(m_Guard->GetCurrentTask() == nullptr, c.over);
        if (!c.over)
        {
            EXPECT_EQ(StateName(task), "STATE_IDLE");
        }
    }
    // The 3 s wait of class 1 lasts all of its 3 s.
    WeaponClass(1);
    F* waiting = Follow();
    EXPECT_EQ(waiting->SelectNextState(F::STATE_WAIT, 3.0f), int32_t(F::STATE_WAIT));
    EXPECT_EQ(waiting->SelectNextState(F::STATE_WAIT, 3.01f), int32_t(StateTask::STATE_IDLE));
    // Only a body counts as investigated when seen: a live actor is no body.
    F* task = Follow();
    task->OnSeeBody(m_Guards[1]);
    task->OnSeeBody(nullptr);
    EXPECT_EQ(StateName(task), "STATE_IDLE");
}

TEST_F(FollowPlayerTest, ARunningFollowerLoadsBackEqual)
{
    WeaponClass(2);
    F* task = Follow();
    task->ChangeState("STATE_FOLLOW", 0.0f);
    task->SetPath(nullptr);
    ASSERT_EQ(StateName(task), "STATE_ONLY_FIRE");
    task->OnRoomEvent();
    EXPECT_EQ(RunUntilLeft(task, "STATE_WAIT", 1.5f), -1.0f);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_combat_records", "03-follower-wait", ScheduleRecord(m_Guard));

    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    auto* fresh = static_cast<F*>(NewTaskFollowPlayer(m_Guard, m_Decl));
    test::MemoryLoad load(save.bytes);
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(fresh->Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(fresh->GetState(), int32_t(F::STATE_WAIT));
    EXPECT_EQ(fresh->GetOptions(), task->GetOptions());
    EXPECT_FLOAT_EQ(fresh->GetFollowOrigin().z, -200.0f);
    EXPECT_TRUE(fresh->GetFollowTimer().IsActive());
    EXPECT_NEAR(fresh->GetFollowTimer().GetTime(), task->GetFollowTimer().GetTime(), 1e-4f);
    test::SerialSave again;
    ASSERT_TRUE(fresh->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    fresh->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai
