// The show-stop-move task on a guard of a started level AI in a yard of waypoints: the gesture
// once per entry, the run or walk by the path's length, the approach radius and when a seen
// player is approached, the warn timer and the decamouflage answer, the bad-boy reaction and its
// broken animation, the raised weapon and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/combat/AI_TaskShowStopMove.h"
#include "AI/actors/AI_Threat.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_LookTaskFixture.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "databuilder/AIZoneDemo.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace looktest;
using State = TaskShowStopMove::State;

constexpr uint32_t SEE = EnemyInformation::F_SEE;
constexpr uint32_t MISSED = EnemyInformation::F_MISSED;
constexpr uint32_t KNOW = EnemyInformation::F_KNOW_POSITION;

// The reaction types of the test's zone configuration, by index.
constexpr int32_t REACTION_STOP = 1;         // StopMove
constexpr int32_t REACTION_STOP_DYNAMIC = 2; // StopMove and StopMoveDynamic
constexpr int32_t REACTION_WATCH = 3;        // neither

struct PlayerAccess : Player
{
    static void Place(Player* player, const Vector3& at, int32_t room = -1)
    {
        player->*(&PlayerAccess::m_Position) = at;
        player->*(&PlayerAccess::m_Room) = room;
    }
    static void SetStance(Player* player, uint8_t stance) { player->*(&PlayerAccess::m_Stance) = stance; }
};

struct InfoAccess : EnemyInformation
{
    static void SetLastLocation(EnemyInformation* info, const Vector3& at)
    {
        (info->*(&InfoAccess::m_vLastEnemyLocation)).Set(at);
    }
};

// Names the test's declaration for the schedule's record, as a game's task system would.
class SeedNames : public ITaskFactory
{
public:
    IBaseTaskData* CreateTask(int32_t) override { return nullptr; }
    const char* GetTaskName(int32_t) override { return "TASK_SHOW_STOP_MOVE"; }
    int32_t GetTaskReg(const char*) override { return 0; }
};

// A path whose length and finish the test chooses.
class FixedPath : public IPath
{
public:
    FixedPath(const Vector3& finish, float length) : IPath(false), m_End(finish)
    {
        m_vFinish = &m_End;
        m_fLength = length;
    }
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
    void Destroy() override { delete this; }

private:
    Vector3 m_End;
};

// The custom animations (and animation commands) the guard was asked for since the last
// FinishAnimations.
std::vector<std::string> Animations(const Actor* guard)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < guard->NumActorEvents(); ++i)
    {
        const BaseNPC::BaseActorEvent* event = guard->GetActorEvent(i);
        if (event->Id == BaseNPC::EVENT_CUSTOM_ANIMATION || event->Id == BaseNPC::EVENT_ANIMATION_COMMAND)
            out.emplace_back(event->Text.Get());
    }
    return out;
}

class ShowStopMoveTest : public LookTaskTest
{
protected:
    static constexpr int32_t REG = 2;

