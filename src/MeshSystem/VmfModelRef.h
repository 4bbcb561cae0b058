// Model references: the shared, read-only form of one model file. Its meshes (one record per
// node and level of detail), skins, collision sets, occluders and bounding boxes. Every placed
// instance shares one reference per resolved file name; references are counted and cached in 16
// buckets by the name hash, with a shortcut to the last model asked for.
//
// A Skin is one complete set of materials; a model carries one or more, chosen per instance.
#pragma once

#include "Core/BufString.h"
#include "Core/RefClass.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfOccluder.h"

#include <cstdint>

namespace Vesk
{

class AnimationTrack;
class VScript;
class VScriptBlock;
struct CollisionGeomMesh;

// Skin flags.
enum : uint32_t
{
    SKIN_FLAG_ACQUIRED = 0x1,
    SKIN_FLAG_LODS = 0x4,
    SKIN_FLAG_MATERIAL_10 = 0x8,
    SKIN_FLAG_BLENDED = 0x10,
    SKIN_FLAG_OPAQUE = 0x20,
    SKIN_FLAG_ALPHATEST_BLEND = 0x30,
    SKIN_FLAG_ALPHATESTED = 0x40,
    SKIN_FLAG_ENV_SAMPLES = 0x80,
    SKIN_FLAG_REFRACT = 0x100,
};

// The material flag that skin flag 8 and the context's transparent mask follow.
inline constexpr uint32_t MATERIAL_FLAG_TRANSPARENT_MESH = 0x10;

class Skin
{
public:
    Skin() = default;
    ~Skin();
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // Reads the "material" blocks of a "skin" block. Always succeeds.
    bool LoadSkin(const VScriptBlock* bl);
    void Acquire();
    void Release();
    // Binds each material's effect with its variant key (modes null: 0 for all).
    void SetSkinningModes(const uint8_t* modes);

    int32_t NumberOfMaterials() const { return m_NumMaterials; }
    Material* GetMaterial(int32_t i) const
    {
        return i >= 0 && i < m_NumMaterials ? &m_Materials[i] : nullptr;
    }
    uint32_t GetFlags() const { return m_Flags; }

    Material* m_Materials = nullptr;
    int32_t m_NumMaterials = 0;
    uint32_t m_Flags = 0;

private:
    void FreeMaterials();
};

class VmfModelRef : public RefClass
{
public:
    static constexpr int32_t MAX_COLLISION_SETS = 3;
    static constexpr int32_t kNumBuckets = 16;

    // Model flags.
    static constexpr uint32_t MODEL_FLAG_BUFFERS_BUILT = 0x2;
    static constexpr uint32_t MODEL_FLAG_KEPT = 0x4;
    // Load flags (the others go to the loader and the meshes' buffers).
    static constexpr uint32_t LOAD_NO_BUFFERS = 0x2;

    struct CollisionSet
    {
        CollisionGeomMesh* m_Meshes = nullptr;
        int32_t* m_MeshIndex = nullptr; // the model mesh each shape belongs to
        int32_t m_NumMeshes = 0;
    };

    VmfModelRef();
    ~VmfModelRef() override;

    // The shared model of a file, with one reference for the caller; null (warned) when it
    // cannot be read.
    static VmfModelRef* Load(const char* name, uint32_t flags);
    // The same from a file image in memory under a name (not cached when the name is null).
    static VmfModelRef* LoadFromMemory(const char* name, const uint8_t* data, size_t size, uint32_t flags);
    // The name hash's bucket.
    static int32_t HashName(const char* name);
    // Every cached model with the flag gains a reference (positive) or loses it (negative).
    static void KeepModels(int32_t direction);
    // Empties every bucket (process exit).
    static void ReleaseAll();
    static int32_t GetNumCached();

    int32_t FindMesh(const char* name) const;
    Skeleton* GetSkeleton(int32_t n) const;
    void CreateFaceMaterialIDs();
    void CreateCollisionSet(int32_t n);
    // The bounding box (minimum, maximum) at a time; hints: two key words or null.
    void GetBoundingBox(float time, float out[6], int32_t* hints) const;
    bool RebuildRenderBuffers();
    void PrepareSkins();
    void LoadScript(const VScript& script);
    void LinkMeshes();

    const char* GetName() const { return m_Name.Get(); }
    int32_t GetNumMeshes() const { return m_NumMeshes; }
    int32_t GetNumLODs() const { return m_NumLODs; }
    Mesh* GetMesh(int32_t lod, int32_t i) const { return &m_Meshes[lod * m_NumMeshes + i]; }
    Mesh* GetMeshes() const { return m_Meshes; }
    int32_t GetNumSkins() const { return m_NumSkins; }
    Skin* GetSkin(int32_t i) const { return i >= 0 && i < m_NumSkins ? &m_Skins[i] : nullptr; }
    uint32_t GetFlags() const { return m_Flags; }
    const CollisionSet& GetCollisionSet(int32_t n) const { return m_CollisionSets[n]; }
    int32_t GetNumCollisionSets() const { return m_NumCollisionSets; }
    int32_t GetNumOccluders() const { return m_NumOccluders; }
    const VmfOccluder* GetOccluder(int32_t i) const { return &m_Occluders[i]; }
    int32_t GetNumSurfaceMaterials() const { return m_NumSurfaceMaterials; }
    void* const* GetSurfaceMaterials() const { return m_SurfaceMaterials; }
    AnimationTrack* GetBBoxMinTrack() const { return m_BBoxMin; }
    int32_t GetBucket() const { return m_Bucket; }

    BufString<32, 0> m_Name;
    Mesh* m_Meshes = nullptr;
    int32_t m_NumMeshes = 0;
    Skin m_DefaultSkin;
    int32_t m_NumSkins = 0;
    Skin* m_Skins = nullptr;
    Skin* m_SkinsArray = nullptr;
    int32_t m_NumLODs = 0;
    uint32_t m_Flags = 0;
    float m_BBox[6] = {};
    AnimationTrack* m_BBoxMin = nullptr;
    AnimationTrack* m_BBoxMax = nullptr;
    int32_t m_SkinsPrepared = 0;
    int32_t m_NumSurfaceMaterials = 0;
    void** m_SurfaceMaterials = nullptr;
    CollisionSet m_CollisionSets[MAX_COLLISION_SETS];
    int32_t m_NumCollisionSets = 0;
    VmfOccluder* m_Occluders = nullptr;
    int32_t m_NumOccluders = 0;
    int32_t m_Bucket = -1;
    VmfModelRef* m_Next = nullptr;
    VmfModelRef* m_Prev = nullptr;

private:
    void Unlink();
    void Cache(const char* resolved);
    static VmfModelRef* FindCached(const char* resolved);
    static VmfModelRef* Finish(VmfModelRef* model, bool loaded, const char* resolved, uint32_t flags);
    void FreeCollisionSet(CollisionSet& set);

    friend class VmfLoader;
};

} // namespace Vesk
