// The demo level's area triggers, wall-snap and geometry helpers, and the triggers' scripts.
#pragma once

#include <string>
#include <vector>

#include "game/DemoScale.h"
#include "support/GameChunkWriter.h"

namespace Vesk::levelwriters
{

// The electric panel's trigger: its name, and its place on the yard's apron (a box of 2 x 2).
inline constexpr const char* kDemoPanelTriggerName = "Panel";
inline constexpr float kDemoPanelX = 51.0f * kDemoScale;
inline constexpr float kDemoPanelZ = 63.0f * kDemoScale;

// "TRGR" (version 258): a trigger at the spawn point with a script table of its own, and two
// beside it sharing one table; their parameters come from the chunk's table; two footprint
// places; the electric panel, whose own table starts the circuit game.
gamechunks::Bytes DemoLevelTriggers();
// "SWAL": the hall's wall and a crate; "GHLP": a ladder, a ledge and a vault box.
gamechunks::Bytes DemoLevelWallSnaps();
gamechunks::Bytes DemoLevelGeomHelpers();
// The two trigger script files: {path, text}.
std::vector<std::pair<std::string, std::string>> DemoTriggerScripts();

} // namespace Vesk::levelwriters
