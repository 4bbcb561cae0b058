// The room's plane tree: the point test's sides and box faces, and the load-time check that keeps
// the walk inside its arrays.
#include <gtest/gtest.h>

#include <vector>

#include "TerrainWorld/TWorldVisAreasTree.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

// The box argument is stored inverted in NoBox, so a node made with the default carries NoBox = 1
// even though its extents are filled in.
VisAreaNode Node(uint16_t plane, uint16_t front, uint16_t back, bool frontOutside, bool box = false)
{
    VisAreaNode n{};
    n.PlaneIndex = plane;
    n.FrontChild = front;
    n.BackChild = back;
    n.FrontIsOutside = frontOutside ? 1 : 0;
    n.NoBox = box ? 0 : 1;
    n.BoxMin = {-10.0f, -10.0f, -10.0f};
    n.BoxMax = {10.0f, 10.0f, 10.0f};
    return n;
}

TEST(VisAreaTree, PointSidesAndBoxFaces)
{
    // One node: behind y = 0 (plane 0, 1, 0, 0) inside, in front outside, within the box.
    const std::vector<TWorldFloat4> halfPlanes = {{0.0f, 1.0f, 0.0f, 0.0f}};
    // The front child 0 is a valid index, but FrontIsOutside makes the front a final answer, so it
    // is not followed. The back child 0xFFFF ends the walk as inside.
    const std::vector<VisAreaNode> half = {Node(0, 0, uint16_t(0xFFFF), true, true)};
    // Two nodes: in front of x = 2 go to node 1 (behind y = 0 inside); behind x = 2 inside.
    const std::vector<TWorldFloat4> twoPlanes = {{1.0f, 0.0f, 0.0f, -2.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
    // Traced for (3, 5, 0): 3 - 2 = 1 is in front, so node 1 decides, and y = 5 is in front there,
    // hence outside. For (2, -5, 0) the distance 2 - 2 = 0 counts as front, and y = -5 is then
    // behind node 1's plane, hence inside.
    const std::vector<VisAreaNode> two = {Node(0, 1, uint16_t(0xFFFF), false), Node(1, 0, uint16_t(0xFFFF), true)};
    struct Case
    {
        const char* what;
        const std::vector<VisAreaNode>* nodes;
        const std::vector<TWorldFloat4>* planes;
        Vector3 p;
        bool inside;
    };
    // The box faces are inclusive: y = -10 is still inside, y = -10.001 is not. Both lie behind
    // the plane, so only the box can turn the second one away.
    const Case cases[] = {
        {"behind the plane", &half, &halfPlanes, {1.0f, -1.0f, 1.0f}, true},
        {"in front of the plane", &half, &halfPlanes, {1.0f, 1.0f, 1.0f}, false},
        {"on the plane goes to the front", &half, &halfPlanes, {1.0f, 0.0f, 1.0f}, false},
        {"on the box's lower face", &half, &halfPlanes, {1.0f, -10.0f, 1.0f}, true},
        {"on the box's x face", &half, &halfPlanes, {10.0f, -1.0f, -10.0f}, true},
        {"just below the box", &half, &halfPlanes, {1.0f, -10.001f, 1.0f}, false},
        {"just beside the box", &half, &halfPlanes, {10.001f, -1.0f, 1.0f}, false},
        {"behind the first plane", &two, &twoPlanes, {0.0f, 5.0f, 0.0f}, true},
        {"on the first plane: front child, then behind the second", &two, &twoPlanes, {2.0f, -5.0f, 0.0f}, true},
        {"in front of both", &two, &twoPlanes, {3.0f, 5.0f, 0.0f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The walk is given no plane count, so the plane indices have to be checked here first. A
        // failed assertion ends the whole test, not just this case.
        ASSERT_TRUE(CheckRoomTree(c.nodes->data(), uint32_t(c.nodes->size()), uint32_t(c.planes->size()), "t"));
        EXPECT_EQ(IsPointInRoomTree(c.nodes->data(), uint32_t(c.nodes->size()), c.planes->data(), c.p), c.inside);
    }
    EXPECT_FALSE(IsPointInRoomTree(nullptr, 0, nullptr, {0.0f, 0.0f, 0.0f})); // no nodes: nothing inside
}

TEST(VisAreaTree, CheckRefusesTreesThatLeaveTheirArrays)
{
    const uint16_t IN = uint16_t(0xFFFF);
    struct Case
    {
        const char* what;
        std::vector<VisAreaNode> nodes;
        uint32_t planes;
        bool ok;
        // Null for accepted trees, whose log is not looked at.
        const char* warning;
    };
    // Node 2 of the shared subtree is the back child of both node 0 and node 1, so meeting a node
    // twice is allowed; only a path that returns to one of its own nodes is refused.
    const Case cases[] = {
        {"a chain", {Node(0, 0, 1, true), Node(1, 0, IN, true)}, 2, true, nullptr},
        {"a shared subtree", {Node(0, 1, 2, false), Node(0, 0, 2, true), Node(1, 0, IN, true)}, 2, true, nullptr},
        {"an unused front child out of range", {Node(0, 999, IN, true)}, 1, true, nullptr},
        {"a plane out of range", {Node(0, 0, 1, true), Node(2, 0, IN, true)}, 2, false, "node 1 names plane 2 of 2"},
        {"a back child out of range", {Node(0, 0, 5, true)}, 1, false, "node 0 names child 5 of 1 nodes"},
        {"a front child out of range", {Node(0, 1, IN, false)}, 1, false, "node 0 names child 1 of 1 nodes"},
        {"a node that is its own child", {Node(0, 0, IN, false)}, 1, false, "node 0 leads back to node 0"},
        {"a cycle of two", {Node(0, 0, 1, true), Node(0, 0, 0, true)}, 1, false, "node 1 leads back to node 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before the call, so a warning from an earlier case cannot
        // satisfy this one.
        test::LogLines log;
        EXPECT_EQ(CheckRoomTree(c.nodes.data(), uint32_t(c.nodes.size()), c.planes, "hall"), c.ok);
        if (c.warning)
        {
            EXPECT_TRUE(log.Contains(std::string("WARNING: VisArea(hall): ") + c.warning));
        }
    }
}

} // namespace
} // namespace Vesk
