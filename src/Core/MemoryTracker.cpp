// The allocation-site mark and the memory tracker behind the global allocation operators.
#include "Core/Memory.h"
#include "Core/MemoryTracker.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/Log.h"

// Thread-local data of the tracker is reached from every allocation. The library is linked into
// executables only, so its thread-locals sit in the static TLS block and take one load to reach.
#if defined(__ELF__)
#define VESK_STATIC_TLS [[gnu::tls_model("initial-exec")]]
#else
#define VESK_STATIC_TLS
#endif

namespace Vesk
{

namespace
{

const char kUnknownSite[] = "??";

constexpr uint8_t kMarked = detail::kSiteMarked;
constexpr uint8_t kLasting = detail::kSiteLasting;

} // namespace

// On a line of its own: every thread writes it.
alignas(64) constinit detail::AllocationSiteSlot detail::g_AllocationSite{{kUnknownSite}, {kUnknownSite}, {0}, {0}};

namespace
{

// Set with the mark, so that an unmarked allocation reads one flag only.
std::atomic<uint8_t>& g_SiteMarked = detail::g_AllocationSite.marked;
std::atomic<const char*>& g_SitePath = detail::g_AllocationSite.path;
std::atomic<int32_t>& g_SiteLine = detail::g_AllocationSite.line;
std::atomic<const char*>& g_SiteFunction = detail::g_AllocationSite.function;

} // namespace

void SetAllocationSite(const char* path, int32_t line, const char* function)
{
    g_SitePath.store(path != nullptr ? path : kUnknownSite, std::memory_order_relaxed);
    g_SiteLine.store(line, std::memory_order_relaxed);
    g_SiteFunction.store(function != nullptr ? function : kUnknownSite, std::memory_order_relaxed);
    g_SiteMarked.store(kMarked, std::memory_order_relaxed);
}

namespace
{

// The fields of the slot are read only while the flag says it is marked: a consumed mark reads
// as "??", 0, "??" whatever the fields still hold.
inline AllocationSite LoadSite()
{
    AllocationSite site{kUnknownSite, 0, kUnknownSite};
    const uint8_t mark = g_SiteMarked.load(std::memory_order_relaxed);
    if (mark == 0)
        return site;
    site.path = g_SitePath.load(std::memory_order_relaxed);
    site.line = g_SiteLine.load(std::memory_order_relaxed);
    site.function = g_SiteFunction.load(std::memory_order_relaxed);
    site.lasting = mark == kLasting;
    return site;
}

// Reads and resets only a mark that is set: most allocations find none, and plain loads cost
// nothing where an exchange would lock the bus. The values come back in the caller's variables
// (kept in registers on the operators' paths: a site built on the stack field by field and read
// back whole stalls the load on the stores).
[[gnu::always_inline]] inline void TakeSite(const char*& path, int32_t& line, const char*& function, bool& lasting)
{
    const uint8_t mark = g_SiteMarked.load(std::memory_order_relaxed);
    if (mark == 0)
    {
        path = kUnknownSite, line = 0, function = kUnknownSite, lasting = false;
        return;
    }
    path = g_SitePath.load(std::memory_order_relaxed);
    line = g_SiteLine.load(std::memory_order_relaxed);
    function = g_SiteFunction.load(std::memory_order_relaxed);
    lasting = mark == kLasting;
    g_SiteMarked.store(0, std::memory_order_relaxed);
}

inline AllocationSite TakeSite()
{
    AllocationSite site;
    TakeSite(site.path, site.line, site.function, site.lasting);
    return site;
}

} // namespace

AllocationSite GetAllocationSite()
{
    return LoadSite();
}

AllocationSite ConsumeAllocationSite()
{
    return TakeSite();
}

} // namespace Vesk

// --- The tracker ---------------------------------------------------------------------------

namespace Vesk
{

namespace
{

void* DefaultRawAllocate(size_t size)
{
    return std::malloc(size);
}

void DefaultRawFree(void* block)
{
    std::free(block);
}

// A text cut to the unit's 39 characters.
void CopyText(char* dest, const char* source)
{
    const size_t length = strnlen(source, AllocationUnit::kTextSize - 1);
    std::memcpy(dest, source, length);
    dest[length] = '\0';
}

// The site texts of a marked allocation.
[[gnu::noinline]] void WriteSiteTexts(AllocationUnit& unit, const char* path, const char* function)
{
    CopyText(unit.sourceFile, MemoryTracker::BaseName(path));
    CopyText(unit.sourceFunction, function);
    unit.siteTexts = AllocationUnit::kTexts;
}

// A 32-bit pattern as the bytes of memory repeat it, starting from each of its four bytes: rows
// as wide as the widest store, made at compile time and loaded whole.
struct PatternWords
{
    alignas(64) uint32_t phase[4][16];

    constexpr explicit PatternWords(uint32_t pattern) : phase{}
    {
        for (int r = 0; r < 4; ++r)
        {
            for (uint32_t& word : phase[r])
                word = std::rotr(pattern, 8 * r);
        }
    }
};
constexpr PatternWords kPrefixWords(MemoryTracker::kPrefixPattern);
constexpr PatternWords kSuffixWords(MemoryTracker::kSuffixPattern);
constexpr PatternWords kNewWords(MemoryTracker::kNewPattern);
constexpr PatternWords kReleasedWords(MemoryTracker::kReleasedPattern);

// Copies width bytes of a row with one store. Written as generic vectors, so that a path built
// for wider registers moves them in one go; aligned to bytes, so that no value of the type needs
// an aligned stack.
template <size_t kWidth> [[gnu::always_inline]] inline void StoreWords(uint8_t* p, const uint32_t* row)
{
    typedef uint32_t Words __attribute__((vector_size(kWidth), aligned(1), may_alias));
    *reinterpret_cast<Words*>(p) = *reinterpret_cast<const Words*>(row);
}

// Fills bytes with a 32-bit pattern: byte i holds byte i % 4 of the pattern (whole words first,
// then the pattern's low bytes upward). Stores of kWidth bytes in steps, the last step written
// once more at its own place from the row of that place's phase; blocks narrower than a step
// take narrower stores.
template <size_t kWidth>
[[gnu::always_inline]] inline void FillPattern(void* memory, size_t size, const PatternWords& pattern)
{
    uint8_t* p = static_cast<uint8_t*>(memory);
    if (size >= kWidth)
    {
        for (size_t i = 0; i + kWidth < size; i += kWidth)
            StoreWords<kWidth>(p + i, pattern.phase[0]);
        StoreWords<kWidth>(p + size - kWidth, pattern.phase[(size - kWidth) & 3]);
        return;
    }
    if constexpr (kWidth > 4)
        FillPattern<kWidth / 2>(memory, size, pattern);
    else
    {
        for (size_t i = 0; i < size; ++i)
            p[i] = uint8_t(pattern.phase[0][0] >> (8 * i));
    }
}

inline void WriteGuards(uint8_t* block, size_t size)
{
    StoreWords<MemoryTracker::kGuardSize>(block - MemoryTracker::kGuardSize, kPrefixWords.phase[0]);
    StoreWords<MemoryTracker::kGuardSize>(block + size, kSuffixWords.phase[0]);
}

inline bool GuardsIntact(const void* pointer, size_t size)
{
    const uint8_t* block = static_cast<const uint8_t*>(pointer);
#if defined(__SSE2__)
    const __m128i prefix = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block - MemoryTracker::kGuardSize));
    const __m128i suffix = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + size));
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi32(prefix, _mm_load_si128(reinterpret_cast<const __m128i*>(kPrefixWords.phase[0]))),
                      _mm_cmpeq_epi32(suffix, _mm_load_si128(reinterpret_cast<const __m128i*>(kSuffixWords.phase[0]))));
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    return std::memcmp(block - MemoryTracker::kGuardSize, kPrefixWords.phase[0], MemoryTracker::kGuardSize) == 0 &&
           std::memcmp(block + size, kSuffixWords.phase[0], MemoryTracker::kGuardSize) == 0;
