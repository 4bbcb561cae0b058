// CreateDecal: finds the surfaces near the point (landscape leaves, world models and scene nodes),
// keeps the triangles facing the decal's direction, clips them to its rectangle and stores one
// piece per surface in that surface's decal managers. Skinned decals (their list, restore after a
// load and time rebase) are in TWorldDecalsSkinned.cpp, their drawing in the decal pass.
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"

#include <algorithm>

namespace Vesk
{

namespace
{

constexpr int32_t kMaxAreas = 8;
constexpr int32_t kMaxLeaves = 8;
constexpr int32_t kMaxObjects = 96;
constexpr uint32_t kObjectTypeMask = 0x3;
constexpr int32_t kAreaDataChannel = 3; // the rooms' entries in the world quad tree

enum SurfaceKind : int32_t
{
    SURFACE_LANDSCAPE = 1,
    SURFACE_WORLD_MODEL = 2,
    SURFACE_NODE = 4,
};

// One surface of the call and the triangles kept on it.
struct DecalSurface
{
    // Face numbers within Mesh; CollectTriangles asks for at most this many.
    int32_t Triangles[TWorldDecals::kMaxTriangles];
    int32_t NumTriangles = 0;
    const CollisionGeomMesh* Mesh = nullptr;
    DecalManagerList* List = nullptr;
    // The address also serves as the placement key in MakePiece, so it must be the model's own
    // matrix slot and not a copy.
    const Matrix4* Matrix = nullptr;  // null: the mesh is in world space
    float ScaleU = 1.0f;              // the model's x and y scale of a scaled world model
    float ScaleV = 1.0f;
    int32_t Kind = 0;
};

// Kept outside the stack by CreateDecal, since the triangle numbers alone take 16 * 32 * 4 = 2048
// bytes.
struct DecalScratch
{
    DecalSurface Surfaces[TWorldDecals::MAX_DECAL_COLLISION_INFO];
    int32_t NumSurfaces = 0;
};

Vector3 FaceNormal(const CollisionGeomMesh& mesh, int32_t face, const Matrix4* matrix)
{
    if (mesh.FaceNormals != nullptr)
    {
        const Vector3 n = mesh.FaceNormals[face];
        return matrix != nullptr ? matrix->TransformVector(n) : n;
    }
    // Without stored normals the normal comes from the transformed corners, so it is in world
    // space and its side follows the winding order.
    const uint16_t* f = mesh.Faces + size_t(face) * 3;
    Vector3 p[3] = {mesh.Verts[f[0]], mesh.Verts[f[1]], mesh.Verts[f[2]]};
    if (matrix != nullptr)
        for (Vector3& v : p)
            v = matrix->TransformPoint(v);
    Vector3 n = (p[1] - p[0]).Cross(p[2] - p[0]);
    // A triangle with almost no area keeps its tiny normal, which avoids dividing by a length near
    // zero.
    if (n.GetLength() > 1e-6f)
        n.Normalize();
    return n;
}

// Takes up to 32 triangles of the mesh that meet the box and keeps those the filter accepts.
void CollectTriangles(DecalSurface& s, const float* box, const DecalDesc& desc, DecalReference& ref)
{
    // A landscape mesh has no matrix, so the collider gets an identity one, static so that the
    // pointer stays valid.
    static const Matrix4 kIdentity = Matrix4::IDENTITY;
    CollisionObject object{const_cast<CollisionGeomMesh*>(s.Mesh), s.Matrix != nullptr ? s.Matrix : &kIdentity,
                           nullptr, nullptr};
    uint32_t touched[TWorldDecals::kMaxTriangles];
    // The limit applies before the filter: triangles that Keep rejects still use up some of the 32
    // places.
    const int32_t n = CollideAABBMesh(box, &object, touched, TWorldDecals::kMaxTriangles);
    s.NumTriangles = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t face = int32_t(touched[i]);
        if (face < 0 || face >= s.Mesh->NumFaces)
            continue;
        // The reference is shared by all surfaces of the call, so a triangle kept here can change
        // what later surfaces keep.
        if (ref.Keep(FaceNormal(*s.Mesh, face, s.Matrix), desc))
            s.Triangles[s.NumTriangles++] = face;
    }
}

// The surfaces of a model's last collision set, while records are left.
void AddModelSurfaces(DecalScratch& scratch, VmfNode& node, int32_t kind)
{
    VmfModelContext& context = node.GetModel();
    const VmfModelRef* model = context.GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(model->GetNumCollisionSets() - 1);
    // The kind, set by the caller after the class check, is what permits this cast.
    auto* worldModel = kind == SURFACE_WORLD_MODEL ? static_cast<TWorldModel*>(&node) : nullptr;
    for (int32_t i = 0; i < set.m_NumMeshes && scratch.NumSurfaces < TWorldDecals::MAX_DECAL_COLLISION_INFO; ++i)
    {
        // Without an index table, collision mesh i belongs to model mesh i. The number picks the
        // world matrix below, hence the range check.
        const int32_t mesh = set.m_MeshIndex != nullptr ? set.m_MeshIndex[i] : i;
        if (mesh < 0 || mesh >= model->GetNumMeshes())
            continue;
        DecalSurface& s = scratch.Surfaces[scratch.NumSurfaces++];
        // The scratch records are reused between calls, so old triangle counts and scales must be
        // wiped.
        s = DecalSurface{};
        s.Mesh = &set.m_Meshes[i];
        s.List = &context.GetDecals();
        s.Matrix = &context.GetWorldMatrix(mesh);
        if (worldModel != nullptr && (worldModel->m_TMState & TMS_SCALED) != 0)
        {
            // The length of a matrix row is the scale along that model axis: a row (2,0,0) gives
            // 2.
            s.ScaleU = s.Matrix->GetRow(0).GetLength();
            s.ScaleV = s.Matrix->GetRow(1).GetLength();
        }
        s.Kind = kind;
    }
}

bool IsWorldModel(const INode* node)
{
    return node->IsClassID(NODE_CLASSID_WORLD);
}

} // namespace

