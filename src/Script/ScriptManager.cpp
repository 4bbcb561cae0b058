// The script host.
#include "Script/ScriptManager.h"

#include <cstdarg>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/DynamicArray.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/OutputDevice.h"
#include "Script/ScriptBinding.h"
#include "Script/lua/lualib.h"
#include "resvault/resvault.h"

namespace Vesk
{

// Set by the constructor before the state is opened and cleared when opening fails or the host
// goes; the locks and the installed functions find the host through it.
ScriptManager* g_ScriptMgr = nullptr;

namespace
{

// The heap of all script memory. It never grows past its buffer: a request it cannot place
// fails, and the interpreter raises its memory error inside the running protected call.
class LuaHeap : public MSpace
{
public:
    LuaHeap(uint32_t size, const char* name) : MSpace(size, name)
    {
        mspace_set_footprint_limit(GetSpace(), 0);
    }
};

GlobalObjectWrapper<LuaHeap, 3> g_LuaPool(GlobalObjectCategory{"Lua:Pool"},
                                          uint32_t(ScriptManager::kHeapSize), "Lua");

using TempTablePool = DynamicArray<LuaTable, 16>;
// Owns the storage of the temporary tables; the host's m_TempTables merely lists which of them are
// in use.
GlobalObjectWrapper<TempTablePool, 4> g_LuaTempTables(GlobalObjectCategory{"Lua:TempTables"});

// One hook serves allocation, resizing and release: size 0 frees the block and gives null, while
// null for any other size tells the interpreter that memory ran out.
void* LuaRealloc(void* block, size_t size)
{
    MSpace* heap = g_LuaPool.Get();
    if (heap == nullptr)
        return nullptr;
    if (size == 0)
    {
        if (block != nullptr)
            heap->Free(block);
        return nullptr;
    }
    // The heap takes 32-bit sizes and adds its own header. Without this test a size of 0x100000001
    // would be cut to 1 by the cast below and the block would be far too small.
    if (size > 0xFFFFFFFFu - MSpace::kHeaderSize)
        return nullptr;
    return heap->Realloc(block, uint32_t(size));
}

void LuaFree(void* block)
{
    MSpace* heap = g_LuaPool.Get();
    if (heap != nullptr && block != nullptr)
        heap->Free(block);
}

const char* Text(const char* s)
{
    return s != nullptr ? s : "";
}

bool LetterAccepts(lua_State* L, char letter, int index)
{
    switch (letter)
    {
    case 'b':
        return lua_isbool(L, index) != 0;
    case 'f':
        return lua_isfloat(L, index) != 0; // any text too: it reads as a number or 0.0
    case 'n':
        return lua_isnumber(L, index) != 0;
    case 's':
        return lua_isstring(L, index) != 0;
    case 't':
        return lua_istable(L, index);
    case 'u':
        // nil is accepted as a null pointer, matching CallFunction, which passes a null userdata
        // argument as nil.
        return lua_isuserdata(L, index) != 0 || lua_isnil(L, index);
    default:
        // Any other letter accepts a value of any kind, but it still counts as one argument.
        return true;
    }
}

bool AlternativeMatches(lua_State* L, const char* letters, size_t count, int numArgs)
{
    // The count has to match exactly, so an optional argument is written as a second alternative,
    // such as "n|ns". An empty alternative matches a call without arguments.
    if (count != size_t(numArgs))
        return false;
    for (size_t n = 0; n < count; ++n)
    {
        if (!LetterAccepts(L, letters[n], int(n) + 1))
            return false;
    }
    return true;
}

// --- The functions installed into the state ------------------------------------------------

int LuaPrint(lua_State* L)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return 0;
    HostScope scope(manager);
    const int n = lua_gettop(L);
    lua_pushstring(L, "tostring");
    // Looked up on each call, so a script that replaces the global tostring changes what print
    // shows.
    lua_gettable(L, LUA_GLOBALSINDEX);
    for (int i = 1; i <= n; ++i)
    {
        // lua_call consumes the function and its argument, so a copy is called and the original
        // stays on top for the next round.
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* s = lua_tostring(L, -1);
        if (s == nullptr)
            return luaL_error(L, "`tostring' must return a string to `print'");
        // Each argument goes out in a Print call of its own, with no separator added here.
        manager->GetOutput()->Print(s);
        lua_pop(L, 1);
    }
    return 0;
}

// Unlike the standard error function this one returns: the message goes to the log and the script
// carries on with the statement after the call.
int LuaError(lua_State* L)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return 0;
    HostScope scope(manager);
    // Read before the stack is cut to one slot, which would drop the level. The default 0 adds no
    // position; 1 adds that of the code calling error.
    const int level = luaL_optinteger(L, 2, 0);
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    if (level != 0)
    {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    const char* message = lua_tostring(L, -1);
    LogError("ScriptError: %s", message != nullptr ? message : "(error object is not a string)");
    lua_settop(L, 0);
    return 0;
}

// A failed assertion is logged and the script goes on. No value is returned even on success, so a
// script cannot write x = assert(f()) to get the result of f.
int LuaAssert(lua_State* L)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return 0;
    HostScope scope(manager);
    luaL_checkany(L, 1);
    if (!lua_toboolean(L, 1))
    {
        luaL_where(L, 1);
        if (!lua_isnoneornil(L, 2))
        {
            lua_pushvalue(L, 2);
            // Joins the position and the message into one string. Without a message the position
            // alone is on top and gets logged.
            lua_concat(L, 2);
        }
        LogError("ScriptError: Assertion failed -> %s", Text(lua_tostring(L, -1)));
    }
    lua_settop(L, 0);
    return 0;
}

