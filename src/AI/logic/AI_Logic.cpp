/*
 * Builds logics from script files and shares them by reference count. GetLogic resolves a path,
 * looks for a logic already built on the same register caches, and otherwise loads the script from
 * the file cache or disk and hands its root to BuildLogic, which picks a creator by class id,
 * names the logic and loads it. The manager keeps references of its own in the name list and the
 * logic cache until Clear. Creators must be registered before a logic can be built, and removing
 * the last one destroys the manager. Lookups and builds hold one recursive lock.
 */
#include "AI/logic/AI_Logic.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai::logic
{

// Unpacks the id from its highest byte down, so 0x4652534D reads "FRSM".
std::string ClassIdText(uint32_t id)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((id >> (24 - 8 * i)) & 0xFF);
    return text;
}

// Both register caches are required, because a logic's register indices only have meaning within
// them.
ILogic::ILogic(const LogicCache& cache)
    : m_CondRegsCash(cache.pCondRegCache), m_StateRegsCash(cache.pStateRegCache)
{
    VESK_ASSERT_TEXT(cache.pStateRegCache != nullptr && cache.pCondRegCache != nullptr,
                     "s != NULL && c != NULL");
}

ILogic::~ILogic() = default;

// Returns the remaining count, or -1 once the logic is destroyed: a count of 2 gives 1, and the
// next call gives -1. The pointer must not be used after -1.
int32_t ILogic::Release()
{
    if (m_nRefCount > 1)
        return --m_nRefCount;
    m_nRefCount = 0;
    DeleteThis();
    return -1;
}

namespace
{
LogicManager* g_LogicManager = nullptr;

// The class id of a ClassId text: its first four characters, blanks padding a shorter text.
uint32_t ParseClassId(const char* text)
{
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && text[i] != '\0'; ++i)
        c[i] = text[i];
    return MakeClassId(c[0], c[1], c[2], c[3]);
}

// Counts nested builds. The destructor lowers the depth on every way out of GetLogic, early
// returns and exceptions included.
struct DepthGuard
{
    uint32_t& depth;
    explicit DepthGuard(uint32_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};
} // namespace

// Creates the manager on first use. A call after the last creator was removed makes a new, empty
// one.
LogicManager& LogicManager::GetSg()
{
    if (g_LogicManager == nullptr)
        g_LogicManager = new LogicManager();
    return *g_LogicManager;
}

LogicManager::~LogicManager()
{
    Clear();
}

// The first creator registered for a class id stays; a later one for the same id is logged and
// ignored.
void LogicManager::RegisterCreator(uint32_t classId, LogicCreateFn creator)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    VESK_ASSERT_TEXT(creator != nullptr, "lgcr != NULL");
    if (creator == nullptr)
        return;
    for (const auto& pair : m_Creators)
        if (pair.first == classId)
        {
            LogPrintf("Error: Duplicate logic registrar name %s", ClassIdText(classId).c_str());
            return;
        }
    m_Creators.emplace_back(classId, creator);
}

void LogicManager::UnRegisterCreator(LogicCreateFn creator)
{
    // The result is carried out of the locked block because the manager may delete itself below,
    // and the lock guard must release the mutex before that mutex is destroyed.
    bool empty;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        for (size_t i = 0; i < m_Creators.size(); ++i)
            if (m_Creators[i].second == creator)
            {
                m_Creators.erase(m_Creators.begin() + long(i));
                break;
            }
        empty = m_Creators.empty();
    }
    // Only the global instance deletes itself. The global pointer is cleared first, so it never
    // refers to a manager being destroyed, and the caller must not touch this manager afterwards.
    if (empty && g_LogicManager == this)
    {
        g_LogicManager = nullptr;
        delete this;
    }
}

