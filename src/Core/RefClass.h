// Reference-counted base. The count holds the references beyond the first: a new object has one
// owner and count 0; every further holder adds one, every holder releases once.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/AssertText.h"
#include "Core/Memory.h"

namespace Vesk
{

class RefClass
{
public:
    RefClass() = default;
    RefClass(const RefClass&) = delete;
    RefClass& operator=(const RefClass&) = delete;

    // Gives up one reference: the last one deletes the object (DeleteThis) and returns -1,
    // otherwise the remaining count beyond the first is returned.
    virtual int32_t Release()
    {
        // One atomic step, so that holders on different threads (an asynchronous job and the
        // task that queued it) may let go at the same time: exactly one of them sees the last.
        const int32_t before = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel);
        if (before < 1)
        {
            m_nRefCount.store(0, std::memory_order_relaxed);
            DeleteThis();
            return -1;
        }
        return before - 1;
    }
    virtual ~RefClass() { VESK_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount==0"); }
    // Deletes the object with the engine's delete; classes released another way override it.
    virtual void DeleteThis()
    {
        VESK_MARK_ALLOCATION_SITE("DeleteThis");
        delete this;
    }

    void AddRef() { m_nRefCount.fetch_add(1, std::memory_order_relaxed); }
    int32_t GetRefCount() const { return m_nRefCount.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32_t> m_nRefCount{0};
};

} // namespace Vesk
