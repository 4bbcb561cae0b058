// The allocation-site mark and the memory tracker behind the global allocation operators.
#include "Core/Memory.h"
#include "Core/MemoryTracker.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "Core/Log.h"

namespace Vesk
{

namespace
{

const char kUnknownSite[] = "??";

// One process-wide slot, as the operators read it from any thread; each field is atomic so that
// concurrent marks never tear a pointer (a site marked on one thread may still be recorded by an
// allocation on another, which only affects the recorded owner).
std::atomic<const char*> g_SitePath{kUnknownSite};
std::atomic<int32_t> g_SiteLine{0};
std::atomic<const char*> g_SiteFunction{kUnknownSite};
// Set with the mark, so that an unmarked allocation reads one flag only.
std::atomic<bool> g_SiteMarked{false};

} // namespace

void SetAllocationSite(const char* path, int32_t line, const char* function)
{
    g_SitePath.store(path != nullptr ? path : kUnknownSite, std::memory_order_relaxed);
    g_SiteLine.store(line, std::memory_order_relaxed);
    g_SiteFunction.store(function != nullptr ? function : kUnknownSite, std::memory_order_relaxed);
    g_SiteMarked.store(true, std::memory_order_relaxed);
}

namespace
{

inline AllocationSite LoadSite()
{
    return {g_SitePath.load(std::memory_order_relaxed), g_SiteLine.load(std::memory_order_relaxed),
            g_SiteFunction.load(std::memory_order_relaxed)};
}

// Reads and resets only a mark that is set: most allocations find none, and plain loads cost
// nothing where an exchange would lock the bus.
inline AllocationSite TakeSite()
{
    if (!g_SiteMarked.load(std::memory_order_relaxed))
        return {kUnknownSite, 0, kUnknownSite};
    const AllocationSite site = LoadSite();
    g_SiteMarked.store(false, std::memory_order_relaxed);
    g_SitePath.store(kUnknownSite, std::memory_order_relaxed);
    g_SiteLine.store(0, std::memory_order_relaxed);
    g_SiteFunction.store(kUnknownSite, std::memory_order_relaxed);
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

void CopyText(char* dest, const char* source, size_t size)
{
    // The unmarked site, by far the most frequent, needs no scan.
    if (source == kUnknownSite)
    {
        std::memcpy(dest, kUnknownSite, sizeof(kUnknownSite));
        return;
    }
    const size_t length = strnlen(source, size - 1);
    std::memcpy(dest, source, length);
    dest[length] = '\0';
}

// Fills bytes with a 32-bit pattern: whole words first, then the pattern's low bytes upward (byte
// i holds byte i % 4 of the pattern).
void FillPatternAny(void* memory, size_t size, uint32_t pattern)
{
    uint8_t* p = static_cast<uint8_t*>(memory);
    const uint32_t wide[4] = {pattern, pattern, pattern, pattern};
    size_t i = 0;
    for (; i + 16 <= size; i += 16)
        std::memcpy(p + i, wide, 16);
    for (; i + 4 <= size; i += 4)
        std::memcpy(p + i, &pattern, 4);
    for (size_t k = 0; i < size; ++i, ++k)
        p[i] = uint8_t(pattern >> (8 * k));
}

// Whole words of at least 64 bytes in 64-byte steps, the last step written once more at its own
// place; built for the widest stores the processor has, chosen at the first call.
[[gnu::always_inline]] inline void FillWords64(void* memory, size_t size, uint32_t pattern)
{
    uint8_t* p = static_cast<uint8_t*>(memory);
    uint32_t wide[16];
    for (uint32_t& word : wide)
        word = pattern;
    for (size_t i = 0; i + 64 < size; i += 64)
        std::memcpy(p + i, wide, 64);
    std::memcpy(p + size - 64, wide, 64);
}

using FillFunction = void (*)(void*, size_t, uint32_t);

void FillWordsPlain(void* memory, size_t size, uint32_t pattern)
{
    FillWords64(memory, size, pattern);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void FillWordsAvx2(void* memory, size_t size, uint32_t pattern)
{
    FillWords64(memory, size, pattern);
}

[[gnu::target("avx512f")]] void FillWordsAvx512(void* memory, size_t size, uint32_t pattern)
{
    FillWords64(memory, size, pattern);
}
#endif

void FillWordsFirst(void* memory, size_t size, uint32_t pattern);
std::atomic<FillFunction> g_FillWords{&FillWordsFirst};

void FillWordsFirst(void* memory, size_t size, uint32_t pattern)
{
    FillFunction fill = &FillWordsPlain;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        fill = &FillWordsAvx512;
    else if (__builtin_cpu_supports("avx2"))
        fill = &FillWordsAvx2;
#endif
    g_FillWords.store(fill, std::memory_order_relaxed);
    fill(memory, size, pattern);
}

inline void FillPattern(void* memory, size_t size, uint32_t pattern)
{
    if ((size & 3) != 0 || size < 16)
        return FillPatternAny(memory, size, pattern);
    if (size >= 128)
        return g_FillWords.load(std::memory_order_relaxed)(memory, size, pattern);
    uint8_t* p = static_cast<uint8_t*>(memory);
    const uint32_t wide[4] = {pattern, pattern, pattern, pattern};
    for (size_t i = 0; i + 16 < size; i += 16)
        std::memcpy(p + i, wide, 16);
    std::memcpy(p + size - 16, wide, 16);
}

// The bytes of a guard band, made at compile time so that blocks allocated during static
// initialisation get the same bands.
struct GuardBytes
{
    uint8_t bytes[MemoryTracker::kGuardSize];
    constexpr explicit GuardBytes(uint32_t pattern) : bytes{}
    {
        for (size_t i = 0; i < MemoryTracker::kGuardSize; ++i)
            bytes[i] = uint8_t(pattern >> (8 * (i % 4)));
    }
};
constexpr GuardBytes kPrefixBytes(MemoryTracker::kPrefixPattern);
constexpr GuardBytes kSuffixBytes(MemoryTracker::kSuffixPattern);

bool SameBand(const uint8_t* band, const GuardBytes& expected)
{
    uint64_t a[2], b[2];
    std::memcpy(a, band, 16);
    std::memcpy(b, expected.bytes, 16);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
}

bool GuardsIntact(const void* pointer, size_t size)
{
    const uint8_t* block = static_cast<const uint8_t*>(pointer);
    return SameBand(block - MemoryTracker::kGuardSize, kPrefixBytes) && SameBand(block + size, kSuffixBytes);
}

bool ReleaseMatches(AllocationType allocated, AllocationType released)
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

template <class T> std::atomic_ref<T> Atomic(T& value)
{
    return std::atomic_ref<T>(value);
}

// One entry of a record's table: a reported address (0: empty) and its unit.
struct Slot
{
    uintptr_t key;
    AllocationUnit* unit;
};

// Open addressing with linear probing, at most half full; entries are removed by shifting the
// ones behind back, so that no tombstones build up. Replaced tables stay allocated for readers
// that may still be looking into them, until the tracker goes.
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
    size_t Home(uintptr_t key) const { return size_t(((key >> 4) * 0x9E3779B97F4A7C15ull) >> shift); }
    // The slot holding key, or the empty slot where its probe ends; bounded for torn reads.
    size_t Probe(uintptr_t key, bool& found) const
    {
        size_t i = Home(key);
        for (size_t n = 0; n <= mask; ++n, i = (i + 1) & mask)
        {
            const uintptr_t k = Atomic(const_cast<Slot&>(slots[i]).key).load(std::memory_order_relaxed);
            if (k == key || k == 0)
            {
                found = k == key;
                return i;
            }
        }
        found = false;
        return 0;
    }
    void Set(size_t i, uintptr_t key, AllocationUnit* unit)
    {
        Atomic(slots[i].unit).store(unit, std::memory_order_relaxed);
        Atomic(slots[i].key).store(key, std::memory_order_relaxed);
    }
    void RemoveAt(size_t i)
    {
        for (size_t j = (i + 1) & mask;; j = (j + 1) & mask)
        {
            const uintptr_t k = slots[j].key;
            if (k == 0)
                break;
            // The entry at j may move back to i unless its home lies after i (cyclically).
            if (((j - Home(k)) & mask) >= ((j - i) & mask))
            {
                Set(i, k, slots[j].unit);
                i = j;
            }
        }
        Set(i, 0, nullptr);
    }
};

} // namespace

struct MemoryTracker::Record
{
    std::atomic<uint64_t> owner{0}; // the owning thread's serial, 0 while no thread owns it
    bool shared = false;            // used by any thread, under the lock below
    std::atomic<bool> lock{false};
    // Odd while the owner changes the table; readers on other threads retry then.
    std::atomic<uint32_t> sequence{0};
    std::atomic<Table*> table{nullptr};
    // Live blocks plus blocks released elsewhere and not yet taken back: never fewer than the
    // slots in use, so it also keeps the table at most half full.
    std::atomic<size_t> live{0};
    uint32_t written = 0; // the owner's copy of the sequence count
    AllocationUnit* freeUnits = nullptr;
    std::atomic<AllocationUnit*> inbox{nullptr}; // units released on other threads
    std::atomic<size_t> inboxCount{0};
    std::atomic<uint32_t> nextNumber{0};
    std::atomic<uint32_t> endNumber{0};
    Record* nextRecord = nullptr;

