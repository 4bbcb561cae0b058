// The action task's schedule on a real guard: command programs that run out within one update,
// "ret" to the "FINA" action, skipped and conditional actions after a failure and the final
// report, a held schedule whose timers keep running, pausing, walks that arrive or find no way,
// the silent reset, and the record saved in the middle of a schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "AI/manager/AI_Anchor.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tests/AI_ActionTaskFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace actiontest;
using Variant = utility::Variant;

// Drives an action task on one guard through short schedules and checks what it reports. A test
// queues actions, lets updates pass and compares the reports, each a kind (action or schedule
// over), a value (the action's id, or 1 or 0 for success) and the task's own count of updates.
// Table tests make a new task per case, because registers, flags, reports and that count live in
// the task. Some tests put an action in as already active instead of queuing it. The record tests
// load saved bytes into other tasks and compare snapshots, then damage the bytes and check that
// the target keeps its state.
constexpr uint32_t OVER_ACTION = ActionTask::OVER_ACTION;
constexpr uint32_t OVER_SCHEDULE = ActionTask::OVER_SCHEDULE;

// Commands hand the update on to the next action, so all five reports carry update 1. The operand
// order differs by command: "add 2 5 3" adds the number 5 to register 2 and writes register 3 (7 +
// 5 = 12), while "mov 4 3" copies register 3 into register 4.
TEST_F(ActionSchedule, ACommandProgramRunsOutWithinOneUpdate)
{
    Queue({Command(1, {"load", "2", "const", "7"}), Command(2, {"add", "2", "5", "3"}),
           Command(3, {"mov", "4", "3"}), Command(4, {"call", "abc", "4", "4"})});
    task->Update();
    const std::vector<Report> expected = {
        {OVER_ACTION, 1, 1}, {OVER_ACTION, 2, 1}, {OVER_ACTION, 3, 1}, {OVER_ACTION, 4, 1}, {OVER_SCHEDULE, 1, 1}};
    EXPECT_EQ(task->reports, expected);
    EXPECT_EQ(Reg(2).GetInt(), 7);
    EXPECT_EQ(Reg(3).GetInt(), 12);
    EXPECT_EQ(Reg(4).GetInt(), 12);
    EXPECT_EQ(Reg(0).GetInt(), 15) << "call answers into register 0";
    EXPECT_EQ(task->GetScheduleSize(), 0u) << "the ended schedule is freed";
    EXPECT_EQ(task->GetActionFlags(), 0u);

    // The registers outlive the schedule; a new one starts with a clear failure flag.
    Queue({Command(5, {"add", "3", "1", "3"})});
    // Register 3 still holds 12 from the first schedule, so adding 1 gives 13. The task's update
    // count goes on as well, which is why this schedule ends in update 2.
    task->Update();
    EXPECT_EQ(Reg(3).GetInt(), 13);
    EXPECT_EQ(task->reports.back(), (Report{OVER_SCHEDULE, 1, 2}));
}

// After "ret 1" the actions jumped over are not reported at all, so action 3 is missing from those
// lists. "ret 0" only marks the failure and lets the schedule go on in order; "FINA" is then
// reached as the last action and not by a jump.
TEST_F(ActionSchedule, RetJumpsToTheFinalActionOrEndsTheSchedule)
{
    struct Case
    {
        const char* what;
        bool withFinal;
        const char* x;
        std::vector<uint32_t> finished;
        uint32_t success;
    };
    const uint32_t FINA = StringToFourCC("FINA");
    const Case cases[] = {
        {"to FINA, over the wait", true, "1", {1, 2, FINA}, 1},
        {"without FINA the rest is skipped", false, "1", {1, 2}, 1},
        {"ret 0 fails and goes on", true, "0", {1, 2}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Queue({Command(1, {"load", "1", "const", "3"}), Command(2, {"ret", c.x}), Timed(3, 5.0f)});
        // A second Queue before the update extends the same schedule, so "FINA" stands behind the
        // 5 s wait and can only be reached within update 1 by the jump.
        if (c.withFinal)
            Queue({Command(FINA, {"load", "1", "const", "9"})});
        task->Update();
        if (std::strcmp(c.x, "0") == 0)
        {
            // The failed ret goes on to the timed action, which needs updates of its own.
            EXPECT_EQ(task->Finished(), c.finished);
            EXPECT_NE(task->GetActionFlags() & ActionTask::F_ACTION_FAILED, 0u);
            // Sixty updates of about 0.1 s make 6 s, enough for the 5 s action and the "FINA"
            // command after it.
            Run(60);
            EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{1, 2, 3, FINA}));
            // "FINA" itself succeeds, but that does not take back the failure noted by "ret 0".
            EXPECT_EQ(task->reports.back().value, 0u);
            continue;
        }
        EXPECT_EQ(task->Finished(), c.finished);
        ASSERT_FALSE(task->reports.empty());
        EXPECT_EQ(task->reports.back(), (Report{OVER_SCHEDULE, c.success, 1}));
        // Register 1 shows whether the final command really ran: it overwrites the 3 of the first
        // action with 9.
        EXPECT_EQ(Reg(1).GetInt(), c.withFinal ? 9 : 3);
    }
    // A "ret" that is the last action ends the schedule: it does not jump back to a "FINA" before it.
    task = std::make_unique<ActionTestTask>(actor.get(), declaration);
    // Here "FINA" runs first, as an ordinary action. If the jump also looked backwards, the "ret"
    // would find it again and the two would run in turn without end.
    Queue({Command(FINA, {"load", "1", "const", "9"}), Command(2, {"ret", "1"})});
    task->Update();
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{FINA, 2}));
    ASSERT_FALSE(task->reports.empty());
    EXPECT_EQ(task->reports.back(), (Report{OVER_SCHEDULE, 1, 1}));
}

