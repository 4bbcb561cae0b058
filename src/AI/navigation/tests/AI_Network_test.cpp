// The waypoint networks on writer-made chunks: lookups, portals, the reader's refusals and the
// run-time state's save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_NetworkFirePoints.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;

// Two rooms of three waypoints (networks 1 and 3), one waypoint in network 2, and two portals:
// one opening into 1 and 3, one into 2 and 3.
struct TwoRooms
{
    wc::Graph g;
    // Handles count every node in the order it was added, portals included, so a0 to b2 are 0 to
    // 5, c0 is 6, p13 is 7 and p23 is 8. They are not places in the built array: always go through
    // Graph::Index for those.
    int a0, a1, a2, b0, b1, b2, c0, p13, p23;
    TwoRooms()
    {
        a0 = g.Add(1, {0, 0, 0});
        a1 = g.Add(1, {20, 0, 0});
        // GUID 7 is given by hand. A node added without one gets 1000 plus its handle, which the
        // lookups below rely on, so 7 cannot clash with a default.
        a2 = g.Add(1, {40, 0, 0}, 10.0f, 0, 7);
        b0 = g.Add(3, {100, 0, 0});
        b1 = g.Add(3, {120, 0, 0}, 10.0f, 0, 7); // the same GUID as a2, in a higher network
        b2 = g.Add(3, {140, 0, 0});
        // Network 2 is added after network 3 on purpose, so the order of adding and the order of
        // the networks differ and a test that mixed up the two would fail.
        c0 = g.Add(2, {0, 0, 100});
        p13 = g.AddPortal({60, 0, 0}, {1, 3});
        p23 = g.AddPortal({60, 0, 100}, {2, 3});
        g.Both(a0, a1);
        g.Both(a1, a2);
        g.Both(a2, p13);
        g.Both(p13, b0);
        g.Both(b0, b1);
        g.Both(b1, b2);
        g.Both(p13, p23);
    }
};

class NetworkTest : public ::testing::Test
{
protected:
    Manager manager;
    // This reference is bound from the manager's component, so it has to stay declared after the
    // manager: members are initialised in the order of their declaration.
    NetworkManager& nm = *manager.GetComponent<NetworkManager>();

    // Turns the chunk into bytes and loads them into the fixture's manager. The byte vector dies
    // on return, so nothing the tests read later may depend on it. A second call in one test is
    // refused while the first chunk is loaded.
    bool Load(const wc::Chunk& chunk)
    {
        const std::vector<uint8_t> body = wc::Body(chunk);
        return nm.LoadFromBytes(body.data(), body.size());
    }
    // Gives the loaded waypoint of a handle. It must be the graph the chunk was built from, as the
    // place in the array comes from that graph and not from the component.
    WayPoint* At(const wc::Graph& g, int handle) { return &nm.GetWayPoints()[g.Index(handle)]; }
};

