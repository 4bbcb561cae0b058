// A binary heap of QSize slots that hands out the element of smallest priority first.
#pragma once

#include <cstdint>

#include "Core/Log.h"

namespace Vesk
{

// T orders by priority with operator<: a < b when a's priority is smaller than b's. Slot 0 is
// the top; for every slot i > 0 the parent (i - 1) / 2 does not have a greater priority. The
// order among equal priorities is fixed by the sift rules below.
template <class T, int QSize> class PriorityQueue
{
    static_assert(QSize > 0, "a queue needs at least one slot");

public:
    PriorityQueue() : m_NumQueues(0) {}

    void Clear() { m_NumQueues = 0; }
    int32_t Size() const { return m_NumQueues; }

    void Push(const T& value)
    {
        VESK_ASSERT(m_NumQueues != QSize);
        // A copy first: the value may be the slot a Pop just returned, which the sift overwrites.
        const T v = value;
        SiftUp(m_NumQueues++, v);
    }

    // Removes the top and returns it by reference to the slot just past the remaining
    // elements, valid until the next push.
    T& Pop()
    {
        VESK_ASSERT(m_NumQueues > 0);
        const int32_t n = m_NumQueues;
        if (n > 1)
        {
            T last = m_Slots[n - 1];
            m_Slots[n - 1] = m_Slots[0];
            const int32_t remaining = n - 1;
            int32_t hole = 0;
            int32_t child = 2 * hole + 2;
            while (child < remaining)
            {
                // Equal priorities go to the right child.
                if (m_Slots[child - 1] < m_Slots[child])
                    --child;
                m_Slots[hole] = m_Slots[child];
                hole = child;
                child = 2 * hole + 2;
            }
            if (child == remaining)
            {
                m_Slots[hole] = m_Slots[remaining - 1];
                hole = remaining - 1;
            }
            SiftUp(hole, last);
        }
        --m_NumQueues;
        return m_Slots[n - 1];
    }

private:
    // Moves parents of greater priority down until the value fits, then stores it. An equal
    // priority stays below its parent.
    void SiftUp(int32_t hole, const T& value)
    {
        while (hole > 0)
        {
            const int32_t parent = (hole - 1) / 2;
            if (!(value < m_Slots[parent]))
                break;
            m_Slots[hole] = m_Slots[parent];
            hole = parent;
        }
        m_Slots[hole] = value;
    }

    T m_Slots[QSize]{};
    int32_t m_NumQueues;
};

} // namespace Vesk
