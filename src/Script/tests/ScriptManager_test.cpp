// The script host: running text and files, registered tables, calls with typed values, argument
// checks, the host's print, error and assert, the lock and the script heap.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Script/ScriptBinding.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();

namespace
{

namespace fs = std::filesystem;
using namespace Vesk;
using Vesk::test::ScriptHostTest;

// --- Running text and files ---------------------------------------------------------------

TEST_F(ScriptHostTest, RunStringReportsErrorsAndKeepsTheStateUsable)
{
    // Compared again after the failures below, so neither a compile error nor a runtime error may
    // leave a message or a chunk on the stack.
    const int top = lua_gettop(L());
    Mgr().RunString("x = = 1", false);
    EXPECT_TRUE(m_Out.Has("ScriptError: ")) << m_Out.All();
    Mgr().RunString("local t = nil; t.field = 1", false);
    EXPECT_TRUE(m_Out.Has("attempt to index")) << m_Out.All();
    EXPECT_EQ(RunAndGet("g = 6 * 7"), "42");
    EXPECT_EQ(lua_gettop(L()), top);
    // only the base, coroutine, string and table libraries
    EXPECT_EQ(RunAndGet("g = type(io) .. type(os) .. type(debug) .. type(string) .. type(coroutine)"),
              "nilnilniltabletable");
}

// Adds files to the script host tests. Each test names what it put into the file system in the
// members below, and TearDown takes exactly that out again.
class ScriptFileTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The file system is shared by the whole process, so it is started only when it is not
        // running, and only the test that started it shuts it down.
        if (!VFS_IsInit())
        {
            ASSERT_EQ(VFS_Init(), 1);
            m_StartedVfs = true;
        }
    }
    void TearDown() override
    {
        // Files and archive are taken out while the file system is still running; the shutdown
        // comes after them and the script manager goes last.
        for (const std::string& name : m_MemoryFiles)
            VFS_RemoveMemoryFile(name.c_str(), 1);
        if (!m_Archive.empty())
            VFS_RemoveResourceFile(m_Archive.c_str());
        if (m_StartedVfs)
            VFS_Shutdown();
        ScriptHostTest::TearDown();
    }
    // On success the block is left to the file system; it is freed here only when the add is
    // refused. A failed ASSERT returns from this helper alone, so the calling test goes on.
    void AddMemoryFile(const std::string& name, const std::string& bytes)
    {
        // The extra byte keeps the request above zero for an empty text. The file's length stays
        // bytes.size().
        void* block = std::malloc(bytes.size() + 1);
        std::memcpy(block, bytes.data(), bytes.size());
        const int added = VFS_AddMemoryFile(name.c_str(), block, int(bytes.size()));
        if (added != 1)
            std::free(block);
        ASSERT_EQ(added, 1);
        // Reached only after a successful add, so TearDown never removes a name that was not
        // added.
        m_MemoryFiles.push_back(name);
    }

    bool m_StartedVfs = false;
    std::vector<std::string> m_MemoryFiles;
    std::string m_Archive;
};

TEST_F(ScriptFileTest, LoadOnceRunsAFileOnceUntilTheListIsCleared)
{
    AddMemoryFile("scripts\\count.vesk", "runs = (runs or 0) + 1");
    Vesk::test::CaptureDevice log;
    OutputDevice* const previousLog = GetLogOutputDevice();
    SetLogOutputDevice(&log);
    // Starts as true so that the false written by the first run can be told from a flag left
    // untouched.
    bool already = true;
    EXPECT_TRUE(Mgr().RunFile("scripts\\count.vesk", true, &already));
    EXPECT_FALSE(already);
    EXPECT_TRUE(Mgr().RunFile("SCRIPTS\\Count.vesk", true, &already)); // same file in other letter case
    EXPECT_TRUE(already);
    // Restored before the first ASSERT: a failing one returns at once and would leave the global
    // log pointing at a local device that is gone.
    SetLogOutputDevice(previousLog);
    // One line for two calls: the second call found the name in the list and returned true without
    // compiling anything.
    ASSERT_EQ(log.m_Texts.size(), 1u) << log.All();
    EXPECT_EQ(log.m_Texts[0], "Compile script <scripts\\count.vesk>...");
    EXPECT_EQ(RunAndGet("g = runs"), "1");
    // without the flag a file always runs
    EXPECT_TRUE(Mgr().RunFile("scripts\\count.vesk", false, &already));
    // The file is in the list at this point, yet without the flag it runs and is not called
    // already loaded.
    EXPECT_FALSE(already);
    EXPECT_EQ(RunAndGet("g = runs"), "2");
    // Clearing forgets the file names but leaves the script state alone, so runs goes on from 2 to
    // 3 and does not start again at 1.
    Mgr().ClearLoadedScripts();
    EXPECT_EQ(Mgr().GetNumLoadedScripts(), 0u);
    EXPECT_TRUE(Mgr().RunFile("scripts\\count.vesk", true, &already));
    EXPECT_FALSE(already);
    EXPECT_EQ(RunAndGet("g = runs"), "3");
}

