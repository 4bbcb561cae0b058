// The quad tree: its size, refused grids, items over several cells reported once, continued
// queries, mark wrapping, removal order, point queries on faces, filters, moving items, the arena
// running out (nothing left behind), the view walk and the reader/writer protocol under load.
#include "Visibility/QuadTree.h"

#include "Visibility/Camera.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace Vesk
{
namespace
{

struct Item
{
    Box3 box;
    QTreeData data;
    explicit Item(const Box3& b, uint32_t category = 1) : box(b)
    {
        data.m_WorldAABB = &box;
        data.m_Category = category;
        data.m_Owner = this;
    }
};

Box3 Cube(float x, float z, float half)
{
    return Box3{{x - half, -half, z - half}, {x + half, half, z + half}};
}

class QuadTreeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Tree.CreateTree(1024, 1024, -100, 100, 8)); }
    QuadTree m_Tree; // cells of 128 x 128, from -512 to 512
};

TEST(QuadTreeBuild, SizeNodesAndRefusedGrids)
{
    test::LogLines log;
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(1024, 1024, -100, 100, 8));
    EXPECT_EQ(tree.GetNumNodes(), 21);
    EXPECT_TRUE(log.Contains("QuadTreeSize: 5320"));
    const QuadTree::Node* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Box.min, Vector3(-512, -100, -512));
    EXPECT_EQ(root->Box.max, Vector3(512, 100, 512));
    EXPECT_EQ(tree.GetCell(7, 0).X0, 384.0f);
    EXPECT_EQ(tree.GetCell(0, 7).Z1, 512.0f);

    QuadTree two;
    ASSERT_TRUE(two.CreateTree(10, 10, 0, 1, 2));
    EXPECT_EQ(two.GetNumNodes(), 1) << "a grid of 2 has only the root";

    QuadTree bad;
    EXPECT_FALSE(bad.CreateTree(1024, 1024, -100, 100, 6));
    EXPECT_TRUE(log.Contains("QuadTree::CreateTree() -> Grid must be power of 2"));
    EXPECT_EQ(bad.GetRoot(), nullptr);
}

// Every node's four children split it at its middle, as the walk's four-at-once test takes them,
// down to the cells, and every cell of the grid is reached once.
TEST(QuadTreeBuild, ChildrenSplitTheirNodeAndReachEveryCellOnce)
{
    for (const int32_t grid : {2, 4, 32})
    {
        QuadTree tree;
        ASSERT_TRUE(tree.CreateTree(640, 320, -10, 10, grid));
        std::set<const QuadTree::Cell*> reached;
        std::vector<const QuadTree::Node*> open{tree.GetRoot()};
        while (!open.empty())
        {
            const QuadTree::Node& node = *open.back();
            open.pop_back();
            const float x[3] = {node.Box.min.x, node.MidX, node.Box.max.x};
            const float z[3] = {node.Box.min.z, node.MidZ, node.Box.max.z};
            for (int32_t k = 0; k < 4; ++k)
            {
                const float x0 = x[k & 1], x1 = x[(k & 1) + 1], z0 = z[k >> 1], z1 = z[(k >> 1) + 1];
                if (node.Lowest)
                {
                    const auto* cell = static_cast<const QuadTree::Cell*>(node.Children[k]);
                    EXPECT_TRUE(cell->X0 == x0 && cell->X1 == x1 && cell->Z0 == z0 && cell->Z1 == z1);
                    EXPECT_TRUE(reached.insert(cell).second);
                    continue;
                }
                const auto* child = static_cast<const QuadTree::Node*>(node.Children[k]);
                EXPECT_EQ(child->Parent, &node);
                EXPECT_TRUE(child->Box.min.x == x0 && child->Box.max.x == x1 && child->Box.min.z == z0 &&
                            child->Box.max.z == z1);
                open.push_back(child);
            }
        }
        ASSERT_EQ(reached.size(), size_t(grid * grid)) << "grid " << grid;
        for (int32_t r = 0; r < grid; ++r)
            for (int32_t c = 0; c < grid; ++c)
            {
                const QuadTree::Cell& cell = tree.GetCell(c, r);
                EXPECT_EQ(reached.count(&cell), 1u);
                EXPECT_FLOAT_EQ(cell.X0, -320.0f + float(c) * 640.0f / float(grid));
                EXPECT_FLOAT_EQ(cell.Z0, -160.0f + float(r) * 320.0f / float(grid));
            }
    }
}

