// The demo level's lift, doors and triggers with the player's real figure: the lift carries him
// up to its upper floor and back on its platform, the doors and the lift sound by the names
// their records give, and he sets off the hall's trigger by walking into it and out again.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/BufString.h"
#include "game/tests/showcase/DemoDoors.h"
#include "game/DemoScale.h"
#include "mesh/MeshDemo.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"
#include "world/DemoDoorsLifts.h"
#include "world/DemoMiniGameDoors.h"
#include "game/tests/showcase/DemoVehicle.h"
#include "World/ITraceCollision.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

constexpr float kFrame = 0.04f;

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint32_t Tag4(const char* t)
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Offset of the saved game's chunk with the tag among those the level's chunk nests after its
// world, or 0. A chunk is its tag, its size and its body.
size_t NestedChunk(const std::vector<uint8_t>& bytes, const char* tag)
{
    size_t levl = 0, at = 0;
    for (size_t i = 8; i + 8 <= bytes.size() && (levl == 0 || at == 0); ++i)
        if (levl == 0 && U32(bytes, i) == Tag4("LEVL"))
            levl = i;
        else if (levl != 0 && U32(bytes, i) == Tag4("WRLD"))
            at = i;
    if (levl == 0 || at == 0)
        return 0;
    const size_t end = levl + 8 + U32(bytes, levl + 4);
    for (; at + 8 <= end; at += 8 + U32(bytes, at + 4))
        if (U32(bytes, at) == Tag4(tag))
            return at;
    return 0;
}

class DemoDoorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of each test's own: the tests run side by side in processes of their own.
        const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_doors" /
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("VESK_USER_DIR", dir.c_str(), 1);
        static const char* args[] = {"game", "-windowed", "-res", "800x600"};
        SetApplicationArguments(4, args);
        process = new MainProcess();
        g_sgProcess = process;
        process->Initialize(nullptr);
        files = std::make_unique<test::DemoLevelFiles>();
        ASSERT_TRUE(test::OnDemoLevel(*process));
        level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        player = level->GetPlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        files.reset();
        process->Shut();
        delete process;
        ::unsetenv("VESK_USER_DIR");
    }
    // One frame of the level, with the moves that follow its drawing.
    void Frame(float time = 1.0f)
    {
        level->Update(time, kFrame);
        for (int32_t i = level->m_NumPostRenderUpdate - 1; i >= 0; --i)
            if (i < level->m_NumPostRenderUpdate)
                level->m_PostRenderUpdate[i]->PostRenderUpdate(kFrame);
    }
    float Feet() const { return player->GetModelNode().GetWorldPosition().y; }

    test::LogLines log;
    MainProcess* process = nullptr;
    std::unique_ptr<test::DemoLevelFiles> files;
    kavrel::Level* level = nullptr;
    kavrel::BaseCombatActor* player = nullptr;
};

TEST_F(DemoDoorsTest, TheLiftCarriesThePlayersFigureUpAndBackAndSoundsAsItsRecordSays)
{
    kavrel::BaseLift* lift = level->FindLiftById(StringToFourCC("LFT1"));
    ASSERT_NE(lift, nullptr);
    kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRL1"));
    ASSERT_NE(door, nullptr);
    EXPECT_NE(door->m_OpenSound, -1);
    EXPECT_NE(door->m_CloseSound, -1);
    EXPECT_NE(lift->m_MoveSound, -1);
    EXPECT_NE(lift->m_StartSound, -1);
    EXPECT_NE(lift->m_StopSound, -1);

    const float platform = worldfile::kDemoFloorTop + worldfile::kDemoYardLiftThickness;
    const float yaw = 0.0f;
    player->SetTransform(Vector3(48.0f * kDemoScale, platform + 0.3f * kDemoScale, 40.0f * kDemoScale), &yaw);
    for (int32_t i = 0; i < 25; ++i)
        Frame();
    ASSERT_NEAR(Feet(), platform, 0.1f * kDemoScale) << "he stands on the platform";
    ASSERT_EQ(lift->GetState(), kavrel::BaseLift::STATE_IDLE);

    struct Leg
    {
        int32_t floor;
        float height;
    };
    for (const Leg leg : {Leg{1, platform + worldfile::kDemoYardLiftRise}, Leg{0, platform}})
    {
        ASSERT_TRUE(lift->Call(leg.floor));
        bool travelled = false;
        for (int32_t i = 0; i < 600; ++i)
        {
            Frame();
            travelled = travelled || lift->GetState() == kavrel::BaseLift::STATE_MOVING;
            if (travelled && lift->GetState() == kavrel::BaseLift::STATE_WAITING)
                break;
        }
        EXPECT_TRUE(travelled) << leg.floor;
        EXPECT_EQ(lift->m_CurrentFloor, leg.floor);
        EXPECT_EQ(lift->GetState(), kavrel::BaseLift::STATE_WAITING);
        // A few frames on the platform at rest: he stays on it.
        for (int32_t i = 0; i < 10; ++i)
            Frame();
        EXPECT_NEAR(Feet(), leg.height, 0.1f * kDemoScale) << "at floor " << leg.floor;
        const Vector3 at = player->GetModelNode().GetWorldPosition();
        EXPECT_NEAR(at.x, 48.0f * kDemoScale, 0.5f * kDemoScale);
        EXPECT_NEAR(at.z, 40.0f * kDemoScale, 0.5f * kDemoScale);
    }
}

