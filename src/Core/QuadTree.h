// A complete quad tree of fixed depth over the horizontal plane (X and Z; Y is up and not split).
// Every node carries a payload of object collections; an object is stored at the deepest node
// that holds it whole, so an object that straddles a split line stays in the parent.
//
// The container type is each node's payload. For every object kind it keeps it provides:
//   void Add(const Object&)      store the object in this node
//   void Count(const Object&)    count the object here (for sizing before the real inserts)
//   bool Remove(const Object&)   find and unlink the object; false when this node lacks it
// The intersector type provides, for every object kind,
//   bool Test(const Object&, const QuadTreeRect&)   the object overlaps the rectangle
// A region walk takes a query object with
//   int32_t Collect(Container& payload, Out* output, int32_t room)
// which stores at most room accepted objects of its kind from the payload, in the payload's
// order, and returns how many it stored.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/Types.h"
#include "Math/Vector3.h"

namespace Vesk
{

// A node's area in the horizontal plane; every test on it is inclusive at both ends.
struct QuadTreeRect
{
    float m_MinX;
    float m_MinZ;
    float m_MaxX;
    float m_MaxZ;

    bool ContainsPoint(float x, float z) const
    {
        return x >= m_MinX && x <= m_MaxX && z >= m_MinZ && z <= m_MaxZ;
    }
    bool OverlapsArea(float minX, float minZ, float maxX, float maxZ) const
    {
        return !(minX > m_MaxX || m_MinX > maxX || minZ > m_MaxZ || m_MinZ > maxZ);
    }
};

namespace QuadTreeDetail
{
struct NoLock
{
    struct Guard
    {
        explicit Guard(NoLock*) {}
    };
};

struct OwnLock
{
    CriticalSection m_Section;
    struct Guard
    {
        explicit Guard(OwnLock* lock) : m_Guard(&lock->m_Section) {}
        CriticalSectionGuard m_Guard;
    };
};
} // namespace QuadTreeDetail

// Locked selects whether the tree owns a critical section taken by every operation (1, as in the
// navigation space, whose queries run on several threads) or runs unlocked for a single owner (0).
template <class Container, class Intersector, int Locked> class BaseQuadTree
{
    using LockType = std::conditional_t<Locked != 0, QuadTreeDetail::OwnLock, QuadTreeDetail::NoLock>;
    using Guard = typename LockType::Guard;

public:
    struct Node
    {
        Node* m_Children[4] = {nullptr, nullptr, nullptr, nullptr};
        QuadTreeRect m_Rect = {0.0f, 0.0f, 0.0f, 0.0f};
        Container m_Payload;
        Node* m_Next = nullptr;

        bool IsLeaf() const { return m_Children[0] == nullptr; }
    };

    // The node handle of an object that lies outside the root, and the "search everywhere"
    // hint of Remove.
    static Node* InvalidNode() { return reinterpret_cast<Node*>(VESK_INVALID_PTR); }

    BaseQuadTree() : m_Nodes(nullptr), m_NumNodes(0), m_Root(nullptr) {}

    ~BaseQuadTree()
    {
        Guard guard(&m_Lock);
        ReleaseNodes("~BaseQuadTree");
    }

    BaseQuadTree(const BaseQuadTree&) = delete;
    BaseQuadTree& operator=(const BaseQuadTree&) = delete;

    // Builds the complete tree over the box's X and Z range; its leaves are the first level
    // narrower than the cell size. Everything stored before is thrown away.
    void GenerateStructure(const Box3& box, float cellSize)
    {
        Guard guard(&m_Lock);
        VESK_ASSERT(cellSize > V3D_EPSILON);

        float extent = box.max.x - box.min.x;
        const float depth = box.max.z - box.min.z;
        if (depth > extent)
            extent = depth;
        const float threshold = cellSize * 0.9999f;
        int32_t count = 1;
        int32_t levelNodes = 1;
        while (extent >= threshold)
        {
            levelNodes *= 4;
            count += levelNodes;
            extent = extent * 0.5f;
        }

        ReleaseNodes("GenerateStructure");
        VESK_MARK_ALLOCATION_SITE("GenerateStructure");
        m_Nodes = new Node[count];
        m_NumNodes = count;
        m_Root = m_Nodes;
        m_Root->m_Rect = {box.min.x, box.min.z, box.max.x, box.max.z};
        m_Root->m_Next = nullptr;

        const int32_t internal = (count - 1) / 4;
        for (int32_t i = 0; i < internal; ++i)
        {
            Node& node = m_Nodes[i];
            const QuadTreeRect& r = node.m_Rect;
            const float w = (r.m_MaxX - r.m_MinX) * 0.5f;
            const float d = (r.m_MaxZ - r.m_MinZ) * 0.5f;
            const QuadTreeRect quadrants[4] = {
                {r.m_MinX, r.m_MinZ, r.m_MinX + w, r.m_MinZ + d},
                {r.m_MinX + w, r.m_MinZ, r.m_MaxX, r.m_MinZ + d},
                {r.m_MinX, r.m_MinZ + d, r.m_MinX + w, r.m_MaxZ},
                {r.m_MinX + w, r.m_MinZ + d, r.m_MaxX, r.m_MaxZ},
            };
            for (int32_t c = 0; c < 4; ++c)
            {
                Node* child = &m_Nodes[4 * i + 1 + c];
                child->m_Rect = quadrants[c];
                node.m_Children[c] = child;
            }
        }
        for (int32_t i = 0; i + 1 < count; ++i)
            m_Nodes[i].m_Next = &m_Nodes[i + 1];
        m_Nodes[count - 1].m_Next = nullptr;
    }

    // Stores the object at the deepest node that holds it whole and returns that node, or
    // InvalidNode() when the object lies outside the root (nothing is stored then).
    template <class Object> Node* Insert(const Object& object)
    {
        Guard guard(&m_Lock);
        Node* node = Descend(object);
        if (node != InvalidNode())
            node->m_Payload.Add(object);
        return node;
    }

    // The same descent as Insert, but the object is only counted in the node it reaches.
    template <class Object> Node* InsertCount(const Object& object)
    {
        Guard guard(&m_Lock);
        Node* node = Descend(object);
        if (node != InvalidNode())
            node->m_Payload.Count(object);
        return node;
    }

    // Unlinks the object from the hinted node, or, given InvalidNode(), searches the whole tree,
    // the subtrees the object overlaps first, so an object that moved since it was inserted is
    // still found. A hinted node that lacks the object changes nothing.
    template <class Object> void Remove(const Object& object, Node* hint)
    {
        Guard guard(&m_Lock);
        VESK_ASSERT(m_Root != NULL);
        if (hint != InvalidNode())
        {
            hint->m_Payload.Remove(object);
            return;
        }
        m_Root->m_Next = nullptr;
        Node* tail = m_Root;
        for (Node* node = m_Root; node != nullptr; node = node->m_Next)
        {
            if (node->m_Payload.Remove(object))
                return;
            if (node->IsLeaf())
                continue;
            for (Node* child : node->m_Children)
            {
                if (m_Intersector.Test(object, child->m_Rect))
                {
                    child->m_Next = node->m_Next;
                    node->m_Next = child;
                    if (tail == node)
                        tail = child;
                }
                else
                {
                    child->m_Next = nullptr;
                    tail->m_Next = child;
                    tail = child;
                }
            }
        }
    }

    // Region walks: breadth first over the nodes the region does not reject, collecting up to
    // maximum objects through the query; returns the number stored.
    template <class Query, class Out>
    int32_t Walk(const Box3& box, Query& query, Out* output, int32_t maximum)
    {
        return WalkNodes(
            [&box](const QuadTreeRect& r) {
                return box.min.x > r.m_MaxX || r.m_MinX > box.max.x || box.min.z > r.m_MaxZ ||
                       r.m_MinZ > box.max.z;
            },
            query, output, maximum);
    }

    // The segment from start to start + direction.
    template <class Query, class Out>
    int32_t Walk(const Vector3& start, const Vector3& direction, Query& query, Out* output, int32_t maximum)
    {
        const float a = direction.x * 0.5f;
        const float b = direction.z * 0.5f;
        const float midX = start.x + a;
        const float midZ = start.z + b;
        return WalkNodes(
            [=](const QuadTreeRect& r)
            {
                const float e = (r.m_MaxX - r.m_MinX) * 0.5f;
                const float m = (r.m_MaxZ - r.m_MinZ) * 0.5f;
                const float dx = midX - (r.m_MinX + e);
                const float dz = midZ - (r.m_MinZ + m);
                const float absA = std::fabs(a);
                const float absB = std::fabs(b);
                return std::fabs(dx) > e + absA || std::fabs(dz) > m + absB ||
                       std::fabs(dx * b - dz * a) > e * absB + m * absA;
            },
            query, output, maximum);
    }

    Node* GetRoot() const { return m_Root; }
    int32_t GetNumNodes() const { return m_NumNodes; }
    // Node i of the breadth-first array (the children of node i are 4i+1 to 4i+4).
    Node* GetNode(int32_t i) const
    {
        VESK_ASSERT(i >= 0 && i < m_NumNodes);
        return &m_Nodes[i];
    }

private:
    template <class Object> Node* Descend(const Object& object)
    {
        VESK_ASSERT(m_Root != NULL);
        if (!m_Intersector.Test(object, m_Root->m_Rect))
            return InvalidNode();
        Node* node = m_Root;
        while (!node->IsLeaf())
        {
            Node* holder = nullptr;
            int32_t summ = 0;
            for (Node* child : node->m_Children)
            {
                if (m_Intersector.Test(object, child->m_Rect))
                {
                    holder = child;
                    ++summ;
                }
            }
            VESK_ASSERT(summ >= 1);
            if (summ != 1)
                break;
            node = holder;
        }
        return node;
    }

    template <class Rejects, class Query, class Out>
    int32_t WalkNodes(const Rejects& rejects, Query& query, Out* output, int32_t maximum)
    {
        Guard guard(&m_Lock);
        VESK_ASSERT(m_Root != NULL);
        int32_t stored = 0;
        // A maximum below 1 stores nothing: the output has no room.
        if (maximum < 1)
            return 0;
        m_Root->m_Next = nullptr;
        Node* tail = m_Root;
        for (Node* node = m_Root; node != nullptr; node = node->m_Next)
        {
            if (rejects(node->m_Rect))
                continue;
            stored += query.Collect(node->m_Payload, output + stored, maximum - stored);
            if (stored >= maximum)
                return stored;
            if (node->IsLeaf())
                continue;
            for (Node* child : node->m_Children)
            {
                child->m_Next = nullptr;
                tail->m_Next = child;
                tail = child;
            }
        }
        return stored;
    }

    void ReleaseNodes(const char* site)
    {
        if (m_Nodes != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE(site);
            delete[] m_Nodes;
        }
        m_Nodes = nullptr;
        m_NumNodes = 0;
        m_Root = nullptr;
    }

    LockType m_Lock;
    Node* m_Nodes;
    int32_t m_NumNodes;
    Node* m_Root;
    Intersector m_Intersector;
};

} // namespace Vesk
