// Doors, lifts, area triggers and geometry helpers on a small world of leaves and characters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "AI/tests/AI_TestManager.h"
#include "Client/characters/BaseActor.h"
#include "World/INode.h"
#include "world/DemoDoorsLifts.h"
#include "world/DemoMiniGameDoors.h"
#include "level/LevelDemoWorldObjects.h"
#include "Client/app/BaseTrigger.h"
#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/LevelChunksReader.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Client/app/SoundManager.h"
#include "Client/app/WorldObjects.h"
#include "Collision/Collision.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Math/Angle.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "Script/ScriptManager.h"
#include "Script/tests/ScriptHostFixture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Script/lua/lua.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "level/LevelDemo.h"
#include "mesh/MeshDemo.h"
#include "world/WorldDemo.h"
#include "Visibility/QuadTree.h"
#include "World/INodePhysicsController.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"
#include "support/LogLines.h"
#include "Client/tests/LevelTestSupport.h"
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

// A seed of the world-object fuzz target: the byte that picks the record, then the record.
void Seed(uint8_t kind, const std::string& name, const Bytes& record)
{
    Bytes bytes{kind};
    bytes.insert(bytes.end(), record.begin(), record.end());
    test::WriteChunkSeed("world_objects", name, bytes);
}

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes DoorRecord(uint32_t flags, float time = 1.0f, float angle = 90.0f, uint32_t pick = 0, uint32_t second = 0)
{
    return Writer().U32(flags).F32(time).F32(angle).U32(0).U32(pick).U32(second).bytes;
}

class Doors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = new LeafWorld();
        level.m_World = world;
        leaf = world->Add(Tag4("DR01"), 180, Vector3(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        level.m_UpdateEntitys.Resize(0);
        level.m_World = nullptr;
        delete world;
    }
    static uint32_t Tag4(const char* t)
    {
        return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
               uint32_t(uint8_t(t[3]));
    }
    bool Load(BaseDoor& door, const Bytes& record)
    {
        test::ByteStream s(record);
        const bool ok = door.LoadParams(&level, &s, leaf);
        if (ok)
            door.InitObject();
        return ok;
    }
    // Runs the door's updates for the time, in frames of dt.
    void Run(BaseDoor& door, float seconds, float dt = 0.05f)
    {
        for (float t = 0.0f; t < seconds; t += dt)
            if ((door.m_Flags & BaseDoor::F_UPDATE) != 0)
                door.Update(dt);
    }
    // A plain door of the leaf, loaded with the level's update list empty and run until it
    // stands open.
    void OpenFromRest(BaseDoor& door)
    {
        level.m_UpdateEntitys.Resize(0);
        ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE)));
        ASSERT_TRUE(door.Open(nullptr));
        Run(door, 3.0f);
        ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    }
    Level level;
    LeafWorld* world = nullptr;
    WorldObject leaf = 0;
};

TEST_F(Doors, RecordAndBinding)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE, 2.0f, 90.0f, 3)));
    EXPECT_FLOAT_EQ(door.m_OpenTime, 1.2f);
    EXPECT_NEAR(door.m_MaxAngle, 1.5707964f, 1e-6f);
    EXPECT_TRUE(door.IsLocked()); // a lock-picking level locks the door
    EXPECT_EQ(door.m_UniqueID, Tag4("DR01"));
    EXPECT_EQ(door.m_SaveId, 180);
    EXPECT_FLOAT_EQ(door.m_Hinge.x, 5.0f);
    // The node box covers the sweep of the leaf: z from -10 to 10.
    EXPECT_FLOAT_EQ(door.m_DoorNode.m_WorldBox.min.z, -10.0f);
    EXPECT_FLOAT_EQ(door.m_DoorNode.m_WorldBox.max.z, 10.0f);

    // Texts longer than their buffer refuse the record instead of overflowing it.
    test::LogLines log;
    BaseDoor broken;
    Bytes named = DoorRecord(BaseDoor::F_CLOSETIME);
    Writer w;
    w.U16(400);
    named.insert(named.end(), w.bytes.begin(), w.bytes.end());
    named.resize(named.size() + 400, 'a');
    EXPECT_FALSE(Load(broken, named));
    EXPECT_TRUE(log.Contains("WARNING: Door sound name of 400 bytes is longer than 384"));
    BaseDoor cut;
    EXPECT_FALSE(Load(cut, Writer().U32(0).F32(1.0f).bytes));
    Seed(0, "door_swing", DoorRecord(BaseDoor::F_POSITIVE, 2.0f, 90.0f, 3));
}

// The extra block's bit 4 names the level entity fitted as the door's trap; the level binds it
// once its entities are read, and a name that is no grenade of the level leaves the door unarmed.
TEST_F(Doors, TheRecordNamesItsTrapAndTheLevelRefusesOneThatIsNoGrenade)
{
    Bytes record = DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_EXTRA);
    const Bytes extra = Writer().U32(0x4).U32(Tag4("TRP1")).bytes;
    record.insert(record.end(), extra.begin(), extra.end());
    auto* door = new BaseDoor();
    test::ByteStream s(record);
    ASSERT_TRUE(door->LoadParams(&level, &s, leaf));
    EXPECT_EQ(door->m_DataTrapId, Tag4("TRP1"));
    EXPECT_EQ(door->m_Flags & BaseDoor::F_EXTRA, 0u);
    level.m_Doors.Add(door);
    test::LogLines log;
    level.InitWorldObjects();
    EXPECT_EQ(door->m_Trap, nullptr);
    EXPECT_EQ(door->m_DataTrapId, 0u);
    EXPECT_TRUE(log.Contains("WARNING: Door <DR01>: its trap <TRP1> is no unlit grenade of the level"));
    level.m_Doors.Clear();
    delete door;
    // The id cut off refuses the record.
    BaseDoor cut;
    EXPECT_FALSE(Load(cut, Bytes(record.begin(), record.end() - 2)));
}

// A leaf world that hands out the process's physics manager and records what the moving leaves
// ask it to wake.
class WakeWorld : public LeafWorld
{
public:
    IPhysicsManager* GetPhysicsManager() override { return TPhysicsManager::m_Sg; }
    void QueryBox(const Box3&, uint32_t kinds, uint32_t templates) override
    {
        ++queries;
        lastKinds = kinds;
        lastTemplates = templates;
    }
    int32_t queries = 0;
    uint32_t lastKinds = 0, lastTemplates = 0;
};

// The moving leaves wake the objects of the physics manager's default template (the dynamic
// brushes) round them, not of no template at all.
TEST_F(Doors, MovingLeavesWakeTheDefaultTemplatesObjects)
{
    std::unique_ptr<RootServer> root;
    if (g_opServerSingleton == nullptr)
        root = std::make_unique<RootServer>();
    ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
    physicsconfig::Block config(physicsconfig::Block::Root{});
    physicsconfig::BuildDemoConfig(config);
    const std::vector<uint8_t> image = physicsconfig::ImageBytes(config);
    VScript script;
    const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
    const Vesk::PhysicsTemplateParams* dynamic = TPhysicsManager::m_Sg->GetDefaultTemplate(0);
    ASSERT_NE(dynamic, nullptr);
    ASSERT_NE(dynamic->TemplateMaskID, 0u);

    auto* wake = new WakeWorld();
    level.m_World = wake;
    const WorldObject own = wake->Add(Tag4("DR02"), 181, Vector3(0.0f, 0.0f, 0.0f));
    BaseDoor door;
    test::ByteStream s(DoorRecord(BaseDoor::F_POSITIVE));
    ASSERT_TRUE(door.LoadParams(&level, &s, own));
    door.InitObject();
    ASSERT_TRUE(door.Open(nullptr));
    Run(door, 0.3f);
    EXPECT_GT(wake->queries, 0);
    EXPECT_EQ(wake->lastKinds, 0x4607Fu);
    EXPECT_EQ(wake->lastTemplates, dynamic->TemplateMaskID);
    level.m_UpdateEntitys.Resize(0);
    level.m_World = world;
    delete wake;
    TPhysicsManager::m_Sg->ClearConfiguration();
}

TEST_F(Doors, OpeningEasesOutSettlesAndClosesByItself)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_AUTOCLOSE | BaseDoor::F_LOCKED)));
    // A locked door opens when told: the lock is the callers' rule.
    ASSERT_TRUE(door.Open(nullptr));
    EXPECT_EQ(door.m_State, BaseDoor::STATE_OPENING);
    EXPECT_EQ(level.GetNumUpdateObjects(), 1);
    const Matrix4 rest = world->m_Objects[leaf].matrix;
    door.Update(0.1f);
    door.Update(0.1f);
    EXPECT_EQ(world->m_Objects[leaf].matrix, rest); // the first two frames leave the leaf alone
    EXPECT_FLOAT_EQ(door.m_Time, 0.0f);
    Run(door, 0.7f);
    EXPECT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    EXPECT_TRUE(door.IsOpened());
    EXPECT_NE(door.m_Flags & BaseDoor::F_CLOSETIME, 0u);
    // Swung by a quarter turn about the hinge at x = -5: the leaf's centre moved to z ~ 5.
    const Vector3 centre = world->m_Objects[leaf].matrix.GetTranslation();
    EXPECT_NEAR(centre.x, -5.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(centre.z), 5.0f, 1e-3f);

    // A character in the check box holds it open; it closes 4 s after the box was found empty.
    Figure guard(level, Vector3(0.0f, 0.0f, 8.0f), 0.0f);
    world->AddCharacter(&guard.actor);
    Run(door, 6.0f);
    EXPECT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    guard.Place(Vector3(100.0f, 0.0f, 100.0f), 0.0f);
    const int32_t before = world->m_Queries;
    Run(door, 3.9f, 0.05f);
    EXPECT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    EXPECT_LE(world->m_Queries - before, 17); // checks at most every 0.25 s
    Run(door, 0.5f);
    EXPECT_NE(door.m_State, BaseDoor::STATE_OPEN);
    Run(door, 2.0f);
    EXPECT_EQ(door.m_State, BaseDoor::STATE_CLOSED);
    EXPECT_EQ(door.m_Flags & BaseDoor::F_UPDATE, 0u);
    EXPECT_EQ(level.GetNumUpdateObjects(), 0); // idle doors leave the update list
    world->m_Characters.clear();
}

TEST_F(Doors, ACharacterOpensThemAtOnceOrAtItsAnimationsMark)
{
    BaseActorTemplate tmpl;
    std::memset(tmpl.m_Events, 255, sizeof(tmpl.m_Events));
    std::memset(tmpl.m_Notifys, 255, sizeof(tmpl.m_Notifys));
    Figure figure(level, Vector3(0.0f, 0.0f, 8.0f), 0.0f);
    BaseActor& a = figure.actor;
    a.m_Template = &tmpl;
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE)));
    // Without the template's door event the door opens at once.
    EXPECT_TRUE(a.OpenDoor(&door));
    EXPECT_EQ(door.m_State, BaseDoor::STATE_OPENING);
    EXPECT_FALSE(a.HasFlag(BaseActor::F_BUSY));
    EXPECT_FALSE(a.OpenDoor(nullptr));

    // A door kept busy moves at the "OpenDoor" mark: an open one closes, a closed one opens.
    constexpr uint32_t kNotifyOpenDoor = 7;
    tmpl.m_Notifys[kNotifyOpenDoor] = 3;
    Run(door, 2.0f);
    ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    for (int32_t expect : {BaseDoor::STATE_CLOSING, BaseDoor::STATE_OPENING})
    {
        if (expect == BaseDoor::STATE_OPENING)
            Run(door, 3.0f);
        a.SetFlag(BaseActor::F_BUSY, true);
        a.m_BusyObject = &door;
        a.OnAnimationNotify(2, 0, 0.0f); // another mark: nothing
        EXPECT_EQ(a.m_BusyObject, &door);
        a.OnAnimationNotify(3, 0, 0.0f);
        EXPECT_EQ(door.m_State, expect);
        EXPECT_EQ(a.m_BusyObject, nullptr);
        EXPECT_FALSE(a.HasFlag(BaseActor::F_BUSY));
    }
    // An 'OPEN' event that ends with the door still kept opens it then.
    Run(door, 3.0f);
    ASSERT_NE(door.m_State, BaseDoor::STATE_OPENING);
    BaseDoor other;
    ASSERT_TRUE(Load(other, DoorRecord(BaseDoor::F_POSITIVE)));
    a.SetFlag(BaseActor::F_BUSY, true);
    a.m_BusyObject = &other;
    BaseActor::OnAnimationEventEnd(nullptr, 0, EVENT_OPEN, false, &a);
    EXPECT_EQ(other.m_State, BaseDoor::STATE_OPENING);
    EXPECT_EQ(a.m_BusyObject, nullptr);
    a.m_Template = nullptr;
}

TEST_F(Doors, ReversalSidesAndSliding)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(0)));
    Figure behind(level, Vector3(0.0f, 0.0f, -3.0f), 0.0f);
    ASSERT_TRUE(door.Open(&behind.actor));
    // Opened from behind the plane: the angle is negated (the record's direction is negative).
    EXPECT_FLOAT_EQ(door.m_Angle, 1.5707964f);
    EXPECT_FLOAT_EQ(door.m_Direction, -1.0f);
    Run(door, 2.0f);
    ASSERT_TRUE(door.IsOpened());
    ASSERT_TRUE(door.Close(nullptr));
    door.Update(0.6f * 0.2f);
    EXPECT_FALSE(door.Open(nullptr)); // before 30 % of the time
    door.Update(0.6f * 0.2f);
    const float angle = door.m_Angle;
    ASSERT_TRUE(door.Open(nullptr));
    EXPECT_NEAR(door.m_Time, 0.6f - 0.24f, 1e-5f); // reverses from where it is
    EXPECT_FLOAT_EQ(door.m_Angle, angle);

    BaseDoor oneWay;
    ASSERT_TRUE(Load(oneWay, DoorRecord(BaseDoor::F_ONEWAY)));
    ASSERT_TRUE(oneWay.Open(&behind.actor));
    EXPECT_FLOAT_EQ(oneWay.m_Angle, -1.5707964f);

    // Sliding: 100 degrees move the leaf by its whole width, whatever side the actor is on.
    Bytes slide = DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_EXTRA, 1.0f, 100.0f);
    Writer extra;
    extra.U32(2).U32(1).F32(4.0f);
    slide.insert(slide.end(), extra.bytes.begin(), extra.bytes.end());
    level.m_UpdateEntitys.Resize(0);
    WorldObject other = world->Add(Tag4("DR02"), 181, Vector3(50.0f, 0.0f, 0.0f));
    leaf = other;
    BaseDoor slider;
    ASSERT_TRUE(Load(slider, slide));
    EXPECT_EQ(slider.m_Kind, uint32_t(BaseDoor::KIND_SLIDE));
    ASSERT_TRUE(slider.Open(&behind.actor));
    EXPECT_NEAR(slider.m_Angle, 2.0f * 100.0f * 0.017453292f / 1.7453293f, 1e-5f);
    Run(slider, 2.0f);
    EXPECT_NEAR(world->m_Objects[other].matrix.GetTranslation().x, 50.0f - 10.0f, 1e-3f);
}

