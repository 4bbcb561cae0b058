// The protective manoeuvre on a guard of a started level AI: the threat read from memory (a
// damage point over a danger point, a danger point only with its three positions), the run away,
// cover facing the danger or standing, the afraid animation or kneeling, the end 5 s after the
// last damage or bullet memory, the memories emptied at the stop, and the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskProtectiveManouver.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "AI/tests/AI_RunAwayFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::LastAnimationCommand;
using testkit::AnswerRunAway;
using testkit::StillPath;
using Task = TaskProtectiveManouver;

class ProtectiveTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        m_Decl = Declare("TASK_PROTECTIVE", INT_TASK_PROTECTIVE_MANOEUVRE,
                         GetInternalTaskProc(INT_TASK_PROTECTIVE_MANOEUVRE));
        m_AfraidDecl = Declare("TASK_PROTECTIVE_AFRAID", INT_TASK_PROTECTIVE_MANOEUVRE,
                               GetInternalTaskProc(INT_TASK_PROTECTIVE_MANOEUVRE),
                               {{"AfraidAnimationName", "Afraid_Cower"}});
        m_EmptyDecl = Declare("TASK_PROTECTIVE_EMPTY", INT_TASK_PROTECTIVE_MANOEUVRE,
                              GetInternalTaskProc(INT_TASK_PROTECTIVE_MANOEUVRE), {{"AfraidAnimationName", ""}});
    }
    void Remember(uint32_t kind, std::vector<Vector3> positions)
    {
        BaseMemory::ObjectData data;
        data.m_Id = int32_t(kind) + 1;
        for (const Vector3& p : positions)
            data.m_Positions.PushBack(p);
        // Silently: the actor's own reactions to the record are not what these tests look at
        // (and a record of the wrong shape, as a broken save brings one, is refused there).
        ASSERT_NE(m_Guards[0]->GetMemory()->Store(kind, &data, BaseMemory::STORE_SILENT), nullptr);
    }
    bool Remembers(uint32_t kind) const
    {
        const BaseMemory* memory = m_Guards[0]->GetMemory();
        return memory->GetBest(memory->GetMemoryManager()->GetGameRegister(kind)) != nullptr;
    }
    void Forget(uint32_t kind)
    {
        BaseMemory* memory = m_Guards[0]->GetMemory();
        const BaseMemory::ObjectQuery all;
        memory->Remove(memory->GetMemoryManager()->GetGameRegister(kind), &all);
    }
    TaskDeclaration* m_Decl = nullptr;
    TaskDeclaration* m_AfraidDecl = nullptr;
    TaskDeclaration* m_EmptyDecl = nullptr;
};

TEST_F(ProtectiveTest, TheThreatPointComesFromDamageBeforeADangerPointOfThreePositions)
{
    const Vector3 hit(10.0f, 0.0f, 0.0f), from(-40.0f, 0.0f, 5.0f);
    struct Case
    {
        const char* what;
        std::vector<Vector3> damage;  // empty: none remembered
        std::vector<Vector3> danger;  // empty: none remembered
        bool bullet;
        uint32_t flags;
        bool valid;
        Vector3 point;
    };
    const Case cases[] = {
        {"nothing remembered", {}, {}, false, 0, false, {}},
        {"a danger point names its source third", {}, {{1, 0, 1}, {2, 0, 2}, from}, false, 0, true, from},
        {"a danger point of two positions says nothing", {}, {{1, 0, 1}, from}, false, 0, false, {}},
        {"a danger point of one position says nothing", {}, {from}, false, 0, false, {}},
        {"damage wins over the danger point", {hit}, {{1, 0, 1}, {2, 0, 2}, from}, false, Task::THREAT_DAMAGE, true, hit},
        {"damage of three positions: the first", {hit, from, from}, {}, true,
         Task::THREAT_DAMAGE | Task::THREAT_BULLET_EFFECT, true, hit},
        {"a bullet alone gives no point", {}, {}, true, Task::THREAT_BULLET_EFFECT, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Guards[0]->GetTaskSchedule()->Clear();
        m_Guards[0]->GetMemory()->Clear();
        if (!c.damage.empty())
            Remember(MEMORY_DAMAGE, c.damage);
        if (!c.danger.empty())
            Remember(MEMORY_DANGER_POINT, c.danger);
        if (c.bullet)
            Remember(MEMORY_BULLET_EFFECT, {Vector3(3.0f, 0.0f, 3.0f)});
        Task* task = Start<Task>(m_Guards[0], m_Decl);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
        EXPECT_EQ(task->GetThreatFlags(), c.flags);
        EXPECT_EQ(task->GetThreatPoint().valid, c.valid);
        if (c.valid)
        {
            EXPECT_FLOAT_EQ(task->GetThreatPoint().point.x, c.point.x);
            EXPECT_FLOAT_EQ(task->GetThreatPoint().point.z, c.point.z);
        }
    }
}

TEST_F(ProtectiveTest, CoverFacesTheThreatOrStandsAndTheAfraidStateKneelsWithoutAnAnimation)
{
    Actor* guard = m_Guards[0];
    // Cover with a threat to the east: the body turns to it, the head watches the enemy.
    Remember(MEMORY_DAMAGE, {Vector3(10.0f, 0.0f, 0.0f)});
    Task* task = Start<Task>(guard, m_Decl);
    task->SetState(Task::STATE_USE_COVER, true);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
    EXPECT_NEAR(guard->GetStatus().fBodyAngle, utility::Angle(Vector3(1.0f, 0.0f, 0.0f)).Get(), 1e-4f);
    // A threat a hair's breadth to the east still lies to the east: the distance counts as 1e-6.
    guard->GetTaskSchedule()->Clear();
    guard->GetMemory()->Clear();
    ASSERT_EQ(guard->GetPositionRef().x, 0.0f);
    Remember(MEMORY_DAMAGE, {guard->GetPositionRef() + Vector3(5e-7f, 0.0f, 0.0f)});
    task = Start<Task>(guard, m_Decl);
    task->SetState(Task::STATE_USE_COVER, true);
    EXPECT_NEAR(guard->GetStatus().fBodyAngle, utility::Angle(Vector3(1.0f, 0.0f, 0.0f)).Get(), 1e-4f);
    // Without a threat point: standing, no turn.
    guard->GetTaskSchedule()->Clear();
    guard->GetMemory()->Clear();
    task = Start<Task>(guard, m_Decl);
    ASSERT_FALSE(task->GetThreatPoint().valid);
    task->SetState(Task::STATE_USE_COVER, true);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_DEFAULT);

    // The afraid state: the declared animation, or kneeling when it is absent or empty.
    struct Case
    {
        const char* what;
        TaskDeclaration* declaration;
        const char* command;
        uint32_t stand;
    };
    const Case cases[] = {
        {"an afraid animation", m_AfraidDecl, "Afraid_Cower", BaseNPC::STAND_POLICY_NORMAL},
        {"an empty name", m_EmptyDecl, "", BaseNPC::STAND_POLICY_KNEEL},
        {"no name", m_Decl, "", BaseNPC::STAND_POLICY_KNEEL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        guard->GetTaskSchedule()->Clear();
        testkit::NpcAnimationAccess::FinishAnimations(guard);
        task = Start<Task>(guard, c.declaration);
        AnswerRunAway(task, false);
        ASSERT_EQ(task->GetState(), Task::STATE_AFRAID) << "no run-away point";
        EXPECT_EQ(LastAnimationCommand(guard), c.command);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::STAND_POLICY), c.stand);
        EXPECT_EQ(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_IDLE);
    }
}

TEST_F(ProtectiveTest, TheRunGoesToCoverAndAMissingPathOrPointToTheAfraidState)
{
    Actor* guard = m_Guards[0];
    Task* task = Start<Task>(guard, m_Decl);
    // A point was found: the task asks for a path; none comes: afraid.
    AnswerRunAway(task, true, Vector3(80.0f, 0.0f, 0.0f));
    EXPECT_EQ(task->GetState(), Task::STATE_RUN_AWAY);
    task->SetPath(nullptr);
    EXPECT_EQ(task->GetState(), Task::STATE_AFRAID);
    // With a path the guard runs with the run's modes, raises his attention after 3 s and takes
    // cover at the end.
    task->SetState(Task::STATE_RUN_AWAY, true);
    IPath* path = new StillPath();
    task->SetPath(path);
    IPath::Release(path);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
    EXPECT_EQ(guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_MOVE));
    for (int i = 0; i < 31; ++i)
        Step(guard, task);
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
    task->OnPathComplete();
    EXPECT_EQ(task->GetState(), Task::STATE_USE_COVER);
    // A door in the way means cover in any state.
    task->SetState(Task::STATE_AFRAID, true);
    task->OnDoorBlocked(nullptr);
    EXPECT_EQ(task->GetState(), Task::STATE_USE_COVER);
}

