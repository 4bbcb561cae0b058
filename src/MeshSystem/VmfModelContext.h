// The per-instance state of one placed model: the shared model it shows, its skin, which meshes
// are drawn, each mesh's local and world matrix, the skeleton contexts that pose its skinned
// meshes, and the decals on it. The owner poses it each frame (Animate or AnimateWithHints), then
// places it (UpdateTransforms); the renderer reads the world matrices, the skin and the masks.
//
// Matrices: a single-mesh model keeps its two in the context itself; larger models keep all of
// them in one block (world matrices first, then the local ones).
#pragma once

#include "Animation/Skeleton.h"
#include "MeshSystem/DecalManager.h"
#include "MeshSystem/VmfModelRef.h"

#include <cstdint>

namespace Vesk
{

class VmfModelContext
{
public:
    static constexpr int32_t MAX_NUM_SKELCONTEXTS = 2;
    static constexpr int32_t MAX_MESHES = 32;
    static constexpr int32_t MATRIX_POOL = 6;
    static constexpr int32_t MAX_SUBCLASS_MESHES = 8;

    // Load flags.
    static constexpr uint32_t LOAD_FIXED_POOL = 0x40000000;
    // Context flags.
    static constexpr uint32_t FLAG_SKIN_LODS = 0x1000000;
    static constexpr uint32_t FLAG_SKIN_ENV = 0x2000000;
    static constexpr uint32_t FLAG_INVERSE = 0x4000000;
    static constexpr uint32_t FLAG_FIXED_POOL = 0x8000000;
    // SetSkin flags.
    static constexpr uint32_t SKIN_ACQUIRE = 0x1;
    static constexpr uint32_t SKIN_KEEP_OLD = 0x8;

    struct SkelContextRecord
    {
        SkeletonContext Context;
        Mesh* MeshRef = nullptr;
        int32_t MeshIndex = -1;
    };

    VmfModelContext();
    ~VmfModelContext();
    VmfModelContext(const VmfModelContext&) = delete;
    VmfModelContext& operator=(const VmfModelContext&) = delete;

    // Binds a model; false (the context left empty) when it cannot be loaded, has no nodes or
    // more meshes than the masks hold.
    bool Load(const char* name, uint32_t flags);
    // Binds an already loaded model; the caller's reference passes to the context.
    bool Bind(VmfModelRef* model, uint32_t flags);
    bool SubclassModel(VmfModelRef* model);
    void SetSkin(int32_t index, uint32_t flags);
    void AcquireSkin();
    void ReleaseSkin();
    void UpdateSkinFlags();
    void PrepareSkins();
    void EnableMesh(int32_t index, bool on);
    void EnableMeshTransform(int32_t index, bool on);
    void EnableMeshByName(const char* name, bool on);
    void Animate(float time);
    void AnimateWithHints(float time, uint16_t* hints);
    // Adds the pose at a time with a weight to the pose blended so far (since ResetTrackState):
    // the skeletons' bones and the animated meshes' tracks take the weighted mean of every
    // addition (rotations by successive slerps). SetRestPose then builds the matrices from it.
    void AnimateBlended(float time, float weight);
    int32_t CountAnimationTracks() const;
    void UpdateTransforms(const Matrix4& world);
    void ResetTrackState();
    void SetRestPose();
    bool GetBoneMatrix(int32_t skeletonId, int32_t boneId, Matrix4& out) const;
    void ClearAll();

    DecalManagerList& GetDecals() { return m_Decals; }
    VmfModelRef* GetModel() const { return m_ModelRef; }
    int32_t GetNumSkelContexts() const { return m_NumSkelContexts; }
    SkeletonContext& GetSkelContext(int32_t i) { return m_SkelContext[i].Context; }
    const SkelContextRecord& GetSkelRecord(int32_t i) const { return m_SkelContext[i]; }
    // The skeleton context of a mesh, or null.
    SkeletonContext* FindSkelContext(const Mesh* mesh);
    const Matrix4& GetWorldMatrix(int32_t i) const { return m_WorldTransforms[i]; }
    const Matrix4& GetLocalMatrix(int32_t i) const { return m_LocalTransforms[i]; }
    const Matrix4* GetWorldMatrices() const { return m_WorldTransforms; }
    uint32_t GetEnabledMask() const { return m_EnabledMask; }
    uint32_t GetTransformedMask() const { return m_TransformedMask; }
    uint32_t GetTransparentMask() const { return m_TransparentMask; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool UsesInlinePool() const { return m_WorldTransforms == reinterpret_cast<const Matrix4*>(m_InlinePool); }

    Matrix4* m_WorldTransforms = nullptr;
    Matrix4* m_LocalTransforms = nullptr;
    Matrix4* m_InverseWorldTransforms = nullptr; // supplied by the owner
    DecalManagerList m_Decals;
    VmfModelRef* m_ModelRef = nullptr;
    int32_t m_Skin = -1;
    uint32_t m_EnabledMask = 0xFFFFFFFFu;
    uint32_t m_Flags = 0;
    uint32_t m_TransformedMask = 0;
    int32_t m_NumSkelContexts = 0;
    SkelContextRecord m_SkelContext[MAX_NUM_SKELCONTEXTS];
    int32_t m_OwnerWord = -1;
    int32_t m_DrawnFrame = -1;
    uint32_t m_TransparentMask = 0;
    uint8_t m_OwnerByte = 255;
    uint32_t m_RendererWord = 0;
    int32_t m_OwnerWords[3] = {0, 0, 0};
    uint8_t m_ChannelByte = 0;
    uint32_t m_RenderStateKey = 0;

private:
    // A mesh's rest transform as this instance sees it: the model's, or one taken over from the
    // model it showed before SubclassModel.
    struct RestTransform
    {
        Vector3 Position;
        Vector3 Scale;
        Quaternion Rotation;
    };

    void CreateSkelContexts(VmfModelRef* model);
    void ReleaseSkelContexts();
    void FreeMatrixCache();
    bool SetupStorage(VmfModelRef* model, bool fixedPool);
    void Rest(int32_t i, Vector3& position, Vector3& scale, Quaternion& rotation) const;
    void AttachToBone(const Mesh& mesh, Matrix4& local) const;
    void PoseMesh(int32_t i, float time, uint16_t* hints, int32_t& next);

    alignas(16) uint8_t m_InlinePool[2 * sizeof(Matrix4)];
    uint8_t* m_MatrixCache = nullptr;
    RestTransform* m_RestOverrides = nullptr; // per mesh after SubclassModel, or null
    uint32_t m_RestOverrideMask = 0;
};

// A mesh's local matrix: the rotation with each row's x, y, z multiplied by the scale's, and the
// position as the translation row.
void BuildLocalMatrix(const Quaternion& rotation, const Vector3& scale, const Vector3& position, Matrix4& out);

} // namespace Vesk
