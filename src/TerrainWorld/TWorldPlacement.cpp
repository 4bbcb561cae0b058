// World objects in their places: the room that holds an object (and the room behind a portal a
// portal-spanning object touches) or the world quad tree, the placement stamp the projectors
// compare with, removal and unplacement, the matrix queue through which other threads move
// objects, the transform queries, and forces and moments for the objects' physics.
//
// Every change of a room's brush list or of a quad-tree entry runs under m_TraceLock, then
// m_CullLock, so the traces and the cull thread never walk a list while it changes. The matrix
// queue has a spin lock of its own, m_SynchroLock, which the queries of the queue take too.
#include <algorithm>
#include <cmath>

#include "Core/CriticalSection.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

namespace
{

// World model state bits that placement and removal keep.
enum : uint32_t
{
    TMS_PLACED = 0x2,
    TMS_MOVED = 0x8,
    TMS_PLACE_CHANGED = 0x10,
    TMS_UNPLACED = 0x30,
    TMS_NO_PLACE_MARK = 0x100,
    TMS_REMOVED = 0x8000,
};
// World model flags read here.
enum : uint32_t
{
    TMF_SPANS_PORTAL = 0x4000,
    TMF_PLACE_BY_MATRIX = 0x20000,
    TMF_NO_LIGHT_MARK = 0x2000000,
};

constexpr uint32_t kLightRemovedMark = 0x10000000u;
constexpr int32_t kMaxPlacementAreas = 16; // rooms asked of the quad tree for a placement
constexpr int32_t kMaxAreaQuery = 96;      // the world's query scratch
constexpr int32_t kRoomTreeChannel = 3; // the rooms' channel of the quad tree
constexpr int32_t kMaxMarkedLights = 96;
constexpr int32_t kMaxRemovedLinks = 8;

// Room lists and tree entries change under both locks, the trace lock first.
class PlacementLocks
{
public:
    explicit PlacementLocks(TerrainWorld& w) : m_Trace(w.m_TraceLock), m_Cull(w.m_CullLock) {}

private:
    CriticalSectionGuard m_Trace;
    CriticalSectionGuard m_Cull;
};

bool HasPendingMatrix(const TWorldModel& m)
{
    return (m.m_PhysicsFlags & TMP_PENDING_MATRIX) != 0;
}

// The record of the object in the queue (caller holds m_SynchroLock).
SynchroChangeTransform* FindQueued(BufArray<SynchroChangeTransform, 8>& queue, const TWorldModel* m)
{
    for (uint32_t i = 0; i < queue.Size(); ++i)
        if (queue[i].Model == m)
            return &queue[i];
    return nullptr;
}

void LeaveArea(TWorldAreaProxy& proxy)
{
    VisibleArea* area = proxy.Area;
    if (area == nullptr)
        return;
    TWORLD_REPORT_UNLESS(area->m_QuadTree == nullptr, "0");
    if (area->m_QuadTree != nullptr)
        return;
    area->m_Lists[VisibleArea::LIST_BRUSHES].Remove(&proxy);
    proxy.Area = nullptr;
}

// Out of the main room and the second one (no proxy records).
void LeaveAreas(TWorldModel& m)
{
    LeaveArea(m.m_AreaProxies[0]);
    LeaveArea(m.m_AreaProxies[1]);
    m.m_VisArea = nullptr;
}

void LeaveQuadTree(TWorldModel& m)
{
    if (m.m_QtreeData.m_Tree != nullptr)
        m.m_QtreeData.m_Tree->RemoveData(&m.m_QtreeData, true);
    if (m.m_ShadowData.m_Tree != nullptr)
        m.m_ShadowData.m_Tree->RemoveData(&m.m_ShadowData, true);
    m.m_QtreeData.m_Linked = nullptr;
}

void EnterArea(TWorldModel& m, TWorldAreaProxy& proxy, VisibleArea& area)
{
    TWORLD_REPORT_UNLESS(area.m_QuadTree == nullptr, "0");
    if (area.m_QuadTree != nullptr)
        return;
    proxy.Model = &m;
    area.AddBrush(&proxy);
}

void EnterShadowTree(TWorldModel& m, QuadTree* tree)
{
    TWORLD_REPORT_UNLESS(m.m_ShadowData.m_WorldAABB != nullptr || m.m_ShadowData.m_Tree == nullptr,
                         "model->m_ShadowData.GetAABB()!=NULL");
    m.m_ShadowData.m_WorldAABB = &m.m_ShadowBox;
    if (m.m_ShadowData.m_Tree == nullptr)
    {
        if (tree->AddData(&m.m_ShadowData, 2, true))
            m.m_QtreeData.m_Linked = &m.m_ShadowData;
    }
    else
        m.m_ShadowData.m_Tree->UpdateData(&m.m_ShadowData, true);
}

// The composed matrix of slots 91 and 93: each row of the rotation (the image of an axis of the
// object) scaled by that axis's scale, the position as the translation; the scale is the object's
// own, so an object scaled unevenly keeps its shape however it is turned.
Matrix4 ComposeMatrix(const TWorldModel& m, const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    TWORLD_REPORT_UNLESS(position != nullptr || scale != nullptr || rotation != nullptr,
                         "(pos != NULL) || (scale != NULL) || (rot != NULL)");
    const Vector3 p = position != nullptr ? *position : m.m_Position;
    const Vector3 s = scale != nullptr ? *scale : m.m_Scale;
    const Quaternion q = rotation != nullptr ? *rotation : m.m_Rotation;
    Matrix4 out;
    q.ToMatrix(out);
    const float k[3] = {s.x, s.y, s.z};
    for (int32_t r = 0; r < 3; ++r)
    {
        for (int32_t c = 0; c < 3; ++c)
            out.m[r][c] *= k[r];
        out.m[r][3] = 0.0f;
    }
    out.SetTranslationPart(p);
    out.m[3][3] = 1.0f;
    return out;
}

// The scale a composed matrix carries: the length of each axis's row.
Vector3 RowLengths(const Matrix4& m)
{
    return Vector3(m.GetRow(0).GetLength(), m.GetRow(1).GetLength(), m.GetRow(2).GetLength());
}

// The rotation of a matrix whose rows carry the scale.
Quaternion UnscaledRotation(Matrix4 m, const Vector3& s)
{
    const float f[3] = {s.x, s.y, s.z};
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            if (f[r] != 0.0f)
                m.m[r][c] /= f[r];
    Quaternion q;
    q.SetFromMatrix(m);
    return q;
}

// The matrix made the node's own, its position, scale and rotation kept in step; the node
// recomputes its world transform.
void SetLocalMatrix(TWorldModel& m, const Matrix4& matrix)
{
    m.m_LocalMatrix = matrix;
    m.m_Position = matrix.GetTranslation();
    m.m_Scale = RowLengths(matrix);
    m.m_Rotation = UnscaledRotation(matrix, m.m_Scale);
    const bool scaled = std::fabs(m.m_Scale.x - 1.0f) > 1e-4f || std::fabs(m.m_Scale.y - 1.0f) > 1e-4f ||
                        std::fabs(m.m_Scale.z - 1.0f) > 1e-4f;
    m.m_TMState = scaled ? (m.m_TMState | TMS_SCALED) : (m.m_TMState & ~TMS_SCALED);
    m.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m.TransformChanged(3);
}

} // namespace

