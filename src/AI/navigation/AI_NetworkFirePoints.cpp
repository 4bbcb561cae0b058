/*
 * Keeps one process-wide pointer to the fire-point maker, where a release store in Register pairs
 * with the acquire load in Get.
 */
#include "AI/navigation/AI_NetworkFirePoints.h"

#include <atomic>

namespace Vesk::kavrel::ai
{

namespace
{
std::atomic<INetworkFirePoints*> g_FirePoints{nullptr};
} // namespace

void INetworkFirePoints::Register(INetworkFirePoints* points)
{
    g_FirePoints.store(points, std::memory_order_release);
}

INetworkFirePoints* INetworkFirePoints::Get()
{
    return g_FirePoints.load(std::memory_order_acquire);
}

} // namespace Vesk::kavrel::ai
