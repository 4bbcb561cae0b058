// The demo world's doors and lift: world objects whose custom parameters make the level's doors
// ('DOOR') and lift ('LIFT'). Out in the yard beyond the pool, away from the demo's view.
#pragma once

#include <vector>

#include "world/BrushWriters.h"

namespace Vesk::worldfile
{

// Save ids 180 and up.
inline constexpr uint32_t kDemoLevelDoorLeftSaveId = 180;
inline constexpr uint32_t kDemoLevelDoorRightSaveId = 181;
inline constexpr uint32_t kDemoLevelSlideDoorSaveId = 182;
inline constexpr uint32_t kDemoLevelLiftSaveId = 183;
inline constexpr uint32_t kDemoLevelLiftDoor0SaveId = 184;
inline constexpr uint32_t kDemoLevelLiftDoor1SaveId = 185;
// The ground under the doors, and its wider apron (where a character stands to pick the lock).
inline constexpr uint32_t kDemoLevelDoorGroundSaveId = 350;
inline constexpr uint32_t kDemoLevelDoorApronSaveId = 351;

// The ground they stand on, a two-leaf swinging door (locked, lock-picking level 2, two sounds, shutting by itself), a sliding door that closes
// by itself, and a two-floor lift with a sliding door at each floor.
void AppendDemoDoorsAndLifts(std::vector<BrushDesc>& brushes);

} // namespace Vesk::worldfile
