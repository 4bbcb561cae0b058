// The actor manager's enabling pass and queues on a real AI manager: which actors run (near a
// player by the height rule, at least 55, disable groups, enable protection, the "disable ai"
// cheat, the disable task and its withdrawal), the statistics counts, and the blows, primary
// fire and purges of the queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/routine/AI_TaskDisable.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "World/INode.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

// A character whose blows are recorded; it accepts them unless told otherwise.
class RecordingClient : public BaseCombatActor
{
public:
    struct Blow
    {
        uint32_t part;
        uint32_t kind;
        float amount;
        float force;
        bool direction;
        bool hitPoint;
    };
    bool Damage(uint32_t part, uint32_t kind, float amount, float force, const Vector3* direction,
                const Vector3* hitPoint, int32_t) override
    {
        blows.push_back({part, kind, amount, force, direction != nullptr, hitPoint != nullptr});
        return accept;
    }
    std::vector<Blow> blows;
    bool accept = true;
};

// A player the test puts where it wants.
class PlacedPlayer : public Player
{
public:
    using Player::Player;
    void Place(const Vector3& at)
    {
        m_Position = at;
        m_Room = -1;
    }
};

class SeatingManager : public Manager
{
public:
    PlacedPlayer* Seat(BaseEntity* entity, const Vector3& at)
    {
        auto* player = utility::new_static<PlacedPlayer>(entity, this, m_NumPlayers);
        player->Place(at);
        m_Player[m_NumPlayers++] = player;
        return player;
    }
};

testkit::CallLog* g_Log = nullptr;
IBaseTaskData* MakeDisableTask(Actor* actor, TaskDeclaration* declaration)
{
    return new testkit::RecordingTask(actor, declaration, declaration->m_Name.Get(), g_Log);
}

struct EnablingFixture : ::testing::Test
{
    EnablingFixture()
    {
        SetAITime(100.0f);
        EXPECT_TRUE(manager.GetComponent<ConditionsSystem>()->Initialize());
        manager.GetComponent<TaskSystemManager>()->Initialize();
        // The actors start without a disable task; GiveDisableTask gives them one.
        disableDeclaration = manager.GetComponent<TaskSystemManager>()->GetDefaultTaskSystem()->GetDeclaration(0);
        disableDeclaration->m_CreateTaskProc = nullptr;
        actors = manager.GetComponent<ActorManager>();
        g_Log = &log;
    }
    ~EnablingFixture() override
    {
        if (disableDeclaration != nullptr)
            disableDeclaration->m_CreateTaskProc = nullptr;
        while (actors != nullptr && actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        for (auto& client : clients)
            delete client->m_Node;
        g_Log = nullptr;
    }
    // An actor whose character stands at the point (made disabled, as every new actor).
    Actor* Make(const Vector3& at, uint8_t group = 0, bool dead = false)
    {
        clients.push_back(std::make_unique<RecordingClient>());
        RecordingClient& client = *clients.back();
        client.m_Node = new INode();
        client.m_Node->m_LocalMatrix.SetTranslationPart(at);
        client.SetFlag(BaseActor::F_DEAD, dead);
        utility::VariantTableParams params;
        params.Set("AI_DisableGroup", utility::Variant::MakeInt(group));
        Actor* actor = actors->CreateActor(&client, &params);
        if (actor != nullptr)
            client.m_AIActor = actor;
        return actor;
    }
    static void Move(Actor* actor, const Vector3& at)
    {
        actor->GetClientActor()->m_Node->m_LocalMatrix.SetTranslationPart(at);
        actor->ReadActorState();
    }
    bool Enabled(const Actor* actor) const
    {
        for (uint32_t i = 0; i < actors->NumEnabledActors(); ++i)
            if (actors->GetEnabledActor(i) == actor)
                return true;
        return false;
    }
    // Lets the actor's task system make its disable task.
    void GiveDisableTask(Actor* actor)
    {
        ITaskSystem* system = actor->GetTaskSystem();
        ASSERT_NE(system, nullptr);
        disableDeclaration = system->GetDeclaration(system->GetTaskDisableIndex());
        ASSERT_NE(disableDeclaration, nullptr);
        disableDeclaration->m_CreateTaskProc = &MakeDisableTask;
    }
    BufArray<Actor*, ActorManager::POOL_SIZE> List(std::initializer_list<Actor*> members)
    {
        BufArray<Actor*, ActorManager::POOL_SIZE> list;
        for (Actor* a : members)
            list.PushBack(a);
        return list;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    SeatingManager manager;
    ActorManager* actors = nullptr;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    BaseEntity playerEntity;
    testkit::CallLog log;
    TaskDeclaration* disableDeclaration = nullptr;
};

TEST_F(EnablingFixture, FortyFarCandidatesAreAllKeptEnabledAndCounted)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(Make(Vector3(1000.0f + 10.0f * float(i), 0.0f, 0.0f)), nullptr);
    Make(Vector3(0.0f, 0.0f, 0.0f), 0, true); // the dead are never candidates
    actors->StepMain(0.1f);
    EXPECT_EQ(actors->NumEnabledActors(), 40u);
    uint32_t enabled = 0;
    uint32_t total = 0;
    ActorManager::GetPublishedCounts(&enabled, &total);
    EXPECT_EQ(enabled, 40u);
    EXPECT_EQ(total, 41u);
}

TEST_F(EnablingFixture, OfAHundredTheTenNearAndFortyFiveMoreByWeightRun)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    std::vector<Actor*> near;
    std::vector<Actor*> far;
    for (int i = 0; i < 100; ++i)
    {
        const bool isNear = i % 10 == 0;
        Actor* a = Make(isNear ? Vector3(float(i), 0.0f, 0.0f) : Vector3(500.0f + float(i), 0.0f, 0.0f));
        ASSERT_NE(a, nullptr);
        (isNear ? near : far).push_back(a);
    }
    actors->StepMain(0.1f);
    EXPECT_EQ(actors->NumEnabledActors(), 55u);
    for (Actor* a : near)
        EXPECT_TRUE(Enabled(a));
    // Equal weights: the earlier candidates are the ones kept.
    for (size_t i = 0; i < far.size(); ++i)
        EXPECT_EQ(Enabled(far[i]), i < 45) << "far actor " << i;
}

