// Script-task files: the translation of action blocks (golden output), the loader's class tables,
// metatables, state lists and cache, the files it refuses, and "Job".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "AI/logic/AI_RegCash.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Folds the two results of Preprocess, the flag and the text, into one string that EXPECT_EQ can
// compare. A refused source gives "<refused>", which no expected text equals, so a row of the
// golden table cannot pass on leftover output. Pass ok where the refusal itself is what gets
// checked.
std::string Translate(const std::string& source, bool* ok = nullptr)
{
    std::string out;
    const bool done = TaskScriptScript::Preprocess(source.data(), source.size(), &out);
    if (ok != nullptr)
        *ok = done;
    return done ? out : std::string("<refused>");
}

// One block around the lines.
std::string Block(const std::string& lines)
{
    // The closing brace follows the lines directly, so they have to end with their own newline.
    // Without it the brace would become part of the last action line.
    return "__aias__\n{\n" + lines + "}\n";
}

struct TranslationCase
{
    const char* name;
    std::string source;
    std::string expected;
};

TEST(AITaskScriptPreprocess, GoldenLines)
{
    // A translated block starts with this call even if it holds no action at all. The marker and
    // brace lines leave nothing behind in the output.
    const std::string reset = "\tself:ResetActions();\n";
    // The slots of ActCommand are padded with '' to a fixed width: three after the command name
    // for up to three arguments, seven from four on. So ".go" gives 'go', '', '', '' and "a, b, c,
    // d" gives those four and three empty ones. A bare word becomes a quoted string, '#' passes
    // the expression through and '$' wraps it in tostring.
    const TranslationCase cases[] = {
        {"the example block",
         Block("WAIT:\nwalk_to 12\nanimate 'look_around', 3.5\n.say 'hello', #myVar, $count\n"),
         reset + "\tself:ActLabel('WAIT');\n\tself:ActWalkTo(12);\n\tself:ActAnimate('look_around', 3.5);\n"
                 "\tself:ActCommand('say', 'hello', myVar, tostring(count));\n"},
        {"the same with CR LF", "__aias__\r\n{\r\nWAIT:\r\nwalk_to 12\r\n.say 'hello', #myVar, $count\r\n}\r\n",
         reset + "\tself:ActLabel('WAIT');\n\tself:ActWalkTo(12);\n\tself:ActCommand('say', 'hello', myVar, tostring(count));\n"},
        {"a command without arguments", Block(".go\n"), reset + "\tself:ActCommand('go', '', '', '');\n"},
        {"a comment after ';'", Block("wait 2 ; comment\n"), reset + "\tself:ActWait(2);\n"},
        {"blank and comment lines", Block("\n   \n; only a comment\n"), reset},
        {"the sections, any case", Block("EXCEPT:\nfinally:\n"),
         reset + "\tself:ActLabel('EXCEPT');\n\tself:ActLabel('FINALLY');\n"},
        {"'$' and '#' arguments of a method", Block("walk_to $pos\nturn #dir\nwait $#t, 'BODY'\n"),
         reset + "\tself:ActWalkTo(pos);\n\tself:ActTurn(dir);\n\tself:ActWait(t, 'BODY');\n"},
        {"a quoted '$' argument is an expression", Block("anchor '$a.id'\n"), reset + "\tself:ActAnchor(a.id);\n"},
        // A backslash at the end of a quoted argument cannot swallow the closing apostrophe and
        // turn the next argument into code.
        {"a backslash in a method's argument", Block("animate 'a\\'\n"), reset + "\tself:ActAnimate('a\\\\');\n"},
        {"a backslash in a command's argument", Block(".say 'x\\', 'os.exit() --'\n"),
         reset + "\tself:ActCommand('say', 'x\\\\', 'os.exit() --', '');\n"},
        {"an escaped apostrophe stays as written", Block(".say 'it`39`s'\n"), reset + "\tself:ActCommand('say', 'it`39`s', '', '');\n"},
        {"four arguments give the eight-slot form", Block(".cmd a, b, c, d\n"),
         reset + "\tself:ActCommand('cmd', 'a', 'b', 'c', 'd', '', '', '');\n"},
        {"arguments past seven are dropped", Block(".cmd 1, 2, 3, 4, 5, 6, 7, 8\n"),
         reset + "\tself:ActCommand('cmd', '1', '2', '3', '4', '5', '6', '7');\n"},
        {"a block's start in any case; lines outside stay as they are",
         "function f()\r\n  local a = 1 -- walk_to 1 2\n  __AIAS__\n  {\n  .go\n  }\nend\n",
         "function f()\r\n  local a = 1 -- walk_to 1 2\n" + reset + "\tself:ActCommand('go', '', '', '');\nend\n"},
        {"a block open at the end is no error", "__aias__\n{\nwalk_to 1", reset + "\tself:ActWalkTo(1);\n"},
    };
    for (const TranslationCase& c : cases)
        EXPECT_EQ(Translate(c.source), c.expected) << c.name;

    // A long argument is written whole (no literal cut at 128 bytes).
    const std::string text(300, 'x');
    EXPECT_EQ(Translate(Block(".say '" + text + "'\n")), reset + "\tself:ActCommand('say', '" + text + "', '', '');\n");
}

