// Allocators of the engine's vector (VArray): where its storage comes from and how its slots are
// built. Every allocator offers AllocateRaw (may return null), FreeRaw, Construct and Destroy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Core/Memory.h"

namespace Vesk
{

// Storage from the engine's allocation operators. A size that overflows 32 bits throws the
// standard out-of-memory exception, as does an exhausted heap.
template <class T> class BaseAllocator
{
public:
    static constexpr bool kStateful = false;

    T* AllocateRaw(size_t count)
    {
        const uint64_t bytes = uint64_t(count) * sizeof(T);
        if (bytes > 0xFFFFFFFFull)
            throw std::bad_alloc();
        VESK_MARK_ALLOCATION_SITE("AllocateRaw");
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return static_cast<T*>(::operator new[](size_t(bytes), std::align_val_t(alignof(T))));
        else
            return static_cast<T*>(::operator new[](size_t(bytes)));
    }

    void FreeRaw(T* block, size_t /*count*/)
    {
        if (block == nullptr)
            return;
        VESK_MARK_ALLOCATION_SITE("FreeRaw");
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete[](block, std::align_val_t(alignof(T)));
        else
            ::operator delete[](block);
    }

    // The site is marked before the slot is built in place (the next operator call takes it).
    void Construct(T* slot)
    {
        VESK_MARK_ALLOCATION_SITE("Construct");
        ::new (static_cast<void*>(slot)) T();
    }
    void Construct(T* slot, const T& value)
    {
        VESK_MARK_ALLOCATION_SITE("Construct");
        ::new (static_cast<void*>(slot)) T(value);
    }
    void Destroy(T* slot) { slot->~T(); }
};

} // namespace Vesk
