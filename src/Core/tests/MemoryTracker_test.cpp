#include "Core/Memory.h"
#include "Core/MemoryTracker.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

TEST(MemoryTrackerTest, EveryBlockSizeIsFilledExactlyWithinItsGuards)
{
    KeptBlocks kept;
    MemoryTracker tracker(nullptr, &KeepFree);
    for (size_t size :
         {1, 2, 3, 4, 5, 15, 16, 17, 20, 63, 64, 65, 124, 127, 128, 129, 132, 200, 256, 257, 300})
    {
        SCOPED_TRACE(size);
        uint8_t* p = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 1, "F", AllocationType::New, size));
        bool fresh = true;
        for (size_t i = 0; i < size; ++i)
            fresh = fresh && p[i] == uint8_t(MemoryTracker::kNewPattern >> (8 * (i % 4)));
        EXPECT_TRUE(fresh);
        EXPECT_EQ(0xDEADC0DEu, Word(p + size, 0)); // the fill stops at the suffix band
        EXPECT_EQ(0xBAADF00Du, Word(p - 4, 0));
        tracker.Release("a.cpp", 2, "G", AllocationType::Delete, p);
        bool wiped = true;
        for (size_t i = 0; i < size; ++i)
            wiped = wiped && p[i] == uint8_t(MemoryTracker::kReleasedPattern >> (8 * (i % 4)));
        EXPECT_TRUE(wiped);
        EXPECT_EQ(0xDEADC0DEu, Word(p + size, 0));
    }
    EXPECT_EQ(0u, tracker.GuardFaults());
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

void* NoLargeBlocks(size_t size)
{
    return size > 4096 ? nullptr : std::malloc(size);
}

TEST(MemoryTrackerTest, ABlockTheRuntimeRefusesIsReportedAndCostsNoUnit)
{
    MemoryTracker tracker(&NoLargeBlocks, nullptr);
    EXPECT_FATAL(tracker.Allocate("Big.cpp", 12, "Grow", AllocationType::NewArray, 5000),
                 "Request for allocation failed. Out of memory. -> Big.cpp(00012)::Grow");
    EXPECT_EQ(0u, tracker.LiveCount());
    // Every unit of the first reservoir is still there for the blocks that follow.
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < MemoryTracker::kReservoirUnits; ++i)
        blocks.push_back(tracker.Allocate("a.cpp", 1, "F", AllocationType::New, 8));
    EXPECT_EQ(1u, tracker.ReservoirCount());
    for (void* p : blocks)
        tracker.Release("a.cpp", 2, "G", AllocationType::Delete, p);
    EXPECT_STREQ("free", AllocationTypeName(AllocationType::Free));
    EXPECT_STREQ("Unknown", AllocationTypeName(AllocationType(9)));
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

// Raw memory handed out once: every block gets an address of its own.
class Arena
{
public:
    explicit Arena(size_t size) : m_Bytes(size) { s_Arena = this; }
    ~Arena() { s_Arena = nullptr; }
    static void* Allocate(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (s_Arena->m_Used + size > s_Arena->m_Bytes.size())
            return nullptr;
        void* p = s_Arena->m_Bytes.data() + s_Arena->m_Used;
        s_Arena->m_Used += size;
        return p;
    }
    static void Free(void*) {}

private:
    static inline Arena* s_Arena = nullptr;
    std::vector<uint8_t> m_Bytes;
    size_t m_Used = 0;
};

