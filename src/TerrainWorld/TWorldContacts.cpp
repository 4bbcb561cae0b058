// Contact joints of the physics step and the collision events of a pass. Before each main-world
// step every body controller that takes part builds its contacts; before each ragdoll-world step
// every ragdoll does.
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

void TerrainWorld::BuildBodyContacts(float dMain)
{
    for (ListStruct* it = m_ControllerLists.Get(TWCL_BODY).BeginIt; it != nullptr; it = it->NextIt)
    {
        auto* c = static_cast<TWorldBodyController*>(TWorldSimController::FromLink(it));
        if (c->IsDisabled())
            continue;
        // The contacts with the world come with the body collision: not yet.
        c->BuildContacts(dMain);
    }
}

void TerrainWorld::BuildRagdollContacts(float dRagdoll)
{
    // The ragdolls' contacts with the world come with the body collision: not yet.
    (void)dRagdoll;
}

void TerrainWorld::DeliverCollisionEvents()
{
    // The collision events come with the world's contact records: not yet.
}

void TerrainWorld::ForgetCollisionEvents(INode* node)
{
    (void)node;
}

} // namespace Vesk
