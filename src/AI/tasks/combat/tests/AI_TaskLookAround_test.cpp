// The look-around task on real guards of a started level AI: the turn, the look of 8 +- 3 s, the
// point too near to turn to, noises from behind, "StopOnSeePlayer", a newer task interrupting the
// look, and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/combat/AI_TaskLookAround.h"
#include "AI/tests/AI_LookTaskFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace looktest;

constexpr float PI = 3.14159265f;
constexpr uint32_t SEEN_NOW = EnemyInformation::F_SEE | EnemyInformation::F_SEE_NOW;

// The jitter a look-around made right after the seed draws: (r1 - r2) * 3.
float JitterOf(uint32_t seed)
{
    SeedRand(seed);
    const float r1 = float(Rand()) / float(VESK_RAND_MAX);
    const float r2 = float(Rand()) / float(VESK_RAND_MAX);
    return (r1 - r2) * 3.0f;
}

// The seed among the first ones whose jitter is the lowest (or the highest).
uint32_t ExtremeSeed(bool highest)
{
    uint32_t best = 1;
    for (uint32_t seed = 1; seed < 20000; ++seed)
        if (highest ? JitterOf(seed) > JitterOf(best) : JitterOf(seed) < JitterOf(best))
            best = seed;
    return best;
}

class LookAroundTest : public LookTaskTest
{
protected:
    static constexpr int32_t REG = 2; // "TASK_LOOK" of the guards' task system

    void SetUp() override
    {
        LookTaskTest::SetUp();
        m_Look = Declare("TASK_LOOK", INT_TASK_LOOK_AROUND, REG);
    }
    TaskLookAround* StartLook(Actor* guard, const Vector3& point)
    {
        Remember(guard, MEMORY_INTERESTING_POINT, point);
        return Start<TaskLookAround>(guard, m_Look);
    }
    // The guard's body has turned to the heading the task asked for.
    static void Turned(Actor* guard, const TaskLookAround* task) { NpcAccess::Face(guard, task->GetLookAngle().Get()); }

    TaskDeclaration* m_Look = nullptr;
};

TEST_F(LookAroundTest, TheGuardTurnsToThePointLooksAtItAndEndsAfterEightSecondsGiveOrTakeTheJitter)
{
    struct Case
    {
        const char* what;
        uint32_t seed;
    };
    const Case cases[] = {{"seed 1", 1u}, {"the lowest jitter", ExtremeSeed(false)}, {"the highest jitter", ExtremeSeed(true)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        NpcAccess::Face(guard, 0.0f);
        const float jitter = JitterOf(c.seed);
        SeedRand(c.seed);
        // The point lies behind him: he turns to the heading pi.
        TaskLookAround* task = StartLook(guard, {0.0f, 0.0f, 50.0f});
        ASSERT_NE(task, nullptr);
        EXPECT_FLOAT_EQ(task->GetTimeJitter(), jitter);
        EXPECT_GE(task->GetTimeJitter(), -3.0f);
        EXPECT_LE(task->GetTimeJitter(), 3.0f);
        EXPECT_STREQ(task->GetCurrentStateName(), "STATE_TURN_ON_POSITION");
        EXPECT_NEAR(task->GetLookAngle().Get(), PI, 1e-5f);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        EXPECT_NEAR(guard->GetStatus().fBodyAngle, PI, 1e-5f);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_TARGET);
        EXPECT_NE(task->GetFlags() & TaskLookAround::F_HAS_DIRECTION, 0u);

        // Still turning for a second, then facing the point.
        const Transcript t = Run(guard, 14.0f, [&](float at) {
            if (std::fabs(at - 1.0f) < 0.01f)
                Turned(guard, task);
        });
        ASSERT_EQ(t.size(), 2u) << Text(t);
        EXPECT_EQ(t[0].second, "STATE_INVESTIGATE_PLACE");
        EXPECT_GT(t[0].first, 1.0f);
        EXPECT_LE(t[0].first, 1.35f);
        EXPECT_EQ(t[1].second, "END");
        const float looked = t[1].first - t[0].first;
        EXPECT_GT(looked, 8.0f + jitter) << Text(t);
        EXPECT_LE(looked, 8.0f + jitter + 0.35f) << Text(t);

        // The look ended well: the point is kept as investigated, the interesting points are gone.
        const TaskSchedule::FinishedTask* done = Finished(guard, REG);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->Result, 0u);
        EXPECT_EQ(Count(guard, MEMORY_INTERESTING_POINT), 0u);
        EXPECT_EQ(Count(guard, MEMORY_INVESTIGATED_POINT), 1u);
        Forget(guard, MEMORY_INVESTIGATED_POINT);
    }
    // The extremes of the jitter come close to -3 and +3: looks of just over 5 s and just over 11 s.
    EXPECT_LT(JitterOf(ExtremeSeed(false)), -2.9f);
    EXPECT_GT(JitterOf(ExtremeSeed(true)), 2.9f);
}

