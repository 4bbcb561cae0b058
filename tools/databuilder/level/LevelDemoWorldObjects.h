// The demo level's area triggers, wall-snap and geometry helpers, and the triggers' scripts.
#pragma once

#include <string>
#include <vector>

#include "game/DemoScale.h"
#include "world/DemoNavigation.h"
#include "support/GameChunkWriter.h"

namespace Vesk::levelwriters
{

// The electric panel's trigger: its name, and its place on the yard's apron (a box of 2 x 2).
inline constexpr const char* kDemoPanelTriggerName = "Panel";
inline constexpr float kDemoPanelX = 51.0f * kDemoScale;
inline constexpr float kDemoPanelZ = 63.0f * kDemoScale;

// "TRGR" (version 258): a trigger at the spawn point with a script table of its own, and two
// beside it sharing one table; their parameters come from the chunk's table; two footprint
// places; the papers' and the lever's reach, which name the tables of the level's actions on them;
// the electric panel, whose own table starts the circuit game; and the places in the hall, the
// store and the yard whose shared table tells the player's steps into them ("Level: the player
// stands ...").
gamechunks::Bytes DemoLevelTriggers();
// The places the player climbs, in the demo's unit of length: the ladder along the store's west
// wall, clear of the guards' post (its foot's middle, on the store's floor, and its height up to the
// store's roof), used facing +z; the ledge, the front edge of the store's loading platform (its
// middle, its top and its width), used facing -z, towards the hall; and the box he vaults in the
// hall (its middle), used facing +z. The level's script watches him at them.
inline constexpr float kDemoLadderX = -4.4f, kDemoLadderZ = 3.3f, kDemoLadderFoot = 0.5f, kDemoLadderHeight = 3.5f;
inline constexpr float kDemoLedgeX = (worldfile::kDemoPlatformX0 + worldfile::kDemoPlatformX1) * 0.5f;
inline constexpr float kDemoLedgeZ = worldfile::kDemoPlatformFrontZ, kDemoLedgeTop = worldfile::kDemoPlatformTop;
inline constexpr float kDemoLedgeWidth = worldfile::kDemoPlatformX1 - worldfile::kDemoPlatformX0;
inline constexpr float kDemoVaultX = 3.0f, kDemoVaultZ = -3.0f;
// "SWAL": the hall's wall and a crate; "GHLP": a ladder, a ledge and a vault box.
gamechunks::Bytes DemoLevelWallSnaps();
gamechunks::Bytes DemoLevelGeomHelpers();
// The trigger script files: {path, text}.
std::vector<std::pair<std::string, std::string>> DemoTriggerScripts();

} // namespace Vesk::levelwriters
