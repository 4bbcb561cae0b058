// A list of objects that carry their own ListStruct link: putting an object in and taking it out
// costs no allocation. An object is in at most one list at a time.
#pragma once

#include "Core/ListClass.h"
#include "Core/Log.h"

namespace Vesk
{

// T derives from ListStruct, whose NextIt and PrevIt are the links.
template <class T> class PointerList
{
public:
    class Iterator
    {
    public:
        explicit Iterator(ListStruct* link) : m_Link(link) {}
        T* operator*() const { return static_cast<T*>(m_Link); }
        Iterator& operator++()
        {
            m_Link = m_Link->NextIt;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_Link == other.m_Link; }
        bool operator!=(const Iterator& other) const { return m_Link != other.m_Link; }

    private:
        ListStruct* m_Link;
    };

    PointerList() = default;
    // The elements stay alive; they only lose their links.
    ~PointerList() { m_List.UnlinkAll(); }

    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    void Add(T* element)
    {
        ListStruct* lst = element;
        VESK_ASSERT(lst != NULL);
        m_List.AddTail(lst);
    }

    // Unlinks the element when this list holds it; any other element leaves the list unchanged.
    void Remove(T* element)
    {
        for (ListStruct* lst = m_List.BeginIt; lst != nullptr; lst = lst->NextIt)
        {
            if (static_cast<T*>(lst) == element)
            {
                VESK_ASSERT(lst != NULL);
                m_List.Remove(lst);
                return;
            }
        }
    }

    Iterator begin() const { return Iterator(m_List.BeginIt); }
    Iterator end() const { return Iterator(nullptr); }
    bool IsEmpty() const { return m_List.IsEmpty(); }

    ListStructContainer& GetContainer() { return m_List; }

private:
    ListStructContainer m_List;
};

} // namespace Vesk
