// The demo level's machines: loaded with the demo world file, its models and the demo physics
// configuration, the door swings once pushed, the lamp hangs and sways, the buoy rides the waves,
// the lift runs and is locked and unlocked by the lamp; their saved state survives the exit's
// reload into a fresh world.
#include "game/tests/showcase/DemoMachines.h"

#include "Client/app/Level.h"
#include "Client/characters/BaseDoor.h"
#include "Collision/Collision.h"
#include "Core/BufString.h"
#include "Core/VScript.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoStdWalk.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "game/tests/showcase/DemoWorldState.h"
#include "landscape/LandscapeDemo.h"
#include "level/LevelDemo.h"
#include "tests/support/LogLines.h"
#include "world/DemoMachines.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

static_assert(kDemoDoorSaveId == worldfile::kDemoDoorSaveId && kDemoLampSaveId == worldfile::kDemoLampSaveId &&
                  kDemoBuoySaveId == worldfile::kDemoBuoySaveId && kDemoLiftSaveId == worldfile::kDemoLiftSaveId,
              "the game finds the machines by the world file's save ids");

class DemoMachinesTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        StartLevelFiles("DemoMachinesTest");
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes);
        InitCollisionTables();
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
        m_Folder = (std::filesystem::temp_directory_path() / ("vesk_demo_machines_" + std::to_string(::getpid())))
                       .string();
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_Folder);
        TPhysicsManager::m_Sg->ClearConfiguration();
        Shader::ClearAll();
        StopLevelFiles();
    }
    // The line of the log that begins with the text, past it.
    static std::string After(const test::LogLines& log, const std::string& text)
    {
        for (const std::string& line : log.lines)
            if (const size_t at = line.find(text); at != std::string::npos)
                return line.substr(at + text.size());
        return "";
    }
    std::string m_Folder;
};

TEST_F(DemoMachinesTest, TheDoorSwingsTheLampSwaysTheBuoyRidesAndTheLiftIsLockedAndUnlocked)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    EXPECT_TRUE(log.Contains("Demo lift: locked at")) << "the lamp blocks the lift at the top of its way";
    EXPECT_TRUE(log.Contains("Demo lift: unlocked at"));
    EXPECT_TRUE(log.Contains("Demo crates: 4 of 4 at rest")) << "the machines are not crates";

    // A second run on the same world: everything is found and moves again.
    const DemoMachinesResult r = RunDemoMachines(*level.World(), 4.0f);
    EXPECT_TRUE(r.door && r.lamp && r.buoy && r.lift);
    EXPECT_GT(r.doorTurn, 20.0f) << "pushed at its free edge, the door turns on its hinge";
    EXPECT_GT(r.lampSway, 0.05f * kDemoScale);
    EXPECT_GT(r.buoyHigh - r.buoyLow, 0.05f * kDemoScale) << "the waves lift and lower it";
    EXPECT_LT(r.buoyHigh - r.buoyLow, (2.0f * 0.6f + 0.2f) * kDemoScale) << "no more than the swell's height";
    EXPECT_GT(r.locked, 0);
    EXPECT_GT(r.unlocked, 0);
    TWorldModel* door = level.World()->FindBrushBySaveID(kDemoDoorSaveId);
    ASSERT_NE(door, nullptr);
    const Vector3 hinge(worldfile::kDemoDoorHinge[0], worldfile::kDemoDoorHinge[1], worldfile::kDemoDoorHinge[2]);
    EXPECT_NEAR((door->GetWorldPosition() - hinge).GetLength(), worldfile::kDemoDoorHalfWidth,
                0.05f * kDemoScale)
        << "it stays on its hinge";
}

