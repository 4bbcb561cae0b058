// The actor counts of the last enabling pass, kept process-wide for the statistics line (the
// client reads them without reaching the level AI).
#include <atomic>

#include "AI/actors/AI_ActorManager.h"

namespace Vesk::kavrel::ai
{

namespace
{
std::atomic<uint32_t> g_PublishedEnabled{0};
std::atomic<uint32_t> g_PublishedActors{0};
} // namespace

void ActorManager::PublishCounts(uint32_t enabled, uint32_t total)
{
    g_PublishedEnabled.store(enabled, std::memory_order_relaxed);
    g_PublishedActors.store(total, std::memory_order_relaxed);
}

void ActorManager::GetPublishedCounts(uint32_t* enabled, uint32_t* total)
{
    if (enabled != nullptr)
        *enabled = g_PublishedEnabled.load(std::memory_order_relaxed);
    if (total != nullptr)
        *total = g_PublishedActors.load(std::memory_order_relaxed);
}

} // namespace Vesk::kavrel::ai