// A saved game taken while the lift travels and the swinging door swings, with the sliding door
// locked: the game brought back has the door locked, the lift and the door back in the level's
// update list, found whatever chunk names them first, and both go on to where they were going.
TEST_F(DemoDoorsTest, ALockedDoorATravellingLiftAndASwingingDoorComeBackFromASavedGame)
{
    kavrel::BaseLift* lift = level->FindLiftById(StringToFourCC("LFT1"));
    kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRL1"));
    kavrel::BaseDoor* slide = level->FindDoorById(StringToFourCC("DRS1"));
    ASSERT_TRUE(lift != nullptr && door != nullptr && slide != nullptr);
    slide->Lock(true);
    ASSERT_TRUE(lift->Call(1));
    for (int32_t i = 0; i < 10; ++i)
        Frame();
    ASSERT_TRUE(door->Open(nullptr));
    Frame();
    ASSERT_EQ(lift->GetState(), kavrel::BaseLift::STATE_MOVING);
    ASSERT_EQ(door->m_State, kavrel::BaseDoor::STATE_OPENING);
    const float height = lift->m_LiftNode.m_Position.y;
    ASSERT_GT(height, lift->FloorPosition(0).y + 0.01f * kDemoScale) << "on its way up";
    const float doorTime = door->m_Time;
    ASSERT_EQ(process->SaveSlot(0), 0);
    slide->Unlock(true);
    lift->CallDirect(0);

    const size_t before = log.Lines().size();
    ASSERT_EQ(process->LoadSlot(0), 0);
    level = process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    const std::vector<std::string> lines = log.Lines();
    for (size_t i = before; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("for update entitys"), std::string::npos) << lines[i];
    lift = level->FindLiftById(StringToFourCC("LFT1"));
    door = level->FindDoorById(StringToFourCC("DRL1"));
    slide = level->FindDoorById(StringToFourCC("DRS1"));
    ASSERT_TRUE(lift != nullptr && door != nullptr && slide != nullptr);
    EXPECT_TRUE(slide->IsLocked());
    EXPECT_EQ(lift->GetState(), kavrel::BaseLift::STATE_MOVING);
    EXPECT_EQ(lift->m_CurrentFloor, 0);
    EXPECT_EQ(lift->m_TargetFloor, 1);
    EXPECT_FLOAT_EQ(lift->m_LiftNode.m_Position.y, height);
    EXPECT_EQ(door->m_State, kavrel::BaseDoor::STATE_OPENING);
    EXPECT_FLOAT_EQ(door->m_Time, doorTime);
    // Each once in the update list, the lift once in the post-render list too.
    const auto count = [](kavrel::BaseEntity* const* list, int32_t size, const kavrel::BaseEntity* object)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < size; ++i)
            n += list[i] == object;
        return n;
    };
    EXPECT_EQ(count(&level->m_UpdateEntitys[0], level->m_UpdateEntitys.Size(), lift), 1);
    EXPECT_EQ(count(&level->m_UpdateEntitys[0], level->m_UpdateEntitys.Size(), door), 1);
    EXPECT_EQ(count(level->m_PostRenderUpdate, level->m_NumPostRenderUpdate, lift), 1);

    for (int32_t i = 0; i < 600 && lift->GetState() != kavrel::BaseLift::STATE_WAITING; ++i)
        Frame();
    EXPECT_EQ(lift->GetState(), kavrel::BaseLift::STATE_WAITING);
    EXPECT_EQ(lift->m_CurrentFloor, 1);
    EXPECT_TRUE(door->IsOpened());

    // The same game with the lifts' chunk ahead of the update list: the lift joins the list as it
    // is read, and the list's own entry for it is the same lift.
    const std::string path = std::string(process->GetProfilesFolder()) + "/00.vsv";
    std::vector<uint8_t> bytes = FileBytes(path);
    const size_t updates = NestedChunk(bytes, "UPDE"), lifts = NestedChunk(bytes, "LIFS");
    ASSERT_TRUE(updates != 0 && lifts > updates);
    const std::vector<uint8_t> liftChunk(bytes.begin() + long(lifts),
                                         bytes.begin() + long(lifts + 8 + U32(bytes, lifts + 4)));
    bytes.erase(bytes.begin() + long(lifts), bytes.begin() + long(lifts + liftChunk.size()));
    bytes.insert(bytes.begin() + long(updates), liftChunk.begin(), liftChunk.end());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const size_t reordered = log.Lines().size();
    ASSERT_EQ(process->LoadSlot(0), 0);
    level = process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    const std::vector<std::string> again = log.Lines();
    for (size_t i = reordered; i < again.size(); ++i)
        EXPECT_EQ(again[i].find("for update entitys"), std::string::npos) << again[i];
    lift = level->FindLiftById(StringToFourCC("LFT1"));
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->GetState(), kavrel::BaseLift::STATE_MOVING);
    EXPECT_FLOAT_EQ(lift->m_LiftNode.m_Position.y, height);
    EXPECT_EQ(count(&level->m_UpdateEntitys[0], level->m_UpdateEntitys.Size(), lift), 1);
    EXPECT_EQ(count(level->m_PostRenderUpdate, level->m_NumPostRenderUpdate, lift), 1);
}

