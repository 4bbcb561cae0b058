// The allocation-site mark and the memory tracker behind the global allocation operators.
#include "Core/Memory.h"

#include <atomic>

namespace Vesk
{

namespace
{

const char kUnknownSite[] = "??";

// One process-wide slot, as the operators read it from any thread; each field is atomic so that
// concurrent marks never tear a pointer (a site marked on one thread may still be recorded by an
// allocation on another, which only affects the recorded owner).
std::atomic<const char*> g_SitePath{kUnknownSite};
std::atomic<int32_t> g_SiteLine{0};
std::atomic<const char*> g_SiteFunction{kUnknownSite};

} // namespace

void SetAllocationSite(const char* path, int32_t line, const char* function)
{
    g_SitePath.store(path != nullptr ? path : kUnknownSite, std::memory_order_relaxed);
    g_SiteLine.store(line, std::memory_order_relaxed);
    g_SiteFunction.store(function != nullptr ? function : kUnknownSite, std::memory_order_relaxed);
}

AllocationSite GetAllocationSite()
{
    return {g_SitePath.load(std::memory_order_relaxed), g_SiteLine.load(std::memory_order_relaxed),
            g_SiteFunction.load(std::memory_order_relaxed)};
}

AllocationSite ConsumeAllocationSite()
{
    AllocationSite site = {g_SitePath.exchange(kUnknownSite, std::memory_order_relaxed),
                           g_SiteLine.exchange(0, std::memory_order_relaxed),
                           g_SiteFunction.exchange(kUnknownSite, std::memory_order_relaxed)};
    return site;
}

} // namespace Vesk
