// The AI's spatial index and the dynamic obstacles, on writer-made waypoints.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/AIChunkWriter.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;

Box3 B(float x0, float z0, float x1, float z1, float y0 = -100.0f, float y1 = 100.0f)
{
    return Box3{Vector3(x0, y0, z0), Vector3(x1, y1, z1)};
}

TEST(AISpace, TheTreeHasALevelPerHalvingDownToTheCellSize)
{
    struct Case
    {
        float extent;
        uint32_t levels, nodes;
    } cases[] = {{10000.0f, 8, 21845}, {140.0f, 2, 5}, {139.0f, 1, 1}, {100.0f, 1, 1}, {280.0f, 3, 21}};
    for (const Case& c : cases)
        for (float from : {0.0f, -0.5f * c.extent, 1000.0f}) // the extent counts, not the place
        {
            Manager manager;
            Space& space = *manager.GetComponent<Space>();
            space.SetBounds(B(from, from, from + c.extent, from + c.extent * 0.5f));
            EXPECT_EQ(space.GetLevelCount(), c.levels) << c.extent << " from " << from;
            EXPECT_EQ(space.GetNodeCount(), c.nodes) << c.extent << " from " << from;
        }
    // A first insertion builds the default tree.
    Manager manager;
    Space& space = *manager.GetComponent<Space>();
    EXPECT_STREQ(space.GetName(), "space");
    EXPECT_FALSE(space.IsBuilt());
    space.InsertPathCorridor(OBB{});
    EXPECT_EQ(space.GetNodeCount(), 21845u);
    // A box as wide as a continent is capped, with a warning.
    ::Vesk::test::LogLines log;
    space.SetBounds(B(-1e7f, -1e7f, 1e7f, 1e7f));
    EXPECT_EQ(space.GetLevelCount(), Space::MAX_LEVELS);
    EXPECT_TRUE(log.Contains("WARNING: The AI space's box"));
}

class SpaceTest : public ::testing::Test
{
protected:
    Manager manager;
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    Space& space = *manager.GetComponent<Space>();
    DynamicObstacleManager& obstacles = *manager.GetComponent<DynamicObstacleManager>();
    wc::Graph g;

    void Load(const Box3& bounds)
    {
        space.SetBounds(bounds);
        test::MemoryLoad load(wc::Body(g.Build()));
        ASSERT_TRUE(manager.LoadWayPoints(&load, nullptr));
    }
    WayPoint* W(int handle) { return &nm.GetWayPoints()[g.Index(handle)]; }
    std::vector<const WayPoint*> InBox(const Box3& box, int32_t maximum = 64)
    {
        std::vector<const WayPoint*> out(size_t(maximum), nullptr);
        out.resize(size_t(space.FindWayPointsInBox(box, out.data(), maximum)));
        return out;
    }
};

