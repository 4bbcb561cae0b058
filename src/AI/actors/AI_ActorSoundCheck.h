// The start of an actor's sound check on the service thread: the heard sound's position, its
// sound type index, the event's flag word and its loudness go into the job's payload; the result
// comes back to the actor's asynchronous-result entry with Actor::ASYNC_SOUND_CHECK.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;

namespace soundcheck
{

// Whether the actor takes a closer look at a heard sound (a sound event of its queue): not when a
// remembered sound of a higher priority is younger than 5 s, nor when the sound only raises the
// sound threat toward the enemy below 1. Raises that threat on the way.
bool ShouldCheck(Actor* actor, const Vector3& position, int32_t soundType, float loudness);

// False when no job could be started.
bool Start(Actor* actor, const Vector3& position, int32_t soundType, int32_t flag, float loudness);

} // namespace soundcheck

} // namespace Vesk::kavrel::ai
