// The locks playthrough on the built game, headless on the demo data: the player opens the hall's
// yard door and walks out through it into the yard, picks the lock of its pin-locked door and
// opens the safe beside it by ear, then out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks and
// waits hold for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheLocksScriptWalksIntoTheYardPicksItsDoorsLockAndOpensTheSafe)
{
    const vtest::Played played =
        vtest::PlayGame("locks", {}, vtest::kPlaythroughLimit, -1, {"-playthrough", "Playthrough/locks.txt"},
                        vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    const size_t end = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\locks.txt>", "Playthrough milestone: the start tip is answered",
         "Level: the player stands before the hall's yard door",
         // He opens the hall's door out into the yard with the action key and walks out once it
         // stands open.
         "Player: the action key offers open the door", "Level: the hall's yard door opens",
         "Playthrough milestone: opened the hall's yard door",
         // The level names the yard as the yard, not as the store or its guards' post.
         "Level: the player goes out into the yard", "Playthrough milestone: out in the yard",
         "Level: the player stands before the yard's locked door", "Player: the use key offers pick the lock",
         "Player: sets to a lock of 3 pin(s)", "Playthrough milestone: sets to the yard door's lock",
         "Player: the lock picking ends: the lock gives",
         "Level: the lock of the yard's locked door is picked",
         "Playthrough milestone: picked the yard door's lock",
         "Level: the player stands before the yard's safe", "Player: sets to a safe of 3 wheel(s)",
         "Playthrough milestone: sets to the safe", "Player: the safe's wheel 1 of 3 falls into place",
         "Playthrough milestone: the safe's first wheel is set",
         "Player: the safe's wheel 2 of 3 falls into place",
         "Playthrough milestone: the safe's second wheel is set",
         "Player: the safe's wheel 3 of 3 falls into place",
         "Playthrough milestone: the safe's last wheel is set",
         "Player: the lock picking ends: the lock gives", "Level: the yard's safe opens",
         "Playthrough milestone: opened the safe", "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    EXPECT_EQ(played.log.find("ScriptError"), std::string::npos);
    EXPECT_EQ(played.log.find("the guards' post"), std::string::npos);
    EXPECT_EQ(played.log.find("goes into the store"), std::string::npos);
    EXPECT_EQ(played.log.find("raises the alarm"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

} // namespace
