/*
 * Tests the fixed pool, the block-grown pools and the ring: which item comes out next, when items
 * are built and destroyed, and which misuse is reported. Addresses show the hand-out order, since
 * items of one block are neighbours in memory, and Tracked::s_Alive shows the lifetimes. That
 * counter is shared by the tests and compared with absolute numbers, so pools that build Tracked
 * items live in an inner scope and the count has to be back at 0 once it ends. EXPECT_FATAL is
 * given a part of the assertion text it expects.
 */
#include "Core/DynamicArray.h"
#include "Core/ItemArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Counts constructions and destructions, so a test sees when items are built or torn down.
struct Tracked
{
    static int s_Alive;
    int value = 0;
    Tracked() { ++s_Alive; }
    explicit Tracked(int v) : value(v) { ++s_Alive; }
    // Copies count too, or the destructor of a copy would take the count below the number of live
    // objects.
    Tracked(const Tracked& other) : value(other.value) { ++s_Alive; }
    ~Tracked() { --s_Alive; }
};
int Tracked::s_Alive = 0;

TEST(ItemArray, HandsOutTheLastReleasedItemFirst)
{
    {
        ItemArray<Tracked> items(3);
        ASSERT_TRUE(items.InitializeArray());
        EXPECT_EQ(Tracked::s_Alive, 3);
        // Named backwards: c is slot 2, b slot 1 and a slot 0, so a has the lowest address.
        Tracked* c = items.Take();
        Tracked* b = items.Take();
        Tracked* a = items.Take();
        // Pushed in address order, so the last item comes out first.
        EXPECT_EQ(b, c - 1);
        EXPECT_EQ(a, c - 2);
        EXPECT_EQ(items.GetNumUnused(), 0);
        items.Release(b);
        items.Release(a);
        EXPECT_EQ(items.Take(), a);
        EXPECT_EQ(items.Take(), b);
        // Taking and releasing neither builds nor destroys.
        EXPECT_EQ(Tracked::s_Alive, 3);
        items.Release(a);
        items.Release(b);
        items.Release(c);
    }
    EXPECT_EQ(Tracked::s_Alive, 0);
}

TEST(ItemArray, MisuseIsReported)
{
    ItemArray<int> items(2);
    EXPECT_FATAL(items.Take(), "m_NumUnused>0");
    ASSERT_TRUE(items.InitializeArray());
    EXPECT_FATAL(items.InitializeArray(), "m_Pool==NULL");
    EXPECT_FATAL(items.Release(nullptr), "p");
    int extra = 0;
    // Both items are already unused, so one more release would make 3 in a pool of 2.
    EXPECT_FATAL(items.Release(&extra), "m_NumUnused<=m_PoolSize");

    ItemArray<int> uninitialised(2);
    EXPECT_FATAL(uninitialised.Release(&extra), "m_UnusedLRU");
}

TEST(ItemDynamicArray, GrowsByBlocksAndReusesTheLastReleased)
{
    {
        ItemDynamicArray<Tracked> items(2);
        Tracked* b = items.Take();
        EXPECT_EQ(items.GetNumBlocks(), 1u);
        Tracked* a = items.Take();
        EXPECT_EQ(a, b - 1);
        Tracked* d = items.Take(); // a second block
        EXPECT_EQ(items.GetNumBlocks(), 2u);
        // A block is built whole: two blocks of 2 give 4 live items although three are taken.
        EXPECT_EQ(Tracked::s_Alive, 4);
        items.Release(a);
        items.Release(b);
        EXPECT_EQ(items.Take(), b);
        items.Release(b);
        items.Release(d);
        EXPECT_EQ(items.GetNumUnused(), 4u);
        Tracked other;
        // All 4 items of the two blocks are unused, so a fifth exceeds 2 * 2.
        EXPECT_FATAL(items.Release(&other), "m_NumUnused <= (m_Arrays.size() * m_ArraySize)");
        items.ClearAll();
        // ClearAll destroys the 4 pooled items; the one still alive is other.
        EXPECT_EQ(Tracked::s_Alive, 1);
        EXPECT_EQ(items.GetNumBlocks(), 0u);
    }
    EXPECT_EQ(Tracked::s_Alive, 0);

    ItemDynamicArray<int> none(0);
    EXPECT_FATAL(none.Take(), "m_ArraySize > 0");
}

