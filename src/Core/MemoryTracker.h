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

// One live block.
struct AllocationUnit
{
    static constexpr size_t kTextSize = 40;

    size_t actualSize;   // bytes taken from the C runtime: requested size + 32 (+ alignment slack)
    size_t reportedSize; // requested size, at least 1
    void* actualAddress;
    void* reportedAddress;          // what the caller got: 16 bytes of guard in front of it
    char sourceFile[kTextSize];     // base name of the marked path, "??" when none
    char sourceFunction[kTextSize]; // marked function, "??" when none
    uint32_t sourceLine;
    AllocationType allocationType;
    bool breakOnDealloc; // debugging switches, never set by the program
    bool breakOnRealloc;
    uint32_t allocationNumber; // running count of allocations when this one was made
    AllocationUnit* next;
    AllocationUnit* prev;
};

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
    static constexpr uint32_t kHashSize = 4096;
    static constexpr uint32_t kReservoirUnits = 256;
    static constexpr size_t kReportSize = 2048;

    // The C runtime's malloc and free by default; tests pass their own.
    MemoryTracker(RawAllocate rawAllocate = nullptr, RawFree rawFree = nullptr);
    // Releases the blocks still live and the tracker's own memory.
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

private:
    AllocationUnit* TakeUnit();
    static uint32_t Bucket(const void* reported);
    bool GuardsIntact(const AllocationUnit& unit) const;

    RawAllocate m_RawAllocate;
    RawFree m_RawFree;
    // A standard mutex, not an engine lock: the tracker sits beneath everything that allocates.
    mutable std::mutex m_Lock;
    AllocationUnit* m_Buckets[kHashSize];
    AllocationUnit* m_FreeUnits;
    AllocationUnit** m_Reservoirs;
    size_t m_NumReservoirs;
    size_t m_ReservoirCapacity;
    size_t m_LiveCount;
    uint32_t m_AllocationCount;
    uint32_t m_GuardFaults;
    std::atomic<uint32_t> m_UnknownReleases;
};

} // namespace Vesk
