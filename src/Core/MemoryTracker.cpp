// The allocation-site mark and the memory tracker behind the global allocation operators.
#include "Core/Memory.h"
#include "Core/MemoryTracker.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

} // namespace

void SetAllocationSite(const char* path, int32_t line, const char* function)
{
    g_SitePath.store(path != nullptr ? path : kUnknownSite, std::memory_order_relaxed);
    g_SiteLine.store(line, std::memory_order_relaxed);
    g_SiteFunction.store(function != nullptr ? function : kUnknownSite, std::memory_order_relaxed);
}

AllocationSite GetAllocationSite()
{
    return {g_SitePath.load(std::memory_order_relaxed), g_SiteLine.load(std::memory_order_relaxed),
            g_SiteFunction.load(std::memory_order_relaxed)};
}

AllocationSite ConsumeAllocationSite()
{
    AllocationSite site = {g_SitePath.exchange(kUnknownSite, std::memory_order_relaxed),
                           g_SiteLine.exchange(0, std::memory_order_relaxed),
                           g_SiteFunction.exchange(kUnknownSite, std::memory_order_relaxed)};
    return site;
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
    size_t i = 0;
    for (; i + 1 < size && source[i] != '\0'; ++i)
        dest[i] = source[i];
    dest[i] = '\0';
}

// Fills bytes with a 32-bit pattern: whole words first, then the pattern's low bytes upward.
void FillPattern(void* memory, size_t size, uint32_t pattern)
{
    uint8_t* p = static_cast<uint8_t*>(memory);
    size_t i = 0;
    for (; i + 4 <= size; i += 4)
        std::memcpy(p + i, &pattern, 4);
    for (size_t k = 0; i < size; ++i, ++k)
        p[i] = uint8_t(pattern >> (8 * k));
}

bool CheckPattern(const void* memory, size_t size, uint32_t pattern)
{
    const uint8_t* p = static_cast<const uint8_t*>(memory);
    for (size_t i = 0; i + 4 <= size; i += 4)
    {
        uint32_t word;
        std::memcpy(&word, p + i, 4);
        if (word != pattern)
            return false;
    }
    return true;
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

} // namespace

const char* AllocationTypeName(AllocationType type)
{
    static const char* const kNames[] = {"Unknown", "new",    "new[]",    "malloc", "calloc",
                                         "realloc", "delete", "delete[]", "free"};
    const uint32_t index = uint32_t(type);
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : kNames[0];
}

MemoryTracker::MemoryTracker(RawAllocate rawAllocate, RawFree rawFree)
    : m_RawAllocate(rawAllocate != nullptr ? rawAllocate : &DefaultRawAllocate),
      m_RawFree(rawFree != nullptr ? rawFree : &DefaultRawFree), m_Buckets{}, m_FreeUnits(nullptr),
      m_Reservoirs(nullptr), m_NumReservoirs(0), m_ReservoirCapacity(0), m_LiveCount(0), m_AllocationCount(0),
      m_GuardFaults(0), m_UnknownReleases(0)
{
}

MemoryTracker::~MemoryTracker()
{
    for (AllocationUnit* bucket : m_Buckets)
    {
        for (AllocationUnit* unit = bucket; unit != nullptr; unit = unit->next)
            m_RawFree(unit->actualAddress);
    }
    for (size_t i = 0; i < m_NumReservoirs; ++i)
        std::free(m_Reservoirs[i]);
    std::free(m_Reservoirs);
}

MemoryTracker& MemoryTracker::Global()
{
    alignas(MemoryTracker) static unsigned char storage[sizeof(MemoryTracker)];
    static MemoryTracker* tracker = new (storage) MemoryTracker();
    return *tracker;
}

