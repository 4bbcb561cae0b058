// The disable task on a real actor and NPC: what the calming down asks of the NPC, when the task
// switches the actor off (a walking NPC never does; a frozen one at once), and its doubled record.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "Core/LoadBuffer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/routine/AI_TaskDisable.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

// The NPC state the task reads, set as the NPC's own steps would put it in effect.
class CalmedActor : public Actor
{
public:
    using Actor::Actor;
    // Writes the status as if already in effect, whereas Request writes only what is asked for.
    // Keeping the two apart lets a test hold an NPC that still walks while standing has been
    // requested.
    void InEffect(uint32_t kind, uint32_t body, uint32_t fire)
    {
        m_Status.dwStatusKind = kind;
        m_Status.dwPolicy[BODY_POLICY] = body;
        m_Status.dwPolicy[FIRE_POLICY] = fire;
    }
    // Sets or clears just the given bits, so the other NPC flags keep their values.
    void SetNpcFlag(uint32_t flag, bool on) { m_dwFlag = on ? (m_dwFlag | flag) : (m_dwFlag & ~flag); }
    // The pointer is stored as it is, so a test must clear it before its player goes out of scope.
    void SetFriend(Player* player) { m_FriendPlayer = player; }
    void Request(int32_t group, uint32_t word) { m_NewPolicy[group] = word; }
};

// STAND and MOVE are status kinds, while STANDING and WALKING are body policies. They go into
// different fields, and a case can mix them, such as a status that stands with a body that still
// moves.
constexpr uint32_t STAND = BaseNPC::STATUS_STAND;
constexpr uint32_t MOVE = BaseNPC::STATUS_MOVE;
constexpr uint32_t STANDING = BaseNPC::BODY_POLICY_SIMPLE_STANDING;
constexpr uint32_t WALKING = BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT;
constexpr uint32_t NEUTRAL = BaseNPC::FIRE_POLICY_NEUTRAL;
constexpr uint32_t AGGRESIVE = BaseNPC::FIRE_POLICY_AGGRESIVE;

// GoogleTest builds a new fixture for each test, so every test begins with the clock at 100 and a
// new actor.
struct DisableFixture : ::testing::Test
{
    DisableFixture()
    {
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign(TaskSystem::DISABLE_TASK_NAME);
        declaration->m_Flags = TaskSystem::SERVICE_FLAGS;
        declaration->m_TaskReg = 0;
        actor = std::make_unique<CalmedActor>(&manager, &client);
        // The task's record names its actor through his character, as a saved game finds it again.
        client.m_ClassID = ObjectClassID(utility::COMBAT_ACTOR_CLASS_ID);
        client.m_AIActor = actor.get();
        // Remembers whether this fixture made the load buffer, so that the destructor disposes of
        // it only then and leaves one set up elsewhere alone.
        ownLoadBuffer = !LoadBuffer::IsInitialized();
        if (ownLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        RegisterClient();
    }
    // The table of saved pointers holds the character as the task's record names him.
    void RegisterClient()
    {
        ILoad::ClearPointers();
        // The cast to the listener base comes before the pointer becomes void*, because a base
        // subobject may lie at another address than the whole object and the table keeps only the
        // bare address.
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&client)), 1);
    }
    ~DisableFixture() override
    {
        // The character's plain pointer is cut before the actor it points to is destroyed. The
        // actor in turn goes before the declaration that its tasks were made from.
        client.m_AIActor = nullptr;
        actor.reset();
        TaskDeclaration::Destroy(declaration);
        ILoad::ClearPointers();
        if (ownLoadBuffer)
            LoadBuffer::Dispose();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
    }
    // The disable task made, admitted and made current (its Init has run).
    TaskDisable* Start()
    {
        // The checks here are EXPECTs because GoogleTest's ASSERT macros return without a value
        // and cannot be used in a function that returns one.
        IBaseTaskData* made = NewTaskDisable(actor.get(), declaration);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(actor->PushTask(made, nullptr), made);
        actor->PostStep();
        EXPECT_EQ(actor->GetCurrentTask(), made);
        return static_cast<TaskDisable*>(made);
    }
    bool Finished() const { return (actor->GetActorFlags() & Actor::F_DISABLE_FINISHED) != 0; }

    Manager manager;
    BaseCombatActor client;
    bool ownLoadBuffer = false;
    BaseEntity friendEntity;
    TaskDeclaration* declaration = nullptr;
    // Built from the addresses of the manager and the client, so both must outlive it.
    std::unique_ptr<CalmedActor> actor;
};

