// The rooms and portals queries on hand-built rooms.
#include <gtest/gtest.h>

#include <cstring>

#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldRooms.h"
#include "TerrainWorld/tests/HandBuiltRooms.h"
#include "World/INode.h"

namespace Vesk::test
{
namespace
{

// Room 0 has a door to room 1, which has a window to the outdoors; room 2 stands apart with a
// window of its own; room 3 has no way out.
class RoomQueryTest : public PortalWalkTest
{
protected:
    void House()
    {
        Build(4, 3, 1);
        Link(0, 0, 1, Vector3(0, 0, 10), Vector3(0, 0, 1));
        Link(1, 1, -1, Vector3(0, 0, 20), Vector3(0, 0, 1));
        Link(2, 2, -1, Vector3(50, 0, 20), Vector3(0, 0, 1));
        Portal(0).m_ID = 100;
        Portal(2).m_ID = 102;
    }
    WorldHandle R(int32_t i) { return m_World->GetRoomHandle(&Room(i)); }
};

TEST_F(RoomQueryTest, ConnectedRooms)
{
    struct Case
    {
        const char* name;
        int32_t a, b; // -1: outdoors
        uint32_t windowTwoFlags;
        bool rowListsB; // room a's visible set lists room b
        bool connected;
        bool turnedRound; // the answer with a and b swapped
    };
    const Case cases[] = {
        {"through the door", 0, 1, VisPortal::F_OPEN, true, true, true},
        {"the same room", 3, 3, VisPortal::F_OPEN, true, true, true},
        {"the outdoors and itself", -1, -1, VisPortal::F_OPEN, true, true, true},
        {"both open to the outdoors", 0, 2, VisPortal::F_OPEN, false, true, true},
        {"the second window shut", 0, 2, 0, false, false, false},
        {"a window that is no way out", 0, 2, VisPortal::F_OPEN | 0x4, false, false, false},
        // The searches of one call share their visits: the search for room 2 through the door
        // leaves room 1 visited, and the search for the outdoors does not enter it again. From
        // room 2, which has no door, both searches for the outdoors succeed.
        {"visits are shared", 0, 2, VisPortal::F_OPEN, true, false, true},
        {"to the outdoors", 0, -1, VisPortal::F_OPEN, true, true, true},
        {"a room without a way out", 3, -1, VisPortal::F_OPEN, true, false, false},
        // Not in room 0's visible set, room 1 is still reached through the outdoors.
        {"through the outdoors", 0, 1, VisPortal::F_OPEN, false, true, true},
    };
    for (const Case& c : cases)
    {
        House();
        Portal(2).m_Flags = c.windowTwoFlags;
        if (c.a >= 0 && c.b >= 0)
            Room(c.a).m_VisibleRow[c.b] = Room(c.b).m_VisibleRow[c.a] = c.rowListsB ? 1 : 0;
        const WorldHandle a = c.a < 0 ? VESK_INVALID : R(c.a);
        const WorldHandle b = c.b < 0 ? VESK_INVALID : R(c.b);
        EXPECT_EQ(m_World->AreAreasConnected(a, b), c.connected) << c.name;
        EXPECT_EQ(m_World->AreAreasConnected(b, a), c.turnedRound) << c.name << " (turned round)";
    }
    // A closed door with no window beyond: room 0 reaches nothing.
    House();
    Portal(0).m_Flags = 0;
    EXPECT_FALSE(m_World->AreAreasConnected(R(0), R(1)));
    // A handle that names no room finds nothing.
    EXPECT_FALSE(m_World->AreAreasConnected(R(0), 0x12345678u));
}

TEST_F(RoomQueryTest, AStampWrapDuringASearchForgetsOldVisits)
{
    // Marks of long ago equal to 0 or 1, the values a wrapped stamp could restart at.
    for (const uint32_t stale : {0u, 1u})
    {
        House();
        for (int32_t i = 0; i < 4; ++i)
            Room(i).m_Stamps[0] = stale;
        Room(0).m_VisibleRow[2] = Room(2).m_VisibleRow[0] = 0;
        m_World->m_CollisionStamps[0] = 0xFFFFFFFEu;
        EXPECT_TRUE(m_World->AreAreasConnected(R(0), R(2))) << stale;
        EXPECT_EQ(m_World->m_CollisionStamps[0], 1u);
    }
}

TEST_F(RoomQueryTest, RoomValuesAndTheirDefaults)
{
    House();
    m_World->m_SunAmbientPacked = 0xFF102030u;
    VisibleArea& room = Room(1);
    room.m_Ambient = 0xFF405060u;
    room.m_AreaID = 7;
    room.m_RoomID = 0xABCDu;
    room.m_AreaParam = 0xFFFE;
    room.m_MapZone = 4;
    room.m_RoomValue = 99;
    room.m_Flags = VisibleArea::AREA_CLOSED;
    room.m_Box = MakeBox({1, 2, 3}, {4, 5, 6});
    VisAreaCustomParam params[1];
    params[0].Key = 0x5A6F6E65; // 'Zone'
    params[0].Value = "north";
    room.m_CustomParams = params;
    room.m_NumCustomParams = 1;
    RoomProperty properties[1];
    properties[0].Kind = 40;
    properties[0].Value.Int = -5;
    room.m_Properties = properties;
    room.m_NumProperties = 1;

    EXPECT_EQ(m_World->GetAreaAmbient(R(1)), int32_t(0xFF405060u));
    EXPECT_EQ(m_World->GetAreaID(R(1)), 7);
    EXPECT_EQ(m_World->GetAreaIndex(R(1)), 0xABCD);
    EXPECT_EQ(m_World->GetAreaParam(R(1)), 0xFFFEu);
    EXPECT_EQ(m_World->GetAreaWordA(R(1)), 4);
    EXPECT_EQ(m_World->GetAreaWordB(R(1)), 99u);
    EXPECT_FALSE(m_World->IsAreaOpen(R(1)));
    Box3 box{};
    m_World->GetAreaBox(R(1), box);
    EXPECT_EQ(box.max.z, 6.0f);
    EXPECT_EQ(m_World->FindAreaByID(7), R(1));
    EXPECT_EQ(m_World->FindAreaByCode(0xABCDu), R(1));
    EXPECT_EQ(m_World->FindAreaByCode(0x1111u), VESK_INVALID);
    EXPECT_STREQ(m_World->FindAreaLinkName(R(1), 0x5A6F6E65), "north");
    int32_t value = 0;
    EXPECT_TRUE(m_World->GetRoomProperty(R(1), 40, &value));
    EXPECT_EQ(value, -5);
    EXPECT_FALSE(m_World->GetRoomProperty(R(1), 41, &value));

    // The outdoors, no room and a forged handle answer the defaults.
    for (const WorldHandle none : {WorldHandle(VESK_INVALID), WorldHandle(0), WorldHandle(0x1F00ABCDu)})
    {
        EXPECT_EQ(m_World->GetAreaAmbient(none), int32_t(0xFF102030u));
        EXPECT_EQ(m_World->GetAreaID(none), int32_t(VESK_INVALID));
        EXPECT_EQ(m_World->GetAreaParam(none), 0u);
        EXPECT_EQ(m_World->GetAreaWordA(none), 0);
        EXPECT_TRUE(m_World->IsAreaOpen(none));
        const char* text = m_World->FindAreaLinkName(none, 0x5A6F6E65);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    const char* unknown = m_World->FindAreaLinkName(R(1), 0x41414141);
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown, "");
}

TEST_F(RoomQueryTest, MapZoneOfANode)
{
    House();
    VisibleArea& room = Room(0);
    room.m_MapZone = 3;
    room.m_UpperMapZone = 8;
    room.m_ZoneSplitHeight = 4.0f;
    RoomProperty levels[2];
    levels[0].Kind = 1;
    levels[0].Value.Float = 2.0f;
    levels[1].Kind = 2;
    levels[1].Value.Float = 5.0f;
    room.m_Properties = levels;
    room.m_NumProperties = 2;

    INode node;
    node.m_World = m_World;
    TWorldNodeData record;
    record.Area = &room;
    node.m_WorldData = &record;
    auto at = [&](float y) {
        node.m_LocalMatrix.SetTranslationPart(Vector3(0, y, 0));
        return m_World->GetNodeMapZone(&node);
    };
    EXPECT_EQ(m_World->GetNodeArea(&node), R(0));
    EXPECT_EQ(at(6.0f), 0u); // the first level exceeded wins
    EXPECT_EQ(at(1.0f), 3u); // below every level: the split height decides
    EXPECT_EQ(at(4.5f), 0u);

    // Without levels the room is marked once, and the split height decides from then on.
    room.m_NumProperties = 0;
    EXPECT_EQ(at(4.5f), 8u);
    EXPECT_NE(room.m_Flags & VisibleArea::AREA_CACHE_MARK, 0u);
    room.m_NumProperties = 2;
    EXPECT_EQ(at(6.0f), 8u);
    // One room zone: its map zone.
    room.m_UpperMapZone = 255;
    EXPECT_EQ(at(6.0f), 3u);

    // Outdoors, and a node of another world.
    record.Area = nullptr;
    EXPECT_EQ(m_World->GetNodeArea(&node), VESK_INVALID);
    EXPECT_EQ(m_World->GetNodeMapZone(&node), 0u);
    node.m_World = nullptr;
    record.Area = &room;
    EXPECT_EQ(m_World->GetNodeArea(&node), VESK_INVALID);
    node.m_WorldData = nullptr;
}

TEST_F(RoomQueryTest, Portals)
{
    Build(1, 6, 1);
    for (int32_t i = 0; i < 5; ++i)
        Link(i, 0, -1, Vector3(float(i) * 3.0f, 0, 20), Vector3(0, 0, 1), 1.0f, i == 1 ? 0u : VisPortal::F_OPEN);
    Portal(4).m_ID = 44;
    Portal(4).m_ParamValue = 0xFFFF;
    Portal(4).m_ParamBytes[0] = 3;
    Portal(4).m_ParamBytes[1] = 7;
    Portal(4).m_ParamVector = Vector3(1, 2, 3);
    WorldHandle out[8] = {};
    const WorldHandle room = m_World->GetRoomHandle(&Room(0));
    EXPECT_EQ(m_World->GetRoomPortals(room, out, 2, ROOM_PORTALS_OUTSIDE, 0), 2);
    EXPECT_EQ(m_World->GetRoomPortals(room, out, 8, ROOM_PORTALS_OUTSIDE, 0), 5);
    EXPECT_EQ(m_World->GetRoomPortals(room, out, 8, ROOM_PORTALS_OUTSIDE, ROOM_PORTALS_OPEN_ONLY), 4);
    EXPECT_EQ(out[1], m_World->GetPortalHandle(&Portal(2)));
    EXPECT_EQ(m_World->GetRoomPortals(room, out, 8, ROOM_PORTALS_INSIDE, 0), 0);
    EXPECT_EQ(m_World->GetRoomPortals(room, out, 8, 2, 0), 0);

    const WorldHandle p = m_World->FindPortalByID(44);
    ASSERT_EQ(p, m_World->GetPortalHandle(&Portal(4)));
    EXPECT_EQ(m_World->FindPortalByID(45), 0u);
    EXPECT_TRUE(m_World->IsPortalOpen(p));
    m_World->SetPortalOpen(p, false);
    EXPECT_FALSE(m_World->IsPortalOpen(p));
    m_World->SetPortalOpen(p, true);
    EXPECT_EQ(Portal(4).m_Flags, VisPortal::F_OPEN);
    m_World->SetPortalOpen(0, true); // nothing to do
    EXPECT_FALSE(m_World->IsPortalOpen(0x1F00ABCDu));

    WorldPortalInfo info;
    ASSERT_TRUE(m_World->GetPortalInfo(p, &info));
    EXPECT_EQ(info.ParamValue, 0xFFFFu);
    EXPECT_EQ(info.ParamByte0, 3.0f);
    EXPECT_EQ(info.ParamByte1, 7.0f);
    EXPECT_EQ(info.ParamVector.z, 3.0f);
    EXPECT_EQ(info.Center.x, 12.0f);
    EXPECT_EQ(info.FirstRoom, room);
    EXPECT_EQ(info.SecondRoom, VESK_INVALID);
    EXPECT_FALSE(m_World->GetPortalInfo(0x1F00ABCDu, &info));
}

} // namespace
} // namespace Vesk::test
