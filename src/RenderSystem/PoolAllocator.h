// The allocation scheme shared by the index and vertex pools: a large device buffer cut into
// bubbles. A static pool keeps its free space in a list sorted by position, allocates by best
// fit and merges a returned bubble with its free neighbours; a dynamic pool is a ring written
// front to back with no-overwrite locks and discarded when it is full or a frame starts.
//
// Starts and sizes are in the pool's units: indices for an index pool, bytes for a vertex pool.
// The stride is the unit count of one element (1 for indices, the vertex size for vertices);
// bubbles start on a whole element.
#pragma once

#include "Core/ListClass.h"
#include "Core/Log.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RestorableResource.h"

#include <cstdint>

namespace Vesk
{

enum PoolResourceType : uint32_t
{
    RESOURCE_TYPE_STATIC = 0,
    RESOURCE_TYPE_DYNAMIC = 1,
};

// A range of a pool's buffer. The reference count holds the references beyond the first.
struct PoolBubble : public ListClass
{
    uint32_t m_nStart = 0;
    uint32_t m_nSize = 0;
    bool m_bLocked = false;
    int32_t m_nRefCount = 0;
};

// The write state of a dynamic ring. The generation changes exactly once each time the ring is
// discarded, so data written while it was G may be drawn again while it is still G.
struct PoolRing
{
    uint32_t m_WritePosition = 0; // bytes
    bool m_bDiscard = true;       // the next lock discards
    uint32_t m_DiscardGeneration = 0;

