// The climb playthrough on the built game, headless on the demo data: up the store's ladder onto
// the roof and down again, then up to the ledge of the loading platform, along it and up onto the
// platform, each step as the keys offer it and as the level sees it, then out of the game.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Played on the optimised build's game where the test script names it: the script's walks hold
// for wall-clock time, which the sanitizer build beside other tests does not keep.
TEST(GamePlaythrough, TheClimbScriptClimbsTheLadderAndTheLedge)
{
    const vtest::Played played = vtest::PlayGame("climb", {}, vtest::kPlaythroughLimit, -1,
                                                 {"-playthrough", "Playthrough/climb.txt"},
                                                 vtest::OptimisedGame());
    ASSERT_TRUE(played.exited) << "killed, or past its time\n" << played.Tail();
    std::string missing;
    // The ladder: walked up to along the wall, climbed to the roof, taken down from its top.
    const size_t ladder = vtest::FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\climb.txt>", "Playthrough milestone: the start tip is answered",
         "Level: the player stands inside the store's door", "Level: the player stands in the store's front left corner",
         "Level: the player stands at the ladder's foot", "Player: the action key offers climb the ladder",
         "Level: the player is on the ladder", "Playthrough milestone: on the ladder",
         "Level: the player is up on the store's roof", "Playthrough milestone: up on the store's roof",
         "Player: the action key offers climb the ladder", "Level: the player is on the ladder",
         "Level: the player is off the ladder", "Playthrough milestone: down the ladder"},
        missing);
    ASSERT_NE(ladder, std::string::npos) << "missing, or out of order: " << missing << "\n" << played.Tail();
    // The ledge, after the ladder: offered as he walks up to the platform, hung from, moved along
    // and climbed; then out of the game.
    const std::string after = played.log.substr(ladder);
    EXPECT_NE(vtest::FindInOrder(after,
                                 {"Level: the player stands in front of the ledge",
                                  "Player: the action key offers jump up to the ledge",
                                  "Level: the player hangs from the ledge"},
                                 missing),
              std::string::npos)
        << "missing, or out of order: " << missing;
    EXPECT_NE(vtest::FindInOrder(after,
                                 {"Level: the player stands in front of the ledge",
                                  "Level: the player stands under the ledge", "Level: the player hangs from the ledge",
                                  "Playthrough milestone: hangs from the ledge", "Level: the player moves along the ledge",
                                  "Playthrough milestone: moved along the ledge", "Level: the player climbs up onto the ledge",
                                  "Playthrough milestone: climbed up onto the platform", "Level: loading <gamemenu>",
                                  "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
                                  "Playthrough finished", "Server stoped..."},
                                 missing),
              std::string::npos)
        << "missing, or out of order: " << missing << "\n"
        << played.Tail();
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // The level's watch ran to the end, and no guard caught him at it.
    EXPECT_EQ(played.log.find("ScriptError"), std::string::npos);
    EXPECT_EQ(played.log.find("raises the alarm"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

} // namespace