// The yard's sliding door fitted with the hall's grenade: the trap is kept by a saved game, and
// opening the door lights it at the door, where it goes off a second later.
TEST_F(DemoDoorsTest, ATrapOnTheSlidingDoorIsKeptBySavedGamesAndGoesOffAsTheDoorOpens)
{
    // The level script sets the grenade off by a timer of its own.
    level->RemoveTimer(StringToFourCC("BOOM"));
    const auto grenadeOf = [](kavrel::Level& l)
    {
        for (ListStruct* it = l.m_WeaponItems.BeginIt; it != nullptr; it = it->NextIt)
        {
            auto* weapon = dynamic_cast<kavrel::BaseCombatWeapon*>(static_cast<kavrel::ObjectClass*>(it));
            if (weapon != nullptr && weapon->m_UniqueID == StringToFourCC("GRN1"))
                return weapon;
        }
        return static_cast<kavrel::BaseCombatWeapon*>(nullptr);
    };
    kavrel::BaseCombatWeapon* grenade = grenadeOf(*level);
    kavrel::BaseDoor* slide = level->FindDoorById(StringToFourCC("DRS1"));
    ASSERT_TRUE(grenade != nullptr && slide != nullptr);
    ASSERT_EQ(grenade->GetWeaponClassID(), int32_t(kavrel::BaseCombatWeaponTemplate::CLASS_GRENADE));
    EXPECT_EQ(slide->SetDoorTrap(grenade), grenade);
    EXPECT_TRUE(slide->NeedsSave());
    ASSERT_EQ(process->SaveSlot(0), 0);
    slide->SetDoorTrap(nullptr);

    ASSERT_EQ(process->LoadSlot(0), 0);
    level = process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(log.Contains("WARNING: Failed to restore door trap pointer.."));
    level->RemoveTimer(StringToFourCC("BOOM"));
    grenade = grenadeOf(*level);
    slide = level->FindDoorById(StringToFourCC("DRS1"));
    ASSERT_TRUE(grenade != nullptr && slide != nullptr);
    ASSERT_EQ(slide->m_Trap, grenade);

    ASSERT_TRUE(slide->Open(nullptr));
    EXPECT_EQ(slide->m_Trap, nullptr);
    EXPECT_TRUE(grenade->IsExplosiveFused());
    ASSERT_EQ(level->m_FusedExplosives.GetNumElements(), 1);
    const Vector3 at = grenade->m_Node->GetWorldPosition();
    EXPECT_NEAR(at.x, slide->m_Center.x, 0.01f * kDemoScale);
    EXPECT_NEAR(at.z, slide->m_Center.z, 0.01f * kDemoScale);
    // The level's clock runs here: the fuse burns by it.
    for (int32_t i = 0; i < 20; ++i)
        Frame(level->m_Time + kFrame);
    EXPECT_TRUE(level->HasItem(grenade)) << "its fuse burns a second";
    for (int32_t i = 0; i < 10; ++i)
        Frame(level->m_Time + kFrame);
    EXPECT_EQ(grenadeOf(*level), nullptr) << "it went off";
    EXPECT_EQ(level->m_FusedExplosives.GetNumElements(), 0);
}

kavrel::BaseCombatWeapon* WeaponById(kavrel::Level& level, const char* id)
{
    for (ListStruct* it = level.m_WeaponItems.BeginIt; it != nullptr; it = it->NextIt)
    {
        auto* weapon = dynamic_cast<kavrel::BaseCombatWeapon*>(static_cast<kavrel::ObjectClass*>(it));
        if (weapon != nullptr && weapon->m_UniqueID == StringToFourCC(id))
            return weapon;
    }
    return nullptr;
}

