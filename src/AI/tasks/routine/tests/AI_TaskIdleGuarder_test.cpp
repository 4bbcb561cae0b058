// The idle guarder task on real guards of a started level AI: the 20 s exit at attention relax,
// the walks to patrol points and what keeps a guard from them, noises, the danger animations and
// the record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/routine/AI_TaskIdleGuarder.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "support/FuzzSeeds.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

// NpcAccess derives from Actor only to name protected members: a pointer to member written as
// &NpcAccess::m_Direction has the type of the class that declares the member, so it applies to a
// plain Actor* without a cast.
struct NpcAccess : Actor
{
    static void Face(Actor* actor, const Vector3& direction) { actor->*(&NpcAccess::m_Direction) = direction; }
    static void SetStateBits(Actor* actor, uint16_t bits) { (actor->*(&NpcAccess::m_BaseActorState)).StateWord |= bits; }
};

// SetUp leaves the guards with empty schedules, far from the player. A test then makes a task with
// Start or StartIdle, moves the clock with Step and questions the task directly. Declarations
// belong to the fixture through m_Owned, tasks to the schedule they were pushed to.
class IdleGuarderTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        // The load buffer is global, so the fixture remembers whether it initialised it and
        // disposes of it only then. It is made before the base SetUp and goes after the base
        // TearDown, so it outlasts the level.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        SeedRand(1);
        m_Declaration = NewDeclaration();
        for (Actor* guard : m_Guards)
        {
            guard->GetTaskSchedule()->Clear();
            // Far from the player and everything else, so that nothing calls for a walk.
            testkit::ActorAccess::Place(guard, {900.0f, 0.0f, 900.0f}, -1);
            NpcAccess::Face(guard, {0.0f, 0.0f, -1.0f});
        }
    }
    void TearDown() override
    {
        // gtest runs TearDown after a failed assertion in SetUp too, so a guard may be null here.
        // The schedules are emptied first because their tasks still refer to the declarations
        // destroyed next.
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        for (TaskDeclaration* d : m_Owned)
            TaskDeclaration::Destroy(d);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // A guarder declaration, with the danger animations when given.
    TaskDeclaration* NewDeclaration(const char* walk = nullptr, const char* wait = nullptr)
    {
        TaskDeclaration* d = TaskDeclaration::New();
        d->m_Name.Assign("TASK_IDLE_GUARDER");
        d->m_InternalTask = INT_TASK_IDLE_GUARDER;
        d->m_TaskReg = m_Guards[0]->FindTask("TASK_GUARD");
        d->m_CreateTaskProc = &NewTaskIdleGuarder;
        // Names and values run in parallel. A null value leaves the parameter out altogether,
        // which is how the tests get a declaration with one animation or none.
        const char* names[] = {"DangerWalkAnimation", "DangerWaitAnimation"};
        const char* values[] = {walk, wait};
        for (int i = 0; i < 2; ++i)
            if (values[i] != nullptr)
            {
                TaskDeclaration::CustomParam<BufString<32, 0>> p;
                p.name = names[i];
                p.value = values[i];
                d->m_StringParams.PushBack(p);
            }
        m_Owned.push_back(d);
        return d;
    }
    // Pushes a new task and lets PostStep carry out the change; GetCurrentTask is asked after
    // that. The result is null when the current task is of another class, so callers assert on it,
    // and it need not be in STATE_IDLE yet.
    TaskIdleGuarder* Start(Actor* guard, TaskDeclaration* declaration = nullptr)
    {
        IBaseTaskData* made = NewTaskIdleGuarder(guard, declaration != nullptr ? declaration : m_Declaration);
        EXPECT_EQ(guard->PushTask(made, nullptr), made);
        guard->PostStep();
        return dynamic_cast<TaskIdleGuarder*>(guard->GetCurrentTask());
    }
    // A started guarder in STATE_IDLE.
    TaskIdleGuarder* StartIdle(Actor* guard, TaskDeclaration* declaration = nullptr)
    {
        TaskIdleGuarder* task = Start(guard, declaration);
        // A start can lead to another state by chance. A task that is already idle is left alone,
        // so it does not enter the state twice.
        if (task != nullptr && task->GetState() != StateTask::STATE_IDLE)
            task->SetState(StateTask::STATE_IDLE, true);
        return task;
    }
    static void DontWalk(Actor* guard, bool on)
    {
        const uint32_t config = guard->GetConfig();
        guard->SetConfig(on ? config | Actor::CONFIG_DONT_WALK_GUARDER : config & ~Actor::CONFIG_DONT_WALK_GUARDER);
    }
    void Step(float seconds) { SetAITime(GetAITime() + seconds); }

    TaskDeclaration* m_Declaration = nullptr;
    std::vector<TaskDeclaration*> m_Owned;
    bool m_OwnLoadBuffer = false;
};

