// Intrusive doubly linked lists: ListClass for objects with a virtual table, ListStruct for
// plain records. A node is in at most one list; an unlinked node has both links null. The lists
// take no locks: their owners do.
#pragma once

#include <cstddef>

#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk
{

// The links live in the object itself, so linking allocates nothing. The containers never delete a
// node; its owner does.
class ListClass
{
public:
    ListClass() = default;
    // A node must be removed from its list before it is destroyed.
    virtual ~ListClass()
    {
        // Destroying a linked node would leave its neighbours pointing at dead memory. A list's
        // only node also has two null links, so this catches nodes that have a neighbour.
        VESK_ASSERT_TEXT(m_Next == nullptr && m_Prev == nullptr, "m_Next==NULL && m_Prev==NULL");
    }

    ListClass* m_Next = nullptr;
    ListClass* m_Prev = nullptr;
};

// The two ends are both null or both set; the head has no previous node and the tail no next one.
// Each method relies on this and restores it.
class ListClassContainer
{
public:
    void AddTail(ListClass* lst)
    {
        VESK_ASSERT(lst);
        VESK_ASSERT_TEXT(lst->m_Next == nullptr && lst->m_Prev == nullptr,
                         "lst->m_Next==NULL && lst->m_Prev==NULL");
        // The first node becomes both ends and keeps its null links.
        if (m_Head == nullptr)
        {
            VESK_ASSERT_TEXT(m_Tail == nullptr, "m_Tail==NULL");
            m_Head = m_Tail = lst;
            return;
        }
        VESK_ASSERT(m_Tail);
        m_Tail->m_Next = lst;
        lst->m_Prev = m_Tail;
        m_Tail = lst;
    }

    void AddHead(ListClass* lst)
    {
        VESK_ASSERT(lst);
        VESK_ASSERT_TEXT(lst->m_Next == nullptr && lst->m_Prev == nullptr,
                         "lst->m_Next==NULL && lst->m_Prev==NULL");
        if (m_Head == nullptr)
        {
            VESK_ASSERT_TEXT(m_Tail == nullptr, "m_Tail==NULL");
            m_Head = m_Tail = lst;
            return;
        }
        // The old head is linked back to the new node before m_Head moves, as it is reached
        // through m_Head.
        m_Head->m_Prev = lst;
        lst->m_Next = m_Head;
        m_Head = lst;
    }

    // The node before must already be in this list. Inserting X before B in A, B gives A, X, B.
    void InsertBefore(ListClass* before, ListClass* lst)
    {
        VESK_ASSERT(lst);
        VESK_ASSERT_TEXT(lst->m_Next == nullptr && lst->m_Prev == nullptr,
                         "lst->m_Next==NULL && lst->m_Prev==NULL");
        VESK_ASSERT(before);
        // The head has no previous node to relink, and m_Head itself must change, so AddHead does
        // the work.
        if (before == m_Head)
        {
            AddHead(lst);
            return;
        }
        VESK_ASSERT(before->m_Prev != NULL);
        ListClass* prev = before->m_Prev;
        prev->m_Next = lst;
        lst->m_Prev = prev;
        lst->m_Next = before;
        before->m_Prev = lst;
    }

    // The node must be in this list. A caller walking the list has to read m_Next first, because
    // it is null afterwards.
    void Remove(ListClass* lst)
    {
        VESK_ASSERT(lst);
        // Equal ends mean that the list holds one node or none.
        if (m_Head == m_Tail)
        {
            // The list is emptied even when the node was not its only node; that is then reported.
            ListClass* only = m_Head;
            m_Head = m_Tail = nullptr;
            lst->m_Next = lst->m_Prev = nullptr;
            VESK_ASSERT_TEXT(lst == only, "lst==m_Head");
            return;
        }
        if (lst == m_Head)
        {
            m_Head = lst->m_Next;
            // At least two nodes remain at this point, so the new head is not null.
            m_Head->m_Prev = nullptr;
        }
        else if (lst == m_Tail)
        {
            m_Tail = lst->m_Prev;
            m_Tail->m_Next = nullptr;
        }
        else
        {
            VESK_ASSERT(lst->m_Next);
            VESK_ASSERT(lst->m_Prev);
            // An inner node has both neighbours. One with a null link that is not an end is not
            // linked here, so nothing is changed.
            if (lst->m_Next == nullptr || lst->m_Prev == nullptr)
                return;
            lst->m_Prev->m_Next = lst->m_Next;
            lst->m_Next->m_Prev = lst->m_Prev;
        }
        // Cleared links let the node be added again and satisfy the check in its destructor.
        lst->m_Next = lst->m_Prev = nullptr;
    }

    // Testing one end is enough, since both are null together.
    bool IsEmpty() const { return m_Head == nullptr; }

    ListClass* m_Head = nullptr;
    ListClass* m_Tail = nullptr;
};

// A node without a virtual table, for plain records that derive from it.
struct ListStruct
{
    // Null in the last node, which is what ends the walk in UnlinkAll.
    ListStruct* NextIt = nullptr;
    ListStruct* PrevIt = nullptr;
};

// Follows the same rules as ListClassContainer, but inserts after a given node instead of before
// it. ListStruct has no virtual destructor, so records must be deleted through their own type.
class ListStructContainer
{
public:
    void AddTail(ListStruct* l)
    {
        VESK_ASSERT(l);
        VESK_ASSERT_TEXT(l->NextIt == nullptr && l->PrevIt == nullptr, "l->NextIt==NULL && l->PrevIt==NULL");
        if (BeginIt == nullptr)
        {
            VESK_ASSERT_TEXT(EndIt == nullptr, "EndIt==NULL");
            BeginIt = EndIt = l;
            return;
        }
        VESK_ASSERT(EndIt);
        EndIt->NextIt = l;
        l->PrevIt = EndIt;
        EndIt = l;
    }

    void AddHead(ListStruct* l)
    {
        VESK_ASSERT(l);
        VESK_ASSERT_TEXT(l->NextIt == nullptr && l->PrevIt == nullptr, "l->NextIt==NULL && l->PrevIt==NULL");
        if (BeginIt == nullptr)
        {
            VESK_ASSERT_TEXT(EndIt == nullptr, "EndIt==NULL");
            BeginIt = EndIt = l;
            return;
        }
        BeginIt->PrevIt = l;
        l->NextIt = BeginIt;
        BeginIt = l;
    }

    // Inserting X after A in A, B gives A, X, B; the node after must already be in this list.
    void InsertAfter(ListStruct* after, ListStruct* lst)
    {
        VESK_ASSERT(lst);
        VESK_ASSERT_TEXT(lst->NextIt == nullptr && lst->PrevIt == nullptr,
                         "lst->NextIt==NULL && lst->PrevIt==NULL");
        VESK_ASSERT(after);
        // The last node has no next one to relink, and EndIt must move, so AddTail handles it.
        if (after == EndIt)
        {
            AddTail(lst);
            return;
        }
        VESK_ASSERT(after->NextIt != NULL);
        // Saved first, because the next line overwrites the only link used to reach it.
        ListStruct* next = after->NextIt;
        after->NextIt = lst;
        lst->PrevIt = after;
        lst->NextIt = next;
        next->PrevIt = lst;
    }

    void Remove(ListStruct* lst)
    {
        VESK_ASSERT(lst);
        // With one node there is no neighbour to relink; both ends simply become null.
        if (BeginIt == EndIt)
        {
            ListStruct* only = BeginIt;
            BeginIt = EndIt = nullptr;
            lst->NextIt = lst->PrevIt = nullptr;
            VESK_ASSERT_TEXT(lst == only, "lst==BeginIt");
            return;
        }
        if (lst == BeginIt)
        {
            BeginIt = lst->NextIt;
            BeginIt->PrevIt = nullptr;
        }
        else if (lst == EndIt)
        {
            EndIt = lst->PrevIt;
            // The list had two or more nodes, so the new tail exists.
            EndIt->NextIt = nullptr;
        }
        else
        {
            VESK_ASSERT(lst->NextIt);
            VESK_ASSERT(lst->PrevIt);
            if (lst->NextIt == nullptr || lst->PrevIt == nullptr)
                return;
            lst->PrevIt->NextIt = lst->NextIt;
            lst->NextIt->PrevIt = lst->PrevIt;
        }
        lst->NextIt = lst->PrevIt = nullptr;
    }

    // Unlinks every node and empties the list.
    void UnlinkAll()
    {
        for (ListStruct* l = BeginIt; l != nullptr;)
        {
            // Read before the links are cleared, or the walk would stop at the first node.
            ListStruct* next = l->NextIt;
            l->NextIt = l->PrevIt = nullptr;
            l = next;
        }
        // The nodes themselves are not destroyed and can be added to a list again.
        BeginIt = EndIt = nullptr;
    }

    bool IsEmpty() const { return BeginIt == nullptr; }

    ListStruct* BeginIt = nullptr;
    ListStruct* EndIt = nullptr;
};

} // namespace Vesk
