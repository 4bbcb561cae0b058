// The task schedule's save record: a stack of tasks saved and loaded back equal (order, ids, flags,
// timers, results, the finished ring and each task's own record), and the records that are
// refused, which leave the schedule empty.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Bytes = std::vector<uint8_t>;
using testkit::CallLog;
using testkit::RecordingTask;
using TaskClass = TaskSchedule::TaskClass;

// Names tasks by register and makes them again; "TASK_GONE" is a name it no longer declares.
class Factory : public ITaskFactory
{
public:
    Factory()
    {
        for (const char* name : {"TASK_A", "TASK_B", "TASK_C"})
        {
            TaskDeclaration* d = TaskDeclaration::New();
            d->m_Name.Assign(name, uint32_t(std::strlen(name)));
            // The register is read off the vector's size before the push, so each register is also
            // the declaration's index: TASK_A gets 0, TASK_B 1 and TASK_C 2. CreateTask and
            // GetTaskName index by register and rely on this.
            d->m_TaskReg = int32_t(declarations.size());
            declarations.push_back(d);
        }
    }
    ~Factory()
    {
        // Tasks made by CreateTask keep a pointer to their declaration, so the schedules holding
        // them must be gone first. In the tests they are locals of the test body, which end before
        // the fixture's factory does.
        for (TaskDeclaration* d : declarations)
            TaskDeclaration::Destroy(d);
    }
    // The new task belongs to the caller. A register outside the vector gives null, and that
    // includes the -1 that GetTaskReg answers for a name it does not find.
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (reg < 0 || reg >= int32_t(declarations.size()))
            return nullptr;
        return new RecordingTask(nullptr, declarations[size_t(reg)], declarations[size_t(reg)]->m_Name.Get(),
                                 &log);
    }
    const char* GetTaskName(int32_t reg) override
    {
        // The placeholder is a name that GetTaskReg cannot find, so a register with no declaration
        // goes to "TASK_GONE", then to -1, and ends as a null task instead of reading past the
        // vector.
        return reg >= 0 && reg < int32_t(declarations.size()) ? declarations[size_t(reg)]->m_Name.Get()
                                                              : "TASK_GONE";
    }
    int32_t GetTaskReg(const char* name) override
    {
        for (const TaskDeclaration* d : declarations)
            if (std::strcmp(d->m_Name.Get(), name) == 0)
                return d->m_TaskReg;
        return -1;
    }
    std::vector<TaskDeclaration*> declarations;
    CallLog log;
};

void Seed(const Bytes& record)
{
    char name[32];
    // The file name is the hash of the bytes, so the same record written by several tests or runs
    // lands in one seed file. Sixteen hex digits and the terminator fit the buffer.
    std::snprintf(name, sizeof(name), "%016zx",
                  std::hash<std::string>{}(std::string(record.begin(), record.end())));
    ::Vesk::test::WriteFuzzSeed("ai_task_schedule", name, record);
}

struct ScheduleSaveTest : ::testing::Test
{
    ScheduleSaveTest()
    {
        // The timer calls and the AI clock are global state. Each test starts with the clock at
        // 50, and the destructor puts it back to 0 so that later tests do not inherit the time.
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(50.0f);
    }
    ~ScheduleSaveTest() override { SetAITime(0.0f); }

