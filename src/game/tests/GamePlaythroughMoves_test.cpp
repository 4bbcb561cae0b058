// The moves playthrough on the built game, headless on the demo data: cover at the hall's back
// wall and the vault over the hall's box, each step as the keys offer it and as the level's script
// sees it, then out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks and
// waits hold for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheMovesScriptTakesCoverAndVaultsOverTheBox)
{
    const vtest::Played played = vtest::PlayGame("moves", {}, vtest::kPlaythroughLimit, -1,
                                                 {"-playthrough", "Playthrough/moves.txt"},
                                                 vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    const size_t end = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\moves.txt>", "Playthrough milestone: the start tip is answered",
         "Player: the action key offers take cover", "Player: the action key offers leave cover",
         "Level: the player stands with his back to the hall's back wall",
         "Playthrough milestone: took cover at the hall's back wall", "Level: the player leaves the hall's back wall",
         "Playthrough milestone: left cover", "Player: the action key offers vault",
         "Level: the player is over the hall's box", "Playthrough milestone: vaulted over the hall's box",
         "Level: loading <gamemenu>", "Playthrough milestone: back at the start menu",
         "Playthrough milestone: leaving the game", "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // The level's watch ran to the end, and no guard caught him at it.
    EXPECT_EQ(played.log.find("ScriptError"), std::string::npos);
    EXPECT_EQ(played.log.find("raises the alarm"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

} // namespace
