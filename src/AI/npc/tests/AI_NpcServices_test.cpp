// The level's services as the NPCs ask them: the component the factory makes for each slot
// answers through the NPCs' interface, and a slot holding a component of another class answers
// none, so an NPC goes without its probes rather than calling into the wrong component.
#include <gtest/gtest.h>

#include <memory>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_NpcDoors.h"
#include "AI/npc/AI_NpcNavigation.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_PlainComponents.h"

namespace Vesk::kavrel::ai
{
namespace
{

template <class Service> void ExpectOne(const IManager* manager, bool found)
{
    Service* service = ComponentInSlot<Service>(manager);
    EXPECT_EQ(service != nullptr, found) << "the service of slot " << Service::ClassId;
    // The very component of the slot, not a copy or another part.
    if (service != nullptr)
    {
        EXPECT_EQ(dynamic_cast<IComponent*>(service), manager->GetComponentSlot(Service::ClassId));
    }
}

void ExpectServices(const IManager* manager, bool found)
{
    ExpectOne<INpcNavigation>(manager, found);
    ExpectOne<INpcObstacles>(manager, found);
    ExpectOne<INpcSpace>(manager, found);
    ExpectOne<INpcDoors>(manager, found);
}

class NpcServicesTest : public testkit::AIDataTest
{
};

TEST_F(NpcServicesTest, TheLevelsComponentsAnswerThroughTheNpcsInterfaces)
{
    ComponentFactory factory;
    auto manager = std::make_unique<Manager>(&factory);
    ExpectServices(manager.get(), true);
    EXPECT_EQ(GetNpcNavigation(manager.get()), ComponentInSlot<INpcNavigation>(manager.get()));
}

TEST_F(NpcServicesTest, AComponentOfAnotherClassAnswersNone)
{
    testkit::PlainFactory factory;
    auto manager = std::make_unique<Manager>(&factory);
    ExpectServices(manager.get(), false);
}

} // namespace
} // namespace Vesk::kavrel::ai
