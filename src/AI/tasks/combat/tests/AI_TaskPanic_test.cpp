// The panic task on a guard of a started level AI: where it starts (alarm, a surrender just
// finished, an actor without a surrender declaration), the fear animations and their events,
// the run-away query and its answer, the run's modes only while running, the turn to the danger
// after a run, bullets at 1, 3 and 10 s, the surrender while aimed at and its end, and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_ActorReactions.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/combat/AI_TaskPanic.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "AI/tests/AI_RunAwayFixture.h"
#include "Core/BufString.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::LastAnimationCommand;
using testkit::AnswerRunAway;
using testkit::StillPath;
using Task = TaskPanic;
constexpr float PI = 3.14159265358979f;

// Where an object stands and which way it faces.
struct ObjectAccess : Object
{
    static void Place(Object* object, const Vector3& at) { object->*(&ObjectAccess::m_Position) = at; }
    static void Turn(Object* object, float angle)
    {
        object->*(&ObjectAccess::m_Angle) = utility::Angle(angle);
        // Heading 0 faces -Z, pi/2 faces -X.
        object->*(&ObjectAccess::m_Direction) = Vector3(-std::sin(angle), 0.0f, -std::cos(angle));
    }
};

// The six run modes as the NPC's flags show them (the turn animation's is kept by the body).
constexpr uint32_t RUN_MODE_FLAGS[] = {BaseNPC::F_IGNORE_PATH_DELTA_MUST_WAIT, BaseNPC::F_IGNORE_OBSTACLES,
                                       BaseNPC::F_FORCE_MOVE, BaseNPC::F_CUSTOM_MOVE_DIRECTION,
                                       BaseNPC::F_DOOR_ALARM};

class PanicTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        m_Decl = Declare("TASK_PANIC", INT_TASK_PANIC, GetInternalTaskProc(INT_TASK_PANIC));
        if (m_Guards[0]->GetEnemyInfo(m_Player->GetIndex()) == nullptr)
            m_Guards[0]->LearnOfJoiningPlayer(m_Player);
        ObjectAccess::Turn(m_Guards[0], 0.0f);
    }
    Task* StartPanic(const utility::VariantTableParams* params = nullptr)
    {
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        testkit::NpcAnimationAccess::FinishAnimations(guard);
        return Start<Task>(guard, m_Decl, params);
    }
    // The serial of the queued animation event of the name (a newer event replaces the older
    // one in the NPC's queue), 0 for none.
    uint64_t EventSerial(const char* name) const
    {
        const Actor* guard = m_Guards[0];
        for (uint32_t i = guard->NumActorEvents(); i-- > 0;)
        {
            const BaseNPC::BaseActorEvent* event = guard->GetActorEvent(i);
            if (event->Id == BaseNPC::EVENT_CUSTOM_ANIMATION_EVENT && event->Param.words[0] == StringToFourCC(name))
                return uint64_t(event->Serial);
        }
        return 0;
    }
    // Whether an animation event of the name is queued.
    int Events(const char* name) const { return EventSerial(name) != 0 ? 1 : 0; }
    bool AnyRunMode() const
    {
        for (uint32_t flag : RUN_MODE_FLAGS)
            if (m_Guards[0]->HasFlag(flag))
                return true;
        return false;
    }
    bool AllRunModes() const
    {
        for (uint32_t flag : RUN_MODE_FLAGS)
            if (!m_Guards[0]->HasFlag(flag))
                return false;
        return true;
    }
    // The player at the distance in the direction of the heading from the guard, facing his own
    // heading, armed or not, the guard's record of him holding the bits.
    void PlacePlayer(float distance, float bearing, float facing, bool armed, uint32_t bits)
    {
        Actor* guard = m_Guards[0];
        ObjectAccess::Place(m_Player, Vector3(-std::sin(bearing) * distance, 0.0f, -std::cos(bearing) * distance));
        ObjectAccess::Turn(m_Player, facing);
        const uint32_t flags = m_Player->GetFlags();
        m_Player->SetFlags(armed ? flags | Player::F_ARMED : flags & ~Player::F_ARMED);
        EnemyInformation* info = guard->GetEnemyInfo(m_Player->GetIndex());
        ASSERT_NE(info, nullptr);
        info->ClearFlags(0xFFFFFFFFu);
        info->SetFlags(bits);
        guard->SetEnemy(m_Player);
    }
    void Remember(uint32_t kind, const Vector3& at)
    {
        BaseMemory::ObjectData data;
        data.m_Id = int32_t(kind) + 1;
        data.m_Positions.PushBack(at);
        ASSERT_NE(m_Guards[0]->GetMemory()->Store(kind, &data, BaseMemory::STORE_SILENT), nullptr);
    }
    // The task running on a path of its own.
    void Run(Task* task)
    {
        task->SetState(Task::STATE_RUN_AWAY, true);
        AnswerRunAway(task, true, Vector3(80.0f, 0.0f, 0.0f));
        IPath* path = new StillPath();
        task->SetPath(path);
        IPath::Release(path);
    }
    // Seconds of steps of 0.1 s.
    void Steps(Task* task, float seconds)
    {
        for (int i = 0; i < int(seconds * 10.0f + 0.5f); ++i)
            ASSERT_TRUE(Step(m_Guards[0], task)) << i;
    }
    TaskDeclaration* m_Decl = nullptr;
};