TEST_F(NetworkTest, WaypointsAreFoundByUidAndGuid)
{
    TwoRooms r;
    ASSERT_TRUE(Load(r.g.Build()));
    // Three waypoints in each room, one in network 2 and the two portals, which sit in the same
    // array as the others.
    EXPECT_EQ(nm.GetNumWayPoints(), 9u);
    EXPECT_STREQ(nm.GetName(), "network manager");
    struct Case
    {
        // The top byte is the network and the rest is the place within it: 0x03000001 is the
        // second waypoint of network 3, b1. Portals answer under network 0xFF, so 0xFF000001 is
        // p23. A place equal to the network's count, such as 0x01000003 with three waypoints,
        // finds nothing.
        uint32_t uid;
        int handle; // -1: none
    } cases[] = {
        {0x01000000, r.a0}, {0x01000002, r.a2}, {0x01000003, -1}, {0x03000001, r.b1},
        {0xFF000001, r.p23}, {0xFF000002, -1},  {0x00000000, -1}, {0x02000000, r.c0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nm.GetFromUID_Safe(c.uid), c.handle < 0 ? nullptr : At(r.g, c.handle)) << std::hex << c.uid;
    // Despite its name this lookup goes by the GUID, not by the UID used above. Both a2 and b1
    // carry 7, so the result also fixes the order of the search.
    EXPECT_EQ(nm.FindWayPointByUid(7), At(r.g, r.a2)) << "the lower network comes first";
    EXPECT_EQ(nm.FindWayPointByUid(1000u + uint32_t(r.c0)), At(r.g, r.c0));
    EXPECT_EQ(nm.FindWayPointByUid(999), nullptr);
    const WayPoint* a1 = At(r.g, r.a1);
    EXPECT_EQ(a1->GetParent(), nm.GetNetwork(1));
    // a1 was joined to a0 first and to a2 second, so these are its links 0 and 1. Link 1 was given
    // no length and gets the distance from x 20 to x 40.
    ASSERT_EQ(a1->m_NumLinks, 2);
    EXPECT_EQ(a1->m_Links[0].m_Target, At(r.g, r.a0));
    EXPECT_FLOAT_EQ(a1->m_Links[1].m_Data->Length, 20.0f);
}

TEST_F(NetworkTest, PortalsJoinNetworks)
{
    TwoRooms r;
    ASSERT_TRUE(Load(r.g.Build()));
    WayPoint* p13 = At(r.g, r.p13);
    WayPoint* p23 = At(r.g, r.p23);
    // p13 opens into 1 and 3, p23 into 2 and 3, so 3 is all they share. Asked about p13 twice,
    // both of its networks would do and the lower one is the answer.
    EXPECT_EQ(nm.GetCommonNetwork(p13, p23), nm.GetNetwork(3));
    EXPECT_EQ(nm.GetCommonNetwork(p13, p13), nm.GetNetwork(1));
    EXPECT_TRUE(nm.GetNetwork(1)->IsPortal(p13));
    EXPECT_FALSE(nm.GetNetwork(1)->IsPortal(p23));
    // With null the question becomes whether the network has a portal at all: two portals open
    // into network 3, none into network 0.
    EXPECT_TRUE(nm.GetNetwork(3)->IsPortal(nullptr));
    EXPECT_FALSE(nm.GetNetwork(0)->IsPortal(nullptr));

    // Two portals without a shared network must give null. This needs a manager of its own, since
    // the fixture's already holds a chunk and would refuse another.
    wc::Graph g;
    const int x = g.AddPortal({0, 0, 0}, {1});
    const int y = g.AddPortal({10, 0, 0}, {2});
    g.Add(1, {0, 0, 5});
    g.Add(2, {10, 0, 5});
    Manager other;
    NetworkManager& nm2 = *other.GetComponent<NetworkManager>();
    const std::vector<uint8_t> body = wc::Body(g.Build());
    ASSERT_TRUE(nm2.LoadFromBytes(body.data(), body.size()));
    EXPECT_EQ(nm2.GetCommonNetwork(&nm2.GetWayPoints()[g.Index(x)], &nm2.GetWayPoints()[g.Index(y)]), nullptr);
}

// Checks the choice by distance first, then blocks the portals one at a time. The flags are set
// straight on the loaded waypoints, so the choice has to look at them on each call rather than at
// something worked out while loading.
TEST_F(NetworkTest, ThePortalNearTheWayAndNotBlockedIsChosen)
{
    wc::Graph g;
    const int start = g.Add(1, {0, 0, 0});
    const int finish = g.Add(2, {100, 0, 0});
    const int near = g.AddPortal({50, 0, 0}, {1, 2});
    const int far = g.AddPortal({-50, 0, 0}, {1, 2});
    ASSERT_TRUE(Load(g.Build()));
    WayPoint* s = At(g, start);
    WayPoint* f = At(g, finish);
    // By way of the near portal the route is 50 + 50 = 100 units, by the far one 50 + 150 = 200.
    EXPECT_EQ(nm.ChoosePortal(s, f, nullptr), At(g, near));
    At(g, near)->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
    EXPECT_EQ(nm.ChoosePortal(s, f, nullptr), At(g, far));
    At(g, far)->m_RuntimeFlags |= WayPoint::RF_BLOCKED;
    EXPECT_EQ(nm.ChoosePortal(s, f, nullptr), nullptr) << "every portal blocked";

    // Two portals of equal score: the first of the network's list (the lower address) stays.
    wc::Graph t;
    const int from = t.Add(1, {0, 0, 0});
    const int to = t.Add(2, {0, 0, 100});
    // Both portals lie about 70.7 units from either end, mirrored across the line between them, so
    // distance cannot decide.
    const int first = t.AddPortal({50, 0, 50}, {1, 2});
    const int second = t.AddPortal({-50, 0, 50}, {1, 2});
    Manager other;
    NetworkManager& nm2 = *other.GetComponent<NetworkManager>();
    const std::vector<uint8_t> body = wc::Body(t.Build());
    ASSERT_TRUE(nm2.LoadFromBytes(body.data(), body.size()));
    WayPoint* all = nm2.GetWayPoints();
    // The expectation below only means something if the portal added first also lies first in
    // memory, so that is made sure of before choosing.
    ASSERT_LT(&all[t.Index(first)], &all[t.Index(second)]);
    EXPECT_EQ(nm2.ChoosePortal(&all[t.Index(from)], &all[t.Index(to)], nullptr), &all[t.Index(first)]);
}

TEST_F(NetworkTest, FirePointsBindOnlyWhenTheChunkHasThem)
{
    wc::Graph g;
    const int plain = g.Add(0, {0, 0, 0});
    const int fire = g.Add(0, {10, 0, 0});
    g.AddFirePoint(fire);
    ASSERT_TRUE(Load(g.Build()));
    ASSERT_EQ(nm.GetNumFirePoints(), 1u);
    // The binding goes both ways, from the fire point to its waypoint and back. The fire point's
    // id is the GUID of its waypoint, here 1000 + 1.
    EXPECT_EQ(nm.GetFirePoint(0)->GetWayPoint(), At(g, fire));
    EXPECT_EQ(At(g, fire)->m_FirePoint, nm.GetFirePoint(0));
    EXPECT_EQ(nm.GetFirePoint(0)->GetId(), 1000u + uint32_t(fire));

    // 'f' of size 0: the flag alone binds nothing and is no fault.
    wc::Chunk c = g.Build();
    c.firePoints.clear();
    Manager other;
    NetworkManager& nm2 = *other.GetComponent<NetworkManager>();
    const std::vector<uint8_t> body = wc::Body(c);
    ASSERT_TRUE(nm2.LoadFromBytes(body.data(), body.size()));
    // IsFirePoint reads the flag from the chunk and says nothing about m_FirePoint, so code that
    // follows the pointer has to test the pointer itself.
    EXPECT_TRUE(nm2.GetWayPoints()[g.Index(fire)].IsFirePoint());
    EXPECT_EQ(nm2.GetWayPoints()[g.Index(fire)].m_FirePoint, nullptr);
    EXPECT_EQ(nm2.GetWayPoints()[g.Index(plain)].m_FirePoint, nullptr);
}

// Without the fire points' maker a chunk loads as one without fire points, with a warning, and
// its save holds no fire point state.
TEST_F(NetworkTest, WithoutTheFirePointMakerTheChunkLoadsWithoutItsFirePoints)
{
    wc::Graph g;
    const int plain = g.Add(0, {0, 0, 0});
    const int fire = g.Add(0, {10, 0, 0});
    g.Both(plain, fire);
    g.AddFirePoint(fire);
    // The maker is registered for the whole process, not per manager, so it is remembered here to
    // be put back after the load.
    INetworkFirePoints* registered = INetworkFirePoints::Get();
    ASSERT_NE(registered, nullptr);
    INetworkFirePoints::Register(nullptr);
    ::Vesk::test::LogLines log;
    const bool loaded = Load(g.Build());
    // Restored before the result is asserted: a failing ASSERT returns from the test at once, and
    // the tests that follow would then run without a maker.
    INetworkFirePoints::Register(registered);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(log.Contains("WARNING: No fire point maker: the waypoint chunk's fire points (1) are left out"));
    EXPECT_EQ(nm.GetNumFirePoints(), 0u);
    EXPECT_TRUE(At(g, fire)->IsFirePoint());
    EXPECT_EQ(At(g, fire)->m_FirePoint, nullptr);
    // Leaving out the fire points must not cost the waypoints anything else: the link between the
    // two is still there.
    EXPECT_EQ(At(g, plain)->m_NumLinks, 1);
    test::MemorySave save;
    ASSERT_TRUE(nm.Save(&save));
    test::MemoryLoad load(save.bytes);
    EXPECT_TRUE(nm.Load(&load));
}

TEST_F(NetworkTest, AnOldVersionAndAnEmptyNetworkRecordAreRead)
{
    TwoRooms r;
    wc::Chunk c = r.g.Build();
    c.version = 0x1FFF;
    c.networks[7].offset = 12345; // count 0: the offset is not looked at
    ASSERT_TRUE(Load(c));
    // An empty network gets a null pointer, not one worked out from its offset of 12345, which
    // would point far outside the array.
    EXPECT_EQ(nm.GetNetwork(7)->m_WayPoints, nullptr);
}

// Each broken chunk is refused for its own reason, and leaves the component empty.
TEST_F(NetworkTest, BrokenChunksAreRefused)
{
    TwoRooms r;
    // Every case edits its own copy of this chunk, so each holds just one fault and the reason in
    // the log can be tied to it.
    const wc::Chunk good = r.g.Build();
    const std::vector<uint8_t> goodBytes = wc::Body(good);
    struct Case
    {
        const char* what;
        // Only a part of the warning's text is compared. Rewording a warning in the reader means
        // changing it here too.
        const char* reason; // in the warning
        std::function<void(wc::Chunk&)> edit;
    } cases[] = {
        {"network run past the array", "waypoints lie outside", [](wc::Chunk& c) { c.networks[3].offset = uint32_t(c.wayPoints.size()) - 1; }},
        {"negative count", "negative count", [](wc::Chunk& c) { c.networks[4].count = -1; }},
        {"portal run past the connectors", "portals lie outside", [](wc::Chunk& c) { c.networks[1].portalOffset = 5; }},
        {"network 256", "not below 256", [](wc::Chunk& c) { c.wayPoints[0].network = 256; }},
        {"links past the array", "links lie outside", [](wc::Chunk& c) { c.wayPoints[0].firstLink = uint32_t(c.links.size()); }},
        {"portal flag without a portal id", "portal flag disagree", [](wc::Chunk& c) { c.wayPoints[0].flags |= 0x01; }},
        {"portal id without the flag", "portal flag disagree", [](wc::Chunk& c) { c.wayPoints.back().flags = 0; }},
        {"portal nets past the bytes", "network list lies outside", [](wc::Chunk& c) { c.wayPoints.back().portalNetOffset = 3; }},
        {"connector names no waypoint", "connector names no waypoint", [](wc::Chunk& c) { c.connectors[0] = uint32_t(c.wayPoints.size()); }},
        {"link length 0", "not above 0", [](wc::Chunk& c) { c.linkData[2].length = 0.0f; }},
        {"link length NaN", "not above 0", [](wc::Chunk& c) { c.linkData[2].length = std::nanf(""); }},
        {"link data index", "no link data or no waypoint", [](wc::Chunk& c) { c.links[1].data = uint32_t(c.linkData.size()); }},
        {"link target index", "no link data or no waypoint", [](wc::Chunk& c) { c.links.back().target = uint32_t(c.wayPoints.size()); }},
        {"fire point index", "not one of the chunk's", [](wc::Chunk& c) {
             // One fire point is added, so 0 is the only valid index and 1 is the first one past
             // the end.
             c.firePoints.push_back({});
             c.wayPoints[0].flags |= 0x08;
             c.wayPoints[0].firePoint = 1;
         }},
        {"fire point flag without a fire point", "has no fire point", [](wc::Chunk& c) {
             // The chunk needs a fire point for this fault to count, because a flag in a chunk
             // with an empty fire point section is accepted. The waypoint's own index is left
             // unset.
             c.firePoints.push_back({});
             c.wayPoints[0].flags |= 0x08;
         }},
        {"fire point without the flag", "not one of the chunk's", [](wc::Chunk& c) {
             // The reverse of the case above: index 0 exists, but the waypoint does not carry the
             // flag.
             c.firePoints.push_back({});
             c.wayPoints[0].firePoint = 0;
         }},
    };
    for (const Case& k : cases)
    {
        wc::Chunk c = good;
        k.edit(c);
        // A fresh manager for each case, because one that had wrongly accepted a chunk would
        // refuse the next for being in use and hide the real result.
        Manager m;
        NetworkManager& n = *m.GetComponent<NetworkManager>();
        const std::vector<uint8_t> body = wc::Body(c);
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(n.LoadFromBytes(body.data(), body.size())) << k.what;
        EXPECT_TRUE(log.Contains(std::string("WARNING: Waypoint chunk refused: "))) << k.what;
        EXPECT_TRUE(log.Contains(k.reason)) << k.what;
        EXPECT_EQ(n.GetNumWayPoints(), 0u) << k.what;
        // A refusal must undo whatever was read before the fault was found, so that the component
        // counts as not loaded.
        EXPECT_FALSE(n.IsLoaded()) << k.what;
    }
    // Bytes: a wrong section letter, a section size that disagrees, a count beyond the bytes, a
    // chunk cut short anywhere.
    const size_t letterN = 8 + 24 + 24;
    struct ByteCase
    {
        const char* what;
        const char* reason;
        std::function<void(std::vector<uint8_t>&)> edit;
    } byteCases[] = {
        {"letter 'n'", "section 'n' is missing", [&](std::vector<uint8_t>& b) { b[letterN] = 'x'; }},
        {"size of 'f'", "section 'f' holds 44 bytes", [&](std::vector<uint8_t>& b) { b[letterN + 1 + 256 * 40 + 1] = 44; }},
        {"waypoint count", "counts need", [&](std::vector<uint8_t>& b) { b[8] = 0xFF, b[9] = 0xFF, b[10] = 0xFF; }},
        {"connector count", "counts need", [&](std::vector<uint8_t>& b) { b[28] = 200; }},
        {"cut in the links", "counts need", [&](std::vector<uint8_t>& b) { b.erase(b.end() - 3, b.end()); }},
        {"cut in the networks", "counts need", [&](std::vector<uint8_t>& b) { b.erase(b.begin() + letterN + 100, b.end()); }},
        {"cut in the counts", "ends inside a record", [&](std::vector<uint8_t>& b) { b.erase(b.begin() + 17, b.end()); }},
    };
    for (const ByteCase& k : byteCases)
    {
        std::vector<uint8_t> bytes = goodBytes;
        k.edit(bytes);
        Manager m;
        NetworkManager& n = *m.GetComponent<NetworkManager>();
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(n.LoadFromBytes(bytes.data(), bytes.size())) << k.what;
        EXPECT_TRUE(log.Contains(k.reason)) << k.what;
        EXPECT_EQ(n.GetNumWayPoints(), 0u) << k.what;
    }
    // The unedited bytes still load, which shows that the refusals above come from the edits and
    // not from the chunk they started with.
    Manager m;
    EXPECT_TRUE(m.GetComponent<NetworkManager>()->LoadFromBytes(goodBytes.data(), goodBytes.size()));
}

TEST_F(NetworkTest, ASecondChunkIsRefusedWhileTheFirstIsInUse)
{
    TwoRooms r;
    ASSERT_TRUE(Load(r.g.Build()));
    // Taken before the second load and compared after it: the refusal must leave the first array
    // where it is, since others may hold pointers into it.
    const WayPoint* first = At(r.g, r.a0);
    wc::Graph other;
    other.Add(0, {1, 2, 3});
    EXPECT_FALSE(Load(other.Build()));
    EXPECT_EQ(nm.GetNumWayPoints(), 9u);
    EXPECT_EQ(nm.GetFromUID_Safe(0x01000000), first);
}

TEST_F(NetworkTest, TheManagerHandsTheChunkOver)
{
    TwoRooms r;
    test::MemoryLoad load(wc::Body(r.g.Build()));
    EXPECT_TRUE(manager.LoadWayPoints(&load, nullptr));
    EXPECT_EQ(nm.GetNumWayPoints(), 9u);
    test::MemoryLoad broken(std::vector<uint8_t>(12, 0));
    // Another empty manager, so that the refusal is due to the twelve zero bytes and not to a
    // chunk already loaded.
    Manager other;
    EXPECT_FALSE(other.LoadWayPoints(&broken, nullptr));
}

// Run-time flags and fire points in the save: save, load, save gives the same bytes; the load
// takes the flags back but the dynamic-obstacle block, and refuses another level's state.
TEST_F(NetworkTest, RuntimeStateSavesAndLoads)
{
    TwoRooms r;
    r.g.AddFirePoint(r.b2);
    ASSERT_TRUE(Load(r.g.Build()));
    // Holds one flag that comes back and the one that does not, so the load must drop a single bit
    // and not the whole value.
    At(r.g, r.a1)->m_RuntimeFlags = WayPoint::RF_HELD | WayPoint::RF_BLOCKED;
    At(r.g, r.b0)->m_RuntimeFlags = WayPoint::RF_FIXED;
    test::MemorySave first;
    ASSERT_TRUE(nm.Save(&first));

    Manager other;
    NetworkManager& nm2 = *other.GetComponent<NetworkManager>();
    const std::vector<uint8_t> body = wc::Body(r.g.Build());
    ASSERT_TRUE(nm2.LoadFromBytes(body.data(), body.size()));
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(nm2.Load(&load));
    EXPECT_EQ(nm2.GetWayPoints()[r.g.Index(r.a1)].m_RuntimeFlags, WayPoint::RF_HELD);
    EXPECT_EQ(nm2.GetWayPoints()[r.g.Index(r.b0)].m_RuntimeFlags, WayPoint::RF_FIXED);
    // The second manager lost the block when it loaded. The first one's waypoint is brought to the
    // same state, so both managers hold equal flags when their saves are compared byte by byte.
    At(r.g, r.a1)->m_RuntimeFlags = WayPoint::RF_HELD;
    test::MemorySave again;
    ASSERT_TRUE(nm2.Save(&again));
    test::MemorySave original;
    ASSERT_TRUE(nm.Save(&original));
    EXPECT_EQ(again.bytes, original.bytes);

    // Another level: one more waypoint in network 1.
    wc::Graph g = r.g;
    // Network 1 now has four waypoints where the save was made with three. The graph is a copy, so
    // the handles and chunk of the first level stay as they were.
    g.Add(1, {60, 0, 10});
    Manager third;
    NetworkManager& nm3 = *third.GetComponent<NetworkManager>();
    const std::vector<uint8_t> otherBody = wc::Body(g.Build());
    ASSERT_TRUE(nm3.LoadFromBytes(otherBody.data(), otherBody.size()));
    test::MemoryLoad wrong(first.bytes);
    EXPECT_FALSE(nm3.Load(&wrong));
}

// A fire point flag without a placement saves nothing: the save equals that of a level without
// the flag, and an entry for such a waypoint is refused on loading.
TEST_F(NetworkTest, OnlyWaypointsWithAFirePointSaveFirePointState)
{
    wc::Graph g;
    g.Add(0, {0, 0, 0});
    const int fire = g.Add(0, {10, 0, 0});
    // Copied before the fire point is added, so the two graphs differ in nothing but the fire
    // point and its flag.
    const wc::Graph plain = g;
    g.AddFirePoint(fire);
    // Removing the placement after building leaves the flag on the waypoint, a state that
    // AddFirePoint alone cannot produce.
    wc::Chunk flagOnly = g.Build();
    flagOnly.firePoints.clear();
    ASSERT_TRUE(Load(flagOnly));
    ASSERT_TRUE(At(g, fire)->IsFirePoint());
    test::MemorySave flagged;
    ASSERT_TRUE(nm.Save(&flagged));

    Manager other;
    NetworkManager& nm2 = *other.GetComponent<NetworkManager>();
    const std::vector<uint8_t> body = wc::Body(plain.Build());
    ASSERT_TRUE(nm2.LoadFromBytes(body.data(), body.size()));
    test::MemorySave unflagged;
    ASSERT_TRUE(nm2.Save(&unflagged));
    EXPECT_EQ(flagged.bytes, unflagged.bytes);
    test::MemoryLoad load(flagged.bytes);
    EXPECT_TRUE(nm.Load(&load));

    // A save of the level with the placement names the waypoint; without it the entry is refused.
    Manager third;
    NetworkManager& nm3 = *third.GetComponent<NetworkManager>();
    const std::vector<uint8_t> full = wc::Body(g.Build());
    ASSERT_TRUE(nm3.LoadFromBytes(full.data(), full.size()));
    test::MemorySave withFirePoint;
    ASSERT_TRUE(nm3.Save(&withFirePoint));
    EXPECT_NE(withFirePoint.bytes, flagged.bytes);
    test::MemoryLoad refused(withFirePoint.bytes);
    // The fixture's manager still has the level with the bare flag, so the entry names a waypoint
    // without a fire point to take it.
    EXPECT_FALSE(nm.Load(&refused));

    // A fire point entry whose index is not one of the network's waypoints ends the load.
    std::vector<uint8_t> bad = withFirePoint.bytes;
    const std::vector<uint8_t> head = {'f', 1, 0, 0, 0, 4, 0, 0, 0};
    // The entry follows directly on these nine bytes, so its index starts at place 9. It is set to
    // 99 in a network of two waypoints. The manager loading it does have the fire point, so only
    // the index can be the cause of the refusal.
    const auto at = std::search(bad.begin(), bad.end(), head.begin(), head.end());
    // If the layout of the save changes, the search finds nothing and the test stops here instead
    // of writing past the end of the vector.
    ASSERT_NE(at, bad.end());
    *(at + 9) = 99;
    test::MemoryLoad badIndex(bad);
    EXPECT_FALSE(nm3.Load(&badIndex));
}

// The chunks and a save record as seeds of the navigation's fuzz target: a selector byte, then
// the bytes.
TEST_F(NetworkTest, TheChunksAreFuzzSeeds)
{
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_nav";
    std::error_code ec;
    // With an error code the call does not throw. If the directory could not be made, the files
    // fail to open and the check in the writer below reports it.
    std::filesystem::create_directories(seeds, ec);
    // Writes one seed: the selector first, 0 for a chunk or 1 for a save record, then the bytes
    // unchanged. Existing files of the same name are overwritten.
    auto write = [&seeds](const char* name, uint8_t selector, const std::vector<uint8_t>& bytes) {
        std::ofstream out(seeds / name, std::ios::binary);
        out.put(char(selector));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good()) << name;
    };
    TwoRooms r;
    r.g.AddFirePoint(r.b2);
    write("two_rooms", 0, wc::Body(r.g.Build()));
    // The fuzz target's own small chunk, with a run-time flag and its fire point saved.
    wc::Graph g;
    // A save is refused by a level with other waypoints, so this graph has to stay equal to the
    // one in the fuzz target, or the seed is turned away before it reaches much of the loading
    // code.
    const int a = g.Add(1, {0, 0, 0});
    const int b = g.Add(2, {50, 0, 0});
    const int p = g.AddPortal({25, 0, 0}, {1, 2});
    g.Both(a, p);
    g.Both(p, b);
    g.AddFirePoint(b);
    ASSERT_TRUE(Load(g.Build()));
    At(g, a)->m_RuntimeFlags = WayPoint::RF_HELD;
    test::MemorySave save;
    ASSERT_TRUE(nm.Save(&save));
    write("networks_save", 1, save.bytes);
}

