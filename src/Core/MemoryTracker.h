// The memory tracker: records every block that the global allocation operators hand out with
// the site that asked for it, frames it with guard bands, fills new and released bytes with
// recognisable patterns and checks that each block is released by the operator that matches the
// one that allocated it. The process-wide tracker serves the replaced global operators when the
// build enables them (VESK_MEMORY_TRACKER); other instances exist for tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Core/Memory.h"

namespace Vesk
{

enum class AllocationType : uint32_t
{
    Unknown = 0,
    New = 1,
    NewArray = 2,
    Malloc = 3,
    Calloc = 4,
    Realloc = 5,
    Delete = 6,
    DeleteArray = 7,
    Free = 8,
};

// "Unknown", "new", "new[]", "malloc", "calloc", "realloc", "delete", "delete[]", "free".
const char* AllocationTypeName(AllocationType type);

// One live block. What allocation and release touch fills the unit's first cache line; the site
// texts follow on lines of their own, written only for a marked site.
struct alignas(64) AllocationUnit
{
    static constexpr size_t kTextSize = 40;

    // The unit's claim word: a new generation each time the unit describes a block, and bit 0
    // while that block is live. A release claims the block by clearing the bit.
    uint64_t state;
    AllocationUnit* next; // in the free units or in the inbox of the thread that owns the unit
    size_t actualSize;    // bytes taken from the C runtime: requested size + 32 (+ alignment slack)
    size_t reportedSize;  // requested size, at least 1
    void* actualAddress;
    void* reportedAddress; // what the caller got: 16 bytes of guard in front of it
    AllocationType allocationType;
    uint32_t sourceLine;
    // Running count of allocations when this one was made. Each thread takes the numbers in runs
    // of 64, so they are unique, and in order within a thread.
    uint32_t allocationNumber;
    bool breakOnDealloc; // debugging switches, never set by the program
    bool breakOnRealloc;
    // Whether the texts below belong to this block. An unmarked site leaves them as they were in
    // the tracker's own copy; the copies the tracker hands out read "??" then. A lasting site
    // leaves its two pointers instead, from which those copies cut the texts.
    enum : uint8_t
    {
        kNoTexts = 0,
        kTexts = 1,
        kLastingTexts = 2,
    };
    uint8_t siteTexts;
    alignas(64) const char* lastingPath; // the marked path and function of a lasting site
    const char* lastingFunction;
    char sourceFile[kTextSize];     // base name of the marked path, "??" when none
    char sourceFunction[kTextSize]; // marked function, "??" when none
};

// The bookkeeping is per thread: each thread that allocates through a tracker gets a record of
// its own (its free units and an open-addressing table from reported address to unit), which only
// that thread changes, so an allocation and its release on the same thread take no lock. Other
// threads read a record through its sequence count (a reader retries when the owner wrote while
// it read). A block released on another thread is claimed through its unit's claim word, freed
// there, and handed back to the owning record, which takes it out of its table at its next
// operation. A thread's record goes back to the tracker when the thread ends, for the next thread
// to take over with every block it holds.
class MemoryTracker
{
public:
    using RawAllocate = void* (*)(size_t size);
    using RawFree = void (*)(void* block);

    static constexpr uint32_t kPrefixPattern = 0xBAADF00Du;
    static constexpr uint32_t kSuffixPattern = 0xDEADC0DEu;
    static constexpr uint32_t kNewPattern = 0xFEEDFACEu;
    static constexpr uint32_t kReleasedPattern = 0xDEADBEEFu;
    static constexpr size_t kGuardSize = 16;
    static constexpr uint32_t kReservoirUnits = 256;
    static constexpr size_t kReportSize = 2048;

    // The C runtime's malloc and free by default; tests pass their own.
    MemoryTracker(RawAllocate rawAllocate = nullptr, RawFree rawFree = nullptr);
    // Releases the blocks still live and the tracker's own memory. No other thread may use the
    // tracker any more.
    ~MemoryTracker();
    MemoryTracker(const MemoryTracker&) = delete;
    MemoryTracker& operator=(const MemoryTracker&) = delete;

    // A block of size bytes (0 counts as 1) aligned to alignment (at least 16), or null after a
    // report when memory is exhausted.
    void* Allocate(const char* path, int32_t line, const char* function, AllocationType type, size_t size,
                   size_t alignment = 16);
    // Releases a block. A release type that does not match the allocation type is reported (the
    // block is released all the same); a pointer the tracker does not know frees nothing and is
    // reported once per tracker, with a warning.
    void Release(const char* path, int32_t line, const char* function, AllocationType type, void* pointer);

    // A copy of the live unit whose reported address is pointer; false when there is none.
    bool FindUnit(const void* pointer, AllocationUnit& unit) const;
    // The counts are exact while no other thread allocates or releases.
    size_t LiveCount() const;
    uint32_t AllocationCount() const;
    // Releases whose guard bands were damaged, and releases of unknown pointers.
    uint32_t GuardFaults() const;
    uint32_t UnknownReleases() const;
    size_t ReservoirCount() const;

    // "%s(%05d)::%s" with the base name of the path, the line and the function.
    static void FormatOwner(char* buffer, size_t size, const char* path, int32_t line, const char* function);
    // The text after the last backslash or slash.
    static const char* BaseName(const char* path);

    // The process-wide tracker behind the global operators: made on first use, never destroyed.
    static MemoryTracker& Global();
    // The global operators' paths are built for stores of 16, 32 and 64 bytes; the widest the
    // processor has is chosen at the first allocation. Chooses another width (0: the widest
    // again); false when the processor or the build has no path of that width.
    static bool UseOperatorWidth(size_t width);

    struct Record;

private:
    friend struct ThreadEnd;

    // The calling thread's record when it is cached; null otherwise.
    Record* CachedRecord() const;
    Record* OwnRecord();
    Record* AcquireRecord();
    Record* NewRecord(bool shared);
    void ReleaseRecordsOf(uint64_t thread);
    bool AddReservoir(Record& record);
    // Allocation with everything the direct path leaves out: the thread's first record, the
    // shared record, new reservoirs, a bigger table, wide alignments and the failure reports.
    void* AllocateSlow(const AllocationSite& site, AllocationType type, size_t size, size_t alignment);
    // Release of a block that the record tried first does not hold; false for an unknown pointer.
    bool ReleaseSlow(const Record* tried, const void* pointer, AllocationType& allocated);
    // Finds a live block in another thread's record and claims it; null when there is none.
    AllocationUnit* ClaimElsewhere(const Record* own, const void* pointer, Record*& owner) const;

    const uint64_t m_Id; // never reused, unlike the address
    RawAllocate m_RawAllocate;
    RawFree m_RawFree;
    // Serialises what happens seldom: new records, threads taking over records, new reservoirs.
    // A standard mutex, not an engine lock: the tracker sits beneath everything that allocates.
    mutable std::mutex m_Lock;
    std::atomic<Record*> m_Records; // every record, newest first; a record is never removed
    Record* m_Shared;               // for threads past their exit-time clean-up; used under its lock
    AllocationUnit** m_Reservoirs;
    size_t m_NumReservoirs;
    size_t m_ReservoirCapacity;
    std::atomic<uint32_t> m_NumbersTaken; // allocation numbers handed to records in runs
    std::atomic<uint32_t> m_GuardFaults;
    std::atomic<uint32_t> m_UnknownReleases;
    MemoryTracker* m_NextLive; // in the list of live trackers
};

} // namespace Vesk
