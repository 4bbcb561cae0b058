// The fights playthrough on the built game, headless on the demo data: the player's pistol drawn,
// fired and reloaded (a guard who sees the gun fails the mission), the level restarted from the
// failure's menu, the fibre wire and the chloroform drawn and put away with their keys, punches
// thrown with empty hands until one lands (the mission fails again); the level restarted once
// more, the corner guard taken down from behind with the fibre wire where the fire key offers it,
// unseen; then back to the start menu and out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks and
// waits hold for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheFightsScriptFiresReloadsDrawsTheGadgetsPunchesAndTakesAGuardDownWithTheWire)
{
    const vtest::Played played = vtest::PlayGame("fights", {}, vtest::kPlaythroughLimit, -1,
                                                 {"-playthrough", "Playthrough/fights.txt"},
                                                 vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    const size_t end = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\fights.txt>", "Playthrough milestone: the start tip is answered",
         "Level: the player holds the pistol", "Playthrough milestone: drew the pistol",
         // One shot leaves seven of the clip's eight; the reload fills it from a spare magazine.
         "Player: the Pistol fires, 7 rounds in the clip", "Playthrough milestone: fired the pistol",
         "Player: the Pistol reloads to 8 rounds, 15 in reserve",
         "Playthrough milestone: reloaded the pistol", "Playthrough milestone: the mission is failed",
         "Level: loading <level08.zamok>", "Level: the demo level begins",
         "Playthrough milestone: the level restarts", "Level: the player holds the fibre wire",
         "Playthrough milestone: drew the fibre wire", "Level: the player's hands are empty",
         "Level: the player holds the chloroform", "Playthrough milestone: drew the chloroform",
         "Level: the player's hands are empty", "Playthrough milestone: put the gadgets away",
         // His walk stops a step before guard05, where the level tells he stands.
         "Level: the player stands before guard05", "Player: punch ", "strikes <",
         "Playthrough milestone: a punch landed",
         "Playthrough milestone: the mission is failed again", "Level: loading <level08.zamok>",
         "Level: the demo level begins", "Playthrough milestone: the level restarts",
         "Level: the player is at the corner guard's back", "Level: the player holds the fibre wire",
         "Player: the fire key offers take down <guard14>",
         // The wire's takedown from behind kills him.
         "Player: the takedown <Wire_Back> leaves <guard14> dead (health 0)",
         "Playthrough milestone: took the corner guard down with the fibre wire",
         "Level: the player's hands are empty", "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // He came with his gadgets and his pistol: none was refused him.
    EXPECT_EQ(played.log.find("WARNING: The player gets no"), std::string::npos);
    // Each failure was an alarm: the one the gun raised before the restart, the fight's after it.
    const size_t restart = played.log.find("Playthrough milestone: the level restarts");
    ASSERT_NE(restart, std::string::npos);
    EXPECT_LT(played.log.find("raises the alarm"), restart);
    EXPECT_NE(played.log.find("raises the alarm", restart), std::string::npos);
    // The blow raised the second alarm: he was seen at nothing else first (the guards' post behind
    // the guard he punches).
    EXPECT_LT(played.log.find("strikes <", restart), played.log.find("raises the alarm", restart));
    // In the corner's shadow nobody saw the wire's takedown.
    const size_t again = played.log.find("Playthrough milestone: the level restarts", restart + 1);
    ASSERT_NE(again, std::string::npos);
    EXPECT_EQ(played.log.find("raises the alarm", again), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

} // namespace
