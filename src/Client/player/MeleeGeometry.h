// The geometry shared by the player's fist fight and takedown checks: facing, the torso point,
// horizontal distances and angles, the reach sweep and the actors near the character.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{
class ITraceCollision;
}

namespace Vesk::kavrel
{
class ActorControl;
class BaseActor;
class Level;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::melee
{

inline constexpr int32_t kMaxCandidates = 16;

// The horizontal facing of a yaw (0 faces +z).
Vector3 Forward(float yaw);
// The actor's torso bone, or its position raised by 11.
Vector3 TorsoPoint(const BaseActor& actor);
float HorizontalSquared(const Vector3& a, const Vector3& b);
// The absolute angle (0..pi) between the yaw and the horizontal direction from one point to the other.
float AngleOff(float yaw, const Vector3& from, const Vector3& to);
ITraceCollision* TraceOf(const Level* level);
// A sphere of radius 2 from 12 above the feet towards the target at 15 above the feet: false when
// the sweep fails, or stops short of 90 percent of the way more than 1.5 before the end.
bool SweepReaches(const Level* level, const Vector3& feet, const Vector3& target);
// The actors (category 4) in the box -8,-5,-8 .. +8,+20,+8 around the character, itself left out,
// nearest first.
int32_t CollectActors(const Level* level, const BaseActor& self, BaseActor** out, int32_t capacity);

// The "Punch" notify of an armed character: the target (null: none) is knocked out by the blow.
void KnockOutByPunch(ActorControl& control, BaseActor* target);

} // namespace Vesk::kavrel::melee
