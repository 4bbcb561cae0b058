// The movement templates' direction check, until the templates come: not yet. No template judges
// a sample, so the move vote takes the requested words for every sample. This file goes when the
// templates' own check lands.
#include "AI/AI_BaseNPC.h"

namespace Vesk::kavrel::ai
{

bool BaseNPC::CheckMoveTemplateDirection(const Vector3&, uint32_t*, uint32_t*) const
{
    return false;
}

} // namespace Vesk::kavrel::ai
