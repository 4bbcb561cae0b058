// FixArray: sz elements inline and a count of those in use.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/Log.h"

namespace Vesk
{

template <class T, int32_t sz> class FixArray
{
    static_assert(sz > 0, "a fixed array holds at least one element");

public:
    FixArray() : m_Size(0) {}

    T& operator[](int32_t n)
    {
        VESK_ASSERT(m_Size <= sz && n < m_Size && n >= 0 && n < sz);
        return m_Elements[n];
    }
    const T& operator[](int32_t n) const
    {
        VESK_ASSERT(m_Size <= sz && n < m_Size && n >= 0 && n < sz);
        return m_Elements[n];
    }

    T& PushBack(const T& value)
    {
        VESK_ASSERT(m_Size < sz);
        T& slot = m_Elements[m_Size < sz ? m_Size : sz - 1];
        slot = value;
        if (m_Size < sz)
            ++m_Size;
        return slot;
    }
    T& PushBack()
    {
        VESK_ASSERT(m_Size < sz);
        T& slot = m_Elements[m_Size < sz ? m_Size : sz - 1];
        if (m_Size < sz)
            ++m_Size;
        return slot;
    }

    // Removes element id keeping the order.
    void Erase(int32_t id)
    {
        VESK_ASSERT(id < m_Size && id >= 0);
        VESK_ASSERT(m_Size > 0);
        if (id < 0 || id >= m_Size)
            return;
        for (int32_t i = id; i + 1 < m_Size; ++i)
            m_Elements[i] = std::move(m_Elements[i + 1]);
        --m_Size;
    }
    // Removes element id; the last element moves into the hole.
    void EraseFast(int32_t id)
    {
        VESK_ASSERT(id < m_Size && id >= 0);
        VESK_ASSERT(m_Size > 0);
        if (id < 0 || id >= m_Size)
            return;
        if (id != m_Size - 1)
            m_Elements[id] = std::move(m_Elements[m_Size - 1]);
        --m_Size;
    }

    void Resize(int32_t size)
    {
        VESK_ASSERT(size <= sz);
        m_Size = size < 0 ? 0 : (size > sz ? sz : size);
    }

    void PopBack()
    {
        VESK_ASSERT(m_Size > 0);
        if (m_Size > 0)
            --m_Size;
    }
    T& Back()
    {
        VESK_ASSERT(m_Size > 0);
        return m_Elements[m_Size > 0 ? m_Size - 1 : 0];
    }

    void Clear() { m_Size = 0; }
    int32_t Size() const { return m_Size; }
    bool Empty() const { return m_Size == 0; }
    static constexpr int32_t Capacity() { return sz; }

    T* Begin() { return m_Elements; }
    const T* Begin() const { return m_Elements; }
    T* End() { return m_Elements + m_Size; }
    const T* End() const { return m_Elements + m_Size; }
    T* begin() { return m_Elements; }
    const T* begin() const { return m_Elements; }
    T* end() { return m_Elements + m_Size; }
    const T* end() const { return m_Elements + m_Size; }

private:
    T m_Elements[sz];
    int32_t m_Size;
};

} // namespace Vesk
