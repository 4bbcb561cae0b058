// Intrusive smart pointer: holds one reference of an object that counts its own references.
#pragma once

#include <cstddef>

#include "Core/Log.h"

namespace Vesk
{

// T provides AddRef (one more reference) and Release (one less; the object destroys itself by
// its own rule when the last one goes). While m_Ref is set this pointer owns one reference.
template <class T> class RefPointer
{
public:
    RefPointer() : m_Ref(nullptr) {}
    explicit RefPointer(T* object) : m_Ref(nullptr) { *this = object; }

    // A copy holds a reference of its own.
    RefPointer(const RefPointer& other) : m_Ref(nullptr) { *this = other.m_Ref; }
    RefPointer& operator=(const RefPointer& other)
    {
        *this = other.m_Ref;
        return *this;
    }

    ~RefPointer() { Reset(); }

    // The held object is released before the new one is taken; the same object changes nothing.
    RefPointer& operator=(T* object)
    {
        if (object == m_Ref)
            return *this;
        Reset();
        if (object != nullptr)
        {
            m_Ref = object;
            m_Ref->AddRef();
        }
        return *this;
    }

    T* Get() const { return m_Ref; }

    T* operator->() const
    {
        VESK_ASSERT(m_Ref != NULL);
        return m_Ref;
    }

    T& operator*() const
    {
        VESK_ASSERT(m_Ref != NULL);
        return *m_Ref;
    }

    bool operator==(const T* object) const { return m_Ref == object; }
    bool operator!=(const T* object) const { return m_Ref != object; }
    bool operator==(std::nullptr_t) const { return m_Ref == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_Ref != nullptr; }

private:
    void Reset()
    {
        if (m_Ref != nullptr)
        {
            T* old = m_Ref;
            m_Ref = nullptr;
            old->Release();
        }
    }

    T* m_Ref;
};

} // namespace Vesk