    void BeginWrite()
    {
        sequence.store(++written, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release); // the count turns odd before any change
    }
    void EndWrite() { sequence.store(++written, std::memory_order_release); }
    void AddLive(size_t delta)
    {
        live.store(live.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }

    // The unit of a live block, read from any thread; copy receives the unit when asked.
    AllocationUnit* Read(const void* pointer, uint64_t& state, AllocationUnit* copy) const
    {
        for (;;)
        {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if ((before & 1) != 0)
                continue;
            AllocationUnit* unit = nullptr;
            if (const Table* t = table.load(std::memory_order_acquire))
            {
                bool found = false;
                const size_t i = t->Probe(reinterpret_cast<uintptr_t>(pointer), found);
                if (found)
                {
                    unit = Atomic(const_cast<Slot&>(t->slots[i]).unit).load(std::memory_order_relaxed);
                    if (unit != nullptr)
                    {
                        state = Atomic(unit->state).load(std::memory_order_acquire);
                        if (copy != nullptr)
                            std::memcpy(static_cast<void*>(copy), unit, sizeof(*copy));
                    }
                }
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before)
                return unit;
        }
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
        Table* t = table.load(std::memory_order_relaxed);
        size_t count = 0;
        BeginWrite();
        while (unit != nullptr)
        {
            AllocationUnit* next = unit->next;
            bool found = false;
            const size_t i = t->Probe(reinterpret_cast<uintptr_t>(unit->reportedAddress), found);
            // A later block at the same address may have taken the slot over.
            if (found && t->slots[i].unit == unit)
                t->RemoveAt(i);
            unit->next = freeUnits;
            freeUnits = unit;
            ++count;
            unit = next;
        }
        EndWrite();
        AddLive(0 - count);
        inboxCount.fetch_sub(count, std::memory_order_relaxed);
    }

    // Enters the block in the table; false when a bigger table cannot be had.
    bool Insert(AllocationUnit* unit)
    {
        Table* t = table.load(std::memory_order_relaxed);
        if (t == nullptr || (live.load(std::memory_order_relaxed) + 1) * 2 > t->mask + 1)
        {
            t = Grow(t);
            if (t == nullptr)
                return false;
        }
        BeginWrite();
        bool found = false;
        const uintptr_t key = reinterpret_cast<uintptr_t>(unit->reportedAddress);
        t->Set(t->Probe(key, found), key, unit);
        EndWrite();
        // When found, a block released elsewhere still held the slot: its unit comes back later.
        AddLive(1);
        return true;
    }

    // A table twice the size (or a first one) with every entry, put in place.
    [[gnu::noinline]] Table* Grow(Table* t)
    {
        Table* grown = Table::Make(t == nullptr ? kFirstTableSize : (t->mask + 1) * 2);
        if (grown == nullptr)
            return nullptr;
        if (t != nullptr)
        {
            for (size_t i = 0; i <= t->mask; ++i)
            {
                if (t->slots[i].key != 0)
                {
                    bool found = false;
                    grown->Set(grown->Probe(t->slots[i].key, found), t->slots[i].key, t->slots[i].unit);
                }
            }
        }
        grown->retired = t;
        BeginWrite();
        table.store(grown, std::memory_order_release);
        EndWrite();
        return grown;
    }

    // The live unit of one of this record's blocks, by its owner; slot receives its place.
    AllocationUnit* FindOwn(const void* pointer, size_t& slot) const
    {
        const Table* t = table.load(std::memory_order_relaxed);
        if (t == nullptr)
            return nullptr;
        bool found = false;
        slot = t->Probe(reinterpret_cast<uintptr_t>(pointer), found);
        AllocationUnit* unit = found ? t->slots[slot].unit : nullptr;
        if (unit == nullptr || (Atomic(unit->state).load(std::memory_order_relaxed) & kLive) == 0)
            return nullptr;
        return unit;
    }

    void Remove(size_t slot)
    {
        BeginWrite();
        table.load(std::memory_order_relaxed)->RemoveAt(slot);
        EndWrite();
        AddLive(size_t(0) - 1);
    }
};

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

// The calling thread's records: one for the global tracker, one for the last other tracker.
struct RecordCache
{
    uint64_t trackerId;
    MemoryTracker::Record* record;
};
constinit thread_local RecordCache t_GlobalRecord = {0, nullptr};
constinit thread_local RecordCache t_OtherRecord = {0, nullptr};
constinit thread_local uint64_t t_ThreadSerial = 0;
constinit thread_local bool t_Ended = false;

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
thread_local ThreadEnd t_ThreadEnd;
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
                AllocationUnit* unit = t->slots[i].unit;
                if (unit != nullptr && (Atomic(unit->state).load(std::memory_order_relaxed) & kLive) != 0)
                    m_RawFree(unit->actualAddress);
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
    void* memory = std::calloc(1, sizeof(Record));
    if (memory == nullptr)
        return nullptr;
    Record* record = new (memory) Record;
    record->shared = shared;
    record->nextRecord = m_Records.load(std::memory_order_relaxed);
    m_Records.store(record, std::memory_order_release);
    return record;
}

inline MemoryTracker::Record* MemoryTracker::OwnRecord()
{
    if (this == g_GlobalTracker)
    {
        // The global tracker never goes: its cached record needs no check of the tracker.
        if (Record* record = t_GlobalRecord.record)
            return record;
    }
    else if (t_OtherRecord.trackerId == m_Id)
        return t_OtherRecord.record;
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
    AllocationUnit* reservoir =
        static_cast<AllocationUnit*>(std::calloc(kReservoirUnits, sizeof(AllocationUnit)));
    if (reservoir == nullptr)
        return false;
    for (uint32_t i = 0; i + 1 < kReservoirUnits; ++i)
        reservoir[i].next = &reservoir[i + 1];
    record.freeUnits = reservoir;
    m_Reservoirs[m_NumReservoirs++] = reservoir;
    return true;
}

inline AllocationUnit* MemoryTracker::TakeUnit(Record& record)
{
    if (record.freeUnits == nullptr && !AddReservoir(record))
        return nullptr;
    AllocationUnit* unit = record.freeUnits;
    record.freeUnits = unit->next;
    return unit;
}

inline uint32_t MemoryTracker::NextNumber(Record& record)
{
    uint32_t number = record.nextNumber.load(std::memory_order_relaxed);
    if (number == record.endNumber.load(std::memory_order_relaxed))
    {
        number = m_NumbersTaken.fetch_add(kNumberRun, std::memory_order_relaxed);
        record.endNumber.store(number + kNumberRun, std::memory_order_relaxed);
    }
    record.nextNumber.store(number + 1, std::memory_order_relaxed);
    return number + 1;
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

inline void* MemoryTracker::AllocateRaw(size_t size) const
{
    return m_RawAllocate == &DefaultRawAllocate ? std::malloc(size) : m_RawAllocate(size);
}

inline void MemoryTracker::FreeRaw(void* block) const
{
    if (m_RawFree == &DefaultRawFree)
        std::free(block);
    else
        m_RawFree(block);
}

inline void MemoryTracker::Dispose(AllocationUnit& unit)
{
    if (!GuardsIntact(unit.reportedAddress, unit.reportedSize))
        m_GuardFaults.fetch_add(1, std::memory_order_relaxed);
    FillPattern(unit.reportedAddress, unit.reportedSize, kReleasedPattern);
    FreeRaw(unit.actualAddress);
}

void* MemoryTracker::Allocate(const char* path, int32_t line, const char* function, AllocationType type,
                              size_t size, size_t alignment)
{
    if (path == nullptr)
        path = kUnknownSite;
    if (function == nullptr)
        function = kUnknownSite;
    if (alignment < kGuardSize)
        alignment = kGuardSize;
    const size_t reportedSize = size != 0 ? size : 1;
    const size_t actualSize = reportedSize + 2 * kGuardSize + (alignment > kGuardSize ? alignment : 0);
    if (actualSize < reportedSize)
    {
        ReportFailure(kOutOfMemory, path, line, function);
        return nullptr;
    }
    const char* failure = nullptr;
    uint8_t* block = nullptr;
    Record* record = OwnRecord();
    {
        RecordUse use(record);
        AllocationUnit* unit = nullptr;
        if (record != nullptr)
        {
            record->TakeBack();
            unit = TakeUnit(*record);
        }
        uint8_t* actual = nullptr;
        if (unit == nullptr)
            failure = kNoTrackingMemory;
        else if ((actual = static_cast<uint8_t*>(AllocateRaw(actualSize))) == nullptr)
            failure = kOutOfMemory;
        else
        {
            block = reinterpret_cast<uint8_t*>(
                (reinterpret_cast<uintptr_t>(actual) + kGuardSize + alignment - 1) &
                ~uintptr_t(alignment - 1));
            unit->actualSize = actualSize;
            unit->reportedSize = reportedSize;
            unit->actualAddress = actual;
            unit->reportedAddress = block;
            CopyText(unit->sourceFile, path == kUnknownSite ? path : BaseName(path),
                     AllocationUnit::kTextSize);
            CopyText(unit->sourceFunction, function, AllocationUnit::kTextSize);
            unit->sourceLine = uint32_t(line);
            unit->allocationType = type;
            unit->allocationNumber = NextNumber(*record); // the break switches stay off, as made
            // A new generation, live: published before the table shows the unit.
            const uint64_t state = Atomic(unit->state).load(std::memory_order_relaxed);
            Atomic(unit->state).store((state | kLive) + 2, std::memory_order_release);
            if (!record->Insert(unit))
            {
                Atomic(unit->state).store(state, std::memory_order_relaxed);
                FreeRaw(actual);
                block = nullptr;
                failure = kNoTrackingMemory;
            }
        }
        if (block == nullptr && unit != nullptr)
        {
            unit->next = record->freeUnits;
            record->freeUnits = unit;
        }
    }
    if (block == nullptr)
    {
        // Reported outside the record: the report itself may allocate.
        ReportFailure(failure, path, line, function);
        return nullptr;
    }
    std::memcpy(block - kGuardSize, kPrefixBytes.bytes, kGuardSize);
    std::memcpy(block + reportedSize, kSuffixBytes.bytes, kGuardSize);
    if (type == AllocationType::Calloc)
        std::memset(block, 0, reportedSize);
    else
        FillPattern(block, reportedSize, kNewPattern);
    return block;
}

void MemoryTracker::Release(const char* path, int32_t line, const char* function, AllocationType type,
                            void* pointer)
{
    if (pointer == nullptr)
        return;
    AllocationType allocated = AllocationType::Unknown;
    bool released = false;
    Record* record = OwnRecord();
    {
        RecordUse use(record);
        if (record != nullptr)
        {
            // Blocks released elsewhere are taken back at the next allocation: until then their
            // slots hold units that are no longer live, which FindOwn passes over.
            size_t slot = 0;
            AllocationUnit* unit = record->FindOwn(pointer, slot);
            if (unit != nullptr)
            {
                // The block is this thread's: only a release racing on another thread could
                // claim it at the same time, and that would be a double release.
                Atomic(unit->state)
                    .store(Atomic(unit->state).load(std::memory_order_relaxed) & ~kLive,
                           std::memory_order_relaxed);
                record->Remove(slot);
                allocated = unit->allocationType;
                Dispose(*unit);
                unit->next = record->freeUnits;
                record->freeUnits = unit;
                released = true;
            }
        }
    }
    if (!released)
    {
        // A block of another thread: claimed there, freed here, its unit handed back.
        Record* owner = nullptr;
        if (AllocationUnit* unit = ClaimElsewhere(record, pointer, owner))
        {
            allocated = unit->allocationType;
            Dispose(*unit);
            owner->inboxCount.fetch_add(1, std::memory_order_relaxed);
            AllocationUnit* head = owner->inbox.load(std::memory_order_relaxed);
            do
                unit->next = head;
            while (!owner->inbox.compare_exchange_weak(head, unit, std::memory_order_release,
                                                       std::memory_order_relaxed));
            released = true;
        }
    }
    if (!released)
    {
        // Nothing is freed: the pointer did not come from the tracker or was released before.
        // The first such release is reported; later ones are only counted.
        if (m_UnknownReleases.fetch_add(1) == 0)
            ReportUnknown(type, path, line, function);
        return;
    }
    if (!ReleaseMatches(allocated, type))
        ReportFailure("Deallocation mismatch", path, line, function);
}

// --- Queries -----------------------------------------------------------------------------------

bool MemoryTracker::FindUnit(const void* pointer, AllocationUnit& unit) const
{
    for (Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextRecord)
    {
        uint64_t state = 0;
        if (r->Read(pointer, state, &unit) != nullptr && (state & kLive) != 0)
            return true;
    }
    return false;
}

size_t MemoryTracker::LiveCount() const
{
    size_t live = 0, pending = 0;
    for (Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextRecord)
    {
        live += r->live.load(std::memory_order_relaxed);
        pending += r->inboxCount.load(std::memory_order_relaxed);
    }
    return live - pending;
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

// The standard out-of-memory exception, with the message the engine reports.
struct BadAllocation : std::bad_alloc
{
    const char* what() const noexcept override { return "bad allocation"; }
};

[[gnu::always_inline]] inline Vesk::MemoryTracker& Tracker()
{
    Vesk::MemoryTracker* tracker = Vesk::g_GlobalTracker;
    return tracker != nullptr ? *tracker : Vesk::MemoryTracker::Global();
}

[[gnu::always_inline]] inline void* TrackedNew(size_t size, Vesk::AllocationType type, size_t alignment)
{
    for (;;)
    {
        const Vesk::AllocationSite site = Vesk::TakeSite();
        void* block = Tracker().Allocate(site.path, site.line, site.function, type, size, alignment);
        if (block != nullptr)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw BadAllocation();
        handler();
    }
}

void* TrackedNewNoThrow(size_t size, Vesk::AllocationType type, size_t alignment) noexcept
{
    try
    {
        return TrackedNew(size, type, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

[[gnu::always_inline]] inline void TrackedDelete(void* block, Vesk::AllocationType type) noexcept
{
    const Vesk::AllocationSite site = Vesk::TakeSite();
    if (block != nullptr)
        Tracker().Release(site.path, site.line, site.function, type, block);
}

// The memory log of earlier runs goes at start-up; the tracker writes no log of its own.
struct MemoryLogCleaner
{
    MemoryLogCleaner() { std::remove("memoryErrors.log"); }
} g_MemoryLogCleaner;

} // namespace

using Vesk::AllocationType;

void* operator new(size_t size)
{
    return TrackedNew(size, AllocationType::New, 16);
}
void* operator new[](size_t size)
{
    return TrackedNew(size, AllocationType::NewArray, 16);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return TrackedNewNoThrow(size, AllocationType::New, 16);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return TrackedNewNoThrow(size, AllocationType::NewArray, 16);
}
void* operator new(size_t size, std::align_val_t align)
{
    return TrackedNew(size, AllocationType::New, size_t(align));
}
void* operator new[](size_t size, std::align_val_t align)
{
    return TrackedNew(size, AllocationType::NewArray, size_t(align));
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return TrackedNewNoThrow(size, AllocationType::New, size_t(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return TrackedNewNoThrow(size, AllocationType::NewArray, size_t(align));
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

#endif // VESK_MEMORY_TRACKER