// A skipped action still counts as finished and is reported, unlike one that "ret" jumps over, so
// each case lists 1, 2, 3. What tells a skip from a real run is the update in which the second
// action is reported.
TEST_F(ActionSchedule, AfterAFailureDependentActionsAreSkippedAndTheEndReportsIt)
{
    struct Case
    {
        const char* what;
        bool firstFails;
        uint32_t flags;
        int32_t updateOfSecond; // the update in which the second action is reported
        uint32_t success;
    };
    // An update is about 0.1 s, and 1.05 s falls between two of them, so rounding cannot shift the
    // end. After a failed command the second action is set up in update 1 and is over 11 updates
    // later, at 1.1 s: update 12. After a timed first action it is set up only in update 3, and 3
    // + 11 gives 14.
    const Case cases[] = {
        // The failed command gives its update on: the second is skipped within it.
        {"depends on a failure: skipped at once", true, Action::F_DEPENDS_PREVIOUS, 1, 0},
        // The first runs its zero time out in update 2; the second comes in the next.
        {"only after a failure, none: done at once", false, Action::F_PREVIOUS_FAILED, 3, 1},
        {"only after a failure, one: runs its time", true, Action::F_PREVIOUS_FAILED, 12, 0},
        {"depends, no failure: runs its time", false, Action::F_DEPENDS_PREVIOUS, 14, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Queue({c.firstFails ? Command(1, {"no_such_command"}) : Timed(1, 0.0f), Timed(2, 1.05f, c.flags),
               Timed(3, 0.0f, Action::F_DEPENDS_PREVIOUS)});
        Run(40);
        ASSERT_EQ(task->Finished(), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(task->reports[1].update, c.updateOfSecond);
        EXPECT_EQ(task->reports.back().kind, int32_t(OVER_SCHEDULE));
        // A fallback that runs to its end does not wipe out the failure it answers, so the third
        // case still reports 0. A fallback skipped because nothing failed is no failure itself, so
        // the second case reports 1.
        EXPECT_EQ(task->reports.back().value, c.success);
    }
}

// Only a command lets its successor start in the same update. An action that fails while being set
// up, or a walk that ends, closes the update, and the command behind it is reported exactly one
// update later.
TEST_F(ActionSchedule, AnActionThatEndsOutsideACommandGivesTheUpdateBack)
{
    // Register 3 of a new task is empty, so this action finds no point to aim at and ends in its
    // first update, whatever its time says.
    Action noPoint = Timed(1, 0.0f, Action::F_USE_REG_AS_TARGET);
    noPoint.m_Register = 3;
    Action nearWalk = Walk(1, Vector3(11.0f, 0.0f, 20.0f));
    struct Case
    {
        const char* what;
        Action first;
        bool pathArrives;
    };
    const Case cases[] = {
        {"no point in the register", noPoint, false},
        {"a relative target refused", Walk(1, Vector3(5.0f, 0.0f, 0.0f), Action::F_RELATIVE_TARGET), false},
        {"a walk arrived near", nearWalk, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Queue({c.first, Command(2, {"load", "1", "const", "1"})});
        Run(1);
        if (c.pathArrives)
        {
            // This answers the walk's request with "no path". The target is only 1 away from the
            // guard, so the walk ends as arrived in the next update.
            task->SetPath(nullptr);
            Run(1);
        }
        ASSERT_EQ(task->Finished(), (std::vector<uint32_t>{1}));
        Run(1);
        ASSERT_EQ(task->Finished(), (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(task->reports[1].update, task->reports[0].update + 1);
    }
}

// Holding stops the steps, not the clock: 30 held updates are about 3 s, so the 1 s of action 1 is
// long over when the hold ends. Action 2 does not end with it, because its time starts only when
// it is set up. Held updates are counted too: 1 + 30 + 1 = 32.
TEST_F(ActionSchedule, AHeldScheduleKeepsItsTimersRunning)
{
    Queue({Timed(1, 1.0f), Timed(2, 1.0f)});
    Run(1);
    ASSERT_NE(task->Active(), nullptr);
    task->HoldActions(true);
    Run(30);
    EXPECT_TRUE(task->reports.empty()) << "no step runs while held";
    EXPECT_FALSE(task->IsUsingAnchor(nullptr));
    task->HoldActions(false);
    Run(1);
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{1})) << "overdue: done at the first step";
    EXPECT_EQ(task->reports.back().update, 32);
}

// Pause finishes an action with F_STOP_ON_PAUSE by itself, without waiting for an update;
// F_HAS_WAIT_ACTION then says that another action is still to come. An action without the flag
// survives the pause, but Resume takes away its set-up mark, so the next step must set it up
// afresh.
TEST_F(ActionSchedule, PausingFinishesOnlyAnActionThatStopsOnPause)
{
    Queue({Timed(1, 10.0f, Action::F_STOP_ON_PAUSE), Timed(2, 10.0f)});
    Run(1);
    task->Pause();
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{1}));
    EXPECT_NE(task->GetActionFlags() & ActionTask::F_HAS_WAIT_ACTION, 0u);
    task->Resume();
    Run(1);
    ASSERT_NE(task->Active(), nullptr);
    EXPECT_EQ(task->Active()->m_Id, 2u);
    task->Pause();
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{1})) << "the other stays active";
    task->Resume();
    EXPECT_EQ(task->GetActionFlags() & ActionTask::F_ACTION_IS_SETUPED, 0u) << "set up again by the next step";
    Run(1);
    EXPECT_NE(task->GetActionFlags() & ActionTask::F_ACTION_IS_SETUPED, 0u);
}