TEST(ItemRingArray, HandsOutTheItemReleasedLongestAgo)
{
    ItemRingArray<int> ring(4);
    int* a = ring.Take(); // builds the items on first use
    int* b = ring.Take();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(ring.GetNumFree(), 2);
    ring.Release(a); // stored at ring position (2 + 2) mod 4 = 0
    // A fresh ring gives out rising addresses. Item a went to the back of the queue, so slots 2
    // and 3 come before it.
    EXPECT_EQ(ring.Take(), a + 2);
    EXPECT_EQ(ring.Take(), a + 3);
    EXPECT_EQ(ring.Take(), a);
    // An empty ring answers null, where ItemArray reports an assertion.
    EXPECT_EQ(ring.Take(), nullptr);
    ring.Release(b);
    EXPECT_EQ(ring.Take(), b);
}

TEST(ItemRingArray, SmallAndEmptyRings)
{
    ItemRingArray<int> two(2);
    int* first = two.Take();
    int* second = two.Take();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(two.Take(), nullptr);
    two.Release(first);
    EXPECT_EQ(two.Take(), first);

    ItemRingArray<Tracked> none(0);
    EXPECT_EQ(none.Take(), nullptr);
    none.InitializeArray();
    EXPECT_EQ(none.Take(), nullptr);
    EXPECT_EQ(Tracked::s_Alive, 0); // nothing was built
}

TEST(ItemRingArray, MisuseIsReported)
{
    ItemRingArray<int> ring(2);
    int item = 0;
    EXPECT_FATAL(ring.Release(&item), "m_FreeItems!=NULL");
    ring.InitializeArray();
    EXPECT_FATAL(ring.InitializeArray(), "m_Pool==NULL && m_FreeItems==NULL");
    EXPECT_FATAL(ring.Release(nullptr), "p");
    EXPECT_FATAL(ring.Release(&item), "m_NumQueues<m_PoolSize");
}

TEST(DynamicArray, GrowsByBlocksAndConstructsOnTake)
{
    {
        DynamicArray<Tracked, 4> pool;
        std::vector<Tracked*> taken;
        for (int i = 0; i < 4; ++i)
            taken.push_back(pool.New(i));
        // The block's slots were pushed in address order: the last slot comes out first.
        EXPECT_EQ(taken[1], taken[0] - 1);
        EXPECT_EQ(taken[3], taken[0] - 3);
        EXPECT_EQ(pool.GetNumBlocks(), 1u);
        taken.push_back(pool.New(4));
        EXPECT_EQ(pool.GetNumBlocks(), 2u);
        EXPECT_EQ(pool.GetStackCapacity(), 8u);
        EXPECT_EQ(pool.GetNumUnused(), 3u);
        // Slots hold no object until New: 5 objects live in 8 slots, which leaves 3 unused.
        EXPECT_EQ(Tracked::s_Alive, 5);
        EXPECT_EQ(taken[4]->value, 4);

        pool.Delete(taken[2]);
        EXPECT_EQ(Tracked::s_Alive, 4);
        // The new object sits at the address still stored in taken[2], so the loop below deletes
        // each of the five objects exactly once.
        EXPECT_EQ(pool.New(7), taken[2]); // the last released slot first
        EXPECT_FALSE(pool.Empty());
        EXPECT_FATAL(pool.FreeMemory(), "Empty()");
        EXPECT_FATAL(pool.Delete(nullptr), "pointer != NULL");
        for (Tracked* t : taken)
            pool.Delete(t);
        EXPECT_TRUE(pool.Empty());
        EXPECT_EQ(Tracked::s_Alive, 0);
        // Grow is accepted only while no slot is unused; here all 8 are.
        EXPECT_FATAL(pool.Grow(), "m_NumUnused == 0");
        pool.FreeMemory();
        EXPECT_EQ(pool.GetNumBlocks(), 0u);
    }
}

TEST(DynamicArray, DeletingMoreThanItHoldsIsReported)
{
    DynamicArray<int, 2> pool;
    int* a = pool.New(1);
    pool.Delete(a);
    EXPECT_EQ(pool.GetNumUnused(), 2u);
    int other = 0;
    EXPECT_FATAL(pool.Delete(&other), "m_NumUnused <= (m_Arrays.size() * Size)");
}

} // namespace
} // namespace Vesk
