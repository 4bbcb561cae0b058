// The actor manager on a real AI manager: creation (disabled, outside the enabled list until the
// next main step), the order by creation, removal through the manager's event, events for other
// objects, and the near-actor query's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_PassiveActor.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

struct ActorManagerFixture : ::testing::Test
{
    ActorManagerFixture()
    {
        SetAITime(50.0f);
        EXPECT_TRUE(manager.GetComponent<ConditionsSystem>()->Initialize());
        // Without the declaration file the default system holds the service declaration only.
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
    }
    ~ActorManagerFixture() override
    {
        while (actors != nullptr && actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
    }
    Actor* Create(BaseCombatActor& client)
    {
        Actor* actor = actors->CreateActor(&client, nullptr);
        if (actor != nullptr)
            client.m_AIActor = actor;
        return actor;
    }

    // The task system manager resolves its file names through the root server.
    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    BaseCombatActor clients[3];
};

TEST_F(ActorManagerFixture, ANewActorStartsDisabledAndRunsFromTheNextMainStep)
{
    ASSERT_NE(actors, nullptr);
    Actor* actor = Create(clients[0]);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->IsDisabled());
    EXPECT_NE(actor->GetActorFlags() & Actor::F_DISABLED_NOTICE, 0u);
    EXPECT_EQ(actors->NumEnabledActors(), 0u);
    EXPECT_EQ(actors->FindActorByEntity(&clients[0]), actor);
    EXPECT_EQ(actors->FindActorByEntity(&clients[1]), nullptr);
    EXPECT_TRUE(ActorManager::GetActorPool()->Contains(actor));

    EXPECT_FALSE(actor->IsAvailable(true)); // no task: not available, whatever the body
    actors->StepMain(0.1f);
    EXPECT_EQ(actors->NumEnabledActors(), 1u);
    // An enabled actor without any task would be given the idle task; this task system declares
    // none, so nothing is asked for and nothing is repeated in the log each frame.
    ::Vesk::test::LogLines lines;
    actors->StepActors(0.1f);
    actors->StepActors(0.1f);
    EXPECT_FALSE(lines.Contains("TASK_IDLE"));
    EXPECT_TRUE(actor->GetTaskSchedule()->IsEmpty());
    EXPECT_EQ(actor->GetActorFlags() & Actor::F_DISABLED_NOTICE, 0u); // the notice went out once
    EXPECT_FALSE(actors->IsArrayLocked());
}

// The character of an actor the manager made answers its body's heading (what the HUD's map turns
// its arrow by); a character without an AI actor, or with a passive one, has no AI body.
TEST_F(ActorManagerFixture, TheCharacterOfAnActorOffersItsBodysHeading)
{
    ASSERT_NE(actors, nullptr);
    Actor* actor = Create(clients[0]);
    ASSERT_NE(actor, nullptr);
    actor->GetBody().m_BodyAngle = 2.5f;
    float heading = -1.0f;
    ASSERT_TRUE(clients[0].GetAIBodyHeading(heading));
    EXPECT_FLOAT_EQ(heading, 2.5f);
    actor->GetBody().m_BodyAngle = -0.5f; // kept in [0, 2pi)
    ASSERT_TRUE(clients[0].GetAIBodyHeading(heading));
    EXPECT_NEAR(heading, 6.2831853f - 0.5f, 1e-5f);

    heading = -1.0f;
    EXPECT_FALSE(clients[1].GetAIBodyHeading(heading));
    PassiveActor passive;
    clients[1].m_AIActor = &passive;
    EXPECT_FALSE(clients[1].GetAIBodyHeading(heading));
    EXPECT_FLOAT_EQ(heading, -1.0f);
    clients[1].m_AIActor = nullptr;
}

