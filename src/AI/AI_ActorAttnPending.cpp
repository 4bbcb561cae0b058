// Stand-ins for operations the actor's reactions call and that come with the other parts of the
// actors' reactions: not yet. Each does nothing and says so where a caller could notice.
#include "AI/AI_Actor.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

void Actor::UpdateRiskPoint()
{
    // Not yet: the risk point comes with the sound reaction.
}

int32_t Actor::GetMemoryConditionRegister(uint32_t, const char*, bool)
{
    // Not yet: the memory kinds' condition registers come with the actor's memory registers.
    return -1;
}

} // namespace Vesk::kavrel::ai
