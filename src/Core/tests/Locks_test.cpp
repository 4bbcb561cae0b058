/*
 * Tests that CriticalSection and ScopedSpinLock let one thread at a time into the locked part:
 * four threads raise a plain counter 2000 times each, and the total must be 8000.
 */
#include "Core/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vesk
{
namespace
{

// Unsynchronised read-modify-write inside the lock: any lost update shows a broken exclusion.
template <class Lock> int CountUnder(Lock lockOnce)
{
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]()
            {
                for (int i = 0; i < 2000; ++i)
                    lockOnce(
                        [&]()
                        {
                            int v = counter;
                            // Sleeping between the read and the write, at i = 0, 64, 128 and so
                            // on, gives other threads a chance to enter; without exclusion they
                            // would read the same v and an increment would be lost.
                            if ((i & 63) == 0)
                                os::Sleep(0);
                            counter = v + 1;
                        });
            });
    // The threads use counter and lockOnce by reference, so they must end before this function
    // returns.
    for (auto& t : threads)
        t.join();
    return counter;
}

TEST(Locks, GuardAndSpinLockExcludeOtherThreads)
{
    CriticalSection section;
    EXPECT_EQ(CountUnder(
                  [&](auto body)
                  {
                      CriticalSectionGuard guard(section);
                      CriticalSectionGuard again(section); // recursive for its owner
                      body();
                  }),
              8000);

    volatile int32_t word = 0;
    EXPECT_EQ(CountUnder(
                  [&](auto body)
                  {
                      ScopedSpinLock lock(&word);
                      body();
                  }),
              8000);
    EXPECT_EQ(word, 0); // given back
}

} // namespace
} // namespace Vesk
