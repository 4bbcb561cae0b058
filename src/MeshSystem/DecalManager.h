// Decal bookkeeping. A decal is a small mesh cut out of the surface it hit; a DecalManager holds
// the decals that share one surface and material, with running 16-bit totals of their vertices
// and faces so that the owner draws them in one call with 16-bit indices. Every object that can
// carry decals (a model instance, a landscape leaf) owns a DecalManagerList of its managers.
// Managers and decals come from their creator (usually its pools) and go back to it through the
// two callbacks.
//
// A decal keeps room for 23 vertices and 23 triangles inside itself; larger decals take blocks
// from a memory space. Each block starts with a 16-byte header whose first word is the space it
// came from, so blocks stay 16-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk
{

class DecalManager;
class DecalManagerList;
class MSpace;

struct Decal
{
    static constexpr int32_t kInlineVertices = 24;
    static constexpr int32_t kInlineIndices = 72;
    static constexpr uint32_t kVertexSize = 20;
    static constexpr uint32_t kBlockHeader = 16;

    Decal() = default;
    Decal(const Decal&) = delete;
    Decal& operator=(const Decal&) = delete;

    // Points the decal at storage for v vertices and t triangles: inline below 24 of either,
    // else its blocks, grown from space when they are too small. False when a block cannot be
    // had (its capacity then 0).
    bool EnsureGeometry(int32_t v, int32_t t, MSpace* space);
    // Gives both blocks back to their spaces.
    void FreeGeometry();

    Decal* Next = nullptr;
    Decal* Prev = nullptr;
    int32_t NumFaces = 0;
    int32_t NumVertices = 0;
    DecalManager* Manager = nullptr;
    void* WorldData[4] = {}; // the terrain world's own fields
    void* VertexPtr = nullptr;
    uint16_t* IndexPtr = nullptr;
    alignas(16) uint8_t InlineVertices[kInlineVertices * kVertexSize] = {};
    uint16_t InlineIndices[kInlineIndices] = {};
    uint8_t* VertexBlock = nullptr;
    uint16_t VertexCapacity = 0;
    uint8_t* IndexBlock = nullptr;
    uint16_t IndexCapacity = 0;
};

class DecalManager
{
public:
    using DecalRemovedCallback = void (*)(Decal* decal, void* user);
    using FreeCallback = void (*)(DecalManager* manager, void* user);

    DecalManager() = default;
    virtual ~DecalManager() = default;
    DecalManager(const DecalManager&) = delete;
    DecalManager& operator=(const DecalManager&) = delete;

    // The initial state: every field cleared but the user pointer.
    void Reset();

    // Appends the decal. Refused (false, warned, nothing changed) when the decal is already in a
    // manager or linked, or when a total would reach 0xFFFF.
    bool AddDecal(Decal* decal);
    // Unlinks the decal, then tells the decal-removed callback. False when it is not this
    // manager's.
    bool RemoveDecal(Decal* decal);
    // Unlinks every decal, gives its blocks back and tells the callback of each.
    void DeleteDecals();
    // Deletes the decals, leaves the list, then frees the manager (callback or delete).
    void DeleteThis();

    uint32_t m_OwnerWord = 0;
    Decal* m_StartDecal = nullptr;
    Decal* m_EndDecal = nullptr;
    void* m_Owner = nullptr;
    DecalManager* m_Next = nullptr;
    DecalManager* m_Prev = nullptr;
    DecalManagerList* m_ManagerList = nullptr;
    DecalRemovedCallback m_OnDecalRemoved = nullptr;
    FreeCallback m_OnFree = nullptr;
    void* m_User = nullptr;
    uint16_t m_NumVertices = 0;
    uint16_t m_NumFaces = 0;
    uint16_t m_Totals[2] = {}; // the owner's own 16-bit totals
};

class DecalManagerList
{
public:
    DecalManagerList() = default;
    DecalManagerList(const DecalManagerList&) = delete;
    DecalManagerList& operator=(const DecalManagerList&) = delete;

    // Appends the manager; false (warned) when it is null or already in a list.
    bool AddManager(DecalManager* manager);
    // False when the manager is not in this list.
    bool RemoveManager(DecalManager* manager);
    // Unlinks every manager, deletes its decals and frees it; the list ends empty.
    void DeleteAll();

    DecalManager* GetFirst() const { return m_StartMgr; }

    DecalManager* m_StartMgr = nullptr;
    DecalManager* m_EndMgr = nullptr;
};

} // namespace Vesk