    void SetUp() override
    {
        LookTaskTest::SetUp();
        m_Decl = Declare("TASK_SHOW_STOP_MOVE", INT_TASK_SHOW_STOP_MOVE, REG);
        AddCustomString(m_Decl, "BadBoyAnimation", "Bad_Boy_Wave");
        testkit::ZoneTree tree({"Plain", "BadBoy", "NoWeapon"}, {});
        tree.Zone(1)->NewKey("UseBadBodyAnim")->AddBool(true);
        tree.Zone(2)->NewKey("DontRaiseWeapon")->AddBool(true);
        VScriptSave::Block* types = tree.root.NewBlock("ReactionTypes");
        VScriptSave::Block* stop = types->NewBlock("ReactionType", "Stop");
        stop->NewKey("ReactionUID")->AddString("REACTION_STOPMOVE");
        stop->NewKey("StopMove")->AddBool(true);
        VScriptSave::Block* dynamic = types->NewBlock("ReactionType", "StopDynamic");
        dynamic->NewKey("ReactionUID")->AddString("REACTION_STOPMOVE_DYNAMIC");
        dynamic->NewKey("StopMove")->AddBool(true);
        dynamic->NewKey("StopMoveDynamic")->AddBool(true);
        types->NewBlock("ReactionType", "Watch")->NewKey("ReactionUID")->AddString("REACTION_DECAMOUFLAGE");
        m_Zones = &testkit::ConfigureZones(*m_Manager, tree.root);
        ASSERT_EQ(m_Zones->GetReactionTypeId("StopDynamic"), REACTION_STOP_DYNAMIC);
        ASSERT_EQ(m_Zones->GetReactionTypeId("Watch"), REACTION_WATCH);
        // The guards take up their records of the player in a frame of the level AI.
        m_Manager->Update(0.0f);
        m_Guard = m_Guards[0];
        m_Info = m_Guard->GetEnemyInfo(m_Player->GetIndex());
        ASSERT_NE(m_Info, nullptr);
        PlayerAccess::SetStance(m_Player, 1);
    }
    void TearDown() override
    {
        if (m_Player != nullptr && m_Player->GetZoneVisitor() != nullptr && !m_Zone.empty())
            m_Player->GetZoneVisitor()->Leave(m_Zone.c_str(), ZoneObject(), m_Zones);
        LookTaskTest::TearDown();
    }
    static ZoneVisitor::ZoneObject ZoneObject() { return {0x54455354u, ZoneVisitor::ZoneObject::KIND_ID}; }
    // The player stands in the zone of that name (the only one he is in).
    void EnterZone(const char* name)
    {
        ASSERT_NE(m_Player->GetZoneVisitor(), nullptr);
        if (!m_Zone.empty())
            m_Player->GetZoneVisitor()->Leave(m_Zone.c_str(), ZoneObject(), m_Zones);
        m_Zone = name;
        m_Player->GetZoneVisitor()->Enter(name, ZoneObject(), m_Zones);
    }
    // The guard's sense level on the player: what he saw of him and how far he saw through him.
    void Sense(float level)
    {
        Threat* threat = m_Guard->GetThreat(m_Player->GetIndex());
        ASSERT_NE(threat, nullptr);
        for (uint32_t channel : {Threat::THREAT_VISION, Threat::THREAT_DECAMOUFLAGE})
        {
            Threat::Channel& c = threat->GetChannel(channel);
            c.flags |= Threat::F_THREAT_COUNTED;
            c.value = level;
        }
    }
    // What the guard knows of the player, and the reaction his zone has for him.
    void Know(uint32_t bits, int32_t reaction)
    {
        m_Info->ClearFlags(0xFFFFFFFFu);
        m_Info->SetFlags(bits);
        m_Info->SetZoneReaction(uint32_t(reaction));
        InfoAccess::SetLastLocation(m_Info, m_Player->GetPositionRef());
    }
    // The task started on the guard facing the player 60 ahead, who is seen by the bits given.
    TaskShowStopMove* Show(uint32_t bits, int32_t reaction, float sense = 0.2f)
    {
        m_Guard->GetTaskSchedule()->Clear();
        testkit::NpcAnimationAccess::FinishAnimations(m_Guard);
        PlayerAccess::Place(m_Player, {0.0f, 0.0f, -60.0f});
        NpcAccess::Face(m_Guard, 0.0f);
        NpcAccess::SetEnemy(m_Guard, m_Player);
        Know(bits, reaction);
        Sense(sense);
        return Start<TaskShowStopMove>(m_Guard, m_Decl);
    }
    // Steps of the task alone (what the guard knows stays as the test set it).
    bool Steps(TaskShowStopMove* task, float seconds, float dt = 0.05f)
    {
        for (int i = 0; i < int(std::lround(seconds / dt)); ++i)
        {
            SetAITime(GetAITime() + dt);
            if (m_Guard->GetCurrentTask() != task)
                return false;
            task->Update();
            m_Guard->PostStep();
        }
        return m_Guard->GetCurrentTask() == task;
    }

    TaskDeclaration* m_Decl = nullptr;
    ZoneManager* m_Zones = nullptr;
    Actor* m_Guard = nullptr;
    EnemyInformation* m_Info = nullptr;
    std::string m_Zone;
};