TEST_F(ScriptFileTest, FailingAndMissingFilesReturnFalse)
{
    // The first file fails while compiling, the second compiles and fails while running. Both must
    // give false and stay out of the loaded list, so that a later call can try them again.
    AddMemoryFile("bad.vesk", "x = = 1");
    AddMemoryFile("throws.vesk", "local t = nil; return t.x");
    EXPECT_FALSE(Mgr().RunFile("bad.vesk", true));
    EXPECT_TRUE(m_Out.Has("ScriptError: ")) << m_Out.All();
    EXPECT_FALSE(Mgr().RunFile("throws.vesk", true));
    EXPECT_EQ(Mgr().GetNumLoadedScripts(), 0u); // failures are not recorded as loaded
    m_Out.m_Texts.clear();
    EXPECT_FALSE(Mgr().RunFile("missing.vesk", true));
    EXPECT_FALSE(Mgr().RunFile("..\\outside.vesk", true));
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All(); // nothing printed for a file not run
}

// lua_dump hands over the chunk in pieces, so each call appends. The size is passed on because the
// bytes are binary and may contain zeros.
int StringWriter(lua_State*, const void* p, size_t size, void* user)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(p), size);
    return 1;
}

TEST_F(ScriptFileTest, PrecompiledChunksRunFromMemoryFiles)
{
    const char* source = "compiled = 'yes'";
    // This only compiles the text. The global is not set until RunFile runs the dumped chunk, so
    // the final "yes" can come from nowhere else.
    ASSERT_EQ(luaL_loadbuffer(L(), source, std::strlen(source), "=compiled"), 0);
    std::string chunk;
    ASSERT_EQ(lua_dump(L(), StringWriter, &chunk), 1);
    // lua_dump reads the function on top of the stack without removing it.
    lua_pop(L(), 1);
    // Precompiled Lua chunks begin with the escape byte; the check makes sure the file really
    // holds binary code and not source text.
    ASSERT_EQ(chunk[0], '\x1b');
    AddMemoryFile("compiled.vesk", chunk);
    EXPECT_TRUE(Mgr().RunFile("compiled.vesk", false));
    EXPECT_EQ(RunAndGet("g = compiled"), "yes");
}

TEST_F(ScriptFileTest, FilesRunFromAnArchive)
{
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "script_host_archive";
    // Removes what an earlier run left behind, so the archive is created from nothing.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Stored in the fixture so that TearDown can take the archive out again, even when a later
    // check ends the test early.
    m_Archive = (dir / "scripts.vfsr").string();
    {
        // The archive is written and closed in its own scope before it is added to the file system
        // for reading.
        IResourceFile archive;
        ASSERT_EQ(archive.CreateResource(m_Archive.c_str()), 1);
        const std::string text = "from_archive = (from_archive or 0) + 10";
        ASSERT_EQ(archive.CreateFileA("scripts\\level.vesk", text.data(), uint32_t(text.size())), 1);
        ASSERT_EQ(archive.CloseResource(), 1);
    }
    ASSERT_EQ(VFS_AddResourceFile(m_Archive.c_str(), 0, 0), 1);
    EXPECT_TRUE(Mgr().RunFile("scripts\\level.vesk", true));
    EXPECT_TRUE(Mgr().RunFile("Scripts\\Level.vesk", true));
    // The script adds 10 each time it runs. The result is 10 and not 20 because the second call,
    // in other letter case, counts as the same loaded file.
    EXPECT_EQ(RunAndGet("g = from_archive"), "10");
}

// --- Registration and variables -----------------------------------------------------------

int g_Owner = 0;