// A table keeps the keys 0 and 1 for slots without an entry: a release of such a value frees
// nothing, whatever marks of released blocks lie where its probe starts. Blocks at new addresses,
// each released before the next, leave marks all over the table in turn.
TEST(MemoryTrackerTest, ValuesOfEmptyAndRemovedSlotsAreUnknownPointers)
{
    constexpr uint32_t kBlocks = 4096;
    Arena arena(kBlocks * 48);
    MemoryTracker tracker(&Arena::Allocate, &Arena::Free);
    for (uint32_t i = 0; i < kBlocks; ++i)
    {
        void* p = tracker.Allocate("a.cpp", 1, "F", AllocationType::New, 16);
        ASSERT_NE(nullptr, p);
        tracker.Release("a.cpp", 2, "G", AllocationType::Delete, p);
        tracker.Release("a.cpp", 3, "G", AllocationType::Delete, reinterpret_cast<void*>(uintptr_t(1)));
    }
    EXPECT_EQ(kBlocks, tracker.UnknownReleases());
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ(0u, tracker.GuardFaults());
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

// --- Blocks of several threads -------------------------------------------------------------------

// Raw memory handed out last in, first out, so that a released block's address comes back at the
// next allocation; blocks are kept until the pool goes, so their bytes can be read after release.
class LifoPool
{
public:
    static constexpr size_t kBlockSize = 512;

    LifoPool() { s_Pool = this; }
    ~LifoPool()
    {
        for (void* p : m_All)
            std::free(p);
        s_Pool = nullptr;
    }
    static void* Allocate(size_t size)
    {
        // A test may run something in the middle of the tracker's allocation, once.
        if (std::function<void()> hook = std::exchange(s_Pool->m_Hook, nullptr))
            hook();
        std::lock_guard<std::mutex> guard(s_Pool->m_Lock);
        if (size > kBlockSize)
            return nullptr;
        if (!s_Pool->m_Free.empty())
        {
            void* p = s_Pool->m_Free.back();
            s_Pool->m_Free.pop_back();
            return p;
        }
        s_Pool->m_All.push_back(std::malloc(kBlockSize));
        return s_Pool->m_All.back();
    }
    static void Free(void* block)
    {
        std::lock_guard<std::mutex> guard(s_Pool->m_Lock);
        s_Pool->m_Free.push_back(block);
        ++s_Pool->m_Freed;
    }
    void RunDuringNextAllocation(std::function<void()> hook) { m_Hook = std::move(hook); }
    size_t Freed()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Freed;
    }

private:
    static inline LifoPool* s_Pool = nullptr;
    std::mutex m_Lock;
    std::vector<void*> m_All, m_Free;
    size_t m_Freed = 0;
    std::function<void()> m_Hook;
};

// The function recorded for a live block, or "(none)" when the tracker does not know it.
std::string FunctionOf(const MemoryTracker& tracker, const void* block)
{
    AllocationUnit unit;
    return tracker.FindUnit(block, unit) ? unit.sourceFunction : "(none)";
}

template <typename Fn> void OnAnotherThread(Fn fn)
{
    std::thread other(fn);
    other.join();
}

TEST(MemoryTrackerThreadsTest, ABlockReleasedOnAnotherThreadIsWipedFreedAndItsUnitComesBack)
{
    LifoPool pool;
    MemoryTracker tracker(&LifoPool::Allocate, &LifoPool::Free);
    uint8_t* p = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 1, "Make", AllocationType::New, 24));
    OnAnotherThread([&] { EXPECT_EQ("Make", FunctionOf(tracker, p)); }); // visible from any thread
    OnAnotherThread([&] { tracker.Release("b.cpp", 2, "Drop", AllocationType::Delete, p); });
    EXPECT_EQ(1u, pool.Freed());
    EXPECT_EQ(0xDEADBEEFu, Word(p, 0));
    EXPECT_EQ(0xDEADBEEFu, Word(p, 20));
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ("(none)", FunctionOf(tracker, p));
    EXPECT_EQ(0u, tracker.UnknownReleases());

    // The same address comes back: the new block is live, the old unit does not shadow it.
    uint8_t* q = static_cast<uint8_t*>(tracker.Allocate("a.cpp", 3, "Again", AllocationType::NewArray, 24));
    ASSERT_EQ(p, q);
    AllocationUnit unit;
    ASSERT_TRUE(tracker.FindUnit(q, unit));
    EXPECT_STREQ("Again", unit.sourceFunction);
    EXPECT_EQ(AllocationType::NewArray, unit.allocationType);
    EXPECT_EQ(1u, tracker.LiveCount());
    EXPECT_EQ(1u, tracker.ReservoirCount()); // the unit released elsewhere was used again
    tracker.Release("a.cpp", 4, "Drop", AllocationType::DeleteArray, q);
    EXPECT_EQ(0u, tracker.LiveCount());
}

