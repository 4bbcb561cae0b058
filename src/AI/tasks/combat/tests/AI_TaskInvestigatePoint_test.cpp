// The investigate-point task on real guards of a started level AI in a yard of waypoints: the
// choice between a heard sound and a strange object, the walk or run there over the path manager's
// path, the path limits, noises that restart the choice, the look around after arriving, the
// investigated point on stop, and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AI/navigation/AI_PathManager.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/combat/AI_TaskInvestigatePoint.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_LookTaskFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace looktest;

// Each test drives the task through the same steps: memories are stored in the guard, the task is
// started, and it is then either left to think in Run or forced into a state and handed a path or
// a noise. Run gives back a transcript of state changes with their times, and the finished record
// holds the result, 0 for success and 1 for failure. Nobody walks for real, so arrivals are staged
// by hand. Tests with tables reuse one guard for all their rows, so each row has to clear the
// schedule and whatever memories could sway it.
constexpr uint32_t SOUND_DEFAULT = 0;
constexpr uint32_t SOUND_HIT = 3;

class InvestigatePointTest : public LookTaskTest
{
protected:
    static constexpr int32_t REG = 2; // "TASK_LOOK" of the guards' task system

    void SetUp() override
    {
        // The base set-up comes first because the declaration is made with what it starts.
        LookTaskTest::SetUp();
        m_Investigate = Declare("TASK_LOOK", INT_TASK_INVESTIGATE_POINT, REG);
    }
    TaskInvestigatePoint* StartInvestigation(Actor* guard)
    {
        return Start<TaskInvestigatePoint>(guard, m_Investigate);
    }
    // The guard has a path to walk along.
    static bool Walking(const Actor* guard)
    {
        // Both halves are needed: a move status alone would not show that he follows a path.
        return guard->GetNewStatusKind() == BaseNPC::STATUS_MOVE &&
               guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY) == BaseNPC::MOVETYPE_POLICY_PATH;
    }
    // The NPC arrives at the walk's end and tells the task so.
    static void Arrive(Actor* guard, TaskInvestigatePoint* task)
    {
        // He is put on the target before the message, so that the task already finds him there
        // when it handles the arrival.
        testkit::ActorAccess::Place(guard, task->GetWalkTarget(), -1);
        task->OnMessage(TASK_MSG_PATH_COMPLETE, nullptr);
    }
    // A path of the path manager from the guard to a point, with the length a test gives it.
    IPath* PathOfLength(const Actor* guard, float length)
    {
        // The route itself does not matter, only that it exists: its length is overwritten below,
        // so a limit can be tested to a tenth without building a yard of that size.
        IPath* path =
            m_Manager->GetComponent<PathManager>()->FindPath(guard->GetPositionRef(), {80.0f, 0.0f, 0.0f}, 0, nullptr);
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value. Null is passed on, and the callers assert on it.
        EXPECT_NE(path, nullptr);
        if (path != nullptr)
            path->m_fLength = length;
        // The caller must give the path back with IPath::Release once the task has been handed it.
        return path;
    }

    TaskDeclaration* m_Investigate = nullptr;
};

