// The split rules of the build-time box tree at their ties and boundaries: which primitives the
// root sends to its positive side, for hand-placed boxes. A halved root would keep the list order,
// so a positive side other than the first primitives shows a geometric split.
#include "Collision/AABBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Vesk
{
namespace
{

struct P3
{
    float x, y, z;
};

AABBBox Point(P3 p)
{
    return {{p.x, p.y, p.z}, {p.x, p.y, p.z}};
}

struct RootSplit
{
    bool split = false;
    std::vector<uint16_t> positive; // sorted
    uint32_t negative = 0;
    uint32_t invalid = 0;
};

RootSplit BuildRoot(const std::vector<AABBBox>& boxes, uint32_t rules, uint32_t limit = 1)
{
    TreeOfBoxesBuilder b;
    b.m_BoxArray = boxes.data();
    b.m_NumPrimitives = uint32_t(boxes.size());
    b.m_Rules = rules;
    b.m_Limit = limit;
    AABBTree tree;
    RootSplit r;
    EXPECT_TRUE(tree.Create(&b));
    r.invalid = b.m_NumInvalidSplits;
    if (tree.IsLeaf())
        return r;
    r.split = true;
    const AABBTreeNode* pos = tree.GetPos();
    r.positive.assign(pos->GetPrimitives(), pos->GetPrimitives() + pos->GetNumPrimitives());
    std::sort(r.positive.begin(), r.positive.end());
    r.negative = tree.GetNeg()->GetNumPrimitives();
    return r;
}

std::vector<AABBBox> Points(std::initializer_list<P3> ps)
{
    std::vector<AABBBox> out;
    for (P3 p : ps)
        out.push_back(Point(p));
    return out;
}

} // namespace

TEST(AABBTreeSplitRules, RootPartitionAtTiesAndBoundaries)
{
    struct Case
    {
        const char* what;
        uint32_t rules;
        std::vector<AABBBox> boxes;
        std::vector<uint16_t> positive;
    };
    // The corners of a square in the x-y plane: x and y are equal by extent and by variance.
    const std::vector<AABBBox> square = Points({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}});
    const Case cases[] = {
        {"longest axis, x and y equal: x", SPLITRULE_LONGEST_AXIS, square, {1, 3}},
        {"longest axis, y and z equal: y",
         SPLITRULE_LONGEST_AXIS,
         Points({{0, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 2, 2}}),
         {1, 3}},
        {"longest axis, x and z equal: x",
         SPLITRULE_LONGEST_AXIS,
         Points({{0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {2, 0, 2}}),
         {1, 3}},
        {"longest axis: z", SPLITRULE_LONGEST_AXIS, Points({{0, 0, 0}, {2, 0, 3}, {0, 2, 0}}), {1}},
        // the extents count, not where the box lies
        {"longest axis away from the origin",
         SPLITRULE_LONGEST_AXIS,
         Points({{0, 10, 0}, {2, 10, 0}, {0, 11, 0}, {2, 11, 0}}),
         {1, 3}},
        {"sorted axes away from the origin",
         SPLITRULE_SORTED_AXES,
         Points({{0, 10, 0}, {2, 10, 0}, {0, 11, 0}, {2, 11, 0}}),
         {1, 3}},
        {"a centre on the split value goes negative",
         SPLITRULE_LONGEST_AXIS,
         Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}),
         {2}},
        {"variance, x and y equal: x", SPLITRULE_VARIANCE, square, {1, 3}},
        // x is the longer extent, y has the larger variance of the centres
        {"variance over extent",
         SPLITRULE_VARIANCE,
         Points({{0, 0, 0}, {11, 0, 0}, {0, 10, 0}, {0, 10, 0}}),
         {2, 3}},
        // two primitives apart on y only: the variance divides by count - 1
        {"variance of two", SPLITRULE_VARIANCE, Points({{0, 0, 0}, {0, 4, 0}}), {1}},
        // per axis: x cuts 1:3, y 2:2, z 3:1
        {"balanced: y",
         SPLITRULE_BALANCED,
         Points({{0, 0, 0}, {0, 0, 10}, {0, 10, 10}, {10, 10, 10}}),
         {2, 3}},
        {"balanced: z", SPLITRULE_BALANCED, Points({{0, 0, 0}, {0, 0, 0}, {0, 0, 10}, {10, 10, 10}}), {2, 3}},
        {"balanced, x and y equal: x", SPLITRULE_BALANCED, square, {1, 3}},
        {"balanced, x and z equal: x",
         SPLITRULE_BALANCED,
         Points({{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {10, 10, 10}}),
         {1, 3}},
        {"sorted axes, x and y equal: x", SPLITRULE_SORTED_AXES, square, {1, 3}},
        {"sorted axes, longest first",
         SPLITRULE_SORTED_AXES,
         Points({{0, 0, 0}, {6, 0, 0}, {0, 10, 0}, {6, 10, 0}}),
         {2, 3}},
        {"sorted axes, z longest",
         SPLITRULE_SORTED_AXES,
         Points({{0, 0, 0}, {6, 0, 0}, {0, 0, 10}, {6, 7, 10}}),
         {2, 3}},
        // the longest axis cannot split (every centre on x = 5); the next one can
        {"sorted axes, the next valid axis",
         SPLITRULE_SORTED_AXES,
         {{{0, 0, 0}, {10, 0, 0}}, {{5, 4, 0}, {5, 4, 0}}, {{5, 4, 0}, {5, 4, 0}}},
         {1, 2}},
    };
    for (const Case& c : cases)
    {
        const RootSplit r = BuildRoot(c.boxes, c.rules);
        ASSERT_TRUE(r.split) << c.what;
        EXPECT_EQ(r.positive, c.positive) << c.what;
        EXPECT_EQ(r.positive.size() + r.negative, c.boxes.size()) << c.what;
    }
}

