/*
 * Serves the AI's static and dynamic allocations from two fixed-size spaces by installing a table
 * of hook functions. Each hook checks that its space exists, and the allocating and freeing ones
 * take that space's lock around a single call. A dynamic request that does not fit goes through
 * two rounds of compaction before it fails. The object that holds the locks also installs the
 * hooks and puts the former ones back, so its lifetime must lie within that of both spaces.
 * AllocCommon and FreeCommon choose between the spaces and the engine heap by kind.
 */
#include "AI/foundation/AI_Alloc.h"

#include <atomic>
#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/SpaceAllocator.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

GlobalObjectWrapper<MSpace, 3> g_StaticSpace(GlobalObjectCategory{"AI:Static"}, AI_STATIC_SPACE_SIZE,
                                             "AI_Static");
GlobalObjectWrapper<MSpace, 3> g_DynamicSpace(GlobalObjectCategory{"AI:Dynamic"}, AI_DYNAMIC_SPACE_SIZE,
                                              "AI_Dynamic");

// The locks of the two spaces. The space calls themselves are short; compaction runs outside
// the lock, so a compacter may free blocks of the same space.
class AISpaces
{
public:
    AISpaces();
    ~AISpaces();
    AISpaces(const AISpaces&) = delete;
    AISpaces& operator=(const AISpaces&) = delete;

    CriticalSection m_StaticLock;
    CriticalSection m_DynamicLock;

private:
    const AIMemoryHooks* m_PreviousHooks;
};

// Built after the two spaces (same priority, registered later in this file) and destroyed
// before them, so the hooks never point at a space that is gone.
GlobalObjectWrapper<AISpaces, 3> g_Spaces;

// Holds a function rather than a compacter, so the current one is looked up afresh at each
// shortage. The release store in SetCurrentCompacter pairs with the acquire load in
// HookAllocDynamic.
std::atomic<CurrentCompacter> s_CurrentCompacter{nullptr};

void* TryDynamic(MSpace* space, size_t size)
{
    // The guard ends with this function, so the lock is free again before the caller starts a
    // compaction.
    CriticalSectionGuard guard(g_Spaces->m_DynamicLock);
    return space->Alloc(uint32_t(size));
}

void* HookAllocDynamic(size_t size)
{
    MSpace* space = g_DynamicSpace.Get();
    // The space takes 32-bit sizes. Without this test a request of 4294967296 bytes would be cut
    // to 0 and appear to succeed.
    if (space == nullptr || size > UINT32_MAX - 64)
        return nullptr;
    if (void* block = TryDynamic(space, size))
        return block;
    const CurrentCompacter current = s_CurrentCompacter.load(std::memory_order_acquire);
    IMemoryCompacter* compacter = current != nullptr ? current() : nullptr;
    if (compacter == nullptr)
        return nullptr;
    compacter->CompactMemory(1);
    if (void* block = TryDynamic(space, size))
        return block;
    // Level 2 is asked for only when the block still does not fit after level 1.
    compacter->CompactMemory(2);
    return TryDynamic(space, size);
}

void HookFreeDynamic(void* block)
{
    MSpace* space = g_DynamicSpace.Get();
    if (space == nullptr)
        return;
    CriticalSectionGuard guard(g_Spaces->m_DynamicLock);
    space->Free(block);
}

void* HookAllocStatic(size_t size)
{
    MSpace* space = g_StaticSpace.Get();
    if (space == nullptr || size > UINT32_MAX - 64)
        return nullptr;
    CriticalSectionGuard guard(g_Spaces->m_StaticLock);
    return space->Alloc(uint32_t(size));
}

void HookFreeStatic(void* block)
{
    MSpace* space = g_StaticSpace.Get();
    if (space == nullptr)
        return;
    CriticalSectionGuard guard(g_Spaces->m_StaticLock);
    space->Free(block);
}

bool HookOwnsStatic(const void* block)
{
    MSpace* space = g_StaticSpace.Get();
    return space != nullptr && space->Contains(block);
}

// The entries are matched by position, so their order must follow the fields of AIMemoryHooks.
const AIMemoryHooks kHooks = {HookAllocDynamic, HookFreeDynamic, HookAllocStatic, HookFreeStatic,
                              HookOwnsStatic};

// The spaces keep to their buffers: a full space gives null (and the fallbacks above) instead
// of adding system segments.
void KeepToBuffer(MSpace* space)
{
    // For dlmalloc a limit of 0 means the smallest possible footprint, not the absence of a limit.
    if (space != nullptr)
        mspace_set_footprint_limit(space->GetSpace(), 0);
}

AISpaces::AISpaces()
{
    KeepToBuffer(g_StaticSpace.Get());
    KeepToBuffer(g_DynamicSpace.Get());
    m_PreviousHooks = SetAIMemoryHooks(&kHooks);
}

AISpaces::~AISpaces()
{
    SetAIMemoryHooks(m_PreviousHooks);
}

} // namespace

void ResetDynamic()
{
    MSpace* space = g_DynamicSpace.Get();
    // The lock lives in g_Spaces, so that object has to exist as well as the space.
    if (space == nullptr || g_Spaces.Get() == nullptr)
        return;
    CriticalSectionGuard guard(g_Spaces->m_DynamicLock);
    space->Reset();
    // The limit is set again so that it holds for the space after the reset too.
    KeepToBuffer(space);
}

void* AllocCommon(uint8_t kind, size_t size)
{
    switch (kind)
    {
    case MEMORY_STATIC:
        return AllocStatic(size);
    case MEMORY_DYNAMIC:
        return AllocDynamic(size);
    case MEMORY_ENGINE:
        VESK_MARK_ALLOCATION_SITE("AllocCommon");
        // A request for 0 bytes still gets a block of its own, one byte long.
        return new uint8_t[size == 0 ? 1 : size];
    default:
        VESK_ASSERT(FALSE);
        return nullptr;
    }
}

// The kind is not stored with the block, so the caller must pass the one it allocated with.
void FreeCommon(uint8_t kind, void* ptr)
{
    switch (kind)
    {
    case MEMORY_STATIC:
        FreeStatic(ptr);
        break;
    case MEMORY_DYNAMIC:
        FreeDynamic(ptr);
        break;
    case MEMORY_ENGINE:
        VESK_MARK_ALLOCATION_SITE("FreeCommon");
        delete[] static_cast<uint8_t*>(ptr);
        break;
    default:
        break;
    }
}

void SetCurrentCompacter(CurrentCompacter current)
{
    s_CurrentCompacter.store(current, std::memory_order_release);
}

MSpace* GetStaticSpace()
{
    return g_Spaces.Get() != nullptr ? g_StaticSpace.Get() : nullptr;
}

MSpace* GetDynamicSpace()
{
    return g_Spaces.Get() != nullptr ? g_DynamicSpace.Get() : nullptr;
}

} // namespace Vesk::kavrel::ai::utility