TEST(AITaskScriptPreprocess, SyntaxErrorsInsideABlockRefuseTheFile)
{
    // Two blank-separated arguments, an open quote, an apostrophe inside a quoted argument.
    for (const char* line : {"walk_to 1 2\n", "animate 'open\n", "animate 'it's'\n"})
    {
        // Starts as the opposite of the expected answer, so the check also fails if Translate
        // leaves the flag alone.
        bool ok = true;
        Translate(Block(line), &ok);
        EXPECT_FALSE(ok) << line;
    }
    // The same text outside a block is Lua's business.
    bool ok = false;
    EXPECT_EQ(Translate("walk_to 1 2\n", &ok), "walk_to 1 2\n");
    EXPECT_TRUE(ok);
}

TEST(AITaskScriptPreprocess, CommandArgumentsBecomeLuaExpressions)
{
    // The given flag separates an argument that is absent from one that is present but empty. The
    // absent one becomes the literal '', the empty one becomes no text at all, which leaves a hole
    // in the generated call. In the last row the quote, the backslash and the newline get Lua
    // escapes, and the control byte is written with three digits as \001.
    const struct
    {
        const char* argument;
        bool given;
        const char* expected;
    } cases[] = {
        {nullptr, false, "''"},
        {"", true, ""},
        {"#name", true, "name"},
        {"$n + 1", true, "tostring(n + 1)"},
        {"plain", true, "'plain'"},
        {"a'b\\c\nd\x01", true, "'a\\'b\\\\c\\nd\\001'"},
    };
    for (const auto& c : cases)
    {
        std::string out;
        TaskScriptScript::QuoteCommandArgument(c.argument, c.given, &out);
        EXPECT_EQ(out, c.expected) << (c.argument != nullptr ? c.argument : "(none)");
    }
}

// The loader over a script host of its own and files in a folder of the test's own.
class AITaskScriptLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so tests that write the same file name, such as
        // job.lua, do not touch each other's files.
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "ai-script-loader" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        // Leftovers of an earlier run go first. The error_code overloads do not throw, so a folder
        // that cannot be made shows up later as files that fail to load.
        std::filesystem::remove_all(m_Dir, ec);
        std::filesystem::create_directories(m_Dir, ec);
        m_Server = std::make_unique<RootServer>();
        m_Script = std::make_unique<ScriptManager>();
        // Script errors are lines of the captured log.
        m_Script->SetOutput(&log);
        // Borrowed from Get and never deleted here. Register and Unregister tie it to the script
        // manager of the current test.
        loader = TaskScriptScript::Get();
        ASSERT_NE(loader, nullptr);
        loader->Register(m_Script.get());
    }
    void TearDown() override
    {
        // Has to come while the manager still exists, since it is handed over by raw pointer. It
        // also empties the loader's cache.
        loader->Unregister(m_Script.get());
        // The manager was given the address of log, and log, declared later, would be destroyed
        // before it. Resetting here ends the manager first, and before the server that was created
        // ahead of it.
        m_Script.reset();
        m_Server.reset();
    }

    // Writes the file and gives its path (also as a seed of the file fuzzer).
    std::string File(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = m_Dir / name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. Binary mode keeps line ends as given, and writing a name again
        // replaces the old content.
        std::ofstream(path, std::ios::binary) << text;
        ::Vesk::test::WriteFuzzSeed("ai_script_task_file", name, std::vector<uint8_t>(text.begin(), text.end()));
        return path.string();
    }
    // The value of a Lua expression as text.
    std::string Eval(const std::string& expression)
    {
        // The value travels through the global "evaluated". Pass expressions that cannot raise an
        // error: a failing one never reaches the assignment, and the text of the previous call
        // would be read back.
        m_Script->RunString(("evaluated = tostring(" + expression + ")").c_str(), false);
        // Held for the rest of the function, while the Lua stack is used directly.
        ScriptLock lock;
        lua_State* L = m_Script->GetState();
        lua_pushstring(L, "evaluated");
        lua_gettable(L, LUA_GLOBALSINDEX);
        // Copied before the pop, because Lua guarantees the pointer only while the value is on the
        // stack. A global that was never assigned gives "?".
        const std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return value;
    }

    // Members are destroyed in reverse order of declaration, so the order of these fields matters
    // wherever TearDown has not already reset them.
    std::filesystem::path m_Dir;
    std::unique_ptr<RootServer> m_Server;
    std::unique_ptr<ScriptManager> m_Script;
    TaskScriptScript* loader = nullptr;
    test::LogLines log;
};

