// The task schedule's change phase (what becomes current, what is paused, resumed, stopped or
// dropped, and when), its event walk and look-ups, and the task system's declarations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AI/AI_TaskManager.h"
#include "AI/AI_TaskSystem.h"
#include "AI/AI_Timer.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::CallLog;
using testkit::RecordingTask;

// Writes the schedule's messages into the same log the tasks use, so a test can check the order of
// a message against a task's hook, such as "paused" before "X:Pause".
class LogListener : public ITaskMessageListener
{
public:
    explicit LogListener(CallLog* log) : m_Log(log) {}
    void OnTaskStarted() override { m_Log->push_back("started"); }
    void OnTaskPaused() override { m_Log->push_back("paused"); }
    void OnTaskResumed() override { m_Log->push_back("resumed"); }
    void OnTaskFinished(int32_t result) override { m_Log->push_back("finished " + std::to_string(result)); }
    void OnTaskDropped() override { m_Log->push_back("dropped"); }
    const char* GetTaskName(int32_t) override { return ""; }
    const char* GetResultName(int32_t result) override { return result == 1 ? "failed" : "success"; }

private:
    CallLog* m_Log;
};

// The log is declared first and therefore destroyed last: the listener and the tasks the schedule
// still holds keep its address. Keep this member order.
struct ScheduleFixture : ::testing::Test
{
    ScheduleFixture() : listener(&log) { schedule.SetTaskMessageListener(&listener); }
    RecordingTask* Add(const char* name, uint32_t reg = 0)
    {
        // The schedule takes the raw pointer and the task deletes itself in DeleteThis, so the
        // pointer Add returns is dead once "Delete" is in the log.
        auto* task = new RecordingTask(nullptr, nullptr, name, &log);
        schedule.AddTask(reg, task);
        return task;
    }
    CallLog TakeLog()
    {
        // Swapping empties the log, so the next expectation sees just the entries made after this
        // call.
        CallLog out;
        out.swap(log);
        return out;
    }
    CallLog log;
    LogListener listener;
    TaskSchedule schedule;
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
    // A leaves no entry: it goes onto the stack beneath B without Init, which is why it is started
    // later and not resumed.
    EXPECT_EQ(TakeLog(), (CallLog{"paused", "X:Pause", "started", "B:Init"}));
    EXPECT_EQ(schedule.GetNumTasks(), 3u);

    // When B ends, A is started (it never ran), not resumed; when A ends, X resumes.
    schedule.StopCurrentTask(0);
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"finished 0", "B:Stop", "B:Delete", "started", "A:Init"}));
    schedule.StopCurrentTask(1);
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"finished 1", "A:Stop", "A:Delete", "resumed", "X:Resume"}));
    // The exact comparison also shows that no flag of the pause is left on X after it resumes.
    EXPECT_EQ(schedule.GetCurrentTask().Flags, uint32_t(TaskSchedule::TaskClass::F_INITIALIZED));
    // X, A and B share register 0. B finished with 0 and A after it with 1, so the 1 shows that
    // the later record is the one found.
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

    // Index 0 is the bottom of the stack, here the paused X; Y on top stays current and gets no
    // hook.
    schedule.FailTask(&schedule.GetTask(0));
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"dropped", "X:Fail", "X:Delete"}));
    ASSERT_NE(schedule.FindFinished(1), nullptr);
    EXPECT_EQ(schedule.FindFinished(1)->Result, 0u);

    schedule.FailTask(&schedule.GetCurrentTask());
    schedule.ChangeTasks();
    EXPECT_EQ(TakeLog(), (CallLog{"finished -1", "Y:Stop", "Y:Delete"}));
    // The two endings differ in what they leave: the dropped X has a record with result 0, while
    // the failed Y has none, although the listener was told -1.
    EXPECT_EQ(schedule.FindFinished(2), nullptr);
    EXPECT_TRUE(schedule.IsEmpty());
}

TEST_F(ScheduleFixture, ATaskThatEndsItselfInInitIsOnlyMarkedUntilTheNextPhase)
{
    struct SelfEnding : RecordingTask
    {
        SelfEnding(TaskSchedule* s, CallLog* log) : RecordingTask(nullptr, nullptr, "S", log), schedule(s) {}
        void Init() override
        {
            RecordingTask::Init();
            // This runs while ChangeTasks is still inside Init. The stop sets a flag and the task
            // stays alive, so Init can return to a valid object.
            schedule->StopCurrentTask(0);
        }
        TaskSchedule* schedule;
    };
    schedule.AddTask(0, new SelfEnding(&schedule, &log));
    schedule.ChangeTasks();
    EXPECT_EQ(schedule.GetCurrentTask().Flags,
              uint32_t(TaskSchedule::TaskClass::F_INITIALIZED | TaskSchedule::TaskClass::F_STOPPED));
    schedule.ChangeTasks();
    EXPECT_TRUE(schedule.IsEmpty());
}

TEST_F(ScheduleFixture, TheNinthFinishedTaskDropsTheOldestRecord)
{
    // Each round needs two phases, one to start the task and one to finish it. Registers 0 to 8
    // make nine records; 0 is then gone and 1 still there, so eight are kept.
    for (uint32_t reg = 0; reg < 9; ++reg)
    {
        Add("T", reg);
        schedule.ChangeTasks();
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
    // An empty schedule takes the event without a call to any task.
    schedule.BroadcastEvent(5, utility::Variant(), utility::Variant());
    EXPECT_TRUE(TakeLog().empty());

    Add("R1");
    schedule.ChangeTasks();
    Add("R2");
    schedule.ChangeTasks();
    // With no ChangeTasks after them, these three stay in the queue of new tasks, while R1
    // (paused) and R2 (current) are on the stack.
    Add("Q1");
    Add("Q2");
    Add("Q3");
    TakeLog();
    schedule.BroadcastEvent(5, utility::Variant(), utility::Variant());
    // RecordingTask answers true to the event, and the walk still goes on to the remaining tasks.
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
    // At this point A (3) is paused, B (4) is current, and C (3) and D (4) are queued. A and C go,
    // which leaves B and D on the stack after the phase.
    schedule.FailTasks(3);
    schedule.ChangeTasks();
    ASSERT_EQ(schedule.GetNumTasks(), 2u);
    EXPECT_EQ(schedule.GetTask(0).Register, 4u);
    EXPECT_EQ(schedule.GetTask(1).Register, 4u);
    // Finding by id and walking with a predicate see both sequences.
    Add("E", 7);
    // E has not been through a phase, so its id is found among the new tasks.
    EXPECT_NE(schedule.FindTask(schedule.GetNewTask(0).Id), nullptr);
    EXPECT_EQ(schedule.FindTask(0xFFFF), nullptr);
    EXPECT_TRUE(schedule.AnyTask([](uint32_t reg, IBaseTaskData*) { return reg == 7; }));
    EXPECT_FALSE(schedule.AnyTask([](uint32_t reg, IBaseTaskData*) { return reg == 3; }));
}

} // namespace
} // namespace Vesk::kavrel::ai