TEST_F(EnablingFixture, NearnessFollowsTheHeightRule)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    struct Case
    {
        Vector3 at;
        bool near;
    } cases[] = {
        {{149.0f, 29.0f, 0.0f}, true},   // height under 30: horizontal distance
        {{149.0f, 30.0f, 0.0f}, false},  // at 30 the height counts: 152
        {{120.0f, -30.0f, 0.0f}, true},  // 3-d distance 123.7
        {{150.0f, 0.0f, 0.0f}, false},   // 150 is not below 150
        {{0.0f, 149.5f, 0.0f}, true},    // straight above, 149.5
    };
    for (const Case& c : cases)
    {
        Actor* a = Make(c.at);
        auto list = List({a});
        actors->MarkNearPlayers(list);
        EXPECT_EQ(a->IsMarkMustBeEnable(), c.near) << c.at.x << " " << c.at.y;
        EXPECT_NE(a->IsMarkMustBeEnable(), a->IsMarkMustBeDisable());
    }
    // An actor that must always run is marked however far he stands.
    Actor* always = Make(Vector3(900.0f, 0.0f, 0.0f));
    always->SetConfig(always->GetConfig() | Actor::CONFIG_ENABLE_ALWAYS);
    auto list = List({always});
    actors->MarkNearPlayers(list);
    EXPECT_TRUE(always->IsMarkMustBeEnable());
}

TEST_F(EnablingFixture, ADisableGroupWithAnActiveMemberKeepsEveryMember)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    for (uint8_t group : {uint8_t(7), uint8_t(0)})
    {
        Actor* nearOne = Make(Vector3(10.0f, 0.0f, 0.0f), group);
        Actor* farOne = Make(Vector3(900.0f, 0.0f, 0.0f), group);
        Actor* other = Make(Vector3(900.0f, 0.0f, 10.0f), 8);
        auto list = List({nearOne, farOne, other});
        actors->MarkNearPlayers(list);
        actors->ApplyDisableGroups(list);
        EXPECT_TRUE(nearOne->IsMarkMustBeEnable());
        EXPECT_EQ(farOne->IsMarkMustBeEnable(), group != 0) << "group " << int(group);
        EXPECT_FALSE(other->IsMarkMustBeEnable());
    }
}

