/*
 * Runs console lines through ConCommand::Execute and checks the printed lines, the calls that
 * arrive at a fake application and level, and the variables changed. The fixture installs its
 * argument parser and FakeHost for the length of a test and makes a scratch folder current,
 * because the position commands use relative names. Commands reach the level through the host, so
 * a test chooses between "no level" and "level" by setting one pointer. BindTest adds a window and
 * an InputServer fed with scripted keys, and further tests call the same functions from scripts
 * through a ScriptManager.
 */
#include "Client/app/ConsoleCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Client/app/ClientSystem.h"
#include "Client/app/GameConfig.h"
#include "Core/RootServer.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "Platform/window/Window.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "UI/ParseArgs.h"
#include "World/IWorld.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

namespace fs = std::filesystem;
namespace script = input::script;

// The level and the application as the commands reach them.
struct FakeLevel : ICommandLevel
{
    // Always succeeds; the position saved by PL_SavePos is therefore the member view.
    bool GetViewPosition(Vector3& p) override
    {
        p = view;
        return true;
    }
    bool HasPlayer() override { return player; }
    // Moves are recorded and not applied, so a test can tell from the two lists whether the player
    // or the free camera was moved.
    void MovePlayer(const Vector3& p) override { playerAt.push_back(p); }
    void MoveFreeCamera(const Vector3& p) override { cameraAt.push_back(p); }
    bool HasAIManager() override { return ai; }
    uint32_t GetCheatFlags() override { return cheats; }
    void SetCheatFlags(uint32_t flags) override { cheats = flags; }
    // Counts the waits, which lets the script test see whether a line waited for the AI at all.
    void WaitForAIPass() override { ++waits; }

    // Three different values, so swapped axes would show. All are exact as floats, which allows
    // the restored position to be compared with EXPECT_EQ.
    Vector3 view{1.5f, -2.0f, 300.25f};
    bool player = true;
    bool ai = true;
    uint32_t cheats = 0;
    int waits = 0;
    std::vector<Vector3> playerAt, cameraAt;
};

// Records what the commands ask of the application. With the level left null it plays an
// application that has no level running.
struct FakeHost : ICommandHost
{
    ICommandLevel* GetCommandLevel() override { return level; }
    // Never refuses, so a "Failed to save state" line in a test must come from the command's own
    // check of the name.
    bool SaveGame(const char* name) override
    {
        saved.push_back(name);
        return true;
    }
    // Records the name before answering, so a load that fails still counts as one that reached the
    // application.
    bool LoadGameByName(const char* name) override
    {
        loaded.push_back(name);
        return loadResult;
    }
    bool HasGamePad() override { return pad; }
    void SetAIDifficulty(uint32_t d) override { difficulties.push_back(d); }

    ICommandLevel* level = nullptr;
    bool loadResult = true;
    bool pad = false;
    std::vector<std::string> saved, loaded;
    std::vector<uint32_t> difficulties;
};

// Replaces the console's global parser and host by members of the test and restores them
// afterwards.
class CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseClientCommands();
        // Both setters return the pointer they replace, which TearDown needs to restore the
        // earlier state.
        m_PreviousArgs = ConCommand::SetParseArgs(&m_Args);
        m_PreviousHost = SetCommandHost(&m_Host);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "console_commands" / info->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        m_OldCwd = fs::current_path();
        // Position files are written relative to the current folder, so this keeps them in the
        // test's own folder and lets tests name them without a path.
        fs::current_path(m_Dir);
    }
    void TearDown() override
    {
        fs::current_path(m_OldCwd);
        // The host and the parser are members of this object, so the global pointers to them have
        // to go before the object does.
        SetCommandHost(m_PreviousHost);
        ConCommand::SetParseArgs(m_PreviousArgs);
    }
    // Runs a line; what it printed.
    std::vector<std::string> Run(const char* line)
    {
        // Drops the output of the previous line, so the result belongs to this line alone.
        m_Out.Clear();
        ConCommand::Execute(line, &m_Out);
        return m_Out.lines;
    }
    // For commands that should print exactly one line. Any other number gives a text such as "<0
    // lines>", which fails the comparison and shows the count.
    std::string RunOne(const char* line)
    {
        const std::vector<std::string> lines = Run(line);
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    }

    ParseArgs m_Args{ConCommand::kMaxArgs, ConCommand::kLineBufferSize};
    ParseArgs* m_PreviousArgs = nullptr;
    FakeHost m_Host;
    ICommandHost* m_PreviousHost = nullptr;
    FakeLevel m_Level;
    test::LogLines m_Out;
    fs::path m_Dir, m_OldCwd;
};

