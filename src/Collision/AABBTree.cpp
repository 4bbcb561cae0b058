// Build-time box tree: recursive splitting of a primitive list into a pool of nodes.
#include "Collision/AABBTree.h"

#include "Core/Log.h"
#include "Core/Memory.h"

#include <new>
#include <utility>

namespace Vesk
{

// Builds a binary tree of boxes over a builder's primitives, each node holding a contiguous run of
// one shared index array that splitting reorders in place. Create fills the indices, obtains the
// node pool and starts BuildHierarchy at the tree object, which is itself the root. Each node is
// bounded, then split, and its two children are taken from the pool by the builder's running
// count. Bit 0 of a node's flags marks children that lie in the pool, which the node must not
// delete.
AABBTreeNode::~AABBTreeNode()
{
    if (m_Children && !(m_Flags & 1))
        delete[] m_Children;
    m_Children = nullptr;
}

// Moves the primitives whose centre lies above the split value to the front and returns how many
// there are. Centres 1, 5, 2, 8 with a split at 4 become 5, 8, 2, 1 and give 2. A result of 0 or
// the full count means the axis separated nothing.
uint32_t AABBTreeNode::Split(uint32_t axis, TreeBuilder* builder)
{
    const float split = builder->GetSplitValue(m_Primitives, m_NumPrimitives, m_Box, axis);
    uint32_t p = 0;
    for (uint32_t j = 0; j < m_NumPrimitives; ++j)
    {
        if (builder->GetPrimitiveCenter(m_Primitives[j], axis) > split)
        {
            std::swap(m_Primitives[j], m_Primitives[p]);
            ++p;
        }
    }
    return p;
}

namespace
{

uint32_t LargestAxis(const float v[3])
{
    // Ties keep the lower axis, so equal values give axis 0.
    uint32_t axis = 0;
    if (v[1] > v[0])
        axis = 1;
    if (v[2] > v[axis])
        axis = 2;
    return axis;
}

} // namespace

// True without children means the node stays a leaf; false means only that no known split rule is
// set. BuildHierarchy ignores the result and looks at m_Children instead.
bool AABBTreeNode::Subdivide(TreeBuilder* builder)
{
    if (m_NumPrimitives == 1)
        return true;
    if (!builder->CanSubdivide(m_Primitives, m_NumPrimitives, m_Box))
        return true;

    const uint32_t count = m_NumPrimitives;
    const uint32_t rules = builder->m_Rules;
    uint32_t p = 0;
    bool valid = false;
    // Both sides need at least one primitive, or a child would be empty.
    auto isValid = [count](uint32_t v) { return v > 0 && v < count; };

    // The rules are tried in this order, so when several bits are set the first one here decides.
    if (rules & SPLITRULE_LONGEST_AXIS)
    {
        float e[3];
        for (int a = 0; a < 3; ++a)
            e[a] = (m_Box.Max[a] - m_Box.Min[a]) * 0.5f;
        p = Split(LargestAxis(e), builder);
        valid = isValid(p);
    }
    else if (rules & SPLITRULE_VARIANCE)
    {
        float mean[3] = {0, 0, 0}, var[3] = {0, 0, 0};
        const float invCount = 1.0f / static_cast<float>(count);
        // A single primitive has already returned above, so this does not divide by zero.
        const float invCount1 = 1.0f / static_cast<float>(count - 1);
        for (uint32_t a = 0; a < 3; ++a)
        {
            float sum = 0.0f;
            for (uint32_t j = 0; j < count; ++j)
                sum += builder->GetPrimitiveCenter(m_Primitives[j], a);
            mean[a] = sum * invCount;
            float sq = 0.0f;
            for (uint32_t j = 0; j < count; ++j)
            {
                const float d = builder->GetPrimitiveCenter(m_Primitives[j], a) - mean[a];
                sq += d * d;
            }
            var[a] = sq * invCount1;
        }
        p = Split(LargestAxis(var), builder);
        valid = isValid(p);
    }
    else if (rules & SPLITRULE_BALANCED)
    {
        float q[3];
        for (uint32_t a = 0; a < 3; ++a)
        {
            // Scores how far the share in front is from one half: 5 of 10 scores 0, 2 of 10 scores
            // 0.09. The trial splits reorder the run but keep the same primitives in it.
            const float r = static_cast<float>(Split(a, builder)) / static_cast<float>(count);
            q[a] = (r - 0.5f) * (r - 0.5f);
        }
        uint32_t axis = 0;
        if (q[0] > q[1])
            axis = 1;
        if (q[axis] > q[2])
            axis = 2;
        // Split again, because the trials left the run ordered for axis 2 and p must match the
        // order of the chosen axis.
        p = Split(axis, builder);
        valid = isValid(p);
    }
    else if (rules & SPLITRULE_SORTED_AXES)
    {
        float e[3];
        for (int a = 0; a < 3; ++a)
            e[a] = (m_Box.Max[a] - m_Box.Min[a]) * 0.5f;
        // Sorted longest axis first; a shorter one is tried only when the longer ones separate
        // nothing.
        uint32_t order[3] = {0, 1, 2};
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < 2; ++i)
                if (e[order[i + 1]] > e[order[i]])
                    std::swap(order[i], order[i + 1]);
        for (uint32_t a : order)
        {
            p = Split(a, builder);
            if (isValid(p))
            {
                valid = true;
                break;
            }
        }
    }
    else if (rules & SPLITRULE_HALVES)
    {
        // Cuts the run in its present order, ignoring positions: 3 primitives give 1 and 2.
        p = count / 2;
        valid = true;
    }
    else
    {
        return false;
    }

