// The memory space allocator: boundary-tagged chunks in segments, free chunks kept in binned
// lists (exact bins for small sizes, four bins per power of two above), with a bitmap of the bins
// that hold chunks so that the next fitting bin is found in a few instructions.
#include "Core/SpaceAllocator.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Log.h"

namespace Vesk
{

namespace
{

// Chunk flags, kept in the low bits of the size (sizes are multiples of 16).
constexpr size_t kPrevInUse = 1;
constexpr size_t kInUse = 2;
constexpr size_t kFence = 4;
constexpr size_t kFlagMask = 15;

constexpr size_t kChunkHeader = 16;
constexpr size_t kMinChunk = 32;
constexpr size_t kSegmentHeader = 32;
constexpr size_t kFenceSize = 32;
// The largest request a space accepts; anything larger fails at once.
constexpr size_t kMaxRequest = size_t(1) << 46;

constexpr uint32_t kNumSmallBins = 64; // chunk sizes 0..1008 by 16; bins 2..63 are used
constexpr uint32_t kNumBins = 128;
constexpr size_t kSmallLimit = 1024;

// A chunk: its header, and for a free chunk the links of its bin list in the payload. The
// previous chunk's size is valid only while that chunk is free (its footer).
struct Chunk
{
    size_t prevSize;
    size_t head;
    Chunk* next;
    Chunk* prev;
};

enum SegmentKind : uint32_t
{
    kBaseSegment = 0, // the caller's buffer
    kSystemSegment,   // added when the buffer is exhausted
    kDirectSegment,   // one large block of its own
};

struct Segment
{
    Segment* next;
    Segment* prev;
    size_t size;
    uint32_t kind;
    uint32_t pad;
};
static_assert(sizeof(Segment) <= kSegmentHeader, "the segment header fits its slot");

size_t ChunkSize(const Chunk* c)
{
    return c->head & ~kFlagMask;
}
bool InUse(const Chunk* c)
{
    return (c->head & kInUse) != 0;
}
bool IsFence(const Chunk* c)
{
    return (c->head & kFence) != 0;
}
Chunk* ChunkAt(void* p, size_t offset)
{
    return reinterpret_cast<Chunk*>(static_cast<char*>(p) + offset);
}
Chunk* NextChunk(Chunk* c)
{
    return ChunkAt(c, ChunkSize(c));
}
void* Payload(Chunk* c)
{
    return reinterpret_cast<char*>(c) + kChunkHeader;
}
Chunk* FromPayload(void* mem)
{
    return reinterpret_cast<Chunk*>(static_cast<char*>(mem) - kChunkHeader);
}
Chunk* FirstChunk(Segment* s)
{
    return ChunkAt(s, kSegmentHeader);
}
Segment*& FenceOwner(Chunk* fence)
{
    return *reinterpret_cast<Segment**>(reinterpret_cast<char*>(fence) + kChunkHeader);
}

size_t RequestToChunk(size_t bytes)
{
    size_t nb = (bytes + kChunkHeader + 15) & ~size_t(15);
    return nb < kMinChunk ? kMinChunk : nb;
}

uint32_t BinIndex(size_t size)
{
    if (size < kSmallLimit)
        return uint32_t(size >> 4);
    const uint32_t k = 63u - uint32_t(std::countl_zero(uint64_t(size)));
    const uint32_t index = kNumSmallBins + (k - 10) * 4 + uint32_t((size >> (k - 2)) & 3);
    return index < kNumBins ? index : kNumBins - 1;
}

} // namespace

// Free chunks of one kind of memory, by size.
struct BinSet
{
    uint64_t map[2];
    Chunk* bins[kNumBins];
};

struct MemorySpace
{
    // Free chunks of the base buffer are used before any of the system segments, so that a heap
    // spills out of its buffer only when the buffer cannot serve a block.
    BinSet baseBins;
    BinSet systemBins;
    uintptr_t baseBegin;
    uintptr_t baseEnd;
    Segment* segments;
    size_t footprint;
    size_t footprintLimit;
    size_t segmentCount;
    // The free chunk at the end of the base buffer, kept out of the bins: blocks that no bin can
    // serve are cut from its front, and a block freed next to it merges back into it. Nothing
    // follows it but the fence, so it needs no footer.
    Chunk* top;
};

namespace
{

BinSet& BinsOf(MemorySpace* m, const Chunk* c)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(c);
    return address >= m->baseBegin && address < m->baseEnd ? m->baseBins : m->systemBins;
}

void InsertFree(MemorySpace* m, Chunk* c)
{
    BinSet& set = BinsOf(m, c);
    const uint32_t index = BinIndex(ChunkSize(c));
    Chunk* head = set.bins[index];
    c->prev = nullptr;
    c->next = head;
    if (head != nullptr)
        head->prev = c;
    set.bins[index] = c;
    set.map[index >> 6] |= uint64_t(1) << (index & 63);
}

void Unlink(MemorySpace* m, Chunk* c)
{
    BinSet& set = BinsOf(m, c);
    const uint32_t index = BinIndex(ChunkSize(c));
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        set.bins[index] = c->next;
    if (c->next != nullptr)
        c->next->prev = c->prev;
    if (set.bins[index] == nullptr)
        set.map[index >> 6] &= ~(uint64_t(1) << (index & 63));
}

// The first bin above index that holds a chunk, or kNumBins.
uint32_t NextNonEmptyBin(const BinSet& set, uint32_t index)
{
    for (uint32_t word = (index + 1) >> 6; word < 2; ++word)
    {
        uint64_t bits = set.map[word];
        if (word == ((index + 1) >> 6))
        {
            const uint32_t shift = (index + 1) & 63;
            bits &= shift == 0 ? ~uint64_t(0) : ~((uint64_t(1) << shift) - 1);
        }
        if (bits != 0)
            return word * 64 + uint32_t(std::countr_zero(bits));
    }
    return kNumBins;
}

// Writes the footer of a free chunk into its successor and marks the predecessor free there.
void SetFreeFooter(Chunk* c)
{
    Chunk* next = NextChunk(c);
    next->prevSize = ChunkSize(c);
    next->head &= ~kPrevInUse;
}

// Turns the free chunk c (already unlinked) into an in-use chunk of nb bytes; the rest, when it
// can form a chunk, goes back to the bins.
void* Carve(MemorySpace* m, Chunk* c, size_t nb)
{
    const size_t size = ChunkSize(c);
    const size_t prevFlag = c->head & kPrevInUse;
    if (size - nb >= kMinChunk)
    {
        c->head = nb | kInUse | prevFlag;
        Chunk* rest = ChunkAt(c, nb);
        rest->head = (size - nb) | kPrevInUse;
        SetFreeFooter(rest);
        InsertFree(m, rest);
    }
    else
    {
        c->head = size | kInUse | prevFlag;
        NextChunk(c)->head |= kPrevInUse;
    }
    return Payload(c);
}

// Lays out a segment over size bytes at memory: header, one free chunk, fence.
Chunk* InitSegment(MemorySpace* m, void* memory, size_t size, uint32_t kind)
{
    Segment* s = static_cast<Segment*>(memory);
    s->size = size;
    s->kind = kind;
    s->pad = 0;
    s->prev = nullptr;
    s->next = m->segments;
    if (m->segments != nullptr)
        m->segments->prev = s;
    m->segments = s;

    Chunk* c = FirstChunk(s);
    const size_t chunkSize = size - kSegmentHeader - kFenceSize;
    c->prevSize = 0;
    c->head = chunkSize | kPrevInUse;
    Chunk* fence = ChunkAt(c, chunkSize);
    fence->prevSize = chunkSize;
    fence->head = kFence | kInUse;
    FenceOwner(fence) = s;
    return c;
}

void ReleaseSegment(MemorySpace* m, Segment* s)
{
    if (s->prev != nullptr)
        s->prev->next = s->next;
    else
        m->segments = s->next;
    if (s->next != nullptr)
        s->next->prev = s->prev;
    m->footprint -= s->size;
    --m->segmentCount;
    std::free(s);
}

// Adds a system segment that can hold a chunk of nb bytes and returns that chunk (free, not in
// any bin), or null when the system gives nothing or the limit forbids it.
Chunk* AddSegment(MemorySpace* m, size_t nb)
{
    const size_t needed = kSegmentHeader + nb + kFenceSize;
    uint32_t kind = kDirectSegment;
    size_t size = needed;
    if (nb < kSpaceDirectThreshold)
    {
        kind = kSystemSegment;
        size = (needed + kSpaceSegmentGranularity - 1) & ~(kSpaceSegmentGranularity - 1);
    }
    if (size > m->footprintLimit || m->footprint > m->footprintLimit - size)
        return nullptr;
    void* memory = std::aligned_alloc(kSpaceAlignment, size);
    if (memory == nullptr)
        return nullptr;
    m->footprint += size;
    ++m->segmentCount;
    return InitSegment(m, memory, size, kind);
}

// Gives a chunk that is no longer in use back: merges it with free neighbours, and releases a
// system segment that has fallen empty.
void FreeChunk(MemorySpace* m, Chunk* c)
{
    size_t size = ChunkSize(c);
    Chunk* next = ChunkAt(c, size);
    if ((c->head & kPrevInUse) == 0)
    {
        Chunk* prev = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) - c->prevSize);
        Unlink(m, prev);
        size += ChunkSize(prev);
        c = prev;
    }
    if (next == m->top)
    {
        c->head = (size + ChunkSize(next)) | kPrevInUse;
        m->top = c;
        return;
    }
    if (!IsFence(next) && !InUse(next))
    {
        Unlink(m, next);
        size += ChunkSize(next);
    }
    c->head = size | kPrevInUse;
    SetFreeFooter(c);
    Chunk* after = NextChunk(c);
    if (IsFence(after))
    {
        Segment* s = FenceOwner(after);
        if (s->kind != kBaseSegment && FirstChunk(s) == c)
        {
            ReleaseSegment(m, s);
            return;
        }
        if (s->kind == kBaseSegment && m->top == nullptr)
        {
            // The end of the buffer was used up whole and is free again.
            m->top = c;
            return;
        }
    }
    InsertFree(m, c);
}

// A free chunk of at least nb bytes from the set, or null: the exact small bin, a first fit in
// the chunk's own large bin, else the head of the next bin that holds any chunk.
Chunk* FindFit(BinSet& set, uint32_t index, size_t nb)
{
    if (index < kNumSmallBins)
    {
        if (set.bins[index] != nullptr)
            return set.bins[index];
    }
    else
    {
        for (Chunk* p = set.bins[index]; p != nullptr; p = p->next)
        {
            if (ChunkSize(p) >= nb)
                return p;
        }
    }
    const uint32_t next = NextNonEmptyBin(set, index);
    return next < kNumBins ? set.bins[next] : nullptr;
}

} // namespace

mspace create_mspace_with_base(void* base, size_t capacity, int /*locked*/)
{
    if (base == nullptr || capacity <= kMinSpaceCapacity)
        return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (address + kSpaceAlignment - 1) & ~uintptr_t(kSpaceAlignment - 1);
    const size_t usable = (capacity - (aligned - address)) & ~size_t(15);
    if (usable < kSegmentHeader + kMinChunk + kFenceSize)
        return nullptr;
    MemorySpace* m = static_cast<MemorySpace*>(std::calloc(1, sizeof(MemorySpace)));
    if (m == nullptr)
        return nullptr;
    m->footprintLimit = ~size_t(0);
    m->baseBegin = aligned;
    m->baseEnd = aligned + usable;
    m->top = InitSegment(m, reinterpret_cast<void*>(aligned), usable, kBaseSegment);
    return m;
}