#endif
}

inline bool ReleaseMatches(AllocationType allocated, AllocationType released)
{
    switch (released)
    {
    case AllocationType::Delete:
        return allocated == AllocationType::New;
    case AllocationType::DeleteArray:
        return allocated == AllocationType::NewArray;
    case AllocationType::Free:
        return allocated == AllocationType::Malloc || allocated == AllocationType::Calloc ||
               allocated == AllocationType::Realloc;
    default:
        return false;
    }
}

constexpr uint64_t kLive = 1;       // bit 0 of a unit's claim word
constexpr uint32_t kNumberRun = 64; // allocation numbers a record takes at once
constexpr size_t kFirstTableSize = 256;
// Larger requests take the checked path, where the size with its guards cannot wrap around.
constexpr size_t kLargestDirect = size_t(1) << 31;

template <class T> std::atomic_ref<T> Atomic(T& value)
{
    return std::atomic_ref<T>(value);
}

// One entry of a record's table: a reported address, its unit, and what a release on the owning
// thread needs besides, so that it need not read the unit: the allocation type (in the low bits
// of the unit's address, free since units lie on cache lines), the block's size and the address
// the C runtime gave. A reported address lies past its 16-byte guard band, never at 0 or 1, which
// leaves those two keys for slots without an entry.
constexpr uintptr_t kEmpty = 0;   // ends every probe
constexpr uintptr_t kRemoved = 1; // held an entry: probes go past it, insertions take it
constexpr uintptr_t kTypeBits = alignof(AllocationUnit) - 1;
static_assert(uint32_t(AllocationType::Free) <= kTypeBits);
constexpr size_t kNoSlot = ~size_t(0);

struct Slot
{
    uintptr_t key;
    uintptr_t unit; // the unit's address and the allocation type
    uint8_t* actual;
    size_t size;

    // Other threads read the key and the unit only.
    uintptr_t Key() const
    {
        return Atomic(const_cast<uintptr_t&>(key)).load(std::memory_order_acquire);
    }
    AllocationUnit* Unit() const
    {
        return reinterpret_cast<AllocationUnit*>(
            Atomic(const_cast<uintptr_t&>(unit)).load(std::memory_order_relaxed) & ~kTypeBits);
    }
    AllocationType Type() const { return AllocationType(unit & kTypeBits); }
    void Set(uintptr_t k, AllocationUnit* u, AllocationType type, uint8_t* a, size_t n)
    {
        Atomic(unit).store(reinterpret_cast<uintptr_t>(u) | uintptr_t(type), std::memory_order_relaxed);
        actual = a;
        size = n;
        Atomic(key).store(k, std::memory_order_release); // a reader that sees the key finds the unit
    }
    void Set(const Slot& other) { Set(other.key, other.Unit(), other.Type(), other.actual, other.size); }
    void Clear() { Set(kEmpty, nullptr, AllocationType::Unknown, nullptr, 0); }
    void Remove() { Atomic(key).store(kRemoved, std::memory_order_relaxed); }
};

inline size_t Home(uintptr_t key, uint32_t shift)
{
    return size_t(((key >> 4) * 0x9E3779B97F4A7C15ull) >> shift);
}

inline bool IsLive(const AllocationUnit* unit)
{
    return (Atomic(const_cast<AllocationUnit*>(unit)->state).load(std::memory_order_acquire) & kLive) != 0;
}

// Open addressing with linear probing. Entries never move while the table is in use: a removed
// entry leaves a mark, taken by a later insertion. Entries and marks together fill at most half
// the table; past that the owner sweeps the marks out in place, or moves to a table twice the
// size. Replaced tables stay allocated for readers that may still be looking into them, until
// the tracker goes.
struct Table
{
    size_t mask;
    uint32_t shift;
    Table* retired; // the table this one replaced
    Slot slots[1];

    static Table* Make(size_t size)
    {
        Table* t = static_cast<Table*>(std::calloc(1, sizeof(Table) + (size - 1) * sizeof(Slot)));
        if (t == nullptr)
            return nullptr;
        t->mask = size - 1;
        t->shift = uint32_t(64 - __builtin_ctzll(size));
        return t;
    }
    size_t Size() const { return mask + 1; }
    // Enters a block in a table without marks.
    void Place(const Slot& entry)
    {
        size_t i = Home(entry.key, shift);
        while (slots[i].key != kEmpty)
            i = (i + 1) & mask;
        slots[i].Set(entry);
    }
};

// What a record's table looks like before its first block: two empty slots that every probe
// ends in, and no room, so that the first insertion makes a real table.
constinit Slot g_NoSlots[2] = {};

} // namespace

struct MemoryTracker::Record
{
    // What the owning thread reads and writes at every allocation and release, on one line.
    AllocationUnit* freeUnits = nullptr;
    Slot* slots = g_NoSlots; // the current table's slots, its size less one and its hash shift
    size_t mask = 1;
    size_t used = 0;  // slots holding an entry or a mark
    size_t limit = 0; // half the table: more used slots make it sweep or grow
    std::atomic<AllocationUnit*> inbox{nullptr}; // units released on other threads
    uint32_t shift = 63;
    // Odd while the owner sweeps its table or replaces it; readers on other threads retry then.
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> nextNumber{0};
    std::atomic<uint32_t> endNumber{0};

    MemoryTracker* tracker = nullptr;
    std::atomic<Table*> table{nullptr};
    std::atomic<uint64_t> owner{0}; // the owning thread's serial, 0 while no thread owns it
    bool shared = false;            // used by any thread, under the lock below
    std::atomic<bool> lock{false};
    Record* nextRecord = nullptr;

