// Door leaves in motion: the velocities they leave on the world's objects, where a scaled leaf
// turns and slides, and the characters that they stop for.
#include <cmath>
#include <map>

#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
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
    // Leaves stand unturned; their matrices carry the scale the placement reports.
    void GetObjectPlacement(WorldObject object, Vector3* position, Vector3* scaleOut,
                            Quaternion* rotation) override
    {
        LeafWorld::GetObjectPlacement(object, position, nullptr, rotation);
        if (scaleOut != nullptr)
            *scaleOut = scale;
    }
    std::map<WorldObject, Vector3> linear, angular;
    Vector3 scale{1.0f, 1.0f, 1.0f};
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
        for (int32_t i = 0; i < Level::MAX_PLAYERS; ++i)
            level.m_PlayerControls.As<ActorControl>(i).m_ControlActor = nullptr;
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

// A leaf scaled in its width turns about its real edge and slides its whole width: the hinge is
// the half width the leaf has in the world, not the half width of its unscaled box.
TEST_F(DoorLeaves, AScaledLeafTurnsAboutItsRealEdgeAndSlidesItsWholeWidth)
{
    struct Case
    {
        const char* name;
        float scale;
        bool slide;
    };
    const Case cases[] = {
        {"swinging, as built", 1.0f, false},
        {"swinging, twice as wide", 2.0f, false},
        {"sliding, twice as wide", 2.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        level.m_UpdateEntitys.Resize(0);
        Matrix4 rest = Matrix4::IDENTITY;
        rest.SetRow(0, Vector3(c.scale, 0.0f, 0.0f));
        rest.SetTranslationPart(Vector3(50.0f, 0.0f, 0.0f));
        world.m_Objects[leaf].matrix = rest;
        world.scale = Vector3(c.scale, 1.0f, 1.0f);
        BaseDoor door;
        Bytes record = Writer()
                           .U32(BaseDoor::F_POSITIVE | (c.slide ? BaseDoor::F_EXTRA : 0u))
                           .F32(1.0f)
                           .F32(c.slide ? 100.0f : 90.0f)
                           .U32(0)
                           .U32(0)
                           .U32(0)
                           .bytes;
        if (c.slide)
        {
            const Bytes extra = Writer().U32(2).U32(BaseDoor::KIND_SLIDE).F32(4.0f).bytes;
            record.insert(record.end(), extra.begin(), extra.end());
        }
        test::ByteStream s(record);
        ASSERT_TRUE(door.LoadParams(&level, &s, leaf));
        door.InitObject();
        ASSERT_TRUE(door.Open(nullptr));
        Matrix4 first, unused;
        door.GetLeafPose(0.0f, first, unused);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(first.m[r][k], rest.m[r][k], 1e-5f) << r << " " << k;
        Run(door, 3.0f);
        ASSERT_TRUE(door.IsOpened());
        const Vector3 centre = world.m_Objects[leaf].matrix.GetTranslation();
        const float half = 5.0f * c.scale;
        if (c.slide)
        {
            EXPECT_NEAR(centre.x, 50.0f - 2.0f * half, 1e-3f);
            EXPECT_NEAR(centre.z, 0.0f, 1e-3f);
        }
        else
        {
            // A quarter turn about the edge at x = 50 - half: the centre stands half off it.
            EXPECT_NEAR(centre.x, 50.0f - half, 1e-3f);
            EXPECT_NEAR(std::fabs(centre.z), half, 1e-3f);
        }
    }
    world.scale = Vector3(1.0f, 1.0f, 1.0f);
}

// A door moved as a whole (a lift's cabin door) swings about its hinge where it stands now and
// comes back to rest there, not where the world file put it.
TEST_F(DoorLeaves, AMovedDoorOpensAndClosesWhereItStandsNow)
{
    const Vector3 rest(50.0f, 0.0f, 0.0f);
    world.m_Objects[leaf].matrix.SetTranslationPart(rest);
    BaseDoor door;
    ASSERT_TRUE(Load(door, BaseDoor::F_POSITIVE));
    const Vector3 offset(0.0f, 30.0f, 0.0f);
    door.MoveBy(offset);
    EXPECT_NE(door.m_Flags & BaseDoor::F_MOVED, 0u);
    EXPECT_NEAR((world.m_Objects[leaf].matrix.GetTranslation() - (rest + offset)).GetLength(), 0.0f, 1e-5f);
    EXPECT_NEAR((door.m_DoorNode.m_LocalMatrix.GetTranslation() - (rest + offset)).GetLength(), 0.0f, 1e-5f);
    EXPECT_NEAR(door.m_Center.y, 40.0f, 1e-5f);
    ASSERT_TRUE(door.Open(nullptr));
    Run(door, 3.0f);
    ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    // A quarter turn about the edge at x = 45, thirty units up.
    const Vector3 open = world.m_Objects[leaf].matrix.GetTranslation();
    EXPECT_NEAR(open.x, 45.0f, 1e-3f);
    EXPECT_NEAR(open.y, 30.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(open.z), 5.0f, 1e-3f);
    ASSERT_TRUE(door.Close(nullptr));
    Run(door, 3.0f);
    ASSERT_EQ(door.m_State, BaseDoor::STATE_CLOSED);
    const Vector3 closed = world.m_Objects[leaf].matrix.GetTranslation();
    EXPECT_NEAR((closed - (rest + offset)).GetLength(), 0.0f, 1e-3f);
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
        int32_t players;  // the level's player count
        bool holds;
    };
    const Case cases[] = {
        {"the controlled character", false, true, true, 2, true},
        {"the second slot's character", true, false, true, 2, true},
        {"a character of no player slot", false, false, true, 2, false},
        {"the second slot's character, ragdolled", true, false, false, 2, false},
        {"a character left in a slot past the player count", true, false, true, 1, false},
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
        level.m_NumPlayers = c.players;
        level.m_PlayerControls.As<ActorControl>(0).m_ControlActor = level.m_Player;
        level.m_PlayerControls.As<ActorControl>(1).m_ControlActor = c.inSlot ? &figure.actor : nullptr;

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
        for (int32_t i = 0; i < Level::MAX_PLAYERS; ++i)
            level.m_PlayerControls.As<ActorControl>(i).m_ControlActor = nullptr;
        level.m_NumPlayers = 0;
        level.m_Player = nullptr;
    }
}

