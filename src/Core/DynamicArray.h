// A pool of T that grows by blocks of Size raw slots. Elements are constructed when taken and
// destroyed when given back; the most recently released slot is reused first. Every block stays
// until FreeMemory, which needs every element back.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

template <class T, int Size> class DynamicArray
{
    static_assert(Size > 0, "a block holds at least one slot");

    struct Slot
    {
        alignas(T) unsigned char m_Bytes[sizeof(T)];
    };

public:
    DynamicArray() : m_Unused(nullptr), m_NumUnused(0) {}
    ~DynamicArray()
    {
        if (!m_Arrays.empty())
            FreeMemory();
    }

    DynamicArray(const DynamicArray&) = delete;
    DynamicArray& operator=(const DynamicArray&) = delete;

    template <class... Args> T* New(Args&&... args)
    {
        if (m_NumUnused == 0)
            Grow();
        VESK_ASSERT(m_NumUnused > 0);
        Slot* slot = m_Unused[--m_NumUnused];
        VESK_MARK_ALLOCATION_SITE("New");
        return ::new (static_cast<void*>(slot->m_Bytes)) T(std::forward<Args>(args)...);
    }

    void Delete(T* pointer)
    {
        VESK_ASSERT(pointer != NULL);
        VESK_ASSERT_TEXT(m_NumUnused + 1 <= (m_Arrays.size() * Size),
                         "m_NumUnused <= (m_Arrays.size() * Size)");
        pointer->~T();
        m_Unused[m_NumUnused++] = reinterpret_cast<Slot*>(pointer);
    }

    // Adds a block of Size slots; the slots are pushed in address order, so the block's last
    // slot is handed out first.
    void Grow()
    {
        VESK_ASSERT(m_NumUnused == 0);
        VESK_MARK_ALLOCATION_SITE("Grow");
        Slot* block = new Slot[Size];
        VESK_MARK_ALLOCATION_SITE("Grow");
        Slot** stack = new Slot*[(m_Arrays.size() + 1) * Size];
        if (m_Unused != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("Grow");
            delete[] m_Unused;
        }
        m_Unused = stack;
        for (int i = 0; i < Size; ++i)
            m_Unused[m_NumUnused++] = &block[i];
        m_Arrays.push_back(block);
    }

    // Every element is back: every slot of every block is on the free stack.
    bool Empty() const { return m_NumUnused == m_Arrays.size() * Size; }

    void FreeMemory()
    {
        VESK_ASSERT(Empty());
        for (Slot* block : m_Arrays)
        {
            VESK_MARK_ALLOCATION_SITE("FreeMemory");
            delete[] block;
        }
        m_Arrays.clear();
        if (m_Unused != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("FreeMemory");
            delete[] m_Unused;
        }
        m_Unused = nullptr;
        m_NumUnused = 0;
    }

    // Whether the pointer lies inside one of the blocks.
    bool Contains(const T* pointer) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(pointer);
        for (const Slot* block : m_Arrays)
        {
            const auto* first = reinterpret_cast<const unsigned char*>(block);
            if (p >= first && p < first + sizeof(Slot) * Size)
                return true;
        }
        return false;
    }

    size_t GetNumUnused() const { return m_NumUnused; }
    size_t GetNumBlocks() const { return m_Arrays.size(); }
    // Entries the free stack can hold: one per slot of every block.
    size_t GetStackCapacity() const { return m_Arrays.size() * Size; }

private:
    std::vector<Slot*> m_Arrays;
    Slot** m_Unused;
    size_t m_NumUnused;
};

} // namespace Vesk
