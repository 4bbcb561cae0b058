// Linear allocation: one block reserved up front, described by an AllocatorState, from which
// pieces are handed out by advancing a pointer and never given back one by one; the owner drops
// or rewinds the whole block at once. allocator_linear serves standard containers; VirtualArray
// is the engine vector over such a state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VeskArray.h"

namespace Vesk
{

// The owner allocates the block, points Pool and Pointer at it and sets Size to its capacity
// (bytes for allocator_linear, elements for VirtualArray); it rewinds Pointer to Pool to forget
// everything drawn, and releases the block and nulls the fields at the end.
struct AllocatorState
{
    uint8_t* Pointer = nullptr;
    uint8_t* Pool = nullptr;
    uint32_t Size = 0;
};

// A standard-container allocator over a linear state; deallocate does nothing.
template <class T> class allocator_linear
{
public:
    using value_type = T;

    explicit allocator_linear(AllocatorState* state) : m_State(state) { VESK_ASSERT(state != NULL); }
    template <class U> allocator_linear(const allocator_linear<U>& other) : m_State(other.GetState()) {}

    // The piece starts at Pointer, moved up to the value type's alignment, and must end strictly
    // before Pool + Size.
    T* allocate(size_t count)
    {
        VESK_ASSERT(m_State != NULL);
        uint8_t* start = m_State->Pointer;
        if (start != nullptr)
        {
            const uintptr_t misalign = reinterpret_cast<uintptr_t>(start) % alignof(value_type);
            if (misalign != 0)
                start += alignof(value_type) - misalign;
        }
        // A state without a block hands out nothing: the piece would be no memory at all.
        const bool fits = start != nullptr && start >= m_State->Pool &&
                          size_t(start - m_State->Pool) + sizeof(value_type) * count < m_State->Size;
        VESK_ASSERT_TEXT(fits,
                         "m_State->Pointer >= m_State->Pool && ((m_State->Pointer + (sizeof(value_type) * "
                         "_Count)) - m_State->Pool) < m_State->Size");
        if (!fits)
            throw std::bad_alloc();
        m_State->Pointer = start + sizeof(value_type) * count;
        return reinterpret_cast<T*>(start);
    }

    void deallocate(T*, size_t) {}

    AllocatorState* GetState() const { return m_State; }

    template <class U> bool operator==(const allocator_linear<U>& other) const
    {
        return m_State == other.GetState();
    }
    template <class U> bool operator!=(const allocator_linear<U>& other) const
    {
        return m_State != other.GetState();
    }

private:
    AllocatorState* m_State;
};

// The storage policy of VirtualArray: every growth takes a fresh piece of the state's block; old
// pieces stay inside the block until the owner drops it. Size counts elements here.
template <class T> class LinearArrayAllocator
{
public:
    static constexpr bool kStateful = true;

    explicit LinearArrayAllocator(AllocatorState* state = nullptr) : m_State(state) {}

    // Null while the state has no block: nothing is handed out and the array keeps its storage.
    T* AllocateRaw(size_t size)
    {
        VESK_ASSERT(m_State != NULL);
        const size_t numAllocated =
            m_State->Pointer != nullptr ? size_t(m_State->Pointer - m_State->Pool) / sizeof(T) : 0;
        VESK_ASSERT(numAllocated + size <= m_State->Size);
        if (m_State->Pointer == nullptr)
            return nullptr;
        T* block = reinterpret_cast<T*>(m_State->Pointer);
        m_State->Pointer += size * sizeof(T);
        return block;
    }

    void FreeRaw(T*, size_t) {}
    void Construct(T* slot) { ::new (static_cast<void*>(slot)) T(); }
    void Construct(T* slot, const T& value) { ::new (static_cast<void*>(slot)) T(value); }
    void Destroy(T* slot) { slot->~T(); }

    AllocatorState* GetState() const { return m_State; }

private:
    AllocatorState* m_State;
};

template <class T> class VirtualArray : public VArray<T, LinearArrayAllocator<T>>
{
    using Base = VArray<T, LinearArrayAllocator<T>>;

public:
    explicit VirtualArray(AllocatorState* state, uint32_t growSize = 1)
        : Base(0, growSize, LinearArrayAllocator<T>(CheckedState(state)))
    {
    }

private:
    static AllocatorState* CheckedState(AllocatorState* state)
    {
        VESK_ASSERT(state != NULL);
        return state;
    }
};

} // namespace Vesk