// Looks up the commands by name and compares their help texts; a command without one must return
// null and not an empty string.
TEST_F(CommandsTest, RegisteredWithTheirHelpTexts)
{
    struct Case
    {
        const char* name;
        const char* help; // null: none
    };
    for (const Case& c : {Case{"PL_SavePos", nullptr}, Case{"PL_RestorePos", nullptr}, Case{"$", "Run script command"},
                          Case{"SaveState", nullptr}, Case{"LoadState", nullptr}, Case{"Cheat", nullptr},
                          Case{"SetDifficultLevel", nullptr}, Case{"exit", nullptr}, Case{"showtex", "Show loaded textures"},
                          Case{"bind", "Bind commands to input"}, Case{"unbind", "Unbind commands from input"},
                          Case{"setv", "Set variable value"}, Case{"getv", "Get variable value"},
                          Case{"listv", "List variables"}, Case{"listc", "List commands"},
                          Case{"dc", "Show command description"}, Case{"parsefile", "Parse script file"},
                          Case{"setdov", "Set debug output value"}, Case{"getdov", "Get debug output value"},
                          Case{"dumpdov", "Get debug output value (sys)"}, Case{"syslistv", "List variables (sys)"},
                          Case{"syssetv", "Set variable value (sys)"}})
    {
        const ConCommand* command = ConCommand::Find(c.name);
        ASSERT_NE(nullptr, command) << c.name;
        if (c.help == nullptr)
            EXPECT_EQ(nullptr, command->GetHelp()) << c.name;
        else
            EXPECT_STREQ(c.help, command->GetHelp()) << c.name;
    }
    EXPECT_EQ("Run script command", RunOne("dc $"));
    // Command names are found in any case, "DC" as well as "pl_savepos", and a null help text is
    // shown as "No description".
    EXPECT_EQ("No description", RunOne("DC pl_savepos"));
    EXPECT_TRUE(Run("dc no_such_command").empty());
    EXPECT_EQ("CmdInfo: Not enought arguments", RunOne("dc"));
    EXPECT_TRUE(Run("showtex").empty()); // no render server: nothing to list
    const std::vector<std::string> names = Run("listc");
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "syssetv"));
}

// The variables made here are found by the console under their names as long as they live. The
// cases run in order on the same four variables.
TEST_F(CommandsTest, VariablesSetAndPrinted)
{
    ConVar flag("cmd_test_flag", true);
    // The cast picks the integer constructor, which makes this variable print as a whole number.
    ConVar number("cmd_test_number", int32_t(3));
    ConVar scale("cmd_test_scale", 1.0f);
    ConVar text("cmd_test_text", "old");
    struct Case
    {
        const char* line;
        const char* shown; // what getv prints afterwards
    };
    // Numbers may be hexadecimal: 0x10 prints as 16. For a boolean "TRUE" and 1 give true while
    // "yes" and 0 give false, and a text must be quoted or it becomes empty.
    for (const Case& c : {Case{"setv cmd_test_scale 1500", "cmd_test_scale = 1500.000000"},
                          Case{"setv cmd_test_number 0x10", "cmd_test_number = 16"},
                          Case{"setv CMD_TEST_NUMBER -7", "cmd_test_number = -7"},
                          Case{"setv cmd_test_flag yes", "cmd_test_flag = false"},
                          Case{"setv cmd_test_flag TRUE", "cmd_test_flag = true"},
                          Case{"setv cmd_test_flag 0", "cmd_test_flag = false"},
                          Case{"syssetv cmd_test_flag 1", "cmd_test_flag = true"},
                          Case{"setv cmd_test_text \"a b\"", "cmd_test_text = \"a b\""},
                          Case{"setv cmd_test_text unquoted", "cmd_test_text = \"\""}})
    {
        EXPECT_TRUE(Run(c.line).empty()) << c.line;
        std::string name = c.line;
        // Cuts the variable's name out of the line: "setv cmd_test_scale 1500" loses its first
        // word, then everything from the next blank on. For CMD_TEST_NUMBER the capitals are kept,
        // and getv still prints the registered name.
        name = name.substr(name.find(' ') + 1);
        name = name.substr(0, name.find(' '));
        EXPECT_EQ(c.shown, RunOne(("getv " + name).c_str())) << c.line;
    }
    EXPECT_EQ("Setv: Not enought arguments", RunOne("setv cmd_test_flag"));
    EXPECT_EQ("Setv: Variable <nothing_here> not found", RunOne("setv nothing_here 1"));
    EXPECT_EQ("Getv: Not enought arguments", RunOne("getv"));
    EXPECT_EQ("Getv: Variable <nothing_here> not found", RunOne("getv nothing_here"));

    const std::vector<std::string> sys = Run("syslistv");
    // At least the two marker lines and the four variables of this test; others in the program may
    // add more.
    ASSERT_GE(sys.size(), 6u);
    EXPECT_EQ("#sys convar_begin", sys.front());
    EXPECT_EQ("#sys convar_end", sys.back());
    // The first number is the type: 0 boolean, 1 integer, 2 float, 3 text. The value follows, here
    // as the last cases above left it; a float has three decimals where getv prints six, and the
    // empty text leaves the blank at the end.
    for (const char* line : {"#sys convar cmd_test_flag 0 1", "#sys convar cmd_test_number 1 -7",
                             "#sys convar cmd_test_scale 2 1500.000", "#sys convar cmd_test_text 3 "})
        EXPECT_NE(sys.end(), std::find(sys.begin(), sys.end(), line)) << line;
    const std::vector<std::string> list = Run("listv");
    EXPECT_NE(list.end(), std::find(list.begin(), list.end(), "cmd_test_number = -7"));
    EXPECT_NE(list.end(), std::find(list.begin(), list.end(), "g_levelsdir = \"Levels\\\""));
}

