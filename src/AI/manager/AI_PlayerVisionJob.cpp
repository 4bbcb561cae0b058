/*
 * Holds one atomic maker pointer and creates vision jobs through it, so callers need not name the
 * concrete class.
 */
#include "AI/manager/AI_PlayerVisionJob.h"

#include <atomic>

namespace Vesk::kavrel::ai
{

namespace
{
std::atomic<PlayerVisionJob::Maker> g_Maker{nullptr};
} // namespace

void PlayerVisionJob::SetMaker(Maker maker)
{
    g_Maker.store(maker, std::memory_order_release);
}

PlayerVisionJob* PlayerVisionJob::New(Manager* manager, IAsyncCallback* receiver, uint32_t request, const Probe& probe)
{
    // One load serves both the test and the call.
    const Maker maker = g_Maker.load(std::memory_order_acquire);
    return maker != nullptr ? maker(manager, receiver, request, probe) : nullptr;
}

} // namespace Vesk::kavrel::ai