// Native function of the table "Host": echo(integer, float, string, bool, table, userdata)
// returns the values it read, the owner pointer of its upvalue and a vector.
int HostEcho(lua_State* L)
{
    // With false as the last argument the mismatch is reported and the function runs on;
    // BadArgsNative passes true, where the report is fatal.
    if (!ScriptManager::CheckArguments("nfsbtu"))
        ScriptManager::ReportBadArguments("Host.Echo", "nfsbtu", false);
    // The pointer given to RegisterFunction arrives as the first upvalue.
    void* owner = lua_touserdata(L, lua_upvalueindex(1));
    const int32_t i = LuaStack::GetInt(L, 1);
    const float f = LuaStack::GetFloat(L, 2);
    const char* s = lua_tostring(L, 3);
    const bool b = LuaStack::GetBool(L, 4);
    Vector3 v;
    LuaStack::GetVector(v, L, 5);
    void* u = lua_touserdata(L, 6);
    lua_settop(L, 0);
    LuaStack::PushIntRef(L, &i);
    LuaStack::PushFloatRef(L, &f);
    lua_pushstring(L, s);
    LuaStack::PushBoolRef(L, &b);
    LuaStack::PushVector(L, v);
    // The pointers themselves do not go back. The script only learns whether its sixth argument is
    // the registered owner.
    lua_pushboolean(L, u == owner);
    return 6;
}

// Differs from HostSecond only in its result, so a script can tell which of two functions
// registered under one name was kept.
int HostFirst(lua_State* L)
{
    lua_pushinteger(L, 1);
    return 1;
}
int HostSecond(lua_State* L)
{
    lua_pushinteger(L, 2);
    return 1;
}

// The list is passed without a count, so the pair of nulls must stay last. "Twice" appears two
// times on purpose, for the duplicate name check.
const ScriptFunctionList kHostFunctions[] = {
    {"Echo", HostEcho}, {"Twice", HostFirst}, {"Twice", HostSecond}, {nullptr, nullptr}};

class HostRegistrator : public IScriptRegistrator
{
public:
    const char* GetName() override { return "HostTest"; }
    void Register(ScriptManager* manager) override
    {
        manager->SetCurrentTable("Host");
        manager->RegisterFunction(kHostFunctions, &g_Owner);
        manager->SetInteger("MODE_A", 0);
        manager->SetInteger("MODE_B", 2);
        manager->SetCurrentTable(nullptr);
    }
    // Takes out the functions only. The integers stay in the table, as the last check of the
    // registration test shows: Echo is nil and MODE_A is still a number.
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable("Host");
        manager->UnregisterFunctions(kHostFunctions);
        manager->SetCurrentTable(nullptr);
    }
};

TEST_F(ScriptHostTest, RegistratorsFillTablesThatScriptsCall)
{
    HostRegistrator registrator;
    IScriptRegistrator::RegisterAll(&Mgr());
    EXPECT_EQ(Mgr().GetCurrentTable(), nullptr);
    EXPECT_EQ(RunAndGet("g = Host.MODE_B"), "2");
    EXPECT_EQ(RunAndGet("g = Host.Twice()"), "2"); // a name listed twice keeps the later function
    Mgr().SetUserData("owner", &g_Owner);
    // The vector goes out with x = 1 as an integer and comes back as a float, because it passes
    // through Vector3. The missing z reads as 0. type(f) answers "float" because this Lua tells
    // floats from integers, whose type is "number".
    EXPECT_EQ(
        RunAndGet("local i, f, s, b, v, same = Host.Echo(7, 2.5, 'txt', true, {x = 1, y = 2.5}, owner)\n"
                  "g = i .. ' ' .. type(f) .. f .. ' ' .. s .. ' ' .. tostring(b) .. ' ' ..\n"
                  "    type(v.x) .. v.x .. ',' .. v.y .. ',' .. v.z .. ' ' .. tostring(same)"),
        "7 float2.5 txt true float1,2.5,0 true");
    EXPECT_FALSE(m_Out.Has("inproper")) << m_Out.All();
    // a call that the signature rejects is reported with the calling script's source and line
    Mgr().RunString("\n\nHost.Echo(1.5, 2.5, 'txt', true, {}, nil)", false);
    EXPECT_TRUE(
        m_Out.Has("ScriptError: Function <Host.Echo> has inproper arguments, expected <nfsbtu>, source "
                  "<[string \"...\"],3>"))
        << m_Out.All();

    registrator.Unregister(&Mgr());
    EXPECT_EQ(RunAndGet("g = type(Host.Echo) .. type(Host.MODE_A)"), "nilnumber");
}

