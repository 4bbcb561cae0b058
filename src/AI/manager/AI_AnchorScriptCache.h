// The process-wide cache of anchor scripts as the AI asks it: its start-up makes the cache and
// its shut-down drops it, the script anchors and the "AI" table's AI.CacheAnchor ask it for a
// script's table (the AnchorScriptsManager calls of AI.h). The tactics keep the cache
// (AI/tactics/AI_AnchorScripts.cpp) and register it when the program starts (RegisterLevelAI);
// without it the calls warn, no script is run and no table is given.
#pragma once

namespace Vesk::kavrel::ai
{

class IAnchorScriptCache
{
public:
    // Asserts "s_AnchorScriptsManager == NULL".
    virtual void Create() = 0;
    // Forgets the scripts (their tables are cleared from the script state).
    virtual void Destroy() = 0;
    virtual bool Exists() = 0;
    // The global table of an anchor script (see AnchorScriptsManager::GetScriptTable).
    virtual const char* GetScriptTable(const char* scriptName) = 0;

    // The cache the AnchorScriptsManager calls go to (null: none).
    static void Register(IAnchorScriptCache* cache);

protected:
    ~IAnchorScriptCache() = default;
};

} // namespace Vesk::kavrel::ai
