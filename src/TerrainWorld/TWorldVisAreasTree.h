// The plane tree of a room: the records its geometry block stores, the check the loader runs on
// them, and the point test every "which room holds this point" question ends in.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

// A plane a, b, c, d: a point's side is a·x + b·y + c·z + d.
struct VisAreaPlane
{
    float a, b, c, d;
};

// One node (32 bytes in the file): the point's side of the node's plane picks the next node.
struct VisAreaNode
{
    static constexpr uint16_t kInside = 0xFFFF; // back child: behind the plane is inside

    uint16_t Front;         // next node in front of the plane (unless FrontIsOutside)
    uint16_t Back;          // next node behind the plane, kInside for inside
    uint16_t Plane;         // index into the room's planes
    uint8_t FrontIsOutside; // in front of the plane is outside
    uint8_t NoBox;          // the node's box is not tested
    Vector3 BoxMin, BoxMax;
};

// Whether the walk of IsPointInRoomTree stays in the arrays and ends: every reachable node's
// plane and children are in range and no walk comes back to a node it passed. Logs a warning
// naming the room and the fault otherwise.
bool CheckRoomTree(const VisAreaNode* nodes, uint32_t numNodes, uint32_t numPlanes, const char* roomName);

// The walk from node 0 (a room without nodes holds nothing). The tree must have passed
// CheckRoomTree. A point on a plane goes to the front side; one on a box face is inside the box.
bool IsPointInRoomTree(const VisAreaNode* nodes, uint32_t numNodes, const VisAreaPlane* planes, const Vector3& p);

} // namespace Vesk