TEST_F(LookAroundTest, TheGoldenTranscriptOfOneLook)
{
    Actor* guard = m_Guards[0];
    SeedRand(1);
    TaskLookAround* task = StartLook(guard, {30.0f, 0.0f, 0.0f});
    ASSERT_NE(task, nullptr);
    // He has turned after half a second; at 3 s a script makes him pause, after which he turns
    // to the point again (he still faces it) and looks once more.
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_TURN_ON_POSITION");
    // Without the attribute sets the pause is 0 s; seed 1 draws a jitter of -1.687.
    EXPECT_EQ(task->GetPauseTime(), 0.0f);
    EXPECT_NEAR(task->GetTimeJitter(), -1.687f, 0.001f);
    const Transcript t = Run(guard, 30.0f, [&](float at) {
        if (std::fabs(at - 0.5f) < 0.01f)
            Turned(guard, task);
        if (std::fabs(at - 3.0f) < 0.01f)
            task->ChangeState("STATE_CASUAL_PAUSE", 0.0f);
    });
    const Transcript golden = {{0.55f, "STATE_INVESTIGATE_PLACE"},
                               {3.00f, "STATE_CASUAL_PAUSE"},
                               {3.05f, "STATE_TURN_ON_POSITION"},
                               {3.30f, "STATE_INVESTIGATE_PLACE"},
                               {9.70f, "END"}};
    EXPECT_EQ(t, golden) << Text(t);
}

TEST_F(LookAroundTest, APointNearerThanATenthNeedsNoTurnAndThenNoNoiseComesFromBehind)
{
    struct Case
    {
        Vector3 point;
        const char* state;
        bool direction;
    };
    const Case cases[] = {
        {{0.05f, 0.0f, 0.0f}, "STATE_INVESTIGATE_PLACE", false},
        {{0.0f, 0.09f, 0.0f}, "STATE_INVESTIGATE_PLACE", false},
        {{0.1f, 0.0f, 0.0f}, "STATE_TURN_ON_POSITION", true},
        {{0.0f, 0.0f, 5.0f}, "STATE_TURN_ON_POSITION", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        TaskLookAround* task = StartLook(guard, c.point);
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetCurrentStateName(), c.state);
        EXPECT_EQ((task->GetFlags() & TaskLookAround::F_HAS_DIRECTION) != 0, c.direction);
        // A noise right behind him turns him only when he had a direction to turn to.
        const Vector3 behind = c.point * -500.0f;
        EXPECT_EQ(task->IsNoiseFromBehind(behind), c.direction);
        Forget(guard, MEMORY_INTERESTING_POINT);
    }
}