int LuaPanic(lua_State* L)
{
    ScriptManager* manager = g_ScriptMgr;
    if (manager != nullptr)
    {
        HostScope scope(manager);
        LogError("Lua panic: %s", Text(lua_tostring(L, -1)));
    }
    else
    {
        // Without a host there is no lock to take, so the message is logged directly.
        LogError("Lua panic: %s", Text(lua_tostring(L, -1)));
    }
    lua_settop(L, 0);
    return 0;
}

struct ChunkReader
{
    const char* data;
    size_t size;
};

const char* ReadWholeChunk(lua_State* /*L*/, void* user, size_t* size)
{
    ChunkReader* reader = static_cast<ChunkReader*>(user);
    *size = reader->size;
    // lua_load calls the reader until it gives null or a size of 0. The first call hands over the
    // whole text, and the size cleared here makes the second call end the chunk.
    reader->size = 0;
    return *size != 0 ? reader->data : nullptr;
}

} // namespace

// Call it after the error text has been printed and popped: the text lies in script memory, and a
// threshold of 0 makes the collector run at once.
void RecoverAfterError(lua_State* L, int status)
{
    // The heap may be full of garbage that the collector has not reached yet (its threshold
    // can lie beyond the heap's capacity): collect now, so the next run finds the memory.
    if (status == LUA_ERRMEM)
        lua_setgcthreshold(L, 0);
}

// Reads the message from the stack top without popping it, so the pointer is good while the
// message stays there.
const char* ScriptErrorText(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    return message != nullptr ? message : "(error object is not a string)";
}

MSpace* ScriptManager::GetHeap()
{
    return g_LuaPool.Get();
}

// --- Locks ---------------------------------------------------------------------------------

ScriptLock::ScriptLock() : m_Manager(g_ScriptMgr)
{
    VESK_ASSERT(g_ScriptMgr);
    if (m_Manager == nullptr)
        return;
    // The lock has to be reentrant: a script run under a ScriptLock can call a native function
    // that takes a scope again on the same thread. The use count changes only while the lock is
    // held.
    m_Manager->m_Lock.Enter();
    ++m_Manager->m_UseCount;
}

ScriptLock::~ScriptLock()
{
    if (m_Manager == nullptr)
        return;
    // Only the outermost scope cleans up. With a ScriptLock around CallFunction the count goes 1,
    // 2, 1, so tables among the results stay usable until the caller's own lock ends and the count
    // reaches 0.
    if (--m_Manager->m_UseCount == 0)
    {
        m_Manager->m_CurrentTable = nullptr;
        m_Manager->ReleaseTempTables();
    }
    // Left last, so no other thread can enter while the temporary tables are being released.
    m_Manager->m_Lock.Leave();
}

HostScope::HostScope(ScriptManager* manager) : m_Manager(manager)
{
    m_Manager->m_Lock.Enter();
    ++m_Manager->m_UseCount;
}

// Even at a count of 0 this scope frees nothing and keeps the current table. SetCurrentTable and
// CallFunction depend on that: what they leave behind remains until a ScriptLock brings the count
// to 0.
HostScope::~HostScope()
{
    --m_Manager->m_UseCount;
    m_Manager->m_Lock.Leave();
}

// --- Construction --------------------------------------------------------------------------

