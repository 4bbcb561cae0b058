// The combat base on a follower of a started level AI: where a throw begins (the stand point
// nearer than 10 or not), the fire pause's chance by distance, the grenade analyzer's answers on
// walking to the throw point and on throwing, the throw state's end after 5 s, the throw's target
// kept by distance or room, facing the throw, the template's move to the throw point, the fire
// reaction by state and distance, and the record of both data versions (the pause timer only in
// the newer one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tests/AI_CombatTaskFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Answer = testkit::ScriptedThrowFollower::Answer;
using testkit::CombatTaskTest;
using C = TaskCombat;

TEST_F(CombatTaskTest, AThrowBeginsAtTheStandPointWhenItIsNearerThanTen)
{
    struct Case
    {
        float distance;
        int32_t state;
    };
    const Case cases[] = {{0.0f, C::STATE_THROW_GRENADE},
                          {9.99f, C::STATE_THROW_GRENADE},
                          {10.0f, C::STATE_ARRIVE_THROW_POINT},
                          {40.0f, C::STATE_ARRIVE_THROW_POINT}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(c.distance)}});
        int32_t state = -1;
        GrenadeThrow copy;
        ASSERT_TRUE(task->CanThrowGrenade(&state, &copy));
        EXPECT_EQ(state, c.state);
        EXPECT_FLOAT_EQ(copy.throwPoint.z, -c.distance);
        EXPECT_TRUE(task->lastIntervalChecked);
        // Only a copy was asked for: the task's own record is untouched.
        EXPECT_FLOAT_EQ(task->GetGrenadeRecord().releasePoint.z, 1.0f);
        // A refusal, and the throw states themselves, answer no.
        EXPECT_FALSE(task->CanThrowGrenade(&state, nullptr));
        task->answers.push_back({true, Throw(c.distance)});
        task->SetState(C::STATE_THROW_GRENADE, true);
        task->answers.push_back({true, Throw(c.distance)});
        const int32_t asked = task->asked;
        EXPECT_FALSE(task->CanThrowGrenade(&state, nullptr));
        EXPECT_EQ(task->asked, asked) << "not even asked in a throw state";
    }
}

TEST_F(CombatTaskTest, TheFirePauseComesWithAChanceOfOneLessTheDistanceOverAHundred)
{
    struct Case
    {
        float distance;
        float chance;
    };
    const Case chances[] = {{0.0f, 1.0f}, {25.0f, 0.75f}, {99.0f, 0.01f}, {100.0f, 0.0f}, {250.0f, 0.0f}};
    for (const Case& c : chances)
        EXPECT_NEAR(C::PauseChance(c.distance), c.chance, 1e-5f) << c.distance;

    // In STATE_OCCUPY_FIRE_POSITION with the pause flag, the player seen: always at 0, never at
    // 100 and beyond.
    TaskFollowPlayer* task = Follow();
    ASSERT_NE(task, nullptr);
    m_Guard->GetFire().m_WeaponFlags |= C::COMBAT_CAN_PAUSE;
    Know(EnemyInformation::F_SEE | EnemyInformation::F_KNOW_POSITION, &m_Player->GetPositionRef());
    const Case draws[] = {{0.0f, 1.0f}, {100.0f, 0.0f}, {150.0f, 0.0f}};
    for (const Case& c : draws)
    {
        PlacePlayer({0.0f, 0.0f, -c.distance}, -1);
        int32_t pauses = 0;
        for (int i = 0; i < 50; ++i)
            pauses += task->SelectNextState(C::STATE_OCCUPY_FIRE_POSITION, 0.5f) == C::STATE_OCCUPY_FIRE_POSITION_PAUSE;
        EXPECT_EQ(pauses, c.chance > 0.5f ? 50 : 0) << c.distance;
    }
    // Half way about half the draws pause.
    PlacePlayer({0.0f, 0.0f, -50.0f}, -1);
    int32_t pauses = 0;
    for (int i = 0; i < 400; ++i)
        pauses += task->SelectNextState(C::STATE_OCCUPY_FIRE_POSITION, 0.5f) == C::STATE_OCCUPY_FIRE_POSITION_PAUSE;
    EXPECT_GT(pauses, 140);
    EXPECT_LT(pauses, 260);
    // Past 1.5 s, without the flag or unseen, no pause.
    PlacePlayer({0.0f, 0.0f, 0.0f}, -1);
    EXPECT_EQ(task->SelectNextState(C::STATE_OCCUPY_FIRE_POSITION, 1.6f), C::STATE_IDLE);
    Know(EnemyInformation::F_KNOW_POSITION, &m_Player->GetPositionRef());
    EXPECT_EQ(task->SelectNextState(C::STATE_OCCUPY_FIRE_POSITION, 0.5f), C::STATE_OCCUPY_FIRE_POSITION);
    m_Guard->GetFire().m_WeaponFlags &= ~C::COMBAT_CAN_PAUSE;
    Know(EnemyInformation::F_SEE, &m_Player->GetPositionRef());
    EXPECT_EQ(task->SelectNextState(C::STATE_OCCUPY_FIRE_POSITION, 0.5f), C::STATE_OCCUPY_FIRE_POSITION);
    EXPECT_EQ(task->SelectNextState(C::STATE_OCCUPY_FIRE_POSITION_PAUSE, 5.1f), C::STATE_OCCUPY_FIRE_POSITION);
}

