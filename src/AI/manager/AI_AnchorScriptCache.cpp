// The AnchorScriptsManager calls of the process-wide AI, answered by the cache registered.
#include "AI/manager/AI_AnchorScriptCache.h"

#include <atomic>

#include "AI/manager/AI.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Registered on the main thread before the AI starts; the AI thread's script anchors read it.
std::atomic<IAnchorScriptCache*> g_Cache{nullptr};

IAnchorScriptCache* Cache()
{
    return g_Cache.load(std::memory_order_acquire);
}
} // namespace

void IAnchorScriptCache::Register(IAnchorScriptCache* cache)
{
    g_Cache.store(cache, std::memory_order_release);
}

namespace AnchorScriptsManager
{
void Create()
{
    if (IAnchorScriptCache* cache = Cache())
        cache->Create();
    else
        LogWarning("WARNING: No anchor script cache: the script anchors run no scripts");
}

void Destroy()
{
    if (IAnchorScriptCache* cache = Cache())
        cache->Destroy();
}

bool Exists()
{
    IAnchorScriptCache* cache = Cache();
    return cache != nullptr && cache->Exists();
}

const char* GetScriptTable(const char* scriptName)
{
    if (IAnchorScriptCache* cache = Cache())
        return cache->GetScriptTable(scriptName);
    LogWarning("WARNING: No anchor script cache: no table for anchor script <%s>",
               scriptName != nullptr ? scriptName : "");
    return nullptr;
}
} // namespace AnchorScriptsManager

} // namespace Vesk::kavrel::ai