size_t destroy_mspace(mspace msp)
{
    if (msp == nullptr)
        return 0;
    size_t freed = 0;
    Segment* s = msp->segments;
    while (s != nullptr)
    {
        Segment* next = s->next;
        if (s->kind != kBaseSegment)
        {
            freed += s->size;
            std::free(s);
        }
        s = next;
    }
    std::free(msp);
    return freed;
}

void* mspace_malloc(mspace msp, size_t bytes)
{
    if (msp == nullptr || bytes >= kMaxRequest)
        return nullptr;
    const size_t nb = RequestToChunk(bytes);
    const uint32_t index = BinIndex(nb);
    Chunk* c = FindFit(msp->baseBins, index, nb);
    if (c != nullptr)
    {
        Unlink(msp, c);
        return Carve(msp, c, nb);
    }
    if (Chunk* top = msp->top; top != nullptr && ChunkSize(top) >= nb)
    {
        const size_t size = ChunkSize(top);
        if (size - nb >= kMinChunk)
        {
            top->head = nb | kInUse | (top->head & kPrevInUse);
            Chunk* rest = ChunkAt(top, nb);
            rest->head = (size - nb) | kPrevInUse;
            msp->top = rest;
        }
        else
        {
            top->head |= kInUse;
            NextChunk(top)->head |= kPrevInUse;
            msp->top = nullptr;
        }
        return Payload(top);
    }
    c = FindFit(msp->systemBins, index, nb);
    if (c != nullptr)
    {
        Unlink(msp, c);
        return Carve(msp, c, nb);
    }
    c = AddSegment(msp, nb);
    if (c == nullptr)
        return nullptr;
    return Carve(msp, c, nb);
}

