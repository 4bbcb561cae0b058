// The reactions answered by the guard's animation set-up: the hit defence's "HTDF" and the
// surrender's "SURD" are sent as animation events when the state the guard plays answers them, and
// otherwise the defence animation (or the policies of a state marked "VirtualHitDefend") and the
// named surrender animation are played.
#include <gtest/gtest.h>

#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskHitDefend.h"
#include "AI/tasks/combat/AI_TaskPanic.h"
#include "AI/tasks/combat/AI_TaskSurrender.h"
#include "AI/tests/AI_ReactionTaskFixture.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::LastAnimationCommand;
using utility::Variant;
using Events = std::vector<std::string>;

// Reaches the player's position without a setter. Naming the inherited member through the derived
// class satisfies protected access, while the member pointer keeps the type of the class that
// declares it and so applies to a plain Player. No PlayerAccess object is ever made.
struct PlayerAccess : Player
{
    static void Place(Player* player, const Vector3& at) { player->*(&PlayerAccess::m_Position) = at; }
};

// Works with one guard whose enemy is the player, and lets a case choose the two things the
// reactions depend on: the state the guard plays and the side the player stands on.
class ReactionEvents : public testkit::ReactionEventTest
{
protected:
    void SetUp() override
    {
        ReactionEventTest::SetUp();
        m_Guard = m_Guards[0];
        m_Guard->SetEnemy(m_Player);
        // The guard needs an enemy record for the player. It is added only when setting the enemy
        // has not already left one.
        if (m_Guard->GetEnemyInfo(m_Player->GetIndex()) == nullptr)
            m_Guard->LearnOfJoiningPlayer(m_Player);
    }
    // A fresh start for a case: no task, the policies the hit defence sets put back, the state
    // played and the player placed (the guard at the origin faces -z).
    void Arrange(const char* state, const Vector3& player)
    {
        m_Guard->GetTaskSchedule()->Clear();
        // Without these resets a policy would carry over: the weapon case runs right after the
        // virtual defence behind, and would find that defence's policies where it expects the
        // defaults.
        m_Guard->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        m_Guard->SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        // A null state stands for a guard that plays no custom animation.
        PlayState(m_Guard, state);
        PlayerAccess::Place(m_Player, player);
    }
    Actor* m_Guard = nullptr;
};

// Both places are 10 units from the guard, so only the side differs between them.
const Vector3 IN_FRONT{0.0f, 0.0f, -10.0f};
const Vector3 BEHIND{0.0f, 0.0f, 10.0f};

TEST_F(ReactionEvents, TheHitDefenceSendsHTDFWhereTheStateAnswersItAndElsePlaysItsDefence)
{
    TaskDeclaration* d = Declare("TASK_HIT_DEFEND", INT_TASK_HIT_DEFEND, GetInternalTaskProc(INT_TASK_HIT_DEFEND));
    // The number given here must come back as the animId of the defence animation, 4 in each
    // command expected below.
    const utility::VariantTableParams params = Params({{"HitCurrentPunch", Variant::MakeInt(4)}});
    struct Case
    {
        // An empty command means that no animation was asked for, and an empty event list that
        // none was sent. The side of the player matters only without the answer: it selects the
        // _BACK animation or the second pair of policies, while HTDF is the same for both sides.
        const char* what;
        const char* state;
        Vector3 player;
        Events events;
        const char* command;
        uint32_t head, pitch;
    };
    // The same values Arrange sets, so a case listing them expects the defence to leave the
    // policies alone.
    const uint32_t HEAD = BaseNPC::HEAD_POLICY_DEFAULT, PITCH = BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY;
    const Case cases[] = {
        {"answered in front", ANSWERS, IN_FRONT, {"HTDF"}, "", HEAD, PITCH},
        {"answered behind", ANSWERS, BEHIND, {"HTDF"}, "", HEAD, PITCH},
        {"a state without the answer", PLAIN, IN_FRONT, {}, "ANIMATION_BOX_HITDEFEND : animId = 4", HEAD, PITCH},
        {"behind, without it", PLAIN, BEHIND, {}, "ANIMATION_BOX_HITDEFEND_BACK : animId = 4", HEAD, PITCH},
        {"no custom animation", nullptr, IN_FRONT, {}, "ANIMATION_BOX_HITDEFEND : animId = 4", HEAD, PITCH},
        {"a virtual defence in front", VIRTUAL_DEFENCE, IN_FRONT, {}, "", BaseNPC::HEAD_POLICY_HIT_DEFEND,
         BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND},
        {"a virtual defence behind", VIRTUAL_DEFENCE, BEHIND, {}, "", BaseNPC::HEAD_POLICY_HIT_DEFEND_2,
         BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND_2},
        // A state that needs a weapon is no virtual defence: the defence animation plays.
        {"a state needing a weapon", NEEDS_WEAPON, IN_FRONT, {}, "ANIMATION_BOX_HITDEFEND : animId = 4", HEAD,
         PITCH},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Arrange(c.state, c.player);
        TaskHitDefend* task = Start<TaskHitDefend>(m_Guard, d, &params);
        // Ends the whole test, not just this case, before the task is used through a null pointer.
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetState(), TaskHitDefend::STATE_HIT_DEFEND);
        EXPECT_EQ(SentEvents(m_Guard), c.events);
        EXPECT_EQ(LastAnimationCommand(m_Guard), c.command);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), c.head);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_PITCH_POLICY), c.pitch);
        // The guard waits in each case, even for the virtual defence, which sends no event and
        // plays no animation.
        EXPECT_TRUE(m_Guard->IsWaiting());
    }
}