TEST_F(ActorManagerFixture, ActorsKeepTheirCreationOrderAndLeaveThroughTheEvent)
{
    Actor* made[3];
    for (int i = 0; i < 3; ++i)
    {
        clients[i].m_UniqueID = 700u + uint32_t(i);
        ASSERT_NE(made[i] = Create(clients[i]), nullptr);
    }
    EXPECT_EQ(actors->FindActorById(701u), made[1]);
    EXPECT_EQ(actors->FindActorById(799u), nullptr);
    for (uint32_t i = 1; i < actors->NumActors(); ++i)
        EXPECT_LT(actors->GetActor(i - 1)->GetSerial(), actors->GetActor(i)->GetSerial());

    // An object event for a client without an actor, or for no NPC, removes nothing.
    BaseCombatActor stranger;
    actors->RemoveActor(&stranger);
    EXPECT_EQ(actors->NumActors(), 3u);
    actors->OnEvent(0, utility::Variant::MakeDWORD(7), utility::Variant::MakeDWORD(0));
    EXPECT_EQ(actors->NumActors(), 3u);

    actors->StepMain(0.1f);
    actors->RemoveActor(&clients[1]);
    clients[1].m_AIActor = nullptr;
    ASSERT_EQ(actors->NumActors(), 2u);
    EXPECT_EQ(actors->GetActor(0), made[0]);
    EXPECT_EQ(actors->GetActor(1), made[2]);
    EXPECT_EQ(actors->NumEnabledActors(), 2u);
    EXPECT_EQ(actors->FindActorByEntity(&clients[1]), nullptr);
}

TEST_F(ActorManagerFixture, WithoutTheConfigurationTheComponentFailsToStart)
{
    ::Vesk::test::LogLines lines;
    EXPECT_FALSE(actors->Initialize());
    EXPECT_TRUE(lines.Contains("Can't load ai configuration"));
}

TEST_F(ActorManagerFixture, TheNearQueryIsClampedToItsBuffers)
{
    Actor* out[300];
    float distances[300];
    EXPECT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 50.0f, out, 0, 0, nullptr, distances), 0u);
    ::Vesk::test::LogLines lines;
    // Exactly the most the buffers hold is asked without a warning.
    EXPECT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 50.0f, out, 256, 0, nullptr, distances), 0u);
    EXPECT_FALSE(lines.Contains("WARNING: FindActorsNear"));
    EXPECT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 50.0f, out, 300, 0, nullptr, distances), 0u);
    EXPECT_TRUE(lines.Contains("WARNING: FindActorsNear asked for <300> actors; at most 256 are returned"));
}

// An actor put at a point, outside the manager's registry.
class PlacedActor : public Actor
{
public:
    using Actor::Actor;
    void Place(const Vector3& position)
    {
        m_Position = position;
        m_Box = Box3{position, position + Vector3(0.0f, 18.0f, 0.0f)};
    }
    void Die() { m_BaseActorState.StateWord |= AS_DEAD; }
};

TEST_F(ActorManagerFixture, NearActorsComeInTheSpacesOrderWithTheHeightRuleAndFlags)
{
    auto* space = dynamic_cast<ai::Space*>(manager.GetComponentSlot(COMPONENT_SPACE));
    ASSERT_NE(space, nullptr);
    space->SetBounds(Box3{{-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f}});
    BaseCombatActor bodies[2];
    PlacedActor level(&manager, &bodies[0]);
    PlacedActor above(&manager, &bodies[1]);
    level.Place(Vector3(3.0f, 29.9f, 4.0f)); // under 30 of height: the height is ignored
    above.Place(Vector3(3.0f, 30.0f, 4.0f)); // 30 counts
    space->InsertNpc(&level);
    space->InsertNpc(&above);

    Actor* out[8] = {};
    float distances[8] = {};
    ASSERT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 100.0f, out, 8, 0, nullptr, distances), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(distances[i], out[i] == &level ? 5.0f : std::sqrt(925.0f));

    above.Disable(true);
    ASSERT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 100.0f, out, 8, ActorManager::NEAR_ENABLED, nullptr,
                                     distances),
              1u);
    EXPECT_EQ(out[0], &level);
    EXPECT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 100.0f, out, 1, 0, nullptr, nullptr), 1u);
    level.Die();
    EXPECT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 100.0f, 100.0f, out, 8, ActorManager::NEAR_LIVING, nullptr,
                                     nullptr),
              1u);
    EXPECT_EQ(out[0], &above);
    // A box that does not reach them finds none.
    EXPECT_EQ(actors->FindActorsNear(Vector3(0, 0, 0), 2.0f, 100.0f, out, 8, 0, nullptr, nullptr), 0u);
    space->RemoveNpc(&level, -1);
    space->RemoveNpc(&above, -1);
}

} // namespace
} // namespace Vesk::kavrel::ai
