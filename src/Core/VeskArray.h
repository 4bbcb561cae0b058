// VArray: the engine's vector, with a 16-bit capacity, a fixed growth step and a pluggable
// allocator. Every slot of the capacity is a constructed element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Core/BaseAllocator.h"
#include "Core/Log.h"

namespace Vesk
{

template <class T, class Allocator = BaseAllocator<T>> class VArray
{
    template <class, class> friend class VArray;

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    explicit VArray(uint32_t initialSize = 0, uint32_t growSize = 16,
                    const Allocator& allocator = Allocator())
        : m_Allocated(nullptr), m_End(nullptr), m_NumAllocated(uint16_t(initialSize)),
          m_GrowSize(uint16_t(growSize)), m_Allocator(allocator)
    {
        if (m_NumAllocated > 0)
        {
            m_Allocated = m_Allocator.AllocateRaw(m_NumAllocated);
            VESK_ASSERT(m_Allocated != NULL);
            if (m_Allocated == nullptr)
                m_NumAllocated = 0;
            ConstructSlots(nullptr, 0);
        }
        m_End = m_Allocated;
    }

    // The first numElements slots copied from source, the rest default-constructed.
    VArray(uint32_t initialSize, uint32_t growSize, const T* source, uint32_t numElements,
           const Allocator& allocator = Allocator())
        : m_Allocated(nullptr), m_End(nullptr), m_NumAllocated(uint16_t(initialSize)),
          m_GrowSize(uint16_t(growSize)), m_Allocator(allocator)
    {
        VESK_ASSERT(numElements <= m_NumAllocated);
        VESK_ASSERT(numElements <= initialSize);
        if (numElements > m_NumAllocated)
            numElements = m_NumAllocated;
        if (m_NumAllocated > 0)
        {
            m_Allocated = m_Allocator.AllocateRaw(m_NumAllocated);
            VESK_ASSERT(m_Allocated != NULL);
            if (m_Allocated == nullptr)
            {
                m_NumAllocated = 0;
                numElements = 0;
            }
            ConstructSlots(source, numElements);
        }
        m_End = m_Allocated + numElements;
    }

    // Capacity = the other's size; a failed allocation leaves the copy empty.
    VArray(const VArray& other)
        : m_Allocated(nullptr), m_End(nullptr), m_NumAllocated(0), m_GrowSize(other.m_GrowSize),
          m_Allocator(other.m_Allocator)
    {
        const uint32_t n = other.Size();
        if (n > 0)
        {
            m_Allocated = m_Allocator.AllocateRaw(n);
            if (m_Allocated != nullptr)
            {
                m_NumAllocated = uint16_t(n);
                for (uint32_t i = 0; i < n; ++i)
                    m_Allocator.Construct(m_Allocated + i, other.m_Allocated[i]);
            }
        }
        m_End = m_Allocated + (m_Allocated != nullptr ? n : 0);
    }

    VArray& operator=(const VArray& rhs)
    {
        if (this == &rhs)
            return *this;
        VArray _temp(rhs);
        VESK_ASSERT(_temp.Size() == rhs.Size());
        Swap(_temp);
        return *this;
    }

    ~VArray() { ReleaseStorage(); }

    void Swap(VArray& other)
    {
        std::swap(m_Allocated, other.m_Allocated);
        std::swap(m_End, other.m_End);
        std::swap(m_NumAllocated, other.m_NumAllocated);
        std::swap(m_GrowSize, other.m_GrowSize);
        std::swap(m_Allocator, other.m_Allocator);
    }

    // Moves the elements into storage of exactly newSize slots.
    void Reallocate(uint32_t requested)
    {
        // A capacity beyond 16 bits wraps, which is never a growth.
        const uint32_t newSize = requested > 0xFFFF ? requested & 0xFFFF : requested;
        VESK_ASSERT(m_NumAllocated < newSize);
        if (newSize <= m_NumAllocated)
            return;
        if constexpr (std::is_pointer_v<T>)
        {
            // Plain pointers move as raw bytes.
            T* new_array = m_Allocator.AllocateRaw(newSize);
            VESK_ASSERT(new_array != NULL);
            if (new_array == nullptr)
                return;
            const size_t count = Size();
            if (m_NumAllocated > 0)
                std::memcpy(static_cast<void*>(new_array), m_Allocated, sizeof(T) * m_NumAllocated);
            for (uint32_t i = m_NumAllocated; i < newSize; ++i)
                new_array[i] = nullptr;
            if (m_Allocated != nullptr)
                m_Allocator.FreeRaw(m_Allocated, m_NumAllocated);
            m_Allocated = new_array;
            m_End = m_Allocated + count;
            m_NumAllocated = uint16_t(newSize);
        }
        else
        {
            VArray temp_(newSize, m_GrowSize, m_Allocated, Size(), m_Allocator);
            VESK_ASSERT(newSize == temp_.m_NumAllocated);
            if (temp_.m_NumAllocated != newSize)
                return;
            Swap(temp_);
        }
    }

    // A push whose growth is refused (a step that wraps the 16-bit capacity, a step of 0 or no
    // memory, each reported first) stores nothing: the caller gets a spare slot outside the block.
    T& PushBack(const T& value)
    {
        if (Full())
        {
            // A copy first: the value may be one of this array's own elements.
            T copy(value);
            if (!Grow())
                return Refused() = std::move(copy);
            *m_End = std::move(copy);
        }
        else
        {
            *m_End = value;
        }
        return *m_End++;
    }
    // Grows the same way and builds the slot again with its default constructor.
    T& PushBack()
    {
        if (Full() && !Grow())
            return Refused();
        m_Allocator.Destroy(m_End);
        m_Allocator.Construct(m_End);
        return *m_End++;
    }
    // Grows the same way and only takes the next slot as it is.
    T& AdvanceEnd()
    {
        if (Full() && !Grow())
            return Refused();
        return *m_End++;
    }
    // Takes the next count slots as they are where the storage already holds them, without
    // growing: the first of them, or null (nothing taken) when fewer are free.
    T* AdvanceEnd(uint32_t count)
    {
        if (count > uint32_t(m_NumAllocated) - Size())
            return nullptr;
        T* first = m_End;
        m_End += count;
        return first;
    }

    void Reserve(uint32_t nbSize)
    {
        if (m_NumAllocated < nbSize)
        {
            Reallocate(nbSize);
            VESK_ASSERT(nbSize == m_NumAllocated);
        }
    }

    T& operator[](uint32_t index)
    {
        VESK_ASSERT(index < Size());
        return m_Allocated[index];
    }
    const T& operator[](uint32_t index) const
    {
        VESK_ASSERT(index < Size());
        return m_Allocated[index];
    }

    // Removes the element at iter, keeping the order; returns iter, which now holds the next one.
    T* Erase(T* iter)
    {
        VESK_ASSERT(iter != m_End);
        VESK_ASSERT(Size() != 0);
        if (iter == m_End || Size() == 0 || iter < m_Allocated || iter > m_End)
            return iter;
        for (T* p = iter; p + 1 < m_End; ++p)
            *p = std::move(*(p + 1));
        --m_End;
        return iter;
    }
    void Erase(uint32_t index)
    {
        VESK_ASSERT(index < Size());
        if (index < Size())
            Erase(m_Allocated + index);
    }
    // The last element moves into the hole.
    void EraseFast(uint32_t index)
    {
        VESK_ASSERT(index < Size());
        if (index >= Size())
            return;
        if (m_Allocated + index != m_End - 1)
            m_Allocated[index] = std::move(*(m_End - 1));
        --m_End;
    }

    void PopBack()
    {
        VESK_ASSERT(Size() != 0);
        if (Size() != 0)
            --m_End;
    }

    // Empties the array; the storage stays.
    void Clear() { m_End = m_Allocated; }
    // Empties the array and gives its storage back (capacity 0).
    void ReleaseStorage()
    {
        if (m_Allocated != nullptr)
        {
            VESK_ASSERT(m_NumAllocated > 0);
            for (uint32_t i = 0; i < m_NumAllocated; ++i)
                m_Allocator.Destroy(m_Allocated + i);
            m_Allocator.FreeRaw(m_Allocated, m_NumAllocated);
        }
        m_Allocated = nullptr;
        m_End = nullptr;
        m_NumAllocated = 0;
    }

    uint32_t Size() const { return uint32_t(m_End - m_Allocated); }
    uint32_t Capacity() const { return m_NumAllocated; }
    uint32_t GrowSize() const { return m_GrowSize; }
    bool Empty() const { return m_End == m_Allocated; }

    T* Begin() { return m_Allocated; }
    const T* Begin() const { return m_Allocated; }
    T* End() { return m_End; }
    const T* End() const { return m_End; }
    T* begin() { return m_Allocated; }
    const T* begin() const { return m_Allocated; }
    T* end() { return m_End; }
    const T* end() const { return m_End; }

    T& Front()
    {
        VESK_ASSERT(Size() != 0);
        return *m_Allocated;
    }
    T& Back()
    {
        VESK_ASSERT(Size() != 0);
        return *(m_End - 1);
    }
    const T& Back() const
    {
        VESK_ASSERT(Size() != 0);
        return *(m_End - 1);
    }

    Allocator& GetAllocator() { return m_Allocator; }

private:
    // Whether every slot is in use: the end meets the capacity's end. One comparison of pointers,
    // where the size in elements would take a subtraction and a shift on every push.
    bool Full() const { return m_End == m_Allocated + m_NumAllocated; }
    // False when the block could not grow: the step wraps the capacity or is 0, or no memory.
    bool Grow()
    {
        const uint32_t needAllocate = uint32_t(m_NumAllocated) + m_GrowSize;
        Reallocate(needAllocate);
        VESK_ASSERT(m_NumAllocated == needAllocate);
        return Size() < m_NumAllocated;
    }
    // The slot a refused push hands out, one per element type and thread; what it holds means
    // nothing.
    static T& Refused()
    {
        static thread_local T s_Refused;
        return s_Refused;
    }

    // Builds every slot of the capacity: the first numElements copied from source, the rest
    // default-constructed, each through the allocator's Construct (which marks the allocation
    // site). For element types whose construction is a plain copy or zeroing, only the last slot
    // goes through the allocator: the marks overwrite one another and no construction allocates,
    // so the site left marked is the same as after one call per slot.
    void ConstructSlots(const T* source, uint32_t numElements)
    {
        const uint32_t count = m_NumAllocated;
        if (m_Allocated == nullptr || count == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>)
        {
            const uint32_t copied = numElements < count ? numElements : count;
            // The slots before the last one copied as one block (a plain copy of such a type is
            // its bytes), the rest before it built one by one.
            const uint32_t direct = copied < count - 1 ? copied : count - 1;
            if (direct > 0)
                std::memcpy(static_cast<void*>(m_Allocated), static_cast<const void*>(source), sizeof(T) * direct);
            for (uint32_t i = copied; i + 1 < count; ++i)
                ::new (static_cast<void*>(m_Allocated + i)) T();
            if (copied == count)
                m_Allocator.Construct(m_Allocated + count - 1, source[count - 1]);
            else
                m_Allocator.Construct(m_Allocated + count - 1);
        }
        else
        {
            for (uint32_t i = 0; i < numElements; ++i)
                m_Allocator.Construct(m_Allocated + i, source[i]);
            for (uint32_t i = numElements; i < count; ++i)
                m_Allocator.Construct(m_Allocated + i);
        }
    }

    T* m_Allocated;
    T* m_End;
    uint16_t m_NumAllocated;
    uint16_t m_GrowSize;
    [[no_unique_address]] Allocator m_Allocator;
};

} // namespace Vesk
