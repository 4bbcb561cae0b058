// The cull thread: its events and life, its hand-shake with the render, and one collect of a view
// frame with the distance and occlusion passes that thin the collected set.
#include "TerrainWorld/TWorldCull.h"

#include <cstddef>

#include "Core/Log.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPortalTraversal.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "UI/ConVar.h"
#include "Visibility/QuadTree.h"
#include "World/VmfNode.h"

namespace Vesk
{

// Decides what each view frame draws, normally on a thread of its own while the render draws the
// frame collected before. Events carry the hand-shake: the render stores its camera in one of two
// view frames and asks for a collect, CullViewFrame switches to that frame and fills it, and the
// render takes the other one. A collect walks the areas and portals from the eye, adds what the
// quad tree and landscape find outdoors, then thins the set by distance and occlusion. When the
// thread is missing or parked, the same collect runs on the calling thread.
ConVar r_occlusion("r_occlusion", true);
// Passed to SetMinSize before the occluders of a frame are added.
ConVar r_occl_reject("r_occl_reject", 0.15f);
// Decides whether the planes are transformed to world space once the occluder list is closed.
ConVar r_occl_planes("r_occl_planes", true);

namespace
{
// A model's own occluders never stand for its visibility.
inline constexpr uint32_t TMF_OCCLUDERS_NOT_VISIBILITY = 0x10000;

// Borders count as inside.
bool InBox(const Box3& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Bits 0, 1 and 2 of the index choose the maximum on x, y and z: corner 5 (binary 101) is max x,
// min y, max z.
void BoxCorners(const Box3& b, Vector3 (&out)[8])
{
    for (int32_t i = 0; i < 8; ++i)
        out[i] = Vector3((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
}

// The cast is unchecked, so use it just on items of the static and static shadow channels, whose
// owners are world models.
TWorldModel* ModelOf(const QTreeData* item)
{
    return static_cast<TWorldModel*>(item->m_Owner);
}

// A node or world model whose view distance the squared camera distance (after r_lodfactor)
// exceeds.
bool BeyondViewDistance(const VmfNode& node, float distanceSq)
{
    // Both sides are squared, which saves a root. Without the flag the stored distance is ignored
    // and the answer is false.
    return (node.m_VmfNodeFlags & VmfNode::VMFNODE_VIEW_DISTANCE) != 0 && distanceSq > node.m_ViewDistanceSq;
}
} // namespace

bool CullTestsTerrain()
{
    // A variable that is not registered counts as switched on.
    const ConVar* v = ConVar::Find("r_terrain");
    return v == nullptr || v->GetBool();
}

// ---- Events and the thread -------------------------------------------------------------------

void TerrainWorld::CreateCullEvents()
{
    // Fills just the empty slots, so a repeated call keeps the events a running thread waits on.
    for (int32_t i = 0; i < NUM_CULL_EVENTS; ++i)
        if (m_CullEvents[i] == nullptr)
        {
            // Nothing here resets an event by hand: the hand-shake relies on a successful wait
            // consuming the signal.
            m_CullEvents[i] = os::CreateEvent(false, false);
            if (m_CullEvents[i] == nullptr)
                LogWarning("WARNING: Failed to create tw event %d..", i);
        }
}

void TerrainWorld::StartCullThread()
{
    CreateCullEvents();
    if (m_CullThread != nullptr)
        return;
    // The thread waits on every event: without all of them it is not started, and the render
    // collects on the main thread.
    bool events = true;
    for (os::HANDLE e : m_CullEvents)
        events = events && e != nullptr;
    // The thread keeps using this world until StopCullThread has joined it, so the world must not
    // be destroyed before that.
    if (events)
        m_CullThread = os::CreateThread(&TerrainWorld::CullThreadProc, this);
    if (m_CullThread == nullptr)
        LogWarning("WARNING: Failed to initialize cull thread..");
}

void TerrainWorld::StopCullThread()
{
    if (m_CullThread != nullptr)
    {
        // A parked thread waits for the resume event alone and would not see the exit event, so
        // the join below would hang without this.
        ResumeCullThread();
        os::SetEvent(m_CullEvents[CULL_EVENT_EXIT]);
        // The join comes before the events are closed, since the thread may still be waiting on
        // them or finishing a collect.
        os::WaitForSingleObject(m_CullThread, os::INFINITE);
        os::CloseHandle(m_CullThread);
        m_CullThread = nullptr;
    }
    // Also runs when no thread was started, because the events may have been created anyway.
    for (os::HANDLE& e : m_CullEvents)
        if (e != nullptr)
        {
            os::CloseHandle(e);
            e = nullptr;
        }
    // With the thread and its events gone, no answer can arrive any more.
    m_CullOutstanding = false;
}

void TerrainWorld::SuspendCullThread()
{
    // Twice without a resume waits once.
    if ((m_Flags & TWF_THREADS_SUSPENDED) == 0 && m_CullThread != nullptr)
    {
        // The thread looks at this event between jobs, so the wait below ends after a running
        // collect and its queued traces are done. From then until the resume, the thread leaves
        // the world's data alone.
        os::SetEvent(m_CullEvents[CULL_EVENT_SUSPEND]);
        os::WaitForSingleObject(m_CullEvents[CULL_EVENT_SUSPENDED], os::INFINITE);
        m_Flags |= TWF_THREADS_SUSPENDED;
    }
}

void TerrainWorld::ResumeCullThread()
{
    if ((m_Flags & TWF_THREADS_SUSPENDED) != 0)
    {
        // Does not wait for the thread to wake. Clearing the flag sends the next AskCollect back
        // to the thread.
        os::SetEvent(m_CullEvents[CULL_EVENT_RESUME]);
        m_Flags &= ~TWF_THREADS_SUSPENDED;
    }
}

uint32_t TerrainWorld::CullThreadProc(void* argument)
{
    auto* world = static_cast<TerrainWorld*>(argument);
    os::SetCurrentThreadName("Cull");
    // In this order: a pending collect is served before a pending suspend or exit.
    const os::HANDLE waits[3] = {world->m_CullEvents[CULL_EVENT_COLLECT], world->m_CullEvents[CULL_EVENT_SUSPEND],
                                 world->m_CullEvents[CULL_EVENT_EXIT]};
    for (;;)
    {
        const uint32_t which = os::WaitForMultipleObjects(3, waits, false, os::INFINITE);
        if (which == os::WAIT_OBJECT_0)
        {
            world->CullViewFrame();
            // Signalled before the queued traces are served, so the render does not wait for them.
            os::SetEvent(world->m_CullEvents[CULL_EVENT_COLLECTED]);
            world->ServeQueuedTraces();
        }
        else if (which == os::WAIT_OBJECT_0 + 1)
        {
            // While parked, the thread waits for the resume alone; a collect or exit signalled in
            // the meantime stays pending until the loop comes round again.
            os::SetEvent(world->m_CullEvents[CULL_EVENT_SUSPENDED]);
            os::WaitForSingleObject(world->m_CullEvents[CULL_EVENT_RESUME], os::INFINITE);
        }
        else
            return 0;
    }
}

void TerrainWorld::ServeQueuedTraces()
{
    m_Tracer[1].ProcessRequests();
}

// ---- The hand-shake with the render ----------------------------------------------------------

bool TerrainWorld::CollectAndWait(uint32_t timeoutMs)
{
    // Returns false both without a thread and on a timeout. The render's buffer index moves on
    // only when the answer has come.
    if (m_CullThread == nullptr)
        return false;
    os::SetEvent(m_CullEvents[CULL_EVENT_COLLECT]);
    const bool done = os::WaitForSingleObject(m_CullEvents[CULL_EVENT_COLLECTED], timeoutMs) == os::WAIT_OBJECT_0;
    if (done)
        m_RenderViewFrame = m_RenderViewFrame == 0 ? 1 : 0;
    return done;
}

bool TerrainWorld::CullsOnMainThread() const
{
    return m_CullThread == nullptr || (m_Flags & TWF_THREADS_SUSPENDED) != 0;
}

// With wait false, the caller goes on at once and the answer is left for a later call. The
// main-thread branch ignores the argument, as the collect is complete when it returns.
void TerrainWorld::AskCollect(bool wait)
{
    if (CullsOnMainThread())
    {
        // The thread is missing or parked: the collect is made here. A collect the thread served
        // before it was parked is taken first, so that its answer is not read later for another.
        if (m_CullOutstanding && m_CullThread != nullptr)
            os::WaitForSingleObject(m_CullEvents[CULL_EVENT_COLLECTED], os::INFINITE);
        // Cleared on this path even without a thread, since no earlier answer is left to take.
        m_CullOutstanding = false;
        CullViewFrame();
        return;
    }
    // With an earlier collect outstanding, this request lets the thread go on to the next buffer
    // while the caller picks up the finished one.
    os::SetEvent(m_CullEvents[CULL_EVENT_COLLECT]);
    if (!wait)
    {
        // Records that an answer nobody has waited for is due, which the branch above must take if
        // the thread is parked later.
        m_CullOutstanding = true;
        return;
    }
    // The wait ends with the collect asked for last time, when one is outstanding.
    os::WaitForSingleObject(m_CullEvents[CULL_EVENT_COLLECTED], os::INFINITE);
}

ViewFrame& TerrainWorld::CollectViewForRender(const Camera& camera)
{
    // The camera goes in before the request, because the collect reads it from the buffer it
    // switches to. Once the buffers alternate, the frame returned was collected with the camera of
    // the previous call: this one goes into buffer 0, say, while buffer 1 is handed back to draw.
    m_ViewFrames[m_RenderViewFrame].m_Camera = camera;
    AskCollect(true);
    m_RenderViewFrame = m_RenderViewFrame == 0 ? 1 : 0;
    if ((m_Flags & TWF_FIRST_FRAME) != 0)
    {
        // The first frame collects both buffers with the same view and draws the first.
        m_Flags &= ~TWF_FIRST_FRAME;
        // The second buffer needs the same camera, or the next call would return a frame collected
        // with no valid view.
        m_ViewFrames[m_RenderViewFrame].m_Camera = camera;
        AskCollect(false);
        m_RenderViewFrame = 0;
    }
    return m_ViewFrames[m_RenderViewFrame];
}

// ---- One collect -----------------------------------------------------------------------------

VisibleArea* TerrainWorld::FindCameraArea(const Vector3& eye)
{
    if (m_QuadTree != nullptr)
        return FindPointArea(eye, 96);
    // Without a tree the areas are scanned in order. The box test weeds out most candidates before
    // the exact one, and the first match wins; null means that the eye is in no area.
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        if (InBox(m_VisAreas[i].m_Box, eye) && m_VisAreas[i].IsPointInside(eye))
            return &m_VisAreas[i];
    return nullptr;
}

// Runs on the cull thread, or on the caller's while that thread is missing or parked, so two
// collects do not overlap. Returns 1 when the eye is in an area and no clip portal was found,
// otherwise 0.
uint8_t TerrainWorld::CullViewFrame()
{
    TWORLD_REPORT_UNLESS(m_CollectViewFrame >= 0 && m_CollectViewFrame < 2,
                         "m_CollectViewFrame>=0 && m_CollectViewFrame < 2");
    // Switched at the start, so until the next collect this index names the buffer in work. The
    // helpers below use it to pick their per-buffer marks.
    m_CollectViewFrame = m_CollectViewFrame == 0 ? 1 : 0;
    ViewFrame& frame = m_ViewFrames[m_CollectViewFrame];
    VisibilityData& visible = frame.m_Visible;
    Camera& camera = frame.m_Camera;
    visible.ResetCounts();
    camera.Update();
    const Vector3 eye = camera.GetPosition();

    // The room that holds the eye, and the frame's state.
    frame.CameraArea = FindCameraArea(eye);
    // Set only when the eye is in no area and m_CullOutside is on; DropWorldModelByDistance then
    // drops the models flagged indoor only.
    frame.m_OutsideView = frame.CameraArea == nullptr && m_CullOutside != 0 ? 1 : 0;
    frame.EyePortal = nullptr;
    frame.m_NumLandscapePatches = 0;
    frame.m_NumCameraPortalSets = 0;
    // Must be cleared before the walk, because bit 0x2 is read after it. ApplyOcclusion adds bit
    // 0x1.
    frame.m_CullResult = 0;
    m_NumClipPortals = 0;
    m_ClipPortals = false;
    m_EyeBox.min = Vector3(eye.x - 2.5f, eye.y - 2.5f, eye.z - 2.5f);
    m_EyeBox.max = Vector3(eye.x + 2.5f, eye.y + 2.5f, eye.z + 2.5f);

    // The stamp of this collect: the quad tree's counter of the cull's column, which clears the
    // column's marks when it would wrap.
    if (m_QuadTree != nullptr)
        m_QTreeFrame = m_QuadTree->BeginMark(CULL_MARK_COLUMN);
    else if (++m_QTreeFrame == 0xFFFFFFFFu)
        m_QTreeFrame = 1;
    // This is why the count without a tree skips 0xFFFFFFFF: one more would wrap to 0, the value
    // that cleared stamps hold. After 0xFFFFFFFE the stamp is 1 and the light stamp 2.
    m_LightFrame = m_QTreeFrame + 1;
    // A stamp of 1 means that the count has started over, so marks from the earlier round could
    // match by chance and have to be cleared.
    if (m_QTreeFrame == 1)
        ResetCullStamps();

    TWorldPortalWalk walk(*this);
    bool openOutside = false;
    if (frame.CameraArea != nullptr)
    {
        // Held for the walk alone. Later steps, CullNodes among them, take the lock for
        // themselves.
        CriticalSectionGuard guard(m_CullLock);
        m_CameraAreaGroup = int32_t(frame.CameraArea->m_OcclusionGroup);
        walk.CollectCameraArea(frame);
        openOutside = walk.CameraAreaHasOpenOutsidePortal();
    }
    else
        m_CameraAreaGroup = -1;
    m_NumAreasEntered = walk.GetNumAreasEntered();
    // An eye outside every area always gives 0, and so takes the outdoor branch.
    frame.m_NoOutsideView = frame.CameraArea != nullptr && m_NumClipPortals == 0 ? 1 : 0;
    const bool occlusion = r_occlusion.GetBool();

    if (frame.m_NoOutsideView != 0)
    {
        frame.m_VegetationOut[0] = frame.m_VegetationOut[1] = frame.m_VegetationOut[2] = 0;
        // Indoors without a view out: no plants.
        m_VegetationFrames[m_CollectViewFrame & 1].RenderObjects = nullptr;
        m_VegetationFrames[m_CollectViewFrame & 1].ShadowObjects = nullptr;
        m_VegetationFrames[m_CollectViewFrame & 1].NumAlphaInstances = 0;
        // The outdoor shadow volumes that a visible model asks for.
        if ((frame.m_CullResult & 0x2) != 0)
        {
            // Bit 0x2 stays set only if the outdoor volumes can be collected, which takes an open
            // portal to the outside and a tree. Otherwise it is cleared, so the frame does not
            // announce volumes it lacks.
            if (openOutside && m_QuadTree != nullptr)
            {
                CriticalSectionGuard guard(m_CullLock);
                m_QuadTree->CollectVisible(&camera, &visible, 0x4, 2, 3, CULL_MARK_COLUMN);
            }
            else
                frame.m_CullResult &= ~uint8_t(0x2);
        }
    }
    else
    {
        // What lies beyond these came from the quad tree, and the clip portals filter it.
        const int32_t staticStart = visible.GetCount(TERRVIS_STATIC_CHANNEL);
        // If the walk left 12 entries and the tree adds 30, the start is 12 and entries 12 to 41
        // are the ones the clip portals filter; 0 to 11 were reached through portals already.
        const int32_t nodeStart = visible.GetCount(TERRVIS_NODE_CHANNEL);
        const int32_t projectorStart = visible.GetCount(TERRVIS_PROJECTOR_CHANNEL);
        if (m_QuadTree != nullptr)
        {
            CriticalSectionGuard guard(m_CullLock);
            m_QuadTree->CollectVisible(&camera, &visible, CULL_COLLECT_MASK, 0, 4, CULL_MARK_COLUMN);
        }
        // The world models the tree found are in view.
        for (int32_t i = staticStart; i < visible.GetCount(TERRVIS_STATIC_CHANNEL); ++i)
        {
            TWorldModel* model = ModelOf(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]);
            // The stamp marks the model as in the frustum for this collect. The view state below
            // is kept per buffer, so the frame being drawn is not disturbed, and ApplyOcclusion
            // may still change it to occluded.
            model->m_FrustumFrame = m_QTreeFrame;
            model->m_ViewState[m_CollectViewFrame] = CULL_IN_VIEW;
        }
        // The landscape's patches in view.
        if (m_Terrain != nullptr)
        {
            frame.m_NumLandscapePatches = m_Terrain->CollectLeaves(&camera, frame.m_LandscapePatches);
            // The render's own words of a patch start afresh in every collect.
            for (int32_t i = 0; i < frame.m_NumLandscapePatches; ++i)
                frame.m_LandscapePatches[i].Key = frame.m_LandscapePatches[i].User = 0;
        }

        // Projected lights: those switched off, and those whose frustum lies behind one plane of
        // the camera's, go.
        for (int32_t i = visible.GetCount(TERRVIS_PROJECTOR_CHANNEL) - 1; i >= projectorStart; --i)
        {
            // The loop runs backwards so that a removal does not disturb the entries still to be
            // visited. It stops at projectorStart and leaves the lights found by the walk alone.
            auto* light = static_cast<ProjectorLight*>(visible.GetItems(TERRVIS_PROJECTOR_CHANNEL)[i]->m_Owner);
            Vector3 corners[8];
            // The corners stay unset for a missing light; the condition below tests for null first
            // and so does not read them.
            if (light != nullptr)
                BoxCorners(light->m_Box, corners);
            if (light == nullptr || (light->m_Flags & ProjectorLight::F_OFF) != 0 || !camera.ArePointsVisible(corners, 8))
                visible.RemoveAt(TERRVIS_PROJECTOR_CHANNEL, i);
        }

        {
            CriticalSectionGuard guard(m_CullLock);
            if (m_NumClipPortals == 0)
                walk.CollectOutsideAreas(frame, 0);
            else
            {
                // The planes have to exist before the two steps below use them. With m_ClipPortals
                // false, the areas are collected with a count of 0 and nothing is filtered.
                if (m_ClipPortals)
                    walk.BuildClipPortalPlanes(frame);
                if (visible.GetCount(TERRVIS_AREA_CHANNEL) > 0)
                    walk.CollectOutsideAreas(frame, m_ClipPortals ? m_NumClipPortals : 0);
                if (m_ClipPortals)
                    walk.FilterByClipPortals(frame, staticStart, nodeStart);
            }
        }
        if (occlusion)
        {
            // Comes after the clip portals have filtered the set, so objects already removed add
            // no occluders. It also does the distance test of the world models.
            BuildOccluders(frame);
            ApplyOcclusion(frame);
        }
        frame.m_VegetationOut[0] = frame.m_VegetationOut[1] = frame.m_VegetationOut[2] = 0;
        CullVegetation(m_CollectViewFrame, camera, true);
    }
    // With occlusion off, this pass does the distance tests for world models, shadow volumes and
    // nodes, for the indoor branch as well.
    if (!occlusion)
        ApplyDistanceCulling(frame, true, true);

    // Shadow volumes of models with an animation controller go to the front, in their order.
    const int32_t numShadows = visible.GetCount(TERRVIS_STATIC_SHADOW_CHANNEL);
    // A stable partition in place: each match is lifted out, the entries between are moved up by
    // one, and it goes in at front. With controllers on B and D, the order a, B, c, D becomes B,
    // a, c, D and then B, D, a, c.
    if (numShadows > 1)
    {
        QTreeData** items = visible.GetItems(TERRVIS_STATIC_SHADOW_CHANNEL);
        int32_t front = 0;
        for (int32_t i = 0; i < numShadows; ++i)
        {
            const TWorldModel* model = ModelOf(items[i]);
            if (model != nullptr && model->GetController(1) != nullptr)
            {
                QTreeData* item = items[i];
                for (int32_t k = i; k > front; --k)
                    items[k] = items[k - 1];
                items[front++] = item;
            }
        }
    }
    ++m_NumCollects;
    return frame.m_NoOutsideView;
}

// Sets the stamps to 0, which no collect uses as its own. It takes m_CullLock itself. Node records
// are reached by casting the list link, so that link must stay at the very start of
// TWorldNodeData.
void TerrainWorld::ResetCullStamps()
{
    CriticalSectionGuard guard(m_CullLock);
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        for (uint32_t& v : m_VisAreas[i].m_ViewValues)
            v = 0;
    for (int32_t i = 0; i < m_NumPortals; ++i)
        m_Portals[i].m_ViewStamps[0] = m_Portals[i].m_ViewStamps[1] = 0;
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        m_Brushes[i].m_FrustumFrame = 0;
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        m_WorldModels[i]->m_FrustumFrame = 0;
    // Node records keep their own stamp of the frustum test.
    for (int32_t i = 0; i < m_NumVisAreas; ++i)
        for (ListStruct* l = m_VisAreas[i].m_Lists[VisibleArea::LIST_NODES].BeginIt; l != nullptr; l = l->NextIt)
            reinterpret_cast<TWorldNodeData*>(l)->CullValues[NODE_CULL_TESTED] = 0;
}

// ---- Distance and occlusion ------------------------------------------------------------------

int32_t TerrainWorld::OcclusionGroupOf(const TWorldModel& model) const
{
    // The area's group comes first, then the model's own occluder ID if flagged, then the group of
    // the camera's area. The result goes to SetSkipOwner before an occlusion test.
    if (model.m_VisArea != nullptr)
        return int32_t(model.m_VisArea->m_OcclusionGroup);
    if ((model.m_TMFlags & TMF_OCCLUDER_GROUP) != 0)
        return int32_t(model.m_OccluderID);
    // This is -1 when the eye is in no area, which becomes 0xFFFFFFFF once cast for SetSkipOwner.
    return m_CameraAreaGroup;
}

// True tells the caller to remove the model from the static channel; the removal is not done here.
bool TerrainWorld::DropWorldModelByDistance(ViewFrame& frame, TWorldModel& model, float lodFactor)
{
    if ((model.m_TMFlags & TMF_INDOOR_ONLY) != 0 && frame.m_OutsideView != 0)
        return true;
    if ((model.m_VmfNodeFlags & VmfNode::VMFNODE_VIEW_DISTANCE) == 0)
        return false;
    // The factor scales the squared distance, so its effect on the range is a square root. With a
    // factor of 4 and a limit of 100 units (10000), a model at 60 units gives 3600 * 4 = 14400 and
    // goes, while one at 40 gives 6400 and stays.
    const float d2 = (model.m_Center - frame.m_Camera.GetPosition()).GetSquaredLength() * lodFactor;
    if (BeyondViewDistance(model, d2))
    {
        // The mark for DropCulledShadowVolumes, which removes the model's shadow volume as well.
        // World models must therefore be tested before that pass.
        model.m_ViewCull[m_CollectViewFrame] = 255;
        return true;
    }
    return false;
}

void TerrainWorld::DropCulledShadowVolumes(ViewFrame& frame, bool testOcclusion)
{
    VisibilityData& visible = frame.m_Visible;
    // Backwards, since entries are removed on the way.
    for (int32_t i = visible.GetCount(TERRVIS_STATIC_SHADOW_CHANNEL) - 1; i >= 0; --i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_STATIC_SHADOW_CHANNEL)[i];
        TWorldModel* model = ModelOf(item);
        if (model == nullptr)
            continue;
        uint8_t& cull = model->m_ViewCull[m_CollectViewFrame];
        if (cull == 255)
        {
            // The mark is used up here, so one distance drop removes one volume from this buffer.
            cull = 0;
            visible.RemoveAt(TERRVIS_STATIC_SHADOW_CHANNEL, i);
            continue;
        }
        if (testOcclusion && item->m_WorldAABB != nullptr)
        {
            m_Occlusion.SetSkipOwner(uint32_t(OcclusionGroupOf(*model)));
            if (m_Occlusion.IsBoxOccluded(*item->m_WorldAABB))
                visible.RemoveAt(TERRVIS_STATIC_SHADOW_CHANNEL, i);
        }
    }
}

// Nodes are not removed from their channel: the verdict is written to a word in each node's
// record, one word per buffer. In it, a low byte of 255 means culled and bit 8 means beyond the
// LOD distance.
void TerrainWorld::CullNodes(ViewFrame& frame, bool testOcclusion)
{
    // Taken here, so callers must not rely on holding it across the call; ApplyOcclusion locks
    // again afterwards for the node shadows.
    CriticalSectionGuard guard(m_CullLock);
    VisibilityData& visible = frame.m_Visible;
    const Vector3 eye = frame.m_Camera.GetPosition();
    const float lod = CullLodFactor();
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_NODE_CHANNEL); ++i)
    {
        QTreeData* item = visible.GetItems(TERRVIS_NODE_CHANNEL)[i];
        // The tree item is embedded in the node's record, so stepping back by its offset gives the
        // record. This holds just for items that live inside a TWorldNodeData.
        auto* record = reinterpret_cast<TWorldNodeData*>(reinterpret_cast<char*>(item) - offsetof(TWorldNodeData, Item));
        uint32_t& bytes = record->CullValues[NODE_CULL_VIEW + m_CollectViewFrame];
        bytes = 0;
        auto* node = static_cast<INode*>(item->m_Owner);
        // Other kinds of node have no distances to test and go through the occlusion test alone.
        VmfNode* vmf = node != nullptr && node->IsClassID(NODE_CLASSID_VMF) ? static_cast<VmfNode*>(node) : nullptr;
        // A negative value means not computed yet, which lets the LOD test below reuse the
        // distance from the view test.
        float d2 = -1.0f;
        if (vmf != nullptr && (vmf->m_VmfNodeFlags & VmfNode::VMFNODE_VIEW_DISTANCE) != 0)
        {
            d2 = (vmf->GetWorldPosition() - eye).GetSquaredLength() * lod;
            // Done before the distance check, so the tag-node switch is updated even for a node
            // that is then culled. It is reached only when the node also has a view distance.
            if ((vmf->m_VmfNodeFlags & VmfNode::VMFNODE_AUTO_DRAW_TAG_NODES) != 0)
                vmf->SetDrawTagNodes(d2 < CULL_TAG_NODE_DISTANCE_SQ);
            if (d2 > vmf->m_ViewDistanceSq)
            {
                bytes = 255;
                continue;
            }
        }
        if (testOcclusion && item->m_WorldAABB != nullptr)
        {
            // A node in no area takes the group of the camera's area.
            m_Occlusion.SetSkipOwner(uint32_t(record->Area != nullptr ? int32_t(record->Area->m_OcclusionGroup) : m_CameraAreaGroup));
            if (m_Occlusion.IsBoxOccluded(*item->m_WorldAABB))
            {
                bytes = 255;
                continue;
            }
        }
        if (vmf != nullptr && (vmf->m_VmfNodeFlags & VmfNode::VMFNODE_LOD_DISTANCE) != 0)
        {
            if (d2 < 0.0f)
                d2 = (vmf->GetWorldPosition() - eye).GetSquaredLength() * lod;
            // A node that is visible but far ends up with 256: low byte 0, bit 8 set.
            if (d2 > vmf->m_LodDistanceSq)
                bytes |= 1u << 8;
        }
    }
}

