// The hit-defend task on a guard of a started level AI: the defence animation by the player's
// side, the cry after it or on the 'BCRY' event (once), the end when no animation plays, and the
// record.
#include <gtest/gtest.h>

#include "AI/manager/AI_Player.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskHitDefend.h"
#include "AI/tests/AI_ReactionTaskFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::LastAnimationCommand;
using testkit::NpcAnimationAccess;
using utility::Variant;

struct PlayerAccess : Player
{
    // Naming the protected member through the derived class passes the access check, and the
    // resulting member pointer still applies to a plain Player. No PlayerAccess object is ever
    // made.
    static void Place(Player* player, const Vector3& at) { player->*(&PlayerAccess::m_Position) = at; }
};

class HitDefendTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        // The base goes first: the guards, the player and the declaring of tasks used below all
        // come from it.
        ReactionTaskTest::SetUp();
        m_Decl = Declare("TASK_HIT_DEFEND", INT_TASK_HIT_DEFEND, GetInternalTaskProc(INT_TASK_HIT_DEFEND));
        // The player is the guard's enemy in every test here, so moving m_Player moves the enemy.
        m_Guards[0]->SetEnemy(m_Player);
    }
    // Starts the task on the first guard with the given named parameters. An empty map is valid
    // and leaves the punch and the cry option unset.
    TaskHitDefend* StartDefence(const std::map<std::string, Variant>& values)
    {
        // The table is a named local because Start takes its address; it lives until this function
        // returns.
        const utility::VariantTableParams params = Params(values);
        return Start<TaskHitDefend>(m_Guards[0], m_Decl, &params);
    }
    // Set anew in SetUp for each test. The same declaration starts the task, looks up its result
    // and builds the tasks that are loaded from a record.
    TaskDeclaration* m_Decl = nullptr;
};

TEST_F(HitDefendTest, TheDefenceAnimationFollowsThePlayersSideAndBesideIsBehind)
{
    // The guard at the origin faces -z.
    struct Case
    {
        const char* what;
        Vector3 player;
        Variant punch;
        const char* command;
    };
    // The side turns on the sign along the facing axis, not on a cone: at x = 10, z = -0.01 still
    // counts as in front, while z = 0 already takes the BACK animation. The punch is taken from an
    // int or a DWORD; a float 4.0 is not converted to 4 but gives 0.
    const Case cases[] = {
        {"in front", {0.0f, 0.0f, -10.0f}, Variant::MakeInt(2), "ANIMATION_BOX_HITDEFEND : animId = 2"},
        {"just in front", {10.0f, 0.0f, -0.01f}, Variant::MakeDWORD(5), "ANIMATION_BOX_HITDEFEND : animId = 5"},
        {"behind", {0.0f, 0.0f, 10.0f}, Variant::MakeInt(2), "ANIMATION_BOX_HITDEFEND_BACK : animId = 2"},
        {"exactly beside", {10.0f, 0.0f, 0.0f}, Variant::MakeInt(3), "ANIMATION_BOX_HITDEFEND_BACK : animId = 3"},
        {"a punch of another type is 0", {0.0f, 0.0f, -10.0f}, Variant::MakeFloat(4.0f),
         "ANIMATION_BOX_HITDEFEND : animId = 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one guard, so the previous task and its animation are removed first;
        // otherwise the next start would meet a guard still busy.
        m_Guards[0]->GetTaskSchedule()->Clear();
        NpcAnimationAccess::FinishAnimations(m_Guards[0]);
        // The player must stand in place before the start, because the animation is checked right
        // after it with no step between.
        PlayerAccess::Place(m_Player, c.player);
        TaskHitDefend* task = StartDefence({{"HitCurrentPunch", c.punch}});
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetState(), TaskHitDefend::STATE_HIT_DEFEND);
        EXPECT_EQ(LastAnimationCommand(m_Guards[0]), c.command);
        EXPECT_TRUE(m_Guards[0]->IsWaiting());
        EXPECT_EQ(m_Guards[0]->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_NEUTRAL) << "no weapon in use";
    }
}