// The states per step of 0.1 s: the damage memory holds the guard in cover long past 5 s, a
// bullet memory after it too; with neither the task is over at the next think, and the stop
// empties both memories.
TEST_F(ProtectiveTest, CoverLastsWhileDamageOrBulletsAreRememberedAndTheStopEmptiesThem)
{
    Actor* guard = m_Guards[0];
    Remember(MEMORY_DAMAGE, {Vector3(10.0f, 0.0f, 0.0f)});
    Task* task = Start<Task>(guard, m_Decl);
    task->SetState(Task::STATE_USE_COVER, true);
    std::map<int, std::string> seen;
    for (int i = 1; i <= 120; ++i)
    {
        if (i == 80)
        {
            Forget(MEMORY_DAMAGE);
            Remember(MEMORY_BULLET_EFFECT, {Vector3(1.0f, 0.0f, 1.0f)});
        }
        if (i == 100)
            Forget(MEMORY_BULLET_EFFECT);
        const bool running = Step(guard, task);
        seen[i] = running ? task->GetCurrentStateName() : "END";
        if (!running)
            break;
    }
    const std::pair<int, const char*> golden[] = {{1, "STATE_USE_COVER"},  {49, "STATE_USE_COVER"},
                                                  {51, "STATE_USE_COVER"}, {79, "STATE_USE_COVER"},
                                                  {80, "STATE_USE_COVER"}, {99, "STATE_USE_COVER"},
                                                  {100, "END"}};
    for (const auto& [i, name] : golden)
    {
        EXPECT_EQ(seen[i], name) << "step " << i;
    }
    EXPECT_EQ(Result(guard, m_Decl), 0);
    EXPECT_FALSE(Remembers(MEMORY_DAMAGE));
    EXPECT_FALSE(Remembers(MEMORY_BULLET_EFFECT));

    // Within its first 5 s the afraid state is kept even without any memory.
    task = Start<Task>(guard, m_Decl);
    task->SetState(Task::STATE_AFRAID, true);
    for (int i = 0; i < 45; ++i)
        ASSERT_TRUE(Step(guard, task)) << i;
}

TEST_F(ProtectiveTest, TheRecordLoadsBackEqualAndRefusesABrokenPoint)
{
    Actor* guard = m_Guards[0];
    Remember(MEMORY_DAMAGE, {Vector3(10.0f, 2.0f, -3.0f)});
    Remember(MEMORY_BULLET_EFFECT, {Vector3(1.0f, 0.0f, 1.0f)});
    Task* task = Start<Task>(guard, m_Decl);
    Step(guard, task);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_defence_records", "01-protective", ScheduleRecord(guard));

    auto LoadFrom = [&](const std::vector<uint8_t>& bytes, Task** out) -> bool
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        *out = static_cast<Task*>(NewTaskProtectiveManouver(guard, m_Decl));
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = (*out)->Load(&load);
        utility::Timer::SyncConnectedTimers();
        return ok;
    };
    Task* fresh = nullptr;
    ASSERT_TRUE(LoadFrom(save.bytes, &fresh));
    EXPECT_EQ(fresh->GetThreatFlags(), uint32_t(Task::THREAT_DAMAGE | Task::THREAT_BULLET_EFFECT));
    ASSERT_TRUE(fresh->GetThreatPoint().valid);
    EXPECT_FLOAT_EQ(fresh->GetThreatPoint().point.y, 2.0f);
    EXPECT_FLOAT_EQ(fresh->GetThreatPoint().point.z, -3.0f);
    EXPECT_EQ(fresh->GetState(), Task::STATE_RUN_AWAY);
    test::SerialSave again;
    ASSERT_TRUE(fresh->Save(&again));
    EXPECT_EQ(again.bytes, save.bytes);
    fresh->DeleteThis();
    // A valid point that is not a number is refused.
    std::vector<uint8_t> broken = save.bytes;
    const float xyz[3] = {10.0f, 2.0f, -3.0f};
    const auto* pattern = reinterpret_cast<const uint8_t*>(xyz);
    const auto at = std::find_end(broken.begin(), broken.end(), pattern, pattern + 12);
    ASSERT_NE(at, broken.end());
    const float nan = std::nanf("");
    std::memcpy(&*at, &nan, 4);
    EXPECT_FALSE(LoadFrom(broken, &fresh));
    fresh->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai
