// The room analyzer on hand-made doors: records and their obstacles, the door queries, the queue
// of door commands carried out on the main step, and the save.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_Object.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/BaseEntity.h"
#include "support/WayPointChunkWriter.h"
#include "world/DemoDoorsLifts.h"

namespace Vesk::kavrel::ai
{
namespace
{

using test::MemoryLoad;
using test::MemorySave;

// A door leaf 4 wide, 10 high and 1 deep, standing at the position, its plane across z.
struct TestDoor
{
    BaseDoor object;
    TestDoor(const Vector3& at, uint32_t flags, uint32_t handle, uint32_t name = 0x44303120)
    {
        object.m_Flags = flags;
        object.m_State = BaseDoor::STATE_CLOSED;
        object.m_WorldObjectHandle = handle;
        object.m_Names[0] = name;
        object.m_LeafMatrix[0] = Matrix4::IDENTITY;
        object.m_LeafMatrix[0].SetTranslationPart(at);
        object.m_LocalBox = Box3{Vector3(-2, 0, -0.5f), Vector3(2, 10, 0.5f)};
        object.m_DoorNode.m_WorldBox = Box3{at + Vector3(-2, 0, -0.5f), at + Vector3(2, 10, 0.5f)};
    }
};

class Actor : public Object
{
public:
    explicit Actor(Manager* manager) : Object(OBJECT_TYPE_NPC, &s_Body, manager) {}
    static BaseEntity s_Body;
};
BaseEntity Actor::s_Body;

class RoomAnalyzerTest : public ::testing::Test
{
protected:
    Manager manager;
    RoomAnalyzer& rooms = *manager.GetComponent<RoomAnalyzer>();
    DynamicObstacleManager& obstacles = *manager.GetComponent<DynamicObstacleManager>();
    TestDoor plain{{0, 0, 0}, 0, 100};
    TestDoor scripted{{40, 0, 0}, BaseDoor::F_SCRIPTONLY, 101, 0x44303220};
    TestDoor blocking{{80, 0, 0}, 0x800 | BaseDoor::F_LOCKED, 102, 0x44303320};

