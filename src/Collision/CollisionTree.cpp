// Linear collision trees: conversion from a complete build-time tree, loading, walking.
#include "Collision/CollisionTree.h"

#include "Collision/AABBTree.h"
#include "Collision/ByteCursor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <vector>

namespace Vesk
{

bool CollisionTree::Create(const AABBTree*)
{
    return false;
}
bool CollisionTree::Walk(CollisionTreeWalkCallback, void*) const
{
    return false;
}
uint32_t CollisionTree::GetMemorySize() const
{
    return 0;
}
bool CollisionTree::Load(const uint8_t*, size_t, uint32_t)
{
    return false;
}
uint32_t CollisionTree::GetPrimitiveBound() const
{
    return 0;
}

namespace
{

void SetBox(Vector3& center, Vector3& extents, const AABBTreeNode* src)
{
    const AABBBox& b = src->m_Box;
    center =
        Vector3((b.Min[0] + b.Max[0]) * 0.5f, (b.Min[1] + b.Max[1]) * 0.5f, (b.Min[2] + b.Max[2]) * 0.5f);
    extents =
        Vector3((b.Max[0] - b.Min[0]) * 0.5f, (b.Max[1] - b.Min[1]) * 0.5f, (b.Max[2] - b.Min[2]) * 0.5f);
}

bool IsComplete(const AABBTree* tree)
{
    if (!tree)
    {
        VESK_ASSERT(tree);
        return false;
    }
    if (tree->GetNumNodes() != 2u * tree->GetNumPrimitives() - 1u || tree->GetNumPrimitives() == 0)
    {
        VESK_ASSERT(0);
        return false;
    }
    return true;
}

bool ReadBox(detail::ByteCursor& cur, Vector3& center, Vector3& extents)
{
    return cur.Read(center.x) && cur.Read(center.y) && cur.Read(center.z) && cur.Read(extents.x) &&
           cur.Read(extents.y) && cur.Read(extents.z);
}

// Link bookkeeping shared by both loaders: a child index must lie after its parent, inside the
// array, and be claimed once; depth follows from the parent.
struct LinkCheck
{
    explicit LinkCheck(uint32_t count) : parents(count, 0), depth(count, 1) {}

    bool Link(uint32_t parent, uint32_t child)
    {
        if (child <= parent || child >= parents.size() || parents[child] != 0)
            return false;
        parents[child] = 1;
        depth[child] = depth[parent] + 1;
        return depth[child] <= COLLISION_TREE_MAX_DEPTH;
    }
    bool AllLinked() const
    {
        for (size_t i = 1; i < parents.size(); ++i)
            if (parents[i] == 0)
                return false;
        return true;
    }

    std::vector<uint8_t> parents;
    std::vector<uint32_t> depth;
};

bool ReadCount(detail::ByteCursor& cur, uint32_t record, uint32_t& count)
{
    if (!cur.Read(count))
    {
        LogWarning("Collision tree body too short for its node count");
        return false;
    }
    if (static_cast<uint64_t>(count) * record > cur.Left())
    {
        LogWarning("Collision tree body of %u nodes runs past its %zu bytes", count, cur.Left() + 4);
        return false;
    }
    // Leaves and groups are 16-bit: no valid tree has more nodes than this.
    if (count > 2u * AABBTREE_MAX_PRIMITIVES)
    {
        LogWarning("Collision tree body has too many nodes (%u)", count);
        return false;
    }
    return true;
}

} // namespace

// --- CollisionTreeStd ---

CollisionTreeStd::~CollisionTreeStd()
{
    Free();
}

void CollisionTreeStd::Free()
{
    if (m_arNodes)
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeStd::Free");
        delete[] m_arNodes;
    }
    m_arNodes = nullptr;
    m_dwNumNodes = 0;
}

bool CollisionTreeStd::Create(const AABBTree* tree)
{
    if (!IsComplete(tree))
        return false;
    const uint32_t count = tree->GetNumNodes();
    if (count != m_dwNumNodes || !m_arNodes)
    {
        Free();
        m_dwNumNodes = count;
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeStd::Create");
        m_arNodes = new Node[count];
    }
    uint32_t curId = 1;
    BuildNode(0, tree, curId);
    VESK_ASSERT(curId == m_dwNumNodes);
    return true;
}

