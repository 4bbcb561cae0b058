// Linear collision trees: the common base and the standard kind (a node per leaf), converted
// from a complete build-time tree or loaded from a tree body.
#include "Collision/CollisionTree.h"

#include "Collision/CollisionTreeInternal.h"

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

using namespace detail;

// --- CollisionTreeStd ---

CollisionTreeStd::~CollisionTreeStd()
{
    Free();
}

// Leaves both members in the empty state, so Create sees that it has to allocate and Walk has
// nothing to visit.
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

// A tree that fails the completeness test is refused before anything is touched, so the nodes
// already held survive. An array of the right length is reused and overwritten in place.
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

// Recurses into the positive child and loops on the negative one, so recursion depth grows only
// with positive links. With three primitives and an inner positive child, root 0 takes slots 1 and
// 2, node 1 takes 3 and 4, and curId ends at 5 = 2 * 3 - 1.
void CollisionTreeStd::BuildNode(uint32_t boxId, const void* sourceNode, uint32_t& curId)
{
    const AABBTreeNode* current = static_cast<const AABBTreeNode*>(sourceNode);
    SetBox(m_arNodes[boxId].m_Center, m_arNodes[boxId].m_Extents, current);
    while (current->GetPos())
    {
        // Both children's slots are reserved before the recursion. Otherwise the positive subtree
        // would claim pos + 1, where GetNeg expects the negative sibling.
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

// A false from the callback skips only the subtree below that node. The result of the recursive
// call is ignored, so the walk goes on with the negative sibling.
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
    // An empty body is valid and gives an empty tree, unlike a null body, which fails.
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("Vesk::CollisionTreeStd::Load");
    m_arNodes = new Node[count];
    m_dwNumNodes = count;
    // Links may only point forward and each node can be claimed once, which rules out cycles and
    // shared subtrees.
    LinkCheck links(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Node& node = m_arNodes[i];
        uint8_t leaf = 0;
        uint32_t data = 0;
        // The read results need no test here: ReadCount has already checked that count records of
        // 29 bytes (24 for the box, 1 for the leaf flag, 4 for the data) fit in the body.
        ReadBox(cur, node.m_Center, node.m_Extents);
        cur.Read(leaf);
        cur.Read(data);
        if (leaf)
        {
            if (data >= numPrimitives)
            {
                LogWarning("WARNING: Collision tree leaf %u names primitive %u of %u", i, data,
                           numPrimitives);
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
                LogWarning("WARNING: Collision tree node %u has a bad child link (%u of %u nodes)", i, data,
                           count);
                Free();
                return false;
            }
            // The target record has not been read yet, but the array is already at its full size,
            // so its address is final.
            node.m_Data = reinterpret_cast<uintptr_t>(&m_arNodes[data]);
        }
    }
    // Catches records that no parent claimed, such as records 1 and 2 behind a root that is itself
    // a leaf.
    if (!links.AllLinked())
    {
        LogWarning("WARNING: Collision tree body holds nodes outside the tree");
        Free();
        return false;
    }
    return true;
}

} // namespace Vesk
