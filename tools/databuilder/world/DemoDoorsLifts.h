// The demo world's doors and lift: world objects whose custom parameters make the level's doors
// ('DOOR') and lift ('LIFT'). Out in the yard beyond the pool, away from the demo's view; and the
// hall's sliding door in its doorway to the store.
#pragma once

#include <vector>

#include "game/DemoScale.h"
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
// The hall's door to the store ('DRH1'): a sliding leaf in the doorway at z = 0 that closes the
// doorway's portal while it is shut; it stays where it is put (no closing by itself, no lock).
inline constexpr uint32_t kDemoHallDoorSaveId = 186;
inline constexpr uint32_t kDemoHallDoorPortalId = 0x401;
// The hall door's leaf is the hall's brush and linked to the store room too: what moves in the
// store meets it while its portal is closed.
inline constexpr uint32_t kDemoHallDoorLinkId = 0x402;
// The leaf: the doorway's width, 2 high from the floor, 0.1 thick, sliding one width along x.
inline constexpr float kDemoHallDoorWidth = 2.0f * kDemoScale;
inline constexpr float kDemoHallDoorHeight = 2.0f * kDemoScale;
inline constexpr float kDemoHallDoorThickness = 0.1f * kDemoScale;
// The yard's gate ('DRG1'): a single swinging leaf on the apron, locked, that characters may
// neither open nor close (only the level's script does): the AI keeps it closed to paths.
inline constexpr uint32_t kDemoGateSaveId = 187;
inline constexpr uint32_t kDemoGateFlags = 0x1 | 0x8 | 0x100; // opens positive, locked, script only
inline constexpr float kDemoGateX = 34.0f * kDemoScale;
inline constexpr float kDemoGateZ = 50.0f * kDemoScale;
inline constexpr float kDemoGateWidth = 2.0f * kDemoScale;
inline constexpr float kDemoGateHeight = 2.0f * kDemoScale;
inline constexpr float kDemoGateThickness = 0.2f * kDemoScale;
// The lift ('LFT1'): a platform of this width and thickness at (48, 40) on the yard's ground,
// rising this far to its upper floor; its riders stand in its box of this height above it.
inline constexpr float kDemoYardLiftWidth = 2.0f * kDemoScale;
inline constexpr float kDemoYardLiftThickness = 0.2f * kDemoScale;
inline constexpr float kDemoYardLiftRise = 3.0f * kDemoScale;
inline constexpr float kDemoYardLiftBoxHeight = 2.4f * kDemoScale;
// The ground under the doors, and its wider apron (where a character stands to pick the lock).
inline constexpr uint32_t kDemoLevelDoorGroundSaveId = 350;
inline constexpr uint32_t kDemoLevelDoorApronSaveId = 351;

// The hall's door out into the yard ('DRH3'): a sliding leaf just inside the hall's east doorway
// (its opening kDemoYardDoorZ0..Z1 in DemoRendering.h), turned a quarter about y so that its width
// runs along the wall; it closes the doorway's portal while it is shut and slides along the wall's
// inside towards the hall's south-east corner as it opens; it stays where it is put. The doorway
// opens onto the yard's ground, the landscape, a little above the hall's floor there.
inline constexpr uint32_t kDemoYardDoorSaveId = 373;
inline constexpr uint32_t kDemoYardDoorPortalId = 0x403;
inline constexpr float kDemoYardDoorX = 4.93f; // the leaf's middle, a hand inside the wall

// The ground they stand on, a two-leaf swinging door (locked, lock-picking level 2, two sounds, shutting by
// itself), a sliding door that closes by itself, a two-floor lift (a platform with its own box, three sounds)
// with a sliding door at each floor, and the locked gate.
void AppendDemoDoorsAndLifts(std::vector<BrushDesc>& brushes);
// The hall's sliding door in its doorway to the store.
BrushDesc DemoHallDoor();
// The hall's door out into the yard.
BrushDesc DemoYardDoor();

} // namespace Vesk::worldfile