void CollisionTreeStd::BuildNode(uint32_t boxId, const void* sourceNode, uint32_t& curId)
{
    const AABBTreeNode* current = static_cast<const AABBTreeNode*>(sourceNode);
    SetBox(m_arNodes[boxId].m_Center, m_arNodes[boxId].m_Extents, current);
    while (current->GetPos())
    {
        const uint32_t pos = curId;
        curId += 2;
        m_arNodes[boxId].m_Data = reinterpret_cast<uintptr_t>(&m_arNodes[pos]);
        VESK_ASSERT_TEXT((m_arNodes[boxId].m_Data & 1) == 0, "(linear[boxID].m_Data & 1) == 0");
        BuildNode(pos, current->GetPos(), curId);
        current = current->GetNeg();
        boxId = pos + 1;
        SetBox(m_arNodes[boxId].m_Center, m_arNodes[boxId].m_Extents, current);
    }
    VESK_ASSERT_TEXT(current->GetNumPrimitives() == 1, "currentNode->GetNumPrimitives() == 1");
    m_arNodes[boxId].m_Data = MakeLeafWord(current->GetPrimitives()[0]);
}

namespace
{

template <typename Node> bool WalkStd(const Node* node, CollisionTreeWalkCallback cb, void* user)
{
    for (;;)
    {
        if (!cb(node, user))
            return true;
        if (node->IsLeaf())
            return true;
        WalkStd(node->GetPos(), cb, user);
        node = node->GetNeg();
    }
}

template <typename Node> void WalkNoLeaf(const Node* node, CollisionTreeWalkCallback cb, void* user)
{
    for (;;)
    {
        if (!cb(node, user))
            return;
        if (!node->HasPosLeaf())
            WalkNoLeaf(node->GetPos(), cb, user);
        if (node->HasNegLeaf())
            return;
        node = node->GetNeg();
    }
}

} // namespace

bool CollisionTreeStd::Walk(CollisionTreeWalkCallback callback, void* userData) const
{
    VESK_ASSERT(callback);
    if (callback && m_arNodes)
        WalkStd(m_arNodes, callback, userData);
    return true;
}

uint32_t CollisionTreeStd::GetPrimitiveBound() const
{
    uint32_t bound = 0;
    for (uint32_t i = 0; i < m_dwNumNodes; ++i)
        if (m_arNodes[i].IsLeaf() && m_arNodes[i].GetPrimitive() + 1 > bound)
            bound = m_arNodes[i].GetPrimitive() + 1;
    return bound;
}

uint32_t CollisionTreeStd::GetMemorySize() const
{
    return m_dwNumNodes * static_cast<uint32_t>(sizeof(Node));
}

bool CollisionTreeStd::Load(const uint8_t* body, size_t size, uint32_t numPrimitives)
{
    VESK_ASSERT_TEXT(body != nullptr || size == 0, "pData");
    Free();
    if (!body)
        return false;
    detail::ByteCursor cur(body, size);
    uint32_t count = 0;
    if (!ReadCount(cur, COLLISION_TREE_STD_RECORD, count))
        return false;
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeStd::Load");
    m_arNodes = new Node[count];
    m_dwNumNodes = count;
    LinkCheck links(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Node& node = m_arNodes[i];
        uint8_t leaf = 0;
        uint32_t data = 0;
        ReadBox(cur, node.m_Center, node.m_Extents);
        cur.Read(leaf);
        cur.Read(data);
        if (leaf)
        {
            if (data >= numPrimitives)
            {
                LogWarning("Collision tree leaf %u names primitive %u of %u", i, data, numPrimitives);
                Free();
                return false;
            }
            node.m_Data = MakeLeafWord(data);
        }
        else
        {
            // The negative child is the record right after the positive one.
            if (data >= count - 1 || !links.Link(i, data) || !links.Link(i, data + 1))
            {
                LogWarning("Collision tree node %u has a bad child link (%u of %u nodes)", i, data, count);
                Free();
                return false;
            }
            node.m_Data = reinterpret_cast<uintptr_t>(&m_arNodes[data]);
        }
    }
    if (!links.AllLinked())
    {
        LogWarning("Collision tree body holds nodes outside the tree");
        Free();
        return false;
    }
    return true;
}

// --- CollisionTreeNoLeaf ---

CollisionTreeNoLeaf::~CollisionTreeNoLeaf()
{
    Free();
}

void CollisionTreeNoLeaf::Free()
{
    if (m_nlNodes)
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeNoLeaf::Free");
        delete[] m_nlNodes;
    }
    m_nlNodes = nullptr;
    m_dwNumNodes = 0;
}

bool CollisionTreeNoLeaf::Create(const AABBTree* tree)
{
    if (!IsComplete(tree))
        return false;
    const uint32_t primitives = tree->GetNumPrimitives();
    // One primitive would need a tree of no nodes at all.
    if (primitives < 2)
    {
        LogWarning("A no-leaf collision tree needs at least two primitives");
        return false;
    }
    if (primitives != m_dwNumNodes + 1 || !m_nlNodes)
    {
        Free();
        m_dwNumNodes = primitives - 1;
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeNoLeaf::Create");
        m_nlNodes = new Node[m_dwNumNodes];
    }
    uint32_t curId = 1;
    BuildNode(0, tree, curId);
    VESK_ASSERT(curId == m_dwNumNodes);
    return true;
}

