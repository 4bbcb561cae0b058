// The task schedule inside a guard's 'ACTR' record: three stacked tasks of a real guard saved with
// the guard and loaded back into it in the same order, with the same ids, flags, timers and uids,
// the lower ones still paused.
#include <gtest/gtest.h>

#include "AI/tests/AI_ActorScriptFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using TaskClass = TaskSchedule::TaskClass;

// Fixture that gives the load code its global buffer and leaves no global state behind. The test
// saves a guard with three tasks, lets it go on, loads the save into the same guard and compares
// copied images of the schedule, then its raw bytes.
class ActorTaskRecord : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        // The buffer is global and may already exist; only a buffer created here is disposed of in
        // TearDown.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
    }
    void TearDown() override
    {
        // The registered pointers refer to objects the base TearDown may destroy, so they go
        // first, and the buffer goes last.
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }
    bool m_OwnLoadBuffer = false;
};

// Plain values copied out of a schedule entry, so they outlast the load that replaces the tasks.
struct EntryImage
{
    uint32_t reg, flags, id, result, uid;
    bool paused;
    float active;
};

std::vector<EntryImage> Image(TaskSchedule& schedule)
{
    std::vector<EntryImage> out;
    for (uint32_t i = 0; i < schedule.GetNumTasks(); ++i)
    {
        const TaskClass& e = schedule.GetTask(i);
        // Every entry must hold a task in Data, as its uid is read unchecked. An inactive timer is
        // written as -1 to keep it apart from one at 0.
        out.push_back({e.Register, e.Flags, e.Id, e.Result, static_cast<IDifficultTask*>(e.Data)->GetUid(),
                       e.ActiveTimer.IsPaused(),
                       e.ActiveTimer.IsActive() ? e.ActiveTimer.GetValue() : -1.0f});
    }
    return out;
}

TEST_F(ActorTaskRecord, ThreeStackedTasksOfAGuardLoadBackEqual)
{
    Actor* guard = m_Guards[0];
    TaskSchedule& schedule = *guard->GetTaskSchedule();
    schedule.Clear();
    for (const char* name : {"TASK_IDLE", "TASK_GUARD", "TASK_LOOK"})
    {
        ASSERT_NE(Start(guard, name), nullptr) << name;
        // Time moves on after each start, so the timers have a running time to save.
        SetAITime(GetAITime() + 1.0f);
    }
    ASSERT_EQ(schedule.GetNumTasks(), 3u);
    static_cast<IDifficultTask*>(guard->GetCurrentTask())->NewPathRequest();
    const std::vector<EntryImage> before = Image(schedule);
    // Saved before the guard goes on, as the reference for the byte comparison at the end.
    test::SerialSave scheduleBefore;
    ASSERT_TRUE(schedule.Save(&scheduleBefore, m_Manager.get(), guard));

    test::SerialSave save;
    ASSERT_TRUE(guard->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_actor_records", "00-three-tasks",
                                [&]
                                {
                                    std::vector<uint8_t> seed{0};
                                    seed.insert(seed.end(), save.bytes.begin(), save.bytes.end());
                                    return seed;
                                }());

    // The game goes on; then the saved game is loaded into the guard again.
    ASSERT_NE(guard->RunTask("TASK_FOLLOW_ACTOR", nullptr), nullptr);
    // The record holds ids in place of pointers. Each id from the save is tied to its live object
    // before Load, which needs them to restore links such as a task's parent.
    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    // Connected timers are reset before the load and synchronised after it, once the loaded ones
    // are known.
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(guard->Load(&load));
    utility::Timer::SyncConnectedTimers();

    const std::vector<EntryImage> after = Image(schedule);
    // Three entries again, not four: TASK_FOLLOW_ACTOR, started after the save, must be gone.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(schedule.GetNumNewTasks(), 0u);
    for (size_t i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].reg, before[i].reg);
        EXPECT_EQ(after[i].flags, before[i].flags);
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].uid, before[i].uid);
        EXPECT_EQ(after[i].paused, before[i].paused);
        EXPECT_FLOAT_EQ(after[i].active, before[i].active);
        EXPECT_EQ(static_cast<IDifficultTask*>(schedule.GetTask(uint32_t(i)).Data)->GetParent(), guard);
    }
    EXPECT_TRUE(after[0].paused);
    EXPECT_TRUE(after[1].paused);
    // The top task carries the initialized flag and no other, so it goes on without a new start.
    EXPECT_EQ(after[2].flags, uint32_t(TaskClass::F_INITIALIZED));
    EXPECT_STREQ(guard->GetCurrentTask()->GetDeclaration()->m_Name.Get(), "TASK_LOOK");

    // The schedule's own record is the same as before the load.
    test::SerialSave again;
    ASSERT_TRUE(schedule.Save(&again, m_Manager.get(), guard));
    // Equal bytes also cover saved state that the images leave out.
    EXPECT_EQ(again.bytes, scheduleBefore.bytes);
}

} // namespace
} // namespace Vesk::kavrel::ai