    void BeginWrite()
    {
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release); // the count turns odd before any change
    }
    void EndWrite()
    {
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Whether the next allocation can go straight ahead: a free unit, room in the table and
    // nothing released elsewhere to take back.
    bool Ready() const
    {
        return freeUnits != nullptr && used < limit && inbox.load(std::memory_order_relaxed) == nullptr;
    }

    // kGlobal: the record belongs to the tracker behind the global operators, which uses the C
    // runtime directly. kWidth: the widest stores the path may use.
    template <bool kGlobal> void* AllocateRaw(size_t size) const;
    template <bool kGlobal> void FreeRaw(void* block) const;
    template <bool kGlobal, size_t kWidth = 16>
    uint8_t* Allocate(const char* path, int32_t line, const char* function, AllocationType type, size_t size,
                      size_t alignment, bool lasting = false);
    template <size_t kWidth = 16> uint8_t* ReleaseOwn(const void* pointer, AllocationType& allocated);

    uint32_t NextNumber()
    {
        const uint32_t number = nextNumber.load(std::memory_order_relaxed);
        if (number == endNumber.load(std::memory_order_relaxed)) [[unlikely]]
            return TakeNumbers();
        nextNumber.store(number + 1, std::memory_order_relaxed);
        return number + 1;
    }
    [[gnu::noinline]] uint32_t TakeNumbers()
    {
        const uint32_t number = tracker->m_NumbersTaken.fetch_add(kNumberRun, std::memory_order_relaxed);
        endNumber.store(number + kNumberRun, std::memory_order_relaxed);
        nextNumber.store(number + 1, std::memory_order_relaxed);
        return number + 1;
    }

    // Reads the table from any thread: calls visit (key, unit) for the entries at key (every
    // entry when key is kEmpty) until it returns true. Whenever the owner swept or replaced the
    // table meanwhile, visit (kEmpty, null) tells the visitor to forget what it saw, and the
    // pass starts again.
    template <class Visit> void Scan(uintptr_t key, Visit visit) const
    {
        for (;;)
        {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if ((before & 1) != 0)
                continue;
            if (const Table* t = table.load(std::memory_order_acquire))
            {
                // From the key's home to the end of its probe, or (key 0) over the whole table.
                size_t i = key != kEmpty ? Home(key, t->shift) : 0;
                for (size_t n = 0; n <= t->mask; ++n, i = (i + 1) & t->mask)
                {
                    const uintptr_t k = t->slots[i].Key();
                    if (k == kEmpty && key != kEmpty)
                        break;
                    if (k > kRemoved && (key == kEmpty || k == key) && visit(k, t->slots[i].Unit()))
                        break;
                }
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before)
                return;
            visit(kEmpty, nullptr);
        }
    }

    // The live unit of a block, read from any thread; copy receives the unit when asked.
    AllocationUnit* Read(const void* pointer, uint64_t& state, AllocationUnit* copy) const
    {
        AllocationUnit* found = nullptr;
        Scan(reinterpret_cast<uintptr_t>(pointer),
             [&](uintptr_t, AllocationUnit* unit)
             {
                found = nullptr;
                if (unit == nullptr)
                    return false;
                state = Atomic(unit->state).load(std::memory_order_acquire);
                // A block released elsewhere, not yet taken back, may share the key with a live
                // one. And while this thread read the slot, the owner may have given it to
                // another block: the unit must still describe a live block at the key.
                if ((state & kLive) == 0 ||
                    Atomic(unit->reportedAddress).load(std::memory_order_relaxed) != pointer)
                    return false;
                if (copy != nullptr)
                    std::memcpy(static_cast<void*>(copy), unit, sizeof(*copy));
                found = unit;
                return true;
             });
        return found;
    }

    size_t CountLive() const
    {
        size_t count = 0;
        Scan(kEmpty,
             [&](uintptr_t key, AllocationUnit* unit)
             {
                if (key == kEmpty)
                    count = 0;
                else if (unit != nullptr && IsLive(unit))
                    ++count;
                return false;
             });
        return count;
    }

    // The slot of the owner's live block at key; kNoSlot when there is none. An entry of a block
    // released elsewhere stays until its unit, handed back through the inbox before the block's
    // memory goes back to the C runtime, is taken back; it may share the key with a live block.
    // With the inbox empty there is none (but for a release racing on another thread with one on
    // this thread, which is a double release), and the units need not be read.
    size_t FindOwn(uintptr_t key) const
    {
        if (key <= kRemoved) // never a block, and the keys of slots without one
            return kNoSlot;
        const bool settled = inbox.load(std::memory_order_relaxed) == nullptr;
        for (size_t i = Home(key, shift);; i = (i + 1) & mask)
        {
            const uintptr_t k = slots[i].key;
            if (k == key && (settled || IsLive(slots[i].Unit())))
                return i;
            if (k == kEmpty)
                return kNoSlot;
        }
    }

    // Enters a block; the table has room.
    void Insert(uintptr_t key, AllocationUnit* unit, AllocationType type, uint8_t* actual, size_t size)
    {
        size_t i = Home(key, shift);
        while (slots[i].key > kRemoved)
            i = (i + 1) & mask;
        used += slots[i].key == kEmpty;
        slots[i].Set(key, unit, type, actual, size);
    }

    // Takes the units released on other threads out of the table, back into the free units.
    void TakeBack()
    {
        if (inbox.load(std::memory_order_relaxed) != nullptr)
            TakeBackInbox();
    }
    [[gnu::noinline]] void TakeBackInbox()
    {
        AllocationUnit* unit = inbox.exchange(nullptr, std::memory_order_acquire);
        while (unit != nullptr)
        {
            AllocationUnit* next = unit->next;
            const uintptr_t key = reinterpret_cast<uintptr_t>(unit->reportedAddress);
            for (size_t i = Home(key, shift); slots[i].key != kEmpty; i = (i + 1) & mask)
            {
                if (slots[i].key == key && slots[i].Unit() == unit)
                {
                    slots[i].Remove();
                    break;
                }
            }
            unit->next = freeUnits;
            freeUnits = unit;
            unit = next;
        }
    }

    // Makes room in the table for one more block; false when the memory for it cannot be had.
    bool MakeRoom()
    {
        Table* t = table.load(std::memory_order_relaxed);
        if (t != nullptr && used < limit)
            return true;
        size_t entries = 0;
        for (size_t i = 0; t != nullptr && i <= t->mask; ++i)
            entries += t->slots[i].key > kRemoved;
        // Entries fill at most a quarter of the table once the marks are gone.
        size_t size = t != nullptr ? t->Size() : kFirstTableSize;
        while ((entries + 1) * 4 > size)
            size *= 2;
        if (t != nullptr && size == t->Size())
            return Sweep(*t, entries);
        Table* grown = Table::Make(size);
        if (grown == nullptr)
            return false;
        for (size_t i = 0; t != nullptr && i <= t->mask; ++i)
        {
            if (t->slots[i].key > kRemoved)
                grown->Place(t->slots[i]);
        }
        grown->retired = t;
        BeginWrite();
        table.store(grown, std::memory_order_release);
        Adopt(*grown, entries);
        EndWrite();
        return true;
    }

    // Sweeps the marks out of the table in place.
    bool Sweep(Table& t, size_t entries)
    {
        Slot* kept = static_cast<Slot*>(std::malloc(entries * sizeof(Slot) + 1));
        if (kept == nullptr)
            return false;
        size_t n = 0;
        for (size_t i = 0; i <= t.mask; ++i)
        {
            if (t.slots[i].key > kRemoved)
                kept[n++] = t.slots[i];
        }
        BeginWrite();
        // Readers meanwhile may see any mix of old and new slots; they start again after.
        for (size_t i = 0; i <= t.mask; ++i)
            t.slots[i].Clear();
        for (size_t i = 0; i < n; ++i)
            t.Place(kept[i]);
        Adopt(t, entries);
        EndWrite();
        std::free(kept);
        return true;
    }

    void Adopt(Table& t, size_t entries)
    {
        slots = t.slots;
        mask = t.mask;
        shift = t.shift;
        limit = t.Size() / 2;
        used = entries;
    }
};

template <bool kGlobal> inline void* MemoryTracker::Record::AllocateRaw(size_t size) const
{
    if (kGlobal || tracker->m_RawAllocate == &DefaultRawAllocate)
        return std::malloc(size);
    return tracker->m_RawAllocate(size);
}

template <bool kGlobal> inline void MemoryTracker::Record::FreeRaw(void* block) const
{
    if (kGlobal || tracker->m_RawFree == &DefaultRawFree)
        std::free(block);
    else
        tracker->m_RawFree(block);
}

// Allocates a block on a ready record; null when the C runtime refuses it.
template <bool kGlobal, size_t kWidth>
[[gnu::always_inline]] inline uint8_t* MemoryTracker::Record::Allocate(const char* path, int32_t line,
                                                                       const char* function, AllocationType type,
                                                                       size_t size, size_t alignment,
                                                                       bool lasting)
{
    // What does not depend on the block goes into the next free unit before the block is asked
    // for, so that little is kept across the call; the unit is taken only once the block is there
    // (a block the runtime refuses costs no unit).
    AllocationUnit* unit = freeUnits;
    // The unmarked site, by far the most frequent, leaves the texts alone; a lasting one leaves
    // its pointers.
    unit->siteTexts = AllocationUnit::kNoTexts;
    if (path != kUnknownSite || function != kUnknownSite)
    {
        if (lasting)
        {
            unit->lastingPath = path;
            unit->lastingFunction = function;
            unit->siteTexts = AllocationUnit::kLastingTexts;
        }
        else
            WriteSiteTexts(*unit, path, function);
    }
    unit->sourceLine = uint32_t(line);
    unit->allocationType = type;
    const size_t reportedSize = size != 0 ? size : 1;
    const size_t actualSize = reportedSize + 2 * kGuardSize + (alignment > kGuardSize ? alignment : 0);
    unit->actualSize = actualSize;
    unit->reportedSize = reportedSize;
    unit->allocationNumber = NextNumber(); // the break switches stay off, as made
    uint8_t* actual = static_cast<uint8_t*>(AllocateRaw<kGlobal>(actualSize));
    if (actual == nullptr) [[unlikely]]
        return nullptr;
    uint8_t* block =
        alignment > kGuardSize
            ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(actual) + kGuardSize + alignment - 1) &
                                         ~uintptr_t(alignment - 1))
            : actual + kGuardSize;
    unit = freeUnits; // read again rather than kept: the call changes nothing here
    freeUnits = unit->next;
    unit->actualAddress = actual;
    Atomic(unit->reportedAddress).store(block, std::memory_order_relaxed); // other threads check it
    // A new generation, live: published after the address, before the table shows the unit.
    const uint64_t state = Atomic(unit->state).load(std::memory_order_relaxed);
    Atomic(unit->state).store((state | kLive) + 2, std::memory_order_release);
    Insert(reinterpret_cast<uintptr_t>(block), unit, type, actual, reportedSize);
    WriteGuards(block, reportedSize);
    if (type == AllocationType::Calloc)
        std::memset(block, 0, reportedSize);
    else
        FillPattern<kWidth>(block, reportedSize, kNewWords);
    return block;
}

// Releases one of this record's live blocks but for giving its memory back: returns the address
// for FreeRaw, which goes last, so that nothing is kept across the call. Null when the record
// holds no live block at pointer (a block of another thread, a block released before, or a
// foreign pointer).
template <size_t kWidth>
[[gnu::always_inline]] inline uint8_t* MemoryTracker::Record::ReleaseOwn(const void* pointer,
                                                                         AllocationType& allocated)
{
    const size_t i = FindOwn(reinterpret_cast<uintptr_t>(pointer));
    if (i == kNoSlot)
        return nullptr;
    // Once out of the table the block is no other thread's to find; its unit keeps its claim word
    // until it describes the next block.
    Slot& slot = slots[i];
    AllocationUnit* unit = slot.Unit();
    allocated = slot.Type();
    const size_t size = slot.size;
    uint8_t* actual = slot.actual;
    slot.Remove();
    if (!GuardsIntact(pointer, size)) [[unlikely]]
        tracker->m_GuardFaults.fetch_add(1, std::memory_order_relaxed);
    FillPattern<kWidth>(const_cast<void*>(pointer), size, kReleasedWords);
    unit->next = freeUnits;
    freeUnits = unit;
    return actual;
}

namespace
{

// A record used by the calling thread: the shared record is locked for the time.
class RecordUse
{
public:
    explicit RecordUse(MemoryTracker::Record* record) : m_Record(record)
    {
        if (m_Record != nullptr && m_Record->shared)
        {
            while (m_Record->lock.exchange(true, std::memory_order_acquire))
                std::this_thread::yield();
        }
    }
    ~RecordUse()
    {
        if (m_Record != nullptr && m_Record->shared)
            m_Record->lock.store(false, std::memory_order_release);
    }
    RecordUse(const RecordUse&) = delete;
    RecordUse& operator=(const RecordUse&) = delete;

private:
    MemoryTracker::Record* m_Record;
};

std::atomic<uint64_t> g_NextTrackerId{1};
std::atomic<uint64_t> g_NextThreadSerial{1};

// Live trackers, for the exit-time clean-up of each thread.
std::mutex g_LiveTrackersLock;
MemoryTracker* g_LiveTrackers = nullptr;
MemoryTracker* g_GlobalTracker = nullptr;

// The calling thread's records: one for the global tracker, one for the last other tracker. A
// cached record is always one the thread owns, never the shared one.
struct RecordCache
{
    uint64_t trackerId;
    MemoryTracker::Record* record;
};
VESK_STATIC_TLS constinit thread_local RecordCache t_GlobalRecord = {0, nullptr};
VESK_STATIC_TLS constinit thread_local RecordCache t_OtherRecord = {0, nullptr};
VESK_STATIC_TLS constinit thread_local uint64_t t_ThreadSerial = 0;
VESK_STATIC_TLS constinit thread_local bool t_Ended = false;

uint64_t ThreadSerial()
{
    if (t_ThreadSerial == 0)
        t_ThreadSerial = g_NextThreadSerial.fetch_add(1, std::memory_order_relaxed);
    return t_ThreadSerial;
}

} // namespace

// Gives the thread's records back when the thread ends. Later allocations of the ending thread
// (from other exit-time destructors) use the shared record.
struct ThreadEnd
{
    bool armed = false;
    ~ThreadEnd()
    {
        t_Ended = true;
        t_GlobalRecord = {0, nullptr};
        t_OtherRecord = {0, nullptr};
        if (!armed || t_ThreadSerial == 0)
            return;
        std::lock_guard<std::mutex> guard(g_LiveTrackersLock);
        for (MemoryTracker* tracker = g_LiveTrackers; tracker != nullptr; tracker = tracker->m_NextLive)
            tracker->ReleaseRecordsOf(t_ThreadSerial);
    }
};

namespace
{
VESK_STATIC_TLS thread_local ThreadEnd t_ThreadEnd;
} // namespace

const char* AllocationTypeName(AllocationType type)
{
    static const char* const kNames[] = {"Unknown", "new",    "new[]",    "malloc", "calloc",
                                         "realloc", "delete", "delete[]", "free"};
    const uint32_t index = uint32_t(type);
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : kNames[0];
}

MemoryTracker::MemoryTracker(RawAllocate rawAllocate, RawFree rawFree)
    : m_Id(g_NextTrackerId.fetch_add(1)),
      m_RawAllocate(rawAllocate != nullptr ? rawAllocate : &DefaultRawAllocate),
      m_RawFree(rawFree != nullptr ? rawFree : &DefaultRawFree), m_Records(nullptr), m_Shared(nullptr),
      m_Reservoirs(nullptr), m_NumReservoirs(0), m_ReservoirCapacity(0), m_NumbersTaken(0), m_GuardFaults(0),
      m_UnknownReleases(0), m_NextLive(nullptr)
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Shared = NewRecord(true);
    }
    std::lock_guard<std::mutex> guard(g_LiveTrackersLock);
    m_NextLive = g_LiveTrackers;
    g_LiveTrackers = this;
}

MemoryTracker::~MemoryTracker()
{
    {
        std::lock_guard<std::mutex> guard(g_LiveTrackersLock);
        for (MemoryTracker** link = &g_LiveTrackers; *link != nullptr; link = &(*link)->m_NextLive)
        {
            if (*link == this)
            {
                *link = m_NextLive;
                break;
            }
        }
    }
    Record* record = m_Records.load(std::memory_order_acquire);
    while (record != nullptr)
    {
        Table* t = record->table.load(std::memory_order_relaxed);
        if (t != nullptr)
        {
            for (size_t i = 0; i <= t->mask; ++i)
            {
                if (t->slots[i].key > kRemoved && IsLive(t->slots[i].Unit()))
                    m_RawFree(t->slots[i].actual);
            }
        }
        while (t != nullptr)
        {
            Table* older = t->retired;
            std::free(t);
            t = older;
        }
        Record* next = record->nextRecord;
        record->~Record();
        std::free(record);
        record = next;
    }
    for (size_t i = 0; i < m_NumReservoirs; ++i)
        std::free(m_Reservoirs[i]);
    std::free(m_Reservoirs);
}

MemoryTracker& MemoryTracker::Global()
{
    alignas(MemoryTracker) static unsigned char storage[sizeof(MemoryTracker)];
    static MemoryTracker* tracker = g_GlobalTracker = new (storage) MemoryTracker();
    return *tracker;
}

const char* MemoryTracker::BaseName(const char* path)
{
    if (path == nullptr)
        return "??";
    const size_t length = std::strlen(path);
    const void* slash = memrchr(path, '/', length);
    const void* backslash = memrchr(path, '\\', length);
    const char* last = static_cast<const char*>(slash > backslash ? slash : backslash);
    return last != nullptr ? last + 1 : path;
}

void MemoryTracker::FormatOwner(char* buffer, size_t size, const char* path, int32_t line,
                                const char* function)
{
    std::snprintf(buffer, size, "%s(%05d)::%s", BaseName(path), int(line),
                  function != nullptr ? function : "??");
}

// --- Records ---------------------------------------------------------------------------------

MemoryTracker::Record* MemoryTracker::NewRecord(bool shared)
{
    // Each record on cache lines of its own: other threads write only to the inbox.
    constexpr size_t kLine = 64;
    void* memory = std::aligned_alloc(kLine, (sizeof(Record) + kLine - 1) / kLine * kLine);
    if (memory == nullptr)
        return nullptr;
    Record* record = new (memory) Record;
    record->tracker = this;
    record->shared = shared;
    record->nextRecord = m_Records.load(std::memory_order_relaxed);
    m_Records.store(record, std::memory_order_release);
    return record;
}

inline MemoryTracker::Record* MemoryTracker::CachedRecord() const
{
    // The global tracker never goes: its cached record needs no check of the tracker.
    if (this == g_GlobalTracker)
        return t_GlobalRecord.record;
    return t_OtherRecord.trackerId == m_Id ? t_OtherRecord.record : nullptr;
}

MemoryTracker::Record* MemoryTracker::OwnRecord()
{
    if (Record* record = CachedRecord())
        return record;
    return AcquireRecord();
}

MemoryTracker::Record* MemoryTracker::AcquireRecord()
{
    if (t_Ended)
        return m_Shared;
    t_ThreadEnd.armed = true; // from now on the thread gives its records back when it ends
    const uint64_t me = ThreadSerial();
    Record* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        Record* idle = nullptr;
        for (Record* r = m_Records.load(std::memory_order_relaxed); r != nullptr && record == nullptr;
             r = r->nextRecord)
        {
            const uint64_t owner = r->owner.load(std::memory_order_relaxed);
            if (owner == me)
                record = r;
            else if (owner == 0 && !r->shared)
                idle = r;
        }
        if (record == nullptr)
            record = idle != nullptr ? idle : NewRecord(false);
        if (record == nullptr)
            return m_Shared;
        record->owner.store(me, std::memory_order_relaxed);
    }
    RecordCache& cache = this == g_GlobalTracker ? t_GlobalRecord : t_OtherRecord;
    cache = {m_Id, record};
    return record;
}

void MemoryTracker::ReleaseRecordsOf(uint64_t thread)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (Record* r = m_Records.load(std::memory_order_relaxed); r != nullptr; r = r->nextRecord)
    {
        if (r->owner.load(std::memory_order_relaxed) == thread)
            r->owner.store(0, std::memory_order_relaxed);
    }
}

bool MemoryTracker::AddReservoir(Record& record)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_NumReservoirs == m_ReservoirCapacity)
    {
        const size_t capacity = m_ReservoirCapacity == 0 ? 16 : m_ReservoirCapacity * 2;
        void* grown = std::realloc(m_Reservoirs, capacity * sizeof(AllocationUnit*));
        if (grown == nullptr)
            return false;
        m_Reservoirs = static_cast<AllocationUnit**>(grown);
        m_ReservoirCapacity = capacity;
    }
    // On whole cache lines, so that the first line of every other unit starts a line.
    constexpr size_t kBytes = (kReservoirUnits * sizeof(AllocationUnit) + 63) / 64 * 64;
    AllocationUnit* reservoir = static_cast<AllocationUnit*>(std::aligned_alloc(64, kBytes));
    if (reservoir == nullptr)
        return false;
    std::memset(static_cast<void*>(reservoir), 0, kBytes);
    for (uint32_t i = 0; i + 1 < kReservoirUnits; ++i)
        reservoir[i].next = &reservoir[i + 1];
    record.freeUnits = reservoir;
    m_Reservoirs[m_NumReservoirs++] = reservoir;
    return true;
}

