// The process-wide anchor script manager: each anchor script file is run once, on first use, and
// the table "Anchor" it defines is kept under a name of its own, so every script's functions
// stay apart in the one script state.
#include <cstdio>
#include <cstring>
#include <string>
#include <deque>

#include "AI/AI.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

namespace
{
struct AnchorScript
{
    std::string name;  // as the anchor's register gives it
    std::string table; // "ScriptAnchor%d", empty when the script could not be run
};

struct AnchorScripts
{
    std::deque<AnchorScript> scripts; // a deque: the tables handed out stay where they are
    int32_t next = 1;
};

AnchorScripts* g_AnchorScripts = nullptr;

constexpr const char* SCRIPTS_PREFIX = "Scripts\\";
constexpr size_t MAX_SCRIPT_NAME = 31;

bool GlobalIsTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_gettable(L, LUA_GLOBALSINDEX);
    const bool table = lua_istable(L, -1);
    lua_pop(L, 1);
    return table;
}

// Runs the script and renames its table; an empty text when that fails.
std::string LoadScript(const char* scriptName, int32_t number)
{
    std::string path;
    if (std::strncmp(scriptName, SCRIPTS_PREFIX, std::strlen(SCRIPTS_PREFIX)) == 0)
        path = std::string("scripts:") + (scriptName + std::strlen(SCRIPTS_PREFIX));
    else
        path = scriptName;
    ScriptLock lock;
    lua_State* L = g_ScriptMgr->GetState();
    g_ScriptMgr->ClearVariable("Anchor");
    // Only names under a root ("scripts:...") need the root server.
    const char* file = path.find(':') != std::string::npos ? ResolvePath(path.c_str()) : path.c_str();
    if (!g_ScriptMgr->RunFile(file, false) || !GlobalIsTable(L, "Anchor"))
    {
        LogWarning("WARNING: Can't load anchor script <%s>", scriptName);
        return std::string();
    }
    char table[32];
    std::snprintf(table, sizeof(table), "ScriptAnchor%d", number);
    g_ScriptMgr->CloneTable(table, "Anchor");
    g_ScriptMgr->ClearVariable("Anchor");
    return table;
}
} // namespace

namespace AnchorScriptsManager
{
void Create()
{
    if (g_AnchorScripts == nullptr)
        g_AnchorScripts = new AnchorScripts();
}

void Destroy()
{
    if (g_AnchorScripts == nullptr)
        return;
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        for (const AnchorScript& script : g_AnchorScripts->scripts)
            if (!script.table.empty())
                g_ScriptMgr->ClearVariable(script.table.c_str());
    }
    delete g_AnchorScripts;
    g_AnchorScripts = nullptr;
}

bool Exists()
{
    return g_AnchorScripts != nullptr;
}

const char* GetScriptTable(const char* scriptName)
{
    if (g_AnchorScripts == nullptr || g_ScriptMgr == nullptr || scriptName == nullptr || scriptName[0] == '\0')
        return nullptr;
    if (std::strlen(scriptName) > MAX_SCRIPT_NAME)
    {
        LogWarning("WARNING: Anchor script name <%s> is longer than %zu characters", scriptName, MAX_SCRIPT_NAME);
        return nullptr;
    }
    for (const AnchorScript& script : g_AnchorScripts->scripts)
        if (faststricmp(script.name.c_str(), scriptName))
            return script.table.empty() ? nullptr : script.table.c_str();
    AnchorScript script;
    script.name = scriptName;
    script.table = LoadScript(scriptName, g_AnchorScripts->next);
    if (!script.table.empty())
        ++g_AnchorScripts->next;
    g_AnchorScripts->scripts.push_back(script);
    const AnchorScript& kept = g_AnchorScripts->scripts.back();
    return kept.table.empty() ? nullptr : kept.table.c_str();
}
} // namespace AnchorScriptsManager

} // namespace Vesk::kavrel::ai