    if (!valid)
    {
        // With any other limit, a leaf may keep several primitives that cannot be separated. A
        // limit of 1 forces the run to be cut in half instead, as when all centres coincide.
        if (builder->m_Limit != 1)
            return true;
        ++builder->m_NumInvalidSplits;
        p = count / 2;
    }

    if (builder->m_NodeBase)
    {
        // The count includes the root, which is not in the pool, hence the minus one: the first
        // pair takes slots 0 and 1, and the next, at a count of 3, slots 2 and 3.
        m_Children = builder->m_NodeBase + (builder->m_Count - 1);
        m_Flags |= 1;
    }
    else
    {
        VESK_ASSERT(0);
        VESK_MARK_ALLOCATION_SITE("Vesk::AABBTreeNode::Subdivide");
        m_Children = new AABBTreeNode[2];
        m_Flags &= static_cast<uint16_t>(~1u);
    }
    builder->m_Count += 2;

    // The children share the parent's index array, in runs that do not overlap, so splitting one
    // never disturbs the other.
    m_Children[0].m_Primitives = m_Primitives;
    m_Children[0].m_NumPrimitives = static_cast<uint16_t>(p);
    m_Children[1].m_Primitives = m_Primitives + p;
    m_Children[1].m_NumPrimitives = static_cast<uint16_t>(count - p);
    return true;
}

void AABBTreeNode::BuildHierarchy(TreeBuilder* builder)
{
    AABBTreeNode* node = this;
    for (;;)
    {
        // The box must be computed first, since Subdivide chooses its split from it.
        builder->ComputeBounds(node->m_Primitives, node->m_NumPrimitives, node->m_Box);
        node->Subdivide(builder);
        if (!node->m_Children)
            return;
        // Only the first child recurses; the loop goes on with the second, which saves stack
        // depth.
        node->m_Children[0].BuildHierarchy(builder);
        node = &node->m_Children[1];
    }
}

AABBTree::~AABBTree()
{
    Release();
}