// Both leaves of a door start from where they rest, and a swinging pair turns about its outer
// edges. The first leaf hangs at its end away from its lock (its -x end when the door opens
// positive, its +x end otherwise); the second leaf stands on the lock's side of it.
TEST_F(Doors, BothLeavesMoveFromTheirRestAboutTheirOuterEdges)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool slide;
    };
    const Case cases[] = {
        {"swinging, positive", BaseDoor::F_POSITIVE, false},
        {"swinging, negative", 0, false},
        {"sliding", BaseDoor::F_POSITIVE | BaseDoor::F_EXTRA, true},
    };
    int32_t n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        level.m_UpdateEntitys.Resize(0);
        // Two leaves 10 wide side by side, the first centred at x, the second beyond its lock.
        const float x = 100.0f * float(++n);
        const float side = (c.flags & BaseDoor::F_POSITIVE) != 0 ? 1.0f : -1.0f;
        const uint32_t second = Tag4("DRB0") + uint32_t(n);
        leaf = world->Add(Tag4("DRA0") + uint32_t(n), 190 + 2 * n, Vector3(x, 0.0f, 0.0f));
        const WorldObject other = world->Add(second, 191 + 2 * n, Vector3(x + 10.0f * side, 0.0f, 0.0f));
        Bytes record = DoorRecord(c.flags, 1.0f, c.slide ? 100.0f : 90.0f, 0, second);
        if (c.slide)
        {
            Writer extra;
            extra.U32(2).U32(1).F32(4.0f);
            record.insert(record.end(), extra.bytes.begin(), extra.bytes.end());
        }
        BaseDoor door;
        ASSERT_TRUE(Load(door, record));
        ASSERT_TRUE(door.HasSecondLeaf());
        ASSERT_TRUE(door.Open(nullptr));
        Matrix4 first, last;
        door.GetLeafPose(0.0f, first, last);
        EXPECT_NEAR((first.GetTranslation() - Vector3(x, 0.0f, 0.0f)).GetLength(), 0.0f, 1e-4f);
        EXPECT_NEAR((last.GetTranslation() - Vector3(x + 10.0f * side, 0.0f, 0.0f)).GetLength(), 0.0f, 1e-4f);
        Run(door, 2.0f);
        ASSERT_TRUE(door.IsOpened());
        const Vector3 a = world->m_Objects[leaf].matrix.GetTranslation();
        const Vector3 b = world->m_Objects[other].matrix.GetTranslation();
        if (c.slide)
        {
            // Each slides by its whole width: the first to -x, the second to +x.
            EXPECT_NEAR(a.x, x - 10.0f, 1e-3f);
            EXPECT_NEAR(b.x, x + 20.0f, 1e-3f);
            continue;
        }
        // A quarter turn about the outer edge: the centre stands 5 off that edge, across the plane.
        EXPECT_NEAR(a.x, x - 5.0f * side, 1e-3f);
        EXPECT_NEAR(b.x, x + 15.0f * side, 1e-3f);
        EXPECT_NEAR(std::fabs(a.z), 5.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(b.z), 5.0f, 1e-3f);
        EXPECT_GT(a.z * b.z, 0.0f) << "both leaves swing to the same side";
    }
}

TEST_F(Doors, PlayerInTheWayHoldsTheSettlingDoorOpen)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE)));
    Figure player(level, Vector3(20.0f, 0.0f, 20.0f), 0.0f);
    level.m_Player = &player.actor;
    world->AddCharacter(&player.actor);
    ASSERT_TRUE(door.Open(nullptr));
    for (int i = 0; i < 100 && door.m_State != BaseDoor::STATE_SETTLING; ++i)
        door.Update(0.05f);
    ASSERT_EQ(door.m_State, BaseDoor::STATE_SETTLING);
    // The player stands where the open leaf is: settling waits, and the player cannot close it.
    player.Place(world->m_Objects[leaf].matrix.GetTranslation(), 0.0f);
    door.Update(0.05f);
    EXPECT_EQ(door.m_State, BaseDoor::STATE_SETTLING);
    // Another character beside the closed leaf's place blocks the player's close.
    InitCollisionTables();
    Figure guard(level, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    guard.GiveCollider(Vector3(2.0f, 9.0f, 2.0f), 1.5f);
    world->AddCharacter(&guard.actor);
    EXPECT_FALSE(door.Close(&player.actor));
    world->m_Characters.pop_back();
    // With nobody in the way the door first settles open and then starts closing.
    player.Place(Vector3(100.0f, 0.0f, 100.0f), 0.0f);
    EXPECT_TRUE(door.Close(&player.actor));
    EXPECT_EQ(door.m_State, BaseDoor::STATE_CLOSING);
    level.m_Player = nullptr;
    world->m_Characters.clear();
}

// A closing leaf meets the capsule a character walks with; a character whose node box reaches
// into the leaf's test box but whose capsule stays clear of it does not hold the door. Without a
// move controller (a ragdoll) the character is no obstacle, wherever its node box lies.
TEST_F(Doors, LeavesStopAtACharactersColliderNotAtHisNodeBox)
{
    InitCollisionTables();
    const Vector3 extents(2.0f, 9.0f, 2.0f);
    enum Where
    {
        HALF_CLOSED_LEAF, // where the leaf's middle passes at half way
        AHEAD_OF_PLANE,   // 3.5 in front of the closed leaf, on the side it does not swing to
        NEAR_PLANE,       // 2.5 in front of it: the capsule reaches the leaf's test box
        BEYOND_TIP,       // 12.5 along the closed leaf from its middle, past its tip
    };
    struct Case
    {
        const char* name;
        Where where;
        bool collider;
        float boxHalf;
        bool stops;
    };
    const Case cases[] = {
        {"capsule in the swing", HALF_CLOSED_LEAF, true, 1.0f, true},
        {"capsule ahead of the plane, wide box", AHEAD_OF_PLANE, true, 4.0f, false},
        {"capsule close to the plane", NEAR_PLANE, true, 1.0f, true},
        {"capsule beyond the tip, wide box", BEYOND_TIP, true, 4.0f, false},
        {"no controller, box in the swing", HALF_CLOSED_LEAF, false, 1.0f, false},
        {"no controller, wide box ahead of the plane", AHEAD_OF_PLANE, false, 4.0f, false},
        {"no controller, narrow box ahead of the plane", AHEAD_OF_PLANE, false, 1.0f, false},
    };
    const Matrix4 rest = world->m_Objects[leaf].matrix;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->m_Objects[leaf].matrix = rest;
        BaseDoor door;
        ASSERT_NO_FATAL_FAILURE(OpenFromRest(door));

        Matrix4 half, unused, open;
        door.GetLeafPose(door.m_Angle * 0.5f, half, unused);
        door.GetLeafPose(door.m_Angle, open, unused);
        const Vector3 middle(0.0f, 10.0f, 0.0f);
        const float swingSide = open.TransformPoint(middle).z > 0.0f ? 1.0f : -1.0f;
        Vector3 at(0.0f, 0.0f, 0.0f);
        switch (c.where)
        {
        case HALF_CLOSED_LEAF:
            at = half.TransformPoint(middle);
            break;
        case AHEAD_OF_PLANE:
            at = Vector3(0.0f, 0.0f, -3.5f * swingSide);
            break;
        case NEAR_PLANE:
            at = Vector3(0.0f, 0.0f, -2.5f * swingSide);
            break;
        case BEYOND_TIP:
            at = Vector3(12.5f, 0.0f, 0.0f);
            break;
        }
        at.y = 0.0f;
        Figure player(level, at, 0.0f);
        player.boxHalf = c.boxHalf;
        player.Place(at, 0.0f);
        if (c.collider)
            player.GiveCollider(extents, 1.5f);
        level.m_Player = &player.actor;

        ASSERT_TRUE(door.Close(&player.actor));
        Run(door, 2.0f);
        if (c.stops)
        {
            EXPECT_EQ(door.m_State, BaseDoor::STATE_CLOSING);
            EXPECT_LT(door.m_Time, door.m_OpenTime);
            // Once he steps away the leaf goes on from where it stood.
            const float held = door.m_Time;
            player.Place(Vector3(0.0f, 0.0f, 25.0f * swingSide), 0.0f);
            door.Update(0.05f);
            EXPECT_GT(door.m_Time, held);
            Run(door, 2.0f);
        }
        EXPECT_EQ(door.m_State, BaseDoor::STATE_CLOSED);
        level.m_Player = nullptr;
    }
}

// Another character keeps the player from shutting a door when his capsule, measured by his
// wider extent, meets the closed leaves grown by half; a wide node box alone does not, nor does a
// character without a move controller.
TEST_F(Doors, CloseCheckMeetsOtherCharactersColliders)
{
    InitCollisionTables();
    struct Case
    {
        const char* name;
        float offPlane;
        bool collider;
        bool refused;
    };
    const Case cases[] = {
        {"capsule in the doorway", 0.0f, true, true},
        {"capsule just within its wider extent of the leaf", 2.7f, true, true},
        {"capsule clear, wide box over the leaf", 3.5f, true, false},
        {"no controller, box in the doorway", 0.0f, false, false},
    };
    const Matrix4 rest = world->m_Objects[leaf].matrix;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->m_Objects[leaf].matrix = rest;
        BaseDoor door;
        ASSERT_NO_FATAL_FAILURE(OpenFromRest(door));
        Figure player(level, Vector3(0.0f, 0.0f, 28.0f), 0.0f);
        level.m_Player = &player.actor;
        Figure guard(level, Vector3(0.0f, 0.0f, c.offPlane), 0.0f);
        guard.boxHalf = 4.0f;
        guard.Place(Vector3(0.0f, 0.0f, c.offPlane), 0.0f);
        if (c.collider)
            guard.GiveCollider(Vector3(2.0f, 9.0f, 2.0f), 1.5f);
        world->AddCharacter(&guard.actor);
        EXPECT_EQ(door.Close(&player.actor), !c.refused);
        world->m_Characters.clear();
        level.m_Player = nullptr;
    }
}

TEST_F(Doors, RulesOfUse)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_SEETHROUGH, 1.0f, 90.0f, 2)));
    // In front (+z side), facing the door (-z): c = -1 ... the plane normal is +z, so facing -z
    // from the front reads as c = -1 and opening needs c >= 0.65 from the front.
    Figure front(level, Vector3(0.0f, 0.0f, 2.0f), 3.1415927f);
    Figure frontAway(level, Vector3(0.0f, 0.0f, 2.0f), 0.0f);
    EXPECT_TRUE(door.CanOpen(&frontAway.actor));
    EXPECT_FALSE(door.CanOpen(&front.actor));
    EXPECT_TRUE(door.CanLookThrough(&frontAway.actor));
    door.Enable(false);
    EXPECT_FALSE(door.CanOpen(&frontAway.actor));
    EXPECT_TRUE(door.CanLookThrough(&frontAway.actor)); // peeking ignores the disabled flag
    EXPECT_FALSE(door.NeedsSave());                      // disabling alone does not save it
    door.Enable(true);
    struct Case
    {
        const char* what;
        void (*change)(BaseDoor&);
        bool saved;
    };
    const Case cases[] = {
        {"untouched", [](BaseDoor&) {}, false},
        {"looking", [](BaseDoor& d) { d.SetLooking(true); }, true},
        {"unlock persist", [](BaseDoor& d) { d.Unlock(true); }, true},
        {"unlock", [](BaseDoor& d) { d.Unlock(false); }, false},
        {"save flag", [](BaseDoor& d) { d.SetSaveFlag(true); }, true},
        {"referenced", [](BaseDoor& d) { d.MarkReferenced(); }, true},
    };
    for (const Case& c : cases)
    {
        BaseDoor d;
        ASSERT_TRUE(Load(d, DoorRecord(BaseDoor::F_POSITIVE, 1.0f, 90.0f, 2)));
        c.change(d);
        EXPECT_EQ(d.NeedsSave(), c.saved) << c.what;
    }
    // "deadlock" makes the door unusable for good.
    door.m_UnlockKey = BaseDoor::kDeadlock;
    EXPECT_FALSE(door.CanOpen(&frontAway.actor));
    EXPECT_FALSE(door.CanPickLock(&frontAway.actor));
    EXPECT_FALSE(door.CanLookThrough(&frontAway.actor));
    EXPECT_FALSE(door.CanOpen(nullptr));
    door.m_UnlockKey = 0;

    // Somebody in the doorway (within 1.5 of the plane) cannot close the open door.
    ASSERT_TRUE(door.Open(nullptr));
    Run(door, 2.0f);
    ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    Figure doorway(level, Vector3(0.0f, 0.0f, 1.0f), 0.0f);
    Figure near(level, Vector3(0.0f, 0.0f, 3.0f), 0.0f);
    EXPECT_FALSE(door.CanClose(&doorway.actor));
    EXPECT_TRUE(door.CanClose(&near.actor));
}

