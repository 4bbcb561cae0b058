// The demo level's area triggers, wall-snap and geometry helpers, and the triggers' scripts.
#pragma once

#include <string>
#include <vector>

#include "support/GameChunkWriter.h"

namespace Vesk::levelwriters
{

// "TRGR" (version 258): a trigger at the spawn point with a script table of its own, and two
// beside it sharing one table; their parameters come from the chunk's table.
gamechunks::Bytes DemoLevelTriggers();
// "SWAL": the hall's wall and a crate; "GHLP": a ladder, a ledge and a vault box.
gamechunks::Bytes DemoLevelWallSnaps();
gamechunks::Bytes DemoLevelGeomHelpers();
// The two trigger script files: {path, text}.
std::vector<std::pair<std::string, std::string>> DemoTriggerScripts();

} // namespace Vesk::levelwriters