TEST_F(IdleGuarderTest, TheTaskEndsTwentySecondsIntoAStateOnceTheGuardIsRelaxed)
{
    Actor* guard = m_Guards[0];
    // Without the flag the 60 s row at ATTENTION_GUARDER would be past the patrol delay, which is
    // at most 22 s, and would give a walk instead of STATE_IDLE.
    DontWalk(guard, true);
    TaskIdleGuarder* task = StartIdle(guard);
    ASSERT_NE(task, nullptr);
    struct Case
    {
        int32_t attention;
        int32_t state;
        float time;
        int32_t next;
    };
    // The rows close in on 20 s from both sides. At relax, 20.1 s ends the task from standing and
    // from walking alike; at ATTENTION_GUARDER the same 20.1 s ends just the walk and leads to
    // STATE_IDLE, while standing for 60 s changes nothing.
    const Case cases[] = {
        {BaseNPC::ATTENTION_RELAX, StateTask::STATE_IDLE, 19.9f, StateTask::STATE_IDLE},
        {BaseNPC::ATTENTION_RELAX, StateTask::STATE_IDLE, 20.1f, StateTask::STATE_EXIT},
        {BaseNPC::ATTENTION_GUARDER, StateTask::STATE_IDLE, 60.0f, StateTask::STATE_IDLE},
        {BaseNPC::ATTENTION_RELAX, TaskIdleGuarder::STATE_PATROL_POINT, 19.9f, TaskIdleGuarder::STATE_PATROL_POINT},
        {BaseNPC::ATTENTION_RELAX, TaskIdleGuarder::STATE_PATROL_POINT, 20.1f, StateTask::STATE_EXIT},
        {BaseNPC::ATTENTION_GUARDER, TaskIdleGuarder::STATE_PATROL_POINT, 20.1f, StateTask::STATE_IDLE},
        {BaseNPC::ATTENTION_ALARM, TaskIdleGuarder::STATE_PATROL_POINT, 19.9f, TaskIdleGuarder::STATE_PATROL_POINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "attention " << c.attention << " state " << c.state << " at " << c.time);
        guard->SetAttentionLevel(c.attention);
        EXPECT_EQ(task->SelectNextState(c.state, c.time), c.next);
    }

    // In the schedule: a relaxed guard's task is over after 20 s and leaves at the change phase.
    guard->SetAttentionLevel(BaseNPC::ATTENTION_RELAX);
    task->SetState(StateTask::STATE_IDLE, true);
    // The declaration is kept for the comparison because the task itself may be gone after
    // PostStep, and its pointer must not be followed then.
    const TaskDeclaration* mine = task->GetDeclaration();
    // 198 steps of 0.1 s make 19.8 s, still under the limit; the six steps further down bring it
    // to 20.4 s. Both sums keep clear of 20 s, so rounding in the added floats cannot tip the
    // result.
    for (int i = 0; i < 198; ++i)
    {
        Step(0.1f);
        task->Update();
    }
    guard->PostStep();
    ASSERT_NE(guard->GetCurrentTask(), nullptr);
    EXPECT_EQ(guard->GetCurrentTask()->GetDeclaration(), mine);
    for (int i = 0; i < 6; ++i)
    {
        Step(0.1f);
        task->Update();
    }
    guard->PostStep();
    ITask* now = guard->GetCurrentTask();
    EXPECT_TRUE(now == nullptr || now->GetDeclaration() != mine);
}