const char* MemoryTracker::BaseName(const char* path)
{
    if (path == nullptr)
        return "??";
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
    {
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    return base;
}

void MemoryTracker::FormatOwner(char* buffer, size_t size, const char* path, int32_t line,
                                const char* function)
{
    std::snprintf(buffer, size, "%s(%05d)::%s", BaseName(path), int(line),
                  function != nullptr ? function : "??");
}

uint32_t MemoryTracker::Bucket(const void* reported)
{
    return uint32_t((reinterpret_cast<uintptr_t>(reported) >> 4) & (kHashSize - 1));
}

AllocationUnit* MemoryTracker::TakeUnit()
{
    if (m_FreeUnits == nullptr)
    {
        if (m_NumReservoirs == m_ReservoirCapacity)
        {
            const size_t capacity = m_ReservoirCapacity == 0 ? 16 : m_ReservoirCapacity * 2;
            void* grown = std::realloc(m_Reservoirs, capacity * sizeof(AllocationUnit*));
            if (grown == nullptr)
                return nullptr;
            m_Reservoirs = static_cast<AllocationUnit**>(grown);
            m_ReservoirCapacity = capacity;
        }
        AllocationUnit* reservoir =
            static_cast<AllocationUnit*>(std::calloc(kReservoirUnits, sizeof(AllocationUnit)));
        if (reservoir == nullptr)
            return nullptr;
        for (uint32_t i = 0; i + 1 < kReservoirUnits; ++i)
            reservoir[i].next = &reservoir[i + 1];
        m_FreeUnits = reservoir;
        m_Reservoirs[m_NumReservoirs++] = reservoir;
    }
    AllocationUnit* unit = m_FreeUnits;
    m_FreeUnits = unit->next;
    return unit;
}

bool MemoryTracker::GuardsIntact(const AllocationUnit& unit) const
{
    const uint8_t* reported = static_cast<const uint8_t*>(unit.reportedAddress);
    return CheckPattern(reported - kGuardSize, kGuardSize, kPrefixPattern) &&
           CheckPattern(reported + unit.reportedSize, kGuardSize, kSuffixPattern);
}

void* MemoryTracker::Allocate(const char* path, int32_t line, const char* function, AllocationType type,
                              size_t size, size_t alignment)
{
    if (path == nullptr)
        path = "??";
    if (function == nullptr)
        function = "??";
    if (alignment < kGuardSize)
        alignment = kGuardSize;
    const char* failure = nullptr;
    void* result = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_AllocationCount;
        AllocationUnit* unit = TakeUnit();
        const size_t reportedSize = size != 0 ? size : 1;
        const size_t slack = alignment > kGuardSize ? alignment : 0;
        const size_t actualSize = reportedSize + 2 * kGuardSize + slack;
        if (unit == nullptr)
        {
            failure = "Unable to allocate RAM for internal memory tracking data";
        }
        else if (actualSize < reportedSize)
        {
            failure = "Request for allocation failed. Out of memory.";
        }
        else
        {
            uint8_t* actual = static_cast<uint8_t*>(m_RawAllocate(actualSize));
            if (actual == nullptr)
            {
                failure = "Request for allocation failed. Out of memory.";
            }
            else
            {
                uintptr_t reported = reinterpret_cast<uintptr_t>(actual) + kGuardSize;
                reported = (reported + alignment - 1) & ~uintptr_t(alignment - 1);
                std::memset(unit, 0, sizeof(*unit));
                unit->actualSize = actualSize;
                unit->reportedSize = reportedSize;
                unit->actualAddress = actual;
                unit->reportedAddress = reinterpret_cast<void*>(reported);
                CopyText(unit->sourceFile, BaseName(path), AllocationUnit::kTextSize);
                CopyText(unit->sourceFunction, function, AllocationUnit::kTextSize);
                unit->sourceLine = uint32_t(line);
                unit->allocationType = type;
                unit->allocationNumber = m_AllocationCount;

                AllocationUnit*& head = m_Buckets[Bucket(unit->reportedAddress)];
                unit->next = head;
                unit->prev = nullptr;
                if (head != nullptr)
                    head->prev = unit;
                head = unit;
                ++m_LiveCount;

                uint8_t* block = reinterpret_cast<uint8_t*>(reported);
                FillPattern(block - kGuardSize, kGuardSize, kPrefixPattern);
                FillPattern(block + reportedSize, kGuardSize, kSuffixPattern);
                if (type == AllocationType::Calloc)
                    std::memset(block, 0, reportedSize);
                else
                    FillPattern(block, reportedSize, kNewPattern);
                result = block;
                unit = nullptr;
            }
        }
        if (unit != nullptr)
        {
            unit->next = m_FreeUnits;
            m_FreeUnits = unit;
        }
    }
    if (failure != nullptr)
    {
        // Reported outside the lock: the report itself may allocate.
        char owner[256];
        FormatOwner(owner, sizeof(owner), path, line, function);
        char report[kReportSize];
        std::snprintf(report, sizeof(report), "%s -> %s", failure, owner);
        LogError("%s", report);
    }
    return result;
}