// Returns null both for an unregistered class and when logic memory runs out, so callers need a
// single check.
ILogic* LogicManager::CreateLogic(uint32_t classId, const LogicCache& cache)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (const auto& pair : m_Creators)
        if (pair.first == classId)
        {
            try
            {
                return pair.second(cache);
            }
            catch (const std::bad_alloc&)
            {
                // A class that sets up tables of its own (the fuzzy sets) found the logic space full.
                LogWarning("WARNING: Out of logic memory creating a logic of class %s",
                           ClassIdText(classId).c_str());
                return nullptr;
            }
        }
    LogPrintf("Error: Can't create logic of class %s", ClassIdText(classId).c_str());
    return nullptr;
}

// The path alone is not enough for a match: the same file built over other caches has indices into
// other registers. The logic is returned without a new reference, which GetLogic adds for its
// caller.
ILogic* LogicManager::FindCached(const char* path, const LogicCache& cache)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (const CachedLogic& entry : m_Cached)
        if (entry.path == path && entry.logic->GetStateRegCash() == cache.pStateRegCache &&
            entry.logic->GetOwnConditionsRegCash() == cache.pCondRegCache)
            return entry.logic;
    return nullptr;
}

// Keeps m_Names sorted and each name unique. Registering the same logic again succeeds without a
// second reference; a name held by another logic is refused and the first holder stays.
bool LogicManager::RegisterName(ILogic* logic, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto less = [](const std::pair<std::string, ILogic*>& a, const std::pair<std::string, ILogic*>& b)
    {
        const int c = std::strcmp(a.first.c_str(), b.first.c_str());
        return c != 0 ? c < 0 : std::less<ILogic*>()(a.second, b.second);
    };
    // The pointer part of the key is only a filler for the comparison; the match below is decided
    // by the name.
    const std::pair<std::string, ILogic*> key(name, nullptr);
    auto it = std::lower_bound(m_Names.begin(), m_Names.end(), key, less);
    if (it != m_Names.end() && it->first == name)
    {
        if (it->second == logic)
            return true;
        LogPrintf("Warning: Duplicate logic name: %s", name);
        return false;
    }
    // The name list owns this reference, and Clear gives it back.
    logic->AddRef();
    m_Names.emplace_back(name, logic);
    // The binary search above depends on this order, so the list is sorted again after each
    // insertion.
    std::sort(m_Names.begin(), m_Names.end(), less);
    return true;
}

// Returns a loaded logic without adding a reference for the caller, or null if the class id is
// missing or unknown or the load fails. GetLogic adds its own references on top.
ILogic* LogicManager::BuildLogic(const VScriptBlock* root, const LogicCache& cache, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (root == nullptr)
        return nullptr;
    const char* classText = root->GetString("ClassId");
    if (classText == nullptr)
    {
        LogPrintf("Error: can't load logic. No class id");
        return nullptr;
    }
    ILogic* logic = CreateLogic(ParseClassId(classText), cache);
    if (logic == nullptr)
        return nullptr;
    // Without a Name key the id of the root block serves as the name.
    const char* name = root->GetString("Name");
    if (name == nullptr)
        name = root->GetId();
    bool loaded = false;
    try
    {
        // The name is set before Load so that messages printed while loading can show it.
        if (name != nullptr && std::strcmp(name, logic->GetName()) != 0)
            logic->SetName(name);
        loaded = logic->Load(root);
    }
    catch (const std::bad_alloc&)
    {
        LogWarning("WARNING: Out of logic memory loading <%s>", logic->GetName());
    }
    if (!loaded)
    {
        // The name is registered only after a successful load, so a failed logic is in neither of
        // the manager's lists and can be destroyed directly.
        logic->DeleteThis();
        return nullptr;
    }
    // The result is not checked: a logic whose name is already taken is still returned, just not
    // entered under that name. Unnamed logics are not registered.
    if ((flags & GETLOGIC_NO_CACHE) == 0 && logic->GetName()[0] != '\0')
        RegisterName(logic, logic->GetName());
    return logic;
}