TEST_F(QuadTreeTest, AnItemOverFourCellsIsReportedOnce)
{
    Item a(Cube(0, 0, 10)); // across the lines x = 0 and z = 0
    ASSERT_TRUE(m_Tree.AddData(&a.data, 0, true));
    EXPECT_EQ(a.data.m_MinCol, 3);
    EXPECT_EQ(a.data.m_MaxCol, 4);
    QTreeData* out[8];
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(0, 0, 100), out, 8, 0, 0), 1);
    EXPECT_EQ(out[0], &a.data);
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(0, 0, 100), out, 8, 1, 0), 0) << "another channel";
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(300, 300, 5), out, 8, 0, 0), 0);
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(0, 0, 100), out, 0, 0, 0), 0);
}

TEST_F(QuadTreeTest, AFullQueryIsContinuedByGetMore)
{
    Item items[3] = {Item(Cube(-10, -10, 5)), Item(Cube(-12, -12, 5)), Item(Cube(-14, -14, 5))};
    for (Item& i : items)
        ASSERT_TRUE(m_Tree.AddData(&i.data, 2, false));
    QTreeData* out[3];
    ASSERT_EQ(m_Tree.GetDataInBox(Cube(-10, -10, 50), out, 2, 2, 1), 2);
    QTreeData* more[3];
    ASSERT_EQ(m_Tree.GetMoreDataInBox(Cube(-10, -10, 50), more, 3, 2, 1), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(more[0], out[i]);
    // A new query of the column sees all three again.
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(-10, -10, 50), out, 3, 2, 1), 3);
}

TEST_F(QuadTreeTest, TheMarkWrapsBeforeAllOnes)
{
    Item a(Cube(10, 10, 5));
    ASSERT_TRUE(m_Tree.AddData(&a.data, 0, true));
    QTreeData* out[2];
    m_Tree.SetMark(3, 0xFFFFFFFDu);
    ASSERT_EQ(m_Tree.GetDataInBox(Cube(10, 10, 5), out, 2, 0, 3), 1);
    EXPECT_EQ(a.data.m_Marks[3], 0xFFFFFFFEu);
    // The next new mark would be all ones: the column is cleared and starts again at 1.
    ASSERT_EQ(m_Tree.GetDataInBox(Cube(10, 10, 5), out, 2, 0, 3), 1);
    EXPECT_EQ(m_Tree.GetMark(3), 1u);
    EXPECT_EQ(a.data.m_Marks[3], 1u);
    EXPECT_EQ(m_Tree.GetMoreDataInBox(Cube(10, 10, 5), out, 2, 0, 3), 0);
}

TEST_F(QuadTreeTest, RemovalMovesTheLastItemIntoThePlace)
{
    Item items[3] = {Item(Cube(10, 10, 1)), Item(Cube(11, 11, 1)), Item(Cube(12, 12, 1))};
    for (Item& i : items)
        ASSERT_TRUE(m_Tree.AddData(&i.data, 0, true));
    m_Tree.RemoveData(&items[1].data, true);
    const QuadTree::CellChannel& ch = m_Tree.GetCell(4, 4).Channels[0];
    ASSERT_EQ(ch.NumData, 2);
    EXPECT_EQ(ch.Entries[0].Data, &items[0].data);
    EXPECT_EQ(ch.Entries[1].Data, &items[2].data);
    EXPECT_EQ(items[1].data.m_Tree, nullptr);
}

TEST_F(QuadTreeTest, PointsOnAFaceAreInside)
{
    Item a(Box3{{0, 0, 0}, {10, 10, 10}}, 4);
    ASSERT_TRUE(m_Tree.AddData(&a.data, 1, true));
    QTreeData* out[2];
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(10, 5, 5), out, 2, 1, 0xFFFFFFFFu), 1);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(10, 5, 5), out, 2, 1, 4), 1);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(10, 5, 5), out, 2, 1, 2), 0);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(10.5f, 5, 5), out, 2, 1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(600, 5, 5), out, 2, 1, 0xFFFFFFFFu), 0) << "outside the grid";
    // The grid's far edges belong to no cell.
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(512, 5, 5), out, 2, 1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(5, 5, 512), out, 2, 1, 0xFFFFFFFFu), 0);
    EXPECT_TRUE(m_Tree.IsPointInData(Vector3(0, 0, 0), 1));
    EXPECT_FALSE(m_Tree.IsPointInData(Vector3(0, 0, 0), 0));
}

