// The start of the sound check's job: not yet. Its payload, Actor::UpdateSoundData, comes with the
// light and sound checks on the service thread; until then a heard sound that deserves a closer look
// starts no job. Goes when a definition of soundcheck::Start comes with that payload.
#include "AI/AI_ActorSoundCheck.h"

namespace Vesk::kavrel::ai::soundcheck
{

bool Start(Actor*, const Vector3&, int32_t, int32_t, float)
{
    return false;
}

} // namespace Vesk::kavrel::ai::soundcheck
