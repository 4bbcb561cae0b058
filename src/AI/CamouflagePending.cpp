// A stand-in for what the camouflage analyzer reads before the threat channels are in: not yet.
// No actor makes a threat record yet, so this is never reached at run time; it only lets the
// analyzer link. It goes when the threats land.
#include "AI/AI_Threat.h"

namespace Vesk::kavrel::ai
{

const Threat::Channel& Threat::GetChannel(uint32_t type) const
{
    return m_Channels[type < THREAT_CHANNELS ? type : 0];
}

} // namespace Vesk::kavrel::ai