TEST_F(QuadTreeTest, FilteredQueries)
{
    Item a(Cube(0, 0, 5), 1), b(Cube(1, 1, 5), 2);
    a.data.m_VisBits = 7;
    a.data.m_VisChannel = 3;
    b.data.m_VisBits = 9;
    b.data.m_VisChannel = 4;
    ASSERT_TRUE(m_Tree.AddData(&a.data, 0, true));
    ASSERT_TRUE(m_Tree.AddData(&b.data, 1, true));
    const Box3 q = Cube(0, 0, 50);
    QTreeData* out[4];
    EXPECT_EQ(m_Tree.GetDataInBoxMasked(q, out, 4, 0, 2, 0), 0);
    EXPECT_EQ(m_Tree.GetDataInBoxMasked(q, out, 4, 0, 3, 0), 1);
    EXPECT_EQ(m_Tree.GetDataInBoxByKey(q, out, 4, 0, 7, 0), 1);
    EXPECT_EQ(m_Tree.GetDataInBoxByKey(q, out, 4, 0, 9, 0), 0);
    EXPECT_EQ(m_Tree.GetDataInBoxOfKind(q, out, 4, 1, 4, 0), 1);
    EXPECT_EQ(m_Tree.GetDataInBoxOfKind(q, out, 4, 1, 3, 0), 0);
    ASSERT_EQ(m_Tree.GetDataInBoxTwoChannels(q, out, 4, 1, 0, 3, 0), 2);
    EXPECT_EQ(out[0], &b.data) << "the first channel first";
    EXPECT_TRUE(m_Tree.HasDataInBox(q, 1, 0));
    EXPECT_FALSE(m_Tree.HasDataInBox(Cube(300, 300, 1), 1, 0));
}