// A null path is not a failure in itself: the task then looks at how far the target is. Height is
// judged apart from the horizontal distance. A target 1.9 away horizontally counts as reached at
// 29 lower, though the straight line is about 29.06 long, and no longer at 31 lower, so the height
// limit lies between the two.
TEST_F(ActionSchedule, AWalkEndsWhenItsPathArrivesNearOrWithoutAWay)
{
    struct Case
    {
        const char* what;
        Vector3 to;
        uint32_t flags;
        bool pathArrives;
        uint32_t success;
    };
    const Case cases[] = {
        {"1.9 away: arrived", Vector3(11.9f, 0.0f, 20.0f), 0, true, 1},
        {"1.9 away 29 lower: arrived", Vector3(10.0f, -29.0f, 21.9f), 0, true, 1},
        {"1.9 away 31 lower: no way", Vector3(10.0f, -31.0f, 21.9f), 0, true, 0},
        {"far and no path: no way", Vector3(40.0f, 0.0f, 20.0f), 0, true, 0},
        // A target that cannot be stood on is never walked to: the action ends at once.
        {"relative target refused", Vector3(5.0f, 0.0f, 0.0f), Action::F_RELATIVE_TARGET, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Queue({Walk(7, c.to, c.flags)});
        // Three updates without an answer show that a walk keeps waiting for its path and does not
        // give up or end early.
        Run(3);
        if (c.pathArrives)
        {
            EXPECT_TRUE(task->reports.empty()) << "waiting for its path";
            EXPECT_NE(task->GetActionFlags() & ActionTask::F_ACTION_IS_WAITING_FOR_PATH, 0u);
            task->SetPath(nullptr);
            Run(1);
        }
        ASSERT_EQ(task->Finished(), (std::vector<uint32_t>{7}));
        EXPECT_EQ(task->reports.back().value, c.success);
        // The walk is the only action, so its end also ends the schedule, and that clears the
        // waiting and failure flags alike.
        EXPECT_EQ(task->GetActionFlags(), 0u);
    }
}

// The end of a path finishes the walk only if that path is the current one: it was handed over and
// no newer one is being looked for. With F_PATH_IS_FINDING set as well, the path that ended is an
// older one and the walk must stay active for the next.
TEST_F(ActionSchedule, TheEndOfAHandedOverPathFinishesTheWalk)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool finishes;
    };
    const Case cases[] = {
        {"its path handed over", Action::F_PATH_IS_FOUNDED, true},
        {"no path handed over yet", 0, false},
        {"a new one asked for", Action::F_PATH_IS_FOUNDED | Action::F_PATH_IS_FINDING, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        // The walk becomes the active action at once with the given path flags, without an update
        // or a path search, so each combination of flags can be tested by itself.
        task->PretendSetUp(Walk(7, Vector3(40.0f, 0.0f, 20.0f)), c.flags);
        task->OnPathComplete();
        EXPECT_EQ(task->Finished().size(), c.finishes ? 1u : 0u);
        task->ResetActions();
    }
    // A timed action ignores the end of a path.
    task = std::make_unique<ActionTestTask>(actor.get(), declaration);
    task->PretendSetUp(Timed(1, 1.0f), Action::F_PATH_IS_FOUNDED);
    task->OnPathComplete();
    EXPECT_TRUE(task->reports.empty());
}

// Resume clears both the walk's F_PATH_IS_FINDING and the task's waiting flag. If either stayed,
// the walk would go on waiting for the answer to a request made before the pause; with both gone,
// the next step sets it up again and asks anew.
TEST_F(ActionSchedule, ResumingAWalkAsksForItsPathAgain)
{
    Queue({Walk(7, Vector3(40.0f, 0.0f, 20.0f))});
    Run(1);
    ASSERT_NE(task->Active(), nullptr);
    EXPECT_TRUE(task->Active()->HasFlag(Action::F_PATH_IS_FINDING));
    task->Pause();
    task->Resume();
    EXPECT_FALSE(task->Active()->HasFlag(Action::F_PATH_IS_FINDING));
    EXPECT_EQ(task->GetActionFlags() & ActionTask::F_ACTION_IS_WAITING_FOR_PATH, 0u);
    Run(1);
    EXPECT_TRUE(task->Active()->HasFlag(Action::F_PATH_IS_FINDING)) << "asked again";
    EXPECT_TRUE(task->reports.empty());
}