TEST_F(ScriptHostTest, SettersAndRegistrationIntoAMissingOrBrokenTableAreReportedErrors)
{
    Mgr().RunString("NotATable = 5", false);
    // Held to the end of the test, because releasing the outermost lock also clears the current
    // table, and the checks below work on chosen tables.
    ScriptLock lock;
    Mgr().SetCurrentTable("NotATable");
    Mgr().SetInteger("x", 1);
    EXPECT_TRUE(m_Out.Has("ScriptError: ")) << m_Out.All();
    EXPECT_TRUE(m_Out.Has("NotATable.x")) << m_Out.All();
    m_Out.m_Texts.clear();
    Mgr().SetCurrentTable("Missing");
    Mgr().SetString("name", "text");
    Mgr().ClearVariable("name");
    Mgr().SetUserData("p", &g_Owner);
    // One report for each of the three calls: setting or clearing a variable does not create the
    // missing table.
    EXPECT_EQ(m_Out.m_Texts.size(), 3u) << m_Out.All();
    Mgr().SetCurrentTable("NotATable");
    Mgr().RegisterSingleFunction("F", HostFirst);
    // The fourth report: registration creates a table that is missing, but does not replace a
    // global that holds something else, here the number 5.
    EXPECT_EQ(m_Out.m_Texts.size(), 4u) << m_Out.All();
    // registration creates a missing table
    Mgr().SetCurrentTable("Fresh");
    Mgr().RegisterSingleFunction("F", HostFirst);
    Mgr().SetInteger("N", 3);
    Mgr().SetCurrentTable(nullptr);
    // F answers 1 and N is 3. The integer could be set because the registration before it had
    // already created the table.
    EXPECT_EQ(RunAndGet("g = Fresh.F() + Fresh.N"), "4");
}

TEST_F(ScriptHostTest, CloneTableCopiesShallowlyAndHasFunctionLooksForFunctions)
{
    Mgr().RunString("Base = {shared = {}, n = 1, OnInit = function(self) return self.ObjectName end}", false);
    // Both names are looked up as globals, so this must run with no current table; the end of the
    // test shows the call is fatal otherwise.
    Mgr().CloneTable("Trigger1", "Base");
    {
        ScriptLock lock;
        Mgr().SetCurrentTable("Trigger1");
        Mgr().SetString("ObjectName", "Trigger1");
        EXPECT_TRUE(Mgr().HasFunction("OnInit"));
        EXPECT_FALSE(Mgr().HasFunction("oninit")); // exact name
        EXPECT_FALSE(Mgr().HasFunction("n"));      // not a function
    }
    // The nested table is the same object in both, so the copy is shallow. ObjectName was set on
    // the clone alone: the copied function returns it through self, while Base still has none.
    EXPECT_EQ(
        RunAndGet(
            "g = tostring(Trigger1.shared == Base.shared) .. Trigger1:OnInit() .. tostring(Base.ObjectName)"),
        "trueTrigger1nil");
    EXPECT_TRUE(Mgr().HasFunction("print")); // with no current table: the globals
    // A missing source is no error: the clone is created as an empty table.
    Mgr().CloneTable("Empty", "NoSuchTable");
    EXPECT_EQ(RunAndGet("g = type(Empty) .. tostring(next(Empty))"), "tablenil");
    {
        ScriptLock lock;
        Mgr().SetCurrentTable("NoSuchTable");
        // A current table that does not exist gives a plain false, not a script error.
        EXPECT_FALSE(Mgr().HasFunction("x"));
        EXPECT_FATAL(Mgr().CloneTable("X", "Base"), "0");
    }
}

// --- Calls --------------------------------------------------------------------------------

