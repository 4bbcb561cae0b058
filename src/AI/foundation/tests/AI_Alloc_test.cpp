/*
 * Fills, exhausts and empties the AI's static and dynamic memory spaces and checks what the
 * allocation functions do at each limit. A dynamic request that does not fit goes to the current
 * IManager, whose CompactMemory is called with level 1 and then level 2, with a retry after each;
 * the fatal report comes when both have failed. The spaces outlive a single test, so the tests
 * give their blocks back and leave no current manager behind; otherwise the room the next test
 * counts on would be missing.
 */
#include "AI/foundation/AI_Alloc.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AI/manager/AI_IManager.h"
#include "AI/tests/AI_TestManager.h"
#include "Core/MSpace.h"
#include "support/FatalTrap.h"
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace Vesk::kavrel::ai::utility
{
namespace
{

// A manager stand-in whose compaction frees a block at a chosen level.
class CompactingManager : public testkit::TestManager
{
public:
    // Runs from inside AllocDynamic and calls FreeDynamic there, so the allocator has to allow
    // that re-entry. Clearing m_Block keeps a second call at the same level from freeing the block
    // twice.
    void CompactMemory(int32_t level) override
    {
        m_Levels.push_back(level);
        if (level == m_FreeAtLevel && m_Block != nullptr)
        {
            FreeDynamic(m_Block);
            m_Block = nullptr;
        }
    }
    std::vector<int32_t> m_Levels;
    int32_t m_FreeAtLevel = 0;
    void* m_Block = nullptr;
};

// Makes a manager current for one scope. The destructor sets null and does not restore an earlier
// manager, so these must not be nested; declared after its manager, it is destroyed first and no
// dangling pointer stays current.
struct CurrentManager
{
    explicit CurrentManager(IManager* manager) { IManager::SetCurrent(manager); }
    ~CurrentManager() { IManager::SetCurrent(nullptr); }
};

// The filler is 1048576 - 98304 = 950272 bytes, which leaves at most 96 KiB. The request of 196608
// bytes therefore cannot fit until the filler is freed, and fits easily afterwards.
constexpr size_t kFiller = AI_DYNAMIC_SPACE_SIZE - 96 * 1024;
constexpr size_t kRequest = 192 * 1024;

TEST(AIMemory, SpacesAreBuiltWithTheirNamesAndSizes)
{
    ASSERT_NE(GetStaticSpace(), nullptr);
    ASSERT_NE(GetDynamicSpace(), nullptr);
    EXPECT_STREQ(GetStaticSpace()->GetName(), "AI_Static");
    EXPECT_STREQ(GetDynamicSpace()->GetName(), "AI_Dynamic");
    EXPECT_EQ(GetStaticSpace()->GetCapacity(), 1048576u);
    EXPECT_EQ(GetDynamicSpace()->GetCapacity(), 1048576u);

    void* s = AllocStatic(100);
    void* d = AllocDynamic(100);
    EXPECT_TRUE(GetStaticSpace()->Contains(s));
    EXPECT_TRUE(GetDynamicSpace()->Contains(d));
    FreeStatic(s);
    FreeDynamic(d);
}

TEST(AIMemory, StaticOverflowIsReportedAndEngineBlocksGoBackToTheEngineHeap)
{
    // Twice the capacity fails even when the space is empty, so the result does not depend on what
    // other code holds.
    EXPECT_FATAL(AllocStatic(2 * 1048576), "AI Static alloc memory error");
    // A block that does not lie in the static space is released to the engine heap.
    const uint32_t before = GetStaticSpace()->GetAllocated();
    void* engineBlock = ::operator new[](64);
    FreeStatic(engineBlock);
    EXPECT_EQ(GetStaticSpace()->GetAllocated(), before);
}

TEST(AIMemory, FullDynamicSpaceWithoutManagerReportsOnceAndGivesNull)
{
    void* filler = AllocDynamic(kFiller);
    ASSERT_NE(filler, nullptr);
    // With no current manager there is nobody to ask for compaction, so the first failure leads
    // straight to the report.
    EXPECT_FATAL(AllocDynamic(kRequest), "AI dynamic alloc memory error");
    FreeDynamic(filler);
}

TEST(AIMemory, DynamicAllocationRetriesAfterCompaction)
{
    // Freed at level 1, the retry succeeds and level 2 is not asked for; freed at level 2, both
    // levels are recorded in that order.
    for (int32_t freeAt : {1, 2})
    {
        CompactingManager manager;
        manager.m_FreeAtLevel = freeAt;
        manager.m_Block = AllocDynamic(kFiller);
        ASSERT_NE(manager.m_Block, nullptr);
        CurrentManager current(&manager);
        void* block = AllocDynamic(kRequest);
        ASSERT_NE(block, nullptr) << "freed at level " << freeAt;
        EXPECT_TRUE(GetDynamicSpace()->Contains(block));
        if (freeAt == 1)
            EXPECT_EQ(manager.m_Levels, (std::vector<int32_t>{1}));
        else
            EXPECT_EQ(manager.m_Levels, (std::vector<int32_t>{1, 2}));
        FreeDynamic(block);
    }
}

TEST(AIMemory, FailedCompactionReportsAfterBothLevels)
{
    CompactingManager manager; // frees nothing
    void* filler = AllocDynamic(kFiller);
    CurrentManager current(&manager);
    EXPECT_FATAL(AllocDynamic(kRequest), "AI dynamic alloc memory error");
    EXPECT_EQ(manager.m_Levels, (std::vector<int32_t>{1, 2}));
    FreeDynamic(filler);
}

TEST(AIMemory, FreeDynamicOfNullIsReportedAndLeavesTheSpaceAlone)
{
    // The dispose count shows that null is stopped before it reaches the space.
    const uint64_t disposed = GetDynamicSpace()->GetNumDispose();
    EXPECT_FATAL(FreeDynamic(nullptr), "ptr != NULL");
    EXPECT_EQ(GetDynamicSpace()->GetNumDispose(), disposed);
}

TEST(AIMemory, ResetDynamicEmptiesTheSpace)
{
    // The pointers are dropped because ResetDynamic gives back both blocks at once; a pointer into
    // the space kept across it would dangle.
    AllocDynamic(1000);
    AllocDynamic(2000);
    EXPECT_GT(GetDynamicSpace()->GetAllocated(), 0u);
    ResetDynamic();
    EXPECT_EQ(GetDynamicSpace()->GetAllocated(), 0u);
    void* block = AllocDynamic(16);
    EXPECT_NE(block, nullptr);
    FreeDynamic(block);
}

TEST(AIMemory, CommonAllocationByKind)
{
    void* s = AllocCommon(MEMORY_STATIC, 32);
    void* d = AllocCommon(MEMORY_DYNAMIC, 32);
    void* e = AllocCommon(MEMORY_ENGINE, 32);
    EXPECT_TRUE(GetStaticSpace()->Contains(s));
    EXPECT_TRUE(GetDynamicSpace()->Contains(d));
    EXPECT_FALSE(GetStaticSpace()->Contains(e) || GetDynamicSpace()->Contains(e));
    FreeCommon(MEMORY_STATIC, s);
    FreeCommon(MEMORY_DYNAMIC, d);
    FreeCommon(MEMORY_ENGINE, e);

    EXPECT_FATAL(AllocCommon(3, 32), "FALSE");
    // A stack address would upset any heap it was handed to, so this also shows that an unknown
    // kind is not passed on.
    int local = 0;
    FreeCommon(3, &local); // does nothing
}

// The live count tells whether the delete functions run the destructor as well as giving the
// memory back.
struct Counted
{
    Counted(int a, int b) : sum(a + b) { ++alive; }
    ~Counted() { --alive; }
    int sum;
    static inline int alive = 0;
};

TEST(AIMemory, ObjectsAreConstructedInTheSpaces)
{
    Counted* s = new_static<Counted>(2, 3);
    Counted* d = new_dynamic<Counted>(4, 5);
    EXPECT_EQ(s->sum, 5);
    EXPECT_EQ(d->sum, 9);
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_TRUE(GetStaticSpace()->Contains(s));
    EXPECT_TRUE(GetDynamicSpace()->Contains(d));
    delete_static(s);
    delete_dynamic(d);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(AIMemory, SeveralThreadsAllocateAndFreeAtOnce)
{
    // Compared with the totals at the end, not with zero, since other blocks may already lie in
    // the spaces.
    const uint32_t staticBefore = GetStaticSpace()->GetAllocated();
    const uint32_t dynamicBefore = GetDynamicSpace()->GetAllocated();
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t, &corrupted]()
            {
                std::vector<std::pair<uint8_t*, size_t>> held;
                uint32_t seed = 1234u + uint32_t(t);
                for (int i = 0; i < 3000; ++i)
                {
                    seed = seed * 1103515245u + 12345u;
                    // Sizes run from 8 to 507 bytes. With at most 41 blocks per thread, four
                    // threads hold about 83 KB together, so neither space can run out and the
                    // block is written without a null check.
                    const size_t size = 8 + (seed >> 16) % 500;
                    const bool isStatic = (seed & 0x100) != 0;
                    uint8_t* block = static_cast<uint8_t*>(isStatic ? AllocStatic(size) : AllocDynamic(size));
                    // Each thread fills with its own number, 1 to 4, so a block handed to two
                    // threads shows a foreign byte when it is checked before its release.
                    std::memset(block, uint8_t(t + 1), size);
                    // Bit 40 marks a static block above the size, which needs a 64-bit size_t. A
                    // static block of 100 bytes is stored as 2^40 + 100: the low 32 bits give 100,
                    // the shift by 40 gives 1.
                    held.push_back({block, size | (isStatic ? size_t(1) << 40 : 0)});
                    if (held.size() > 40 || (seed & 0x200) != 0)
                    {
                        auto [old, tagged] = held.front();
                        held.erase(held.begin());
                        const size_t oldSize = tagged & 0xFFFFFFFF;
                        for (size_t k = 0; k < oldSize; ++k)
                            if (old[k] != uint8_t(t + 1))
                                ++corrupted;
                        if ((tagged >> 40) != 0)
                            FreeStatic(old);
                        else
                            FreeDynamic(old);
                    }
                }
                for (auto [old, tagged] : held)
                {
                    if ((tagged >> 40) != 0)
                        FreeStatic(old);
                    else
                        FreeDynamic(old);
                }
            });
    // The lambdas hold a reference to corrupted, and the totals settle only when the last block is
    // back, so the joins come before the checks.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(GetStaticSpace()->GetAllocated(), staticBefore);
    EXPECT_EQ(GetDynamicSpace()->GetAllocated(), dynamicBefore);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