void AABBTree::Release()
{
    if (m_Indices)
    {
        // Supplied arrays belong to the caller and are only let go of, not deleted.
        if (m_Indices != m_SuppliedIndices)
        {
            VESK_MARK_ALLOCATION_SITE("Vesk::AABBTree::Release");
            delete[] m_Indices;
        }
        m_Indices = nullptr;
    }
    if (m_Pool)
    {
        if (m_Pool != m_SuppliedPool)
        {
            VESK_MARK_ALLOCATION_SITE("Vesk::AABBTree::Release");
            delete[] m_Pool;
        }
        m_Pool = nullptr;
    }
    // The root's children lay in the pool, which is gone.
    if (m_Children && (m_Flags & 1))
        m_Children = nullptr;
    else if (m_Children)
    {
        delete[] m_Children;
        m_Children = nullptr;
    }
    // Cleared only now, because the test above needs bit 0 to tell pooled children from owned
    // ones.
    m_Flags = 0;
    m_NumNodes = 0;
    m_Primitives = nullptr;
    m_NumPrimitives = 0;
}

// A null builder, no primitives or too many are refused before Release, so an earlier tree
// survives them; after a failed allocation it is already gone.
bool AABBTree::Create(TreeBuilder* builder)
{
    if (!builder)
    {
        VESK_ASSERT(builder);
        return false;
    }
    const uint32_t n = builder->GetNumPrimitives();
    if (n == 0)
        return false;
    // 16-bit indices and counts cannot describe a larger tree: refuse it.
    if (n > AABBTREE_MAX_PRIMITIVES)
    {
        LogWarning("WARNING: A box tree holds at most %u primitives, not %u", AABBTREE_MAX_PRIMITIVES, n);
        return false;
    }
    Release();
    builder->m_Count = 1;
    builder->m_NumInvalidSplits = 0;

    if (m_SuppliedIndices)
        m_Indices = m_SuppliedIndices;
    else
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::AABBTree::Create");
        m_Indices = new (std::nothrow) uint16_t[n];
        if (!m_Indices)
            return false;
    }
    for (uint32_t i = 0; i < n; ++i)
        m_Indices[i] = static_cast<uint16_t>(i);
    m_Primitives = m_Indices;
    m_NumPrimitives = static_cast<uint16_t>(n);

    // Enough for one primitive per leaf: n leaves need n - 1 inner nodes, so 3 primitives give at
    // most 5 nodes, root included.
    const uint32_t poolSize = 2 * n - 1;
    if (m_SuppliedPool)
        m_Pool = m_SuppliedPool;
    else
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::AABBTree::Create");
        m_Pool = new (std::nothrow) AABBTreeNode[poolSize];
        if (!m_Pool)
            return false;
    }
    builder->m_NodeBase = m_Pool;
    BuildHierarchy(builder);
    if (builder->GetCount() > poolSize)
        VESK_ASSERT(builder->GetCount() <= poolSize);
    m_NumNodes = builder->GetCount();
    return true;
}

namespace
{

void WalkNode(const AABBTreeNode* node, uint32_t& depth, uint32_t& maxDepth, AABBTreeWalkCallback cb,
              void* user)
{
    ++depth;
    if (depth > maxDepth)
        maxDepth = depth;
    // A false from the callback skips this node's children only; the walk goes on with its
    // siblings.
    if (cb && !cb(node, depth, user))
        return;
    if (node->GetPos())
    {
        WalkNode(node->GetPos(), depth, maxDepth, cb, user);
        // WalkNode raises the depth but does not lower it, so the caller restores it after each
        // child.
        --depth;
    }
    if (node->GetNeg())
    {
        WalkNode(node->GetNeg(), depth, maxDepth, cb, user);
        --depth;
    }
}

} // namespace

// Returns the deepest level visited, with the root as 1. Branches the callback cuts off are not
// counted; a null callback visits the whole tree.
uint32_t AABBTree::Walk(AABBTreeWalkCallback callback, void* userData) const
{
    uint32_t depth = 0, maxDepth = 0;
    WalkNode(this, depth, maxDepth, callback, userData);
    return maxDepth;
}

} // namespace Vesk
