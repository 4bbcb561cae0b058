// The demo world's doors of the HUD's mini-games, in the yard on its ground a few steps from the
// hall's yard door: a locked door whose lock has three pins, and a safe of three wheels with a fixed
// combination; and
// the hall's side door, locked with two pins, which the player walks up to from his start, looks
// through into the store and picks.
#pragma once

#include <cstdint>
#include <vector>

#include "game/DemoScale.h"
#include "world/BrushWriters.h"

namespace Vesk::worldfile
{

inline constexpr uint32_t kDemoPinLockDoorSaveId = 370;
inline constexpr uint32_t kDemoSafeDoorSaveId = 371;
// The pin lock's level (its pins), the safe's level (its wheels) and the setting that seeds its
// combination.
inline constexpr uint16_t kDemoPinLockLevel = 3;
inline constexpr uint16_t kDemoSafeLevel = 3;
inline constexpr uint16_t kDemoSafeSetting = 4242;
// Where they stand (the leaves' centres across the ground), side by side 6 apart in a line east of
// the hall, their planes facing z, each standing on the landscape (DemoYardGround); the
// lock picker stands 4 along and 4.5 before either. They keep out of the view of the yard's
// picture from the shot camera, which looks west from the slope beyond the store.
inline constexpr float kDemoPinLockDoorX = 20.0f * kDemoScale;
inline constexpr float kDemoPinLockDoorZ = -12.0f * kDemoScale;
inline constexpr float kDemoSafeDoorX = 26.0f * kDemoScale;
inline constexpr float kDemoSafeDoorZ = -12.0f * kDemoScale;
// Their leaves are twice the hall's side door's width.
inline constexpr float kDemoMiniGameDoorWidth = 2.0f * kDemoScale;
// The height of the yard's ground, the landscape, at a point of it.
float DemoYardGround(float x, float z);

// The hall's side door ('DRH2'): a swinging leaf in front of the hall's wall to the store, west of
// the doorway, clear of the guards' round through the hall; its keyhole looks into the store. Its
// lock has two pins; it does not shut by itself.
inline constexpr uint32_t kDemoSideDoorSaveId = 372;
inline constexpr uint16_t kDemoSideDoorLevel = 2;
inline constexpr float kDemoSideDoorX = -2.5f * kDemoScale;
inline constexpr float kDemoSideDoorZ = -0.15f * kDemoScale;

// The three doors, after every other door of the world.
void AppendDemoMiniGameDoors(std::vector<BrushDesc>& brushes);

} // namespace Vesk::worldfile