// Saves a position, restores it to the player or the camera, then tries missing, short and badly
// named files.
TEST_F(CommandsTest, PositionsSavedAndRestored)
{
    // The host still has no level, so nothing is written.
    EXPECT_EQ("No active level found", RunOne("PL_SavePos"));
    m_Host.level = &m_Level;
    EXPECT_EQ("Position <_default.pos> saved...", RunOne("PL_SavePos"));
    ASSERT_TRUE(fs::exists("_default.pos"));
    // Three floats of four bytes and nothing else; the short file below is refused for having
    // less.
    EXPECT_EQ(12u, fs::file_size("_default.pos"));
    EXPECT_EQ("Position <spot.pos> saved...", RunOne("PL_SavePos spot"));
    const fs::path seeds = fs::path(VESK_FUZZ_SEED_DIR) / "position_file";
    fs::create_directories(seeds);
    fs::copy_file("spot.pos", seeds / "spot", fs::copy_options::overwrite_existing);

    EXPECT_TRUE(Run("PL_RestorePos spot").empty());
    ASSERT_EQ(1u, m_Level.playerAt.size());
    EXPECT_EQ(m_Level.view.x, m_Level.playerAt[0].x);
    EXPECT_EQ(m_Level.view.z, m_Level.playerAt[0].z);
    // With cl_camplayer off the position goes to the free camera instead of the player. It is
    // switched on again in the line after next, since the variable is global.
    cl_camplayer.SetBool(false);
    EXPECT_TRUE(Run("PL_RestorePos").empty());
    cl_camplayer.SetBool(true);
    ASSERT_EQ(1u, m_Level.cameraAt.size());
    EXPECT_EQ(m_Level.view.y, m_Level.cameraAt[0].y);
    // There is a level but no player, and cl_camplayer is on, so there is nothing to move.
    m_Level.player = false;
    EXPECT_EQ("No active player found", RunOne("PL_RestorePos"));

    fs::remove("_default.pos");
    EXPECT_EQ("Failed to open position <_default.pos>", RunOne("PL_RestorePos"));
    // Five bytes where twelve are needed: reported like a file that can't be opened.
    std::ofstream("short.pos") << "12345";
    EXPECT_EQ("Failed to open position <short.pos>", RunOne("PL_RestorePos short"));
    // A name of 256 characters is treated as no name at all.
    EXPECT_EQ("Name must be specified", RunOne(("PL_SavePos " + std::string(256, 'n')).c_str()));
    // Names from the console stay in the current folder's tree.
    EXPECT_EQ("Failed to save position <../outside.pos>", RunOne("PL_SavePos ../outside"));
    EXPECT_FALSE(fs::exists(m_Dir.parent_path() / "outside.pos"));
    EXPECT_EQ("Failed to save position </tmp/abs.pos>", RunOne("PL_SavePos /tmp/abs"));
    // Exactly twelve bytes, so the content would do and only the path leading out of the folder
    // can cause the refusal.
    std::ofstream(m_Dir.parent_path() / "up.pos") << "123456789012";
    EXPECT_EQ("Failed to open position <../up.pos>", RunOne("PL_RestorePos ../up"));
}