// Both passes use the same task, so the second also shows that a task accepts a new schedule after
// a reset. The hold is the one flag that a reset leaves alone.
TEST_F(ActionSchedule, TheResetDropsEverythingSilentlyAndKeepsTheHold)
{
    for (const bool held : {false, true})
    {
        SCOPED_TRACE(held);
        Queue({Timed(1, 5.0f), Timed(2, 5.0f)});
        Run(1);
        ASSERT_NE(task->Active(), nullptr);
        task->HoldActions(held);
        // Cleared right before the reset, so that whatever is found afterwards can only come from
        // the reset itself.
        task->reports.clear();
        task->ResetActions();
        EXPECT_TRUE(task->reports.empty());
        EXPECT_EQ(task->GetActionFlags(), held ? uint32_t(ActionTask::F_ACTIONS_HELD) : 0u);
        EXPECT_EQ(task->GetScheduleSize(), 0u);
        EXPECT_EQ(task->GetCurrentAction(), 0);
        // The hold has to go before these updates: a held task takes no steps, and an action left
        // over from the reset would go unnoticed.
        task->HoldActions(false);
        Run(3);
        EXPECT_TRUE(task->reports.empty());
    }
}

// For an action without a time either callback finishes it at once, before the next update, and a
// break also marks the failure. With F_HAS_TIME the time alone decides: the timed action is broken
// in both passes, yet the first pass still ends with success 1.
TEST_F(ActionSchedule, AnimationEndsAnUntimedActionAndABreakFailsIt)
{
    for (const bool broken : {false, true})
    {
        SCOPED_TRACE(broken);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Action play;
        play.m_Id = 4;
        play.m_dwFlags = Action::F_HAS_ANIMATION;
        const char* name = "look_around";
        play.m_Args = utility::CommandArgs(&name, 1);
        Action timedPlay = play;
        timedPlay.m_Id = 5;
        timedPlay.m_dwFlags |= Action::F_HAS_TIME;
        timedPlay.m_Time = 0.5f;
        // The timed action carries no F_DEPENDS_PREVIOUS, so it runs even after the first one was
        // broken.
        Queue({play, timedPlay});
        Run(1);
        broken ? task->OnCustomAnimationBreak() : task->OnCustomAnimationOver();
        EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{4}));
        Run(1);
        task->OnCustomAnimationBreak();
        EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{4})) << "a timed one waits for its time";
        Run(10);
        EXPECT_EQ(task->reports.back().value, broken ? 0u : 1u);
    }
}