TEST_F(DemoMachinesTest, TheMachinesStateIsSavedAndReadBackIntoAFreshWorld)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    {
        DemoWorldState state(level.World(), m_Folder + "/machines.sav", worldfile::kDemoWorldFilePath, nullptr);
        ASSERT_TRUE(state.SaveAndReadBack());
    }
    const std::string saved = After(log, "Demo machines saved: ");
    const std::string read = After(log, "Demo machines read back: ");
    // Neither world takes the doors' and lifts' parameters, which are a level's, as faults.
    EXPECT_FALSE(log.Contains("Failed to load custom params"));
    ASSERT_NE(saved, "");
    ASSERT_NE(read, "");
    // The lift's script time comes back from its blob; the door's hinge state waits in the rebuilt
    // controller for its joint's next entry into the world.
    const std::string lift = saved.substr(saved.find("lift "));
    EXPECT_NE(read.find(lift), std::string::npos) << saved << "\n" << read;
    EXPECT_NE(read.find("door "), std::string::npos);
    // The blob carries the hinge's whole solver state on both sides; only the read-back waits.
    EXPECT_NE(saved.find("joint 1, 0 spring(s), joint state 108 bytes)"), std::string::npos) << saved;
    EXPECT_NE(read.find("joint 1, 0 spring(s), joint state 108 bytes, waiting)"), std::string::npos) << read;
    EXPECT_NE(read.find("lamp "), std::string::npos);
    EXPECT_NE(read.find("joint -1, 2 spring(s)"), std::string::npos) << read;
}

// Under a loaded level the demo borrows the level's world: the machines, the pane, the walk and
// the exit's read-back act on it, while the level keeps listening to it, runs its passes and
// draws it, and deletes it after the demo has let go.
TEST_F(DemoMachinesTest, OnALevelsWorldTheDemoRunsWithoutTakingItOver)
{
    for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
        Add(f.path, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()));
    // The application's world globals, made before any level.
    ASSERT_NE(g_DefaultWorldCreator, nullptr);
    const bool ownGlobals = !g_TWorldGlobals.Initialized && g_DefaultWorldCreator->InitWorldGlobals();
    test::LogLines log;
    auto level = std::make_unique<Level>();
    level->Initialize();
    ASSERT_TRUE(level->Load(levelwriters::kDemoLevelName, false));
    auto* world = dynamic_cast<TerrainWorld*>(level->GetWorld());
    ASSERT_NE(world, nullptr);
    const int32_t brushes = world->GetNumBrushes();
    {
        DemoTerrainWorld borrowed(kDemoWorldFile, world);
        EXPECT_TRUE(borrowed.Borrowed());
        ASSERT_EQ(borrowed.World(), world) << "the file is not read: the level's world is used";
        EXPECT_TRUE(log.Contains("Demo lift: locked at"));
        EXPECT_TRUE(log.Contains("Demo lift: unlocked at"));
        EXPECT_EQ(world->GetMessageListener(), static_cast<IMessageListener*>(level.get()));
        ASSERT_NE(borrowed.Pane(), nullptr);
        std::unique_ptr<DemoWorldState> state = MakeDemoWorldState(world, m_Folder.c_str());
        const int32_t nodes = world->GetNumNodes();
        // The hall's door stands shut in the doorway the figure walks through: the level opens it
        // (its leaf slides away before the figure gets there).
        BaseDoor* hallDoor = level->FindDoorById(StringToFourCC("DRH1"));
        ASSERT_NE(hallDoor, nullptr);
        ASSERT_TRUE(hallDoor->Open(nullptr));
        DemoStdWalk walk(world, true);
        ASSERT_TRUE(walk.Walking());
        EXPECT_EQ(world->GetNumNodes(), nodes + 1);
        // The level's frames: the walk steers, the level runs the world's passes on its clock.
        const float dt = 1.0f / 16.0f;
        float time = 0.0f;
        for (int32_t i = 0; i < 80; ++i)
        {
            walk.Frame(dt);
            borrowed.Frame(dt);
            time += dt;
            level->Update(time, dt);
        }
        EXPECT_TRUE(borrowed.Pane()->Broken());
        EXPECT_GE(walk.RoomChanges(), 1) << "the figure goes through the door into the store";
        EXPECT_TRUE(walk.OnGround());
        EXPECT_FALSE(log.Contains("Terrain world drawn by the world frame")) << "the level draws its world";
        log.Clear();
        walk.Release();
        EXPECT_EQ(world->GetNumNodes(), nodes) << "the figure leaves the level's world with its walk";
        state.reset(); // the exit's save and read-back into a fresh world of the level's file
        EXPECT_TRUE(log.Contains("World state: saved to"));
        EXPECT_TRUE(log.Contains("Demo machines read back: "));
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.find("Unrecognized vwd chunk"), std::string::npos) << line;
    }
    // The world is still the level's, whole.
    EXPECT_EQ(level->GetWorld(), world);
    EXPECT_EQ(world->GetNumBrushes(), brushes);
    EXPECT_EQ(world->GetMessageListener(), static_cast<IMessageListener*>(level.get()));
    level.reset();
    if (ownGlobals)
        g_DefaultWorldCreator->ReleaseWorldGlobals();
}