    // A frame starts (or the buffer was made anew): the next lock discards, and that discard is
    // already counted.
    void StartNewGeneration()
    {
        ++m_DiscardGeneration;
        m_bDiscard = true;
    }
};

namespace PoolAllocator
{

// Leftovers below this many elements are handed out with the bubble instead of split off.
inline constexpr uint32_t kMinSplitElements = 16;
// Best fit takes only remainders below this bound.
inline constexpr int64_t kSearchBound = 100000000;

inline uint32_t RoundUp(uint32_t value, uint32_t stride)
{
    return stride > 1 ? uint32_t((uint64_t(value) + stride - 1) / stride * stride) : value;
}

// Takes count elements of stride units from the best-fitting free bubble: the smallest
// remainder not below 0 wins, the first of equal ones. The result is on the full list; its real
// start (its first whole element) is returned through realStart. Null when nothing fits.
template <class Bubble, class Pool>
Bubble* TakeBestFit(Pool* pool, ListClassContainer& freeList, ListClassContainer& fullList, uint32_t stride,
                    uint32_t count, uint32_t& realStart)
{
    const uint64_t data = uint64_t(stride) * count;
    Bubble* best = nullptr;
    int64_t bestRemainder = kSearchBound;
    uint32_t bestStart = 0;
    for (ListClass* node = freeList.m_Head; node != nullptr; node = node->m_Next)
    {
        Bubble* b = static_cast<Bubble*>(node);
        const uint32_t rs = RoundUp(b->m_nStart, stride);
        const int64_t remainder = int64_t(b->m_nStart) + int64_t(b->m_nSize) - int64_t(rs) - int64_t(data);
        if (remainder >= 0 && remainder < bestRemainder)
        {
            best = b;
            bestRemainder = remainder;
            bestStart = rs;
        }
    }
    if (best == nullptr)
        return nullptr;
    realStart = bestStart;
    if (bestRemainder < int64_t(kMinSplitElements) * stride)
    {
        freeList.Remove(best);
        fullList.AddTail(best);
        return best;
    }
    // The front of the free bubble, rounding gap included, becomes the new bubble.
    auto* taken = new Bubble(pool);
    taken->m_nStart = best->m_nStart;
    taken->m_nSize = uint32_t(data) + (bestStart - best->m_nStart);
    best->m_nStart += taken->m_nSize;
    best->m_nSize -= taken->m_nSize;
    fullList.AddTail(taken);
    return taken;
}

// Moves an allocated bubble to the free list, sorted by start, and merges it with a free
// neighbour it touches on either side.
template <class Bubble>
void GiveBack(ListClassContainer& freeList, ListClassContainer& fullList, Bubble* bubble)
{
    fullList.Remove(bubble);
    Bubble* next = nullptr;
    for (ListClass* node = freeList.m_Head; node != nullptr; node = node->m_Next)
        if (static_cast<Bubble*>(node)->m_nStart > bubble->m_nStart)
        {
            next = static_cast<Bubble*>(node);
            break;
        }
    if (next != nullptr)
        freeList.InsertBefore(next, bubble);
    else
        freeList.AddTail(bubble);
    if (auto* prev = static_cast<Bubble*>(bubble->m_Prev);
        prev != nullptr && prev->m_nStart + prev->m_nSize == bubble->m_nStart)
    {
        bubble->m_nStart = prev->m_nStart;
        bubble->m_nSize += prev->m_nSize;
        freeList.Remove(prev);
        delete prev;
    }
    if (next != nullptr && bubble->m_nStart + bubble->m_nSize == next->m_nStart)
    {
        bubble->m_nSize += next->m_nSize;
        freeList.Remove(next);
        delete next;
    }
}

// Where the next lock of a dynamic ring goes: after the last one, rounded up to a whole element
// of strideBytes, or at 0 with a discard when it does not fit or a discard is pending.
struct RingLock
{
    uint32_t offset;
    uint32_t flags;
};

inline RingLock PlaceInRing(PoolRing& ring, uint32_t poolBytes, uint32_t strideBytes, uint32_t dataBytes,
                            bool readOnly)
{
    RingLock lock{RoundUp(ring.m_WritePosition, strideBytes), D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK};
    const uint64_t end = uint64_t(lock.offset) + dataBytes;
    if (end > poolBytes || ring.m_bDiscard)
    {
        if (!ring.m_bDiscard)
            ++ring.m_DiscardGeneration;
        ring.m_bDiscard = false;
        ring.m_WritePosition = dataBytes;
        lock = {0, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK};
    }
    else
        ring.m_WritePosition = uint32_t(end);
    if (readOnly)
        lock.flags = (lock.flags & ~D3DLOCK_NOOVERWRITE) | D3DLOCK_READONLY;
    return lock;
}

// Locks a byte range of a pool's buffer; a failure is logged and gives null.
template <class Buffer>
void* LockRange(Buffer* buffer, uint32_t offset, uint32_t bytes, uint32_t flags, uint32_t bufferBytes,
                const char* kind)
{
    void* data = nullptr;
    const HRESULT hr = buffer->Lock(offset, bytes, &data, flags);
    if (FAILED(hr) || data == nullptr)
    {
        LogPrintf("Failed to lock %s buffer, code(0x%X),offset(%d),buffersize(%d),datasize(%d)", kind,
                  uint32_t(hr), int32_t(offset), int32_t(bufferBytes), int32_t(bytes));
        return nullptr;
    }
    return data;
}

// Releases a device buffer and creates it anew with create(device, &buffer); one eviction of
// managed resources and one more try answer an out-of-video-memory result. A failure is logged
// with failureFormat, given the result code and sizeForLog.
template <class Buffer, class Create>
bool RecreateBuffer(Buffer*& buffer, IDirect3DDevice9* device, uint32_t bytes, uint32_t sizeForLog,
                    const char* failureFormat, Create create)
{
    if (buffer != nullptr)
    {
        buffer->Release();
        buffer = nullptr;
    }
    if (bytes == 0)
        return true;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (device != nullptr)
    {
        hr = create(device, &buffer);
        if (hr == D3DERR_OUTOFVIDEOMEMORY)
        {
            device->EvictManagedResources();
            hr = create(device, &buffer);
        }
    }
    if (FAILED(hr) || buffer == nullptr)
    {
        LogPrintf(failureFormat, uint32_t(hr), int32_t(sizeForLog));
        buffer = nullptr;
        return false;
    }
    return true;
}

// Unlinks every bubble of a list. Free bubbles are deleted; bubbles still held by their users are
// detached from the pool (their last release then frees only the bubble) and counted.
template <class Bubble> uint32_t DetachBubbles(ListClassContainer& list, bool held)
{
    uint32_t count = 0;
    while (list.m_Head != nullptr)
    {
        auto* b = static_cast<Bubble*>(list.m_Head);
        list.Remove(b);
        if (held)
        {
            b->m_Pool = nullptr;
            b->m_bLocked = false;
            ++count;
        }
        else
            delete b;
    }
    return count;
}

} // namespace PoolAllocator
// A bubble of one kind of pool. A bubble whose pool was deleted while it was held keeps a null
// pool; its last release then frees only the bubble.
template <class Pool, class Bubble> class PooledBubble : public PoolBubble
{
public:
    using PoolType = Pool;

    explicit PooledBubble(Pool* pool) : m_Pool(pool) {}

    void AddRef() { ++m_nRefCount; }
    int32_t GetRef() const { return m_nRefCount; }
    // Drops one reference; the last one gives the bubble back to its pool.
    void Release()
    {
        if (m_nRefCount > 0)
        {
            --m_nRefCount;
            return;
        }
        if (m_Pool != nullptr)
            m_Pool->ReleaseBubble(static_cast<Bubble*>(this));
        else
            delete this;
    }

    Pool* m_Pool;
};

// What the index and vertex pools share: their type, size, bubble lists, ring and id. A pool is a
// restorable resource (tag and buffer are the concrete pool's) listed by the render server
// through its ListStruct link.
template <class Bubble> class BubblePool : public RestorableResource, public ListStruct
{
public:
    BubblePool(uint32_t type, uint32_t size, uint32_t id) : m_rType(type), m_Size(size), m_Id(id) {}
    BubblePool(const BubblePool&) = delete;
    BubblePool& operator=(const BubblePool&) = delete;

    // Creates the buffer with the render server's device; a static pool then has one free bubble
    // covering it. False for size 0 or when the buffer cannot be made.
    bool Initialize();
    // Dynamic pools only: a new size and a new buffer. What was written in the old buffer is gone,
    // so a new ring generation starts.
    bool Resize(uint32_t size);
    bool IsInUse() const { return !m_FullBubbles.IsEmpty(); }
    // Sum of the sizes of the free bubbles.
    uint32_t GetFreeSize() const;

    uint32_t GetSize() const { return m_Size; }
    uint32_t GetType() const { return m_rType; }
    uint32_t GetId() const { return m_Id; }
    uint32_t GetDiscardGeneration() const { return m_Ring.m_DiscardGeneration; }
    void StartNewGeneration() { m_Ring.StartNewGeneration(); }

    uint32_t m_rType;
    uint32_t m_Size;
    // Static pools: free bubbles sorted by start, never two adjacent.
    ListClassContainer m_FreeBubbles;
    // The bubbles handed out, in order; dynamic handles are listed too so that a pool deleted
    // under its users can detach them.
    ListClassContainer m_FullBubbles;
    PoolRing m_Ring;
    uint32_t m_Id;

protected:
    // A dynamic handle is deleted; a static bubble goes back to the free list.
    void GiveBackBubble(Bubble* bubble);
    // A new dynamic handle on the full list.
    Bubble* NewHandle();
    // The destructor's part: free bubbles are deleted, held ones detached and reported.
    void DestroyBubbles(const char* kind);
};

} // namespace Vesk
