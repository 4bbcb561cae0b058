// Sets of constructed items handed out and given back without constructing or destroying them:
// ItemArray and ItemDynamicArray reuse the most recently released item first, ItemRingArray
// the one released longest ago.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

// A fixed set of items whose free ones form a stack.
template <class T> class ItemArray
{
public:
    explicit ItemArray(int32_t poolSize)
        : m_Pool(nullptr), m_PoolSize(poolSize), m_UnusedLRU(nullptr), m_NumUnused(0)
    {
    }
    ~ItemArray() { ReleaseAll(); }

    ItemArray(const ItemArray&) = delete;
    ItemArray& operator=(const ItemArray&) = delete;

    // Builds the items and the free stack; false (and nothing kept) when memory runs out.
    bool InitializeArray()
    {
        VESK_ASSERT_TEXT(m_Pool == NULL, "m_Pool==NULL");
        VESK_MARK_ALLOCATION_SITE("InitializeArray");
        m_Pool = new (std::nothrow) T[size_t(m_PoolSize)];
        VESK_MARK_ALLOCATION_SITE("InitializeArray");
        m_UnusedLRU = m_Pool != nullptr ? new (std::nothrow) T*[size_t(m_PoolSize)] : nullptr;
        if (m_Pool == nullptr || m_UnusedLRU == nullptr)
        {
            ReleaseAll();
            return false;
        }
        // Pushed in address order: the last item is taken first.
        for (int32_t i = 0; i < m_PoolSize; ++i)
            m_UnusedLRU[i] = &m_Pool[i];
        m_NumUnused = m_PoolSize;
        return true;
    }

    // The most recently released item.
    T* Take()
    {
        VESK_ASSERT_TEXT(m_NumUnused > 0, "m_NumUnused>0");
        return m_UnusedLRU[--m_NumUnused];
    }

    void Release(T* p)
    {
        VESK_ASSERT(p);
        VESK_ASSERT(m_UnusedLRU);
        VESK_ASSERT_TEXT(m_NumUnused + 1 <= m_PoolSize, "m_NumUnused<=m_PoolSize");
        m_UnusedLRU[m_NumUnused++] = p;
    }

    int32_t GetPoolSize() const { return m_PoolSize; }
    int32_t GetNumUnused() const { return m_NumUnused; }

private:
    void ReleaseAll()
    {
        if (m_Pool != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("~ItemArray");
            delete[] m_Pool;
        }
        if (m_UnusedLRU != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("~ItemArray");
            delete[] m_UnusedLRU;
        }
        m_Pool = nullptr;
        m_UnusedLRU = nullptr;
        m_NumUnused = 0;
    }

    T* m_Pool;
    int32_t m_PoolSize;
    T** m_UnusedLRU;
    int32_t m_NumUnused;
};

// The growable form of ItemArray: blocks of m_ArraySize constructed items, added when the free
// stack runs dry and kept until ClearAll.
template <class T> class ItemDynamicArray
{
public:
    explicit ItemDynamicArray(int32_t arraySize) : m_ArraySize(arraySize), m_Unused(nullptr), m_NumUnused(0)
    {
    }
    ~ItemDynamicArray() { ClearAll(); }

    ItemDynamicArray(const ItemDynamicArray&) = delete;
    ItemDynamicArray& operator=(const ItemDynamicArray&) = delete;

    void Grow()
    {
        VESK_ASSERT(m_ArraySize > 0);
        const size_t capacity = (m_Arrays.size() + 1) * size_t(m_ArraySize);
        VESK_MARK_ALLOCATION_SITE("Grow");
        T* block = new T[size_t(m_ArraySize)];
        VESK_MARK_ALLOCATION_SITE("Grow");
        T** stack = new T*[capacity];
        for (size_t i = 0; i < m_NumUnused; ++i)
            stack[i] = m_Unused[i];
        if (m_Unused != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("Grow");
            delete[] m_Unused;
        }
        m_Unused = stack;
        for (int32_t i = 0; i < m_ArraySize; ++i)
            m_Unused[m_NumUnused++] = &block[i];
        m_Arrays.push_back(block);
    }

    T* Take()
    {
        if (m_NumUnused == 0)
            Grow();
        VESK_ASSERT_TEXT(m_NumUnused > 0, "m_NumUnused>0");
        return m_Unused[--m_NumUnused];
    }

    void Release(T* p)
    {
        VESK_ASSERT(p);
        VESK_ASSERT_TEXT(m_NumUnused + 1 <= (m_Arrays.size() * m_ArraySize),
                         "m_NumUnused <= (m_Arrays.size() * m_ArraySize)");
        m_Unused[m_NumUnused++] = p;
    }

    // Destroys every block and the free stack.
    void ClearAll()
    {
        for (T* block : m_Arrays)
        {
            VESK_MARK_ALLOCATION_SITE("ClearAll");
            delete[] block;
        }
        m_Arrays.clear();
        if (m_Unused != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("ClearAll");
            delete[] m_Unused;
        }
        m_Unused = nullptr;
        m_NumUnused = 0;
    }

    size_t GetNumUnused() const { return m_NumUnused; }
    size_t GetNumBlocks() const { return m_Arrays.size(); }

private:
    std::vector<T*> m_Arrays;
    int32_t m_ArraySize;
    T** m_Unused;
    size_t m_NumUnused;
};

// A fixed set of items whose free ones form a ring: the item released longest ago is handed
// out first, so a record just given back is not overwritten at once.
template <class T> class ItemRingArray
{
public:
    explicit ItemRingArray(int32_t poolSize)
        : m_Pool(nullptr), m_PoolSize(poolSize), m_FreeItems(nullptr), m_First(0), m_NumQueues(0)
    {
    }

    ~ItemRingArray()
    {
        if (m_Pool != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("~ItemRingArray");
            delete[] m_Pool;
        }
        if (m_FreeItems != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("~ItemRingArray");
            delete[] m_FreeItems;
        }
    }

    ItemRingArray(const ItemRingArray&) = delete;
    ItemRingArray& operator=(const ItemRingArray&) = delete;

    void InitializeArray()
    {
        if (m_PoolSize == 0)
            return;
        VESK_ASSERT_TEXT(m_Pool == NULL && m_FreeItems == NULL, "m_Pool==NULL && m_FreeItems==NULL");
        VESK_MARK_ALLOCATION_SITE("InitializeArray");
        m_Pool = new T[size_t(m_PoolSize)];
        VESK_MARK_ALLOCATION_SITE("InitializeArray");
        m_FreeItems = new T*[size_t(m_PoolSize)];
        for (int32_t i = 0; i < m_PoolSize; ++i)
            m_FreeItems[i] = &m_Pool[i];
        m_First = 0;
        m_NumQueues = m_PoolSize;
    }

    // The free item released longest ago; null when none is free. Builds the items on first use.
    T* Take()
    {
        if (m_Pool == nullptr && m_PoolSize != 0)
            InitializeArray();
        if (m_NumQueues == 0)
            return nullptr;
        T* item = m_FreeItems[m_First];
        if (++m_First == m_PoolSize)
            m_First = 0;
        --m_NumQueues;
        return item;
    }

    void Release(T* p)
    {
        VESK_ASSERT(p);
        VESK_ASSERT_TEXT(m_FreeItems != NULL, "m_FreeItems!=NULL");
        VESK_ASSERT_TEXT(m_NumQueues < m_PoolSize, "m_NumQueues<m_PoolSize");
        m_FreeItems[(m_First + m_NumQueues) % m_PoolSize] = p;
        ++m_NumQueues;
    }

    int32_t GetPoolSize() const { return m_PoolSize; }
    int32_t GetNumFree() const { return m_NumQueues; }
    // The item at an index of the pool, free or not; null before the pool is built or out of range.
    T* GetItem(int32_t index)
    {
        return m_Pool != nullptr && index >= 0 && index < m_PoolSize ? &m_Pool[index] : nullptr;
    }

private:
    T* m_Pool;
    int32_t m_PoolSize;
    T** m_FreeItems;
    int32_t m_First;
    int32_t m_NumQueues;
};

} // namespace Vesk
