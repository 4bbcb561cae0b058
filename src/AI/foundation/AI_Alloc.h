// The AI's memory: a static and a dynamic space of 1 MiB each, process-wide global objects. All
// AI code allocates through the functions of Core/AIMemory.h (AllocStatic, AllocDynamic, ...),
// which this module points at the two spaces when the global objects are built. Both spaces are
// locked, since messages are posted (and their payloads allocated) from any thread while the AI
// thread runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "Core/AIMemory.h"
#include "Core/Memory.h"

namespace Vesk
{
class MSpace;
}

namespace Vesk::kavrel::ai
{
class IMemoryCompacter;
}

namespace Vesk::kavrel::ai::utility
{

enum MemoryKind : uint8_t
{
    MEMORY_STATIC = 0,
    MEMORY_DYNAMIC = 1,
    MEMORY_ENGINE = 2,
};

inline constexpr uint32_t AI_STATIC_SPACE_SIZE = 1048576;
inline constexpr uint32_t AI_DYNAMIC_SPACE_SIZE = 1048576;

// Throws away every block of the dynamic space at once. Only the destruction of the AI manager
// calls it, after the manager has destroyed its live objects and freed its messages' payloads.
void ResetDynamic();

// kind 0 static, 1 dynamic, 2 engine heap; any other kind is the assertion "FALSE" and null.
void* AllocCommon(uint8_t kind, size_t size);
// The matching release; other kinds do nothing.
void FreeCommon(uint8_t kind, void* ptr);

// What the dynamic space asks to give memory back when a block does not fit (at level 1, then 2):
// the current level AI, which registers itself here; none, and a block that does not fit fails.
using CurrentCompacter = IMemoryCompacter* (*)();
void SetCurrentCompacter(CurrentCompacter current);

// The two spaces (null before the global objects are built and after they are destroyed), for
// statistics and tests.
MSpace* GetStaticSpace();
MSpace* GetDynamicSpace();

// Objects in the AI spaces: allocated with AllocStatic/AllocDynamic and constructed in place;
// destroyed by delete_static/delete_dynamic (the destructor, then FreeStatic/FreeDynamic).
template <class T, class... Args> T* new_static(Args&&... args)
{
    ::Vesk::SetAllocationSite(__FILE__, __LINE__, "Vesk::kavrel::ai::utility::new_static");
    void* block = AllocStatic(sizeof(T));
    return block != nullptr ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T, class... Args> T* new_dynamic(Args&&... args)
{
    ::Vesk::SetAllocationSite(__FILE__, __LINE__, "Vesk::kavrel::ai::utility::new_dynamic");
    void* block = AllocDynamic(sizeof(T));
    return block != nullptr ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void delete_static(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeStatic(object);
}

template <class T> void delete_dynamic(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeDynamic(object);
}

} // namespace Vesk::kavrel::ai::utility
