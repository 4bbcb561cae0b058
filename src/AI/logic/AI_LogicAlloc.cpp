#include "AI/logic/AI_LogicAlloc.h"

#include <cstring>

#include "Core/Log.h"
#include "Core/MSpace.h"

namespace Vesk::kavrel::ai::logic
{

namespace
{
MSpace* MakeSpace()
{
    auto* space = new MSpace(LOGIC_SPACE_SIZE, "AI:Logic");
    // The space never grows past its buffer: when it is full, lgc_new gives null.
    mspace_set_footprint_limit(space->GetSpace(), 0);
    return space;
}

// Made on first use, so that logics built during static initialisation find it.
MSpace& Space()
{
    static MSpace* space = MakeSpace();
    return *space;
}
} // namespace

void* lgc_new(size_t size)
{
    if (size == 0)
        size = 1;
    if (size > LOGIC_SPACE_SIZE)
        return nullptr;
    return Space().Alloc(uint32_t(size));
}

void lgc_delete(void* ptr)
{
    if (ptr != nullptr)
        Space().Free(ptr);
}

bool IsLogicPointer(const void* ptr)
{
    VESK_ASSERT(ptr != NULL);
    return ptr != nullptr && Space().Contains(ptr);
}

uint32_t LogicSpaceAllocated()
{
    return Space().GetAllocated();
}

char* lgc_strdup(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(lgc_new(n + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace Vesk::kavrel::ai::logic
