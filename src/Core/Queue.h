// A first-in first-out ring of QSize slots held inside the queue; no allocation, no lock.
#pragma once

#include <cstdint>

#include "Core/Log.h"

namespace Vesk
{

template <class T, int QSize> class Queue
{
    static_assert(QSize > 0, "a queue needs at least one slot");

public:
    Queue() : m_Head(0), m_NumQueues(0) {}

    // Forgets the elements; the slots keep what they hold.
    void Clear()
    {
        m_Head = 0;
        m_NumQueues = 0;
    }

    int32_t Size() const { return m_NumQueues; }
    bool IsFull() const { return m_NumQueues == QSize; }

    // Stores a copy of the value behind the newest element; false when the ring is full.
    bool Push(const T& value)
    {
        if (m_NumQueues == QSize)
            return false;
        m_Slots[SlotOf(m_NumQueues)] = value;
        ++m_NumQueues;
        return true;
    }

    // Claims the slot behind the newest element for the caller to fill; null when full. The
    // slot keeps whatever it held before.
    T* PushSlot()
    {
        if (m_NumQueues == QSize)
            return nullptr;
        T* slot = &m_Slots[SlotOf(m_NumQueues)];
        ++m_NumQueues;
        return slot;
    }

    // Takes the oldest element. The reference is to its slot and stays valid until a later push
    // reuses that slot.
    T& Pop()
    {
        VESK_ASSERT(m_NumQueues > 0);
        T& oldest = m_Slots[m_Head];
        --m_NumQueues;
        if (++m_Head == QSize)
            m_Head = 0;
        return oldest;
    }

    // Element n, 0 being the oldest.
    T& operator[](int32_t n)
    {
        VESK_ASSERT(n >= 0 && n < m_NumQueues);
        return m_Slots[SlotOf(n)];
    }

    const T& operator[](int32_t n) const
    {
        VESK_ASSERT(n >= 0 && n < m_NumQueues);
        return m_Slots[SlotOf(n)];
    }

private:
    int32_t SlotOf(int32_t n) const { return int32_t((int64_t(m_Head) + n) % QSize); }

    T m_Slots[QSize]{};
    int32_t m_Head;
    int32_t m_NumQueues;
};

} // namespace Vesk
