// The demo's cover and climbs on the demo level, from the place in the yard where the headless run
// leaves the player: cover at the wall, the vault, the ladder out at its top, the ledge's hang and
// the climb up onto it.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Manager.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Input/InputServer.h"
#include "Script/ScriptManager.h"
#include "game/tests/showcase/DemoCover.h"
#include "game/DemoScale.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(DemoCover, InTheYardThePlayerVaultsClimbsTheLadderOutAtItsTopHangsAndClimbsUp)
{
    test::LogLines log;
    test::DemoApplication app(test::UnderTestName("demo_cover"));
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        hud::s_State = hud::HUD_STATE_IDLE;
        float time = 1.0f;
        for (int32_t frame = 0; frame < 20; ++frame, time += 0.04f)
            level->Update(time, 0.04f);
        // Where the routines before it leave him in the game.
        kavrel::BaseCombatActor* player = level->GetPlayer();
        ASSERT_NE(player, nullptr);
        const float yaw = 0.0f;
        player->SetTransform(Vector3(40.4f, 0.5f, 41.25f) * float(kDemoScale), &yaw);
        for (int32_t frame = 0; frame < 20; ++frame, time += 0.04f)
            level->Update(time, 0.04f);
        ASSERT_NE(g_sgInputServer, nullptr);
        kavrel::ActorControl* control = static_cast<kavrel::ActorControl*>(level->GetActorControl(player));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->m_Config, nullptr);
        const uint16_t forward = control->m_Config->m_KeysConfig.MoveForward;
        kavrel::DemoCover cover(true);
        for (int32_t frame = 0; frame < 4000 && !cover.Done(); ++frame, time += 0.04f)
        {
            cover.Frame(level, true);
            // The tests run no keyboard device: the key the routine holds is set as the device would.
            g_sgInputServer->m_arStatusBuffer[forward] = cover.HoldsForward() ? 1 : 0;
            level->Update(time, 0.04f);
            if (hud::s_DialogMode && g_ScriptMgr != nullptr)
            {
                // The level's start tip, answered as its button would.
                ScriptLock lock;
                g_ScriptMgr->RunString("Level.SetTipMessage(-1)\n", false);
            }
        }
        EXPECT_TRUE(cover.Done());
        EXPECT_TRUE(Has(log, "Cover: the player vaults the box (started)"));
        EXPECT_TRUE(Has(log, "Cover: the vault lands at"));
        EXPECT_TRUE(Has(log, "Cover: the player gets onto the ladder (from its foot)"));
        EXPECT_TRUE(Has(log, "Cover: the player climbs out at the ladder's top"));
        EXPECT_TRUE(Has(log, "Cover: the player hangs from the ledge (hanging)"));
        EXPECT_TRUE(Has(log, "Cover: the player climbs up onto the ledge"));
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.rfind("Cover", 0) == 0 || line.find("ActorControl") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        cover.Release();
        process->Shut();
    }
}
