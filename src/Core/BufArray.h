// BufArray: the first N elements inline, all of them in a VArray once there are more.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/FixArray.h"
#include "Core/Log.h"
#include "Core/VeskArray.h"

namespace Vesk
{

template <class T, int32_t N> class BufArray
{
    static_assert(N > 0 && 2 * N <= 0xFFFF, "the reserved part grows in steps of N within 16 bits");

public:
    BufArray() : m_Reserved(0, N), m_CurrentPointer(m_Static.Begin()), m_Size(0) {}
    BufArray(const BufArray& other) : BufArray() { CopyFrom(other); }
    BufArray& operator=(const BufArray& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }

    T& operator[](uint32_t n)
    {
        VESK_ASSERT(n < m_Size);
        VESK_ASSERT(m_CurrentPointer == m_Static.Begin() || m_CurrentPointer == m_Reserved.Begin());
        return m_CurrentPointer[n];
    }
    const T& operator[](uint32_t n) const
    {
        VESK_ASSERT(n < m_Size);
        VESK_ASSERT(m_CurrentPointer == m_Static.Begin() || m_CurrentPointer == m_Reserved.Begin());
        return m_CurrentPointer[n];
    }

    void PushBack(const T& value)
    {
        if (m_Size < uint32_t(N))
        {
            m_Static.PushBack(value);
        }
        else if (m_Size == uint32_t(N))
        {
            T copy(value);
            m_Reserved.Reserve(2 * N);
            m_Reserved.Clear();
            for (int32_t i = 0; i < N; ++i)
                m_Reserved.PushBack(m_Static[i]);
            m_Reserved.PushBack(copy);
            // A block that could not take them all (reported by the block): the elements stay inline.
            if (m_Reserved.Size() != uint32_t(N) + 1)
            {
                m_Reserved.Clear();
                return;
            }
            m_CurrentPointer = m_Reserved.Begin();
        }
        else
        {
            const uint32_t before = m_Reserved.Size();
            m_Reserved.PushBack(value);
            m_CurrentPointer = m_Reserved.Begin();
            if (m_Reserved.Size() == before)
                return; // refused by the block, which reported it
        }
        ++m_Size;
    }

    // Appends the next slot as it is, for the caller to fill in place: it holds an element of
    // the type, perhaps what an earlier one left there. Null when the block could not grow (the
    // block reported it); nothing is appended then.
    T* AppendSlot()
    {
        T* slot = nullptr;
        if (m_Size < uint32_t(N))
        {
            slot = &m_Static.PushBack();
        }
        else if (m_Size == uint32_t(N))
        {
            m_Reserved.Reserve(2 * N);
            m_Reserved.Clear();
            for (int32_t i = 0; i < N; ++i)
                m_Reserved.PushBack(m_Static[i]);
            slot = &m_Reserved.AdvanceEnd();
            if (m_Reserved.Size() != uint32_t(N) + 1)
            {
                m_Reserved.Clear();
                return nullptr;
            }
            m_CurrentPointer = m_Reserved.Begin();
        }
        else
        {
            const uint32_t before = m_Reserved.Size();
            slot = &m_Reserved.AdvanceEnd();
            m_CurrentPointer = m_Reserved.Begin();
            if (m_Reserved.Size() == before)
                return nullptr;
        }
        ++m_Size;
        return slot;
    }

    // Appends n slots as they are, one after the other, for the caller to fill in place (what
    // each holds is as AppendSlot says): the first of them, or null when the storage could not
    // take them all (nothing is appended then). Elements held inline move to the block when the
    // slots do not fit beside them.
    T* AppendSlots(uint32_t n)
    {
        const uint32_t size = m_Size + n;
        if (n == 0 || size < n)
            return n == 0 ? End() : nullptr;
        if (size <= uint32_t(N))
        {
            T* first = m_Static.Begin() + m_Size;
            m_Static.Resize(int32_t(size));
            m_Size = size;
            return first;
        }
        Reserve(size);
        if (m_Reserved.Capacity() < size)
            return nullptr;
        if (!IsReserved())
        {
            m_Reserved.Clear();
            for (uint32_t i = 0; i < m_Size; ++i)
                m_Reserved.PushBack(m_Static[int32_t(i)]);
        }
        T* first = m_Reserved.AdvanceEnd(n);
        if (first == nullptr)
            return nullptr;
        m_CurrentPointer = m_Reserved.Begin();
        m_Size = size;
        return first;
    }

    // Room for n elements, so that appending up to n moves no element: past the inline count the
    // block takes n rounded up to its step of N, the capacity that growing to n would reach.
    // Nothing when n fits inline or the block holds that many already.
    void Reserve(uint32_t n)
    {
        if (n <= uint32_t(N))
            return;
        const uint32_t slots = (n + uint32_t(N) - 1) / uint32_t(N) * uint32_t(N);
        if (slots > 0xFFFF || slots <= m_Reserved.Capacity())
            return;
        m_Reserved.Reserve(slots);
        if (IsReserved())
            m_CurrentPointer = m_Reserved.Begin();
    }

    // Removes element n keeping the order.
    void Erase(uint32_t n)
    {
        VESK_ASSERT(n < m_Size);
        if (n >= m_Size)
            return;
        if (m_Size <= uint32_t(N))
        {
            m_Static.Erase(int32_t(n));
        }
        else
        {
            m_Reserved.Erase(n);
            if (m_Size == uint32_t(N) + 1)
                MoveBackInline();
        }
        --m_Size;
    }
    // Removes the element at the given address.
    void Erase(const T* element) { Erase(uint32_t(element - m_CurrentPointer)); }

    // Removes element n; the last element moves into the hole.
    void EraseFast(uint32_t n)
    {
        VESK_ASSERT(n < m_Size);
        if (n >= m_Size)
            return;
        if (m_Size <= uint32_t(N))
        {
            m_Static.EraseFast(int32_t(n));
        }
        else
        {
            m_Reserved.EraseFast(n);
            if (m_Size == uint32_t(N) + 1)
                MoveBackInline();
        }
        --m_Size;
    }

    T& Back()
    {
        VESK_ASSERT(Empty() == false);
        return m_CurrentPointer[m_Size > 0 ? m_Size - 1 : 0];
    }
    void PopBack()
    {
        VESK_ASSERT(Empty() == false);
        if (m_Size > 0)
            Erase(m_Size - 1);
    }

    void Clear()
    {
        m_Size = 0;
        m_Static.Clear();
        m_Reserved.Clear();
        m_CurrentPointer = m_Static.Begin();
    }

    uint32_t Size() const { return m_Size; }
    bool Empty() const { return m_Size == 0; }
    // True while the elements live in the reserved block.
    bool IsReserved() const { return m_Size > uint32_t(N); }
    uint32_t ReservedCapacity() const { return m_Reserved.Capacity(); }

    T* Begin() { return m_CurrentPointer; }
    const T* Begin() const { return m_CurrentPointer; }
    T* End() { return m_CurrentPointer + m_Size; }
    const T* End() const { return m_CurrentPointer + m_Size; }
    T* begin() { return Begin(); }
    const T* begin() const { return Begin(); }
    T* end() { return End(); }
    const T* end() const { return End(); }

private:
    // The N remaining elements go back inline and the reserved storage is released.
    void MoveBackInline()
    {
        m_Static.Clear();
        for (int32_t i = 0; i < N; ++i)
            m_Static.PushBack(m_Reserved[uint32_t(i)]);
        m_Reserved.ReleaseStorage();
        m_CurrentPointer = m_Static.Begin();
    }

    void CopyFrom(const BufArray& other)
    {
        for (uint32_t i = 0; i < other.m_Size; ++i)
            PushBack(other.m_CurrentPointer[i]);
    }

    FixArray<T, N> m_Static;
    VArray<T> m_Reserved;
    T* m_CurrentPointer;
    uint32_t m_Size;
};

} // namespace Vesk