// The order matters: open the list for this camera, set the minimum size, add the occluders, close
// the list, then transform the planes. ApplyOcclusion tests against the result.
void TerrainWorld::BuildOccluders(ViewFrame& frame)
{
    VisibilityData& visible = frame.m_Visible;
    m_Occlusion.BeginOccludersList(&frame.m_Camera);
    m_Occlusion.SetMinSize(r_occl_reject.GetFloat());
    const float lod = CullLodFactor();
    for (int32_t i = visible.GetCount(TERRVIS_STATIC_CHANNEL) - 1; i >= 0; --i)
    {
        TWorldModel* model = ModelOf(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]);
        // Tested before the occluders are added, so a model too far to be drawn hides nothing
        // either.
        if (DropWorldModelByDistance(frame, *model, lod))
        {
            visible.RemoveAt(TERRVIS_STATIC_CHANNEL, i);
            continue;
        }
        const VmfModelRef* ref = model->m_Model.GetModel();
        if ((model->m_TMFlags & TMF_HAS_OCCLUDERS) == 0 || model->m_OccludersInfo == nullptr || ref == nullptr)
            continue;
        // The index is kept per occluder for ApplyOcclusion, which takes a negative one as
        // rejected.
        for (int32_t k = 0; k < ref->GetNumOccluders(); ++k)
            model->m_OccludersInfo[k].Index =
                m_Occlusion.AddOccluder(ref->GetOccluder(k), &model->GetWorldMatrix(), &model->m_OccludersInfo[k].Box,
                                        model->m_InversedTransform, model->m_OccluderID);
    }
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_OCCLUDER_CHANNEL); ++i)
    {
        auto* occluder = static_cast<TWorldOccluder*>(visible.GetItems(TERRVIS_OCCLUDER_CHANNEL)[i]->m_Owner);
        if (occluder == nullptr)
            continue;
        // A portal passed by this collect's walk switches its occluder off for this collect.
        if (occluder->SwitchedOff != 0)
        {
            // Cleared as it is read, so the switch holds for a single collect and the occluder
            // counts again next time.
            occluder->SwitchedOff = 0;
            continue;
        }
        // No matrices are passed, unlike for the occluders of a model, which come with their world
        // and inverse transforms.
        m_Occlusion.AddOccluder(&occluder->Mesh, nullptr, &occluder->Box, nullptr, occluder->ID);
    }
    m_Occlusion.EndOccludersList();
    if (r_occl_planes.GetBool())
        m_Occlusion.TransformPlanesToWorld();
}

