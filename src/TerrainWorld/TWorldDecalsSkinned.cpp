// Skinned decals: their records and pool, the restore after a saved game was loaded (the model
// found through the load's pointer table, the mesh checked by its skin signature), the shaders
// their drawing needs, and the rebase of their times.
#include <cstring>

#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/QuadTree.h"
#include "World/VmfNode.h"

namespace Vesk
{

using TWorldUtility::DecalSkinned;

// Runs both when Free returns a record to the pool and when a record is destroyed. It restores the
// defaults New relies on, as New hands out a record without resetting it. m_InUse is left to Free,
// and m_Bones keeps its old entries, which a bone count of 0 makes void.
void DecalSkinned::OnDelete()
{
    DeleteDecals();
    Reset();
    // Written after Reset(), because HasManager recognises a skinned decal in a model's list by
    // this word alone before it casts.
    m_OwnerWord = kUserId;
    m_User = nullptr;
    m_Model = nullptr;
    m_SavedModel = 0;
    m_MeshIndex = -1;
    m_Texture = nullptr;
    m_NumSkinVertices = 0;
    m_Time = 0.0f;
    m_PlacementKey = kNoSignature;
    m_Transform = nullptr;
    m_Vertices.reset();
    m_Indices.reset();
    m_NumIndices = 0;
    m_Fade = 1.0f;
    m_SkinVertices.reset();
    m_NumBones = 0;
    m_ExpiryFlags = 0;
    m_ExpiryDelay = 0.0f;
}

bool DecalSkinned::SetGeometry(const float* vertices, int32_t numVertices, const uint16_t* indices, int32_t numIndices)
{
    // The checks come before the first write, so a refused call leaves the old copies and counts
    // as they were. Zero counts pass and give empty arrays; AddSkinnedDecal is stricter.
    if (numVertices < 0 || numIndices < 0 || (numVertices > 0 && vertices == nullptr) ||
        (numIndices > 0 && indices == nullptr))
        return false;
    // Five floats a vertex: 4 vertices take 20 floats, or 80 bytes.
    m_Vertices = std::make_unique<float[]>(size_t(numVertices) * 5);
    m_Indices = std::make_unique<uint16_t[]>(size_t(numIndices));
    if (numVertices > 0)
        std::memcpy(m_Vertices.get(), vertices, size_t(numVertices) * 5 * sizeof(float));
    if (numIndices > 0)
        std::memcpy(m_Indices.get(), indices, size_t(numIndices) * sizeof(uint16_t));
    // HangSkinnedDecal adds this count to the world's total and OnSkinnedDecalFreed takes it off
    // again, so it has to stay the same while the decal hangs on a model.
    m_NumSkinVertices = numVertices;
    m_NumIndices = numIndices;
    return true;
}

bool DecalSkinned::SetSkin(const void* vertices, int32_t numVertices, const uint16_t* bones, int32_t numBones)
{
    // SetGeometry has to come first: the count is compared with the one stored there, and a fresh
    // record's 0 is refused too.
    if (numVertices != m_NumSkinVertices || numVertices <= 0 || vertices == nullptr || numBones < 0 ||
        numBones > kMaxBones || (numBones > 0 && bones == nullptr))
        return false;
    m_SkinVertices = std::make_unique<uint8_t[]>(size_t(numVertices) * kSkinVertexSize);
    std::memcpy(m_SkinVertices.get(), vertices, size_t(numVertices) * kSkinVertexSize);
    if (numBones > 0)
        std::memcpy(m_Bones, bones, size_t(numBones) * sizeof(uint16_t));
    m_NumBones = numBones;
    return true;
}

TWorldSkinnedDecals::TWorldSkinnedDecals() : m_Pool(std::make_unique<DecalSkinned[]>(kPoolSize)) {}

TWorldSkinnedDecals::~TWorldSkinnedDecals()
{
    // Decals still hung on models leave them: the models may outlive the world.
    for (int32_t i = 0; i < kPoolSize; ++i)
    {
        DecalSkinned& d = m_Pool[i];
        if (d.m_ManagerList != nullptr)
            d.m_ManagerList->RemoveManager(&d);
        // With the callback gone, nothing that runs while the pool array is destroyed can call
        // OnSkinnedDecalFreed and reach back into this pool.
        d.m_OnFree = nullptr;
    }
}

DecalSkinned* TWorldSkinnedDecals::New()
{
    // The lowest free index is taken. A full pool yields null; no older decal is given up for the
    // new one.
    for (int32_t i = 0; i < kPoolSize; ++i)
        if (!m_Pool[i].m_InUse)
        {
            m_Pool[i].m_InUse = true;
            m_List.AddTail(&m_Pool[i]);
            return &m_Pool[i];
        }
    return nullptr;
}

void TWorldSkinnedDecals::Free(DecalSkinned* decal)
{
    // A second Free of the same record ends here, since the first cleared m_InUse and took it off
    // m_List.
    if (decal == nullptr || !decal->m_InUse)
        return;
    m_List.Remove(decal);
    decal->NextIt = decal->PrevIt = nullptr;
    // A record that comes from OnSkinnedDecalFreed is expected to have left its model's list
    // already, so this step is for one that still hangs there.
    if (decal->m_ManagerList != nullptr)
        decal->m_ManagerList->RemoveManager(decal);
    decal->OnDelete();
    decal->m_InUse = false;
}

int32_t TWorldSkinnedDecals::NumInUse() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < kPoolSize; ++i)
        n += m_Pool[i].m_InUse ? 1 : 0;
    return n;
}

