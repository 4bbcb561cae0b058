// Rooms and portals built by hand, for the tests and benchmarks that need a world without a world
// file: a room whose volume is its box, with room for a few portals, and an open square portal in
// a vertical plane, listed in its rooms.
#pragma once

#include <cmath>
#include <cstdint>

#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"

namespace Vesk::test
{

// Every point of the box is inside (one plane that nothing is in front of, the box in the node).
inline void MakeBoxVolume(VisibleArea& a, const Box3& box)
{
    a.m_Box = box;
    a.m_Planes = new TWorldFloat4[1]{{0.0f, 0.0f, 0.0f, -1.0f}};
    a.m_NumPlanes = 1;
    a.m_Nodes = new VisAreaNode[1];
    a.m_Nodes[0].BoxMin = box.min;
    a.m_Nodes[0].BoxMax = box.max;
    a.m_NumNodes = 1;
}

// The volume, the room's index and its portal lists (8 portals and 8 outside portals at most).
inline void MakeBoxRoom(VisibleArea& a, const Box3& box, int32_t index)
{
    MakeBoxVolume(a, box);
    a.m_Index = index;
    a.m_PortalHeap = new uint16_t[16];
    a.m_PortalList = a.m_PortalHeap;
    a.m_OutsidePortalList = a.m_PortalHeap + 8;
}

// An open square of half size h round the centre, its normal horizontal; from its first room to
// the second, or to the outdoors when to is null.
inline void MakeSquarePortal(VisPortal& p, int32_t index, VisibleArea* from, VisibleArea* to, const Vector3& centre,
                             const Vector3& normal, float h)
{
    p.m_Flags = VisPortal::F_OPEN;
    p.m_Areas[0] = from;
    p.m_Areas[1] = to;
    const Vector3 u(0, 1, 0);
    const Vector3 v = normal.Cross(u);
    p.m_NumVertices = 4;
    p.m_Vertices[0] = centre - u * h - v * h;
    p.m_Vertices[1] = centre - u * h + v * h;
    p.m_Vertices[2] = centre + u * h + v * h;
    p.m_Vertices[3] = centre + u * h - v * h;
    p.m_Normal = normal;
    p.m_Center = centre;
    const Vector3 e(std::fabs(v.x) * h, h, std::fabs(v.z) * h);
    p.m_Box = Box3{centre - e, centre + e};
    if (to != nullptr)
    {
        from->m_PortalList[from->m_NumPortals++] = uint16_t(index);
        to->m_PortalList[to->m_NumPortals++] = uint16_t(index);
    }
    else
        from->m_OutsidePortalList[from->m_NumOutsidePortals++] = uint16_t(index);
}

} // namespace Vesk::test
