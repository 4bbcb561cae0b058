// Characters and the world's physics contacts: the level hands each contact whose first node is a
// character's to that character before it plays the contact's impact sound (a ragdoll's impact is
// heard by the AI), and a character that falls into water has the motion of its physics ended.
#include "Client/characters/BaseActor.h"
#include "Client/app/Level.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "World/NodePhysicsController.h"

namespace Vesk::kavrel
{

BaseActor* Level::FindActorByNode(const void* node) const
{
    if (node == nullptr)
        return nullptr;
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        if (static_cast<const void*>(actor->m_Node) == node)
            return actor;
    }
    return nullptr;
}

void Level::DeliverActorContacts(const PhysicsCollisionInfo* records, int32_t count)
{
    if (records == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (BaseActor* actor = FindActorByNode(records[i].Source))
            actor->OnRagdollImpact(&records[i]);
}

void BaseActor::PutPhysicsToRest()
{
    // A ragdoll's bodies stop and sleep where they fell in; the move controller keeps standing
    // and walking, but the push, the carried speed and the fall's gathered speed end.
    if (m_Ragdoll != nullptr)
    {
        m_Ragdoll->Enable(false);
        return;
    }
    NodePhysicsController& c = m_MoveController;
    c.m_Flags &= ~NodePhysicsFlags::Impulse;
    c.m_ImpulseVelocity = Vector3(0.0f, 0.0f, 0.0f);
    c.m_ImpulseElapsed = 0.0f;
    c.m_CarryVelocity = Vector3(0.0f, 0.0f, 0.0f);
    c.m_FallFactor = c.m_FallFactorStart;
}

} // namespace Vesk::kavrel
