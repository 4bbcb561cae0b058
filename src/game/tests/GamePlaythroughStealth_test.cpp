// The stealth playthrough on the built game, headless on the demo data: the knife taken from the
// hall's table through the pickup list and thrown at a guard, each step told by the level's script
// (the weapons the player takes and loses reach its handler), then the alarm the body raises, the
// failed mission's menu back to the start menu and out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks and
// waits hold for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheStealthScriptTakesTheKnifeAndThrowsIt)
{
    const vtest::Played played = vtest::PlayGame("stealth", {}, vtest::kPlaythroughLimit, -1,
                                                 {"-playthrough", "Playthrough/stealth.txt"},
                                                 vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    const size_t end = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\stealth.txt>", "Playthrough milestone: the start tip is answered",
         "Level: the knife is within reach", "Level: the player takes the knife",
         "Playthrough milestone: took the knife from the hall's table", "Level: the player no longer carries the knife",
         "Playthrough milestone: threw the knife", "raises the alarm", "; the mission is failed",
         "Playthrough milestone: the mission is failed", "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // The hall's lever is not within his reach at the table: the knife is his pickup list's one
    // entry, and the lever is neither offered nor pulled.
    EXPECT_NE(played.log.find("Player: the pickup key offers pick up <Knife>\n"), std::string::npos);
    EXPECT_EQ(played.log.find("<Pull the lever>"), std::string::npos);
    EXPECT_EQ(played.log.find("pulls the lever"), std::string::npos);
    // Nobody was alarmed before the knife flew.
    EXPECT_GT(played.log.find("raises the alarm"), played.log.find("Level: the player no longer carries the knife"));
    EXPECT_EQ(played.code, 0);
}

} // namespace