// The global "runs" counts how often the text was executed, which lets a test tell a cache hit
// from a second run. The field "kind" shows that the class table keeps what the file put in it.
const char kJob[] = "runs = (runs or 0) + 1\n"
                    "ScriptJob = { kind = 'job' }\n"
                    "function ScriptJob:OnInit()\n"
                    "__aias__\n"
                    "{\n"
                    "  walk_to 1, 2, 3\n"
                    "}\n"
                    "end\n";

TEST_F(AITaskScriptLoader, AFileBecomesAClassTableWithTheMethodsAndItsMetatableOnce)
{
    const std::string path = File("job.lua", kJob);
    const char* name = loader->LoadScript(path.c_str());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "ScriptJob_Table_0");
    // OnInit and kind come from the file, ActWalkTo is added by the loader; all three have to be
    // found in the same table.
    EXPECT_EQ(Eval("type(ScriptJob_Table_0.OnInit) .. type(ScriptJob_Table_0.ActWalkTo) .. ScriptJob_Table_0.kind"),
              "functionfunctionjob");
    EXPECT_EQ(Eval("ScriptJob_Table_0_meta.__index == ScriptJob_Table_0"), "true");
    // The file's own globals are gone; a second load answers from the cache.
    EXPECT_EQ(Eval("type(ScriptJob) .. type(ScriptJob_States)"), "nilnil");
    EXPECT_STREQ(loader->LoadScript(path.c_str()), "ScriptJob_Table_0");
    EXPECT_EQ(Eval("runs"), "1");
    EXPECT_EQ(loader->GetNumCached(), 1u);
    // The methods are the global table "Job" too.
    EXPECT_EQ(Eval("type(Job.ActWalkTo) .. type(Job.LoadLogic)"), "functionfunction");
}

TEST_F(AITaskScriptLoader, NamesDifferingInCaseAndTheSeventeenthFile)
{
    // Sixteen names, joba.lua to jobp.lua, then one that differs from the first only in case. All
    // hold the same text, so the test also works where the disk treats joba.lua and JOBA.lua as
    // one file.
    std::vector<std::string> paths;
    for (int i = 0; i < 16; ++i)
        paths.push_back(File("job" + std::string(1, char('a' + i)) + ".lua", kJob));
    paths.push_back(File("JOBA.lua", kJob));
    for (size_t i = 0; i < paths.size(); ++i)
    {
        const char* name = loader->LoadScript(paths[i].c_str());
        ASSERT_NE(name, nullptr) << paths[i];
        // The number follows the order of loading, not the place in the sorted cache: JOBA.lua
        // sorts before joba.lua but gets 16.
        EXPECT_EQ(std::string(name), "ScriptJob_Table_" + std::to_string(i));
        // Sixteen entries fit without the heap; the seventeenth moves the cache there, and the
        // lookups below then run on the moved entries.
        EXPECT_EQ(loader->IsCacheOnHeap(), i == 16);
    }
    // Every entry is still found under its own name, the cache stays sorted.
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(std::string(loader->LoadScript(paths[i].c_str())), "ScriptJob_Table_" + std::to_string(i));
    // Strictly less, so the loop rules out duplicate names as well as wrong order.
    for (uint32_t i = 1; i < loader->GetNumCached(); ++i)
        EXPECT_LT(std::string(loader->GetCached(i - 1)->ScriptName.Get()), loader->GetCached(i)->ScriptName.Get());
    // One run for each of the seventeen files; the second round of loads added none.
    EXPECT_EQ(Eval("runs"), "17");
}

