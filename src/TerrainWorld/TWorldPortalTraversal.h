// The portal walk of the cull thread: from the room that holds the eye, visibility spreads
// through the open portals, each one narrowing the view to the pyramid between the eye and its
// polygon; the camera room's openings to the outdoors become the clip portals through which the
// outdoor part of the world is seen.
//
// The walk files the brushes linked to each room it reaches (channel 0) and switches off the
// occluders of the portals it passes. The rooms' other member lists (scene nodes, shadows,
// flares, effects, lights, projectors) are not collected yet.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "TerrainWorld/PlanesStack.h"

namespace Vesk
{

class TerrainWorld;
class VisibleArea;
class Camera;
struct VisPortal;
struct ViewFrame;

inline constexpr int32_t MAX_CLIP_PORTALS = 32;
inline constexpr int32_t MAX_PORTAL_STORE_PLANES = 48;
inline constexpr int32_t MAX_CLIP_POLYGON_VERTICES = 48;
// The mark column of the cull thread in the quad tree items.
inline constexpr int32_t CULL_MARK_COLUMN = 1;

// Clips a polygon by one plane (the part in front is kept) into out, at most outCapacity
// vertices; the vertex count written, or -1 when the result would not fit.
int32_t ClipPolygonByPlane(const Vector3* polygon, int32_t numVerts, const TWorldPlane& plane, Vector3* out,
                           int32_t outCapacity);

class TWorldPortalWalk
{
public:
    explicit TWorldPortalWalk(TerrainWorld& world) : m_World(world) {}

    // The camera room's clip portals, brush links and portals, then the rooms beyond them.
    void CollectCameraArea(ViewFrame& frame);
    // One room reached through a portal: its outside portals (as clip portals when collectClip),
    // its brush links and the rooms beyond its open portals. No planes: nothing clips.
    void TraverseArea(VisibleArea* reference, VisibleArea* area, VisibleArea* from, const TWorldPlane* planes,
                      int32_t numPlanes, const Vector3& eye, bool collectClip);
    // The planes of the listed clip portals; false when the clip portals end up not restricting
    // the outdoor collect (the world's m_ClipPortals is cleared then).
    bool BuildClipPortalPlanes(ViewFrame& frame);

    // The polygon clipped by the planes in turn, in one of the walk's two buffers; null (count
    // 0) when nothing is left, or when a step would hold 48 vertices or more (reported).
    const Vector3* ClipPolygonByPlanes(int32_t numPlanes, const Vector3* polygon, int32_t numVerts,
                                       const TWorldPlane* planes, int32_t& outVerts);

    // Whether the camera room has an open outside portal (set by CollectCameraArea).
    bool CameraAreaHasOpenOutsidePortal() const { return m_OpenOutsidePortal; }
    // The rooms entered by the last walks, counted for the debug output.
    int32_t GetNumAreasEntered() const { return m_NumAreasEntered; }

private:
    bool PortalPassesDistanceAndView(VisPortal& portal, const Vector3& eye);
    void CollectBrushLinks(VisibleArea& area, const TWorldPlane* planes, int32_t numPlanes, bool frustumOnly);

    TerrainWorld& m_World;
    ViewFrame* m_Frame = nullptr;
    Vector3 m_Buffers[2][MAX_CLIP_POLYGON_VERTICES];
    bool m_OpenOutsidePortal = false;
    int32_t m_NumAreasEntered = 0;
};

} // namespace Vesk
