// The doors playthrough on the built game, headless on the demo data: the player walks up to the
// hall's side door, looks through its keyhole, picks its lock through the lock picker's keys, opens
// the door and closes it again, each step as the keys offer it and as the level's script hears it,
// then out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks and
// waits hold for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheDoorsScriptLooksThroughTheKeyholePicksTheLockOpensAndClosesTheDoor)
{
    const vtest::Played played = vtest::PlayGame("doors", {}, vtest::kPlaythroughLimit, -1,
                                                 {"-playthrough", "Playthrough/doors.txt"},
                                                 vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    const size_t end = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\doors.txt>", "Playthrough milestone: the start tip is answered",
         "Level: the player stands at the hall's side door", "Player: the use key offers pick the lock",
         // The same scan offers the keyhole in the pickup list, alone: the hall's lever is not
         // within his reach there.
         "Player: the pickup key offers look through the keyhole\n",
         "Playthrough milestone: stands at the hall's side door",
         "Level: the player looks through the keyhole of the hall's side door",
         "Playthrough milestone: looks through the keyhole",
         "Level: the player stops looking through the keyhole of the hall's side door",
         "Playthrough milestone: stopped looking through the keyhole", "Player: sets to a lock of 2 pin(s)",
         "Playthrough milestone: sets to the lock", "Player: the lock picking ends: the lock gives",
         "Level: the lock of the hall's side door is picked", "Playthrough milestone: picked the lock",
         "Player: the action key offers open the door", "Level: the hall's side door opens",
         "Playthrough milestone: opened the door", "Player: the action key offers close the door",
         "Level: the hall's side door closes", "Playthrough milestone: closed the door",
         "Level: loading <gamemenu>", "Playthrough milestone: back at the start menu",
         "Playthrough milestone: leaving the game", "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // The level's watch ran to the end, the lock picker ended once and no guard saw him at it.
    EXPECT_EQ(played.log.find("ScriptError"), std::string::npos);
    const size_t ended = played.log.find("Player: the lock picking ends");
    ASSERT_NE(ended, std::string::npos);
    EXPECT_EQ(played.log.find("Player: the lock picking ends", ended + 1), std::string::npos);
    EXPECT_EQ(played.log.find("raises the alarm"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

} // namespace