    // Puts a task into the incoming sequence only; it takes a ChangeTasks to bring it onto the
    // stack. The register must be 0 to 2, because the result of CreateTask is used without a null
    // check.
    RecordingTask* Add(TaskSchedule& s, int32_t reg)
    {
        auto* task = static_cast<RecordingTask*>(factory.CreateTask(reg));
        // The id exists only once AddTask has returned, so the task is told its id afterwards. Ids
        // are handed to the task as 16 bits.
        task->SetTaskId(uint16_t(s.AddTask(uint32_t(reg), task)));
        return task;
    }
    Bytes Save(TaskSchedule& s)
    {
        test::MemorySave save;
        EXPECT_TRUE(s.Save(&save, nullptr, &factory));
        return save.bytes;
    }
    // The connected timers are reset before the record is read and synced after it. The result is
    // held in a local so that the sync also runs when the load is refused.
    bool Load(TaskSchedule& s, const Bytes& bytes)
    {
        utility::Timer::ResetConnectedTimers();
        test::MemoryLoad load(bytes);
        const bool ok = s.Load(&load, nullptr, &factory);
        utility::Timer::SyncConnectedTimers();
        return ok;
    }
    // A schedule of three stacked tasks (A paused at the bottom, B never started, C current),
    // one waiting to come in and two finished ones.
    void Build(TaskSchedule& s)
    {
        // Leaves two finished records behind. Register 1 ends with result 0 and register 2 with
        // result 1 (reg - 1), each after 1.5 seconds of active time, and the clock goes from 50 to
        // 53.
        for (int32_t reg : {1, 2})
        {
            Add(s, reg);
            s.ChangeTasks();
            SetAITime(GetAITime() + 1.5f);
            s.StopCurrentTask(uint32_t(reg - 1));
            // The first phase made the task current; StopCurrentTask only marks it, and this
            // second phase carries the stop out and writes the finished record.
            s.ChangeTasks();
        }
        Add(s, 0);
        s.ChangeTasks();
        SetAITime(GetAITime() + 2.0f);
        Add(s, 1);
        // B and C are added before one and the same phase, so C, the later one, becomes current
        // and B goes onto the stack without being started. A, which ran for 2 seconds, is paused
        // beneath them.
        Add(s, 2)->NewPathRequest();
        s.ChangeTasks();
        SetAITime(GetAITime() + 0.5f);
        // No phase follows, so this second B stays in the incoming sequence. The clock stands at
        // 55.5 by now: 53, then 2 seconds of A and half a second of C.
        Add(s, 1);
    }

    Factory factory;
};

// Compares a saved entry (a) with its loaded counterpart (b). Timer values are compared only where
// the saved timer is active; for the others the state alone counts.
void ExpectSameEntry(const TaskClass& a, const TaskClass& b)
{
    EXPECT_EQ(a.Register, b.Register);
    EXPECT_EQ(a.Flags, b.Flags);
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.Result, b.Result);
    EXPECT_EQ(a.InitTimer.IsActive(), b.InitTimer.IsActive());
    EXPECT_EQ(a.ActiveTimer.IsPaused(), b.ActiveTimer.IsPaused());
    if (a.ActiveTimer.IsActive())
    {
        EXPECT_FLOAT_EQ(a.ActiveTimer.GetValue(), b.ActiveTimer.GetValue());
    }
    if (a.ResumeTimer.IsActive())
    {
        EXPECT_FLOAT_EQ(a.ResumeTimer.GetTime(), b.ResumeTimer.GetTime());
    }
    // An ASSERT in a helper returns from the helper, not from the test. It is needed here because
    // the lines below call through b.Data.
    ASSERT_NE(b.Data, nullptr);
    auto* ta = static_cast<IDifficultTask*>(a.Data);
    auto* tb = static_cast<IDifficultTask*>(b.Data);
    EXPECT_EQ(ta->GetUid(), tb->GetUid());
    // Pointer equality holds because both tasks come from the same factory, which finds the
    // declaration again by its name.
    EXPECT_EQ(ta->GetDeclaration(), tb->GetDeclaration());
}

