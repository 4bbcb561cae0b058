/*
 * Hands out ranges of one 16-bit index buffer and maps them for access by the CPU. A static pool
 * fixes a range's position when NewBubble cuts it from the free list, while a dynamic pool gives
 * out a bare handle and takes a position from the shared ring state at each lock. A dynamic
 * bubble's start is therefore read after locking, and a successful lock is paired with an unlock
 * before the bubble is released.
 */
#include "Core/AssertText.h"
#include "RenderSystem/IndexPool.h"

namespace Vesk
{

void IndexBubble::SetBubbleSize(uint32_t nSize)
{
    VESK_ASSERT(m_Pool);
    if (m_Pool != nullptr)
        VESK_ASSERT_TEXT(nSize <= m_Pool->GetSize(), "nSize<=m_Pool->GetSize()");
    m_nSize = nSize;
}

IndexPool::~IndexPool()
{
    ReleaseDeviceObjects();
    DestroyBubbles("Index");
}

IndexBubble* IndexPool::NewBubble(uint32_t count)
{
    if (m_lpIndexBuffer == nullptr)
        return nullptr;
    if (m_rType == RESOURCE_TYPE_STATIC)
    {
        // With a stride of 1 the real start equals the bubble's own start, so this output is not
        // needed.
        uint32_t start = 0;
        return PoolAllocator::TakeBestFit<IndexBubble>(this, m_FreeBubbles, m_FullBubbles, 1, count, start);
    }
    if (count > m_Size)
        return nullptr;
    IndexBubble* bubble = NewHandle();
    bubble->m_nSize = count;
    return bubble;
}

void IndexPool::ReleaseBubble(IndexBubble* ib)
{
    VESK_ASSERT(ib != NULL);
    VESK_ASSERT(ib->m_bLocked == false);
    VESK_ASSERT(ib->GetIndexPool() == this);
    VESK_ASSERT(ib->m_nRefCount == 0);
    GiveBackBubble(ib);
}

uint16_t* IndexPool::LockBubble(IndexBubble* bubble, bool readOnly)
{
    VESK_ASSERT(bubble);
    VESK_ASSERT(bubble->GetIndexPool() == this);
    VESK_ASSERT(m_lpIndexBuffer != NULL);
    VESK_ASSERT(bubble->m_bLocked == false);
    const uint32_t dataSize = bubble->m_nSize * 2;
    // Device offsets are in bytes and bubbles count 2-byte indices: a start of 300 locks at byte
    // 600.
    PoolAllocator::RingLock lock{bubble->m_nStart * 2, D3DLOCK_NOSYSLOCK | (readOnly ? D3DLOCK_READONLY : 0)};
    if (m_rType != RESOURCE_TYPE_STATIC)
    {
        // The new position replaces the old one, so draws must use the start of the latest lock.
        lock = PoolAllocator::PlaceInRing(m_Ring, m_Size * 2, 2, dataSize, readOnly);
        bubble->m_nStart = lock.offset / 2;
    }
    void* data =
        PoolAllocator::LockRange(m_lpIndexBuffer, lock.offset, dataSize, lock.flags, m_Size * 2, "index");
    // A failed lock leaves the bubble unlocked: its caller does not unlock it.
    bubble->m_bLocked = data != nullptr;
    return static_cast<uint16_t*>(data);
}

void IndexPool::UnlockBubble(IndexBubble* bubble)
{
    VESK_ASSERT(bubble);
    VESK_ASSERT(bubble->GetIndexPool() == this);
    VESK_ASSERT(bubble->m_bLocked != false);
    bubble->m_bLocked = false;
    if (m_lpIndexBuffer != nullptr)
        m_lpIndexBuffer->Unlock();
}

uint32_t IndexPool::ReleaseDeviceObjects()
{
    if (m_lpIndexBuffer != nullptr)
        m_lpIndexBuffer->Release();
    m_lpIndexBuffer = nullptr;
    return 1;
}

bool IndexPool::RestoreDeviceObjects(IDirect3DDevice9* device)
{
    // A new buffer holds no data, so the ring starts again at its front.
    m_Ring.m_WritePosition = 0;
    const bool dynamic = m_rType != RESOURCE_TYPE_STATIC;
    return PoolAllocator::RecreateBuffer(
        m_lpIndexBuffer, device, m_Size * 2, m_Size, "Failed to create index buffer, code(0x%X), size(%d)",
        [&](IDirect3DDevice9* d, IDirect3DIndexBuffer9** out)
        {
            // Direct3D 9 allows dynamic usage only outside the managed pool, so usage and pool are
            // chosen together.
            return d->CreateIndexBuffer(
                m_Size * 2, dynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY,
                D3DFMT_INDEX16, dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, out, nullptr);
        });
}

} // namespace Vesk
