// Standard-container allocator over one of the AI's memory spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Vesk::kavrel::ai
{

// Space supplies static void* Alloc(size_t) (null when it is full) and static void Free(void*).
// A full space throws std::bad_alloc, for the owner of the container to catch, so that a
// container never hands out a null block.
template <class T, class Space> struct SpaceStdAllocator
{
    using value_type = T;

    SpaceStdAllocator() noexcept = default;
    template <class U> SpaceStdAllocator(const SpaceStdAllocator<U, Space>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* block = Space::Alloc(n * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* ptr, size_t) noexcept
    {
        if (ptr != nullptr)
            Space::Free(ptr);
    }

    template <class U> bool operator==(const SpaceStdAllocator<U, Space>&) const noexcept { return true; }
};

} // namespace Vesk::kavrel::ai
