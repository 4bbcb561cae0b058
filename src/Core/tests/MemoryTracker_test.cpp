#include "Core/Memory.h"
#include "Core/MemoryTracker.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Released blocks are kept until the test ends, so their bytes can be read after release.
std::vector<void*> g_Kept;
void KeepFree(void* block)
{
    g_Kept.push_back(block);
}

struct KeptBlocks
{
    ~KeptBlocks()
    {
        for (void* p : g_Kept)
            std::free(p);
        g_Kept.clear();
    }
};

uint32_t Word(const void* p, size_t offset)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) + offset, 4);
    return w;
}

class CapturingDevice : public OutputDevice
{
public:
    CapturingDevice() : m_Previous(GetLogOutputDevice()) { SetLogOutputDevice(this); }
    ~CapturingDevice() override { SetLogOutputDevice(m_Previous); }
    void Write(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;

private:
    OutputDevice* m_Previous;
};

TEST(MemoryTrackerTest, NewBlocksAreFramedAndFilledReleasedBlocksWiped)
{
    KeptBlocks kept;
    MemoryTracker tracker(nullptr, &KeepFree);
    uint8_t* p = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 1, "F", AllocationType::New, 10));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    EXPECT_EQ(0xFEEDFACEu, Word(p, 0));
    EXPECT_EQ(0xFEEDFACEu, Word(p, 4));
    EXPECT_EQ(0xCE, p[8]);
    EXPECT_EQ(0xFA, p[9]);
    for (size_t i = 0; i < 16; i += 4)
    {
        EXPECT_EQ(0xBAADF00Du, Word(p - 16, i));
        EXPECT_EQ(0xDEADC0DEu, Word(p + 10, i));
    }
    AllocationUnit unit;
    ASSERT_TRUE(tracker.FindUnit(p, unit));
    EXPECT_EQ(42u, unit.actualSize);
    EXPECT_EQ(10u, unit.reportedSize);
    EXPECT_EQ(p - 16, unit.actualAddress);

    tracker.Release("a.cpp", 2, "G", AllocationType::Delete, p);
    EXPECT_EQ(1u, g_Kept.size());
    EXPECT_EQ(0xDEADBEEFu, Word(p, 0));
    EXPECT_EQ(0xDEADBEEFu, Word(p, 4));
    EXPECT_EQ(0xEF, p[8]);
    EXPECT_EQ(0xBE, p[9]);
    EXPECT_EQ(0u, tracker.GuardFaults());
    EXPECT_FALSE(tracker.FindUnit(p, unit));

    uint8_t* z = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 3, "H", AllocationType::Calloc, 7));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(0, z[i]);
    tracker.Release("a.cpp", 4, "H", AllocationType::Free, z);
}

TEST(MemoryTrackerTest, ZeroSizeGivesDistinctOneByteBlocks)
{
    MemoryTracker tracker;
    void* a = tracker.Allocate(nullptr, 0, nullptr, AllocationType::New, 0);
    void* b = tracker.Allocate(nullptr, 0, nullptr, AllocationType::New, 0);
    ASSERT_NE(nullptr, a);
    EXPECT_NE(a, b);
    AllocationUnit unit;
    ASSERT_TRUE(tracker.FindUnit(a, unit));
    EXPECT_EQ(1u, unit.reportedSize);
    EXPECT_EQ(33u, unit.actualSize);
    tracker.Release(nullptr, 0, nullptr, AllocationType::Delete, a);
    tracker.Release(nullptr, 0, nullptr, AllocationType::Delete, b);
    EXPECT_EQ(0u, tracker.LiveCount());
}