// Both leaves of a pair are tested: a character in the second leaf's doorway keeps the player
// from shutting the door. A node of the world that is no character of the level is not one.
TEST_F(DoorLeaves, TheCloseCheckMeetsTheSecondLeafAndOnlyTheLevelsCharacters)
{
    InitCollisionTables();
    const WorldObject second = world.Add(0x44523032u, 181, Vector3(10.0f, 0.0f, 0.0f));
    (void)second;
    struct Case
    {
        const char* name;
        Vector3 at;
        bool ofTheLevel;
        bool refused;
    };
    const Case cases[] = {
        {"in the second leaf's doorway", Vector3(10.0f, 0.0f, 0.0f), true, true},
        {"clear of both leaves", Vector3(10.0f, 0.0f, 8.0f), true, false},
        {"in the doorway, of another level", Vector3(10.0f, 0.0f, 0.0f), false, false},
    };
    Level other;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        level.m_UpdateEntitys.Resize(0);
        world.m_Objects[leaf].matrix = Matrix4::IDENTITY;
        world.m_Objects[second].matrix = Matrix4::IDENTITY;
        world.m_Objects[second].matrix.SetTranslationPart(Vector3(10.0f, 0.0f, 0.0f));
        BaseDoor door;
        const Bytes record =
            Writer().U32(BaseDoor::F_POSITIVE).F32(1.0f).F32(90.0f).U32(0).U32(0).U32(0x44523032u).bytes;
        test::ByteStream s(record);
        ASSERT_TRUE(door.LoadParams(&level, &s, leaf));
        door.InitObject();
        ASSERT_TRUE(door.HasSecondLeaf());
        ASSERT_TRUE(door.Open(nullptr));
        Run(door, 3.0f);
        ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
        Figure player(level, Vector3(0.0f, 0.0f, 30.0f), 0.0f);
        level.m_Player = &player.actor;
        Figure guard(c.ofTheLevel ? level : other, c.at, 0.0f);
        guard.GiveCollider(Vector3(2.0f, 9.0f, 2.0f), 1.5f);
        world.AddCharacter(&guard.actor);
        EXPECT_EQ(door.Close(&player.actor), !c.refused);
        world.m_Characters.clear();
        level.m_Player = nullptr;
    }
}

} // namespace
} // namespace Vesk::kavrel