// The interesting point decides whether he goes at all, the other two memories only how. In the
// first row he has a sound and a strange object and still fails; in the last he has neither and
// still sets out.
TEST_F(InvestigatePointTest, TheFirstThinkChoosesBetweenTheSoundAndTheStrangeObject)
{
    struct Case
    {
        const char* what;
        bool interesting, sound, strange;
        const char* state; // "END" for a failure
    };
    const Case cases[] = {
        {"no interesting point, though a sound and a strange object", false, true, true, "END"},
        {"a sound and a strange object: the sound", true, true, true, "STATE_INVESTIGATE_SOUND"},
        {"a strange object", true, false, true, "STATE_INVESTIGATE_STRANGE_OBJECT"},
        {"an interesting point alone: as a sound", true, false, false, "STATE_INVESTIGATE_SOUND"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        // Memories of the row before would change the choice: a sound left from the second row
        // would win over the strange object in the third.
        for (uint32_t kind : {MEMORY_SOUND, MEMORY_STRANGE_POINT, MEMORY_INTERESTING_POINT, MEMORY_INVESTIGATED_POINT})
            Forget(guard, kind);
        if (c.sound)
            Remember(guard, MEMORY_SOUND, {40.0f, 0.0f, 40.0f}, SOUND_DEFAULT);
        if (c.strange)
            Remember(guard, MEMORY_STRANGE_POINT, {-40.0f, 0.0f, 40.0f}, 0, m_Guards[3]);
        // This has to come after the sound, because the senses turn a stored sound into an
        // interesting point of their own. Forgetting it any earlier would leave the first row with
        // a point after all.
        if (c.interesting)
            Remember(guard, MEMORY_INTERESTING_POINT, {40.0f, 0.0f, 40.0f});
        else
            Forget(guard, MEMORY_INTERESTING_POINT);
        TaskInvestigatePoint* task = StartInvestigation(guard);
        ASSERT_NE(task, nullptr);
        // Starting chooses nothing yet; the task stays idle until the first think inside Run.
        EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");
        const Transcript t = Run(guard, 0.5f);
        ASSERT_GE(t.size(), 1u);
        EXPECT_EQ(t[0].second, c.state) << Text(t);
        if (std::string(c.state) == "END")
        {
            ASSERT_NE(Finished(guard, REG), nullptr);
            EXPECT_EQ(Finished(guard, REG)->Result, 1u);
        }
    }
}

// A sound heard 80 away: he walks to a spot near it over the path manager's path, looks around
// there for 7 s and ends; the point is then kept as investigated for 20 s.
TEST_F(InvestigatePointTest, TheGoldenTranscriptOfASoundInvestigated)
{
    Actor* guard = m_Guards[0];
    // With a fixed seed the run draws the same random numbers each time, so exact times can be
    // expected.
    SeedRand(3);
    Remember(guard, MEMORY_SOUND, {80.0f, 0.0f, 0.0f}, SOUND_DEFAULT);
    ASSERT_EQ(Count(guard, MEMORY_INTERESTING_POINT), 1u) << "the senses keep the sound's place";
    TaskInvestigatePoint* task = StartInvestigation(guard);
    ASSERT_NE(task, nullptr);
    // Negative means that he has not set out yet. The point and the walk target are copied during
    // the run, because the task has ended by the time they are checked.
    float walkingFrom = -1.0f;
    Vector3 point, walkTarget;
    const Transcript t = Run(guard, 14.0f, [&](float at) {
        if (walkingFrom < 0.0f && Walking(guard))
        {
            walkingFrom = at;
            point = task->GetPoint();
            walkTarget = task->GetWalkTarget();
            EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WALK);
            EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_TARGET);
        }
        // The time is compared with a tolerance because it is a float. It is also tested first, so
        // the task is looked at only around 2 s, long before it ends.
        if (std::fabs(at - 2.0f) < 0.01f && task->GetState() == TaskInvestigatePoint::STATE_INVESTIGATE_SOUND)
            Arrive(guard, task);
    });
    // The state is chosen at 0.05 s, but he sets out only once a path has come, which must happen
    // within 0.6 s.
    EXPECT_GT(walkingFrom, 0.0f);
    EXPECT_LT(walkingFrom, 0.6f);
    EXPECT_FLOAT_EQ(point.x, 80.0f);
    // The walk ends within the free box of a waypoint near the sound, 10 about it.
    EXPECT_NEAR(walkTarget.x, 80.0f, 10.0f);
    EXPECT_NEAR(walkTarget.z, 0.0f, 10.0f);
    // The look starts with the staged arrival at 2.00 and ends at 9.10, which is 7.10 s later.
    const Transcript golden = {{0.05f, "STATE_INVESTIGATE_SOUND"}, {2.00f, "STATE_LOOK_AROUND"}, {9.10f, "END"}};
    EXPECT_EQ(t, golden) << Text(t);
    ASSERT_EQ(t.size(), 3u) << Text(t);
    // 7.0 s of looking is not yet over: the task ends on the think after it.
    EXPECT_GT(t[2].first - t[1].first, 7.0f);
    EXPECT_LE(t[2].first - t[1].first, 7.35f);
    ASSERT_NE(Finished(guard, REG), nullptr);
    EXPECT_EQ(Finished(guard, REG)->Result, 0u);
    // Ending turns the one kind of memory into the other: the interesting point goes and an
    // investigated one takes its place.
    EXPECT_EQ(Count(guard, MEMORY_INTERESTING_POINT), 0u);
    ASSERT_EQ(Count(guard, MEMORY_INVESTIGATED_POINT), 1u);
    const MemoryObject* investigated = guard->GetMemory()->GetBest(
        guard->GetMemory()->GetMemoryManager()->GetGameRegister(MEMORY_INVESTIGATED_POINT));
    ASSERT_NE(investigated, nullptr);
    EXPECT_FLOAT_EQ(investigated->m_StoreTime, 20.0f);
    EXPECT_FLOAT_EQ(investigated->GetData().m_Positions[0].x, 80.0f);
}

