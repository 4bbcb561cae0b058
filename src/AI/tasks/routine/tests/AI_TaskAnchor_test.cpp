// The anchor task on a real guard of a started level AI with a row of benches: its parameters,
// the anchor list (ten at most, a gap ends it, an unknown name refuses the task), the way from
// one anchor to the next with its waits and retries, doors, pauses, a stop in the middle of a
// use, and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/tasks/routine/AI_TaskAnchor.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
// After the fixture: its own test namespace comes with it.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace ac = anchorchunk;
using utility::Variant;
using Params = std::map<std::string, Variant>;

constexpr int kBenches = 12;

struct Facing : Actor
{
    // The guard faces the heading (0 is -Z, pi is +Z).
    static void Set(Actor* actor, float heading)
    {
        actor->*(&Facing::m_Direction) = Vector3(-std::sin(heading), 0.0f, -std::cos(heading));
        actor->*(&Facing::m_Angle) = heading;
    }
};

// The benches' names, alive for the whole run: a STRING Variant keeps only the pointer.
const std::string& BenchName(int i)
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> all;
        for (int n = 0; n <= kBenches; ++n)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "B%03d", n);
            all.push_back(name);
        }
        return all;
    }();
    return names[size_t(i)];
}

// The task's name in the schedule's record (the fuzz target's names).
struct SeedNames : ITaskFactory
{
    IBaseTaskData* CreateTask(int32_t) override { return nullptr; }
    const char* GetTaskName(int32_t) override { return "TASK_ANCHORS"; }
    int32_t GetTaskReg(const char*) override { return 0; }
};

class TaskAnchorTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        m_Declaration = TaskDeclaration::New();
        m_Declaration->m_Name.Assign("TASK_ANCHORS");
        m_Declaration->m_InternalTask = INT_TASK_ANCHOR;
        m_Declaration->m_TaskReg = 0;
        m_Declaration->m_CreateTaskProc = &NewTaskAnchor;
        LoadBenches();
        m_Guard = m_Guards[0];
        m_Guard->GetTaskSchedule()->Clear();
        testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);
    }
    void TearDown() override
    {
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        TaskDeclaration::Destroy(m_Declaration);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // Twelve benches "B001".."B012" in a row, 20 apart, the first 20 in front of the guard.
    void LoadBenches()
    {
        m_Anchors = m_Manager->GetComponent<AnchorManager>();
        ASSERT_NE(m_Anchors, nullptr);
        if (m_Anchors->GetNumAnchorClasses() == 0)
        {
            VScriptSave::Block root{VScriptSave::Block::Root{}};
            demo::AddDemoAnchorClasses(root);
            test::LoadedTree tree(root);
            ASSERT_TRUE(m_Anchors->LoadConfig(tree.block));
        }
        ac::Buffer b;
        b.floats = {2.0f, 1.0f, 8.0f};
        b.ints = {0};
        const uint32_t script = b.AddString(demo::kDemoAnchorScript);
        for (int i = 1; i <= kBenches; ++i)
        {
            ac::Record bench{ac::Code("BNCH"), ac::Code(BenchName(i).c_str())};
            bench.stringIndex = script;
            bench.position = {0.0f, 0.0f, -20.0f * float(i)};
            b.anchors.push_back(bench);
        }
        const std::vector<uint8_t> bytes = ac::Data(b);
        ASSERT_TRUE(m_Anchors->LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));
    }
    Anchor* Bench(int i) const { return m_Anchors->FindAnchor(ac::Code(BenchName(i).c_str())); }

    static utility::VariantTableParams Table(const Params& values)
    {
        utility::VariantTableParams params;
        for (const auto& [name, value] : values)
            params.Set(name.c_str(), value);
        return params;
    }
    // The benches from..to as Anchor_1, Anchor_2 and so on.
    static Params Benches(int from, int to, Params more = {})
    {
        for (int i = from; i <= to; ++i)
            more["Anchor_" + std::to_string(i - from + 1)] = Variant::MakeString(BenchName(i).c_str());
        return more;
    }

    // The task made by its creation procedure, its parameters read, and made current.
    TaskAnchor* Start(const Params& values)
    {
        const utility::VariantTableParams params = Table(values);
        IBaseTaskData* made = NewTaskAnchor(m_Guard, m_Declaration);
        EXPECT_NE(made, nullptr);
        if (m_Guard->PushTask(made, &params) != made)
            return nullptr;
        m_Guard->PostStep();
        return dynamic_cast<TaskAnchor*>(m_Guard->GetCurrentTask());
    }
    // The anchor of the use action the task has queued, null when none is queued.
    static const BaseAnchor* QueuedUse(const TaskAnchor& task)
    {
        for (uint32_t i = 0; i < task.GetScheduleSize(); ++i)
            if (task.GetScheduledAction(i)->HasFlag(ActionTask::Action::F_USE_ANCHOR))
                return task.GetScheduledAction(i)->m_pAnchor;
        return nullptr;
    }
    // Whether the guard's NPC has the custom animation queued.
    bool AnimationAsked(const char* name) const
    {
        for (uint32_t i = 0; i < m_Guard->NumActorEvents(); ++i)
            if (std::strcmp(m_Guard->GetActorEvent(i)->Text.Get(), name) == 0)
                return true;
        return false;
    }
    bool Running(const TaskAnchor* task)
    {
        m_Guard->PostStep();
        return m_Guard->GetCurrentTask() == task;
    }
    void Advance(float seconds, TaskAnchor* task)
    {
        SetAITime(GetAITime() + seconds);
        task->Update();
    }

    TaskDeclaration* m_Declaration = nullptr;
    AnchorManager* m_Anchors = nullptr;
    Actor* m_Guard = nullptr;
    bool m_OwnLoadBuffer = false;
};