// Relaxed, the NPC stands; in alarm the open space of a level without waypoints makes him run,
// unless he gave up a surrender less than 3 s ago. An actor who declares no surrender task has
// never finished one: the start goes on without an assertion.
TEST_F(PanicTest, TheStartRunsInAlarmUnlessASurrenderJustEnded)
{
    Actor* guard = m_Guards[0];
    Task* task = StartPanic();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");

    guard->SetAttention(BaseNPC::ATTENTION_ALARM, SOURCE_COMBAT_ACTION);
    ASSERT_EQ(guard->GetAttention(), BaseNPC::ATTENTION_ALARM);
    ASSERT_LT(guard->FindTask("TASK_SURRENDER"), 0);
    task = StartPanic();
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    EXPECT_FALSE(Logged("Assertion failed")) << "no surrender declaration is no fault";

    // The actor declares a surrender: one that finished 1 s ago keeps him standing, one that
    // finished 3.5 s ago no more.
    ITaskSystem* system = guard->GetTaskSystem();
    system->GetDeclarationAt(2)->m_Name.Assign("TASK_SURRENDER");
    // Any task of the surrender's register leaves the entry in the ring of finished tasks.
    TaskDeclaration* surrender = Declare("TASK_SURRENDER", INT_TASK_PANIC, GetInternalTaskProc(INT_TASK_PANIC));
    ASSERT_EQ(guard->FindTask("TASK_SURRENDER"), surrender->m_TaskReg);
    guard->GetTaskSchedule()->Clear();
    IDifficultTask* finished = Start<IDifficultTask>(guard, surrender);
    ASSERT_NE(finished, nullptr);
    finished->TaskOver();
    guard->PostStep();
    ASSERT_NE(guard->GetTaskSchedule()->FindFinished(uint32_t(surrender->m_TaskReg)), nullptr);
    const std::pair<float, int32_t> cases[] = {{1.0f, Task::STATE_IDLE}, {3.5f, Task::STATE_RUN_AWAY}};
    const float finishedAt = GetAITime();
    for (const auto& [since, state] : cases)
    {
        SCOPED_TRACE(since);
        SetAITime(finishedAt + since);
        IBaseTaskData* made = m_Decl->m_CreateTaskProc(guard, m_Decl);
        utility::VariantTableParams none;
        ASSERT_EQ(guard->PushTask(made, &none), made);
        guard->PostStep();
        ASSERT_EQ(static_cast<IBaseTaskData*>(guard->GetCurrentTask()), made);
        EXPECT_EQ(static_cast<Task*>(made)->GetState(), state);
        static_cast<Task*>(made)->TaskOver();
        guard->PostStep();
    }
}

