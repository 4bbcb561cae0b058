// The demo scenes standing in for a level inside the application's frame: made on the
// application's servers after its start-up, drawn by its frames, given up before its shutdown.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "game/tests/showcase/GameStandIn.h"
#include "level/LevelDemo.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"
#include "world/WorldDemo.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// The application started as the game starts it, with the game's stand-in registered and its user
// folder in a test folder of the name.
MainProcess* StartApplication(const char* folder)
{
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / folder;
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    kavrel::RegisterGameStandIn();
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    return process;
}

} // namespace

TEST(GameStandIn, DrawsInTheApplicationsFramesOnItsServers)
{
    test::LogLines log;
    MainProcess* process = StartApplication("game_stand_in");
    ASSERT_NE(process->GetRenderer(), nullptr);
    // The game's own parts of the start-up ran after their steps.
    EXPECT_TRUE(log.Contains("Textures of the list loaded"));
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process)); // the start menu's level has none of the demo
        std::unique_ptr<IFrameStandIn> standIn = kavrel::MakeGameStandIn(*process);
        ASSERT_NE(standIn, nullptr);
        process->SetStandIn(standIn.get());
        process->SetFrameLimit(4); // headless, the stand-in would ask for 120
        process->Run();
        process->SetStandIn(nullptr);
        EXPECT_EQ(process->GetFrameCount(), 4u);
    }
    EXPECT_TRUE(log.Contains("Frames drawn: 4"));
    // The demo's input runs on the application's input server.
    EXPECT_NE(g_sgInputServer, nullptr);
    process->Shut();
    delete process;
    EXPECT_EQ(g_sgProcess, nullptr);
    EXPECT_EQ(g_pRenderSg, nullptr);
    ::unsetenv("VESK_USER_DIR");
}

// With a level loaded the demo's pieces act on the level's world, which the level keeps; a level
// switch makes them let go before the old level is deleted, and the frames go on.
TEST(GameStandIn, UnderALevelTheDemoRunsOnItsWorldAndLetsGoAtASwitch)
{
    test::LogLines log;
    MainProcess* process = StartApplication("game_stand_in_level");
    ASSERT_NE(process->GetRenderer(), nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        IWorld* world = process->GetActiveLevel()->GetWorld();
        ASSERT_NE(world, nullptr);
        std::unique_ptr<IFrameStandIn> standIn = kavrel::MakeGameStandIn(*process);
        ASSERT_NE(standIn, nullptr);
        process->SetStandIn(standIn.get());
        process->SetFrameLimit(4);
        process->Run();
        // The demo's pieces are made in the first frame the demo level runs (the menus come first).
        EXPECT_TRUE(log.Contains("of the level: ")) << "the level's world is borrowed, no second one made";
        EXPECT_TRUE(log.Contains("Demo lift: locked at"));
        EXPECT_TRUE(log.Contains("Walk: the figure starts in room 0"));
        EXPECT_EQ(world->GetMessageListener(), static_cast<IMessageListener*>(process->GetActiveLevel()));
        EXPECT_FALSE(log.Contains("Terrain world drawn by the world frame")) << "drawn once, by the level";
        // The switch: the walk, the state's save and read-back end while the old world lives.
        log.Clear();
        ASSERT_TRUE(process->LoadLevel(levelwriters::kMenuLevelName, 0));
        for (const std::string& line : log.Lines()) // its jobs, zones and loading frames are there
            EXPECT_FALSE(line.find("WARNING: Can't") == 0 && line.find("gamemenu") != std::string::npos) << line;
        EXPECT_TRUE(log.Contains("room change(s), the door swung"));
        EXPECT_TRUE(log.Contains("Demo machines read back: "));
        process->SetFrameLimit(6);
        process->Run();
        EXPECT_EQ(process->GetFrameCount(), 6u);
        process->SetStandIn(nullptr);
        standIn.reset();
        process->Shut();
    }
    delete process;
    ::unsetenv("VESK_USER_DIR");
}
