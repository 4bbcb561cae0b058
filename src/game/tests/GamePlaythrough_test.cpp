// The built game program headless on the demo data: its playthrough plays the player's part from
// the start menu to leaving the game, and a broken or stuck script ends the game with a failure.
#include "game/tests/GameRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Played
{
    bool exited = false; // ended by itself (not killed, not past its time)
    int code = -1;
    std::string log;
    fs::path user;
};

// Runs the game headless with a fresh user folder (and the data folder, when one is given).
Played PlayGame(const std::string& name, const fs::path& data, int timeoutSeconds)
{
    std::vector<std::string> args;
    if (!data.empty())
        args = {"-data", data.string()};
    vtest::GameRun run("game_playthrough", name, {args, {}, false, {}});
    Played played;
    played.exited = run.WaitForEnd(std::chrono::seconds(timeoutSeconds)) && run.Exited();
    played.code = run.Code();
    played.log = run.Log();
    played.user = run.UserDir();
    return played;
}

// Where each text is found in the log, in order; npos for the first that is missing.
size_t FindInOrder(const std::string& log, const std::vector<std::string>& texts, std::string& missing)
{
    size_t at = 0;
    for (const std::string& text : texts)
    {
        const size_t found = log.find(text, at);
        if (found == std::string::npos)
        {
            missing = text;
            return std::string::npos;
        }
        at = found + text.size();
    }
    return at;
}

// The demo data with the playthrough replaced.
fs::path DataWithScript(const std::string& name, const std::string& script)
{
    const fs::path data = fs::path(VESK_TEST_TMP_DIR) / "game_playthrough" / (name + "_data");
    fs::remove_all(data);
    // The build's demo data sits beside the tests' folder.
    fs::copy(fs::path(VESK_TEST_TMP_DIR).parent_path() / "data", data, fs::copy_options::recursive);
    std::ofstream(data / "Playthrough" / "demo.txt", std::ios::binary | std::ios::trunc) << script;
    return data;
}

// The whole run takes a few minutes in the sanitizer build.
constexpr int kPlaythroughLimit = 900;

TEST(GamePlaythrough, PlaysTheDemoFromTheStartMenuToLeavingTheGame)
{
    const Played played = PlayGame("demo", fs::path(), kPlaythroughLimit);
    ASSERT_TRUE(played.exited) << "killed, or past its time\n"
                               << played.log.substr(played.log.size() > 4000 ? played.log.size() - 4000 : 0);
    std::string missing;
    const size_t end = FindInOrder(
        played.log,
        {"Playthrough: <Playthrough\\demo.txt>", "Playthrough milestone: the game has started",
         "Level: loading <level08.zamok>", "Playthrough milestone: the level is loaded",
         "Playthrough milestone: the opening cut-scene is over",
         "Playthrough milestone: walked, turned, ran and crouched", "Save slot 00: ",
         "Playthrough milestone: saved into slot 0", "Load game: ", "Loaded save!",
         "Playthrough milestone: slot 0 loaded back", "Level: loading <gamemenu>",
         "Playthrough milestone: back at the start menu", "Playthrough milestone: leaving the game",
         "Playthrough finished", "Server stoped...", "Destroy global objects..."},
        missing);
    EXPECT_NE(end, std::string::npos) << "missing, or out of order: " << missing;
    EXPECT_EQ(played.log.find("Playthrough failed"), std::string::npos);
    // The slot it saved and loaded back.
    EXPECT_TRUE(fs::exists(played.user / "My Games" / "Vesk" / "Profiles" / "00.vsv"));
    EXPECT_EQ(played.log.find("WARNING: Failed to load save"), std::string::npos);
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