TEST(MemoryTrackerTest, RecordsTheBaseNameOfTheMarkedSite)
{
    MemoryTracker tracker;
    const std::string longFunction(60, 'f');
    struct Case
    {
        const char* path;
        int32_t line;
        const char* function;
        const char* file;
        const char* recordedFunction;
        const char* owner;
    };
    const Case cases[] = {
        {"C:\\work\\src\\Core\\LoadBuffer.cpp", 136, "Initialize", "LoadBuffer.cpp", "Initialize",
         "LoadBuffer.cpp(00136)::Initialize"},
        {"/work/src/Core/LoadBuffer.cpp", 136, "Initialize", "LoadBuffer.cpp", "Initialize",
         "LoadBuffer.cpp(00136)::Initialize"},
        {"??", 0, "??", "??", "??",
         "?"
         "?(00000)::??"},
    };
    for (const Case& c : cases)
    {
        void* p = tracker.Allocate(c.path, c.line, c.function, AllocationType::New, 8);
        AllocationUnit unit;
        ASSERT_TRUE(tracker.FindUnit(p, unit));
        EXPECT_STREQ(c.file, unit.sourceFile);
        EXPECT_STREQ(c.recordedFunction, unit.sourceFunction);
        EXPECT_EQ(uint32_t(c.line), unit.sourceLine);
        char owner[256];
        MemoryTracker::FormatOwner(owner, sizeof(owner), c.path, c.line, c.function);
        EXPECT_STREQ(c.owner, owner);
        tracker.Release(c.path, c.line, c.function, AllocationType::Delete, p);
    }
    void* p = tracker.Allocate("x.cpp", 1, longFunction.c_str(), AllocationType::New, 8);
    AllocationUnit unit;
    ASSERT_TRUE(tracker.FindUnit(p, unit));
    EXPECT_EQ(std::string(39, 'f'), unit.sourceFunction);
    tracker.Release("x.cpp", 1, "F", AllocationType::Delete, p);
}

TEST(MemoryTrackerTest, MismatchedReleaseIsReportedAndStillReleased)
{
    struct Case
    {
        AllocationType allocated;
        AllocationType released;
        bool matches;
    };
    const Case cases[] = {
        {AllocationType::New, AllocationType::Delete, true},
        {AllocationType::NewArray, AllocationType::DeleteArray, true},
        {AllocationType::Malloc, AllocationType::Free, true},
        {AllocationType::Calloc, AllocationType::Free, true},
        {AllocationType::Realloc, AllocationType::Free, true},
        {AllocationType::NewArray, AllocationType::Delete, false},
        {AllocationType::New, AllocationType::DeleteArray, false},
        {AllocationType::New, AllocationType::Free, false},
        {AllocationType::Malloc, AllocationType::Delete, false},
    };
    MemoryTracker tracker;
    for (const Case& c : cases)
    {
        void* p = tracker.Allocate("Owner.cpp", 7, "Make", c.allocated, 24);
        if (c.matches)
        {
            tracker.Release("Releaser.cpp", 42, "Drop", c.released, p);
        }
        else
        {
            SCOPED_TRACE(std::string(AllocationTypeName(c.allocated)) + " / " +
                         AllocationTypeName(c.released));
            EXPECT_FATAL(tracker.Release("D:\\game\\Releaser.cpp", 42, "Drop", c.released, p),
                         "Deallocation mismatch -> Releaser.cpp(00042)::Drop");
        }
        EXPECT_EQ(0u, tracker.LiveCount()) << AllocationTypeName(c.allocated);
    }
}

TEST(MemoryTrackerTest, UnknownPointerFreesNothingAndIsReportedOnce)
{
    MemoryTracker tracker;
    CapturingDevice device;
    void* kept = tracker.Allocate("a.cpp", 1, "F", AllocationType::New, 16);
    int local = 0;
    tracker.Release("b.cpp", 9, "Drop", AllocationType::Delete, &local);
    tracker.Release("b.cpp", 9, "Drop", AllocationType::Delete, &local);
    void* released = tracker.Allocate("a.cpp", 1, "F", AllocationType::New, 16);
    tracker.Release("a.cpp", 2, "G", AllocationType::Delete, released);
    tracker.Release("a.cpp", 3, "G", AllocationType::Delete, released); // released twice
    EXPECT_EQ(3u, tracker.UnknownReleases());
    EXPECT_EQ(1u, tracker.LiveCount());
    int warnings = 0;
    for (const std::string& line : device.lines)
    {
        if (line.rfind("WARNING: Release of a pointer that the memory tracker does not know", 0) == 0)
        {
            ++warnings;
            EXPECT_NE(std::string::npos, line.find("b.cpp(00009)::Drop")) << line;
        }
    }
    EXPECT_EQ(1, warnings);
    tracker.Release("a.cpp", 4, "G", AllocationType::Delete, kept);
    EXPECT_EQ(0u, tracker.LiveCount());
}

