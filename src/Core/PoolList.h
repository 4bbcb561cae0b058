// A doubly linked list with the interface of the standard list whose nodes come from a node
// source chosen with the list type: a shared node pool, or the engine heap. Other sources (the
// AI's static allocator, through PoolListAllocatorSource) supply the same two operations:
//     Node* NewNode(const T& value)   a node constructed with the value
//     void DeleteNode(Node* node)     the node destroyed and given back
#pragma once

#include <cstdint>
#include <utility>

#include "Core/DynamicArray.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

template <class T> struct PoolListNode
{
    PoolListNode() : m_Value(), m_Next(this), m_Prev(this) {}
    explicit PoolListNode(const T& value) : m_Value(value), m_Next(nullptr), m_Prev(nullptr) {}

    T m_Value;
    PoolListNode* m_Next;
    PoolListNode* m_Prev;
};

// The shared node pool: a DynamicArray of nodes that has its first block from the start. Every
// node must be back before it is destroyed.
template <class T, int N> class PoolListDynamicArray : public DynamicArray<PoolListNode<T>, N>
{
public:
    PoolListDynamicArray() { this->Grow(); }
};

// Nodes from a shared PoolListDynamicArray.
template <class T, int N> class PoolListPoolSource
{
public:
    using Node = PoolListNode<T>;
    explicit PoolListPoolSource(PoolListDynamicArray<T, N>* pool) : m_Pool(pool)
    {
        VESK_ASSERT(pool != NULL);
    }

    Node* NewNode(const T& value) { return m_Pool->New(value); }
    void DeleteNode(Node* node) { m_Pool->Delete(node); }
    PoolListDynamicArray<T, N>* GetPool() const { return m_Pool; }

private:
    PoolListDynamicArray<T, N>* m_Pool;
};

// Nodes from the engine heap.
template <class T> class PoolListHeapSource
{
public:
    using Node = PoolListNode<T>;

    Node* NewNode(const T& value)
    {
        VESK_MARK_ALLOCATION_SITE("Construct");
        return new Node(value);
    }
    void DeleteNode(Node* node)
    {
        VESK_MARK_ALLOCATION_SITE("Destroy");
        delete node;
    }
};

// Nodes from an allocator object in the containers' allocator form (AllocateRaw, FreeRaw,
// Construct, Destroy over nodes), such as the AI's static allocator.
template <class T, class Allocator> class PoolListAllocatorSource
{
public:
    using Node = PoolListNode<T>;
    explicit PoolListAllocatorSource(const Allocator& allocator = Allocator()) : m_Allocator(allocator) {}

    Node* NewNode(const T& value)
    {
        Node* node = m_Allocator.AllocateRaw(1);
        VESK_ASSERT(node != NULL);
        m_Allocator.Construct(node, Node(value));
        return node;
    }
    void DeleteNode(Node* node)
    {
        m_Allocator.Destroy(node);
        m_Allocator.FreeRaw(node, 1);
    }

private:
    Allocator m_Allocator;
};

template <class T, class Source = PoolListHeapSource<T>> class PoolList
{
public:
    using Node = PoolListNode<T>;
    using value_type = T;

    class iterator
    {
    public:
        iterator() : m_Node(nullptr) {}
        iterator(Node* node) : m_Node(node) {}
        T& operator*() const { return m_Node->m_Value; }
        T* operator->() const { return &m_Node->m_Value; }
        iterator& operator++()
        {
            m_Node = m_Node->m_Next;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            m_Node = m_Node->m_Next;
            return old;
        }
        iterator& operator--()
        {
            m_Node = m_Node->m_Prev;
            return *this;
        }
        iterator operator--(int)
        {
            iterator old = *this;
            m_Node = m_Node->m_Prev;
            return old;
        }
        bool operator==(const iterator& other) const { return m_Node == other.m_Node; }
        bool operator!=(const iterator& other) const { return m_Node != other.m_Node; }
        Node* GetNode() const { return m_Node; }

    private:
        Node* m_Node;
    };

    explicit PoolList(const Source& source = Source()) : m_Size(0), m_Sentinel(), m_Source(source) {}
    ~PoolList() { clear(); }

    // A copy draws its nodes from the same source as the original.
    PoolList(const PoolList& other) : m_Size(0), m_Sentinel(), m_Source(other.m_Source)
    {
        for (const T& value : other)
            push_back(value);
    }
    PoolList& operator=(const PoolList& other)
    {
        if (this != &other)
        {
            clear();
            for (const T& value : other)
                push_back(value);
        }
        return *this;
    }

    uint32_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    iterator begin() const { return iterator(m_Sentinel.m_Next); }
    iterator end() const { return iterator(const_cast<Node*>(&m_Sentinel)); }
    T& front() const
    {
        VESK_ASSERT(m_Size != 0);
        return m_Sentinel.m_Next->m_Value;
    }
    T& back() const
    {
        VESK_ASSERT(m_Size != 0);
        return m_Sentinel.m_Prev->m_Value;
    }

    // Links a new node with the value before the position and returns it.
    iterator insert(iterator position, const T& value)
    {
        Node* next = position.GetNode();
        Node* node = m_Source.NewNode(value);
        node->m_Next = next;
        node->m_Prev = next->m_Prev;
        next->m_Prev->m_Next = node;
        next->m_Prev = node;
        ++m_Size;
        return iterator(node);
    }

    void push_back(const T& value) { insert(end(), value); }
    void push_front(const T& value) { insert(begin(), value); }
    void pop_front() { erase(begin()); }
    void pop_back() { erase(iterator(m_Sentinel.m_Prev)); }

    // Unlinks the node and gives it back; returns the following position.
    iterator erase(iterator position)
    {
        Node* node = position.GetNode();
        VESK_ASSERT(node != &m_Sentinel);
        if (node == &m_Sentinel)
            return end();
        Node* next = node->m_Next;
        node->m_Prev->m_Next = next;
        next->m_Prev = node->m_Prev;
        m_Source.DeleteNode(node);
        --m_Size;
        return iterator(next);
    }

    // Gives back the nodes from first up to last (not included); returns last.
    iterator erase(iterator first, iterator last)
    {
        if (first == last)
            return last;
        Node* head = first.GetNode();
        Node* stop = last.GetNode();
        Node* before = head->m_Prev;
        for (Node* node = head->m_Next; node != stop;)
        {
            Node* next = node->m_Next;
            m_Source.DeleteNode(node);
            --m_Size;
            node = next;
        }
        before->m_Next = stop;
        stop->m_Prev = before;
        m_Source.DeleteNode(head);
        --m_Size;
        return last;
    }

    void clear()
    {
        for (Node* node = m_Sentinel.m_Next; node != &m_Sentinel;)
        {
            Node* next = node->m_Next;
            m_Source.DeleteNode(node);
            node = next;
        }
        m_Sentinel.m_Next = &m_Sentinel;
        m_Sentinel.m_Prev = &m_Sentinel;
        m_Size = 0;
    }

    void reverse()
    {
        Node* node = &m_Sentinel;
        do
        {
            std::swap(node->m_Next, node->m_Prev);
            node = node->m_Prev; // the former next
        } while (node != &m_Sentinel);
    }

    const Source& GetSource() const { return m_Source; }

private:
    uint32_t m_Size;
    Node m_Sentinel;
    Source m_Source;
};

} // namespace Vesk