// Checks which state names reach the application. Names that climb out of the folder or start at
// the root are refused by the command, with either kind of slash.
TEST_F(CommandsTest, StatesByNameStayInTheDataFolders)
{
    EXPECT_TRUE(Run("SaveState quick").empty()); // no level: nothing
    m_Host.level = &m_Level;
    EXPECT_EQ("Name must be specified", RunOne("SaveState"));
    EXPECT_EQ("State <quick> saved...", RunOne("SaveState quick"));
    EXPECT_EQ("Failed to save state <..\\..\\evil>", RunOne("SaveState ..\\..\\evil"));
    EXPECT_EQ("Failed to save state </etc/evil>", RunOne("SaveState /etc/evil"));
    // The two refused names never arrived at the host.
    ASSERT_EQ(1u, m_Host.saved.size());
    EXPECT_EQ("quick", m_Host.saved[0]);

    EXPECT_EQ("Name must be specified", RunOne("LoadState"));
    EXPECT_TRUE(Run("LoadState quick").empty());
    // From here the host itself refuses, which gives the same message as a bad name; the count
    // below tells the two apart.
    m_Host.loadResult = false;
    EXPECT_EQ("Failed to load state <quick>", RunOne("LoadState quick"));
    EXPECT_EQ("Failed to load state <../x>", RunOne("LoadState ../x"));
    // Both loads of "quick", the good and the failed one. "../x" was stopped before the host.
    EXPECT_EQ(2u, m_Host.loaded.size());

    EXPECT_EQ("ParseFile: File not specified", RunOne("parsefile"));
    EXPECT_EQ("ParseFile: File <../cmds.txt> not found", RunOne("parsefile ../cmds.txt"));
}

// Each cheat toggles one bit of the level's flags and logs its new state. An unknown or unquoted
// name changes nothing and logs nothing.
TEST_F(CommandsTest, CheatsToggleTheAIFlags)
{
    test::LogLines log;
    EXPECT_TRUE(Run("Cheat \"invisible\"").empty()); // no level
    EXPECT_EQ(0u, m_Level.cheats);
    m_Host.level = &m_Level;
    struct Case
    {
        const char* line;
        uint32_t flags;
        const char* logged; // null: nothing new
    };
    // The flags add up from row to row. "invisible" is bit 0x1 and is switched off again; then
    // 0x2, 0x4, 0x8, 0x10 and 0x20 are added, ending at 0x3E, which the last two rows must leave
    // alone.
    for (const Case& c : {Case{"Cheat invisible", 0x0, nullptr},
                          Case{"Cheat \"invisible\"", 0x1, "Cheat invisible is turned on"},
                          Case{"Cheat \"Invisible\"", 0x0, "Cheat invisible is turned off"},
                          Case{"Cheat \"camouflage\"", 0x2, "Cheat camouflage is turned on"},
                          Case{"Cheat \"disable ai\"", 0x6, "Cheat disableai is turned on"},
                          Case{"Cheat \"silence\"", 0xE, "Cheat silence is turned on"},
                          Case{"Cheat \"GENERAL\"", 0x1E, "Cheat general is turned on"},
                          Case{"Cheat 'shtirlits'", 0x3E, "Cheat shtirlits is turned on"},
                          Case{"Cheat \"complete\"", 0x3E, nullptr}, Case{"Cheat \"nothing\"", 0x3E, nullptr}})
    {
        // Emptied for each row, so that a row expecting silence is not failed by an earlier
        // message.
        log.Clear();
        Run(c.line);
        EXPECT_EQ(c.flags, m_Level.cheats) << c.line;
        if (c.logged != nullptr)
            EXPECT_TRUE(log.Contains(c.logged)) << c.line;
        else
            EXPECT_TRUE(log.lines.empty()) << c.line;
    }
    // 0x21 is 0x20 and 0x1, so "?" must list shtirlits and invisible. The third line comes from
    // the variable cl_superman, not from the flags.
    m_Level.cheats = 0x21;
    cl_superman.SetBool(true);
    log.Clear();
    Run("Cheat \"?\"");
    cl_superman.SetBool(false);
    EXPECT_EQ((std::vector<std::string>{"cheat invisible", "cheat shtirlits", "cheat superman"}), log.lines);
    // Without an AI manager the toggle is dropped and the flags keep their value.
    m_Level.ai = false;
    Run("Cheat \"invisible\"");
    EXPECT_EQ(0x21u, m_Level.cheats);
}