VisibleArea* TerrainWorld::FindPointArea(const Vector3& point, int32_t maxAreas)
{
    if (m_QuadTree == nullptr)
        return nullptr;
    QTreeData* found[kMaxAreaQuery];
    const int32_t n =
        m_QuadTree->GetDataAtPoint(point, found, std::min(maxAreas, kMaxAreaQuery), kRoomTreeChannel, 0xFFFFFFFFu);
    for (int32_t i = 0; i < n; ++i)
    {
        auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
        if (area != nullptr && area->IsPointInside(point))
            return area;
    }
    return nullptr;
}

VisibleArea* TerrainWorld::FindRoomBehindPortal(VisibleArea& area, const Box3& box)
{
    const int32_t total = area.m_NumPortals + area.m_NumOutsidePortals;
    for (int32_t k = 0; k < total; ++k)
    {
        const VisPortal& p = m_Portals[area.m_PortalList[k]];
        if (!BoxesOverlap(p.m_Box, box))
            continue;
        VisibleArea* other = p.m_Areas[0] == &area ? p.m_Areas[1] : p.m_Areas[0];
        return other != &area ? other : nullptr;
    }
    return nullptr;
}

void TerrainWorld::ResetPlacementStamps()
{
    m_PlacementStamp = 1;
    for (int32_t i = 0; i < m_NumProjectorLights; ++i)
        m_ProjectorLights[i].m_PlacementStamp = 0;
    for (ListClass* l = m_ProjectorList.m_Head; l != nullptr; l = l->m_Next)
        static_cast<ProjectorLight*>(l)->m_PlacementStamp = 0;
}

static void AdvancePlacementStamp(TerrainWorld& w)
{
    if (w.m_PlacementStamp++ == 0xFFFFFFFEu)
        w.ResetPlacementStamps();
}

