// The demo level's two playable characters: each has an id of his own, by which the level hands
// control over, as the player selection does.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"

#include <filesystem>

using namespace Vesk;
namespace fs = std::filesystem;

TEST(DemoPlayers, TheTwoPlayersHaveTheirOwnIdsAndControlPassesToTheSecondByHis)
{
    test::DemoApplication app("demo_players");
    MainProcess* process = app.Process();
    {
        // The files live in a scope inside the application's, so they go before it does, and the
        // process is shut down while they are still in place.
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        hud::s_State = hud::HUD_STATE_IDLE;
        float time = 1.0f;
        // Ten steps of 0.04 s, with the level's time running from 1.0 to about 1.36, before the
        // players are looked at.
        for (int32_t frame = 0; frame < 10; ++frame, time += 0.04f)
            level->Update(time, 0.04f);
        // Must hold before going on, since control slots 0 and 1 are read next.
        ASSERT_EQ(level->m_NumPlayers, 2);
        kavrel::BaseCombatActor* first = level->m_PlayerControls[0].GetActor();
        kavrel::BaseCombatActor* second = level->m_PlayerControls[1].GetActor();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The ids are four characters packed with the first in the highest byte: 50 4C 59 52 reads
        // P, L, Y, R.
        EXPECT_EQ(first->m_UniqueID, 0x504C5952u);  // 'PLYR'
        EXPECT_EQ(second->m_UniqueID, 0x504C5232u); // 'PLR2'
        EXPECT_EQ(level->m_CurrentControl, 0);
        // The argument is the actor's id, not a slot number; the slot index and GetPlayer must
        // both follow. Handing control back by the first id then shows that the switch works in
        // both directions.
        EXPECT_TRUE(level->SetControlledPlayer(second->m_UniqueID));
        EXPECT_EQ(level->m_CurrentControl, 1);
        EXPECT_EQ(level->GetPlayer(), second);
        EXPECT_TRUE(level->SetControlledPlayer(first->m_UniqueID));
        EXPECT_EQ(level->m_CurrentControl, 0);
        process->Shut();
    }
}
