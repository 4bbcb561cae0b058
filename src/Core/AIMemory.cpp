/*
 * Routes the AI's allocations and frees through one shared, swappable hook table, or through the
 * engine's array operators while none is installed.
 */
#include "Core/AIMemory.h"

#include <atomic>
#include <new>

#include "Core/Log.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

// Only the pointer is kept, so the table must outlive its installation.
std::atomic<const AIMemoryHooks*> g_Hooks{nullptr};

void* EngineAlloc(size_t size)
{
    // With nothrow, exhaustion gives a null that AllocDynamic can assert on and return.
    return ::operator new[](size == 0 ? 1 : size, std::nothrow);
}

} // namespace

const AIMemoryHooks* SetAIMemoryHooks(const AIMemoryHooks* hooks)
{
    return g_Hooks.exchange(hooks);
}

void* AllocDynamic(size_t size)
{
    const AIMemoryHooks* hooks = g_Hooks.load();
    void* block = hooks != nullptr ? hooks->allocDynamic(size) : EngineAlloc(size);
    if (block == nullptr)
        VESK_ASSERT(FALSE && "AI dynamic alloc memory error");
    return block;
}

void FreeDynamic(void* ptr)
{
    VESK_ASSERT(ptr != NULL);
    if (ptr == nullptr)
        return;
    // No ownership test as in FreeStatic: the block must come from the heap installed now.
    const AIMemoryHooks* hooks = g_Hooks.load();
    if (hooks != nullptr)
        hooks->freeDynamic(ptr);
    else
        ::operator delete[](ptr);
}

void* AllocStatic(size_t size)
{
    const AIMemoryHooks* hooks = g_Hooks.load();
    void* data = hooks != nullptr ? hooks->allocStatic(size) : nullptr;
    if (hooks != nullptr)
        VESK_ASSERT(data != NULL && "AI Static alloc memory error");
    if (data == nullptr)
        data = ::operator new[](size == 0 ? 1 : size);
    return data;
}

void FreeStatic(void* ptr)
{
    if (ptr == nullptr)
        return;
    const AIMemoryHooks* hooks = g_Hooks.load();
    // AllocStatic's fallback blocks come from new[] even with hooks installed, so ownership picks
    // the matching release.
    if (hooks != nullptr && hooks->ownsStatic(ptr))
        hooks->freeStatic(ptr);
    else
        ::operator delete[](ptr);
}

} // namespace Vesk::kavrel::ai::utility