namespace
{

// A skinned decal manager released by its model (the model's decal list is being emptied).
void OnSkinnedDecalFreed(DecalManager* manager, void* user)
{
    // HangSkinnedDecal sets this callback together with the world as its user value, which is what
    // makes both casts valid.
    auto* world = static_cast<TerrainWorld*>(user);
    auto* decal = static_cast<DecalSkinned*>(manager);
    TWORLD_REPORT_UNLESS(decal->m_StartDecal == nullptr, "pMgr->GetFirstDecal()==NULL");
    TWORLD_REPORT_UNLESS(decal->m_ManagerList == nullptr, "pMgr->GetListOwner()==NULL");
    TWorldSkinnedDecals& skinned = world->GetDecalState().Skinned();
    // Must come before Free, whose OnDelete sets the decal's count to 0: with a total of 10 and a
    // decal of 4 vertices, 6 remain, but after Free the total would stay 10.
    skinned.m_NumVertices -= decal->m_NumSkinVertices;
    TWORLD_REPORT_UNLESS(skinned.m_NumVertices >= 0, "m_DecalSkinnedNumVertices>=0");
    if (skinned.m_NumVertices < 0)
        skinned.m_NumVertices = 0;
    skinned.Free(decal);
}

// The model node a saved id stands for in the current load, or null.
VmfNode* RegisteredModel(uint32_t savedId)
{
    void* found = ILoad::GetRegisteredPointer(savedId);
    // The table yields an untyped pointer, so it is confirmed as a live node before IsClassID
    // reads from it, and its class is confirmed before the cast down.
    if (found == nullptr || !INode::IsLiveNode(found))
        return nullptr;
    INode* node = static_cast<INode*>(found);
    return node->IsClassID(NODE_CLASSID_VMF) ? static_cast<VmfNode*>(node) : nullptr;
}

bool HasManager(const DecalManagerList& list, const Texture* texture, const void* transform)
{
    // Two decals count as the same when texture and matrix slot agree. Their geometry is not
    // compared, so a mark of the same texture elsewhere on the mesh is a duplicate too.
    for (DecalManager* m = list.GetFirst(); m != nullptr; m = m->m_Next)
        if (m->m_OwnerWord == DecalSkinned::kUserId)
        {
            const auto* other = static_cast<const DecalSkinned*>(m);
            if (other->GetTexture() == texture && other->GetTransform() == transform)
                return true;
        }
    return false;
}

// The decal on its model's decal list, counted, and handed back to the pool when the model lets
// it go.
void HangSkinnedDecal(TerrainWorld& world, DecalSkinned& decal, VmfNode& node, const void* transform)
{
    decal.m_OnFree = &OnSkinnedDecalFreed;
    decal.m_User = &world;
    // This is the address of the mesh's matrix slot, not a copy of the matrix; HasManager tells
    // the meshes of a model apart by it.
    decal.m_Transform = transform;
    decal.m_Model = &node;
    node.GetModel().GetDecals().AddManager(&decal);
    world.GetDecalState().Skinned().m_NumVertices += decal.m_NumSkinVertices;
}

// The mesh of a node's model a skinned decal can be drawn on (skinned, two bones a vertex), or null.
const Mesh* SkinnedDecalMesh(VmfNode& node, int32_t mesh)
{
    const VmfModelRef* model = node.GetModel().GetModel();
    // The range is tested before GetMesh: with 3 meshes the indices 0 to 2 pass, and the default
    // of -1 gives null.
    const Mesh* m = model != nullptr && mesh >= 0 && mesh < model->GetNumMeshes() ? model->GetMesh(0, mesh) : nullptr;
    return m != nullptr && m->m_Skeleton != nullptr && m->GetBonesPerVertex() == 2 ? m : nullptr;
}

} // namespace

DecalSkinned* TerrainWorld::AddSkinnedDecal(VmfNode& node, int32_t mesh, Texture* texture, const float* vertices,
                                            int32_t numVertices, const uint16_t* indices, int32_t numIndices,
                                            const void* skinVertices, const uint16_t* bones, int32_t numBones)
{
    // SkinnedDecalMesh also vouches for the mesh index that GetWorldMatrix takes below. Indices
    // come in triangles: 6 make two, 7 are refused.
    if (node.GetWorld() != this || SkinnedDecalMesh(node, mesh) == nullptr || numVertices <= 0 || numIndices <= 0 ||
        numIndices % 3 != 0)
        return nullptr;
    // With 4 vertices the indices 0 to 3 pass; a 4 would point past the copied vertices.
    for (int32_t i = 0; i < numIndices; ++i)
        if (indices[i] >= numVertices)
            return nullptr;
    const void* transform = &node.GetModel().GetWorldMatrix(mesh);
    if (HasManager(node.GetModel().GetDecals(), texture, transform))
        return nullptr;
    TWorldSkinnedDecals& skinned = GetDecalState().Skinned();
    // The refusals above need no record. From here on, a failure has to give the record back or
    // the pool loses it.
    DecalSkinned* decal = skinned.New();
    if (decal == nullptr)
        return nullptr;
    // The order counts, as SetSkin compares with the count SetGeometry stored. On failure Free
    // drops whatever was copied, and the vertex total needs no correction because the decal was
    // not hung yet.
    if (!decal->SetGeometry(vertices, numVertices, indices, numIndices) ||
        !decal->SetSkin(skinVertices, numVertices, bones, numBones) || !InitSkinnedDecalShaders())
    {
        skinned.Free(decal);
        return nullptr;
    }
    decal->m_MeshIndex = mesh;
    decal->m_Texture = texture;
    HangSkinnedDecal(*this, *decal, node, transform);
    return decal;
}

TWorldSkinnedDecals& TWorldDecals::Skinned()
{
    // The pool is made on the first request, so even a caller that only wants to walk the list
    // allocates the 64 records.
    if (m_Skinned == nullptr)
        m_Skinned = std::make_unique<TWorldSkinnedDecals>();
    return *m_Skinned;
}

void TerrainWorld::RestoreSkinnedDecals()
{
    if (m_DecalState == nullptr)
        return;
    TWorldSkinnedDecals& skinned = m_DecalState->Skinned();
    // The loaded records are listed but not hung yet, so the total starts at 0 and grows through
    // HangSkinnedDecal.
    TWORLD_REPORT_UNLESS(skinned.m_NumVertices == 0, "m_DecalSkinnedNumVertices == 0");
    int32_t kept = 0;
    ListStruct* next = nullptr;
    for (ListStruct* l = skinned.GetList().BeginIt; l != nullptr; l = next)
    {
        // Read before the body, because Free clears the record's links.
        next = l->NextIt;
        auto* decal = static_cast<DecalSkinned*>(l);
        // A record without a signature is not looked up at all and so falls through to being
        // dropped.
        VmfNode* node = decal->m_PlacementKey != DecalSkinned::kNoSignature ? RegisteredModel(decal->m_SavedModel) : nullptr;
        const Mesh* mesh = node != nullptr ? SkinnedDecalMesh(*node, decal->m_MeshIndex) : nullptr;
        // The signature is computed again from the mesh as it is now. If it differs from the saved
        // one, the decal goes, since its stored bone indices may no longer fit the mesh.
        bool keep = mesh != nullptr && ComputeSkinSignature(*mesh, decal->m_MeshIndex) == decal->m_PlacementKey;
        const void* transform = keep ? &node->GetModel().GetWorldMatrix(decal->m_MeshIndex) : nullptr;
        // Decals hung earlier in this loop are already on the model's list, so of two equal ones
        // the first in list order stays.
        if (keep && HasManager(node->GetModel().GetDecals(), decal->GetTexture(), transform))
        {
            LogPrintf("WARNING: TerrainWorld::RestoreSkinnedDecals - a second decal of one texture on one mesh is dropped");
            keep = false;
        }
        if (!keep)
        {
            skinned.Free(decal);
            continue;
        }
        HangSkinnedDecal(*this, *decal, *node, transform);
        ++kept;
    }
    // Shaders are requested only if at least one decal was kept. When they cannot be had, the flag
    // is set and the decals stay hung.
    if (kept > 0)
    {
        if (!InitSkinnedDecalShaders())
            m_Flags |= TWF_NO_SKINNED_DECALS;
    }
    else
        TWORLD_REPORT_UNLESS(skinned.m_NumVertices == 0, "m_DecalSkinnedNumVertices == 0");
}

