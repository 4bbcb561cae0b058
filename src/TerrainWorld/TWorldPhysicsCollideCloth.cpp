// The world triangles around a cloth: the faces of the landscape cells, model nodes and world
// models of the last collection that overlap the cloth's box, as world-space triangles.
#include <algorithm>

#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

int32_t TerrainWorld::GatherMeshTriangles(const Box3& box, ClothTriangle* triangles, int32_t max,
                                          const CollisionGeomMesh* mesh, const Matrix4* transform, uint32_t* faceBuffer)
{
    TWORLD_REPORT_UNLESS(mesh != nullptr, "o != NULL");
    if (mesh == nullptr || triangles == nullptr || faceBuffer == nullptr || max <= 0)
        return 0;
    TWORLD_REPORT_UNLESS(mesh->ClassID == COLOBJ_CLASSID_MESH, "o->ClassID == COLOBJ_CLASSID_MESH");
    if (mesh->ClassID != COLOBJ_CLASSID_MESH || mesh->Faces == nullptr || mesh->Verts == nullptr)
        return 0;
    // The faces under the world box, the box taken into the mesh's frame by the collider.
    const float bounds[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    const CollisionObject object{const_cast<CollisionGeomMesh*>(mesh), transform != nullptr ? transform : &Matrix4::IDENTITY,
                                 nullptr, nullptr};
    const int32_t n = CollideAABBMesh(bounds, &object, faceBuffer, std::min(max, MAX_CLOTH_FACEID));
    TWORLD_REPORT_UNLESS(n <= MAX_CLOTH_FACEID, "ns <= MAX_CLOTH_FACEID");
    for (int32_t i = 0; i < n; ++i)
    {
        const uint16_t* f = mesh->Faces + 3 * faceBuffer[i];
        for (int32_t k = 0; k < 3; ++k)
        {
            const Vector3& v = mesh->Verts[f[k]];
            triangles[i].Vertices[k] = transform != nullptr ? transform->TransformPoint(v) : v;
        }
    }
    return n;
}

namespace
{

// The shapes of a model's first collision set that its context has enabled, each with its mesh's
// world matrix.
int32_t GatherModelShapes(VmfNode& node, const Box3& box, ClothTriangle* out, int32_t room, uint32_t* faces)
{
    const VmfModelRef* model = node.GetModel().GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return 0;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    int32_t n = 0;
    for (int32_t k = 0; k < set.m_NumMeshes && n < room; ++k)
    {
        const int32_t mesh = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
        if (mesh < 0 || mesh >= model->GetNumMeshes() || mesh >= 32 || !(node.GetModel().GetEnabledMask() & (1u << mesh)))
            continue;
        n += TerrainWorld::GatherMeshTriangles(box, out + n, room - n, &set.m_Meshes[k],
                                               &node.GetModel().GetWorldMatrix(mesh), faces);
    }
    return n;
}

} // namespace

int32_t TerrainWorld::GatherClothTriangles(const Box3& box, ClothTriangle* triangles, int32_t max,
                                           const PhysicsTemplateParams& clothTemplate)
{
    uint32_t faces[MAX_CLOTH_FACEID];
    const TWorldCollisionBuffers& b = m_CollisionBuffers;
    int32_t n = 0;
    if (m_Terrain != nullptr)
        for (int32_t i = 0; i < b.NumLandscape && n < max; ++i)
            n += GatherMeshTriangles(box, triangles + n, max - n, b.Landscape[i], nullptr, faces);
    // Vegetation stays out of the collections.
    for (int32_t i = 0; i < b.NumCandidates && n < max; ++i)
    {
        QTreeData* item = b.Candidates[i];
        if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
        {
            auto* m = static_cast<TWorldModel*>(item->m_Owner);
            if (m->m_TMFlags & TMF_PHYSICS)
            {
                const uint32_t id = GetModelTemplateID(m);
                if ((id & clothTemplate.BlockMask) == 0)
                    continue;
                if (IsSimulatedController(m->m_PhysicsCtrl) && (id & clothTemplate.MeshCollideMask) == 0)
                    continue;
            }
            if (m->m_NumCollisionMeshes > 0)
                n += GatherModelShapes(*m, box, triangles + n, max - n, faces);
        }
        else
        {
            auto* node = static_cast<INode*>(item->m_Owner);
            const uint32_t id = GetNodeTemplateID(node);
            if ((id & clothTemplate.BlockMask) == 0 || !node->IsClassID(NODE_CLASSID_VMF))
                continue;
            auto* vmf = static_cast<VmfNode*>(node);
            if ((vmf->GetVmfFlags() & VmfNode::VMFNODE_MODEL_COLLISION) || (id & clothTemplate.MeshCollideMask))
                n += GatherModelShapes(*vmf, box, triangles + n, max - n, faces);
        }
    }
    TWORLD_REPORT_UNLESS(n <= max, "numTriangles <= MaxTriangles");
    return n;
}

} // namespace Vesk