ScriptManager::ScriptManager()
    : m_State(nullptr), m_Output(nullptr), m_CurrentTable(nullptr), m_LoadedScripts(0, 32),
      m_RunSynchro(nullptr), m_TempTables(32), m_UseCount(0)
{
    VESK_ASSERT_TEXT(g_ScriptMgr == nullptr, "g_ScriptMgr==NULL");
    VESK_ASSERT_TEXT(GetHeap() != nullptr, "the \"Lua:Pool\" heap exists");
    VESK_ASSERT_TEXT(g_LuaTempTables.Get() != nullptr, "the \"Lua:TempTables\" pool exists");
    g_ScriptMgr = this;

    // Installed before lua_open so that the first block of the state already comes from the pool;
    // a block must be freed by the heap that gave it.
    lua_setallochooks(&LuaRealloc, &LuaFree);
    m_State = lua_open();
    if (m_State == nullptr)
    {
        // Undoes the steps above, so that ScriptLock finds no host and the hooks are gone. The
        // methods that need the interpreter test m_State and return early.
        g_ScriptMgr = nullptr;
        lua_setallochooks(nullptr, nullptr);
        LogError("Can't initialize lua state");
        return;
    }
    m_Output = GetLogOutputDevice();
    VESK_ASSERT(m_Output);

    lua_State* L = m_State;
    lua_atpanic(L, &LuaPanic);
    lua_register(L, "print", &LuaPrint);
    lua_register(L, "error", &LuaError);
    lua_register(L, "assert", &LuaAssert);
    luaopen_stdlibs(L);

    lua_newtable(L);
    lua_pushstring(L, "__Base_Object__");
    // The stack now holds table, name, table. lua_settable takes the upper two and leaves one
    // reference, which the loop below fills with the handlers.
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_GLOBALSINDEX);
    static const struct
    {
        const char* name;
        lua_CFunction function;
    } kHandlers[] = {{"__index", &LuaProxyIndex},
                     {"__newindex", &LuaProxyNewIndex},
                     {"__gc", &LuaProxyGC},
                     {"__tostring", &LuaProxyToString}};
    for (const auto& handler : kHandlers)
    {
        lua_pushstring(L, handler.name);
        lua_pushcfunction(L, handler.function);
        // With name and function pushed the table is at -3; both are popped, so it is back on top
        // for the next handler.
        lua_settable(L, -3);
    }
    lua_pop(L, 1);

    // The threshold counts kilobytes, and 1 lies below what the opened libraries use, so a
    // collection starts at once and removes the garbage of the setup.
    lua_setgcthreshold(L, 1);
}

ScriptManager::~ScriptManager()
{
    if (m_State != nullptr)
    {
        CriticalSectionGuard guard(m_Lock);
        ReleaseTempTables();
        lua_settop(m_State, 0);
        // Closing collects the remaining proxies, and their "__gc" handlers reach the host through
        // g_ScriptMgr and a ScriptLock. The global pointer, the lock and the table list must
        // therefore still be in place, and they are given up further down.
        lua_close(m_State);
        m_State = nullptr;
        // Removed after the close, which frees its blocks through these hooks.
        lua_setallochooks(nullptr, nullptr);
    }
    // Compared first because a constructor that could not open the state has already cleared the
    // pointer.
    if (g_ScriptMgr == this)
        g_ScriptMgr = nullptr;
    m_TempTables.Delete();
    m_LoadedScripts.ReleaseStorage();
}

void ScriptManager::SetOutput(OutputDevice* output)
{
    m_Output = output != nullptr ? output : GetLogOutputDevice();
    VESK_ASSERT(m_Output);
}

void ScriptManager::SetRunSynchro(IScriptRunSynchro* synchro)
{
    m_RunSynchro = synchro;
}

void ScriptManager::SetCurrentTable(const char* tableName)
{
    HostScope scope(this);
    // Only the pointer is kept, so the name has to live as long as it is the current table; a
    // string literal does.
    m_CurrentTable = tableName;
}