    // The rule is the process's: any NPC made by an earlier test registers the NPC class's own,
    // which would take the test's plain actor for an NPC. The tests begin and end without one.
    void SetUp() override { RoomAnalyzer::SetLockedDoorRule(nullptr); }
    void TearDown() override { RoomAnalyzer::SetLockedDoorRule(nullptr); }
    void RegisterAll()
    {
        rooms.RegisterDoor(&plain.object);
        rooms.RegisterDoor(&scripted.object);
        rooms.RegisterDoor(&blocking.object);
        rooms.UpdateAsync();
    }
};

TEST_F(RoomAnalyzerTest, DoorsThatMayNotBePassedBecomeObstaclesUnderIdsOfTheObstacleManager)
{
    // Another owner's obstacle first: the doors' ids must never meet it.
    const uint32_t crate = obstacles.NewUniqueId();
    obstacles.AddBox(crate, Box3{Vector3(200, 0, 200), Vector3(210, 10, 210)});
    RegisterAll();
    rooms.RegisterDoor(&plain.object);
    ASSERT_EQ(rooms.GetDoorCount(), 3u) << "a door registered twice keeps one record";
    Door* p = rooms.FindDoor(&plain.object);
    Door* s = rooms.FindDoor(&scripted.object);
    Door* b = rooms.FindDoor(&blocking.object);
    EXPECT_EQ(p->m_ObstacleId, -1);
    EXPECT_NE(uint32_t(s->m_ObstacleId), crate);
    EXPECT_NE(uint32_t(b->m_ObstacleId), crate);
    EXPECT_NE(s->m_ObstacleId, b->m_ObstacleId);
    EXPECT_EQ(s->m_Flags & (Door::DOOR_PROTECTED | Door::DOOR_ALWAYS_BLOCKS | Door::DOOR_OBSTACLE_ON),
              uint32_t(Door::DOOR_PROTECTED | Door::DOOR_ALWAYS_BLOCKS | Door::DOOR_OBSTACLE_ON));
    EXPECT_NE(b->m_Flags & Door::DOOR_OBSTACLE_ON, 0u);
    EXPECT_NE(obstacles.Find(crate), nullptr);
    EXPECT_EQ(obstacles.GetCount(), 3);
    // A door that is only locked and has no obstacle flag never becomes one.
    plain.object.Lock(false);
    rooms.UpdateAsync();
    EXPECT_EQ(p->m_Flags & Door::DOOR_OBSTACLE_ON, 0u);
    // Unlocked while closed: the obstacle stays; opened: it goes.
    blocking.object.Unlock(false);
    rooms.UpdateAsync();
    EXPECT_NE(obstacles.Find(uint32_t(b->m_ObstacleId)), nullptr);
    blocking.object.m_State = BaseDoor::STATE_OPEN;
    rooms.UpdateAsync();
    EXPECT_EQ(obstacles.Find(uint32_t(b->m_ObstacleId)), nullptr);
    EXPECT_NE(obstacles.Find(crate), nullptr) << "another owner's obstacle stays";
    EXPECT_EQ(rooms.FindDoorByName(0x44303220), s);
    EXPECT_EQ(rooms.FindDoorByHandle(102), b);
    EXPECT_EQ(rooms.FindNearestDoor({38, 0, 3}, 10.0f), s);
    EXPECT_EQ(rooms.FindNearestDoor({20, 0, 3}, 10.0f), nullptr);

    // The obstacle's box: a swinging door's leaf grown by 4 down and up, a sliding door's whole
    // box grown by 4 on every side.
    const Box3& leaf = obstacles.Find(uint32_t(s->m_ObstacleId))->m_Box.m_Bounds;
    EXPECT_EQ(leaf.min, Vector3(38, -4, -0.5f));
    EXPECT_EQ(leaf.max, Vector3(42, 14, 0.5f));
    TestDoor slide{{120, 0, 0}, BaseDoor::F_SCRIPTONLY, 103};
    slide.object.m_Kind = BaseDoor::KIND_SLIDE;
    rooms.RegisterDoor(&slide.object);
    rooms.UpdateAsync();
    const Box3& whole = obstacles.Find(uint32_t(rooms.FindDoor(&slide.object)->m_ObstacleId))->m_Box.m_Bounds;
    EXPECT_EQ(whole.min, Vector3(114, -4, -4.5f));
    EXPECT_EQ(whole.max, Vector3(126, 14, 4.5f));
}

TEST_F(RoomAnalyzerTest, ADoorIsOnTheWayWhenTheWayCrossesItsPlaneCloseEnough)
{
    RegisterAll();
    Door* door = rooms.FindDoor(&plain.object);
    struct Case
    {
        const char* what;
        Vector3 pos, dir;
        bool nearOnly, isDouble, open;
        bool on;
    };
    const Case cases[] = {
        {"8.5 ahead, near", {0, 0, -8.5f}, {0, 0, 1}, true, false, false, true},
        {"9.5 ahead, near", {0, 0, -9.5f}, {0, 0, 1}, true, false, false, false},
        {"9.5 ahead, near, double", {0, 0, -9.5f}, {0, 0, 1}, true, true, false, true},
        {"15.5 ahead", {0, 0, -15.5f}, {0, 0, 1}, false, false, false, true},
        {"17 ahead", {0, 0, -17}, {0, 0, 1}, false, false, false, false},
        {"open", {0, 0, -5}, {0, 0, 1}, true, false, true, false},
        {"25 higher counts across the ground", {0, 25, -8.5f}, {0, 0, 1}, true, false, false, true},
        {"walking along the door", {0, 0, -8.5f}, {1, 0, 0}, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        door->m_Flags &= ~uint32_t(Door::DOOR_DOUBLE | Door::DOOR_OPEN);
        door->m_Flags |= (c.isDouble ? Door::DOOR_DOUBLE : 0u) | (c.open ? Door::DOOR_OPEN : 0u);
        EXPECT_EQ(RoomAnalyzer::IsDoorOnWay(c.pos, c.dir, door, c.nearOnly), c.on) << c.what;
    }
    door->m_Flags &= ~uint32_t(Door::DOOR_DOUBLE | Door::DOOR_OPEN);
    EXPECT_EQ(rooms.FindDoorOnWay({0, 0, -8}, {0, 0, 1}, true), door);
    EXPECT_EQ(rooms.FindDoorOnWay({0, 0, -8}, {0, 0, -1}, true), nullptr);
}

TEST_F(RoomAnalyzerTest, CommandsWaitForTheDoorAndProtectionAndAreDroppedWithTheirActor)
{
    RegisterAll();
    Actor guard(&manager);
    Door* p = rooms.FindDoor(&plain.object);
    Door* s = rooms.FindDoor(&scripted.object);
    Door* b = rooms.FindDoor(&blocking.object);
    // The main step refreshes a record whose door object's lock changed.
    plain.object.Lock(false);
    rooms.UpdateMain();
    EXPECT_NE(p->m_Flags & Door::DOOR_LOCKED, 0u);
    plain.object.Unlock(false);
    rooms.UpdateMain();
    EXPECT_EQ(p->m_Flags & Door::DOOR_LOCKED, 0u);
    blocking.object.Lock(false);
    rooms.UpdateAsync();
    // A locked door: refused without the mode, queued with it.
    EXPECT_FALSE(rooms.OpenDoor(&guard, b));
    EXPECT_FALSE(rooms.CanActorPassDoor(&guard, b));
    RoomAnalyzer::SetLockedDoorRule([](const Object*) { return true; });
    EXPECT_TRUE(rooms.CanActorPassDoor(&guard, b));
    EXPECT_TRUE(rooms.OpenDoor(&guard, b));
    RoomAnalyzer::SetLockedDoorRule(nullptr);
    EXPECT_FALSE(rooms.OpenDoor(nullptr, b)) << "no actor lacks the mode";
    // The door object refuses to open outside a level: the open command stays.
    rooms.UpdateMain();
    ASSERT_EQ(rooms.GetCommandCount(), 1u);
    // A close of a closed door is done at once; a protected door keeps its commands.
    EXPECT_TRUE(rooms.CloseDoor(&guard, p));
    EXPECT_TRUE(rooms.LockDoor(&guard, s));
    rooms.UpdateMain();
    EXPECT_EQ(rooms.GetCommandCount(), 2u);
    EXPECT_FALSE(scripted.object.IsLocked());
    rooms.ProtectDoor(s, false);
    rooms.UpdateMain(); // the unprotect runs first (the queue is walked from its end)
    rooms.UpdateMain();
    EXPECT_TRUE(scripted.object.IsLocked());
    EXPECT_EQ(rooms.GetCommandCount(), 1u);
    // A moving door keeps even protect commands for later.
    rooms.ProtectDoor(p, true);
    plain.object.m_State = BaseDoor::STATE_OPENING;
    rooms.UpdateMain();
    EXPECT_EQ(p->m_Flags & Door::DOOR_PROTECTED, 0u);
    plain.object.m_State = BaseDoor::STATE_CLOSED;
    rooms.UpdateMain();
    EXPECT_NE(p->m_Flags & Door::DOOR_PROTECTED, 0u);
    // The actor goes away (events 0 and 1): its commands go with it; other events leave them.
    const utility::Variant gone = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &guard);
    EXPECT_TRUE(rooms.OnEvent(2, gone, {}));
    EXPECT_EQ(rooms.GetCommandCount(), 1u);
    EXPECT_TRUE(rooms.OnEvent(1, gone, {}));
    EXPECT_EQ(rooms.GetCommandCount(), 0u);
    EXPECT_TRUE(rooms.CloseDoor(&guard, p));
    EXPECT_TRUE(rooms.OnEvent(0, gone, {}));
    EXPECT_EQ(rooms.GetCommandCount(), 0u);
}

TEST_F(RoomAnalyzerTest, TheNinthCommandKeepsTheQueueInOrderWhileEightFillTheFreedSlotWithTheLast)
{
    // Closes of the open plain door wait (its object refuses outside a level), unlocks of the
    // protected door wait, and the lock of the plain door is done: it leaves slot 1.
    plain.object.m_State = BaseDoor::STATE_OPEN;
    for (int total : {9, 8})
    {
        RoomAnalyzer queue(&manager);
        queue.RegisterDoor(&plain.object);
        queue.RegisterDoor(&scripted.object);
        queue.UpdateAsync();
        Door* p = queue.FindDoor(&plain.object);
        Door* s = queue.FindDoor(&scripted.object);
        queue.CloseDoor(nullptr, p);
        queue.LockDoor(nullptr, p);
        for (int i = 0; i < total - 3; ++i)
            queue.UnlockDoor(nullptr, s);
        queue.CloseDoor(nullptr, p);
        ASSERT_EQ(queue.GetCommandCount(), uint32_t(total));
        queue.UpdateMain();
        ASSERT_EQ(queue.GetCommandCount(), uint32_t(total) - 1);
        EXPECT_EQ(queue.GetCommand(0).command, uint32_t(DoorCommand::CLOSE));
        // Nine: the later ones move down; eight: the last takes the freed slot.
        EXPECT_EQ(queue.GetCommand(1).command,
                  uint32_t(total == 9 ? DoorCommand::UNLOCK : DoorCommand::CLOSE))
            << total;
        EXPECT_TRUE(plain.object.IsLocked());
        plain.object.Unlock(false);
    }
}

TEST_F(RoomAnalyzerTest, SaveLoadSaveGivesTheSameBytesAndABrokenSaveLeavesTheRecords)
{
    RegisterAll();
    Door* p = rooms.FindDoor(&plain.object);
    rooms.LockDoor(nullptr, rooms.FindDoor(&scripted.object));
    rooms.ProtectDoor(p, true);
    MemorySave first;
    ASSERT_TRUE(rooms.Save(&first));
#ifdef VESK_FUZZ_SEED_DIR
    test::WriteFuzzSeed("ai_nav", {7}, first.bytes);
#endif
    p->m_Position = Vector3(5, 5, 5);
    // The locked door's obstacle comes back with the record even when the obstacles were not saved.
    const uint32_t blockingId = uint32_t(rooms.FindDoor(&blocking.object)->m_ObstacleId);
    obstacles.RemoveById(blockingId);
    ASSERT_EQ(obstacles.Find(blockingId), nullptr);
    MemoryLoad in(first.bytes);
    ASSERT_TRUE(rooms.Load(&in));
    EXPECT_NE(obstacles.Find(blockingId), nullptr);
    EXPECT_EQ(p->m_Position.x, 0.0f);
    EXPECT_NE(p->m_Flags & Door::DOOR_REINDEX, 0u);
    EXPECT_EQ(rooms.GetCommandCount(), 2u);
    rooms.UpdateAsync(); // the next AI step indexes the doors again
    MemorySave second;
    ASSERT_TRUE(rooms.Save(&second));
    EXPECT_EQ(first.bytes, second.bytes);

    // The level no longer has a saved door (its handle changed): the load fails, nothing moves.
    plain.object.m_WorldObjectHandle = 900;
    p->m_Position = Vector3(5, 5, 5);
    MemoryLoad gone(first.bytes);
    EXPECT_FALSE(rooms.Load(&gone));
    EXPECT_EQ(p->m_Position.x, 5.0f);
    EXPECT_EQ(rooms.GetCommandCount(), 2u);
    plain.object.m_WorldObjectHandle = 100;
    // Another number of doors fails too.
    RoomAnalyzer fewer(&manager);
    fewer.RegisterDoor(&plain.object);
    MemoryLoad other(first.bytes);
    EXPECT_FALSE(fewer.Load(&other));
    // Every cut of the record fails.
    for (size_t cut = 1; cut < first.bytes.size(); cut += 9)
    {
        std::vector<uint8_t> bytes(first.bytes.begin(), first.bytes.end() - std::ptrdiff_t(cut));
        MemoryLoad part(bytes);
        EXPECT_FALSE(rooms.Load(&part)) << cut;
    }
}

// The demo's gate (locked, script only) in the doorway between two rooms, whose only way from
// one to the other is the doorway's portal.
TEST_F(RoomAnalyzerTest, TheLockedScriptOnlyGateKeepsPathsOutUntilAScriptOpensIt)
{
    waypointchunk::Graph g;
    const int a = g.Add(0, {0, 0, -40}, 30.0f);
    const int portal = g.AddPortal({0, 0, 0}, {0, 1}, 3.0f);
    const int b = g.Add(1, {0, 0, 40}, 30.0f);
    g.Both(a, portal);
    g.Both(portal, b);
    MemoryLoad body(waypointchunk::Body(g.Build()));
    ASSERT_TRUE(manager.LoadWayPoints(&body, nullptr));
    const WayPoint* doorway = &manager.GetComponent<NetworkManager>()->GetWayPoints()[g.Index(portal)];
    PathManager& paths = *manager.GetComponent<PathManager>();
    const auto crosses = [&]
    {
        IPath* path = paths.FindPath({0, 0, -40}, {0, 0, 40}, 0, nullptr);
        const bool through = path != nullptr && path->GetWayPointList()->Contains(doorway);
        const bool found = path != nullptr;
        IPath::Release(path);
        EXPECT_EQ(found, through) << "the only way runs through the doorway";
        return found;
    };
    ASSERT_TRUE(crosses()) << "no door yet";

    TestDoor gate({0, 0, 0}, worldfile::kDemoGateFlags, 110);
    ASSERT_TRUE(gate.object.IsLocked());
    rooms.RegisterDoor(&gate.object);
    rooms.UpdateAsync();
    Door* record = rooms.FindDoor(&gate.object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_Flags & (Door::DOOR_PROTECTED | Door::DOOR_ALWAYS_BLOCKS | Door::DOOR_OBSTACLE_ON),
              uint32_t(Door::DOOR_PROTECTED | Door::DOOR_ALWAYS_BLOCKS | Door::DOOR_OBSTACLE_ON));
    EXPECT_TRUE(doorway->IsBlocked());
    EXPECT_FALSE(crosses()) << "closed: no path goes through it";
    // Characters cannot open it: a guard that may open locked doors has his command wait.
    Actor guard(&manager);
    RoomAnalyzer::SetLockedDoorRule([](const Object*) { return true; });
    EXPECT_TRUE(rooms.OpenDoor(&guard, record));
    rooms.UpdateMain();
    EXPECT_EQ(rooms.GetCommandCount(), 1u);
    EXPECT_EQ(gate.object.m_State, int32_t(BaseDoor::STATE_CLOSED));
    // Unlocked, it still blocks: it is no door for characters.
    gate.object.Unlock(false);
    rooms.UpdateAsync();
    EXPECT_FALSE(crosses()) << "unlocked but closed";
    // The level's script opens it: the obstacle goes with the next AI step, and paths go through.
    gate.object.m_State = BaseDoor::STATE_OPEN;
    EXPECT_FALSE(crosses()) << "until the AI has seen it open";
    rooms.UpdateAsync();
    EXPECT_EQ(record->m_Flags & Door::DOOR_OBSTACLE_ON, 0u);
    EXPECT_FALSE(doorway->IsBlocked());
    EXPECT_TRUE(crosses()) << "open";
    // Shut again, it blocks again.
    gate.object.m_State = BaseDoor::STATE_CLOSED;
    rooms.UpdateAsync();
    EXPECT_FALSE(crosses()) << "shut again";
    rooms.OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &guard), {});
}

