// The ODE worlds of the simulated controllers: the main and the ragdoll world are made by the
// first controller that needs them (the node registry's attach) and go at shutdown, once the
// physics thread has stopped.
#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

void TerrainWorld::InitializeWorldODE()
{
    VESK_ASSERT_TEXT(m_WorldODE == nullptr, "m_WorldODE==NULL");
    if (m_WorldODE != nullptr)
        return;
    m_WorldODE = new physics::World();
    m_MainTime = m_MainSimTime = 0.0f;
}

void TerrainWorld::InitializeWorldODE_Ragdoll()
{
    VESK_ASSERT_TEXT(m_WorldODE_Ragdoll == nullptr, "m_WorldODE_Ragdoll==NULL");
    if (m_WorldODE_Ragdoll != nullptr)
        return;
    m_WorldODE_Ragdoll = new physics::World();
    m_RagdollTime = m_RagdollSimTime = 0.0f;
}

void TerrainWorld::FreePhysicsWorlds()
{
    // Bodies still listed leave their world first, so that none points at a world that is gone.
    ForEachSimController<TWorldBodyController>(m_ControllerLists.Get(TWCL_BODY), [](TWorldBodyController& c) {
        if (physics::Body* body = c.GetBody())
            if (body->GetWorld() != nullptr)
                body->RemoveFromWorld();
    });
    delete m_WorldODE_Vehicle;
    m_WorldODE_Vehicle = nullptr;
    delete m_WorldODE_Ragdoll;
    m_WorldODE_Ragdoll = nullptr;
    delete m_WorldODE;
    m_WorldODE = nullptr;
}

} // namespace Vesk