void ScriptManager::PrintError(const char* format, ...)
{
    // The output is still null when the constructor failed to open the state.
    if (m_Output == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_Output->VPrintf(format, args);
    va_end(args);
}

// --- Registration and variables ------------------------------------------------------------

void ScriptManager::RegisterFunction(const ScriptFunctionList* list, void* upvalue)
{
    HostScope scope(this);
    if (m_State == nullptr || list == nullptr)
        return;
    lua_State* L = m_State;
    // Declared after the scope, so it is destroyed first: the stack is restored while the lock is
    // still held. It also removes an error message that the protected call left behind.
    LuaTopGuard top(L);
    const char* table = m_CurrentTable;
    auto body = [table, list, upvalue](lua_State* S) -> int
    {
        // Without a current table the functions go into the global table.
        if (table == nullptr)
            lua_pushvalue(S, LUA_GLOBALSINDEX);
        // When luaL_openlib gets no table name it expects the target table just below the
        // upvalues, so the table is pushed first and the pointer second. Each function of the list
        // then finds the pointer as its first upvalue.
        int nup = 0;
        if (upvalue != nullptr)
        {
            lua_pushlightuserdata(S, upvalue);
            nup = 1;
        }
        // A global of that name that is not a table is an indexing error here, inside the
        // protected call.
        luaL_openlib(S, table, list, nup);
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
        PrintError("ScriptError: %s. Table: %s", ScriptErrorText(L), table != nullptr ? table : "_G");
}

void ScriptManager::RegisterSingleFunction(const char* name, lua_CFunction function, void* upvalue)
{
    VESK_ASSERT(name);
    VESK_ASSERT(function);
    if (name == nullptr || function == nullptr)
        return;
    // luaL_openlib stops at the null name, so the single entry needs a terminator. The array may
    // be local because the list is not used after the call.
    const ScriptFunctionList list[2] = {{name, function}, {nullptr, nullptr}};
    RegisterFunction(list, upvalue);
}

void ScriptManager::UnregisterFunctions(const ScriptFunctionList* list)
{
    VESK_ASSERT_TEXT(list != nullptr, "cf");
    if (list == nullptr)
        return;
    HostScope scope(this);
    // The names are cleared relative to the current table, so it must be the same one as when the
    // functions were registered.
    for (const ScriptFunctionList* entry = list; entry->name != nullptr; ++entry)
        ClearVariable(entry->name);
}

// Shared by the setters of variables. The callback must push exactly one value, as lua_settable
// expects the table at -3; it runs inside the protected call, so running out of memory there is
// reported like any script error.
template <class PushValue> void ScriptManager::SetTableRelative(const char* name, PushValue push)
{
    HostScope scope(this);
    if (m_State == nullptr || name == nullptr)
        return;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    const char* table = m_CurrentTable;
    auto body = [table, name, &push](lua_State* S) -> int
    {
        if (table != nullptr)
        {
            lua_pushstring(S, table);
            // If the global is missing or no table, lua_settable below raises an indexing error,
            // which is printed with the full variable name.
            lua_gettable(S, LUA_GLOBALSINDEX);
        }
        else
        {
            lua_pushvalue(S, LUA_GLOBALSINDEX);
        }
        lua_pushstring(S, name);
        push(S);
        lua_settable(S, -3);
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
    {
        if (table != nullptr)
            PrintError("ScriptError: %s. Variable: %s.%s", ScriptErrorText(L), table, name);
        else
            PrintError("ScriptError: %s. Variable: %s", ScriptErrorText(L), name);
    }
}

void ScriptManager::ClearVariable(const char* name)
{
    // Assigning nil removes the field from the table.
    SetTableRelative(name, [](lua_State* S) { lua_pushnil(S); });
}

void ScriptManager::SetInteger(const char* name, int32_t value)
{
    SetTableRelative(name, [value](lua_State* S) { lua_pushinteger(S, value); });
}

void ScriptManager::SetString(const char* name, const char* text)
{
    SetTableRelative(name,
                     [text](lua_State* S)
                     {
                         // The interpreter copies the text, so the caller's buffer may go after
                         // the call. A null text removes the variable.
                         if (text != nullptr)
                             lua_pushstring(S, text);
                         else
                             lua_pushnil(S);
                     });
}

void ScriptManager::SetUserData(const char* name, void* pointer)
{
    // A light userdata is a bare pointer: the collector does not own or free what it points to, so
    // the object must outlive its use by scripts.
    SetTableRelative(name, [pointer](lua_State* S) { lua_pushlightuserdata(S, pointer); });
}

void ScriptManager::CloneTable(const char* newName, const char* sourceName)
{
    HostScope scope(this);
    // Both names are looked up among the globals, so a current table set by the caller counts as a
    // misuse and nothing is cloned.
    if (m_CurrentTable != nullptr)
    {
        VESK_ASSERT(0);
        return;
    }
    if (m_State == nullptr || newName == nullptr)
        return;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    bool sourceIsTable = true;
    auto body = [newName, sourceName, &sourceIsTable](lua_State* S) -> int
    {
        lua_newtable(S);
        const int clone = lua_gettop(S);
        lua_pushstring(S, newName);
        lua_pushvalue(S, clone);
        // The clone replaces whatever newName held before the source is looked up, so a missing
        // source still leaves an empty table under newName.
        lua_settable(S, LUA_GLOBALSINDEX);
        if (sourceName == nullptr)
        {
            sourceIsTable = false;
            return 0;
        }
        lua_pushstring(S, sourceName);
        lua_gettable(S, LUA_GLOBALSINDEX);
        const int source = lua_gettop(S);
        if (!lua_istable(S, source))
        {
            sourceIsTable = false;
            return 0;
        }
        lua_pushnil(S);
        while (lua_next(S, source) != 0)
        {
            // lua_next leaves key and value. Copying the key and swapping makes it key, key,
            // value; lua_settable takes the last two and the first key remains to continue the
            // walk. Values are copied as references, so nested tables are shared with the source.
            lua_pushvalue(S, -2);
            lua_insert(S, -2);
            lua_settable(S, clone);
        }
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
        PrintError("ScriptError: %s. Table: %s", ScriptErrorText(L), newName);
    else if (!sourceIsTable)
        LogWarning("WARNING: Script table <%s> to clone into <%s> is not a table", Text(sourceName), newName);
}

bool ScriptManager::HasFunction(const char* name)
{
    HostScope scope(this);
    if (m_State == nullptr || name == nullptr)
        return false;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    const char* table = m_CurrentTable;
    bool found = false;
    auto body = [table, name, &found](lua_State* S) -> int
    {
        lua_pushstring(S, table != nullptr ? table : "_G");
        lua_gettable(S, LUA_GLOBALSINDEX);
        const int t = lua_gettop(S);
        if (!lua_istable(S, t))
            return 0;
        lua_pushnil(S);
        // Walks the table's own pairs, so a function that is reachable only through a metatable is
        // not found.
        while (lua_next(S, t) != 0)
        {
            // The key's type is tested before lua_tostring, which would turn a number key into a
            // string in place and confuse the next lua_next.
            if (lua_type(S, -2) == LUA_TSTRING && lua_isfunction(S, -1) &&
                std::strcmp(lua_tostring(S, -2), name) == 0)
            {
                found = true;
                return 0;
            }
            lua_pop(S, 1);
        }
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
        PrintError("ScriptError: %s", ScriptErrorText(L));
    return found;
}

// --- Running scripts -----------------------------------------------------------------------

bool ScriptManager::RunFile(const char* fileName, bool loadOnce, bool* alreadyLoaded)
{
    HostScope scope(this);
    if (alreadyLoaded != nullptr)
        *alreadyLoaded = false;
    if (m_State == nullptr || fileName == nullptr)
        return false;
    if (loadOnce)
    {
        for (const NameString& loaded : m_LoadedScripts)
        {
            // A non-zero result counts as a match here, unlike with strcmp.
            if (faststricmp(loaded.Get(), fileName))
            {
                if (alreadyLoaded != nullptr)
                    *alreadyLoaded = true;
                // A script that was loaded before counts as success without being run again;
                // alreadyLoaded lets the caller tell the two cases apart.
                return true;
            }
        }
    }

    IFileStream* stream = VFS_OpenFile(fileName, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    const uint32_t size = stream->GetSize();
    const void* data = size != 0 ? stream->GetData() : nullptr;
    // An empty file is a failure too, and the stream is closed on this path as well.
    if (size == 0 || data == nullptr)
    {
        VFS_CloseFile(stream);
        return false;
    }

    LogPrintf("Compile script <%s>...", fileName);
    // The data belongs to the stream, so the stream is closed only after the script has been
    // compiled and run.
    const bool ok = RunBuffer(static_cast<const char*>(data), size, fileName);
    VFS_CloseFile(stream);

    // Remembered only after a successful run, so a script that failed can be tried again with
    // loadOnce.
    if (loadOnce && ok)
        m_LoadedScripts.PushBack(NameString(fileName));
    return ok;
}

bool ScriptManager::RunBuffer(const char* text, size_t size, const char* chunkName)
{
    HostScope scope(this);
    if (m_State == nullptr || text == nullptr)
        return false;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    ChunkReader reader{text, size};
    // The leading "=" tells the interpreter to show the rest of the name as it stands in messages.
    int status = lua_load(L, &ReadWholeChunk, &reader, chunkName != nullptr ? chunkName : "=buffer");
    // The chunk runs only if it compiled. A failure in either step leaves one message on top, so a
    // single branch reports both.
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    if (status == 0)
        return true;
    PrintError("ScriptError: %s", ScriptErrorText(L));
    // Popped before the recovery, so that a collection after a memory error can free the message
    // as well.
    lua_pop(L, 1);
    RecoverAfterError(L, status);
    return false;
}

void ScriptManager::ClearLoadedScripts()
{
    // Forgets only the names: what the scripts defined stays in the state, and the next RunFile
    // with loadOnce runs them again.
    m_LoadedScripts.Clear();
}

void ScriptManager::ClearLevelObjects()
{
    if (m_LoadedScripts.Size() > 0)
        ClearLoadedScripts();
}

void ScriptManager::RunString(const char* text, bool synchronize)
{
    if (synchronize)
    {
        // Waited for before the lock is taken: the other thread may need the lock to end its pass.
        IScriptRunSynchro* synchro = nullptr;
        {
            // This short scope covers only the read of the pointer. A caller that holds a
            // ScriptLock of its own would keep the lock during the wait, so synchronize is meant
            // for calls made without one.
            HostScope scope(this);
            synchro = m_RunSynchro;
        }
        if (synchro != nullptr)
            synchro->Synchronize();
    }
    HostScope scope(this);
    if (m_State == nullptr || text == nullptr)
        return;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    // The text doubles as the chunk name, so error messages quote its beginning.
    int status = luaL_loadbuffer(L, text, std::strlen(text), text);
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    if (status != 0)
    {
        PrintError("ScriptError: %s", ScriptErrorText(L));
        lua_pop(L, 1);
        RecoverAfterError(L, status);
    }
}

// --- Calls ---------------------------------------------------------------------------------

void ScriptManager::PushArguments(lua_State* L, const ScriptValue* args, int32_t numArgs, bool method)
{
    // Raises a script error when there is no room, so this method has to run inside a protected
    // call, as both callers arrange.
    luaL_checkstack(L, numArgs + 2, "too many arguments");
    for (int32_t i = 0; i < numArgs; ++i)
    {
        const ScriptValue& arg = args[i];
        switch (arg.type)
        {
        case SVT_USERDATA:
            // A null pointer becomes nil for CallFunction but stays a null light userdata for
            // CallMethod. The difference shows in scripts: nil is false in a condition, while the
            // userdata is true.
            if (method || arg.u != nullptr)
                lua_pushlightuserdata(L, arg.u);
            else
                lua_pushnil(L);
            break;
        case SVT_TABLE:
            if (!method)
                VESK_ASSERT_TEXT(arg.t != nullptr, "fp[i].t != NULL");
            // The script gets a new table built from the pairs, so what it changes there does not
            // come back into the LuaTable.
            if (arg.t != nullptr)
                arg.t->PushNew(L);
            else
                lua_pushnil(L);
            break;
        case SVT_FLOAT:
        case SVT_INT:
        case SVT_STRING:
        case SVT_BOOL:
        case SVT_TABLE_NAME:
            PushScriptValue(L, arg);
            break;
        default:
            // Not an argument kind: the argument reads nil, so the others keep their places.
            lua_pushnil(L);
            break;
        }
    }
}

void ScriptManager::ReadResults(lua_State* L, ScriptValue* results, int32_t numResults, bool method)
{
    // The results are the topmost slots: with a top of 5 and two results the first is 4. Absolute
    // indexes stay right while values are pushed below.
    const int first = lua_gettop(L) - numResults + 1;
    for (int32_t i = 0; i < numResults; ++i)
    {
        const int index = first + i;
        ScriptValue& out = results[i];
        // On entry the type of each record says how the caller wants that result converted, so the
        // types have to be set before the call.
        switch (out.type)
        {
        case SVT_FLOAT:
            // The whole value is cleared before the smaller member is written, so no bits of the
            // earlier value remain.
            out.raw = 0;
            out.f = lua_tonumber(L, index);
            break;
        case SVT_USERDATA:
            out.u = lua_touserdata(L, index);
            break;
        case SVT_INT:
            out.raw = 0;
            out.i = lua_tointeger(L, index);
            break;
        // The text points into script memory and the caller's stack guard soon drops the result,
        // so copy it if it must outlast the script's own references.
        case SVT_STRING:
            // Numbers were turned into strings inside the call.
            out.s = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
            break;
        case SVT_BOOL:
            out.raw = 0;
            out.b = lua_toboolean(L, index);
            break;
        case SVT_TABLE:
        {
            // Temporary tables go when the outermost ScriptLock ends, so a caller that reads the
            // table holds one around the call.
            LuaTable* table = NewTempTable();
            table->ReadFromStack(L, index);
            out.t = table;
            break;
        }
        // The record's type is replaced by the kind that was found, so a record used for another
        // call must be set to SVT_ANY again.
        case SVT_ANY:
            switch (lua_type(L, index))
            {
            case LUA_TNIL:
            case LUA_TNONE:
                out = ScriptValue::UserData(nullptr);
                break;
            case LUA_TBOOLEAN:
                out = ScriptValue::Bool(lua_toboolean(L, index) != 0);
                break;
            case LUA_TLIGHTUSERDATA:
                out = ScriptValue::UserData(lua_touserdata(L, index));
                break;
            case LUA_TNUMBER:
                out = ScriptValue::Int(lua_tointeger(L, index));
                break;
            case LUA_TFLOAT:
                out = ScriptValue::Float(lua_tonumber(L, index));
                break;
            case LUA_TSTRING:
                out = ScriptValue::String(lua_tostring(L, index));
                break;
            case LUA_TTABLE:
            {
                if (method)
                {
                    // After the assertion the record keeps the type SVT_ANY, which tells the
                    // caller that no value was stored.
                    VESK_ASSERT_TEXT(false, "FALSE && \"Bad lua out type\"");
                    break;
                }
                int pairs = 0;
                lua_pushnil(L);
                while (lua_next(L, index) != 0)
                {
                    ++pairs;
                    // Drops the value and keeps the key, which lua_next needs to go on.
                    lua_pop(L, 1);
                }
                // The number of pairs alone decides: a table of 2 or 4 pairs leaves the record
                // unchanged as SVT_ANY.
                if (pairs != 3)
                    break;
                // A vector: the fields x, y and z as floats.
                LuaTable* table = NewTempTable();
                static const char* const kFields[3] = {"x", "y", "z"};
                for (const char* field : kFields)
                {
                    lua_pushstring(L, field);
                    lua_rawget(L, index);
                    const ScriptValue value = ToScriptValue(L, -1);
                    lua_pop(L, 1);
                    // The key refers to a static literal, so it stays valid as long as the table
                    // does.
                    table->Set(ScriptValue::String(field), ScriptValue::Float(value.GetFloat()));
                }
                out = ScriptValue::Table(table);
                break;
            }
            default:
                VESK_ASSERT_TEXT(false, "FALSE && \"Bad lua out type\"");
                break;
            }
            break;
        default:
            break;
        }
    }
}

namespace
{

// Turns number results that are read as strings into strings, inside the protected call.
void ConvertStringResults(lua_State* L, const ScriptValue* results, int32_t numResults)
{
    const int first = lua_gettop(L) - numResults + 1;
    for (int32_t i = 0; i < numResults; ++i)
    {
        const int t = lua_type(L, first + i);
        // lua_tostring is called for its effect on the slot: a result 12 becomes the text "12"
        // there. That allocates and can fail for lack of memory, which is why it is not left to
        // ReadResults, which runs after the protected call.
        if (results[i].type == SVT_STRING && (t == LUA_TNUMBER || t == LUA_TFLOAT))
            lua_tostring(L, first + i);
    }
}

} // namespace

void ScriptManager::CallFunction(const char* name, const ScriptValue* args, int32_t numArgs,
                                 ScriptValue* results, int32_t numResults)
{
    HostScope scope(this);
    if (m_State == nullptr)
        return;
    // A null array counts as empty whatever its count says, so the loops below cannot index it.
    if (numArgs < 0 || args == nullptr)
        numArgs = 0;
    if (numResults < 0 || results == nullptr)
        numResults = 0;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    const char* table = m_CurrentTable;
    // Makes room for the results before the protected call; lua_checkstack answers 0 where
    // luaL_checkstack would raise an error outside of any protection.
    if (!lua_checkstack(L, numResults + 4))
        return;
    auto body = [this, table, name, args, numArgs, results, numResults](lua_State* S) -> int
    {
        if (table != nullptr)
        {
            lua_pushstring(S, table);
            lua_gettable(S, LUA_GLOBALSINDEX);
            lua_pushstring(S, Text(name));
            lua_gettable(S, -2);
            // Takes the table out from under the function, as lua_call wants the function directly
            // below its arguments. The table is not passed as an argument; CallMethod does that.
            lua_remove(S, -2);
        }
        else
        {
            lua_pushstring(S, Text(name));
            lua_gettable(S, LUA_GLOBALSINDEX);
        }
        PushArguments(S, args, numArgs, false);
        // A missing function is a nil here, so the call raises an error that is reported with the
        // function's name.
        lua_call(S, numArgs, numResults);
        ConvertStringResults(S, results, numResults);
        return numResults;
    };
    // On an error the result records stay as the caller filled them, so values set beforehand
    // serve as defaults.
    if (const int status = RunProtected(L, numResults, body); status != 0)
    {
        if (table != nullptr)
            PrintError("ScriptError: %s. Function: %s.%s", ScriptErrorText(L), table, Text(name));
        else
            PrintError("ScriptError: %s. Function: %s", ScriptErrorText(L), Text(name));
        lua_pop(L, 1);
        return;
    }
    ReadResults(L, results, numResults, false);
}

void ScriptManager::CallMethod(const char* tableName, const char* methodName, const ScriptValue* args,
                               int32_t numArgs, ScriptValue* results, int32_t numResults)
{
    HostScope scope(this);
    if (m_CurrentTable != nullptr)
    {
        VESK_ASSERT(0);
        return;
    }
    if (m_State == nullptr)
        return;
    if (numArgs < 0 || args == nullptr)
        numArgs = 0;
    if (numResults < 0 || results == nullptr)
        numResults = 0;
    lua_State* L = m_State;
    LuaTopGuard top(L);
    if (!lua_checkstack(L, numResults + 4))
        return;
    auto body = [this, tableName, methodName, args, numArgs, results, numResults](lua_State* S) -> int
    {
        lua_pushstring(S, Text(tableName));
        lua_gettable(S, LUA_GLOBALSINDEX);
        const int self = lua_gettop(S);
        lua_pushstring(S, Text(methodName));
        lua_gettable(S, self);
        // Passes the table as the first argument, like t:m(...) in a script, so the call below
        // counts numArgs + 1.
        lua_pushvalue(S, self);
        PushArguments(S, args, numArgs, true);
        lua_call(S, numArgs + 1, numResults);
        ConvertStringResults(S, results, numResults);
        return numResults;
    };
    if (const int status = RunProtected(L, numResults, body); status != 0)
    {
        PrintError("ScriptError: %s", ScriptErrorText(L));
        lua_pop(L, 1);
        return;
    }
    ReadResults(L, results, numResults, true);
}

// --- Temporary tables ----------------------------------------------------------------------

LuaTable* ScriptManager::NewTempTable()
{
    TempTablePool* pool = g_LuaTempTables.Get();
    VESK_ASSERT_TEXT(pool != nullptr, "the \"Lua:TempTables\" pool exists");
    LuaTable* table = pool->New();
    // Listing the table is what gets it freed later, so callers do not delete it.
    m_TempTables.Add(table);
    return table;
}

void ScriptManager::ReleaseTempTables()
{
    TempTablePool* pool = g_LuaTempTables.Get();
    for (LuaTable* table : m_TempTables)
    {
        // Gives back the table's heap pairs even when the pool itself is gone and Delete is
        // skipped.
        table->Reset();
        if (pool != nullptr)
            pool->Delete(table);
    }
    m_TempTables.Clear();
}

// --- Argument checks -----------------------------------------------------------------------

bool ScriptManager::CheckArguments(const char* signature)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return false;
    // Checks the host's main state. A function called from a coroutine has its arguments on
    // another stack and needs the overload that takes the state.
    return CheckArguments(manager->m_State, signature);
}

bool ScriptManager::CheckArguments(lua_State* L, const char* signature)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr || L == nullptr)
        return false;
    HostScope scope(manager);
    const char* alternative = Text(signature);
    // The stack top is taken as the number of arguments, so the check has to come before the
    // function pushes anything.
    const int numArgs = lua_gettop(L);
    for (;;)
    {
        const char* bar = std::strchr(alternative, '|');
        const size_t count = bar != nullptr ? size_t(bar - alternative) : std::strlen(alternative);
        // With "nn|nns" and three arguments the first alternative fails on its count of 2, the
        // search moves past the bar, and "nns" is compared letter by letter.
        if (AlternativeMatches(L, alternative, count, numArgs))
            return true;
        if (bar == nullptr)
            return false;
        alternative = bar + 1;
    }
}

void ScriptManager::ReportBadArguments(const char* functionName, const char* signature, bool fatal)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return;
    ReportBadArguments(manager->m_State, functionName, signature, fatal);
}

void ScriptManager::ReportBadArguments(lua_State* L, const char* functionName, const char* signature,
                                       bool fatal)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr || L == nullptr)
        return;
    HostScope scope(manager);
    lua_Debug ar;
    std::memset(&ar, 0, sizeof(ar));
    const char* source = "?";
    int line = 0;
    // Level 0 is the native function itself and level 1 is its caller, whose source and line help
    // the script's author. Without such a caller the report shows "?" and 0.
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar))
    {
        // Points into the local record, so it is used before this method returns.
        source = ar.short_src;
        line = ar.currentline;
    }
    static const char kFormat[] =
        "ScriptError: Function <%s> has inproper arguments, expected <%s>, source <%s,%d>";
    // The flag chooses the channel only: the error log when set, otherwise the host's script
    // output.
    if (fatal)
        LogError(kFormat, Text(functionName), Text(signature), source, line);
    else
        manager->PrintError(kFormat, Text(functionName), Text(signature), source, line);
}

} // namespace Vesk
