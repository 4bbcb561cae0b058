// The world's lists of simulated node controllers and the ODE worlds they live in: a controller
// of kind 3, 4, 5, 6 or 7 joins the list of its kind when it is attached to a node of this world
// and leaves it when detached; the main, ragdoll and vehicle worlds are made by the first
// controller that needs them and go at shutdown.
#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

TWorldControllerKind ListOfKind(int32_t classId)
{
    switch (classId)
    {
    case 3:
        return TWCL_RAGDOLL;
    case 4:
        return TWCL_VEHICLE;
    case 5:
        return TWCL_BODY;
    case 6:
        return TWCL_CLOTH;
    case 7:
        return TWCL_SCRIPT;
    default:
        return TWCL_NUM_KINDS;
    }
}

bool IsListed(const ListStructContainer& list, const ListStruct* link)
{
    for (const ListStruct* it = list.BeginIt; it != nullptr; it = it->NextIt)
        if (it == link)
            return true;
    return false;
}

} // namespace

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

bool TerrainWorld::JoinPhysicsLists(INodePhysicsController* controller)
{
    TWorldSimController* sim = TWorldSimController::From(controller);
    if (sim == nullptr)
        return false;
    const int32_t kind = sim->GetClassID();
    switch (kind)
    {
    case 3:
        if (m_WorldODE_Ragdoll == nullptr)
            InitializeWorldODE_Ragdoll();
        break;
    case 4:
        if (m_WorldODE == nullptr)
            InitializeWorldODE();
        if (m_WorldODE_Vehicle == nullptr)
            m_WorldODE_Vehicle = new physics::World();
        break;
    case 5:
        if (m_WorldODE == nullptr)
            InitializeWorldODE();
        if (physics::Body* body = static_cast<TWorldBodyController*>(sim)->GetBody())
            if (body->GetWorld() == nullptr)
                body->AddToWorld(m_WorldODE);
        break;
    default:
        break;
    }
    ListStructContainer& list = m_ControllerLists.Get(ListOfKind(kind));
    if (!IsListed(list, &sim->m_WorldLink))
        list.AddTail(&sim->m_WorldLink);
    return true;
}

bool TerrainWorld::LeavePhysicsLists(INodePhysicsController* controller)
{
    TWorldSimController* sim = TWorldSimController::From(controller);
    if (sim == nullptr)
        return false;
    const int32_t kind = sim->GetClassID();
    ListStructContainer& list = m_ControllerLists.Get(ListOfKind(kind));
    // A controller that never joined (a node let go before its first hand-off) has nothing to leave.
    const bool listed = IsListed(list, &sim->m_WorldLink);
    if (kind == 5)
    {
        VESK_ASSERT_TEXT(m_WorldODE != nullptr, "m_WorldODE != NULL");
        if (physics::Body* body = static_cast<TWorldBodyController*>(sim)->GetBody())
            if (body->GetWorld() != nullptr)
                body->RemoveFromWorld();
    }
    else if (kind == 3 && listed)
        VESK_ASSERT_TEXT(m_WorldODE_Ragdoll != nullptr, "m_WorldODE_Ragdoll != NULL");
    else if (kind == 4 && listed)
        VESK_ASSERT_TEXT(m_WorldODE_Vehicle != nullptr, "m_WorldODE_Vehicle != NULL");
    if (listed)
        list.Remove(&sim->m_WorldLink);
    return true;
}

void TerrainWorld::FreePhysicsWorlds()
{
    // Bodies still listed leave their world first, so that none points at a world that is gone.
    ListStructContainer& bodies = m_ControllerLists.Get(TWCL_BODY);
    for (ListStruct* it = bodies.BeginIt; it != nullptr; it = it->NextIt)
        if (physics::Body* body = static_cast<TWorldBodyController*>(TWorldSimController::FromLink(it))->GetBody())
            if (body->GetWorld() != nullptr)
                body->RemoveFromWorld();
    delete m_WorldODE_Vehicle;
    m_WorldODE_Vehicle = nullptr;
    delete m_WorldODE_Ragdoll;
    m_WorldODE_Ragdoll = nullptr;
    delete m_WorldODE;
    m_WorldODE = nullptr;
}

} // namespace Vesk
