// The plane tree of a room: the records its geometry block stores, the check the loader runs on
// them, and the point test every "which room holds this point" question ends in.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk
{

// Whether the walk of IsPointInRoomTree stays in the arrays and ends: every reachable node's
// plane and children are in range and no walk comes back to a node it passed. Logs a warning
// naming the room and the fault otherwise.
bool CheckRoomTree(const VisAreaNode* nodes, uint32_t numNodes, uint32_t numPlanes, const char* roomName);

// Planes are a, b, c, d in x, y, z, w: a point's side is a·x + b·y + c·z + d.
// The walk from node 0 (a room without nodes holds nothing). The tree must have passed
// CheckRoomTree. A point on a plane goes to the front side; one on a box face is inside the box.
bool IsPointInRoomTree(const VisAreaNode* nodes, uint32_t numNodes, const TWorldFloat4* planes, const Vector3& p);

} // namespace Vesk