// The pairs enclose each limit. F_STOP_ON_SET_DIRECTION accepts a body 0.09 rad off and refuses
// 0.1; F_STOP_ON_SMALL_ANGLE accepts 0.6 and refuses 0.65. With both flags the wider limit is
// enough: 0.3 is too far for the first but within the second. The errors lie on both sides of the
// target angle.
TEST_F(ActionSchedule, ATurnEndsWithinItsTolerance)
{
    struct Case
    {
        float bodyAngle;
        uint32_t flag;
        bool done;
    };
    const Case cases[] = {
        {1.0f + 0.09f, Action::F_STOP_ON_SET_DIRECTION, true},
        {1.0f + 0.1f, Action::F_STOP_ON_SET_DIRECTION, false},
        {1.0f - 0.6f, Action::F_STOP_ON_SMALL_ANGLE, true},
        {1.0f - 0.65f, Action::F_STOP_ON_SMALL_ANGLE, false},
        {1.0f + 0.3f, Action::F_STOP_ON_SET_DIRECTION | Action::F_STOP_ON_SMALL_ANGLE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bodyAngle);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        actor->Place(Vector3(10.0f, 0.0f, 20.0f), Vector3(0.0f, 0.0f, -1.0f), c.bodyAngle);
        Action turn;
        turn.m_Id = 9;
        turn.m_dwFlags = c.flag;
        turn.GetStatus().dwStatusKind = BaseNPC::STATUS_STAND;
        // The wanted angle is 1 rad, so the distance to it is what the table adds or takes away: a
        // body placed at 1.09 is 0.09 off.
        turn.GetStatus().fBodyAngle = 1.0f;
        turn.GetStatus().SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        Queue({turn});
        Run(2);
        EXPECT_EQ(task->Finished().size(), c.done ? 1u : 0u);
        // Only the end of a path action puts the body back to standing.
        EXPECT_EQ(actor->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    }
}

// The three updates are all needed. In the first, the action finds register 6 empty, fails and
// closes the update. In the second, the command fills the register and the same action is set up
// behind it. In the third its zero time runs out. The first failure still decides the schedule's
// result.
TEST_F(ActionSchedule, ARegisterTargetWithoutAPointFailsTheAction)
{
    Action face = Timed(3, 0.0f, Action::F_USE_REG_AS_BODY_ANGLE);
    face.m_Register = 6;
    Queue({face, Command(4, {"load", "6", "const3", "10", "0", "10"}), face});
    Run(3);
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{3, 4, 3}));
    EXPECT_EQ(task->reports.back().value, 0u) << "the first found no point";
    // The second faced the point (10, 0, 10), straight ahead along -Z: angle 0.
    task->reports.clear();
    actor->Place(Vector3(10.0f, 0.0f, 20.0f), Vector3(0.0f, 0.0f, -1.0f), 3.0f);
    Action turn = face;
    // Assigning the flags as a whole drops the time flag, so only the body angle can end this
    // action. It keeps register 6 from the copy, and the point loaded by the earlier schedule is
    // still there.
    turn.m_dwFlags = Action::F_USE_REG_AS_BODY_ANGLE | Action::F_STOP_ON_SET_DIRECTION;
    Queue({turn});
    Run(2);
    EXPECT_TRUE(task->reports.empty()) << "the body still faces 3 rad";
    // Only the body angle changes: 0.05 rad away from 0 is close enough for
    // F_STOP_ON_SET_DIRECTION, and the next update ends the turn.
    actor->Place(Vector3(10.0f, 0.0f, 20.0f), Vector3(0.0f, 0.0f, -1.0f), 0.05f);
    Run(1);
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{3}));

    // A point within 0.01 of the NPC (horizontally) gives no direction: the NPC's own forward is
    // faced instead.
    struct Flat
    {
        Vector3 offset;
        bool forward;
    };
    // The first offset is about 0.0085 long horizontally (0.006 on both axes), under 0.01, and its
    // height of 5 does not count. The second is about 0.016 long, so its own direction is faced.
    for (const Flat f : {Flat{{0.006f, 5.0f, 0.006f}, true}, Flat{{0.012f, 0.0f, 0.011f}, false}})
    {
        SCOPED_TRACE(f.forward);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        actor->Place(Vector3(10.0f, 0.0f, 20.0f), Vector3(1.0f, 0.0f, 0.0f), 4.712389f);
        task->SetRegister(6, Variant::MakeVector3(Vector3(10.0f, 0.0f, 20.0f) + f.offset));
        Action hold = Timed(5, 10.0f, Action::F_USE_REG_AS_BODY_ANGLE);
        hold.m_Register = 6;
        Queue({hold});
        Run(1);
        ASSERT_NE(task->GetActiveAction(), nullptr);
        const Vector3 towards(f.offset.x, 0.0f, f.offset.z);
        // Adding such a small offset to 10 and 20 rounds it by up to about 1e-6, which turns the
        // direction by less than 1e-4 rad. The two angles are therefore compared within 1e-3 and
        // not for equality.
        EXPECT_NEAR(task->GetActiveAction()->m_Status->fBodyAngle,
                    ActionTask::DirectionAngle(f.forward ? Vector3(1.0f, 0.0f, 0.0f) : towards), 1e-3f);
    }
}

// An event of kind 4 empties a register that holds the object itself. Register 3 keeps its value,
// because "pos_this" stored a position, a plain vector that no longer refers to the NPC. OnEvent
// answers true whether or not a register was emptied.
TEST_F(ActionSchedule, EventsAboutAnObjectEmptyTheRegistersNamingIt)
{
    Queue({Command(1, {"load", "2", "this"}), Command(2, {"load", "3", "pos_this"})});
    task->Update();
    ASSERT_EQ(Reg(2).Type, Variant::VARIANT_TYPE_ACTOR);
    const Variant self = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(actor.get()));
    EXPECT_TRUE(task->OnEvent(2, self, Variant()));
    EXPECT_EQ(Reg(2).Type, Variant::VARIANT_TYPE_ACTOR) << "kind 2 removes nothing";
    EXPECT_TRUE(task->OnEvent(4, self, Variant()));
    EXPECT_TRUE(Reg(2).IsEmpty());
    EXPECT_EQ(Reg(3).Type, Variant::VARIANT_TYPE_VECTOR3);
}

// Anchor data that counts its releases.
class CountedData : public IDynamicAnchorData
{
public:
    // The counter is only borrowed and is written in the destructor, so it must still exist when
    // the data is released.
    explicit CountedData(int* released) : m_Released(released) {}
    ~CountedData() override { ++*m_Released; }
    uint32_t GetKind() const override { return 1; }

private:
    int* m_Released;
};

