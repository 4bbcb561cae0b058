// The game's console: placed over the top of the screen, opened and closed by the console key
// through the input server (the game's controls of group 0 off meanwhile), its frame, and the
// log's device given back when it goes.
#include "game/tests/showcase/DemoConsole.h"

#include "Core/RootServer.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "UI/UIList.h"
#include "UI/UIServer.h"
#include "Visibility/Camera.h"
#include "game/tests/showcase/RenderDemo.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

TEST(DemoConsole, TheConsoleKeyOpensAndClosesTheConsoleOverTheTopOfTheScreen)
{
    input::script::Reset();
    window::RegisterClassEx("DemoConsoleTest", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("DemoConsoleTest", "console", window::WS_CAPTION, 0, 0, 320, 240);
    ASSERT_NE(hwnd, nullptr);
    RootServer* root = g_opServerSingleton == nullptr ? new RootServer() : nullptr;
    RenderServer* server = StartRenderServer(hwnd, 320, 240, nullptr);
    ASSERT_NE(server, nullptr);
    {
        ScopedDebugOutputSystem debug;
        InputServer input;
        ASSERT_TRUE(input.Initialize(nullptr, hwnd, false, true));
        InputControl* game = input.NewCtrl("game", 0);
        ui::Server uiServer; // its size is the renderer's; nothing here draws
        uiServer.m_Renderer = server;
        OutputDevice* before = GetLogOutputDevice();
        Camera camera;
        OutputDevice* consoleDevice = nullptr;
        {
            DemoConsole console(false, &camera);
            ASSERT_TRUE(console.Ready());
            consoleDevice = console.Console()->GetOutputDevice();
            EXPECT_EQ(GetLogOutputDevice(), consoleDevice);
            EXPECT_EQ(console.Console()->GetTextColor(), 0xFFFFFFFFu);
            const ui::ListCtrl* list = console.Console()->GetList();
            EXPECT_EQ(list->m_Pos.x, 20);
            EXPECT_EQ(list->m_Pos.y, 20);
            EXPECT_EQ(list->m_Size.cx, 320 - 40);
            EXPECT_EQ(list->m_Size.cy, 240 * 40 / 100 - 30);
            EXPECT_FALSE(console.Console()->IsShown());
            for (bool shown : {true, false, true, false})
            {
                input::script::PressKey(uint8_t(DIK_GRAVE));
                input.Update(0.016f);
                input::script::ReleaseKey(uint8_t(DIK_GRAVE));
                input.Update(0.016f);
                EXPECT_EQ(console.Console()->IsShown(), shown);
                EXPECT_EQ(game->m_bEnabled, shown ? 0 : 1);
            }
            server->BeginFrame();
            console.Frame(0.016f); // closed, and no debug output registered: nothing to show
            server->EndFrame();
        }
        EXPECT_NE(GetLogOutputDevice(), consoleDevice);
        SetLogOutputDevice(before);
        EXPECT_EQ(input.FindCtrl("console"), nullptr);
        EXPECT_EQ(game->m_bEnabled, 1);
    }
    StopRenderServer(server);
    delete root;
    window::DestroyWindow(hwnd);
    window::UnregisterClass("DemoConsoleTest");
    input::script::Reset();
}

} // namespace
} // namespace Vesk::kavrel
