/*
 * Sets an actor's node to its start position and heading, links it into a world, and unlinks it
 * again; both functions use m_Node, or the model node when that is null.
 */
#include "Client/LevelActorNodes.h"

#include "Client/BaseActor.h"
#include "Client/ItemInitParams.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

void PlaceActorInWorld(BaseActor& actor, const ItemInitParams& params, IWorld* world)
{
    INode* node = actor.m_Node != nullptr ? actor.m_Node : &actor.GetModelNode();
    node->m_Position = params.m_Position;
    node->m_Rotation.SetEulerAngles(Vector3(0.0f, params.m_Angles.y, 0.0f));
    node->UpdateLocalTransform();
    // Only the model node is added, and only while it is in no world, so a repeated call just
    // moves it.
    if (world == nullptr || node->GetWorld() != nullptr || node != &actor.GetModelNode() ||
        !actor.GetModelNode().HasModel())
        return;
    actor.GetModelNode().UpdateBox(nullptr);
    world->AddNode(node, 0);
}

void TakeActorFromWorld(BaseActor& actor)
{
    INode* node = actor.m_Node != nullptr ? actor.m_Node : &actor.GetModelNode();
    if (IWorld* world = node->GetWorld())
        world->RemoveNode(node);
}

} // namespace Vesk::kavrel