// He runs to a strange object, looks around there and ends (he is not left standing in the
// state until another task replaces him).
TEST_F(InvestigatePointTest, AtAStrangeObjectHeLooksAroundAndThenEnds)
{
    Actor* guard = m_Guards[0];
    Remember(guard, MEMORY_STRANGE_POINT, {-80.0f, 0.0f, 40.0f}, 0, m_Guards[3]);
    // Here the point is stored outright, whereas the sound test leaves that to the senses.
    Remember(guard, MEMORY_INTERESTING_POINT, {-80.0f, 0.0f, 40.0f});
    TaskInvestigatePoint* task = StartInvestigation(guard);
    ASSERT_NE(task, nullptr);
    bool ran = false;
    const Transcript t = Run(guard, 14.0f, [&](float at) {
        // The flag limits the policy check to the first moment of the walk.
        if (Walking(guard) && !ran)
        {
            ran = true;
            EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
        }
        if (std::fabs(at - 2.0f) < 0.01f && task->GetState() == TaskInvestigatePoint::STATE_INVESTIGATE_STRANGE_OBJECT)
            Arrive(guard, task);
    });
    EXPECT_TRUE(ran);
    const Transcript golden = {
        {0.05f, "STATE_INVESTIGATE_STRANGE_OBJECT"}, {2.00f, "STATE_LOOK_AROUND"}, {9.10f, "END"}};
    EXPECT_EQ(t, golden) << Text(t);
    ASSERT_NE(Finished(guard, REG), nullptr);
    EXPECT_EQ(Finished(guard, REG)->Result, 0u);
}

// The limit belongs to the state and is itself still allowed: 250 for a sound, 400 for a strange
// object. A path of 300 shows the difference, as it fails the sound and passes for the object.
TEST_F(InvestigatePointTest, PathsUpToTheirLimitsAreWalkedLongerOnesFailTheTask)
{
    struct Case
    {
        bool strange;
        float length;
        bool accepted;
    };
    const Case cases[] = {
        {false, 250.0f, true}, {false, 250.1f, false}, {false, 300.0f, false},
        {true, 300.0f, true},  {true, 400.0f, true},   {true, 400.1f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.strange ? "strange object " : "sound ") << c.length);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        if (c.strange)
            Remember(guard, MEMORY_STRANGE_POINT, {80.0f, 0.0f, 0.0f}, 0, m_Guards[3]);
        else
            Forget(guard, MEMORY_STRANGE_POINT);
        Remember(guard, MEMORY_INTERESTING_POINT, {80.0f, 0.0f, 0.0f});
        TaskInvestigatePoint* task = StartInvestigation(guard);
        ASSERT_NE(task, nullptr);
        const int32_t state =
            c.strange ? TaskInvestigatePoint::STATE_INVESTIGATE_STRANGE_OBJECT : TaskInvestigatePoint::STATE_INVESTIGATE_SOUND;
        // The state is forced without a think, so the path handed over below is the one that gets
        // judged.
        task->SetState(state, true);
        IPath* path = PathOfLength(guard, c.length);
        ASSERT_NE(path, nullptr);
        task->OnStateSetPath(state, path);
        IPath::Release(path);
        // The step lets the schedule deal with a task that has just ended. After a refusal the
        // task pointer is only compared, not followed.
        guard->PostStep();
        EXPECT_EQ(guard->GetCurrentTask() == task, c.accepted);
        if (c.accepted)
        {
            EXPECT_TRUE(Walking(guard));
        }
        else
        {
            ASSERT_NE(Finished(guard, REG), nullptr);
            EXPECT_EQ(Finished(guard, REG)->Result, 1u);
        }
    }
}

