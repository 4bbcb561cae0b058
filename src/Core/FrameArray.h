// FrameArray: per-frame scratch elements handed out from buckets; at the end of a frame that
// overflowed its bucket it collapses to one bucket as large as everything the frame used.
#pragma once

#include <cstdint>

#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/VeskArray.h"

namespace Vesk
{

// Buckets are built as whole arrays; single elements are neither constructed nor destroyed, so
// an element handed out holds whatever the previous frame left in it.
template <class T> class FrameArray
{
public:
    explicit FrameArray(int32_t bucketSize)
        : m_BucketSize(bucketSize), m_Current(nullptr), m_Used(0), m_Capacity(0), m_Total(0),
          m_FullBuckets(0, 8)
    {
        if (m_BucketSize > 0)
        {
            m_Current = NewBucket(uint32_t(m_BucketSize));
            m_Capacity = uint32_t(m_BucketSize);
            m_Total = m_Capacity;
        }
    }
    ~FrameArray()
    {
        FreeBucket(m_Current);
        for (T* bucket : m_FullBuckets)
            FreeBucket(bucket);
    }
    FrameArray(const FrameArray&) = delete;
    FrameArray& operator=(const FrameArray&) = delete;

    T* New()
    {
        if (m_Used + 1 > m_Capacity)
            OpenBucket();
        return &m_Current[m_Used++];
    }

    // n consecutive elements.
    T* NewSize(uint32_t n)
    {
        if (m_Used + n > m_Capacity)
        {
            const int64_t nbAllocated = n;
            VESK_ASSERT(nbAllocated < m_BucketSize);
            if (!(nbAllocated < m_BucketSize))
                return nullptr;
            OpenBucket();
        }
        T* first = &m_Current[m_Used];
        m_Used += n;
        return first;
    }

    // End of frame: everything handed out is taken back.
    void Collapse()
    {
        m_Used = 0;
        if (m_FullBuckets.Empty())
            return;
        FreeBucket(m_Current);
        for (T* bucket : m_FullBuckets)
            FreeBucket(bucket);
        m_FullBuckets.Clear();
        m_Current = m_Total > 0 ? NewBucket(m_Total) : nullptr;
        m_Capacity = m_Total;
    }

    uint32_t Used() const { return m_Used; }
    uint32_t CurrentCapacity() const { return m_Capacity; }
    uint32_t Total() const { return m_Total; }
    // Buckets held now: the current one and the full ones.
    uint32_t NumBuckets() const { return m_FullBuckets.Size() + (m_Current != nullptr ? 1u : 0u); }

private:
    void OpenBucket()
    {
        if (m_Current != nullptr)
            m_FullBuckets.PushBack(m_Current);
        const uint32_t size = m_BucketSize > 0 ? uint32_t(m_BucketSize) : 1u;
        m_Current = NewBucket(size);
        m_Total += size;
        m_Used = 0;
        m_Capacity = size;
    }

    static T* NewBucket(uint32_t size)
    {
        VESK_MARK_ALLOCATION_SITE("NewBucket");
        return new T[size];
    }
    static void FreeBucket(T* bucket)
    {
        if (bucket == nullptr)
            return;
        VESK_MARK_ALLOCATION_SITE("FreeBucket");
        delete[] bucket;
    }

    int32_t m_BucketSize;
    T* m_Current;
    uint32_t m_Used;
    uint32_t m_Capacity;
    uint32_t m_Total;
    VArray<T*> m_FullBuckets;
};

} // namespace Vesk
