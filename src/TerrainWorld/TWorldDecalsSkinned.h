// Decals on skinned models. Each is its own decal manager (identifier 'SK') on one mesh of a
// model: it keeps the mesh index, the texture, its own vertex and index copies, a stored time and,
// while it lies in a saved game, the mesh's skin signature in its placement key and the model as
// its saved id. After a load the world finds each one's model again, checks the signature and
// hangs the kept ones back on their models. The decal pass draws those that carry their skinned
// vertices (position, coordinates, four bone bytes, two weights) with the bones they use.
#pragma once

#include <cstdint>
#include <memory>

#include "Core/ListClass.h"
#include "MeshSystem/DecalManager.h"

namespace Vesk
{

class Texture;
class VmfNode;

namespace TWorldUtility
{

class DecalSkinned : public DecalManager, public ListStruct
{
public:
    static constexpr uint32_t kUserId = ('S' << 8) | 'K';
    static constexpr uint32_t kNoSignature = 0xFFFFFFFFu;
    static constexpr int32_t kSkinVertexSize = 32;
    static constexpr int32_t kMaxBones = 24;

    DecalSkinned() { m_OwnerWord = kUserId; }
    ~DecalSkinned() override { OnDelete(); }

    // Frees the vertex and index copies and resets the record for reuse.
    void OnDelete();
    // Copies of the decal's vertices (five floats each) and indices.
    bool SetGeometry(const float* vertices, int32_t numVertices, const uint16_t* indices, int32_t numIndices);
    // The skinned vertices it is drawn with (kSkinVertexSize bytes each, one per vertex of the
    // geometry, bone bytes indexing `bones`) and the skeleton's bones they name; false for more
    // than kMaxBones bones or a count that is not the geometry's.
    bool SetSkin(const void* vertices, int32_t numVertices, const uint16_t* bones, int32_t numBones);

    Texture* GetTexture() const { return m_Texture; }
    const void* GetTransform() const { return m_Transform; }

    VmfNode* m_Model = nullptr;
    uint32_t m_SavedModel = 0; // the model's saved id until the decal is restored
    int32_t m_MeshIndex = -1;
    Texture* m_Texture = nullptr;
    int32_t m_NumSkinVertices = 0;
    float m_Time = 0.0f;
    uint32_t m_PlacementKey = kNoSignature; // while saved: the mesh's skin signature
    const void* m_Transform = nullptr;      // once restored: the mesh's world-matrix slot
    std::unique_ptr<float[]> m_Vertices;
    std::unique_ptr<uint16_t[]> m_Indices;
    int32_t m_NumIndices = 0;
    bool m_InUse = false;
    // The renderer's: the fade by distance (1 near), the time it was last in range, and the
    // expiry: with bit 0x1 of m_ExpiryFlags the decals go once it stayed out of range longer
    // than m_ExpiryDelay.
    float m_Fade = 1.0f;
    std::unique_ptr<uint8_t[]> m_SkinVertices;
    uint16_t m_Bones[kMaxBones] = {};
    int32_t m_NumBones = 0;
    uint8_t m_ExpiryFlags = 0;
    float m_ExpiryDelay = 0.0f;
};

} // namespace TWorldUtility

// The world's skinned decals: a pool, the list of those in use and their vertex total.
class TWorldSkinnedDecals
{
public:
    static constexpr int32_t kPoolSize = 64;

    TWorldSkinnedDecals();
    ~TWorldSkinnedDecals();

    // A record from the pool, listed; null when the pool is empty.
    TWorldUtility::DecalSkinned* New();
    // Unlinks the record, resets it and gives it back.
    void Free(TWorldUtility::DecalSkinned* decal);
    ListStructContainer& GetList() { return m_List; }
    int32_t NumInUse() const;

    int32_t m_NumVertices = 0; // of the decals hung on their models

private:
    std::unique_ptr<TWorldUtility::DecalSkinned[]> m_Pool;
    ListStructContainer m_List;
};

} // namespace Vesk
