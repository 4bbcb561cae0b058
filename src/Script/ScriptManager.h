// The script host: the one owner of the process's script state. It opens the state with the
// base, coroutine, string and table libraries, routes all script memory into the "Lua" heap,
// registers tables of native functions, runs script files and text, calls script functions
// with typed values and checks the arguments of native functions.
//
// Every operation serialises on the manager's recursive lock. Script code runs only inside
// protected calls, and so do the table accesses that prepare a call or set a variable: a script
// error anywhere is printed to the output ("ScriptError: ...") and the state stays usable.
// Callers that need several operations to be atomic, or that read string or table results,
// hold a ScriptLock around the whole sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/VeskArray.h"
#include "Script/IScriptRunSynchro.h"
#include "Script/LuaTable.h"
#include "Script/ScriptValue.h"
#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"

namespace Vesk
{

class OutputDevice;
class MSpace;
class ScriptManager;

// The one manager: null before its construction and after its destruction.
extern ScriptManager* g_ScriptMgr;

// A list of native functions: {name, function} pairs ended by a pair of two nulls.
using ScriptFunctionList = luaL_reg;

class ScriptManager
{
public:
    // Capacity of the "Lua" heap that holds all script memory.
    static constexpr uint32_t kHeapSize = 2097152;

    ScriptManager();
    ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // Where script errors and print output go; null means the log's current device.
    void SetOutput(OutputDevice* output);
    OutputDevice* GetOutput() const { return m_Output; }
    // Waited for by RunString when its caller asks for synchronisation; null for none.
    void SetRunSynchro(IScriptRunSynchro* synchro);
    IScriptRunSynchro* GetRunSynchro() const { return m_RunSynchro; }

    // The global table that the table-relative operations address (null: the global table
    // itself). The pointer is stored, not the text: the caller keeps it alive while current.
    void SetCurrentTable(const char* tableName);
    const char* GetCurrentTable() const { return m_CurrentTable; }

    // Registers the list into the current table (created when missing); with an upvalue the
    // functions get it as their first upvalue (light userdata).
    void RegisterFunction(const ScriptFunctionList* list, void* upvalue = nullptr);
    void RegisterSingleFunction(const char* name, lua_CFunction function, void* upvalue = nullptr);
    // Clears every name of the list in the current table.
    void UnregisterFunctions(const ScriptFunctionList* list);

    // Table-relative variables.
    void ClearVariable(const char* name);
    void SetInteger(const char* name, int32_t value);
    void SetString(const char* name, const char* text);
    void SetUserData(const char* name, void* pointer);

    // A new global table newName holding a shallow copy of the pairs of the global table
    // sourceName. Not allowed while a current table is set.
    void CloneTable(const char* newName, const char* sourceName);
    // True when the current table (or the global table) holds a function under exactly that name.
    bool HasFunction(const char* name);

    // Runs a script file opened through the file system. With loadOnce, a file already run
    // with loadOnce (names compared without regard to case) is not run again: the result is
    // true and *alreadyLoaded is set. False when the file is missing, empty or fails.
    bool RunFile(const char* fileName, bool loadOnce, bool* alreadyLoaded = nullptr);
    void ClearLoadedScripts();
    // Lets go of what a level left in the host: the names of the files it ran once.
    void ClearLevelObjects();
    // Compiles and runs a script text held in memory (it need not end with a terminator) under the
    // chunk name; false, after the script error line, when it does not compile or fails.
    bool RunBuffer(const char* text, size_t size, const char* chunkName);
    uint32_t GetNumLoadedScripts() const { return m_LoadedScripts.Size(); }

    // Runs script text; with synchronize, the run synchroniser is waited for first.
    void RunString(const char* text, bool synchronize);

    // Calls the function name of the current table (or the global function name) with the
    // arguments. Each result slot says by its type code how the result is read (SVT_ANY: take
    // what comes); results are left as they were when the call fails.
    void CallFunction(const char* name, const ScriptValue* args, int32_t numArgs, ScriptValue* results,
                      int32_t numResults);
    // Calls tableName:methodName(args...). Not allowed while a current table is set.
    void CallMethod(const char* tableName, const char* methodName, const ScriptValue* args, int32_t numArgs,
                    ScriptValue* results, int32_t numResults);

