/*
 * Provides storage for decal geometry and keeps decals in doubly linked lists: a manager chains
 * decals, and a DecalManagerList chains managers. EnsureGeometry must come before a decal's arrays
 * are filled, and its counts must be set before AddDecal adds them to the manager's totals. The
 * back pointers Manager and m_ManagerList record membership and are checked before any link is
 * touched. Decals are never deleted here, only handed to the removed callback, while a manager
 * goes to its free callback or is deleted.
 */
#include "MeshSystem/DecalManager.h"

#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/Memory.h"

#include <cstring>

namespace Vesk
{

namespace
{

// A block of bytes behind the header that names its space.
uint8_t* TakeBlock(MSpace* space, size_t bytes)
{
    if (space == nullptr)
        return nullptr;
    auto* block = static_cast<uint8_t*>(space->Alloc(uint32_t(bytes + Decal::kBlockHeader)));
    if (block == nullptr)
        return nullptr;
    // The space is remembered in the block itself, so GiveBack needs no argument for it and one
    // decal may hold blocks from different spaces.
    std::memcpy(block, &space, sizeof(space));
    return block;
}

void GiveBack(uint8_t*& block)
{
    if (block == nullptr)
        return;
    MSpace* space = nullptr;
    std::memcpy(&space, block, sizeof(space));
    if (space != nullptr)
        space->Free(block);
    block = nullptr;
}

// Grows one block to hold count elements of size bytes; false when it cannot be had.
bool Grow(uint8_t*& block, uint16_t& capacity, int32_t count, size_t size, MSpace* space)
{
    if (count > capacity)
    {
        // The old contents are not copied, so the array must be filled again after growth.
        // Capacity drops to 0 at once so that a failure below leaves no claim on the block just
        // given back.
        GiveBack(block);
        capacity = 0;
        if (count > 0xFFFF)
            return false; // a capacity the 16-bit field cannot hold
        block = TakeBlock(space, size_t(count) * size);
        if (block == nullptr)
            return false;
        capacity = uint16_t(count);
    }
    return block != nullptr;
}

} // namespace

// --- Decal ---

bool Decal::EnsureGeometry(int32_t v, int32_t t, MSpace* space)
{
    // Going back to inline storage keeps any block for later use. With 30 vertices a block of 30 *
    // 20 + 16 = 616 bytes is taken, and a later call with 25 reuses it.
    if (v < kInlineVertices)
        VertexPtr = InlineVertices;
    else
    {
        if (!Grow(VertexBlock, VertexCapacity, v, kVertexSize, space))
            return false;
        VertexPtr = VertexBlock + kBlockHeader;
    }
    if (t < kInlineVertices)
        IndexPtr = InlineIndices;
    else
    {
        // This capacity counts indices, not triangles: 21845 triangles need 65535 and still fit
        // the 16-bit field, while 21846 are refused.
        if (!Grow(IndexBlock, IndexCapacity, 3 * t, 2, space))
            return false;
        IndexPtr = reinterpret_cast<uint16_t*>(IndexBlock + kBlockHeader);
    }
    return true;
}

void Decal::FreeGeometry()
{
    GiveBack(VertexBlock);
    GiveBack(IndexBlock);
    VertexCapacity = IndexCapacity = 0;
    // Inline pointers stay valid because that storage is part of the decal; only a pointer into a
    // returned block is cleared.
    if (VertexPtr != InlineVertices)
        VertexPtr = nullptr;
    if (IndexPtr != InlineIndices)
        IndexPtr = nullptr;
}

// --- DecalManager ---

void DecalManager::Reset()
{
    // Forgets the lists without unlinking or freeing anything, so the manager must already be
    // empty and out of its list.
    void* user = m_User;
    m_OwnerWord = 0;
    m_StartDecal = m_EndDecal = nullptr;
    m_Owner = nullptr;
    m_Next = m_Prev = nullptr;
    m_ManagerList = nullptr;
    m_OnDecalRemoved = nullptr;
    m_OnFree = nullptr;
    m_NumVertices = m_NumFaces = 0;
    m_Totals[0] = m_Totals[1] = 0;
    m_User = user;
}

bool DecalManager::AddDecal(Decal* decal)
{
    // A lone decal in a manager has no neighbours, so the links alone would not show that it is
    // taken; Manager does.
    if (decal == nullptr || decal->Manager != nullptr || decal->Next != nullptr || decal->Prev != nullptr)
    {
        LogPrintf("WARNING: DecalManager::AddDecal() - the decal is already in a manager");
        return false;
    }
    // Totals stay below 0xFFFF so that the owner's 16-bit indices can address every vertex.
    if (decal->NumVertices < 0 || decal->NumFaces < 0 || int32_t(m_NumVertices) + decal->NumVertices >= 0xFFFF ||
        int32_t(m_NumFaces) + decal->NumFaces >= 0xFFFF)
    {
        LogPrintf("WARNING: DecalManager::AddDecal() - decal of %d vertices and %d faces does not fit (%d, %d)",
                  decal->NumVertices, decal->NumFaces, m_NumVertices, m_NumFaces);
        return false;
    }
    decal->Prev = m_EndDecal;
    if (m_EndDecal != nullptr)
        m_EndDecal->Next = decal;
    else
        m_StartDecal = decal;
    m_EndDecal = decal;
    decal->Manager = this;
    // The cast loses nothing after the check above: from 65000, a decal of 534 vertices gives
    // 65534, while 535 would be refused.
    m_NumVertices = uint16_t(m_NumVertices + decal->NumVertices);
    m_NumFaces = uint16_t(m_NumFaces + decal->NumFaces);
    return true;
}

bool DecalManager::RemoveDecal(Decal* decal)
{
    if (decal == nullptr || decal->Manager != this)
    {
        LogPrintf("WARNING: DecalManager::RemoveDecal() - the decal is not in this manager");
        return false;
    }
    if (decal->Prev != nullptr)
        decal->Prev->Next = decal->Next;
    else
        m_StartDecal = decal->Next;
    if (decal->Next != nullptr)
        decal->Next->Prev = decal->Prev;
    else
        m_EndDecal = decal->Prev;
    decal->Next = decal->Prev = nullptr;
    decal->Manager = nullptr;
    // Subtracts the counts the decal has now, so they must not change while it is in a manager.
    m_NumVertices = uint16_t(m_NumVertices - decal->NumVertices);
    m_NumFaces = uint16_t(m_NumFaces - decal->NumFaces);
    // Called last, when the decal is fully unlinked, so the callback may recycle it. Its blocks
    // are not given back here, unlike in DeleteDecals.
    if (m_OnDecalRemoved != nullptr)
        m_OnDecalRemoved(decal, m_User);
    return true;
}

void DecalManager::DeleteDecals()
{
    Decal* decal = m_StartDecal;
    m_StartDecal = m_EndDecal = nullptr;
    while (decal != nullptr)
    {
        Decal* next = decal->Next;
        decal->Next = decal->Prev = nullptr;
        decal->Manager = nullptr;
        decal->FreeGeometry();
        if (m_OnDecalRemoved != nullptr)
            m_OnDecalRemoved(decal, m_User);
        decal = next;
    }
    // Cleared only after the loop, so the callback still sees the old totals and must not add
    // decals to this manager, whose counts would be wiped here.
    m_NumVertices = m_NumFaces = 0;
}

void DecalManager::DeleteThis()
{
    // The decals need this manager's callback, and the list must drop its pointers before the
    // memory goes. The object may be gone on return, so callers must not touch it.
    if (m_StartDecal != nullptr)
        DeleteDecals();
    if (m_ManagerList != nullptr)
        m_ManagerList->RemoveManager(this);
    if (m_OnFree != nullptr)
        m_OnFree(this, m_User);
    else
        VESK_DELETE("DecalManager::DeleteThis", this);
}

// --- DecalManagerList ---

bool DecalManagerList::AddManager(DecalManager* manager)
{
    if (manager == nullptr || manager->m_Next != nullptr || manager->m_Prev != nullptr ||
        manager->m_ManagerList != nullptr)
    {
        LogPrintf("WARNING: DecalManagerList::AddManager() - no manager, or one already in a list");
        return false;
    }
    manager->m_Prev = m_EndMgr;
    if (m_EndMgr != nullptr)
        m_EndMgr->m_Next = manager;
    else
        m_StartMgr = manager;
    m_EndMgr = manager;
    manager->m_ManagerList = this;
    return true;
}

bool DecalManagerList::RemoveManager(DecalManager* manager)
{
    if (manager == nullptr || manager->m_ManagerList != this)
    {
        LogPrintf("WARNING: DecalManagerList::RemoveManager() - the manager is not in this list");
        return false;
    }
    if (manager->m_Prev != nullptr)
        manager->m_Prev->m_Next = manager->m_Next;
    else
        m_StartMgr = manager->m_Next;
    if (manager->m_Next != nullptr)
        manager->m_Next->m_Prev = manager->m_Prev;
    else
        m_EndMgr = manager->m_Prev;
    manager->m_Next = manager->m_Prev = nullptr;
    manager->m_ManagerList = nullptr;
    return true;
}

void DecalManagerList::DeleteAll()
{
    DecalManager* manager = m_StartMgr;
    m_StartMgr = m_EndMgr = nullptr;
    while (manager != nullptr)
    {
        // Read before the manager is freed, as its links cannot be followed afterwards.
        DecalManager* next = manager->m_Next;
        manager->m_Next = manager->m_Prev = nullptr;
        manager->m_ManagerList = nullptr;
        // The manager's destructor does not delete decals, so they must go first.
        if (manager->m_StartDecal != nullptr)
            manager->DeleteDecals();
        if (manager->m_OnFree != nullptr)
            manager->m_OnFree(manager, manager->m_User);
        else
            VESK_DELETE("DecalManagerList::DeleteAll", manager);
        manager = next;
    }
}

} // namespace Vesk
