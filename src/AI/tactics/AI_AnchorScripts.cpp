// The process-wide anchor script cache: each anchor script file is run once, on first use, and
// the table "Anchor" it defines is moved to a global table of its own ("ScriptAnchor0",
// "ScriptAnchor1", ... in load order), so every script's functions stay apart in the one script
// state. Files are told apart by their resolved paths, without regard to case; a file that cannot
// be run or defines no "Anchor" table is not kept, and a later request tries again. The AI
// reaches it through the cache's interface of the manager, registered when the program starts.
#include "AI/tactics/AI_AnchorScripts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "AI/manager/AI_AnchorScriptCache.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

namespace
{
// ASCII case-insensitive order of resolved paths.
struct PathLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
        {
            const int ca = (a[i] >= 'a' && a[i] <= 'z') ? a[i] - 32 : a[i];
            const int cb = (b[i] >= 'a' && b[i] <= 'z') ? b[i] - 32 : b[i];
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

struct ScriptInfo
{
    std::string table; // "ScriptAnchor%d"
    int32_t index = 0;
};

struct AnchorScripts
{
    uint32_t count = 0; // files loaded; the number of the next table
    std::map<std::string, ScriptInfo, PathLess> scripts; // nodes stay put: the names handed out stay valid
};

AnchorScripts* g_AnchorScripts = nullptr;

constexpr const char* SCRIPTS_PREFIX = "Scripts\\";
constexpr size_t SCRIPTS_PREFIX_LENGTH = 8;
// The longest resolved path a script may have.
constexpr size_t MAX_SCRIPT_PATH = 255;

bool GlobalIsTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_gettable(L, LUA_GLOBALSINDEX);
    const bool table = lua_istable(L, -1);
    lua_pop(L, 1);
    return table;
}
} // namespace

namespace
{
class AnchorScriptCache final : public IAnchorScriptCache
{
public:
    void Create() override;
    void Destroy() override;
    bool Exists() override;
    const char* GetScriptTable(const char* scriptName) override;
};

AnchorScriptCache g_AnchorScriptCache;
} // namespace

void RegisterAnchorScriptCache()
{
    IAnchorScriptCache::Register(&g_AnchorScriptCache);
}

void AnchorScriptCache::Create()
{
    VESK_ASSERT_TEXT(g_AnchorScripts == nullptr, "s_AnchorScriptsManager == NULL");
    if (g_AnchorScripts == nullptr)
        g_AnchorScripts = new AnchorScripts();
}

void AnchorScriptCache::Destroy()
{
    if (g_AnchorScripts == nullptr)
        return;
    AnchorScripts* scripts = g_AnchorScripts;
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        g_AnchorScripts = nullptr;
        char table[32];
        for (uint32_t i = 0; i < scripts->count; ++i)
        {
            std::snprintf(table, sizeof(table), "ScriptAnchor%u", i);
            g_ScriptMgr->ClearVariable(table);
        }
    }
    g_AnchorScripts = nullptr;
    delete scripts;
}

bool AnchorScriptCache::Exists()
{
    return g_AnchorScripts != nullptr;
}

const char* AnchorScriptCache::GetScriptTable(const char* scriptName)
{
    if (g_AnchorScripts == nullptr || g_ScriptMgr == nullptr || scriptName == nullptr || scriptName[0] == '\0')
        return nullptr;
    // "Scripts\x..." is read from the scripts root.
    std::string name = scriptName;
    if (name.size() > 9 && name.compare(0, SCRIPTS_PREFIX_LENGTH, SCRIPTS_PREFIX) == 0)
        name = "scripts:" + name.substr(SCRIPTS_PREFIX_LENGTH);
    char resolved[MAX_SCRIPT_PATH + 2];
    // Without a root server (a tool, a test) names are taken as they are.
    if (g_opServerSingleton != nullptr)
        ResolvePathToBuffer(name.c_str(), resolved, sizeof(resolved));
    else
        SafeStrCopy(resolved, name.c_str(), sizeof(resolved));
    if (std::strlen(resolved) > MAX_SCRIPT_PATH)
    {
        LogWarning("WARNING: Failed to load anchor file <%s> {<%s>}: the path is longer than %zu characters",
                   name.c_str(), scriptName, MAX_SCRIPT_PATH);
        return nullptr;
    }
    ScriptLock lock;
    if (auto found = g_AnchorScripts->scripts.find(resolved); found != g_AnchorScripts->scripts.end())
        return found->second.table.c_str();
    lua_State* L = g_ScriptMgr->GetState();
    // What an earlier file left behind must not pass for this file's table.
    g_ScriptMgr->SetCurrentTable(nullptr);
    g_ScriptMgr->ClearVariable("Anchor");
    if (!g_ScriptMgr->RunFile(resolved, false))
    {
        LogWarning("WARNING: Failed to load anchor file <%s> {<%s>}", resolved, scriptName);
        return nullptr;
    }
    if (!GlobalIsTable(L, "Anchor"))
    {
        LogWarning("WARNING: Anchor file <%s> {<%s>} defines no table \"Anchor\"", resolved, scriptName);
        g_ScriptMgr->ClearVariable("Anchor");
        return nullptr;
    }
    ScriptInfo info;
    info.index = int32_t(g_AnchorScripts->count);
    char table[32];
    std::snprintf(table, sizeof(table), "ScriptAnchor%d", info.index);
    info.table = table;
    g_ScriptMgr->CloneTable(table, "Anchor");
    g_ScriptMgr->ClearVariable("Anchor");
    ++g_AnchorScripts->count;
    return g_AnchorScripts->scripts.emplace(resolved, std::move(info)).first->second.table.c_str();
}
} // namespace Vesk::kavrel::ai