// Yes goes on with the record the analyzer just wrote; no hands the choice back to STATE_IDLE.
TEST_F(CombatTaskTest, TheThrowStatesGoOnWithTheFreshRecordOnYesAndIdleOnNo)
{
    const GrenadeThrow first = Throw(40.0f);
    const GrenadeThrow fresh = Throw(30.0f);
    {
        SCOPED_TRACE("the walk to the throw point: yes");
        testkit::ScriptedThrowFollower* task = Scripted({{true, first}, {true, fresh}});
        ASSERT_TRUE(testkit::ReactionTaskTest::Step(m_Guard, task));
        EXPECT_EQ(StateName(task), "STATE_ARRIVE_THROW_POINT");
        EXPECT_FLOAT_EQ(task->GetGrenadeRecord().throwPoint.z, -30.0f);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_ARRIVE);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
        EXPECT_EQ(task->GetThrowRoom(), -1);
        // Arrived: the throw, its interval started by the walk not refusing it.
        testkit::ActorAccess::Place(m_Guard, fresh.throwPoint, -1);
        task->answers.push_back({true, fresh});
        task->OnPathComplete();
        EXPECT_EQ(StateName(task), "STATE_THROW_GRENADE");
        EXPECT_FALSE(task->lastIntervalChecked);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        EXPECT_FALSE(task->GetThrowFacingTimer().IsActive());
    }
    {
        SCOPED_TRACE("the walk to the throw point: no");
        testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);
        testkit::ScriptedThrowFollower* task = Scripted({{true, first}, {false, fresh}});
        ASSERT_TRUE(testkit::ReactionTaskTest::Step(m_Guard, task));
        EXPECT_EQ(StateName(task), "STATE_IDLE");
        EXPECT_FLOAT_EQ(task->GetGrenadeRecord().releasePoint.z, 1.0f) << "the record stays as it was";
        EXPECT_EQ(task->asked, 2);
    }
    {
        SCOPED_TRACE("the throw: yes and no");
        testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(5.0f)}});
        task->ChangeState("STATE_THROW_GRENADE", 0.0f);
        EXPECT_EQ(StateName(task), "STATE_THROW_GRENADE");
        EXPECT_TRUE(task->lastIntervalChecked);
        EXPECT_FLOAT_EQ(task->GetGrenadeRecord().throwPoint.z, -5.0f);
        task->answers.push_back({false, Throw(6.0f)});
        task->ChangeState("STATE_THROW_GRENADE", 0.0f);
        EXPECT_EQ(StateName(task), "STATE_IDLE");
        EXPECT_FLOAT_EQ(task->GetGrenadeRecord().throwPoint.z, -5.0f);
    }
    {
        SCOPED_TRACE("the real analyzer: the guard has no grenade");
        TaskFollowPlayer* task = Follow();
        task->ChangeState("STATE_ARRIVE_THROW_POINT", 0.0f);
        EXPECT_EQ(StateName(task), "STATE_IDLE");
        task->ChangeState("STATE_THROW_GRENADE", 0.0f);
        EXPECT_EQ(StateName(task), "STATE_IDLE");
    }
}