// Returns a logic with one reference for the caller, who must Release it, or null on failure.
// GETLOGIC_FROM_FILE passes over both the built logics and the file cache, and GETLOGIC_NO_CACHE
// keeps the new logic out of the manager's lists.
ILogic* LogicManager::GetLogic(const char* fileName, const LogicCache& cache, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (fileName == nullptr || cache.pStateRegCache == nullptr || cache.pCondRegCache == nullptr)
        return nullptr;
    // A logic can load further logics while it is being built, so files that refer to each other
    // in a circle would recurse without end. The depth limit turns that into a failed load.
    if (m_Depth >= MAX_BUILD_DEPTH)
    {
        LogWarning("WARNING: Logic <%s> loads itself through its sub-logics", fileName);
        return nullptr;
    }
    DepthGuard depth(m_Depth);

    char path[FileCache::kPathBufferSize];
    ResolvePathToBuffer(fileName, path, sizeof(path));
    // A path that fills the whole buffer may have been cut short, so it is rejected rather than
    // used to open some other file.
    if (std::strlen(path) >= sizeof(path) - 1)
    {
        LogWarning("WARNING: Can't find file <%s>", fileName);
        return nullptr;
    }

    if ((flags & GETLOGIC_FROM_FILE) == 0)
    {
        if (ILogic* found = FindCached(path, cache))
        {
            found->AddRef();
            return found;
        }
    }
    LogPrintf("Build logic: <%s>", fileName);

    struct LoadBufferFree
    {
        // Gives the block back to the allocator it came from, whichever return is taken.
        void operator()(uint8_t* p) const { LoadBuffer::Free(p); }
    };
    std::unique_ptr<uint8_t, LoadBufferFree> loadBufferBlock;
    VScript script;
    std::vector<uint8_t> image;
    bool loaded = false;
    if ((flags & GETLOGIC_FROM_FILE) == 0)
    {
        const FileCache::Result data = m_FileCache.Find(path);
        if (data.data != nullptr)
        {
            // A cached file must start with a four-byte tag, and the size is tested first so the
            // comparison stays inside the data. The tag is then cut off, so a 100-byte entry hands
            // 96 bytes to the script. A wrong tag fails the call and does not fall back to disk.
            if (data.size < 4 || std::memcmp(data.data, "VDVS", 4) != 0)
            {
                LogWarning("WARNING: Not a vscript file <%s>", path);
                return nullptr;
            }
            // The image goes to the load buffer when the application has set it up.
            const size_t bytes = data.size - 4;
            uint8_t* block = nullptr;
            if (LoadBuffer::IsInitialized())
            {
                // An empty image still asks for one byte, so a null result here means that memory
                // ran out.
                block = static_cast<uint8_t*>(LoadBuffer::Alloc(bytes ? bytes : 1));
                if (block == nullptr)
                {
                    LogWarning("WARNING: Can't allocate memory for vscript logic <%s>", path);
                    return nullptr;
                }
            }
            else
            {
                image.resize(bytes ? bytes : 1);
                block = image.data();
            }
            std::memcpy(block, data.data + 4, bytes);
            if (LoadBuffer::IsInitialized())
                loadBufferBlock.reset(block); // kept until the logic is built from the script
            bool ok = script.Load(block, uint32_t(bytes), path) != nullptr;
            if (!ok)
            {
                LogWarning("WARNING: Can't find file <%s>", path);
                return nullptr;
            }
            loaded = true;
        }
    }
    // Reached when the file is not in the file cache or the flags asked for the disk.
    if (!loaded)
    {
        LogPrintf("Loading file <%s>...", path);
        if (!script.Load(path, 0))
        {
            LogWarning("WARNING: Can't find file <%s>", path);
            return nullptr;
        }
    }
    ILogic* logic = BuildLogic(script.GetRootBlock(), cache, flags);
    if (logic == nullptr)
    {
        LogWarning("WARNING: Can't load logic from file <%s>", path);
        return nullptr;
    }
    // The cache holds its own reference, separate from the caller's below. A newly built, named
    // and cached logic therefore gains three: one for the name, one for the cache and one for the
    // caller.
    if ((flags & GETLOGIC_NO_CACHE) == 0)
    {
        logic->AddRef();
        m_Cached.push_back({path, logic});
    }
    logic->AddRef();
    return logic;
}

