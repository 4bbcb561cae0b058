// The knockout playthrough on the built game, headless on the demo data: into the store, up behind
// the corner guard, crouched with the instinct on; the use list's takedown knocks him out, the
// pickup list lifts his body and puts it in the crate beside the loading platform, each step told
// by the level's script, and no guard raises the alarm; then out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks and
// waits hold for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheKnockoutScriptTakesTheCornerGuardDownCarriesAndHidesHim)
{
    const vtest::Played played = vtest::PlayGame("knockout", {}, vtest::kPlaythroughLimit, -1,
                                                 {"-playthrough", "Playthrough/knockout.txt"},
                                                 vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    const size_t end = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\knockout.txt>", "Playthrough milestone: the start tip is answered",
         "Level: the player goes into the store", "Level: the player is at the corner guard's back",
         "Playthrough milestone: walks up behind the corner guard", "Player: the use key offers take down",
         // The bare hands' takedown from behind leaves him alive, knocked out.
         "Player: the takedown <Box_Takedown> leaves <guard14> knocked out",
         "Level: the corner guard is knocked out", "Playthrough milestone: took the corner guard down",
         "Player: the pickup key offers carry the body", "Level: the player carries the corner guard",
         "Playthrough milestone: carries the corner guard", "Player: the pickup key offers hide the body",
         "Level: the player no longer carries the corner guard", "Level: the corner guard is hidden in the crate",
         "Playthrough milestone: hid the corner guard in the crate", "Level: loading <gamemenu>", "Playthrough milestone: back at the start menu",
         "Playthrough milestone: leaving the game", "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    EXPECT_EQ(played.log.find("ScriptError"), std::string::npos);
    // In the corner's shadow nobody saw the takedown or the body.
    EXPECT_EQ(played.log.find("raises the alarm"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

} // namespace