void CollisionTreeNoLeaf::BuildNode(uint32_t boxId, const void* sourceNode, uint32_t& curId)
{
    const AABBTreeNode* current = static_cast<const AABBTreeNode*>(sourceNode);
    for (;;)
    {
        const AABBTreeNode* p = current->GetPos();
        const AABBTreeNode* n = current->GetNeg();
        VESK_ASSERT_TEXT(p, "P");
        VESK_ASSERT_TEXT(n, "N");
        if (!p || !n)
            return;
        Node& node = m_nlNodes[boxId];
        SetBox(node.m_Center, node.m_Extents, current);
        if (!p->GetPos())
        {
            VESK_ASSERT_TEXT(p->GetNumPrimitives() == 1, "P->GetNumPrimitives() == 1");
            node.m_PosData = MakeLeafWord(p->GetPrimitives()[0]);
        }
        else
        {
            const uint32_t pos = curId++;
            node.m_PosData = reinterpret_cast<uintptr_t>(&m_nlNodes[pos]);
            VESK_ASSERT_TEXT((node.m_PosData & 1) == 0, "(linear[boxID].m_PosData & 1) == 0");
            BuildNode(pos, p, curId);
        }
        if (!n->GetPos())
        {
            VESK_ASSERT_TEXT(n->GetNumPrimitives() == 1, "N->GetNumPrimitives() == 1");
            m_nlNodes[boxId].m_NegData = MakeLeafWord(n->GetPrimitives()[0]);
            return;
        }
        const uint32_t neg = curId++;
        m_nlNodes[boxId].m_NegData = reinterpret_cast<uintptr_t>(&m_nlNodes[neg]);
        VESK_ASSERT_TEXT((m_nlNodes[boxId].m_NegData & 1) == 0, "(linear[boxID].m_NegData & 1 ) == 0");
        boxId = neg;
        current = n;
    }
}

bool CollisionTreeNoLeaf::Walk(CollisionTreeWalkCallback callback, void* userData) const
{
    VESK_ASSERT(callback);
    if (callback && m_nlNodes)
        WalkNoLeaf(m_nlNodes, callback, userData);
    return true;
}

uint32_t CollisionTreeNoLeaf::GetPrimitiveBound() const
{
    uint32_t bound = 0;
    for (uint32_t i = 0; i < m_dwNumNodes; ++i)
    {
        const Node& n = m_nlNodes[i];
        if (n.HasPosLeaf() && LeafPrimitive(n.m_PosData) + 1 > bound)
            bound = LeafPrimitive(n.m_PosData) + 1;
        if (n.HasNegLeaf() && LeafPrimitive(n.m_NegData) + 1 > bound)
            bound = LeafPrimitive(n.m_NegData) + 1;
    }
    return bound;
}

uint32_t CollisionTreeNoLeaf::GetMemorySize() const
{
    return m_dwNumNodes * static_cast<uint32_t>(sizeof(Node));
}

bool CollisionTreeNoLeaf::Load(const uint8_t* body, size_t size, uint32_t numPrimitives)
{
    Free();
    VESK_ASSERT_TEXT(body != nullptr || size == 0, "pData");
    if (!body)
        return false;
    detail::ByteCursor cur(body, size);
    uint32_t count = 0;
    if (!ReadCount(cur, COLLISION_TREE_NOLEAF_RECORD, count))
        return false;
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeNoLeaf::Load");
    m_nlNodes = new Node[count];
    m_dwNumNodes = count;
    LinkCheck links(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Node& node = m_nlNodes[i];
        uint8_t flags = 0;
        uint32_t posData = 0, negData = 0;
        ReadBox(cur, node.m_Center, node.m_Extents);
        cur.Read(flags);
        cur.Read(posData);
        cur.Read(negData);
        bool ok = true;
        auto link = [&](bool leaf, uint32_t data, uintptr_t& word)
        {
            if (leaf)
            {
                ok = ok && data < numPrimitives;
                word = MakeLeafWord(data);
            }
            else
            {
                ok = ok && links.Link(i, data);
                if (ok)
                    word = reinterpret_cast<uintptr_t>(&m_nlNodes[data]);
            }
        };
        link((flags & 1) != 0, posData, node.m_PosData);
        link((flags & 2) != 0, negData, node.m_NegData);
        if (!ok)
        {
            LogWarning("Collision tree node %u has a bad child or leaf (%u, %u of %u nodes, %u primitives)",
                       i, posData, negData, count, numPrimitives);
            Free();
            return false;
        }
    }
    if (!links.AllLinked())
    {
        LogWarning("Collision tree body holds nodes outside the tree");
        Free();
        return false;
    }
    return true;
}

} // namespace Vesk
