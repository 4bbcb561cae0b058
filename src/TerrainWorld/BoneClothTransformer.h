// Lets a simulated cloth drive a skeleton: at Init every bone is paired with the cloth vertex
// nearest to its rest position (within 10 units); after each cloth step the motion of that vertex
// (its position and its frame of tangent and normal) becomes the bone's transform, written into
// the skeleton context's bone matrices, so that skinning moves the mesh with the cloth. Bones
// named "Cloth_FixedBone" keep the identity; bones named "Cloth_XAsixRotate" keep only their turn
// about x around their rest position (both names in any letter case).
//
// The transformer owns neither the cloth nor the skeleton; Init may run again and rebinds.
#pragma once

#include <cstdint>

#include "Math/Vector4.h"

namespace Vesk
{

class INodeClothController;
class NodeClothController;
class SkeletonContext;

class BoneClothTransformer
{
public:
    static constexpr int32_t MAX_BONES = 32;
    static constexpr float MAX_BIND_DISTANCE_SQ = 100.0f;

    enum : uint32_t
    {
        ENTRY_FIXED = 0x1,
        ENTRY_X_ROTATE = 0x2,
    };

    struct Entry
    {
        uint16_t BoneIndex = 0;
        uint16_t VertexIndex = 0;
        Vector3 RestPosition{0.0f, 0.0f, 0.0f};
        Matrix4 RestFrame = Matrix4::IDENTITY; // rows: tangent, normal, tangent x normal, position
        Matrix4 Result = Matrix4::IDENTITY;
        uint32_t Flags = 0;
    };

    // A bone to bind: the first field names it; the rest of the record is the caller's.
    struct BoneDesc
    {
        const char* Name;
    };

    BoneClothTransformer() = default;
    virtual ~BoneClothTransformer() = default;
    BoneClothTransformer(const BoneClothTransformer&) = delete;
    BoneClothTransformer& operator=(const BoneClothTransformer&) = delete;

    virtual void ComputeBoneTransforms();
    // With a cloth: computes first when asked, then writes every entry's result into the bone
    // matrices (under the bone lock when one is set).
    virtual void ApplyBoneTransforms(bool update);

    // count bones of the descriptions, or -1 for every bone of the skeleton in index order (the
    // descriptions are not read). False without a cloth, without a skeleton or for a cloth
    // without vertices. At most MAX_BONES entries; the rest are warned about.
    bool Init(NodeClothController* cloth, SkeletonContext* context, const BoneDesc* bones, int32_t count);
    // The first bone of exactly that name (letter case counts), or -1.
    int32_t FindBone(const char* name) const;
    // The bone indices of the first min(count, max) entries; their number.
    int32_t GetBoneIndices(int32_t* out, int32_t max) const;

    // A spin word the skeleton's readers hold while they read the bone matrices.
    void SetBoneLock(volatile int32_t* lock) { m_BoneLock = lock; }

    int32_t GetNumEntries() const { return m_NumEntries; }
    // Replaces an entry's result (a pose computed elsewhere, a corrected one); out of range: nothing.
    void SetEntryResult(int32_t i, const Matrix4& m)
    {
        if (i >= 0 && i < m_NumEntries)
            m_Entries[i].Result = m;
    }
    const Entry& GetEntry(int32_t i) const { return m_Entries[i]; }
    NodeClothController* GetCloth() const { return m_ClothCtrl; }
    SkeletonContext* GetContext() const { return m_Context; }

private:
    SkeletonContext* m_Context = nullptr;
    Entry m_Entries[MAX_BONES];
    int32_t m_NumEntries = 0;
    NodeClothController* m_ClothCtrl = nullptr;
    volatile int32_t* m_BoneLock = nullptr;
    // The vertex and bone counts Init saw: entries past a cloth or skeleton reloaded since are
    // skipped.
    uint32_t m_BoundVertices = 0;
    int32_t m_BoundBones = 0;
};

} // namespace Vesk