// A world whose objects are known by their four-character ids; a handle is the id's place + 1.
class ObjectWorld : public testkit::BoxWorld
{
public:
    std::vector<uint32_t> ids;
    WorldObject FindObjectByID(uint32_t id) override
    {
        ++lookups;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return WorldObject(i + 1);
        return 0;
    }
    uint32_t GetObjectID(WorldObject object) override
    {
        return object >= 1 && object <= ids.size() ? ids[object - 1] : 0;
    }
    int lookups = 0;
};

TEST(RoomAnalyzerNames, ADoorWithoutANameOfItsOwnIsFoundByItsWorldObjectsCode)
{
    constexpr uint32_t kLeaf = 0x44523031;    // 'DR01', a leaf the world has
    constexpr uint32_t kMissing = 0x44523032; // 'DR02', one it has not
    constexpr uint32_t kOwn = 0x47415445;     // 'GATE', a door's own name
    ObjectWorld world;
    world.ids = {0x58585858, kLeaf, kOwn + 1};
    testkit::BoxLevel level;
    level.world = &world;
    testkit::LevelManager manager(nullptr);
    manager.SetLevel(&level);
    RoomAnalyzer& rooms = *manager.GetComponent<RoomAnalyzer>();

    struct Case
    {
        const char* what;
        uint32_t cached, worldId, name;
    };
    const Case cases[] = {
        {"no name (-1): the world's code", 0xFFFFFFFFu, kLeaf, kLeaf},
        {"no name (0): the world's code", 0, kLeaf, kLeaf},
        {"the world lacks the object: no name", 0xFFFFFFFFu, kMissing, 0xFFFFFFFFu},
        {"no world object", 0, 0xFFFFFFFFu, 0},
        {"a name of its own wins", kOwn, kOwn + 1, kOwn},
    };
    std::vector<std::unique_ptr<TestDoor>> doors;
    for (const Case& c : cases)
    {
        doors.push_back(std::make_unique<TestDoor>(Vector3(40.0f * float(doors.size()), 0, 0), 0,
                                                   uint32_t(200 + doors.size()), c.cached));
        doors.back()->object.m_WorldObjectID = c.worldId;
        rooms.RegisterDoor(&doors.back()->object);
    }
    const int lookups = world.lookups;
    EXPECT_EQ(lookups, 4) << "the world is asked once per door that has a world object";
    // The name holds from registration, through the AI step and the main step.
    for (int step = 0; step < 3; ++step)
    {
        if (step == 1)
            rooms.UpdateAsync();
        if (step == 2)
            rooms.UpdateMain();
        for (size_t i = 0; i < doors.size(); ++i)
            EXPECT_EQ(rooms.FindDoor(&doors[i]->object)->m_NameCode, cases[i].name)
                << cases[i].what << ", step " << step;
    }
    EXPECT_EQ(world.lookups, lookups) << "the steps do not ask the world again";
    EXPECT_EQ(rooms.FindDoorByName(kLeaf), rooms.FindDoor(&doors[0]->object)) << "the first with the code";
    EXPECT_EQ(rooms.FindDoorByName(kMissing), nullptr);
    // A script takes the named door's name away: it answers to its world object's code; named
    // again, to the new name.
    Door* gate = rooms.FindDoor(&doors[4]->object);
    doors[4]->object.m_Names[0] = 0xFFFFFFFFu;
    rooms.UpdateMain();
    EXPECT_EQ(gate->m_NameCode, kOwn + 1);
    doors[4]->object.m_Names[0] = kOwn;
    rooms.UpdateMain();
    EXPECT_EQ(rooms.FindDoorByName(kOwn), gate);
}

} // namespace
} // namespace Vesk::kavrel::ai
