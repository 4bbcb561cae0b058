// The demo level's navigation: the world file's waypoint chunk ('WAYP'): a network per room (the
// hall 0, the store 1) and one for the yard's ground by its door (2), a portal at each door between
// them, links with their boxes, and a fire-point waypoint in the hall. One store waypoint stands
// under the crate, which the level's AI chunk lists as an obstacle. The path chunk ('PATH') holds
// the guard's patrol.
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

// The loading platform in the store's near right corner, in the demo's unit of length: its side
// against the east wall, its back a hand's breadth off the wall to the hall (at z =
// kDemoPlatformBackZ: the floor shows in the corner), its front facing into the store (at z =
// kDemoPlatformFrontZ), its top at kDemoPlatformTop, 2.2 above the floor: out of a man's reach
// standing, he jumps up to its front edge (the level's ledge) and hangs there with his feet just
// off the floor. (A higher edge is out of what he looks for within 2 above his feet; a lower one
// would hang him with his feet in the floor.) Off the guard's patrol, the hall's door (open, its
// leaf stands to x = 3) and the store's crate.
inline constexpr float kDemoPlatformX0 = 3.6f, kDemoPlatformX1 = 4.99f;
inline constexpr float kDemoPlatformBackZ = 0.1f, kDemoPlatformFrontZ = 1.0f;
inline constexpr float kDemoPlatformTop = 2.7f;
inline constexpr uint32_t kDemoPlatformSaveId = 362;
BrushDesc DemoLoadingPlatform();

} // namespace Vesk::worldfile