    // A fresh temporary table; it lives until the outermost ScriptLock is released.
    LuaTable* NewTempTable();
    void ReleaseTempTables();
    int32_t GetNumTempTables() const { return m_TempTables.Size(); }

    // True when the arguments on the stack match one of the '|'-separated alternatives of the
    // signature. Letters: b boolean or integer, f integer, float or numeric string, n integer or
    // integer string, s integer, float or string, t table, u userdata or nil, other any value.
    static bool CheckArguments(const char* signature);
    // The same for the stack of L, the state or coroutine the native function runs in.
    static bool CheckArguments(lua_State* L, const char* signature);
    // Reports "ScriptError: Function <name> has inproper arguments, expected <signature>,
    // source <src,line>" about the calling script function: through LogError when fatal, else
    // to the output.
    static void ReportBadArguments(const char* functionName, const char* signature, bool fatal);
    static void ReportBadArguments(lua_State* L, const char* functionName, const char* signature, bool fatal);

    lua_State* GetState() const { return m_State; }
    CriticalSection& GetLock() { return m_Lock; }
    // Live ScriptLock objects and running host operations.
    int32_t GetUseCount() const { return m_UseCount; }

    // The "Lua" heap, or null when the global objects are not built.
    static MSpace* GetHeap();

private:
    friend class ScriptLock;
    friend class HostScope;

    // Prints "ScriptError: ..." formats to the output.
    void PrintError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Assigns the value that push leaves on the stack to name in the current table, protected.
    template <class PushValue> void SetTableRelative(const char* name, PushValue push);
    void PushArguments(lua_State* L, const ScriptValue* args, int32_t numArgs, bool method);
    void ReadResults(lua_State* L, ScriptValue* results, int32_t numResults, bool method);

    CriticalSection m_Lock;
    lua_State* m_State;
    OutputDevice* m_Output;
    const char* m_CurrentTable;
    VArray<NameString> m_LoadedScripts;
    IScriptRunSynchro* m_RunSynchro;
    Array<LuaTable*> m_TempTables;
    int32_t m_UseCount;
};

// Scoped guard over the manager's lock. The release of the outermost one sets the current table
// back to null and returns the temporary tables to their pool.
class ScriptLock
{
public:
    ScriptLock();
    ~ScriptLock();
    ScriptLock(const ScriptLock&) = delete;
    ScriptLock& operator=(const ScriptLock&) = delete;

private:
    ScriptManager* m_Manager;
};

// The lock of one host operation: it serialises like a ScriptLock and keeps an enclosed
// ScriptLock from being the outermost one, but its own release resets nothing, so temporary
// tables made during the operation stay valid for its caller.
class HostScope
{
public:
    explicit HostScope(ScriptManager* manager);
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    ScriptManager* m_Manager;
};

// After a failed protected call: a memory error runs a full collection, so that garbage the
// collector had not reached yet does not keep the heap full.
void RecoverAfterError(lua_State* L, int status);

// Runs body(L) inside a protected call on L; body returns how many values it leaves as results,
// which the call adjusts to numResults. Returns the status of lua_pcall (the error message on top
// of the stack when it is not 0).
template <class Body> int RunProtected(lua_State* L, int numResults, Body& body)
{
    struct Thunk
    {
        static int Run(lua_State* S)
        {
            Body* b = static_cast<Body*>(lua_touserdata(S, 1));
            lua_remove(S, 1);
            return (*b)(S);
        }
    };
    lua_pushcfunction(L, &Thunk::Run);
    lua_pushlightuserdata(L, &body);
    const int status = lua_pcall(L, 1, numResults, 0);
    RecoverAfterError(L, status);
    return status;
}

// The message of a failed protected call on top of the stack.
const char* ScriptErrorText(lua_State* L);

} // namespace Vesk
