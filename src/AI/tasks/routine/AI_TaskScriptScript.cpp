// The script-task file loader: the translation of action blocks, the loading of class tables
// with their cache, and the global table "Job".
#include "AI/tasks/routine/AI_TaskScriptScript.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/tasks/routine/AI_ScriptJob.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{

GlobalObjectWrapper<TaskScriptScript, 4> g_TaskScriptScript;

// Pieces of a line the translation looks at, at most this many characters at a time.
constexpr size_t LINE_PIECE = 511;
// The shared parse buffer of the two parsers.
constexpr uint32_t PARSE_BUFFER = 1024;
// Arguments a command line passes on (with its name: the eight strings of ActCommand).
constexpr uint32_t MAX_COMMAND_ARGS = 7;

// A Lua string literal of the text: between apostrophes, with the characters that would end or
// change it escaped, so a text never becomes code.
void AppendLuaString(std::string* out, const char* text)
{
    out->push_back('\'');
    for (const char* c = text; *c != '\0'; ++c)
    {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u == '\'' || u == '\\')
        {
            out->push_back('\\');
            out->push_back(char(u));
        }
        else if (u == '\n')
            out->append("\\n");
        else if (u == '\r')
            out->append("\\r");
        else if (u < 0x20 || u == 0x7F)
        {
            char code[8];
            std::snprintf(code, sizeof(code), "\\%03u", unsigned(u));
            out->append(code);
        }
        else
            out->push_back(char(u));
    }
    out->push_back('\'');
}

// walk_to gives WalkTo: the first character and each one after an underscore upper-cased,
// underscores dropped.
void AppendMethodName(std::string* out, const char* value)
{
    bool upper = true;
    for (const char* c = value; *c != '\0'; ++c)
    {
        if (*c == '_')
        {
            upper = true;
            continue;
        }
        out->push_back(upper && *c >= 'a' && *c <= 'z' ? char(*c - 'a' + 'A') : *c);
        upper = false;
    }
}

// The method form of a block line: self:Act<Name>(arguments);
void WriteMethodCall(std::string* out, const utility::CommandParser& parser)
{
    out->append("\tself:Act");
    AppendMethodName(out, parser.GetValue());
    out->push_back('(');
    for (uint32_t i = 0; i < parser.GetNumArgs(); ++i)
    {
        if (i > 0)
            out->append(", ");
        const char* arg = parser.GetArg(i);
        if (arg[0] == '$')
        {
            // A Lua expression as it stands.
            ++arg;
            if (arg[0] == '#')
                ++arg;
            out->append(arg);
            continue;
        }
        if (arg[0] == '#')
            ++arg;
        if (parser.IsArgQuoted(i))
            AppendLuaString(out, arg);
        else
            out->append(arg);
    }
    out->append(");\n");
}

// The command form of a block line (.name arguments): self:ActCommand('name', ...); with four or
// eight strings.
void WriteCommandCall(std::string* out, const utility::CommandParser& parser)
{
    const uint32_t numArgs = parser.GetNumArgs();
    const uint32_t slots = numArgs <= 3 ? 3 : MAX_COMMAND_ARGS;
    out->append("\tself:ActCommand(");
    AppendLuaString(out, parser.GetValue() + 1);
    for (uint32_t i = 0; i < slots; ++i)
    {
        out->append(", ");
        TaskScriptScript::QuoteCommandArgument(i < numArgs ? parser.GetArg(i) : nullptr, i < numArgs, out);
    }
    out->append(");\n");
}

void WriteLabel(std::string* out, const char* label)
{
    out->append("\tself:ActLabel(");
    AppendLuaString(out, label);
    out->append(");\n");
}

// One line inside an action block; false at a syntax error.
bool TranslateBlockLine(std::string* out, utility::CommandParser& parser, const char* line, bool& inBlock)
{
    if (!parser.Parse(line))
        return false;
    const char* value = parser.GetValue();
    const size_t length = std::strlen(value);
    if (length == 0 || std::strcmp(value, "{") == 0)
        return true;
    if (std::strcmp(value, "}") == 0)
    {
        inBlock = false;
        return true;
    }
    if (length == 5 && value[4] == ':')
    {
        const char label[5] = {value[0], value[1], value[2], value[3], '\0'};
        WriteLabel(out, label);
    }
    else if (strcasecmp(value, "EXCEPT:") == 0)
        WriteLabel(out, "EXCEPT");
    else if (strcasecmp(value, "FINALLY:") == 0)
        WriteLabel(out, "FINALLY");
    else if (value[0] == '.')
        WriteCommandCall(out, parser);
    else
        WriteMethodCall(out, parser);
    return true;
}

