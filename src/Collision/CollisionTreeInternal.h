// Helpers shared by the two linear tree kinds: conversion boxes, the completeness test of a
// build-time tree and the checks of a loaded body.
#pragma once

#include "Collision/AABBTree.h"
#include "Collision/ByteCursor.h"
#include "Collision/CollisionTree.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <vector>

namespace Vesk::detail
{

inline void SetBox(Vector3& center, Vector3& extents, const AABBTreeNode* src)
{
    const AABBBox& b = src->m_Box;
    center =
        Vector3((b.Min[0] + b.Max[0]) * 0.5f, (b.Min[1] + b.Max[1]) * 0.5f, (b.Min[2] + b.Max[2]) * 0.5f);
    extents =
        Vector3((b.Max[0] - b.Min[0]) * 0.5f, (b.Max[1] - b.Min[1]) * 0.5f, (b.Max[2] - b.Min[2]) * 0.5f);
}

inline bool IsComplete(const AABBTree* tree)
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

inline bool ReadBox(ByteCursor& cur, Vector3& center, Vector3& extents)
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

inline bool ReadCount(ByteCursor& cur, uint32_t record, uint32_t& count)
{
    if (!cur.Read(count))
    {
        LogWarning("WARNING: Collision tree body too short for its node count");
        return false;
    }
    if (static_cast<uint64_t>(count) * record > cur.Left())
    {
        LogWarning("WARNING: Collision tree body of %u nodes runs past its %zu bytes", count, cur.Left() + 4);
        return false;
    }
    // Leaves and groups are 16-bit: no valid tree has more nodes than this.
    if (count > 2u * AABBTREE_MAX_PRIMITIVES)
    {
        LogWarning("WARNING: Collision tree body has too many nodes (%u)", count);
        return false;
    }
    return true;
}

} // namespace Vesk::detail
