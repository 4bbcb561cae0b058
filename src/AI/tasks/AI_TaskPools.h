// The pools of the built-in task classes. Every class keeps a fixed pool of N objects (a process-
// wide global object of priority 6, memory category "AI:Task"); a task made while its pool is full
// comes from the AI dynamic memory, and DeleteThis gives each object back to where it came from.
//
// A class joins with two lines: VESK_TASK_CLASS(T) inside its declaration (the creation procedure
// and DeleteThis) and VESK_IMPL_TASK_CLASS(T, N) in its source file (the pool and both bodies).
// Its constructor takes (actor, declaration).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "AI/tasks/AI_Task.h"
#include "Core/AIMemory.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/DebugReport.h"
#include "Core/GlobalObject.h"
#include "Core/NoCopyble.h"
#include "Core/ThreadModel.h"

namespace Vesk::kavrel::ai
{

class Actor;
class IBaseTaskData;
class TaskDeclaration;

// N blocks of T, each rounded up to and aligned on 16 bytes. A free slot keeps the index of the
// next free one in its first 16 bits; the slot freed last is handed out first. L = 0 takes no lock
// (tasks are made and destroyed only where actor work may run).
template <class T, int N, int L = 0> class FixPool : public ThreadModel<L, 0>, public NoCopyble, public IDebugReport
{
    static_assert(N > 0 && N < 65535, "slot indices are 16-bit");

public:
    static constexpr uint32_t sz = uint32_t(N);
    static constexpr size_t SLOT_SIZE = (sizeof(T) + 15) & ~size_t(15);
    static constexpr size_t IT_END = size_t(N) * SLOT_SIZE;

    explicit FixPool(const char* reportName) : m_Name(reportName)
    {
        for (uint32_t i = 0; i < sz; ++i)
            SetNext(i, uint16_t(i + 1));
    }
    ~FixPool() override { VESK_ASSERT_TEXT(m_Allocated == 0, "m_Allocated == 0"); }

    // A free slot, or null when all N are in use.
    void* Alloc()
    {
        typename ThreadModel<L, 0>::ScopedLock lock(this);
        if (m_Allocated == sz)
            return nullptr;
        VESK_ASSERT_TEXT(m_NextFree < sz, "m_NextFree < sz");
        if (m_NextFree >= sz)
            return nullptr;
        uint8_t* slot = m_Pool + size_t(m_NextFree) * SLOT_SIZE;
        m_NextFree = GetNext(m_NextFree);
        VESK_ASSERT_TEXT(m_NextFree <= sz, "m_NextFree <= sz");
        ++m_Allocated;
        return slot;
    }

    // Gives a slot back (its object already destroyed).
    void Free(void* obj)
    {
        typename ThreadModel<L, 0>::ScopedLock lock(this);
        VESK_ASSERT_TEXT(obj != nullptr, "obj != NULL");
        VESK_ASSERT_TEXT(m_Allocated > 0, "m_Allocated > 0");
        VESK_ASSERT_TEXT(Contains(obj), "b >= m_Pool && b < m_Pool + IT_END");
        const uintptr_t offset = reinterpret_cast<uintptr_t>(obj) - reinterpret_cast<uintptr_t>(m_Pool);
        VESK_ASSERT_TEXT(offset % SLOT_SIZE == 0, "(b - m_Pool) % sizeof(T) == 0");
        if (m_Allocated == 0 || !Contains(obj) || offset % SLOT_SIZE != 0)
            return;
        const uint16_t index = uint16_t(offset / SLOT_SIZE);
        SetNext(index, m_NextFree);
        m_NextFree = index;
        --m_Allocated;
    }

    // Whether the address lies inside the slot storage, compared as integers (a block from the
    // dynamic memory may sit anywhere).
    bool Contains(const void* obj) const
    {
        const uintptr_t b = reinterpret_cast<uintptr_t>(obj);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_Pool);
        return b >= begin && b < begin + IT_END;
    }

    uint32_t GetAllocated() const { return m_Allocated; }
    uint32_t GetNextFree() const { return m_NextFree; }
    static constexpr uint32_t GetCapacity() { return sz; }
    BufString<32, 0> Report() const override { return BufString<32, 0>(m_Name); }

private:
    uint16_t GetNext(uint32_t slot) const
    {
        uint16_t next;
        std::memcpy(&next, m_Pool + size_t(slot) * SLOT_SIZE, sizeof(next));
        return next;
    }
    void SetNext(uint32_t slot, uint16_t next) { std::memcpy(m_Pool + size_t(slot) * SLOT_SIZE, &next, sizeof(next)); }

    alignas(16) uint8_t m_Pool[IT_END];
    uint16_t m_NextFree = 0;
    uint16_t m_Allocated = 0;
    const char* m_Name;
};

// Creation and destruction of a pooled task class T.
template <class T, int N> struct IMPL_TaskClass
{
    using Pool = FixPool<T, N, 0>;

    static IBaseTaskData* NewTask(Actor* actor, TaskDeclaration* declaration, Pool* pool)
    {
        void* block = pool != nullptr ? pool->Alloc() : nullptr;
        if (block == nullptr)
            block = utility::AllocDynamic(sizeof(T));
        if (block == nullptr)
            return nullptr;
        return ::new (block) T(actor, declaration);
    }

    static void DeleteTask(T* obj, Pool* pool)
    {
        VESK_ASSERT_TEXT(obj != nullptr, "obj != NULL");
        if (obj == nullptr)
            return;
        const bool inPool = pool != nullptr && pool->Contains(obj);
        obj->~T();
        if (inPool)
            pool->Free(obj);
        else
            utility::FreeDynamic(obj);
    }
};

} // namespace Vesk::kavrel::ai

// Inside the class: its creation procedure (the internal-task table's entry) and DeleteThis.
#define VESK_TASK_CLASS(T)                                                                                     \
public:                                                                                                        \
    static ::Vesk::kavrel::ai::IBaseTaskData* NewTask(::Vesk::kavrel::ai::Actor* actor,                        \
                                                      ::Vesk::kavrel::ai::TaskDeclaration* declaration);       \
    void DeleteThis() override;                                                                                \
    static uint32_t GetPoolAllocated();

// In the class's source file, inside namespace Vesk::kavrel::ai: the pool "ai_task::T" of N slots.
#define VESK_IMPL_TASK_CLASS(T, N)                                                                             \
    namespace                                                                                                  \
    {                                                                                                          \
    ::Vesk::GlobalObjectWrapper<::Vesk::kavrel::ai::FixPool<T, N, 0>, 6>                                        \
        g_##T##Pool(::Vesk::GlobalObjectCategory{"AI:Task"}, "ai_task::" #T);                                  \
    }                                                                                                          \
    ::Vesk::kavrel::ai::IBaseTaskData* T::NewTask(::Vesk::kavrel::ai::Actor* actor,                            \
                                                  ::Vesk::kavrel::ai::TaskDeclaration* declaration)            \
    {                                                                                                          \
        return ::Vesk::kavrel::ai::IMPL_TaskClass<T, N>::NewTask(actor, declaration, g_##T##Pool.Get());       \
    }                                                                                                          \
    void T::DeleteThis() { ::Vesk::kavrel::ai::IMPL_TaskClass<T, N>::DeleteTask(this, g_##T##Pool.Get()); }    \
    uint32_t T::GetPoolAllocated()                                                                             \
    {                                                                                                          \
        return g_##T##Pool.Get() != nullptr ? g_##T##Pool->GetAllocated() : 0;                                 \
    }
