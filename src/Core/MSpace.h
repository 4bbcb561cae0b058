// Named heaps of a fixed size: each MSpace carves one buffer, allocated once through the
// allocation operators, with a memory space; it adds a size header per block, range checks,
// counters and a statistics line. Arena is a fixed buffer with an optional space for the
// space allocator of the arrays; MSpaceLargeAlign is the heap for blocks of one large alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/SpaceAllocator.h"

namespace Vesk
{

// Receives one statistics line: the tag ("MSpace", "MSpaceLA"), the text and its colour.
using HeapStatisticsSink = void (*)(void* user, const char* tag, const char* text, uint32_t colour);

class MSpace
{
public:
    static constexpr uint32_t kNameSize = 80;
    // Bytes in front of each block: 16, so that blocks stay 16-byte aligned; the block's
    // requested size is the 32-bit word just before its address.
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kMaxAlign = 256;

    MSpace(uint32_t size, const char* name);
    ~MSpace();
    MSpace(const MSpace&) = delete;
    MSpace& operator=(const MSpace&) = delete;

    // A block of size bytes, or null.
    void* Alloc(uint32_t size);
    // The block moved or grown (null: a new block), or null with the old block kept.
    void* Realloc(void* block, uint32_t size);
    void Free(void* ptr);
    // A block whose address is a multiple of align (at most 256).
    void* AllocAligned(uint32_t size, uint32_t alignment);
    void FreeAligned(void* block, uint32_t alignment);
    // Throws every block away at once; the peak is kept.
    void Reset();

    // The statistics line: "<name>. <n>b[max:<peak>b] allocated (<pct>%[max:<pct>%] uses) (<kb>kb)".
    void FormatStatistics(char* buffer, size_t size) const;

    // The size recorded in a block's header.
    static uint32_t BlockSize(const void* block);
    bool Contains(const void* block) const;

    const char* GetName() const { return m_Name; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetAllocated() const { return m_Allocated; }
    uint32_t GetPeak() const { return m_Peak; }
    uint64_t GetNumAlloc() const { return m_NumAlloc; }
    uint64_t GetNumDispose() const { return m_NumDispose; }
    uint64_t GetNumRealloc() const { return m_NumRealloc; }
    mspace GetSpace() const { return m_Space; }

    // The overlay switch "r_draw_mspace" (off by default) and the lines of every live heap, in
    // the order the heaps were made. The heaps' debug output (HeapDebugOutput.h) sets the flag from
    // its switch and hands the lines to the overlay; any other caller passes its own sink.
    static void SetDrawStatistics(bool on);
    static bool IsDrawingStatistics();
    static void DrawStatistics(HeapStatisticsSink sink, void* user);
    static uint32_t NumRegistered();

private:
    mspace m_Space;
    uint8_t* m_Buffer;
    uint32_t m_Capacity;
    uint64_t m_NumAlloc;
    uint64_t m_NumDispose;
    uint64_t m_NumRealloc;
    uint32_t m_Allocated;
    uint32_t m_Peak;
    char m_Name[kNameSize];
};

// A heap for blocks of one large alignment: a memory buffer of capacity bytes and a bookkeeping
// buffer of one byte per alignment unit, carved by a space. Nothing allocates from it yet; it
// reports its statistics line under "r_draw_mspacela".
class MSpaceLargeAlign
{
public:
    static constexpr uint32_t kNameSize = 80;

    MSpaceLargeAlign(uint32_t size, uint32_t align, const char* name);
    ~MSpaceLargeAlign();
    MSpaceLargeAlign(const MSpaceLargeAlign&) = delete;
    MSpaceLargeAlign& operator=(const MSpaceLargeAlign&) = delete;

    void FormatStatistics(char* buffer, size_t size) const;

    const char* GetName() const { return m_Name; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetAlign() const { return m_Align; }
    uint32_t GetNumUnits() const { return m_NumUnits; }
    const uint8_t* GetMemoryBuffer() const { return m_MemoryBuffer; }

    static void SetDrawStatistics(bool on);
    static bool IsDrawingStatistics();
    static void DrawStatistics(HeapStatisticsSink sink, void* user);
    static uint32_t NumRegistered();

private:
    mspace m_Space;
    uint8_t* m_Bookkeeping;
    uint8_t* m_MemoryBuffer;
    uint32_t m_Capacity;
    uint32_t m_Align;
    uint32_t m_NumUnits;
    uint32_t m_Allocated;
    uint32_t m_Peak;
    char m_Name[kNameSize];
};

// A fixed N-byte buffer with a space over it when asked for.
template <uint32_t N> class Arena
{
public:
    explicit Arena(bool createSpace) : m_Buffer(nullptr), m_Space(nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("Arena");
        m_Buffer = new uint8_t[N];
        if (createSpace)
            m_Space = create_mspace_with_base(m_Buffer, N, 1);
    }
    ~Arena()
    {
        if (m_Space != nullptr)
            destroy_mspace(m_Space);
        VESK_MARK_ALLOCATION_SITE("~Arena");
        delete[] m_Buffer;
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    mspace GetSpace() const { return m_Space; }
    const uint8_t* GetBuffer() const { return m_Buffer; }
    static constexpr uint32_t Size() { return N; }

private:
    uint8_t* m_Buffer;
    mspace m_Space;
};

// Allocator of VArray over one space (an arena's); asking for the space when none is set is a
// broken invariant.
template <class T> class MSpaceAllocator
{
public:
    static constexpr bool kStateful = true;

    explicit MSpaceAllocator(mspace space = nullptr) : m_Space(space) {}

    mspace GetSpace() const
    {
        VESK_ASSERT(m_Space != NULL);
        return m_Space;
    }
    void SetSpace(mspace space) { m_Space = space; }

    T* AllocateRaw(size_t count) { return static_cast<T*>(mspace_malloc(GetSpace(), count * sizeof(T))); }
    void FreeRaw(T* block, size_t /*count*/)
    {
        if (block != nullptr)
            mspace_free(GetSpace(), block);
    }
    void Construct(T* slot) { ::new (static_cast<void*>(slot)) T(); }
    void Construct(T* slot, const T& value) { ::new (static_cast<void*>(slot)) T(value); }
    void Destroy(T* slot) { slot->~T(); }

private:
    static_assert(alignof(T) <= kSpaceAlignment, "space blocks are 16-byte aligned");
    mspace m_Space;
};

} // namespace Vesk
