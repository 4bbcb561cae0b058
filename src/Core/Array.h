// Array: a growable array with a signed grow size; a negative grow size marks storage that the
// array borrows and never releases. Every slot of the capacity is a constructed element.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

template <class T> class Array
{
public:
    explicit Array(int32_t growSize = 16)
        : m_GrowSize(growSize), m_NumAllocated(0), m_NumElements(0), m_Elements(nullptr)
    {
    }
    // Works in borrowed storage of capacity slots (already constructed); never grows or frees it.
    Array(T* memory, int32_t capacity)
        : m_GrowSize(-1), m_NumAllocated(capacity), m_NumElements(0), m_Elements(memory)
    {
    }
    Array(const Array& other) : Array(other.m_GrowSize) { Copy(other); }
    Array& operator=(const Array& other)
    {
        if (this != &other)
        {
            Delete();
            Copy(other);
        }
        return *this;
    }
    ~Array() { Delete(); }

    // New storage of n slots; the elements are copied by assignment.
    void GrowTo(int32_t n)
    {
        if (n < m_NumElements)
            n = m_NumElements;
        VESK_MARK_ALLOCATION_SITE("GrowTo");
        T* elements = new T[n > 0 ? n : 1];
        for (int32_t i = 0; i < m_NumElements; ++i)
            elements[i] = m_Elements[i];
        ReleaseStorage();
        m_Elements = elements;
        m_NumAllocated = n;
        // The new storage is the array's own, also when it replaced borrowed memory.
        if (m_GrowSize < 0)
            m_GrowSize = -m_GrowSize;
    }

    void Add(const T& value)
    {
        if (m_NumElements == m_NumAllocated)
        {
            VESK_ASSERT(this->m_GrowSize > 0);
            T copy(value);
            GrowTo(m_NumAllocated + GrowthStep());
            VESK_ASSERT(this->m_Elements);
            m_Elements[m_NumElements++] = std::move(copy);
            return;
        }
        VESK_ASSERT(this->m_Elements);
        m_Elements[m_NumElements++] = value;
    }

    void Insert(int32_t index, const T& value)
    {
        VESK_ASSERT(this->m_Elements && (index >= 0) && (index <= this->m_NumElements));
        if (index == m_NumElements)
        {
            Add(value);
            return;
        }
        T copy(value);
        if (m_NumElements == m_NumAllocated)
        {
            VESK_ASSERT(this->m_GrowSize > 0);
            GrowTo(m_NumAllocated + GrowthStep());
        }
        ShiftUp(index);
        m_Elements[index] = std::move(copy);
    }

    void Remove(int32_t index)
    {
        VESK_ASSERT(this->m_Elements && (index >= 0) && (index < this->m_NumElements));
        if (index == m_NumElements - 1)
        {
            --m_NumElements;
            return;
        }
        ShiftDown(index + 1);
    }

    // The last element moves into the hole; the order is not kept.
    void RemoveFast(int32_t index)
    {
        VESK_ASSERT(index >= 0 && index < m_NumElements);
        if (index != m_NumElements - 1)
            m_Elements[index] = std::move(m_Elements[m_NumElements - 1]);
        --m_NumElements;
    }

    T& operator[](int32_t index)
    {
        VESK_ASSERT(this->m_Elements && (index >= 0) && (index < this->m_NumElements));
        return m_Elements[index];
    }
    const T& operator[](int32_t index) const
    {
        VESK_ASSERT(this->m_Elements && (index >= 0) && (index < this->m_NumElements));
        return m_Elements[index];
    }

    // Takes the other's grow size, capacity and elements; this array must be empty.
    void Copy(const Array& other)
    {
        VESK_ASSERT(0 == m_Elements);
        m_GrowSize = other.m_GrowSize < 0 ? -other.m_GrowSize : other.m_GrowSize;
        m_NumAllocated = other.m_NumAllocated;
        m_NumElements = other.m_NumElements;
        if (m_NumAllocated > 0)
        {
            VESK_MARK_ALLOCATION_SITE("Copy");
            m_Elements = new T[m_NumAllocated];
            for (int32_t i = 0; i < m_NumElements; ++i)
                m_Elements[i] = other.m_Elements[i];
        }
    }

    void Clear() { Delete(); }
    void Delete()
    {
        ReleaseStorage();
        m_Elements = nullptr;
        m_NumAllocated = 0;
        m_NumElements = 0;
    }

    int32_t GetNumElements() const { return m_NumElements; }
    int32_t Size() const { return m_NumElements; }
    int32_t Capacity() const { return m_NumAllocated; }
    int32_t GetGrowSize() const { return m_GrowSize; }
    T* Begin() { return m_Elements; }
    T* End() { return m_Elements + m_NumElements; }
    T* begin() { return m_Elements; }
    T* end() { return m_Elements + m_NumElements; }
    const T* begin() const { return m_Elements; }
    const T* end() const { return m_Elements + m_NumElements; }

private:
    // A full array without a growth step of its own (borrowed memory, or 0; reported first)
    // still grows by one, into storage of its own, rather than storing past its block.
    int32_t GrowthStep() const { return m_GrowSize > 0 ? m_GrowSize : 1; }

    void ReleaseStorage()
    {
        // Borrowed memory (negative grow size) is never released.
        if (m_Elements == nullptr || m_GrowSize < 0)
            return;
        VESK_MARK_ALLOCATION_SITE("ReleaseStorage");
        delete[] m_Elements;
    }

    // Makes room at fromIndex: the elements from there on move up by one, the last first.
    void ShiftUp(int32_t fromIndex)
    {
        VESK_ASSERT(this->m_Elements);
        VESK_ASSERT(fromIndex < this->m_NumElements);
        for (int32_t i = m_NumElements; i > fromIndex; --i)
            m_Elements[i] = std::move(m_Elements[i - 1]);
        ++m_NumElements;
    }
    // Closes the hole before fromIndex: the elements from there on move down by one.
    void ShiftDown(int32_t fromIndex)
    {
        VESK_ASSERT(this->m_Elements);
        VESK_ASSERT(fromIndex < this->m_NumElements);
        for (int32_t i = fromIndex; i < m_NumElements; ++i)
            m_Elements[i - 1] = std::move(m_Elements[i]);
        --m_NumElements;
    }

    int32_t m_GrowSize;
    int32_t m_NumAllocated;
    int32_t m_NumElements;
    T* m_Elements;
};

} // namespace Vesk