TEST(AABBTreeSplitRules, HalvesNeedNoGeometryAndInvalidSplitsHonourTheLeafSize)
{
    // Three coincident boxes: no geometric rule can split them.
    const std::vector<AABBBox> same = Points({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    const RootSplit halves = BuildRoot(same, SPLITRULE_HALVES, 2);
    ASSERT_TRUE(halves.split);
    EXPECT_EQ(halves.positive, (std::vector<uint16_t>{0}));
    EXPECT_EQ(halves.negative, 2u);
    for (uint32_t rule :
         {SPLITRULE_LONGEST_AXIS, SPLITRULE_VARIANCE, SPLITRULE_BALANCED, SPLITRULE_SORTED_AXES})
    {
        EXPECT_FALSE(BuildRoot(same, rule, 2).split) << rule; // a leaf above its size
        const RootSplit forced = BuildRoot(same, rule, 1);
        ASSERT_TRUE(forced.split) << rule;
        EXPECT_EQ(forced.positive, (std::vector<uint16_t>{0})) << rule; // halved in list order
        EXPECT_EQ(forced.invalid, 2u) << rule;                          // the root and its {1, 2}
    }
}

// A split that puts every primitive on the positive side is no split either: the centres of two
// triangles that share their far end both lie beyond the middle of the box.
TEST(AABBTreeSplitRules, AllCentresBeyondTheSplitValueIsInvalid)
{
    const float v[18] = {0, 0, 0, 10, 0, 0, 10, 1, 0, 0, 0, 1, 10, 0, 1, 10, 1, 1};
    const uint16_t f[6] = {0, 1, 2, 3, 4, 5};
    TreeOfTrianglesBuilder b;
    b.SetTriangles(v, 12, f, 2);
    b.m_NumPrimitives = 2;
    b.m_Rules = SPLITRULE_LONGEST_AXIS;
    AABBTree tree;
    ASSERT_TRUE(tree.Create(&b));
    EXPECT_EQ(b.m_NumInvalidSplits, 1u);
    EXPECT_EQ(tree.GetNumNodes(), 3u);
    ASSERT_FALSE(tree.IsLeaf());
    EXPECT_EQ(tree.GetPos()->GetNumPrimitives(), 1u);
    EXPECT_EQ(tree.GetNeg()->GetNumPrimitives(), 1u);
}

// With the vertex-mean rule a node is cut at the mean of its triangles' vertices, not at the
// middle of its box: along x the triangles lie at 0, 0, 4 and 10, the mean is 3.5 and the middle 5.
TEST(AABBTreeSplitRules, VertexMeanSplitsAtTheMeanOfTheVertices)
{
    std::vector<float> v;
    std::vector<uint16_t> f;
    for (float x : {0.0f, 0.0f, 4.0f, 10.0f})
    {
        for (const P3& p : {P3{x, 0, 0}, P3{x, 1, 0}, P3{x, 0, 1}})
        {
            f.push_back(uint16_t(v.size() / 3));
            v.insert(v.end(), {p.x, p.y, p.z});
        }
    }
    for (bool mean : {false, true})
    {
        TreeOfTrianglesBuilder b;
        b.SetTriangles(v.data(), 12, f.data(), 4);
        b.m_NumPrimitives = 4;
        b.m_Rules = SPLITRULE_LONGEST_AXIS | (mean ? SPLITRULE_VERTEX_MEAN : 0u);
        const uint16_t all[4] = {0, 1, 2, 3};
        AABBBox box;
        ASSERT_TRUE(b.ComputeBounds(all, 4, box));
        EXPECT_FLOAT_EQ(b.GetSplitValue(all, 4, box, 0), mean ? 3.5f : 5.0f);
        AABBTree tree;
        ASSERT_TRUE(tree.Create(&b));
        ASSERT_FALSE(tree.IsLeaf());
        std::vector<uint16_t> pos(tree.GetPos()->GetPrimitives(),
                                  tree.GetPos()->GetPrimitives() + tree.GetPos()->GetNumPrimitives());
        std::sort(pos.begin(), pos.end());
        EXPECT_EQ(pos, mean ? (std::vector<uint16_t>{2, 3}) : (std::vector<uint16_t>{3})) << mean;
    }
}

TEST(AABBTreeSplitRules, TheLargestTreeIsBuilt)
{
    std::vector<AABBBox> boxes(AABBTREE_MAX_PRIMITIVES, AABBBox{{0, 0, 0}, {1, 1, 1}});
    TreeOfBoxesBuilder b;
    b.m_BoxArray = boxes.data();
    b.m_NumPrimitives = AABBTREE_MAX_PRIMITIVES;
    b.m_Limit = AABBTREE_MAX_PRIMITIVES; // one leaf: only the count matters here
    AABBTree tree;
    ASSERT_TRUE(tree.Create(&b));
    EXPECT_EQ(tree.GetNumPrimitives(), AABBTREE_MAX_PRIMITIVES);
    EXPECT_EQ(tree.GetNumNodes(), 1u);
}

TEST(AABBTreeSplitRules, TriangleCentresAreTheMeanOfTheThreeVertices)
{
    const float v[9] = {1, 30, 0, 2, 0, -3, 6, 0, 9};
    const uint16_t f[3] = {0, 1, 2};
    TreeOfTrianglesBuilder b;
    b.SetTriangles(v, 12, f, 1);
    b.m_NumPrimitives = 1;
    EXPECT_FLOAT_EQ(b.GetPrimitiveCenter(0, 0), 3.0f);
    EXPECT_FLOAT_EQ(b.GetPrimitiveCenter(0, 1), 10.0f);
    EXPECT_FLOAT_EQ(b.GetPrimitiveCenter(0, 2), 2.0f);
}

} // namespace Vesk