TEST_F(TaskAnchorTest, ParametersSetAndClearTheirFlags)
{
    using T = TaskAnchor;
    struct Case
    {
        const char* what;
        Params params;
        uint32_t flags;
        float waitTime;
        const char* waitAnimation;
        const char* doorAnimation;
    };
    const Case cases[] = {
        {"none", {}, T::AF_DEFAULTS, 10.0f, "", "ANIMATION_CHECK_DOOR"},
        {"every set-by-true flag true",
         {{"UseRunPolicy", Variant::MakeBool(true)},
          {"StopOnPause", Variant::MakeBool(true)},
          {"BreakOnChangeAttention", Variant::MakeBool(true)},
          {"UseCheckDoorAnim", Variant::MakeBool(true)}},
         T::AF_DEFAULTS | T::AF_USE_RUN_POLICY | T::AF_STOP_ON_PAUSE | T::AF_BREAK_ON_CHANGE_ATTENTION |
             T::AF_USE_CHECK_DOOR_ANIM,
         10.0f, "", "ANIMATION_CHECK_DOOR"},
        {"every cleared-by-false flag false",
         {{"CanGoAside", Variant::MakeBool(false)},
          {"CriticAnchors", Variant::MakeBool(false)},
          {"UseWait", Variant::MakeBool(false)}},
         0u, 10.0f, "", "ANIMATION_CHECK_DOOR"},
        // A flag given as a number or text is not given; names ignore case.
        {"wrong types and case",
         {{"userunpolicy", Variant::MakeBool(true)},
          {"UseWait", Variant::MakeInt(0)},
          {"CriticAnchors", Variant::MakeString("false")}},
         T::AF_DEFAULTS | T::AF_USE_RUN_POLICY, 10.0f, "", "ANIMATION_CHECK_DOOR"},
        {"texts and the wait",
         {{"WaitAnimation", Variant::MakeString("look_around")},
          {"CheckDoorAnimName", Variant::MakeString("knock")},
          {"WaitTime", Variant::MakeFloat(2.5f)}},
         T::AF_DEFAULTS, 2.5f, "look_around", "knock"},
        {"a negative wait is no wait", {{"WaitTime", Variant::MakeFloat(-4.0f)}}, T::AF_DEFAULTS, 0.0f, "",
         "ANIMATION_CHECK_DOOR"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TaskAnchor, void (*)(TaskAnchor*)> task(
            static_cast<TaskAnchor*>(NewTaskAnchor(m_Guard, m_Declaration)), [](TaskAnchor* t) { t->DeleteThis(); });
        const utility::VariantTableParams params = Table(c.params);
        ASSERT_TRUE(task->ReadParams(&params));
        EXPECT_EQ(task->GetAnchorFlags(), c.flags);
        EXPECT_FLOAT_EQ(task->GetWaitTime(), c.waitTime);
        EXPECT_STREQ(task->GetWaitAnimation(), c.waitAnimation);
        EXPECT_STREQ(task->GetCheckDoorAnimation(), c.doorAnimation);
        EXPECT_EQ(task->CanGoAside(nullptr), (c.flags & T::AF_CAN_GO_ASIDE) != 0);
    }
}

TEST_F(TaskAnchorTest, TheListTakesTenAnchorsAndEndsAtAGap)
{
    struct Case
    {
        const char* what;
        Params params;
        bool read;
        std::vector<int> benches;
        const char* warning;
    };
    Params gap = Benches(1, 1);
    gap["Anchor_3"] = Variant::MakeString(BenchName(3).c_str());
    Params empty = Benches(1, 2);
    empty["Anchor_3"] = Variant::MakeString("");
    empty["Anchor_4"] = Variant::MakeString(BenchName(4).c_str());
    Params number = Benches(1, 1);
    number["Anchor_2"] = Variant::MakeInt(2);
    number["Anchor_3"] = Variant::MakeString(BenchName(3).c_str());
    Params unknown = Benches(1, 2);
    unknown["Anchor_3"] = Variant::MakeString("NOPE");
    Params firePoint = Benches(1, 1, {{"UseFirePoints", Variant::MakeBool(true)}});
    const Case cases[] = {
        {"twelve given", Benches(1, 12), true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, nullptr},
        {"none given", {}, true, {}, nullptr},
        {"Anchor_2 missing", gap, true, {1}, nullptr},
        {"Anchor_3 empty", empty, true, {1, 2}, nullptr},
        {"Anchor_2 a number", number, true, {1}, nullptr},
        {"an unknown name", unknown, false, {1, 2}, "WARNING: Can't find anchor <NOPE>"},
        {"a bench named as a fire point", firePoint, false, {}, "WARNING: Can't find firepoint <B001>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TaskAnchor, void (*)(TaskAnchor*)> task(
            static_cast<TaskAnchor*>(NewTaskAnchor(m_Guard, m_Declaration)), [](TaskAnchor* t) { t->DeleteThis(); });
        const utility::VariantTableParams params = Table(c.params);
        ::Vesk::test::LogLines log;
        EXPECT_EQ(task->ReadParams(&params), c.read);
        ASSERT_EQ(task->GetNumAnchors(), c.benches.size());
        for (uint32_t i = 0; i < c.benches.size(); ++i)
            EXPECT_EQ(task->GetAnchorAt(i), Bench(c.benches[i])) << i;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning));
        }
    }
}

