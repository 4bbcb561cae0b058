/*
 * Builds and caches batched models: the vertices and faces of a VmfModelRef's meshes are written
 * several times over into static render buffers, one per mesh group. BatchedVmf::Load looks in
 * s_Cache and otherwise loads the model and calls CreateBatchBuffers, which settles one copy count
 * for the whole model. Each BatchedMesh then reads its source mesh into system memory and fills
 * its buffers from there. The cache holds no reference of its own; an entry leaves it in its
 * destructor.
 */
#include "MeshSystem/BatchedVmf.h"

#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "MeshSystem/BucketList.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Vesk
{

namespace
{

BucketList<BatchedVmf> s_Cache;

} // namespace

// --- BatchedMesh ---

BatchedMesh::~BatchedMesh()
{
    Free();
}

// Runs both before a rebuild and from the destructor, so the pointers are cleared to keep a second
// call from deleting the arrays again.
void BatchedMesh::Free()
{
    VESK_DELETE_ARRAY("BatchedMesh", m_RenderBuffers);
    VESK_DELETE_ARRAY("BatchedMesh", m_Groups);
    m_RenderBuffers = nullptr;
    m_Groups = nullptr;
    m_NumGroups = 0;
    m_NumBatches = 0;
}

RenderableBuffer* BatchedMesh::GetRenderBuffer(int32_t i) const
{
    return m_RenderBuffers + i;
}

bool BatchedMesh::CreateFromMesh(Mesh* mesh, int32_t copies)
{
    // Refused before Free, so a bad argument leaves an earlier build intact.
    if (mesh == nullptr || copies <= 0)
        return false;
    Free();
    m_RefMesh = mesh;
    // A mesh without groups succeeds with m_NumBatches at 0, so an empty mesh does not fail the
    // whole model.
    if (mesh->GetNumMeshGroups() <= 0)
        return true;
    if (mesh->GetNumVertices() <= 0 || mesh->GetNumFaces() <= 0)
        return false;
    // The batch vertex has room only for position, normal, texture coordinates and the copy
    // number, so bone weights would be lost.
    if (mesh->HasVertexWeights() || mesh->m_Skeleton != nullptr)
    {
        LogPrintf("WARNING: BatchedMesh doesn't support skinned meshes");
        return false;
    }
    return CreateBatchedBuffers(copies);
}

bool BatchedMesh::CreateBatchedBuffers(int32_t copies)
{
    Mesh* mesh = m_RefMesh;
    if (mesh == nullptr || g_pRenderSg == nullptr || copies <= 0 || copies > kMaxCopies)
        return false;
    const bool twoChannels = mesh->m_NumTexChannels >= 2;
    // The mesh's arrays are read into one packed copy first: they may lie in the same device
    // buffers as the batch's, which cannot be locked twice at once.
    const int32_t numVerts = mesh->GetNumVertices();
    std::vector<uint8_t> packed(size_t(numVerts) * (twoChannels ? 40 : 32));
    std::vector<uint16_t> faces(size_t(mesh->GetNumFaces()) * 3);
    {
        const int32_t components[4] = {MESH_COMPONENT_POSITION, MESH_COMPONENT_NORMAL, MESH_COMPONENT_TEXCOORD0,
                                       MESH_COMPONENT_TEXCOORD1};
        const size_t sizes[4] = {12, 12, 8, 8};
        const size_t vertexSize = twoChannels ? 40 : 32;
        bool found = true;
        // Interleaves one component at a time, at offsets 0, 12, 24 and 32. The offset must
        // advance before c does, since it adds the size of the component just copied.
        for (int32_t c = 0, offset = 0; found && c < (twoChannels ? 4 : 3); offset += int32_t(sizes[c]), ++c)
        {
            int32_t stride = 0;
            const auto* src = static_cast<const uint8_t*>(mesh->LockVertices(components[c], stride));
            found = src != nullptr;
            for (int32_t v = 0; found && v < numVerts; ++v)
                std::memcpy(&packed[size_t(v) * vertexSize + size_t(offset)], src + size_t(v) * size_t(stride),
                            sizes[c]);
        }
        const uint16_t* indices = found ? mesh->LockIndices() : nullptr;
        if (indices != nullptr)
            std::memcpy(faces.data(), indices, faces.size() * 2);
        // Unlocking comes before the test so that the failure path releases the locks too.
        mesh->UnlockVertices();
        mesh->UnlockIndices();
        if (indices == nullptr)
        {
            LogPrintf("WARNING: BatchedMesh: mesh <%s> keeps no positions, normals, coordinates or faces to copy",
                      mesh->GetName());
            return false;
        }
    }
    m_Format = twoChannels ? 14 : 13;
    const uint32_t size = twoChannels ? 44 : 36;
    m_NumGroups = mesh->GetNumMeshGroups();
    VESK_MARK_ALLOCATION_SITE("BatchedMesh::CreateBatchedBuffers");
    m_Groups = new (std::nothrow) Mesh::Group[size_t(m_NumGroups)];
    VESK_MARK_ALLOCATION_SITE("BatchedMesh::CreateBatchedBuffers");
    m_RenderBuffers = new (std::nothrow) RenderableBuffer[size_t(m_NumGroups)];
    bool ok = m_Groups != nullptr && m_RenderBuffers != nullptr;
    for (int32_t g = 0; ok && g < m_NumGroups; ++g)
    {
        const Mesh::Group& source = *mesh->GetGroup(g);
        Mesh::Group& group = m_Groups[g];
        group.m_MaterialID = source.m_MaterialID;
        // The counts stay those of one copy while the starts are scaled: with 8 copies, a group
        // starting at vertex 100 starts at 800.
        group.NumVerts = source.NumVerts;
        group.NumFaces = source.NumFaces;
        group.m_FirstVertex = source.m_FirstVertex * copies;
        group.m_FirstFace = source.m_FirstFace * copies;
        RenderableBuffer& rb = m_RenderBuffers[g];
        const uint32_t vertices = uint32_t(copies) * uint32_t(source.NumVerts);
        const int32_t indices = copies * source.NumFaces * 3;
        ok = vertices <= 65536 &&
             g_pRenderSg->NewRenderBufferEx(RenderServer::RB_STATIC_VERTICES | RenderServer::RB_STATIC_INDICES,
                                            m_Format, vertices, indices, &rb, 1);
        if (!ok)
            break;
        auto* v = static_cast<uint8_t*>(rb.LockVertices(0));
        if (v == nullptr)
        {
            ok = false;
            break;
        }
        for (int32_t k = 0; k < copies; ++k)
        {
            // Copy 3 gives 0x03030303. At most 256 copies are allowed, so k stays within 0 to 255
            // and the byte loses nothing.
            const uint32_t word = uint32_t(uint8_t(k)) * 0x01010101u;
            for (int32_t i = 0; i < source.NumVerts; ++i, v += size)
            {
                std::memcpy(v, &packed[size_t(source.m_FirstVertex + i) * (size - 4)], size - 4);
                std::memcpy(v + size - 4, &word, 4);
            }
        }
        rb.UnlockVertices();
        uint16_t* out = rb.LockIndices(0);
        if (out == nullptr)
        {
            ok = false;
            break;
        }
        const uint16_t* in = faces.data() + size_t(source.m_FirstFace) * 3;
        // Indices are taken as relative to the group's first vertex, so copy k is shifted by k
        // whole groups: with 100 vertices, index 7 becomes 307 in copy 3.
        for (int32_t k = 0; k < copies; ++k)
            for (int32_t i = 0; i < source.NumFaces * 3; ++i)
                *out++ = uint16_t(in[i] + k * source.NumVerts);
        rb.UnlockIndices();
        // The primitive count is that of one copy, whereas the vertex count covers all copies.
        rb.SetPrimitive(D3DPT_TRIANGLELIST, uint32_t(source.NumFaces));
        rb.m_DrawVertexCount = vertices;
        group.m_RenderBuffer = &rb;
    }
    // Set only on full success; after a failure the arrays stay until the next Free, with
    // m_NumBatches still 0.
    if (ok)
        m_NumBatches = copies;
    return ok;
}

// --- BatchedVmf ---

BatchedVmf::BatchedVmf(VmfModelRef* model) : m_VmfModelRef(model) {}

// The batched meshes go first because they point at meshes of the model, whose reference is
// dropped next. Unlink does nothing for an object that never reached the cache, as its bucket is
// still -1.
BatchedVmf::~BatchedVmf()
{
    FreeMeshes();
    if (m_VmfModelRef != nullptr)
        m_VmfModelRef->Release();
    Unlink();
}

void BatchedVmf::FreeMeshes()
{
    VESK_DELETE_ARRAY("BatchedVmf", m_BatchedMeshes);
    m_BatchedMeshes = nullptr;
    m_NumBatchedMeshes = 0;
    NumBatches = 0;
}

void BatchedVmf::Unlink()
{
    s_Cache.Unlink(this);
}

bool BatchedVmf::CreateBatchBuffers(int32_t copies)
{
    if (m_BatchedMeshes != nullptr)
    {
        if (copies == NumBatches)
            return true;
        FreeMeshes();
    }
    VmfModelRef* model = m_VmfModelRef;
    if (model == nullptr || model->GetNumLODs() < 1 || model->GetNumMeshes() <= 0 || copies <= 0)
        return false;
    // The copy number is one byte of each vertex, and the copies of a group share 16-bit indices.
    copies = std::min(copies, BatchedMesh::kMaxCopies);
    // Lowers the count until each group of LOD 0 fits: 256 copies of 1000 vertices exceed 65529,
    // so copies becomes 65530 / 1000 = 65. A group too large for even one copy brings it to 0.
    // Larger groups in other LODs are caught by the vertex limit in CreateBatchedBuffers.
    for (int32_t i = 0; i < model->GetNumMeshes(); ++i)
    {
        const Mesh& mesh = *model->GetMesh(0, i);
        for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
        {
            const int32_t verts = mesh.GetGroup(g)->NumVerts;
            if (verts > 0 && int64_t(copies) * verts > BatchedMesh::kMaxBatchVertices)
                copies = (BatchedMesh::kMaxBatchVertices + 1) / verts;
        }
    }
    if (copies <= 0)
        return false;
    // The meshes of all LODs are walked as one flat array: 3 LODs of 4 meshes give 12 batched
    // meshes.
    const int32_t count = model->GetNumLODs() * model->GetNumMeshes();
    VESK_MARK_ALLOCATION_SITE("BatchedVmf::CreateBatchBuffers");
    m_BatchedMeshes = new (std::nothrow) BatchedMesh[size_t(count)];
    if (m_BatchedMeshes == nullptr)
        return false;
    m_NumBatchedMeshes = count;
    for (int32_t i = 0; i < count; ++i)
        if (!m_BatchedMeshes[i].CreateFromMesh(model->GetMeshes() + i, copies))
            return false;
    NumBatches = copies;
    return true;
}

void BatchedVmf::PrepareSkins()
{
    if (m_VmfModelRef != nullptr)
        m_VmfModelRef->PrepareSkins();
}

void BatchedVmf::AcquireSkin(int32_t index)
{
    if (m_VmfModelRef == nullptr)
        return;
    if (Skin* skin = m_VmfModelRef->GetSkin(index))
        skin->Acquire();
    else
        LogPrintf("WARNING: BatchedVmf::AcquireSkin(%d) - <%s> has %d skins", index, m_VmfModelRef->GetName(),
                  m_VmfModelRef->GetNumSkins());
}

BatchedVmf* BatchedVmf::Load(const char* name, int32_t copies, uint32_t flags)
{
    if (name == nullptr)
        return nullptr;
    BufString<32, 0> resolved;
    ResolvePathTo(name, resolved);
    const int32_t bucket = VmfModelRef::HashName(resolved.Get());
    // A hit returns the entry as it was built, whatever copies and flags ask for, so the actual
    // count must be read from GetNumBatches.
    for (BatchedVmf* b = s_Cache.m_Head[bucket]; b != nullptr; b = b->m_Next)
        if (b->m_VmfModelRef != nullptr && faststricmp(b->m_VmfModelRef->GetName(), resolved.Get()))
        {
            b->AddRef();
            return b;
        }
    if (copies <= 0)
        return nullptr;
    VmfModelRef* model = VmfModelRef::Load(resolved.Get(), flags);
    if (model == nullptr)
        return nullptr;
    VESK_MARK_ALLOCATION_SITE("BatchedVmf::Load");
    // The new object takes over the model's reference, so releasing it on failure also gives the
    // model back.
    auto* batched = new BatchedVmf(model);
    if (!batched->CreateBatchBuffers(copies))
    {
        LogPrintf("WARNING: Failed to create batch render buffers for <%s>", resolved.Get());
        batched->Release();
        return nullptr;
    }
    s_Cache.Append(batched, bucket);
    return batched;
}

// Drops every outstanding reference, including those callers still hold. The loop ends because the
// destructor unlinks each entry and so moves the bucket's head.
void BatchedVmf::ReleaseAll()
{
    s_Cache.ReleaseAll();
}

} // namespace Vesk
