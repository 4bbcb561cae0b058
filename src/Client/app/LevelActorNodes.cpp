/*
 * Puts a character's model node into a world and takes it out again, with the node's own
 * GetWorld() deciding whether there is anything to add or remove.
 */
#include "Client/app/LevelActorNodes.h"

#include "Client/app/ItemInitParams.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

void PlaceActorInWorld(VmfNode& node, const ItemInitParams& params, IWorld* world)
{
    node.m_Position = params.m_Position;
    node.m_Rotation.SetEulerAngles(Vector3(0.0f, params.m_Angles.y, 0.0f));
    node.UpdateLocalTransform();
    if (world == nullptr || node.GetWorld() != nullptr || !node.HasModel())
        return;
    // The box is refreshed after the move, so AddNode gets the node with its new bounds.
    node.UpdateBox(nullptr);
    world->AddNode(&node, 0);
}

void TakeActorFromWorld(VmfNode& node)
{
    if (IWorld* world = node.GetWorld())
        world->RemoveNode(&node);
}

} // namespace Vesk::kavrel