TEST_F(IdleGuarderTest, AfterThePatrolDelayTheGuardWalksUnlessHeMayNotOrWaits)
{
    Actor* guard = m_Guards[0];
    guard->SetAttentionLevel(BaseNPC::ATTENTION_GUARDER);
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        SeedRand(seed);
        guard->GetTaskSchedule()->Clear();
        DontWalk(guard, false);
        TaskIdleGuarder* task = StartIdle(guard);
        ASSERT_NE(task, nullptr);
        const float delay = task->GetPatrolDelay();
        EXPECT_GE(delay, 10.0f);
        EXPECT_LE(delay, 22.0f);
        // The border is strict: standing for exactly the delay keeps him there, and 0.01 s more
        // sends him off.
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, delay), StateTask::STATE_IDLE);
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, delay + 0.01f), TaskIdleGuarder::STATE_PATROL_POINT);
        // A timed wait holds him; so does the actor's flag, for ever.
        const float wait = 30.0f;
        guard->SetWait(true, &wait);
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, delay + 1.0f), StateTask::STATE_IDLE);
        guard->SetWait(false, nullptr);
        DontWalk(guard, true);
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 1000.0f), StateTask::STATE_IDLE);
    }
    // A walk that finds no point, or no path, goes back to standing; one that ends too.
    DontWalk(guard, false);
    TaskIdleGuarder* task = StartIdle(guard);
    struct Answer
    {
        const char* what;
        std::function<void(TaskIdleGuarder*)> answer;
        int32_t state;
    };
    // A Result left at its defaults stands for no point. The one with a point, 30 units from the
    // guard, keeps the walk state while the path is awaited, and SetPath(nullptr) is the answer
    // that there is none. The results are locals of the lambdas, valid during the call only.
    const Answer answers[] = {
        {"no point", [](TaskIdleGuarder* t) { TacticalService::Result r; t->OnQueryResult(reinterpret_cast<const QueryResult*>(&r)); },
         StateTask::STATE_IDLE},
        {"a point: a path is asked for",
         [](TaskIdleGuarder* t)
         {
             TacticalService::Result r;
             r.found = true;
             r.point = Vector3(930.0f, 0.0f, 900.0f);
             t->OnQueryResult(reinterpret_cast<const QueryResult*>(&r));
         },
         TaskIdleGuarder::STATE_PATROL_POINT},
        {"no path", [](TaskIdleGuarder* t) { t->SetPath(nullptr); }, StateTask::STATE_IDLE},
        {"the walk's end", [](TaskIdleGuarder* t) { t->OnStateMoveEnd(TaskIdleGuarder::STATE_PATROL_POINT); },
         StateTask::STATE_IDLE},
    };
    for (const Answer& a : answers)
    {
        SCOPED_TRACE(a.what);
        // The walk is entered anew for each answer, as the one before may have put the task back
        // to STATE_IDLE. The head policy is read before the answer, while the walk's own choice
        // still stands.
        task->SetState(TaskIdleGuarder::STATE_PATROL_POINT, true);
        ASSERT_EQ(task->GetState(), TaskIdleGuarder::STATE_PATROL_POINT);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_SCRIPT);
        a.answer(task);
        EXPECT_EQ(task->GetState(), a.state);
    }
}

