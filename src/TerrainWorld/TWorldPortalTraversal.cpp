/*
 * Finds what the camera sees from inside a room by walking from its room through open portals,
 * each portal narrowing the view to a pyramid of planes through the eye and the portal's edges.
 * CollectCameraArea starts the walk and TraverseArea recurses; both file brushes into the frame
 * and list the portals that lead outside. BuildClipPortalPlanes runs after them, since it turns
 * that list into planes. The world's m_QTreeFrame ties the steps together: portals and brushes are
 * stamped with it, so a new frame number makes old results void without clearing them.
 */
#include "TerrainWorld/TWorldPortalTraversal.h"

#include <cmath>

#include "TerrainWorld/TWorldReport.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "UI/ConVar.h"

namespace Vesk
{

// ---- Planes of a portal pyramid ------------------------------------------------------------

void PlanesStack::SetSize(int32_t nb)
{
    TWORLD_REPORT_UNLESS(nb >= 0 && nb < m_StackSize, "nb >= 0 && nb < m_StackSize");
    if (nb >= 0 && nb <= m_StackSize)
        m_Count = nb;
}

// One plane through the eye and the edge (a, b); the normal is (b - eye) x (a - eye).
TWorldPlane PortalEdgePlane(const Vector3& a, const Vector3& b, const Vector3& eye)
{
    // With the eye at the origin, a = (1,0,1) and b = (0,1,1) give the normal (1,1,-1) before
    // scaling. Swapping a and b turns the plane round, which is how the reversed pushes work. An
    // edge that points straight at the eye has almost no cross product, so it keeps its tiny
    // normal instead of being divided by nearly zero.
    TWorldPlane plane;
    plane.Normal = (b - eye).Cross(a - eye);
    const float length = plane.Normal.GetLength();
    if (length > 1e-6f)
        plane.Normal = plane.Normal * (1.0f / length);
    // Chosen so that Normal.Dot(p) + Distance is zero at the eye: the plane passes through it.
    plane.Distance = -plane.Normal.Dot(eye);
    return plane;
}

extern ConVar r_lodfactor;

// The variable is read at each call, so a change counts from the next portal tested.
float CullLodFactor()
{
    return r_lodfactor.GetFloat();
}

// The code takes the portal's normal as pointing from its first area to its second. With normal
// (1,0,0), a vertex at x = 5 and the eye at x = 2, d is 3: the portal can be passed from the first
// area, but faces away from the second. An eye exactly in the portal's plane gives 0 and counts as
// facing away for neither.
bool PortalFacesAwayFromArea(const VisPortal& portal, const VisibleArea* area, const Vector3& eye)
{
    const float d = portal.m_Normal.Dot(portal.m_Vertices[0] - eye);
    const bool first = portal.m_Areas[0] == area;
    return (first && d < 0.0f) || (!first && d > 0.0f);
}

namespace
{
// Appends one plane for each polygon edge, the last edge closing back to vertex 0. It is all or
// nothing: room for the whole polygon is checked first, so a null return leaves count and the
// stored planes as they were. Filling the array exactly to its capacity is allowed.
TWorldPlane* PushPlanes(TWorldPlane* stack, int32_t capacity, int32_t& count, const Vector3* polygon,
                        int32_t numVerts, const Vector3& eye, bool reversed)
{
    if (stack == nullptr || numVerts <= 0 || count + numVerts > capacity)
    {
        TWORLD_REPORT_UNLESS(false, "0");
        return nullptr;
    }
    TWorldPlane* first = stack + count;
    for (int32_t i = 0; i < numVerts; ++i)
    {
        const Vector3& self = polygon[i];
        const Vector3& next = polygon[(i + 1) % numVerts];
        // The edge is taken backwards for a portal passed from its second area to its first, where
        // the same winding would make the planes face out of the pyramid.
        first[i] = reversed ? PortalEdgePlane(next, self, eye) : PortalEdgePlane(self, next, eye);
    }
    count += numVerts;
    return first;
}

} // namespace

// For a portal passed from its first area to its second. The result points into the stack itself,
// so it holds only until the stack is cut back below it and pushed again.
TWorldPlane* PlanesStack::PushPortalPlanes(const Vector3* polygon, int32_t numVerts, const Vector3& eye)
{
    return PushPlanes(m_Planes, m_StackSize, m_Count, polygon, numVerts, eye, false);
}

// The counterpart for passing from the second area to the first.
TWorldPlane* PlanesStack::PushPortalPlanesReversed(const Vector3* polygon, int32_t numVerts, const Vector3& eye)
{
    return PushPlanes(m_Planes, m_StackSize, m_Count, polygon, numVerts, eye, true);
}

// ---- Polygon clipping ------------------------------------------------------------------------

int32_t ClipPolygonByPlane(const Vector3* polygon, int32_t numVerts, const TWorldPlane& plane, Vector3* out,
                           int32_t outCapacity)
{
    // Walks the edges and keeps the side where the plane value is zero or more. The result is 0
    // when nothing is left and -1 when out is too small. The polygon and out must be different
    // arrays, as vertices are still read after others are written.
    int32_t count = 0;
    for (int32_t i = 0; i < numVerts; ++i)
    {
        const Vector3& self = polygon[i];
        const Vector3& next = polygon[(i + 1) % numVerts];
        const float dSelf = TWorldUtility::PlaneValue(plane, self);
        const float dNext = TWorldUtility::PlaneValue(plane, next);
        if (dSelf >= 0.0f)
        {
            if (count >= outCapacity)
                return -1;
            out[count++] = self;
        }
        // Only a strict change of sign adds a crossing point. A vertex lying on the plane gives a
        // product of zero and was already kept above, so it is not doubled, and span can't be zero
        // here.
        if (dSelf * dNext < 0.0f)
        {
            if (count >= outCapacity)
                return -1;
            const float span = dNext - dSelf;
            // With dSelf = 3 and dNext = -1, span is -4 and the weights are 0.25 for self and 0.75
            // for next: the point three quarters of the way along the edge.
            out[count++] = self * (dNext / span) + next * (-dSelf / span);
        }
    }
    return count;
}

// Clips by one plane after another. Null means that nothing is left, that the polygon outgrew the
// buffers, or that no planes were given, so callers with an open pyramid must skip the call. The
// result lies in m_Buffers and lasts only until the next call.
const Vector3* TWorldPortalWalk::ClipPolygonByPlanes(int32_t numPlanes, const Vector3* polygon, int32_t numVerts,
                                                     const TWorldPlane* planes, int32_t& outVerts)
{
    TWORLD_REPORT_UNLESS(numPlanes > 0, "nbPlanes>0");
    outVerts = 0;
    if (numPlanes <= 0)
        return nullptr;
    const Vector3* in = polygon;
    int32_t count = numVerts;
    for (int32_t i = 0; i < numPlanes; ++i)
    {
        // The two buffers take turns, so each pass reads what the last one wrote while writing to
        // the other. The caller's polygon is only read.
        Vector3* out = m_Buffers[i & 1];
        count = ClipPolygonByPlane(in, count, planes[i], out, MAX_CLIP_POLYGON_VERTICES - 1);
        if (count < 0)
        {
            TWORLD_REPORT_UNLESS(false, "outVerts<48");
            return nullptr;
        }
        if (count == 0)
            return nullptr;
        in = out;
    }
    outVerts = count;
    return in;
}

// ---- The walk --------------------------------------------------------------------------------

bool TWorldPortalWalk::PortalPassesDistanceAndView(VisPortal& portal, const Vector3& eye)
{
    // Stamp 0 says the portal was tested this frame, stamp 1 that it was ruled out. TraverseArea
    // reads both, so a portal reached by several paths is tested once.
    const uint32_t frame = m_World.m_QTreeFrame;
    portal.m_ViewStamps[0] = frame;
    bool pass = true;
    // The factor scales the squared distance, so a factor of 4 halves the reach. At distance 20
    // with a factor of 2, 400 becomes 800, which is beyond a stored limit of 625.
    if ((portal.m_Flags & VisPortal::F_DISTANCE_LIMIT) != 0 &&
        (eye - portal.m_Center).GetSquaredLength() * CullLodFactor() > portal.m_DistanceLimitSq)
        pass = false;
    else if (!m_Frame->m_Camera.ArePointsVisible(portal.m_Vertices, portal.m_NumVertices))
        pass = false;
    if (!pass)
        portal.m_ViewStamps[1] = frame;
    return pass;
}

// The box is tested against the camera once per frame number; later calls in that frame read the
// stored state.
bool TWorldPortalWalk::BrushInView(TWorldModel& brush)
{
    const uint32_t frame = m_World.m_QTreeFrame;
    uint8_t& state = brush.m_ViewState[m_World.m_CollectViewFrame];
    if (brush.m_FrustumFrame != frame)
    {
        brush.m_FrustumFrame = frame;
        const Box3& box = brush.m_QtreeData.m_WorldAABB != nullptr ? *brush.m_QtreeData.m_WorldAABB : brush.m_WorldBox;
        state = m_Frame->m_Camera.IsBoxVisible(box) ? CULL_IN_VIEW : CULL_OUT_OF_VIEW;
    }
    if (state == CULL_OUT_OF_VIEW)
    {
        // A brush outside the frustum is out of view through every portal, so the mark lets
        // CollectBrushLinks drop it early when another room links it too.
        brush.m_QtreeData.m_Marks[CULL_MARK_COLUMN] = frame;
        return false;
    }
    return true;
}

void TWorldPortalWalk::FileBrush(TWorldModel& brush)
{
    // Several rooms may link the same brush; this mark keeps it from being added twice in a frame.
    brush.m_QtreeData.m_Marks[CULL_MARK_COLUMN] = m_World.m_QTreeFrame;
    m_Frame->m_Visible.Add(TERRVIS_STATIC_CHANNEL, &brush.m_QtreeData);
    if ((brush.m_TMFlags & TMF_NO_OUTDOOR_SHADOWS) == 0)
        m_Frame->m_CullResult |= 0x2;
}

void TWorldPortalWalk::CollectBrushLinks(VisibleArea& area, const CullPlaneSets& sets)
{
    const uint32_t frame = m_World.m_QTreeFrame;
    for (int32_t i = 0; i < area.m_NumBrushLinks; ++i)
    {
        TWorldModel* brush = area.m_BrushLinks[i];
        if (brush == nullptr || (brush->m_TMFlags & TMF_NODRAW) != 0 || brush->m_QtreeData.m_Marks[CULL_MARK_COLUMN] == frame)
            continue;
        const Box3& box = brush->m_QtreeData.m_WorldAABB != nullptr ? *brush->m_QtreeData.m_WorldAABB : brush->m_WorldBox;
        // The pyramid is tested first and leaves no mark when it fails, so a brush missed through
        // one portal can still be found through another. Only the frustum's answer is final for
        // the frame.
        if (!sets.ContainsBox(box) || !BrushInView(*brush))
            continue;
        FileBrush(*brush);
    }
}

// Without a camera room only the walk's own fields are reset; the world's clip portals stay
// untouched.
void TWorldPortalWalk::CollectCameraArea(ViewFrame& frame)
{
    m_Frame = &frame;
    m_OpenOutsidePortal = false;
    m_NumAreasEntered = 0;
    TerrainWorld& w = m_World;
    VisibleArea* camera = frame.CameraArea;
    if (camera == nullptr)
        return;
    const Vector3 eye = frame.m_Camera.GetPosition();

    // The clip portals: the open outside portals the camera sees, or else the eye portal.
    w.m_ClipPortals = true;
    w.m_NumClipPortals = 0;
    for (int32_t i = 0; i < camera->m_NumOutsidePortals; ++i)
    {
        // Too many outside portals turn portal clipping off for the view. The flag is also passed
        // to TraverseArea below, so the rooms beyond stop collecting as well.
        if (w.m_NumClipPortals >= MAX_CLIP_PORTALS)
        {
            w.m_ClipPortals = false;
            break;
        }
        const uint16_t index = camera->m_OutsidePortalList[i];
        if (index >= w.m_NumPortals)
            continue;
        VisPortal& portal = w.m_Portals[index];
        if ((portal.m_Flags & VisPortal::F_OPEN) == 0)
            continue;
        // The eye portal is the first open outside portal whose box touches the eye's box, unless
        // the frame came with one already.
        if (frame.EyePortal == nullptr && BoxesOverlap(w.m_EyeBox, portal.m_Box))
            frame.EyePortal = &portal;
        // Set for an open portal even if the camera doesn't look at it.
        m_OpenOutsidePortal = true;
        if (frame.m_Camera.ArePointsVisible(portal.m_Vertices, portal.m_NumVertices))
            w.m_ClipPortalList[w.m_NumClipPortals++] = &portal;
    }
    if (w.m_NumClipPortals == 0 && frame.EyePortal != nullptr)
        w.m_ClipPortalList[w.m_NumClipPortals++] = frame.EyePortal;

    // What the camera room holds, by the frustum alone.
    ++m_NumAreasEntered;
    const CullPlaneSets everything(nullptr, 0);
    CollectBrushLinks(*camera, everything);
    CollectAreaObjects(*camera, everything, nullptr);

    // The rooms beyond its portals.
    TWorldPlane frustum[4];
    for (int32_t k = 0; k < 4; ++k)
        frustum[k] = TWorldUtility::ToPlane(frame.m_Camera.GetPlane(Camera::PLANE_LEFT + k));
    for (int32_t i = 0; i < camera->m_NumPortals; ++i)
    {
        const uint16_t index = camera->m_PortalList[i];
        if (index >= w.m_NumPortals)
            continue;
        VisPortal& portal = w.m_Portals[index];
        if ((portal.m_Flags & VisPortal::F_OPEN) == 0 || portal.m_NumVertices < 3)
            continue;
        // With the eye in the portal's own plane, all the edge planes would fall together into
        // that plane and bound nothing. A portal touching the eye's box therefore skips the
        // facing, view and clip steps and passes on no planes: the next room is then limited by
        // the frustum alone.
        const bool nearPortal = BoxesOverlap(w.m_EyeBox, portal.m_Box);
        if (!nearPortal)
        {
            if (PortalFacesAwayFromArea(portal, camera, eye))
                continue;
            if (!PortalPassesDistanceAndView(portal, eye))
                continue;
        }
        if (portal.m_OccluderOff != nullptr)
            *portal.m_OccluderOff = 1;
        const Vector3* polygon = portal.m_Vertices;
        int32_t numVerts = portal.m_NumVertices;
        if (!nearPortal)
        {
            polygon = ClipPolygonByPlanes(4, portal.m_Vertices, portal.m_NumVertices, frustum, numVerts);
            if (polygon == nullptr)
                continue;
        }
        // The first level's planes live in the frame, so the stack serves only the deeper levels
        // and starts empty for each camera portal.
        w.m_PlanesStack.SetSize(0);
        VisibleArea* target = portal.m_Areas[0] == camera ? portal.m_Areas[1] : portal.m_Areas[0];
        TWORLD_REPORT_UNLESS(target != nullptr, "targetArea!=NULL");
        TWORLD_REPORT_UNLESS(target != camera, "targetArea!=collectFrame->CameraArea");
        if (target == nullptr || target == camera)
            continue;
        // Planes facing into the pyramid from the camera room to the room beyond.
        const bool reversed = portal.m_Areas[0] != camera;
        TWorldPlane* planes = nullptr;
        int32_t numPlanes = 0;
        if (!nearPortal)
        {
            // The sets lie one after another in a single array: after sets of 4 and 5 planes, the
            // new one starts at index 9. A portal that finds no room is not walked through.
            int32_t used = 0;
            for (int32_t k = 0; k < frame.m_NumCameraPortalSets; ++k)
                used += frame.m_CameraPortalSets[k].NumPlanes;
            TWORLD_REPORT_UNLESS(used + numVerts < MAX_CAMERA_PORTAL_PLANES,
                             "(numCameraPlanes+nbPortalVertices) < ViewFrame::MAX_CAMERA_PORTAL_PLANES");
            if (used + numVerts >= MAX_CAMERA_PORTAL_PLANES || frame.m_NumCameraPortalSets >= MAX_CAMERA_PORTAL_SETS)
                continue;
            int32_t count = used;
            planes = PushPlanes(frame.m_CameraPortalPlanes, MAX_CAMERA_PORTAL_PLANES, count, polygon, numVerts, eye,
                                reversed);
            if (planes == nullptr)
                continue;
            numPlanes = numVerts;
            frame.m_CameraPortalSets[frame.m_NumCameraPortalSets++] = {planes, numPlanes};
        }
        TraverseArea(camera, target, camera, planes, numPlanes, eye, w.m_ClipPortals);
    }
}

// Enters one room through one portal and recurses into those behind it. A room may be entered
// again by another path, so m_NumAreasEntered counts entries, not rooms. Each deeper level keeps
// at least one plane on the stack, so the depth is bounded by the stack even where portals form a
// ring. The reference stays the camera room at all depths.
void TWorldPortalWalk::TraverseArea(VisibleArea* reference, VisibleArea* area, VisibleArea* from,
                                    const TWorldPlane* planes, int32_t numPlanes, const Vector3& eye, bool collectClip)
{
    TerrainWorld& w = m_World;
    const uint32_t frame = w.m_QTreeFrame;
    ++m_NumAreasEntered;

    // Outside portals of this room seen through the pyramid become clip portals.
    if (collectClip && w.m_NumClipPortals < MAX_CLIP_PORTALS)
    {
        for (int32_t i = 0; i < area->m_NumOutsidePortals && w.m_NumClipPortals < MAX_CLIP_PORTALS; ++i)
        {
            const uint16_t index = area->m_OutsidePortalList[i];
            if (index >= w.m_NumPortals)
                continue;
            VisPortal& portal = w.m_Portals[index];
            if ((portal.m_Flags & VisPortal::F_OPEN) == 0 || portal.m_ViewStamps[1] == frame)
                continue;
            if (portal.m_ViewStamps[0] != frame)
            {
                portal.m_ViewStamps[0] = frame;
                if (!m_Frame->m_Camera.ArePointsVisible(portal.m_Vertices, portal.m_NumVertices))
                {
                    portal.m_ViewStamps[1] = frame;
                    continue;
                }
            }
            // A portal outside this pyramid gets no stamp, as another path may still show it. One
            // that is listed gets stamp 1 although it is visible, which keeps it from being listed
            // twice.
            if (TWorldUtility::IsBoxInPlanes(portal.m_Box, planes, numPlanes))
            {
                portal.m_ViewStamps[1] = frame;
                w.m_ClipPortalList[w.m_NumClipPortals++] = &portal;
            }
        }
    }

    // What the room holds within the pyramid.
    const CullPlaneSets pyramid(planes, numPlanes);
    CollectBrushLinks(*area, pyramid);
    CollectAreaObjects(*area, pyramid, nullptr);

    // The rooms beyond.
    for (int32_t i = 0; i < area->m_NumPortals; ++i)
    {
        const uint16_t index = area->m_PortalList[i];
        if (index >= w.m_NumPortals)
            continue;
        VisPortal& portal = w.m_Portals[index];
        if ((portal.m_Flags & VisPortal::F_OPEN) == 0 || portal.m_ViewStamps[1] == frame || portal.m_NumVertices < 3)
            continue;
        VisibleArea* dest = portal.m_Areas[0] == area ? portal.m_Areas[1] : portal.m_Areas[0];
        TWORLD_REPORT_UNLESS(dest != nullptr, "destArea!=NULL");
        TWORLD_REPORT_UNLESS(dest != area, "destArea!=targetArea");
        // Going straight back through the room just left is refused here; longer loops are not.
        if (dest == nullptr || dest == area || dest == from)
            continue;
        // The row belongs to the room beyond and is indexed by the camera room. A missing row
        // counts as not visible.
        if (dest->m_VisibleRow == nullptr || reference == nullptr || dest->m_VisibleRow[reference->m_Index] == 0)
            continue;
        if (PortalFacesAwayFromArea(portal, area, eye))
            continue;
        // A portal already stamped this frame must have passed, since the ruled-out ones were
        // skipped above.
        if (portal.m_ViewStamps[0] != frame && !PortalPassesDistanceAndView(portal, eye))
            continue;
        // The box test is cheaper than clipping and may let through a portal whose polygon then
        // clips away to nothing.
        if (!TWorldUtility::IsBoxInPlanes(portal.m_Box, planes, numPlanes))
            continue;
        if (portal.m_OccluderOff != nullptr)
            *portal.m_OccluderOff = 1;
        const Vector3* polygon = portal.m_Vertices;
        int32_t numVerts = portal.m_NumVertices;
        if (numPlanes > 0)
        {
            polygon = ClipPolygonByPlanes(numPlanes, portal.m_Vertices, portal.m_NumVertices, planes, numVerts);
            if (polygon == nullptr)
                continue;
        }
        // The pushed planes must not sit in the clip buffer that the recursion reuses: they are
        // built straight from the polygon onto the stack.
        const int32_t mark = w.m_PlanesStack.GetSize();
        TWorldPlane* pushed = portal.m_Areas[0] == area ? w.m_PlanesStack.PushPortalPlanes(polygon, numVerts, eye)
                                                        : w.m_PlanesStack.PushPortalPlanesReversed(polygon, numVerts, eye);
        // A full stack gives no planes: the walk does not go through this portal.
        if (pushed == nullptr)
            continue;
        // The polygon was cut by the current pyramid, so the new planes alone already hold the
        // narrower view and the outer ones need not be passed along.
        TraverseArea(reference, dest, area, pushed, numVerts, eye, collectClip);
        // Popped only after the recursion, which reads these planes throughout. With 4 planes on
        // the stack and 5 pushed, deeper levels start at 9 and the size returns to 4 for the next
        // portal.
        w.m_PlanesStack.SetSize(mark);
    }
}

// On success each portal left in the clip list points to its own run in m_ClipPortalPlanes, which
// the next call overwrites. On false m_ClipPortals is off, and the list and the portals' plane
// fields must not be used.
bool TWorldPortalWalk::BuildClipPortalPlanes(ViewFrame& frame)
{
    TerrainWorld& w = m_World;
    TWORLD_REPORT_UNLESS(w.m_ClipPortals, "m_ClipPortals");
    if (!w.m_ClipPortals)
        return false;
    m_Frame = &frame;
    w.m_PlaneCount = 0;
    const Vector3 eye = frame.m_Camera.GetPosition();
    VisPortal* eyePortal = frame.EyePortal;

    // Portals in the eye portal's plane go; near-parallel ones off it are marked.
    if (eyePortal != nullptr)
    {
        // Runs backwards because a removed entry is replaced by the last one: of three, removing
        // index 1 moves index 2 there, and that one has been looked at already.
        for (int32_t i = w.m_NumClipPortals - 1; i >= 0; --i)
        {
            VisPortal* s = w.m_ClipPortalList[i];
            // Cleared first, so a mark from an earlier frame can't linger.
            s->m_Flags &= ~VisPortal::F_PARALLEL;
            const float facing = std::fabs(eyePortal->m_Normal.Dot(s->m_Normal));
            // For unit normals 0.7 is about 45 degrees, and facing either way counts. With an eye
            // portal of normal (0,1,0) centred at y = 10, a level portal at y = 10.5 is dropped,
            // while one at y = 14 stays and is marked.
            const bool inPlane =
                facing > 0.7f && std::fabs(eyePortal->m_Normal.Dot(s->m_Center) - eyePortal->m_Normal.Dot(eyePortal->m_Center)) < 1.0f;
            if (s == eyePortal || inPlane)
                w.m_ClipPortalList[i] = w.m_ClipPortalList[--w.m_NumClipPortals];
            else if (facing > 0.7f)
                s->m_Flags |= VisPortal::F_PARALLEL;
        }
    }

    // The planes of each remaining clip portal.
    struct Record
    {
        int32_t First;
        int32_t Count;
    } records[MAX_CLIP_PORTALS] = {};
    TWorldPlane frustum[Camera::NUM_PLANES];
    for (int32_t k = 0; k < Camera::NUM_PLANES; ++k)
        frustum[k] = TWorldUtility::ToPlane(frame.m_Camera.GetPlane(k));
    // Only a normal pointing up counts; one pointing down does not.
    const bool horizontalEye =
        eyePortal != nullptr && eyePortal->m_Normal.y > 0.99f && eyePortal->m_Normal.y < 1.001f;
    // Once a portal doesn't fit, the later ones get no planes either, even if they are smaller.
    bool full = false;
    int32_t totalPlanes = 0;
    for (int32_t i = 0; i < w.m_NumClipPortals; ++i)
    {
        VisPortal* s = w.m_ClipPortalList[i];
        records[i] = {w.m_PlaneCount, 0};
        // Such portals keep a count of 0 and drop out of the list below.
        if (full || BoxesOverlap(w.m_EyeBox, s->m_Box) || s->m_NumVertices < 3)
            continue;
        int32_t numVerts = 0;
        const Vector3* polygon = ClipPolygonByPlanes(Camera::NUM_PLANES, s->m_Vertices, s->m_NumVertices, frustum, numVerts);
        if (polygon == nullptr)
            continue;
        if (w.m_PlaneCount + numVerts > MAX_PORTAL_STORE_PLANES)
        {
            TWORLD_REPORT_UNLESS(false, "0 && \"Too many portal planes\"");
            full = true;
            continue;
        }
        // Looking from the portal's room out: as passing from its first area to its second.
        const bool reversed = s->m_Areas[0] == nullptr;
        for (int32_t e = 0; e < numVerts; ++e)
        {
            const Vector3& self = polygon[e];
            const Vector3& next = polygon[(e + 1) % numVerts];
            const TWorldPlane plane = reversed ? PortalEdgePlane(next, self, eye) : PortalEdgePlane(self, next, eye);
            if (horizontalEye)
            {
                // Under a level eye portal, an unmarked portal keeps only planes whose normals
                // lean moderately upwards: a dot of 0.5 stays, while 0.95 and -0.3 go. Marked
                // portals keep all their planes.
                const float dot = plane.Normal.Dot(eyePortal->m_Normal);
                if ((s->m_Flags & VisPortal::F_PARALLEL) == 0 && !(dot > 0.0f && dot <= 0.8f))
                    continue;
            }
            w.m_ClipPortalPlanes[w.m_PlaneCount++] = plane;
            ++records[i].Count;
            ++totalPlanes;
        }
    }

    // Keep the portals that got planes.
    int32_t withPlanes = 0;
    for (int32_t i = 0; i < w.m_NumClipPortals; ++i)
        if (records[i].Count > 0)
            ++withPlanes;
    // The eye portal has no planes in the list, so when the camera sees through it, clipping to
    // the other portals would cut away what shows there.
    if (eyePortal != nullptr && frame.m_Camera.ArePointsVisible(eyePortal->m_Vertices, eyePortal->m_NumVertices))
        withPlanes = 0;
    if (withPlanes == 0 || (totalPlanes == 1 && eyePortal != nullptr))
    {
        w.m_ClipPortals = false;
        return false;
    }
    // Closes the gaps in order. kept never passes i, so no entry is overwritten before it is read,
    // and records still match the old positions.
    int32_t kept = 0;
    for (int32_t i = 0; i < w.m_NumClipPortals; ++i)
    {
        if (records[i].Count == 0)
            continue;
        VisPortal* s = w.m_ClipPortalList[i];
        s->m_ClipPlanes = &w.m_ClipPortalPlanes[records[i].First];
        s->m_ClipFirstPlane = uint16_t(records[i].First);
        s->m_ClipNumPlanes = uint16_t(records[i].Count);
        w.m_ClipPortalList[kept++] = s;
    }
    w.m_NumClipPortals = kept;
    return true;
}

} // namespace Vesk
