// Helpers of the player control's hands that its steps and tests share: the weapon classes the
// control sorts by, the sniper scope's step and sway, and the weapon items of an inventory.
#pragma once

#include <cstdint>

#include "Client/objects/BaseActorTemplate.h"
#include "Math/Vector3.h"

namespace Vesk
{
class INode;
class ITraceCollision;
} // namespace Vesk

namespace Vesk::kavrel
{

class ActorControl;
class BaseActor;
class BaseItem;
class BaseCombatWeapon;
class Level;

namespace ai
{
class IPlayer;
}

// Whether a ray from the eye reaches the point through nothing but see-through faces (glass and
// the like, surface kind 12); ignore: nodes the ray passes (null-ended, or null); target: a node
// whose hit counts as reaching the point (or null).
bool SeesThroughTo(ITraceCollision& trace, Vector3 eye, const Vector3& point, INode* const* ignore,
                   const INode* target);

// The item as a weapon, or null when it is none.
BaseCombatWeapon* AsWeapon(BaseItem* item);
// Pistol, rifle, machine gun or sniper rifle.
bool IsGunClass(int32_t weaponClass);
// The weapon in that slot takes part in takedowns (a knife, fiber wire or chloroform; slot 6
// always); a slot outside 0..4 and 6 is none.
bool IsTakedownSlot(const ActorControl& control, int32_t slot);

// The scope of a sniper rifle once a frame: the steady aim, the breath and the sway.
void UpdateSniperScope(ActorControl& control, float dt);
// The sway starts over with these speeds and random phases.
void ResetSniperSway(float speed0, float speed1);
// The sway's current and previous offsets (two floats each) and its amplitude.
void SniperSwayOffset(float* current, float* previous, float* amplitude);
void SetSniperSwayAmplitude(float amplitude);

// The weapon's fixed hold pose that a takedown's weapon animation fades in from (frame 1 held).
// Its id is 0, which no template's weapon animation has: a saved game names it by that.
const BaseActorTemplate::TakedownWeaponAnim* TakedownHoldWeaponAnim();

// The AI player of a player character, through the level's link for him; null without one.
ai::IPlayer* AIPlayerOf(const Level* level, const BaseActor* actor);

} // namespace Vesk::kavrel