TEST_F(CombatTaskTest, TheThrowStateIsLeftAfterFiveSeconds)
{
    // The player 200 off in the open keeps the target; the guard never faces the throw.
    testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(5.0f)}});
    task->ChangeState("STATE_THROW_GRENADE", 0.0f);
    ASSERT_EQ(StateName(task), "STATE_THROW_GRENADE");
    float left = -1.0f;
    for (int i = 1; i <= 80 && left < 0.0f; ++i)
    {
        ASSERT_TRUE(testkit::ReactionTaskTest::Step(m_Guard, task));
        if (StateName(task) != "STATE_THROW_GRENADE")
            left = float(i) * 0.1f;
    }
    EXPECT_GT(left, 5.0f);
    EXPECT_LE(left, 5.35f);
    // A target lost (the player near in the open) ends it at the next think.
    task->answers.push_back({true, Throw(5.0f)});
    task->ChangeState("STATE_THROW_GRENADE", 0.0f);
    PlacePlayer({0.0f, 0.0f, -40.0f}, -1);
    EXPECT_EQ(task->SelectNextState(C::STATE_THROW_GRENADE, 0.3f), C::STATE_IDLE);
}

// Puts the task in a state without entering it (the fire states' own entries hand over at once).
struct StateProbe : TaskFollowPlayer
{
    static void Set(TaskCombat* task, int32_t state) { task->*(&StateProbe::m_State) = state; }
};

// In the open the throw's target is kept while the player stays farther than 50; elsewhere while
// he stays in the room he was in when the walk to the throw point began, and the guard is not.
TEST_F(CombatTaskTest, TheThrowTargetIsKeptByDistanceInTheOpenAndByTheThrowRoomElsewhere)
{
    testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);
    PlacePlayer({0.0f, 0.0f, -30.0f}, 2);
    testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(40.0f)}});
    task->SetState(C::STATE_ARRIVE_THROW_POINT, true);
    ASSERT_EQ(StateName(task), "STATE_ARRIVE_THROW_POINT");
    EXPECT_EQ(task->GetThrowRoom(), 2) << "the player's room as the walk began";
    struct Case
    {
        const char* what;
        float distance;
        int32_t playerRoom;
        int32_t guardRoom;
        bool kept;
    };
    const Case cases[] = {
        {"the throw room, near", 30.0f, 2, -1, true},
        {"another room", 30.0f, 3, -1, false},
        {"the throw room with the guard in it", 30.0f, 2, 2, false},
        {"the open, 60 off", 60.0f, -1, -1, true},
        {"the open, 50 off", 50.0f, -1, -1, false},
        {"the open, 40 off", 40.0f, -1, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, c.guardRoom);
        PlacePlayer({0.0f, 0.0f, -c.distance}, c.playerRoom);
        EXPECT_EQ(task->IsThrowTargetKept(), c.kept);
        EXPECT_EQ(task->SelectNextState(C::STATE_ARRIVE_THROW_POINT, 0.5f),
                  c.kept ? int32_t(C::STATE_ARRIVE_THROW_POINT) : int32_t(C::STATE_IDLE));
    }
}

// A reset stops the range timer; otherwise it runs from the first check on, and the throw states
// react at any distance, the fire states and their pause nearer than 15 only.
TEST_F(CombatTaskTest, TheFireReactionHoldsInTheThrowStatesAndNearInTheFireStates)
{
    TaskFollowPlayer* task = Follow();
    ASSERT_NE(task, nullptr);
    struct Case
    {
        int32_t state;
        float distance;
        bool reacts;
    };
    const Case cases[] = {
        {C::STATE_IDLE, 5.0f, false},
        {C::STATE_OCCUPY_FIRE_POSITION, 14.9f, true},
        {C::STATE_OCCUPY_FIRE_POSITION, 15.0f, false},
        {C::STATE_FIRE_FROM_POINT, 5.0f, true},
        {C::STATE_CONCEAL_ONESELF, 5.0f, true},
        {C::STATE_RELOAD_AT_FIRE_POSITION, 14.9f, true},
        {C::STATE_RELOAD_AT_FIRE_POSITION, 20.0f, false},
        {C::STATE_OCCUPY_FIRE_POSITION_PAUSE, 14.9f, true},
        {C::STATE_OCCUPY_FIRE_POSITION_PAUSE, 15.0f, false},
        {C::STATE_ARRIVE_THROW_POINT, 500.0f, true},
        {C::STATE_THROW_GRENADE, 500.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << task->GetStateName(c.state) << " at " << c.distance);
        StateProbe::Set(task, c.state);
        EXPECT_TRUE(task->CheckFireReaction(true, c.distance));
        EXPECT_FALSE(task->GetRangeTimer().IsActive()) << "a reset stops it";
        EXPECT_EQ(task->CheckFireReaction(false, c.distance), c.reacts);
        EXPECT_TRUE(task->GetRangeTimer().IsActive());
    }
    StateProbe::Set(task, C::STATE_IDLE);
}

