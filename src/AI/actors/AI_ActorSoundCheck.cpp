// The start of an actor's sound check: the heard sound goes into the check's payload and the job
// is queued on the service thread.
#include "AI/actors/AI_ActorChecks.h"
#include "AI/actors/AI_ActorSoundCheck.h"

namespace Vesk::kavrel::ai::soundcheck
{

bool Start(Actor* actor, const Vector3& position, int32_t soundType, int32_t flag, float loudness)
{
    if (actor == nullptr || soundType < 0)
        return false;
    Actor::UpdateSoundData payload;
    payload.position = position;
    payload.soundType = uint32_t(soundType);
    payload.source = uint32_t(flag);
    payload.scale = loudness;
    actorchecks::StartSoundCheck(actor, payload);
    return true;
}

} // namespace Vesk::kavrel::ai::soundcheck