// A saved game's load replaces the level: the demo lets go of the first level's world (its scenes
// leave it while its physics runs, the fallen figure included) and its scenes go on on the next
// level's world.
TEST_F(DemoMachinesTest, TheScenesGoOnOnTheWorldOfTheNextLevel)
{
    for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
        Add(f.path, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()));
    ASSERT_NE(g_DefaultWorldCreator, nullptr);
    const bool ownGlobals = !g_TWorldGlobals.Initialized && g_DefaultWorldCreator->InitWorldGlobals();
    auto loadLevel = []
    {
        auto level = std::make_unique<Level>();
        level->Initialize();
        EXPECT_TRUE(level->Load(levelwriters::kDemoLevelName, false));
        return level;
    };
    const float dt = 1.0f / 16.0f;
    float time = 0.0f;
    auto run = [&](Level& level, DemoTerrainWorld& demo, int32_t frames)
    {
        for (int32_t i = 0; i < frames; ++i)
        {
            demo.Frame(dt);
            time += dt;
            level.Update(time, dt);
        }
    };
    test::LogLines log;
    std::unique_ptr<Level> level = loadLevel();
    auto* first = dynamic_cast<TerrainWorld*>(level->GetWorld());
    ASSERT_NE(first, nullptr);
    {
        DemoTerrainWorld borrowed(kDemoWorldFile, first);
        EXPECT_FALSE(borrowed.BorrowNext(first)) << "it holds a world";
        run(*level, borrowed, 20); // the figure falls at 0.3 s
        EXPECT_TRUE(log.Contains("Ragdoll: the figure collapses"));
        borrowed.Release();
        EXPECT_EQ(borrowed.Flag(), nullptr);
        level.reset();

        level = loadLevel();
        auto* next = dynamic_cast<TerrainWorld*>(level->GetWorld());
        ASSERT_NE(next, nullptr);
        ASSERT_TRUE(borrowed.BorrowNext(next));
        EXPECT_FALSE(borrowed.BorrowNext(next)) << "once";
        EXPECT_TRUE(borrowed.Loaded());
        EXPECT_EQ(borrowed.World(), next);
        EXPECT_TRUE(log.Contains("of the next level: the demo's scenes go on on it"));
        ASSERT_NE(borrowed.Pane(), nullptr);
        ASSERT_NE(borrowed.Flag(), nullptr);
        run(*level, borrowed, 20);
        EXPECT_TRUE(borrowed.Pane()->Broken()) << "the walk's time went on past two seconds";
        borrowed.Release();
    }
    level.reset();
    {
        // A world of its own is never swapped.
        DemoTerrainWorld own(kDemoWorldFile);
        EXPECT_FALSE(own.BorrowNext(nullptr));
    }
    if (ownGlobals)
        g_DefaultWorldCreator->ReleaseWorldGlobals();
}

} // namespace
} // namespace Vesk::kavrel