// The yard's swinging door carries the small grenade its world record names: fitted into the door
// out of reach, kept by a saved game (and not fitted a second time from the level file), and lit
// as the door opens; its blast pushes what lies within its radius and nothing beyond. Its radius is
// a length of the demo, a third of the engine's grenade blast.
TEST_F(DemoDoorsTest, TheSwingingDoorsTrapComesFromTheDataIsKeptBySavedGamesAndGoesOffAtTheDoor)
{
    kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRL1"));
    ASSERT_NE(door, nullptr);
    kavrel::BaseCombatWeapon* trap = WeaponById(*level, "TRP1");
    ASSERT_NE(trap, nullptr);
    EXPECT_EQ(door->m_Trap, trap);
    ASSERT_NE(trap->m_Template, nullptr);
    const float radius = trap->m_Template->m_ExplosionRadius;
    EXPECT_FLOAT_EQ(radius, 6.0f * kDemoScale) << "a blast of the demo's size";
    EXPECT_FALSE(trap->IsWorldAttached());
    EXPECT_TRUE(trap->HasItemFlag(kavrel::ITEMFLAG_PICKUP_DISABLED));
    EXPECT_FALSE(log.Contains("is no unlit grenade"));
    EXPECT_TRUE(door->NeedsSave()) << "a trapped door is saved";

    ASSERT_EQ(process->SaveSlot(0), 0);
    door->SetDoorTrap(nullptr);
    ASSERT_EQ(process->LoadSlot(0), 0);
    level = process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(log.Contains("WARNING: Failed to restore door trap pointer.."));
    door = level->FindDoorById(StringToFourCC("DRL1"));
    trap = WeaponById(*level, "TRP1");
    ASSERT_TRUE(door != nullptr && trap != nullptr);
    EXPECT_EQ(door->m_Trap, trap);
    int32_t traps = 0;
    for (ListStruct* it = level->m_WeaponItems.BeginIt; it != nullptr; it = it->NextIt)
        traps += static_cast<kavrel::BaseEntity*>(static_cast<kavrel::ObjectClass*>(it))->m_UniqueID ==
                 StringToFourCC("TRP1");
    EXPECT_EQ(traps, 1) << "the saved game's trap only";
    EXPECT_FALSE(trap->IsWorldAttached());

    // A pistol on the yard's ground just beyond the blast, along the door's normal.
    kavrel::BaseCombatWeapon* beyond = WeaponById(*level, "PST1");
    ASSERT_NE(beyond, nullptr);
    if (beyond->IsWorldAttached())
        beyond->DetachFromWorld();
    const Quaternion upright(0.0f, 0.0f, 0.0f, 1.0f);
    beyond->AttachToWorld(Vector3(door->m_Center.x, worldfile::kDemoFloorTop + 0.3f * kDemoScale,
                                  door->m_Center.z + radius + 1.5f * kDemoScale),
                          Vector3(0.0f, -1.0f, 0.0f), &upright, nullptr);
    // The level script sets the hall's grenade off by a timer of its own.
    level->RemoveTimer(StringToFourCC("BOOM"));
    for (int32_t i = 0; i < 60; ++i)
        Frame(level->m_Time + kFrame);
    const Vector3 beyondAt = beyond->m_Node->GetWorldPosition();

    ASSERT_TRUE(door->Open(nullptr));
    EXPECT_EQ(door->m_Trap, nullptr) << "the door lets its trap go";
    EXPECT_TRUE(trap->IsExplosiveFused());
    ASSERT_TRUE(trap->IsWorldAttached());
    const Vector3 at = trap->m_Node->GetWorldPosition();
    EXPECT_NEAR(at.x, door->m_Center.x, 0.01f * kDemoScale);
    EXPECT_NEAR(at.z, door->m_Center.z, 0.01f * kDemoScale);
    for (int32_t i = 0; i < 20; ++i)
        Frame(level->m_Time + kFrame);
    EXPECT_TRUE(level->HasItem(trap)) << "its fuse burns a second";
    for (int32_t i = 0; i < 60; ++i)
        Frame(level->m_Time + kFrame);
    EXPECT_EQ(WeaponById(*level, "TRP1"), nullptr) << "it went off";
    EXPECT_EQ(level->m_FusedExplosives.GetNumElements(), 0);
    EXPECT_LT((beyond->m_Node->GetWorldPosition() - beyondAt).GetLength(), 0.01f * kDemoScale)
        << "the pistol beyond its radius";
}

// A body the world's standard movement walks straight along z, as it walks every character: a
// figure's ellipsoid, 0.4 wide and 1.8 tall, on a std controller of its own that collides as the
// given character's does (the same physics template).
class StdBody
{
public:
    StdBody(kavrel::Level& level, const Vector3& feet, const kavrel::BaseActor& like)
        : m_World(dynamic_cast<TerrainWorld*>(level.GetWorld()))
    {
        if (m_World == nullptr || TPhysicsManager::m_Sg == nullptr ||
            !m_Node.LoadModel(writers::kDemoCharacterModelPath, 0))
            return;
        m_Controller = TPhysicsManager::m_Sg->CreateStdController(true);
        if (m_Controller == nullptr)
            return;
        m_Controller->m_Template = like.m_MoveController.m_Template;
        m_Node.m_Position = feet;
        m_Node.UpdateLocalTransform();
        m_Node.UpdateBox(nullptr);
        m_World->AddNode(&m_Node, 0);
        const Vector3 centre(0.0f, 0.9f * kDemoScale, 0.0f);
        m_Controller->SetSize({0.4f * kDemoScale, 0.9f * kDemoScale, 0.4f * kDemoScale}, 0.4f * kDemoScale, &centre,
                              true);
        m_Node.SetController(0, m_Controller, false);
        m_World->ExecuteNodeCommands();
    }
    ~StdBody()
    {
        if (m_Controller == nullptr)
            return;
        m_Node.SetController(0, nullptr, false);
        m_World->ExecuteNodeCommands();
        m_World->RemoveNode(&m_Node);
        TPhysicsManager::m_Sg->QueueReleaseStdController(m_Controller);
        TPhysicsManager::m_Sg->FlushReleases();
    }
    bool Walking() const { return m_Controller != nullptr; }
    // Asks for this frame's step along z (before the level's update moves it).
    void Step(float speed, float dt)
    {
        m_Controller->m_Motion = Vector3(0.0f, 0.0f, speed * dt);
        m_Controller->ActivatePhysics();
    }
    // A world without its physics thread moves its std nodes when asked.
    void Move(float dt)
    {
        if (!m_World->HasPhysicsThread())
        {
            m_World->PrepareStdPhysics(dt, false);
            m_World->UpdateStdPhysics(dt, false);
            m_World->ApplyStdPhysics(dt, false);
        }
        m_Node.UpdateBox(nullptr);
    }
    Vector3 At() const { return m_Node.m_Position; }

private:
    TerrainWorld* m_World;
    VmfNode m_Node;
    NodePhysicsController* m_Controller = nullptr;
};