TEST_F(ScriptHostTest, CallFunctionReadsSeveralResultsByTheirCodes)
{
    Mgr().RunString("function three() return 1, 2.5, 'x' end\n"
                    "function vec() return {x = 1, y = 2, z = 3.5} end\n"
                    "function four() return {x = 1, y = 2, z = 3, w = 4} end\n"
                    "function echo(...) return unpack(arg) end",
                    false);
    ScriptLock lock;
    // The type set in each slot before the call is the kind its result is read as.
    ScriptValue r[3] = {ScriptValue::OfType(SVT_INT), ScriptValue::OfType(SVT_FLOAT),
                        ScriptValue::OfType(SVT_STRING)};
    Mgr().CallFunction("three", nullptr, 0, r, 3);
    EXPECT_EQ(r[0].i, 1);
    EXPECT_EQ(r[1].f, 2.5f);
    EXPECT_STREQ(r[2].s, "x");

    // With Any the slot takes its type from the value that came back, so the integer 1 and the
    // float 2.5 give different types.
    ScriptValue any[3] = {ScriptValue::Any(), ScriptValue::Any(), ScriptValue::Any()};
    Mgr().CallFunction("three", nullptr, 0, any, 3);
    EXPECT_EQ(any[0].type, SVT_INT);
    EXPECT_EQ(any[1].type, SVT_FLOAT);
    EXPECT_EQ(any[2].type, SVT_STRING);

    // a float read as an integer is 0, an integer read as a float converts, numbers read as text
    ScriptValue mixed[3] = {ScriptValue::OfType(SVT_FLOAT), ScriptValue::OfType(SVT_INT),
                            ScriptValue::OfType(SVT_STRING)};
    // echo hands the arguments straight back, so each passes through a slot of another kind: 3
    // becomes 3.0, 1.5 becomes 0 and 12 becomes the text "12".
    const ScriptValue args[3] = {ScriptValue::Int(3), ScriptValue::Float(1.5f), ScriptValue::Int(12)};
    Mgr().CallFunction("echo", args, 3, mixed, 3);
    EXPECT_EQ(mixed[0].f, 3.0f);
    EXPECT_EQ(mixed[1].i, 0);
    EXPECT_STREQ(mixed[2].s, "12");

    ScriptValue v = ScriptValue::Any();
    Mgr().CallFunction("vec", nullptr, 0, &v, 1);
    ASSERT_EQ(v.type, SVT_TABLE);
    EXPECT_EQ(v.ToString(), "{x=1.000000 y=2.000000 z=3.500000 }");
    // Any accepts the table with x, y and z above, but with a fourth field the slot stays SVT_ANY.
    // To read such a table the caller must ask for SVT_TABLE, which gives all four entries.
    ScriptValue w = ScriptValue::Any();
    Mgr().CallFunction("four", nullptr, 0, &w, 1);
    EXPECT_EQ(w.type, SVT_ANY);
    ScriptValue t = ScriptValue::OfType(SVT_TABLE);
    Mgr().CallFunction("four", nullptr, 0, &t, 1);
    ASSERT_EQ(t.type, SVT_TABLE);
    EXPECT_EQ(t.t->GetCount(), 4);
}

TEST_F(ScriptHostTest, CallFunctionPassesEveryArgumentKind)
{
    // arg.n counts the arguments including nil ones, so the loop also reaches the seventh, which
    // is nil. The other results look into the two tables to show that their contents arrived.
    Mgr().RunString("function kinds(...)\n"
                    "  local out = ''\n"
                    "  for i = 1, arg.n do out = out .. type(arg[i]) .. ' ' end\n"
                    "  return out, arg[5].k, arg[6].v, arg[7] == nil\n"
                    "end\n"
                    "Named = {v = 'named'}",
                    false);
    ScriptLock lock;
    // Passed by address, so the table has to live until the call is done.
    LuaTable table;
    table.Set(ScriptValue::String("k"), ScriptValue::Int(9));
    int object = 0;
    const ScriptValue args[8] = {
        ScriptValue::Float(1.5f),       ScriptValue::UserData(&object), ScriptValue::Int(2),
        ScriptValue::String("s"),       ScriptValue::Table(&table),     ScriptValue::TableName("Named"),
        ScriptValue::UserData(nullptr), ScriptValue::Bool(true)};
    ScriptValue r[4] = {ScriptValue::OfType(SVT_STRING), ScriptValue::OfType(SVT_INT),
                        ScriptValue::OfType(SVT_STRING), ScriptValue::OfType(SVT_BOOL)};
    Mgr().CallFunction("kinds", args, 8, r, 4);
    // A null pointer arrives as nil in the seventh place, where a valid one arrives as userdata.
    // CallMethod differs here: its test gets a null userdata back.
    EXPECT_STREQ(r[0].s, "float userdata number string table table nil boolean ");
    EXPECT_EQ(r[1].i, 9);
    EXPECT_STREQ(r[2].s, "named");
    EXPECT_EQ(r[3].b, 1);
}

TEST_F(ScriptHostTest, FailedCallsAreReportedWithTheFunctionName)
{
    const int top = lua_gettop(L());
    Mgr().RunString("Level = {}", false);
    {
        ScriptLock lock;
        Mgr().SetCurrentTable("Level");
        ScriptValue r = ScriptValue::OfType(SVT_INT);
        // A marker no call returns here. Finding it again shows that a failed call does not write
        // to its result slots.
        r.i = 77;
        Mgr().CallFunction("OnInitialize", nullptr, 0, &r, 1);
        EXPECT_EQ(r.i, 77); // left as it was
        EXPECT_TRUE(m_Out.Has("ScriptError: ")) << m_Out.All();
        EXPECT_TRUE(m_Out.Has(". Function: Level.OnInitialize")) << m_Out.All();
        // the current table does not exist: an indexing error, reported the same way
        Mgr().SetCurrentTable("NoLevel");
        Mgr().CallFunction("OnInitialize", nullptr, 0, nullptr, 0);
        EXPECT_TRUE(m_Out.Has(". Function: NoLevel.OnInitialize")) << m_Out.All();
    }
    // The lock is released and the current table with it, so the name is looked up among the
    // globals and reported without a table in front.
    Mgr().CallFunction("nothing", nullptr, 0, nullptr, 0);
    EXPECT_TRUE(m_Out.Has(". Function: nothing")) << m_Out.All();
    EXPECT_EQ(lua_gettop(L()), top);
}