// Each entry into STATE_IDLE draws 20-30 s before running and one of the fear animations (kept
// until a run), and the NPC flinches with "IDLE" events every 4-8 s until 3 s before he runs.
TEST_F(PanicTest, FearAnimationsAndTheirIdleEventsComeByTheDraws)
{
    Actor* guard = m_Guards[0];
    for (uint32_t seed : {1u, 2u, 3u, 7u, 11u, 20u})
    {
        SCOPED_TRACE(seed);
        SeedRand(seed);
        const float runAway = 20.0f + 10.0f * float(Rand()) / 32767.0f;
        const char* expected = float(Rand()) / 32767.0f < 0.3f ? "Custom_Fear1" : "Custom_Fear3";
        const float firstEvent = 4.0f + 4.0f * float(Rand()) / 32767.0f;
        SeedRand(seed);
        Task* task = StartPanic();
        ASSERT_NE(task, nullptr);
        EXPECT_NEAR(task->GetRunAwayTime(), runAway, 1e-4f);
        EXPECT_STREQ(task->GetAnimationName(), expected);
        EXPECT_EQ(LastAnimationCommand(guard), expected);
        EXPECT_NE(task->GetFlags() & Task::F_HAS_ANIMATION, 0u);
        EXPECT_NEAR(task->GetFearTimer().GetLimit(), firstEvent, 1e-4f);
        // The same animation on the next entry, another draw of the time.
        task->SetState(Task::STATE_SURRENDER, true);
        task->SetState(Task::STATE_IDLE, true);
        EXPECT_STREQ(task->GetAnimationName(), expected);
    }

    SeedRand(5);
    Task* task = StartPanic();
    testkit::NpcAnimationAccess::FinishAnimations(guard);
    std::vector<float> times;
    const float until = task->GetRunAwayTime() - 3.0f;
    float t = 0.0f;
    uint64_t seen = 0;
    while (task->GetState() == Task::STATE_IDLE && t < 40.0f)
    {
        ASSERT_TRUE(Step(guard, task));
        t += 0.1f;
        if (EventSerial("IDLE") != seen)
        {
            seen = EventSerial("IDLE");
            times.push_back(t);
        }
    }
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY) << "after " << task->GetRunAwayTime() << " s";
    ASSERT_GE(times.size(), 2u);
    float previous = 0.0f;
    for (float at : times)
    {
        EXPECT_GE(at - previous, 4.0f - 0.15f) << at;
        EXPECT_LE(at - previous, 8.0f + 0.15f) << at;
        EXPECT_LT(at, until + 0.15f);
        previous = at;
    }
    EXPECT_EQ(Events("FEAR"), 0);
}

// The run asks the tactical service for an optimal root point on the field of the run; no point
// or no path is STATE_IDLE again, a path makes him run with the six modes on.
TEST_F(PanicTest, TheRunAwayQueryItsAnswerAndThePath)
{
    Actor* guard = m_Guards[0];
    auto* service = m_Manager->GetComponent<TacticalService>();
    ASSERT_NE(service, nullptr);
    Task* task = StartPanic();
    const uint32_t before = service->GetNumQueries();
    task->SetState(Task::STATE_RUN_AWAY, true);
    ASSERT_EQ(service->GetNumQueries(), before + 1);
    TacticalService::ServiceQuery query;
    ASSERT_TRUE(service->GetQuery(before, query));
    EXPECT_EQ(query.kind, TacticalService::QUERY_OPTIMAL_ROOT_POINT);
    EXPECT_EQ(query.userId, task->GetUid());
    EXPECT_EQ(query.receiver, static_cast<ITargetReceiver*>(guard));
    EXPECT_EQ(query.TacticalState.m_Fields, 0x744021u);
    EXPECT_EQ(query.filterMethodFlags, 1984u);
    EXPECT_EQ(query.filterActor, static_cast<Object*>(guard));
    EXPECT_FLOAT_EQ(query.minDistance, 30.0f);
    EXPECT_FLOAT_EQ(query.maxDistance, 200.0f);
    EXPECT_FLOAT_EQ(query.minRoot, 30.0f);
    EXPECT_FLOAT_EQ(query.maxRoot, 200.0f);
    EXPECT_FALSE(AnyRunMode());

    AnswerRunAway(task, false);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE) << "no point";
    task->SetState(Task::STATE_RUN_AWAY, true);
    AnswerRunAway(task, true, Vector3(80.0f, 0.0f, 0.0f));
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    task->SetPath(nullptr);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE) << "no path";

    Run(task);
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    EXPECT_EQ(guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_MOVE));
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    EXPECT_TRUE(AllRunModes());
    EXPECT_EQ(task->GetFlags() & Task::F_HAS_ANIMATION, 0u) << "a new fear animation after the run";
    // An answer to another state is not the run's.
    task->SetState(Task::STATE_SURRENDER, true);
    AnswerRunAway(task, false);
    EXPECT_EQ(task->GetState(), Task::STATE_SURRENDER);
}