TEST_F(IdleGuarderTest, TheWalkTakesTheDangerAnimationsOnlyWhenBothAreThere)
{
    Actor* guard = m_Guards[0];
    struct Case
    {
        const char* walk;
        const char* wait;
        bool carries;
        uint32_t move;
    };
    // The fourth row has both names and no child, and is the only one to give a custom walk. The
    // row with the child has to stay last, since SetStateBits adds bits and has no way to take one
    // back.
    const Case cases[] = {
        {nullptr, nullptr, false, BaseNPC::MOVE_POLICY_WALK},
        {"danger_walk", nullptr, false, BaseNPC::MOVE_POLICY_WALK},
        {nullptr, "danger_wait", false, BaseNPC::MOVE_POLICY_WALK},
        {"danger_walk", "danger_wait", false, BaseNPC::MOVE_POLICY_CUSTOM},
        {"danger_walk", "danger_wait", true, BaseNPC::MOVE_POLICY_WALK},
    };
    PathManager* paths = m_Manager->GetComponent<PathManager>();
    pathchunk::Chunk chunk;
    chunk.points = {{900, 0, 900}, {930, 0, 900}};
    chunk.paths = {{"walk", 0, 2, 0}};
    const std::vector<uint8_t> bytes = chunk.Body();
    ASSERT_TRUE(paths->LoadStaticPathsFromBytes(bytes.data(), bytes.size()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.walk ? c.walk : "-") << " " << (c.wait ? c.wait : "-") << " " << c.carries);
        guard->GetTaskSchedule()->Clear();
        if (c.carries)
            NpcAccess::SetStateBits(guard, BaseNPC::AS_CARRIES_CHILD);
        TaskIdleGuarder* task = StartIdle(guard, NewDeclaration(c.walk, c.wait));
        ASSERT_NE(task, nullptr);
        task->SetState(TaskIdleGuarder::STATE_PATROL_POINT, true);
        task->SetPath(paths->CreateStaticPath("walk"));
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), c.move);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
        if (c.move == BaseNPC::MOVE_POLICY_CUSTOM)
        {
            EXPECT_STREQ(guard->GetCustomDangerWalkAnimation().Get(), "danger_walk");
            EXPECT_STREQ(guard->GetCustomDangerAnimation().Get(), "danger_wait");
        }
    }
}

// Standing, the guard plays the danger wait animation: started at its idle event (an even chance
// when the task starts) the next idle event is 4..6 s away, else 1..3 s.
TEST_F(IdleGuarderTest, TheDangerWaitAnimationPacesItsIdleEvents)
{
    Actor* guard = m_Guards[0];
    // The wait animation is named alone: standing needs no walk animation beside it, unlike the
    // walk, which wants both.
    TaskDeclaration* declaration = NewDeclaration(nullptr, "danger_wait");
    bool seen[2] = {false, false};
    TaskIdleGuarder* task = nullptr;
    for (uint32_t n = 1; n <= 60 && !(seen[0] && seen[1]); ++n)
    {
        // Seeds far apart: the first draws after a small seed are all small.
        const uint32_t seed = n * 7919u + 12345u;
        SCOPED_TRACE(seed);
        SeedRand(seed);
        guard->GetTaskSchedule()->Clear();
        task = Start(guard, declaration);
        ASSERT_NE(task, nullptr);
        // A start that did not end in STATE_IDLE tells nothing about this timer and just uses up
        // one of the 60 tries.
        if (task->GetState() != StateTask::STATE_IDLE)
            continue;
        // Started at its idle event (the start's even chance) the timer runs 4..6 s, else 1..3 s.
        const float limit = task->GetDangerTimer().GetLimit();
        // The ranges 1..3 and 4..6 do not meet, so the limit alone tells the two kinds apart; 3.5
        // would fit neither and fail.
        const bool atEvent = limit >= 4.0f && limit <= 6.0f;
        EXPECT_TRUE(atEvent || (limit >= 1.0f && limit <= 3.0f)) << limit;
        seen[atEvent ? 1 : 0] = true;
        EXPECT_EQ(task->GetFlags() & TaskIdleGuarder::F_START_AT_IDLE_EVENT, 0u) << "the start at the event is used";
    }
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->GetStateName(TaskIdleGuarder::STATE_PATROL_POINT), "STATE_PATROL_POINT");
    EXPECT_STREQ(task->GetStateName(TaskIdleGuarder::STATE_PATROL_POINT + 1), "");
}