// The hall's sliding door: shut, its leaf stops a body walking into the doorway; once the door
// has opened and settled the body walks through into the store. The yard's swinging pair, open,
// stands across the path of a body walking along the first leaf's hinge and lets one through the
// doorway's middle: the leaves' collision stands where the leaves stand.
TEST_F(DemoDoorsTest, ClosedLeavesStopWhoWalksIntoThemAndOpenOnesOnlyWhereTheyStand)
{
    constexpr float kSpeed = 2.0f * kDemoScale;
    const float feet = worldfile::kDemoFloorTop + 0.05f * kDemoScale;
    // Walks the body along z for the seconds; the furthest z it reached.
    const auto walk = [this](StdBody& body, float seconds)
    {
        float furthest = body.At().z;
        for (float t = 0.0f; t < seconds; t += kFrame)
        {
            body.Step(kSpeed, kFrame);
            Frame(level->m_Time + kFrame);
            body.Move(kFrame);
            furthest = std::max(furthest, body.At().z);
        }
        return furthest;
    };
    // Runs the level until the door has opened and settled.
    const auto open = [this](kavrel::BaseDoor& door)
    {
        ASSERT_TRUE(door.Open(nullptr));
        for (int32_t i = 0; i < 200 && door.m_State != kavrel::BaseDoor::STATE_OPEN; ++i)
            Frame(level->m_Time + kFrame);
        ASSERT_EQ(door.m_State, kavrel::BaseDoor::STATE_OPEN);
    };

    kavrel::BaseDoor* hall = level->FindDoorById(StringToFourCC("DRH1"));
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(hall->IsClosed());
    {
        StdBody body(*level, Vector3(0.0f, feet, -2.0f * kDemoScale), *player);
        ASSERT_TRUE(body.Walking());
        // The leaf is 0.1 thick at z = 0, the body 0.4 wide: it stops short of the leaf. It collides
        // as the player does, through his collision filter.
        ASSERT_NE(player->m_MoveController.m_Template, nullptr);
        EXPECT_LT(walk(body, 2.0f), -0.3f * kDemoScale) << "the shut leaf stops him";
        ASSERT_NO_FATAL_FAILURE(open(*hall));
        EXPECT_GT(walk(body, 2.0f), 1.5f * kDemoScale) << "through the open doorway into the store";
    }

    kavrel::BaseDoor* yard = level->FindDoorById(StringToFourCC("DRL1"));
    ASSERT_NE(yard, nullptr);
    ASSERT_TRUE(yard->HasSecondLeaf());
    yard->SetDoorTrap(nullptr); // its grenade stays out of this walk
    // The pair spans x 39 to 41 at z = 40, hinged at its outer edges.
    const float hinge = 39.0f * kDemoScale;
    const float plane = 40.0f * kDemoScale;
    // These two collide as a guard does.
    const kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
    ASSERT_NE(guard, nullptr);
    StdBody middle(*level, Vector3(40.0f * kDemoScale, feet, plane - 2.0f * kDemoScale), *guard);
    ASSERT_TRUE(middle.Walking());
    EXPECT_LT(walk(middle, 1.5f), plane - 0.3f * kDemoScale) << "the shut pair stops him";
    ASSERT_NO_FATAL_FAILURE(open(*yard));
    // The open leaf stands along z from its hinge, 1 long to one side of the plane or the other:
    // a body walking at the hinge meets its end, the one in the doorway's middle walks on.
    StdBody edge(*level, Vector3(hinge, feet, plane - 2.0f * kDemoScale), *guard);
    ASSERT_TRUE(edge.Walking());
    float furthestMiddle = middle.At().z, furthestEdge = edge.At().z;
    for (float t = 0.0f; t < 2.5f; t += kFrame)
    {
        middle.Step(kSpeed, kFrame);
        edge.Step(kSpeed, kFrame);
        Frame(level->m_Time + kFrame);
        middle.Move(kFrame);
        edge.Move(kFrame);
        furthestMiddle = std::max(furthestMiddle, middle.At().z);
        furthestEdge = std::max(furthestEdge, edge.At().z);
    }
    EXPECT_GT(furthestMiddle, plane + 1.5f * kDemoScale) << "the open pair leaves its middle free";
    EXPECT_LT(furthestEdge, plane + 1.0f * kDemoScale) << "the open leaf stands in the walk at its hinge";
}