TEST_F(QuadTreeTest, BoxesFarOutsideTheGridAreHeldToIt)
{
    // Coordinates beyond the integer range of cells: a box over everything covers every cell, a
    // box wholly beyond the grid covers none.
    Item all(Box3{{-1e30f, -1.0f, -1e30f}, {1e30f, 1.0f, 1e30f}});
    ASSERT_TRUE(m_Tree.AddData(&all.data, 0, true));
    EXPECT_EQ(all.data.m_MinCol, 0);
    EXPECT_EQ(all.data.m_MaxCol, 7);
    EXPECT_EQ(all.data.m_MaxRow, 7);
    Item beyond(Box3{{1e19f, -1.0f, 0.0f}, {1e20f, 1.0f, 1.0f}});
    EXPECT_FALSE(m_Tree.AddData(&beyond.data, 0, true));
    QTreeData* out[4];
    EXPECT_EQ(m_Tree.GetDataInBox(Box3{{-1e20f, -1.0f, -1e20f}, {-1e19f, 1.0f, 1e20f}}, out, 4, 0, 0), 0);
    EXPECT_EQ(m_Tree.GetDataInBox(Box3{{-1e20f, -1.0f, -1e20f}, {1e20f, 1.0f, 1e20f}}, out, 4, 0, 0), 1);
    EXPECT_EQ(m_Tree.GetDataAtPoint({1e20f, 0.0f, 0.0f}, out, 4, 0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(m_Tree.GetDataAtPoint({-1e20f, 0.0f, 0.0f}, out, 4, 0, 0xFFFFFFFFu), 0);
}

TEST_F(QuadTreeTest, MovingItems)
{
    Item a(Cube(10, 10, 5));
    ASSERT_TRUE(m_Tree.AddData(&a.data, 2, true));
    a.box = Cube(300, -300, 5);
    ASSERT_TRUE(m_Tree.UpdateData(&a.data, true));
    EXPECT_EQ(m_Tree.GetCell(4, 4).Channels[2].NumData, 0);
    EXPECT_EQ(m_Tree.GetCell(6, 1).Channels[2].NumData, 1);
    a.box = Cube(3000, 0, 5); // wholly outside: it stays out
    EXPECT_FALSE(m_Tree.UpdateData(&a.data, true));
    EXPECT_EQ(a.data.m_Tree, nullptr);
    EXPECT_EQ(m_Tree.GetCell(6, 1).Channels[2].NumData, 0);
    a.box = Cube(-300, 0, 5); // back in: added with its stored channel
    ASSERT_TRUE(m_Tree.UpdateData(&a.data, true));
    EXPECT_EQ(m_Tree.GetCell(1, 4).Channels[2].NumData, 1);
    // Above the tree's vertical extent: not inserted.
    Item high(Box3{{0, 200, 0}, {1, 300, 1}});
    EXPECT_FALSE(m_Tree.AddData(&high.data, 0, true));
    EXPECT_EQ(high.data.m_Tree, nullptr);
}

TEST_F(QuadTreeTest, AMoveWithinTheSameCellsIsSeenByQueries)
{
    Item a(Cube(10, 10, 5));
    ASSERT_TRUE(m_Tree.AddData(&a.data, 0, true));
    QTreeData* out[2];
    ASSERT_EQ(m_Tree.GetDataInBox(Cube(10, 10, 8), out, 2, 0, 0), 1);
    a.box = Cube(100, 100, 5); // the same cell, away from the query
    ASSERT_TRUE(m_Tree.UpdateData(&a.data, true));
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(10, 10, 8), out, 2, 0, 0), 0);
    EXPECT_EQ(m_Tree.GetDataInBox(Cube(100, 100, 1), out, 2, 0, 0), 1);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(100, 0, 100), out, 2, 0, 0xFFFFFFFFu), 1);
    EXPECT_EQ(m_Tree.GetDataAtPoint(Vector3(10, 0, 10), out, 2, 0, 0xFFFFFFFFu), 0);
}

TEST_F(QuadTreeTest, LongRunsOfItemsStopAndContinueInOrder)
{
    // 150 items over the four cells around the centre, more than a reader hands on at once.
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 150; ++i)
    {
        items.push_back(std::make_unique<Item>(Cube(-20.0f + 0.2f * float(i), 0, 30)));
        items.back()->data.m_VisBits = 1;
        ASSERT_TRUE(m_Tree.AddData(&items.back()->data, 0, true));
    }
    std::vector<QTreeData*> out(150);
    ASSERT_EQ(m_Tree.GetDataInBox(Cube(0, 0, 100), out.data(), 100, 0, 1), 100);
    ASSERT_EQ(m_Tree.GetMoreDataInBox(Cube(0, 0, 100), out.data() + 100, 50, 0, 1), 50);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(out[size_t(i)], &items[size_t(i)]->data) << i;
    EXPECT_EQ(m_Tree.GetMoreDataInBox(Cube(0, 0, 100), out.data(), 150, 0, 1), 0);

    // Items of the query's cells that miss its box are stamped too: the series goes on without them.
    ASSERT_EQ(m_Tree.GetDataInBox(Box3{{-60, -1, -10}, {-45, 1, 10}}, out.data(), 150, 0, 1), 26);
    EXPECT_EQ(m_Tree.GetMoreDataInBox(Cube(0, 0, 100), out.data(), 150, 0, 1), 0);

    Camera cam;
    cam.SetPosition(Vector3(0, 0, -400));
    cam.SetProjection(0.8f, 1.0f, 1.0f, 2000.0f);
    VisibilityData vd;
    vd.SetChannelSize(150);
    m_Tree.BeginMark(2);
    EXPECT_EQ(m_Tree.CollectVisible(&cam, &vd, 1, 0, 1, 2), 150);
    ASSERT_EQ(vd.GetCount(0), 150);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(vd.GetItems(0)[i], &items[size_t(i)]->data) << i;
}