// The answered event ends as the defence animation does: with the cry option the cry follows it.
TEST_F(ReactionEvents, AnAnsweredDefenceIsFollowedByTheCry)
{
    TaskDeclaration* d = Declare("TASK_HIT_DEFEND", INT_TASK_HIT_DEFEND, GetInternalTaskProc(INT_TASK_HIT_DEFEND));
    const utility::VariantTableParams params = Params({{"UseCry", Variant::MakeBool(true)}});
    Arrange(ANSWERS, IN_FRONT);
    TaskHitDefend* task = Start<TaskHitDefend>(m_Guard, d, &params);
    ASSERT_NE(task, nullptr);
    // Makes sure the defence went by the event and not by its animation, as otherwise the cry
    // below would prove nothing about the answered case.
    ASSERT_EQ(SentEvents(m_Guard), Events{"HTDF"});
    // Called by hand in place of the animation's end, which is what moves the task on from the
    // defence to the cry.
    task->OnCustomAnimationOver();
    EXPECT_EQ(task->GetState(), TaskHitDefend::STATE_CRY);
    EXPECT_EQ(LastAnimationCommand(m_Guard), "ANIMATION_BOX_CRY");
}

TEST_F(ReactionEvents, TheCommonHitDefenceAnswersHTDFOrPlaysTheDefenceAnimation)
{
    // A local task whose method is called directly, without being pushed to the guard's schedule.
    testkit::ScriptedTask task(m_Guard, Declare("TASK_SCRIPTED", INT_TASK_HIT_DEFEND, nullptr));
    Arrange(ANSWERS, IN_FRONT);
    task.PlayHitDefend(3);
    EXPECT_EQ(SentEvents(m_Guard), Events{"HTDF"});
    EXPECT_EQ(LastAnimationCommand(m_Guard), "");
    Arrange(PLAIN, IN_FRONT);
    task.PlayHitDefend(3);
    // The first call's event must not linger: after the second Arrange the list is empty again,
    // and the call's argument 3 appears in the command instead.
    EXPECT_EQ(SentEvents(m_Guard), Events{});
    EXPECT_EQ(LastAnimationCommand(m_Guard), "ANIMATION_BOX_HITDEFEND : animId = 3");
}

TEST_F(ReactionEvents, TheSurrenderSendsSURDWhereTheStateAnswersItAndElsePlaysItsAnimation)
{
    // The animation name comes from the declaration's parameters, so two declarations of the same
    // task differ only in having one.
    TaskDeclaration* named = Declare("TASK_SURRENDER", INT_TASK_SURRENDER, GetInternalTaskProc(INT_TASK_SURRENDER),
                                     {{"AnimationName", "Surrender_Hands"}});
    TaskDeclaration* unnamed =
        Declare("TASK_SURRENDER_PLAIN", INT_TASK_SURRENDER, GetInternalTaskProc(INT_TASK_SURRENDER));
    struct Case
    {
        const char* what;
        const char* state;
        TaskDeclaration* declaration;
        Events events;
        const char* command;
    };
    // The last case shows that the name is needed for the event too: the state would answer SURD,
    // yet without a name neither the event nor an animation follows.
    const Case cases[] = {
        {"answered", ANSWERS, named, {"SURD"}, ""},
        {"a state without the answer", PLAIN, named, {}, "Surrender_Hands"},
        {"no custom animation", nullptr, named, {}, "Surrender_Hands"},
        {"no animation named: nothing, answered or not", ANSWERS, unnamed, {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Arrange(c.state, Vector3(0.0f, 0.0f, -20.0f));
        TaskSurrender* task = Start<TaskSurrender>(m_Guard, c.declaration);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(SentEvents(m_Guard), c.events);
        EXPECT_EQ(LastAnimationCommand(m_Guard), c.command);
        // The guard waits even when the surrender had nothing to play.
        EXPECT_TRUE(m_Guard->IsWaiting());
    }
}

// The panic's surrender answers "SURD" from the animation that plays, or plays its fear animation
// with the event.
TEST_F(ReactionEvents, ThePanicsSurrenderSendsSURDWhileAnAnimationPlaysAndElsePlaysItsFearWithIt)
{
    TaskDeclaration* d = Declare("TASK_PANIC", INT_TASK_PANIC, GetInternalTaskProc(INT_TASK_PANIC));
    // The cast gives both elements the type const char*; with a bare nullptr the list would have
    // no single type to deduce.
    for (const char* state : {ANSWERS, static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(state != nullptr ? state : "no custom animation");
        // The panic starts with no custom animation playing, and the state is played only
        // afterwards. What is checked below then comes from entering the surrender and not from
        // the task's start.
        Arrange(nullptr, IN_FRONT);
        TaskPanic* task = Start<TaskPanic>(m_Guard, d);
        ASSERT_NE(task, nullptr);
        PlayState(m_Guard, state);
        task->SetState(TaskPanic::STATE_SURRENDER, true);
        if (state != nullptr)
        {
            EXPECT_EQ(SentEvents(m_Guard), Events{"SURD"});
            EXPECT_EQ(LastAnimationCommand(m_Guard), "");
        }
        else
        {
            EXPECT_EQ(SentEvents(m_Guard), Events{});
            // The event travels inside the animation command here, which is why the list of sent
            // events stays empty. The name is read from the task, so the check holds whichever
            // fear animation it chose.
            EXPECT_EQ(LastAnimationCommand(m_Guard), std::string(task->GetAnimationName()) + ":event=SURD");
        }
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