TEST_F(TaskAnchorTest, GivenTwelveAnchorsTheGuardUsesTenAndTheTaskIsOver)
{
    TaskAnchor* task = Start(Benches(1, 12));
    ASSERT_NE(task, nullptr);
    for (int i = 1; i <= 10; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Running(task));
        EXPECT_EQ(task->GetAnchorIndex(), uint32_t(i - 1));
        EXPECT_EQ(QueuedUse(*task), Bench(i));
        EXPECT_TRUE(Bench(i)->IsBinded()) << "the anchor in use is the guard's";
        const ActionTask::Action* walk = task->GetScheduledAction(0);
        ASSERT_TRUE(walk->HasFlag(ActionTask::Action::F_USE_PATH)) << "the bench is 20 away";
        EXPECT_EQ(walk->m_Status->dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_WALK);
        // The actions of the anchor ran through.
        task->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0);
    }
    EXPECT_FALSE(Running(task)) << "the tenth anchor was the last";
    EXPECT_FALSE(Bench(11)->IsBinded());

    // No anchor at all: over at once.
    m_Guard->GetTaskSchedule()->Clear();
    Start({});
    m_Guard->PostStep();
    EXPECT_EQ(dynamic_cast<TaskAnchor*>(m_Guard->GetCurrentTask()), nullptr);

    // With "UseRunPolicy" the guard runs to his anchors.
    m_Guard->GetTaskSchedule()->Clear();
    TaskAnchor* runner = Start(Benches(1, 2, {{"UseRunPolicy", Variant::MakeBool(true)}}));
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->GetScheduledAction(0)->m_Status->dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_RUN);
}

