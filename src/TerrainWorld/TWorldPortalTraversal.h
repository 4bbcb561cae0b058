// The portal walk of the cull thread: from the room that holds the eye, visibility spreads
// through the open portals, each one narrowing the view to the pyramid between the eye and its
// polygon; the camera room's openings to the outdoors become the clip portals through which the
// outdoor part of the world is seen.
//
// The walk files what each room it reaches holds (brushes, scene nodes and their shadows,
// flares, effects, lights) under the channels of the visible set, and switches off the occluders
// of the portals it passes. Seen from outdoors, the rooms the quad tree finds in view are
// entered through those of their outside portals that the eye sees.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "TerrainWorld/PlanesStack.h"

namespace Vesk
{

class TerrainWorld;
class VisibleArea;
class Camera;
class TWorldModel;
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

// Sets of planes, each the pyramid of one portal: an object is contained when one set contains
// it; a set without planes contains everything, no set at all nothing.
struct CullPlaneSets
{
    static constexpr int32_t kMaxSets = MAX_CLIP_PORTALS;
    const TWorldPlane* Planes[kMaxSets] = {};
    int32_t Counts[kMaxSets] = {};
    int32_t Num = 0;

    CullPlaneSets() = default;
    CullPlaneSets(const TWorldPlane* planes, int32_t count) { Add(planes, count); }
    void Add(const TWorldPlane* planes, int32_t count)
    {
        if (Num < kMaxSets)
        {
            Planes[Num] = planes;
            Counts[Num++] = count;
        }
    }
    bool ContainsBox(const Box3& box) const;
    bool ContainsPoints(const Vector3* points, int32_t count) const;
    bool ContainsSphere(const Vector3& centre, float radius) const;
};

// One plane through the eye and the edge (a, b) of a portal polygon: normal (b - eye) x (a - eye),
// normalised when it is longer than 1e-6.
TWorldPlane PortalEdgePlane(const Vector3& a, const Vector3& b, const Vector3& eye);
// Whether the eye looks at the portal from its far side, seen from the area: with
// d = normal . (first vertex - eye), d < 0 for the portal's first area, d > 0 for its second.
bool PortalFacesAwayFromArea(const VisPortal& portal, const VisibleArea* area, const Vector3& eye);
// The r_lodfactor console variable.
float CullLodFactor();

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

    // The members of a room that the sets contain, each tested against the frustum at most once
    // per collect; node shadows, flares, effects, lights and projectors must also be contained by
    // outerSets when it is given.
    void CollectAreaObjects(VisibleArea& area, const CullPlaneSets& sets, const CullPlaneSets* outerSets);
    // The rooms of the area channel (found by the quad tree) entered from outdoors through their
    // outside portals; with numClip > 0 only through what the clip portals' planes contain.
    void CollectOutsideAreas(ViewFrame& frame, int32_t numClip);
    // The world models and scene nodes beyond the given channel sizes that no clip portal
    // contains leave the visible set.
    void FilterByClipPortals(ViewFrame& frame, int32_t staticStart, int32_t nodeStart);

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
    void CollectBrushLinks(VisibleArea& area, const CullPlaneSets& sets);
    // The frustum test of a world model, once per collect; true when it is in view.
    bool BrushInView(TWorldModel& brush);
    void FileBrush(TWorldModel& brush);
    // The clip portals' plane sets.
    CullPlaneSets ClipSets() const;

    TerrainWorld& m_World;
    ViewFrame* m_Frame = nullptr;
    Vector3 m_Buffers[2][MAX_CLIP_POLYGON_VERTICES];
    bool m_OpenOutsidePortal = false;
    int32_t m_NumAreasEntered = 0;
};

} // namespace Vesk