// Made on first use, so a world without decals does not pay for the pools.
TWorldDecals& TerrainWorld::GetDecalState()
{
    if (m_DecalState == nullptr)
        m_DecalState = std::make_unique<TWorldDecals>();
    return *m_DecalState;
}

// Works in three stages: gather candidate surfaces, choose triangles on all of them with one
// shared reference, then clip and store one piece per surface. Returns the number of pieces made,
// or -1 when there are none, when the input is refused, or when a pool runs dry partway. A target
// of the VMF class restricts the decal to that node; any other target, or null, searches the world
// around the position.
int32_t TerrainWorld::CreateDecal(const WorldDecalParams* params, INode* target)
{
    // The size check also protects the divisions by Width and Height further down.
    if (params == nullptr || !params->HasValidSize())
    {
        LogPrintf("WARNING: TerrainWorld::CreateDecal() - decal.Width > 0.0f && decal.Height > 0.0f");
        return -1;
    }
    // The static scratch, the pools and the shared DecalClip state allow one caller at a time. An
    // id of 0 means that no base thread is set, and the test is skipped.
    if (m_BaseThreadId != 0 && m_BaseThreadId != os::GetCurrentThreadId())
    {
        LogPrintf("WARNING: TerrainWorld::CreateDecal() - m_BaseThreadId == GetCurrentThreadId()");
        return -1;
    }
    const DecalDesc& d = *params;
    // A cube around the position, from the larger size: width 4 and height 2 give a half size of
    // 2. It only finds candidates; the exact rectangle is cut by DecalClip.
    const float half = std::max(d.Width, d.Height) * 0.5f;
    const Box3 box{d.Position - Vector3(half, half, half), d.Position + Vector3(half, half, half)};
    const float boxf[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};

    static DecalScratch scratch;
    scratch.NumSurfaces = 0;
    const CollisionGeomMesh* leaves[kMaxLeaves] = {};
    DecalManagerList* leafLists[kMaxLeaves] = {};
    int32_t numLand = 0;
    QTreeData* objects[kMaxObjects];
    int32_t numObjects = 0;

    if (target != nullptr && target->IsClassID(NODE_CLASSID_VMF))
    {
        auto* node = static_cast<VmfNode*>(target);
        // A node with skeleton contexts is refused here, as skinned decals have their own path.
        if (!node->HasModel() || node->GetModel().GetNumSkelContexts() > 0)
            return -1;
        if (node->GetWorld() != this)
        {
            LogPrintf("WARNING: TerrainWorld::CreateDecal() - snode->GetWorld()==this");
            return -1;
        }
        objects[numObjects++] = nullptr; // the node itself, below
    }
    else
    {
        if (m_QuadTree == nullptr)
        {
            LogPrintf("WARNING: TerrainWorld::CreateDecal() - m_QuadTree");
            return -1;
        }
        QTreeData* found[kMaxAreas];
        VisibleArea* areas[kMaxAreas];
        int32_t numAreas = 0;
        bool ownArea = false;
        // When a room holds the position, only its brushes are gathered; the landscape and the
        // object search are skipped. If no room does, the decal falls back to the general search
        // below.
        if ((d.Flags & DECAL_FLAG_OWN_AREA) != 0)
        {
            const int32_t n = m_QuadTree->GetDataAtPoint(d.Position, found, kMaxAreas, kAreaDataChannel,
                                                         0xFFFFFFFFu);
            for (int32_t i = 0; i < n && !ownArea; ++i)
            {
                // The quad tree only proposes rooms near the point; IsPointInside decides, and the
                // first match ends the search.
                auto* area = static_cast<VisibleArea*>(found[i]->m_Owner);
                if (area != nullptr && area->IsPointInside(d.Position))
                {
                    areas[numAreas++] = area;
                    ownArea = true;
                }
            }
        }
        if (!ownArea)
        {
            const int32_t n = m_QuadTree->GetDataInBox(box, found, kMaxAreas, kAreaDataChannel, 0);
            for (int32_t i = 0; i < n; ++i)
                if (found[i]->m_Owner != nullptr)
                    areas[numAreas++] = static_cast<VisibleArea*>(found[i]->m_Owner);
            QuadTreeMesh* land = m_Terrain != nullptr ? m_Terrain->GetTerrainMesh() : nullptr;
            if (land != nullptr)
            {
                const QuadTreeMesh::Node* nodes[kMaxLeaves];
                const int32_t nl = land->GetLeavesInBox(boxf, kMaxLeaves, nodes);
                // A leaf needs both a collision mesh to pick triangles from and a decal list to
                // put the piece in.
                for (int32_t i = 0; i < nl; ++i)
                    if (nodes[i]->Collision != nullptr && nodes[i]->Leafs[0] != nullptr &&
                        nodes[i]->Leafs[0]->Decals != nullptr)
                    {
                        leaves[numLand] = static_cast<const CollisionGeomMesh*>(nodes[i]->Collision);
                        leafLists[numLand++] = nodes[i]->Leafs[0]->Decals;
                    }
            }
            numObjects = m_QuadTree->GetDataInBoxMasked(box, objects, kMaxObjects, 0, kObjectTypeMask, 0);
        }
        if (numAreas > 0)
        {
            // A brush can be listed in more than one room. The fresh stamp marks those already
            // seen in this call, so each is taken from the room lists once.
            const uint32_t stamp = NextTraceStamp(0);
            for (int32_t a = 0; a < numAreas; ++a)
            {
                VisibleArea* area = areas[a];
                if (area->m_QuadTree != nullptr)
                    continue;
                for (ListStruct* l = area->m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
                {
                    TWorldModel* brush = static_cast<TWorldAreaProxy*>(l)->Model;
                    if (brush == nullptr || brush->m_TraceStamps[0] == stamp)
                        continue;
                    // Stamped before the box test, so a brush that fails it is not tested again
                    // through another room.
                    brush->m_TraceStamps[0] = stamp;
                    // A brush whose box only touches the decal's counts as overlapping it.
                    if (numObjects < kMaxObjects && brush->m_WorldBox.min.x <= box.max.x &&
                        brush->m_WorldBox.max.x >= box.min.x && brush->m_WorldBox.min.y <= box.max.y &&
                        brush->m_WorldBox.max.y >= box.min.y && brush->m_WorldBox.min.z <= box.max.z &&
                        brush->m_WorldBox.max.z >= box.min.z)
                        objects[numObjects++] = &brush->m_QtreeData;
                }
            }
        }
    }

    // Up to 96 objects may have been found, but there are 16 surface records. Landscape leaves go
    // first: 5 leaves leave room for 11 objects.
    TWorldDecals::LimitSurfaces(numLand, numObjects);

    DecalReference ref;
    ref.Begin(d);
    bool anyTriangles = false;
    // Landscape records come first, so when no direction is forced the ground is the first to
    // offer a reference normal. LimitSurfaces keeps this loop within the array.
    for (int32_t i = 0; i < numLand; ++i)
    {
        DecalSurface& s = scratch.Surfaces[scratch.NumSurfaces++];
        s = DecalSurface{};
        s.Mesh = leaves[i];
        s.List = leafLists[i];
        s.Kind = SURFACE_LANDSCAPE;
    }
    // One object can add several surfaces, one per collision mesh, so AddModelSurfaces checks the
    // room left in the array itself.
    for (int32_t i = 0; i < numObjects; ++i)
    {
        // The null entry stored for a targeted call stands for the target node.
        INode* owner = objects[i] != nullptr ? static_cast<INode*>(objects[i]->m_Owner) : target;
        if (owner == nullptr || !owner->IsClassID(NODE_CLASSID_VMF))
            continue;
        if (IsWorldModel(owner))
        {
            if ((static_cast<TWorldModel*>(owner)->m_TMFlags & TMF_NODRAW) == 0)
                AddModelSurfaces(scratch, *static_cast<VmfNode*>(owner), SURFACE_WORLD_MODEL);
        }
        else
            AddModelSurfaces(scratch, *static_cast<VmfNode*>(owner), SURFACE_NODE);
    }
    // Triangles are chosen for all surfaces before any piece is built, so a call that finds none
    // leaves the pools and the records untouched.
    for (int32_t i = 0; i < scratch.NumSurfaces; ++i)
    {
        CollectTriangles(scratch.Surfaces[i], boxf, d, ref);
        anyTriangles = anyTriangles || scratch.Surfaces[i].NumTriangles > 0;
    }
    if (!anyTriangles || !ref.Has)
        return -1;

    const float now = GlobalTimer::GetTime();
    TWorldDecals& decals = GetDecalState();
    // One record per call, however many surfaces are hit. It is written before clipping, so it
    // does not depend on a piece being made.
    if ((d.Flags & DECAL_FLAG_PERSISTENT) != 0)
        decals.RecordPersistent(d, now);

    int32_t made = 0;
    const Matrix4* placed = nullptr;
    bool framed = false;
    for (int32_t i = 0; i < scratch.NumSurfaces; ++i)
    {
        const DecalSurface& s = scratch.Surfaces[i];
        if (s.NumTriangles == 0)
            continue;
        // Surfaces that share a matrix share the projection, such as neighbouring landscape
        // leaves. The framed flag is needed because a null matrix on the first surface would equal
        // the initial null of placed.
        if (!framed || s.Matrix != placed)
        {
            Vector3 direction = d.Direction;
            Vector3 position = d.Position;
            if (s.Matrix != nullptr)
            {
                // The inverse of the mesh's matrix as it is now (a model's kept inverse table may
                // lag behind its last move).
                Matrix4 inverse;
                s.Matrix->GetInverse(inverse);
                direction = inverse.TransformVector(direction);
                position = inverse.TransformPoint(position);
            }
            // The inverse of a scaled matrix changes the length of the direction, so it is
            // normalized after the transform.
            direction.Normalize();
            // Clipping happens in the mesh's own space, so the scale converts to world size: with
            // scale 2 and width 4 the factor is 0.5 per local unit, and the decal spans 2 local
            // units, which are 4 in the world.
            DecalClip::SetProjection(direction, nullptr, s.ScaleU / d.Width, s.ScaleV / d.Height);
            DecalClip::SetOrigin(position);
            placed = s.Matrix;
            framed = true;
        }
        decals.BeginPiece();
        for (int32_t t = 0; t < s.NumTriangles; ++t)
        {
            const uint16_t* f = s.Mesh->Faces + size_t(s.Triangles[t]) * 3;
            int32_t count = 0;
            const DecalClip::Vertex* poly =
                DecalClip::ClipTriangle(s.Mesh->Verts[f[0]], s.Mesh->Verts[f[1]], s.Mesh->Verts[f[2]], count);
            // No vertices are left when the triangle lies wholly outside the decal's rectangle.
            if (count == 0)
                continue;
            // Adapting decals can keep triangles almost edge-on to the projection. A polygon whose
            // u or v is the same at all corners, within 1e-4, would show the texture as a streak
            // and is dropped.
            if ((d.Flags & DECAL_FLAG_ADAPT) != 0)
            {
                bool spreadU = false, spreadV = false;
                for (int32_t k = 1; k < count; ++k)
                {
                    spreadU = spreadU || std::fabs(poly[k].u - poly[0].u) > 1e-4f;
                    spreadV = spreadV || std::fabs(poly[k].v - poly[0].v) > 1e-4f;
                }
                if (!spreadU || !spreadV)
                    continue;
            }
            // The piece is full: the surface's remaining triangles are left out, but what was
            // gathered is still stored.
            if (!decals.AddPolygon(poly, count))
                break;
        }
        // A result of 0 skips just this surface, and the others still get their pieces.
        const int32_t result = decals.MakePiece(*s.List, s.Matrix, d, now);
        if (result < 0)
            return -1; // a pool ran dry: the call reports failure, the pieces made stay
        made += result;
    }
    return made > 0 ? made : -1;
}

} // namespace Vesk