bool IsBlockStart(utility::CommandParser& parser, const char* line)
{
    return parser.Parse(line) && strcasecmp(parser.GetValue(), "__aias__") == 0;
}

bool ReadWholeFile(const char* path, std::string* text)
{
    IFileStream* file = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    const uint32_t size = file->GetSize();
    text->resize(size);
    const bool ok = size == 0 || file->Read(text->data(), size) == 1;
    VFS_CloseFile(file);
    return ok;
}

// While a file runs to define its class, "error" and "assert" stop the file with a script error
// of its own: the host's versions report a fatal error and let the script go on, and a file that
// gives up while loading is refused instead (its loader reports it and the game goes on).
int ErrorWhileLoading(lua_State* L)
{
    const lua_Integer level = luaL_optinteger(L, 2, 0);
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    if (level != 0)
    {
        luaL_where(L, int(level));
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int AssertWhileLoading(lua_State* L)
{
    luaL_checkany(L, 1);
    if (ScriptArgs::BoolOf(L, 1))
    {
        lua_settop(L, 0);
        return 0;
    }
    lua_pushstring(L, "Assertion failed -> ");
    luaL_where(L, 1);
    if (!lua_isnoneornil(L, 2))
    {
        lua_pushvalue(L, 2);
        lua_concat(L, 3);
    }
    else
        lua_concat(L, 2);
    return lua_error(L);
}

// Puts the loading versions of "error" and "assert" in place for its life; the globals the file
// found (the host's) come back afterwards, whatever the file did to them.
class LoadingErrors
{
public:
    explicit LoadingErrors(lua_State* L) : m_State(L) { Swap(true); }
    ~LoadingErrors() { Swap(false); }
    LoadingErrors(const LoadingErrors&) = delete;
    LoadingErrors& operator=(const LoadingErrors&) = delete;

private:
    void Swap(bool install)
    {
        auto body = [this, install](lua_State* S) -> int
        {
            static const struct
            {
                const char* name;
                lua_CFunction loading;
            } kGlobals[] = {{"error", &ErrorWhileLoading}, {"assert", &AssertWhileLoading}};
            for (const auto& global : kGlobals)
            {
                // The kept value lives in the registry under the address of this object's slot.
                void* key = &m_Kept[&global - kGlobals];
                lua_pushstring(S, global.name);
                if (install)
                {
                    lua_pushlightuserdata(S, key);
                    lua_pushstring(S, global.name);
                    lua_rawget(S, LUA_GLOBALSINDEX);
                    lua_rawset(S, LUA_REGISTRYINDEX);
                    lua_pushcfunction(S, global.loading);
                }
                else
                {
                    lua_pushlightuserdata(S, key);
                    lua_rawget(S, LUA_REGISTRYINDEX);
                    lua_pushlightuserdata(S, key);
                    lua_pushnil(S);
                    lua_rawset(S, LUA_REGISTRYINDEX);
                }
                lua_rawset(S, LUA_GLOBALSINDEX);
            }
            return 0;
        };
        LuaTopGuard top(m_State);
        if (RunProtected(m_State, 0, body) != 0)
            LogWarning("WARNING: Can't set the loading error functions: %s", ScriptErrorText(m_State));
    }

    lua_State* m_State;
    char m_Kept[2] = {};
};

// The instance tables' metatable of a class table: {__index = <class table>} as "<class>_meta".
void MakeMetaTable(lua_State* L, const char* classTable)
{
    BufString<64, 0> meta(classTable);
    meta.Append("_meta");
    const char* metaName = meta.Get();
    auto body = [classTable, metaName](lua_State* S) -> int
    {
        lua_pushstring(S, metaName);
        lua_newtable(S);
        lua_pushstring(S, "__index");
        lua_pushstring(S, classTable);
        lua_gettable(S, LUA_GLOBALSINDEX);
        lua_settable(S, -3);
        lua_settable(S, LUA_GLOBALSINDEX);
        return 0;
    };
    LuaTopGuard top(L);
    if (RunProtected(L, 0, body) != 0)
        LogWarning("WARNING: Can't make the table %s: %s", metaName, ScriptErrorText(L));
}

// The state list of the file's "ScriptJob_States": STATE_IDLE, STATE_FAIL, STATE_EXIT, then the
// names at 1 .. n (the number of pairs in the table). Null when there is none or it is empty.
StateRegCache* ReadStateList(lua_State* L, const char* fileName)
{
    StateRegCache* states = nullptr;
    auto body = [&states, fileName](lua_State* S) -> int
    {
        lua_pushstring(S, "ScriptJob_States");
        lua_gettable(S, LUA_GLOBALSINDEX);
        const int table = lua_gettop(S);
        if (!lua_istable(S, table))
            return 0;
        int count = 0;
        lua_pushnil(S);
        while (lua_next(S, table) != 0)
        {
            lua_pop(S, 1);
            ++count;
        }
        if (count == 0)
            return 0;
        states = StateRegCache::New();
        if (states == nullptr)
            return 0;
        RegCache& names = states->GetCache();
        names.GetReg("STATE_IDLE");
        names.GetReg("STATE_FAIL");
        names.GetReg("STATE_EXIT");
        for (int i = 1; i <= count; ++i)
        {
            lua_rawgeti(S, table, i);
            if (lua_type(S, -1) == LUA_TSTRING)
                names.GetReg(lua_tostring(S, -1));
            else
                LogWarning("WARNING: State %d of the script task file <%s> is not a name", i, fileName);
            lua_pop(S, 1);
        }
        return 0;
    };
    LuaTopGuard top(L);
    if (RunProtected(L, 0, body) != 0)
        LogWarning("WARNING: Can't read the states of <%s>: %s", fileName, ScriptErrorText(L));
    return states;
}

bool IsGlobalTable(lua_State* L, const char* name)
{
    LuaTopGuard top(L);
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    return lua_istable(L, -1);
}

void RegisterMethods(ScriptManager* manager, const char* table)
{
    manager->SetCurrentTable(table);
    manager->RegisterFunction(ScriptJob::GetFunctions());
    manager->SetCurrentTable(nullptr);
}

} // namespace

TaskScriptScript* TaskScriptScript::Get()
{
    return g_TaskScriptScript.Get();
}

TaskScriptScript::~TaskScriptScript()
{
    m_LoadedScripts.Clear();
}

void TaskScriptScript::Register(ScriptManager* manager)
{
    if (manager != nullptr)
        RegisterMethods(manager, "Job");
}

void TaskScriptScript::Unregister(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    ScriptLock lock;
    manager->SetCurrentTable("Job");
    manager->UnregisterFunctions(ScriptJob::GetFunctions());
    manager->SetCurrentTable(nullptr);
    for (const Cache& entry : m_LoadedScripts)
    {
        manager->ClearVariable(entry.ClassTable.Get());
        BufString<64, 0> meta(entry.ClassTable.Get());
        meta.Append("_meta");
        manager->ClearVariable(meta.Get());
    }
    // The names would lead a later load to tables that are gone.
    m_LoadedScripts.Clear();
}

TaskScriptScript::Cache* TaskScriptScript::Find(const char* fileName)
{
    uint32_t low = 0;
    uint32_t high = m_LoadedScripts.Size();
    while (low < high)
    {
        const uint32_t mid = low + (high - low) / 2;
        const int order = std::strcmp(m_LoadedScripts[mid].ScriptName.Get(), fileName);
        if (order == 0)
            return &m_LoadedScripts[mid];
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

const char* TaskScriptScript::LoadScript(const char* fileName, StateRegCache** states)
{
    if (fileName == nullptr || g_ScriptMgr == nullptr)
        return nullptr;
    ScriptLock lock;
    // Every entry belongs to one script state: when the first class table is gone (a script
    // state made since), the cache names nothing now.
    if (!m_LoadedScripts.Empty() && !IsGlobalTable(g_ScriptMgr->GetState(), m_LoadedScripts[0].ClassTable.Get()))
        m_LoadedScripts.Clear();
    Cache* entry = Find(fileName);
    if (entry != nullptr)
    {
        if (states != nullptr && entry->States.Get() != nullptr)
            *states = entry->States.Get();
        return entry->ClassTable.Get();
    }
    return LoadUnderLock(fileName, states);
}

const char* TaskScriptScript::LoadUnderLock(const char* fileName, StateRegCache** states)
{
    BufString<64, 0> resolved;
    ResolveName(fileName, resolved);
    std::string text;
    if (!PreprocessFile(resolved.Get(), &text))
        return nullptr;
    ScriptManager* manager = g_ScriptMgr;
    bool ran = false;
    {
        const LoadingErrors loading(manager->GetState());
        ran = manager->RunBuffer(text.data(), text.size(), resolved.Get());
    }
    if (!ran)
    {
        LogWarning("WARNING: Failed to load script task file <%s>", resolved.Get());
        manager->ClearVariable("ScriptJob");
        manager->ClearVariable("ScriptJob_States");
        return nullptr;
    }
    RegisterMethods(manager, "ScriptJob");

    Cache entry;
    char className[80];
    std::snprintf(className, sizeof(className), "ScriptJob_Table_%u", m_LoadedScripts.Size());
    manager->CloneTable(className, "ScriptJob");
    entry.ScriptName.Assign(fileName);
    entry.ClassTable.Assign(className);
    MakeMetaTable(manager->GetState(), className);
    if (StateRegCache* list = ReadStateList(manager->GetState(), resolved.Get()))
    {
        entry.States = list;
        list->Release(); // the entry holds it now
    }
    manager->SetCurrentTable(nullptr);
    manager->ClearVariable("ScriptJob");
    manager->ClearVariable("ScriptJob_States");

    // Kept sorted by name: the new entry moves down to its place.
    m_LoadedScripts.PushBack(entry);
    for (uint32_t i = m_LoadedScripts.Size() - 1;
         i > 0 && std::strcmp(m_LoadedScripts[i - 1].ScriptName.Get(), m_LoadedScripts[i].ScriptName.Get()) > 0; --i)
        std::swap(m_LoadedScripts[i - 1], m_LoadedScripts[i]);
    Cache* found = Find(fileName);
    VESK_ASSERT_TEXT(found != nullptr, "it != m_LoadedScripts.End() && it->ScriptName == fileName");
    if (found == nullptr)
        return nullptr;
    if (states != nullptr && found->States.Get() != nullptr)
        *states = found->States.Get();
    return found->ClassTable.Get();
}

void TaskScriptScript::Preload(const char* name)
{
    if (name == nullptr || !VFS_IsSafeName(name))
    {
        LogWarning("WARNING: Script task file <%s> is outside the data folders", name != nullptr ? name : "");
        return;
    }
    BufString<64, 0> resolved;
    ResolveName(name, resolved);
    LoadScript(resolved.Get());
}

void TaskScriptScript::ResolveName(const char* name, BufString<64, 0>& out)
{
    if (g_opServerSingleton != nullptr)
        ResolvePathTo(name, out);
    else
        out.Assign(name != nullptr ? name : "");
}

bool TaskScriptScript::PreprocessFile(const char* path, std::string* out)
{
    std::string source;
    return path != nullptr && ReadWholeFile(path, &source) && Preprocess(source.data(), source.size(), out);
}

bool TaskScriptScript::Preprocess(const char* source, size_t size, std::string* out)
{
    if (source == nullptr || out == nullptr)
        return false;
    out->clear();
    out->reserve(size + size / 2);

    char pool[PARSE_BUFFER];
    utility::CommandParser outer(pool, sizeof(pool));
    outer.m_Flags |= utility::CommandParser::F_VALUE_MODE;
    outer.m_ArgSeparator = 0;
    outer.m_ParamsOpener = 0;
    outer.m_ParamsCloser = 0;
    utility::CommandParser block(pool, sizeof(pool));
    block.m_Flags |= utility::CommandParser::F_VALUE_MODE;
    block.m_ArgSeparator = ',';
    block.m_Quote = '\'';
    block.m_Terminator = ';';
    block.m_ValueSeparator = 0;
    block.m_ParamsOpener = 0;
    block.m_ParamsCloser = 0;
    block.m_ParamSeparator = 0;
    block.m_ExInfoSeparator = 0;

    bool inBlock = false;
    char line[LINE_PIECE + 1];
    size_t pos = 0;
    while (pos < size)
    {
        // One line (through its LF), or a piece of LINE_PIECE characters of a longer one.
        const char* begin = source + pos;
        size_t length = 0;
        while (pos + length < size && length < LINE_PIECE)
        {
            ++length;
            if (begin[length - 1] == '\n')
                break;
        }
        pos += length;
        // The parsers see the line without its line break (LF or CR LF); a NUL inside it would
        // hide the rest from them.
        size_t text = length;
        while (text > 0 && (begin[text - 1] == '\n' || begin[text - 1] == '\r'))
            --text;
        std::memcpy(line, begin, text);
        line[text] = '\0';
        const bool whole = std::memchr(line, '\0', text) == nullptr;
        if (inBlock)
        {
            if (!whole || !TranslateBlockLine(out, block, line, inBlock))
                return false;
        }
        else if (whole && IsBlockStart(outer, line))
        {
            out->append("\tself:ResetActions();\n");
            inBlock = true;
        }
        else
            out->append(begin, length);
    }
    return true;
}

void TaskScriptScript::QuoteCommandArgument(const char* argument, bool given, std::string* out)
{
    if (!given || argument == nullptr)
    {
        out->append("''");
        return;
    }
    if (argument[0] == '\0')
        return;
    if (argument[0] == '#')
    {
        out->append(argument + 1);
        return;
    }
    if (argument[0] == '$')
    {
        out->append("tostring(");
        out->append(argument + 1);
        out->push_back(')');
        return;
    }
    AppendLuaString(out, argument);
}

} // namespace Vesk::kavrel::ai
