// Door leaves in motion: the velocities they leave on the world's objects and the characters of
// every player slot that they stop for.
#include <map>

#include "Client/app/Level.h"
#include "Client/characters/BaseDoor.h"
#include "Collision/Collision.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"
#include "Client/tests/WorldObjectsFixture.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

using gamechunks::Bytes;
using gamechunks::Writer;
using worldtest::Figure;
using worldtest::LeafWorld;

// A leaf world that keeps the last velocities given to each object.
class VelocityWorld : public LeafWorld
{
public:
    void SetObjectVelocity(WorldObject object, const Vector3& v) override { linear[object] = v; }
    void SetObjectExtraVelocity(WorldObject object, const Vector3& v) override { angular[object] = v; }
    std::map<WorldObject, Vector3> linear, angular;
};

class DoorLeaves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        level.m_World = &world;
        leaf = world.Add(0x44523031u, 180, Vector3(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        level.m_UpdateEntitys.Resize(0);
        for (ActorControl& control : level.m_PlayerControls)
            control.m_ControlActor = nullptr;
        level.m_NumPlayers = 0;
        level.m_Player = nullptr;
        level.m_World = nullptr;
    }
    bool Load(BaseDoor& door, uint32_t flags)
    {
        const Bytes record = Writer().U32(flags).F32(1.0f).F32(90.0f).U32(0).U32(0).U32(0).bytes;
        test::ByteStream s(record);
        if (!door.LoadParams(&level, &s, leaf))
            return false;
        door.InitObject();
        return true;
    }
    void Run(BaseDoor& door, float seconds, float dt = 0.05f)
    {
        for (float t = 0.0f; t < seconds; t += dt)
            if ((door.m_Flags & BaseDoor::F_UPDATE) != 0)
                door.Update(dt);
    }
    Level level;
    VelocityWorld world;
    WorldObject leaf = 0;
};

// A moving leaf carries its velocity; the frame that ends an opening or a closing leaves it with
// none, so that nothing is pushed by a leaf standing still.
TEST_F(DoorLeaves, ComeToRestOnTheFrameTheirMovementEnds)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, BaseDoor::F_POSITIVE));
    for (const bool opening : {true, false})
    {
        SCOPED_TRACE(opening ? "opening" : "closing");
        ASSERT_TRUE(opening ? door.Open(nullptr) : door.Close(nullptr));
        const int32_t moving = opening ? BaseDoor::STATE_OPENING : BaseDoor::STATE_CLOSING;
        for (int i = 0; i < 4; ++i)
            door.Update(0.05f);
        ASSERT_EQ(door.m_State, moving);
        EXPECT_GT(world.linear[leaf].GetLength(), 1.0f);
        EXPECT_GT(world.angular[leaf].GetLength(), 0.1f);
        for (int i = 0; i < 100 && door.m_State == moving; ++i)
            door.Update(0.05f);
        ASSERT_EQ(door.m_State, BaseDoor::STATE_SETTLING);
        EXPECT_EQ(world.linear[leaf], Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(world.angular[leaf], Vector3(0.0f, 0.0f, 0.0f));
        Run(door, 1.0f);
        ASSERT_EQ(door.m_State, opening ? BaseDoor::STATE_OPEN : BaseDoor::STATE_CLOSED);
    }
}

// The character of any player slot is a player to the door: near a closing door it makes the
// door test its path, and in that path it holds the leaf, as the character under control does.
TEST_F(DoorLeaves, StopForTheCharacterOfEveryPlayerSlot)
{
    InitCollisionTables();
    struct Case
    {
        const char* name;
        bool inSlot;      // the figure is the character of the second player slot
        bool controlled;  // the figure is the character under control
        bool hasCollider; // it walks with a move controller
        bool holds;
    };
    const Case cases[] = {
        {"the controlled character", false, true, true, true},
        {"the second slot's character", true, false, true, true},
        {"a character of no player slot", false, false, true, false},
        {"the second slot's character, ragdolled", true, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        level.m_UpdateEntitys.Resize(0);
        world.m_Objects[leaf].matrix = Matrix4::IDENTITY;
        BaseDoor door;
        ASSERT_TRUE(Load(door, BaseDoor::F_POSITIVE));
        ASSERT_TRUE(door.Open(nullptr));
        Run(door, 3.0f);
        ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);

        // The controlled character stands far away unless it is the figure.
        Figure away(level, Vector3(200.0f, 0.0f, 200.0f), 0.0f);
        Matrix4 half, unused;
        door.GetLeafPose(door.m_Angle * 0.5f, half, unused);
        Vector3 at = half.TransformPoint(Vector3(0.0f, 10.0f, 0.0f));
        at.y = 0.0f;
        Figure figure(level, at, 0.0f);
        if (c.hasCollider)
            figure.GiveCollider(Vector3(2.0f, 9.0f, 2.0f), 1.5f);
        world.AddCharacter(&figure.actor);
        level.m_Player = c.controlled ? &figure.actor : &away.actor;
        level.m_NumPlayers = 2;
        level.m_PlayerControls[0].m_ControlActor = level.m_Player;
        level.m_PlayerControls[1].m_ControlActor = c.inSlot ? &figure.actor : nullptr;

        ASSERT_TRUE(door.Close(nullptr));
        Run(door, 2.0f);
        if (c.holds)
        {
            EXPECT_EQ(door.m_State, BaseDoor::STATE_CLOSING);
            EXPECT_LT(door.m_Time, door.m_OpenTime);
        }
        else
            EXPECT_NE(door.m_State, BaseDoor::STATE_CLOSING);
        world.m_Characters.clear();
        for (ActorControl& control : level.m_PlayerControls)
            control.m_ControlActor = nullptr;
        level.m_NumPlayers = 0;
        level.m_Player = nullptr;
    }
}

} // namespace
} // namespace Vesk::kavrel