TEST_F(TaskAnchorTest, AnAnchorThatFailsIsWaitedForRetriedOrSkipped)
{
    struct Case
    {
        const char* what;
        Params params;
        bool waits;
        uint32_t indexAfter; // the anchor tried after the failure (and after the wait)
    };
    const Case cases[] = {
        {"the defaults: wait, then the same anchor", {}, true, 0},
        {"no wait, critic: the same anchor at once", {{"UseWait", Variant::MakeBool(false)}}, false, 0},
        {"no wait, not critic: the next anchor",
         {{"UseWait", Variant::MakeBool(false)}, {"CriticAnchors", Variant::MakeBool(false)}},
         false,
         1},
        {"a wait, not critic: the wait first, then the same anchor",
         {{"CriticAnchors", Variant::MakeBool(false)}},
         true,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Guard->GetTaskSchedule()->Clear();
        Params params = Benches(1, 3, c.params);
        params["WaitAnimation"] = Variant::MakeString("stand_idle");
        TaskAnchor* task = Start(params);
        ASSERT_NE(task, nullptr);
        task->OnActionOver(ActionTask::OVER_SCHEDULE, 0, 0);
        ASSERT_TRUE(Running(task));
        EXPECT_EQ(task->IsWaiting(), c.waits);
        if (c.waits)
        {
            EXPECT_EQ(QueuedUse(*task), nullptr) << "nothing is queued during the wait";
            EXPECT_FALSE(Bench(1)->IsBinded());
            EXPECT_TRUE(AnimationAsked("stand_idle")) << "the wait animation";
            Advance(9.9f, task);
            EXPECT_TRUE(task->IsWaiting()) << "ten seconds of waiting";
            Advance(0.2f, task);
            EXPECT_FALSE(task->IsWaiting());
        }
        EXPECT_EQ(task->GetAnchorIndex(), c.indexAfter);
        EXPECT_EQ(QueuedUse(*task), Bench(int(c.indexAfter) + 1));
    }

    // A wait of 0 ends on the first update after it began; an anchor that fails for ever is
    // tried for ever.
    m_Guard->GetTaskSchedule()->Clear();
    TaskAnchor* task = Start(Benches(1, 1, {{"WaitTime", Variant::MakeFloat(0.0f)}}));
    ASSERT_NE(task, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        task->OnActionOver(ActionTask::OVER_SCHEDULE, 0, 0);
        EXPECT_TRUE(task->IsWaiting());
        Advance(0.01f, task);
        EXPECT_FALSE(task->IsWaiting());
        EXPECT_EQ(QueuedUse(*task), Bench(1));
    }
    // Reports of single actions move nothing.
    task->OnActionOver(ActionTask::OVER_ACTION, 1, 0);
    EXPECT_EQ(task->GetAnchorIndex(), 0u);
    EXPECT_TRUE(Running(task));
}

// A bench another guard holds is not queued (which would bind it a second time): it is waited
// for, passed over or tried again at the next update, as a bench whose use failed.
TEST_F(TaskAnchorTest, ABenchHeldByAnotherIsWaitedForSkippedOrTriedAgainWithoutBeingQueued)
{
    struct Case
    {
        const char* what;
        Params params;
        bool waits;
        float waitTime;      // of the wait, when it waits
        uint32_t indexAfter; // the bench queued once the first is free again (or passed over)
    };
    const Case cases[] = {
        {"the defaults: the wait, then the same bench", {}, true, 10.0f, 0},
        {"no wait, critic: the same bench at the next update", {{"UseWait", Variant::MakeBool(false)}}, true, 0.0f,
         0},
        {"no wait, not critic: the next bench",
         {{"UseWait", Variant::MakeBool(false)}, {"CriticAnchors", Variant::MakeBool(false)}},
         false,
         0.0f,
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Guard->GetTaskSchedule()->Clear();
        ::Vesk::test::LogLines log;
        m_Anchors->BindAnchor(Bench(1), true); // someone else sits on it
        TaskAnchor* task = Start(Benches(1, 3, c.params));
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(Running(task));
        EXPECT_EQ(task->IsWaiting(), c.waits);
        if (c.waits)
        {
            EXPECT_EQ(QueuedUse(*task), nullptr);
            EXPECT_FLOAT_EQ(task->GetWaitTimer().GetLimit(), c.waitTime);
            // Still held after the wait: waited for again, never taken from its user.
            Advance(c.waitTime + 0.1f, task);
            EXPECT_TRUE(task->IsWaiting());
            EXPECT_EQ(QueuedUse(*task), nullptr);
            m_Anchors->BindAnchor(Bench(1), false);
            Advance(c.waitTime + 0.1f, task);
            EXPECT_FALSE(task->IsWaiting());
        }
        EXPECT_EQ(task->GetAnchorIndex(), c.indexAfter);
        EXPECT_EQ(QueuedUse(*task), Bench(int(c.indexAfter) + 1));
        EXPECT_TRUE(Bench(int(c.indexAfter) + 1)->IsBinded());
        EXPECT_FALSE(log.Contains("is held by another user"));
        m_Guard->GetTaskSchedule()->Clear();
        m_Anchors->BindAnchor(Bench(1), false);
    }

    // Every bench held and each to be passed over: the round is over, none of them taken.
    for (int i = 1; i <= 3; ++i)
        m_Anchors->BindAnchor(Bench(i), true);
    TaskAnchor* task =
        Start(Benches(1, 3, {{"UseWait", Variant::MakeBool(false)}, {"CriticAnchors", Variant::MakeBool(false)}}));
    EXPECT_FALSE(task != nullptr && Running(task));
    for (int i = 1; i <= 3; ++i)
        m_Anchors->BindAnchor(Bench(i), false);
}

TEST_F(TaskAnchorTest, DoorsAttentionAndPauses)
{
    // A door in the way of a critic anchor is waited at, with the door animation when asked.
    TaskAnchor* task = Start(Benches(1, 2, {{"UseCheckDoorAnim", Variant::MakeBool(true)}}));
    ASSERT_NE(task, nullptr);
    task->OnDoorBlocked(nullptr);
    EXPECT_TRUE(task->IsWaiting());
    EXPECT_TRUE(task->GetWaitTimer().IsActive());
    const float began = task->GetWaitTimer().GetStartTime();
    Advance(1.0f, task);
    task->OnDoorBlocked(nullptr);
    EXPECT_EQ(task->GetWaitTimer().GetStartTime(), began) << "a second door does not lengthen the wait";
    task->OnAttentionChanged();
    EXPECT_TRUE(Running(task)) << "the attention does not concern it";

    // Without "CriticAnchors" the door fails the task.
    m_Guard->GetTaskSchedule()->Clear();
    task = Start(Benches(1, 2, {{"CriticAnchors", Variant::MakeBool(false)}}));
    ASSERT_NE(task, nullptr);
    task->OnDoorBlocked(nullptr);
    EXPECT_FALSE(Running(task));

    m_Guard->GetTaskSchedule()->Clear();
    task = Start(Benches(1, 2, {{"BreakOnChangeAttention", Variant::MakeBool(true)}}));
    ASSERT_NE(task, nullptr);
    task->OnAttentionChanged();
    EXPECT_FALSE(Running(task));

    // A pause drops the anchor; the resume takes the current anchor again, or fails.
    for (bool stopOnPause : {false, true})
    {
        SCOPED_TRACE(stopOnPause);
        m_Guard->GetTaskSchedule()->Clear();
        task = Start(Benches(1, 3, {{"StopOnPause", Variant::MakeBool(stopOnPause)}}));
        ASSERT_NE(task, nullptr);
        task->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0);
        ASSERT_EQ(QueuedUse(*task), Bench(2));
        task->Pause();
        EXPECT_EQ(QueuedUse(*task), nullptr);
        EXPECT_FALSE(Bench(2)->IsBinded());
        task->Resume();
        EXPECT_EQ(Running(task), !stopOnPause);
        if (!stopOnPause)
        {
            EXPECT_EQ(QueuedUse(*task), Bench(2));
            EXPECT_EQ(task->GetAnchorIndex(), 1u);
        }
    }
}

TEST_F(TaskAnchorTest, AStopInTheMiddleOfAnAnchorStartsNoFurtherAnchor)
{
    // The guard sits on the second bench, facing as it faces: its use is all there is to do,
    // and it runs.
    TaskAnchor* task = Start(Benches(1, 3));
    ASSERT_NE(task, nullptr);
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0);
    testkit::ActorAccess::Place(m_Guard, Bench(2)->GetPosition(), -1);
    Facing::Set(m_Guard, 3.14159265f);
    task->Pause();
    task->Resume();
    ASSERT_EQ(task->GetScheduleSize(), 1u);
    for (int i = 0; i < 20 && task->GetActiveAction() == nullptr; ++i)
        Advance(0.05f, task);
    ASSERT_NE(task->GetActiveAction(), nullptr);
    ASSERT_TRUE(task->GetActiveAction()->HasFlag(ActionTask::Action::F_USE_ANCHOR));
    ASSERT_TRUE(Bench(2)->IsBinded());
    // The end of the running action that the stop brings reports the end of the schedule.
    task->Stop();
    EXPECT_EQ(task->GetAnchorIndex(), 1u) << "the stopped anchor moves nowhere";
    EXPECT_EQ(task->GetScheduleSize(), 0u);
    EXPECT_FALSE(task->IsWaiting());
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(Bench(i)->IsBinded()) << i;
    EXPECT_TRUE(Running(task)) << "a stop ends nothing by itself";
}