// A hit and a danger change both the pace and the fire policy, while an alarm only makes him run.
TEST_F(InvestigatePointTest, TheSoundWalkRunsAtDangerAHitOrAnAlarm)
{
    struct Case
    {
        const char* what;
        uint32_t soundType;
        bool danger;
        int32_t attention;
        // A fire value of 0 means that the policy must not have become attentive.
        uint32_t move, fire;
    };
    const Case cases[] = {
        {"a plain sound", SOUND_DEFAULT, false, 0, BaseNPC::MOVE_POLICY_WALK, 0},
        {"a hit", SOUND_HIT, false, 0, BaseNPC::MOVE_POLICY_RUN, BaseNPC::FIRE_POLICY_ATTENTIVE},
        {"a danger", SOUND_DEFAULT, true, 0, BaseNPC::MOVE_POLICY_RUN, BaseNPC::FIRE_POLICY_ATTENTIVE},
        {"an alarm", SOUND_DEFAULT, false, 2, BaseNPC::MOVE_POLICY_RUN, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        // The policies are reset because the danger row leaves him running and attentive, which
        // would spoil the alarm row after it.
        guard->SetDefaultPolicies();
        guard->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
        guard->SetAttentionLevel(c.attention);
        // A danger kept from the third row could make the alarm row attentive too.
        Forget(guard, MEMORY_DANGER_POINT);
        Forget(guard, MEMORY_SOUND);
        Remember(guard, MEMORY_SOUND, {80.0f, 0.0f, 0.0f}, c.soundType);
        if (c.danger)
        {
            BaseMemory::ObjectData danger;
            for (int i = 0; i < 3; ++i)
                danger.m_Positions.PushBack(Vector3(80.0f, 0.0f, 0.0f));
            guard->GetMemory()->Store(MEMORY_DANGER_POINT, &danger, 0, 60.0f);
        }
        Remember(guard, MEMORY_INTERESTING_POINT, {80.0f, 0.0f, 0.0f});
        TaskInvestigatePoint* task = StartInvestigation(guard);
        ASSERT_NE(task, nullptr);
        task->SetState(TaskInvestigatePoint::STATE_INVESTIGATE_SOUND, true);
        // 80 is well below the 250 allowed for a sound, so the path is taken and only the policies
        // are in question.
        IPath* path = PathOfLength(guard, 80.0f);
        ASSERT_NE(path, nullptr);
        task->OnStateSetPath(TaskInvestigatePoint::STATE_INVESTIGATE_SOUND, path);
        IPath::Release(path);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), c.move);
        if (c.fire != 0)
        {
            EXPECT_EQ(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), c.fire);
        }
        else
        {
            EXPECT_NE(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
        }
        guard->SetAttentionLevel(0);
    }
}