TEST(MemoryTrackerTest, DamagedGuardIsCountedNotReported)
{
    MemoryTracker tracker;
    uint8_t* p = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 1, "F", AllocationType::NewArray, 12));
    p[12] = 0; // one byte past the end
    tracker.Release("a.cpp", 2, "G", AllocationType::DeleteArray, p);
    EXPECT_EQ(1u, tracker.GuardFaults());
    uint8_t* q = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 1, "F", AllocationType::NewArray, 12));
    q[-1] = 0; // one byte before the start
    tracker.Release("a.cpp", 2, "G", AllocationType::DeleteArray, q);
    EXPECT_EQ(2u, tracker.GuardFaults());
}

TEST(MemoryTrackerTest, ManyBlocksAcrossReservoirsAndAlignments)
{
    MemoryTracker tracker;
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i)
        blocks.push_back(tracker.Allocate("a.cpp", i, "F", AllocationType::New, size_t(i % 50)));
    EXPECT_EQ(3u, tracker.ReservoirCount());
    EXPECT_EQ(600u, tracker.AllocationCount());
    AllocationUnit unit;
    ASSERT_TRUE(tracker.FindUnit(blocks[599], unit));
    EXPECT_EQ(600u, unit.allocationNumber);
    for (void* p : blocks)
        tracker.Release("a.cpp", 0, "G", AllocationType::Delete, p);
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ(3u, tracker.ReservoirCount()); // reservoirs are kept

    void* aligned = tracker.Allocate("a.cpp", 1, "F", AllocationType::New, 100, 64);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned) % 64);
    tracker.Release("a.cpp", 1, "F", AllocationType::Delete, aligned);
    EXPECT_EQ(0u, tracker.GuardFaults());
}

TEST(AllocationSiteTest, MarkIsConsumedOnce)
{
    VESK_MARK_ALLOCATION_SITE("Marker");
    AllocationSite site = ConsumeAllocationSite();
    EXPECT_STREQ("Marker", site.function);
    EXPECT_NE(nullptr, std::strstr(site.path, "MemoryTracker_test.cpp"));
    EXPECT_GT(site.line, 0);
    site = ConsumeAllocationSite();
    EXPECT_STREQ("??", site.path);
    int* value = VESK_NEW("MakeValue") int(3);
    EXPECT_EQ(3, *value);
    VESK_DELETE("DropValue", value);
#if VESK_MEMORY_TRACKER
    EXPECT_STREQ("??", ConsumeAllocationSite().function); // the replaced operators took it
#endif
    EXPECT_EQ(0, site.line);
    EXPECT_STREQ("??", site.function);
}

#if VESK_MEMORY_TRACKER
TEST(GlobalOperatorsTest, EngineAllocationsAreTrackedWithTheirSite)
{
    VESK_MARK_ALLOCATION_SITE("MakeInt");
    int* value = new int(5);
    AllocationUnit unit;
    ASSERT_TRUE(MemoryTracker::Global().FindUnit(value, unit));
    EXPECT_EQ(AllocationType::New, unit.allocationType);
    EXPECT_STREQ("MakeInt", unit.sourceFunction);
    EXPECT_STREQ("MemoryTracker_test.cpp", unit.sourceFile);
    EXPECT_STREQ("??", GetAllocationSite().function);
    delete value;
    EXPECT_FALSE(MemoryTracker::Global().FindUnit(value, unit));

    int* marked = VESK_NEW("MakeMarked") int(7);
    ASSERT_TRUE(MemoryTracker::Global().FindUnit(marked, unit));
    EXPECT_STREQ("MakeMarked", unit.sourceFunction);
    VESK_DELETE("DropMarked", marked);

    char* text = new char[10];
    ASSERT_TRUE(MemoryTracker::Global().FindUnit(text, unit));
    EXPECT_EQ(AllocationType::NewArray, unit.allocationType);
    EXPECT_STREQ("??", unit.sourceFile);
    delete[] text;

    struct alignas(64) Wide
    {
        char bytes[64];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(wide) % 64);
    delete wide;
}

// Exhausted memory is a fatal report (the standard exception follows only if the report returns).
TEST(GlobalOperatorsTest, ExhaustedMemoryIsReported)
{
    volatile size_t huge = ~size_t(0) - 8;
    EXPECT_FATAL(::operator delete(::operator new(huge)), "Request for allocation failed. Out of memory.");
}
#endif

} // namespace
} // namespace Vesk
