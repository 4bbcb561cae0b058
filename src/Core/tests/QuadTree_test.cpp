#include "Core/QuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Two object kinds: points tested by their position, boxes by their area.
struct Point
{
    int id;
    float x, z;
};

struct Area
{
    int id;
    float minX, minZ, maxX, maxZ;
};

struct Payload
{
    std::vector<const Point*> points;
    std::vector<const Area*> areas;
    int counted = 0;

    void Add(const Point* p) { points.push_back(p); }
    void Add(const Area* a) { areas.push_back(a); }
    void Count(const Point*) { ++counted; }

    template <class T> static bool Unlink(std::vector<const T*>& list, const T* object)
    {
        auto it = std::find(list.begin(), list.end(), object);
        if (it == list.end())
            return false;
        list.erase(it);
        return true;
    }
    bool Remove(const Point* p) { return Unlink(points, p); }
    bool Remove(const Area* a) { return Unlink(areas, a); }
};

struct Tests
{
    static bool Test(const Point* p, const QuadTreeRect& r) { return r.ContainsPoint(p->x, p->z); }
    static bool Test(const Area* a, const QuadTreeRect& r)
    {
        return r.OverlapsArea(a->minX, a->minZ, a->maxX, a->maxZ);
    }
};

using Tree = BaseQuadTree<Payload, Tests, 1>;

// Accepts every point of a node it is given; the node rejection is the tree's.
struct AllPoints
{
    int32_t Collect(Payload& payload, int* out, int32_t room)
    {
        int32_t n = 0;
        for (const Point* p : payload.points)
        {
            if (n == room)
                break;
            out[n++] = p->id;
        }
        return n;
    }
};

Box3 Square(float lo, float hi)
{
    return Box3{{lo, 0.0f, lo}, {hi, 0.0f, hi}};
}

int IndexOf(const Tree& tree, const Tree::Node* node)
{
    for (int32_t i = 0; i < tree.GetNumNodes(); ++i)
        if (tree.GetNode(i) == node)
            return i;
    return -1;
}

TEST(QuadTree, NodeCountFollowsTheCellSize)
{
    struct Case
    {
        Box3 box;
        float cellSize;
        int32_t nodes;
        float leafWidth;
    };
    const Case cases[] = {
        {Square(0, 100), 30.0f, 21, 25.0f},
        {Square(0, 100), 25.0f, 85, 12.5f}, // the threshold lies just below 25
        {Square(0, 100), 101.0f, 1, 100.0f},
        {Box3{{0, 0, 0}, {40, 0, 100}}, 30.0f, 21, 10.0f}, // the larger extent decides
        {Box3{{-5000, -1000, -5000}, {5000, 1000, 5000}}, 140.0f, 21845, 78.125f},
    };
    for (const Case& c : cases)
    {
        Tree tree;
        tree.GenerateStructure(c.box, c.cellSize);
        ASSERT_EQ(tree.GetNumNodes(), c.nodes);
        const Tree::Node* last = tree.GetNode(c.nodes - 1);
        EXPECT_TRUE(last->IsLeaf());
        EXPECT_EQ(last->m_Rect.m_MaxX - last->m_Rect.m_MinX, c.leafWidth);
        EXPECT_EQ(last->m_Rect.m_MaxX, c.box.max.x);
        EXPECT_EQ(last->m_Rect.m_MaxZ, c.box.max.z);
    }
}

TEST(QuadTree, ChildrenFollowTheBreadthFirstLayout)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    const Tree::Node* root = tree.GetRoot();
    EXPECT_EQ(root, tree.GetNode(0));
    const QuadTreeRect quadrants[4] = {
        {0, 0, 50, 50}, {50, 0, 100, 50}, {0, 50, 50, 100}, {50, 50, 100, 100}};
    for (int c = 0; c < 4; ++c)
    {
        const QuadTreeRect& r = root->m_Children[c]->m_Rect;
        EXPECT_EQ(r.m_MinX, quadrants[c].m_MinX);
        EXPECT_EQ(r.m_MinZ, quadrants[c].m_MinZ);
        EXPECT_EQ(r.m_MaxX, quadrants[c].m_MaxX);
        EXPECT_EQ(r.m_MaxZ, quadrants[c].m_MaxZ);
    }
    for (int32_t i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(tree.GetNode(i)->m_Children[c], tree.GetNode(4 * i + 1 + c));
    // The build leaves the work links running through every node in array order.
    int32_t linked = 0;
    for (const Tree::Node* n = root; n != nullptr; n = n->m_Next)
        ++linked;
    EXPECT_EQ(linked, 21);
    EXPECT_TRUE(tree.GetNode(5)->IsLeaf());
}