TEST_F(ScheduleSaveTest, ThreeStackedTasksLoadBackInTheirOrderWithTheirIdsFlagsAndTimers)
{
    TaskScheduleImpl saved;
    Build(saved);
    ASSERT_EQ(saved.GetNumTasks(), 3u);
    ASSERT_EQ(saved.GetNumNewTasks(), 1u);
    const Bytes bytes = Save(saved);
    Seed(bytes);
    // This has to be an ASSERT, since the next line reads bytes 4 to 7 of the record.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, "HSST", 4), 0); // 'TSSH' little-endian

    TaskScheduleImpl loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    ASSERT_EQ(loaded.GetNumTasks(), 3u);
    ASSERT_EQ(loaded.GetNumNewTasks(), 1u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ExpectSameEntry(saved.GetTask(i), loaded.GetTask(i));
    }
    ExpectSameEntry(saved.GetNewTask(0), loaded.GetNewTask(0));
    // The bottom entry, A, has been started and then paused, so it carries both flags. The entry
    // above it, B, was never started and carries none.
    EXPECT_EQ(loaded.GetTask(0).Flags, uint32_t(TaskClass::F_INITIALIZED | TaskClass::F_PAUSED));
    EXPECT_EQ(loaded.GetTask(1).Flags, 0u);
    ASSERT_NE(loaded.FindFinished(2), nullptr);
    EXPECT_EQ(loaded.FindFinished(2)->Result, 1u);
    EXPECT_FLOAT_EQ(loaded.FindFinished(1)->ActiveTime, 1.5f);
    // The id counter goes on from where it was, and the record saves again the same.
    EXPECT_EQ(Save(loaded), bytes);
    // A stream that fills up anywhere in the record fails the save.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        // Each pass gives the stream room for n bytes, from none up to one short of the whole
        // record, so every single write of Save has to pass its failure on.
        test::MemorySave full;
        full.failAfter = n;
        EXPECT_FALSE(saved.Save(&full, nullptr, &factory)) << "a stream full after " << n << " bytes";
    }
    // Both schedules take one more task and must hand out the same id, which shows that the
    // counter travelled with the record. It comes after the byte comparison because it changes
    // both of them.
    EXPECT_EQ(loaded.AddTask(0, factory.CreateTask(0)), saved.AddTask(0, factory.CreateTask(0)));

    // A loaded stack runs on: the incoming task comes on top; when it ends B, which never ran,
    // starts; when B ends, A resumes where its active time stood.
    TaskScheduleImpl again;
    ASSERT_TRUE(Load(again, bytes));
    // A is paused at this point, so its active time stands still. The clock is not moved during
    // the three rounds below, so the value must be the same after the resume.
    const float activeA = again.GetTask(0).ActiveTimer.GetValue();
    factory.log.clear();
    for (int i = 0; i < 3; ++i)
    {
        // Round one ends C and starts the incoming B. Round two ends that B and starts the older
        // one, which gets Init and not Resume because it never ran. Round three ends it too and
        // resumes A.
        again.StopCurrentTask(0);
        again.ChangeTasks();
    }
    EXPECT_EQ(factory.log,
              (CallLog{"TASK_C:Stop", "TASK_C:Delete", "TASK_B:Init", "TASK_B:Stop", "TASK_B:Delete",
                       "TASK_B:Init", "TASK_B:Stop", "TASK_B:Delete", "TASK_A:Resume"}));
    ASSERT_EQ(again.GetNumTasks(), 1u);
    EXPECT_EQ(again.GetCurrentTask().Flags, uint32_t(TaskClass::F_INITIALIZED));
    EXPECT_FLOAT_EQ(again.GetCurrentTask().ActiveTimer.GetValue(), activeA);
    // Resumed, its active time runs again.
    SetAITime(GetAITime() + 2.0f);
    EXPECT_FLOAT_EQ(again.GetCurrentTask().ActiveTimer.GetValue(), activeA + 2.0f);
}