// The states after each step of 0.1 s, with the animations ending where the character would end
// them.
TEST_F(HitDefendTest, TheCryFollowsTheDefenceAndTheTaskEndsWhenNoAnimationPlays)
{
    struct Case
    {
        const char* what;
        bool useCry;
        testkit::Transcript expected;
    };
    const Case cases[] = {
        {"with the cry",
         true,
         {{0.1f, "STATE_HIT_DEFEND"},
          {0.2f, "STATE_HIT_DEFEND"},
          {0.3f, "STATE_CRY"}, // the defence is over: the cry plays
          {0.4f, "END"}}},     // the cry is over and the state older than 0.1 s
        {"without the cry",
         false,
         {{0.1f, "STATE_HIT_DEFEND"}, {0.2f, "STATE_HIT_DEFEND"}, {0.3f, "END"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        NpcAnimationAccess::FinishAnimations(guard);
        TaskHitDefend* task = StartDefence({{"UseCry", Variant::MakeBool(c.useCry)}});
        ASSERT_NE(task, nullptr);
        testkit::Transcript seen;
        float t = 0.0f;
        for (int i = 0; i < int(c.expected.size()); ++i)
        {
            // The time is summed here and not read from the AI clock, so the float sum is compared
            // with a small tolerance below.
            t += 0.1f;
            if (i == 2)
            {
                // The character reports the defence animation over.
                NpcAnimationAccess::FinishAnimations(guard);
                // The first value is the id of the task's request, the second is left empty.
                const Variant over[2] = {Variant::MakeDWORD(task->GetUid()), Variant()};
                task->OnMessage(TASK_MSG_CUSTOM_ANIMATION_OVER, over);
            }
            // Only the case with the cry gets this far, as the other expects three steps. The cry
            // command was given in the step before, and ending its animation now lets this step
            // end the task.
            if (i == 3)
            {
                EXPECT_EQ(LastAnimationCommand(guard), "ANIMATION_BOX_CRY");
                NpcAnimationAccess::FinishAnimations(guard);
            }
            const bool running = Step(guard, task);
            // The state name is asked for only while the task runs; after the end the pointer is
            // not followed.
            seen.push_back({t, running ? task->GetCurrentStateName() : "END"});
            if (!running)
                break;
        }
        // Equal sizes are required first, since the loop below indexes both lists together.
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_NEAR(seen[i].first, c.expected[i].first, 1e-4f);
            EXPECT_EQ(seen[i].second, c.expected[i].second) << "step " << i;
        }
        EXPECT_EQ(Result(guard, m_Decl), 0);
        EXPECT_FALSE(guard->IsWaiting()) << "the wait ends with the task";
    }

    // With no animation at all the task still keeps its state for more than 0.1 s.
    Actor* guard = m_Guards[0];
    TaskHitDefend* task = StartDefence({});
    task->SetState(TaskHitDefend::STATE_CRY, true);
    // Finished after the state is entered, because entering it starts the cry animation.
    NpcAnimationAccess::FinishAnimations(guard);
    // The state's age after the three steps is 0.05, 0.09 and 0.12 s, so only the third passes 0.1
    // s.
    EXPECT_TRUE(Step(guard, task, 0.05f));
    EXPECT_TRUE(Step(guard, task, 0.04f));
    EXPECT_FALSE(Step(guard, task, 0.03f));
}

TEST_F(HitDefendTest, TheCryEventIsAnsweredOnceAndOnlyWithTheCryOption)
{
    Actor* guard = m_Guards[0];
    TaskHitDefend* task = StartDefence({{"UseCry", Variant::MakeBool(true)}});
    // The body's messages carry the request id, then the value.
    const Variant cry[2] = {Variant::MakeDWORD(task->GetUid()), Variant::MakeDWORD(TaskHitDefend::EVENT_CRY)};
    const Variant other[2] = {Variant::MakeDWORD(task->GetUid()), Variant::MakeDWORD(0x41424344)};
    task->OnMessage(TASK_MSG_NPC_EVENT, other);
    EXPECT_EQ(task->GetState(), TaskHitDefend::STATE_HIT_DEFEND) << "another event";
    task->OnMessage(TASK_MSG_NPC_EVENT, cry);
    EXPECT_EQ(task->GetState(), TaskHitDefend::STATE_CRY);
    // Answering the cry clears the option bit, and this is what makes it happen once.
    EXPECT_EQ(task->GetOptions() & TaskHitDefend::OPTION_USE_CRY, 0u);
    // A second cry neither starts the state again nor comes back in the defence.
    SetAITime(GetAITime() + 0.5f);
    // The clock has moved 0.5 s since the state began, so a restart would show as a later start
    // time.
    const float entered = task->GetStateTimer().GetStartTime();
    task->OnMessage(TASK_MSG_NPC_EVENT, cry);
    EXPECT_EQ(task->GetStateTimer().GetStartTime(), entered);
    // Back in the defence state, the event is refused because the option is spent, not because the
    // cry is already running.
    task->SetState(TaskHitDefend::STATE_HIT_DEFEND, true);
    task->OnMessage(TASK_MSG_NPC_EVENT, cry);
    EXPECT_EQ(task->GetState(), TaskHitDefend::STATE_HIT_DEFEND);
    // Without the option the end of the defence animation ends the task.
    task->OnCustomAnimationOver();
    guard->PostStep();
    // The old task is only compared by address here, never followed.
    EXPECT_NE(guard->GetCurrentTask(), task);
    EXPECT_EQ(Result(guard, m_Decl), 0);

    // Without the cry option the event is nothing.
    TaskHitDefend* plain = StartDefence({});
    plain->OnMessage(TASK_MSG_NPC_EVENT, cry);
    EXPECT_EQ(plain->GetState(), TaskHitDefend::STATE_HIT_DEFEND);
    EXPECT_STREQ(plain->GetStateName(TaskHitDefend::STATE_CRY), "STATE_CRY");
    EXPECT_EQ(plain->GetStateName(5), nullptr);
}

TEST_F(HitDefendTest, TheRecordLoadsBackEqual)
{
    Actor* guard = m_Guards[0];
    TaskHitDefend* task = StartDefence({{"HitCurrentPunch", Variant::MakeInt(7)}, {"UseCry", Variant::MakeBool(true)}});
    // One step leaves the task in its defence state with the cry option still unspent, which is
    // what the loaded copy must show.
    Step(guard, task);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    ::Vesk::test::WriteFuzzSeed("ai_defence_records", "00-hit-defend", ScheduleRecord(guard));

    // The record names objects by id, so the ids given out while saving are registered before
    // loading, after older ones are dropped.
    ILoad::ClearPointers();
    for (const auto& [object, id] : save.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    // This task is built without parameters and never enters a schedule: its values can only come
    // from the record, and the test itself must delete it.
    auto* fresh = static_cast<TaskHitDefend*>(NewTaskHitDefend(guard, m_Decl));
    test::MemoryLoad load(save.bytes);
    utility::Timer::ResetConnectedTimers();
    EXPECT_TRUE(fresh->Load(&load));
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(fresh->GetPunchId(), 7);
    EXPECT_EQ(fresh->GetOptions(), uint32_t(TaskHitDefend::OPTION_USE_CRY));
    EXPECT_EQ(fresh->GetState(), TaskHitDefend::STATE_HIT_DEFEND);
    fresh->DeleteThis();
    // A cut record fails.
    test::MemoryLoad cut(std::vector<uint8_t>(save.bytes.begin(), save.bytes.end() - 3));
    auto* broken = NewTaskHitDefend(guard, m_Decl);
    utility::Timer::ResetConnectedTimers();
    EXPECT_FALSE(broken->Load(&cut));
    utility::Timer::SyncConnectedTimers();
    // A task whose load failed still has to be deleted by the test.
    broken->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai
