// Batched models: one static model turned into render buffers that hold many copies of each mesh
// group, so that many instances are drawn with one call per group. Every copy's vertices carry
// the copy number (in all four bytes of their last word), by which the vertex shader picks that
// instance's constants. Shared by file name in 16 buckets of its own and counted.
#pragma once

#include "Core/RefClass.h"
#include "MeshSystem/Mesh.h"

#include <cstdint>

namespace Vesk
{

class RenderableBuffer;
class VmfModelRef;

class BatchedMesh
{
public:
    // Copies of a group are capped so that 16-bit indices and the 8-bit copy number hold.
    static constexpr int32_t kMaxCopies = 256;
    static constexpr int32_t kMaxBatchVertices = 65529;

    BatchedMesh() = default;
    ~BatchedMesh();
    BatchedMesh(const BatchedMesh&) = delete;
    BatchedMesh& operator=(const BatchedMesh&) = delete;

    bool CreateFromMesh(Mesh* mesh, int32_t copies);
    bool CreateBatchedBuffers(int32_t copies);

    int32_t GetNumGroups() const { return m_NumGroups; }
    const Mesh::Group& GetGroup(int32_t i) const { return m_Groups[i]; }
    RenderableBuffer* GetRenderBuffer(int32_t i) const;
    int32_t GetNumBatches() const { return m_NumBatches; }
    uint32_t GetFormat() const { return m_Format; }

    Mesh* m_RefMesh = nullptr;
    int32_t m_NumGroups = 0;
    Mesh::Group* m_Groups = nullptr;
    RenderableBuffer* m_RenderBuffers = nullptr;
    int32_t m_NumBatches = 0;

private:
    void Free();
    uint32_t m_Format = 0;
};

class BatchedVmf : public RefClass
{
public:
    static constexpr int32_t kNumBuckets = 16;

    explicit BatchedVmf(VmfModelRef* model);
    ~BatchedVmf() override;

    // The batched model of a file with one reference; copies 0 only looks it up.
    static BatchedVmf* Load(const char* name, int32_t copies, uint32_t flags);
    static void ReleaseAll();

    bool CreateBatchBuffers(int32_t copies);
    void PrepareSkins();
    void AcquireSkin(int32_t index);

    int32_t GetNumBatches() const { return NumBatches; }
    VmfModelRef* GetModel() const { return m_VmfModelRef; }
    BatchedMesh* GetBatchedMesh(int32_t i) const { return m_BatchedMeshes + i; }
    int32_t GetNumBatchedMeshes() const { return m_NumBatchedMeshes; }

    int32_t NumBatches = 0;
    VmfModelRef* m_VmfModelRef = nullptr;
    BatchedMesh* m_BatchedMeshes = nullptr;
    int32_t m_NumBatchedMeshes = 0;
    BatchedVmf* m_Next = nullptr;
    BatchedVmf* m_Prev = nullptr;
    int32_t m_Bucket = -1;

private:
    void FreeMeshes();
    void Unlink();
};

} // namespace Vesk
