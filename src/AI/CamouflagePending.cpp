// Stand-ins for what the camouflage analyzer calls before the zone manager and the threat
// channels are in: not yet. No zone manager of this kind is made yet (the component slot holds
// the factory's placeholder), so these are never reached at run time; they only let the
// analyzer link. They go when the zone manager and the threats land.
#include "AI/AI_Threat.h"
#include "AI/AI_ZoneManager.h"

namespace Vesk::kavrel::ai
{

ZoneManager::~ZoneManager() = default;
bool ZoneManager::Initialize()
{
    return true;
}
bool ZoneManager::LoadConfig(const VScriptBlock*)
{
    return true;
}
bool ZoneManager::Save(ISave*)
{
    return true;
}
bool ZoneManager::Load(ILoad*)
{
    return true;
}
const ZoneManager::Zone* ZoneManager::GetZone(int32_t index) const
{
    return index >= 0 && index < m_Zones.Size() ? &m_Zones[index] : nullptr;
}
const ZoneManager::Form* ZoneManager::GetForm(int32_t index) const
{
    return index >= 0 && index < m_Forms.Size() ? &m_Forms[index] : nullptr;
}
const ZoneManager::ReactionType* ZoneManager::GetReactionType(int32_t index) const
{
    return index >= 0 && index < m_ReactionTypes.Size() ? &m_ReactionTypes[index] : nullptr;
}
int32_t ZoneManager::FindZoneReaction(const ZoneVisitor&, int32_t, int32_t, uint32_t) const
{
    return -1;
}
float ZoneManager::GetDecamouflageTimeCoeff(const ZoneVisitor&, const int32_t*, const int32_t*) const
{
    return 1.0f;
}

const Threat::Channel& Threat::GetChannel(uint32_t type) const
{
    return m_Channels[type < THREAT_CHANNELS ? type : 0];
}

} // namespace Vesk::kavrel::ai