void MemoryTracker::Release(const char* path, int32_t line, const char* function, AllocationType type,
                            void* pointer)
{
    if (pointer == nullptr)
        return;
    bool known = false;
    bool mismatch = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        AllocationUnit* unit = m_Buckets[Bucket(pointer)];
        while (unit != nullptr && unit->reportedAddress != pointer)
            unit = unit->next;
        if (unit != nullptr)
        {
            known = true;
            if (!GuardsIntact(*unit))
                ++m_GuardFaults;
            mismatch = !ReleaseMatches(unit->allocationType, type);

            FillPattern(unit->reportedAddress, unit->reportedSize, kReleasedPattern);
            m_RawFree(unit->actualAddress);
            if (unit->prev != nullptr)
                unit->prev->next = unit->next;
            else
                m_Buckets[Bucket(pointer)] = unit->next;
            if (unit->next != nullptr)
                unit->next->prev = unit->prev;
            std::memset(unit, 0, sizeof(*unit));
            unit->next = m_FreeUnits;
            m_FreeUnits = unit;
            --m_LiveCount;
        }
    }
    char owner[256];
    FormatOwner(owner, sizeof(owner), path, line, function);
    if (!known)
    {
        // Nothing is freed: the pointer did not come from the tracker or was released before.
        // The first such release is reported; later ones are only counted.
        if (m_UnknownReleases.fetch_add(1) == 0)
            LogWarning("WARNING: Release of a pointer that the memory tracker does not know (%s) -> %s",
                       AllocationTypeName(type), owner);
        return;
    }
    if (mismatch)
    {
        char report[kReportSize];
        std::snprintf(report, sizeof(report), "Deallocation mismatch -> %s", owner);
        LogError("%s", report);
    }
}

bool MemoryTracker::FindUnit(const void* pointer, AllocationUnit& unit) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const AllocationUnit* u = m_Buckets[Bucket(pointer)]; u != nullptr; u = u->next)
    {
        if (u->reportedAddress == pointer)
        {
            unit = *u;
            return true;
        }
    }
    return false;
}

size_t MemoryTracker::LiveCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_LiveCount;
}

uint32_t MemoryTracker::AllocationCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_AllocationCount;
}

uint32_t MemoryTracker::GuardFaults() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_GuardFaults;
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

void* TrackedNew(size_t size, Vesk::AllocationType type, size_t alignment)
{
    for (;;)
    {
        const Vesk::AllocationSite site = Vesk::ConsumeAllocationSite();
        void* block = Vesk::MemoryTracker::Global().Allocate(site.path, site.line, site.function, type, size,
                                                             alignment);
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

void TrackedDelete(void* block, Vesk::AllocationType type) noexcept
{
    const Vesk::AllocationSite site = Vesk::ConsumeAllocationSite();
    if (block != nullptr)
        Vesk::MemoryTracker::Global().Release(site.path, site.line, site.function, type, block);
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