TEST(MemoryTrackerThreadsTest, AnAddressTakenOverByAnotherThreadIsReleasedThere)
{
    LifoPool pool;
    MemoryTracker tracker(&LifoPool::Allocate, &LifoPool::Free);
    void* p = tracker.Allocate("a.cpp", 1, "Mine", AllocationType::New, 40);
    void* q = nullptr;
    // The other thread releases this thread's block and gets the same address for a block of its
    // own, before this thread has taken the released unit back.
    OnAnotherThread(
        [&]
        {
            tracker.Release("b.cpp", 2, "Drop", AllocationType::Delete, p);
            q = tracker.Allocate("b.cpp", 3, "Theirs", AllocationType::New, 40);
        });
    ASSERT_EQ(p, q);
    EXPECT_EQ("Theirs", FunctionOf(tracker, q));
    tracker.Release("a.cpp", 4, "Drop", AllocationType::Delete, q);
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ(0u, tracker.UnknownReleases());
    EXPECT_EQ(2u, pool.Freed());
    // A second release of the address, on either thread, frees nothing.
    OnAnotherThread([&] { tracker.Release("b.cpp", 5, "Again", AllocationType::Delete, q); });
    tracker.Release("a.cpp", 6, "Again", AllocationType::Delete, p);
    EXPECT_EQ(2u, tracker.UnknownReleases());
    EXPECT_EQ(2u, pool.Freed());
    // Allocating takes the released unit back; nothing else changes.
    void* r = tracker.Allocate("a.cpp", 7, "Later", AllocationType::New, 40);
    EXPECT_EQ(1u, tracker.LiveCount());
    tracker.Release("a.cpp", 8, "Drop", AllocationType::Delete, r);
    EXPECT_EQ(0u, tracker.LiveCount());
}

TEST(MemoryTrackerThreadsTest, AnAddressComingBackBeforeItsReleaseIsTakenBackStaysLive)
{
    LifoPool pool;
    MemoryTracker tracker(&LifoPool::Allocate, &LifoPool::Free);
    void* p = tracker.Allocate("a.cpp", 1, "First", AllocationType::New, 32);
    // While this thread allocates again, another one releases the first block: its address comes
    // back for the new block while the released unit still waits to be taken back.
    pool.RunDuringNextAllocation(
        [&] { OnAnotherThread([&] { tracker.Release("b.cpp", 2, "Drop", AllocationType::Delete, p); }); });
    void* q = tracker.Allocate("a.cpp", 3, "Second", AllocationType::New, 32);
    ASSERT_EQ(p, q);
    void* r = tracker.Allocate("a.cpp", 4, "Third", AllocationType::New, 32); // takes the unit back
    EXPECT_EQ("Second", FunctionOf(tracker, q));
    EXPECT_EQ(2u, tracker.LiveCount());
    tracker.Release("a.cpp", 5, "Drop", AllocationType::Delete, q);
    tracker.Release("a.cpp", 6, "Drop", AllocationType::Delete, r);
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ(0u, tracker.UnknownReleases());
    EXPECT_EQ(3u, pool.Freed());
}

TEST(MemoryTrackerThreadsTest, AThreadThatEndsLeavesItsBlocksAndItsRecordToOthers)
{
    MemoryTracker tracker;
    void* own = tracker.Allocate("main.cpp", 1, "Own", AllocationType::New, 8); // this thread's record
    std::vector<void*> blocks;
    OnAnotherThread(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                blocks.push_back(tracker.Allocate("t.cpp", i, "Kept", AllocationType::New, 8));
        });
    EXPECT_EQ(6u, tracker.LiveCount());
    for (void* p : blocks)
        EXPECT_EQ("Kept", FunctionOf(tracker, p));
    // Released here, into the record that no thread owns any more.
    for (void* p : blocks)
        tracker.Release("main.cpp", 2, "Drop", AllocationType::Delete, p);
    EXPECT_EQ(1u, tracker.LiveCount());
    EXPECT_EQ(0u, tracker.UnknownReleases());
    EXPECT_EQ(2u, tracker.ReservoirCount());
    // A later thread takes that record over, with its free units and the units released here.
    OnAnotherThread(
        [&]
        {
            for (int i = 0; i < 256; ++i)
                blocks.push_back(tracker.Allocate("u.cpp", i, "Next", AllocationType::New, 8));
        });
    EXPECT_EQ(2u, tracker.ReservoirCount());
    EXPECT_EQ(257u, tracker.LiveCount());
    EXPECT_EQ(262u, tracker.AllocationCount());
    tracker.Release("main.cpp", 3, "Drop", AllocationType::Delete, own);
}

