// The task schedule's change phase (what becomes current, what is paused, resumed, stopped or
// dropped, and when), its event walk and look-ups, and the task system's declarations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::CallLog;
using testkit::RecordingTask;

// Writes into the same log as the recording tasks, so a test can check how the listener's messages
// and the tasks' calls interleave, for example "paused" before "X:Pause". The log is only pointed
// to and must outlive the listener.
class LogListener : public ITaskMessageListener
{
public:
    explicit LogListener(CallLog* log) : m_Log(log) {}
    void OnTaskStarted() override { m_Log->push_back("started"); }
    void OnTaskPaused() override { m_Log->push_back("paused"); }
    void OnTaskResumed() override { m_Log->push_back("resumed"); }
    // The number is the result as reported to the listener, which is -1 for a current task that
    // failed.
    void OnTaskFinished(int32_t result) override { m_Log->push_back("finished " + std::to_string(result)); }
    void OnTaskDropped() override { m_Log->push_back("dropped"); }
    const char* GetTaskName(int32_t) override { return ""; }
    const char* GetResultName(int32_t result) override { return result == 1 ? "failed" : "success"; }

private:
    CallLog* m_Log;
};

struct ScheduleFixture : ::testing::Test
{
    // The body runs after all members are built, so the listener already holds the address of a
    // finished log when the schedule gets it.
    ScheduleFixture() : listener(&log) { schedule.SetTaskMessageListener(&listener); }
    ~ScheduleFixture() override
    {
        // The tasks refer to the declaration, so they have to be deleted before it is destroyed.
        schedule.Clear();
        TaskDeclaration::Destroy(declaration);
    }
    RecordingTask* Add(const char* name, uint32_t reg = 0)
    {
        auto* task = new RecordingTask(nullptr, declaration, name, &log);
        schedule.AddTask(reg, task);
        return task;
    }
    // Swapping hands out the calls since the last TakeLog and leaves the log empty, so each
    // expectation covers just the step before it.
    CallLog TakeLog()
    {
        CallLog out;
        out.swap(log);
        return out;
    }
    // The order of the members matters: the log comes first, then the listener that writes to it,
    // then the schedule that calls the listener. They are destroyed in reverse, so nothing is
    // called after it is gone.
    CallLog log;
    LogListener listener;
    TaskScheduleImpl schedule;
    TaskDeclaration* declaration = TaskDeclaration::New();
};

// A task that runs a request of its own from one of its hooks.
struct HookedTask : RecordingTask
{
    using Request = std::function<void()>;
    HookedTask(TaskDeclaration* d, const char* name, CallLog* log) : RecordingTask(nullptr, d, name, log) {}
    void Init() override
    {
        RecordingTask::Init();
        // The hook runs after the base class has logged the call, so "Init" stands before whatever
        // the request causes. Tasks without a hook are common, and calling an empty std::function
        // would throw.
        if (onInit)
            onInit();
    }
    void Pause() override
    {
        RecordingTask::Pause();
        if (onPause)
            onPause();
    }
    Request onInit;
    Request onPause;
};

TEST_F(ScheduleFixture, TasksStackOnTopAndTheOlderOnesResumeInOrder)
{
    Add("X");
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"started", "X:Init"}));

    // Two tasks in one step: X is paused once, the second added becomes current.
    Add("A");
    Add("B");
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"paused", "X:Pause", "started", "B:Init"}));
    // X is at the bottom, A in the middle without having run, and B on top.
    EXPECT_EQ(schedule.GetNumTasks(), 3u);

    // When B ends, A is started (it never ran), not resumed; when A ends, X resumes.
    schedule.StopCurrentTask(0);
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"finished 0", "B:Stop", "B:Delete", "started", "A:Init"}));
    schedule.StopCurrentTask(1);
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"finished 1", "A:Stop", "A:Delete", "resumed", "X:Resume"}));
    EXPECT_EQ(schedule.GetCurrentTask().Flags, uint32_t(TaskSchedule::TaskClass::F_INITIALIZED));
    // All three tasks have register 0. B left a record with result 0 and A one with result 1, and
    // the later of the two is found.
    EXPECT_EQ(schedule.FindFinished(0)->Result, 1u);

    // Nothing waiting and a running current task: the phase changes nothing.
    schedule.ChangeTasks();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ScheduleFixture, FailingAPausedTaskDropsItWhileFailingTheCurrentStopsIt)
{
    Add("X", 1);
    schedule.ChangeTasks();
    Add("Y", 2);
    schedule.ChangeTasks();
    TakeLog();

    // X is paused under Y here. FailTask only marks the entry; the next phase drops it, with Fail
    // instead of Stop, and its record gets result 0.
    schedule.FailTask(&schedule.GetTask(0));
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"dropped", "X:Fail", "X:Delete"}));
    ASSERT_NE(schedule.FindFinished(1), nullptr);
    EXPECT_EQ(schedule.FindFinished(1)->Result, 0u);

    schedule.FailTask(&schedule.GetCurrentTask());
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"finished -1", "Y:Stop", "Y:Delete"}));
    // A current task that fails is reported as -1 and gets Stop, but unlike the dropped X it
    // leaves no finished record.
    EXPECT_EQ(schedule.FindFinished(2), nullptr);
    EXPECT_TRUE(schedule.IsEmpty());
}