TEST_F(TaskAnchorTest, TheRecordKeepsTheListTheIndexAndTheWait)
{
    TaskAnchor* task = Start(Benches(2, 5, {{"WaitAnimation", Variant::MakeString("stand_idle")},
                                            {"WaitTime", Variant::MakeFloat(4.0f)},
                                            {"UseRunPolicy", Variant::MakeBool(true)}}));
    ASSERT_NE(task, nullptr);
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0);
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 0, 0);
    Advance(1.5f, task);
    ASSERT_TRUE(task->IsWaiting());

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    test::SerialSave schedule;
    // The fuzz target names the entry's task as the schedule's record does.
    SeedNames names;
    ASSERT_TRUE(m_Guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), &names));
    ::Vesk::test::WriteFuzzSeed("ai_anchor_task_records", "anchor-waiting", schedule.bytes);

    auto LoadInto = [&](const std::vector<uint8_t>& bytes) -> std::unique_ptr<TaskAnchor, void (*)(TaskAnchor*)>
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        std::unique_ptr<TaskAnchor, void (*)(TaskAnchor*)> fresh(
            static_cast<TaskAnchor*>(NewTaskAnchor(m_Guard, m_Declaration)), [](TaskAnchor* t) { t->DeleteThis(); });
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            fresh.reset();
        return fresh;
    };
    auto loaded = LoadInto(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetAnchorFlags(), task->GetAnchorFlags());
    EXPECT_STREQ(loaded->GetWaitAnimation(), "stand_idle");
    EXPECT_STREQ(loaded->GetCheckDoorAnimation(), "ANIMATION_CHECK_DOOR");
    EXPECT_FLOAT_EQ(loaded->GetWaitTime(), 4.0f);
    EXPECT_EQ(loaded->GetAnchorIndex(), 1u);
    ASSERT_EQ(loaded->GetNumAnchors(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(loaded->GetAnchorAt(i), Bench(int(i) + 2)) << i;
    EXPECT_TRUE(loaded->GetWaitTimer().IsActive());
    EXPECT_FLOAT_EQ(loaded->GetWaitTimer().GetLimit(), 4.0f);
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    loaded.reset();

    // A full list of ten comes back whole.
    m_Guard->GetTaskSchedule()->Clear();
    TaskAnchor* full = Start(Benches(1, 10));
    ASSERT_NE(full, nullptr);
    test::SerialSave fullSave;
    ASSERT_TRUE(full->Save(&fullSave));
    save.ids = fullSave.ids;
    auto fullLoaded = LoadInto(fullSave.bytes);
    ASSERT_NE(fullLoaded, nullptr);
    EXPECT_EQ(fullLoaded->GetNumAnchors(), 10u);
    EXPECT_EQ(fullLoaded->GetAnchorAt(9), Bench(10));
    fullLoaded.reset();

    // Every cut of the record fails to load, and leaves no list behind.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