TEST_F(EnablingFixture, AFarActorGoesThroughItsDisableTaskAndComesBackWhenNear)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    Actor* a = Make(Vector3(10.0f, 0.0f, 0.0f));
    GiveDisableTask(a);
    // 60 fillers near the player keep the minimum met without the moving actor.
    for (int i = 0; i < 60; ++i)
        Make(Vector3(float(i % 10), 0.0f, float(i / 10)));
    actors->StepMain(0.1f);
    ASSERT_TRUE(Enabled(a));

    Move(a, Vector3(800.0f, 0.0f, 0.0f));
    SetAITime(200.0f); // past the hold after enabling
    actors->UpdateEnabling();
    EXPECT_NE(a->GetActorFlags() & Actor::F_DISABLING, 0u);
    EXPECT_TRUE(Enabled(a)) << "a disabling actor is stepped until its task ends";
    EXPECT_FALSE(a->IsDisabled());

    // Near again while the task runs: enabled in the same pass, the task withdrawn.
    Move(a, Vector3(10.0f, 0.0f, 0.0f));
    actors->UpdateEnabling();
    EXPECT_EQ(a->GetActorFlags() & Actor::F_DISABLING, 0u);
    EXPECT_TRUE(Enabled(a));
    a->PostStep(); // the AI thread's task change between frames

    // Away again, and this time the task finishes: the next pass switches him off.
    Move(a, Vector3(800.0f, 0.0f, 0.0f));
    SetAITime(300.0f);
    actors->UpdateEnabling();
    ASSERT_NE(a->GetActorFlags() & Actor::F_DISABLING, 0u) << std::hex << a->GetActorFlags();
    a->PostStep(); // the disable task becomes current, runs and ends
    ASSERT_FALSE(a->GetTaskSchedule()->IsEmpty());
    a->EndCurrentTask(2, 0);
    ASSERT_NE(a->GetActorFlags() & Actor::F_DISABLE_FINISHED, 0u) << std::hex << a->GetActorFlags();
    actors->UpdateEnabling();
    EXPECT_TRUE(a->IsDisabled());
    EXPECT_FALSE(Enabled(a));
    EXPECT_EQ(a->GetActorFlags() & Actor::F_DISABLED_NOTICE, 0u);
}

TEST_F(EnablingFixture, WithoutADisableTaskAFarActorIsSwitchedOffAtOnceAndLogged)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    Actor* a = Make(Vector3(10.0f, 0.0f, 0.0f));
    for (int i = 0; i < 60; ++i)
        Make(Vector3(float(i % 10), 0.0f, float(i / 10)));
    actors->StepMain(0.1f);
    ASSERT_TRUE(Enabled(a));
    Move(a, Vector3(800.0f, 0.0f, 0.0f));
    SetAITime(200.0f);
    ::Vesk::test::LogLines lines;
    actors->UpdateEnabling();
    EXPECT_TRUE(a->IsDisabled());
    EXPECT_FALSE(Enabled(a));
    EXPECT_TRUE(lines.Contains("is disabled (no disable task)"));
    EXPECT_FALSE(lines.Contains("has no disable task")) << "no warning every frame";
    EXPECT_EQ(actors->NumEnabledActors(), 60u);
}

TEST_F(EnablingFixture, ProtectedActorsAreLeftAloneAndTheCheatDisablesTheRest)
{
    Actor* kept = Make(Vector3(0.0f, 0.0f, 0.0f));
    Actor* off = Make(Vector3(0.0f, 0.0f, 0.0f));
    Actor* plain = Make(Vector3(0.0f, 0.0f, 0.0f));
    off->SetProtectAutoEnable(true); // disabled and protected: stays disabled
    actors->StepMain(0.1f);
    EXPECT_TRUE(Enabled(kept));
    EXPECT_FALSE(Enabled(off));
    kept->SetProtectAutoEnable(true); // enabled and protected: stays enabled under the cheat

    manager.SetCheatFlags(IManager::CHEAT_DISABLE_AI);
    SetAITime(200.0f);
    actors->UpdateEnabling();
    EXPECT_TRUE(Enabled(kept));
    EXPECT_FALSE(Enabled(plain));
    EXPECT_TRUE(plain->IsDisabled());
    EXPECT_TRUE(off->IsDisabled());
    manager.SetCheatFlags(0);
}

