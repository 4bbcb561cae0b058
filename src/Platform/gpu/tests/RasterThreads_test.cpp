// The rasteriser's thread pool: every job number runs once, however the numbers are shared out
// among the threads, from one job to the next.
#include "Platform/gpu/Rasterizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{

TEST(RasterThreadsTest, EveryNumberOfAJobRunsOnce)
{
    for (const unsigned threads : {2u, 3u, 8u})
    {
        Vesk::Gpu::Rasterizer raster(threads);
        // Back to back, small and large: runs taken from a long job must not reach into the
        // next one, nor leave numbers behind at its end.
        for (const uint32_t count : {2u, 5u, 17u, 240u, 1000u, 3u, 4096u, 1u})
        {
            auto runs = std::make_unique<std::atomic<uint32_t>[]>(count);
            std::atomic<uint32_t> outside{0};
            raster.ParallelFor(count,
                               [&](uint32_t i)
                               {
                                   if (i < count)
                                       runs[i].fetch_add(1, std::memory_order_relaxed);
                                   else
                                       outside.fetch_add(1, std::memory_order_relaxed);
                               });
            uint32_t wrong = 0, first = count;
            for (uint32_t i = 0; i < count; ++i)
                if (runs[i].load() != 1 && wrong++ == 0)
                    first = i;
            EXPECT_EQ(wrong, 0u) << threads << " threads, " << count << " jobs: the first run "
                                 << (first < count ? runs[first].load() : 0) << " times is " << first;
            EXPECT_EQ(outside.load(), 0u) << threads << " threads, " << count << " jobs";
        }
    }
}

} // namespace