TEST_F(AITaskScriptLoader, StateLists)
{
    StateRegCache* states = nullptr;
    ASSERT_NE(loader->LoadScript(File("states.lua", std::string(kJob) + "ScriptJob_States = {'STATE_WALK', 'STATE_IDLE'}\n").c_str(),
                                 &states),
              nullptr);
    ASSERT_NE(states, nullptr);
    const RegCache& names = states->GetCache();
    // Two names come from the file; STATE_FAIL and STATE_EXIT are added by the loader. The indices
    // below follow neither the file's order, which has STATE_WALK first, nor the alphabet, which
    // would put STATE_EXIT first.
    ASSERT_EQ(names.Size(), 4u);
    EXPECT_EQ(names.Find("STATE_IDLE"), 0u);
    EXPECT_EQ(names.Find("STATE_FAIL"), 1u);
    EXPECT_EQ(names.Find("STATE_EXIT"), 2u);
    EXPECT_EQ(names.Find("STATE_WALK"), 3u);
    // The cached answer brings the same list.
    StateRegCache* again = nullptr;
    // The file is now empty on disk but its path is the same. Running it again could not produce a
    // list, so an equal pointer proves the answer came from the cache.
    loader->LoadScript(File("states.lua", "").c_str(), &again);
    EXPECT_EQ(again, states);

    for (const char* list : {"", "ScriptJob_States = {}\n"})
    {
        StateRegCache* none = nullptr;
        // The length of the list text goes into the file name, as in none22.lua for the second
        // one. Each case thus has its own path and cannot be answered from the other's cache
        // entry.
        const std::string path = File(std::string("none") + std::to_string(std::strlen(list)) + ".lua", std::string(kJob) + list);
        EXPECT_NE(loader->LoadScript(path.c_str(), &none), nullptr);
        // A missing list and an empty one both give null, not a list holding just the two added
        // states.
        EXPECT_EQ(none, nullptr) << list;
    }
}

