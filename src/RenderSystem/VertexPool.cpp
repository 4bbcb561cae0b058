/*
 * Hands out parts of one device vertex buffer as bubbles and maps them for the caller. A static
 * pool fixes a bubble's byte range in NewBubble, while a dynamic pool leaves it open until a lock
 * picks a place in the ring. The usual path is NewBubble, LockBubble, UnlockBubble and, once no
 * references remain, ReleaseBubble. The device buffer must exist first, which RestoreDeviceObjects
 * sees to.
 */
#include "Core/AssertText.h"
#include "RenderSystem/VertexPool.h"

namespace Vesk
{

void VertexBubble::SetVertices(uint32_t vertexSize, uint32_t numVerts)
{
    VESK_ASSERT(m_Pool);
    // Multiplied in 64 bits: 65536 bytes times 65536 vertices would wrap to 0 in 32 bits and pass.
    if (m_Pool != nullptr)
        VESK_ASSERT_TEXT(uint64_t(vertexSize) * numVerts <= m_Pool->GetSize(),
                         "(vertexSize*numVerts)<=m_Pool->GetSize()");
    m_VertexSize = vertexSize;
    m_NumVerts = numVerts;
}

VertexPool::~VertexPool()
{
    ReleaseDeviceObjects();
    DestroyBubbles("Vertex");
}

VertexBubble* VertexPool::NewBubble(uint32_t vertexSize, uint32_t numVerts)
{
    if (m_lpVertexBuffer == nullptr || vertexSize == 0)
        return nullptr;
    if (m_rType == RESOURCE_TYPE_STATIC)
    {
        uint32_t realStart = 0;
        VertexBubble* b = PoolAllocator::TakeBestFit<VertexBubble>(this, m_FreeBubbles, m_FullBubbles,
                                                                   vertexSize, numVerts, realStart);
        if (b == nullptr)
            return nullptr;
        VESK_ASSERT(realStart >= b->m_nStart);
        b->m_RealStart = realStart;
        b->m_FirstVertex = realStart / vertexSize;
        // The capacity comes from the bytes behind the aligned start. A bubble at 100 with 100
        // bytes and 32-byte vertices starts its data at 128 and holds (200 - 128) / 32 = 2
        // vertices.
        b->m_NumVerts = (b->m_nStart + b->m_nSize - realStart) / vertexSize;
        b->m_VertexSize = vertexSize;
        return b;
    }
    if (uint64_t(vertexSize) * numVerts > m_Size)
        return nullptr;
    // A dynamic bubble reserves no range here: it nominally spans the whole pool, and its real
    // start is set by the lock.
    VertexBubble* b = NewHandle();
    b->m_nSize = m_Size;
    b->m_VertexSize = vertexSize;
    b->m_NumVerts = numVerts;
    return b;
}

void VertexPool::ReleaseBubble(VertexBubble* vb)
{
    VESK_ASSERT(vb != NULL);
    VESK_ASSERT(vb->m_bLocked == false);
    VESK_ASSERT(vb->GetVertexPool() == this);
    VESK_ASSERT(vb->m_nRefCount == 0);
    GiveBackBubble(vb);
}

void* VertexPool::LockBubble(VertexBubble* bubble, bool readOnly)
{
    VESK_ASSERT(bubble);
    VESK_ASSERT(bubble->GetVertexPool() == this);
    VESK_ASSERT(m_lpVertexBuffer != NULL);
    VESK_ASSERT(bubble->m_bLocked == false);
    const uint32_t dataSize = bubble->m_VertexSize * bubble->m_NumVerts;
    PoolAllocator::RingLock lock{bubble->m_RealStart, D3DLOCK_NOSYSLOCK | (readOnly ? D3DLOCK_READONLY : 0)};
    if (m_rType != RESOURCE_TYPE_STATIC)
    {
        lock = PoolAllocator::PlaceInRing(m_Ring, m_Size, bubble->m_VertexSize, dataSize, readOnly);
        // The place may move with each lock, so a first vertex read before the lock can be stale.
        bubble->m_RealStart = lock.offset;
        bubble->m_FirstVertex = bubble->m_VertexSize != 0 ? lock.offset / bubble->m_VertexSize : 0;
    }
    void* data =
        PoolAllocator::LockRange(m_lpVertexBuffer, lock.offset, dataSize, lock.flags, m_Size, "vertex");
    // A failed lock leaves the bubble unlocked: its caller does not unlock it.
    bubble->m_bLocked = data != nullptr;
    return data;
}

HRESULT VertexPool::UnlockBubble(VertexBubble* bubble)
{
    VESK_ASSERT(bubble);
    VESK_ASSERT(bubble->GetVertexPool() == this);
    VESK_ASSERT(bubble->m_bLocked != false);
    bubble->m_bLocked = false;
    return m_lpVertexBuffer != nullptr ? m_lpVertexBuffer->Unlock() : D3D_OK;
}

// Bubbles and their ranges stay, so RestoreDeviceObjects can put a buffer of the same size under
// them.
uint32_t VertexPool::ReleaseDeviceObjects()
{
    if (m_lpVertexBuffer != nullptr)
        m_lpVertexBuffer->Release();
    m_lpVertexBuffer = nullptr;
    return 1;
}

bool VertexPool::RestoreDeviceObjects(IDirect3DDevice9* device)
{
    m_Ring.m_WritePosition = 0;
    // Direct3D 9 does not allow dynamic usage in the managed pool, hence the default pool for the
    // ring.
    const bool dynamic = m_rType != RESOURCE_TYPE_STATIC;
    return PoolAllocator::RecreateBuffer(
        m_lpVertexBuffer, device, m_Size, m_Size, "Failed to create vertex buffer, code(0x%X), size(%d)",
        [&](IDirect3DDevice9* d, IDirect3DVertexBuffer9** out)
        {
            return d->CreateVertexBuffer(m_Size,
                                         dynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY,
                                         0, dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, out, nullptr);
        });
}

} // namespace Vesk