// An object whose destructor runs on its thread after the tracker's own exit-time clean-up.
MemoryTracker* g_ExitTracker = nullptr;
bool g_ExitReleased = false;
struct AllocatesAtThreadExit
{
    void* block = nullptr;
    ~AllocatesAtThreadExit()
    {
        void* late = g_ExitTracker->Allocate("exit.cpp", 1, "Late", AllocationType::New, 16);
        g_ExitTracker->Release("exit.cpp", 2, "Late", AllocationType::Delete, late);
        g_ExitTracker->Release("exit.cpp", 3, "Early", AllocationType::Delete, block);
        AllocationUnit unit;
        g_ExitReleased = late != nullptr && !g_ExitTracker->FindUnit(late, unit);
    }
};

TEST(MemoryTrackerThreadsTest, AllocationsDuringThreadExitStillWork)
{
    MemoryTracker tracker;
    g_ExitTracker = &tracker;
    g_ExitReleased = false;
    OnAnotherThread(
        [&]
        {
            // Made before the thread's first allocation, so destroyed after the tracker's clean-up.
            thread_local AllocatesAtThreadExit atExit;
            atExit.block = tracker.Allocate("exit.cpp", 0, "Early", AllocationType::New, 16);
        });
    EXPECT_TRUE(g_ExitReleased);
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ(0u, tracker.UnknownReleases());
    g_ExitTracker = nullptr;
}

// Threads allocate, release their own blocks and hand others over to be released elsewhere.
TEST(MemoryTrackerThreadsTest, ManyThreadsHandingBlocksOverKeepExactCounts)
{
    MemoryTracker tracker;
    constexpr int kThreads = 4, kSteps = 20000;
    std::mutex handLock;
    std::vector<void*> handed;
    std::mutex numbersLock;
    std::vector<uint32_t> numbers;
    uint32_t allocations = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::mt19937 rng(uint32_t(t + 1));
                std::vector<void*> mine;
                std::vector<uint32_t> seen;
                uint32_t made = 0;
                for (int i = 0; i < kSteps; ++i)
                {
                    const uint32_t roll = rng() % 8;
                    if (roll < 4 || mine.empty())
                    {
                        void* p = tracker.Allocate("s.cpp", i, "Step", AllocationType::New, 16 + rng() % 200);
                        ++made;
                        AllocationUnit unit;
                        if (i % 64 == 0 && tracker.FindUnit(p, unit))
                            seen.push_back(unit.allocationNumber);
                        mine.push_back(p);
                    }
                    else if (roll < 6)
                    {
                        tracker.Release("s.cpp", i, "Step", AllocationType::Delete, mine.back());
                        mine.pop_back();
                    }
                    else
                    {
                        std::lock_guard<std::mutex> guard(handLock);
                        handed.push_back(mine.back());
                        mine.pop_back();
                        if (handed.size() > 8)
                        {
                            tracker.Release("s.cpp", i, "Other", AllocationType::Delete, handed.front());
                            handed.erase(handed.begin());
                        }
                    }
                }
                for (void* p : mine)
                    tracker.Release("s.cpp", 0, "End", AllocationType::Delete, p);
                std::lock_guard<std::mutex> guard(numbersLock);
                numbers.insert(numbers.end(), seen.begin(), seen.end());
                allocations += made;
            });
    for (std::thread& t : threads)
        t.join();
    for (void* p : handed)
        tracker.Release("s.cpp", 0, "Last", AllocationType::Delete, p);
    EXPECT_EQ(0u, tracker.LiveCount());
    EXPECT_EQ(0u, tracker.UnknownReleases());
    EXPECT_EQ(0u, tracker.GuardFaults());
    // Allocation numbers are unique, and the count holds every allocation once the threads are done.
    const std::set<uint32_t> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.size(), distinct.size());
    EXPECT_EQ(allocations, tracker.AllocationCount());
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
// A site marked from a text that changes later keeps the text it had at the allocation; a literal
// is cut to 39 characters only when the unit is looked at; and a unit taken over by an unmarked
// block reads "??" again.
TEST(GlobalOperatorsTest, SiteTextsAreThoseOfTheAllocation)
{
    char function[64] = "Original";
    VESK_MARK_ALLOCATION_SITE(function);
    int* a = new int(1);
    std::strcpy(function, "Changed");
    VESK_MARK_ALLOCATION_SITE("AFunctionNameThatIsLongerThanThirtyNineCharacters");
    int* b = new int(2);
    AllocationUnit unit;
    ASSERT_TRUE(MemoryTracker::Global().FindUnit(a, unit));
    EXPECT_STREQ("Original", unit.sourceFunction);
    EXPECT_STREQ("MemoryTracker_test.cpp", unit.sourceFile);
    ASSERT_TRUE(MemoryTracker::Global().FindUnit(b, unit));
    EXPECT_STREQ("AFunctionNameThatIsLongerThanThirtyNine", unit.sourceFunction);
    EXPECT_STREQ("MemoryTracker_test.cpp", unit.sourceFile);
    delete a;
    delete b;
    int* c = new int(3);
    ASSERT_TRUE(MemoryTracker::Global().FindUnit(c, unit));
    EXPECT_STREQ("??", unit.sourceFunction);
    EXPECT_STREQ("??", unit.sourceFile);
    delete c;
}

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