TEST_F(IdleGuarderTest, ANoiseBehindHimOnlyTurnsHisHeadDuringHisFirstThreeSecondsOfStanding)
{
    Actor* guard = m_Guards[0];
    guard->SetAttentionLevel(BaseNPC::ATTENTION_GUARDER);
    DontWalk(guard, true);
    TaskIdleGuarder* task = StartIdle(guard);
    ASSERT_NE(task, nullptr);
    // He faces -z: a noise at +z is behind him.
    const Vector3 behind(900.0f, 0.0f, 920.0f);
    const Vector3 ahead(900.0f, 0.0f, 880.0f);
    // The field named after is the step since the row before, not the total: 1.0, then 1.9 more to
    // 2.9, then 0.6 more to 3.5, then 0 for a second noise at the same moment.
    struct Case
    {
        const char* what;
        float after;
        Vector3 noise;
        bool turns;
    };
    // At 3.5 s the two noises differ in direction alone, and just the one behind turns him. That
    // row comes last because a turn starts the state time again, which would upset the totals of
    // any row after it.
    const Case cases[] = {
        {"behind, after 1 s", 1.0f, behind, false},
        {"behind, after 2.9 s", 1.9f, behind, false},
        {"ahead, after 3.5 s", 0.6f, ahead, false},
        {"behind, after 3.5 s", 0.0f, behind, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Step(c.after);
        // Read after the clock has moved, so a smaller value after OnNoise means that the state
        // was entered again.
        const float before = task->GetStateTime(StateTask::STATE_IDLE);
        task->OnNoise(&c.noise);
        // A turn enters the state anew: its time starts again, the head on the enemy side.
        EXPECT_EQ(task->GetStateTime(StateTask::STATE_IDLE) < before, c.turns);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY),
                  c.turns ? BaseNPC::HEAD_POLICY_FROM_ENEMY : BaseNPC::HEAD_POLICY_FROM_TARGET);
        EXPECT_FALSE(task->GetHeadTimer().IsActive());
    }
    task->OnNoise(nullptr);
}

TEST_F(IdleGuarderTest, TheRecordLoadsBackEqualAndRefusesBrokenOnes)
{
    Actor* guard = m_Guards[0];
    guard->SetAttentionLevel(BaseNPC::ATTENTION_GUARDER);
    TaskIdleGuarder* task = StartIdle(guard, NewDeclaration("danger_walk", "danger_wait"));
    ASSERT_NE(task, nullptr);
    Step(1.5f);
    task->Update();
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    test::SerialSave schedule;
    ASSERT_TRUE(guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), guard));
    ::Vesk::test::WriteFuzzSeed("ai_patrol_records", "10-idle-guarder", schedule.bytes);

    // Turns bytes into a task, or null when Load refuses them. The pointer table is filled from
    // save.ids, so ids in the record lead back to the live objects of this level. The deleter is
    // DeleteThis, so a task whose load broke off halfway is disposed of in the same way as a
    // loaded one.
    auto LoadInto = [&](const std::vector<uint8_t>& bytes) -> std::unique_ptr<TaskIdleGuarder, void (*)(TaskIdleGuarder*)>
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        // The saved task had both danger animations and this one starts from the plain
        // declaration, so the danger timer compared further down has to come from Load.
        std::unique_ptr<TaskIdleGuarder, void (*)(TaskIdleGuarder*)> fresh(
            static_cast<TaskIdleGuarder*>(NewTaskIdleGuarder(guard, m_Declaration)), [](TaskIdleGuarder* t) { t->DeleteThis(); });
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
    EXPECT_EQ(loaded->GetState(), task->GetState());
    EXPECT_EQ(loaded->GetPatrolDelay(), task->GetPatrolDelay());
    EXPECT_EQ(loaded->GetFlags(), task->GetFlags());
    EXPECT_EQ(loaded->GetDangerTimer().GetLimit(), task->GetDangerTimer().GetLimit());
    EXPECT_EQ(loaded->GetHeadTimer().GetParam(), 1.0f);
    // Saving the loaded task again and comparing the bytes covers the fields that have no check of
    // their own above.
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    loaded.reset();
    // One byte, half the record, and all but its last byte: for 100 bytes that is 1, 50 and 99.
    // The last cut shows that a single missing byte at the end is noticed.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