TEST_F(SpaceTest, QueriesGoBreadthFirstAndSplitLinesStayInTheParent)
{
    // A 280-wide level: the root, 4 children of 140, 16 leaves of 70.
    const int onSplit = g.Add(0, {140, 0, 50});  // on the root's split line: the root holds it
    const int deep = g.Add(0, {10, 0, 10});      // a leaf
    const int child = g.Add(0, {70, 0, 100});    // on a child's split line: the child holds it
    const int outside = g.Add(0, {300, 0, 300}); // outside the level
    const int edge = g.Add(0, {280, 0, 200});    // on the level's far side: a leaf holds it
    const int back = g.Add(0, {200, 0, 280});    // on its back side
    ::Vesk::test::LogLines log;
    Load(B(0, 0, 280, 280));
    EXPECT_TRUE(log.Contains("WARNING: Can't add waypoints to quadtree"));
    const std::vector<const WayPoint*> all = InBox(B(-1000, -1000, 1000, 1000));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], W(onSplit));
    EXPECT_EQ(all[1], W(child));
    EXPECT_EQ(all[2], W(deep));
    EXPECT_EQ(all[3], W(edge));
    EXPECT_EQ(all[4], W(back));
    EXPECT_EQ(InBox(B(280, 190, 300, 210)), std::vector<const WayPoint*>{W(edge)}) << "a box touching the side";
    EXPECT_EQ(InBox(B(190, 280, 210, 300)), std::vector<const WayPoint*>{W(back)}) << "a box touching the back";
    EXPECT_EQ(InBox(B(-1000, -1000, 1000, 1000), 1), std::vector<const WayPoint*>{W(onSplit)});
    EXPECT_EQ(InBox(B(0, 0, 20, 20)), std::vector<const WayPoint*>{W(deep)});
    EXPECT_EQ(InBox(B(10, 10, 30, 30, 0, 5)), std::vector<const WayPoint*>{W(deep)}) << "the box's sides count";
    EXPECT_EQ(InBox(B(-10, -10, 10, 10, -5, 0)), std::vector<const WayPoint*>{W(deep)});
    EXPECT_TRUE(InBox(B(0, 0, 20, 20, 50, 60)).empty()) << "heights count in the query";
    EXPECT_TRUE(InBox(B(250, 250, 350, 350)).empty());
    (void)outside;
}

TEST_F(SpaceTest, SetBoundsAfterInsertionsKeepsTheEntries)
{
    const int a = g.Add(0, {10, 0, 10});
    const int b = g.Add(0, {-400, 0, 10});
    Load(B(-500, -500, 500, 500));
    obstacles.AddBox(77, B(-420, 0, -380, 20, -10, 10));
    ASSERT_TRUE(W(b)->IsBlocked());
    space.SetBounds(B(-1000, -1000, 1000, 1000));
    EXPECT_EQ(InBox(B(0, 0, 20, 20)), std::vector<const WayPoint*>{W(a)});
    DynamicObstacle* found[4];
    EXPECT_EQ(space.FindObstaclesInBox(B(-500, -500, 0, 500), found, 4), 1);
    obstacles.RemoveById(77);
    EXPECT_FALSE(W(b)->IsBlocked()) << "the obstacle left the new tree";
}

// A segment along z far from the level's middle reaches down to the leaf that holds the obstacle
// it crosses, and a segment beside it finds nothing.
TEST_F(SpaceTest, ASegmentFindsTheObstacleItCrossesFarFromTheMiddle)
{
    g.Add(0, {0, 0, 0});
    Load(B(-5000, -5000, 5000, 5000));
    obstacles.AddBox(5, B(-300, -2000, -290, -1990, 0, 10));
    DynamicObstacle* found[4];
    EXPECT_EQ(space.FindObstaclesOnSegment({-295, 5, -2100}, {-295, 5, -1900}, found, 4), 1);
    EXPECT_EQ(space.FindObstaclesOnSegment({-295, 5, -1900}, {-295, 5, -2100}, found, 4), 1) << "either way";
    EXPECT_EQ(space.FindObstaclesOnSegment({-280, 5, -2100}, {-280, 5, -1900}, found, 4), 0);
}

// A box with a NaN side (as a broken save can hold) meets no child of the tree: it stays in the
// node above, and the obstacle can still be found by its id and removed.
TEST_F(SpaceTest, AnObstacleWithANaNSideStaysInTheRoot)
{
    g.Add(0, {10, 0, 10});
    Load(B(-500, -500, 500, 500));
    const float nan = std::nanf("");
    obstacles.AddBox(6, B(nan, 0, 10, 10, -10, 10));
    DynamicObstacle* found[4];
    EXPECT_EQ(space.FindObstaclesInBox(B(-500, -500, 500, 500), found, 4), 0) << "a NaN box meets no query";
    obstacles.RemoveById(6);
    EXPECT_EQ(obstacles.Find(6), nullptr);
}