TEST_F(ScheduleSaveTest, BrokenRecordsAreRefusedAndLeaveTheScheduleEmpty)
{
    TaskScheduleImpl source;
    Build(source);
    const Bytes good = Save(source);
    // The layout: head (4), 'TSSH', two words, 'b', then the arrays' raw counts.
    const size_t newCount = 4 + 4 + 2 + 2 + 1;
    // Confirms the computed offset of 13 before any case writes to it: Build leaves exactly one
    // task waiting, so the low byte of the incoming count is 1.
    ASSERT_EQ(good[newCount], 1u);
    const Bytes tail8{8, 0, 0, 0, 2, 0, 0, 0}; // the ring's 8, then two records
    // The search takes the first match and depends on Build having finished exactly two tasks.
    // With another number of finished tasks the pattern would have to change as well.
    auto it = std::search(good.begin(), good.end(), tail8.begin(), tail8.end());
    ASSERT_NE(it, good.end());
    const size_t ring = size_t(it - good.begin());
    // The count right in front of the ring's is that of the parked ids.
    const size_t locked = ring - 4;

    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> change;
        // Text that must appear in the log, or null for cases where only the refusal is checked.
        const char* logged;
    };
    // Copies the value bytewise because the offsets need not be aligned; the incoming count starts
    // at byte 13.
    auto put = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // The counts sit just past or far past what fits. 0x10001 is 65537, more than 16-bit ids can
    // number; 9 is one more than the ring of 8 holds; 0xFFFFFFFF is -1 when read as signed.
    const Case cases[] = {
        {"an incoming count past the ids", [&](Bytes& b) { put(b, newCount, 0x10001); }, nullptr},
        {"an incoming count past the record", [&](Bytes& b) { put(b, newCount, 40); }, nullptr},
        {"a ring of seven", [&](Bytes& b) { put(b, ring, 7); }, "Loaded object is incorrect"},
        {"nine finished records", [&](Bytes& b) { put(b, ring + 4, 9); }, "Loaded object is incorrect"},
        {"a negative number of records", [&](Bytes& b) { put(b, ring + 4, 0xFFFFFFFFu); },
         "Loaded object is incorrect"},
        {"parked ids past the record", [&](Bytes& b) { put(b, locked, 1000); }, "Loaded object is incorrect"},
        {"the record cut short", [&](Bytes& b) { b.erase(b.end() - 3, b.end()); }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case damages its own copy of the good record, so a refusal is always due to that
        // one change.
        Bytes broken = good;
        c.change(broken);
        Seed(broken);
        ::Vesk::test::LogLines lines;
        TaskScheduleImpl loaded;
        EXPECT_FALSE(Load(loaded, broken));
        EXPECT_TRUE(loaded.IsEmpty());
        EXPECT_EQ(loaded.GetNumNewTasks(), 0u);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(lines.Contains(c.logged)) << c.logged;
        }
    }

    // An entry in the change phase's work list: a schedule is never saved with one.
    TaskScheduleImpl one;
    Add(one, 0);
    const Bytes incoming = Save(one);
    // HEAD is the same 13 bytes as newCount above: everything in front of the first array's count.
    // TAIL is the part of the record behind the three arrays.
    constexpr size_t HEAD = 13, TAIL = 23;
    Bytes work(incoming.begin(), incoming.begin() + HEAD);
    // Moves the single entry from the first array to the third. The counts 1, 0, 0 of the saved
    // record become 0, 0, 1, with the entry following the last of them.
    for (uint32_t count : {0u, 0u, 1u})
        work.insert(work.end(), reinterpret_cast<const uint8_t*>(&count),
                    reinterpret_cast<const uint8_t*>(&count) + 4);
    // Copies the entry alone: it skips the old count of 1 behind the head and stops before the two
    // zero counts in front of the tail. Twelve bytes go and twelve came in, so the size stays the
    // same.
    work.insert(work.end(), incoming.begin() + HEAD + 4, incoming.end() - TAIL - 8);
    work.insert(work.end(), incoming.end() - TAIL, incoming.end());
    ASSERT_EQ(work.size(), incoming.size());
    Seed(work);
    ::Vesk::test::LogLines lines;
    TaskScheduleImpl loaded;
    EXPECT_FALSE(Load(loaded, work));
    EXPECT_TRUE(lines.Contains("WARNING: Task schedule record holds a change phase's work list"));
    EXPECT_EQ(loaded.GetNumNewTasks(), 0u);
}

TEST_F(ScheduleSaveTest, ATaskUnderANameNoLongerDeclaredCannotBeMade)
{
    TaskScheduleImpl source;
    // One phase makes this task current; the one added after it stays in the incoming sequence, so
    // the record holds an entry in both.
    Add(source, 2);
    source.ChangeTasks();
    Add(source, 0);
    // The factory forgets the current one's declaration name.
    factory.declarations[2]->m_Name.Assign("TASK_X", 6);
    const Bytes bytes = Save(source);
    // With the old name back, no declaration is called TASK_X when the record is loaded.
    // GetTaskReg answers -1 and CreateTask gives null; the message shows the -1 as 0xFFFFFFFF.
    factory.declarations[2]->m_Name.Assign("TASK_C", 6);
    ::Vesk::test::LogLines lines;
    TaskScheduleImpl loaded;
    EXPECT_FALSE(Load(loaded, bytes));
    EXPECT_TRUE(lines.Contains("Error: Can't create task data with state: 0xFFFFFFFF and id: 0x0"));
    // The waiting task could have been made, yet it is not kept either: one entry that fails
    // refuses the whole record.
    EXPECT_TRUE(loaded.IsEmpty());
    EXPECT_EQ(loaded.GetNumNewTasks(), 0u);
}

