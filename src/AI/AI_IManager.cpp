#include "AI/AI_IManager.h"

#include <atomic>

namespace Vesk::kavrel::ai
{

namespace
{
// Read from any thread that allocates (the dynamic allocator's compaction retry).
std::atomic<IManager*> g_CurrentManager{nullptr};
} // namespace

IManager* IManager::Get()
{
    return g_CurrentManager.load(std::memory_order_acquire);
}

void IManager::SetCurrent(IManager* manager)
{
    g_CurrentManager.store(manager, std::memory_order_release);
}

} // namespace Vesk::kavrel::ai