TEST_F(AITaskScriptLoader, FilesThatDoNotLoadGiveNothing)
{
    EXPECT_EQ(loader->LoadScript((m_Dir / "missing.lua").string().c_str()), nullptr);
    EXPECT_EQ(loader->LoadScript(File("syntax.lua", Block("walk_to 1 2\n")).c_str()), nullptr);
    // Files that are missing or refused by the translation fail without this warning. The check
    // has to stand before the next loads, because the log keeps gathering lines and those loads do
    // write it.
    EXPECT_FALSE(log.Contains("WARNING: Failed to load script task file"));
    // Translated text that does not compile (an empty argument) or fails when run.
    const std::string empty = File("empty.lua", "ScriptJob = {}\nfunction ScriptJob:OnInit()\n" + Block(".cmd a, '', b\n") + "end\n");
    EXPECT_EQ(loader->LoadScript(empty.c_str()), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to load script task file <" + empty + ">"));
    EXPECT_EQ(loader->LoadScript(File("error.lua", "local t = nil\nt.x = 1\n").c_str()), nullptr);
    EXPECT_TRUE(log.Contains("ScriptError: "));
    // Failed loads leave no entry, so a later call for the same path tries the file again.
    EXPECT_EQ(loader->GetNumCached(), 0u);
    // Nothing was written beside the program or anywhere else.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / ".lua_precomp.temp"));
}

// At namespace scope so that the callback, a lambda without captures, can count in it.
int g_FatalReports = 0;

TEST_F(AITaskScriptLoader, AFileThatGivesUpWhileLoadingIsRefusedAndTheGameGoesOn)
{
    // The host's "error" and "assert" report fatal errors (which end the game); a file that calls
    // them while it loads stops there instead and is refused.
    g_FatalReports = 0;
    const ErrorCallback count = [] { ++g_FatalReports; };
    AddErrorCallback(count);
    // Keeps the host's functions under other names before any file is loaded. After each load they
    // are compared with the globals, to show that the originals are back in place, even after
    // replaced.lua has overwritten "error" itself.
    m_Script->RunString("hostError, hostAssert = error, assert", false);
    const struct
    {
        const char* name;
        const char* text;
        const char* report;
    } cases[] = {
        {"error.lua", "ScriptJob = {}\nerror('no guards here')\nloaded = true\n",
         "ScriptError: no guards here"},
        {"level.lua", "ScriptJob = {}\nerror('where', 1)\nloaded = true\n", ":2: where"},
        {"assert.lua", "ScriptJob = {}\nassert(nil, 'broken')\nloaded = true\n",
         "ScriptError: Assertion failed -> "},
        {"replaced.lua", "error = function() end\nassert(false)\nloaded = true\n",
         "ScriptError: Assertion failed -> "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name, c.text);
        EXPECT_EQ(loader->LoadScript(path.c_str()), nullptr);
        EXPECT_TRUE(log.Contains(c.report));
        // The log is not cleared between cases; the path in this line ties the warning to the
        // current file.
        EXPECT_TRUE(log.Contains("WARNING: Failed to load script task file <" + path + ">"));
        // Each file sets "loaded" in its last line, so it would be true if error or assert had
        // simply returned.
        EXPECT_EQ(Eval("loaded"), "nil") << "the file stopped where it gave up";
        EXPECT_EQ(Eval("error == hostError and assert == hostAssert"), "true");
    }
    EXPECT_EQ(g_FatalReports, 0);
    EXPECT_EQ(loader->GetNumCached(), 0u);
    // An assertion that holds lets the file load.
    EXPECT_NE(loader->LoadScript(File("holds.lua", "assert(1 == 1)\n" + std::string(kJob)).c_str()), nullptr);
    // Callbacks are added through free functions and not through the fixture, so the test has to
    // take back its own.
    RemoveErrorCallback(count);
}

TEST_F(AITaskScriptLoader, FilesComeThroughTheFileSystemLibrary)
{
    // A file that exists only inside the file system library (no disk file to open).
    const std::string text = kJob;
    // The block is exactly as long as the text, with no room for a terminating zero. It has to be
    // filled before the load reads it.
    void* block = VFS_AddMemoryFile("memory_job.lua", uint32_t(text.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, text.data(), text.size());
    EXPECT_STREQ(loader->LoadScript("memory_job.lua"), "ScriptJob_Table_0");
    VFS_RemoveMemoryFile("memory_job.lua", 1);
}

TEST_F(AITaskScriptLoader, UnregisteringEmptiesTheCacheWithTheClassTables)
{
    const std::string path = File("job.lua", kJob);
    ASSERT_NE(loader->LoadScript(path.c_str()), nullptr);
    // The manager itself stays alive, so its Lua state can still be asked what is left in it.
    loader->Unregister(m_Script.get());
    EXPECT_EQ(loader->GetNumCached(), 0u);
    EXPECT_EQ(Eval("type(ScriptJob_Table_0) .. type(ScriptJob_Table_0_meta) .. type(Job.ActWalkTo)"), "nilnilnil");
    // A later load makes the table again.
    loader->Register(m_Script.get());
    // The number is 0 again because the cache was emptied.
    EXPECT_STREQ(loader->LoadScript(path.c_str()), "ScriptJob_Table_0");
    // "runs" survived in the same Lua state and is now 2, so the file was executed again and not
    // answered from the cache.
    EXPECT_EQ(Eval("runs .. type(ScriptJob_Table_0.OnInit)"), "2function");
}

TEST_F(AITaskScriptLoader, ACacheOfAnotherScriptStateIsForgotten)
{
    const std::string path = File("job.lua", kJob);
    ASSERT_NE(loader->LoadScript(path.c_str()), nullptr);
    // Destroyed without Unregister, so the loader still holds an entry whose class table went away
    // with the old Lua state. The explicit reset also ends the old manager before the new one is
    // constructed.
    m_Script.reset();
    m_Script = std::make_unique<ScriptManager>();
    m_Script->SetOutput(&log);
    // This call has to drop the old entries. Otherwise the load below would return a cached name
    // for which the new state has no table.
    loader->Register(m_Script.get());
    EXPECT_STREQ(loader->LoadScript(path.c_str()), "ScriptJob_Table_0");
    EXPECT_EQ(Eval("type(ScriptJob_Table_0.OnInit)"), "function");
}

} // namespace
} // namespace Vesk::kavrel::ai