// The guard faces the throw once he has been in the state more than half a second and his body
// is within 0.1 of the throw's heading.
TEST_F(CombatTaskTest, TheGuardFacesTheThrowAfterHalfASecondWithinATenthOfItsHeading)
{
    testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);
    testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(5.0f)}});
    task->ChangeState("STATE_THROW_GRENADE", 0.0f);
    ASSERT_EQ(StateName(task), "STATE_THROW_GRENADE");
    const float entered = GetAITime();
    // The throw's velocity lies along +x.
    const float heading = utility::Angle(Vector3(1.0f, 0.0f, 0.0f)).Get();
    struct Case
    {
        float seconds;
        float off;
        bool facing;
    };
    const Case cases[] = {{0.4f, 0.0f, false}, {0.6f, 0.0f, true},    {0.6f, 0.09f, true},
                          {0.6f, -0.09f, true}, {0.6f, 0.11f, false}, {0.6f, -0.11f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.off << " off");
        SetAITime(entered + c.seconds);
        m_Guard->GetBody().m_BodyAngle = utility::Angle(heading + c.off);
        EXPECT_EQ(task->IsFacingThrow(), c.facing);
    }
}

// The walk to the throw point takes the move the fight template gives towards the stand point:
// backwards when the point lies behind the guard's reference, in the open as in a room.
TEST_F(CombatTaskTest, TheWalkToTheThrowPointTakesTheFightTemplatesMove)
{
    struct Case
    {
        const char* what;
        int32_t room;
        float reference;
        uint32_t move;
    };
    const Case cases[] = {
        {"the open, reference ahead", -1, -80.0f, BaseNPC::MOVE_POLICY_RUN},
        {"the open, reference behind", -1, 80.0f, BaseNPC::MOVE_POLICY_RUN_BACKWARD},
        {"a room, reference behind", 2, 80.0f, BaseNPC::MOVE_POLICY_RUN_BACKWARD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, c.room);
        testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(40.0f)}});
        m_Guard->m_FixPoint = Vector3(0.0f, 0.0f, c.reference);
        m_Guard->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
        task->SetState(C::STATE_ARRIVE_THROW_POINT, true);
        ASSERT_EQ(StateName(task), "STATE_ARRIVE_THROW_POINT");
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVE_POLICY), c.move);
    }
}

// The record's layers end to end: (state task record)(combat layer)(follower layer). The combat
// layer of data version 0x1000 has no pause timer at its end.
class CombatRecordTest : public CombatTaskTest
{
protected:
    // A timer's bytes: its state, the time it has run when it runs, the end tag.
    static size_t TimerSize(const utility::Timer& timer)
    {
        test::SerialSave s;
        utility::SerializerEx pass;
        pass.Begin(nullptr, &s, 0x1000, 0);
        const size_t head = s.bytes.size();
        pass.Save(timer);
        return s.bytes.size() - head;
    }
    // The follower's record written as a program of data version 0x1000 wrote it.
    static std::vector<uint8_t> OldRecord(TaskFollowPlayer* task)
    {
        test::SerialSave state, combat, whole;
        EXPECT_TRUE(task->StateTask::Save(&state));
        EXPECT_TRUE(task->TaskCombat::Save(&combat));
        EXPECT_TRUE(task->Save(&whole));
        const size_t stateEnd = state.bytes.size();
        const size_t combatEnd = combat.bytes.size();
        std::vector<uint8_t> old(whole.bytes.begin(), whole.bytes.begin() + stateEnd);
        old.push_back(0x00);
        old.push_back(0x10);
        old.insert(old.end(), whole.bytes.begin() + stateEnd + 2, whole.bytes.begin() + long(combatEnd - TimerSize(task->GetPauseTimer())));
        old.insert(old.end(), whole.bytes.begin() + combatEnd, whole.bytes.end());
        EXPECT_EQ(whole.bytes[stateEnd], 0x01);
        EXPECT_EQ(whole.bytes[stateEnd + 1], 0x10);
        return old;
    }
    TaskFollowPlayer* LoadFresh(const std::vector<uint8_t>& bytes, bool* loaded)
    {
        auto* fresh = static_cast<TaskFollowPlayer*>(NewTaskFollowPlayer(m_Guard, m_Decl));
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        *loaded = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        return fresh;
    }
};