// The "$" command puts its arguments together to one script text of limited length and runs it,
// waiting for the AI first when there is one.
TEST_F(CommandsTest, ScriptLinesJoinTheirArgumentsAndWaitForTheAI)
{
    ScriptManager manager;
    IScriptRegistrator::RegisterAll(&manager);
    ConVar text("cmd_test_script", "");
    m_Host.level = &m_Level;
    // Arguments are joined with one blank each (a quote opening an argument would make it one).
    EXPECT_TRUE(Run("$ System:SetVar('cmd_test_script','joined') local x = 1").empty());
    EXPECT_STREQ("joined", text.GetString());
    // One script line, one wait.
    EXPECT_EQ(1, m_Level.waits);

    // A line longer than the text takes its arguments up to the first that does not fit.
    std::string line = "$ System:SetVar('cmd_test_script','kept')";
    // Sixty fillers add over 600 characters, far past what the text holds. The first statement
    // must still run, so a long line is shortened and not refused.
    for (int i = 0; i < 60; ++i)
        line += " --xxxxxxxxx";
    line += " System:SetVar('cmd_test_script','cut')";
    Run(line.c_str());
    EXPECT_STREQ("kept", text.GetString());

    // The text holds at most 511 characters: an argument that ends it exactly there still runs.
    for (const size_t total : {size_t(511), size_t(512)})
    {
        const std::string first = "System:SetVar('cmd_test_script','start')";
        const std::string last = "System:SetVar('cmd_test_script','edge')";
        // One filler statement between them, "yyy...=1", so that the three take total characters.
        const size_t filler = total - (first.size() + 1) - (last.size() + 1) - 1;
        const std::string joined = first + " " + std::string(filler - 2, 'y') + "=1 ";
        // Proves the arithmetic before it is relied on; the added 1 is the blank counted for the
        // last argument.
        ASSERT_EQ(total, joined.size() + last.size() + 1);
        Run(("$ " + joined + last).c_str());
        // At 512 the last argument no longer fits and is left out whole, so the first statement's
        // "start" remains.
        EXPECT_STREQ(total == 511 ? "edge" : "start", text.GetString()) << total;
    }

    // Remembered because the number of waits must not rise once the AI manager is gone, though the
    // script still runs.
    const int waits = m_Level.waits;
    m_Level.ai = false; // no AI manager: nothing to wait for
    Run("$ System:SetVar('cmd_test_script','again')");
    EXPECT_STREQ("again", text.GetString());
    EXPECT_EQ(waits, m_Level.waits);
}

TEST_F(CommandsTest, DebugOutputValues)
{
    // Provides a debug output system for this test; the modifiers registered on its device point
    // at the two locals, so setdov writes straight into them.
    ScopedDebugOutputSystem scoped;
    float value = 0.5f;
    bool on = false;
    scoped.Get()->GetDevice().AddFloatModifier("cmd_float", &value, 0.0f, 10.0f);
    scoped.Get()->GetDevice().AddBoolModifier("cmd_bool", &on);
    EXPECT_TRUE(Run("setdov cmd_float 2.5").empty());
    EXPECT_FLOAT_EQ(2.5f, value);
    EXPECT_EQ("cmd_float = 2.500", RunOne("getdov cmd_float"));
    EXPECT_TRUE(Run("setdov cmd_bool true").empty());
    EXPECT_TRUE(on);
    EXPECT_EQ("cmd_bool = true", RunOne("getdov cmd_bool"));
    // The messages of setdov begin with "Getv" just like those of getdov.
    EXPECT_EQ("Getv: Debug output modificator <nothing> not found", RunOne("setdov nothing 1"));
    EXPECT_EQ("Getv: Debug output modificator <nothing> not found", RunOne("getdov nothing"));
    EXPECT_EQ("Getv: Not enought arguments", RunOne("setdov cmd_float"));
    EXPECT_EQ("Getv: Not enought arguments", RunOne("getdov"));
}

