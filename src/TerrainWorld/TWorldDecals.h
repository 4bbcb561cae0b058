// The world's decals: the pools of pieces and managers, the memory space of the pieces' buffers,
// the records of decals that survive a save, the normal filter that picks the triangles a decal
// covers, and the building of one piece per surface. TerrainWorld::CreateDecal (TWorldDecals.cpp)
// gathers the surfaces and drives this; everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MeshSystem/DecalManager.h"
#include "TerrainWorld/TWorldDecal.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "World/DecalClip.h"

namespace Vesk
{

class MSpace;
class PixelShader;
class VertexShader;
class TWorldDecals;

enum : uint32_t
{
    DECAL_FLAG_DIRECTION = 0x10000,   // the given direction is the reference normal from the start
    DECAL_FLAG_PLANE = 0x40000,       // triangles must satisfy normal . direction >= plane value
    DECAL_FLAG_ADAPT = 0x80000,       // the reference follows near-facing triangles
    DECAL_FLAG_PERSISTENT = 0x100000, // recorded for the world's save
    DECAL_FLAG_RESTORED = 0x200000,   // recreated from a save
    DECAL_FLAG_SMALL = 0x400000,      // no piece above 24 vertices or 72 indices
    DECAL_FLAG_REMOVABLE = 0x800000,  // may be freed to make room
    DECAL_FLAG_OWN_AREA = 0x1000000,  // only the brushes of the room holding the position
};

// The argument of CreateDecal through the world interface.
struct WorldDecalParams : DecalDesc
{
};

// One piece of a decal on one surface.
struct DecalStd : Decal
{
    uint32_t Flags = 0;
    float Lifetime = 0.0f;
    float CreationTime = 0.0f;
    int32_t Value = -1;
    TWorldDecals* Pool = nullptr;
    bool InUse = false;
    uint32_t Color = 0xFFFFFFFFu; // its alpha follows the fade when it is drawn

    bool HasExpired(float now) const { return (Flags & DECAL_FLAG_EXPIRES) != 0 && now >= CreationTime + Lifetime; }
};

// The decals of one surface, texture and placement ('DF').
struct TWorldDecalManager : DecalManager
{
    static constexpr uint32_t kUserId = ('D' << 8) | 'F';
    Texture* m_Texture = nullptr;
    const void* m_Placement = nullptr; // the mesh's world-matrix slot; null for the landscape
    bool m_InUse = false;
};

// A decal that must survive a save.
struct TWorldPersistentDecal
{
    Vector3 Position;
    Vector3 Direction;
    float PlaneValue;
    uint32_t Flags;
    float Lifetime;
    float Width;
    float Height;
    Texture* DecalTexture;
    float ExpiryTime;
};

// The reference normals of one call: the current one c and the first one f.
struct DecalReference
{
    Vector3 Current{0.0f, 0.0f, 0.0f};
    Vector3 First{0.0f, 0.0f, 0.0f};
    bool Has = false;

    // Starts a call: with DECAL_FLAG_DIRECTION both normals are the given direction.
    void Begin(const DecalDesc& desc);
    // Whether a triangle of normal n is kept; may move the reference (see TWorldDecals.cpp).
    bool Keep(const Vector3& n, const DecalDesc& desc);
};

class TWorldDecals
{
public:
    static constexpr int32_t kNumManagers = 256;
    static constexpr int32_t kNumPieces = 128;
    static constexpr uint32_t kBufferBytes = 0x18000;
    static constexpr int32_t MAX_DECAL_COLLISION_INFO = 16;
    static constexpr int32_t kMaxTriangles = 32;
    static constexpr int32_t kMaxVertices = 128;
    static constexpr int32_t kMaxIndices = 768;
    static constexpr int32_t kSmallVertices = 24;
    static constexpr int32_t kSmallIndices = 72;
    static constexpr int32_t kMaxPersistent = 96;
    static constexpr int32_t kPersistentCountdown = 64;

    TWorldDecals();
    ~TWorldDecals();
    TWorldDecals(const TWorldDecals&) = delete;
    TWorldDecals& operator=(const TWorldDecals&) = delete;