TEST(QuadTreeArena, AnInsertionThatRunsOutLeavesNoCellHoldingTheItem)
{
    test::LogLines log;
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(1024, 1024, -100, 100, 128)); // 16384 cells: more than the arena holds
    Item everywhere(Box3{{-512, 0, -512}, {511, 1, 511}});
    EXPECT_FALSE(tree.AddData(&everywhere.data, 0, true));
    EXPECT_EQ(everywhere.data.m_Tree, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: QuadTree: no room"));
    for (int32_t r = 0; r < tree.GetGridSize(); ++r)
        for (int32_t c = 0; c < tree.GetGridSize(); ++c)
            ASSERT_EQ(tree.GetCell(c, r).Channels[0].NumData, 0) << c << "," << r;
    QTreeData* out[2];
    EXPECT_EQ(tree.GetDataInBox(Box3{{-512, 0, -512}, {511, 1, 511}}, out, 2, 0, 0), 0);
    // The cells that got arrays before the failure still take items.
    Item corner(Box3{{-511, 0, -511}, {-510, 1, -510}});
    EXPECT_TRUE(tree.AddData(&corner.data, 0, true));
    tree.RemoveData(&corner.data, true);
}

TEST(VisibilityDataTest, ChannelSizes)
{
    VisibilityData vd;
    vd.SetChannelSize(2);
    QTreeData a, b, c;
    EXPECT_TRUE(vd.Add(5, &a));
    EXPECT_TRUE(vd.Add(5, &b));
    test::LogLines log;
    EXPECT_FALSE(vd.Add(5, &c)) << "a full channel refuses";
    EXPECT_TRUE(log.Contains("WARNING: VisibilityData: channel 5 is full"));
    vd.SetChannelSize(2);
    EXPECT_EQ(vd.GetCount(5), 2) << "the same size keeps the arrays and counts";
    vd.SetChannelSize(4);
    EXPECT_EQ(vd.GetCount(5), 0);
    EXPECT_EQ(vd.GetMaxChannelSize(), 4);
    // Cleared, the capacity stays but the arrays are gone: filing is refused, not written into
    // freed memory, until the same size makes them again.
    vd.ClearAll();
    EXPECT_EQ(vd.GetMaxChannelSize(), 4);
    EXPECT_FALSE(vd.Add(1, &a));
    EXPECT_TRUE(log.Contains("WARNING: VisibilityData: channel 1 has no array (cleared)"));
    vd.SetChannelSize(4);
    EXPECT_TRUE(vd.Add(1, &a));
    EXPECT_EQ(vd.GetCount(1), 1);

    // Taking an item out moves the channel's last item into its place.
    EXPECT_TRUE(vd.Add(1, &b));
    EXPECT_TRUE(vd.Add(1, &c));
    EXPECT_TRUE(vd.Remove(1, &a));
    ASSERT_EQ(vd.GetCount(1), 2);
    EXPECT_EQ(vd.GetItems(1)[0], &c);
    EXPECT_EQ(vd.GetItems(1)[1], &b);
    EXPECT_FALSE(vd.Remove(1, &a)) << "no longer held";
    EXPECT_TRUE(vd.Remove(1, &b)) << "the last one";
    EXPECT_EQ(vd.GetCount(1), 1);
    EXPECT_FALSE(vd.Remove(MAX_NUM_CHANNELS, &c));
    EXPECT_FALSE(vd.Remove(-1, &c));
}

TEST_F(QuadTreeTest, TheViewWalkFilesVisibleItemsByChannel)
{
    Camera cam;
    cam.SetPosition(Vector3(0, 0, -400));
    cam.SetProjection(0.8f, 1.0f, 1.0f, 2000.0f);
    Item ahead(Cube(0, 0, 5)), behind(Cube(0, -480, 5)), masked(Cube(10, 100, 5)), lit(Cube(-10, 200, 5)),
        far(Cube(0, 500, 5));
    ahead.data.m_VisBits = behind.data.m_VisBits = far.data.m_VisBits = 1;
    masked.data.m_VisBits = 2;
    ahead.data.m_VisChannel = 3;
    far.data.m_VisChannel = 3;
    lit.data.m_VisBits = 1;
    lit.data.m_VisChannel = 7;
    ahead.data.m_Linked = &lit.data; // filed with ahead, not placed itself
    for (Item* i : {&ahead, &behind, &masked, &far})
        ASSERT_TRUE(m_Tree.AddData(&i->data, 1, true));
    VisibilityData vd;
    vd.SetChannelSize(8);
    m_Tree.BeginMark(2);
    EXPECT_EQ(m_Tree.CollectVisible(&cam, &vd, 1, 0, 2, 2), 2);
    ASSERT_EQ(vd.GetCount(3), 2);
    EXPECT_EQ(vd.GetItems(3)[0], &ahead.data);
    EXPECT_EQ(vd.GetItems(3)[1], &far.data);
    ASSERT_EQ(vd.GetCount(7), 1);
    EXPECT_EQ(vd.GetItems(7)[0], &lit.data);
    EXPECT_EQ(vd.GetCount(0), 0) << "behind the camera and the masked item are not filed";
    // Channels outside [first, end) are not walked.
    VisibilityData none;
    none.SetChannelSize(8);
    m_Tree.BeginMark(2);
    EXPECT_EQ(m_Tree.CollectVisible(&cam, &none, 1, 2, 5, 2), 0);
}

