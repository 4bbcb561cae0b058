// Holds at most one object of class T inside its own storage, created and destroyed when the
// owner says so: the engine's optional member that never touches the heap for itself.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

template <class T, size_t size> class FixDynamicObject
{
    static_assert(size >= sizeof(T), "the storage must hold one object");

public:
    FixDynamicObject() : m_Ptr(nullptr) {}
    ~FixDynamicObject()
    {
        if (m_Ptr != nullptr)
            m_Ptr->~T();
        m_Ptr = nullptr;
    }

    FixDynamicObject(const FixDynamicObject&) = delete;
    FixDynamicObject& operator=(const FixDynamicObject&) = delete;

    // Builds the object in the storage, destroying the one there first.
    template <class... Args> T* New(Args&&... args)
    {
        if (m_Ptr != nullptr)
        {
            m_Ptr->~T();
            m_Ptr = nullptr;
        }
        VESK_MARK_ALLOCATION_SITE("New");
        m_Ptr = ::new (static_cast<void*>(m_Storage)) T(std::forward<Args>(args)...);
        return m_Ptr;
    }

    void Delete()
    {
        VESK_ASSERT(m_Ptr != NULL);
        m_Ptr->~T();
        m_Ptr = nullptr;
    }

    T* operator->()
    {
        VESK_ASSERT(m_Ptr != NULL);
        return m_Ptr;
    }
    const T* operator->() const
    {
        VESK_ASSERT(m_Ptr != NULL);
        return m_Ptr;
    }
    T& operator*()
    {
        VESK_ASSERT(m_Ptr != NULL);
        return *m_Ptr;
    }
    const T& operator*() const
    {
        VESK_ASSERT(m_Ptr != NULL);
        return *m_Ptr;
    }

    // Whether no object is held.
    bool IsNull() const { return m_Ptr == nullptr; }

private:
    T* m_Ptr;
    alignas(alignof(T) > 4 ? alignof(T) : 4) unsigned char m_Storage[size];
};

} // namespace Vesk
