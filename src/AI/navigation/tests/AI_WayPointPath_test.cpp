// Waypoint paths: the chain of curves, the place on it, steering and finishing.
#include <gtest/gtest.h>

#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/navigation/AI_WayPointList.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;

class WayPointPathTest : public ::testing::Test
{
protected:
    Manager manager;
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    wc::Graph g;

    void SetUp() override
    {
        g.Add(0, {0, 0, 0});
        g.Add(0, {40, 0, 0});
        g.Add(0, {40, 0, 40});
        g.Add(0, {0, 0, 40});
        const std::vector<uint8_t> body = wc::Body(g.Build());
        ASSERT_TRUE(nm.LoadFromBytes(body.data(), body.size()));
    }
    WayPointPath* Path(std::vector<int> handles, bool looped)
    {
        WayPointList* list = WayPointList::Allocate();
        for (int h : handles)
            list->PushBack(&nm.GetWayPoints()[g.Index(h)]);
        return WayPointPath::Create(list, looped);
    }
};

TEST_F(WayPointPathTest, ATwoWaypointPathRunsStraightFromTheMiddleOfItsFirstCurve)
{
    WayPointPath* path = Path({0, 1}, false);
    ASSERT_NE(path, nullptr);
    EXPECT_FLOAT_EQ(path->m_fLength, 40.0f);
    EXPECT_FLOAT_EQ(path->GetLocation().GetLocalTime(), 0.5f) << "t* of a straight curve";
    EXPECT_NEAR(path->m_vPosition.x, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(path->m_Box.min.y, -5.0f);
    EXPECT_FLOAT_EQ(path->m_Box.max.y, 20.0f);
    // Samples one step apart along x, ending where the location finishes.
    Vector3 points[64];
    const int32_t n = path->Sample(points, 64);
    EXPECT_GT(n, 4);
    EXPECT_LT(n, 64) << "a non-looped path stops sampling when it finishes";
    for (int32_t i = 1; i < n; ++i)
    {
        EXPECT_NEAR(points[i].z, 0.0f, 1e-4f);
        EXPECT_GE(points[i].x, points[i - 1].x);
    }
    EXPECT_NEAR(points[n - 1].x, 40.0f, 1e-3f);
    EXPECT_EQ(path->Sample(points, 10), 10);
    EXPECT_EQ(path->Sample(points, 0), 0);
    EXPECT_FLOAT_EQ(path->GetCurvature(), 0.0f);
    // Walking it: the direction points along it until the finish is near.
    Vector3 at(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 100; ++i)
    {
        path->Update(at, Vector3(1, 0, 0));
        EXPECT_GT(path->m_vDirection.x, 0.9f) << i;
        if (path->IsComplete())
            break;
        at = at + path->m_vDirection * 1.0f;
    }
    EXPECT_TRUE(path->IsComplete());
    EXPECT_FLOAT_EQ(at.x, 39.0f) << "the first step nearer the finish than the criterion of 2";
    IPath::Release(path);
}

TEST_F(WayPointPathTest, ALoopedPathStartsAgainAndReferencesAreCounted)
{
    WayPointPath* path = Path({0, 1, 2, 3}, true);
    ASSERT_NE(path, nullptr);
    EXPECT_FLOAT_EQ(path->m_fLength, 120.0f);
    Vector3 points[200];
    EXPECT_EQ(path->Sample(points, 200), 200) << "a loop never ends";
    EXPECT_GT(path->GetCurvature(), 0.0f) << "round the first corner";
    // Walking round twice never completes it.
    Vector3 at(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 400; ++i)
    {
        path->Update(at, path->m_vDirection);
        at = at + path->m_vDirection * 1.0f;
    }
    EXPECT_FALSE(path->IsComplete());
    EXPECT_NE(path->GetWayPoint(), nullptr);
    int visited = 0;
    path->ForEachWayPoint([&visited](const Vector3&) { ++visited; });
    EXPECT_EQ(visited, 4);
    path->AddRef();
    EXPECT_EQ(path->GetRefCount(), 2);
    IPath::Release(path);
    EXPECT_EQ(path->GetRefCount(), 1);
    IPath::Release(path); // the last reference destroys it (and its list)
}

// Past the middle of a corner's curve the next waypoint is the one approached; at the last node
// of a path that does not loop, the last waypoint.
TEST_F(WayPointPathTest, TheWaypointApproachedIsTheNextOnceTheCornerIsPassed)
{
    const WayPoint* wp = nm.GetWayPoints();
    WayPointPath* open = Path({0, 1, 2}, false);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetWayPoint(), &wp[g.Index(1)]) << "the start sits at its corner's middle";
    open->Update(Vector3(40, 0, 30), Vector3(0, 0, 1));
    ASSERT_FALSE(open->IsComplete());
    EXPECT_EQ(open->GetLocation().current, open->GetLocation().last);
    EXPECT_EQ(open->GetWayPoint(), &wp[g.Index(2)]);
    IPath::Release(open);

    WayPointPath* loop = Path({0, 1, 2, 3}, true);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetWayPoint(), &wp[g.Index(1)]);
    IPath::Release(loop);
}

TEST_F(WayPointPathTest, ACharacterOnTheSteeringPointFinishesAtOnce)
{
    WayPointPath* path = Path({0, 1}, false);
    ASSERT_NE(path, nullptr);
    path->Update(Vector3(40, 0, 0), Vector3(0, 0, 1));
    EXPECT_TRUE(path->IsComplete());
    EXPECT_FLOAT_EQ(path->m_vDirection.z, 1.0f) << "the facing";
    // The update that completes the path still measures the character against its place.
    EXPECT_GT(path->m_fDistance, 1.0f);
    EXPECT_FLOAT_EQ(path->m_fDistance, (Vector3(40, 0, 0) - path->m_vPosition).GetLength());
    path->Restart();
    EXPECT_FALSE(path->IsComplete());
    path->RestartNear(Vector3(20, 0, 1), Vector3(1, 0, 0));
    EXPECT_FALSE(path->IsComplete());
    EXPECT_NEAR(path->m_vPosition.x, 20.0f, 3.0f) << "moved next to the character";
    IPath::Release(path);
}

} // namespace
} // namespace Vesk::kavrel::ai
