// The engine's allocation operators: every `new` and `delete` of engine code marks its source
// site first, so that the memory tracker can name the owner of each block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Vesk
{

// Stores the site (source path, line, function) that the next allocation or release by the
// global operators records. The mark is one process-wide slot; the next operator call consumes
// it and resets it to "??", 0, "??".
void SetAllocationSite(const char* path, int32_t line, const char* function);

namespace detail
{

// The process-wide mark, read by the operators from any thread; each field is atomic so that
// concurrent marks never tear a pointer (a site marked on one thread may still be recorded by an
// allocation on another, which only affects the recorded owner). The fields count only while
// `marked` is set: kSiteMarked, or kSiteLasting for texts that outlive every block.
struct AllocationSiteSlot
{
    std::atomic<const char*> path;
    std::atomic<const char*> function;
    std::atomic<int32_t> line;
    std::atomic<uint8_t> marked;
};
inline constexpr uint8_t kSiteMarked = 1;
inline constexpr uint8_t kSiteLasting = 2;
extern AllocationSiteSlot g_AllocationSite;

} // namespace detail

// The same for texts that last as long as the program and never change (string literals): the
// tracker keeps the pointers and cuts the texts only when a unit is looked at. Inline, as engine
// code marks before nearly every allocation and release.
inline void SetLastingAllocationSite(const char* path, int32_t line, const char* function)
{
    if (path == nullptr || function == nullptr)
        return SetAllocationSite(path, line, function);
    detail::g_AllocationSite.path.store(path, std::memory_order_relaxed);
    detail::g_AllocationSite.line.store(line, std::memory_order_relaxed);
    detail::g_AllocationSite.function.store(function, std::memory_order_relaxed);
    detail::g_AllocationSite.marked.store(detail::kSiteLasting, std::memory_order_relaxed);
}

// The current mark, for the tracker and for tests.
struct AllocationSite
{
    const char* path;
    int32_t line;
    const char* function;
    bool lasting = false; // marked with SetLastingAllocationSite
};
AllocationSite GetAllocationSite();
// Returns the current mark and resets it.
AllocationSite ConsumeAllocationSite();

} // namespace Vesk

// Marks the calling source line as the allocation site of the next `new` or `delete`. The file
// name is a literal; so is the function wherever the compiler can tell it is one.
#define VESK_MARK_ALLOCATION_SITE(function)                                                                  \
    (__builtin_constant_p(function) ? ::Vesk::SetLastingAllocationSite(__FILE__, __LINE__, function)          \
                                    : ::Vesk::SetAllocationSite(__FILE__, __LINE__, function))

// `VESK_NEW("Function") T(args)` and `VESK_DELETE("Function", p)`: an engine allocation or release
// with its site marked.
#define VESK_NEW(function) (VESK_MARK_ALLOCATION_SITE(function), 0) ? nullptr : new
#define VESK_DELETE(function, pointer)                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        VESK_MARK_ALLOCATION_SITE(function);                                                                 \
        delete (pointer);                                                                                    \
    } while (0)
#define VESK_DELETE_ARRAY(function, pointer)                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        VESK_MARK_ALLOCATION_SITE(function);                                                                 \
        delete[](pointer);                                                                                   \
    } while (0)
