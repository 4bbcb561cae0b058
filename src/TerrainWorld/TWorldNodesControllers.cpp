// The physics controllers of registered nodes: each kind joins the world's list of its kind when
// it is attached (the standard controllers' list, the simulated kinds' lists with their physics
// worlds, made on first use, or the virtual ragdolls' list) and leaves it when detached. Nodes
// queue their controller changes (AddPhysicsNode); the physics hand-off carries them out in queue
// order.
#include "Core/Log.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INode.h"
#include "World/INodePhysicsController.h"
#include "World/NodePhysicsController.h"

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
            DetachStdController(static_cast<NodePhysicsController*>(old));
            break;
        case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
        case NODECTRL_CLASSID_PHYSICS_VEHICLE:
            LeavePhysicsLists(static_cast<INodePhysicsController*>(old));
            old->LeavePhysicsWorld(old->GetClassID() == NODECTRL_CLASSID_PHYSICS_VEHICLE ? m_WorldODE_Vehicle
                                                                                         : m_WorldODE_Ragdoll);
            break;
        case NODECTRL_CLASSID_PHYSICS_CLOTH:
            TWORLD_REPORT_UNLESS(old->GetClothClassID() == CLOTH_CLASSID_WORLD,
                                 "c->GetClothClassID() == CLOTH_CLASSID_WORLD");
            node->m_ClothData = nullptr;
            LeavePhysicsLists(static_cast<INodePhysicsController*>(old));
            break;
        case NODECTRL_CLASSID_PHYSICS_BODY:
        case NODECTRL_CLASSID_PHYSICS_SCRIPT:
            LeavePhysicsLists(static_cast<INodePhysicsController*>(old));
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
            AttachStdController(static_cast<NodePhysicsController*>(controller));
            break;
        case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
        case NODECTRL_CLASSID_PHYSICS_VEHICLE:
            // The lists make the physics worlds the kind needs on first use.
            JoinPhysicsLists(static_cast<INodePhysicsController*>(controller));
            controller->EnterPhysicsWorld(controller->GetClassID() == NODECTRL_CLASSID_PHYSICS_VEHICLE
                                              ? m_WorldODE_Vehicle
                                              : m_WorldODE_Ragdoll);
            break;
        case NODECTRL_CLASSID_PHYSICS_CLOTH:
            TWORLD_REPORT_UNLESS(controller->GetClothClassID() == CLOTH_CLASSID_WORLD,
                                 "c->GetClothClassID() == CLOTH_CLASSID_WORLD");
            node->m_ClothData = controller->GetClothData();
            JoinPhysicsLists(static_cast<INodePhysicsController*>(controller));
            break;
        case NODECTRL_CLASSID_PHYSICS_BODY:
        case NODECTRL_CLASSID_PHYSICS_SCRIPT:
            JoinPhysicsLists(static_cast<INodePhysicsController*>(controller));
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

} // namespace Vesk