// The rules at their bounds: facing c = dot(the door's plane normal, the actor's z axis) at the
// limit of each rule from either side, the height difference of 20, the reach of 8, the doorway
// of 1.5 and the closing reach of 7.5 (the open leaf's side) and 8.5 (the other).
TEST_F(Doors, RulesOfUseHoldAtTheirBounds)
{
    ScriptManager script;
    script.RunString("Level = Level or {}\n"
                     "function Level.OnCheckDoorPickLock(actor, door, object) return true end\n",
                     false);
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_SEETHROUGH, 1.0f, 90.0f, 2)));
    door.Lock(false);
    ASSERT_EQ(door.m_PlaneNormal.z, 1.0f);
    ASSERT_EQ(door.m_PlaneNormal.Dot(Vector3(0.0f, 0.0f, 2.0f)) + door.m_PlaneDistance, 2.0f);
    const float cy = door.m_Center.y;
    // The figure at the point with its z axis (s, 0, c): c exactly as given.
    const auto place = [](Figure& f, const Vector3& at, float c)
    {
        f.Place(at, 0.0f);
        const float s = std::sqrt(1.0f - c * c);
        f.node.m_LocalMatrix.SetRow(0, Vector3(c, 0.0f, -s));
        f.node.m_LocalMatrix.SetRow(2, Vector3(s, 0.0f, c));
    };
    const float below = 1.0f - 1e-6f; // just inside a bound of c from the other side
    struct Case
    {
        const char* what;
        Vector3 at;
        float c;
        bool open, pick, look;
    };
    const Case cases[] = {
        {"front at 0.65", {0.0f, cy - 10.0f, 2.0f}, 0.65f, true, true, true},
        {"front under 0.65", {0.0f, cy - 10.0f, 2.0f}, 0.65f * below, false, false, true},
        {"front at 0.6", {0.0f, cy - 10.0f, 2.0f}, 0.6f, false, false, true},
        {"front under 0.6", {0.0f, cy - 10.0f, 2.0f}, 0.6f * below, false, false, false},
        {"behind at -0.65", {0.0f, cy - 10.0f, -2.0f}, -0.65f, true, true, true},
        {"behind over -0.65", {0.0f, cy - 10.0f, -2.0f}, -0.65f * below, false, false, true},
        {"behind at -0.6", {0.0f, cy - 10.0f, -2.0f}, -0.6f, false, false, true},
        {"behind over -0.6", {0.0f, cy - 10.0f, -2.0f}, -0.6f * below, false, false, false},
        {"behind facing away", {0.0f, cy - 10.0f, -2.0f}, 0.65f, false, false, false},
        {"20 below the centre", {0.0f, cy - 20.0f, 2.0f}, 1.0f, true, true, true},
        {"more than 20 below", {0.0f, cy - 20.01f, 2.0f}, 1.0f, false, false, false},
        {"20 above the centre", {0.0f, cy + 20.0f, 2.0f}, 1.0f, false, true, true},
        {"more than 20 above", {0.0f, cy + 20.01f, 2.0f}, 1.0f, false, false, false},
        {"8 from the centre", {0.0f, cy - 10.0f, 8.0f}, 1.0f, false, true, true},
        {"more than 8 from it", {0.0f, cy - 10.0f, 8.01f}, 1.0f, false, false, false},
    };
    for (const Case& c : cases)
    {
        Figure f(level, c.at, 0.0f);
        place(f, c.at, c.c);
        EXPECT_EQ(door.CanOpen(&f.actor), c.open) << c.what;
        EXPECT_EQ(door.CanPickLock(&f.actor), c.pick) << c.what;
        EXPECT_EQ(door.CanLookThrough(&f.actor), c.look) << c.what;
    }
    EXPECT_FALSE(door.CanPickLock(nullptr)) << "somebody picks a lock";
    // With the front check he must stand before the leaf: within its width and 2 more.
    door.m_Flags |= BaseDoor::F_FRONTCHECK;
    for (const float x : {7.0f, -7.0f, 7.01f, -7.01f})
    {
        const Vector3 at(x, cy - 10.0f, 2.0f);
        Figure f(level, at, 0.0f);
        place(f, at, 1.0f);
        EXPECT_EQ(door.CanOpen(&f.actor), std::fabs(x) <= 7.0f) << x;
    }
    door.m_Flags &= ~BaseDoor::F_FRONTCHECK;
    // Reaches are measured from the door's centre, wherever the door stands.
    {
        const WorldObject far = world->Add(Tag4("DR03"), 183, Vector3(30.0f, 0.0f, 20.0f));
        test::ByteStream record(DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_SEETHROUGH, 1.0f, 90.0f, 2));
        BaseDoor away;
        ASSERT_TRUE(away.LoadParams(&level, &record, far));
        away.InitObject();
        away.Lock(false);
        const Vector3 at(30.0f, away.m_Center.y - 10.0f, 22.0f);
        Figure f(level, at, 0.0f);
        place(f, at, 1.0f);
        EXPECT_TRUE(away.CanPickLock(&f.actor));
        EXPECT_TRUE(away.CanLookThrough(&f.actor));
    }
    // Characters never open a door only scripts may open; a script (no actor) does.
    door.m_Flags |= BaseDoor::F_SCRIPTONLY;
    {
        Figure f(level, cases[0].at, 0.0f);
        place(f, cases[0].at, 1.0f);
        EXPECT_FALSE(door.CanOpen(&f.actor));
        EXPECT_TRUE(door.CanOpen(nullptr));
    }
    door.m_Flags &= ~BaseDoor::F_SCRIPTONLY;
    // Down or jumping, nobody picks a lock.
    for (uint32_t flag : {BaseActor::F_DOWN, BaseActor::F_JUMP})
    {
        Figure f(level, cases[0].at, 0.0f);
        place(f, cases[0].at, 1.0f);
        ASSERT_TRUE(door.CanPickLock(&f.actor));
        f.actor.m_Flags |= flag;
        EXPECT_FALSE(door.CanPickLock(&f.actor)) << flag;
    }

    door.Unlock(false);
    ASSERT_TRUE(door.Open(nullptr));
    Run(door, 2.0f);
    ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
    // The open leaf's side of the plane, and the reach on it and on the other.
    const float leafSide = door.m_PlaneNormal.Dot(door.m_LeafCenter[0]) + door.m_PlaneDistance < 0.0f ? -1.0f : 1.0f;
    struct Close
    {
        const char* what;
        float z;
        bool close;
    };
    const Close closes[] = {
        {"at the doorway's edge", 1.5f, true},
        {"in the doorway", 1.4999f, false},
        {"behind, in the doorway", -1.4999f, false},
        {"7.49 on the leaf's side", 7.49f * leafSide, true},
        {"7.5 on the leaf's side", 7.5f * leafSide, false},
        {"8.49 on the other side", -8.49f * leafSide, true},
        {"8.5 on the other side", -8.5f * leafSide, false},
    };
    for (const Close& c : closes)
    {
        const Vector3 at(door.m_Center.x, cy - 10.0f, door.m_Center.z + c.z);
        Figure f(level, at, 0.0f);
        EXPECT_EQ(door.CanClose(&f.actor), c.close) << c.what;
    }
    Figure high(level, Vector3(door.m_Center.x, cy + 20.01f, door.m_Center.z + 3.0f), 0.0f);
    EXPECT_FALSE(door.CanClose(&high.actor));

    // A sliding door, slid open its width along -x: closed from beside its leaf, facing it
    // within 0.35 from either side (the cases' first answer is whether he may close it).
    world->m_Objects[leaf].matrix = Matrix4::IDENTITY;
    level.m_UpdateEntitys.Resize(0);
    Bytes slide = DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_EXTRA, 1.0f, 100.0f);
    const Bytes extra = Writer().U32(2).U32(1).F32(4.0f).bytes;
    slide.insert(slide.end(), extra.begin(), extra.end());
    BaseDoor slider;
    ASSERT_TRUE(Load(slider, slide));
    ASSERT_EQ(slider.m_Kind, uint32_t(BaseDoor::KIND_SLIDE));
    ASSERT_TRUE(slider.Open(nullptr));
    Run(slider, 2.0f);
    ASSERT_EQ(slider.m_State, BaseDoor::STATE_OPEN);
    ASSERT_NEAR(world->m_Objects[leaf].matrix.GetTranslation().x, -10.0f, 1e-3f);
    const Case slides[] = {
        {"beside the leaf, front, 0.35", {-8.0f, cy - 10.0f, 2.0f}, 0.35f, true, false, false},
        {"beside the leaf, front, under 0.35", {-8.0f, cy - 10.0f, 2.0f}, 0.35f * below, false, false, false},
        {"beside the leaf, behind, -0.35", {-8.0f, cy - 10.0f, -2.0f}, -0.35f, true, false, false},
        {"beside the leaf, behind, over -0.35", {-8.0f, cy - 10.0f, -2.0f}, -0.35f * below, false, false, false},
        {"away from the leaf", {8.0f, cy - 10.0f, 2.0f}, 1.0f, false, false, false},
    };
    for (const Case& c : slides)
    {
        Figure f(level, c.at, 0.0f);
        place(f, c.at, c.c);
        EXPECT_EQ(slider.CanClose(&f.actor), c.open) << c.what;
    }
    world->m_Objects[leaf].matrix = Matrix4::IDENTITY;
}

// The lock sits at the first leaf's edge on the side the door opens to, a scaled leaf's too; the
// direction out of the door is of unit length.
TEST_F(Doors, TheLockSitsAtTheLeafsEdge)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        float scale, x, dx;
    };
    const Case cases[] = {
        {"positive", BaseDoor::F_POSITIVE, 1.0f, 5.0f, 1.0f},
        {"negative", 0, 1.0f, -5.0f, -1.0f},
        {"positive, twice as wide", BaseDoor::F_POSITIVE, 2.0f, 10.0f, 1.0f},
        {"negative, twice as wide", 0, 2.0f, -10.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        Matrix4& m = world->m_Objects[leaf].matrix;
        m = Matrix4::IDENTITY;
        m.SetRow(0, Vector3(c.scale, 0.0f, 0.0f));
        BaseDoor door;
        ASSERT_TRUE(Load(door, DoorRecord(c.flags))) << c.what;
        Vector3 point, direction;
        door.GetLockPosition(point, direction);
        EXPECT_NEAR(point.x, door.m_Center.x + c.x, 1e-5f) << c.what;
        EXPECT_NEAR(point.y, door.m_Center.y, 1e-5f) << c.what;
        EXPECT_NEAR(point.z, door.m_Center.z, 1e-5f) << c.what;
        EXPECT_NEAR(direction.x, c.dx, 1e-6f) << c.what;
        EXPECT_NEAR(direction.GetLength(), 1.0f, 1e-6f) << c.what;
    }
    world->m_Objects[leaf].matrix = Matrix4::IDENTITY;
}

// A closing door is opened again only from the side it swings away from: c at least 0.2 when
// it turns positive, at most -0.2 otherwise.
TEST_F(Doors, AClosingDoorReopensForWhoFacesItsSwing)
{
    // Opened from the front it turns one way, by somebody behind it the other.
    for (const float openerZ : {0.0f, -3.0f})
    {
        level.m_UpdateEntitys.Resize(0);
        world->m_Objects[leaf].matrix = Matrix4::IDENTITY; // where the last door left its leaf
        BaseDoor door;
        ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE)));
        Figure opener(level, Vector3(0.0f, door.m_Center.y - 10.0f, openerZ), 0.0f);
        ASSERT_TRUE(door.Open(openerZ < 0.0f ? &opener.actor : nullptr));
        Run(door, 3.0f);
        ASSERT_EQ(door.m_State, BaseDoor::STATE_OPEN);
        ASSERT_TRUE(door.Close(nullptr));
        Run(door, 0.5f);
        ASSERT_EQ(door.m_State, BaseDoor::STATE_CLOSING);
        ASSERT_GE(door.m_Time, 0.3f * door.m_OpenTime);
        const float sign = door.m_Angle * door.m_Direction > 0.0f ? 1.0f : -1.0f;
        EXPECT_EQ(sign, openerZ < 0.0f ? -1.0f : 1.0f);
        for (float c : {0.2f, 0.1999f, -0.2f, -0.1999f})
        {
            // On the side the leaf swung to, where his box meets it.
            Figure f(level, Vector3(0.0f, door.m_Center.y - 10.0f, openerZ < 0.0f ? -2.0f : 2.0f), 0.0f);
            const float s = std::sqrt(1.0f - c * c);
            f.node.m_LocalMatrix.SetRow(0, Vector3(c, 0.0f, -s));
            f.node.m_LocalMatrix.SetRow(2, Vector3(s, 0.0f, c));
            EXPECT_EQ(door.CanOpen(&f.actor), sign > 0.0f ? c >= 0.2f : c <= -0.2f) << c << " " << openerZ;
        }
        // Only once 30 % of its time has gone.
        Figure f(level, Vector3(0.0f, door.m_Center.y - 10.0f, openerZ < 0.0f ? -2.0f : 2.0f), 0.0f);
        f.node.m_LocalMatrix.SetRow(0, Vector3(sign, 0.0f, 0.0f));
        f.node.m_LocalMatrix.SetRow(2, Vector3(0.0f, 0.0f, sign));
        door.m_Time = 0.3f * door.m_OpenTime;
        EXPECT_TRUE(door.CanOpen(&f.actor));
        door.m_Time = 0.3f * door.m_OpenTime * (1.0f - 1e-6f);
        EXPECT_FALSE(door.CanOpen(&f.actor));
    }
}

// A door notified with a code that is neither an opening nor a closing reports it and calls no
// script; restoring the pointers of a door that loaded nothing reports it too.
TEST_F(Doors, UnknownNotificationsAndRestoringWithoutALoadAreReported)
{
    ScriptManager script;
    script.RunString("Level = Level or {}\n"
                     "calls = 0\n"
                     "function Level.OnOpenDoor(id) calls = calls + 1 end\n"
                     "function Level.OnCloseDoor(id) calls = calls + 1 end\n",
                     false);
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE)));
    script.RunString("function Calls() return calls end\n", false);
    const auto calls = [&script]
    {
        ScriptValue n = ScriptValue::Int(-1);
        script.CallFunction("Calls", nullptr, 0, &n, 1);
        return n.i;
    };
    for (int32_t code : {0, 1, 2, 3})
        door.NotifyScript(code);
    ASSERT_EQ(calls(), 4);
    test::LogLines log;
    for (int32_t code : {4, -1})
        door.NotifyScript(code);
    EXPECT_EQ(calls(), 4);
    EXPECT_TRUE(log.Contains("WARNING: Door notification 4 is unknown (0)"));
    EXPECT_TRUE(log.Contains("WARNING: Door notification -1 is unknown (0)"));
    door.RestorePointers();
    EXPECT_TRUE(log.Contains("((m_Flags & F_LOADSTATE ) != 0)"));
}