TEST(AIWayPoint, FreeSpaceGrowsFromThreeToThirtyFiveUnitsFromTheSides)
{
    WayPoint wp;
    wp.m_FreeBox.min = Vector3(-100.0f, 0.0f, -100.0f);
    wp.m_FreeBox.max = Vector3(100.0f, 10.0f, 100.0f);
    struct Case
    {
        float fromSides; // the same distance from all four sides
        // Each side's share is (distance - 3) / 32, held between 0 and 1: 19 gives 16 / 32 = 0.5,
        // 4 gives 1 / 32 = 0.03125, while 2 and 36 are cut off at the ends. The height takes no
        // part, as the point is 5 units from top and bottom in every case.
        float factor;
    } cases[] = {{3.0f, 0.0f}, {2.0f, 0.0f}, {19.0f, 0.5f}, {35.0f, 1.0f}, {36.0f, 1.0f}, {4.0f, 0.03125f}};
    for (const Case& c : cases)
    {
        wp.m_FreeBox.min = Vector3(-c.fromSides, 0.0f, -c.fromSides);
        wp.m_FreeBox.max = Vector3(c.fromSides, 10.0f, c.fromSides);
        EXPECT_FLOAT_EQ(wp.GetFreeSpaceFactor(Vector3(0.0f, 5.0f, 0.0f)), c.factor) << c.fromSides;
    }
    // One side near, three far: the mean of the shares.
    wp.m_FreeBox.min = Vector3(-3.0f, 0.0f, -50.0f);
    wp.m_FreeBox.max = Vector3(50.0f, 10.0f, 50.0f);
    // The side at 3 gives 0 and the three at 50 give 1 each, so the mean is 3 / 4.
    EXPECT_FLOAT_EQ(wp.GetFreeSpaceFactor(Vector3(0.0f, 5.0f, 0.0f)), 0.75f);
}