// ---- the queues ----

TEST_F(EnablingFixture, ABlowWaitsForItsDelayAndGoesOutOnceAccepted)
{
    Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f));
    auto& client = static_cast<RecordingClient&>(*a->GetClientActor());
    const Vector3 direction(1.0f, 0.0f, 0.0f);
    actors->KillActor(a, 1.0f, nullptr, &direction, 2.5f, 0);
    actors->KillActor(nullptr, 1.0f, nullptr, nullptr, 0.0f, 0); // nobody: nothing queued
    EXPECT_EQ(actors->NumDirtyDamage(), 1u);

    struct Step
    {
        float time;
        bool accept;
        size_t blows;
        uint32_t queued;
    } steps[] = {
        {101.0f, true, 0, 1},  // 1 s in
        {102.5f, true, 0, 1},  // exactly the delay is not past it
        {102.6f, false, 1, 1}, // refused: kept and offered again
        {102.7f, true, 2, 0},  // accepted: gone
    };
    for (const Step& s : steps)
    {
        SetAITime(s.time);
        client.accept = s.accept;
        actors->FlushQueues();
        EXPECT_EQ(client.blows.size(), s.blows) << "at " << s.time;
        EXPECT_EQ(actors->NumDirtyDamage(), s.queued) << "at " << s.time;
    }
    const RecordingClient::Blow& blow = client.blows.back();
    EXPECT_EQ(blow.part, 0x48454144u);
    EXPECT_EQ(blow.kind, 9u);
    EXPECT_FLOAT_EQ(blow.force, 10000.0f);
    EXPECT_TRUE(blow.direction);
    EXPECT_FALSE(blow.hitPoint);
}

TEST_F(EnablingFixture, AStunGoesOutAsKindOneButNeverToTheDead)
{
    Actor* living = Make(Vector3(0.0f, 0.0f, 0.0f));
    Actor* dead = Make(Vector3(0.0f, 0.0f, 0.0f), 0, true);
    const Vector3 point(1.0f, 2.0f, 3.0f);
    actors->KillActor(living, 0.5f, &point, nullptr, 0.0f, ActorManager::DAMAGE_STUN);
    actors->KillActor(dead, 0.5f, nullptr, nullptr, -1.0f, ActorManager::DAMAGE_STUN);
    actors->FlushQueues();
    auto& livingClient = static_cast<RecordingClient&>(*living->GetClientActor());
    ASSERT_EQ(livingClient.blows.size(), 1u);
    EXPECT_EQ(livingClient.blows[0].kind, 1u);
    EXPECT_TRUE(livingClient.blows[0].hitPoint);
    EXPECT_TRUE(static_cast<RecordingClient&>(*dead->GetClientActor()).blows.empty());
    EXPECT_EQ(actors->NumDirtyDamage(), 1u); // the dead one's stun waits until he is purged
    actors->RemoveActor(dead->GetClientActor());
    EXPECT_EQ(actors->NumDirtyDamage(), 0u);
}

// Who a queued blow reaches: a killing blow goes to the dead too, a stun never does, and a
// switched-off character takes one only while stunned. A blow not given stays queued.
TEST_F(EnablingFixture, ABlowReachesTheDeadOnlyToKillAndASwitchedOffCharacterOnlyWhileStunned)
{
    struct Case
    {
        const char* what;
        bool dead;
        bool switchedOff;
        bool stunned;
        uint32_t flags;
        bool given;
    };
    const Case cases[] = {
        {"a kill to the dead", true, false, false, 0, true},
        {"a kill to a switched-off character", false, true, false, 0, false},
        {"a stun to a switched-off character", false, true, false, ActorManager::DAMAGE_STUN, false},
        {"a kill to a switched-off stunned character", false, true, true, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f), 0, c.dead);
        ASSERT_NE(a, nullptr);
        auto& client = static_cast<RecordingClient&>(*a->GetClientActor());
        client.SetFlag(BaseActor::F_DISABLED, c.switchedOff);
        client.SetFlag2(BaseActor::F2_STUNNED, c.stunned);
        actors->KillActor(a, 1.0f, nullptr, nullptr, 0.0f, c.flags);
        actors->FlushQueues();
        EXPECT_EQ(client.blows.size(), c.given ? 1u : 0u);
        EXPECT_EQ(actors->NumDirtyDamage(), c.given ? 0u : 1u);
        actors->RemoveActor(&client);
    }
}