TEST_F(SpaceTest, ObstaclesBlockTheWaypointsInsideThem)
{
    const int a = g.Add(0, {0, 0, 0});
    const int b = g.Add(0, {10, 0, 0});
    const int c = g.Add(0, {20, 0, 0});
    const int d = g.Add(0, {100, 0, 0});
    Load(B(-500, -500, 500, 500));
    EXPECT_EQ(obstacles.AddObb(1, Vector3(24, 10, 14), nullptr), 2) << "a and b, around the origin";
    obstacles.AddBox(2, B(5, -5, 25, 5, -10, 10));
    EXPECT_TRUE(W(a)->IsBlocked());
    EXPECT_TRUE(W(b)->IsBlocked());
    EXPECT_TRUE(W(c)->IsBlocked());
    EXPECT_FALSE(W(d)->IsBlocked());
    obstacles.AddBox(2, B(90, -5, 110, 5)); // the id is taken: the first box stays
    EXPECT_FALSE(W(d)->IsBlocked());
    obstacles.RemoveById(2);
    EXPECT_TRUE(W(b)->IsBlocked()) << "still inside the first obstacle";
    EXPECT_FALSE(W(c)->IsBlocked());
    obstacles.RemoveById(99); // nobody's: nothing
    EXPECT_EQ(obstacles.GetCount(), 1);
    // Nothing covered: 0, still in the Space; above 1000: listed but not in the Space.
    Matrix4 far = Matrix4::IDENTITY;
    far.SetTranslationPart(Vector3(300, 0, 300));
    EXPECT_EQ(obstacles.AddObb(3, Vector3(1, 1, 1), &far), 0);
    Matrix4 high = Matrix4::IDENTITY;
    high.SetTranslationPart(Vector3(0, 2000, 0));
    EXPECT_EQ(obstacles.AddObb(4, Vector3(10, 10, 10), &high), 0);
    EXPECT_EQ(obstacles.Find(4)->m_SpaceNode, -1);
    EXPECT_NE(obstacles.Find(3)->m_SpaceNode, -1);
    EXPECT_NE(obstacles.NewUniqueId(), obstacles.NewUniqueId());

    // Segments: through the first obstacle, beside it, and ending just short of it.
    DynamicObstacle* met[4];
    struct Segment
    {
        Vector3 from, to;
        int32_t found;
    } segments[] = {
        {{-30, 0, 0}, {30, 0, 0}, 1},
        {{-30, 0, 10}, {30, 0, 10}, 0},
        {{-30, 0, 0}, {-13, 0, 0}, 0},
        {{0, 20, 0}, {0, -20, 0}, 1},
    };
    for (const Segment& seg : segments)
        EXPECT_EQ(space.FindObstaclesOnSegment(seg.from, seg.to, met, 4), seg.found) << seg.from.x << " " << seg.from.z;
    // Corridors by their world boxes.
    OBB corridor;
    Matrix4 along = Matrix4::IDENTITY;
    along.SetTranslationPart(Vector3(200, 0, 200));
    corridor.Set(Vector3(40, 20, 6), &along);
    ASSERT_TRUE(space.InsertPathCorridor(corridor));
    const OBB* corridors[2];
    EXPECT_EQ(space.FindCorridorsInBox(B(215, 195, 230, 205), corridors, 2), 1);
    EXPECT_EQ(space.FindCorridorsInBox(B(225, 195, 230, 205), corridors, 2), 0);
    EXPECT_FLOAT_EQ(space.GetLargestCorridor().x, 40.0f);
}

