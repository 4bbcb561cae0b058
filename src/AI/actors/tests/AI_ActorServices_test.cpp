// The level's services as the actor asks them: the component the factory makes for each slot
// answers through the actor's interface; no manager, or a slot holding a component of another
// class, answers none, so the actor goes without the service.
#include <gtest/gtest.h>

#include <memory>

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_AnchorRegistry.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_PlainComponents.h"

namespace Vesk::kavrel::ai
{
namespace
{

template <class Service> void ExpectOne(const IManager* manager, bool found)
{
    EXPECT_EQ(ComponentInSlot<Service>(manager) != nullptr, found) << "the service of slot " << Service::ClassId;
}

template <class... Services> void ExpectAll(const IManager* manager, bool found)
{
    (ExpectOne<Services>(manager, found), ...);
}

void ExpectServices(const IManager* manager, bool found)
{
    ExpectAll<IActorPaths, IActorNavigation, IActorSpace, IActorTactics, IAnchorRegistry, IActorSenses,
              IActorCamouflage>(manager, found);
}

class ActorServicesTest : public testkit::AIDataTest
{
};

TEST_F(ActorServicesTest, TheLevelsComponentsAnswerThroughTheActorsInterfaces)
{
    ComponentFactory factory;
    auto manager = std::make_unique<Manager>(&factory);
    ExpectServices(manager.get(), true);
    // The very component of the slot, not a copy or another part.
    EXPECT_EQ(dynamic_cast<IComponent*>(ComponentInSlot<IActorPaths>(manager.get())),
              manager->GetComponentSlot(COMPONENT_PATH_MANAGER));
}

TEST_F(ActorServicesTest, NoManagerOrAComponentOfAnotherClassAnswersNone)
{
    ExpectServices(nullptr, false);
    testkit::PlainFactory factory;
    auto manager = std::make_unique<Manager>(&factory);
    ExpectServices(manager.get(), false);
}

} // namespace
} // namespace Vesk::kavrel::ai