// The operators' paths for every store width the processor has: blocks of every size are filled
// and framed exactly, a damaged band is found on release, a block is released by a path of
// another width, and a mismatched release is reported.
// A block of the operators, out of the compiler's sight: its guard bands lie outside the bytes
// the compiler knows the block to have.
uint8_t* Opaque(void* block)
{
    void* volatile hidden = block;
    return static_cast<uint8_t*>(hidden);
}

TEST(GlobalOperatorsTest, EveryStoreWidthFramesFillsAndChecksBlocks)
{
    MemoryTracker& tracker = MemoryTracker::Global();
    const size_t sizes[] = {1, 3, 4, 7, 8, 12, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 100, 127, 128, 129, 255, 256, 257};
    void* handed = nullptr;
    for (size_t width : {16, 32, 64})
    {
        if (!MemoryTracker::UseOperatorWidth(width))
            continue;
        SCOPED_TRACE(width);
        for (size_t size : sizes)
        {
            SCOPED_TRACE(size);
            uint8_t* p = Opaque(::operator new[](size));
            bool fresh = true;
            for (size_t i = 0; i < size; ++i)
                fresh = fresh && p[i] == uint8_t(MemoryTracker::kNewPattern >> (8 * (i % 4)));
            EXPECT_TRUE(fresh);
            for (size_t i = 0; i < 16; i += 4)
            {
                EXPECT_EQ(MemoryTracker::kPrefixPattern, Word(p - 16, i));
                EXPECT_EQ(MemoryTracker::kSuffixPattern, Word(p + size, i));
            }
            AllocationUnit unit;
            ASSERT_TRUE(tracker.FindUnit(p, unit));
            EXPECT_EQ(size, unit.reportedSize);
            EXPECT_EQ(size + 32, unit.actualSize);
            EXPECT_EQ(AllocationType::NewArray, unit.allocationType);
            ::operator delete[](p);
            EXPECT_FALSE(tracker.FindUnit(p, unit));
        }
        const uint32_t faults = tracker.GuardFaults();
        uint8_t* damaged = Opaque(::operator new(40));
        damaged[40] = 0; // one byte past the end
        ::operator delete(damaged);
        EXPECT_EQ(faults + 1, tracker.GuardFaults());

        if (handed != nullptr)
            ::operator delete(handed);
        handed = ::operator new(24);
        EXPECT_DEATH(
            {
                MemoryTracker::UseOperatorWidth(width);
                ::operator delete(Opaque(::operator new[](24)));
            },
            "Deallocation mismatch -> \\?\\?\\(00000\\)::\\?\\?");
    }
    MemoryTracker::UseOperatorWidth(0);
    ::operator delete(handed);
    EXPECT_FALSE(MemoryTracker::UseOperatorWidth(48));
}

// The operators' direct paths look a released pointer up before anything else: null releases
// nothing and goes unreported, and the value of a removed entry's mark is an unknown pointer,
// even with marks of blocks just released around.
TEST(GlobalOperatorsTest, NullAndTheMarkValueReleaseNothing)
{
    MemoryTracker& tracker = MemoryTracker::Global();
    const uint32_t unknown = tracker.UnknownReleases();
    ::operator delete(Opaque(nullptr));
    ::operator delete[](Opaque(nullptr));
    EXPECT_EQ(unknown, tracker.UnknownReleases());
    // Rounds of blocks held together, then released, spread marks over the table until it is
    // swept.
    constexpr int kRounds = 64;
    void* held[256];
    for (int round = 0; round < kRounds; ++round)
    {
        for (void*& p : held)
            p = Opaque(::operator new(16));
        for (void* p : held)
            ::operator delete(p);
        ::operator delete(Opaque(reinterpret_cast<void*>(uintptr_t(1))));
    }
    EXPECT_EQ(unknown + kRounds, tracker.UnknownReleases());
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