TEST_F(EnablingFixture, PrimaryFireIsQueuedOnceAndLastsOneFrame)
{
    Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f));
    Actor* dead = Make(Vector3(0.0f, 0.0f, 0.0f), 0, true);
    actors->AddFirePrimary(a);
    actors->AddFirePrimary(a);
    actors->AddFirePrimary(dead);
    EXPECT_EQ(actors->NumFirePrimary(), 2u);
    actors->FlushQueues();
    EXPECT_EQ(actors->NumFirePrimary(), 0u);
}

// An NPC whose fire part asks to fire this frame is queued for primary fire by its main-thread
// step; one releasing the trigger is not.
TEST_F(EnablingFixture, AnNpcAskingToFireIsQueuedForPrimaryFireByItsStep)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    actors->StepMain(0.1f);
    ASSERT_TRUE(Enabled(a));
    using Fire = BaseNPC::Fire;
    struct Case
    {
        uint32_t flags;
        uint32_t queued;
    };
    const Case cases[] = {{Fire::F_FIRING, 1}, {Fire::F_FIRING | Fire::F_RELEASE, 0}, {0, 0},
                          {Fire::F_FIRING | Fire::F_RESUMED, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        Fire& fire = a->GetFire();
        fire.m_Flags = (fire.m_Flags & ~(Fire::F_FIRING | Fire::F_RELEASE | Fire::F_RESUMED)) | c.flags;
        actors->StepMain(0.1f);
        EXPECT_EQ(actors->NumFirePrimary(), c.queued);
        actors->FlushQueues();
    }
}

TEST_F(EnablingFixture, TheFlushBlendsTheDirtyPositionsOfEnabledActorsOnly)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    actors->StepMain(0.1f);
    ASSERT_TRUE(Enabled(a));
    SetAITimeStep(0.05f);
    a->ReadActorState();
    const Vector3 to(3.0f, 0.0f, 0.0f);
    a->SetTargetPosition(&to);
    ASSERT_TRUE(a->IsDirtyPosition());
    // 30 units a second: half way after one step, there after two.
    const INode* node = a->GetClientActor()->m_Node;
    actors->FlushQueues();
    EXPECT_NEAR(node->GetWorldPosition().x, 1.5f, 1e-4f);
    actors->FlushQueues();
    EXPECT_NEAR(node->GetWorldPosition().x, 3.0f, 1e-4f);
    // An actor the enabling pass does not run is not blended.
    a->SetTargetPosition(nullptr);
    actors->RemoveFromQueues(a);
    SetAITime(GetAITime() + 1.0f);
    actors->FlushQueues();
    EXPECT_NEAR(node->GetWorldPosition().x, 3.0f, 1e-4f);
    SetAITimeStep(0.0f);
}

TEST_F(EnablingFixture, ARemovedOrSwitchedOffActorLeavesNoTraceInTheQueues)
{
    Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f));
    Actor* b = Make(Vector3(0.0f, 0.0f, 0.0f));
    actors->StepMain(0.1f);
    for (int i = 0; i < 3; ++i)
        actors->KillActor(a, 1.0f, nullptr, nullptr, 10.0f, 0);
    actors->KillActor(b, 1.0f, nullptr, nullptr, 10.0f, 0);
    actors->AddFirePrimary(a);
    actors->AddFirePrimary(b);
    actors->RemoveActor(a->GetClientActor());
    EXPECT_EQ(actors->NumDirtyDamage(), 1u);
    EXPECT_EQ(actors->NumFirePrimary(), 1u);
    EXPECT_EQ(actors->NumEnabledActors(), 1u);

    // Event 1 switches an actor off at once and purges it the same way.
    manager.OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(b)),
                    utility::Variant::MakeDWORD(0));
    EXPECT_EQ(actors->NumDirtyDamage(), 0u);
    EXPECT_EQ(actors->NumFirePrimary(), 0u);
    EXPECT_EQ(actors->NumEnabledActors(), 0u);
    EXPECT_TRUE(b->IsDisabled());
}