AllocationUnit* MemoryTracker::ClaimElsewhere(const Record* own, const void* pointer, Record*& owner) const
{
    for (Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextRecord)
    {
        if (r == own)
            continue;
        uint64_t state = 0;
        for (AllocationUnit* unit = r->Read(pointer, state, nullptr); unit != nullptr;
             unit = r->Read(pointer, state, nullptr))
        {
            if ((state & kLive) == 0)
                break; // released, not yet taken back by its record
            // The generation in the claim word makes sure the unit still describes this block.
            if (Atomic(unit->state).compare_exchange_strong(state, state & ~kLive, std::memory_order_acq_rel))
            {
                owner = r;
                return unit;
            }
        }
    }
    return nullptr;
}

// --- Allocation and release ------------------------------------------------------------------

namespace
{

// Reports leave the fast paths: they format into large buffers and may allocate.
[[gnu::noinline]] void ReportFailure(const char* failure, const char* path, int32_t line,
                                     const char* function)
{
    char owner[256];
    MemoryTracker::FormatOwner(owner, sizeof(owner), path, line, function);
    char report[MemoryTracker::kReportSize];
    std::snprintf(report, sizeof(report), "%s -> %s", failure, owner);
    LogError("%s", report);
}

[[gnu::noinline]] void ReportMismatch(const char* path, int32_t line, const char* function)
{
    ReportFailure("Deallocation mismatch", path, line, function);
}

[[gnu::noinline]] void ReportUnknown(AllocationType type, const char* path, int32_t line,
                                     const char* function)
{
    char owner[256];
    MemoryTracker::FormatOwner(owner, sizeof(owner), path, line, function);
    LogWarning("WARNING: Release of a pointer that the memory tracker does not know (%s) -> %s",
               AllocationTypeName(type), owner);
}

constexpr char kNoTrackingMemory[] = "Unable to allocate RAM for internal memory tracking data";
constexpr char kOutOfMemory[] = "Request for allocation failed. Out of memory.";

} // namespace

void* MemoryTracker::Allocate(const char* path, int32_t line, const char* function, AllocationType type,
                              size_t size, size_t alignment)
{
    const AllocationSite site = {path != nullptr ? path : kUnknownSite, line,
                                 function != nullptr ? function : kUnknownSite};
    Record* record = CachedRecord();
    if (record != nullptr && alignment <= kGuardSize && size <= kLargestDirect && record->Ready())
    {
        if (void* block = record->Allocate<false>(site.path, site.line, site.function, type, size, kGuardSize))
            return block;
    }
    return AllocateSlow(site, type, size, alignment);
}

void* MemoryTracker::AllocateSlow(const AllocationSite& site, AllocationType type, size_t size,
                                  size_t alignment)
{
    if (alignment < kGuardSize)
        alignment = kGuardSize;
    const size_t reportedSize = size != 0 ? size : 1;
    if (reportedSize + 2 * kGuardSize + alignment < reportedSize)
    {
        ReportFailure(kOutOfMemory, site.path, site.line, site.function);
        return nullptr;
    }
    const char* failure = nullptr;
    uint8_t* block = nullptr;
    Record* record = OwnRecord();
    {
        RecordUse use(record);
        if (record == nullptr)
            failure = kNoTrackingMemory;
        else
        {
            record->TakeBack();
            if (record->freeUnits == nullptr && !AddReservoir(*record))
                failure = kNoTrackingMemory;
            else if (!record->MakeRoom())
                failure = kNoTrackingMemory;
            else if ((block = record->Allocate<false>(site.path, site.line, site.function, type, size,
                                                      alignment)) == nullptr)
                failure = kOutOfMemory;
        }
    }
    if (block == nullptr)
    {
        // Reported outside the record: the report itself may allocate.
        ReportFailure(failure, site.path, site.line, site.function);
        return nullptr;
    }
    return block;
}

void MemoryTracker::Release(const char* path, int32_t line, const char* function, AllocationType type,
                            void* pointer)
{
    if (pointer == nullptr)
        return;
    const AllocationSite site = {path != nullptr ? path : kUnknownSite, line,
                                 function != nullptr ? function : kUnknownSite};
    AllocationType allocated = AllocationType::Unknown;
    Record* record = CachedRecord();
    if (uint8_t* actual = record != nullptr ? record->ReleaseOwn(pointer, allocated) : nullptr)
        record->FreeRaw<false>(actual);
    else
    {
        if (!ReleaseSlow(record, pointer, allocated))
        {
            // Nothing is freed: the pointer did not come from the tracker or was released before.
            // The first such release is reported; later ones are only counted.
            if (m_UnknownReleases.fetch_add(1) == 0)
                ReportUnknown(type, site.path, site.line, site.function);
            return;
        }
    }
    if (!ReleaseMatches(allocated, type))
        ReportMismatch(site.path, site.line, site.function);
}

bool MemoryTracker::ReleaseSlow(const Record* tried, const void* pointer, AllocationType& allocated)
{
    // The thread's own record when the cache did not have it, or the shared one.
    Record* record = OwnRecord();
    if (record != nullptr && record != tried)
    {
        uint8_t* actual = nullptr;
        {
            RecordUse use(record);
            actual = record->ReleaseOwn(pointer, allocated);
        }
        if (actual != nullptr)
        {
            record->FreeRaw<false>(actual);
            return true;
        }
    }
    // A block of another thread: claimed there, its unit handed back, freed here.
    Record* owner = nullptr;
    AllocationUnit* unit = ClaimElsewhere(record, pointer, owner);
    if (unit == nullptr)
        return false;
    // Read before the unit goes back: its owner may take it for another block at once.
    allocated = unit->allocationType;
    uint8_t* block = static_cast<uint8_t*>(unit->reportedAddress);
    const size_t size = unit->reportedSize;
    void* actual = unit->actualAddress;
    // The unit reaches the inbox before the memory reaches the C runtime, so that the address
    // cannot come back to the owner while the inbox still looks empty.
    AllocationUnit* head = owner->inbox.load(std::memory_order_relaxed);
    do
        unit->next = head;
    while (!owner->inbox.compare_exchange_weak(head, unit, std::memory_order_release, std::memory_order_relaxed));
    if (!GuardsIntact(block, size))
        m_GuardFaults.fetch_add(1, std::memory_order_relaxed);
    FillPattern<16>(block, size, kReleasedWords);
    owner->FreeRaw<false>(actual);
    return true;
}

// --- Queries -----------------------------------------------------------------------------------

bool MemoryTracker::FindUnit(const void* pointer, AllocationUnit& unit) const
{
    for (Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextRecord)
    {
        uint64_t state = 0;
        if (r->Read(pointer, state, &unit) != nullptr && (state & kLive) != 0)
        {
            if (unit.siteTexts == AllocationUnit::kNoTexts)
            {
                std::memcpy(unit.sourceFile, kUnknownSite, sizeof(kUnknownSite));
                std::memcpy(unit.sourceFunction, kUnknownSite, sizeof(kUnknownSite));
            }
            else if (unit.siteTexts == AllocationUnit::kLastingTexts)
            {
                CopyText(unit.sourceFile, BaseName(unit.lastingPath));
                CopyText(unit.sourceFunction, unit.lastingFunction);
            }
            unit.siteTexts = AllocationUnit::kTexts;
            return true;
        }
    }
    return false;
}

