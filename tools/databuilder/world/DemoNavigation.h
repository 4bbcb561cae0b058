// The demo level's navigation: the world file's waypoint chunk ('WAYP'): a network per room (the
// hall 0, the store 1), a portal at the door between them, links with their boxes, and a
// fire-point waypoint in the hall. One store waypoint stands under the crate, which the level's
// AI chunk lists as an obstacle. The path chunk ('PATH') holds the guard's patrol.
#pragma once

#include "world/BrushWriters.h"
#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

// The body of the demo world's 'WAYP' chunk.
Bytes DemoWayPointChunk();
// The body of its path chunk ('PATH'): a closed patrol through both rooms and an open path.
Bytes DemoPathChunk();
// Adds the navigation chunks to the world file.
void AddDemoNavigationChunks(WorldComposer& file);

// The save id of the hall's pillar.
inline constexpr uint32_t kDemoPillarSaveId = 361;
// The pillar in the hall's corner, from the floor to the ceiling, that the guard at the corner's
// fire point hides behind (a slab of the floor's model, stood on end).
BrushDesc DemoCornerPillar();

} // namespace Vesk::worldfile
