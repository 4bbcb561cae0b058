// The demo scenes standing in for a level inside the application's frame: made on the
// application's servers after its start-up, drawn by its frames, given up before its shutdown.
#include <gtest/gtest.h>

#include "Client/MainPC.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "game/GameStandIn.h"
#include "support/LogLines.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

TEST(GameStandIn, DrawsInTheApplicationsFramesOnItsServers)
{
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "game_stand_in";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    kavrel::RegisterGameStandIn();

    test::LogLines log;
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    ASSERT_NE(process->GetRenderer(), nullptr);
    // The game's own parts of the start-up ran after their steps.
    EXPECT_TRUE(log.Contains("Textures of the list loaded"));
    {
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