// Leaving the run in any way switches the six run modes off: standing in fear or surrendered
// the NPC does not keep forcing his way through obstacles.
TEST_F(PanicTest, TheRunModesGoOffWhenTheRunEnds)
{
    Actor* guard = m_Guards[0];
    struct Case
    {
        const char* what;
        void (*leave)(Task*);
        int32_t state;
    };
    const Case cases[] = {
        {"the run's end", [](Task* t) { t->OnPathComplete(); }, Task::STATE_IDLE},
        {"a surrender", [](Task* t) { t->SetState(Task::STATE_SURRENDER, true); }, Task::STATE_SURRENDER},
        {"standing again", [](Task* t) { t->SetState(Task::STATE_IDLE, false); }, Task::STATE_IDLE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Task* task = StartPanic();
        Run(task);
        ASSERT_TRUE(AllRunModes());
        c.leave(task);
        EXPECT_EQ(task->GetState(), c.state);
        EXPECT_FALSE(AnyRunMode());
        EXPECT_EQ(guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
    }
    // And the give-back switches them off too.
    Task* task = StartPanic();
    Run(task);
    task->TaskOver();
    guard->PostStep();
    EXPECT_FALSE(AnyRunMode());
}

// The end of a run turns the NPC to the danger on the next entry into STATE_IDLE: towards the
// remembered risk point, or his own facing when that is on his spot; an actor with flag 0x1
// keeps his facing. Without a risk point he turns along the best step the tactical service finds
// round him; with no step to take (no waypoints here) he does not turn. A plain entry does not.
TEST_F(PanicTest, TheEndOfARunTurnsTheNpcToTheDanger)
{
    Actor* guard = m_Guards[0];
    struct Case
    {
        const char* what;
        bool risk;
        Vector3 riskAt;
        bool keepsFacing;
        bool turns;
        float angle;
    };
    const Case cases[] = {
        {"a risk point east", true, {40.0f, 0.0f, 0.0f}, false, true, 1.5f * PI},
        {"a risk point south", true, {0.0f, 3.0f, 25.0f}, false, true, PI},
        {"a risk point on his spot: his facing", true, {0.001f, 0.0f, 0.0f}, false, true, 0.5f * PI},
        {"actor flag 0x1", true, {40.0f, 0.0f, 0.0f}, true, false, 0.0f},
        {"no risk point, no step to take", false, {}, false, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        guard->GetMemory()->Clear();
        if (c.risk)
            Remember(MEMORY_RISK_POINT, c.riskAt);
        ObjectAccess::Turn(guard, 0.5f * PI);
        Task* task = StartPanic();
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING) << "no turn at first";
        testkit::ActorAccess::SetFlag(guard, Task::ACTOR_KEEPS_FACING, c.keepsFacing);
        Run(task);
        task->OnPathComplete();
        ASSERT_EQ(task->GetState(), Task::STATE_IDLE);
        EXPECT_EQ(task->GetFlags() & Task::F_FACE_DANGER, 0u);
        if (c.turns)
        {
            EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
            EXPECT_NEAR(utility::Angle::Difference(guard->GetStatus().fBodyAngle, c.angle), 0.0f, 1e-4f);
        }
        else
            EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
        testkit::ActorAccess::SetFlag(guard, Task::ACTOR_KEEPS_FACING, false);
        // Entering STATE_IDLE again without a run keeps the body standing.
        task->SetState(Task::STATE_IDLE, true);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    }
    testkit::ActorAccess::SetFlag(guard, Task::ACTOR_KEEPS_FACING, false);
}

// Bullets in STATE_IDLE: in the first second they only stop the cooldown, from 1 s on they
// make the NPC flinch ("FEAR", then 3 s deaf to more), after 10 s they make him run.
// Surrendered, a bullet after 2 s makes him run.
TEST_F(PanicTest, BulletsAtOneThreeAndTenSeconds)
{
    struct Case
    {
        float at;
        int fear;
        int32_t state;
    };
    const Case cases[] = {
        {0.5f, 0, Task::STATE_IDLE},  {0.95f, 0, Task::STATE_IDLE},   {1.0f, 0, Task::STATE_IDLE},
        {1.05f, 1, Task::STATE_IDLE}, {3.0f, 1, Task::STATE_IDLE},    {9.95f, 1, Task::STATE_IDLE},
        {10.0f, 1, Task::STATE_IDLE}, {10.05f, 0, Task::STATE_RUN_AWAY},
    };
    const Vector3 hit(5.0f, 0.0f, 5.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.at);
        Task* task = StartPanic();
        const float start = GetAITime();
        SetAITime(start + c.at);
        task->OnBulletEffect(&hit);
        EXPECT_EQ(Events("FEAR"), c.fear);
        EXPECT_EQ(task->GetState(), c.state);
        if (c.state == Task::STATE_IDLE)
        {
            EXPECT_EQ(task->GetFearCooldown().IsActive(), c.fear == 1);
        }
    }

    // A second bullet within 3 s of a flinch does nothing; after them the next one flinches.
    Task* task = StartPanic();
    const float start = GetAITime();
    SetAITime(start + 2.0f);
    task->OnBulletEffect(&hit);
    const uint64_t first = EventSerial("FEAR");
    ASSERT_NE(first, 0u);
    SetAITime(start + 4.5f);
    task->OnBulletEffect(&hit);
    EXPECT_EQ(EventSerial("FEAR"), first) << "within the cooldown";
    SetAITime(start + 5.1f);
    task->OnBulletEffect(&hit);
    EXPECT_NE(EventSerial("FEAR"), first);

    // Surrendered: not in the first 2 s, then he runs.
    task = StartPanic();
    task->SetState(Task::STATE_SURRENDER, true);
    const float surrendered = GetAITime();
    SetAITime(surrendered + 1.5f);
    task->OnBulletEffect(&hit);
    EXPECT_EQ(task->GetState(), Task::STATE_SURRENDER);
    SetAITime(surrendered + 2.1f);
    task->OnBulletEffect(&hit);
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);

    // "Use run away" false keeps him from running on his own, not from a bullet's run.
    const utility::VariantTableParams stay = Params({{"Use run away", utility::Variant::MakeBool(false)}});
    task = StartPanic(&stay);
    EXPECT_EQ(task->GetFlags() & Task::F_USE_RUN_AWAY, 0u);
    EXPECT_EQ(task->SelectNextState(Task::STATE_IDLE, 29.0f), Task::STATE_IDLE);
    SetAITime(GetAITime() + 10.5f);
    task->OnBulletEffect(&hit);
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    const utility::VariantTableParams other = Params({{"Use run away", utility::Variant::MakeInt(0)}});
    task = StartPanic(&other);
    EXPECT_NE(task->GetFlags() & Task::F_USE_RUN_AWAY, 0u) << "only a bool false clears it";
}

