// Helpers of the player control's hands that its steps and tests share: the weapon classes the
// control sorts by, the sniper scope's step and sway, and the weapon items of an inventory.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class ActorControl;
class BaseItem;
class BaseCombatWeapon;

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

} // namespace Vesk::kavrel
