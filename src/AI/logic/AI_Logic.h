// The logic interface shared by every decision machine, the records of one Process call and the
// logic manager: the registry of logic classes by four-character id, the cache of built logics
// keyed by (resolved path, state cache, conditions cache), the name registry and the file cache.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/FileCache.h"
#include "Core/RefClass.h"
#include "Core/RefPointer.h"
#include "Core/Types.h"
#include "Script/ScriptBinding.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{
class ILuaObject;
}

namespace Vesk::kavrel::ai::logic
{

class Conditions;
struct CustomOut;
class ILogic;

constexpr uint32_t MakeClassId(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

// The id as four characters (first character from the high byte).
std::string ClassIdText(uint32_t id);

// The two register caches a logic is built over. Both must be present.
struct LogicCache
{
    StateRegCache* pStateRegCache = nullptr;
    ConditionsRegCache* pCondRegCache = nullptr;
};

// Goals and plans of the planner.
struct LogicGoals;
struct LogicPlan;

struct LogicInput
{
    uint32_t stateId = VESK_INVALID;
    uint32_t reserved = 0;
    const Conditions* pConditions = nullptr;
    StateRegCache* pStateRegCache = nullptr;
    const LogicGoals* pGoals = nullptr;
    ILuaObject* pLuaObject = nullptr;
};

struct LogicOutput
{
    uint32_t stateId = VESK_INVALID;
    const char* stateName = nullptr;
    char text[33] = {};
    Conditions* pOutputConditions = nullptr;
    LogicPlan* pPlan = nullptr;
    const CustomOut* pCustom = nullptr;
};

class IFilterCallback
{
public:
    virtual ~IFilterCallback() = default;
    virtual bool Accept(uint32_t stateId) = 0;
};

// Every logic is reference-counted and is a script object: rule callbacks hand it to scripts.
class ILogic : public RefClass, public ::Vesk::ILuaObject
{
public:
    explicit ILogic(const LogicCache& cache);
    ~ILogic() override;

    // Above 1 the count is decremented; otherwise the logic destroys itself and returns -1.
    int32_t Release() override;

    virtual uint32_t GetClassId() const = 0;
    virtual bool Process(const LogicInput& input, LogicOutput& output, IFilterCallback* filter) = 0;
    virtual ConditionsRegCache* GetConditionsRegCash() const { return m_CondRegsCash.Get(); }
    virtual ILogic* Clone(const LogicCache* /*cache*/) { return nullptr; }
    virtual bool CanChangeState(const LogicInput& /*input*/) { return true; }
    virtual uint32_t GetNextStates(const LogicInput& /*input*/, const char** /*names*/, uint32_t /*maxCount*/,
                                   IFilterCallback* /*filter*/)
    {
        return 0;
    }
    virtual uint32_t GetObjectSize() const { return sizeof(ILogic); }
    virtual bool Load(const VScriptBlock* root) = 0;

    const char* GetName() const { return m_Name.c_str(); }
    // The name is copied into logic memory; a full space throws std::bad_alloc, as loading does.
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }
    StateRegCache* GetStateRegCash() const { return m_StateRegsCash.Get(); }
    ConditionsRegCache* GetOwnConditionsRegCash() const { return m_CondRegsCash.Get(); }
    LogicCache GetLogicCache() const { return {m_StateRegsCash.Get(), m_CondRegsCash.Get()}; }

protected:
    RefPointer<ConditionsRegCache> m_CondRegsCash;
    RefPointer<StateRegCache> m_StateRegsCash;
    LgcString m_Name;
};

using LogicCreateFn = ILogic* (*)(const LogicCache& cache);

template <class T> struct LogicRegistrator
{
    static ILogic* Create(const LogicCache& cache) { return new T(cache); }
};

class LogicManager
{
public:
    enum : uint32_t
    {
        GETLOGIC_NO_CACHE = 1,
        GETLOGIC_FROM_FILE = 2,
    };
    // Nesting of GetLogic calls on one thread (a sub-logic loading while its parent processes);
    // a deeper nesting is a logic that names itself, refused with a warning.
    static constexpr uint32_t MAX_BUILD_DEPTH = 16;

    struct CachedLogic
    {
        std::string path;
        ILogic* logic;
    };

    static LogicManager& GetSg();

    void RegisterCreator(uint32_t classId, LogicCreateFn creator);
    void UnRegisterCreator(LogicCreateFn creator);
    ILogic* CreateLogic(uint32_t classId, const LogicCache& cache);
    ILogic* GetLogic(const char* fileName, const LogicCache& cache, uint32_t flags);
    void LoadCachedFile(const char* fileName);
    // Empties the file cache (kept for the whole run otherwise); a later GetLogic reads the files
    // again.
    void ResetFileCache();
    void Clear();

    ILogic* BuildLogic(const VScriptBlock* root, const LogicCache& cache, uint32_t flags);
    bool RegisterName(ILogic* logic, const char* name);
    ILogic* FindCached(const char* path, const LogicCache& cache);

    uint32_t NumCached() const { return uint32_t(m_Cached.size()); }
    uint32_t NumNames() const { return uint32_t(m_Names.size()); }
    uint32_t NumCreators() const { return uint32_t(m_Creators.size()); }

private:
    LogicManager() = default;
    ~LogicManager();

    std::recursive_mutex m_Lock;
    std::vector<std::pair<std::string, ILogic*>> m_Names;
    std::vector<std::pair<uint32_t, LogicCreateFn>> m_Creators;
    FileCache m_FileCache;
    std::vector<CachedLogic> m_Cached;
    uint32_t m_Depth = 0;
};

// Registers and unregisters the logic classes of the system with the manager; the AI start-up
// and tests call them.
void RegisterLogicClasses();
void UnRegisterLogicClasses();

} // namespace Vesk::kavrel::ai::logic
