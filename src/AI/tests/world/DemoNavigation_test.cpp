// The demo level's navigation data as the level hands it over: the 'AI  ' chunk's box and crate,
// then the 'WAYP' chunk; the hall and the store join at the door, and the crate blocks the store
// waypoint under it.
#include <gtest/gtest.h>

#include "AI/navigation/AI_DijkstraPathFinder.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/navigation/AI_Space.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "game/DemoScale.h"
#include "world/DemoAIWorld.h"
#include "world/DemoNavigation.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

// The UIDs used here carry the network's index in their top byte, 00 for the hall and 01 for the
// store, while the door's top byte is FF because it stands in both networks. A change to the demo
// chunks that renumbers networks or waypoints has to be followed in these constants.
TEST(AIDemoNavigation, TheRoomsJoinAtTheDoorAndTheCrateBlocksItsWaypoint)
{
    Manager manager;
    test::MemoryLoad global(worldfile::DemoAIChunk());
    // A failed load ends the test here, before any waypoint is looked up in a manager that holds
    // no networks.
    ASSERT_TRUE(manager.LoadGlobalData(&global, 0, false));
    test::MemoryLoad wayp(worldfile::DemoWayPointChunk());
    ASSERT_TRUE(manager.LoadWayPoints(&wayp, nullptr));
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    WayPoint* hallStart = nm.GetFromUID_Safe(0x00000000);
    WayPoint* underCrate = nm.GetFromUID_Safe(0x01000001);
    WayPoint* storeEnd = nm.GetFromUID_Safe(0x01000003);
    WayPoint* door = nm.GetFromUID_Safe(0xFF000000);
    // The four pointers are checked together because they are dereferenced or searched from below.
    ASSERT_TRUE(hallStart && underCrate && storeEnd && door);
    EXPECT_TRUE(underCrate->IsBlocked());
    // The door lies in two networks, so asking for the network it shares with itself has two
    // candidates. The answer expected is the first one, the hall's, and the next check shows that
    // the store counts it as a portal too.
    EXPECT_EQ(nm.GetCommonNetwork(door, door), nm.GetNetwork(0));
    EXPECT_TRUE(nm.GetNetwork(1)->IsPortal(door));
    EXPECT_TRUE(nm.GetFromUID_Safe(0x00000001)->IsFirePoint());

    // A finder searches the one network it is given, so the way from the hall to the store is
    // walked as two searches that meet at the door.
    DijkstraPathFinder hall(nm.GetNetwork(0), 0, &manager);
    WayPointList* toDoor = hall.FindPath(hallStart, door, nullptr);
    ASSERT_NE(toDoor, nullptr);
    // The count takes in both ends: hallStart, two waypoints between, and the door.
    EXPECT_EQ(toDoor->Count(), 4u);
    EXPECT_EQ(toDoor->Back()->m_WayPoint, door);
    DijkstraPathFinder store(nm.GetNetwork(1), 0, &manager);
    WayPointList* intoStore = store.FindPath(door, storeEnd, nullptr);
    ASSERT_NE(intoStore, nullptr);
    EXPECT_FALSE(intoStore->Contains(underCrate)) << "round the crate";
    EXPECT_EQ(intoStore->Count(), 4u);
    // The test gives back each list FindPath returned, after the last check that reads it.
    WayPointList::Release(toDoor);
    WayPointList::Release(intoStore);
}

// The hall's door out into the yard is a portal of the hall's network and the yard's: a guard in
// the hall finds his way out through it to the mini-games' doors.
TEST(AIDemoNavigation, TheYardJoinsTheHallAtItsDoorAndAGuardFindsHisWayOut)
{
    Manager manager;
    test::MemoryLoad global(worldfile::DemoAIChunk());
    ASSERT_TRUE(manager.LoadGlobalData(&global, 0, false));
    test::MemoryLoad wayp(worldfile::DemoWayPointChunk());
    ASSERT_TRUE(manager.LoadWayPoints(&wayp, nullptr));
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();
    WayPoint* yardDoor = nm.GetFromUID_Safe(0xFF000001);
    WayPoint* hallStart = nm.GetFromUID_Safe(0x00000000);
    WayPoint* yardEnd = nm.GetFromUID_Safe(0x02000003);
    ASSERT_TRUE(yardDoor && hallStart && yardEnd);
    // The two positive checks and the negative one together pin down which networks the yard's
    // door links: 0 and 2, but not 1.
    EXPECT_TRUE(nm.GetNetwork(0)->IsPortal(yardDoor));
    EXPECT_TRUE(nm.GetNetwork(2)->IsPortal(yardDoor));
    EXPECT_FALSE(nm.GetNetwork(1)->IsPortal(yardDoor)) << "the store has no way to the yard";
    DijkstraPathFinder hall(nm.GetNetwork(0), 0, &manager);
    WayPointList* toDoor = hall.FindPath(hallStart, yardDoor, nullptr);
    ASSERT_NE(toDoor, nullptr);
    EXPECT_EQ(toDoor->Back()->m_WayPoint, yardDoor);
    // The second search starts at the portal where the first one ended, this time in the yard's
    // network.
    DijkstraPathFinder yard(nm.GetNetwork(2), 0, &manager);
    WayPointList* out = yard.FindPath(yardDoor, yardEnd, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Count(), 5u) << "the door and the yard's four waypoints";
    WayPointList::Release(toDoor);
    WayPointList::Release(out);
}

TEST(AIDemoNavigation, ThePatrolLoadsAndTheGuardFindsItsWayFromTheHallIntoTheStore)
{
    Manager manager;
    test::MemoryLoad global(worldfile::DemoAIChunk());
    ASSERT_TRUE(manager.LoadGlobalData(&global, 0, false));
    test::MemoryLoad wayp(worldfile::DemoWayPointChunk());
    ASSERT_TRUE(manager.LoadWayPoints(&wayp, nullptr));
    // The log catcher is constructed before LoadPaths, so the summary line the load writes falls
    // within its lifetime.
    Vesk::test::LogLines log;
    test::MemoryLoad paths(worldfile::DemoPathChunk());
    ASSERT_TRUE(manager.LoadPaths(&paths, nullptr));
    EXPECT_TRUE(log.Contains("AI static paths: 2 paths (1 closed), 8 points"));
    PathManager& pm = *manager.GetComponent<PathManager>();
    IPath* patrol = pm.CreateStaticPath("patrol");
    ASSERT_NE(patrol, nullptr);
    EXPECT_TRUE(patrol->IsLooped());
    // Unlike the finders above, the path manager gets two positions and no network, so it has to
    // pick the waypoints near them and cross from one network to the other itself. The positions
    // are multiplied by the demo scale before they are handed over.
    IPath* way = pm.FindPath(Vector3(-3.0f, 0.0f, -8.0f) * kDemoScale, Vector3(3.0f, 0.0f, 8.0f) * kDemoScale,
                             0, nullptr);
    ASSERT_NE(way, nullptr);
    // A lower bound leaves open which waypoints the search picks near the two positions.
    EXPECT_GE(way->GetWayPointList()->Count(), 3u);
    IPath::Release(way);
}

} // namespace
} // namespace Vesk::kavrel::ai
