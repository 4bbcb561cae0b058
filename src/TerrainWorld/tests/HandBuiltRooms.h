// Worlds whose rooms, portals and brushes a test builds by hand, for the cull's walk and the
// rooms queries.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPortalTraversal.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"

namespace Vesk::test
{

// Builds small worlds of rooms, portals and brushes straight in the world's arrays, so that a test
// can run the portal walk on geometry whose answer it knows. MakeRooms allocates the arrays, Build
// adds the rooms' portal lists and visible rows and prepares view frame 1, and Link and Brush then
// fill entries by index. Build has to come before Link, which appends through the list pointers
// that Build sets. Walk runs on the same frame, and Filed searches that frame's static channel for
// a brush afterwards.
inline TWorldPlane Plane(float a, float b, float c, float d)
{
    TWorldPlane p;
    p.Normal = Vector3(a, b, c);
    p.Distance = d;
    return p;
}

inline Box3 MakeBox(Vector3 lo, Vector3 hi)
{
    return Box3{lo, hi};
}

class WorldStampTest : public WorldFileTest
{
protected:
    // Rooms, portals and brushes of a fresh world.
    void MakeRooms(int32_t numAreas, int32_t numPortals, int32_t numBrushes)
    {
        // A test may build twice: a world that already has rooms is replaced first, so the new
        // arrays are not assigned over the old ones.
        if (m_World->m_VisAreas != nullptr)
            FreshWorld();
        m_World->m_VisAreas = new VisibleArea[size_t(numAreas)];
        m_World->m_NumVisAreas = numAreas;
        m_World->m_Portals = new VisPortal[size_t(numPortals)];
        m_World->m_NumPortals = numPortals;
        m_World->m_Brushes = new TWorldModel[size_t(numBrushes)];
        m_World->m_NumBrushes = numBrushes;
    }
};

// Rooms in a row along +z; the eye at the origin looks down +z with a square view of 90 degrees.
class PortalWalkTest : public WorldStampTest
{
protected:
    void Build(int32_t numAreas, int32_t numPortals, int32_t numBrushes)
    {
        MakeRooms(numAreas, numPortals, numBrushes);
        // One byte for each pair of rooms, set to 1 throughout, so the visible set rules out no
        // room and the portals alone decide.
        m_World->m_PotentialVisibleSet = new uint8_t[size_t(numAreas * numAreas)];
        for (int32_t i = 0; i < numAreas * numAreas; ++i)
            m_World->m_PotentialVisibleSet[i] = 1;
        for (int32_t i = 0; i < numAreas; ++i)
        {
            VisibleArea& a = m_World->m_VisAreas[i];
            a.m_Index = i;
            // Row i starts i * numAreas bytes in: with 4 rooms, room 2's row starts at byte 8.
            a.m_VisibleRow = m_World->m_PotentialVisibleSet + size_t(i * numAreas);
            // One block serves two lists: entries 0 to 7 for portals between rooms, the rest for
            // portals to the outdoors. Link checks no bound, so a room may have at most 8 portals
            // to other rooms.
            a.m_PortalHeap = new uint16_t[48];
            a.m_PortalList = a.m_PortalHeap;
            a.m_OutsidePortalList = a.m_PortalHeap + 8;
        }
        ViewFrame& frame = Frame();
        frame.CameraArea = &m_World->m_VisAreas[0];
        frame.EyePortal = nullptr;
        frame.m_NumCameraPortalSets = 0;
        frame.m_Visible.ResetCounts();
        frame.m_Camera.SetProjection(1.5707963f, 1.0f, 0.5f, 1000.0f);
        SetEye(Vector3(0, 0, 0));
        m_World->m_QTreeFrame = 5;
    }
    // Camera and eye box move together; setting the camera alone would leave the box round the old
    // eye.
    void SetEye(const Vector3& eye)
    {
        Frame().m_Camera.SetPosition(eye);
        Frame().m_Camera.Update();
        m_World->m_EyeBox = Box3{eye - Vector3(2.5f, 2.5f, 2.5f), eye + Vector3(2.5f, 2.5f, 2.5f)};
    }
    ViewFrame& Frame() { return m_World->GetViewFrame(1); }
    VisibleArea& Room(int32_t i) { return m_World->m_VisAreas[i]; }
    VisPortal& Portal(int32_t i) { return m_World->m_Portals[i]; }

