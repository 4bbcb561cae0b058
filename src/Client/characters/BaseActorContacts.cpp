// Characters and the world's physics: a character that falls into water has the motion of its
// physics ended. (The level hands each contact whose first node is a character's to that character
// through the level's characters, Client/characters/LevelCharacters.cpp.)
#include "Client/characters/BaseActor.h"
#include "World/NodePhysicsController.h"

namespace Vesk::kavrel
{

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