void mspace_free(mspace msp, void* mem)
{
    if (msp == nullptr || mem == nullptr)
        return;
    Chunk* c = FromPayload(mem);
    const bool valid =
        (reinterpret_cast<uintptr_t>(mem) & (kSpaceAlignment - 1)) == 0 && InUse(c) && !IsFence(c);
    VESK_ASSERT(valid && "mspace_free of a block that is not in use");
    if (!valid)
        return;
    FreeChunk(msp, c);
}

void* mspace_realloc(mspace msp, void* mem, size_t bytes)
{
    if (mem == nullptr)
        return mspace_malloc(msp, bytes);
    if (bytes == 0)
    {
        mspace_free(msp, mem);
        return nullptr;
    }
    if (msp == nullptr || bytes >= kMaxRequest)
        return nullptr;
    Chunk* c = FromPayload(mem);
    const bool valid =
        (reinterpret_cast<uintptr_t>(mem) & (kSpaceAlignment - 1)) == 0 && InUse(c) && !IsFence(c);
    VESK_ASSERT(valid && "mspace_realloc of a block that is not in use");
    if (!valid)
        return nullptr;
    const size_t nb = RequestToChunk(bytes);
    const size_t size = ChunkSize(c);
    const size_t prevFlag = c->head & kPrevInUse;
    if (nb <= size)
    {
        if (size - nb >= kMinChunk)
        {
            c->head = nb | kInUse | prevFlag;
            Chunk* rest = ChunkAt(c, nb);
            rest->head = (size - nb) | kPrevInUse | kInUse;
            FreeChunk(msp, rest);
        }
        return mem;
    }
    Chunk* next = ChunkAt(c, size);
    if (next == msp->top && size + ChunkSize(next) >= nb + kMinChunk)
    {
        const size_t total = size + ChunkSize(next);
        c->head = nb | kInUse | prevFlag;
        Chunk* rest = ChunkAt(c, nb);
        rest->head = (total - nb) | kPrevInUse;
        msp->top = rest;
        return mem;
    }
    if (next != msp->top && !IsFence(next) && !InUse(next) && size + ChunkSize(next) >= nb)
    {
        Unlink(msp, next);
        const size_t total = size + ChunkSize(next);
        c->head = total | kInUse | prevFlag;
        NextChunk(c)->head |= kPrevInUse;
        if (total - nb >= kMinChunk)
        {
            c->head = nb | kInUse | prevFlag;
            Chunk* rest = ChunkAt(c, nb);
            rest->head = (total - nb) | kPrevInUse | kInUse;
            FreeChunk(msp, rest);
        }
        return mem;
    }
    void* moved = mspace_malloc(msp, bytes);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, mem, size - kChunkHeader);
    FreeChunk(msp, c);
    return moved;
}

size_t mspace_usable_size(const void* mem)
{
    if (mem == nullptr)
        return 0;
    const Chunk* c = reinterpret_cast<const Chunk*>(static_cast<const char*>(mem) - kChunkHeader);
    return InUse(c) ? ChunkSize(c) - kChunkHeader : 0;
}

size_t mspace_footprint(mspace msp)
{
    return msp != nullptr ? msp->footprint : 0;
}

size_t mspace_set_footprint_limit(mspace msp, size_t bytes)
{
    if (msp == nullptr)
        return 0;
    msp->footprintLimit = bytes;
    return bytes;
}

size_t mspace_segment_count(mspace msp)
{
    return msp != nullptr ? msp->segmentCount : 0;
}

} // namespace Vesk
