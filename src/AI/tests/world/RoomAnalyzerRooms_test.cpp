// The room analyzer's door records on the demo world: a door learns the two rooms of the portal
// it shuts from the world, and the rooms' doors are found through their portals.
#include <gtest/gtest.h>

#include <algorithm>

#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/tests/world/AIWorldFixture.h"
#include "Client/characters/BaseDoor.h"
#include "world/DemoDoorsLifts.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIWorldTest;

// A door leaf 2 wide and 2 high standing at the point, its plane across z, set up as the level
// sets up a door: the portal id of its record, then the world's handle of that portal (0 when
// the world has none).
void SetUpLeaf(BaseDoor& door, const Vector3& at, uint32_t portalId, uint32_t portal, uint32_t handle)
{
    door.m_State = BaseDoor::STATE_CLOSED;
    door.m_WorldObjectHandle = handle;
    door.m_PortalId = portalId;
    door.m_Portal = portal;
    door.m_LeafMatrix[0] = Matrix4::IDENTITY;
    door.m_LeafMatrix[0].SetTranslationPart(at);
    door.m_LocalBox =
        Box3{Vector3(-1.0f, -1.0f, -0.05f) * kDemoScale, Vector3(1.0f, 1.0f, 0.05f) * kDemoScale};
    door.m_DoorNode.m_WorldBox = Box3{at + door.m_LocalBox.min, at + door.m_LocalBox.max};
}

TEST_F(AIWorldTest, ADoorRecordJoinsTheRoomsOfThePortalItShuts)
{
    WorldWrapper& w = Wrapper();
    const int32_t hall = w.GetRoomId(InHall());
    const int32_t store = w.GetRoomId(InStore());
    ASSERT_NE(hall, store);
    const uint32_t portal = m_World->FindPortalByID(worldfile::kDemoHallDoorPortalId);
    ASSERT_NE(portal, 0u);
    BaseDoor hallDoor, loose;
    SetUpLeaf(hallDoor, Vector3(0.0f, 1.5f, 0.0f) * kDemoScale, worldfile::kDemoHallDoorPortalId, portal,
              186);
    // A record in the hall that names a portal the world does not have: no handle, no rooms.
    SetUpLeaf(loose, Vector3(0.0f, 1.5f, -8.0f) * kDemoScale, 0x4FF, 0, 187);
    RoomAnalyzer& rooms = *TheManager().GetComponent<RoomAnalyzer>();
    rooms.RegisterDoor(&hallDoor);
    rooms.RegisterDoor(&loose);
    rooms.UpdateAsync();
    const Door* record = rooms.FindDoor(&hallDoor);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::min(int32_t(record->m_RoomA), int32_t(record->m_RoomB)), std::min(hall, store));
    EXPECT_EQ(std::max(int32_t(record->m_RoomA), int32_t(record->m_RoomB)), std::max(hall, store));
    const Door* other = rooms.FindDoor(&loose);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_RoomA, 0xFFFFFFFFu);
    EXPECT_EQ(other->m_RoomB, 0xFFFFFFFFu);
    // Each room's doors through its portals: the hall's door is one of both rooms.
    for (const int32_t room : {hall, store})
    {
        Door* found[4] = {};
        ASSERT_GE(rooms.GetRoomDoors(room, found, 4), 1) << room;
        EXPECT_EQ(found[0], record) << room;
    }
    DropManager();
}

} // namespace
} // namespace Vesk::kavrel::ai