bool TerrainWorld::InitSkinnedDecalShaders()
{
    TWorldDecals& decals = GetDecalState();
    // A shader found once is kept for later calls, while a failed lookup leaves null and is tried
    // again by the next call.
    if (decals.m_SkinnedPixelShader == nullptr && g_pRenderSg != nullptr)
        decals.m_SkinnedPixelShader = g_pRenderSg->GetPixelShader("ps:DecalProject.psh");
    if (decals.m_SkinnedPixelShader == nullptr)
    {
        LogPrintf("WARNING: Decal project pixel shader not found..");
        return false;
    }
    if (decals.m_SkinnedVertexShader == nullptr)
        decals.m_SkinnedVertexShader = g_pRenderSg->GetVertexShader("vs:DecalProjectSkinned2.vsh");
    if (decals.m_SkinnedVertexShader == nullptr)
    {
        LogPrintf("WARNING: Decal project vertex shader not found..");
        return false;
    }
    if (decals.m_SkinPalette == nullptr)
        decals.m_SkinPalette = SkinInfo_GetTempPaletteArray();
    return true;
}

void TerrainWorld::RebindRenderData()
{
    if (m_Vegetation != nullptr && m_QuadTree != nullptr)
        m_Vegetation->AttachToQuadTree(m_QuadTree);
    for (RenderManager* manager : {m_RenderManager, m_ShadowManager})
        if (manager != nullptr)
            manager->SetUsed();
    UploadSunParameters();
    QuadTreeMesh* mesh = m_Terrain != nullptr ? m_Terrain->GetTerrainMesh() : nullptr;
    // The sun parameters are uploaded even without a terrain mesh; only the clearing of the leaf
    // lists depends on it.
    if (mesh == nullptr)
        return;
    // The lists are emptied of what this world does not hold; the managers the load recreated
    // for the ground's decals stay, or the restored marks would no longer be drawn.
    for (int32_t level = 0; level < mesh->GetNumLODs(); ++level)
        for (QuadTreeMesh::Leaf& leaf : mesh->GetLeafList(level).Leafs)
        {
            if (leaf.Decals == nullptr)
                continue;
            DecalManager* next = nullptr;
            for (DecalManager* m = leaf.Decals->GetFirst(); m != nullptr; m = next)
            {
                next = m->m_Next;
                // Without a decal state no manager can be confirmed as live, so all of them leave
                // the list.
                if (m_DecalState == nullptr || !m_DecalState->IsLiveManager(m))
                    leaf.Decals->RemoveManager(m);
            }
        }
}

void TerrainWorld::RebaseDecalTimes(float time)
{
    if (m_DecalState == nullptr)
        return;
    for (ListStruct* l = m_DecalState->Skinned().GetList().BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* decal = static_cast<DecalSkinned*>(l);
        // Turns a clock time into an age, and an age back into a clock time. Saved at 100, a
        // stored 90 becomes 10; rebased at a new clock of 5 it becomes -5, which is still 10 ago.
        decal->m_Time = time - decal->m_Time;
    }
}

} // namespace Vesk