// The mini-games' doors, the pin lock and the safe, stand on the yard's ground and are solid: shut,
// a leaf stops a guard's body walking into it and a ray from above meets its top; open, the body
// walks through the doorway's middle and the ray passes where the leaf stood (the world's rays do
// not meet the landscape). The ground where the demo's car is put down is bare apron.
TEST_F(DemoDoorsTest, TheMiniGamesDoorsStopABodyAndARayWhileShutAndLetThemThroughOpen)
{
    auto* world = dynamic_cast<TerrainWorld*>(level->GetWorld());
    ASSERT_NE(world, nullptr);
    ITraceCollision* trace = world->GetTraceContext(0);
    ASSERT_NE(trace, nullptr);
    // Where a ray straight down from high above meets something first; below the world without.
    const auto ground = [trace](float x, float z)
    {
        TraceResult hit;
        const float high = 20.0f * kDemoScale;
        if (!trace->TraceRay(Vector3(x, high, z), Vector3(0.0f, -1.0f, 0.0f), 2.0f * high, -1, hit, nullptr,
                             nullptr))
            return -high;
        return hit.Position.y;
    };
    const float apron = worldfile::kDemoFloorTop;
    EXPECT_NEAR(ground(kavrel::kDemoCarX, kavrel::kDemoCarZ), apron, 0.05f * kDemoScale)
        << "the car's ground";

    const kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
    ASSERT_NE(guard, nullptr);
    const struct
    {
        const char* id;
        float x, z;
    } doors[] = {{"DRP1", worldfile::kDemoPinLockDoorX, worldfile::kDemoPinLockDoorZ},
                 {"DRV1", worldfile::kDemoSafeDoorX, worldfile::kDemoSafeDoorZ}};
    for (const auto& d : doors)
    {
        SCOPED_TRACE(d.id);
        kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC(d.id));
        ASSERT_NE(door, nullptr);
        ASSERT_TRUE(door->IsClosed());
        const float base = worldfile::DemoYardGround(d.x, d.z);
        EXPECT_NEAR(ground(d.x, d.z), base + 2.0f * kDemoScale, 0.05f * kDemoScale) << "the shut leaf's top";
        const float feet = worldfile::DemoYardGround(d.x, d.z - 2.0f * kDemoScale) + 0.05f * kDemoScale;
        StdBody body(*level, Vector3(d.x, feet, d.z - 2.0f * kDemoScale), *guard);
        ASSERT_TRUE(body.Walking());
        // Walks the body along z for the seconds; the furthest z it reached.
        const auto walk = [&](float seconds)
        {
            float furthest = body.At().z;
            for (float t = 0.0f; t < seconds; t += kFrame)
            {
                body.Step(2.0f * kDemoScale, kFrame);
                Frame(level->m_Time + kFrame);
                body.Move(kFrame);
                furthest = std::max(furthest, body.At().z);
            }
            return furthest;
        };
        EXPECT_LT(walk(1.5f), d.z - 0.3f * kDemoScale) << "the shut leaf stops him";
        door->Unlock(true);
        ASSERT_TRUE(door->Open(nullptr));
        for (int32_t i = 0; i < 200 && door->m_State != kavrel::BaseDoor::STATE_OPEN; ++i)
            Frame(level->m_Time + kFrame);
        ASSERT_EQ(door->m_State, kavrel::BaseDoor::STATE_OPEN);
        EXPECT_LT(ground(d.x, d.z), base) << "the doorway open";
        EXPECT_GT(walk(2.5f), d.z + 1.5f * kDemoScale) << "through the open doorway";
    }
}