// The height decides the measure. At 29 up and 39 across the flat distance of 39 counts, though it
// is about 48.6 in 3D; at 30 up and 30 across the 3D distance of about 42.4 counts, though it is
// only 30 flat.
TEST_F(InvestigatePointTest, ANoiseFartherThanFortyFromThePointMakesHimChooseAgain)
{
    struct Case
    {
        const char* what;
        Vector3 noise;
        bool restarts;
    };
    // The point lies at (80, 0, 0).
    const Case cases[] = {
        {"exactly 40 away", {120.0f, 0.0f, 0.0f}, false},
        {"40.5 away", {120.5f, 0.0f, 0.0f}, true},
        {"29 up and 39 across: measured flat", {80.0f, 29.0f, 39.0f}, false},
        {"30 up and 30 across: measured in 3D", {80.0f, 30.0f, 30.0f}, true},
        {"30 up and 20 across: 36 in 3D", {80.0f, 30.0f, 20.0f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int32_t state : {TaskInvestigatePoint::STATE_INVESTIGATE_SOUND, TaskInvestigatePoint::STATE_LOOK_AROUND})
        {
            Actor* guard = m_Guards[0];
            guard->GetTaskSchedule()->Clear();
            Remember(guard, MEMORY_INTERESTING_POINT, {80.0f, 0.0f, 0.0f});
            TaskInvestigatePoint* task = StartInvestigation(guard);
            ASSERT_NE(task, nullptr);
            // Look-around is entered by way of the sound state, the order a real run takes. In the
            // sound round the same state is simply set twice.
            task->SetState(TaskInvestigatePoint::STATE_INVESTIGATE_SOUND, true);
            task->SetState(state, true);
            task->OnNoise(&c.noise);
            // Being back in idle is the restart, since the next think then chooses afresh.
            EXPECT_EQ(task->GetState() == StateTask::STATE_IDLE, c.restarts) << state;
        }
    }
}

TEST_F(InvestigatePointTest, StoppingWithoutAnInterestingPointStoresNothing)
{
    Actor* guard = m_Guards[0];
    Remember(guard, MEMORY_INTERESTING_POINT, {80.0f, 0.0f, 0.0f});
    TaskInvestigatePoint* task = StartInvestigation(guard);
    ASSERT_NE(task, nullptr);
    // The point is taken away only after the start, so the stop is what finds it missing.
    Forget(guard, MEMORY_INTERESTING_POINT);
    task->TaskOver();
    guard->PostStep();
    EXPECT_EQ(guard->GetCurrentTask(), nullptr);
    EXPECT_EQ(Count(guard, MEMORY_INVESTIGATED_POINT), 0u);
    EXPECT_EQ(Count(guard, MEMORY_INTERESTING_POINT), 0u);
}

TEST_F(InvestigatePointTest, TheRecordLoadsBackEqualAndRefusesCutOnes)
{
    Actor* guard = m_Guards[0];
    Remember(guard, MEMORY_SOUND, {80.0f, 0.0f, 40.0f}, SOUND_DEFAULT);
    TaskInvestigatePoint* task = StartInvestigation(guard);
    ASSERT_NE(task, nullptr);
    // One second is enough to choose the sound, and with no arrival staged he is still in that
    // state when saved.
    Run(guard, 1.0f);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_INVESTIGATE_SOUND");
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    auto Load = [&](const std::vector<uint8_t>& bytes) -> TaskInvestigatePoint* {
        // Pointers are stored as ids, so the table is emptied and filled from this save before
        // each load; otherwise the ids in the record could not be resolved.
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        auto* fresh = static_cast<TaskInvestigatePoint*>(NewTaskInvestigatePoint(guard, m_Investigate));
        test::MemoryLoad load(bytes);
        // The timers are reset before the load and synchronised after it, also when the load
        // fails.
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
        {
            // A task that failed to load is deleted here; one that loaded is passed to the caller.
            fresh->DeleteThis();
            return nullptr;
        }
        return fresh;
    };
    TaskInvestigatePoint* loaded = Load(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetState(), task->GetState());
    EXPECT_EQ(loaded->GetPoint(), task->GetPoint());
    EXPECT_EQ(loaded->GetWalkTarget(), task->GetWalkTarget());
    EXPECT_EQ(loaded->GetObject(), nullptr);
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    // Saving again and comparing bytes also covers the saved fields that have no check of their
    // own above.
    EXPECT_EQ(again.bytes, save.bytes);
    {
        TaskScheduleImpl schedule;
        NamedFactory names;
        // The loaded task is handed to the schedule, and the test does not touch it afterwards.
        schedule.AddTask(1, loaded);
        test::SerialSave record;
        ASSERT_TRUE(schedule.Save(&record, m_Manager.get(), &names));
        ::Vesk::test::WriteFuzzSeed("ai_look_records", "01-investigate-sound", record.bytes);
    }
    // One byte, half the record and all but the last byte: even the smallest loss at the end must
    // be noticed.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Load(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
