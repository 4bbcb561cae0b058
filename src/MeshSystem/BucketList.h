// The name caches of models and batched models: 16 buckets, each a list with head and tail,
// of items that carry their own links (m_Next, m_Prev) and bucket (m_Bucket, -1 when unlisted).
#pragma once

#include <cstdint>

namespace Vesk
{

template <class T> struct BucketList
{
    static constexpr int32_t kNumBuckets = 16;
    T* m_Head[kNumBuckets] = {};
    T* m_Tail[kNumBuckets] = {};

    void Append(T* item, int32_t bucket)
    {
        item->m_Bucket = bucket;
        item->m_Prev = m_Tail[bucket];
        item->m_Next = nullptr;
        if (item->m_Prev != nullptr)
            item->m_Prev->m_Next = item;
        else
            m_Head[bucket] = item;
        m_Tail[bucket] = item;
    }
    void Unlink(T* item)
    {
        if (item->m_Bucket < 0)
            return;
        if (item->m_Prev != nullptr)
            item->m_Prev->m_Next = item->m_Next;
        else
            m_Head[item->m_Bucket] = item->m_Next;
        if (item->m_Next != nullptr)
            item->m_Next->m_Prev = item->m_Prev;
        else
            m_Tail[item->m_Bucket] = item->m_Prev;
        item->m_Next = item->m_Prev = nullptr;
        item->m_Bucket = -1;
    }
    // Releases the head of every bucket until it is gone (process exit).
    void ReleaseAll()
    {
        for (int32_t b = 0; b < kNumBuckets; ++b)
            while (T* head = m_Head[b])
                while (m_Head[b] == head)
                    head->Release();
    }
};

} // namespace Vesk