// A null argument asks about any anchor, while a pointer asks about that very one. IsHoldingAnchor
// also needs F_FIRE_POINT on the anchor, so the same action answers it differently in the two
// passes.
TEST_F(ActionSchedule, ASetUpAnchorActionAnswersTheAnchorQueriesAndTheResetTakesItOff)
{
    for (const bool firePoint : {false, true})
    {
        SCOPED_TRACE(firePoint);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        CustomAnimationAnchor kind(1);
        Anchor anchor(&kind);
        anchor.SetFlags(BaseAnchor::F_ANCHOR | (firePoint ? uint32_t(BaseAnchor::F_FIRE_POINT) : 0u));
        int released = 0;
        auto* data = new CountedData(&released);
        // From here on the test must not delete the data: the reset releases it. Afterwards the
        // raw pointer is stale, so only the counter and the anchor are looked at.
        anchor.SetDynamicData(data);
        Action use;
        use.m_Id = 8;
        use.m_dwFlags = Action::F_USE_ANCHOR | Action::F_STOP_ON_PAUSE;
        use.m_pAnchor = &anchor;
        task->PretendSetUp(use, 0, data);
        Queue({Timed(9, 1.0f)});
        // The clock moves without an update, so the 1.5 s read below is the time since the action
        // was put in, not a count of steps.
        SetAITime(GetAITime() + 1.5f);
        EXPECT_TRUE(task->IsUsingAnchor(nullptr));
        EXPECT_TRUE(task->IsUsingAnchor(&anchor));
        Anchor other(&kind);
        EXPECT_FALSE(task->IsUsingAnchor(&other)) << "another anchor, even of the same class";
        EXPECT_EQ(task->IsHoldingAnchor(nullptr), firePoint);
        EXPECT_FLOAT_EQ(task->GetAnchorTime(), 1.5f);
        task->HoldActions(true);
        EXPECT_FALSE(task->IsUsingAnchor(nullptr)) << "a held schedule uses no anchor";
        task->HoldActions(false);

        // The reset reports nothing and takes the action off its anchor: the data goes.
        task->ResetActions();
        EXPECT_TRUE(task->reports.empty());
        EXPECT_EQ(released, 1);
        EXPECT_EQ(anchor.GetDynamicData(), nullptr);
        EXPECT_FALSE(task->IsUsingAnchor(nullptr));
        EXPECT_EQ(task->GetAnchorTime(), 0.0f);
        EXPECT_EQ(task->GetActionFlags(), 0u);
    }
}

// An anchor kind that counts the task's calls.
class CountingKind : public IAnchor
{
public:
    CountingKind() : IAnchor(KIND_SCRIPT, 1) {}
    int32_t Setup(BaseAnchor*, Actor*) override { return 1; }
    bool Fail(BaseAnchor*, Actor*) override
    {
        ++fails;
        return true;
    }
    bool OnDie(BaseAnchor*, Actor*) override
    {
        ++deaths;
        return true;
    }
    int fails = 0;
    int deaths = 0;
};

// The task passes its failure and the death on to the anchor's kind only while the action is set
// up. MarkNotSetUp leaves the action active but takes that state away, and neither call may then
// arrive. Event kind 1 is the death, and it counts only if it names the task's own NPC: kind 0, or
// kind 1 about the anchor, is not passed on.
TEST_F(ActionSchedule, TheTasksFailureAndItsNpcsDeathReachOnlyASetUpAnchorAction)
{
    for (const bool setUp : {true, false})
    {
        SCOPED_TRACE(setUp);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        CountingKind kind;
        Anchor anchor(&kind);
        Action use;
        use.m_Id = 8;
        use.m_dwFlags = Action::F_USE_ANCHOR;
        use.m_pAnchor = &anchor;
        task->PretendSetUp(use);
        if (!setUp)
            task->MarkNotSetUp();
        const Variant self = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(actor.get()));
        const Variant other = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, &anchor);
        task->Fail();
        EXPECT_EQ(kind.fails, setUp ? 1 : 0);
        EXPECT_TRUE(task->OnEvent(0, self, Variant()));
        EXPECT_TRUE(task->OnEvent(1, other, Variant()));
        EXPECT_EQ(kind.deaths, 0) << "only the death of the task's own NPC";
        EXPECT_TRUE(task->OnEvent(1, self, Variant()));
        EXPECT_EQ(kind.deaths, setUp ? 1 : 0);
        EXPECT_NE(task->GetActiveAction(), nullptr) << "the action stays";
        // The action points to an anchor and a kind that live only for this pass, so it must be
        // dropped before they go out of scope and the next pass replaces the task.
        task->ResetActions();
    }
}

// ---- the record ----------------------------------------------------------------------------------

struct RecordImage
{
    uint32_t flags;
    int32_t current;
    uint32_t size;
    uint32_t activeId;
    float activeStart;
    std::vector<uint32_t> ids;
};

// Copies plain values out of the task, so an image stays valid while the task runs on or is loaded
// over. Without an active action the id is 0 and the start time -1.
RecordImage Image(const ActionTask& task)
{
    RecordImage image{task.GetActionFlags(), task.GetCurrentAction(), task.GetScheduleSize(), 0, -1.0f, {}};
    if (const Action* a = task.GetActiveAction())
    {
        image.activeId = a->m_Id;
        // This is the start on the clock, not the time run so far, so it stays the same while the
        // action runs and must come back unchanged from a load.
        image.activeStart = a->m_LocalTimer.GetStartTime();
    }
    for (uint32_t i = 0; i < task.GetScheduleSize(); ++i)
        image.ids.push_back(task.GetScheduledAction(i)->m_Id);
    return image;
}

