// The logic machines' own memory space "AI:Logic" (512 KiB): states, transitions, links, custom
// values and the texts the machines copy live here, away from the general heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Vesk::kavrel::ai::logic
{

inline constexpr uint32_t LOGIC_SPACE_SIZE = 0x80000;

// A block of the logic space; null when the space is exhausted.
void* lgc_new(size_t size);
// Returns a block to the logic space; null does nothing.
void lgc_delete(void* ptr);
// Whether a non-null pointer lies inside the logic space.
bool IsLogicPointer(const void* ptr);
// Bytes currently allocated from the space (tests and statistics).
uint32_t LogicSpaceAllocated();

// Objects in the logic space: null when the space cannot supply the block.
template <class T, class... Args> T* lgc_create(Args&&... args)
{
    void* block = lgc_new(sizeof(T));
    return block != nullptr ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void lgc_destroy(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    lgc_delete(object);
}

// Copies a text into the logic space; null when the space is exhausted.
char* lgc_strdup(const char* text);

} // namespace Vesk::kavrel::ai::logic
