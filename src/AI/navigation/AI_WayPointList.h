// An ordered list of waypoints from start to finish: what a path search finds, what the path
// manager joins and trims and what a waypoint path walks. A ring of nodes from one process-wide
// pool (blocks of 5012 nodes, never given back while the pool lives), so that building and
// dropping paths allocates nothing in the common case. A temporary waypoint in a list belongs
// to it and is released with it.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class WayPoint;
class IManager;

struct WayPointListNode
{
    const WayPoint* m_WayPoint = nullptr;
    WayPointListNode* m_Next = nullptr;
    WayPointListNode* m_Prev = nullptr;
};

class WayPointList
{
public:
    using Node = WayPointListNode;
    // Nodes of one block of the pool.
    static constexpr uint32_t POOL_BLOCK = 5012;

    // A new empty list (AI dynamic memory).
    static WayPointList* Allocate();
    // A new list joining `count` lists in order; with cutLoops, a waypoint of a later list that
    // the result already holds cuts the result back to it.
    static WayPointList* Allocate(WayPointList* const* lists, uint32_t count, bool cutLoops);
    // Releases the list's temporary waypoints, its nodes and the list.
    static void Release(WayPointList* list);

    // The pool's state: nodes in blocks, nodes free (for tests and the memory report).
    static uint32_t GetPoolNodes();
    static uint32_t GetPoolFreeNodes();

    void Clear();
    void ReleaseTemporaries();
    void PushBack(const WayPoint* waypoint);
    void PushFront(const WayPoint* waypoint);
    // Inserts before `position` (the head: at the back).
    Node* Insert(Node* position, const WayPoint* waypoint);
    // Removes the node; returns the next one.
    Node* Erase(Node* node);
    // Removes [first, last); returns last.
    Node* EraseRange(Node* first, Node* last);
    void Reverse();
    bool Contains(const WayPoint* waypoint) const;
    // The node `count` steps after the first, or the head when the list is shorter.
    Node* Advance(uint32_t count);

    uint32_t Count() const { return m_Count; }
    Node* Begin() { return m_Head.m_Next; }
    const Node* Begin() const { return m_Head.m_Next; }
    Node* Back() { return m_Head.m_Prev; }
    const Node* Back() const { return m_Head.m_Prev; }
    // The end of a walk: the head itself.
    Node* End() { return &m_Head; }
    const Node* End() const { return &m_Head; }

    // The box of the waypoint positions, its top raised by 10.
    Box3 GetBoundingBox() const;
    // Cuts corners inside a network between waypoints whose free boxes hold each other.
    void Simplify();
    // Drops the waypoints a temporary start already stands in.
    void TrimStart();
    // Trims both ends and drops duplicates; true.
    bool Optimize();

    // The list as the node count and a waypoint reference per node, between the check points
    // 'l' and 'w'. The waypoints are found through the manager's networks (null: the current
    // manager). A loaded list of fewer than 2 waypoints, or with a reference that is missing or
    // not found, fails the load and leaves the list empty; false when the pass ends in error.
    bool Save(ISave* stream, IManager* manager = nullptr) const;
    bool Load(ILoad* stream, IManager* manager = nullptr);

    // Made and destroyed through Allocate and Release.
    WayPointList();
    ~WayPointList();
    WayPointList(const WayPointList&) = delete;
    WayPointList& operator=(const WayPointList&) = delete;

private:
    uint32_t m_Count = 0;
    Node m_Head;
};

} // namespace Vesk::kavrel::ai
