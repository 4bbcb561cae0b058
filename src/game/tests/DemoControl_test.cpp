// The demo's cameras on the demo level: the target camera on the guard, then the console's
// variables routing the input to the free camera, and to it and the player's control together.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Input/InputServer.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"
#include "game/tests/showcase/DemoControl.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// The number after the text in the first line holding it, or a NaN.
float NumberAfter(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
    {
        const size_t at = line.find(text);
        if (at != std::string::npos)
            return std::strtof(line.c_str() + at + text.size(), nullptr);
    }
    return std::nanf("");
}

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(DemoControl, TheConsoleGivesTheInputToTheFreeCameraThenToItAndThePlayerAndPutsItBack)
{
    test::LogLines log;
    test::DemoApplication app(test::UnderTestName("demo_control"));
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        hud::s_State = hud::HUD_STATE_IDLE;
        ASSERT_NE(g_sgInputServer, nullptr);
        float time = 1.0f;
        // Until the player's control has the view, as when the walk before hands it over.
        kavrel::BaseCombatActor* player = level->GetPlayer();
        ASSERT_NE(player, nullptr);
        kavrel::ActorControl* control = static_cast<kavrel::ActorControl*>(level->GetActorControl(player));
        ASSERT_NE(control, nullptr);
        for (int32_t frame = 0; frame < 200 && (frame < 20 || level->GetActiveCamera() != control);
             ++frame, time += 0.04f)
            level->Update(time, 0.04f);
        ASSERT_EQ(level->GetActiveCamera(), control);
        const ConVar* camPlayer = ConVar::Find("cl_camplayer");
        const ConVar* freeCtrl = ConVar::Find("cl_freectrl");
        ASSERT_NE(camPlayer, nullptr);
        ASSERT_NE(freeCtrl, nullptr);
        kavrel::DemoControl cameras(true);
        bool freeRouted = false, bothRouted = false;
        for (int32_t frame = 0; frame < 400 && !cameras.Done(); ++frame, time += 0.04f)
        {
            cameras.Frame(level, true, 0.04f);
            // The tests run no mouse device: what the routine holds is set as the device would.
            g_sgInputServer->m_arStatusBuffer[257] = cameras.HoldsFlyButton() ? 1 : 0;
            g_sgInputServer->m_MouseX = float(cameras.MouseCounts());
            freeRouted |= !camPlayer->GetBool() && !freeCtrl->GetBool();
            bothRouted |= !camPlayer->GetBool() && freeCtrl->GetBool();
            level->Update(time, 0.04f);
            if (hud::s_DialogMode && g_ScriptMgr != nullptr)
            {
                ScriptLock lock;
                g_ScriptMgr->RunString("Level.SetTipMessage(-1)\n", false);
            }
        }
        g_sgInputServer->m_arStatusBuffer[257] = 0;
        g_sgInputServer->m_MouseX = 0.0f;
        EXPECT_TRUE(cameras.Done());
        EXPECT_TRUE(freeRouted);
        EXPECT_TRUE(bothRouted);
        EXPECT_TRUE(camPlayer->GetBool());
        EXPECT_FALSE(freeCtrl->GetBool());
        EXPECT_TRUE(Has(log, "the view is back with the player's control"));
        // 50 units a second for the button's frames; the mouse turns the free camera a 400th of a
        // radian a count; the player's figure takes no input meanwhile.
        const float frames = float(kavrel::DemoControl::kFlyFrames);
        // (The mouse bends its way a little: the distance flown is a chord of it.)
        EXPECT_NEAR(NumberAfter(log, "the held button flies the free camera "), 50.0f * 0.04f * frames, 0.5f);
        EXPECT_NEAR(NumberAfter(log, " frames ("), 0.04f * frames, 1e-3f);
        EXPECT_NEAR(NumberAfter(log, "the mouse turns its yaw by "),
                    frames * kavrel::DemoControl::kMouseCounts / 400.0f, 1e-3f);
        EXPECT_NEAR(NumberAfter(log, "the player's figure moved "), 0.0f, 0.05f);
        // With both routed, the free camera and the player's camera turn.
        EXPECT_NEAR(NumberAfter(log, "the mouse turns the free camera's yaw by "),
                    frames * kavrel::DemoControl::kMouseCounts / 400.0f, 1e-3f);
        EXPECT_GT(std::fabs(NumberAfter(log, "and the player's camera by ")), 0.01f);
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.rfind("Cameras", 0) == 0)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
}
