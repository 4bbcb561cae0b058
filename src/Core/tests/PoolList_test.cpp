/*
 * Checks a doubly linked list closed by a sentinel, with its nodes drawn from a shared pool, the
 * engine heap or an allocator object. The pool's block and unused counts show when nodes are taken
 * and given back, while Values and ExpectLinks read the list in both directions. A pool has to
 * outlive the lists that draw from it, because releasing its memory with nodes still out is a
 * fatal report.
 */
#include "Core/BaseAllocator.h"
#include "Core/PoolList.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

using NodePool = PoolListDynamicArray<int, 4>;
using PooledList = PoolList<int, PoolListPoolSource<int, 4>>;

template <class List> std::vector<int> Values(const List& list)
{
    std::vector<int> out;
    for (int v : list)
        out.push_back(v);
    return out;
}

template <class List> void ExpectLinks(const List& list)
{
    // Walking backwards gives the same nodes as walking forwards, and the sentinel closes both.
    std::vector<int> forward = Values(list);
    std::vector<int> backward;
    // Stepping back from end() reaches the last node through the sentinel. An empty list skips the
    // loop, since begin() equals end(), and compares two empty vectors.
    auto it = list.end();
    while (it != list.begin())
    {
        --it;
        backward.insert(backward.begin(), *it);
    }
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), list.size());
}

TEST(PoolList, NodesComeFromTheSharedPool)
{
    NodePool pool; // grows its first block at once
    EXPECT_EQ(pool.GetNumBlocks(), 1u);
    EXPECT_EQ(pool.GetNumUnused(), 4u);
    {
        PooledList a{PoolListPoolSource<int, 4>(&pool)};
        PooledList b{PoolListPoolSource<int, 4>(&pool)};
        a.push_back(1);
        a.push_back(2);
        b.push_back(10);
        a.push_front(0);
        // Three nodes in a and one in b use up the block of four, so the sentinels take nothing
        // from the pool.
        EXPECT_EQ(pool.GetNumUnused(), 0u);
        b.push_back(11); // the pool grows by a block
        EXPECT_EQ(pool.GetNumBlocks(), 2u);
        EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(Values(b), (std::vector<int>{10, 11}));

        auto next = a.erase(++a.begin());
        EXPECT_EQ(*next, 2);
        EXPECT_EQ(a.size(), 2u);
        // Two blocks make eight nodes; 0, 2, 10 and 11 are still held, which leaves four.
        EXPECT_EQ(pool.GetNumUnused(), 4u);
        ExpectLinks(a);
        ExpectLinks(b);
    }
    // Both lists gave every node back when they went.
    EXPECT_TRUE(pool.Empty());
}

TEST(PoolList, InsertEraseAndRanges)
{
    PoolList<int> list; // nodes from the engine heap
    for (int i = 1; i <= 5; ++i)
        list.push_back(i);
    // Insertion goes before the given position and leaves this iterator on the 3, so it can serve
    // again below.
    auto third = ++(++list.begin());
    auto inserted = list.insert(third, 99);
    EXPECT_EQ(*inserted, 99);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 99, 3, 4, 5}));

    // An empty range changes nothing and returns its end.
    EXPECT_EQ(list.erase(third, third), third);
    EXPECT_EQ(list.size(), 6u);

    // The increments move third from 3 to 5, and the end of a range is exclusive, so 5 survives
    // and is what erase returns.
    auto last = list.erase(inserted, ++(++third)); // removes 99, 3, 4
    EXPECT_EQ(*last, 5);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 5}));
    ExpectLinks(list);

    EXPECT_EQ(list.erase(list.begin(), list.end()), list.end());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.begin(), list.end());

    list.push_back(7);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_FATAL(list.erase(list.end()), "node != &m_Sentinel");
}

TEST(PoolList, NodesFromAnAllocatorObject)
{
    // The containers' allocator form, as the AI's static allocator offers it.
    PoolList<int, PoolListAllocatorSource<int, BaseAllocator<PoolListNode<int>>>> list;
    list.push_back(2);
    list.push_front(1);
    list.push_back(3);
    list.erase(++list.begin());
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    ExpectLinks(list);
}

TEST(PoolList, Reverse)
{
    PoolList<int> list;
    list.reverse();
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(++list.end(), list.end()); // the sentinel still links to itself
    for (int v : {1, 2, 3})
        list.push_back(v);
    list.reverse();
    EXPECT_EQ(Values(list), (std::vector<int>{3, 2, 1}));
    ExpectLinks(list);
    list.push_back(0);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 2, 1, 0}));
}

TEST(PoolList, CopiesDrawTheirOwnNodes)
{
    NodePool pool;
    PooledList a{PoolListPoolSource<int, 4>(&pool)};
    a.push_back(1);
    a.push_back(2);
    {
        // The copy takes the last two nodes of the first block, so the push of 3 makes the pool
        // grow. Even if the assignment took a's three new nodes before freeing the old two, only 2
        // + 3 + 3 = 8 would be out.
        PooledList b(a);
        b.push_back(3);
        EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
        EXPECT_EQ(Values(b), (std::vector<int>{1, 2, 3}));
        a = b;
        EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
    }
    // Two blocks of four: a holds three nodes, b gave its three back.
    EXPECT_EQ(pool.GetNumBlocks(), 2u);
    EXPECT_EQ(pool.GetNumUnused(), 5u);
    a.clear();
}

TEST(PoolList, DestroyingThePoolWithNodesOutIsReported)
{
    NodePool pool;
    PooledList list{PoolListPoolSource<int, 4>(&pool)};
    list.push_back(1);
    EXPECT_FATAL(pool.FreeMemory(), "Empty()");
    list.clear();
}

void DestroyPoolWithANodeOut()
{
    // Both objects are on the heap so that the pool can go first; as locals they would be
    // destroyed in reverse order, the list before its pool.
    auto* pool = new NodePool;
    auto* list = new PooledList{PoolListPoolSource<int, 4>(pool)};
    list->push_back(1);
    delete pool;
}

TEST(PoolListDeathTest, PoolDestroyedBeforeItsList)
{
    // The call runs in a child process, so its abort does not end the test run. The pattern is a
    // regular expression, hence the escaped parentheses.
    EXPECT_DEATH(DestroyPoolWithANodeOut(), "Empty\\(\\)");
}

} // namespace
} // namespace Vesk