// A character found dead by his actor's own read after the enabling pass (one restored dead from
// a save, whose death the AI heard of before) leaves the actors the AI thread steps at once.
TEST_F(EnablingFixture, AnActorFoundDeadByItsMainStepIsNotSteppedByTheAIThread)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    Actor* a = Make(Vector3(0.0f, 0.0f, 0.0f));
    Actor* b = Make(Vector3(1.0f, 0.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    actors->StepMain(0.1f);
    ASSERT_TRUE(Enabled(a));
    ASSERT_TRUE(Enabled(b));
    ASSERT_FALSE(a->IsDead());

    a->GetClientActor()->SetFlag(BaseActor::F_DEAD, true);
    actors->StepMain(0.1f);
    EXPECT_TRUE(a->IsDead());
    EXPECT_FALSE(Enabled(a));
    EXPECT_TRUE(Enabled(b));
    EXPECT_EQ(actors->NumEnabledActors(), 1u);
    actors->PreStepActors(0.1f);
    actors->PostStepActors(0.1f);
    // The next pass leaves him out as before.
    actors->StepMain(0.1f);
    EXPECT_FALSE(Enabled(a));
    EXPECT_TRUE(Enabled(b));
}

// The disable hand-over with the real disable task: the far guard runs "TASK_DISABLE" (logged),
// calms down, and is switched off once he has stood for the settle time.
TEST_F(EnablingFixture, AFarGuardRunsTheDisableTaskAndIsSwitchedOffWhenItEnds)
{
    manager.Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    Actor* a = Make(Vector3(10.0f, 0.0f, 0.0f));
    for (int i = 0; i < 60; ++i)
        Make(Vector3(float(i % 10), 0.0f, float(i / 10)));
    actors->StepMain(0.1f);
    ASSERT_TRUE(Enabled(a));
    ITaskSystem* system = a->GetTaskSystem();
    ASSERT_NE(system, nullptr);
    disableDeclaration = system->GetDeclaration(system->GetTaskDisableIndex());
    ASSERT_NE(disableDeclaration, nullptr);
    disableDeclaration->m_CreateTaskProc = &NewTaskDisable;

    Move(a, Vector3(800.0f, 0.0f, 0.0f));
    SetAITime(200.0f);
    ::Vesk::test::LogLines lines;
    actors->UpdateEnabling();
    const std::string handedOver = std::string("AI: actor <") + a->GetLogName() + "> runs TASK_DISABLE";
    EXPECT_TRUE(lines.Contains(handedOver));
    a->PostStep();
    ITask* task = a->GetCurrentTask();
    ASSERT_NE(dynamic_cast<TaskDisable*>(task), nullptr);
    EXPECT_EQ(task->GetDeclaration()->GetTaskReg(), system->GetTaskDisableIndex());

    // Still settling: stepped, not finished; the next passes leave the running task alone.
    SetAITime(201.0f);
    a->Step();
    actors->UpdateEnabling();
    EXPECT_FALSE(a->IsDisabled());
    EXPECT_TRUE(Enabled(a));
    const std::vector<std::string> logged = lines.Lines();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [&](const std::string& l) { return l.find(handedOver) != std::string::npos; }),
              1)
        << "handed over once";
    SetAITime(201.6f);
    a->Step();
    EXPECT_NE(a->GetActorFlags() & Actor::F_DISABLE_FINISHED, 0u) << std::hex << a->GetActorFlags();
    actors->UpdateEnabling();
    EXPECT_TRUE(a->IsDisabled());
    EXPECT_FALSE(Enabled(a));
}

} // namespace
} // namespace Vesk::kavrel::ai