// The NPC surrenders after 2.5 s of standing, only while the armed player who sees him stands
// within 50 and the two face each other within 45 degrees.
TEST_F(PanicTest, TheSurrenderComesAfterTwoAndAHalfSecondsAimedAtWithin45DegreesAt50)
{
    const float d45 = 0.25f * PI;
    const uint32_t sees = EnemyInformation::F_SEE;
    struct Case
    {
        const char* what;
        float distance;
        float bearing; // where the player stands, seen from the guard facing heading 0
        float facing;  // where the player looks
        bool armed;
        uint32_t bits;
        bool aims;
    };
    const Case cases[] = {
        {"face to face at 50", 50.0f, 0.0f, PI, true, sees, true},
        {"beyond 50", 50.5f, 0.0f, PI, true, sees, false},
        {"the NPC turned 44 degrees away", 30.0f, d45 - 0.02f, PI + d45 - 0.02f, true, sees, true},
        {"the NPC turned 46 degrees away", 30.0f, d45 + 0.02f, PI + d45 + 0.02f, true, sees, false},
        {"the player looks 44 degrees past", 30.0f, 0.0f, PI + d45 - 0.02f, true, sees, true},
        {"the player looks 46 degrees past", 30.0f, 0.0f, PI - d45 - 0.02f, true, sees, false},
        {"unarmed", 30.0f, 0.0f, PI, false, sees, false},
        {"not seen", 30.0f, 0.0f, PI, true, EnemyInformation::F_KNOW_POSITION, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Task* task = StartPanic();
        PlacePlayer(c.distance, c.bearing, c.facing, c.armed, c.bits);
        EXPECT_EQ(task->PlayerAimsAtNpc(), c.aims);
        EXPECT_EQ(task->SelectNextState(Task::STATE_IDLE, 2.5f), Task::STATE_IDLE) << "not before 2.5 s";
        EXPECT_EQ(task->SelectNextState(Task::STATE_IDLE, 2.6f),
                  c.aims ? int32_t(Task::STATE_SURRENDER) : int32_t(Task::STATE_IDLE));
    }

    // Through the thinks: standing 2.5 s, then the surrender with the fear animation and "SURD".
    Actor* guard = m_Guards[0];
    Task* task = StartPanic();
    PlacePlayer(40.0f, 0.0f, PI, true, sees | EnemyInformation::F_KNOW_POSITION);
    const std::string fear = task->GetAnimationName();
    Steps(task, 2.4f);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
    testkit::NpcAnimationAccess::FinishAnimations(guard);
    Steps(task, 0.4f);
    ASSERT_EQ(task->GetState(), Task::STATE_SURRENDER);
    EXPECT_EQ(LastAnimationCommand(guard), fear + ":event=SURD");
    EXPECT_EQ(task->GetPlayer(), static_cast<Object*>(m_Player));
    EXPECT_FALSE(task->CheckPlayerChange(m_Player, m_Player));
    // He stays while aimed at; 4 s after the weapon is lowered he stands in fear again.
    Steps(task, 5.0f);
    EXPECT_EQ(task->GetState(), Task::STATE_SURRENDER);
    m_Player->SetFlags(m_Player->GetFlags() & ~Player::F_ARMED);
    Steps(task, 3.8f);
    EXPECT_EQ(task->GetState(), Task::STATE_SURRENDER);
    Steps(task, 0.6f);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
    EXPECT_TRUE(task->CheckPlayerChange(m_Player, m_Player));
}

// Surrendered, the player's distance decides: beyond 50 he stands up, within 30 he stays,
// between he stays only while he knows where the player is; without a player he stands up.
TEST_F(PanicTest, TheSurrenderHoldsByThePlayersDistanceAndWhatTheNpcKnows)
{
    struct Case
    {
        float distance;
        uint32_t bits;
        int32_t state;
    };
    const Case cases[] = {
        {25.0f, 0, Task::STATE_SURRENDER},
        {30.0f, 0, Task::STATE_SURRENDER},
        {40.0f, EnemyInformation::F_KNOW_POSITION, Task::STATE_SURRENDER},
        {40.0f, EnemyInformation::F_SEE, Task::STATE_IDLE},
        {50.0f, EnemyInformation::F_KNOW_POSITION, Task::STATE_SURRENDER},
        {50.5f, EnemyInformation::F_KNOW_POSITION, Task::STATE_IDLE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        Task* task = StartPanic();
        PlacePlayer(20.0f, 0.0f, PI, true, EnemyInformation::F_SEE);
        task->SetState(Task::STATE_SURRENDER, true);
        ASSERT_EQ(task->GetPlayer(), static_cast<Object*>(m_Player));
        PlacePlayer(c.distance, 0.0f, PI, true, c.bits);
        EXPECT_EQ(task->SelectNextState(Task::STATE_SURRENDER, 1.0f), c.state);
    }
    // The player leaving the AI is forgotten, and the NPC stands in fear again.
    Task* task = StartPanic();
    PlacePlayer(20.0f, 0.0f, PI, true, EnemyInformation::F_SEE);
    task->SetState(Task::STATE_SURRENDER, true);
    task->OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, m_Player),
                  utility::Variant());
    EXPECT_EQ(task->GetPlayer(), nullptr);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
    EXPECT_EQ(task->SelectNextState(Task::STATE_SURRENDER, 1.0f), Task::STATE_IDLE);
}