    // A portal from room `from` (its first area) to `to` (null: outdoors), a square of half size
    // h round the centre in the plane of the normal (an axis).
    VisPortal& Link(int32_t index, int32_t from, int32_t to, const Vector3& centre, const Vector3& normal, float h = 2.0f,
                    uint32_t flags = VisPortal::F_OPEN)
    {
        VisPortal& p = Portal(index);
        p.m_Flags = flags;
        p.m_Areas[0] = &Room(from);
        p.m_Areas[1] = to >= 0 ? &Room(to) : nullptr;
        // u must not be parallel to the normal, or the cross product would be zero. For normal (0,
        // 0, 1) u is (0, 1, 0) and v is (-1, 0, 0).
        const Vector3 u = std::fabs(normal.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
        const Vector3 v = normal.Cross(u);
        p.m_NumVertices = 4;
        p.m_Vertices[0] = centre - u * h - v * h;
        p.m_Vertices[1] = centre - u * h + v * h;
        p.m_Vertices[2] = centre + u * h + v * h;
        p.m_Vertices[3] = centre + u * h - v * h;
        p.m_Normal = normal;
        p.m_Center = centre;
        p.m_Box.min = p.m_Box.max = p.m_Vertices[0];
        for (int32_t k = 1; k < 4; ++k)
        {
            p.m_Box.min = Vector3(std::fmin(p.m_Box.min.x, p.m_Vertices[k].x), std::fmin(p.m_Box.min.y, p.m_Vertices[k].y),
                                  std::fmin(p.m_Box.min.z, p.m_Vertices[k].z));
            p.m_Box.max = Vector3(std::fmax(p.m_Box.max.x, p.m_Vertices[k].x), std::fmax(p.m_Box.max.y, p.m_Vertices[k].y),
                                  std::fmax(p.m_Box.max.z, p.m_Vertices[k].z));
        }
        // A portal between rooms is listed in both, so it is found from either side; one to the
        // outdoors is listed in its own room alone.
        if (to >= 0)
        {
            Room(from).m_PortalList[Room(from).m_NumPortals++] = uint16_t(index);
            Room(to).m_PortalList[Room(to).m_NumPortals++] = uint16_t(index);
        }
        else
            Room(from).m_OutsidePortalList[Room(from).m_NumOutsidePortals++] = uint16_t(index);
        return p;
    }
    TWorldModel& Brush(int32_t index, int32_t room, const Box3& box)
    {
        TWorldModel& b = m_World->m_Brushes[index];
        b.m_WorldBox = box;
        b.m_TMFlags = 0x10;
        VisibleArea& a = Room(room);
        a.m_BrushLinks[a.m_NumBrushLinks++] = &b;
        return b;
    }
    bool Filed(const TWorldModel& brush)
    {
        const VisibilityData& v = Frame().m_Visible;
        for (int32_t i = 0; i < v.GetCount(TERRVIS_STATIC_CHANNEL); ++i)
            if (v.GetItems(TERRVIS_STATIC_CHANNEL)[i] == &brush.m_QtreeData)
                return true;
        return false;
    }
    // Three rooms in a row: doors at z = 10 and z = 20; brushes behind each door, one in the last
    // room beside the door's pyramid.
    void Corridor()
    {
        // One room, two portals and one brush more than the corridor uses are left for a test to
        // fill.
        Build(4, 4, 4);
        Link(0, 0, 1, Vector3(0, 0, 10), Vector3(0, 0, 1));
        Link(1, 1, 2, Vector3(0, 0, 20), Vector3(0, 0, 1));
        Brush(0, 1, MakeBox({-1, -1, 12}, {1, 1, 14}));
        Brush(1, 2, MakeBox({-1, -1, 22}, {1, 1, 24}));
        // The second door narrows the pyramid to 2.2 at z = 22 (22 * 2 / 20), while the view
        // reaches 22 there; x = 8 lies between the two.
        Brush(2, 2, MakeBox({8, -1, 22}, {9, 1, 24})); // in view, beside the doors
    }
    void Walk()
    {
        TWorldPortalWalk walk(*m_World);
        walk.CollectCameraArea(Frame());
        m_Entered = walk.GetNumAreasEntered();
    }
    int32_t m_Entered = 0;
};

} // namespace Vesk::test
