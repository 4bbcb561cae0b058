// Items of scene objects placed through PlaceQNode: filed in the room that holds their centre, or
// outdoors in the quad tree's channel of plain items; moved between the two as they move, taken out
// by RemoveQNode, and found by the node collections that include triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/tests/BoxRooms.h"
#include "TerrainWorld/tests/HandBuiltRooms.h"
#include "Visibility/QuadTree.h"
#include "support/LogLines.h"

namespace Vesk::test
{
namespace
{

constexpr uint32_t kObjectMask = 0x20;

class RoomObjectsTest : public PortalWalkTest
{
protected:
    // Two rooms side by side, the rest outdoors.
    void SetUp() override
    {
        PortalWalkTest::SetUp();
        Build(2, 1, 1);
        m_World->m_QuadTree = new QuadTree();
        ASSERT_TRUE(m_World->m_QuadTree->CreateTree(512.0f, 512.0f, -100.0f, 100.0f, 16));
        MakeBoxVolume(Room(0), MakeBox({-10, -10, -10}, {10, 10, 10}));
        MakeBoxVolume(Room(1), MakeBox({30, -10, -10}, {50, 10, 10}));
        for (int32_t i = 0; i < 2; ++i)
            Room(i).InsertIntoQuadTree(m_World->m_QuadTree);
    }
    // An item of a scene object with its box round the point.
    struct Object
    {
        Box3 box{};
        QTreeData item;
        int owner = 0;
        void MoveTo(const Vector3& p)
        {
            box = MakeBox(p - Vector3(1, 1, 1), p + Vector3(1, 1, 1));
            item.m_WorldAABB = &box;
        }
    };
    void Place(Object& o, const Vector3& at)
    {
        o.item.m_Owner = &o.owner;
        o.item.m_Category = kObjectMask;
        o.MoveTo(at);
        m_World->PlaceQNode(&o.item, 0);
    }
    // Where the item is filed: a room's index, 'T' for the tree's plain channel, -1 nowhere.
    int32_t Where(const Object& o)
    {
        int32_t found = -1;
        for (int32_t i = 0; i < m_World->m_NumVisAreas; ++i)
            if (std::count(Room(i).m_Objects.begin(), Room(i).m_Objects.end(), &o.item) > 0)
            {
                EXPECT_EQ(found, -1) << "filed twice";
                EXPECT_EQ(VisibleArea::HolderOf(o.item), &Room(i));
                found = i;
            }
        if (o.item.m_Tree != nullptr)
        {
            EXPECT_EQ(found, -1) << "in a room and the tree";
            EXPECT_EQ(o.item.m_DataChannel, 4);
            found = 'T';
        }
        return found;
    }
    int32_t CollectNodes(const Box3& box, bool triggers, uint32_t mask, QTreeData** out)
    {
        return m_World->m_Tracer[0].CollectNodes(box, out, 16, int32_t(mask), triggers ? 1 : 0, nullptr);
    }
};

TEST_F(RoomObjectsTest, AnItemIsFiledInTheRoomOfItsCentreAndFollowsItWhenPlacedAgain)
{
    Object o;
    struct Step
    {
        Vector3 at;
        int32_t where;
    };
    const Step steps[] = {
        {{0, 0, 0}, 0},
        {{5, 0, 0}, 0},      // moved within the room: stays, once
        {{40, 0, 0}, 1},     // into the other room
        {{20, 0, 0}, 'T'},   // outdoors
        {{100, 0, 50}, 'T'}, // moved outdoors: the tree re-places it
        {{-9, 0, 9}, 0},     // back indoors: out of the tree
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.at.x);
        Place(o, s.at);
        EXPECT_EQ(Where(o), s.where);
        EXPECT_EQ(o.item.m_VisBits, 0x1000u);
        EXPECT_EQ(o.item.m_VisChannel, uint32_t(TERRVIS_NODE_CHANNEL));
        EXPECT_EQ(Room(0).m_Objects.size() + Room(1).m_Objects.size(), s.where == 'T' ? 0u : 1u);
    }
    m_World->RemoveQNode(&o.item);
    EXPECT_EQ(Where(o), -1);
    EXPECT_EQ(o.item.m_Linked, nullptr);
}

TEST_F(RoomObjectsTest, RemovingTakesTheItemOutOfItsRoomOrTheTreeAndTheViewFrames)
{
    Object inside, outside;
    Place(inside, {0, 0, 0});
    Place(outside, {20, 0, 0});
    for (int32_t v = 0; v < 2; ++v)
        for (Object* o : {&inside, &outside})
            m_World->GetViewFrame(v).m_Visible.Add(TERRVIS_NODE_CHANNEL, &o->item);
    for (Object* o : {&inside, &outside})
    {
        m_World->RemoveQNode(&o->item);
        EXPECT_EQ(Where(*o), -1);
    }
    for (int32_t v = 0; v < 2; ++v)
        EXPECT_EQ(m_World->GetViewFrame(v).m_Visible.GetCount(TERRVIS_NODE_CHANNEL), 0);
    // Placed again after removal, it is filed afresh.
    Place(inside, {0, 0, 0});
    EXPECT_EQ(Where(inside), 0);
    m_World->RemoveQNode(&inside.item);
}

TEST_F(RoomObjectsTest, NodeCollectionsWithTriggersFindTheRoomsItems)
{
    Object o;
    Place(o, {0, 0, 0});
    const Box3 around = MakeBox({-3, -3, -3}, {3, 3, 3});
    const Box3 away = MakeBox({6, -3, 6}, {9, 3, 9});
    struct Case
    {
        const char* what;
        const Box3* box;
        bool triggers;
        uint32_t mask;
        bool found;
    };
    const Case cases[] = {
        {"with triggers", &around, true, kObjectMask, true},
        {"without triggers", &around, false, kObjectMask, false},
        {"another mask", &around, true, 0x40, false},
        {"a box beside it", &away, true, kObjectMask, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QTreeData* out[16] = {};
        const int32_t n = CollectNodes(*c.box, c.triggers, c.mask, out);
        EXPECT_EQ(std::count(out, out + n, &o.item) > 0, c.found);
    }
    // The object collection lists no items of the rooms.
    void* objects[16] = {};
    const int32_t n = m_World->m_Tracer[0].CollectObjects(around, objects, 16, int32_t(kObjectMask), nullptr, 1, nullptr);
    EXPECT_EQ(std::count(objects, objects + n, static_cast<void*>(&o.owner)), 0);
    m_World->RemoveQNode(&o.item);
}

TEST_F(RoomObjectsTest, AnObjectCollectionOutdoorsTakesTheTreesItemsAndLeavesTheExcludedObjectOut)
{
    Object a, b;
    Place(a, {20, 0, 0});
    Place(b, {23, 0, 0});
    ASSERT_EQ(Where(a), 'T');
    ASSERT_EQ(Where(b), 'T');
    const Box3 around = MakeBox({17, -3, -3}, {26, 3, 3}); // between the rooms
    auto count = [](void* const* objects, int32_t n, const Object& o)
    { return std::count(objects, objects + n, static_cast<const void*>(&o.owner)); };
    void* objects[16] = {};
    // Outdoors the tree gives its plain items when triggers are included.
    int32_t n = m_World->m_Tracer[0].CollectObjects(around, objects, 16, int32_t(kObjectMask), nullptr, 1, nullptr);
    EXPECT_EQ(count(objects, n, a), 1);
    EXPECT_EQ(count(objects, n, b), 1);
    n = m_World->m_Tracer[0].CollectObjects(around, objects, 16, int32_t(kObjectMask), &a.owner, 1, nullptr);
    EXPECT_EQ(count(objects, n, a), 0) << "the excluded object";
    EXPECT_EQ(count(objects, n, b), 1);
    m_World->RemoveQNode(&a.item);
    m_World->RemoveQNode(&b.item);
}

TEST_F(RoomObjectsTest, UnplaceableItemsAreReportedAndRoomsLetTheirItemsGoWhenTheWorldEnds)
{
    test::LogLines log;
    Object far, boxless;
    Place(far, {1000, 0, 1000}); // beyond the tree
    EXPECT_EQ(Where(far), -1);
    boxless.item.m_Owner = &boxless.owner;
    m_World->PlaceQNode(&boxless.item, 0);
    EXPECT_EQ(Where(boxless), -1);
    char text[64];
    for (const QTreeData* item : {&far.item, &boxless.item})
    {
        std::snprintf(text, sizeof(text), "WARNING: Failed to place qnode <0x%" PRIXPTR "> in tree", uintptr_t(item));
        EXPECT_TRUE(log.Contains(text)) << text;
    }

    // Still filed in a room when the world ends, the item keeps no link into it.
    Object kept;
    Place(kept, {0, 0, 0});
    ASSERT_EQ(Where(kept), 0);
    FreshWorld();
    EXPECT_EQ(kept.item.m_Linked, nullptr);
    EXPECT_EQ(VisibleArea::HolderOf(kept.item), nullptr);
}

} // namespace
} // namespace Vesk::test