TEST(AIWayPoint, TemporaryWaypointsComeFromThePoolAndBeyondIt)
{
    // The pool is shared by the whole process. Any temporary waypoint an earlier test failed to
    // release would show up here and spoil the counts below.
    const uint32_t before = WayPoint::GetTemporaryPoolUse();
    std::vector<WayPoint*> taken;
    // One more than the pool's 256, so the last waypoint has to come from elsewhere.
    for (int i = 0; i < 257; ++i)
        taken.push_back(WayPoint::CreateTemporary(Vector3(float(i), 0.0f, 0.0f)));
    ASSERT_EQ(before, 0u);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), 256u);
    WayPoint* beyond = taken.back();
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(beyond->IsTemp());
    // A temporary waypoint belongs to no network, so it has neither an id nor a parent, and the
    // lookups by UID or GUID are no way to reach it.
    EXPECT_EQ(beyond->GetUID(), WayPoint::NO_ID);
    EXPECT_EQ(beyond->m_dwGUID, WayPoint::NO_ID);
    EXPECT_EQ(beyond->m_EditorByte, 255);
    EXPECT_EQ(beyond->GetParent(), nullptr);
    EXPECT_FLOAT_EQ(beyond->GetFreeSpaceFactor(beyond->GetPosition()), 0.0f) << "its box holds its position";
    // The same release call serves both kinds and has to tell them apart: counting this one as the
    // pool's would bring the use down to 255.
    WayPoint::ReleaseTemporary(beyond);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), 256u) << "the 257th was not the pool's";
    // Already released, so it must leave the list before the loop below, which would release it a
    // second time.
    taken.pop_back();
    for (WayPoint* wp : taken)
        WayPoint::ReleaseTemporary(wp);
    EXPECT_EQ(WayPoint::GetTemporaryPoolUse(), 0u);
}

} // namespace
} // namespace Vesk::kavrel::ai
