// The AI's dynamic and static memory as the engine core's containers see it. The AI foundation
// installs its heaps with SetAIMemoryHooks at start-up; until it has, the blocks come from the
// engine's array allocation operators, so containers that name these allocators work before
// (and without) the AI.
#pragma once

#include <cstddef>
#include <new>

#include "Core/Types.h"

namespace Vesk::kavrel::ai::utility
{

struct AIMemoryHooks
{
    void* (*allocDynamic)(size_t size); // null when the heap is exhausted and cannot be compacted
    void (*freeDynamic)(void* block);
    void* (*allocStatic)(size_t size);     // null when the static space cannot supply the block
    void (*freeStatic)(void* block);       // gives back a block of the static space
    bool (*ownsStatic)(const void* block); // whether the block lies inside the static space
};

// Installs the AI's heaps (null restores the engine-heap default). Returns the previous hooks.
const AIMemoryHooks* SetAIMemoryHooks(const AIMemoryHooks* hooks);

// A block from the AI's dynamic heap; the assertion "FALSE && \"AI dynamic alloc memory error\""
// and null when the heap cannot supply it.
void* AllocDynamic(size_t size);
// Asserts "ptr != NULL" and returns the block to the dynamic heap.
void FreeDynamic(void* ptr);
// A block from the AI's static space; when the space cannot supply it, the assertion
// "data != NULL && \"AI Static alloc memory error\"" and a block of the engine heap instead.
void* AllocStatic(size_t size);
// Returns a block of the static space to it, any other block to the engine heap.
void FreeStatic(void* ptr);

// Allocator of the AI containers drawing from the static memory (the container allocator form:
// AllocateRaw, FreeRaw, Construct, Destroy).
template <class T> class StaticAllocator
{
public:
    static constexpr bool kStateful = false;

    T* AllocateRaw(size_t count) { return static_cast<T*>(AllocStatic(count * sizeof(T))); }
    void FreeRaw(T* block, size_t /*count*/)
    {
        if (block != nullptr)
            FreeStatic(block);
    }
    void Construct(T* slot) { ::new (static_cast<void*>(slot)) T(); }
    void Construct(T* slot, const T& value) { ::new (static_cast<void*>(slot)) T(value); }
    void Destroy(T* slot) { slot->~T(); }
};

// The same form over the dynamic heap (the allocator of the AI subsystems' arrays).
template <class T> class DynamicAllocator
{
public:
    static constexpr bool kStateful = false;

    T* AllocateRaw(size_t count) { return static_cast<T*>(AllocDynamic(count * sizeof(T))); }
    void FreeRaw(T* block, size_t /*count*/)
    {
        if (block != nullptr)
            FreeDynamic(block);
    }
    void Construct(T* slot) { ::new (static_cast<void*>(slot)) T(); }
    void Construct(T* slot, const T& value) { ::new (static_cast<void*>(slot)) T(value); }
    void Destroy(T* slot) { slot->~T(); }
};

} // namespace Vesk::kavrel::ai::utility