void TerrainWorld::PlaceWorldModel(TWorldModel* model, bool moved)
{
    if (model == nullptr)
        return;
    TWorldModel& m = *model;
    if ((m.m_TMState & TMS_NO_PLACE_MARK) == 0)
        m.m_TMState |= TMS_PLACED | (moved ? TMS_MOVED : 0u);
    m.m_TMState |= TMS_PLACE_CHANGED;

    VisibleArea* area = nullptr;
    if ((m.m_TMFlags & TMF_NO_POSITION_PLACEMENT) == 0)
    {
        const Vector3 at = (m.m_TMFlags & TMF_PLACE_BY_MATRIX) ? m.GetWorldPosition() : m.m_Center;
        area = FindPointArea(at, kMaxPlacementAreas);
    }

    {
        PlacementLocks locks(*this);
        // An object outdoors casts its sun shadow from where it is now.
        if ((m.m_TMFlags & TMF_OUTDOOR_SUN_SHADOW) && area == nullptr && m_SunDirection.y != 0.0f)
            m.UpdateShadowBox(m_SunDirection);
        if (area != m.m_VisArea)
        {
            if (m.m_VisArea != nullptr)
                LeaveAreas(m);
            else
                LeaveQuadTree(m);
            if (area != nullptr)
            {
                EnterArea(m, m.m_AreaProxies[0], *area);
                m.m_VisArea = area;
                if (m.m_TMFlags & TMF_SPANS_PORTAL)
                    if (VisibleArea* other = FindRoomBehindPortal(*area, m.m_WorldBox))
                        EnterArea(m, m.m_AreaProxies[1], *other);
            }
            else if (m_QuadTree != nullptr)
            {
                m.InsertIntoQuadTree(m_QuadTree);
                if (m.m_TMFlags & TMF_OUTDOOR_SUN_SHADOW)
                    EnterShadowTree(m, m_QuadTree);
            }
        }
        else if (area == nullptr && m_QuadTree != nullptr)
        {
            if (m.m_QtreeData.m_Tree == nullptr)
                m.InsertIntoQuadTree(m_QuadTree);
            else
                m.m_QtreeData.m_Tree->UpdateData(&m.m_QtreeData, true);
            if (m.m_TMFlags & TMF_OUTDOOR_SUN_SHADOW)
                EnterShadowTree(m, m_QuadTree);
        }
    }

    // Attached lights, effects and models follow.
    for (INode* child = m.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    {
        child->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        child->TransformChanged(3);
    }
    AdvancePlacementStamp(*this);
}

void TerrainWorld::UnplaceWorldModel(TWorldModel* model)
{
    TWORLD_REPORT_UNLESS(model != nullptr, "model");
    if (model == nullptr)
        return;
    TWorldModel& m = *model;
    TWORLD_REPORT_UNLESS(m.m_VisAreaProxyStart == 0xFFFF, "model->m_VisAreaProxyStart==0xFFFF");
    {
        PlacementLocks locks(*this);
        if (m.m_VisArea != nullptr)
            LeaveAreas(m);
        else
            LeaveQuadTree(m);
    }
    if (m.m_PhysicsCtrl != nullptr)
        m.DeactivatePhysics();
    m.m_TMState |= TMS_UNPLACED;
    AdvancePlacementStamp(*this);
}

void TerrainWorld::RemoveWorldModel(TWorldModel* model, bool remove)
{
    if (model == nullptr)
        return;
    TWORLD_REPORT_UNLESS(m_BaseThreadId == 0 || m_BaseThreadId == os::GetCurrentThreadId(),
                         "m_BaseThreadId == GetCurrentThreadId()");
    TWorldModel& m = *model;
    if (!remove)
    {
        if ((m.m_TMState & TMS_REMOVED) == 0)
            return;
        m.m_TMState &= ~TMS_REMOVED;
        AdvancePlacementStamp(*this);
        return;
    }
    if (m.m_TMState & TMS_REMOVED)
        return;
    m.m_TMState |= TMS_REMOVED;

    // The object's room links: its main and second proxies, or the records of its proxy range
    // (the first two of them kept in the object's own proxies).
    TWorldAreaProxy* links[kMaxRemovedLinks];
    int32_t numLinks = 0;
    if (m.m_VisAreaProxyStart == 0xFFFF)
    {
        for (TWorldAreaProxy& proxy : m.m_AreaProxies)
            if (proxy.Area != nullptr)
                links[numLinks++] = &proxy;
    }
    else
    {
        for (int32_t k = 0; k < m.m_VisAreaProxyCount && numLinks < kMaxRemovedLinks; ++k)
        {
            const int32_t index = int32_t(m.m_VisAreaProxyStart) + k;
            TWORLD_REPORT_UNLESS(index < m_VisAreaProxy.Size(),
                                 "this->m_Elements && (index >= 0) && (index < this->m_NumElements)");
            if (index >= m_VisAreaProxy.Size())
                break;
            TWorldAreaProxy* link = k < 2 ? &m.m_AreaProxies[k] : &m_VisAreaProxy[index];
            if (link->Area != nullptr)
                links[numLinks++] = link;
        }
    }
    TWORLD_REPORT_UNLESS(m.m_VisArea == nullptr || m.m_VisArea->m_QuadTree == nullptr,
                         "model->m_VisArea.Area->m_QuadTree == NULL");

    if (m.m_PhysicsCtrl != nullptr)
        m.DeactivatePhysics();

    // The lights the object's box touches must look at their shadows again.
    if ((m.m_TMFlags & TMF_NO_LIGHT_MARK) == 0)
    {
        int32_t marked = 0;
        for (int32_t k = 0; k < numLinks; ++k)
        {
            const ListStructContainer& lights = links[k]->Area->m_Lists[VisibleArea::LIST_LIGHTS];
            for (ListStruct* l = lights.BeginIt; l != nullptr && marked < kMaxMarkedLights; l = l->NextIt)
            {
                TWorldLight* light = static_cast<TLightAreaProxy*>(l)->Light;
                if (light != nullptr && BoxesOverlap(light->m_Box, m.m_WorldBox))
                {
                    light->m_Flags |= kLightRemovedMark;
                    ++marked;
                }
            }
        }
        if (numLinks == 0 && m_QuadTree != nullptr)
        {
            QTreeData* found[kMaxMarkedLights];
            const int32_t n = m_QuadTree->GetDataInBoxOfKind(m.m_WorldBox, found, kMaxMarkedLights, 1,
                                                             TERRVIS_LIGHT_CHANNEL, 0);
            for (int32_t i = 0; i < n; ++i)
                if (auto* light = static_cast<TWorldLight*>(found[i]->m_Owner))
                    light->m_Flags |= kLightRemovedMark;
        }
    }

    {
        PlacementLocks locks(*this);
        if (numLinks == 0)
            LeaveQuadTree(m);
        else
        {
            for (int32_t k = 0; k < numLinks; ++k)
                LeaveArea(*links[k]);
            m.m_VisArea = nullptr;
            m.m_VisAreaProxyStart = 0xFFFF;
        }
    }
    AdvancePlacementStamp(*this);
}

// ---- The matrix queue ------------------------------------------------------------------------

void TerrainWorld::SetObjectMatrix(WorldObject object, const Matrix4& matrix)
{
    TWorldModel* m = GetObject(object);
    if (m == nullptr)
        return;
    ScopedSpinLock lock(&m_SynchroLock);
    if (HasPendingMatrix(*m))
    {
        if (SynchroChangeTransform* queued = FindQueued(m_SynchroChangeTransforms, m))
        {
            queued->NewMatrix = matrix;
            return;
        }
    }
    SynchroChangeTransform record;
    record.Model = m;
    record.OldMatrix = m->GetWorldMatrix();
    record.NewMatrix = matrix;
    m_SynchroChangeTransforms.PushBack(record);
    m->m_PhysicsFlags |= TMP_PENDING_MATRIX;
}

bool TerrainWorld::GetQueuedOldMatrix(TWorldModel* model, Matrix4& out)
{
    if (model == nullptr || !HasPendingMatrix(*model))
        return false;
    ScopedSpinLock lock(&m_SynchroLock);
    const SynchroChangeTransform* queued = FindQueued(m_SynchroChangeTransforms, model);
    if (queued == nullptr)
        return false;
    out = queued->OldMatrix;
    return true;
}

void TerrainWorld::ApplyPendingObjectMatrices(bool clear)
{
    // The records are copied out so that placement runs without the spin lock.
    BufArray<SynchroChangeTransform, 8> records;
    {
        ScopedSpinLock lock(&m_SynchroLock);
        records = m_SynchroChangeTransforms;
        if (clear)
        {
            for (uint32_t i = 0; i < m_SynchroChangeTransforms.Size(); ++i)
                m_SynchroChangeTransforms[i].Model->m_PhysicsFlags &= uint8_t(~TMP_PENDING_MATRIX);
            m_SynchroChangeTransforms.Clear();
        }
    }
    for (uint32_t i = 0; i < records.Size(); ++i)
    {
        SetLocalMatrix(*records[i].Model, records[i].NewMatrix);
        PlaceWorldModel(records[i].Model, true);
    }
}

void TerrainWorld::GetObjectMatrix(WorldObject object, Matrix4& out)
{
    TWorldModel* m = GetObject(object);
    if (m == nullptr)
        return;
    if (HasPendingMatrix(*m))
    {
        ScopedSpinLock lock(&m_SynchroLock);
        if (const SynchroChangeTransform* queued = FindQueued(m_SynchroChangeTransforms, m))
        {
            out = queued->NewMatrix;
            return;
        }
    }
    out = m->GetWorldMatrix();
}

void TerrainWorld::GetObjectPlacement(WorldObject object, Vector3* position, Vector3* scale, Quaternion* rotation)
{
    TWorldModel* m = GetObject(object);
    if (m == nullptr)
        return;
    Matrix4 matrix;
    bool queued = false;
    if (HasPendingMatrix(*m))
    {
        ScopedSpinLock lock(&m_SynchroLock);
        if (const SynchroChangeTransform* record = FindQueued(m_SynchroChangeTransforms, m))
        {
            matrix = record->NewMatrix;
            queued = true;
        }
    }
    Vector3 s = m->m_Scale;
    if (queued)
        s = RowLengths(matrix);
    else
        matrix = m->GetWorldMatrix();
    if (position != nullptr)
        *position = matrix.GetTranslation();
    if (scale != nullptr)
        *scale = s;
    if (rotation != nullptr)
    {
        if (!queued && (m->m_TMState & TMS_SCALED))
            *rotation = UnscaledRotation(matrix, s);
        else
            rotation->SetFromMatrix(matrix);
    }
}

void TerrainWorld::SetObjectPlacement(WorldObject object, const Vector3* position, const Vector3* scale,
                                      const Quaternion* rotation)
{
    TWorldModel* m = GetObject(object);
    if (m == nullptr)
        return;
    SetObjectMatrix(object, ComposeMatrix(*m, position, scale, rotation));
}

void TerrainWorld::SetObjectTransformNow(WorldObject object, const Vector3* position, const Vector3* scale,
                                         const Quaternion* rotation)
{
    TWorldModel* m = GetObject(object);
    if (m == nullptr)
        return;
    SetLocalMatrix(*m, ComposeMatrix(*m, position, scale, rotation));
    PlaceWorldModel(m, true);
}

void TerrainWorld::SetModelMatrixNow(TWorldModel* model, const Matrix4& matrix)
{
    if (model == nullptr)
        return;
    SetLocalMatrix(*model, matrix);
    PlaceWorldModel(model, true);
}

// ---- Physics pushes --------------------------------------------------------------------------

namespace
{
// The object's simulated controller once its physics is active; null without one. The standard
// movement controller (kind 1) takes no pushes here yet.
INodePhysicsController* ActivePhysics(TWorldModel* m)
{
    if (m == nullptr || !m->ActivatePhysics() || m->m_PhysicsCtrl == nullptr)
        return nullptr;
    const int32_t kind = m->m_PhysicsCtrl->GetClassID();
    if (kind < int32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL) || kind > int32_t(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL))
        return nullptr;
    return static_cast<INodePhysicsController*>(m->m_PhysicsCtrl);
}

bool TakesForces(const INodeController& ctrl)
{
    switch (ctrl.GetClassID())
    {
    case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
    case NODECTRL_CLASSID_PHYSICS_BODY:
    case NODECTRL_CLASSID_PHYSICS_CLOTH:
    case NODECTRL_CLASSID_PHYSICS_SCRIPT:
        return true;
    default:
        return false;
    }
}
} // namespace

void TerrainWorld::AddObjectForce(WorldObject object, const Vector3& force)
{
    INodePhysicsController* ctrl = ActivePhysics(GetObject(object));
    if (ctrl != nullptr && TakesForces(*ctrl))
        ctrl->AddForce(force * ctrl->GetMass());
}

void TerrainWorld::AddObjectMoment(WorldObject object, const Vector3& moment)
{
    INodePhysicsController* ctrl = ActivePhysics(GetObject(object));
    if (ctrl == nullptr)
        return;
    // A rigid body takes the moment through the whole matrix of its body, translation included.
    const CollisionObject* body = *ctrl->GetCollisionSlot();
    if (ctrl->GetClassID() == NODECTRL_CLASSID_PHYSICS_BODY && body != nullptr && body->Transform != nullptr)
        ctrl->AddTorque(body->Transform->TransformPoint(moment));
    else
        ctrl->AddTorque(moment);
}

void TerrainWorld::EnableObjectCollision(WorldObject object, bool on)
{
    if (TWorldModel* m = GetObject(object))
        m->EnableCollision(on);
}

} // namespace Vesk