TEST_F(LookAroundTest, ANoiseFromBehindTurnsHimAgainOneAtNinetyDegreesDoesNot)
{
    Actor* guard = m_Guards[0];
    // He stands at (0, 0, -100) and looks at a point straight ahead (heading 0, towards -z): the
    // world's origin lies straight behind him.
    testkit::ActorAccess::Place(guard, {0.0f, 0.0f, -100.0f}, -1);
    TaskLookAround* task = StartLook(guard, {0.0f, 0.0f, -140.0f});
    ASSERT_NE(task, nullptr);
    Turned(guard, task);
    Run(guard, 0.5f);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_INVESTIGATE_PLACE");
    struct Case
    {
        const char* what;
        Vector3 noise;
        bool turns;
    };
    const Case cases[] = {
        {"ahead", {0.0f, 0.0f, -180.0f}, false},
        {"exactly 90 degrees to the right", {40.0f, 0.0f, -100.0f}, false},
        {"exactly 90 degrees to the left", {-40.0f, 0.0f, -100.0f}, false},
        {"a little behind the right", {40.0f, 0.0f, -99.5f}, true},
        {"straight behind", {0.0f, 0.0f, -60.0f}, true},
        // Whether a noise has a direction depends on where it is from him, not in the world.
        {"behind, at the world's origin", {0.0f, 0.0f, 0.0f}, true},
        {"at his own feet", {0.2f, 0.0f, -99.8f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task->SetState(TaskLookAround::STATE_INVESTIGATE_PLACE, true);
        task->OnNoise(&c.noise);
        EXPECT_EQ(task->GetState() == TaskLookAround::STATE_TURN_ON_POSITION, c.turns);
    }
    task->SetState(TaskLookAround::STATE_INVESTIGATE_PLACE, true);
    task->OnNoise(nullptr);
    EXPECT_EQ(task->GetState(), TaskLookAround::STATE_INVESTIGATE_PLACE);
}

TEST_F(LookAroundTest, StopOnSeePlayerEndsTheLookWhenHeSeesThePlayerByAFootstepNearThePoint)
{
    const Vector3 point(0.0f, 0.0f, -60.0f);
    struct Case
    {
        const char* what;
        int declared; // -1 absent, 0 false, 1 true
        uint32_t soundType;
        Vector3 sound;
        uint32_t seen;
        bool ends;
    };
    const Case cases[] = {
        {"seen by a footstep 10 from the point", 1, 1, {0.0f, 0.0f, -50.0f}, SEEN_NOW, true},
        {"without the option", -1, 1, {0.0f, 0.0f, -50.0f}, SEEN_NOW, false},
        {"with the option off", 0, 1, {0.0f, 0.0f, -50.0f}, SEEN_NOW, false},
        {"another sound", 1, 0, {0.0f, 0.0f, -50.0f}, SEEN_NOW, false},
        {"a footstep exactly 35 away", 1, 1, {0.0f, 0.0f, -25.0f}, SEEN_NOW, false},
        {"a footstep 34.9 away", 1, 1, {0.0f, 0.0f, -25.1f}, SEEN_NOW, true},
        {"seen, but not now", 1, 1, {0.0f, 0.0f, -50.0f}, EnemyInformation::F_SEE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        Forget(guard, MEMORY_SOUND);
        TaskDeclaration* declaration = Declare("TASK_LOOK", INT_TASK_LOOK_AROUND, REG);
        if (c.declared >= 0)
            AddCustomBool(declaration, "StopOnSeePlayer", c.declared == 1);
        // The guards take up their records of the player in a frame of the level AI.
        m_Manager->Update(0.0f);
        NpcAccess::SetEnemy(guard, m_Player);
        EnemyInformation* info = guard->GetEnemyInfo(m_Player->GetIndex());
        ASSERT_NE(info, nullptr);
        // The footstep first (the senses take its place as the interesting one), then the point.
        Remember(guard, MEMORY_SOUND, c.sound, c.soundType);
        Remember(guard, MEMORY_INTERESTING_POINT, point);
        TaskLookAround* task = Start<TaskLookAround>(guard, declaration);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ((task->GetFlags() & TaskLookAround::F_STOP_ON_SEE_PLAYER) != 0, c.declared == 1);
        // Player changes are held to higher-ranking players only with the option.
        EXPECT_EQ(task->CheckPlayerChange(m_Player, m_Player), c.declared != 1);
        Turned(guard, task);
        const Transcript t = Run(guard, 6.0f, [&](float) {
            info->ClearFlags(SEEN_NOW);
            info->SetFlags(c.seen);
        });
        ASSERT_GE(t.size(), 1u) << Text(t);
        EXPECT_EQ(t[0].second, "STATE_INVESTIGATE_PLACE") << Text(t);
        if (c.ends)
        {
            ASSERT_EQ(t.size(), 2u) << Text(t);
            EXPECT_EQ(t[1].second, "END");
            EXPECT_GE(t[1].first - t[0].first, 2.0f) << Text(t);
            EXPECT_LE(t[1].first - t[0].first, 2.35f) << Text(t);
        }
        else
        {
            EXPECT_EQ(t.size(), 1u) << Text(t);
        }
        info->ClearFlags(SEEN_NOW);
        NpcAccess::SetEnemy(guard, nullptr);
    }
}

// A newer task interrupting the look ends it as finished: it ends itself in its Pause, after which
// it is no longer the current task, so the schedule drops it with the result it held (success)
// and never stops it under the newer task; the point is not handed over.
TEST_F(LookAroundTest, ANewerTaskEndsTheLookFinishedWithSuccess)
{
    Actor* guard = m_Guards[0];
    TaskLookAround* task = StartLook(guard, {0.0f, 0.0f, 50.0f});
    ASSERT_NE(task, nullptr);
    Run(guard, 1.0f);
    guard->SetMode(BaseNPC::MODE_FAST_TURN, true);
    ASSERT_NE(guard->RunTask("TASK_GUARD", nullptr), nullptr);
    guard->PostStep();
    guard->PostStep();
    ITask* current = guard->GetCurrentTask();
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->GetDeclaration()->m_Name.Get(), "TASK_GUARD");
    EXPECT_EQ(guard->GetTaskSchedule()->GetNumTasks(), 1u);
    const TaskSchedule::FinishedTask* done = Finished(guard, REG);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Result, 0u);
    // Dropped, not stopped: the point stays interesting.
    EXPECT_EQ(Count(guard, MEMORY_INTERESTING_POINT), 1u);
    EXPECT_EQ(Count(guard, MEMORY_INVESTIGATED_POINT), 0u);
}

TEST_F(LookAroundTest, WithoutAnInterestingPointTheTaskFails)
{
    Actor* guard = m_Guards[0];
    EXPECT_EQ(Start<TaskLookAround>(guard, m_Look), nullptr);
    const TaskSchedule::FinishedTask* done = Finished(guard, REG);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Result, 1u);
    EXPECT_EQ(Count(guard, MEMORY_INVESTIGATED_POINT), 0u);
}