TEST_F(ScriptHostTest, CallMethodPassesTheTableAsSelf)
{
    // The colon form declares a hidden first parameter self. The test passes only n and p, so
    // self.name can be read only if CallMethod puts the table in front of them.
    Mgr().RunString("Obj = {name = 'obj'}\n"
                    "function Obj:Describe(n, p) return self.name .. n, p end",
                    false);
    ScriptLock lock;
    int object = 0;
    const ScriptValue args[2] = {ScriptValue::Int(5), ScriptValue::UserData(nullptr)};
    ScriptValue r[2] = {ScriptValue::OfType(SVT_STRING), ScriptValue::Any()};
    Mgr().CallMethod("Obj", "Describe", args, 2, r, 2);
    EXPECT_STREQ(r[0].s, "obj5");
    EXPECT_EQ(r[1].type, SVT_USERDATA); // a null pointer stays a null light userdata
    EXPECT_EQ(r[1].u, nullptr);
    (void)object;
    // A missing object is an ordinary script error and the host goes on.
    Mgr().CallMethod("NoObj", "Describe", nullptr, 0, nullptr, 0);
    EXPECT_TRUE(m_Out.Has("ScriptError: ")) << m_Out.All();
    // CallMethod finds its table by global name, so calling it while a current table is set is a
    // fatal assertion, as with CloneTable.
    Mgr().SetCurrentTable("Obj");
    EXPECT_FATAL(Mgr().CallMethod("Obj", "Describe", nullptr, 0, nullptr, 0), "Assertion failed! (0)");
}

// --- Argument checks ----------------------------------------------------------------------

const char* g_Signature = "";
// 1 for accepted, 0 for refused and -1 when the native function did not run.
int g_Accepted = -1;

// The signature comes through a global because a native function receives nothing but the state,
// and the script arguments are what is being checked. Answering 0 means no results.
int CheckNative(lua_State* /*L*/)
{
    g_Accepted = ScriptManager::CheckArguments(g_Signature) ? 1 : 0;
    return 0;
}

TEST_F(ScriptHostTest, CheckArgumentsMatchesAlternativesLetterByLetter)
{
    lua_register(L(), "check", CheckNative);
    struct Case
    {
        const char* signature;
        const char* args;
        bool accepted;
    };
    // Bars separate alternatives, and a leading bar adds an empty one: "|n|f|ff" accepts no
    // argument at all, but three arguments fit none of its forms. The letter f takes text even
    // when it spells no number, while n refuses 1.5 and takes '12'. A nil passes as u but not as t
    // or f.
    const Case cases[] = {
        {"|n|f|ff", "", true},
        {"|n|f|ff", "1", true},
        {"|n|f|ff", "1.5", true},
        {"|n|f|ff", "1.5, 2", true},
        {"|n|f|ff", "1, 2, 3", false},
        {"un|us", "nil, 5", true},
        {"un|us", "nil, 1.5", true},
        {"un|us", "nil", false},
        {"n", "1.5", false},
        {"n", "'12'", true},
        {"f", "'2.5'", true},
        {"f", "' 7 '", true},
        {"f", "'abc'", true},
        {"f", "''", true},
        {"f", "true", false},
        {"f", "nil", false},
        {"b", "true", true},
        {"b", "1", true},
        {"b", "'true'", false},
        {"s", "1.5", true},
        {"s", "{}", false},
        {"t", "{}", true},
        {"t", "nil", false},
        {"u", "nil", true},
        {"u", "check", false},
        {"x", "check", true},
        {"nn|ss|t", "{}", true},
        {"", "", true},
    };
    for (const Case& c : cases)
    {
        g_Signature = c.signature;
        // Reset for each case. If a script failed before reaching the native function, -1 would
        // match neither expected value, so the result of the previous case cannot pass for this
        // one.
        g_Accepted = -1;
        Mgr().RunString((std::string("check(") + c.args + ")").c_str(), false);
        EXPECT_EQ(g_Accepted, c.accepted ? 1 : 0) << c.signature << " with (" << c.args << ")";
    }
    // CheckArguments only answers yes or no; the report is a separate call made by the native
    // function.
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All();
}