TEST_F(QuadTreeTest, CellsWhollyInViewStillTestItemsAboveTheirHeights)
{
    Camera wide;
    wide.SetPosition(Vector3(0, 0, 0));
    wide.SetProjection(2.5f, 1.0f, 1.0f, 2000.0f);
    const Box3 cell{{0, -100, 256}, {128, 100, 384}};
    ASSERT_EQ(wide.ClassifyBox(cell), 1) << "the cell lies wholly in view";
    EXPECT_EQ(wide.ClassifyBox(Box3{{-10, -10, 0.5f}, {10, 10, 150}}), 0) << "across the near plane";
    EXPECT_EQ(wide.ClassifyBox(Box3{{-10, -10, -150}, {10, 10, -50}}), -1);
    Item low(Box3{{10, 0, 300}, {20, 10, 310}}), high(Box3{{30, 0, 300}, {40, 10, 310}});
    low.data.m_VisBits = high.data.m_VisBits = 1;
    ASSERT_TRUE(m_Tree.AddData(&low.data, 0, true));
    ASSERT_TRUE(m_Tree.AddData(&high.data, 0, true));
    high.box = Box3{{30, 4000, 300}, {40, 4010, 310}}; // moved up, in the same cells
    ASSERT_TRUE(m_Tree.UpdateData(&high.data, true));
    ASSERT_EQ(high.data.m_Tree, &m_Tree);
    VisibilityData vd;
    vd.SetChannelSize(4);
    m_Tree.BeginMark(0);
    EXPECT_EQ(m_Tree.CollectVisible(&wide, &vd, 1, 0, 1, 0), 1);
    EXPECT_EQ(vd.GetItems(0)[0], &low.data);
}

