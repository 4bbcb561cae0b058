// Build-time box trees: a tree of axis-aligned boxes grown over a list of primitives by
// recursive splitting, then flattened into a linear collision tree (CollisionTree.h). The
// builders tell the tree what a primitive is (a mesh triangle or a precomputed box) and how a
// node is cut. Primitive indices and counts are 16-bit: a tree holds at most 65534 primitives.
#pragma once

#include <cstdint>

namespace Vesk
{

class AABBTreeNode;

// Split rules: the first five are alternatives (precedence 0x1, 0x2, 0x8, 0x4, 0x10);
// SPLITRULE_VERTEX_MEAN combines with any of them on triangle trees.
enum : uint32_t
{
    SPLITRULE_LONGEST_AXIS = 0x1,
    SPLITRULE_VARIANCE = 0x2,
    SPLITRULE_SORTED_AXES = 0x4,
    SPLITRULE_BALANCED = 0x8,
    SPLITRULE_HALVES = 0x10,
    SPLITRULE_VERTEX_MEAN = 0x20,
};

inline constexpr uint32_t AABBTREE_MAX_PRIMITIVES = 65534;

// A box of six floats: minimum x, y, z, then maximum x, y, z.
struct AABBBox
{
    float Min[3];
    float Max[3];
};

class TreeBuilder
{
public:
    virtual ~TreeBuilder() = default;

    virtual bool ComputeBounds(const uint16_t* primitives, uint32_t count, AABBBox& box) const = 0;
    virtual float GetSplitValue(const uint16_t* primitives, uint32_t count, const AABBBox& box,
                                uint32_t axis) const;
    virtual float GetPrimitiveCenter(uint32_t index, uint32_t axis) const = 0;
    bool CanSubdivide(const uint16_t*, uint32_t count, const AABBBox&) const { return count > m_Limit; }

    uint32_t GetCount() const { return m_Count; }
    uint32_t GetNumPrimitives() const { return m_NumPrimitives; }

    uint32_t m_Count = 0;
    uint32_t m_NumInvalidSplits = 0;
    uint32_t m_Limit = 1;
    uint32_t m_Rules = 0x7FFFFFFF;
    uint32_t m_NumPrimitives = 0;
    AABBTreeNode* m_NodeBase = nullptr;
};

class TreeOfBoxesBuilder : public TreeBuilder
{
public:
    bool ComputeBounds(const uint16_t* primitives, uint32_t count, AABBBox& box) const override;
    float GetPrimitiveCenter(uint32_t index, uint32_t axis) const override;

    const AABBBox* m_BoxArray = nullptr; // m_NumPrimitives boxes, not owned
};

class TreeOfTrianglesBuilder : public TreeBuilder
{
public:
    void SetTriangles(const void* verts, int32_t stride, const uint16_t* faces, uint32_t count);

    bool ComputeBounds(const uint16_t* primitives, uint32_t count, AABBBox& box) const override;
    float GetSplitValue(const uint16_t* primitives, uint32_t count, const AABBBox& box,
                        uint32_t axis) const override;
    float GetPrimitiveCenter(uint32_t index, uint32_t axis) const override;

    const uint8_t* m_Verts = nullptr; // a vertex begins with three floats
    int32_t m_VertexStride = 12;
    const uint16_t* m_Indicies = nullptr; // three vertex indices per triangle
    uint32_t m_NumTriangles = 0;

private:
    float Coord(uint32_t vertex, uint32_t axis) const;
};

class AABBTreeNode
{
public:
    AABBTreeNode() = default;
    virtual ~AABBTreeNode();
    AABBTreeNode(const AABBTreeNode&) = delete;
    AABBTreeNode& operator=(const AABBTreeNode&) = delete;

    bool Subdivide(TreeBuilder* builder);
    uint32_t Split(uint32_t axis, TreeBuilder* builder);
    void BuildHierarchy(TreeBuilder* builder);

    const AABBTreeNode* GetPos() const { return m_Children; }
    const AABBTreeNode* GetNeg() const { return m_Children ? m_Children + 1 : nullptr; }
    bool IsLeaf() const { return m_Children == nullptr; }
    uint16_t GetNumPrimitives() const { return m_NumPrimitives; }
    const uint16_t* GetPrimitives() const { return m_Primitives; }

    AABBBox m_Box{};
    AABBTreeNode* m_Children = nullptr; // positive child, negative child right after it
    uint16_t* m_Primitives = nullptr;
    uint16_t m_NumPrimitives = 0;
    uint16_t m_Flags = 0; // bit 0: the child pair lies in the tree's pool
};

using AABBTreeWalkCallback = bool (*)(const AABBTreeNode* node, uint32_t depth, void* userData);

// The tree object is itself the root node.
class AABBTree : public AABBTreeNode
{
public:
    AABBTree() = default;
    ~AABBTree() override;

    bool Create(TreeBuilder* builder);
    void Release();
    uint32_t Walk(AABBTreeWalkCallback callback, void* userData) const;
    void SetIndices(uint16_t* indices) { m_Indices = indices; }

    const uint16_t* GetIndices() const { return m_Indices; }
    uint32_t GetNumNodes() const { return m_NumNodes; }

    AABBTreeNode* m_Pool = nullptr;
    uint32_t m_NumNodes = 0;
    uint16_t* m_Indices = nullptr;
    uint16_t* m_SuppliedIndices = nullptr;
    AABBTreeNode* m_SuppliedPool = nullptr;
};

} // namespace Vesk