TEST(QuadTree, ObjectsDescendToTheDeepestNodeHoldingThemWhole)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    struct Case
    {
        Point point;
        int node;
    };
    const Case cases[] = {
        {{1, 100, 100}, 20}, // on the root's outer border: inside, in the last leaf
        {{2, 50, 10}, 0},    // on the split line between children 0 and 1
        {{3, 25, 10}, 1},    // on the split line inside child 0
        {{4, 10, 10}, 5},    // well inside the first leaf
        {{5, 0, 0}, 5},
    };
    for (const Case& c : cases)
    {
        Tree::Node* node = tree.Insert(&c.point);
        EXPECT_EQ(IndexOf(tree, node), c.node) << c.point.id;
        ASSERT_NE(node, Tree::InvalidNode());
        EXPECT_EQ(node->m_Payload.points.back(), &c.point);
    }

    const Area spansCentre{10, 40, 40, 60, 60};
    const Area small{11, 60, 60, 70, 70};
    EXPECT_EQ(IndexOf(tree, tree.Insert(&spansCentre)), 0);
    EXPECT_EQ(IndexOf(tree, tree.Insert(&small)), 4 * 4 + 1); // child 0 of root child 3

    const Point outside{20, -0.5f, 10};
    EXPECT_EQ(tree.Insert(&outside), Tree::InvalidNode());
    EXPECT_EQ(tree.InsertCount(&outside), Tree::InvalidNode());
    size_t stored = 0;
    for (int32_t i = 0; i < tree.GetNumNodes(); ++i)
        stored += tree.GetNode(i)->m_Payload.points.size();
    EXPECT_EQ(stored, 5u);
}

TEST(QuadTree, CountingDescentOnlyCounts)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    const Point a{1, 10, 10}, b{2, 11, 11};
    Tree::Node* node = tree.InsertCount(&a);
    EXPECT_EQ(tree.InsertCount(&b), node);
    EXPECT_EQ(node->m_Payload.counted, 2);
    EXPECT_TRUE(node->m_Payload.points.empty());
}

TEST(QuadTree, RegenerationDiscardsStoredObjects)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    const Point a{1, 10, 10};
    tree.Insert(&a);
    tree.GenerateStructure(Square(0, 100), 25.0f);
    EXPECT_EQ(tree.GetNumNodes(), 85);
    int out[4];
    AllPoints all;
    EXPECT_EQ(tree.Walk(Square(0, 100), all, out, 4), 0);
}

TEST(QuadTree, BoxWalkIsBreadthFirstAndStopsAtTheMaximum)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    const Point points[] = {{1, 90, 90}, {2, 10, 10}, {3, 50, 50}, {4, 60, 10}, {5, 50, 20}, {6, 20, 80}};
    for (const Point& p : points)
        tree.Insert(&p);

    AllPoints all;
    int out[8] = {};
    // Root (3, 5) first, then the leaves in array order: 2 in node 5, 4 in node 9, 6 in node 15,
    // 1 in node 20.
    ASSERT_EQ(tree.Walk(Square(0, 100), all, out, 8), 6);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{3, 5, 2, 4, 6, 1}));

    int few[3] = {};
    EXPECT_EQ(tree.Walk(Square(0, 100), all, few, 3), 3);
    EXPECT_EQ(std::vector<int>(few, few + 3), (std::vector<int>{3, 5, 2}));

    // A small box in the first quadrant skips every subtree it does not touch; the root's own
    // objects are collected because the root is not rejected.
    int part[8] = {};
    ASSERT_EQ(tree.Walk(Box3{{5, 0, 5}, {15, 0, 15}}, all, part, 8), 3);
    EXPECT_EQ(std::vector<int>(part, part + 3), (std::vector<int>{3, 5, 2}));

    EXPECT_EQ(tree.Walk(Box3{{200, 0, 200}, {300, 0, 300}}, all, part, 8), 0);
    EXPECT_EQ(tree.Walk(Square(0, 100), all, part, 0), 0);
}