// Files loaded ahead of time through here are the ones GetLogic finds in m_FileCache without
// reading the disk.
void LogicManager::LoadCachedFile(const char* fileName)
{
    if (fileName != nullptr)
        m_FileCache.Load(fileName);
}

// Drops only the stored file contents; logics already built stay in the name list and the logic
// cache.
void LogicManager::ResetFileCache()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_FileCache.Reset();
}

// Gives back the manager's references; a logic that others still hold lives on. Both lists are
// swapped into locals first, so destroying a logic can't disturb a list while it is being walked.
// A logic that is both named and cached is released twice, once for each list.
void LogicManager::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::vector<std::pair<std::string, ILogic*>> names;
    names.swap(m_Names);
    std::vector<CachedLogic> cached;
    cached.swap(m_Cached);
    for (auto& pair : names)
        pair.second->Release();
    for (auto& entry : cached)
        entry.logic->Release();
}

} // namespace Vesk::kavrel::ai::logic

#include "AI/logic/AI_CFSM_Logic.h"
#include "AI/logic/AI_CRSM_Logic.h"
#include "AI/logic/AI_FFSM_Logic.h"
#include "AI/logic/AI_FRSM_Logic.h"
#include "AI/logic/AI_PFSM_Logic.h"
#include "AI/logic/AI_StripsLogic.h"
#include "AI/logic/AI_UFSM_Logic.h"

namespace Vesk::kavrel::ai::logic
{

// A class id that is not listed here can't be built from a script. The first call creates the
// manager.
void RegisterLogicClasses()
{
    LogicManager& m = LogicManager::GetSg();
    m.RegisterCreator(CFSM_Logic::CLASS_ID, &LogicRegistrator<CFSM_Logic>::Create);
    m.RegisterCreator(Prob_FSM_Logic::CLASS_ID, &LogicRegistrator<Prob_FSM_Logic>::Create);
    m.RegisterCreator(FFSM_Logic::CLASS_ID, &LogicRegistrator<FFSM_Logic>::Create);
    m.RegisterCreator(Strips_Logic::CLASS_ID, &LogicRegistrator<Strips_Logic>::Create);
    m.RegisterCreator(CRSM_Logic::CLASS_ID, &LogicRegistrator<CRSM_Logic>::Create);
    m.RegisterCreator(FRSM_Logic::CLASS_ID, &LogicRegistrator<FRSM_Logic>::Create);
    m.RegisterCreator(UFSM_Logic::CLASS_ID, &LogicRegistrator<UFSM_Logic>::Create);
}

// Must name the same creators as RegisterLogicClasses. One left out would keep the creator list
// from becoming empty, and the manager with its logics would stay alive.
void UnRegisterLogicClasses()
{
    // The last unregistration destroys the manager.
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<CFSM_Logic>::Create);
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<Prob_FSM_Logic>::Create);
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<FFSM_Logic>::Create);
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<Strips_Logic>::Create);
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<CRSM_Logic>::Create);
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<FRSM_Logic>::Create);
    LogicManager::GetSg().UnRegisterCreator(&LogicRegistrator<UFSM_Logic>::Create);
}

namespace
{
// Registers the logic classes when the global objects are built (after the AI memory spaces) and
// unregisters them when they are destroyed.
struct LogicClassesRegistrar
{
    LogicClassesRegistrar() { RegisterLogicClasses(); }
    ~LogicClassesRegistrar() { UnRegisterLogicClasses(); }
    // Copying is forbidden because each copy would run the unregistration again when destroyed.
    LogicClassesRegistrar(const LogicClassesRegistrar&) = delete;
    LogicClassesRegistrar& operator=(const LogicClassesRegistrar&) = delete;
};

GlobalObjectWrapper<LogicClassesRegistrar, 6> g_LogicClasses(GlobalObjectCategory{"AI:Logic"});
} // namespace

} // namespace Vesk::kavrel::ai::logic