// Save, load, save: the same bytes; after the networks' load cleared the blocks, OnLoaded blocks
// again, so a path after a load never crosses an obstacle.
TEST_F(SpaceTest, ObstaclesSaveAndBlockAgainAfterALoad)
{
    const int a = g.Add(0, {0, 0, 0});
    const int b = g.Add(0, {50, 0, 0});
    Load(B(-500, -500, 500, 500));
    obstacles.AddBox(5, B(-5, -5, 5, 5, -10, 10));
    obstacles.AddBox(6, B(45, -5, 55, 5, -10, 10));
    test::MemorySave saved;
    ASSERT_TRUE(obstacles.Save(&saved));
    test::MemorySave networks;
    ASSERT_TRUE(nm.Save(&networks));

    Manager other;
    other.GetComponent<Space>()->SetBounds(B(-500, -500, 500, 500));
    test::MemoryLoad chunk(wc::Body(g.Build()));
    ASSERT_TRUE(other.LoadWayPoints(&chunk, nullptr));
    DynamicObstacleManager& loaded = *other.GetComponent<DynamicObstacleManager>();
    // One obstacle already there, somewhere else: the load moves it and its Space entry.
    loaded.AddBox(5, B(200, -5, 210, 5, -10, 10));
    test::MemoryLoad in(saved.bytes);
    ASSERT_TRUE(loaded.Load(&in));
    test::MemoryLoad netIn(networks.bytes);
    NetworkManager& nm2 = *other.GetComponent<NetworkManager>();
    ASSERT_TRUE(nm2.Load(&netIn));
    WayPoint* a2 = &nm2.GetWayPoints()[g.Index(a)];
    WayPoint* b2 = &nm2.GetWayPoints()[g.Index(b)];
    EXPECT_FALSE(a2->IsBlocked()) << "the networks' load clears the blocks";
    loaded.OnLoaded();
    EXPECT_TRUE(a2->IsBlocked());
    EXPECT_TRUE(b2->IsBlocked());
    DynamicObstacle* found[4];
    EXPECT_EQ(other.GetComponent<Space>()->FindObstaclesInBox(B(190, -10, 220, 10), found, 4), 0)
        << "the moved obstacle left its old place";
    test::MemorySave again;
    ASSERT_TRUE(loaded.Save(&again));
    EXPECT_EQ(again.bytes, saved.bytes);

    // The record seeds the navigation's fuzz target (selector 2).
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_nav";
    std::error_code ec;
    std::filesystem::create_directories(seeds, ec);
    std::ofstream out(seeds / "obstacles_save", std::ios::binary);
    out.put(char(2));
    out.write(reinterpret_cast<const char*>(saved.bytes.data()), std::streamsize(saved.bytes.size()));
    EXPECT_TRUE(out.good());
}

// The level's 'AI  ' chunk first: its box shapes the Space and its obstacle blocks the waypoints
// of the 'WAYP' chunk that follows.
TEST_F(SpaceTest, TheLevelsBoundsAndObstaclesShapeTheSpace)
{
    aichunk::GlobalData data;
    data.version = 0x1005;
    data.boundsMin = {-140.0f, -100.0f, -140.0f};
    data.boundsMax = {140.0f, 100.0f, 140.0f};
    aichunk::Obstacle o;
    o.id = 0x4F425331; // 'OBS1'
    o.position = {20.0f, 10.0f, 20.0f};
    o.transform[12] = 50.0f; // moved to (50, 0, 0)
    data.obstacles.push_back(o);
    test::MemoryLoad chunk(aichunk::GlobalBody(data));
    ASSERT_TRUE(manager.LoadGlobalData(&chunk, 0, false));
    EXPECT_EQ(space.GetNodeCount(), 21u);
    ASSERT_NE(obstacles.Find(0x4F425331), nullptr);
    const int inside = g.Add(0, {55, 0, 5});
    const int outside = g.Add(0, {0, 0, 0});
    test::MemoryLoad wayp(wc::Body(g.Build()));
    ASSERT_TRUE(manager.LoadWayPoints(&wayp, nullptr));
    EXPECT_TRUE(W(inside)->IsBlocked());
    EXPECT_FALSE(W(outside)->IsBlocked());
}

} // namespace
} // namespace Vesk::kavrel::ai
