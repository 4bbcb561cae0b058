// Linear collision trees: one flat array of nodes in depth-first order (positive subtree
// first), each with a box as centre and half extents, linked by child words. A child word with
// bit 0 set is a leaf holding primitive index * 2 + 1; with bit 0 clear it is the address of a
// node of the same array.
//   CollisionTreeStd:    one node per leaf, 2N - 1 nodes; an inner node's word is its positive
//                        child, the negative child is the node right after it.
//   CollisionTreeNoLeaf: leaves have no nodes, N - 1 nodes; each node holds two child words.
// Trees are written while created or loaded and only read afterwards, so any number of
// queries may walk one tree at the same time.
#pragma once

#include "Math/Vector3.h"

#include <cstddef>
#include <cstdint>

namespace Vesk
{

class AABBTree;

inline constexpr uint32_t COLLISION_TREE_STD_RECORD = 29;
inline constexpr uint32_t COLLISION_TREE_NOLEAF_RECORD = 33;
// Loaded trees deeper than this are refused: the walks recurse once per level.
inline constexpr uint32_t COLLISION_TREE_MAX_DEPTH = 1024;

inline bool IsLeafWord(uintptr_t word)
{
    return (word & 1u) != 0;
}
inline uint32_t LeafPrimitive(uintptr_t word)
{
    return static_cast<uint32_t>(word >> 1);
}
inline uintptr_t MakeLeafWord(uint32_t primitive)
{
    return static_cast<uintptr_t>(primitive) * 2u + 1u;
}

using CollisionTreeWalkCallback = bool (*)(const void* node, void* userData);

class CollisionTree
{
public:
    virtual ~CollisionTree() = default;
    virtual bool Create(const AABBTree* tree);
    virtual bool Walk(CollisionTreeWalkCallback callback, void* userData) const;
    virtual uint32_t GetMemorySize() const;
    // Reads a tree body of `size` bytes. Every child link must point after its parent and
    // inside the array, every node but the root must have exactly one parent, and every leaf
    // primitive must be below numPrimitives; otherwise the body is refused (false) and the
    // tree is left empty.
    virtual bool Load(const uint8_t* body, size_t size, uint32_t numPrimitives);
    // One more than the largest primitive index of any leaf (0 for an empty tree).
    virtual uint32_t GetPrimitiveBound() const;
};

class CollisionTreeStd : public CollisionTree
{
public:
    struct Node
    {
        uintptr_t m_Data = 0;
        Vector3 m_Center;
        Vector3 m_Extents;

        bool IsLeaf() const { return IsLeafWord(m_Data); }
        uint32_t GetPrimitive() const { return LeafPrimitive(m_Data); }
        const Node* GetPos() const { return reinterpret_cast<const Node*>(m_Data); }
        const Node* GetNeg() const { return GetPos() + 1; }
    };

    CollisionTreeStd() = default;
    ~CollisionTreeStd() override;
    CollisionTreeStd(const CollisionTreeStd&) = delete;
    CollisionTreeStd& operator=(const CollisionTreeStd&) = delete;

    bool Create(const AABBTree* tree) override;
    bool Walk(CollisionTreeWalkCallback callback, void* userData) const override;
    uint32_t GetMemorySize() const override;
    bool Load(const uint8_t* body, size_t size, uint32_t numPrimitives) override;
    uint32_t GetPrimitiveBound() const override;

    const Node* GetNodes() const { return m_arNodes; }
    uint32_t GetNumNodes() const { return m_dwNumNodes; }

    uint32_t m_dwNumNodes = 0;
    Node* m_arNodes = nullptr;

private:
    void BuildNode(uint32_t boxId, const void* sourceNode, uint32_t& curId);
    void Free();
};

class CollisionTreeNoLeaf : public CollisionTree
{
public:
    struct Node
    {
        Vector3 m_Center;
        Vector3 m_Extents;
        uintptr_t m_PosData = 0;
        uintptr_t m_NegData = 0;

        bool HasPosLeaf() const { return IsLeafWord(m_PosData); }
        bool HasNegLeaf() const { return IsLeafWord(m_NegData); }
        const Node* GetPos() const { return reinterpret_cast<const Node*>(m_PosData); }
        const Node* GetNeg() const { return reinterpret_cast<const Node*>(m_NegData); }
    };

    CollisionTreeNoLeaf() = default;
    ~CollisionTreeNoLeaf() override;
    CollisionTreeNoLeaf(const CollisionTreeNoLeaf&) = delete;
    CollisionTreeNoLeaf& operator=(const CollisionTreeNoLeaf&) = delete;

    bool Create(const AABBTree* tree) override;
    bool Walk(CollisionTreeWalkCallback callback, void* userData) const override;
    uint32_t GetMemorySize() const override;
    bool Load(const uint8_t* body, size_t size, uint32_t numPrimitives) override;
    uint32_t GetPrimitiveBound() const override;

    const Node* GetNodes() const { return m_nlNodes; }
    uint32_t GetNumNodes() const { return m_dwNumNodes; }

    uint32_t m_dwNumNodes = 0;
    Node* m_nlNodes = nullptr;

private:
    void BuildNode(uint32_t boxId, const void* sourceNode, uint32_t& curId);
    void Free();
};

} // namespace Vesk