// A float directive given text formats the number the text spells, or 0.0: the script runs on.
TEST_F(ScriptHostTest, FloatFormattingOfTextIsNoScriptError)
{
    // '2.5' is formatted with two decimals as 2.50, and 'oops' spells no number and becomes 0.0.
    // The empty capture shows that neither raised a report.
    EXPECT_EQ(RunAndGet("g = string.format('%.2f/%.1f', '2.5', 'oops')"), "2.50/0.0");
    EXPECT_TRUE(m_Out.m_Texts.empty()) << m_Out.All();
}

int BadArgsNative(lua_State* L)
{
    // Uses the forms that take the state, where CheckNative and HostEcho use those without it. The
    // true makes the report fatal.
    if (!ScriptManager::CheckArguments(L, "n"))
        ScriptManager::ReportBadArguments(L, "level.FindActor", "n", true);
    return 0;
}

TEST_F(ScriptHostTest, RejectedArgumentsAreAFatalReportWithSourceAndLine)
{
    lua_register(L(), "FindActor", BadArgsNative);
    // The text 'x' does not spell an integer, so the letter n refuses it.
    EXPECT_FATAL(
        Mgr().RunString("local a = 1\nlocal b = 2\nFindActor('x')", false),
        "ScriptError: Function <level.FindActor> has inproper arguments, expected <n>, source <[string");
}

// --- print, error, assert and the panic function ------------------------------------------

TEST_F(ScriptHostTest, PrintWritesEachArgumentSeparately)
{
    Mgr().RunString("print(1, 2.5, true)", false);
    // Three arguments arrive as three separate writes, with no tab between them and no line end
    // added.
    ASSERT_EQ(m_Out.m_Texts.size(), 3u) << m_Out.All();
    EXPECT_EQ(m_Out.m_Texts[0], "1");
    EXPECT_EQ(m_Out.m_Texts[1], "2.5");
    EXPECT_EQ(m_Out.m_Texts[2], "true");
    m_Out.m_Texts.clear();
    // print looks up the global tostring when it is called, so the replacement made just before in
    // the same chunk takes effect. Its table result is refused with a script error.
    Mgr().RunString("tostring = function() return {} end print(1)", false);
    EXPECT_TRUE(m_Out.Has("`tostring' must return a string to `print'")) << m_Out.All();
}

TEST_F(ScriptHostTest, ErrorAndAssertAreFatalReports)
{
    // Without a level the message carries no position, unlike standard Lua, where error adds one
    // by default.
    EXPECT_FATAL(Mgr().RunString("error('x')", false), "ScriptError: x");
}

TEST_F(ScriptHostTest, ErrorWithALevelHasThePositionInFront)
{
    EXPECT_FATAL(Mgr().RunString("\nerror('x', 1)", false), "ScriptError: [string \"...\"]:2: x");
}

TEST_F(ScriptHostTest, FailedAssertHasThePositionAndTheMessage)
{
    EXPECT_FATAL(Mgr().RunString("\n\n\n\n\n\n\n\n\n\n\nassert(false, 'bad')", false),
                 "ScriptError: Assertion failed -> [string \"...\"]:12: bad");
}

TEST_F(ScriptHostTest, TrueAssertReturnsNothing)
{
    // Standard assert passes its arguments on, which would make this "1". The global select does
    // not exist in this state, so the right side is evaluated; if it did exist, the result would
    // be 'x'.
    EXPECT_EQ(RunAndGet("g = select and 'x' or tostring(assert(1, 'm'))"), "nil");
}

TEST_F(ScriptHostTest, AnErrorOutsideAProtectedCallIsAPanic)
{
    // The error value has to be on the stack first, since lua_error takes it from the top. No
    // protected call surrounds this one, so Lua goes to the panic function.
    lua_pushstring(L(), "boom");
    EXPECT_FATAL(lua_error(L()), "Lua panic: boom");
}

// --- The lock -----------------------------------------------------------------------------

TEST_F(ScriptHostTest, TheLockMakesASecondThreadWait)
{
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    // Declared outside the block because it must be joined after the lock is released. A join
    // inside would wait for a thread that is itself waiting for this lock.
    std::thread other;
    {
        ScriptLock lock;
        other = std::thread(
            [&]
            {
                started = true;
                m_Manager->SetInteger("fromThread", 5);
                done = true;
            });
        // Waits until the other thread is really running, so the pause after it gives SetInteger
        // time to finish if the lock did not hold it back.
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load()); // still waiting for the lock
    }
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(RunAndGet("g = fromThread"), "5");
}

int ThrowWhileLocked(lua_State* L)
{
    // Both locks are held when luaL_error leaves the function without returning. The test then
    // requires a use count of 0, so neither may be lost on the way out.
    ScriptLock lock;
    ScriptLock nested;
    return luaL_error(L, "native failure");
}