// Follows a difficulty from the function and from the console to the host, then checks what a new
// level resets.
TEST_F(CommandsTest, DifficultyAndTheNewLevelsVariables)
{
    SetGameDifficulty(DIFFICULTY_HARD);
    EXPECT_EQ(DIFFICULTY_HARD, GetGameDifficulty());
    ASSERT_EQ(1u, m_Host.difficulties.size());
    // The host receives the level as a number; hard is 2.
    EXPECT_EQ(2u, m_Host.difficulties[0]);
    SetGameDifficulty(DIFFICULTY_NORMAL);

    // The console's difficulty: one quoted name, in any case; the game keeps it and the AI gets it.
    struct Case
    {
        const char* line;
        int32_t difficulty; // -1: the line changes nothing
    };
    // The name must be a single closed quoted text, in either kind of quotes. A bare word, an
    // unknown name, an open quote, two names or none are passed over without a message.
    for (const Case& c : {Case{"SetDifficultLevel \"Hard\"", DIFFICULTY_HARD}, Case{"SetDifficultLevel 'easy'", DIFFICULTY_EASY},
                          Case{"SetDifficultLevel \"EXPERT\"", DIFFICULTY_EXPERT},
                          Case{"SetDifficultLevel \"normal\"", DIFFICULTY_NORMAL}, Case{"SetDifficultLevel hard", -1},
                          Case{"SetDifficultLevel \"medium\"", -1}, Case{"SetDifficultLevel \"hard", -1},
                          Case{"SetDifficultLevel \"hard\" \"easy\"", -1}, Case{"SetDifficultLevel", -1}})
    {
        // Emptied so that a rejected line can be recognised by the list staying empty.
        m_Host.difficulties.clear();
        EXPECT_TRUE(Run(c.line).empty()) << c.line;
        if (c.difficulty < 0)
        {
            EXPECT_TRUE(m_Host.difficulties.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(c.difficulty, GetGameDifficulty()) << c.line;
        EXPECT_EQ(std::vector<uint32_t>{uint32_t(c.difficulty)}, m_Host.difficulties) << c.line;
    }
    // The last accepted line was "normal"; the rejected ones after it did not disturb it.
    EXPECT_EQ(DIFFICULTY_NORMAL, GetGameDifficulty());

    // Counts the calls to InitWorldSettings. No world is needed here, so Create gives null.
    struct Creator : WorldCreator
    {
        IWorld* Create() override { return nullptr; }
        void InitWorldSettings() override { ++inits; }
        int inits = 0;
    } creator;
    WorldCreator* before = g_DefaultWorldCreator;
    g_DefaultWorldCreator = &creator;
    // Values that differ from the ones expected after the reset, such as 9 for a g_maxblood that
    // must return to 4.
    Run("setv r_glow 1");
    Run("setv g_maxblood 9");
    Run("setv cl_viewdist 5");
    Run("setv cl_fogfactor 0.5");
    Run("setv cl_tracecombat 0");
    ResetLevelConVars();
    // The creator is a local object, so the global pointer is restored before the checks.
    g_DefaultWorldCreator = before;
    EXPECT_EQ(1, creator.inits);
    for (const char* shown : {"r_glow = false", "g_maxblood = 4", "cl_viewdist = 1000.000000", "cl_fogfactor = 0.000000",
                              "cl_tracecombat = true"})
    {
        // The expected line also supplies the name to ask for: what stands before its first blank.
        std::string name = shown;
        EXPECT_EQ(shown, RunOne(("getv " + name.substr(0, name.find(' '))).c_str()));
    }
}

// Binds on a real input server: a key bound twice acts twice on one press.
class BindTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        // The base comes first, so the console's parser and host are in place before any bind is
        // made.
        CommandsTest::SetUp();
        script::Reset();
        // A window can be created only from a registered class, so this precedes CreateWindow.
        window::RegisterClassEx("BindTest", window::DefWindowProc);
        m_Window = window::CreateWindow("BindTest", "bind", window::WS_CAPTION, 0, 0, 320, 240);
        ASSERT_NE(nullptr, m_Window);
        m_Input = std::make_unique<InputServer>();
        ASSERT_TRUE(m_Input->Initialize(nullptr, m_Window, false, true));
    }
    void TearDown() override
    {
        // The input server was initialized with the window and is destroyed before it.
        m_Input.reset();
        window::MSG m;
        // Takes the window's remaining messages off the queue so that none is left for a later
        // test.
        while (window::PeekMessageA(&m, m_Window, 0, 0, window::PM_REMOVE))
        {
        }
        window::DestroyWindow(m_Window);
        window::UnregisterClass("BindTest");
        script::Reset();
        CommandsTest::TearDown();
    }
    // A full key stroke in two frames: down, update, end of frame, then up and the same again.
    // Pressing and releasing before a single update would not give the server two states to
    // compare.
    void Press(uint8_t key)
    {
        script::PressKey(key);
        m_Input->Update(0.016f);
        m_Input->EndFrame();
        script::ReleaseKey(key);
        m_Input->Update(0.016f);
        m_Input->EndFrame();
    }

    window::HWND m_Window = nullptr;
    std::unique_ptr<InputServer> m_Input;
};

