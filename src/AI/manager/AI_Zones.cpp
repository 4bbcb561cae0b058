/*
 * Holds the one visitor factory the program registers, published atomically so New may run on
 * another thread.
 */
#include "AI/manager/AI_Zones.h"

#include <atomic>

namespace Vesk::kavrel::ai
{

namespace
{
std::atomic<IZoneVisitor::Maker> g_Maker{nullptr};
} // namespace

void IZoneVisitor::SetMaker(Maker maker)
{
    g_Maker.store(maker, std::memory_order_release);
}

IZoneVisitor* IZoneVisitor::New()
{
    // Read once into a local, so a concurrent SetMaker(nullptr) cannot fall between the null test
    // and the call.
    const Maker maker = g_Maker.load(std::memory_order_acquire);
    return maker != nullptr ? maker() : nullptr;
}

} // namespace Vesk::kavrel::ai