TEST(QuadTree, SegmentWalkRejectsNodesAwayFromTheSegment)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    const Point points[] = {{1, 10, 10}, {2, 10, 90}, {3, 90, 10}, {4, 90, 90}, {5, 60, 40}};
    for (const Point& p : points)
        tree.Insert(&p);
    AllPoints all;
    int out[8] = {};

    // Straight up the left edge: only the leaves with x in [0, 25] are visited.
    int n = tree.Walk(Vector3{10, 0, 5}, Vector3{0, 0, 90}, all, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{1, 2}));

    // The diagonal from corner to corner passes the leaves on it and, since the tests are
    // inclusive, those that touch it at a corner: the leaf of point 5 meets it at (50, 50).
    n = tree.Walk(Vector3{1, 0, 1}, Vector3{98, 0, 98}, all, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{1, 5, 4}));

    // A short piece of it stays inside the first quadrant's lower-left leaves.
    n = tree.Walk(Vector3{1, 0, 1}, Vector3{20, 0, 20}, all, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{1}));

    // The other diagonal, from (99, 1) to (1, 99).
    n = tree.Walk(Vector3{99, 0, 1}, Vector3{-98, 0, 98}, all, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{3, 5, 2}));
    // Parallel to it, from (30, 90) to (90, 30): of the points' leaves only that of point 5 is
    // crossed; the leaves of points 2 and 3 lie just beyond the segment's ends.
    n = tree.Walk(Vector3{30, 0, 90}, Vector3{60, 0, -60}, all, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{5}));
}

TEST(QuadTree, RemovalWithAndWithoutHint)
{
    Tree tree;
    tree.GenerateStructure(Square(0, 100), 30.0f);
    Area moving{1, 5, 5, 10, 10};
    Tree::Node* stored = tree.Insert(&moving);
    EXPECT_EQ(IndexOf(tree, stored), 5);

    // A hint that names another node changes nothing.
    tree.Remove(&moving, tree.GetNode(6));
    EXPECT_EQ(stored->m_Payload.areas.size(), 1u);

    // The box moved to the far corner since it was stored; the unhinted search still finds it.
    moving = Area{1, 80, 80, 90, 90};
    tree.Remove(&moving, Tree::InvalidNode());
    EXPECT_TRUE(stored->m_Payload.areas.empty());

    const Area fixed{2, 30, 30, 31, 31};
    Tree::Node* node = tree.Insert(&fixed);
    tree.Remove(&fixed, node);
    EXPECT_TRUE(node->m_Payload.areas.empty());
    // Removing what is not stored anywhere visits every node and changes nothing.
    tree.Remove(&fixed, Tree::InvalidNode());
}

TEST(QuadTree, WalksOfSeveralThreadsDoNotInterleave)
{
    // Every walk rewrites the nodes' work links, so the tree's lock must keep walks apart.
    Tree tree;
    tree.GenerateStructure(Square(0, 1000), 10.0f);
    std::vector<Point> points;
    for (int i = 0; i < 400; ++i)
        points.push_back({i, float(i % 20) * 50.0f + 5.0f, float(i / 20) * 50.0f + 5.0f});
    for (const Point& p : points)
        ASSERT_NE(tree.Insert(&p), Tree::InvalidNode());
    auto walker = [&tree](float lo, float hi, int expected)
    {
        AllPoints all;
        int out[512];
        for (int round = 0; round < 100; ++round)
            EXPECT_EQ(tree.Walk(Box3{{lo, 0, lo}, {hi, 0, hi}}, all, out, 512), expected);
    };
    std::thread a(walker, 0.0f, 1000.0f, 400), b(walker, 0.0f, 499.0f, 100), c(walker, 501.0f, 1000.0f, 100);
    a.join();
    b.join();
    c.join();
}

TEST(QuadTree, MisuseIsReported)
{
    Tree tree;
    const Point p{1, 1, 1};
    EXPECT_FATAL(tree.Insert(&p), "m_Root != NULL");
    EXPECT_FATAL(tree.Remove(&p, Tree::InvalidNode()), "m_Root != NULL");
    EXPECT_FATAL(tree.GenerateStructure(Square(0, 100), 0.0f), "cellSize > V3D_EPSILON");
    EXPECT_EQ(tree.GetNumNodes(), 0);
}

} // namespace
} // namespace Vesk