TEST_F(BindTest, KeyBoundToACommandAndASwitch)
{
    m_Host.level = &m_Level;
    // The key may be named with its device or without: this line and the next bind the same F5, to
    // a command and to a switch.
    EXPECT_TRUE(Run("bind keyboard:F5 command \"SaveState quick\"").empty());
    EXPECT_TRUE(Run("bind F5 switch cl_superman").empty());
    EXPECT_EQ("Bind: Invalid Parameters", RunOne("bind F5 switch"));
    // The message names the key without the device prefix.
    EXPECT_EQ("Bind: Unknown key <F99>", RunOne("bind mouse:F99 command x"));
    // A key name of 127 characters is looked up, a longer one is no word.
    EXPECT_EQ("Bind: Unknown key <" + std::string(127, 'k') + ">",
              RunOne(("bind " + std::string(127, 'k') + " switch cl_superman").c_str()));
    EXPECT_EQ("Bind: Invalid Parameters", RunOne(("bind " + std::string(128, 'k') + " switch cl_superman").c_str()));
    // Both act when the key goes down, and not again when it comes up.
    script::PressKey(uint8_t(DIK_F5));
    m_Input->Update(0.016f);
    m_Input->EndFrame();
    // The switch has flipped once, from off to on. A second flip on release would turn it off
    // again, which the check after ReleaseKey would show.
    EXPECT_TRUE(cl_superman.GetBool());
    EXPECT_EQ((std::vector<std::string>{"quick"}), m_Host.saved);
    script::ReleaseKey(uint8_t(DIK_F5));
    m_Input->Update(0.016f);
    m_Input->EndFrame();
    EXPECT_TRUE(cl_superman.GetBool());
    EXPECT_EQ((std::vector<std::string>{"quick"}), m_Host.saved);
    // One unbind removes both actions of the key, so the press after it changes neither the
    // variable nor the saved names.
    EXPECT_TRUE(Run("unbind keyboard:F5").empty());
    Press(uint8_t(DIK_F5));
    EXPECT_TRUE(cl_superman.GetBool());
    EXPECT_EQ(1u, m_Host.saved.size());
    cl_superman.SetBool(false);
    EXPECT_EQ("Unbind: Unknown key <Nothing>", RunOne("unbind Nothing"));

    // A key bound more often than a fixed list would hold is unbound whole, and nothing ends.
    for (int i = 0; i < 130; ++i)
        Run("bind F6 switch cl_superman");
    // A different key, bound last, to see that unbinding F6 leaves it alone.
    Run("bind F7 switch cl_superman");
    InputControl* control = m_Input->FindCtrl("bind_control");
    ASSERT_NE(nullptr, control);
    // All 130 binds of F6 and the one of F7 are kept; repeated binds are not merged.
    EXPECT_EQ(131, control->m_Controls.Size());
    EXPECT_TRUE(Run("unbind F6").empty());
    ASSERT_EQ(1, control->m_Controls.Size());
    // The survivor is the F7 bind, now at the front of the list.
    EXPECT_EQ(DIK_F7, control->m_Controls[0].k1);
}

