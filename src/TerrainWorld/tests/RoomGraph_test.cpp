// Box collections and room graph queries of the trace service, on the house of the trace tests:
// which rooms a box or a sound reaches, and the way between two points through doors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BoxRooms.h"
#include "HandBuiltRooms.h"
#include "TraceWorldFixture.h"

namespace Vesk::test
{
namespace
{

// Every portal passes and costs the straight way to its centre.
uint8_t PayTheWay(const Vector3* from, const Vector3* centre, uint8_t, float, float* budget)
{
    *budget -= (*centre - *from).GetLength();
    // The charge goes through the pointer, so what is left in the budget is what the rest of the
    // way may cost. A non-zero return lets the search through.
    return 1;
}
// Turns every portal away and leaves the budget as it was, so a search using it gets no farther
// than the place it starts in.
uint8_t RefuseAll(const Vector3*, const Vector3*, uint8_t, float, float*)
{
    return 0;
}

// Puts one solid in each place a query can confuse with another: hall, cellar, behind a wall and
// before the window. The tests name them by the first argument of Solid, which BySaveId looks up.
class RoomGraphTest : public TraceWorldTest
{
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        // A fatal failure here keeps the test body from running, so the tests may use the solids
        // without checking that they exist.
        ASSERT_TRUE(LoadHouse({Solid(1, {8, 1, 5}),       // in the hall, by the wall x = 10
                               Solid(2, {5, 1, 14.5f}),   // in the cellar
                               Solid(3, {11.2f, 1, 5}),   // outdoors, behind that wall
                               Solid(4, {5, 1, -3})}));   // outdoors, before the window
    }
    // A template because one collector fills void* entries and the other QTreeData* entries.
    // Entries are compared by address alone, so the caller passes the object for the first kind
    // and the object's own tree item for the second. With n = 0 the range is empty and the answer
    // is false.
    template <class T> static bool Has(T* const* list, int32_t n, const void* what)
    {
        return std::find(list, list + n, what) != list + n;
    }
};

// Asks the object and the node collector for the same box and mask and expects them to agree. In
// the first case the box reaches x = 11.5 and so covers solid 3 at x = 11.2, yet only solid 1 may
// be listed, because solid 3 stands on the other side of the wall at x = 10.
TEST_F(RoomGraphTest, CollectionsAnswerFromTheRoomsThenTheOutdoors)
{
    struct Case
    {
        const char* what;
        Box3 box;
        bool doorOpen;
        std::vector<uint32_t> listed, notListed;
    };
    const Case cases[] = {
        {"a box in the hall against its wall", {{7, 0, 4}, {11.5f, 2, 6}}, true, {1}, {3}},
        {"through the open door", {{4, 0, 3}, {6, 2, 15}}, true, {2}, {1, 3}},
        {"through the closed door", {{4, 0, 3}, {6, 2, 15}}, false, {}, {2}},
        {"outdoors", {{10.5f, 0, 4}, {12, 2, 6}}, true, {3}, {1}},
        {"at the window, both sides", {{4, 0, -4}, {6, 2, 1}}, true, {4}, {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case sets the door for itself and changes only the F_OPEN bit, so the other flags
        // survive and the order of the cases does not matter.
        Door().m_Flags = c.doorOpen ? (Door().m_Flags | VisPortal::F_OPEN) : (Door().m_Flags & ~VisPortal::F_OPEN);
        void* objects[16];
        const int32_t n = Tracer(0).CollectObjects(c.box, objects, 16, 3, nullptr, 0, nullptr);
        QTreeData* items[16];
        // The counts have to match before going on, since n also bounds the search through items
        // below.
        ASSERT_EQ(Tracer(2).CollectNodes(c.box, items, 16, 3, 0, nullptr), n);
        for (uint32_t id : c.listed)
        {
            EXPECT_TRUE(Has(objects, n, BySaveId(id))) << id;
            // The node collector lists the item embedded in the object, not the object, hence the
            // address of m_QtreeData.
            EXPECT_TRUE(Has(items, n, &BySaveId(id)->m_QtreeData)) << id;
        }
        for (uint32_t id : c.notListed)
            EXPECT_FALSE(Has(objects, n, BySaveId(id))) << id;
    }
    Door().m_Flags |= VisPortal::F_OPEN;
}

TEST_F(RoomGraphTest, CollectionsLeaveTheExcludedObjectOutAndKeepTheirCapacity)
{
    // Large enough for the house and the ground around it, so all four solids qualify and exactly
    // fill the array of four.
    const Box3 everything{{-20, -5, -20}, {30, 5, 30}};
    void* objects[4];
    const int32_t all = Tracer(0).CollectObjects(everything, objects, 4, 3, nullptr, 0, nullptr);
    EXPECT_EQ(all, 4);
    const int32_t n = Tracer(0).CollectObjects(everything, objects, 4, 3, BySaveId(4), 0, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(Has(objects, n, BySaveId(4)));
    void* two[2] = {nullptr, nullptr};
    // With room for two of the four the call returns 2: it counts what it wrote, not what it could
    // have found.
    EXPECT_EQ(Tracer(0).CollectObjects(everything, two, 2, 3, nullptr, 0, nullptr), 2);
    // Nodes of the rooms are listed by their record's mask.
    INode* node = AddRoomNode(Hall(), {2, 1, 2}, 0x10);
    // None of the four solids stands in this small box, so only the new node can answer. Its mask
    // is 0x10, and the query with 0x20 below therefore finds nothing.
    EXPECT_EQ(Tracer(0).CollectObjects({{1, 0, 1}, {3, 2, 3}}, objects, 4, 0x10, nullptr, 0, nullptr), 1);
    EXPECT_EQ(objects[0], node);
    EXPECT_EQ(Tracer(0).CollectObjects({{1, 0, 1}, {3, 2, 3}}, objects, 4, 0x20, nullptr, 0, nullptr), 0);
}

TEST_F(RoomGraphTest, PathDistancesGoThroughThePortalsTheCallbackPasses)
{
    const Vector3 door = Door().m_Center;
    struct Case
    {
        const char* what;
        Vector3 from, to;
        float max;
        PortalPassCallback callback;
        float expected;
        bool entersAtDoor;
    };
    const Vector3 hall(5, 1, 5), cellar(5, 1, 15), outside(5, 1, -5);
    // The expected length bends at the portal's centre, because the callback charges the way to
    // that point and the last stretch runs straight on from it.
    const float viaDoor = (door - hall).GetLength() + (cellar - door).GetLength();
    const Vector3 window(5, 1.5f, 0);
    // The window's centre lies at y = 1.5, half a unit above both points, so each half is about
    // 5.025 and the sum about 10.05. The straight line would be 10, which the tolerance of 1e-3
    // tells apart.
    const float viaWindow = (window - hall).GetLength() + (outside - window).GetLength();
    // When no way fits, the answer is the limit itself: 3 units against a limit of 2 give 2, and
    // the refused door gives the full 100.
    const Case cases[] = {
        {"one room: the straight way", hall, Vector3(5, 1, 8), 100, PayTheWay, 3, false},
        {"one room, farther than the limit", hall, Vector3(5, 1, 8), 2, PayTheWay, 2, false},
        {"through the door", hall, cellar, 100, PayTheWay, viaDoor, true},
        {"the other way", cellar, hall, 100, PayTheWay, viaDoor, true},
        {"a refused door", hall, cellar, 100, RefuseAll, 100, false},
        {"out of the window", hall, outside, 100, PayTheWay, viaWindow, false},
        {"from outdoors in", outside, hall, 100, PayTheWay, viaWindow, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts at a point that is no portal's centre, so an entry the search failed to write
        // cannot pass for the door.
        Vector3 entry(-1, -1, -1);
        const float d = Tracer(2).GetAreaPathDistance(&c.from, &c.to, c.max, c.callback, AREA_NONE, AREA_NONE, &entry);
        EXPECT_NEAR(d, c.expected, 1e-3f);
        if (c.entersAtDoor)
        {
            EXPECT_NEAR((entry - door).GetLength(), 0.0f, 1e-4f);
        }
    }
}

// Tells reach from plain nearness. From the query point far is 4 away and below 7 in a straight
// line, so a radius of 2 takes neither and 6 only the first. The node called other is just 1 away
// but carries mask 0x20, so no case may list it.
TEST_F(RoomGraphTest, RoomObjectsAreThoseTheBudgetReaches)
{
    INode* nearby = AddRoomNode(Hall(), {5, 1, 5}, 0x10);
    INode* far = AddRoomNode(Hall(), {5, 1, 9}, 0x10);
    INode* below = AddRoomNode(Cellar(), {5, 1, 12}, 0x10);
    INode* other = AddRoomNode(Hall(), {4, 1, 5}, 0x20);
    const Vector3 at(5, 1, 5);
    void* out[8];
    float distances[8];
    struct Case
    {
        const char* what;
        float radius;
        PortalPassCallback callback;
        const void* exclude;
        std::vector<const INode*> expected;
    };
    const Case cases[] = {
        {"within 2", 2, PayTheWay, nullptr, {nearby}},
        {"within 6, the door passed", 6, PayTheWay, nullptr, {nearby, far}},
        {"within 12, through the door", 12, PayTheWay, nullptr, {nearby, far, below}},
        {"the door refused", 12, RefuseAll, nullptr, {nearby, far}},
        {"the caller left out", 12, PayTheWay, nearby, {far, below}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int32_t n = Tracer(2).CollectRoomObjects(&at, c.radius, out, 8, 0x10, c.callback, c.exclude, distances);
        // The exact count together with the membership checks below leaves no place for an
        // unexpected object.
        ASSERT_EQ(n, int32_t(c.expected.size()));
        for (const INode* node : c.expected)
            EXPECT_TRUE(Has(out, n, node));
        EXPECT_FALSE(Has(out, n, other));
        // The two arrays run in parallel: distances[i] belongs to out[i]. The entries are
        // recognised by address, so the test does not depend on their order.
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_GE(distances[i], 0.0f);
            if (out[i] == nearby)
            {
                // The node stands on the query point itself, so exact equality is meant here.
                EXPECT_EQ(distances[i], 0.0f);
            }
            if (out[i] == below)
            {
                // Spent on the way to the door, then straight on from there.
                const float spent = (Door().m_Center - at).GetLength();
                EXPECT_NEAR(distances[i], spent + (Vector3(5, 1, 12) - Door().m_Center).GetLength(), 1e-3f);
            }
        }
    }
}

TEST_F(RoomGraphTest, RoomObjectsFromOutdoorsComeInThroughTheWindow)
{
    // The way in costs about 4.03 to the window's centre and 2.06 from there to the node, 6.09 in
    // all and within the radius of 10.
    INode* inside = AddRoomNode(Hall(), {5, 1, 2}, 0x10);
    const Vector3 at(5, 1, -4);
    void* out[8];
    EXPECT_EQ(Tracer(2).CollectRoomObjects(&at, 10, out, 8, 0x10, PayTheWay, nullptr, nullptr), 1);
    EXPECT_EQ(out[0], inside);
    EXPECT_EQ(Tracer(2).CollectRoomObjects(&at, 10, out, 8, 0x10, RefuseAll, nullptr, nullptr), 0);

    // A node outdoors in the quad tree: its distance is measured from the query box's centre,
    // less the box's half size, plus the radius.
    INode outdoors;
    outdoors.m_LocalMatrix.SetTranslationPart(Vector3(5, 1, -8));
    // The tree item holds a pointer to this box, so the box must be filled in before AddData and
    // must outlive the item's stay in the tree.
    outdoors.m_WorldBox = Box3{{4.75f, 0.75f, -8.25f}, {5.25f, 1.25f, -7.75f}};
    TWorldNodeData record;
    record.Node = &outdoors;
    record.CollisionMask = 0x10;
    record.Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
    record.Item.m_Category = 0x10;
    record.Item.m_Owner = &outdoors;
    record.Item.m_WorldAABB = &outdoors.m_WorldBox;
    ASSERT_TRUE(m_World->m_QuadTree->AddData(&record.Item, 0, true));
    float distances[8];
    // Outdoors to outdoors crosses no portal, so the node is found even though the callback
    // refuses them all.
    const int32_t n = Tracer(2).CollectRoomObjects(&at, 10, out, 8, 0x10, RefuseAll, nullptr, distances);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], &outdoors);
    // The node is 4 from the query point, at z = -8 against -4. Less the half size of 10 and plus
    // the radius of 10, that stays 4.
    EXPECT_NEAR(distances[0], 4.0f, 1e-4f);

    // From inside, the outdoor nodes behind the window fill only what the room's left free.
    INode outdoors2;
    outdoors2.m_LocalMatrix.SetTranslationPart(Vector3(4, 1, -8));
    outdoors2.m_WorldBox = Box3{{3.75f, 0.75f, -8.25f}, {4.25f, 1.25f, -7.75f}};
    TWorldNodeData record2;
    record2.Node = &outdoors2;
    record2.CollisionMask = 0x10;
    record2.Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
    record2.Item.m_Category = 0x10;
    record2.Item.m_Owner = &outdoors2;
    record2.Item.m_WorldAABB = &outdoors2.m_WorldBox;
    ASSERT_TRUE(m_World->m_QuadTree->AddData(&record2.Item, 0, true));
    // Going out costs about 2.06 to the window and some 8 more to either outdoor node, so both lie
    // within 15 and the full array gets three entries. With space for two, the room's own node
    // keeps the first.
    const Vector3 in(5, 1, 2);
    EXPECT_EQ(Tracer(2).CollectRoomObjects(&in, 15, out, 8, 0x10, PayTheWay, nullptr, nullptr), 3);
    EXPECT_EQ(Tracer(2).CollectRoomObjects(&in, 15, out, 2, 0x10, PayTheWay, nullptr, nullptr), 2);
    EXPECT_EQ(out[0], inside);
    // The items, records and boxes are locals of this test while the tree belongs to the world, so
    // both must be taken out before they go out of scope.
    m_World->m_QuadTree->RemoveData(&record2.Item, true);
    m_World->m_QuadTree->RemoveData(&record.Item, true);
}

// Rooms built by hand: one with more portals than a path search looks at.
class ManyPortalsTest : public PortalWalkTest
{
};

TEST_F(ManyPortalsTest, APathSearchLooksAtNoMoreThan32PortalsOfARoom)
{
    MakeRooms(41, 40, 1);
    // Room 0 takes part in all 40 links, so it gets a list of 48 entries. It has to be in place
    // before the links are made.
    Room(0).m_PortalHeap = new uint16_t[48];
    Room(0).m_PortalList = Room(0).m_PortalHeap;
    for (int32_t i = 1; i <= 40; ++i)
    {
        Room(i).m_PortalHeap = new uint16_t[4];
        Room(i).m_PortalList = Room(i).m_PortalHeap;
        // Portal i - 1 leads from room 0 to room i, so the room number tells the portal's place in
        // the list: room 32 lies behind the 32nd portal and room 33 behind the first one past the
        // limit.
        Link(i - 1, 0, i, Vector3(float(i), 0, 1), Vector3(0, 0, 1), 0.4f);
    }
    const Vector3 from(0, 0, 0);
    TWorldTraceCollision& t = m_World->m_Tracer[2];
    for (int32_t target : {1, 32, 33, 40})
    {
        // The farthest target costs about 40.01 to its portal and 1 beyond, well below 100. An
        // answer of 100 can therefore only come from the limit on portals, not from the distance.
        const Vector3 to(float(target), 0, 2);
        // This test builds no volumes for its rooms, so start and target are named by handle
        // rather than left as AREA_NONE to be found from the points.
        const float d = t.GetAreaPathDistance(&from, &to, 100, PayTheWay, m_World->GetRoomHandle(&Room(0)),
                                              m_World->GetRoomHandle(&Room(target)), nullptr);
        EXPECT_EQ(d < 100.0f, target <= 32) << target;
    }
}

// A room with two open doors: the collection walks both rooms behind them, one after the other.
TEST_F(ManyPortalsTest, ARoomObjectCollectionWalksEveryRoomItReachesInTurn)
{
    Build(3, 2, 1);
    m_World->m_QuadTree = new QuadTree();
    ASSERT_TRUE(m_World->m_QuadTree->CreateTree(512.0f, 512.0f, -100.0f, 100.0f, 16));
    MakeBoxVolume(Room(0), MakeBox({-10, -10, -10}, {10, 10, 10}));
    MakeBoxVolume(Room(1), MakeBox({10, -10, -10}, {30, 10, 10}));
    MakeBoxVolume(Room(2), MakeBox({-10, -10, 10}, {10, 10, 30}));
    // The volumes are made first, so that the rooms enter the tree with their boxes known.
    for (int32_t i = 0; i < 3; ++i)
        Room(i).InsertIntoQuadTree(m_World->m_QuadTree);
    Link(0, 0, 1, Vector3(10, 0, 0), Vector3(1, 0, 0));
    Link(1, 0, 2, Vector3(0, 0, 10), Vector3(0, 0, 1));
    INode nodes[2];
    TWorldNodeData records[2];
    for (int32_t i = 0; i < 2; ++i)
    {
        // Node 0 goes to the middle of room 1 and node 1 to the middle of room 2, hence the i + 1
        // below. Either is 10 from its door and the door 10 from the query point, 20 in all
        // against a radius of 30.
        const Vector3 at = i == 0 ? Vector3(20, 0, 0) : Vector3(0, 0, 20);
        nodes[i].m_LocalMatrix.SetTranslationPart(at);
        nodes[i].m_WorldBox = Box3{at - Vector3(0.25f, 0.25f, 0.25f), at + Vector3(0.25f, 0.25f, 0.25f)};
        records[i].Node = &nodes[i];
        records[i].Area = &Room(i + 1);
        records[i].CollisionMask = 0x10;
        records[i].Item.m_VisChannel = TERRVIS_NODE_CHANNEL;
        records[i].Item.m_Owner = &nodes[i];
        records[i].Item.m_WorldAABB = &nodes[i].m_WorldBox;
        Room(i + 1).m_Lists[VisibleArea::LIST_NODES].AddTail(&records[i].AreaLink);
    }
    const Vector3 at(0, 0, 0);
    void* out[8] = {};
    const int32_t n = m_World->m_Tracer[2].CollectRoomObjects(&at, 30, out, 8, 0x10, PayTheWay, nullptr, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(std::find(out, out + n, &nodes[0]) != out + n);
    EXPECT_TRUE(std::find(out, out + n, &nodes[1]) != out + n);
    // The rooms' lists link through the records, which are locals here, so they are unlinked
    // before they go out of scope.
    for (int32_t i = 0; i < 2; ++i)
        Room(i + 1).m_Lists[VisibleArea::LIST_NODES].Remove(&records[i].AreaLink);
}

// Two ways to the last room: the search takes first the way whose spent budget and straight rest
// to the target are the least, so the shorter way wins though the other's first door is nearer.
TEST_F(ManyPortalsTest, APathSearchGoesOnFromTheRoomOfTheSmallestEstimate)
{
    Build(4, 4, 1);
    // The estimates decide the order: 6 + 4 = 10 by room 1 against 3 + 10.44 = 13.44 by room 2, so
    // room 1 is continued first. Finished, the way through room 2 would cost 3 + 10 + 3 = 16.
    Link(0, 0, 1, Vector3(6, 0, 0), Vector3(1, 0, 0), 0.4f);   // 6 away, 4 short of the target
    Link(1, 0, 2, Vector3(0, 0, -3), Vector3(0, 0, 1), 0.4f);  // 3 away, 10.4 short of it
    Link(2, 1, 3, Vector3(9, 0, 0), Vector3(1, 0, 0), 0.4f);   // on from room 1: 3 more
    Link(3, 2, 3, Vector3(10, 0, -3), Vector3(1, 0, 0), 0.4f); // on from room 2: 10 more
    const Vector3 from(0, 0, 0), to(10, 0, 0);
    Vector3 entry(0, 0, 0);
    const float d = m_World->m_Tracer[2].GetAreaPathDistance(&from, &to, 100, PayTheWay,
                                                             m_World->GetRoomHandle(&Room(0)),
                                                             m_World->GetRoomHandle(&Room(3)), &entry);
    EXPECT_NEAR(d, 10.0f, 1e-4f) << "6 + 3 through room 1 and 1 to the target";
    // The entry is the centre of the last portal, the one into the target's room, and not the
    // first door at (6, 0, 0).
    EXPECT_EQ(entry, Vector3(9, 0, 0));
}

} // namespace
} // namespace Vesk::test