TEST_F(ScriptHostTest, AScriptErrorInsideANativeCallLeavesNoLockHeld)
{
    lua_register(L(), "fail", ThrowWhileLocked);
    Mgr().RunString("fail()", false);
    EXPECT_TRUE(m_Out.Has("native failure")) << m_Out.All();
    EXPECT_EQ(Mgr().GetUseCount(), 0);
    bool free = false;
    // The lock can be entered again by the thread that holds it, as nested ScriptLocks show, so
    // trying it from the test's own thread would prove nothing. The join comes before the flag is
    // read.
    std::thread probe(
        [&]
        {
            free = Mgr().GetLock().TryEnter();
            if (free)
                Mgr().GetLock().Leave();
        });
    probe.join();
    EXPECT_TRUE(free);
}

TEST_F(ScriptHostTest, TheOutermostLockReleasesTemporaryTablesAndTheCurrentTable)
{
    Mgr().RunString("function t() return {1, {2}} end", false);
    {
        ScriptLock outer;
        Mgr().SetCurrentTable("Anything");
        {
            ScriptLock inner;
            ScriptValue r = ScriptValue::OfType(SVT_TABLE);
            // The function t is a global, so the current table is set aside for the call and put
            // back afterwards.
            Mgr().SetCurrentTable(nullptr);
            Mgr().CallFunction("t", nullptr, 0, &r, 1);
            Mgr().SetCurrentTable("Anything");
            EXPECT_EQ(Mgr().GetNumTempTables(), 2); // the result and its nested table
        }
        // r is gone by now, but its tables belong to the manager until the outermost lock ends. A
        // table result must therefore not be used after that point.
        EXPECT_EQ(Mgr().GetNumTempTables(), 2); // a nested lock's release keeps them
        EXPECT_STREQ(Mgr().GetCurrentTable(), "Anything");
    }
    EXPECT_EQ(Mgr().GetNumTempTables(), 0);
    EXPECT_EQ(Mgr().GetCurrentTable(), nullptr);
}

class CountingSynchro : public IScriptRunSynchro
{
public:
    void Synchronize() override { ++m_Calls; }
    int m_Calls = 0;
};

TEST_F(ScriptHostTest, RunStringWaitsForTheSynchroniserOnlyWhenAsked)
{
    CountingSynchro synchro;
    // Asking for the wait with no synchroniser registered must simply run the script.
    Mgr().RunString("a = 1", true); // none registered
    Mgr().SetRunSynchro(&synchro);
    Mgr().RunString("a = 2", false);
    EXPECT_EQ(synchro.m_Calls, 0);
    Mgr().RunString("a = 3", true);
    EXPECT_EQ(synchro.m_Calls, 1);
    // The synchroniser is a local object and the manager lives on until TearDown, so the pointer
    // is taken back before the object goes.
    Mgr().SetRunSynchro(nullptr);
    EXPECT_EQ(RunAndGet("g = a"), "3");
}

// --- Memory -------------------------------------------------------------------------------

TEST_F(ScriptHostTest, ScriptMemoryComesFromTheLuaHeapAndExhaustionIsAScriptError)
{
    MSpace* heap = ScriptManager::GetHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), "Lua");
    // 2097152 bytes are 2 MiB, a limit the million strings built below cannot fit into.
    EXPECT_EQ(heap->GetCapacity(), 2097152u);
    EXPECT_GT(heap->GetAllocated(), 0u);
    Mgr().RunString("local big = {} for i = 1, 1000000 do big[i] = 'text number ' .. i end", false);
    // Running out is an ordinary script error and not a fatal report, so the test can go on with
    // the same state.
    EXPECT_TRUE(m_Out.Has("ScriptError: not enough memory")) << m_Out.All();
    EXPECT_LE(heap->GetAllocated(), heap->GetCapacity());
    // the garbage of the failed run is collected: the state goes on working
    EXPECT_EQ(RunAndGet("local t = {} for i = 1, 100 do t[i] = i end g = t[100]"), "100");
    ScriptValue r = ScriptValue::OfType(SVT_INT);
    // Only defines the function, so the heap is exhausted during CallFunction and not during
    // RunString. That second path must also recover, and its report adds the function name.
    Mgr().RunString("function fill() local big = {} for i = 1, 1000000 do big[i] = 'x' .. i end end", false);
    m_Out.m_Texts.clear();
    Mgr().CallFunction("fill", nullptr, 0, &r, 1);
    EXPECT_TRUE(m_Out.Has("not enough memory. Function: fill")) << m_Out.All();
    EXPECT_EQ(RunAndGet("g = 'still'"), "still");
}

} // namespace