void ExpectSame(const RecordImage& a, const RecordImage& b)
{
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.current, b.current);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.activeId, b.activeId);
    // Compared exactly, without a tolerance: a start time that is off even slightly could make the
    // loaded action end in another update.
    EXPECT_EQ(a.activeStart, b.activeStart);
    EXPECT_EQ(a.ids, b.ids);
}

// Makes the guard's action tasks for a schedule's record (register 0, "TASK_ACTIONS").
class OneTaskFactory : public ITaskFactory
{
public:
    // Both pointers are borrowed and handed to each task made, so the guard and the declaration
    // must outlive the factory and its tasks.
    OneTaskFactory(Actor* actor, TaskDeclaration* declaration) : m_Actor(actor), m_Declaration(declaration) {}
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        return reg == 0 ? new ActionTestTask(m_Actor, m_Declaration) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override { return reg == 0 ? "TASK_ACTIONS" : ""; }
    // The reverse of GetTaskName: the two must agree on 0 and "TASK_ACTIONS". An unknown name
    // gives -1, for which CreateTask makes nothing.
    int32_t GetTaskReg(const char* name) override { return std::strcmp(name, "TASK_ACTIONS") == 0 ? 0 : -1; }

private:
    Actor* m_Actor;
    TaskDeclaration* m_Declaration;
};

// Loads a record into a fresh task of the guard, with the timers connected as a saved game's are.
bool LoadTask(ActionTestTask& task, const std::vector<uint8_t>& bytes)
{
    // The load must stand between these two calls, so that the timers synchronised at the end are
    // those this load connected and none from an earlier one. The synchronising also runs after a
    // failed load.
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(bytes);
    const bool ok = task.Load(&load);
    utility::Timer::SyncConnectedTimers();
    return ok;
}

// Gives the position of the first match at or after from, or SIZE_MAX if there is none; callers
// check that before they index with it. A from beyond the size is not allowed, as the start
// iterator would lie past the end.
size_t Find(const std::vector<uint8_t>& bytes, const void* pattern, size_t length, size_t from = 0)
{
    const auto* p = static_cast<const uint8_t*>(pattern);
    const auto it = std::search(bytes.begin() + std::ptrdiff_t(from), bytes.end(), p, p + length);
    return it == bytes.end() ? SIZE_MAX : size_t(it - bytes.begin());
}