// What the walk must file: every item whose bits meet the mask, not stamped before the walk,
// whose box the camera's own test passes, in one of its cells whose rectangle with the tree's
// heights the camera's test passes. Each once, the linked ones with them.
std::vector<const QTreeData*> SeenOneByOne(QuadTree& tree, Camera& cam,
                                           const std::vector<std::unique_ptr<Item>>& items, uint32_t mask,
                                           int32_t column, float minY, float maxY)
{
    std::vector<const QTreeData*> seen;
    for (const auto& i : items)
    {
        const QTreeData& d = i->data;
        if (d.m_Tree == nullptr || (d.m_VisBits & mask) == 0 || d.m_Marks[column] == tree.GetMark(column) ||
            !cam.IsBoxVisible(i->box))
            continue;
        bool cellInView = false;
        for (int32_t r = d.m_MinRow; r <= d.m_MaxRow && !cellInView; ++r)
            for (int32_t c = d.m_MinCol; c <= d.m_MaxCol && !cellInView; ++c)
            {
                const QuadTree::Cell& cell = tree.GetCell(c, r);
                cellInView = cam.IsRectVisible(cell.X0, cell.Z0, cell.X1, cell.Z1, minY, maxY);
            }
        if (cellInView)
            seen.push_back(&d);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST(QuadTreeWalk, FilesWhatTheCameraSeesItemByItem)
{
    // A world whose width is no power of two, so that cell lines and the cells of coordinates
    // round apart; items across cell lines, ending a hair before or on them, reaching above the
    // tree's heights, hanging off the grid's edge; views wholly inside nodes, across every plane,
    // cut by the far plane, from above and orthographic. Between views items move, leave, come
    // back, and rise over the tree's heights in their cells (where whole cells in view must
    // still test them) or come down again.
    constexpr float kWidth = 999.0f, kMinY = -50.0f, kMaxY = 150.0f;
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(kWidth, kWidth, kMinY, kMaxY, 32));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-520.0f, 520.0f), size(0.5f, 40.0f), height(-60.0f, 140.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    auto place = [&](Item& it)
    {
        const float x = pos(rng), z = pos(rng), y = height(rng), s = size(rng);
        it.box = Box3{{x, y, z}, {x + s, y + s, z + s}};
        const int kind = pick(rng);
        const int32_t col = int32_t(std::floor(x * 32.0f / kWidth)) + 16;
        const float line = -kWidth * 0.5f + float(col) * kWidth / 32.0f; // a cell line near x
        if (kind == 0)
            it.box.max.y = 400.0f; // above the heights
        else if (kind == 1)
            it.box.max.x = std::nextafter(line, -1e9f), it.box.min.x = line - s; // just short of a line
        else if (kind == 2)
            it.box.max.x = line, it.box.min.x = line - s; // on it
    };
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 3000; ++i)
    {
        items.push_back(std::make_unique<Item>(Box3{}));
        Item& it = *items.back();
        place(it);
        it.data.m_VisBits = i % 7 == 0 ? 2u : 1u;
        it.data.m_VisChannel = uint32_t(i % 3);
        tree.AddData(&it.data, i % 2, true);
    }
    ASSERT_GT(
        std::count_if(items.begin(), items.end(), [](const auto& i) { return i->data.m_Tree != nullptr; }),
        2500);

    struct View
    {
        Vector3 eye, target;
        float fov, nearPlane, farPlane;
        uint32_t mode;
    };
    const View views[] = {
        {{-450, 40, -450}, {0, 0, 0}, 1.0f, 1.0f, 3000.0f, 1},   // across the whole grid
        {{-450, 40, -450}, {0, 0, 0}, 1.0f, 1.0f, 500.0f, 1},    // the far plane through it
        {{0, 30, 0}, {300, 10, 40}, 0.4f, 5.0f, 2000.0f, 1},     // narrow, from the middle
        {{10, 900, 20}, {0, 0, 0}, 1.2f, 100.0f, 5000.0f, 1},    // from above: whole nodes in view
        {{600, 60, 100}, {-300, 0, -50}, 2.2f, 1.0f, 800.0f, 1}, // wide, from outside the grid
        {{-100, 20, 0}, {100, 20, 10}, 0.8f, 50.0f, 700.0f, 0},  // orthographic
    };
    VisibilityData vd;
    vd.SetChannelSize(3000);
    for (int round = 0; round < 4; ++round)
    {
        for (const View& v : views)
        {
            Camera cam;
            cam.SetPosition(v.eye);
            cam.SetFreeAxes(false);
            cam.SetTarget(v.target);
            cam.SetProjection(v.fov, 0.75f, v.nearPlane, v.farPlane);
            cam.SetProjectionMode(v.mode);
            tree.BeginMark(1);
            for (size_t i = 5; i < items.size(); i += 97)
                items[i]->data.m_Marks[1] = tree.GetMark(1); // stamped by another pass: not filed
            const std::vector<const QTreeData*> expected = SeenOneByOne(tree, cam, items, 1, 1, kMinY, kMaxY);
            vd.ResetCounts();
            const int32_t filed = tree.CollectVisible(&cam, &vd, 1, 0, 2, 1);
            std::vector<const QTreeData*> got;
            for (int32_t ch = 0; ch < 3; ++ch)
                for (int32_t k = 0; k < vd.GetCount(ch); ++k)
                {
                    got.push_back(vd.GetItems(ch)[k]);
                    EXPECT_EQ(int32_t(vd.GetItems(ch)[k]->m_VisChannel), ch);
                }
            EXPECT_EQ(filed, int32_t(got.size()));
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, expected) << "round " << round << ", view from (" << v.eye.x << ", " << v.eye.z
                                     << ")";
            for (const QTreeData* d : got)
                EXPECT_EQ(d->m_Marks[1], tree.GetMark(1));
        }
        // Some items move (within their cells or to others), some leave, some come back.
        for (size_t i = size_t(round); i < items.size(); i += 5)
        {
            Item& it = *items[i];
            if (it.data.m_Tree == nullptr || i % 3 == 0)
            {
                place(it);
                tree.UpdateData(&it.data, true);
            }
            else if (i % 3 == 1)
                tree.RemoveData(&it.data, true);
            else
            {
                // Up over the tree's heights in the same cells (it stays in them), or back down.
                const bool up = it.box.min.y <= kMaxY;
                it.box.min.y = up ? 300.0f : 0.0f;
                it.box.max.y = it.box.min.y + 10.0f;
                tree.UpdateData(&it.data, true);
            }
        }
    }
}

