// loadfile, dofile and require read through the engine's file system: from its root paths,
// never from the process's current folder, and without looking at environment variables.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Script/lua/tests/lib_harness.h"
#include "resvault/resvault.h"

namespace
{

namespace fs = std::filesystem;
using Vesk::ScriptTest::RunSnippet;
using Vesk::ScriptTest::ScriptState;

// Parent folders are made first because an ofstream creates the file but no missing folder. The
// temporary stream closes at the end of its statement, so the text is on disk when the next step
// runs.
void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A new fixture object, and with it a new interpreter, is built for each test, so globals such as
// loads, x and _LOADED start fresh. The interpreter opens before SetUp sets LUA_PATH, but the
// snippets call require after that.
class ScriptFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // one folder per test: the tests may run at the same time in separate processes
        m_base =
            fs::path(VESK_TEST_TMP_DIR) /
            (std::string("script_files_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_base);
        m_root = m_base / "root";
        m_cwd = m_base / "cwd";
        // The global loads counts how often the body runs, and the returned table has an identity
        // of its own, so a cached result can be told from a second load.
        WriteFile(m_root / "mod.lua", "loads = (loads or 0) + 1 return {v = 42, name = _REQUIREDNAME}");
        // Returns nothing on purpose: require then has to supply a value of its own, expected to
        // be true.
        WriteFile(m_root / "plain.lua", "plain_ran = true");
        WriteFile(m_root / "script.lua", "x = 5 return 7, 8");
        WriteFile(m_root / "bad.lua", "x = = 1");
        WriteFile(m_root / "sub" / "inner.lua", "return 'inner'");
        WriteFile(m_root / "failing.lua", "error('while loading')");
        // files of the same names in the current folder and on the environment's path: never read
        WriteFile(m_cwd / "script.lua", "return 'from cwd'");
        WriteFile(m_cwd / "only_cwd.lua", "return 'from cwd'");
        WriteFile(m_cwd / "envdir" / "envmod.lua", "return 'from env'");
        // WriteFile reports no failure, so one file is checked here before the tests rely on the
        // tree.
        ASSERT_TRUE(fs::exists(m_root / "mod.lua"));

        // The file system may already be running in this process. m_startedVfs records that this
        // fixture started it, so that TearDown shuts down just what SetUp began.
        if (!VFS_IsInit())
        {
            ASSERT_EQ(VFS_Init(), 1);
            m_startedVfs = true;
        }
        ASSERT_EQ(VFS_AddRootPath(m_root.string().c_str()), 1);
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
        m_oldCwd = buf;
        ASSERT_EQ(chdir(m_cwd.string().c_str()), 0);
        setenv("LUA_PATH", (m_cwd / "envdir" / "?.lua").string().c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("LUA_PATH");
        // TearDown also runs after a failed ASSERT in SetUp. An empty m_oldCwd means the folder
        // was not yet saved, so there is nothing to go back to.
        if (!m_oldCwd.empty())
        {
            EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
        }
        VFS_RemoveRootPath(m_root.string().c_str());
        if (m_startedVfs)
            VFS_Shutdown();
    }

    std::string Run(const char* code) { return RunSnippet(m_state.L(), code); }

    fs::path m_base, m_root, m_cwd;
    std::string m_oldCwd;
    bool m_startedVfs = false;
    ScriptState m_state;
};

TEST_F(ScriptFilesTest, DofileAndLoadfileReadTheFileSystemRoots)
{
    // the root's script.lua wins over the one in the current folder
    EXPECT_EQ(Run("local a, b = dofile('script.lua') return a, b, x"), "7, 8, 5");
    // loadfile compiles without running. Setting x to nil clears the 5 left by the dofile above,
    // so the final 5 proves that calling f ran the file.
    EXPECT_EQ(Run("local f = loadfile('script.lua') x = nil local a, b = f() return type(f), a, b, x"),
              R"~("function", 7, 8, 5)~");
    std::string missing = Run("local f, m = loadfile('missing.lua') return f, m");
    // rfind with position 0 can match at the start alone, which makes it a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(missing.rfind("nil, \"cannot read missing.lua", 0), 0u) << missing;
    // a script cannot make the loaders read the process's standard input
    EXPECT_EQ(Run("return pcall(loadfile)"),
              R"~(false, "bad argument #1 to `loadfile' (string expected, got no value)")~");
    // The Lua function around the call gives the error a source line, hence "case:1:". When pcall
    // calls loadfile directly, the caller is a C function and no position is added.
    EXPECT_EQ(Run("return pcall(function() return dofile() end)"),
              R"~(false, "case:1: bad argument #1 to `dofile' (string expected, got no value)")~");
}

TEST_F(ScriptFilesTest, LoadErrorsNameTheFile)
{
    EXPECT_EQ(Run("return loadfile('bad.lua')"), R"~(nil, "bad.lua:1: unexpected symbol near `='")~");
    std::string r = Run("return pcall(dofile, 'bad.lua')");
    EXPECT_EQ(r, R"~(false, "bad.lua:1: unexpected symbol near `='")~");
    r = Run("return pcall(dofile, 'nothere.lua')");
    EXPECT_EQ(r.rfind("false, \"cannot read nothere.lua", 0), 0u) << r;
}

TEST_F(ScriptFilesTest, RequireUsesTheDefaultPathAndCaches)
{
    // Two requires leave loads at 1. _REQUIREDNAME is "mod" while the file runs and nil again
    // afterwards.
    EXPECT_EQ(Run("local m = require('mod') local again = require('mod') return m.v, m.name, m == again, "
                  "loads, _LOADED.mod == m, _REQUIREDNAME"),
              R"~(42, "mod", true, 1, true, nil)~");
    EXPECT_EQ(Run("return require('plain'), plain_ran"), "true, true");
}

TEST_F(ScriptFilesTest, RequireIgnoresTheEnvironmentButHonoursTheGlobalPath)
{
    EXPECT_EQ(Run("return pcall(require, 'envmod')"),
              R"~(false, "could not load package `envmod' from path `?;?.lua'")~");
    // The name replaces the question mark, so 'inner' becomes sub/inner.lua, which is found under
    // the root.
    EXPECT_EQ(Run("LUA_PATH = 'sub/?.lua' return require('inner')"), R"~("inner")~");
}

TEST_F(ScriptFilesTest, RequireRefusesNamesOutsideTheRoots)
{
    // root and cwd are sibling folders, so with ?.lua this name would lead to a file that really
    // exists.
    std::string r = Run("return pcall(require, '../cwd/only_cwd')");
    EXPECT_EQ(r, R"~(false, "could not load package `../cwd/only_cwd' from path `?;?.lua'")~");
    r = Run(("return pcall(dofile, '" + (m_cwd / "script.lua").string() + "')").c_str());
    EXPECT_EQ(r.rfind("false, \"cannot read", 0), 0u) << r;
}

TEST_F(ScriptFilesTest, RequireReportsErrorsOfThePackage)
{
    EXPECT_EQ(Run("return pcall(require, 'bad')"),
              R"~(false, "error loading package `bad' (bad.lua:1: unexpected symbol near `=')")~");
    EXPECT_EQ(Run("return pcall(require, 'failing')"), R"~(false, "failing.lua:1: while loading")~");
    // Kept last because the overwritten _LOADED stays in this test's interpreter, where a later
    // require would fail too.
    EXPECT_EQ(Run("_LOADED = 1 return pcall(require, 'mod')"), R"~(false, "`_LOADED' is not a table")~");
}

} // namespace
