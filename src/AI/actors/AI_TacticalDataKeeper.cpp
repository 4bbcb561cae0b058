#include <atomic>

#include "AI/actors/AI_TacticalData.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Registered on the main thread before any actor is made.
std::atomic<ITacticalDataKeeper*> g_Keeper{nullptr};
} // namespace

void ITacticalDataKeeper::Register(ITacticalDataKeeper* keeper)
{
    g_Keeper.store(keeper, std::memory_order_release);
}

ITacticalDataKeeper* ITacticalDataKeeper::Get()
{
    ITacticalDataKeeper* keeper = g_Keeper.load(std::memory_order_acquire);
    if (keeper == nullptr)
        LogWarning("WARNING: No tactical data keeper: the actors keep no tactical data");
    return keeper;
}

} // namespace Vesk::kavrel::ai
