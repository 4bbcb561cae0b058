// Script-task files and their loader. A script-task file is Lua with action blocks in a short
// command notation:
//
//     __aias__
//     {
//         WAIT:
//         walk_to 12
//         .say 'hello', #myVar, $count
//     }
//
// The loader reads the file through the file system (archives included), translates the blocks
// into calls of the script task's methods in memory, runs the text, copies the script's table
// "ScriptJob" with the methods into a class table "ScriptJob_Table_<n>", makes the metatable the
// instance tables use ("<class table>_meta") and reads the state list "ScriptJob_States". Each
// file name is loaded once; later loads answer from the cache. The same object registers the
// methods as the global script table "Job".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AI/logic/AI_RegCash.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/RefPointer.h"
#include "Script/ScriptBinding.h"

namespace Vesk
{
class ScriptManager;
}

namespace Vesk::kavrel::ai
{

class TaskScriptScript : public IScriptRegistrator
{
public:
    // Entries kept inside the object before the cache moves to the heap.
    static constexpr int32_t INLINE_CACHE_SIZE = 16;

    struct Cache
    {
        // The file name as given to LoadScript (the key; compared byte for byte).
        BufString<64, 0> ScriptName;
        // "ScriptJob_Table_<n>", n the number of entries when the file was loaded.
        BufString<32, 0> ClassTable;
        // The file's state list, or null.
        RefPointer<StateRegCache> States;
    };

    TaskScriptScript() = default;
    ~TaskScriptScript() override;

    // The one loader (the global object of priority 4), or null before the global objects are
    // built and after they are destroyed.
    static TaskScriptScript* Get();

    // IScriptRegistrator: the table "Job".
    const char* GetName() override { return "Job"; }
    void Register(ScriptManager* manager) override;
    // Unregisters "Job", clears every cached class table from the globals and empties the cache.
    void Unregister(ScriptManager* manager) override;

    // The class table name of the file (loaded now or before), and its state list in *states when
    // it has one; null when the file is refused, missing, does not translate or does not run.
    const char* LoadScript(const char* fileName, StateRegCache** states = nullptr);
    // Resolves the name through the root paths and loads it.
    void Preload(const char* name);
    // The name resolved through the root paths (as given while there are none).
    static void ResolveName(const char* name, BufString<64, 0>& out);

    // Translates a script-task text (lines ending at LF or CR LF) into Lua; false at a syntax
    // error inside an action block.
    static bool Preprocess(const char* source, size_t size, std::string* out);
    // Reads the file through the file system and translates it; false when it does not open or
    // does not translate.
    static bool PreprocessFile(const char* path, std::string* out);
    // Appends one argument of a command line as a Lua expression: "''" when not given, nothing
    // for an empty one, the rest of "#name" as it stands, "tostring(rest)" for "$expr", any other
    // text as an escaped Lua string literal.
    static void QuoteCommandArgument(const char* argument, bool given, std::string* out);

    uint32_t GetNumCached() const { return m_LoadedScripts.Size(); }
    const Cache* GetCached(uint32_t index) const
    {
        return index < m_LoadedScripts.Size() ? &m_LoadedScripts[index] : nullptr;
    }
    bool IsCacheOnHeap() const { return m_LoadedScripts.IsReserved(); }

private:
    // The entry of exactly that name, or null (binary search; the caller holds the script lock).
    Cache* Find(const char* fileName);
    // Runs the translated text and builds the cache entry; the caller holds the script lock.
    const char* LoadUnderLock(const char* fileName, StateRegCache** states);

    BufArray<Cache, INLINE_CACHE_SIZE> m_LoadedScripts;
};

} // namespace Vesk::kavrel::ai