TEST_F(LookAroundTest, TheRecordLoadsBackEqualAndRefusesBrokenOnes)
{
    Actor* guard = m_Guards[0];
    SeedRand(5);
    TaskLookAround* task = StartLook(guard, {0.0f, 0.0f, 50.0f});
    ASSERT_NE(task, nullptr);
    Turned(guard, task);
    Run(guard, 1.0f);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_INVESTIGATE_PLACE");
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));

    auto Load = [&](const std::vector<uint8_t>& bytes) -> TaskLookAround* {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        auto* fresh = static_cast<TaskLookAround*>(NewTaskLookAround(guard, m_Look));
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
        {
            fresh->DeleteThis();
            return nullptr;
        }
        return fresh;
    };
    TaskLookAround* loaded = Load(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetState(), task->GetState());
    EXPECT_EQ(loaded->GetLookAngle().Get(), task->GetLookAngle().Get());
    EXPECT_EQ(loaded->GetTimeJitter(), task->GetTimeJitter());
    EXPECT_EQ(loaded->GetPauseTime(), task->GetPauseTime());
    EXPECT_EQ(loaded->GetFlags(), task->GetFlags());
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);

    // The fuzz target reads it as a guard's schedule does.
    {
        TaskScheduleImpl schedule;
        NamedFactory names;
        schedule.AddTask(0, loaded);
        test::SerialSave record;
        ASSERT_TRUE(schedule.Save(&record, m_Manager.get(), &names));
        ::Vesk::test::WriteFuzzSeed("ai_look_records", "00-look-around-place", record.bytes);
    }

    // Every cut fails; a jitter that is no number is refused.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Load(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
    const float jitter = task->GetTimeJitter();
    std::vector<uint8_t> broken = save.bytes;
    size_t found = 0;
    for (size_t i = 0; i + 4 <= broken.size(); ++i)
        if (std::memcmp(&broken[i], &jitter, 4) == 0)
        {
            const float nan = std::nanf("");
            std::memcpy(&broken[i], &nan, 4);
            ++found;
        }
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(Load(broken), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
