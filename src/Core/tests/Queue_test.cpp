#include "Core/PriorityQueue.h"
#include "Core/Queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

TEST(Queue, FullRingRefusesThenReusesTheFreedSlot)
{
    Queue<int, 8> q;
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(q.Push(i));
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(q.Push(99));
    EXPECT_EQ(q.PushSlot(), nullptr);
    EXPECT_EQ(q.Size(), 8);

    int* slot0 = &q[0];
    EXPECT_EQ(q.Pop(), 0);
    EXPECT_TRUE(q.Push(8));
    // Head is now slot 1, so the newest element wrapped into slot 0.
    EXPECT_EQ(&q[7], slot0);
    EXPECT_EQ(&q[0], slot0 + 1);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(q.Pop(), i);
    EXPECT_EQ(q.Size(), 0);
}

TEST(Queue, ElementsWrapAroundAnOddCapacity)
{
    Queue<int, 255> q;
    for (int i = 0; i < 250; ++i)
        q.Push(i);
    for (int i = 0; i < 250; ++i)
        q.Pop();
    for (int i = 0; i < 10; ++i)
        q.Push(100 + i);
    // Head is slot 250: elements 0..4 live in slots 250..254, element 7 in slot 2.
    int* slot250 = &q[0];
    EXPECT_EQ(&q[4], slot250 + 4);
    EXPECT_EQ(&q[5], slot250 - 250);
    EXPECT_EQ(&q[7], slot250 - 248);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(q[i], 100 + i);
}

TEST(Queue, PushSlotHandsOutTheSlotWithItsOldContents)
{
    Queue<int, 2> q;
    q.Push(5);
    q.Push(6);
    EXPECT_EQ(q.Pop(), 5);
    EXPECT_EQ(q.Pop(), 6);
    int* slot = q.PushSlot(); // head wrapped back to slot 0, which still holds 5
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 5);
    EXPECT_EQ(q.Size(), 1);
}

TEST(Queue, ClearAfterWrappingStartsAgainAtSlotZero)
{
    Queue<int, 4> q;
    for (int i = 0; i < 3; ++i)
        q.Push(i);
    q.Pop();
    q.Pop();
    int* slot2 = &q[0];
    q.Clear();
    EXPECT_EQ(q.Size(), 0);
    q.Push(42);
    EXPECT_EQ(&q[0], slot2 - 2);
    EXPECT_EQ(q[0], 42);
}

TEST(Queue, MisuseIsReported)
{
    Queue<int, 4> q;
    EXPECT_FATAL(q.Pop(), "m_NumQueues > 0");
    q.Push(1);
    EXPECT_FATAL(q[1], "n >= 0 && n < m_NumQueues");
    EXPECT_FATAL(q[-1], "n >= 0 && n < m_NumQueues");
    const Queue<int, 4>& cq = q;
    EXPECT_FATAL(cq[1], "n >= 0 && n < m_NumQueues");
}

// Element whose order is its priority; the tag tells equal priorities apart.
struct Entry
{
    float priority = 0.0f;
    int tag = 0;
    bool operator<(const Entry& other) const { return priority < other.priority; }
};

std::vector<Entry> Drain(PriorityQueue<Entry, 255>& q)
{
    std::vector<Entry> out;
    while (q.Size() > 0)
        out.push_back(q.Pop());
    return out;
}

TEST(PriorityQueue, SmallestPriorityFirst)
{
    PriorityQueue<Entry, 255> q;
    for (float p : {5.0f, 1.0f, 3.0f, 1.0f})
        q.Push({p, 0});
    std::vector<float> order;
    for (const Entry& e : Drain(q))
        order.push_back(e.priority);
    EXPECT_EQ(order, (std::vector<float>{1, 1, 3, 5}));
}

TEST(PriorityQueue, EqualPrioritiesFollowTheSiftRules)
{
    // Equal priorities stay below their parent on the way up and the hole walks to the right
    // child on the way down, so these orders are fixed, though not the push order.
    struct Case
    {
        std::vector<Entry> pushed;
        std::vector<int> tagsOut;
    };
    const Case cases[] = {
        {{{1, 1}, {1, 2}, {1, 3}}, {1, 2, 3}},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {1, 3, 2, 4}},
        {{{2, 1}, {1, 2}, {1, 3}, {2, 4}}, {2, 3, 1, 4}},
        {{{1, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}, {1, 3, 5, 2, 4}},
    };
    for (const Case& c : cases)
    {
        PriorityQueue<Entry, 255> q;
        for (const Entry& e : c.pushed)
            q.Push(e);
        std::vector<int> tags;
        for (const Entry& e : Drain(q))
            tags.push_back(e.tag);
        EXPECT_EQ(tags, c.tagsOut);
    }
}

TEST(PriorityQueue, PopReturnsTheSlotPastTheRemainingElements)
{
    PriorityQueue<Entry, 255> q;
    q.Push({7, 1});
    Entry& only = q.Pop();
    EXPECT_EQ(only.tag, 1);
    EXPECT_EQ(q.Size(), 0);

    q.Push({3, 1});
    q.Push({1, 2});
    Entry& top = q.Pop();
    EXPECT_EQ(top.tag, 2);
    // The popped element sits in slot 1; pushing it back reuses that very slot safely.
    q.Push(top);
    EXPECT_EQ(q.Pop().tag, 2);
    EXPECT_EQ(q.Pop().tag, 1);
}

TEST(PriorityQueue, MisuseIsReported)
{
    PriorityQueue<Entry, 255> q;
    EXPECT_FATAL(q.Pop(), "m_NumQueues > 0");
    for (int i = 0; i < 255; ++i)
        q.Push({float(i % 17), i});
    EXPECT_FATAL(q.Push({0, 0}), "m_NumQueues != QSize");
    EXPECT_EQ(q.Size(), 255);
    float last = -1;
    for (const Entry& e : Drain(q))
    {
        EXPECT_LE(last, e.priority);
        last = e.priority;
    }
}

} // namespace
} // namespace Vesk
