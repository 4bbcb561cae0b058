// The order in which the heap benchmarks release a batch of blocks: the same shuffle every run.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

namespace Vesk::bench
{

inline std::vector<int> ShuffledOrder(int count)
{
    std::vector<int> order(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    return order;
}

} // namespace Vesk::bench