// Without a player to warn the task still starts and ends well at its first think.
TEST_F(ShowStopMoveTest, WithoutATrespasserTheFirstThinkEndsTheTaskWell)
{
    m_Guard->GetTaskSchedule()->Clear();
    NpcAccess::SetEnemy(m_Guard, nullptr);
    m_Guard->SetEnemy(nullptr);
    TaskShowStopMove* task = Start<TaskShowStopMove>(m_Guard, m_Decl);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetTrespasser(), nullptr);
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");
    EXPECT_FALSE(Steps(task, 0.1f));
    const TaskSchedule::FinishedTask* done = Finished(m_Guard, REG);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Result, 0u);
}

// The gesture comes once per entry into STATE_SHOW_STOP_MOVE, only after 0.25 s and while the
// guard faces the seen player within 90 degrees; the animation follows the sense level, the
// reaction and the zone.
TEST_F(ShowStopMoveTest, OneGesturePerEntryAfterAQuarterSecondWithinNinetyDegrees)
{
    struct Case
    {
        const char* what;
        float facing; // the guard's body angle; the player lies at angle 0
        uint32_t bits;
        int32_t reaction;
        float sense;
        const char* zone;
        const char* animation; // "" none
    };
    const Case cases[] = {
        {"faced, a block reaction", 0.0f, KNOW | SEE, REACTION_STOP, 0.2f, "Plain",
         "ANIMATION_SHOW_STOP_MOVE_BLOCK"},
        {"faced, a dynamic reaction", 0.0f, KNOW | SEE, REACTION_STOP_DYNAMIC, 0.2f, "Plain",
         "ANIMATION_SHOW_STOP_MOVE"},
        {"faced, sense 0.4", 0.0f, KNOW | SEE, REACTION_STOP, 0.4f, "Plain", "ANIMATION_SHOW_STOP_MOVE_AGGRESSIVE"},
        {"faced, the bad-body zone", 0.0f, KNOW | SEE, REACTION_STOP, 0.2f, "BadBoy", "Bad_Boy_Wave"},
        {"turned away 89 degrees", 1.553f, KNOW | SEE, REACTION_STOP, 0.2f, "Plain", "ANIMATION_SHOW_STOP_MOVE_BLOCK"},
        {"turned away 90 degrees", 1.5707964f, KNOW | SEE, REACTION_STOP, 0.2f, "Plain", ""},
        {"turned the other way 89 degrees", 6.283185f - 1.553f, KNOW | SEE, REACTION_STOP, 0.2f, "Plain",
         "ANIMATION_SHOW_STOP_MOVE_BLOCK"},
        {"not seen", 0.0f, KNOW, REACTION_STOP, 0.2f, "Plain", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EnterZone(c.zone);
        TaskShowStopMove* task = Show(c.bits, c.reaction, c.sense);
        ASSERT_NE(task, nullptr);
        auto* level = m_Manager->GetComponent<TacticalLevel>();
        ASSERT_NE(level, nullptr);
        // No event of an earlier case holds the gesture back.
        char code[8];
        FourCCToString(m_Player->GetEntityId(), code, sizeof(code));
        level->BindCinematographicEvent((std::string("SHOW_STOP_MOVE:") + code).c_str(), 0.0f);
        task->SetState(State::STATE_SHOW_STOP_MOVE, true);
        NpcAccess::Face(m_Guard, c.facing);
        auto* events = m_Manager->GetComponent<EventScriptSystem>();
        const uint32_t queued = events->NumQueuedEvents();
        // Not within the first quarter second.
        SetAITime(GetAITime() + 0.25f);
        task->UpdateState(State::STATE_SHOW_STOP_MOVE, 0.25f);
        EXPECT_TRUE(Animations(m_Guard).empty());
        EXPECT_EQ(task->GetFlags() & TaskShowStopMove::F_GESTURE_SHOWN, 0u);
        SetAITime(GetAITime() + 0.05f);
        for (int i = 0; i < 10; ++i)
            task->UpdateState(State::STATE_SHOW_STOP_MOVE, 0.3f + 0.05f * float(i));
        const std::vector<std::string> shown = Animations(m_Guard);
        if (c.animation[0] == '\0')
        {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(task->GetFlags() & TaskShowStopMove::F_GESTURE_SHOWN, 0u);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u) << "once per entry; events " << m_Guard->NumActorEvents() << ", the first "
                                    << (m_Guard->NumActorEvents() > 0 ? m_Guard->GetActorEvent(0)->Id : -1);
        EXPECT_EQ(shown[0], c.animation);
        EXPECT_NE(task->GetFlags() & TaskShowStopMove::F_GESTURE_SHOWN, 0u);
        EXPECT_TRUE(m_Info->GetWarnTimer().IsActive()) << "the info is marked warned";
        // The level script hears of it: the guard's stop-move event with the player.
        ASSERT_EQ(events->NumQueuedEvents(), queued + 1);
        const EventScriptSystem::Action& posted = events->GetQueuedEvent(queued);
        EXPECT_EQ(posted.kind, uint32_t(ESS_STOP_MOVE));
        EXPECT_EQ(posted.sender, static_cast<Object*>(m_Guard));
        EXPECT_EQ(posted.argument.GetPointer(), static_cast<const void*>(m_Player));
        // A new entry shows it again, once the armed event of 3 s is over; within it, nothing.
        testkit::NpcAnimationAccess::FinishAnimations(m_Guard);
        task->SetState(StateTask::STATE_IDLE, true);
        task->SetState(State::STATE_SHOW_STOP_MOVE, true);
        NpcAccess::Face(m_Guard, c.facing);
        SetAITime(GetAITime() + 0.3f);
        task->UpdateState(State::STATE_SHOW_STOP_MOVE, 0.3f);
        EXPECT_TRUE(Animations(m_Guard).empty()) << "the event is still armed";
        EXPECT_NE(task->GetFlags() & TaskShowStopMove::F_GESTURE_SHOWN, 0u);
        task->SetState(StateTask::STATE_IDLE, true);
        SetAITime(GetAITime() + 3.0f);
        task->SetState(State::STATE_SHOW_STOP_MOVE, true);
        NpcAccess::Face(m_Guard, c.facing);
        SetAITime(GetAITime() + 0.3f);
        task->UpdateState(State::STATE_SHOW_STOP_MOVE, 0.3f);
        EXPECT_EQ(Animations(m_Guard).size(), 1u);
    }
}

// The approach runs a path longer than 80 while the player is seen, longer than 40 while he is
// not, and any path into another room; a path of exactly the limit is walked.
TEST_F(ShowStopMoveTest, PathsOfExactlyEightyAndFortyAreWalked)
{
    struct Case
    {
        const char* what;
        uint32_t bits;
        float length;
        int32_t playerRoom;
        uint32_t move;
    };
    const Case cases[] = {
        {"seen, 80", KNOW | SEE, 80.0f, -1, BaseNPC::MOVE_POLICY_WALK},
        {"seen, 80.01", KNOW | SEE, 80.01f, -1, BaseNPC::MOVE_POLICY_RUN},
        {"not seen, 40", KNOW, 40.0f, -1, BaseNPC::MOVE_POLICY_WALK},
        {"not seen, 40.01", KNOW, 40.01f, -1, BaseNPC::MOVE_POLICY_RUN},
        {"seen, 10, another room", KNOW | SEE, 10.0f, 3, BaseNPC::MOVE_POLICY_RUN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskShowStopMove* task = Show(c.bits, REACTION_STOP_DYNAMIC);
        ASSERT_NE(task, nullptr);
        PlayerAccess::Place(m_Player, {0.0f, 0.0f, -60.0f}, c.playerRoom);
        task->SetState(State::STATE_ARRIVE_PLAYER, true);
        FixedPath* path = new FixedPath({0.0f, 0.0f, -40.0f}, c.length);
        task->OnStateSetPath(State::STATE_ARRIVE_PLAYER, path);
        EXPECT_EQ(m_Guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_MOVE));
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVE_POLICY), c.move);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        m_Guard->SetPath(nullptr);
        IPath::Release(path);
        PlayerAccess::Place(m_Player, {0.0f, 0.0f, -60.0f}, -1);
    }
    // No path: the approach fails the task.
    TaskShowStopMove* task = Show(KNOW | SEE, REACTION_STOP_DYNAMIC);
    task->SetState(State::STATE_ARRIVE_PLAYER, true);
    task->OnStateSetPath(State::STATE_ARRIVE_PLAYER, nullptr);
    m_Guard->PostStep();
    const TaskSchedule::FinishedTask* done = Finished(m_Guard, REG);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Result, 1u);
}