TEST_F(ScheduleFixture, ATaskThatEndsItselfInInitKeepsItsResultWhenStoppedAgain)
{
    struct Case
    {
        const char* what;
        uint32_t own;
        const char* finished;
    };
    const Case cases[] = {{"over", 0, "finished 0"}, {"failed", 1, "finished 1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* task = new HookedTask(declaration, "S", &log);
        // Capturing the loop's case by reference is fine because the task is deleted within the
        // same pass.
        task->onInit = [&] { schedule.StopCurrentTask(c.own); };
        schedule.AddTask(0, task);
        schedule.ChangeTasks();
        // Only marked: it is current until the next phase.
        ASSERT_FALSE(schedule.IsEmpty());
        EXPECT_EQ(schedule.GetCurrentTask().Flags,
                  uint32_t(TaskSchedule::TaskClass::F_INITIALIZED | TaskSchedule::TaskClass::F_STOPPED));
        EXPECT_EQ(schedule.GetCurrentTask().Result, c.own);
        // The actor's step stops a marked current task with 1: the first result stays.
        schedule.StopCurrentTask(1);
        TakeLog();
        schedule.ChangeTasks();
        EXPECT_EQ(TakeLog(), (CallLog{c.finished, "S:Stop", "S:Delete"}));
        EXPECT_EQ(schedule.FindFinished(0)->Result, c.own);
        EXPECT_TRUE(schedule.IsEmpty());
    }
}

TEST_F(ScheduleFixture, RequestsMadeInTheChangePhaseAreAppliedAtItsEnd)
{
    // X runs; B arrives. Each case makes a request from X's Pause or B's Init and gives what the
    // phase after it reports.
    struct Case
    {
        const char* what;
        // Sets the hook on X or on B. It is called when both tasks exist but before the phase that
        // brings B in.
        std::function<void(TaskSchedule&, HookedTask& x, HookedTask& b)> arrange;
        CallLog next;
        uint32_t left;
        // The result of X's finished-task record, -1 when X has none.
        int32_t xRecord = -1;
    };
    // In the first case X is still current when its Pause runs, so StopCurrentTask(1) marks X. By
    // the next phase it is a paused task below B, so it is dropped, and its record holds 0, not
    // the 1 it asked for.
    const Case cases[] = {
        {"X ends itself in its Pause: no longer current, it is dropped and never stopped",
         [](TaskSchedule& s, HookedTask& x, HookedTask&) { x.onPause = [&s] { s.StopCurrentTask(1); }; },
         {"dropped", "X:Fail", "X:Delete"},
         1, 0},
        {"B fails the paused X from its Init: X is dropped",
         [](TaskSchedule& s, HookedTask&, HookedTask& b) { b.onInit = [&s] { s.FailTask(&s.GetTask(0)); }; },
         {"dropped", "X:Fail", "X:Delete"},
         1, 0},
        {"B ends itself twice in its Init: the first result holds",
         [](TaskSchedule& s, HookedTask&, HookedTask& b)
         {
             b.onInit = [&s]
             {
                 s.StopCurrentTask(0);
                 s.StopCurrentTask(1);
             };
         },
         {"finished 0", "B:Stop", "B:Delete", "resumed", "X:Resume"},
         1},
        {"B fails itself and an id that is gone: the gone one is dropped quietly",
         [](TaskSchedule& s, HookedTask&, HookedTask& b)
         {
             b.onInit = [&s]
             {
                 TaskSchedule::TaskClass gone;
                 // An entry that belongs to no schedule, with an id that no task here has.
                 // FailTask must not disturb B's own failure, which is requested right after it.
                 gone.Id = 0x7777;
                 s.FailTask(&gone);
                 s.FailTask(&s.GetCurrentTask());
             };
         },
         {"finished -1", "B:Stop", "B:Delete", "resumed", "X:Resume"},
         1},
    };
    // Each case gives X a register of its own, starting at 11, so a finished record from an
    // earlier case cannot be taken for this X's.
    uint32_t xReg = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ++xReg;
        auto* x = new HookedTask(declaration, "X", &log);
        schedule.AddTask(xReg, x);
        schedule.ChangeTasks();
        auto* b = new HookedTask(declaration, "B", &log);
        schedule.AddTask(2, b);
        c.arrange(schedule, *x, *b);
        schedule.ChangeTasks();
        // The phase in which the request was made has only marked the entries: both tasks are
        // still on the stack and B is current. The log of that phase is thrown away before the
        // next one.
        ASSERT_EQ(schedule.GetNumTasks(), 2u);
        EXPECT_EQ(schedule.GetCurrentTask().Data, b);
        TakeLog();
        schedule.ChangeTasks();
        EXPECT_EQ(TakeLog(), c.next);
        EXPECT_EQ(schedule.GetNumTasks(), c.left);
        const TaskSchedule::FinishedTask* record = schedule.FindFinished(xReg);
        // Keeps "no record" (-1) apart from a record with result 0, which a dropped task gets.
        EXPECT_EQ(record != nullptr ? int32_t(record->Result) : -1, c.xRecord);
        schedule.Clear();
        TakeLog();
    }
}