// Combat sounds: standing over 10 s, a near one with a free line makes him run, otherwise it
// makes him flinch after his first second; running over 2 s, one stops him unless he was hurt
// under 10 s ago. Other sounds are not heard. A reported danger after 2 s in a state and a body
// that fell under 5 s ago make him run.
TEST_F(PanicTest, CombatSoundsReportedDangerAndFreshBodiesMakeHimRun)
{
    auto* types = m_Manager->GetComponent<SoundTypeManager>();
    ASSERT_NE(types, nullptr);
    ASSERT_TRUE(types->HasDescription(SoundTypeManager::SOUND_HIT));
    ASSERT_TRUE(types->HasDescription(SoundTypeManager::SOUND_WHISTLE));
    struct Case
    {
        const char* what;
        int32_t state;
        float at;
        uint32_t kind;
        float distance;
        bool hurt;
        int32_t after;
        bool fear;
    };
    const Case cases[] = {
        {"near, after 10 s", Task::STATE_IDLE, 10.5f, SoundTypeManager::SOUND_HIT, 10.0f, false, Task::STATE_RUN_AWAY,
         false},
        {"far, after 10 s", Task::STATE_IDLE, 10.5f, SoundTypeManager::SOUND_HIT, 80.0f, false, Task::STATE_IDLE, true},
        {"near, after 1.5 s", Task::STATE_IDLE, 1.5f, SoundTypeManager::SOUND_HIT, 10.0f, false, Task::STATE_IDLE, true},
        {"near, in the first second", Task::STATE_IDLE, 0.5f, SoundTypeManager::SOUND_HIT, 10.0f, false,
         Task::STATE_IDLE, false},
        {"not a combat sound", Task::STATE_IDLE, 10.5f, SoundTypeManager::SOUND_WHISTLE, 10.0f, false,
         Task::STATE_IDLE, false},
        {"running over 2 s", Task::STATE_RUN_AWAY, 2.5f, SoundTypeManager::SOUND_HIT, 10.0f, false, Task::STATE_IDLE,
         false},
        {"running under 2 s", Task::STATE_RUN_AWAY, 1.5f, SoundTypeManager::SOUND_HIT, 10.0f, false,
         Task::STATE_RUN_AWAY, false},
        {"running, hurt just now", Task::STATE_RUN_AWAY, 2.5f, SoundTypeManager::SOUND_HIT, 10.0f, true,
         Task::STATE_RUN_AWAY, false},
        {"surrendered over 2 s", Task::STATE_SURRENDER, 2.5f, SoundTypeManager::SOUND_HIT, 10.0f, false,
         Task::STATE_SURRENDER, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Guards[0]->GetMemory()->Clear();
        Task* task = StartPanic();
        if (c.state != Task::STATE_IDLE)
            task->SetState(c.state, true);
        const float start = GetAITime();
        SetAITime(start + c.at);
        if (c.hurt)
            Remember(MEMORY_DAMAGE, Vector3(1.0f, 0.0f, 1.0f));
        SoundEvent sound;
        sound.position = Vector3(c.distance, 0.0f, 0.0f);
        sound.distance = c.distance;
        sound.soundType = c.kind;
        task->OnHeirSound(&sound);
        EXPECT_EQ(task->GetState(), c.after);
        EXPECT_EQ(Events("FEAR"), c.fear ? 1 : 0);
    }

    // A reported danger: not in the first 2 s of a state, not while running.
    Task* task = StartPanic();
    float start = GetAITime();
    SetAITime(start + 1.5f);
    task->OnDangerDirection(0);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
    SetAITime(start + 2.5f);
    task->OnDangerDirection(0);
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    SetAITime(GetAITime() + 3.0f);
    task->OnDangerDirection(0);
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    EXPECT_NEAR(task->GetStateTimer().GetTime(), 3.0f, 1e-3f) << "the run goes on";

    // A body: fresh makes him run, from standing or surrendered; older than 5 s or without its
    // record it does not.
    Actor* body = m_Guards[1];
    DeadBodyInfo record(nullptr);
    struct BodyCase
    {
        const char* what;
        bool hasRecord;
        float fellAgo;
        int32_t state;
        int32_t after;
    };
    const BodyCase bodies[] = {
        {"fell 4 s ago", true, 4.0f, Task::STATE_IDLE, Task::STATE_RUN_AWAY},
        {"fell 4 s ago, surrendered", true, 4.0f, Task::STATE_SURRENDER, Task::STATE_RUN_AWAY},
        {"fell 6 s ago", true, 6.0f, Task::STATE_IDLE, Task::STATE_IDLE},
        {"no record", false, 0.0f, Task::STATE_IDLE, Task::STATE_IDLE},
    };
    for (const BodyCase& c : bodies)
    {
        SCOPED_TRACE(c.what);
        task = StartPanic();
        if (c.state != Task::STATE_IDLE)
            task->SetState(c.state, true);
        record.timer.Start();
        SetAITime(GetAITime() + c.fellAgo);
        body->SetDeadBodyObject(c.hasRecord ? &record : nullptr);
        task->OnSeeBody(body);
        body->SetDeadBodyObject(nullptr);
        EXPECT_EQ(task->GetState(), c.after);
    }
}

TEST_F(PanicTest, TheRecordLoadsBackEqualAndRefusesAStateItDoesNotHave)
{
    Actor* guard = m_Guards[0];
    Task* task = StartPanic();
    PlacePlayer(20.0f, 0.0f, PI, true, EnemyInformation::F_SEE);
    SetAITime(GetAITime() + 1.5f);
    task->OnBulletEffect(nullptr);
    task->SetState(Task::STATE_SURRENDER, true);
    Step(guard, task);
    ASSERT_EQ(task->GetState(), Task::STATE_SURRENDER);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    const std::vector<uint8_t> schedule = ScheduleRecord(guard);
    ::Vesk::test::WriteFuzzSeed("ai_panic_records", "01-surrendered", schedule);
    // The guard's schedule with the task loads back through a factory of the declaration.
    {
        struct Factory : ITaskFactory
        {
            Actor* guard;
            TaskDeclaration* panic;
            IBaseTaskData* CreateTask(int32_t reg) override
            {
                return reg == panic->m_TaskReg ? NewTaskPanic(guard, panic) : nullptr;
            }
            const char* GetTaskName(int32_t reg) override { return reg == panic->m_TaskReg ? "TASK_PANIC" : ""; }
            int32_t GetTaskReg(const char* name) override
            {
                return std::string(name) == "TASK_PANIC" ? panic->m_TaskReg : -1;
            }
        } factory;
        factory.guard = guard;
        factory.panic = m_Decl;
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        TaskScheduleImpl loaded;
        test::MemoryLoad load(schedule);
        utility::Timer::ResetConnectedTimers();
        EXPECT_TRUE(loaded.Load(&load, m_Manager.get(), &factory));
        utility::Timer::SyncConnectedTimers();
        EXPECT_EQ(loaded.GetNumTasks() + loaded.GetNumNewTasks(), 1u);
        loaded.Clear();
    }

    auto LoadFrom = [&](const std::vector<uint8_t>& bytes, Task** out) -> bool
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        *out = static_cast<Task*>(NewTaskPanic(guard, m_Decl));
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = (*out)->Load(&load);
        utility::Timer::SyncConnectedTimers();
        return ok;
    };
    Task* fresh = nullptr;
    // After the state task's layer the items come in their kinds, the player surrendered to as a
    // player reference.
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        Task* reader = static_cast<Task*>(NewTaskPanic(guard, m_Decl));
        test::MemoryLoad own(save.bytes);
        utility::Timer::ResetConnectedTimers();
        EXPECT_TRUE(reader->StateTask::Load(&own));
        utility::SerializerEx pass(m_Manager.get());
        EXPECT_TRUE(pass.Begin(&own, nullptr, 0x1000, 0));
        float runAway = 0.0f;
        uint32_t flags = 0;
        utility::LimitedTimer fear;
        utility::LimitedTimer cooldown;
        utility::Timer aim;
        Player* player = nullptr;
        utility::PlayerRef playerItem{&player};
        BufString<32, 0> name;
        pass.Load(runAway);
        pass.Load(flags);
        pass.Load(fear);
        pass.Load(cooldown);
        pass.Load(aim);
        pass.Load(playerItem);
        pass.Load(name);
        utility::Timer::SyncConnectedTimers();
        EXPECT_FALSE(pass.HasError());
        EXPECT_TRUE(own.IsChunkEnd());
        EXPECT_EQ(player, m_Player);
        reader->DeleteThis();
    }
    ASSERT_TRUE(LoadFrom(save.bytes, &fresh));
    EXPECT_EQ(fresh->GetState(), Task::STATE_SURRENDER);
    EXPECT_FLOAT_EQ(fresh->GetRunAwayTime(), task->GetRunAwayTime());
    EXPECT_EQ(fresh->GetFlags(), task->GetFlags());
    EXPECT_STREQ(fresh->GetAnimationName(), task->GetAnimationName());
    EXPECT_EQ(fresh->GetPlayer(), static_cast<Object*>(m_Player));
    EXPECT_EQ(fresh->GetFearCooldown().IsActive(), task->GetFearCooldown().IsActive());
    EXPECT_FLOAT_EQ(fresh->GetFearTimer().GetLimit(), task->GetFearTimer().GetLimit());
    EXPECT_EQ(fresh->GetAimTimer().IsActive(), task->GetAimTimer().IsActive());
    test::SerialSave again;
    ASSERT_TRUE(fresh->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    fresh->DeleteThis();

    // A state above STATE_SURRENDER is a broken record.
    Task* beyond = static_cast<Task*>(NewTaskPanic(guard, m_Decl));
    beyond->SetState(Task::STATE_SURRENDER + 1, true);
    test::SerialSave broken;
    ASSERT_TRUE(beyond->Save(&broken));
    beyond->DeleteThis();
    EXPECT_FALSE(LoadFrom(broken.bytes, &fresh));
    fresh->DeleteThis();
    // A record cut short is refused.
    std::vector<uint8_t> cut(save.bytes.begin(), save.bytes.end() - 6);
    EXPECT_FALSE(LoadFrom(cut, &fresh));
    fresh->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai
