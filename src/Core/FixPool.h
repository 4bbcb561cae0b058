// A fixed pool of N slots of T kept inside the pool object, with a 16-bit free list: one global
// object holds all storage of its class. The most recently released slot is handed out first. A
// full pool is no error: New returns null and the owner allocates elsewhere.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "Core/AssertText.h"
#include "Core/DebugReport.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/NoCopyble.h"
#include "Core/ThreadModel.h"

namespace Vesk
{

// L is the lock policy: 0 takes no lock; any other value guards New, Delete, Free and Contains
// with the pool's own critical section.
template <class T, int N, int L = 0>
class FixPool : public ThreadModel<L, 0>, public NoCopyble, public IDebugReport
{
    static_assert(N > 0 && N <= 65535, "slot indices are 16-bit");
    static_assert(sizeof(T) >= sizeof(uint16_t), "a free slot keeps the next index in its first two bytes");

    static constexpr uint32_t sz = uint32_t(N);
    static constexpr size_t IT_END = size_t(N) * sizeof(T);
    static constexpr size_t kAlign = alignof(T) > 4 ? alignof(T) : 4;
    using Lock = typename ThreadModel<L, 0>::ScopedLock;

public:
    FixPool() : m_NextFree(0), m_Allocated(0)
    {
        std::memset(m_Pool, 0, sizeof(m_Pool));
        for (uint32_t i = 0; i < sz; ++i)
            SetNext(i, uint16_t(i + 1));
    }

    ~FixPool() { VESK_ASSERT(m_Allocated == 0); }

    // A new object in the first free slot, or null when every slot is in use.
    template <class... Args> T* New(Args&&... args)
    {
        Lock lock(this);
        if (m_Allocated == sz)
            return nullptr;
        VESK_ASSERT(m_NextFree < sz);
        VESK_ASSERT_TEXT(reinterpret_cast<uintptr_t>(m_Pool) % 4 == 0,
                         "(reinterpret_cast<DWORD>(m_Pool) % 4) == 0");
        uint8_t* free = m_Pool + size_t(m_NextFree) * sizeof(T);
        m_NextFree = GetNext(m_NextFree);
        VESK_ASSERT(m_NextFree <= sz);
        ++m_Allocated;
        VESK_ASSERT_TEXT(reinterpret_cast<uintptr_t>(free) % 4 == 0,
                         "(reinterpret_cast<DWORD>(free) % 4) == 0");
        VESK_MARK_ALLOCATION_SITE("New");
        return ::new (static_cast<void*>(free)) T(std::forward<Args>(args)...);
    }

    // Whether the object lives in this pool (otherwise its owner allocated it elsewhere).
    bool Contains(const T* obj) const
    {
        Lock lock(this);
        VESK_ASSERT(obj != NULL);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(obj);
        return b >= m_Pool && b < m_Pool + IT_END;
    }

    void Delete(T* t)
    {
        Lock lock(this);
        VESK_ASSERT(t != NULL);
        t->~T();
        Free(t);
    }

    // Gives the slot back without destroying what it holds.
    void Free(void* obj)
    {
        Lock lock(this);
        VESK_ASSERT(obj != NULL);
        uint8_t* b = static_cast<uint8_t*>(obj);
        VESK_ASSERT_TEXT(reinterpret_cast<uintptr_t>(b) % 4 == 0, "(reinterpret_cast<DWORD>(b) % 4) == 0");
        VESK_ASSERT(m_Allocated > 0);
        VESK_ASSERT(b >= m_Pool && b < m_Pool + IT_END);
        // An address inside a slot would chain a wrong index into the free list.
        VESK_ASSERT_TEXT(size_t(b - m_Pool) % sizeof(T) == 0, "(b - m_Pool) % sizeof(T) == 0");
        const uint16_t index = uint16_t(size_t(b - m_Pool) / sizeof(T));
        SetNext(index, m_NextFree);
        m_NextFree = index;
        VESK_ASSERT(m_NextFree < sz);
        --m_Allocated;
    }

    uint32_t GetAllocated() const { return m_Allocated; }
    static constexpr uint32_t GetCapacity() { return sz; }

private:
    uint16_t GetNext(uint32_t slot) const
    {
        uint16_t next;
        std::memcpy(&next, m_Pool + size_t(slot) * sizeof(T), sizeof(next));
        return next;
    }
    void SetNext(uint32_t slot, uint16_t next)
    {
        std::memcpy(m_Pool + size_t(slot) * sizeof(T), &next, sizeof(next));
    }

    alignas(kAlign) uint8_t m_Pool[IT_END];
    uint16_t m_NextFree;
    uint16_t m_Allocated;
};

} // namespace Vesk