TEST_F(ScheduleFixture, TheNinthFinishedTaskDropsTheOldestRecord)
{
    // The ring holds eight records, so the ninth, of register 8, pushes out the one of register 0,
    // and registers 1 to 8 remain.
    for (uint32_t reg = 0; reg < 9; ++reg)
    {
        Add("T", reg);
        schedule.ChangeTasks();
        // Only the last task ends with 1, so its record can be told from the one that register 8
        // gets further down with 0.
        schedule.StopCurrentTask(reg == 8 ? 1 : 0);
        schedule.ChangeTasks();
    }
    EXPECT_EQ(schedule.FindFinished(0), nullptr);
    ASSERT_NE(schedule.FindFinished(1), nullptr);
    EXPECT_EQ(schedule.FindFinished(8)->Result, 1u);
    // Of several records of one register the newest is found.
    Add("T", 8);
    schedule.ChangeTasks();
    schedule.StopCurrentTask(0);
    schedule.ChangeTasks();
    EXPECT_EQ(schedule.FindFinished(8)->Result, 0u);
}

TEST_F(ScheduleFixture, EventsReachQueuedTasksFirstThenTheStackFromTheBottom)
{
    // A broadcast on an empty schedule must reach nothing and do no harm.
    schedule.BroadcastEvent(5, utility::Variant(), utility::Variant());
    EXPECT_TRUE(TakeLog().empty());

    Add("R1");
    schedule.ChangeTasks();
    Add("R2");
    schedule.ChangeTasks();
    Add("Q1");
    Add("Q2");
    Add("Q3");
    TakeLog();
    schedule.BroadcastEvent(5, utility::Variant(), utility::Variant());
    // The three Q tasks have seen no phase and are still incoming; they hear the event in the
    // order they were added. R1 gets it although it is paused, and R2, the current one, comes
    // last.
    EXPECT_EQ(TakeLog(), (CallLog{"Q1:Event5", "Q2:Event5", "Q3:Event5", "R1:Event5", "R2:Event5"}));
}

TEST_F(ScheduleFixture, FailingARegisterTakesEveryEntryOfItInBothSequences)
{
    Add("A", 3);
    schedule.ChangeTasks();
    Add("B", 4);
    schedule.ChangeTasks();
    Add("C", 3);
    Add("D", 4);
    // Register 3 has A paused at the bottom of the stack and C still incoming. Both must go, which
    // leaves B and D, both of register 4.
    schedule.FailTasks(3);
    schedule.ChangeTasks();
    ASSERT_EQ(schedule.GetNumTasks(), 2u);
    EXPECT_EQ(schedule.GetTask(0).Register, 4u);
    EXPECT_EQ(schedule.GetTask(1).Register, 4u);
    // Finding by id and walking with a predicate see both sequences.
    Add("E", 7);
    // E has seen no phase, so it can be found only if the search covers the incoming sequence as
    // well as the stack.
    EXPECT_NE(schedule.FindTask(schedule.GetNewTask(0).Id), nullptr);
    EXPECT_EQ(schedule.FindTask(0xFFFF), nullptr);
    EXPECT_TRUE(schedule.AnyTask([](uint32_t reg, IBaseTaskData*) { return reg == 7; }));
    EXPECT_FALSE(schedule.AnyTask([](uint32_t reg, IBaseTaskData*) { return reg == 3; }));
}

} // namespace
} // namespace Vesk::kavrel::ai