TEST_F(ScheduleSaveTest, EntriesInStatesTheScheduleNeverHasAreRefused)
{
    struct Case
    {
        const char* what;
        // Index 0 is the bottom of the stack, index 1 the current task.
        uint32_t stackFlags[2];
        uint32_t incomingFlags;
        bool loads;
        uint32_t afterPhase; // entries on the stack after one change phase
    };
    constexpr uint32_t I = TaskClass::F_INITIALIZED, P = TaskClass::F_PAUSED, S = TaskClass::F_STOPPED,
                       F = TaskClass::F_FAILED;
    // afterPhase starts from three entries, two on the stack and one incoming, and loses one for
    // each that is marked. A failed task below gives 2, and so does a failed incoming task, which
    // never gets onto the stack.
    const Case cases[] = {
        {"paused below, running on top", {I | P, I}, 0, true, 3},
        // Marked entries are seen by the next phase even when the record's flags do not say so.
        {"a paused task marked stopped below", {I | P | S, I}, 0, false, 0},
        {"a paused task failed below", {I | P | F, I}, 0, true, 2},
        {"a failed incoming task", {I | P, I}, F, true, 2},
        {"the current task paused", {I | P, I | P}, 0, false, 0},
        {"a running task below the current one", {I, I}, 0, false, 0},
        {"stopped before it started", {0, I | S}, 0, true, 2},
        {"stopped without being initialized", {S, I}, 0, false, 0},
        {"an incoming task that started", {I | P, I}, I, false, 0},
        {"an unknown flag", {I | P | 0x10, I}, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskScheduleImpl source;
        Add(source, 0);
        Add(source, 1);
        source.ChangeTasks();
        Add(source, 2);
        // The flags are written straight into the entries, past the schedule's own methods. Save
        // is expected to succeed for all of them, so the refusal has to come from Load.
        source.GetTask(0).Flags = c.stackFlags[0];
        source.GetTask(1).Flags = c.stackFlags[1];
        source.GetNewTask(0).Flags = c.incomingFlags;
        const Bytes bytes = Save(source);
        Seed(bytes);
        TaskScheduleImpl loaded;
        EXPECT_EQ(Load(loaded, bytes), c.loads);
        EXPECT_EQ(loaded.GetNumTasks(), c.loads ? 2u : 0u);
        if (c.loads)
        {
            loaded.ChangeTasks();
            EXPECT_EQ(loaded.GetNumTasks(), c.afterPhase);
        }
        // Puts back the flags the phase had really given before the source is destroyed. Registers
        // 0 and 1 came in together, so 0 was never started and 1 was.
        source.GetTask(0).Flags = 0;
        source.GetTask(1).Flags = I;
        source.GetNewTask(0).Flags = 0;
    }
}

// An entry stored without a task would leave nothing for the actor's step to run: it is left out
// with a warning, and the rest of the schedule loads.
TEST_F(ScheduleSaveTest, AnEntryStoredWithoutATaskIsLeftOut)
{
    TaskScheduleImpl source;
    Build(source);
    // Index 1 is the B that was never started, so neither the current task nor the paused one is
    // touched.
    TaskClass& waiting = source.GetTask(1);
    const uint32_t goneId = waiting.Id;
    // The entry owns its task, so the task is deleted before the pointer is cleared. Clearing
    // alone would leak it, and deleting alone would leave Save a dangling pointer.
    waiting.Data->DeleteThis();
    waiting.Data = nullptr;
    const Bytes bytes = Save(source);
    ::Vesk::test::LogLines lines;
    TaskScheduleImpl loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_TRUE(lines.Contains("WARNING: Task schedule entry"));
    // Build stacked three tasks; the one without data is gone, and the load as a whole still
    // succeeds.
    ASSERT_EQ(loaded.GetNumTasks(), 2u);
    EXPECT_EQ(loaded.FindTask(goneId), nullptr);
    for (uint32_t i = 0; i < loaded.GetNumTasks(); ++i)
        EXPECT_NE(loaded.GetTask(i).Data, nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
