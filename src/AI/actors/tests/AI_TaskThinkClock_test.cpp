// The task think clock on a real guard's step: it sums the running task's step only while it is
// on, and nothing for a guard whose task is not running.
#include <gtest/gtest.h>

#include "AI/tests/AI_ReactionTaskFixture.h"

#include <chrono>
#include <thread>

#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskThinkClock.h"
#include "AI/tests/AI_TaskDoubles.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace tc = taskthinkclock;

// A task whose every step takes at least 3 ms.
class SlowTask : public testkit::RecordingTask
{
public:
    SlowTask(Actor* parent, TaskDeclaration* declaration) : RecordingTask(parent, declaration, "slow", nullptr) {}
    void Update() override
    {
        ++updates;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    int updates = 0;
};

class TaskThinkClockTest : public testkit::ReactionTaskTest
{
protected:
    void TearDown() override
    {
        tc::SwitchOn(false);
        tc::Reset();
        ReactionTaskTest::TearDown();
    }
    SlowTask* Run(Actor* guard)
    {
        // A declaration of the guard's own register, so the schedule names the task.
        if (m_Decl == nullptr)
            m_Decl = Declare("TASK_SLOW", INT_TASK_IDLE, nullptr);
        auto* task = new SlowTask(guard, m_Decl);
        utility::VariantTableParams none;
        EXPECT_EQ(guard->PushTask(task, &none), task);
        guard->PostStep();
        EXPECT_EQ(guard->GetCurrentTask(), task);
        return task;
    }

    TaskDeclaration* m_Decl = nullptr;
};

TEST_F(TaskThinkClockTest, SumsTheRunningTasksStepOnlyWhileOn)
{
    Actor* guard = m_Guards[0];
    SlowTask* task = Run(guard);
    tc::Reset();
    guard->Step();
    ASSERT_EQ(task->updates, 1);
    EXPECT_EQ(tc::Seconds(), 0.0) << "off: no clock is read";

    tc::SwitchOn(true);
    guard->Step();
    guard->Step();
    ASSERT_EQ(task->updates, 3);
    EXPECT_GE(tc::Seconds(), 0.006);

    tc::Reset();
    EXPECT_EQ(tc::Seconds(), 0.0);
    tc::SwitchOn(false);
    guard->Step();
    EXPECT_EQ(tc::Seconds(), 0.0);
    guard->GetTaskSchedule()->Clear();
}

TEST_F(TaskThinkClockTest, AGuardWithoutARunningTaskAddsNothing)
{
    Actor* guard = m_Guards[0];
    guard->GetTaskSchedule()->Clear();
    tc::Reset();
    tc::SwitchOn(true);
    guard->Step();
    EXPECT_EQ(tc::Seconds(), 0.0);
}

} // namespace
} // namespace Vesk::kavrel::ai