// Each approach starts from the radius 50; it grows only for an arrive point far from the player.
TEST_F(ShowStopMoveTest, TheRadiusIsBackAtFiftyOnEachApproach)
{
    TaskShowStopMove* task = Show(KNOW, REACTION_STOP_DYNAMIC);
    ASSERT_NE(task, nullptr);
    EXPECT_FLOAT_EQ(task->GetRadius(), 50.0f);
    // He was last seen 120 beyond where he stands now: the point near there is far from him.
    InfoAccess::SetLastLocation(m_Info, {0.0f, 0.0f, -160.0f});
    PlayerAccess::Place(m_Player, {0.0f, 0.0f, -40.0f});
    task->SetState(State::STATE_ARRIVE_PLAYER, true);
    ASSERT_EQ(task->GetState(), State::STATE_ARRIVE_PLAYER);
    EXPECT_GT(task->GetRadius(), 100.0f);
    EXPECT_GE(task->GetStopDistance(), 10.0f);
    EXPECT_LE(task->GetStopDistance(), 20.0f);
    // Seen where he stands: the next approach's radius is 50 again.
    task->SetState(StateTask::STATE_IDLE, true);
    InfoAccess::SetLastLocation(m_Info, {0.0f, 0.0f, -40.0f});
    task->SetState(State::STATE_ARRIVE_PLAYER, true);
    ASSERT_EQ(task->GetState(), State::STATE_ARRIVE_PLAYER);
    EXPECT_FLOAT_EQ(task->GetRadius(), 50.0f);
}