TEST_F(DisableFixture, CalmingDownStandsTheNpcLowersItsFireAndKeepsAFriendsStance)
{
    struct Case
    {
        uint32_t fire;
        uint32_t requestedFire;
    };
    const Case cases[] = {
        {BaseNPC::FIRE_POLICY_AGGRESIVE, BaseNPC::FIRE_POLICY_ATTENTIVE},
        {BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC, BaseNPC::FIRE_POLICY_ATTENTIVE},
        {BaseNPC::FIRE_POLICY_SCRIPT_SHOOT, BaseNPC::FIRE_POLICY_NEUTRAL},
        {BaseNPC::FIRE_POLICY_READY_TO_FIRE, BaseNPC::FIRE_POLICY_WAIT}, // any other stays as asked
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fire);
        // Drops the task of the previous pass so that Start can make the new one current. Nothing
        // is cleared after the last pass, which is why its task is still there for the friend
        // check below.
        actor->GetTaskSchedule()->Clear();
        actor->InEffect(MOVE, WALKING, c.fire);
        // WAIT differs from what the first three cases expect, so a change shows. In effect
        // AGGRESIVE turns the request into ATTENTIVE, while READY_TO_FIRE leaves WAIT standing.
        actor->Request(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_WAIT);
        actor->Request(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
        actor->Request(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        TaskDisable* task = Start();
        EXPECT_EQ(actor->GetNewStatusKind(), STAND);
        EXPECT_NE(actor->GetFlag() & BaseNPC::F_STATUS_CHANGED, 0u) << "the NPC still walks";
        EXPECT_EQ(actor->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL);
        EXPECT_EQ(actor->GetNewPolicy(BaseNPC::BODY_POLICY), STANDING);
        EXPECT_EQ(actor->GetNewPolicy(BaseNPC::FIRE_POLICY), c.requestedFire);
        EXPECT_EQ(actor->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_DEFAULT);
        EXPECT_EQ(actor->GetNewPolicy(BaseNPC::BODY_PITCH_POLICY), BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        ASSERT_TRUE(task->GetSettleTimer().IsActive());
        // An exact comparison holds because the clock has not moved since the constructor set it
        // to 100.
        EXPECT_EQ(task->GetSettleTimer().GetStartTime(), 100.0f);
    }

    // With a friend player the stance is left as it was asked; ending the task calms down again.
    Player friendPlayer(&friendEntity, &manager, 0);
    actor->SetFriend(&friendPlayer);
    actor->Request(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
    TaskDisable* task = static_cast<TaskDisable*>(actor->GetCurrentTask());
    task->Stop();
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_KNEEL);
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::BODY_POLICY), STANDING);
    // Pausing puts the plain defaults back, the stance among them.
    task->Pause();
    // The friend is still set here, so unlike Stop, Pause resets the stance regardless of him.
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL);
    // The friend is a local of this test and the actor outlives him, so the pointer must not stay
    // behind.
    actor->SetFriend(nullptr);
}