TEST_F(ActionSchedule, ASaveInMidScheduleLoadsBackAndRunsOnAlike)
{
    Queue({Command(1, {"load", "5", "const3", "1", "2", "3"}), Timed(2, 3.05f), Command(3, {"load", "6", "const", "7"}),
           Timed(4, 1.0f, Action::F_DEPENDS_PREVIOUS)});
    task->SetRegister(7, Variant::MakeString("patrol"));
    // The save falls in the middle on purpose: command 1 has filled register 5, action 2 is
    // running, and command 3 has not yet touched register 6, which must therefore load back empty.
    Run(10); // the timed action has run 1 s of its 3
    ASSERT_NE(task->GetActiveAction(), nullptr);
    ASSERT_EQ(task->GetActiveAction()->m_Id, 2u);
    const RecordImage before = Image(*task);

    test::MemorySave saved;
    ASSERT_TRUE(task->Save(&saved));
    {
        // The same record inside a schedule, as a saved guard holds it, seeds the fuzz target.
        OneTaskFactory factory(actor.get(), declaration);
        TaskScheduleImpl schedule;
        auto* scheduled = new ActionTestTask(actor.get(), declaration);
        ASSERT_TRUE(LoadTask(*scheduled, saved.bytes));
        // The schedule gets the raw pointer here, and the test does not delete the task itself.
        schedule.AddTask(0, scheduled);
        test::MemorySave record;
        ASSERT_TRUE(schedule.Save(&record, &manager, &factory));
        Vesk::test::WriteFuzzSeed("ai_action_task_record", "mid-schedule", record.bytes);
        TaskScheduleImpl again;
        // The schedule is loaded directly and not through LoadTask, so the timer calls around the
        // load are repeated by hand.
        utility::Timer::ResetConnectedTimers();
        test::MemoryLoad load(record.bytes);
        ASSERT_TRUE(again.Load(&load, &manager, &factory));
        utility::Timer::SyncConnectedTimers();
        ASSERT_EQ(again.GetNumNewTasks(), 1u);
        // The cast holds because the factory makes nothing but ActionTestTask. A loaded task is
        // found among the schedule's new tasks.
        ExpectSame(Image(*static_cast<ActionTestTask*>(again.GetNewTask(0).Data)), before);
    }

    ActionTestTask loaded(actor.get(), declaration);
    ASSERT_TRUE(LoadTask(loaded, saved.bytes));
    ExpectSame(Image(loaded), before);
    EXPECT_EQ(loaded.GetRegister(5)->GetVector3().z, 3.0f);
    EXPECT_STREQ(loaded.GetRegister(7)->GetString(), "patrol");
    EXPECT_TRUE(loaded.GetRegister(6)->IsEmpty());

    // Both run on to the same end at the same time.
    for (int i = 0; i < 40; ++i)
    {
        // The clock moves once per turn and both tasks are then updated at the same time, so a
        // difference between them can only come from the record.
        SetAITime(GetAITime() + 0.1f);
        task->Update();
        loaded.Update();
    }
    EXPECT_EQ(loaded.Finished(), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(task->Finished(), (std::vector<uint32_t>{1, 2, 3, 4}));
    ASSERT_EQ(loaded.reports.size(), 4u);
    // The loaded task did not report action 1, hence the shift by one, and its update count began
    // at 0 after 10 updates of the other. Action 2, set up in update 1, needs 31 updates for its
    // 3.05 s and ends in update 32 of the saved task, which is update 22 of the loaded one.
    for (size_t i = 0; i < loaded.reports.size(); ++i)
        EXPECT_EQ(loaded.reports[i].update, task->reports[i + 1].update - 10) << i;
    // Command 3 ran only after the load, so the 7 shows that its arguments came back from the
    // record as well.
    EXPECT_EQ(loaded.GetRegister(6)->GetInt(), 7);
}

TEST_F(ActionSchedule, ABrokenRecordFailsTheLoadAndLeavesTheTaskAsItWas)
{
    Queue({Command(1, {"load", "2", "const", "7"}), Timed(2, 3.0f)});
    Run(2);
    test::MemorySave saved;
    ASSERT_TRUE(task->Save(&saved));

    ActionTestTask target(actor.get(), declaration);
    // The target starts with an action and a register of its own, so a failed load that had
    // already cleared or partly overwritten them would be noticed.
    target.AddAction(Timed(9, 0.5f));
    target.SetRegister(1, Variant::MakeInt(11));
    const RecordImage kept = Image(target);
    auto expectKept = [&] {
        ExpectSame(Image(target), kept);
        EXPECT_EQ(target.GetRegister(1)->GetInt(), 11);
    };

    // Every cut record fails.
    for (size_t n = 0; n < saved.bytes.size(); n += 3)
    {
        SCOPED_TRACE(n);
        // The lengths are 0, 3, 6 and so on below the full size. The same target is used
        // throughout, so even a small change left by one failed load shows up at once.
        EXPECT_FALSE(LoadTask(target, std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.begin() + std::ptrdiff_t(n))));
        expectKept();
    }

    // Nine registers: the count follows the flag that the registers exist, the last byte of a
    // record without them.
    test::MemorySave bare, withRegisters;
    {
        // Neither task has a schedule and they differ only in their registers, so the two records
        // agree up to the flag that ends the bare one.
        ActionTestTask none(actor.get(), declaration);
        ASSERT_TRUE(none.Save(&bare));
        ActionTestTask some(actor.get(), declaration);
        some.SetRegister(2, Variant::MakeInt(5));
        ASSERT_TRUE(some.Save(&withRegisters));
    }
    std::vector<uint8_t> nine = withRegisters.bytes;
    const uint8_t eight[4] = {8, 0, 0, 0};
    // The search starts at that flag, because the same four bytes, a little-endian 8, could also
    // occur earlier in the record.
    const size_t at = Find(nine, eight, 4, bare.bytes.size() - 1);
    ASSERT_NE(at, SIZE_MAX);
    nine[at] = 9;
    Vesk::test::LogLines log;
    EXPECT_FALSE(LoadTask(target, nine));
    expectKept();
    // Loading the unchanged bytes shows that the single altered byte caused the failure. It also
    // replaces the target's own action and register, so from here on the state to keep is register
    // 2 with 5 and an empty schedule.
    EXPECT_TRUE(LoadTask(target, withRegisters.bytes)) << "the record as it was loads";
    EXPECT_EQ(target.GetRegister(2)->GetInt(), 5);
    EXPECT_EQ(target.GetScheduleSize(), 0u);

    // An argument block whose count of texts runs past its bytes.
    std::vector<uint8_t> args = saved.bytes;
    // The first command is long finished, but its arguments are still in the record. The search
    // includes the closing zero, so only the whole text "load" matches.
    const size_t text = Find(args, "load\0", 5);
    ASSERT_NE(text, SIZE_MAX);
    // For "load", "2", "const" and "7" this is 4 offsets of 2 bytes plus 4 bytes of count and
    // size, so the block begins 12 bytes before its first text. The check for 4 confirms that the
    // step back landed on the count.
    const size_t header = text - 4 * 2 - 4; // WORD count, WORD size, then one WORD offset per text
    ASSERT_EQ(args[header], 4u);
    // Forty texts would need 80 bytes for their offsets alone, far more than this block has.
    args[header] = 40;
    EXPECT_FALSE(LoadTask(target, args));
    EXPECT_EQ(target.GetRegister(2)->GetInt(), 5) << "the task is as the last good load left it";
    EXPECT_EQ(target.GetScheduleSize(), 0u);

    // The intact record still loads into the same task.
    EXPECT_TRUE(LoadTask(target, saved.bytes));
    // The 7 replaces the 5 kept until now, so the failed loads did not leave the task unable to
    // take a good record.
    EXPECT_EQ(target.GetRegister(2)->GetInt(), 7);
}

} // namespace
} // namespace Vesk::kavrel::ai
