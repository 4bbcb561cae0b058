// The no-leaf linear collision tree: leaves live in their parents' child words.
#include "Collision/CollisionTree.h"

#include "Collision/CollisionTreeInternal.h"

namespace Vesk
{

using namespace detail;

namespace
{

// Leaves are never passed to the callback as nodes; it has to look at the child words of the node
// it gets. Returning false skips both children of that node, while callers higher up still
// continue with their negative side.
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

// Both refusals, an incomplete tree and a single primitive, come before Free, so they leave the
// current nodes as they were. N primitives need N - 1 nodes, and an array of that length is
// refilled rather than reallocated.
bool CollisionTreeNoLeaf::Create(const AABBTree* tree)
{
    if (!IsComplete(tree))
        return false;
    const uint32_t primitives = tree->GetNumPrimitives();
    // One primitive would need a tree of no nodes at all.
    if (primitives < 2)
    {
        LogWarning("WARNING: A no-leaf collision tree needs at least two primitives");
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

// Expects an inner node as source. Only inner children take a slot: with four primitives split two
// and two, the root is 0, the positive child 1 and the negative child 2, so curId ends at 3 = 4 -
// 1.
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
            // The slot is taken before the recursion, which puts the whole positive subtree
            // directly after its parent.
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
        // Taken only after the positive subtree has used its slots, so this child can lie far from
        // its sibling. That is why the node stores a separate negative word.
        const uint32_t neg = curId++;
        m_nlNodes[boxId].m_NegData = reinterpret_cast<uintptr_t>(&m_nlNodes[neg]);
        VESK_ASSERT_TEXT((m_nlNodes[boxId].m_NegData & 1) == 0, "(linear[boxID].m_NegData & 1 ) == 0");
        boxId = neg;
        current = n;
    }
}

// Returns true even for an empty tree or a null callback, so the result does not tell whether any
// node was visited.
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
        // Either word can hold a leaf, so both are checked; an inner word is an address and must
        // not be decoded as a primitive.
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
        // ReadCount has made sure that all records of 33 bytes are present: 24 for the box, 1 for
        // the flags and 4 for each child.
        ReadBox(cur, node.m_Center, node.m_Extents);
        cur.Read(flags);
        cur.Read(posData);
        cur.Read(negData);
        // Collects the outcome of both children. Once it is false, the second call no longer
        // claims a link, and the node is refused after both calls.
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
                // The address is formed only after Link has confirmed that the index lies inside
                // the array.
                if (ok)
                    word = reinterpret_cast<uintptr_t>(&m_nlNodes[data]);
            }
        };
        // Bit 0 marks the positive child as a leaf and bit 1 the negative one. With flags = 2,
        // posData is a node index and negData a primitive index. In a body of one node both bits
        // must be set, since no later node exists to link to.
        link((flags & 1) != 0, posData, node.m_PosData);
        link((flags & 2) != 0, negData, node.m_NegData);
        if (!ok)
        {
            LogWarning(
                "WARNING: Collision tree node %u has a bad child or leaf (%u, %u of %u nodes, %u primitives)",
                i, posData, negData, count, numPrimitives);
            Free();
            return false;
        }
    }
    if (!links.AllLinked())
    {
        LogWarning("WARNING: Collision tree body holds nodes outside the tree");
        Free();
        return false;
    }
    return true;
}

} // namespace Vesk