void TerrainWorld::ApplyOcclusion(ViewFrame& frame)
{
    if (m_Occlusion.GetNumOccluders() == 0)
    {
        // World models are left out because BuildOccluders has already tested their distance;
        // shadow volumes and nodes have not been handled yet.
        ApplyDistanceCulling(frame, false, true);
        return;
    }
    frame.m_CullResult |= 0x1;
    VisibilityData& visible = frame.m_Visible;
    // Hidden models stay in the channel and just change state, so the loop can run forwards.
    for (int32_t i = 0; i < visible.GetCount(TERRVIS_STATIC_CHANNEL); ++i)
    {
        TWorldModel* model = ModelOf(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]);
        const VmfModelRef* ref = model->m_Model.GetModel();
        bool test = true;
        if ((model->m_TMFlags & TMF_HAS_OCCLUDERS) != 0 && (model->m_TMFlags & TMF_OCCLUDERS_NOT_VISIBILITY) == 0 &&
            ref != nullptr && model->m_OccludersInfo != nullptr && ref->GetNumOccluders() > 0)
        {
            // Its own occluders answer for it: one shown means visible, all hidden means occluded.
            bool rejected = false, shown = false;
            // Stops at the first occluder that settles the matter. With one hidden and the next
            // rejected, rejected is set and the model falls back to the sphere test; if the first
            // is shown, the rest are not looked at.
            for (int32_t k = 0; k < ref->GetNumOccluders() && !rejected && !shown; ++k)
            {
                const int32_t index = model->m_OccludersInfo[k].Index;
                if (index < 0)
                    rejected = true;
                else if (m_Occlusion.GetOccluder(index).Hidden == 0)
                    shown = true;
            }
            if (!rejected)
            {
                test = false;
                if (!shown)
                    model->m_ViewState[m_CollectViewFrame] = CULL_OCCLUDED;
            }
        }
        if (!test)
            continue;
        m_Occlusion.SetSkipOwner(uint32_t(OcclusionGroupOf(*model)));
        // Prefers the box held by the tree item and falls back to the model's own when there is
        // none.
        const Box3& box = model->m_QtreeData.m_WorldAABB != nullptr ? *model->m_QtreeData.m_WorldAABB : model->m_WorldBox;
        if (m_Occlusion.IsSphereOccluded(model->m_Center, model->m_Radius, box, 0))
            model->m_ViewState[m_CollectViewFrame] = CULL_OCCLUDED;
    }
    // Runs after BuildOccluders has left its distance marks, and also tests the remaining volumes
    // against the occluders.
    DropCulledShadowVolumes(frame, true);
    CullNodes(frame, true);
    {
        CriticalSectionGuard guard(m_CullLock);
        for (int32_t i = visible.GetCount(TERRVIS_NODE_SHADOW_CHANNEL) - 1; i >= 0; --i)
        {
            QTreeData* item = visible.GetItems(TERRVIS_NODE_SHADOW_CHANNEL)[i];
            // Node shadows use the group of the camera's area, whatever area the node itself is
            // in.
            m_Occlusion.SetSkipOwner(uint32_t(m_CameraAreaGroup));
            if (item->m_WorldAABB != nullptr && m_Occlusion.IsBoxOccluded(*item->m_WorldAABB))
                visible.RemoveAt(TERRVIS_NODE_SHADOW_CHANNEL, i);
        }
    }
    const Vector3 eye = frame.m_Camera.GetPosition();
    // Set once for all the lights, and still in force for the landscape patches below.
    m_Occlusion.SetSkipOwner(uint32_t(m_CameraAreaGroup));
    for (int32_t i = visible.GetCount(TERRVIS_PROJECTOR_CHANNEL) - 1; i >= 0; --i)
    {
        auto* light = static_cast<ProjectorLight*>(visible.GetItems(TERRVIS_PROJECTOR_CHANNEL)[i]->m_Owner);
        if (light == nullptr || (light->m_Flags & ProjectorLight::F_OFF) != 0)
            continue;
        const float cullSq = light->m_ViewDistanceSq;
        // A stored value of 0.01 or less means no distance limit. Unlike models and nodes, lights
        // are compared without the LOD factor.
        const bool far = cullSq > 0.01f && (light->m_Camera.GetPosition() - eye).GetSquaredLength() > cullSq;
        if (far || m_Occlusion.IsBoxOccluded(light->m_Box))
            visible.RemoveAt(TERRVIS_PROJECTOR_CHANNEL, i);
    }
    // Landscape patches hidden behind the occluders are not drawn.
    if (m_Terrain != nullptr && CullTestsTerrain())
        for (int32_t i = 0; i < frame.m_NumLandscapePatches; ++i)
        {
            // A hidden patch keeps its place and is marked to be skipped, so the count and the
            // indexes stay valid. Patches already skipped or without a node are not tested.
            ViewFrame::LandscapePatch& patch = frame.m_LandscapePatches[i];
            if (patch.Path != LandScape::PATH_SKIP && patch.Node != nullptr &&
                m_Occlusion.IsBoxOccluded(PatchBox(patch)))
                patch.Path = LandScape::PATH_SKIP;
        }
}

// World models go first because they leave the marks that the shadow volume pass reads.
// BuildOccluders may have done that part already, in which case doWorldModels is false.
void TerrainWorld::ApplyDistanceCulling(ViewFrame& frame, bool doWorldModels, bool doNodes)
{
    VisibilityData& visible = frame.m_Visible;
    if (doWorldModels)
    {
        const float lod = CullLodFactor();
        for (int32_t i = visible.GetCount(TERRVIS_STATIC_CHANNEL) - 1; i >= 0; --i)
            if (DropWorldModelByDistance(frame, *ModelOf(visible.GetItems(TERRVIS_STATIC_CHANNEL)[i]), lod))
                visible.RemoveAt(TERRVIS_STATIC_CHANNEL, i);
    }
    // Runs in either case, since the marks may come from BuildOccluders. No occlusion test is made
    // here.
    DropCulledShadowVolumes(frame, false);
    if (doNodes)
        CullNodes(frame, false);
}

} // namespace Vesk
