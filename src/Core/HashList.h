// Small tables of named elements: hashSize buckets, each an intrusive doubly linked list, the
// bucket chosen by the engine's name hash, which ignores ASCII case.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/Log.h"

namespace Vesk
{

// The engine's name hash before it is cut to a table: each byte, with 'a'..'z' folded to upper
// case (bytes above 127 unchanged), times its 1-based position, summed. Texture and model caches
// take the low four bits (16 buckets), the surface table the low five (32).
inline uint32_t GetNameHashSum(const char* name)
{
    uint32_t sum = 0;
    for (uint32_t pos = 1; *name != '\0'; ++name, ++pos)
    {
        uint32_t c = uint8_t(*name);
        if (c >= 'a' && c <= 'z')
            c -= 32;
        sum += c * pos;
    }
    return sum;
}

// The name hash cut to a table of hashSize buckets (a power of two).
template <int hashSize> inline int32_t GetNameHashIndex(const char* name)
{
    static_assert(hashSize > 0 && (hashSize & (hashSize - 1)) == 0, "bucket counts are powers of two");
    return int32_t(GetNameHashSum(name) & uint32_t(hashSize - 1));
}

// T derives from ListClass (its links are the bucket links, so an element is in at most one
// bucket of one list) and names itself with `const char* GetName() const`; the name must not
// change while the element is listed.
template <class T, int hashSize> class HashList
{
public:
    HashList() = default;
    HashList(const HashList&) = delete;
    HashList& operator=(const HashList&) = delete;

    static int32_t GetHashIndex(const char* name) { return GetNameHashIndex<hashSize>(name); }

    ListClassContainer& GetList(int32_t hashIndex)
    {
        VESK_ASSERT(hashIndex >= 0 && hashIndex < hashSize);
        return m_Lists[hashIndex];
    }

    // Appends the element to its name's bucket; equal names may be listed more than once.
    void Add(T* element) { GetList(GetHashIndex(element->GetName())).AddTail(element); }

    // The first element of the name's bucket, in the order of adding, whose name equals the
    // given one ignoring ASCII case.
    // The name is folded to upper case once, for its hash and the whole bucket.
    T* Find(const char* name)
    {
        const CaseFoldedText folded(name);
        const int32_t index = folded.Fits() ? int32_t(folded.HashSum() & uint32_t(hashSize - 1)) : GetHashIndex(name);
        for (ListClass* node = GetList(index).m_Head; node != nullptr; node = node->m_Next)
        {
            T* element = static_cast<T*>(node);
            if (folded.Matches(element->GetName()))
                return element;
        }
        return nullptr;
    }

    void Remove(T* element) { GetList(GetHashIndex(element->GetName())).Remove(element); }

    // Empties every bucket; the elements and their links are left as they are.
    void Clear()
    {
        for (int32_t i = 0; i < hashSize; ++i)
        {
            ListClassContainer& list = GetList(i);
            list.m_Head = nullptr;
            list.m_Tail = nullptr;
        }
    }

    // Walks bucket 0 to hashSize - 1, each bucket in the order of adding. An owner that removes
    // or deletes the current element advances the iterator first.
    class Iterator
    {
    public:
        Iterator() : m_List(nullptr), m_Index(0), m_Current(nullptr) {}
        explicit Iterator(HashList& list) { Begin(list); }

        void Begin(HashList& list)
        {
            m_List = &list;
            m_Index = 0;
            m_Current = static_cast<T*>(list.m_Lists[0].m_Head);
            if (m_Current == nullptr)
                NextList();
        }

        void Next()
        {
            if (m_Current == nullptr)
                return;
            m_Current = static_cast<T*>(m_Current->m_Next);
            if (m_Current == nullptr)
                NextList();
        }

        T* Get() const { return m_Current; }
        T* operator->() const { return m_Current; }
        bool End() const { return m_Current == nullptr; }

    private:
        void NextList()
        {
            while (true)
            {
                if (m_Index >= hashSize - 1)
                {
                    m_Current = nullptr;
                    return;
                }
                ++m_Index;
                m_Current = static_cast<T*>(m_List->m_Lists[m_Index].m_Head);
                if (m_Current != nullptr)
                    return;
            }
        }

        HashList* m_List;
        int32_t m_Index;
        T* m_Current;
    };

private:
    ListClassContainer m_Lists[hashSize];
};

// A static table of 16 buckets of reference-counted elements. T derives from RefClass, carries
// its own next and previous links and bucket number, and unlinks itself from its bucket in its
// destructor. The owner looks up, adds (at the bucket's tail) and removes with the name hash;
// the table's destruction releases every element it still lists.
template <class T> class RefHashTable
{
public:
    static constexpr int32_t kNumBuckets = 16;

    struct Bucket
    {
        T* m_First = nullptr;
        T* m_Last = nullptr;
    };

    RefHashTable() = default;
    ~RefHashTable() { ReleaseAll(); }
    RefHashTable(const RefHashTable&) = delete;
    RefHashTable& operator=(const RefHashTable&) = delete;

    static int32_t GetHashIndex(const char* name) { return GetNameHashIndex<kNumBuckets>(name); }

    Bucket& GetBucket(int32_t hashIndex)
    {
        VESK_ASSERT(hashIndex >= 0 && hashIndex < kNumBuckets);
        return m_Buckets[hashIndex];
    }

    // Releases each element once more than its extra references, bucket 0 first and each bucket
    // from its first element on; every element deletes itself and leaves its bucket.
    void ReleaseAll()
    {
        for (Bucket& bucket : m_Buckets)
        {
            while (bucket.m_First != nullptr)
            {
                T* element = bucket.m_First;
                while (element->Release() != -1)
                {
                }
                // The destructor must have unlinked it; otherwise the walk would reread it.
                VESK_ASSERT(bucket.m_First != element);
            }
        }
    }

private:
    Bucket m_Buckets[kNumBuckets];
};

} // namespace Vesk