TEST_F(CombatRecordTest, BothDataVersionsLoadWithTheirStateAndOnlyTheNewerWithThePauseTimer)
{
    WeaponClass(1);
    testkit::ScriptedThrowFollower* task = Scripted({{true, Throw(5.0f)}});
    task->ChangeState("STATE_THROW_GRENADE", 0.0f);
    ASSERT_EQ(StateName(task), "STATE_THROW_GRENADE");
    // The pause timer runs (restarted by the combat timers in STATE_OCCUPY_FIRE_POSITION).
    m_Guard->GetFire().m_WeaponFlags |= C::COMBAT_CAN_PAUSE;
    Know(EnemyInformation::F_SEE | EnemyInformation::F_KNOW_POSITION, &m_Player->GetPositionRef());
    task->SetState(C::STATE_RELOAD_AT_FIRE_POSITION, true);
    ASSERT_EQ(StateName(task), "STATE_RELOAD_AT_FIRE_POSITION");
    struct Probe : TaskFollowPlayer
    {
        static void Occupy(TaskFollowPlayer* t)
        {
            t->*(&Probe::m_State) = STATE_OCCUPY_FIRE_POSITION;
            t->UpdateCombatTimers();
            t->*(&Probe::m_State) = STATE_RELOAD_AT_FIRE_POSITION;
        }
    };
    Probe::Occupy(task);
    ASSERT_TRUE(task->GetPauseTimer().IsActive());
    SetAITime(GetAITime() + 1.0f);

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    const std::vector<uint8_t> old = OldRecord(task);
    ::Vesk::test::WriteFuzzSeed("ai_combat_records", "01-follower-reload", ScheduleRecord(m_Guard));
    {
        // The same schedule with the follower's record of data version 0x1000.
        std::vector<uint8_t> schedule = ScheduleRecord(m_Guard);
        const auto at = std::search(schedule.begin(), schedule.end(), save.bytes.begin(), save.bytes.end());
        if (at != schedule.end())
        {
            const size_t offset = size_t(at - schedule.begin());
            schedule.erase(schedule.begin() + long(offset), schedule.begin() + long(offset + save.bytes.size()));
            schedule.insert(schedule.begin() + long(offset), old.begin(), old.end());
            ::Vesk::test::WriteFuzzSeed("ai_combat_records", "02-follower-old-record", schedule);
        }
    }

    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* bytes;
        bool pauseTimer;
    };
    const Case cases[] = {{"0x1001", &save.bytes, true}, {"0x1000", &old, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        bool loaded = false;
        TaskFollowPlayer* fresh = LoadFresh(*c.bytes, &loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(fresh->GetState(), C::STATE_RELOAD_AT_FIRE_POSITION) << "the state layer came along";
        EXPECT_TRUE(fresh->GetStateTimer().IsActive());
        EXPECT_NEAR(fresh->GetStateTime(fresh->GetState()), 1.0f, 1e-4f);
        EXPECT_EQ(fresh->GetPauseTimer().IsActive(), c.pauseTimer);
        EXPECT_FLOAT_EQ(fresh->GetGrenadeRecord().throwPoint.z, -5.0f);
        EXPECT_FLOAT_EQ(fresh->GetGrenadeRecord().velocity.x, 100.0f);
        EXPECT_EQ(fresh->GetOptions(), uint32_t(TaskFollowPlayer::OPT_WAIT));
        EXPECT_FLOAT_EQ(fresh->GetWaitDuration(), 3.0f);
        // The loaded task thinks: the reload state goes on until its 10 s.
        EXPECT_EQ(fresh->SelectNextState(fresh->GetState(), fresh->GetStateTime(fresh->GetState())),
                  C::STATE_RELOAD_AT_FIRE_POSITION);
        if (c.pauseTimer)
        {
            test::SerialSave again;
            ASSERT_TRUE(fresh->Save(&again));
            EXPECT_EQ(again.bytes, save.bytes);
        }
        fresh->DeleteThis();
    }
    // Cut short anywhere, the record is refused.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        std::vector<uint8_t> part(save.bytes.begin(), save.bytes.begin() + long(cut));
        bool loaded = true;
        TaskFollowPlayer* fresh = LoadFresh(part, &loaded);
        EXPECT_FALSE(loaded) << cut;
        fresh->DeleteThis();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
