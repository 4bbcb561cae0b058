// The demo level's data for the HUD's mini-games: the locked door of three pins, the safe of a
// fixed setting, and the electric panel whose trigger's script starts the circuit game.
#include <memory>
#include <string>
#include <vector>

#include "Client/BaseDoor.h"
#include "Client/BaseTrigger.h"
#include "Client/Level.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "Script/ScriptManager.h"
#include "Script/tests/ScriptHostFixture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "level/LevelDemo.h"
#include "level/LevelDemoWorldObjects.h"
#include "mesh/MeshDemo.h"
#include "world/DemoMiniGameDoors.h"
#include "world/WorldDemo.h"
#include "support/GameChunkWriter.h"
#include "support/LogLines.h"
#include "World/INode.h"
#include "Client/tests/LevelTestSupport.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

// Brings up what loading a whole level needs: a render server, the terrain world creator with its
// globals, and the load buffer. A fatal failure in SetUp skips the test's body, but TearDown still
// runs.
class LevelDemoMiniGames : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        InstallTerrainWorldCreator();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        // The load buffer is shared by the whole program: it is made once and TearDown leaves it
        // in place for later tests.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
    }
    void TearDown() override
    {
        // The world's globals are released while the render server is still up.
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        ServerTest::TearDown();
    }
};

TEST_F(LevelDemoMiniGames, TheDoorsLocksTheSafesSettingAndThePanelComeFromTheData)
{
    // The root server, the files and the script manager are declared outside the inner block, so
    // they outlive the level that uses them.
    RootServer root;
    std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
    const auto add = [&files](const std::string& path, const std::vector<uint8_t>& bytes)
    {
        // The first file added under a path wins and later ones are dropped, so the level's own
        // files, added first, take precedence over the model and world files.
        for (const auto& f : files)
            if (std::string(f->Name()) == path)
                return;
        files.push_back(std::make_unique<test::MemoryWorldFile>(
            path.c_str(), gamechunks::Bytes(bytes.begin(), bytes.end()), false));
    };
    for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
        add(f.path, f.bytes);
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        add(f.path, f.data);
    // Takes only names ending in ".vmf" with something before the ending: "a.vmf" has five
    // characters and passes, ".vmf" alone does not.
    for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".vmf") == 0)
            add(f.path, f.bytes);
    test::CaptureDevice out;
    ScriptManager scripts;
    scripts.SetOutput(&out);
    test::LogLines log;
    {
        Level level;
        level.Initialize();
        level.RegisterScriptLibrary();
        ASSERT_TRUE(level.Load(levelwriters::kDemoLevelName, true));
        // The expected lock of each door: the pin lock has no setting, so 0 is expected there,
        // while the safe must carry its fixed one.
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
        // The loop compares with the constant, so it would still pass if constant and data changed
        // together. This line holds the number of pins itself at three.
        EXPECT_EQ(level.FindDoorById(0x44525031u)->m_LockPickLevel, 3);

        BaseTrigger* panel = nullptr;
        for (int32_t i = 0; i < level.m_NumTriggers; ++i)
            if (std::string(level.m_Triggers[i]->m_Name) == levelwriters::kDemoPanelTriggerName)
                panel = level.m_Triggers[i];
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->Contains(Vector3(levelwriters::kDemoPanelX, 0.5f, levelwriters::kDemoPanelZ)));
        // Entering the panel asks for the circuit game; without a player the level refuses it.
        INode someone;
        // The script's line is looked for only after ExecuteTriggerCommands, which carries out
        // what entering the trigger asked for.
        panel->OnEnter(&someone);
        level.ExecuteTriggerCommands();
        EXPECT_TRUE(out.Has("Trigger: the panel starts the circuit: false")) << out.All();
        level.m_UpdateEntitys.Resize(0);
        // Undoes RegisterScriptLibrary while the script manager still exists.
        Level::UnregisterScriptLibrary();
    }
}

} // namespace
} // namespace Vesk::kavrel
