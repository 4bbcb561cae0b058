// The engine's allocation operators: every `new` and `delete` of engine code marks its source
// site first, so that the memory tracker can name the owner of each block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk
{

// Stores the site (source path, line, function) that the next allocation or release by the
// global operators records. The mark is one process-wide slot; the next operator call consumes
// it and resets it to "??", 0, "??".
void SetAllocationSite(const char* path, int32_t line, const char* function);

// The current mark, for the tracker and for tests.
struct AllocationSite
{
    const char* path;
    int32_t line;
    const char* function;
};
AllocationSite GetAllocationSite();
// Returns the current mark and resets it.
AllocationSite ConsumeAllocationSite();

} // namespace Vesk

// Marks the calling source line as the allocation site of the next `new` or `delete`.
#define VESK_MARK_ALLOCATION_SITE(function) ::Vesk::SetAllocationSite(__FILE__, __LINE__, function)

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