    // Cuts the landscape leaves to the surface limit first; the objects get what is left.
    static void LimitSurfaces(int32_t& numLand, int32_t& numObjects);

    // A piece from the pool; when it is empty, FreeOldDecals(16, 1) once and again; else null.
    DecalStd* AllocDecal(float now);
    // One walk of the pool from the cursor: expired pieces are freed, and when forced, removable
    // ones. Stops after `forced` forced frees, or after `count` expiry frees unless count is -1.
    void FreeOldDecals(int32_t count, int32_t forced, float now);
    // Releases the piece's buffers, takes it from its manager (freeing an empty manager) and
    // returns it to the pool.
    void FreePiece(DecalStd* piece);
    // A manager from the pool; when it is empty, every expired piece is freed, twice at most.
    TWorldDecalManager* TakeManager(float now);
    // Whether the manager is one of this pool's, taken and not given back.
    bool IsLiveManager(const DecalManager* manager) const
    {
        const TWorldDecalManager* first = m_Managers.get();
        for (int32_t i = 0; first != nullptr && i < kNumManagers; ++i)
            if (manager == &first[i])
                return first[i].m_InUse;
        return false;
    }

    // Records a persistent decal (a countdown below 0 first drops the expired records); the
    // 97th and later are not recorded.
    void RecordPersistent(const DecalDesc& desc, float now);
    void ExpirePersistentDecals(float now);
    int32_t GetNumPersistent() const { return m_NumPersistent; }
    const TWorldPersistentDecal& GetPersistent(int32_t i) const { return m_Persistent[i]; }

    // Every persistent record goes (a load recreates them from the save).
    void ClearPersistent()
    {
        m_NumPersistent = 0;
        m_PersistentCountdown = kPersistentCountdown;
    }
    // The textures of decals recreated from a save, found by name without regard to case; each
    // keeps one reference until the decals go.
    Texture* FindDecalTexture(const char* name) const;
    void AddDecalTexture(Texture* texture);
    int32_t GetNumDecalTextures() const { return int32_t(m_DecalTextures.size()); }

    // The piece of one surface: polygons clipped by DecalClip are added as triangle fans until
    // 128 vertices or 768 indices would be passed (false: the surface is full).
    void BeginPiece() { m_NumVertices = m_NumIndices = 0; }
    bool AddPolygon(const DecalClip::Vertex* polygon, int32_t count);
    int32_t GetPieceVertices() const { return m_NumVertices; }
    // Puts the piece into the surface's manager for (texture, placement): 1 made, 0 none made
    // (empty, too large for DECAL_FLAG_SMALL, or no buffer space), -1 when a pool ran dry (the
    // call ends).
    int32_t MakePiece(DecalManagerList& list, const void* placement, const DecalDesc& desc, float now);

    // The decals on skinned models (made on first use), and what drawing them needs: the two
    // projection shaders and the shared skin palette.
    TWorldSkinnedDecals& Skinned();
    PixelShader* m_SkinnedPixelShader = nullptr;
    VertexShader* m_SkinnedVertexShader = nullptr;
    float* m_SkinPalette = nullptr;

    int32_t NumPiecesInUse() const;
    int32_t NumManagersInUse() const;
    MSpace* GetBuffers() const { return m_Buffers.get(); }

private:
    static void OnDecalRemoved(Decal* decal, void* user);
    static void OnManagerFreed(DecalManager* manager, void* user);

    std::unique_ptr<TWorldDecalManager[]> m_Managers;
    std::unique_ptr<DecalStd[]> m_Pieces;
    std::unique_ptr<MSpace> m_Buffers;
    int32_t m_Cursor = 0;
    TWorldPersistentDecal m_Persistent[kMaxPersistent] = {};
    int32_t m_NumPersistent = 0;
    int32_t m_PersistentCountdown = kPersistentCountdown;
    DecalClip::Vertex m_Vertices[kMaxVertices] = {};
    uint16_t m_Indices[kMaxIndices] = {};
    int32_t m_NumVertices = 0;
    int32_t m_NumIndices = 0;
    std::vector<Texture*> m_DecalTextures;
    std::unique_ptr<TWorldSkinnedDecals> m_Skinned;
};

} // namespace Vesk