TEST_F(Doors, SavedStateAndTheTrapComeBack)
{
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE)));
    door.Lock(true);
    ASSERT_TRUE(door.Open(nullptr));
    Run(door, 0.3f);
    door.m_LeafCenter[1] = Vector3(1.0f, 2.0f, 3.0f);
    // The buffer stays for the rest of the run: the loader's pointer table lives in it.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/door_state.bin";
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(save, nullptr);
        save->BeginChunk(Tag4("DOOR"));
        EXPECT_TRUE(door.SaveState(save));
        save->EndChunk();
        EXPECT_TRUE(save->Close());
        save->Release();
    }
    level.m_UpdateEntitys.Resize(0);
    BaseDoor copy;
    ASSERT_TRUE(Load(copy, DoorRecord(BaseDoor::F_POSITIVE)));
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->BeginChunk());
    EXPECT_TRUE(copy.LoadState(load));
    load->Release();
    Seed(5, "door_state", FileBytes(path));
    EXPECT_TRUE(copy.IsLocked());
    EXPECT_EQ(copy.m_State, BaseDoor::STATE_OPENING);
    EXPECT_FLOAT_EQ(copy.m_Time, door.m_Time);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ((copy.m_LeafCenter[i] - door.m_LeafCenter[i]).GetLength(), 0.0f) << i;
    EXPECT_EQ((copy.m_Center - door.m_Center).GetLength(), 0.0f);
    EXPECT_NE(copy.m_Flags & BaseDoor::F_LOADSTATE, 0u);
    // Saved while it moved, it is found under its id, where the level's update list looks for it.
    ASSERT_NE(copy.m_SaveID, 0u);
    EXPECT_EQ(ILoad::GetRegisteredPointer(copy.m_SaveID), static_cast<void*>(static_cast<ObjectClass*>(&copy)));
    // A trap id that names anything but a weapon of the level (here a listener part) keeps no trap.
    int notAWeapon = 0;
    ILoad::RegisterPointer(&notAWeapon, 0x7777);
    copy.m_LoadedTrapId = 0x7777;
    test::LogLines log;
    copy.RestorePointers();
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore door trap pointer.."));
    EXPECT_EQ(copy.m_Trap, nullptr);
    EXPECT_EQ(copy.m_Flags & BaseDoor::F_LOADSTATE, 0u);
    EXPECT_TRUE(world->m_PortalOpen || copy.m_Portal == 0);
    // A weapon of the level under the saved id becomes the trap again.
    BaseCombatWeapon grenade;
    level.m_WeaponItems.AddTail(&grenade);
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&grenade), 0x7778);
    copy.m_LoadedTrapId = 0x7778;
    copy.m_Flags |= BaseDoor::F_LOADSTATE;
    copy.RestorePointers();
    EXPECT_EQ(copy.m_Trap, &grenade);
    level.m_WeaponItems.Remove(&grenade);
    copy.m_Trap = nullptr;
    // The load is over, as the game's ends: the table names nothing of this test after it.
    ILoad::ClearPointers();
}

// A door moved as a whole (by a lift) saves where its node, points and leaf stand; the copy takes
// them, the saved lock and notify bits whether set or clear, and keeps its own world-file bits. The
// door's record ends with the block: a word written after it is read back after it.
TEST_F(Doors, AMovedDoorsPlacesAndItsFlagsComeBack)
{
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    BaseDoor door;
    ASSERT_TRUE(Load(door, DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_NOTIFY)));
    door.SetSaveFlag(true);
    door.m_Flags |= BaseDoor::F_MOVED;
    Matrix4 node = Matrix4::IDENTITY;
    node.SetRotationY(0.5f);
    node.SetTranslationPart(Vector3(3.0f, 30.0f, -2.0f));
    door.m_DoorNode.m_Position = Vector3(3.0f, 30.0f, -2.0f);
    door.m_DoorNode.m_LocalMatrix = node;
    Matrix4 leafMatrix = Matrix4::IDENTITY;
    leafMatrix.SetRotationY(-0.25f);
    leafMatrix.SetTranslationPart(Vector3(4.0f, 31.0f, -1.0f));
    door.m_LeafMatrix[0] = leafMatrix;
    door.m_Center = Vector3(3.5f, 40.0f, -2.5f);
    door.m_LeafCenter[0] = Vector3(1.0f, 41.0f, 2.0f);
    door.m_LeafCenter[1] = Vector3(-1.0f, 42.0f, -2.0f);
    door.m_Position2 = Vector3(7.0f, 30.0f, 8.0f);
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/door_moved_state.bin";
    const auto save = [&](BaseDoor& d)
    {
        ISave* out = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(out, nullptr);
        out->BeginChunk(Tag4("DOOR"));
        EXPECT_TRUE(d.SaveState(out));
        out->WriteDword(0x600DF00Du);
        out->EndChunk();
        EXPECT_TRUE(out->Close());
        out->Release();
    };
    save(door);
    level.m_UpdateEntitys.Resize(0);
    BaseDoor copy;
    ASSERT_TRUE(Load(copy, DoorRecord(BaseDoor::F_POSITIVE | BaseDoor::F_FRONTCHECK)));
    copy.Lock(false);
    copy.SetNotifyScript(true, true);
    {
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_TRUE(copy.LoadState(load));
        uint32_t after = 0;
        EXPECT_TRUE(load->ReadDword(after));
        EXPECT_EQ(after, 0x600DF00Du);
        load->Release();
    }
    const auto same = [](const Vector3& a, const Vector3& b) { return (a - b).GetLength() < 1e-6f; };
    EXPECT_NE(copy.m_Flags & BaseDoor::F_MOVED, 0u);
    EXPECT_TRUE(same(copy.m_DoorNode.m_Position, door.m_DoorNode.m_Position));
    EXPECT_EQ(std::memcmp(&copy.m_DoorNode.m_LocalMatrix, &node, sizeof(Matrix4)), 0);
    EXPECT_EQ(std::memcmp(&copy.m_LeafMatrix[0], &leafMatrix, sizeof(Matrix4)), 0);
    EXPECT_TRUE(same(copy.m_Center, door.m_Center));
    EXPECT_TRUE(same(copy.m_LeafCenter[0], door.m_LeafCenter[0]));
    EXPECT_TRUE(same(copy.m_LeafCenter[1], door.m_LeafCenter[1]));
    EXPECT_TRUE(same(copy.m_Position2, door.m_Position2));
    // Saved clear, the lock and the notify at the start are cleared; the save flag set, the
    // world file's front check kept.
    EXPECT_EQ(copy.m_Flags & (BaseDoor::F_LOCKED | BaseDoor::F_NOTIFYATSTART), 0u);
    EXPECT_NE(copy.m_Flags & BaseDoor::F_NOTIFY, 0u);
    EXPECT_NE(copy.m_Flags & BaseDoor::F_SAVE, 0u);
    EXPECT_NE(copy.m_Flags & BaseDoor::F_FRONTCHECK, 0u);

    // A record that says a moved block follows but ends there fails.
    door.m_Flags &= ~BaseDoor::F_MOVED;
    save(door);
    Bytes bytes = FileBytes(path);
    const Bytes tail = Writer().U32(0x600DF00Du).bytes;
    ASSERT_GE(bytes.size(), 5u);
    ASSERT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - 4));
    ASSERT_EQ(bytes[bytes.size() - 5], 0u) << "the moved flag, just before the word";
    bytes[bytes.size() - 5] = 1;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const auto fails = [&](const char* what)
    {
        BaseDoor broken;
        ASSERT_TRUE(Load(broken, DoorRecord(BaseDoor::F_POSITIVE)));
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_FALSE(broken.LoadState(load)) << what;
        load->Release();
    };
    fails("cut after the moved flag");
    // A moved block whose node stands nowhere is broken.
    door.m_Flags |= BaseDoor::F_MOVED;
    door.m_DoorNode.m_Position.y = std::nanf("");
    save(door);
    {
        test::LogLines log;
        fails("a node position that is no number");
        EXPECT_TRUE(log.Contains("WARNING: Broken door state"));
    }
    // An empty record.
    {
        ISave* out = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(out, nullptr);
        out->BeginChunk(Tag4("DOOR"));
        out->EndChunk();
        EXPECT_TRUE(out->Close());
        out->Release();
    }
    fails("empty");
}

// The level writes only the doors that need it, each under its save id; reading, it gives each
// record to its door, passes over one of a door it lacks, and stops at a broken record, naming the
// door when it has it.
TEST_F(Doors, TheLevelSavesTheDoorsThatNeedItAndPassesOverOnesItLacks)
{
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    const WorldObject second = world->Add(Tag4("DR02"), 181, Vector3(30.0f, 0.0f, 0.0f));
    const auto load = [this](BaseDoor& d, WorldObject object)
    {
        test::ByteStream s(DoorRecord(BaseDoor::F_POSITIVE));
        ASSERT_TRUE(d.LoadParams(&level, &s, object));
        d.InitObject();
    };
    BaseDoor untouched, locked;
    load(untouched, leaf);
    load(locked, second);
    locked.Lock(true);
    ASSERT_FALSE(untouched.NeedsSave());
    ASSERT_TRUE(locked.NeedsSave());
    ASSERT_NE(untouched.m_SaveId, locked.m_SaveId);
    level.m_Doors.Add(&untouched);
    level.m_Doors.Add(&locked);
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/level_doors.bin";
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(save, nullptr);
        save->BeginChunk(Tag4("DOOR"));
        level.SaveDoors(save);
        save->WriteDword(0x600DF00Du);
        save->EndChunk();
        EXPECT_TRUE(save->Close());
        save->Release();
    }
    level.m_Doors.Clear();
    const Bytes good = FileBytes(path);
    // The broken copy: the locked door's state version changed.
    Bytes broken = good;
    {
        const Bytes mark = Writer().U32(0x100).U32(locked.m_Flags).bytes;
        auto at = std::search(broken.begin(), broken.end(), mark.begin(), mark.end());
        ASSERT_NE(at, broken.end());
        *at = 0x01;
    }
    struct Case
    {
        const char* what;
        const Bytes* file;
        bool withLocked; // the level has the locked door
        bool restored, wordAfter;
        const char* warning;
        bool unregistered = false; // the program registered no doors: their states cannot be read
    };
    const Case cases[] = {
        {"both doors", &good, true, true, true, nullptr},
        {"without the locked door", &good, false, false, true, nullptr},
        {"broken, the door there", &broken, true, false, false, "WARNING: Failed to restore state for door <DR02>"},
        {"broken, the door missing", &broken, false, false, false, "WARNING: Failed to restore state for door"},
        {"no doors registered", &good, true, false, false, "WARNING: Failed to restore state for door", true},
    };
    for (const Case& c : cases)
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.file->data()), std::streamsize(c.file->size()));
        }
        BaseDoor first, other;
        load(first, leaf);
        load(other, second);
        level.m_Doors.Add(&first);
        if (c.withLocked)
            level.m_Doors.Add(&other);
        test::LogLines log;
        ILoad* in = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(in->BeginChunk());
        ILevelDoors* registered = GetLevelDoors();
        if (c.unregistered)
            SetLevelDoors(nullptr);
        EXPECT_TRUE(level.LoadDoors(in)) << c.what;
        SetLevelDoors(registered);
        uint32_t after = 0;
        EXPECT_EQ(in->ReadDword(after) && after == 0x600DF00Du, c.wordAfter) << c.what;
        in->Release();
        // Only a door that loaded its state restores its pointers.
        level.RestoreDoorPointers();
        EXPECT_FALSE(log.Contains("restored without a loaded state")) << c.what;
        level.m_Doors.Clear();
        EXPECT_EQ(other.IsLocked(), c.restored) << c.what;
        EXPECT_EQ(first.m_Flags & BaseDoor::F_LOADSTATE, 0u) << c.what << ": it was not saved";
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        else
            EXPECT_FALSE(log.Contains("Failed to restore state for door")) << c.what;
    }
}

// ---- lifts ----------------------------------------------------------------------------------

Bytes LiftRecord(uint32_t floors, uint32_t start, uint32_t version = 0x1000, std::vector<uint32_t> doors = {})
{
    Writer w;
    w.U32(version).U32(0).F32(0.0f).F32(1.0f).F32(0.0f).F32(10.0f).F32(1.0f).F32(0.0f).U32(floors).F32(10.0f);
    w.Text("").U32(0);
    for (uint32_t i = 0; i < floors; ++i)
        w.F32(float(i) * 30.0f).U32(i < doors.size() ? doors[i] : 0);
    w.F32(0.0f).F32(0.0f).F32(0.0f).U32(start);
    return w.bytes;
}

class Lifts : public Doors
{
protected:
    bool LoadLift(BaseLift& lift, const Bytes& record)
    {
        test::ByteStream s(record);
        cabin = world->Add(Tag4("LF01"), 182, Vector3(0.0f, 0.0f, 0.0f));
        const bool ok = lift.LoadParams(&level, &s, cabin);
        if (ok)
            lift.BindObjects();
        return ok;
    }
    void RunLift(BaseLift& lift, float seconds, float dt = 0.05f)
    {
        for (float t = 0.0f; t < seconds; t += dt)
        {
            if ((lift.m_Flags & BaseLift::F_INUPDATE) != 0)
                lift.Update(dt);
            for (BaseDoor* d : level.m_Doors)
                if ((d->m_Flags & BaseDoor::F_UPDATE) != 0)
                    d->Update(dt);
        }
    }
    WorldObject cabin = 0;
};

TEST_F(Lifts, RecordsOutsideTheFloorsAreRefused)
{
    test::LogLines log;
    for (auto [floors, start] : {std::pair{6u, 0u}, std::pair{2u, 2u}, std::pair{0u, 0u}})
    {
        BaseLift lift;
        EXPECT_FALSE(LoadLift(lift, LiftRecord(floors, start))) << floors << " " << start;
    }
    EXPECT_TRUE(log.Contains("WARNING: A lift of 6 floors is refused"));
    EXPECT_TRUE(log.Contains("WARNING: A lift's start floor 2 lies outside its 2 floors"));
    BaseLift lift;
    ASSERT_TRUE(LoadLift(lift, LiftRecord(2, 0)));
    Seed(1, "lift_two_floors", LiftRecord(2, 0));
    EXPECT_STREQ(lift.GetStateName(), "STATE_IDLE");
    EXPECT_FALSE(lift.Call(2));
    EXPECT_FALSE(lift.Call(-1));
    EXPECT_FALSE(lift.CallDirect(200));
    EXPECT_EQ(lift.m_Calls, 0);
}

TEST_F(Lifts, CallsTravelRampAndWait)
{
    BaseLift lift;
    ASSERT_TRUE(LoadLift(lift, LiftRecord(3, 0)));
    // The current floor opens without travelling; a second call restarts the wait.
    ASSERT_TRUE(lift.Call(0));
    RunLift(lift, 0.1f);
    EXPECT_EQ(lift.GetState(), BaseLift::STATE_WAITING);
    RunLift(lift, 5.0f);
    lift.Call(0);
    EXPECT_FLOAT_EQ(lift.m_WaitTimer, 10.0f);
    // Calls while waiting are served lowest first.
    lift.Call(2);
    lift.Call(1);
    for (int i = 0; i < 400 && lift.GetState() != BaseLift::STATE_MOVING; ++i)
        RunLift(lift, 0.05f);
    ASSERT_EQ(lift.GetState(), BaseLift::STATE_MOVING);
    EXPECT_EQ(lift.m_TargetFloor, 1);
    // The ramp starts at a quarter of the speed: 0.25 + 0.05 s of the 1 s ramp.
    lift.Update(0.05f);
    EXPECT_NEAR(lift.m_Velocity.GetLength(), 10.0f * 0.3f, 1e-3f);
    RunLift(lift, 8.0f);
    EXPECT_EQ(lift.m_CurrentFloor, 1);
    EXPECT_NEAR(lift.m_LiftNode.m_Position.y, 30.0f, 1e-3f); // never overshoots
    RunLift(lift, 30.0f);
    EXPECT_EQ(lift.m_CurrentFloor, 2);

    // The saved state brings the floor back onto a lift of the same record.
    // The buffer stays for the rest of the run: the loader's pointer table lives in it.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    const std::string path = std::string(VESK_TEST_TMP_DIR) + "/lift_state.bin";
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(save, nullptr);
        save->BeginChunk(Tag4("LIFS"));
        EXPECT_TRUE(lift.SaveState(save));
        save->EndChunk();
        EXPECT_TRUE(save->Close());
        save->Release();
    }
    level.m_UpdateEntitys.Resize(0);
    BaseLift copy;
    ASSERT_TRUE(LoadLift(copy, LiftRecord(3, 0)));
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->BeginChunk());
    EXPECT_TRUE(copy.LoadState(load));
    load->Release();
    Seed(6, "lift_state", FileBytes(path));
    EXPECT_EQ(copy.m_CurrentFloor, 2);
    EXPECT_EQ(copy.GetState(), lift.GetState());
    EXPECT_NEAR(copy.m_LiftNode.m_Position.y, 60.0f, 1e-3f);
    // A lift of another record refuses the state.
    BaseLift other;
    ASSERT_TRUE(LoadLift(other, LiftRecord(2, 0)));
    load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    ASSERT_TRUE(load->BeginChunk());
    test::LogLines log;
    EXPECT_FALSE(other.LoadState(load));
    EXPECT_TRUE(log.Contains("WARNING: Broken lift state"));
    load->Release();
}

TEST_F(Lifts, DoorsThatCannotCloseKeepItWaiting)
{
    const WorldObject floorLeaf = world->Add(Tag4("FD00"), 183, Vector3(0.0f, 0.0f, 10.0f));
    leaf = floorLeaf;
    auto* door = new BaseDoor();
    ASSERT_TRUE(Load(*door, DoorRecord(BaseDoor::F_POSITIVE)));
    level.m_Doors.Add(door);
    BaseLift lift;
    ASSERT_TRUE(LoadLift(lift, LiftRecord(1, 0, 0x1000, {Tag4("FD00")})));
    ASSERT_EQ(lift.m_Floors[0].door, door);
    ASSERT_TRUE(lift.Call(0));
    RunLift(lift, 3.0f);
    EXPECT_EQ(lift.GetState(), BaseLift::STATE_WAITING);
    EXPECT_EQ(door->m_State, BaseDoor::STATE_OPEN);
    door->Enable(false);
    RunLift(lift, 12.0f);
    EXPECT_EQ(lift.GetState(), BaseLift::STATE_WAITING); // a one-floor lift only opens and closes
    door->Enable(true);
    RunLift(lift, 3.0f);
    EXPECT_EQ(lift.GetState(), BaseLift::STATE_IDLE);
    EXPECT_EQ(door->m_State, BaseDoor::STATE_CLOSED);
    level.m_Doors.Clear();
    delete door;
}

// A simulated body's controller: awake it carries itself, asleep its node is moved.
struct BodyController : INodePhysicsController
{
    BodyController() { m_ClassID = 5; }
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0.0f, 0.0f, 0.0f); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0.0f, 0.0f, 0.0f); }
    void Enable(bool on) override { disabled = !on; }
    bool IsDisabled() const override { return disabled; }
    void Translate(const Vector3& offset) override { moved += offset; }
    bool disabled = false;
    Vector3 moved{0.0f, 0.0f, 0.0f};
};

TEST_F(Lifts, RidersTravelWithTheCabinThePlayerByTheLevelsPlatformMotion)
{
    BaseLift lift;
    ASSERT_TRUE(LoadLift(lift, LiftRecord(2, 0)));
    Figure player(level, Vector3(-3.0f, 1.0f, 0.0f), 0.0f);
    Figure walker(level, Vector3(-1.0f, 1.0f, 0.0f), 0.0f);
    Figure awake(level, Vector3(1.0f, 1.0f, 0.0f), 0.0f);
    Figure asleep(level, Vector3(3.0f, 1.0f, 0.0f), 0.0f);
    Figure outside(level, Vector3(20.0f, 1.0f, 0.0f), 0.0f);
    level.m_Player = &player.actor;
    NodePhysicsController steps;
    walker.node.m_PhysicsController = &steps;
    BodyController body, sleeping;
    sleeping.disabled = true;
    awake.node.m_PhysicsController = &body;
    asleep.node.m_PhysicsController = &sleeping;
    for (Figure* f : {&player, &walker, &awake, &asleep, &outside})
        world->AddCharacter(&f->actor);

    ASSERT_TRUE(lift.Call(1));
    ASSERT_EQ(lift.m_NumRiders, 4);
    Vector3 pushed(0.0f, 0.0f, 0.0f);
    bool markedOnLift = false;
    for (int frame = 0; frame < 400 && lift.GetState() == BaseLift::STATE_MOVING; ++frame)
    {
        lift.Update(0.05f);
        markedOnLift = markedOnLift || walker.actor.HasFlag(BaseActor::F_ONLIFT);
        // The level moves its player by the record once and lets it go.
        if (level.m_PushPlayer)
        {
            EXPECT_TRUE(level.m_PushClearAfterUse);
            pushed += level.m_PushVector;
            level.m_PushPlayer = false;
        }
        lift.PostRenderUpdate(0.05f);
    }
    EXPECT_EQ(lift.m_CurrentFloor, 1);
    // The riders are marked as on the lift while it moves, and let go when it arrives.
    EXPECT_TRUE(markedOnLift);
    for (Figure* f : {&player, &walker, &awake, &asleep, &outside})
        EXPECT_FALSE(f->actor.HasFlag(BaseActor::F_ONLIFT));
    EXPECT_NEAR(pushed.y, 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(player.node.GetWorldPosition().y, 1.0f) << "the player is not moved after rendering";
    // A character's move controller takes the place its node was moved to.
    EXPECT_NEAR(walker.node.GetWorldPosition().y, 31.0f, 1e-3f);
    EXPECT_NEAR(steps.m_NewPosition.y, 31.0f, 1e-3f);
    EXPECT_NEAR(body.moved.y, 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(awake.node.GetWorldPosition().y, 1.0f);
    EXPECT_NEAR(asleep.node.GetWorldPosition().y, 31.0f, 1e-3f);
    EXPECT_FLOAT_EQ(outside.node.GetWorldPosition().y, 1.0f);
    for (Figure* f : {&walker, &awake, &asleep})
        f->node.m_PhysicsController = nullptr;
    level.m_Player = nullptr;
}

// ---- triggers -------------------------------------------------------------------------------

TEST(Triggers, RecordsNamesAndParameters)
{
    const char* table[] = {"first", "second"};
    struct Case
    {
        size_t length;
        bool warned;
    };
    for (const Case c : {Case{31, false}, Case{32, false}, Case{33, true}})
    {
        test::LogLines log;
        gamechunks::TriggerRecord t;
        t.name = std::string(c.length, 'n');
        t.stringIndex = 1;
        t.value = 1;
        Bytes body = gamechunks::Triggers({t}, 258);
        body.erase(body.begin(), body.begin() + 8 + 8); // count, version and the empty table
        test::ByteStream s(body);
        ChunkReader in(&s);
        BaseTrigger trigger;
        ASSERT_TRUE(trigger.LoadParams(in, 258, table, 2)) << c.length;
        Seed(2, "trigger_" + std::to_string(c.length), body);
        EXPECT_EQ(std::strlen(trigger.m_Name), std::min<size_t>(c.length, 31));
        EXPECT_EQ(log.Contains("WARNING: Unsupported trigger name"), c.warned) << c.length;
        EXPECT_STREQ(trigger.GetParam(0), "second");
        EXPECT_EQ(trigger.GetParam(1), nullptr);
        EXPECT_EQ(trigger.GetParam(-1), nullptr);
    }
    // A parameter range past the table gives none; an oversized text refuses the record.
    test::LogLines log;
    gamechunks::TriggerRecord t;
    t.name = "Gate";
    t.stringIndex = 1;
    t.value = 5;
    Bytes body = gamechunks::Triggers({t}, 258);
    body.erase(body.begin(), body.begin() + 16);
    test::ByteStream s(body);
    ChunkReader in(&s);
    BaseTrigger trigger;
    ASSERT_TRUE(trigger.LoadParams(in, 258, table, 2));
    EXPECT_EQ(trigger.m_NumParams, 0u);
    EXPECT_TRUE(log.Contains("lie outside the table of 2"));
    t.name = std::string(600, 'x');
    body = gamechunks::Triggers({t}, 257);
    body.erase(body.begin(), body.begin() + 8);
    test::ByteStream big(body);
    ChunkReader bigIn(&big);
    BaseTrigger refused;
    EXPECT_FALSE(refused.LoadParams(bigIn, 257, nullptr, 0));
    EXPECT_TRUE(log.Contains("WARNING: Trigger name of 601 bytes is longer than 512"));
    // A script outside the data roots is not run.
    t.name = "Gate";
    t.first = "GateScript";
    t.second = "../../etc/passwd";
    body = gamechunks::Triggers({t}, 257);
    body.erase(body.begin(), body.begin() + 8);
    test::ByteStream escape(body);
    ChunkReader escapeIn(&escape);
    EXPECT_FALSE(refused.LoadParams(escapeIn, 257, nullptr, 0));
    EXPECT_TRUE(log.Contains("WARNING: Failed to initialize trigger script <../../etc/passwd>"));
    for (const char* bad : {"/abs.lua", "c:\\x.lua", "a\\..\\..\\b.lua", ""})
        EXPECT_FALSE(BaseTrigger::IsSafeScriptPath(bad)) << bad;
    EXPECT_TRUE(BaseTrigger::IsSafeScriptPath("Scripts\\Triggers\\gate..lua"));

    // The unique id is in the record from version 257 on.
    for (auto [version, id] : {std::pair{256u, 0u}, std::pair{257u, StringToFourCC("GATE")}})
    {
        gamechunks::TriggerRecord plain;
        plain.name = "Gate";
        plain.uniqueId = StringToFourCC("GATE");
        Bytes record = gamechunks::Triggers({plain}, version);
        record.erase(record.begin(), record.begin() + 8);
        test::ByteStream stream(record);
        ChunkReader reader(&stream);
        BaseTrigger read;
        ASSERT_TRUE(read.LoadParams(reader, version, nullptr, 0)) << version;
        EXPECT_EQ(read.m_UniqueId, id) << version;
    }
}

TEST(Triggers, DisabledTriggersSwallowEventsAndBoxesThatTouchIntersect)
{
    Level level;
    class Counting : public BaseTrigger
    {
    public:
        void ExecuteCommand(int32_t command, INode* node) override
        {
            if (IsEnabled())
                ++counts[command];
            BaseTrigger::ExecuteCommand(command, node);
        }
        int counts[2] = {0, 0};
    } trigger;
    trigger.SetLevel(&level);
    trigger.SetBox(Box3{{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}});
    trigger.Enable(false);
    trigger.OnEnter(nullptr);
    trigger.OnLeave(nullptr);
    level.ExecuteTriggerCommands();
    EXPECT_EQ(trigger.counts[0] + trigger.counts[1], 0);
    trigger.Enable(true);
    level.ExecuteTriggerCommands();
    EXPECT_EQ(trigger.counts[0] + trigger.counts[1], 0); // not replayed
    trigger.OnEnter(nullptr);
    level.ExecuteTriggerCommands();
    EXPECT_EQ(trigger.counts[0], 1);
    EXPECT_TRUE(trigger.Intersects(Box3{{2.0f, 2.0f, 2.0f}, {3.0f, 3.0f, 3.0f}}));
    EXPECT_FALSE(trigger.Intersects(Box3{{2.001f, 0.0f, 0.0f}, {3.0f, 3.0f, 3.0f}}));
}

// ---- helpers --------------------------------------------------------------------------------

Bytes HelperBytes(uint16_t kind, uint16_t flags, const Vector3& size, bool geometry)
{
    Writer w;
    w.F32(0.0f).F32(0.0f).F32(0.0f).F32(0.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(size.x).F32(size.y).F32(size.z);
    w.U16(kind).U16(flags).U32(0x47485031);
    if (geometry)
        w.U32(7);
    return w.bytes;
}

std::unique_ptr<GeomHelper> MakeHelper(uint16_t kind, uint16_t flags, const Vector3& size)
{
    const Bytes b = HelperBytes(kind, flags, size, true);
    test::ByteStream s(b);
    ChunkReader in(&s);
    auto h = std::make_unique<GeomHelper>();
    EXPECT_TRUE(h->Load(in));
    return h;
}

// A helper's record cut anywhere fails its load: in its placement, its id or the geometry
// helper's parameter.
TEST(Helpers, ACutRecordFailsItsHelper)
{
    for (const bool geometry : {true, false})
    {
        const Bytes whole = HelperBytes(1, 0, Vector3(10.0f, 10.0f, 10.0f), geometry);
        ASSERT_EQ(whole.size(), geometry ? GeomHelper::kRecordSize : WallSnapHelper::kRecordSize);
        for (const size_t cut : {size_t(0), size_t(2), size_t(6), size_t(30)})
        {
            const Bytes record(whole.begin(), whole.end() - std::ptrdiff_t(cut));
            test::ByteStream s(record);
            ChunkReader in(&s);
            if (geometry)
            {
                GeomHelper h;
                EXPECT_EQ(h.Load(in), cut == 0) << cut;
            }
            else
            {
                WallSnapHelper w;
                EXPECT_EQ(w.Load(in), cut == 0) << cut;
            }
        }
    }
}

TEST(Helpers, PlayerBitsAndEnabling)
{
    auto helper = MakeHelper(0, 0, Vector3(10.0f, 10.0f, 10.0f));
    GeomHelper& h = *helper;
    h.EnableForPlayer(false, true, 1);
    EXPECT_EQ(h.m_Record.flags & 0xF00, 0x100 | 0x400);
    EXPECT_NE(h.m_Record.flags & GeomHelper::F_CHANGED, 0);
    h.EnableForPlayer(false, true, 2);
    h.EnableForPlayer(true, true, 1);
    EXPECT_EQ(h.m_Record.flags & 0xF00, 0x100 | 0x800); // a player bit remains
    h.EnableForPlayer(true, true, 2);
    EXPECT_EQ(h.m_Record.flags & 0xF00, 0);
    // Without a player index of 0..2 nothing changes.
    h.m_Record.flags = 0;
    for (int32_t player : {-1, 3})
        h.EnableForPlayer(false, true, player);
    EXPECT_EQ(h.m_Record.flags, 0);
    h.Enable(false, nullptr);
    EXPECT_EQ(h.m_Record.flags, GeomHelper::F_DISABLED | GeomHelper::F_CHANGED);
}

TEST(Helpers, ADisabledPlayerLeavesTheHelperToTheOthers)
{
    Level level;
    level.m_NumPlayers = Level::MAX_PLAYERS;
    Figure f(level, Vector3(0.0f, -2.0f, -4.0f), 3.1415927f);
    auto helper = MakeHelper(0, 0, Vector3(10.0f, 10.0f, 10.0f));
    GeomHelper& h = *helper;
    const auto usableAs = [&](int32_t player)
    {
        for (int32_t i = 0; i < Level::MAX_PLAYERS; ++i)
            level.m_PlayerControls[i].SetControlActor(i == player ? &f.actor : nullptr);
        return h.CanUse(&f.actor);
    };
    ASSERT_TRUE(usableAs(1));
    h.Enable(false, &f.actor); // as player 1
    EXPECT_EQ(h.m_Record.flags & 0xF80, 0x100 | 0x400);
    EXPECT_FALSE(usableAs(1));
    EXPECT_TRUE(usableAs(0));
    EXPECT_TRUE(usableAs(2));
    EXPECT_TRUE(usableAs(-1)) << "no player's bit stands for a character nobody plays";
    // The player bits count only under 0x100.
    h.m_Record.flags = uint16_t(h.m_Record.flags & ~GeomHelper::F_PLAYERS);
    EXPECT_TRUE(usableAs(1));
    h.m_Record.flags |= GeomHelper::F_PLAYERS;
    usableAs(1);
    h.Enable(true, &f.actor);
    EXPECT_EQ(h.m_Record.flags & 0xF80, 0);
    EXPECT_TRUE(h.CanUse(&f.actor));
    h.Enable(false, nullptr);
    EXPECT_FALSE(usableAs(0));
    EXPECT_FALSE(usableAs(-1));
    for (int32_t i = 0; i < Level::MAX_PLAYERS; ++i)
        level.m_PlayerControls[i].SetControlActor(nullptr);
}

TEST(Helpers, UseTestsOfTheKinds)
{
    Level level;
    Figure f(level, Vector3(0.0f, -5.0f, -4.0f), 0.0f);
    struct Case
    {
        const char* what;
        uint16_t kind, flags;
        Vector3 at;
        float yaw;
        bool usable;
    };
    const float pi = 3.1415927f;
    // The helper's normal is +z; "facing it" from the negative side means looking along +z.
    const Case cases[] = {
        {"kind 0 facing", 0, 0, {0.0f, -2.0f, -4.0f}, pi, true},
        {"kind 0 turned away", 0, 0, {0.0f, -2.0f, -4.0f}, 0.0f, false},
        {"kind 0 too high", 0, 0, {0.0f, 4.0f, -4.0f}, pi, false},
        {"kind 1 front", 1, 0, {0.0f, -2.0f, -6.0f}, pi, true},
        {"kind 1 back", 1, 0, {0.0f, -2.0f, 6.0f}, 0.0f, true},
        {"kind 1 one-sided back", 1, GeomHelper::F_ONESIDED, {0.0f, -2.0f, 4.0f}, 0.0f, false},
        {"kind 1 one-sided front", 1, GeomHelper::F_ONESIDED, {0.0f, -2.0f, -6.0f}, pi, true},
        {"kind 2 on top", 2, 0, {0.0f, 6.0f, 5.0f}, 0.0f, true},
        {"kind 2 below facing", 2, 0, {0.0f, -10.0f, 0.0f}, pi, true},
        {"kind 2 below turned", 2, 0, {0.0f, -10.0f, 0.0f}, pi * 0.7f, false},
        {"kind 2 below at 0.7", 2, 0, {0.0f, -10.0f, 0.0f}, pi * 0.76f, true},
        {"kind 3 below", 3, 0, {0.0f, -25.0f, 0.0f}, pi, true},
        {"kind 3 turned away", 3, 0, {0.0f, -25.0f, 0.0f}, 0.0f, false},
        {"kind 4", 4, 0, {0.0f, 0.0f, 0.0f}, pi, false},
    };
    for (const Case& c : cases)
    {
        const Vector3 size = c.kind == 3 ? Vector3(10.0f, 60.0f, 10.0f) : Vector3(10.0f, 10.0f, 10.0f);
        auto h = MakeHelper(c.kind, c.flags, size);
        f.Place(c.at, c.yaw);
        EXPECT_EQ(h->CanUse(&f.actor), c.usable) << c.what;
    }
    auto tall = MakeHelper(3, 0, Vector3(10.0f, 60.0f, 10.0f));
    f.Place(Vector3(0.0f, -20.0f, 0.0f), pi);
    EXPECT_TRUE(tall->CanUse(&f.actor));
    f.Place(Vector3(0.0f, 15.0f, 0.0f), pi);
    EXPECT_FALSE(tall->CanUse(&f.actor)); // 16 below the top at least
}

// The use tests at their bounds, with the actor's backward direction's local z (f) set exactly:
// the facing limits 0.75 and 0.7, the height limit 0.35 x sy, the reach of 3 beyond the faces,
// the top's band of a ladder and the 16 below the top of a hang.
TEST(Helpers, UseTestsHoldAtTheirBounds)
{
    Level level;
    Figure f(level, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    const auto place = [&f](const Vector3& at, float facing)
    {
        f.Place(at, 0.0f);
        const float s = std::sqrt(1.0f - facing * facing);
        f.node.m_LocalMatrix.SetRow(0, Vector3(-facing, 0.0f, -s));
        f.node.m_LocalMatrix.SetRow(2, Vector3(s, 0.0f, -facing));
    };
    const float under = 1.0f - 1e-6f;
    struct Case
    {
        const char* what;
        uint16_t kind, flags;
        Vector3 size, at;
        float facing;
        bool usable;
    };
    const Vector3 box(10.0f, 10.0f, 10.0f);
    const Case cases[] = {
        {"box, facing 0.75", 0, 0, box, {0.0f, 0.0f, -4.0f}, 0.75f, true},
        {"box, facing under 0.75", 0, 0, box, {0.0f, 0.0f, -4.0f}, 0.75f * under, false},
        {"box, at 0.35 of its height", 0, 0, box, {0.0f, 3.5f, -4.0f}, 1.0f, true},
        {"box, above 0.35 of its height", 0, 0, box, {0.0f, 3.51f, -4.0f}, 1.0f, false},
        {"box, at its side", 0, 0, box, {5.0f, 0.0f, -4.0f}, 1.0f, true},
        {"box, beyond its side", 0, 0, box, {5.01f, 0.0f, -4.0f}, 1.0f, false},
        {"box, outside its front", 0, 0, box, {0.0f, 0.0f, -5.01f}, 1.0f, false},
        {"ledge, 3 before its front", 1, 0, box, {0.0f, 0.0f, -8.0f}, 1.0f, true},
        {"ledge, further before it", 1, 0, box, {0.0f, 0.0f, -8.01f}, 1.0f, false},
        {"ledge, 3 behind its back", 1, 0, box, {0.0f, 0.0f, 8.0f}, -1.0f, true},
        {"ledge, further behind it", 1, 0, box, {0.0f, 0.0f, 8.01f}, -1.0f, false},
        {"ledge, back facing -0.75", 1, 0, box, {0.0f, 0.0f, 6.0f}, -0.75f, true},
        {"ledge, back facing over -0.75", 1, 0, box, {0.0f, 0.0f, 6.0f}, -0.75f * under, false},
        {"ledge, front facing 0.75", 1, 0, box, {0.0f, 0.0f, -6.0f}, 0.75f, true},
        {"ledge, front facing under 0.75", 1, 0, box, {0.0f, 0.0f, -6.0f}, 0.75f * under, false},
        {"ledge, above 0.35 of its height", 1, 0, box, {0.0f, 3.51f, -6.0f}, 1.0f, false},
        {"ledge, on its middle", 1, 0, box, {0.0f, 0.0f, 0.0f}, -1.0f, true},
        {"one-sided ledge, 3 before", 1, GeomHelper::F_ONESIDED, box, {0.0f, 0.0f, -8.0f}, 1.0f, true},
        {"one-sided ledge, further", 1, GeomHelper::F_ONESIDED, box, {0.0f, 0.0f, -8.01f}, 1.0f, false},
        {"one-sided ledge, on its middle", 1, GeomHelper::F_ONESIDED, box, {0.0f, 0.0f, 0.0f}, -1.0f, false},
        {"ladder top, facing anywhere", 2, 0, box, {0.0f, 3.0f, 4.0f}, -1.0f, true},
        {"ladder top, band's foot", 2, 0, box, {0.0f, 3.0f, 4.0f}, 1.0f, true},
        {"ladder top, under the band", 2, 0, box, {0.0f, 2.99f, 4.0f}, 1.0f, false},
        {"ladder top, band's head", 2, 0, box, {0.0f, 15.0f, 14.0f}, 1.0f, true},
        {"ladder top, over the band", 2, 0, box, {0.0f, 15.01f, 6.0f}, 1.0f, false},
        {"ladder top, too near", 2, 0, box, {0.0f, 6.0f, 3.99f}, 1.0f, false},
        {"ladder top, too far", 2, 0, box, {0.0f, 6.0f, 14.01f}, 1.0f, false},
        {"ladder foot, facing 0.7", 2, 0, box, {0.0f, -10.0f, 0.0f}, 0.7f, true},
        {"ladder foot, facing under 0.7", 2, 0, box, {0.0f, -10.0f, 0.0f}, 0.7f * under, false},
        // From below his middle (9 over his feet) must lie in the box.
        {"ladder foot, middle at the box's bottom", 2, 0, box, {0.0f, -14.0f, 0.0f}, 1.0f, true},
        {"ladder foot, middle under the box", 2, 0, box, {0.0f, -14.01f, 0.0f}, 1.0f, false},
        {"ladder foot, at the box's front", 2, 0, box, {0.0f, -10.0f, -5.0f}, 1.0f, true},
        {"ladder foot, before the box", 2, 0, box, {0.0f, -10.0f, -5.01f}, 1.0f, false},
        {"ladder foot, at the box's side", 2, 0, box, {5.0f, -10.0f, 0.0f}, 1.0f, true},
        {"ladder foot, beside the box", 2, 0, box, {5.01f, -10.0f, 0.0f}, 1.0f, false},
        {"hang, 16 under the top", 3, 0, {10.0f, 20.0f, 10.0f}, {0.0f, -6.0f, 0.0f}, 0.7f, true},
        {"hang, less than 16 under it", 3, 0, {10.0f, 20.0f, 10.0f}, {0.0f, -5.99f, 0.0f}, 0.7f, false},
        {"hang, facing under 0.7", 3, 0, {10.0f, 20.0f, 10.0f}, {0.0f, -6.0f, 0.0f}, 0.7f * under, false},
        {"hang, beyond its front", 3, 0, {10.0f, 20.0f, 10.0f}, {0.0f, -6.0f, -5.01f}, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        auto h = MakeHelper(c.kind, c.flags, c.size);
        place(c.at, c.facing);
        EXPECT_EQ(h->CanUse(&f.actor), c.usable) << c.what;
    }
}

TEST(Helpers, UsePoseOfKindZeroFailsWhenTheSweepHitsAtItsStart)
{
    Level level;
    Figure f(level, Vector3(0.0f, -2.0f, -4.0f), 3.1415927f);
    auto helper = MakeHelper(0, 0, Vector3(10.0f, 10.0f, 10.0f));
    GeomHelper& h = *helper;
    auto saved = GeomHelper::s_Sweep;
    static bool atStart = false;
    GeomHelper::s_Sweep = [](const BaseActor*, const Vector3& start, const Vector3& end, Vector3& hit) {
        hit = atStart ? start : Vector3(start.x, end.y + 1.0f, start.z);
        return true;
    };
    GeomUsePose pose;
    float yaw = 0.0f;
    atStart = false;
    ASSERT_TRUE(h.GetUsePose(&f.actor, pose, yaw));
    EXPECT_EQ(pose.numPoints, 2);
    EXPECT_NEAR(pose.points[0].y, 5.001f, 1e-4f);
    atStart = true;
    EXPECT_FALSE(h.GetUsePose(&f.actor, pose, yaw));
    GeomHelper::s_Sweep = saved;
}

// The sweeps of a use pose, answered from a list: each call takes the next answer (a hit at the
// start less the drop, or no hit) and leaves its start behind.
struct SweepScript
{
    struct Answer
    {
        bool hit;
        Vector3 at; // the hit, when the drop is not set
        float drop; // > 0: the hit lies exactly this far below the start
    };
    static inline std::vector<Answer> answers;
    static inline std::vector<Vector3> starts, ends;
    static inline float lastDrop = 0.0f;
    static bool Sweep(const BaseActor*, const Vector3& start, const Vector3& end, Vector3& hit)
    {
        starts.push_back(start);
        ends.push_back(end);
        const size_t i = starts.size() - 1;
        if (i >= answers.size() || !answers[i].hit)
            return false;
        hit = answers[i].at;
        if (answers[i].drop > 0.0f)
        {
            // The float just that far below, so that start.y - hit.y is the drop itself.
            float y = start.y - answers[i].drop;
            for (int k = 0; k < 64 && start.y - y != answers[i].drop; ++k)
                y = std::nextafter(y, start.y - y < answers[i].drop ? -1e9f : 1e9f);
            hit = Vector3(start.x, y, start.z);
            lastDrop = start.y - y;
        }
        return true;
    }
    explicit SweepScript(std::vector<Answer> a)
    {
        answers = std::move(a);
        starts.clear();
        ends.clear();
        saved = GeomHelper::s_Sweep;
        GeomHelper::s_Sweep = &SweepScript::Sweep;
    }
    ~SweepScript() { GeomHelper::s_Sweep = saved; }
    bool (*saved)(const BaseActor*, const Vector3&, const Vector3&, Vector3&) = nullptr;
};

TEST(Helpers, UsePoseOntoABoxAimsAlongTheActorsBackAndComesDownOnItsTop)
{
    Level level;
    const float pi = 3.1415927f;
    const Vector3 offset = BaseActorTemplate::CollisionShape{}.m_Offset;
    const Vector3 size(10.0f, 10.0f, 10.0f), half = size * 0.5f;
    auto h = MakeHelper(0, 0, size);
    for (const float yaw : {pi, pi + 0.3f, pi - 0.3f, pi + 0.6f, pi - 0.6f})
    {
        const Vector3 at(3.0f, -2.0f, -4.0f);
        Figure f(level, at, yaw);
        ASSERT_TRUE(h->CanUse(&f.actor)) << yaw;
        // Aimed 5 beyond the far face along the actor's backward direction, held on the box.
        const Vector3 w = -f.node.GetWorldMatrix().GetRow(2);
        const float x = std::clamp(at.x + w.x * (half.z + 5.0f + at.z) / w.z, -half.x, half.x);
        SweepScript script({{true, {}, 2.0f}});
        GeomUsePose pose;
        float out = 0.0f;
        ASSERT_TRUE(h->GetUsePose(&f.actor, pose, out)) << yaw;
        ASSERT_EQ(SweepScript::starts.size(), 1u);
        // Straight down three units from just over the top, beyond the far edge.
        EXPECT_NEAR(SweepScript::starts[0].x, x, 1e-4f) << yaw;
        EXPECT_NEAR(SweepScript::starts[0].y, half.y + 2.0f + offset.y, 1e-4f) << yaw;
        EXPECT_NEAR(SweepScript::starts[0].z, half.z + 4.0f, 1e-4f) << yaw;
        EXPECT_NEAR(SweepScript::ends[0].x, x, 1e-4f) << yaw;
        EXPECT_NEAR(SweepScript::ends[0].y, half.y + 2.0f + offset.y - 3.0f, 1e-4f) << yaw;
        ASSERT_EQ(pose.numPoints, 2);
        EXPECT_NEAR(pose.points[0].x, x, 1e-4f) << yaw;
        EXPECT_NEAR(pose.points[0].y, half.y + 0.001f, 1e-5f) << yaw;
        EXPECT_NEAR(pose.points[0].z, half.z - 3.0f, 1e-4f) << yaw;
        EXPECT_NEAR(pose.points[1].y, half.y, 1e-4f) << yaw << ": the hit less the shape's offset";
        EXPECT_NEAR(pose.points[1].z, half.z + 4.0f, 1e-4f) << yaw;
        const Vector3 ahead = f.node.GetWorldMatrix().GetRow(2);
        EXPECT_NEAR(out, std::atan2(ahead.x, ahead.z), 1e-4f) << yaw << ": aimed, the actor keeps his yaw";
    }
    Figure f(level, Vector3(0.0f, -2.0f, -4.0f), pi);
    SweepScript nothing({});
    GeomUsePose pose;
    float out = 0.0f;
    EXPECT_FALSE(h->GetUsePose(&f.actor, pose, out)) << "nothing under the sweep";
    EXPECT_EQ(pose.numPoints, 0);
    // Nobody gets a pose for a helper he may not use, and no sweep is made for him.
    SweepScript ground({{true, {}, 2.0f}});
    f.Place(Vector3(0.0f, -2.0f, -4.0f), 0.0f);
    EXPECT_FALSE(h->GetUsePose(&f.actor, pose, out));
    EXPECT_TRUE(SweepScript::starts.empty());
    // Nor for a helper of another kind.
    auto other = MakeHelper(4, 0, size);
    EXPECT_FALSE(other->GetUsePose(&f.actor, pose, out));
}

TEST(Helpers, UsePoseOverALedgeLandsBeyondItsFarFace)
{
    Level level;
    const float pi = 3.1415927f;
    const Vector3 offset = BaseActorTemplate::CollisionShape{}.m_Offset;
    const Vector3 size(10.0f, 10.0f, 10.0f), half = size * 0.5f;
    struct Case
    {
        const char* what;
        Vector3 at;
        float yaw;
        float farZ;     // local z of the far face the first sweep starts at
        float landingZ; // where the first sweep comes down
        float drop;     // how far below its start the second sweep hits (0: no hit)
        bool found;
    };
    const Case cases[] = {
        {"from the front", {1.0f, -2.0f, -6.0f}, pi, half.z, 8.0f, 1.5f, true},
        {"from the front, turned", {1.0f, -2.0f, -6.0f}, pi + 0.3f, half.z, 8.0f, 1.5f, true},
        {"from the back", {1.0f, -2.0f, 6.0f}, 0.0f, -half.z, -8.0f, 1.5f, true},
        {"from the back, turned", {-1.0f, -2.0f, 6.0f}, -0.3f, -half.z, -8.0f, 1.5f, true},
        {"landing just 0.1 below", {1.0f, -2.0f, -6.0f}, pi, half.z, 8.0f, 0.1f, true},
        {"landing less than 0.1 below", {1.0f, -2.0f, -6.0f}, pi, half.z, 8.0f, 0.09f, false},
        {"nothing to land on", {1.0f, -2.0f, -6.0f}, pi, half.z, 8.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        Figure f(level, c.at, c.yaw);
        auto h = MakeHelper(1, 0, size);
        ASSERT_TRUE(h->CanUse(&f.actor)) << c.what;
        // Landing 10 down puts the second sweep's start near 0, where a drop of exactly 0.1 exists.
        const Vector3 landing(c.at.x, -10.0f, c.landingZ);
        SweepScript script({{true, landing + offset, 0.0f}, {c.drop > 0.0f, {}, c.drop}});
        GeomUsePose pose;
        float yaw = 0.0f;
        EXPECT_EQ(h->GetUsePose(&f.actor, pose, yaw), c.found) << c.what;
        ASSERT_EQ(SweepScript::starts.size(), 2u) << c.what;
        if (c.drop > 0.0f)
        {
            ASSERT_EQ(SweepScript::lastDrop, c.drop) << c.what;
        }
        // Aimed along the actor's backward direction to 10 beyond the far face.
        const Vector3 w = -f.node.GetWorldMatrix().GetRow(2);
        const float s = c.at.z < 0.0f ? -1.0f : 1.0f;
        const float x = std::clamp(c.at.x + w.x * (half.z + 10.0f - s * c.at.z) / (-s * w.z), -half.x, half.x);
        EXPECT_NEAR(SweepScript::starts[0].x, x, 1e-4f) << c.what;
        EXPECT_NEAR(SweepScript::starts[0].z, c.farZ, 1e-4f) << c.what;
        EXPECT_NEAR(SweepScript::starts[0].y, offset.y, 1e-4f) << c.what;
        EXPECT_NEAR(SweepScript::ends[0].y, -(half.y + 2.0f), 1e-4f) << c.what;
        EXPECT_NEAR(SweepScript::ends[0].z, 0.0f, 1e-4f) << c.what;
        // Point 1 goes 0.01 past the landing from where the actor stands, just above it.
        const float length = std::fabs(c.landingZ - c.at.z);
        const float z1 = c.at.z + (c.landingZ - c.at.z) * (length + 0.01f) / length;
        EXPECT_NEAR(SweepScript::starts[1].z, z1, 1e-4f) << c.what;
        EXPECT_NEAR(SweepScript::starts[1].y, -10.0f + 0.001f + offset.y + 1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(SweepScript::ends[1].y, SweepScript::starts[1].y - 2.0f, 1e-4f) << c.what;
        if (!c.found)
            continue;
        ASSERT_EQ(pose.numPoints, 2) << c.what;
        EXPECT_NEAR(pose.points[0].z, z1, 1e-4f) << c.what;
        EXPECT_NEAR(pose.points[0].y, -10.0f + 0.001f, 1e-4f) << c.what;
        EXPECT_NEAR(pose.points[1].z, z1, 1e-4f) << c.what;
        EXPECT_NEAR(pose.points[1].y, half.y, 1e-4f) << c.what;
        const Vector3 ahead = f.node.GetWorldMatrix().GetRow(2);
        EXPECT_NEAR(yaw, std::atan2(ahead.x, ahead.z), 1e-4f) << c.what << ": aimed, the actor keeps his yaw";
    }
    Figure f(level, cases[0].at, pi);
    auto h = MakeHelper(1, 0, size);
    SweepScript nothing({});
    GeomUsePose pose;
    float yaw = 0.0f;
    EXPECT_FALSE(h->GetUsePose(&f.actor, pose, yaw)) << "the first sweep finds no landing";
    EXPECT_EQ(SweepScript::starts.size(), 1u);
}

TEST(Helpers, UsePosesOfTheLadderAndTheHangTurnTheActorTheShorterWay)
{
    Level level;
    const float pi = 3.1415927f;
    SweepScript none({});
    // Kind 2 from below: the foot, the rung 11.2 up and the top, 5.279 in from the face.
    auto ladder = MakeHelper(2, 0, Vector3(10.0f, 10.0f, 10.0f));
    // Kind 3: the hang point 4 in from the sides at most.
    auto hang = MakeHelper(3, 0, Vector3(10.0f, 60.0f, 10.0f));
    for (float yaw : {pi - 0.1f, -(pi - 0.1f), pi})
    {
        Figure f(level, Vector3(3.0f, -10.0f, 0.0f), yaw);
        const Vector3 ahead = f.node.GetWorldMatrix().GetRow(2);
        const float current = std::atan2(ahead.x, ahead.z);
        // The turn onto the helper's negated normal (0, 0, -1), the shorter way round.
        const float turn = WrapAnglePi(pi - current);
        GeomUsePose pose;
        float out = 0.0f;
        ASSERT_TRUE(ladder->GetUsePose(&f.actor, pose, out)) << yaw;
        ASSERT_EQ(pose.numPoints, 3);
        EXPECT_NEAR(out - current, turn, 1e-4f) << yaw;
        EXPECT_LT(std::fabs(out - current), 0.11f) << yaw;
        const float z = 5.0f - 5.279f;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(pose.points[i].x, 0.0f, 1e-4f);
            EXPECT_NEAR(pose.points[i].z, z, 1e-4f);
        }
        EXPECT_NEAR(pose.points[0].y, -5.0f, 1e-4f);
        EXPECT_NEAR(pose.points[1].y, -5.0f + 11.2f, 1e-4f);
        EXPECT_NEAR(pose.points[2].y, 5.0f, 1e-4f);

        f.Place(Vector3(3.0f, -25.0f, 0.0f), yaw);
        ASSERT_TRUE(hang->GetUsePose(&f.actor, pose, out)) << yaw;
        ASSERT_EQ(pose.numPoints, 1);
        EXPECT_NEAR(out - current, turn, 1e-4f) << yaw;
        EXPECT_NEAR(pose.points[0].x, 1.0f, 1e-4f);
        EXPECT_NEAR(pose.points[0].y, 30.0f - 21.272f, 1e-4f);
        EXPECT_NEAR(pose.points[0].z, 5.0f - 1.627f, 1e-4f);
    }
    EXPECT_TRUE(SweepScript::starts.empty()) << "neither sweeps";
}

TEST(Helpers, WallFacingAndInsideTests)
{
    const Bytes b = HelperBytes(0, 0, Vector3(20.0f, 10.0f, 2.0f), false);
    test::ByteStream s(b);
    ChunkReader in(&s);
    WallSnapHelper wall;
    ASSERT_TRUE(wall.Load(in));
    Seed(3, "swal_wall", b);
    // Facing the wall means looking along -normal; exactly 60 degrees is not facing.
    const float c60 = 0.5f, s60 = std::sqrt(3.0f) * 0.5f;
    EXPECT_TRUE(wall.IsFacing(Vector3(0.0f, 0.0f, -1.0f)));
    EXPECT_FALSE(wall.IsFacing(Vector3(s60, 0.0f, -c60)));
    EXPECT_TRUE(wall.IsFacing(Vector3(0.8f, 0.0f, -0.6f)));
    EXPECT_TRUE(wall.IsInside(Vector3(10.0f, 5.0f, 1.0f)));
    EXPECT_FALSE(wall.IsInside(Vector3(10.01f, 0.0f, 0.0f)));
    EXPECT_TRUE(wall.IsInsideInset(Vector3(-7.0f, 0.0f, 0.0f), 1.0f, 3.0f));
    EXPECT_FALSE(wall.IsInsideInset(Vector3(-7.5f, 0.0f, 0.0f), 1.0f, 3.0f));
    Vector3 edge;
    wall.GetEdgePoint(edge, Vector3(2.0f, 1.0f, 0.5f), true, 1.0f);
    EXPECT_FLOAT_EQ(edge.x, -9.0f);
    EXPECT_FLOAT_EQ(edge.y, 1.0f);
    EXPECT_FLOAT_EQ(edge.z, 0.5f);
    wall.GetEdgePoint(edge, Vector3(2.0f, 1.0f, 0.5f), false, 1.0f);
    EXPECT_FLOAT_EQ(edge.x, 9.0f);
    EXPECT_FLOAT_EQ(edge.z, 0.5f);
    EXPECT_FLOAT_EQ(wall.m_WorldBox.max.x, 10.0f);
    {
        // A turned and tilted wall: its world box holds the eight corners of its box, tightly, and
        // its local frame follows the record's rotation.
        Writer w;
        const Quaternion q(0.2f / 0.6403124f * 0.5f, 0.6f / 0.6403124f * 0.5f, 0.1f / 0.6403124f * 0.5f,
                           std::sqrt(1.0f - 0.25f));
        w.F32(5.0f).F32(1.0f).F32(-3.0f).F32(q.x).F32(q.y).F32(q.z).F32(q.w).F32(20.0f).F32(10.0f).F32(2.0f);
        w.U16(0).U16(0).U32(0x53573032);
        test::ByteStream ts(w.bytes);
        ChunkReader tin(&ts);
        WallSnapHelper turned;
        ASSERT_TRUE(turned.Load(tin));
        Matrix4 m;
        q.ToMatrix(m);
        m.SetTranslationPart(Vector3(5.0f, 1.0f, -3.0f));
        Vector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (int c = 0; c < 8; ++c)
        {
            const Vector3 corner = m.TransformPoint(
                Vector3((c & 1) ? 10.0f : -10.0f, (c & 2) ? 5.0f : -5.0f, (c & 4) ? 1.0f : -1.0f));
            for (unsigned a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], corner[a]);
                hi[a] = std::max(hi[a], corner[a]);
            }
        }
        for (unsigned a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(turned.m_WorldBox.min[a], lo[a], 1e-3f) << a;
            EXPECT_NEAR(turned.m_WorldBox.max[a], hi[a], 1e-3f) << a;
        }
        EXPECT_NEAR(turned.GetLocalX(m.TransformPoint(Vector3(7.0f, 0.0f, 0.0f))), 7.0f, 1e-3f);
    }
    Seed(4, "ghlp_ladder", HelperBytes(2, 0, Vector3(10.0f, 40.0f, 4.0f), true));
}

} // namespace
} // namespace Vesk::kavrel

// ---- the demo level's triggers and helpers ----------------------------------------------------

namespace Vesk::kavrel
{
namespace
{

class DemoWorldObjects : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        InstallTerrainWorldCreator();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
    }
    void TearDown() override
    {
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        ServerTest::TearDown();
    }

    // The demo level's files with the models its objects draw, each path once.
    static std::vector<std::unique_ptr<test::MemoryWorldFile>> LevelWithModels()
    {
        std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
        const auto add = [&files](const std::string& path, const std::vector<uint8_t>& bytes)
        {
            for (const auto& f : files)
                if (std::string(f->Name()) == path)
                    return;
            files.push_back(std::make_unique<test::MemoryWorldFile>(
                path.c_str(), Bytes(bytes.begin(), bytes.end()), false));
        };
        for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
            add(f.path, f.bytes);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            add(f.path, f.data);
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
            if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".vmf") == 0)
                add(f.path, f.bytes);
        return files;
    }

    // The demo level loaded with its models, its script output and log captured; the level's
    // script library goes before the level does.
    struct LoadedLevel
    {
        LoadedLevel()
        {
            scripts.SetOutput(&out);
            level.Initialize();
            level.RegisterScriptLibrary();
        }
        ~LoadedLevel() { Level::UnregisterScriptLibrary(); }
        bool Load() { return level.Load(levelwriters::kDemoLevelName, true); }

        RootServer root;
        std::vector<std::unique_ptr<test::MemoryWorldFile>> files = LevelWithModels();
        test::CaptureDevice out;
        ScriptManager scripts;
        test::LogLines log;
        Level level;
    };
};

TEST_F(DemoWorldObjects, TriggersRunTheirScriptsAndHelpersAreRead)
{
    RootServer root;
    std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
    for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
        files.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), Bytes(f.bytes.begin(), f.bytes.end()),
                                                                false));
    test::CaptureDevice out;
    ScriptManager scripts;
    scripts.SetOutput(&out);
    test::LogLines log;
    {
        Level level;
        level.Initialize();
        level.RegisterScriptLibrary();
        ASSERT_TRUE(level.Load(levelwriters::kDemoLevelName, true));
        // The three scripted ones, two footprint places, the panel, the papers, the lever's reach,
        // the five places in the store that the level tells the player's steps into, the step
        // before the hall's doorway out into the yard, the two before the yard's locks and the step
        // before guard05.
        ASSERT_EQ(level.m_NumTriggers, 17);
        EXPECT_FALSE(log.Contains("area trigger")) << out.All();
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NE(level.m_Triggers[i]->GetWorldData(), nullptr) << i; // registered with the world
        EXPECT_TRUE(out.Has("Trigger: HallGate is set up")) << out.All();
        // The shared table's "OnInit" runs once, for the first of its triggers.
        int shared = 0;
        for (const std::string& t : out.m_Texts)
            shared += t.find("the shared table is set up") != std::string::npos;
        EXPECT_EQ(shared, 1) << out.All();
        EXPECT_STREQ(level.m_Triggers[1]->m_Name, "DemoShared");
        // Entering and leaving are carried out in the level's update, with the parameters.
        INode someone;
        level.m_Triggers[0]->OnEnter(&someone);
        level.m_Triggers[2]->OnLeave(&someone);
        EXPECT_FALSE(out.Has("Trigger: something entered HallGate"));
        level.ExecuteTriggerCommands();
        EXPECT_TRUE(out.Has("Trigger: something entered HallGate")) << out.All();
        EXPECT_TRUE(out.Has("Trigger: something left the store right")) << out.All();
        // A place tells the player's steps only: no player here, nothing is told.
        level.m_Triggers[7]->OnEnter(&someone);
        level.ExecuteTriggerCommands();
        EXPECT_FALSE(out.Has("Level: the player stands")) << out.All();
        EXPECT_EQ(level.m_NumWallSnapHelpers, 2);
        ASSERT_EQ(level.m_NumGeomHelpers, 3);
        EXPECT_NE(level.FindClimbObject(0x4C414431u), nullptr); // 'LAD1'
        EXPECT_NE(level.m_GeomHelpers[0]->m_HelperNode.GetWorld(), nullptr);
        Level::UnregisterScriptLibrary();
    }
}

// The demo level's data for the HUD's mini-games: the locked door of three pins, the safe of a
// fixed setting, and the electric panel whose trigger's script starts the circuit game.
TEST_F(DemoWorldObjects, TheDoorsLocksTheSafesSettingAndThePanelComeFromTheData)
{
    LoadedLevel d;
    ASSERT_TRUE(d.Load());
    Level& level = d.level;
    test::CaptureDevice& out = d.out;
    const struct
    {
        uint32_t id;
        uint16_t pins, setting;
    } doors[] = {{0x44525031u, worldfile::kDemoPinLockLevel, 0},                         // 'DRP1'
                 {0x44525631u, worldfile::kDemoSafeLevel, worldfile::kDemoSafeSetting}}; // 'DRV1'
    for (const auto& d : doors)
    {
        const BaseDoor* door = level.FindDoorById(d.id);
        ASSERT_NE(door, nullptr) << std::hex << d.id;
        EXPECT_TRUE(door->IsLocked());
        EXPECT_TRUE(door->IsClosed());
        EXPECT_EQ(door->m_LockPickLevel, d.pins);
        EXPECT_EQ(door->m_LockPickOption, d.setting);
    }
    EXPECT_EQ(level.FindDoorById(0x44525031u)->m_LockPickLevel, 3);

    BaseTrigger* panel = nullptr;
    for (int32_t i = 0; i < level.m_NumTriggers; ++i)
        if (std::string(level.m_Triggers[i]->m_Name) == levelwriters::kDemoPanelTriggerName)
            panel = level.m_Triggers[i];
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(
        panel->Contains(Vector3(levelwriters::kDemoPanelX, 0.5f * kDemoScale, levelwriters::kDemoPanelZ)));
    // Entering the panel asks for the circuit game; without a player the level refuses it.
    INode someone;
    panel->OnEnter(&someone);
    level.ExecuteTriggerCommands();
    EXPECT_TRUE(out.Has("Trigger: the panel starts the circuit: false")) << out.All();
    level.m_UpdateEntitys.Resize(0);
}

TEST_F(DemoWorldObjects, TheSwingingDoorOpensForSomeoneWhoWalksUpToIt)
{
    LoadedLevel d;
    ASSERT_TRUE(d.Load());
    Level& level = d.level;
    BaseDoor* door = level.FindDoorById(0x44524C31u); // 'DRL1'
    ASSERT_NE(door, nullptr) << level.m_Doors.GetNumElements();
    ASSERT_TRUE(door->HasSecondLeaf());
    // Two leaves of one demo unit leave a doorway of two, standing on the yard's ground (its top
    // 0.5 up); the centre is halfway up the leaves (2 tall), not lowered, being less than 18 above
    // the foot.
    Box3 box;
    door->GetBox(box);
    EXPECT_NEAR(box.max.x - box.min.x, 2.0f * kDemoScale, 0.05f * kDemoScale)
        << box.min.x << " " << box.max.x;
    EXPECT_NEAR(box.min.y, 0.5f * kDemoScale, 0.01f * kDemoScale);
    EXPECT_NEAR(door->m_Center.y, 1.5f * kDemoScale, 0.01f * kDemoScale);
    // Someone on the ground just before the door (his box, 2 wide, grown by the 2 a door reaches,
    // meets the leaf, 0.1 demo units thick on each side of its plane), facing it across the
    // doorway, may open it, and it swings away from him.
    const Vector3 normal = door->m_PlaneNormal;
    Vector3 at = door->m_Center - normal * (0.1f * kDemoScale + 2.0f);
    at.y = 0.5f * kDemoScale;
    Figure guard(level, at, std::atan2(-normal.x, -normal.z));
    EXPECT_TRUE(door->CanOpen(&guard.actor)) << "facing " << normal.Dot(guard.node.GetWorldMatrix().GetRow(2))
                                             << " normal " << normal.x << "," << normal.z;
    EXPECT_TRUE(door->Open(&guard.actor));
    EXPECT_EQ(door->m_State, BaseDoor::STATE_OPENING);
    EXPECT_GT(door->m_Direction * door->m_Angle, -2.0f);
    level.m_UpdateEntitys.Resize(0);
}

void SetGlobalString(lua_State* L, const char* name, const char* value)
{
    lua_pushstring(L, name);
    lua_pushstring(L, value);
    lua_settable(L, LUA_GLOBALSINDEX);
}

TEST_F(DemoWorldObjects, ScriptsSwitchAWorldObjectsCollisionPushItAndReadItsAIPoint)
{
    LoadedLevel d;
    ASSERT_TRUE(d.Load());
    Level& level = d.level;
    test::CaptureDevice& out = d.out;
    test::LogLines& log = d.log;
    ScriptManager& scripts = d.scripts;
    auto* world = dynamic_cast<TerrainWorld*>(level.GetWorld());
    ASSERT_NE(world, nullptr);
    // A placed object with an identifier and collision meshes.
    TWorldModel* leaf = nullptr;
    for (uint32_t saveId = 1; saveId < 1000 && leaf == nullptr; ++saveId)
    {
        TWorldModel* m = world->FindBrushBySaveID(saveId);
        if (m != nullptr && m->m_NumCollisionMeshes > 0 && world->GetObjectID(world->GetObjectHandle(m)) != 0)
            leaf = m;
    }
    ASSERT_NE(leaf, nullptr);
    const int32_t meshes = leaf->m_NumCollisionMeshes;
    char id[8] = {};
    FourCCToString(world->GetObjectID(world->GetObjectHandle(leaf)), id, sizeof(id));
    SetGlobalString(scripts.GetState(), "leafId", id);
    const auto run = [&](const char* text) -> std::string
    {
        scripts.RunString(text, false);
        lua_State* L = scripts.GetState();
        lua_pushstring(L, "g");
        lua_gettable(L, LUA_GLOBALSINDEX);
        std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return v;
    };
    run("leaf = Level.FindWorldObject(leafId); Level.SetWorldObjectState(leaf, 'collision', false)");
    EXPECT_EQ(leaf->m_NumCollisionMeshes, 0);
    run("Level.SetWorldObjectState(leaf, 'collision', true)");
    EXPECT_EQ(leaf->m_NumCollisionMeshes, meshes);

    // The AI's point comes with the object's switch; an object without one has none.
    EXPECT_EQ(run("g = tostring((Level.GetWorldObjectState(leaf, 'ai_offset')))"), "nil");
    TWorldLightSwitch sw;
    sw.Vector = Vector3(1.5f, 2.0f, -3.0f);
    leaf->m_LightSwitch = &sw;
    EXPECT_EQ(run("local x, y, z = Level.GetWorldObjectState(leaf, 'ai_offset'); g = x .. ' ' .. y .. ' "
                  "' .. z"),
              "1.5 2 -3");
    // A light switched there reaches the AI at the object's position moved by that point.
    struct Heard : ai::testkit::TestManager
    {
        bool PostMessage(uint32_t msgId, BaseEntity*, const void* payload) override
        {
            if (msgId == ai::MSG_SWITCH_LIGHT && payload != nullptr)
                last = *static_cast<const ai::SwitchLightInfo*>(payload);
            return true;
        }
        ai::SwitchLightInfo last;
    } heard;
    ai::IManager* realAI = ai::IManager::Of(level.m_AI);
    level.m_AI = &heard;
    const WorldObject handle = world->GetObjectHandle(leaf);
    level.OnMessage(StringToFourCC("LHSW"), reinterpret_cast<void*>(uintptr_t(handle)), 1);
    level.m_AI = realAI;
    Vector3 at;
    world->GetObjectPlacement(handle, &at, nullptr, nullptr);
    EXPECT_FLOAT_EQ(heard.last.position.x, at.x + 1.5f);
    EXPECT_FLOAT_EQ(heard.last.position.y, at.y + 2.0f);
    EXPECT_FLOAT_EQ(heard.last.position.z, at.z - 3.0f);
    leaf->m_LightSwitch = nullptr;

    // A push reaches the terrain world (a leaf without a body takes none), never "not yet".
    run("Level.AddWorldObjectPhysicsForce(leaf, 0, 10, 0, true); "
        "Level.AddWorldObjectPhysicsMoment(leaf, 0, 1, 0)");
    EXPECT_FALSE(log.Contains("no physics bodies"));
    EXPECT_FALSE(out.Has("ScriptError"));
    level.m_UpdateEntitys.Resize(0);
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk
{
namespace
{

TEST(SoundObjects, FirstFiveHundredTwelveComeFromThePoolTheRestFromTheHeap)
{
    const int32_t before = BaseSound::GetNumPooled();
    std::vector<BaseSound*> sounds;
    for (int32_t i = 0; i < BaseSound::kPoolSize + 8; ++i)
        sounds.push_back(new (std::nothrow) BaseSound(nullptr));
    EXPECT_EQ(BaseSound::GetNumPooled(), BaseSound::kPoolSize);
    int32_t pooled = 0;
    for (BaseSound* s : sounds)
        pooled += BaseSound::IsPooled(s);
    EXPECT_EQ(pooled, BaseSound::kPoolSize - before);
    // A released slot is taken again.
    BaseSound* first = sounds.front();
    const bool wasPooled = BaseSound::IsPooled(first);
    delete first;
    sounds.front() = new (std::nothrow) BaseSound(nullptr);
    EXPECT_EQ(BaseSound::IsPooled(sounds.front()), wasPooled);
    for (BaseSound* s : sounds)
        delete s;
    EXPECT_EQ(BaseSound::GetNumPooled(), before);
}

} // namespace
} // namespace Vesk