TEST_F(QuadTreeTest, AWalkBeyondTheVisibleSetsRoomFilesWhatFits)
{
    // Every fourth item files under channel 1; channel 0 runs out of room while channel 1 goes on.
    std::vector<std::unique_ptr<Item>> items;
    std::vector<const QTreeData*> first, second;
    for (int i = 0; i < 40; ++i)
    {
        items.push_back(std::make_unique<Item>(Cube(float(i * 20 - 400), 100, 5)));
        QTreeData& d = items.back()->data;
        d.m_VisBits = 1;
        d.m_VisChannel = i % 4 == 3 ? 1u : 0u;
        (d.m_VisChannel == 0 ? first : second).push_back(&d);
        ASSERT_TRUE(m_Tree.AddData(&d, 0, true));
    }
    Camera above;
    above.SetPosition(Vector3(0, 1500, -1500));
    above.SetFreeAxes(false);
    above.SetTarget(Vector3(0, 0, 0));
    above.SetProjection(1.5f, 1.0f, 10.0f, 5000.0f);
    for (const auto& i : items)
        ASSERT_TRUE(above.IsBoxVisible(i->box));
    VisibilityData vd;
    vd.SetChannelSize(25);
    test::LogLines log;
    m_Tree.BeginMark(0);
    EXPECT_EQ(m_Tree.CollectVisible(&above, &vd, 1, 0, 1, 0), 35);
    EXPECT_TRUE(log.Contains("WARNING: VisibilityData: channel 0 is full (25 items)"));
    ASSERT_EQ(vd.GetCount(0), 25);
    ASSERT_EQ(vd.GetCount(1), 10);
    for (int32_t k = 0; k < 25; ++k)
        EXPECT_EQ(vd.GetItems(0)[k], first[size_t(k)]) << "in walk order";
    for (int32_t k = 0; k < 10; ++k)
        EXPECT_EQ(vd.GetItems(1)[k], second[size_t(k)]);
}

TEST(QuadTreeThreads, ReadersAndWritersNeverMeet)
{
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(1024, 1024, -100, 100, 16));
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 64; ++i)
        items.push_back(std::make_unique<Item>(Cube(float(i * 13 % 900 - 450), float(i * 29 % 900 - 450), 20)));
    for (auto& i : items)
        ASSERT_TRUE(tree.AddData(&i->data, 0, true));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int column = 0; column < 3; ++column)
    {
        readers.emplace_back(
            [&, column]
            {
                QTreeData* out[128];
                while (!stop.load())
                {
                    const int n = tree.GetDataInBox(Box3{{-512, -100, -512}, {512, 100, 512}}, out, 128, 0, column);
                    if (n < 48 || n > 64) // the writer takes out at most 16 at a time
                        bad.fetch_add(1);
                }
            });
    }
    for (int round = 0; round < 200; ++round)
    {
        for (int i = 0; i < 16; ++i)
        {
            Item& it = *items[size_t((round + i) % 64)];
            tree.RemoveData(&it.data, true);
        }
        for (int i = 0; i < 16; ++i)
        {
            Item& it = *items[size_t((round + i) % 64)];
            it.box = Cube(float((round * 7 + i * 31) % 900 - 450), float((round * 11 + i * 17) % 900 - 450), 20);
            ASSERT_TRUE(tree.AddData(&it.data, 0, true));
        }
    }
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace Vesk
