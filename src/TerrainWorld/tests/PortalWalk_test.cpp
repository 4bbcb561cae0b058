// The plane tests, the query stamps and the cull's portal walk on small hand-built rooms.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPortalTraversal.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/tests/HandBuiltRooms.h"

namespace Vesk::test
{
namespace
{


TEST(WorldPlaneTests, BoxesAgainstPlaneSets)
{
    const TWorldPlane up = Plane(0.0f, 1.0f, 0.0f, 0.0f);      // y >= 0
    const TWorldPlane negZero = Plane(-0.0f, -1.0f, -0.0f, -0.0f);
    const TWorldPlane right = Plane(1.0f, 0.0f, 0.0f, -5.0f);  // x >= 5
    struct Case
    {
        const char* name;
        Box3 box;
        std::vector<TWorldPlane> planes;
        bool in;
        int32_t rejecting;
    };
    const Case cases[] = {
        {"no planes accept every box", MakeBox({-9, -9, -9}, {-8, -8, -8}), {}, true, -1},
        {"a box lying on the plane (+0) is in front", MakeBox({-1, 0, -1}, {1, 0, 1}), {up}, true, -1},
        // Every term of this plane gives -0 at these corners, and so does their sum.
        {"values of -0 are behind", MakeBox({1, 0, 1}, {2, 0, 2}), {negZero}, false, 0},
        {"one corner in front is enough", MakeBox({-1, -3, -1}, {1, 0.01f, 1}), {up}, true, -1},
        {"the first rejecting plane is named", MakeBox({0, 1, 0}, {1, 2, 1}), {up, right}, false, 1},
        {"inside every plane", MakeBox({6, 1, 0}, {7, 2, 1}), {up, right}, true, -1},
    };
    for (const Case& c : cases)
    {
        int32_t rejecting = -1;
        EXPECT_EQ(TWorldUtility::IsBoxInPlanes(c.box, c.planes.data(), int32_t(c.planes.size()), &rejecting), c.in)
            << c.name;
        EXPECT_EQ(rejecting, c.rejecting) << c.name;
    }
}

TEST(WorldPlaneTests, PointSetsAndSpheresAgainstPlaneSets)
{
    const TWorldPlane planes[] = {Plane(0, 1, 0, 0), Plane(1, 0, 0, -5)};
    const Vector3 inside[] = {{6, 1, 0}, {7, 2, 0}};
    const Vector3 oneInFront[] = {{-6, -1, 0}, {6, -1, 0}, {6, 0.5f, 0}};
    const Vector3 allBelow[] = {{6, -1, 0}, {7, -2, 0}};
    // -0 is not below 0: a point whose value is -0 counts as in front for point sets.
    const Vector3 negativeZero[] = {{1, 0, 0}};
    const TWorldPlane flipped[] = {Plane(0, -1, 0, 0)};
    EXPECT_TRUE(TWorldUtility::ArePointsInPlanes(inside, 2, planes, 2));
    EXPECT_TRUE(TWorldUtility::ArePointsInPlanes(oneInFront, 3, planes, 2));
    EXPECT_FALSE(TWorldUtility::ArePointsInPlanes(allBelow, 2, planes, 2));
    EXPECT_TRUE(TWorldUtility::ArePointsInPlanes(allBelow, 2, planes, 0));
    EXPECT_TRUE(TWorldUtility::ArePointsInPlanes(negativeZero, 1, flipped, 1));
    // A sphere reaching into the planes by less than its radius is in; one wholly behind is out.
    EXPECT_TRUE(TWorldUtility::IsSphereInPlanes(Vector3(6, -0.9f, 0), 1.0f, planes, 2));
    EXPECT_FALSE(TWorldUtility::IsSphereInPlanes(Vector3(6, -1.1f, 0), 1.0f, planes, 2));
}

TEST(WorldPlaneTests, PolygonClippingKeepsTheFrontAndRefusesOverflow)
{
    const Vector3 square[] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    Vector3 out[8];
    // x >= 0 keeps the right half: two vertices kept and two crossings.
    const int32_t n = ClipPolygonByPlane(square, 4, Plane(1, 0, 0, 0), out, 8);
    ASSERT_EQ(n, 4);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_GE(out[i].x, 0.0f);
    EXPECT_EQ(ClipPolygonByPlane(square, 4, Plane(1, 0, 0, -2), out, 8), 0);
    EXPECT_EQ(ClipPolygonByPlane(square, 4, Plane(1, 0, 0, 2), out, 3), -1);
    // A crossing that finds the output full is refused too; room for exactly all is enough.
    EXPECT_EQ(ClipPolygonByPlane(square, 4, Plane(1, 0, 0, 0), out, 3), -1);
    EXPECT_EQ(ClipPolygonByPlane(square, 4, Plane(1, 0, 0, 0), out, 4), 4);
    // An edge lying in the plane is kept as it is: its two vertices, no crossing points.
    ASSERT_EQ(ClipPolygonByPlane(square, 4, Plane(1, 0, 0, -1), out, 8), 2);
    EXPECT_EQ(out[0], Vector3(1, 1, 0));
    EXPECT_EQ(out[1], Vector3(1, -1, 0));
}

// ---- The world's stamps ----------------------------------------------------------------------


TEST_F(WorldStampTest, CollisionStampWrapClearsTheSlotsMarksAndRestartsAtOne)
{
    MakeRooms(2, 2, 2);
    TerrainWorld& w = *m_World;
    EXPECT_EQ(w.NextCollisionStamp(0), 2u);
    w.m_CollisionStamps[0] = 0xFFFFFFFDu;
    for (int32_t slot = 0; slot < 2; ++slot)
    {
        w.m_VisAreas[1].m_Stamps[slot] = 0xFFFFFFF0u;
        w.m_Portals[1].m_CollisionStamps[slot] = 7;
        w.m_Brushes[1].m_CollisionStamps[slot] = 9;
    }
    EXPECT_EQ(w.NextCollisionStamp(0), 0xFFFFFFFEu);
    // The next value would be 0xFFFFFFFF: the marks go, and a mark of 1 left from long ago
    // cannot pass for a visit of this query.
    EXPECT_EQ(w.NextCollisionStamp(0), 1u);
    EXPECT_EQ(w.m_VisAreas[1].m_Stamps[0], 0u);
    EXPECT_EQ(w.m_Portals[1].m_CollisionStamps[0], 0u);
    EXPECT_EQ(w.m_Brushes[1].m_CollisionStamps[0], 0u);
    // Other slots keep theirs.
    EXPECT_EQ(w.m_VisAreas[1].m_Stamps[1], 0xFFFFFFF0u);
    EXPECT_EQ(w.m_Portals[1].m_CollisionStamps[1], 7u);
    EXPECT_EQ(w.m_Brushes[1].m_CollisionStamps[1], 9u);
    // A slot of 4 or more touches nothing.
    EXPECT_EQ(w.NextCollisionStamp(THREAD_NUM_SUPPORTED), 0u);
    EXPECT_EQ(w.NextTraceStamp(THREAD_NUM_SUPPORTED), 0u);
}

TEST_F(WorldStampTest, TraceStampWrapClearsLoadedAndRunTimeModels)
{
    MakeRooms(1, 1, 2);
    TerrainWorld& w = *m_World;
    auto* made = new TWorldModel();
    w.m_WorldModels.Add(made);
    w.m_Brushes[0].m_TraceStamps[2] = 5;
    made->m_TraceStamps[2] = 6;
    made->m_TraceStamps[3] = 6;
    w.m_TraceStamps[2] = 0xFFFFFFFEu;
    EXPECT_EQ(w.NextTraceStamp(2), 1u);
    EXPECT_EQ(w.m_Brushes[0].m_TraceStamps[2], 0u);
    EXPECT_EQ(made->m_TraceStamps[2], 0u);
    EXPECT_EQ(made->m_TraceStamps[3], 6u);
}

// ---- The portal walk -------------------------------------------------------------------------


TEST_F(PortalWalkTest, TheWalkFilesWhatEachDoorsPyramidHolds)
{
    Corridor();
    uint8_t occluderOff = 0;
    Portal(1).m_OccluderOff = &occluderOff;
    Walk();
    EXPECT_EQ(m_Entered, 3);
    EXPECT_TRUE(Filed(m_World->m_Brushes[0]));
    EXPECT_TRUE(Filed(m_World->m_Brushes[1]));
    EXPECT_FALSE(Filed(m_World->m_Brushes[2]));
    // The second door was passed: its occluder stays out of this collect.
    EXPECT_EQ(occluderOff, 1);
    EXPECT_EQ(m_World->m_PlanesStack.GetSize(), 0);
    EXPECT_EQ(Frame().m_NumCameraPortalSets, 1);

    // A closed door stops the walk, and its occluder stays on.
    Corridor();
    occluderOff = 0;
    Portal(1).m_OccluderOff = &occluderOff;
    Portal(1).m_Flags &= ~VisPortal::F_OPEN;
    Walk();
    EXPECT_EQ(m_Entered, 2);
    EXPECT_EQ(occluderOff, 0);
}

TEST_F(PortalWalkTest, TheSideOfTheEyeDecides)
{
    struct Case
    {
        const char* name;
        Vector3 centre, normal;
        int32_t entered;
    };
    const Case cases[] = {
        {"looking through from the first room", {0, 0, 10}, {0, 0, 1}, 2},
        {"facing the other way", {0, 0, 10}, {0, 0, -1}, 1},
        // The portal's plane holds the eye: seen exactly edge-on, it is passed.
        {"edge-on", {0, 1, 10}, {1, 0, 0}, 2},
    };
    for (const Case& c : cases)
    {
        FreshWorld();
        Build(2, 1, 1);
        Link(0, 0, 1, c.centre, c.normal);
        Walk();
        EXPECT_EQ(m_Entered, c.entered) << c.name;
    }
}

TEST_F(PortalWalkTest, StandingInADoorPassesItUnclipped)
{
    Build(2, 1, 2);
    // The door right beside the eye (its box overlaps the eye's), behind the view plane.
    Link(0, 0, 1, Vector3(0, 0, -1), Vector3(0, 0, 1));
    TWorldModel& wide = Brush(0, 1, MakeBox({15, -1, 20}, {16, 1, 22}));
    Walk();
    EXPECT_EQ(m_Entered, 2);
    EXPECT_TRUE(Filed(wide)); // no door pyramid narrows the room beyond
    EXPECT_EQ(Frame().m_NumCameraPortalSets, 0);

    // The near door is passed from the wrong side too. A door further behind, turned so that the
    // side test passes, is tested: the camera does not see it.
    FreshWorld();
    Build(2, 1, 2);
    Link(0, 0, 1, Vector3(0, 0, -6), Vector3(0, 0, -1));
    Walk();
    EXPECT_EQ(m_Entered, 1);
    EXPECT_EQ(Portal(0).m_ViewStamps[1], 5u);
}

TEST_F(PortalWalkTest, AFullPlaneStackStopsTheWalkAtThatPortal)
{
    for (const int32_t capacity : {PlanesStack::kDefaultSize, 6})
    {
        FreshWorld();
        Build(4, 3, 1);
        Link(0, 0, 1, Vector3(0, 0, 10), Vector3(0, 0, 1), 3.0f);
        Link(1, 1, 2, Vector3(0, 0, 20), Vector3(0, 0, 1), 3.0f);
        Link(2, 2, 3, Vector3(0, 0, 30), Vector3(0, 0, 1), 3.0f);
        m_World->m_PlanesStack.Allocate(capacity);
        Walk();
        // The first door's planes belong to the view frame; the second pushes 4 planes on the
        // stack and the third would need 4 more.
        EXPECT_EQ(m_Entered, capacity == 6 ? 3 : 4) << capacity;
        EXPECT_EQ(m_World->m_PlanesStack.GetSize(), 0);
    }
    Vector3 eye(0, 0, 0);
    const Vector3 square[] = {{-1, -1, 5}, {-1, 1, 5}, {1, 1, 5}, {1, -1, 5}};
    PlanesStack stack;
    stack.Allocate(6);
    ASSERT_NE(stack.PushPortalPlanes(square, 4, eye), nullptr);
    EXPECT_EQ(stack.PushPortalPlanesReversed(square, 4, eye), nullptr);
    EXPECT_EQ(stack.GetSize(), 4);
}

TEST_F(PortalWalkTest, PushedPlanesFaceIntoThePyramid)
{
    const Vector3 square[] = {{-1, -1, 5}, {-1, 1, 5}, {1, 1, 5}, {1, -1, 5}};
    PlanesStack stack;
    stack.Allocate(8);
    const TWorldPlane* forward = stack.PushPortalPlanes(square, 4, Vector3(0, 0, 0));
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(TWorldUtility::IsBoxInPlanes(MakeBox({-0.1f, -0.1f, 9}, {0.1f, 0.1f, 10}), forward, 4));
    EXPECT_FALSE(TWorldUtility::IsBoxInPlanes(MakeBox({5, -0.1f, 9}, {6, 0.1f, 10}), forward, 4));
    // The same polygon wound the other way round faces the same way with the reversed push.
    const Vector3 wound[] = {square[3], square[2], square[1], square[0]};
    const TWorldPlane* back = stack.PushPortalPlanesReversed(wound, 4, Vector3(0, 0, 0));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(TWorldUtility::IsBoxInPlanes(MakeBox({-0.1f, -0.1f, 9}, {0.1f, 0.1f, 10}), back, 4));
}

TEST_F(PortalWalkTest, ThirtyTwoClipPortalsAtMost)
{
    struct Case
    {
        int32_t open;
        bool closedExtra;
        bool clipPortals;
    };
    for (const Case c : {Case{32, false, true}, Case{32, true, false}, Case{3, false, true}})
    {
        FreshWorld();
        Build(1, 33, 1);
        for (int32_t i = 0; i < c.open; ++i)
            Link(i, 0, -1, Vector3(float(i % 8) * 2.0f - 7.0f, float(i / 8) * 2.0f - 3.0f, 30), Vector3(0, 0, 1), 0.5f);
        if (c.closedExtra)
            Link(32, 0, -1, Vector3(0, 0, 40), Vector3(0, 0, 1), 0.5f, 0);
        Walk();
        EXPECT_EQ(m_World->m_ClipPortals, c.clipPortals) << c.open << " " << c.closedExtra;
        EXPECT_EQ(m_World->m_NumClipPortals, c.open);
    }
}

TEST_F(PortalWalkTest, ClipPortalPlanes)
{
    // Two windows to the outdoors in view: each gets its four edge planes.
    Build(1, 3, 1);
    Link(0, 0, -1, Vector3(-5, 0, 20), Vector3(0, 0, 1));
    Link(1, 0, -1, Vector3(5, 0, 20), Vector3(0, 0, 1));
    Walk();
    TWorldPortalWalk walk(*m_World);
    ASSERT_TRUE(walk.BuildClipPortalPlanes(Frame()));
    EXPECT_EQ(m_World->m_NumClipPortals, 2);
    EXPECT_EQ(m_World->m_PlaneCount, 8);
    EXPECT_EQ(Portal(1).m_ClipFirstPlane, 4);
    EXPECT_EQ(Portal(1).m_ClipNumPlanes, 4);

    // Standing in a window that the camera sees: the outdoors is collected unfiltered.
    FreshWorld();
    Build(1, 3, 1);
    Link(0, 0, -1, Vector3(0, 0, 1), Vector3(0, 0, 1), 1.5f);
    Link(1, 0, -1, Vector3(5, 0, 20), Vector3(0, 0, 1));
    Walk();
    EXPECT_EQ(Frame().EyePortal, &Portal(0));
    EXPECT_FALSE(TWorldPortalWalk(*m_World).BuildClipPortalPlanes(Frame()));
    EXPECT_FALSE(m_World->m_ClipPortals);

    // An eye window behind the view: a window in its plane goes, one elsewhere stays.
    FreshWorld();
    Build(1, 3, 1);
    Link(0, 0, -1, Vector3(0, 0, -1), Vector3(0, 0, 1), 1.5f);
    Walk();
    m_World->m_ClipPortalList[m_World->m_NumClipPortals++] = &Link(1, 0, -1, Vector3(0, 0, -1.5f), Vector3(0, 0, 1));
    m_World->m_ClipPortalList[m_World->m_NumClipPortals++] = &Link(2, 0, -1, Vector3(5, 0, 20), Vector3(0, 0, 1));
    ASSERT_EQ(Frame().EyePortal, &Portal(0));
    ASSERT_TRUE(TWorldPortalWalk(*m_World).BuildClipPortalPlanes(Frame()));
    ASSERT_EQ(m_World->m_NumClipPortals, 1);
    EXPECT_EQ(m_World->m_ClipPortalList[0], &Portal(2));

    // Through a hatch overhead, behind the view: of a near window's edge planes only the one
    // below leans towards the hatch as the filter asks, and a single plane in all does not
    // restrict the outdoors.
    FreshWorld();
    Build(1, 3, 1);
    Link(0, 0, -1, Vector3(0, 1.5f, -1), Vector3(0, 1, 0), 1.0f);
    Walk();
    m_World->m_NumClipPortals = 0;
    m_World->m_ClipPortalList[m_World->m_NumClipPortals++] = &Link(1, 0, -1, Vector3(0, 0, 5), Vector3(0, 0, 1), 4.0f);
    ASSERT_EQ(Frame().EyePortal, &Portal(0));
    EXPECT_FALSE(TWorldPortalWalk(*m_World).BuildClipPortalPlanes(Frame()));
    EXPECT_EQ(m_World->m_PlaneCount, 1);
    EXPECT_FALSE(m_World->m_ClipPortals);
}

} // namespace
} // namespace Vesk::test