// With a dynamic reaction a seen player farther than the radius is approached; at it he is shown.
TEST_F(ShowStopMoveTest, ASeenPlayerFartherThanTheRadiusIsApproachedOneAtItIsShown)
{
    struct Case
    {
        float distance;
        const char* next;
    };
    const Case cases[] = {{50.0f, "STATE_SHOW_STOP_MOVE"}, {50.5f, "STATE_ARRIVE_PLAYER"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        TaskShowStopMove* task = Show(KNOW | SEE, REACTION_STOP_DYNAMIC);
        ASSERT_NE(task, nullptr);
        ASSERT_FLOAT_EQ(task->GetRadius(), 50.0f);
        PlayerAccess::Place(m_Player, {0.0f, 0.0f, -c.distance});
        EXPECT_STREQ(task->GetStateName(task->SelectNextState(StateTask::STATE_IDLE, 0.1f)), c.next);
    }
}

// The warn timer runs while the player, sensed above 0.7, keeps moving, and stops when he stands
// still (state 0) or crouches (state 3); the guard counts him as decamouflaged while it runs
// under 10 s with a dynamic reaction and a sense level above 0.85, or always with actor flag 0x2.
TEST_F(ShowStopMoveTest, TheWarnTimerAndTheDecamouflageAnswerFollowThePlayersState)
{
    struct Case
    {
        const char* what;
        uint8_t stance;
        float sense;
        int32_t reaction;
        float after; // seconds since the timer started
        bool timer;
        int32_t decamouflaged;
    };
    const Case cases[] = {
        {"walking, 0.9", 1, 0.9f, REACTION_STOP_DYNAMIC, 1.0f, true, 1},
        {"running, 0.9", 2, 0.9f, REACTION_STOP_DYNAMIC, 1.0f, true, 1},
        {"standing still", 0, 0.9f, REACTION_STOP_DYNAMIC, 1.0f, false, 0},
        {"crouched", 3, 0.9f, REACTION_STOP_DYNAMIC, 1.0f, false, 0},
        {"walking, sense 0.85", 1, 0.85f, REACTION_STOP_DYNAMIC, 1.0f, true, 0},
        {"walking, a block reaction", 1, 0.9f, REACTION_STOP, 1.0f, true, 0},
        {"walking, 10 s on", 1, 0.9f, REACTION_STOP_DYNAMIC, 10.05f, true, 0},
        {"walking, sense 0.7", 1, 0.7f, REACTION_STOP_DYNAMIC, 1.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskShowStopMove* task = Show(KNOW | SEE, c.reaction, c.sense);
        ASSERT_NE(task, nullptr);
        PlayerAccess::SetStance(m_Player, c.stance);
        task->UpdateState(StateTask::STATE_IDLE, 0.1f);
        EXPECT_EQ(task->GetWarnTimer().IsActive(), c.timer);
        SetAITime(GetAITime() + c.after);
        EXPECT_EQ(task->GetDecamouflageState(), c.decamouflaged);
        // The actor flag answers 1 whatever the show.
        m_Guard->SetActorFlags(m_Guard->GetActorFlags() | 0x2u);
        EXPECT_EQ(task->GetDecamouflageState(), 1);
        m_Guard->SetActorFlags(m_Guard->GetActorFlags() & ~0x2u);
        // A player who stops (or crouches) stops the timer, however little he is sensed.
        if (c.timer)
        {
            Sense(0.1f);
            PlayerAccess::SetStance(m_Player, c.stance == 2 ? 3 : 0);
            task->UpdateState(StateTask::STATE_IDLE, 0.2f);
            EXPECT_FALSE(task->GetWarnTimer().IsActive());
            EXPECT_EQ(task->GetDecamouflageState(), 0);
        }
        PlayerAccess::SetStance(m_Player, 1);
    }
}

// A reaction without StopMove never shows the gesture: the task ends at once, or plays the bad-boy
// reaction when the "DONT_DO_IT" moment is free and the player was missed on the approach.
TEST_F(ShowStopMoveTest, TheBadBoyReactionNeedsTheMomentAndAMissDuringTheApproach)
{
    struct Case
    {
        const char* what;
        bool missedOnTheWay;
        bool momentTaken;
        const char* next;
    };
    const Case cases[] = {
        {"missed on the way, the moment free", true, false, "STATE_BAD_BOY"},
        {"never missed", false, false, "END"},
        {"the moment taken", true, true, "END"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskShowStopMove* task = Show(KNOW | SEE, REACTION_WATCH);
        ASSERT_NE(task, nullptr);
        auto* level = m_Manager->GetComponent<TacticalLevel>();
        level->BindCinematographicEvent("DONT_DO_IT", c.momentTaken ? 5.0f : 0.0f);
        if (c.missedOnTheWay)
        {
            task->SetState(State::STATE_ARRIVE_PLAYER, true);
            m_Info->SetFlags(MISSED);
            task->UpdateState(State::STATE_ARRIVE_PLAYER, 0.1f);
            m_Info->ClearFlags(MISSED);
            EXPECT_NE(task->GetFlags() & TaskShowStopMove::F_MISSED_SEEN, 0u);
            task->SetState(StateTask::STATE_IDLE, true);
        }
        testkit::NpcAnimationAccess::FinishAnimations(m_Guard);
        task->ResetThinkTimer();
        const bool stays = Steps(task, 0.05f);
        EXPECT_EQ(stays ? std::string(task->GetCurrentStateName()) : std::string("END"), c.next);
        if (!stays)
        {
            const TaskSchedule::FinishedTask* done = Finished(m_Guard, REG);
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(done->Result, 0u);
            continue;
        }
        EXPECT_EQ(Animations(m_Guard), std::vector<std::string>{"Bad_Boy_Wave"});
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        EXPECT_FALSE(level->CinematographicTest(m_Guards[1], "STATE_BAD_BOY", false, false)) << "armed for 4 s";
        // The animation over ends the task well.
        task->OnCustomAnimationOver();
        m_Guard->PostStep();
        EXPECT_NE(m_Guard->GetCurrentTask(), static_cast<IDifficultTask*>(task));
        level->BindCinematographicEvent("STATE_BAD_BOY", 0.0f);
    }
}

// A broken animation ends the task only in STATE_BAD_BOY.
TEST_F(ShowStopMoveTest, ABrokenAnimationEndsTheBadBoyReactionOnly)
{
    TaskShowStopMove* task = Show(KNOW | SEE, REACTION_WATCH);
    ASSERT_NE(task, nullptr);
    task->SetState(State::STATE_SHOW_STOP_MOVE, true);
    task->OnCustomAnimationBreak();
    m_Guard->PostStep();
    ASSERT_EQ(m_Guard->GetCurrentTask(), static_cast<IDifficultTask*>(task));
    task->SetState(State::STATE_BAD_BOY, true);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_BAD_BOY");
    task->OnCustomAnimationBreak();
    m_Guard->PostStep();
    EXPECT_NE(m_Guard->GetCurrentTask(), static_cast<IDifficultTask*>(task));
    const TaskSchedule::FinishedTask* done = Finished(m_Guard, REG);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Result, 0u);
    m_Manager->GetComponent<TacticalLevel>()->BindCinematographicEvent("STATE_BAD_BOY", 0.0f);
}

// The weapon goes up while showing (sense above 0.6, after 3 s in the state and 1 s of the show)
// and on an approach (sense above 0.65), for a StopMove reaction outside DontRaiseWeapon zones.
TEST_F(ShowStopMoveTest, TheWeaponIsRaisedByTheSenseLevelThresholds)
{
    struct Case
    {
        const char* what;
        int32_t state;
        float sense;
        int32_t reaction;
        const char* zone;
        bool raised;
    };
    const Case cases[] = {
        {"showing, 0.61", State::STATE_SHOW_STOP_MOVE, 0.61f, REACTION_STOP, "Plain", true},
        {"showing, 0.6", State::STATE_SHOW_STOP_MOVE, 0.6f, REACTION_STOP, "Plain", false},
        {"showing, a DontRaiseWeapon zone", State::STATE_SHOW_STOP_MOVE, 0.9f, REACTION_STOP, "NoWeapon", false},
        {"showing, no StopMove", State::STATE_SHOW_STOP_MOVE, 0.9f, REACTION_WATCH, "Plain", false},
        {"approaching, 0.66", State::STATE_ARRIVE_PLAYER, 0.66f, REACTION_STOP, "Plain", true},
        {"approaching, 0.65", State::STATE_ARRIVE_PLAYER, 0.65f, REACTION_STOP, "Plain", false},
        {"approaching, a DontRaiseWeapon zone", State::STATE_ARRIVE_PLAYER, 0.9f, REACTION_STOP, "NoWeapon", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EnterZone(c.zone);
        TaskShowStopMove* task = Show(KNOW, c.reaction, 0.2f);
        ASSERT_NE(task, nullptr);
        // The show began more than a second ago.
        task->SetState(State::STATE_SHOW_STOP_MOVE, true);
        SetAITime(GetAITime() + 1.5f);
        m_Guard->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
        m_Guard->ApplyNewPolicies(0xFFFFFFFFu);
        ASSERT_TRUE(m_Guard->IsPolicy(BaseNPC::FIRE_POLICY_NEUTRAL));
        Sense(c.sense);
        if (c.state == State::STATE_SHOW_STOP_MOVE)
        {
            task->UpdateState(c.state, 3.0f);
            EXPECT_NE(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE)
                << "not before 3 s in the state";
            task->UpdateState(c.state, 3.05f);
        }
        else
        {
            InfoAccess::SetLastLocation(m_Info, {0.0f, 0.0f, -120.0f});
            task->SetState(c.state, true);
        }
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY) == BaseNPC::FIRE_POLICY_ATTENTIVE, c.raised);
    }
}

// The record after the state task's holds the show's own fields; a fresh task loads them equal.
TEST_F(ShowStopMoveTest, TheRecordIsSavedAndLoadedEqual)
{
    TaskShowStopMove* task = Show(KNOW | SEE, REACTION_STOP_DYNAMIC, 0.9f);
    ASSERT_NE(task, nullptr);
    task->SetState(State::STATE_SHOW_STOP_MOVE, true);
    Steps(task, 0.5f);
    PlayerAccess::SetStance(m_Player, 2);
    task->UpdateState(State::STATE_SHOW_STOP_MOVE, 0.5f);
    ASSERT_TRUE(task->GetWarnTimer().IsActive());
    ASSERT_TRUE(task->GetShowTimer().IsActive());
    test::SerialSave saved;
    ASSERT_TRUE(task->Save(&saved));

    auto LoadInto = [&](TaskShowStopMove* fresh, const std::vector<uint8_t>& bytes) {
        ILoad::ClearPointers();
        for (const auto& [object, id] : saved.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        return ok;
    };
    auto* copy = dynamic_cast<TaskShowStopMove*>(NewTaskShowStopMove(m_Guard, m_Decl));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(LoadInto(copy, saved.bytes));
    EXPECT_EQ(copy->GetFlags(), task->GetFlags());
    EXPECT_FLOAT_EQ(copy->GetStopDistance(), task->GetStopDistance());
    EXPECT_FLOAT_EQ(copy->GetRadius(), task->GetRadius());
    EXPECT_EQ(copy->GetTrespasser(), m_Player);
    EXPECT_EQ(copy->GetReactionIndex(), REACTION_STOP_DYNAMIC);
    EXPECT_FLOAT_EQ(copy->GetTimeJitter(), task->GetTimeJitter());
    EXPECT_EQ(copy->GetRoom(), task->GetRoom());
    EXPECT_NEAR(copy->GetWarnTimer().GetTime(), task->GetWarnTimer().GetTime(), 1e-4f);
    EXPECT_NEAR(copy->GetShowTimer().GetTime(), task->GetShowTimer().GetTime(), 1e-4f);
    EXPECT_EQ(copy->GetState(), State::STATE_SHOW_STOP_MOVE);
    copy->DeleteThis();

    // A record cut short is refused, not read past its end.
    for (size_t cut : {size_t(1), saved.bytes.size() / 2, saved.bytes.size() - 1})
    {
        auto* partial = dynamic_cast<TaskShowStopMove*>(NewTaskShowStopMove(m_Guard, m_Decl));
        std::vector<uint8_t> bytes(saved.bytes.begin(), saved.bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(LoadInto(partial, bytes)) << cut;
        partial->DeleteThis();
    }
    // The schedule's record of the guard: the seed of the records' fuzz target.
    SeedNames names;
    test::SerialSave schedule;
    ASSERT_TRUE(m_Guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), &names));
    ::Vesk::test::WriteFuzzSeed("ai_show_stop_records", "01-show-stop", schedule.bytes);
}

// The demo's zone files: in the restricted zone a guard's reaction to the player, in his own clothes
// or in a guard's, is a dynamic stop sign and no alarm; the guarded zone stays as it was.
TEST_F(ShowStopMoveTest, TheDemoRestrictedZoneShowsThePlayerToStopInEitherClothes)
{
    ZoneManager zones(m_Manager.get());
    VScriptSave::Block base{VScriptSave::Block::Root{}};
    demo::AddDemoZones(base);
    VScriptSave::Block level{VScriptSave::Block::Root{}};
    demo::FillDemoLevelZones(level);
    for (const VScriptSave::Block* tree : {&base, &level})
    {
        test::LoadedTree loaded(*tree);
        ASSERT_TRUE(zones.LoadConfig(loaded.block));
    }
    const int32_t restricted = zones.GetZoneId(demo::kDemoRestrictedZone);
    ASSERT_GE(restricted, 0);
    EXPECT_EQ(zones.GetZoneId(demo::kDemoGuardedZone), 0) << "the guarded zone keeps its place";
    const int32_t guard = zones.GetFormId(demo::kDemoGuardForm);
    ASSERT_GE(guard, 0);
    constexpr uint32_t STOP = ZoneManager::ReactionType::F_STOP_MOVE | ZoneManager::ReactionType::F_STOP_MOVE_DYNAMIC;
    for (const char* form : {demo::kDemoPlayerForm, demo::kDemoGuardForm})
    {
        SCOPED_TRACE(form);
        const ZoneManager::ReactionType* type =
            zones.GetReactionType(zones.GetReactionAt(restricted, guard, zones.GetFormId(form)));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->flags & STOP, STOP);
        EXPECT_EQ(type->flags & (ZoneManager::ReactionType::F_ALERT | ZoneManager::ReactionType::F_AGGRESSION), 0u);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