TEST_F(BindTest, MouseSensitivityReachesTheInputServerWhenApplied)
{
    Config config;
    const float before = m_Input->m_MouseSensitivity;
    // With false the value is stored in the configuration and the input server is left as it was.
    config.SetMouseSensitivity(2.0f, false);
    EXPECT_EQ(before, m_Input->m_MouseSensitivity);
    EXPECT_FLOAT_EQ(2.0f, config.m_MouseSensitivity);
    config.SetMouseSensitivity(2.0f, true);
    // The server works on another scale: a setting of 2 arrives as 5. It is applied although the
    // configuration already held 2.
    EXPECT_FLOAT_EQ(5.0f, m_Input->m_MouseSensitivity);
}

// The "System" table from scripts run by the script host.
TEST_F(CommandsTest, SystemTableFromScripts)
{
    ScriptManager manager;
    IScriptRegistrator::RegisterAll(&manager);
    // One variable of each type, so that SetVar and GetVar are tried with all four conversions.
    ConVar flag("sys_test_flag", false);
    ConVar number("sys_test_number", int32_t(0));
    ConVar scale("sys_test_scale", 0.0f);
    ConVar text("sys_test_text", "");
    m_Host.pad = true;
    // Only their addresses matter: two different objects whose pointers the script turns into
    // strings.
    int object1 = 0, object2 = 0;
    {
        // Held while the script state is used, and released at the end of the block before the
        // results are checked.
        ScriptLock lock;
        manager.SetCurrentTable(nullptr);
        manager.SetUserData("cmd_object1", &object1);
        manager.SetUserData("cmd_object2", &object2);
        // The script reports through the variables. " ok" is appended only if the unknown variable
        // is nil, the number reads back as 42, and the pointer strings are equal for the same
        // object and different for the two objects. With a pad the number becomes 43.
        manager.RunString("System:SetVar('sys_test_flag', 1)\n"
                          "System:SetVar('SYS_TEST_NUMBER', 42)\n"
                          "System:SetVar('sys_test_scale', 2.5)\n"
                          "System:SetVar('sys_test_text', 'hello')\n"
                          "System:SetVar('no_such_var', 1)\n"
                          "System:ConsoleCommand('exit')\n"
                          "local n = System:GetVar('sys_test_number')\n"
                          "local missing = System:GetVar('no_such_var')\n"
                          "local a = System:PointerToString(cmd_object1)\n"
                          "local b = System:PointerToString(cmd_object2)\n"
                          "local a2 = System:PointerToString(cmd_object1)\n"
                          "if missing == nil and n == 42 and a == a2 and not (a == b) then\n"
                          "  System:SetVar('sys_test_text', System:GetVar('sys_test_text') .. ' ok')\n"
                          "end\n"
                          "if System:HasXboxController() then System:SetVar('sys_test_number', n + 1) end\n"
                          "System:SetVar('sys_test_scale', System:GetVar('sys_test_scale') * 2)\n"
                          "if System:GetLocalString('MBT0') == '' then System:SetVar('sys_test_flag', false) end\n",
                          false);
    }
    EXPECT_FALSE(flag.GetBool()); // set, then cleared: no UI gives no local string
    EXPECT_EQ(43, number.GetInt());
    // 2.5 read back and doubled by the script.
    EXPECT_FLOAT_EQ(5.0f, scale.GetFloat());
    EXPECT_STREQ("hello ok", text.GetString());

    // No pad in use, or no application to ask: no game pad.
    m_Host.pad = false;
    for (const bool withHost : {true, false})
    {
        // The setter returns the fixture's host, which is put back after the script so that the
        // next turn and TearDown find it.
        ICommandHost* host = SetCommandHost(withHost ? &m_Host : nullptr);
        {
            ScriptLock lock;
            manager.RunString("if System:HasXboxController() then System:SetVar('sys_test_number', 0) end\n", false);
        }
        SetCommandHost(host);
        // A script that saw a pad would have set 0; the 43 from above must remain.
        EXPECT_EQ(43, number.GetInt()) << withHost;
    }

    // Bad arguments are reported (to the script output) under the functions' names.
    m_Out.Clear();
    {
        ScriptLock lock;
        // A number where an object is expected and a table where a name is expected. Both calls
        // stand in one text, and both must be reported, so the first does not end the script.
        manager.RunString("System:PointerToString(5)\nSystem:GetLocalString({})\n", false);
    }
    EXPECT_TRUE(m_Out.Contains("System.PointerToString"));
    EXPECT_TRUE(m_Out.Contains("System.GetLocalString"));
}

} // namespace
} // namespace Vesk::kavrel
