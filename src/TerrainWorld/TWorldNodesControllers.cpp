// The physics controllers of registered nodes: each kind joins the world's list of its kind when
// it is attached and, where it needs one, the physics world of its kind, made on first use. Nodes
// queue their controller changes (AddPhysicsNode); the physics hand-off carries them out in queue
// order.
#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{

bool IsListed(const ListStructContainer& list, const NodeControllerLink& link)
{
    return link.NextIt != nullptr || link.PrevIt != nullptr || list.BeginIt == &link;
}

void Join(ListStructContainer& list, INodeController& c)
{
    if (!IsListed(list, c.m_WorldLink))
        list.AddTail(&c.m_WorldLink);
}

void Leave(ListStructContainer& list, INodeController& c)
{
    if (IsListed(list, c.m_WorldLink))
        list.Remove(&c.m_WorldLink);
}

} // namespace

void TerrainWorld::SetNodeController_Impl(int32_t flag, INode* node, INodeController* controller,
                                          INodeController* old)
{
    TWORLD_REPORT_UNLESS(node != nullptr, "node");
    if (node == nullptr)
        return;
    TWORLD_REPORT_UNLESS(node->m_World == this, "node->m_World==this");
    // World objects carry their controllers without a node record.
    TWORLD_REPORT_UNLESS(GetNodeData(node) != nullptr || node->IsClassID(NODE_CLASSID_WORLD), "nd");
    if (flag != 0 || node->m_World != this)
        return;

    if (old != nullptr)
    {
        old->SetNode(nullptr);
        switch (old->GetClassID())
        {
        case NODECTRL_CLASSID_PHYSICS_STD:
            Leave(m_ControllerLists.Get(TWCL_STANDARD), *old);
            break;
        case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
            TWORLD_REPORT_UNLESS(m_WorldODE_Ragdoll != nullptr, "m_WorldODE_Ragdoll != NULL");
            Leave(m_ControllerLists.Get(TWCL_RAGDOLL), *old);
            old->LeavePhysicsWorld(m_WorldODE_Ragdoll);
            break;
        case NODECTRL_CLASSID_PHYSICS_VEHICLE:
            TWORLD_REPORT_UNLESS(m_WorldODE_Vehicle != nullptr, "m_WorldODE_Vehicle != NULL");
            Leave(m_ControllerLists.Get(TWCL_VEHICLE), *old);
            old->LeavePhysicsWorld(m_WorldODE_Vehicle);
            break;
        case NODECTRL_CLASSID_PHYSICS_BODY:
            TWORLD_REPORT_UNLESS(m_WorldODE != nullptr, "m_WorldODE != NULL");
            Leave(m_ControllerLists.Get(TWCL_BODY), *old);
            old->LeavePhysicsWorld(m_WorldODE);
            break;
        case NODECTRL_CLASSID_PHYSICS_CLOTH:
            TWORLD_REPORT_UNLESS(old->GetClothClassID() == CLOTH_CLASSID_WORLD,
                                 "c->GetClothClassID() == CLOTH_CLASSID_WORLD");
            node->m_ClothData = nullptr;
            Leave(m_ControllerLists.Get(TWCL_CLOTH), *old);
            break;
        case NODECTRL_CLASSID_PHYSICS_SCRIPT:
            Leave(m_ControllerLists.Get(TWCL_SCRIPT), *old);
            break;
        case NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL:
            Leave(m_ControllerLists.Get(TWCL_VIRTUAL_RAGDOLL), *old);
            break;
        default:
            LogWarning("WARNING: Unknown physics node controller: 0x%X %d 0x%X", node->GetClassID(), old->GetClassID(),
                       unsigned(uintptr_t(node->m_PhysicsController) & 0xFFFFFFFFu));
            break;
        }
    }

    if (controller != nullptr)
    {
        controller->SetNode(node);
        switch (controller->GetClassID())
        {
        case NODECTRL_CLASSID_PHYSICS_STD:
            Join(m_ControllerLists.Get(TWCL_STANDARD), *controller);
            break;
        case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
            if (m_WorldODE_Ragdoll == nullptr)
                InitializeWorldODE_Ragdoll();
            Join(m_ControllerLists.Get(TWCL_RAGDOLL), *controller);
            controller->EnterPhysicsWorld(m_WorldODE_Ragdoll);
            break;
        case NODECTRL_CLASSID_PHYSICS_VEHICLE:
            if (m_WorldODE == nullptr)
                InitializeWorldODE();
            if (m_WorldODE_Vehicle == nullptr)
                m_WorldODE_Vehicle = new physics::World();
            Join(m_ControllerLists.Get(TWCL_VEHICLE), *controller);
            controller->EnterPhysicsWorld(m_WorldODE_Vehicle);
            break;
        case NODECTRL_CLASSID_PHYSICS_BODY:
            if (m_WorldODE == nullptr)
                InitializeWorldODE();
            Join(m_ControllerLists.Get(TWCL_BODY), *controller);
            controller->EnterPhysicsWorld(m_WorldODE);
            break;
        case NODECTRL_CLASSID_PHYSICS_CLOTH:
            TWORLD_REPORT_UNLESS(controller->GetClothClassID() == CLOTH_CLASSID_WORLD,
                                 "c->GetClothClassID() == CLOTH_CLASSID_WORLD");
            node->m_ClothData = controller->GetClothData();
            Join(m_ControllerLists.Get(TWCL_CLOTH), *controller);
            break;
        case NODECTRL_CLASSID_PHYSICS_SCRIPT:
            Join(m_ControllerLists.Get(TWCL_SCRIPT), *controller);
            break;
        case NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL:
            Join(m_ControllerLists.Get(TWCL_VIRTUAL_RAGDOLL), *controller);
            break;
        default:
            break;
        }
    }
    // The node's own slot says which controller is active; the queued change stored it.
}

void TerrainWorld::ExecuteNodeCommands()
{
    // A controller change may queue another one: those wait for the next hand-off.
    const BufArray<NodeCommand, 512> commands = m_NodeCommands;
    m_NodeCommands.Clear();
    for (uint32_t i = 0; i < commands.Size(); ++i)
        SetNodeController_Impl(0, commands[i].Node, commands[i].Requested, commands[i].Previous);
}

void TerrainWorld::RemoveNodeCommands(INode* node)
{
    for (uint32_t i = m_NodeCommands.Size(); i-- > 0;)
        if (m_NodeCommands[i].Node == node)
        {
            if (m_NodeCommands.IsReserved())
                m_NodeCommands.Erase(i);
            else
                m_NodeCommands.EraseFast(i);
        }
}

// The physics worlds go when the physics thread has stopped (Shutdown).
} // namespace Vesk
