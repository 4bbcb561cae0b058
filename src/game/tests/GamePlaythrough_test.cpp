// The built game program headless on the demo data: its playthrough plays the player's part from
// the start menu through the demo level's mission, won, to leaving the game; the second script
// gets the player seen and fails the mission; the third plays the player's routines about the
// hall; a broken or stuck script ends the game with a failure.
#include "game/tests/PlaythroughRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using vtest::FindInOrder;
using vtest::kPlaythroughLimit;
using vtest::Played;
using vtest::PlayGame;

// The demo data with the playthrough replaced.
fs::path DataWithScript(const std::string& name, const std::string& script)
{
    const fs::path data = fs::path(VESK_TEST_TMP_DIR) / "game_playthrough" / (name + "_data");
    fs::remove_all(data);
    fs::create_directories(data.parent_path()); // this test may be the first of its program to run
    // The build's demo data sits beside the tests' folder.
    fs::copy(fs::path(VESK_TEST_TMP_DIR).parent_path() / "data", data, fs::copy_options::recursive);
    std::ofstream(data / "Playthrough" / "demo.txt", std::ios::binary | std::ios::trunc) << script;
    return data;
}

// The demo's playthrough came through: its milestones in order, slot 0 saved with the papers and
// loaded back, the mission won at the gate without an alarm, the score screen left for the start
// menu, the game left with status 0.
void ExpectTheWholeDemo(const Played& played)
{
    ASSERT_TRUE(played.exited) << "killed, or past its time\n"
                               << played.log.substr(played.log.size() > 4000 ? played.log.size() - 4000 : 0);
    std::string missing;
    const size_t end = FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\demo.txt>", "Playthrough milestone: the game has started",
         "Level: loading <level08.zamok>", "Playthrough milestone: the level is loaded",
         "Playthrough milestone: the opening cut-scene is over", "Level: the start tip is shown",
         "HUD: the tip's buttons take their answer", "Playthrough milestone: the start tip is answered",
         "Playthrough: the mouse to map item 1", "Playthrough milestone: the objectives tab is open",
         "Playthrough milestone: the tracked objective is shown", "Level: the player goes into the store",
         "Level: the papers are within reach", "Level: the player has the papers",
         "Playthrough milestone: took the papers in the store", "Level: the player is back in the hall",
         "Playthrough milestone: walked to the papers, took them and backed out", "Save slot 00: ",
         "Playthrough milestone: saved into slot 0", "Load game: ", "Loaded save!",
         "Playthrough milestone: slot 0 loaded back", "Level: the gate is reached; the mission ends",
         "Playthrough milestone: reached the gate with the papers",
         "Playthrough: the mouse to score item 1", "Playthrough milestone: the score screen",
         "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped...", "Destroy global objects..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing;
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // Unseen: the store's guards never had the player at their post, no alarm failed the mission.
    EXPECT_EQ(played.log.find("Level: the player walks into the guards' post"), std::string::npos);
    EXPECT_EQ(played.log.find("raises the alarm"), std::string::npos);
    // The slot it saved and loaded back.
    EXPECT_TRUE(fs::exists(played.user / "My Games" / "Vesk" / "Profiles" / "00.vsv"));
    EXPECT_EQ(played.log.find("WARNING: Failed to load save"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

TEST(GamePlaythrough, PlaysTheDemoFromTheStartMenuToLeavingTheGame)
{
    ExpectTheWholeDemo(PlayGame("demo", fs::path(), kPlaythroughLimit));
}

// The same playthrough on the OpenGL device (Mesa's llvmpipe, headless, on this machine): the level's
// frames are the OpenGL back-end's own draws, none left to the software device.
TEST(GamePlaythrough, PlaysTheDemoOnTheOpenGLDevice)
{
    const Played played = PlayGame("demo_gl", fs::path(), kPlaythroughLimit, -1, {"-device", "gl"});
    ExpectTheWholeDemo(played);
    EXPECT_NE(played.log.find("Device: the OpenGL device draws (the switch -device gl): renderer "), std::string::npos);
    EXPECT_EQ(played.log.find("Device: the software device draws"), std::string::npos);
    const std::string drew = "Device: the OpenGL device drew ";
    const size_t at = played.log.find(drew);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::atoll(played.log.c_str() + at + drew.size()), 10000) << played.log.substr(at, 100);
    EXPECT_NE(played.log.find(" and left 0 to the software device", at), std::string::npos) << played.log.substr(at, 100);
}

// On one processor the game's threads (AI, physics, sound, the log's) take turns with the frame:
// every wait of the script and of the game must hang on the game's state, not on a share of the
// machine. The sanitizer build takes five minutes for it, so only the optimised builds play it.
TEST(GamePlaythrough, PlaysTheDemoHeldToOneProcessor)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an optimised build's test: the sanitizer build plays it in about five minutes";
#else
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int first = 0; // the first processor this process may use: 0 on most machines
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
        ++first;
    ExpectTheWholeDemo(PlayGame("one_cpu", fs::path(), kPlaythroughLimit, first));
#endif
}

// The second script, chosen on the command line: the player walks on past the papers into the
// guards' post, a guard raises the alarm and the mission fails; the in-game menu's restart plays
// the level again, and the game is left from the start menu.
TEST(GamePlaythrough, TheCaughtScriptFailsTheMissionAndRestartsTheLevel)
{
    const Played played =
        PlayGame("caught", fs::path(), kPlaythroughLimit, -1, {"-playthrough", "Playthrough/caught.txt"});
    ASSERT_TRUE(played.exited) << "killed, or past its time\n"
                               << played.log.substr(played.log.size() > 4000 ? played.log.size() - 4000 : 0);
    std::string missing;
    const size_t end = FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\caught.txt>", "Playthrough milestone: the opening cut-scene is over",
         "Playthrough milestone: the start tip is answered", "Level: the player goes into the store",
         "Level: the player walks into the guards' post", "raises the alarm", "; the mission is failed",
         "Playthrough milestone: a guard raised the alarm", "Playthrough: the mouse to menu item 3",
         "Playthrough milestone: the mission is failed", "Level: loading <level08.zamok>",
         "Level: the demo level begins", "Playthrough milestone: the level restarts",
         "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing;
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    EXPECT_EQ(played.log.find("Level: the gate is reached"), std::string::npos);
    EXPECT_EQ(played.code, 0);
}

// The third script: the player's routines about the hall, each seen through by the level's own
// line for it, then back to the start menu and out of the game.
TEST(GamePlaythrough, TheRoutinesScriptPlaysThePlayersRoutinesAboutTheHall)
{
    const Played played =
        PlayGame("routines", fs::path(), kPlaythroughLimit, -1, {"-playthrough", "Playthrough/routines.txt"});
    ASSERT_TRUE(played.exited) << "killed, or past its time\n"
                               << played.log.substr(played.log.size() > 4000 ? played.log.size() - 4000 : 0);
    std::string missing;
    const size_t end = FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\routines.txt>", "Playthrough milestone: the opening cut-scene is over",
         "HUD: the tip's buttons take their answer", "Playthrough milestone: the start tip is answered",
         // The lever is offered once he stands within its reach by the gate.
         "Player: the pickup key offers the level's action <Pull the lever>",
         "Level: the player action LEVR pulls the lever", "Playthrough milestone: pulled the hall's lever",
         "Level: the uniform is within reach", "Level: the player changes his clothes",
         "Playthrough milestone: put on the guard's uniform", "Playthrough: the mouse to map item 1",
         "Playthrough milestone: the map screen is open", "Level: the player takes control of <",
         "Playthrough milestone: switched to the second character", "Level: the player takes control of <",
         "Playthrough milestone: switched back to the first character",
         // The map's last button closed it: Escape opens the in-game menu, which it does from the
         // level's view only.
         "Menu: the in-game menu opens", "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing;
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // The start tip was answered, not passed over by an in-game menu its Escape opened.
    EXPECT_GT(played.log.find("Menu: the in-game menu opens"),
              played.log.find("Playthrough milestone: the map screen is open"));
    EXPECT_EQ(played.code, 0);
}

// A script with bad lines plays nothing: each is named with its line, and the game ends at once
// with the failure's status; so does a wait that runs out.
TEST(GamePlaythrough, ABrokenOrStuckScriptEndsTheGameWithAFailure)
{
    struct Case
    {
        const char* name;
        const char* script;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"broken",
         "wait 1\nkey Escape tap\nmilestone \"never\"\nhold W\n",
         {"WARNING: Playthrough <Playthrough\\demo.txt> line 2: no key is named \"Escape\"",
          "WARNING: Playthrough <Playthrough\\demo.txt> line 4: hold takes a key name and seconds",
          "Playthrough failed: the script <Playthrough\\demo.txt> has 2 bad line(s); nothing is played"}},
        {"stuck",
         "wait log \"Startup: done\"\nmilestone \"started\"\nwait log \"no such line\" 2\nmilestone \"never\"\n",
         {"Playthrough milestone: started", "Playthrough failed: line 3: no log line with \"no such line\" within 2 s",
          "Server stoped..."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Played played = PlayGame(c.name, DataWithScript(c.name, c.script), 300);
        ASSERT_TRUE(played.exited) << "killed, or past its time";
        std::string missing;
        EXPECT_NE(FindInOrder(played.log, c.lines, missing), std::string::npos) << "missing: " << missing;
        EXPECT_EQ(played.log.find("Playthrough milestone: never"), std::string::npos);
        EXPECT_EQ(played.log.find("Playthrough finished"), std::string::npos);
        EXPECT_EQ(played.code, 4);
    }
}

} // namespace