// The player's own figure, walking out of the store at the hall's shut door, stops at its leaf and
// walks through into the hall once the door is open.
TEST_F(DemoDoorsTest, ThePlayersFigureStopsAtTheShutHallDoorAndWalksThroughItOpen)
{
    kavrel::BaseDoor* hall = level->FindDoorById(StringToFourCC("DRH1"));
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(hall->IsClosed());
    const float y = player->GetModelNode().GetWorldPosition().y;
    const float yaw = 0.0f; // he faces -z: from the store towards the hall
    player->SetTransform(Vector3(0.0f, y, 2.0f * kDemoScale), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame(level->m_Time + kFrame);
    // Walks him ahead for the seconds; the least z he reached.
    const auto walk = [this](float seconds)
    {
        float least = player->GetModelNode().GetWorldPosition().z;
        for (float t = 0.0f; t < seconds; t += kFrame)
        {
            player->m_NextMove = kavrel::MOVE_FORWARD;
            Frame(level->m_Time + kFrame);
            least = std::min(least, player->GetModelNode().GetWorldPosition().z);
        }
        return least;
    };
    EXPECT_GT(walk(2.0f), 0.1f * kDemoScale) << "the shut leaf at z = 0 stops him";
    // He keeps walking while the door opens: once the leaf has slid away he is through, his
    // middle well past the plane where it stood.
    ASSERT_TRUE(hall->Open(nullptr));
    EXPECT_LT(walk(2.0f), -0.5f * kDemoScale) << "through the open doorway into the hall";
    EXPECT_TRUE(hall->IsOpened());
}

// The hall's door out into the yard, whose leaf is turned a quarter about y (its width runs along
// the east wall): the player's figure walking east at it stops at the leaf while it is shut and
// walks out through the doorway once it is open.
TEST_F(DemoDoorsTest, ThePlayersFigureStopsAtTheShutYardDoorsTurnedLeafAndWalksOutThroughItOpen)
{
    kavrel::BaseDoor* yard = level->FindDoorById(StringToFourCC("DRH3"));
    ASSERT_NE(yard, nullptr);
    ASSERT_TRUE(yard->IsClosed());
    const float y = player->GetModelNode().GetWorldPosition().y;
    const float yaw = -0.5f * 3.14159265f; // he faces +x, the doorway
    const float startX = 3.0f, plane = worldfile::kDemoYardDoorX;
    player->SetTransform(Vector3(startX * kDemoScale, y, -5.5f * kDemoScale), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame(level->m_Time + kFrame);
    // Walks him ahead for the seconds; the furthest x he reached, in the demo's unit.
    const auto walk = [this](float seconds)
    {
        float furthest = player->GetModelNode().GetWorldPosition().x / kDemoScale;
        for (float t = 0.0f; t < seconds; t += kFrame)
        {
            player->m_NextMove = kavrel::MOVE_FORWARD;
            Frame(level->m_Time + kFrame);
            furthest = std::max(furthest, player->GetModelNode().GetWorldPosition().x / kDemoScale);
        }
        return furthest;
    };
    const float shut = walk(2.0f);
    EXPECT_LT(shut, plane - 0.1f) << "the shut leaf stops him";
    EXPECT_GT(shut, plane - 0.8f) << "he walked up to the leaf";
    ASSERT_TRUE(yard->Open(nullptr));
    EXPECT_GT(walk(3.0f), plane + 0.5f) << "out through the open doorway";
    EXPECT_TRUE(yard->IsOpened());
}

// Near the end of an opening the leaves' collision goes off, so that nobody is caught in a leaf
// as it comes to rest, and it is back once the door has settled open.
TEST_F(DemoDoorsTest, TheLeavesCollisionIsOffAtTheEndOfAnOpeningAndBackOnceItSettles)
{
    auto* world = dynamic_cast<TerrainWorld*>(level->GetWorld());
    ASSERT_NE(world, nullptr);
    kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRS1"));
    ASSERT_NE(door, nullptr);
    const TWorldModel* leaf = world->GetObject(door->m_ObjectId);
    ASSERT_NE(leaf, nullptr);
    ASSERT_GT(leaf->m_NumCollisionMeshes, 0) << "the shut leaf collides";
    ASSERT_TRUE(door->Open(nullptr));
    bool off = false;
    for (int32_t i = 0; i < 200 && door->m_State != kavrel::BaseDoor::STATE_OPEN; ++i)
    {
        Frame(level->m_Time + kFrame);
        off = off || leaf->m_NumCollisionMeshes == 0;
    }
    ASSERT_EQ(door->m_State, kavrel::BaseDoor::STATE_OPEN);
    EXPECT_TRUE(off);
    EXPECT_GT(leaf->m_NumCollisionMeshes, 0) << "the open leaf collides where it stands";
}

// The hall's door saved open comes back open with its leaf where it stood: a body walks through
// the doorway of the game brought back.
TEST_F(DemoDoorsTest, AnOpenDoorsLeafStaysOutOfTheDoorwayInTheGameBroughtBack)
{
    kavrel::BaseDoor* hall = level->FindDoorById(StringToFourCC("DRH1"));
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(hall->Open(nullptr));
    for (int32_t i = 0; i < 200 && hall->m_State != kavrel::BaseDoor::STATE_OPEN; ++i)
        Frame(level->m_Time + kFrame);
    ASSERT_EQ(hall->m_State, kavrel::BaseDoor::STATE_OPEN);
    Matrix4 open;
    level->GetWorld()->GetObjectMatrix(hall->m_ObjectId, open);
    ASSERT_EQ(process->SaveSlot(0), 0);
    ASSERT_EQ(process->LoadSlot(0), 0);
    level = process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    hall = level->FindDoorById(StringToFourCC("DRH1"));
    ASSERT_NE(hall, nullptr);
    EXPECT_TRUE(hall->IsOpened());
    for (int32_t i = 0; i < 5; ++i)
        Frame(level->m_Time + kFrame);
    Matrix4 back;
    level->GetWorld()->GetObjectMatrix(hall->m_ObjectId, back);
    EXPECT_NEAR((back.GetTranslation() - open.GetTranslation()).GetLength(), 0.0f, 0.01f * kDemoScale);
    player = level->GetPlayer();
    ASSERT_NE(player, nullptr);
    StdBody body(*level, Vector3(0.0f, worldfile::kDemoFloorTop + 0.05f * kDemoScale, -2.0f * kDemoScale), *player);
    ASSERT_TRUE(body.Walking());
    float furthest = body.At().z;
    for (float t = 0.0f; t < 2.0f; t += kFrame)
    {
        body.Step(2.0f * kDemoScale, kFrame);
        Frame(level->m_Time + kFrame);
        body.Move(kFrame);
        furthest = std::max(furthest, body.At().z);
    }
    EXPECT_GT(furthest, 1.5f * kDemoScale) << "through the open doorway into the store";
}

TEST_F(DemoDoorsTest, ThePlayersFigureSetsOffTheHallsTriggerByWalkingInAndOut)
{
    const auto count = [this](const char* text)
    {
        int32_t n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    };
    const char* const entered = "Trigger: something entered HallGate";
    const char* const left = "Trigger: something left HallGate";
    const float y = player->GetModelNode().GetWorldPosition().y;
    const float yaw = 0.0f;
    // The gate's box spans x -2 to 2 and z -9 to -5 in the hall: he stands south of it first.
    player->SetTransform(Vector3(0.0f, y, -3.0f * kDemoScale), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(player->m_MoveController.m_TriggerMask, 0xFFFFFFFFu) << "his control sets off every trigger";
    const int32_t enters = count(entered), leaves = count(left);
    player->SetTransform(Vector3(0.0f, y, -7.0f * kDemoScale), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(count(entered), enters + 1);
    EXPECT_EQ(count(left), leaves);
    player->SetTransform(Vector3(0.0f, y, -3.0f * kDemoScale), &yaw);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(count(entered), enters + 1);
    EXPECT_EQ(count(left), leaves + 1);
    // A character without a control sets off none.
    kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->m_MoveController.m_TriggerMask, 0u);
}

} // namespace

// The headless run's ride: the player is stood on the platform, rides up and down again and is
// put back; the routine's log says a floor was reached with him only when his feet travelled
// with the platform. Also for a player brought back from far below the level, beyond the
// world's tree of outdoor nodes (the lift finds its riders there).
TEST_F(DemoDoorsTest, TheRideRoutineLogsTheFeetRisingAndFallingWithThePlatform)
{
    struct Start
    {
        const char* what;
        float height;
    };
    for (const Start start : {Start{"on the ground", worldfile::kDemoFloorTop},
                              Start{"far below the level", -1.0e4f * kDemoScale}})
    {
        SCOPED_TRACE(start.what);
        const float yaw = 0.0f;
        const Vector3 from(0.0f, start.height, -7.0f * kDemoScale);
        player->SetTransform(from, &yaw);
        for (int32_t i = 0; i < 5; ++i)
            Frame();
        const size_t before = log.Lines().size();
        kavrel::DemoDoors doors(*process, true);
        for (int32_t i = 0; i < 1000 && !doors.RideDone(); ++i)
        {
            Frame();
            doors.RideFrame(level, true);
        }
        ASSERT_TRUE(doors.RideDone());
        EXPECT_EQ(doors.RideCarried(), 3u);
        std::vector<std::string> ride;
        const std::vector<std::string> lines = log.Lines();
        for (size_t i = before; i < lines.size(); ++i)
            if (lines[i].find("Doors: the lift has") == 0 ||
                lines[i].find("Doors: the player steps off") == 0)
                ride.push_back(lines[i]);
        ASSERT_EQ(ride.size(), 3u);
        EXPECT_EQ(ride[0].find("Doors: the lift has carried the player to floor 1: his feet moved 30.0"), 0u)
            << ride[0];
        EXPECT_EQ(ride[1].find("Doors: the lift has carried the player to floor 0: his feet moved -30.0"), 0u)
            << ride[1];
        EXPECT_NE(ride[2].find("the lift carried him up and back"), std::string::npos) << ride[2];
        EXPECT_NEAR(player->GetModelNode().GetWorldPosition().y, start.height, 0.5f * kDemoScale)
            << "put back where he stood";
    }
}

// A ride the player is not on (he is put beside the lift once it has started up): the routine
// says so instead of claiming he was carried.
TEST_F(DemoDoorsTest, TheRideRoutineSaysSoWhenThePlayerIsNotCarried)
{
    kavrel::DemoDoors doors(*process, true);
    kavrel::BaseLift* lift = level->FindLiftById(StringToFourCC("LFT1"));
    ASSERT_NE(lift, nullptr);
    const size_t before = log.Lines().size();
    bool moved = false;
    for (int32_t i = 0; i < 1000 && !doors.RideDone(); ++i)
    {
        Frame();
        doors.RideFrame(level, true);
        if (!moved && lift->GetState() == kavrel::BaseLift::STATE_MOVING)
        {
            // Off the platform, beside the lift on the ground.
            const float yaw = 0.0f;
            player->SetTransform(Vector3(44.0f * kDemoScale, worldfile::kDemoFloorTop, 40.0f * kDemoScale),
                                 &yaw);
            moved = true;
        }
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(doors.RideCarried(), 0u);
    const std::vector<std::string> lines = log.Lines();
    bool up = false, summary = false;
    for (size_t i = before; i < lines.size(); ++i)
    {
        up = up || lines[i].find("Doors: the lift has NOT carried the player to floor 1") == 0;
        summary = summary || lines[i].find("the lift did not carry him up") != std::string::npos;
    }
    EXPECT_TRUE(up);
    EXPECT_TRUE(summary);
}
