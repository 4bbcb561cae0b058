// Stand-ins for the actor's senses and the sound type manager, whose own files come with their
// branches: not yet. The senses here answer by range alone (no field of view, no traces), and no
// sound type has a description.
#include <cmath>

#include "AI/AI_Actor.h"
#include "AI/AI_BaseNPC.h"
#include "AI/AI_Player.h"
#include "AI/AI_Sence.h"
#include "AI/AI_SoundTypeManager.h"

namespace Vesk::kavrel::ai
{

void Sense::Init(Actor* parent)
{
    m_Parent = parent;
}

void Sense::UpdateJitter() {}

bool Sense::CanSeePoint(const Vector3& point, uint32_t flags, int32_t, float scale)
{
    if (m_Parent == nullptr)
        return false;
    float range = m_Cones[0].m_fRange * ((flags & SEE_HALF_RANGE) != 0 ? 0.5f : 1.0f);
    if ((flags & SEE_SCALED_RANGE) != 0)
        range *= scale;
    const Vector3 d = point - m_Parent->GetHead().m_HeadState.Position;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= range;
}

bool Sense::CanSeePlayer(Player* player, uint32_t flags, float scale)
{
    return player != nullptr && CanSeePoint(player->GetSightPoint(), flags, player->GetRoom(), scale);
}

bool Sense::CanSeeObject(Object* object, uint32_t flags, float scale)
{
    if (object == nullptr)
        return false;
    if (object->IsPlayer())
        return CanSeePlayer(static_cast<Player*>(object), flags, scale);
    return CanSeePoint(object->IsNpc() ? object->GetSightPoint() : object->GetPositionRef(), flags, object->GetRoom(),
                       scale);
}

SoundTypeManager::SoundTypeManager(Manager* manager) : IComponent(manager) {}
SoundTypeManager::~SoundTypeManager() = default;
bool SoundTypeManager::Initialize()
{
    return true;
}
bool SoundTypeManager::LoadConfig(const VScriptBlock*)
{
    return true;
}
bool SoundTypeManager::HasDescriptionByIndex(uint32_t) const
{
    return false;
}
const SoundTypeManager::Description& SoundTypeManager::GetDescriptionByIndex(uint32_t) const
{
    return m_Default;
}

} // namespace Vesk::kavrel::ai
