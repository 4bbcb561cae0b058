// The task system manager (component 25): the default declaration file is loaded when the
// component starts; every other file the actors name is loaded on first request, after the file
// it inherits from, and kept until the level ends.
#include <cstdio>
#include <cstring>

#include "AI/tasks/AI_TaskSystem.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Declaration files inherit through at most this many ancestors.
constexpr uint32_t MAX_INHERIT_DEPTH = 16;

struct ResolvedName
{
    explicit ResolvedName(const char* name)
    {
        // Without a root server names are taken as they are.
        if (g_opServerSingleton != nullptr)
            ResolvePathToBuffer(name, text, sizeof(text));
        else
            std::snprintf(text, sizeof(text), "%s", name != nullptr ? name : "");
    }
    char text[512] = {};
};
} // namespace

TaskSystemManager::TaskSystemManager(Manager* manager) : IComponent(manager), m_TaskSystems(0, 32) {}

TaskSystemManager::~TaskSystemManager()
{
    // In load order: a declaration shared with the files that inherit it goes with the last
    // system that holds it.
    for (uint32_t i = 0; i < m_TaskSystems.Size(); ++i)
        TaskSystem::Delete(m_TaskSystems[i]);
    m_TaskSystems.Clear();
    m_TaskSystems.ReleaseStorage();
}

bool TaskSystemManager::Initialize()
{
    if (!m_TaskSystems.Empty())
        return true;
    TaskSystem* system = TaskSystem::New();
    if (system == nullptr)
        return false;
    const ResolvedName resolved(DEFAULT_FILE);
    const bool loaded = system->LoadFile(resolved.text);
    // The default system is kept even when its file is missing: it holds the service task.
    m_TaskSystems.PushBack(system);
    return loaded;
}

TaskSystem* TaskSystemManager::GetDefaultTaskSystem()
{
    if (m_TaskSystems.Empty())
        Initialize();
    return m_TaskSystems.Empty() ? nullptr : m_TaskSystems[0];
}

namespace
{
// The files being loaded, child first: a name met again is a file that inherits from itself.
struct InheritChain
{
    const InheritChain* child;
    const char* resolved;

    bool Holds(const char* name) const
    {
        for (const InheritChain* c = this; c != nullptr; c = c->child)
            if (std::strcmp(c->resolved, name) == 0)
                return true;
        return false;
    }
};

TaskSystem* LoadSystem(VArray<TaskSystem*>& systems, const char* fileName, const InheritChain* chain,
                       uint32_t depth)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return nullptr;
    // The names come from the data (an actor's "Tasks", a file's "Inherits"): they stay inside
    // the data folders.
    if (!VFS_IsSafeName(fileName))
    {
        LogWarning("WARNING: Task declarations <%s> are outside the data folders", fileName);
        return nullptr;
    }
    const ResolvedName resolved(fileName);
    for (uint32_t i = 0; i < systems.Size(); ++i)
        if (std::strcmp(systems[i]->GetFileName(), resolved.text) == 0)
            return systems[i];
    if (chain != nullptr && chain->Holds(resolved.text))
    {
        LogWarning("WARNING: Task declarations <%s> inherit from themselves", fileName);
        return nullptr;
    }
    if (depth >= MAX_INHERIT_DEPTH)
    {
        LogWarning("WARNING: Task declarations <%s> inherit through more than %u files", fileName, MAX_INHERIT_DEPTH);
        return nullptr;
    }
    VScript script;
    if (!script.Load(resolved.text))
        return nullptr;
    const VScriptBlock* root = script.GetRootBlock();
    TaskSystem* parent = nullptr;
    if (const char* inherits = root != nullptr ? root->GetString("Inherits") : nullptr)
    {
        const InheritChain link{chain, resolved.text};
        parent = LoadSystem(systems, inherits, &link, depth + 1);
        if (parent == nullptr)
            return nullptr;
    }
    TaskSystem* system = TaskSystem::New();
    if (system == nullptr)
        return nullptr;
    if (parent != nullptr)
        system->Inherit(parent);
    if (!system->Load(resolved.text, root))
    {
        TaskSystem::Delete(system);
        return nullptr;
    }
    systems.PushBack(system);
    return system;
}
} // namespace

TaskSystem* TaskSystemManager::GetTaskSystem(const char* fileName)
{
    return LoadSystem(m_TaskSystems, fileName, nullptr, 0);
}

} // namespace Vesk::kavrel::ai