size_t MemoryTracker::LiveCount() const
{
    size_t live = 0;
    for (Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextRecord)
        live += r->CountLive();
    return live;
}

uint32_t MemoryTracker::AllocationCount() const
{
    uint32_t unused = 0;
    for (Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextRecord)
        unused +=
            r->endNumber.load(std::memory_order_relaxed) - r->nextNumber.load(std::memory_order_relaxed);
    return m_NumbersTaken.load(std::memory_order_relaxed) - unused;
}

uint32_t MemoryTracker::GuardFaults() const
{
    return m_GuardFaults.load();
}

uint32_t MemoryTracker::UnknownReleases() const
{
    return m_UnknownReleases.load();
}

size_t MemoryTracker::ReservoirCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_NumReservoirs;
}

} // namespace Vesk

// --- The replaced global operators ---------------------------------------------------------

#if VESK_MEMORY_TRACKER

namespace
{

using Vesk::AllocationSite;
using Vesk::AllocationType;
using Vesk::MemoryTracker;

// The standard out-of-memory exception, with the message the engine reports.
struct BadAllocation : std::bad_alloc
{
    const char* what() const noexcept override { return "bad allocation"; }
};

inline MemoryTracker& Tracker()
{
    MemoryTracker* tracker = Vesk::g_GlobalTracker;
    return tracker != nullptr ? *tracker : MemoryTracker::Global();
}

// Everything but a small block on the thread's own record: the first allocation of a thread, a
// new reservoir or table, blocks to take back, wide alignments, and exhausted memory (with the
// new-handler loop).
[[gnu::noinline]] void* TrackedNewSlow(const char* path, int32_t line, const char* function, size_t size,
                                       AllocationType type, size_t alignment)
{
    for (;;)
    {
        void* block = Tracker().Allocate(path, line, function, type, size, alignment);
        if (block != nullptr)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw BadAllocation();
        handler();
        const AllocationSite site = Vesk::TakeSite();
        path = site.path, line = site.line, function = site.function;
    }
}

// A block on the thread's own record with the site marked, or anything the direct path below
// leaves out (the thread's first block, a size of 0 or past 2 GiB, a full table, units to take
// back, exhausted memory).
// Inlined into a path of its own for each width (below), built for that width's stores.
template <size_t kWidth, AllocationType kType> [[gnu::always_inline]] inline void* NewMarked(size_t size)
{
    const char* path;
    int32_t line;
    const char* function;
    bool lasting;
    Vesk::TakeSite(path, line, function, lasting);
    MemoryTracker::Record* record = Vesk::t_GlobalRecord.record;
    if (record != nullptr && size - 1 < Vesk::kLargestDirect && record->Ready())
    {
        if (void* block = record->Allocate<true, kWidth>(path, line, function, kType, size, MemoryTracker::kGuardSize,
                                                         lasting))
            return block;
    }
    return TrackedNewSlow(path, line, function, size, kType, MemoryTracker::kGuardSize);
}

// An unmarked block on the thread's own record, the most frequent allocation, goes straight
// through with the unknown site.
template <size_t kWidth, AllocationType kType, void* (*kMarked)(size_t)>
[[gnu::always_inline]] inline void* NewBlock(size_t size)
{
    MemoryTracker::Record* record = Vesk::t_GlobalRecord.record;
    if (record != nullptr && size - 1 < Vesk::kLargestDirect && record->Ready()) [[likely]]
    {
        // Unmarked, or marked with lasting texts (as engine code marks): both go straight through.
        const uint8_t mark = Vesk::g_SiteMarked.load(std::memory_order_relaxed);
        if (mark == 0 || mark == Vesk::kLasting) [[likely]]
        {
            const char* path = Vesk::kUnknownSite;
            int32_t line = 0;
            const char* function = Vesk::kUnknownSite;
            if (mark != 0)
            {
                path = Vesk::g_SitePath.load(std::memory_order_relaxed);
                line = Vesk::g_SiteLine.load(std::memory_order_relaxed);
                function = Vesk::g_SiteFunction.load(std::memory_order_relaxed);
                Vesk::g_SiteMarked.store(0, std::memory_order_relaxed);
            }
            if (void* block = record->Allocate<true, kWidth>(path, line, function, kType, size,
                                                             MemoryTracker::kGuardSize, mark != 0)) [[likely]]
                return block;
            if (mark != 0)
                return TrackedNewSlow(path, line, function, size, kType, MemoryTracker::kGuardSize);
        }
    }
    return kMarked(size);
}

[[gnu::noinline]] void TrackedDeleteSlow(const char* path, int32_t line, const char* function, void* block,
                                         AllocationType type) noexcept
{
    Tracker().Release(path, line, function, type, block);
}

template <size_t kWidth, AllocationType kType> [[gnu::always_inline]] inline void DeleteMarked(void* block)
{
    const char* path;
    int32_t line;
    const char* function;
    bool lasting;
    Vesk::TakeSite(path, line, function, lasting);
    if (block == nullptr)
        return;
    MemoryTracker::Record* record = Vesk::t_GlobalRecord.record;
    AllocationType allocated = AllocationType::Unknown;
    if (uint8_t* actual = record != nullptr ? record->ReleaseOwn<kWidth>(block, allocated) : nullptr)
    {
        record->FreeRaw<true>(actual);
        if (!Vesk::ReleaseMatches(allocated, kType)) [[unlikely]]
            Vesk::ReportMismatch(path, line, function);
        return;
    }
    TrackedDeleteSlow(path, line, function, block, kType);
}

template <size_t kWidth, AllocationType kType, void (*kMarked)(void*)>
[[gnu::always_inline]] inline void DeleteBlock(void* block)
{
    MemoryTracker::Record* record = Vesk::t_GlobalRecord.record;
    AllocationType allocated = AllocationType::Unknown;
    uint8_t* actual = nullptr;
    // Unmarked, or marked with lasting texts: the mark is consumed here.
    const uint8_t mark = Vesk::g_SiteMarked.load(std::memory_order_relaxed);
    if (record != nullptr && (mark == 0 || mark == Vesk::kLasting) &&
        (actual = record->ReleaseOwn<kWidth>(block, allocated)) != nullptr) [[likely]]
    {
        if (!Vesk::ReleaseMatches(allocated, kType)) [[unlikely]]
        {
            const Vesk::AllocationSite site = Vesk::TakeSite();
            record->FreeRaw<true>(actual);
            Vesk::ReportMismatch(site.path, site.line, site.function);
            return;
        }
        if (mark != 0)
            Vesk::g_SiteMarked.store(0, std::memory_order_relaxed);
        return record->FreeRaw<true>(actual); // the last call, made as a jump
    }
    kMarked(block);
}

// The operators' paths, built for the widest stores of each processor family and chosen at the
// first allocation.
using NewFunction = void* (*)(size_t);
using DeleteFunction = void (*)(void*);

// Each path's marked and slow ways are built for its width too.
#define VESK_OPERATOR_PATHS(name, width, ...)                                                              \
    __VA_ARGS__ [[gnu::noinline]] void* name##NewMarked(size_t size)                                           \
    {                                                                                                          \
        return NewMarked<width, AllocationType::New>(size);                                                    \
    }                                                                                                          \
    __VA_ARGS__ void* name##New(size_t size)                                                                   \
    {                                                                                                          \
        return NewBlock<width, AllocationType::New, &name##NewMarked>(size);                                   \
    }                                                                                                          \
    __VA_ARGS__ [[gnu::noinline]] void* name##NewArrayMarked(size_t size)                                      \
    {                                                                                                          \
        return NewMarked<width, AllocationType::NewArray>(size);                                               \
    }                                                                                                          \
    __VA_ARGS__ void* name##NewArray(size_t size)                                                              \
    {                                                                                                          \
        return NewBlock<width, AllocationType::NewArray, &name##NewArrayMarked>(size);                         \
    }                                                                                                          \
    __VA_ARGS__ [[gnu::noinline]] void name##DeleteMarked(void* block)                                         \
    {                                                                                                          \
        DeleteMarked<width, AllocationType::Delete>(block);                                                    \
    }                                                                                                          \
    __VA_ARGS__ void name##Delete(void* block)                                                                 \
    {                                                                                                          \
        DeleteBlock<width, AllocationType::Delete, &name##DeleteMarked>(block);                                \
    }                                                                                                          \
    __VA_ARGS__ [[gnu::noinline]] void name##DeleteArrayMarked(void* block)                                    \
    {                                                                                                          \
        DeleteMarked<width, AllocationType::DeleteArray>(block);                                               \
    }                                                                                                          \
    __VA_ARGS__ void name##DeleteArray(void* block)                                                            \
    {                                                                                                          \
        DeleteBlock<width, AllocationType::DeleteArray, &name##DeleteArrayMarked>(block);                      \
    }

VESK_OPERATOR_PATHS(Narrow, 16)
#if defined(__x86_64__)
VESK_OPERATOR_PATHS(Avx2, 32, [[gnu::target("avx2")]])
VESK_OPERATOR_PATHS(Avx512, 64, [[gnu::target("avx512f")]])
#endif
#undef VESK_OPERATOR_PATHS

void ChoosePaths();
void* FirstNew(size_t size)
{
    ChoosePaths();
    return NarrowNew(size);
}
void* FirstNewArray(size_t size)
{
    ChoosePaths();
    return NarrowNewArray(size);
}
void FirstDelete(void* block)
{
    ChoosePaths();
    NarrowDelete(block);
}
void FirstDeleteArray(void* block)
{
    ChoosePaths();
    NarrowDeleteArray(block);
}

std::atomic<NewFunction> g_New{&FirstNew};
std::atomic<NewFunction> g_NewArray{&FirstNewArray};
std::atomic<DeleteFunction> g_Delete{&FirstDelete};
std::atomic<DeleteFunction> g_DeleteArray{&FirstDeleteArray};

bool ChoosePaths(size_t width)
{
    NewFunction newBlock = &NarrowNew, newArray = &NarrowNewArray;
    DeleteFunction deleteBlock = &NarrowDelete, deleteArray = &NarrowDeleteArray;
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
    if ((width == 0 || width == 64) && avx512)
    {
        newBlock = &Avx512New, newArray = &Avx512NewArray;
        deleteBlock = &Avx512Delete, deleteArray = &Avx512DeleteArray;
    }
    else if ((width == 0 || width == 32) && avx2)
    {
        newBlock = &Avx2New, newArray = &Avx2NewArray;
        deleteBlock = &Avx2Delete, deleteArray = &Avx2DeleteArray;
    }
    else if (width != 0 && width != 16)
        return false;
#else
    if (width != 0 && width != 16)
        return false;
#endif
    // Blocks are laid out alike on every path: a block from one is released by any other.
    g_New.store(newBlock, std::memory_order_relaxed);
    g_NewArray.store(newArray, std::memory_order_relaxed);
    g_Delete.store(deleteBlock, std::memory_order_relaxed);
    g_DeleteArray.store(deleteArray, std::memory_order_relaxed);
    return true;
}

void ChoosePaths()
{
    ChoosePaths(0);
}

inline void* NewOf(AllocationType type, size_t size)
{
    return (type == AllocationType::New ? g_New : g_NewArray).load(std::memory_order_relaxed)(size);
}

void* TrackedNewNoThrow(size_t size, AllocationType type) noexcept
{
    try
    {
        return NewOf(type, size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Alignments past the guard band's are all the checked way's.
void* NewAligned(size_t size, AllocationType type, size_t alignment)
{
    const AllocationSite site = Vesk::TakeSite();
    return TrackedNewSlow(site.path, site.line, site.function, size, type, alignment);
}

void* TrackedNewAlignedNoThrow(size_t size, AllocationType type, size_t alignment) noexcept
{
    try
    {
        return NewAligned(size, type, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

[[gnu::always_inline]] inline void TrackedDelete(void* block, AllocationType type) noexcept
{
    (type == AllocationType::Delete ? g_Delete : g_DeleteArray).load(std::memory_order_relaxed)(block);
}

// The memory log of earlier runs goes at start-up; the tracker writes no log of its own.
struct MemoryLogCleaner
{
    MemoryLogCleaner() { std::remove("memoryErrors.log"); }
} g_MemoryLogCleaner;

} // namespace

void* operator new(size_t size)
{
    return g_New.load(std::memory_order_relaxed)(size);
}
void* operator new[](size_t size)
{
    return g_NewArray.load(std::memory_order_relaxed)(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return TrackedNewNoThrow(size, AllocationType::New);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return TrackedNewNoThrow(size, AllocationType::NewArray);
}
void* operator new(size_t size, std::align_val_t align)
{
    return NewAligned(size, AllocationType::New, size_t(align));
}
void* operator new[](size_t size, std::align_val_t align)
{
    return NewAligned(size, AllocationType::NewArray, size_t(align));
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return TrackedNewAlignedNoThrow(size, AllocationType::New, size_t(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return TrackedNewAlignedNoThrow(size, AllocationType::NewArray, size_t(align));
}

void operator delete(void* block) noexcept
{
    TrackedDelete(block, AllocationType::Delete);
}
void operator delete[](void* block) noexcept
{
    TrackedDelete(block, AllocationType::DeleteArray);
}
void operator delete(void* block, size_t) noexcept
{
    TrackedDelete(block, AllocationType::Delete);
}
void operator delete[](void* block, size_t) noexcept
{
    TrackedDelete(block, AllocationType::DeleteArray);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    TrackedDelete(block, AllocationType::Delete);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    TrackedDelete(block, AllocationType::DeleteArray);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    TrackedDelete(block, AllocationType::Delete);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    TrackedDelete(block, AllocationType::DeleteArray);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    TrackedDelete(block, AllocationType::Delete);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    TrackedDelete(block, AllocationType::DeleteArray);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    TrackedDelete(block, AllocationType::Delete);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    TrackedDelete(block, AllocationType::DeleteArray);
}

bool Vesk::MemoryTracker::UseOperatorWidth(size_t width)
{
    return ChoosePaths(width);
}

#else

bool Vesk::MemoryTracker::UseOperatorWidth(size_t)
{
    return false; // the C++ runtime serves new and delete
}

#endif // VESK_MEMORY_TRACKER
