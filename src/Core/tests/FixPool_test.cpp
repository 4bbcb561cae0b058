/*
 * Exercises a pool that hands out objects from a fixed number of slots. The tests follow a slot
 * through New, Delete and reuse, counting live objects to see that constructors and destructors
 * pair up. They also cover wrong pointers, objects still out at destruction, use from several
 * threads, and a pool kept in a global holder.
 */
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

struct Task
{
    // Shared by all tests in the file, so each must destroy its tasks; a leftover would upset the
    // exact counts elsewhere.
    static int s_Alive;
    int id;
    double weight = 0.0;
    explicit Task(int i) : id(i) { ++s_Alive; }
    ~Task() { --s_Alive; }
};
int Task::s_Alive = 0;

TEST(FixPool, FullPoolReturnsNullAndReusesTheLastFreedSlot)
{
    FixPool<Task, 2> pool;
    Task* a = pool.New(1);
    Task* b = pool.New(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A new pool gives out neighbouring slots in rising address order.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(pool.New(3), nullptr);
    EXPECT_EQ(pool.GetAllocated(), 2u);
    EXPECT_EQ(Task::s_Alive, 2);

    pool.Delete(a);
    EXPECT_EQ(Task::s_Alive, 1);
    Task* c = pool.New(4);
    EXPECT_EQ(c, a); // the slot just released
    EXPECT_EQ(c->id, 4);
    pool.Delete(b);
    pool.Delete(c);
    EXPECT_EQ(pool.GetAllocated(), 0u);

    // Released in the order b, c: c's slot (a's) is the first handed out again.
    EXPECT_EQ(pool.New(5), a);
    EXPECT_EQ(pool.New(6), b);
    pool.Delete(a);
    pool.Delete(b);
    EXPECT_TRUE(pool.Report().Length() == 0);
}

TEST(FixPool, ContainsTellsPoolObjectsFromOthers)
{
    FixPool<Task, 4> pool;
    Task* inside = pool.New(1);
    Task outside(2);
    EXPECT_TRUE(pool.Contains(inside));
    EXPECT_FALSE(pool.Contains(&outside));
    // With four slots and inside in the first, +4 is one past the end. +3 is the last slot and
    // counts as contained although it was not handed out: the address decides, not the use.
    EXPECT_FALSE(pool.Contains(inside + 4));
    EXPECT_TRUE(pool.Contains(inside + 3));
    EXPECT_FATAL(pool.Contains(nullptr), "obj != NULL");
    pool.Delete(inside);
}

TEST(FixPool, BadReleasesAreReported)
{
    FixPool<Task, 4> pool;
    Task outside(9);
    // The count is checked before the address, so the same pointer gives a different message
    // below, once a task is out.
    EXPECT_FATAL(pool.Free(&outside), "m_Allocated > 0"); // nothing is allocated yet
    Task* t = pool.New(1);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(t);
    // The offsets depend on this size: +2 breaks the 4-byte alignment, while +8 is aligned but
    // lies in the middle of a slot.
    static_assert(sizeof(Task) == 16);
    EXPECT_FATAL(pool.Free(bytes + 2), "(reinterpret_cast<DWORD>(b) % 4) == 0");
    EXPECT_FATAL(pool.Free(bytes + 8), "(b - m_Pool) % sizeof(T) == 0");
    EXPECT_FATAL(pool.Free(&outside), "b >= m_Pool && b < m_Pool + IT_END");
    EXPECT_FATAL(pool.Free(nullptr), "obj != NULL");
    EXPECT_FATAL(pool.Delete(nullptr), "t != NULL");
    EXPECT_EQ(pool.GetAllocated(), 1u);
    pool.Delete(t);
}

void DestroyPoolWithAnObjectOut()
{
    FixPool<int, 8> pool;
    pool.New(5);
}

TEST(FixPoolDeathTest, DestroyingAPoolWithObjectsOutIsReported)
{
    EXPECT_DEATH(DestroyPoolWithAnObjectOut(), "m_Allocated == 0");
}

TEST(FixPool, LockedPoolServesSeveralThreads)
{
    FixPool<Task, 64, 1> pool;
    // Three threads hold at most 16 tasks each, 48 of 64 slots, so the pool does not run full.
    auto work = [&pool](int base)
    {
        std::vector<Task*> mine;
        for (int round = 0; round < 200; ++round)
        {
            for (int i = 0; i < 16; ++i)
                if (Task* t = pool.New(base + i))
                    mine.push_back(t);
            for (Task* t : mine)
            {
                EXPECT_TRUE(pool.Contains(t));
                pool.Delete(t);
            }
            mine.clear();
        }
    };
    std::thread a(work, 0), b(work, 100), c(work, 200);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(pool.GetAllocated(), 0u);
    EXPECT_EQ(Task::s_Alive, 0);
}

TEST(FixPool, HeldAsAGlobalObject)
{
    using Pool = FixPool<Task, 128>;
    TGlobalObjectHolder_0<Pool, 3> holder;
    // Build creates the pool; m_Object is used only after it.
    holder.Build();
    ASSERT_NE(holder.m_Object, nullptr);
    Task* t = holder.m_Object->New(7);
    EXPECT_TRUE(holder.m_Object->Contains(t));
    holder.m_Object->Delete(t);
}

} // namespace
} // namespace Vesk
