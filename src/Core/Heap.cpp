// The named heaps and their statistics lines.
#include "Core/MSpace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/HeapDebugOutput.h"

namespace Vesk
{

namespace
{

using BYTE = uint8_t;

// The low 32 bits of an address: enough to test alignments of at most 256.
inline uint32_t DWORD(const void* p)
{
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// The live heaps of one kind in the order they were made, with the overlay switch. Made on first
// use and never destroyed, so that heaps that are static objects register and unregister safely.
template <class Heap> struct HeapRegistry
{
    // Guards both the list and the switch. Draw holds it through its whole loop, so a heap on
    // another thread cannot unregister while its line is being formatted.
    CriticalSection lock;
    std::vector<Heap*> heaps;
    bool drawing = false;

    static HeapRegistry& Get()
    {
        // Placement new into static bytes registers no destructor at exit. The static pointer
        // below makes the construction run once, even when several threads call first.
        alignas(HeapRegistry) static unsigned char storage[sizeof(HeapRegistry)];
        static HeapRegistry* registry = new (storage) HeapRegistry;
        return *registry;
    }

    void Add(Heap* heap)
    {
        CriticalSectionGuard guard(lock);
        heaps.push_back(heap);
    }
    void Remove(Heap* heap)
    {
        CriticalSectionGuard guard(lock);
        // Keeps the order of the remaining heaps; a heap that is not listed changes nothing.
        heaps.erase(std::remove(heaps.begin(), heaps.end(), heap), heaps.end());
    }
    void Draw(const char* tag, HeapStatisticsSink sink, void* user)
    {
        CriticalSectionGuard guard(lock);
        if (!drawing || sink == nullptr)
            return;
        for (Heap* heap : heaps)
        {
            // Reused for each heap, so the sink may use the text only during its call. Longer
            // lines are cut to 255 characters.
            char line[256];
            heap->FormatStatistics(line, sizeof(line));
            sink(user, tag, line, 0xFF000000u);
        }
    }
    uint32_t Count()
    {
        CriticalSectionGuard guard(lock);
        return uint32_t(heaps.size());
    }
};

using MSpaceRegistry = HeapRegistry<MSpace>;
using LargeAlignRegistry = HeapRegistry<MSpaceLargeAlign>;

// The size the caller asked for sits in the four bytes just before the block, at the end of the
// kHeaderSize bytes that Alloc and Realloc reserve.
uint32_t& HeaderOf(void* block)
{
    return *reinterpret_cast<uint32_t*>(static_cast<BYTE*>(block) - sizeof(uint32_t));
}

} // namespace

// The heaps' debug outputs, off by default.
static GlobalObjectWrapper<HeapDebugOutput<MSpace>, 1> g_MSpaceOutput("r_draw_mspace", false);
static GlobalObjectWrapper<HeapDebugOutput<MSpaceLargeAlign>, 1> g_MSpaceLargeAlignOutput("r_draw_mspacela",
                                                                                          false);

// --- MSpace --------------------------------------------------------------------------------

MSpace::MSpace(uint32_t size, const char* name)
    : m_Space(nullptr), m_Buffer(nullptr), m_Capacity(size), m_NumAlloc(0), m_NumDispose(0), m_NumRealloc(0),
      m_Allocated(0), m_Peak(0)
{
    const uint32_t mem = size;
    VESK_ASSERT(mem != 0);
    VESK_MARK_ALLOCATION_SITE("MSpace");
    // A capacity of 0 still gets one byte, so the buffer is a real allocation.
    m_Buffer = new BYTE[m_Capacity != 0 ? m_Capacity : 1];
    // dlmalloc keeps its own state inside the buffer, so blocks get less than m_Capacity in total.
    // The last argument asks for a space that locks its own calls.
    m_Space = create_mspace_with_base(m_Buffer, m_Capacity, 1);
    SafeStrCopy(m_Name, name != nullptr ? name : "?", kNameSize);
    // Comes last because another thread may draw the heap as soon as it is listed.
    MSpaceRegistry::Get().Add(this);
}

MSpace::~MSpace()
{
    // Comes first so that Draw cannot reach a heap that is being torn down.
    MSpaceRegistry::Get().Remove(this);
    // Realloc of a null block counts as an allocation and a resize does not, so the two counts
    // match once every block is freed.
    VESK_ASSERT(m_NumAlloc == m_NumDispose);
    VESK_ASSERT(m_Allocated == 0);
    // Must precede the delete below, since the space's state lives in the buffer.
    destroy_mspace(m_Space);
    VESK_MARK_ALLOCATION_SITE("~MSpace");
    delete[] m_Buffer;
}

bool MSpace::Contains(const void* block) const
{
    const BYTE* ptr = static_cast<const BYTE*>(block);
    return ptr >= m_Buffer && ptr < m_Buffer + m_Capacity;
}

// Takes a pointer from Alloc or Realloc only: AllocAligned moves its result away from the header.
uint32_t MSpace::BlockSize(const void* block)
{
    return HeaderOf(const_cast<void*>(block));
}

void* MSpace::Alloc(uint32_t size)
{
    // The sum is made in size_t, so where that has 64 bits a size near the 32-bit limit does not
    // wrap.
    void* ptr = mspace_malloc(m_Space, size_t(size) + kHeaderSize);
    if (ptr == nullptr)
        return nullptr;
    // A block outside the buffer comes from a system segment: the heap is full.
    // clang-format off
    VESK_ASSERT((BYTE *)ptr >= m_Buffer && (BYTE *)ptr < (m_Buffer + m_Capacity));
    // clang-format on
    m_Allocated += size;
    // Both figures count requested bytes, without headers or dlmalloc's overhead.
    m_Peak = std::max(m_Peak, m_Allocated);
    void* block = static_cast<BYTE*>(ptr) + kHeaderSize;
    HeaderOf(block) = size;
    ++m_NumAlloc;
    return block;
}

// A null block makes this an allocation. Resizing a block from 100 to 300 bytes with 500 allocated
// gives 500 - 100 + 300 = 700.
void* MSpace::Realloc(void* block, uint32_t size)
{
    uint32_t oldSize = 0;
    void* ppPtr = nullptr;
    if (block != nullptr)
    {
        BYTE* ptr = static_cast<BYTE*>(block) - kHeaderSize;
        // clang-format off
        VESK_ASSERT((BYTE *)ptr >= m_Buffer && (BYTE *)ptr < (m_Buffer + m_Capacity));
        // clang-format on
        oldSize = HeaderOf(block);
        VESK_ASSERT(oldSize <= m_Allocated);
        // The old size is read before this call, which may move the block and free its old place.
        ppPtr = mspace_realloc(m_Space, ptr, size_t(size) + kHeaderSize);
    }
    else
    {
        ppPtr = mspace_malloc(m_Space, size_t(size) + kHeaderSize);
    }
    // On failure the old block, its header and the counters are unchanged, and the caller still
    // owns the block.
    if (ppPtr == nullptr)
        return nullptr;
    // The clamp keeps the unsigned subtraction from wrapping below zero.
    m_Allocated = m_Allocated - std::min(oldSize, m_Allocated) + size;
    m_Peak = std::max(m_Peak, m_Allocated);
    if (block != nullptr)
        ++m_NumRealloc;
    else
        ++m_NumAlloc;
    void* result = static_cast<BYTE*>(ppPtr) + kHeaderSize;
    // A resized block still carries its old size here, which Free would otherwise subtract.
    HeaderOf(result) = size;
    // clang-format off
    VESK_ASSERT((BYTE *)ppPtr >= m_Buffer && (BYTE *)ppPtr < (m_Buffer + m_Capacity));
    // clang-format on
    return result;
}

void MSpace::Free(void* ptr)
{
    VESK_ASSERT(ptr != NULL);
    if (ptr == nullptr)
        return;
    void* block = ptr;
    // dlmalloc knows the block by the start of its header, not by the caller's pointer.
    ptr = static_cast<BYTE*>(block) - kHeaderSize;
    // clang-format off
    VESK_ASSERT((BYTE *)ptr >= m_Buffer && (BYTE *)ptr < (m_Buffer + m_Capacity));
    // clang-format on
    if (!Contains(ptr))
        return;
    // Read before mspace_free, which may overwrite the freed bytes.
    const uint32_t size = HeaderOf(block);
    VESK_ASSERT(size <= m_Allocated);
    m_Allocated -= std::min(size, m_Allocated);
    ++m_NumDispose;
    mspace_free(m_Space, ptr);
}

// Over-allocates by the alignment and moves the result up by 1 to alignment bytes. With alignment
// 16 and b ending in 0x8, offset is 8 and the result is b + 8; an aligned b moves by the full 16.
// The padding counts as allocated: 100 bytes at alignment 16 add 116.
void* MSpace::AllocAligned(uint32_t size, uint32_t alignment)
{
    VESK_ASSERT(alignment > 0 && alignment <= kMaxAlign);
    if (alignment == 0 || alignment > kMaxAlign)
        return nullptr;
    const int align = int(alignment);
    BYTE* b = static_cast<BYTE*>(Alloc(size + alignment));
    if (b == nullptr)
        return nullptr;
    VESK_ASSERT(b >= m_Buffer && b < (m_Buffer + m_Capacity));
    const int offset = int(uint8_t(DWORD(b) % alignment));
    VESK_ASSERT(offset >= 0 && offset < align);
    BYTE* b2 = b + (align - offset);
    // The shift is at least one byte, so this lands in the padding and touches neither the size
    // header nor the caller's data. An offset below 256 fits in it.
    b2[-1] = uint8_t(offset);
    VESK_ASSERT((DWORD(b2) % align) == 0);
    // clang-format off
    VESK_ASSERT((BYTE *)b2 >= m_Buffer && (BYTE *)b2 < (m_Buffer + m_Capacity));
    // clang-format on
    return b2;
}

// Needs the alignment given to AllocAligned, because the start is worked out from it.
void MSpace::FreeAligned(void* block, uint32_t alignment)
{
    BYTE* ptr = static_cast<BYTE*>(block);
    const int align = int(alignment != 0 ? alignment : 1);
    VESK_ASSERT((DWORD(ptr) % align) == 0);
    if (ptr == nullptr)
        return;
    const int offset = ptr[-1];
    VESK_ASSERT(offset < align && offset >= 0);
    // Undoes the shift: with alignment 16 and a stored offset of 8, the start is ptr - 16 + 8 =
    // ptr - 8.
    Free(ptr - align + offset);
}

// Invalidates every block still held from this heap. The peak is kept, and the heap stays
// registered.
void MSpace::Reset()
{
    // Must run before the memset, which wipes the space's state in the buffer.
    destroy_mspace(m_Space);
    std::memset(m_Buffer, 0, m_Capacity);
    m_Space = create_mspace_with_base(m_Buffer, m_Capacity, 1);
    m_Allocated = 0;
    m_NumAlloc = 0;
    m_NumDispose = 0;
    m_NumRealloc = 0;
}

// With a capacity of 65536, 16384 allocated and a peak of 32768, the line reads "name.
// 16384b[max:32768b] allocated (25.000%[max:50.000%] uses) (64kb)".
void MSpace::FormatStatistics(char* buffer, size_t size) const
{
    // Avoids a division by zero for an empty heap.
    const double capacity = m_Capacity != 0 ? double(m_Capacity) : 1.0;
    std::snprintf(buffer, size, "%s. %db[max:%db] allocated (%2.3f%%[max:%2.3f%%] uses) (%dkb)", m_Name,
                  int(m_Allocated), int(m_Peak), double(float(m_Allocated * 100.0 / capacity)),
                  double(float(m_Peak * 100.0 / capacity)), int(m_Capacity / 1024));
}

// One switch serves all MSpace heaps; it is not kept per heap.
void MSpace::SetDrawStatistics(bool on)
{
    MSpaceRegistry& registry = MSpaceRegistry::Get();
    CriticalSectionGuard guard(registry.lock);
    registry.drawing = on;
}

bool MSpace::IsDrawingStatistics()
{
    MSpaceRegistry& registry = MSpaceRegistry::Get();
    CriticalSectionGuard guard(registry.lock);
    return registry.drawing;
}

// Sends nothing while the switch is off or the sink is null.
void MSpace::DrawStatistics(HeapStatisticsSink sink, void* user)
{
    MSpaceRegistry::Get().Draw("MSpace", sink, user);
}

uint32_t MSpace::NumRegistered()
{
    return MSpaceRegistry::Get().Count();
}

// --- MSpaceLargeAlign ----------------------------------------------------------------------

MSpaceLargeAlign::MSpaceLargeAlign(uint32_t size, uint32_t align, const char* name)
    : m_Space(nullptr), m_Bookkeeping(nullptr), m_MemoryBuffer(nullptr), m_Capacity(size), m_Align(align),
      m_NumUnits(0), m_Allocated(0), m_Peak(0)
{
    VESK_ASSERT(size > 0);
    VESK_ASSERT(align > 0);
    // Keeps the remainder and division below from dividing by zero.
    if (m_Align == 0)
        m_Align = 1;
    VESK_ASSERT((m_Capacity % m_Align) == 0);
    // One unit is m_Align bytes: 1048576 bytes at alignment 256 give 4096 units. A remainder would
    // belong to no unit, hence the assertion above.
    m_NumUnits = m_Capacity / m_Align;
    VESK_MARK_ALLOCATION_SITE("MSpaceLargeAlign");
    m_MemoryBuffer = new BYTE[m_Capacity != 0 ? m_Capacity : 1];
    VESK_ASSERT(m_MemoryBuffer != NULL);
    VESK_MARK_ALLOCATION_SITE("MSpaceLargeAlign");
    m_Bookkeeping = new BYTE[m_NumUnits != 0 ? m_NumUnits : 1];
    // The space covers the bookkeeping bytes, one per unit, so dlmalloc's own data stays out of
    // m_MemoryBuffer.
    m_Space = create_mspace_with_base(m_Bookkeeping, m_NumUnits, 1);
    SafeStrCopy(m_Name, name != nullptr ? name : "?", kNameSize);
    LargeAlignRegistry::Get().Add(this);
}

MSpaceLargeAlign::~MSpaceLargeAlign()
{
    LargeAlignRegistry::Get().Remove(this);
    // The space's state lies in m_Bookkeeping, so it goes before that array is deleted.
    destroy_mspace(m_Space);
    VESK_MARK_ALLOCATION_SITE("~MSpaceLargeAlign");
    delete[] m_Bookkeeping;
    VESK_MARK_ALLOCATION_SITE("~MSpaceLargeAlign");
    delete[] m_MemoryBuffer;
}

void MSpaceLargeAlign::FormatStatistics(char* buffer, size_t size) const
{
    const double capacity = m_Capacity != 0 ? double(m_Capacity) : 1.0;
    std::snprintf(buffer, size, "%s. %db[max:%db] allocated (%2.3f%%[max:%2.3f%%] uses)", m_Name,
                  int(m_Allocated), int(m_Peak), double(float(m_Allocated * 100.0 / capacity)),
                  double(float(m_Peak * 100.0 / capacity)));
}

// This kind has its own registry, so its switch and lock are separate from those of MSpace.
void MSpaceLargeAlign::SetDrawStatistics(bool on)
{
    LargeAlignRegistry& registry = LargeAlignRegistry::Get();
    CriticalSectionGuard guard(registry.lock);
    registry.drawing = on;
}

bool MSpaceLargeAlign::IsDrawingStatistics()
{
    LargeAlignRegistry& registry = LargeAlignRegistry::Get();
    CriticalSectionGuard guard(registry.lock);
    return registry.drawing;
}

void MSpaceLargeAlign::DrawStatistics(HeapStatisticsSink sink, void* user)
{
    LargeAlignRegistry::Get().Draw("MSpaceLA", sink, user);
}

uint32_t MSpaceLargeAlign::NumRegistered()
{
    return LargeAlignRegistry::Get().Count();
}

} // namespace Vesk