TEST_F(DisableFixture, TheActorGoesOffOnlyOnceItsNpcReallyStands)
{
    struct Case
    {
        const char* what;
        float after;
        uint32_t kind, body, fire;
        bool holding, frozen;
        bool finishes;
    };
    // Rows two to six each spoil one condition of the first row; those about movement, fire and
    // holding wait 5 s, so time cannot be what stops them. The last two rows finish at 0 s with
    // everything else against it, which shows that being frozen overrides the settle time, the
    // walking and the hold.
    const Case cases[] = {
        {"standing, calm, settled", 1.6f, STAND, STANDING, NEUTRAL, false, false, true},
        {"1.5 s is not yet settled", 1.5f, STAND, STANDING, NEUTRAL, false, false, false},
        {"still walking", 5.0f, MOVE, STANDING, NEUTRAL, false, false, false},
        {"body still moving", 5.0f, STAND, WALKING, NEUTRAL, false, false, false},
        {"fire still aggressive", 5.0f, STAND, STANDING, AGGRESIVE, false, false, false},
        {"the NPC holds itself enabled", 5.0f, STAND, STANDING, NEUTRAL, true, false, false},
        {"frozen while walking", 0.0f, MOVE, WALKING, AGGRESIVE, false, true, true},
        {"frozen while holding", 0.0f, MOVE, WALKING, AGGRESIVE, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        actor->GetTaskSchedule()->Clear();
        // The first case leaves the finished bit set; without clearing it the second case, at 1.5
        // s, would read that old result as its own.
        actor->SetActorFlags((actor->GetActorFlags() & ~Actor::F_DISABLE_FINISHED) | Actor::F_DISABLING);
        SetAITime(100.0f);
        TaskDisable* task = Start();
        // Set after Start, so that the case's values are what Update sees, whatever Init and the
        // actor's step did before.
        actor->InEffect(c.kind, c.body, c.fire);
        actor->SetNpcFlag(TaskDisable::NPC_HOLDS_ENABLED, c.holding);
        actor->SetNpcFlag(BaseNPC::F_SWITCHED_OFF, c.frozen);
        // The settle timer started at 100 in Start, so 1.6 puts the clock at 101.6 and the timer
        // at 1.6 s.
        SetAITime(100.0f + c.after);
        task->Update();
        EXPECT_EQ(Finished(), c.finishes);
        EXPECT_EQ((actor->GetActorFlags() & Actor::F_DISABLING) == 0, c.finishes);
        EXPECT_EQ(task->GetSettleTimer().IsActive(), !c.finishes) << "the timer stops with the finish";
        EXPECT_EQ(actor->GetCurrentTask(), task) << "the schedule is left as it is";
        // Both flags are taken back because the next pass sets its own only after Start, and Init
        // should not run under the old ones.
        actor->SetNpcFlag(BaseNPC::F_SWITCHED_OFF, false);
        actor->SetNpcFlag(TaskDisable::NPC_HOLDS_ENABLED, false);
    }
}

TEST_F(DisableFixture, AWalkingNpcNeverSettlesUntilItStands)
{
    actor->SetActorFlags(actor->GetActorFlags() | Actor::F_DISABLING);
    TaskDisable* task = Start();
    actor->InEffect(MOVE, WALKING, NEUTRAL);
    for (int step = 1; step <= 100; ++step)
    {
        // The hundredth step brings the clock to 110, far past the settle time, so only the
        // walking holds the finish back.
        SetAITime(100.0f + 0.1f * float(step));
        task->Update();
    }
    EXPECT_FALSE(Finished()) << "ten seconds of walking";
    actor->InEffect(STAND, STANDING, NEUTRAL);
    // Only 0.2 s have passed since the NPC stood, yet the task finishes: the settle time counts
    // from the start of the task, and walking does not restart it.
    SetAITime(110.2f);
    task->Update();
    EXPECT_TRUE(Finished());
    // Once finished the task waits without finishing again.
    actor->SetActorFlags(actor->GetActorFlags() & ~Actor::F_DISABLE_FINISHED);
    // The finished bit was removed by hand, so a second finish would show up as the bit coming
    // back.
    task->Update();
    EXPECT_FALSE(Finished());
}

TEST_F(DisableFixture, TheDoubledRecordComesBackEqualAndEveryShortOneFails)
{
    TaskDisable* task = Start();
    // The timer has run 0.7 s when it is saved. The clock then stays put, so the loaded timer must
    // come back with the same start time of 100.
    SetAITime(100.7f);
    test::MemorySave saved;
    ASSERT_TRUE(task->Save(&saved));
    std::vector<uint8_t> seed(1, 1);
    seed.insert(seed.end(), saved.bytes.begin(), saved.bytes.end());
    Vesk::test::WriteFuzzSeed("ai_task_records", "disable_task_record", seed);

    // The common record is there twice, around the timer's pass: both copies are alike.
    test::MemorySave common;
    // The qualified call skips the task's own override and writes the common part alone, to
    // compare with both ends of the full record.
    ASSERT_TRUE(task->IDifficultTask::Save(&common));
    // Makes sure that the two copies compared below cannot overlap: with a common part of n bytes
    // they are the first n and the last n.
    ASSERT_GE(saved.bytes.size(), 2 * common.bytes.size());
    EXPECT_TRUE(std::equal(common.bytes.begin(), common.bytes.end(), saved.bytes.begin()));
    EXPECT_TRUE(std::equal(common.bytes.begin(), common.bytes.end(), saved.bytes.end() - std::ptrdiff_t(common.bytes.size())));

    // Loading a timer is bracketed by this reset and the sync after it; the start time is read
    // only once the sync has run.
    utility::Timer::ResetConnectedTimers();
    TaskDisable loaded(actor.get(), declaration);
    test::MemoryLoad load(saved.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    EXPECT_EQ(load.Position(), saved.bytes.size()) << "all three pieces are read";
    utility::Timer::SyncConnectedTimers();
    ASSERT_TRUE(loaded.GetSettleTimer().IsActive());
    EXPECT_EQ(loaded.GetSettleTimer().GetStartTime(), task->GetSettleTimer().GetStartTime());

    // A stopped timer stays stopped.
    TaskDisable idle(actor.get(), declaration);
    // This task was never started, so its timer is stopped. It is loaded into the task whose timer
    // runs, which shows that Load also switches a running timer off.
    test::MemorySave stopped;
    ASSERT_TRUE(idle.Save(&stopped));
    test::MemoryLoad stoppedLoad(stopped.bytes);
    ASSERT_TRUE(loaded.Load(&stoppedLoad));
    EXPECT_FALSE(loaded.GetSettleTimer().IsActive());

    // Runs through every length short of the full record, from 0 to one byte less, so a cut inside
    // either common copy or the timer must make both Save and Load report failure.
    for (size_t n = 0; n < saved.bytes.size(); ++n)
    {
        test::MemorySave full;
        full.failAfter = n;
        EXPECT_FALSE(task->Save(&full)) << "a stream full after " << n << " bytes";
        utility::Timer::ResetConnectedTimers();
        TaskDisable cut(actor.get(), declaration);
        test::MemoryLoad shortLoad(std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.begin() + std::ptrdiff_t(n)));
        EXPECT_FALSE(cut.Load(&shortLoad)) << n << " bytes";
    }
    utility::Timer::SyncConnectedTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
