// The task systems and their declarations, as far as the actors need them today: the service
// declaration, the "Task" blocks' names, flags, priorities and limits, registers by name, and
// task creation through each declaration's creation procedure. The built-in task classes behind
// "InternalTask", custom parameters, logic lists, script-task files and the component that
// loads the systems by file name come with the task framework: not yet.
#include "AI/AI_TaskSystem.h"

#include <cstring>
#include <strings.h>

#include "AI/AI_Alloc.h"
#include "AI/AI_Task.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Ties a key of a "Task" block to the declaration flag it switches; a new switch needs just a new
// row in the table below.
struct FlagKey
{
    const char* key;
    uint32_t flag;
};
const FlagKey g_FlagKeys[] = {
    {"Scripted", TaskDeclaration::F_SCRIPTED},
    {"LocalSinglethon", TaskDeclaration::F_LOCAL_SINGLETHON},
    {"CanDisabled", TaskDeclaration::F_CAN_DISABLED},
    {"ActualOnly", TaskDeclaration::F_ACTUAL_ONLY},
    {"Root", TaskDeclaration::F_ROOT},
    {"UseCoverPriority", TaskDeclaration::F_USE_COVER_PRIORITY},
    {"ServiceTask", TaskDeclaration::F_SERVICE_TASK},
    {"Combat", TaskDeclaration::F_COMBAT},
    {"CallAlert", TaskDeclaration::F_CALL_ALERT},
    {"CheckNearAnchors", TaskDeclaration::F_CHECK_NEAR_ANCHORS},
    {"Relaxed", TaskDeclaration::F_RELAXED},
    {"Important", TaskDeclaration::F_IMPORTANT},
    {"Protected", TaskDeclaration::F_PROTECTED},
};

// A key counts only with exactly one value of the wanted type.
bool ReadBool(const VScriptBlock* block, const char* name, bool& out)
{
    // The tests run left to right and stop at the first failure, so with a missing key, or one
    // with two values, out is not touched and keeps its default.
    const VScriptKey* key = block->GetKey(name);
    return key != nullptr && key->GetNumValues() == 1 && block->GetBool(name, out);
}
bool ReadInt(const VScriptBlock* block, const char* name, int32_t& out)
{
    const VScriptKey* key = block->GetKey(name);
    return key != nullptr && key->GetNumValues() == 1 && block->GetInt(name, out);
}
bool ReadFloat(const VScriptBlock* block, const char* name, float& out)
{
    const VScriptKey* key = block->GetKey(name);
    return key != nullptr && key->GetNumValues() == 1 && block->GetFloat(name, out);
}
} // namespace

// ---- TaskDeclaration ----

TaskDeclaration* TaskDeclaration::New()
{
    TaskDeclaration* declaration = utility::new_static<TaskDeclaration>();
    if (declaration != nullptr)
        declaration->m_Flags = DEFAULT_FLAGS;
    return declaration;
}

void TaskDeclaration::Destroy(TaskDeclaration* declaration)
{
    utility::delete_static(declaration);
}

// Fills the declaration in place and can return false after some fields have changed, so the
// caller must discard a declaration that failed, as TaskSystem::Load does.
bool TaskDeclaration::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    for (const FlagKey& f : g_FlagKeys)
    {
        // Three outcomes for each flag: true sets it, false clears it even if DEFAULT_FLAGS holds
        // it, and an absent key leaves it alone.
        bool on = false;
        if (ReadBool(block, f.key, on))
            m_Flags = on ? (m_Flags | f.flag) : (m_Flags & ~f.flag);
    }
    ReadInt(block, "TacticalGroupMaxTasks", m_TacticalGroupMaxTasks);
    ReadInt(block, "GlobalMaxTasks", m_GlobalMaxTasks);
    ReadFloat(block, "SuccessTimeInterval", m_SuccessTimeInterval);
    ReadFloat(block, "FailedTimeInterval", m_FailedTimeInterval);
    const VScriptKey* internal = block->GetKey("InternalTask");
    const char* internalName = internal != nullptr && internal->GetNumValues() == 1 ? block->GetString("InternalTask")
                                                                                     : nullptr;
    // "InternalTask" is the one required key: without exactly one string value the whole
    // declaration fails.
    if (internalName == nullptr)
        return false;
    int32_t value = 0;
    // Just the low byte is kept: 300 is stored as 44 and -1 as 255. DefaultAttention below follows
    // the same rule.
    if (ReadInt(block, "CoverPriority", value))
        m_CoverPriority = uint8_t(uint32_t(value) & 0xFF);
    if (ReadInt(block, "DefaultAttention", value))
        m_DefaultAttention = uint8_t(uint32_t(value) & 0xFF);
    // A zero or negative time is stored but does not raise F_LIVE_TIME, so the flag stands for a
    // positive limit.
    if (ReadFloat(block, "LiveTime", m_LiveTime) && m_LiveTime > 0.0f)
        m_Flags |= F_LIVE_TIME;
    ReadFloat(block, "DisableCoeff", m_DisableCoeff);
    if (const char* script = block->GetString("ScriptFileName"))
        m_ScriptFileName.Assign(script);
    return SetInternalTask(internalName);
}

bool TaskDeclaration::SetInternalTask(const char* internalTaskName)
{
    // The built-in task classes and their creation procedures: not yet. The name is accepted and
    // the declaration creates no task until a procedure is set.
    return internalTaskName != nullptr;
}

void TaskDeclaration::ReadCustomParams(const VScriptBlock*, uint32_t)
{
    // Custom and input parameters: not yet.
}

// Matches names with case, unlike the block names in TaskSystem::Load. A null name skips the loop
// and gives null.
const char* TaskDeclaration::FindCustomString(const char* name) const
{
    for (uint32_t i = 0; name != nullptr && i < m_StringParams.Size(); ++i)
        if (std::strcmp(m_StringParams[i].name.Get(), name) == 0)
            return m_StringParams[i].value.Get();
    return nullptr;
}

// Gives a pointer rather than the value, so that a parameter set to false can be told from one
// that is absent. The pointer leads into m_BoolParams and lasts no longer than that element.
const bool* TaskDeclaration::FindCustomBool(const char* name) const
{
    for (uint32_t i = 0; name != nullptr && i < m_BoolParams.Size(); ++i)
        if (std::strcmp(m_BoolParams[i].name.Get(), name) == 0)
            return &m_BoolParams[i].value;
    return nullptr;
}

bool TaskDeclaration::FillInputParams(utility::VariantTableParams*) const
{
    // No parameters are read yet (see ReadCustomParams), so there is nothing to copy.
    return false;
}

// ---- TaskSystem ----

TaskSystem* TaskSystem::New()
{
    // The object is built by placement in AI static memory, which is why Delete calls the
    // destructor by hand and then FreeStatic; a plain delete would give the block to the wrong
    // allocator.
    void* block = utility::AllocStatic(sizeof(TaskSystem));
    return block != nullptr ? ::new (block) TaskSystem() : nullptr;
}

void TaskSystem::Delete(TaskSystem* system)
{
    if (system == nullptr)
        return;
    system->~TaskSystem();
    utility::FreeStatic(system);
}

// Sets up the register cache and puts the service declaration at index 0. That position is a rule:
// Load takes the disable register from index 0, and Inherit skips index 0 of the parent. If either
// allocation fails, the system starts with no declarations.
TaskSystem::TaskSystem() : m_RegCache(StateRegCache::New())
{
    VESK_ASSERT_TEXT(m_RegCache.Get() != nullptr, "cash != NULL");
    // The reference now holds the cache; the creator's own hold goes.
    if (m_RegCache.Get() != nullptr)
        m_RegCache->Release();
    TaskDeclaration* service = TaskDeclaration::New();
    VESK_ASSERT_TEXT(service != nullptr, "bDisableTaskOk != false");
    if (service == nullptr || m_RegCache.Get() == nullptr)
        return;
    // Replaces the default flags set by New instead of adding to them.
    service->m_Flags = SERVICE_FLAGS;
    service->m_CoverPriority = 0;
    service->m_Name.Assign(DISABLE_TASK_NAME);
    m_Declarations.PushBack(service);
    const uint32_t reg = m_RegCache->GetCache().GetReg(service->m_Name);
    // m_ByRegister is used for registers 0 to 127; a higher one would index past that range.
    if (reg < 128)
    {
        m_ByRegister[reg] = service;
        service->m_TaskReg = int32_t(reg);
        m_DisableReg = int32_t(reg);
    }
}

// m_ShareCount counts the owners beyond the first. With a parent and one child it is 1: whichever
// system goes first lowers it to 0, and the second destroys the declaration. The two may therefore
// be deleted in either order.
TaskSystem::~TaskSystem()
{
    for (uint32_t i = 0; i < m_Declarations.Size(); ++i)
    {
        TaskDeclaration* d = m_Declarations[i];
        if (d->m_ShareCount == 0)
            TaskDeclaration::Destroy(d);
        else
            --d->m_ShareCount;
    }
}

bool TaskSystem::LoadFile(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    return Load(path, script.GetRootBlock());
}

// Works in two passes: first it collects the new "Task" blocks, then it gives registers to the
// whole list, inherited declarations included. A null root skips the first pass but still runs the
// second. After a bad block it returns false, yet the declarations read before it stay and are
// registered.
bool TaskSystem::Load(const char* name, const VScriptBlock* root)
{
    m_FileName.Assign(name != nullptr ? name : "");
    int32_t neutralIndex = -1;
    int32_t defaultIndex = -1;
    bool ok = true;
    for (uint32_t b = 0; root != nullptr && b < root->GetNumBlocks(); ++b)
    {
        const VScriptBlock* block = root->GetBlock(int32_t(b));
        if (strcasecmp(block->GetName(), "Task") != 0)
            continue;
        bool known = false;
        // The first declaration of a name wins, ignoring case. A block that repeats an inherited
        // name, the service task's name or an earlier block is skipped without an error.
        for (uint32_t i = 0; i < m_Declarations.Size() && !known; ++i)
            known = strcasecmp(m_Declarations[i]->m_Name.Get(), block->GetId()) == 0;
        if (known)
            continue;
        TaskDeclaration* declaration = TaskDeclaration::New();
        if (declaration == nullptr || !declaration->Load(block))
        {
            TaskDeclaration::Destroy(declaration);
            ok = false;
            break;
        }
        declaration->m_Name.Assign(block->GetId());
        bool mark = false;
        // The size before PushBack is the index this declaration is about to get. Registers are
        // not assigned yet, so the index is remembered and turned into a register after the second
        // pass. If several blocks carry the mark, the last one counts.
        if (ReadBool(block, "TaskScriptNeutral", mark) && mark)
            neutralIndex = int32_t(m_Declarations.Size());
        if (ReadBool(block, "TaskScriptDefault", mark) && mark)
            defaultIndex = int32_t(m_Declarations.Size());
        m_Declarations.PushBack(declaration);
    }
    for (uint32_t i = 0; m_RegCache.Get() != nullptr && i < m_Declarations.Size(); ++i)
    {
        TaskDeclaration* d = m_Declarations[i];
        const uint32_t reg = m_RegCache->GetCache().GetReg(d->m_Name);
        VESK_ASSERT_TEXT(reg < 128, "index < BASE_BITSET_SIZE * 32");
        // A declaration without a usable register stays in the list but cannot be reached by
        // register or by name.
        if (reg >= 128)
            continue;
        m_ByRegister[reg] = d;
        d->m_TaskReg = int32_t(reg);
    }
    if (!m_Declarations.Empty())
        m_DisableReg = m_Declarations[0]->m_TaskReg;
    // -1 means that no block was marked; GetDeclaration answers null for it.
    m_NeutralReg = neutralIndex >= 0 && uint32_t(neutralIndex) < m_Declarations.Size()
                       ? m_Declarations[uint32_t(neutralIndex)]->m_TaskReg
                       : -1;
    m_DefaultReg = defaultIndex >= 0 && uint32_t(defaultIndex) < m_Declarations.Size()
                       ? m_Declarations[uint32_t(defaultIndex)]->m_TaskReg
                       : -1;
    return ok;
}

// Shares the parent's declarations instead of copying them, so a change to one shows in both
// systems. It does not fill m_ByRegister: Load has to run afterwards before inherited tasks can be
// created by register. Called before Load, it also makes inherited declarations win over blocks of
// the same name.
void TaskSystem::Inherit(const TaskSystem* parent)
{
    // Starts at 1 because this system already has its own service declaration at index 0.
    for (uint32_t i = 1; parent != nullptr && i < parent->m_Declarations.Size(); ++i)
    {
        ++parent->m_Declarations[i]->m_ShareCount;
        m_Declarations.PushBack(parent->m_Declarations[i]);
    }
}

// Null covers both a register outside 0..127 and one that no declaration holds.
TaskDeclaration* TaskSystem::GetDeclaration(int32_t reg) const
{
    return reg >= 0 && reg < 128 ? m_ByRegister[reg] : nullptr;
}

IBaseTaskData* TaskSystem::CreateTaskFromDeclaration(TaskDeclaration* declaration, Actor* actor)
{
    VESK_ASSERT_TEXT(declaration != nullptr, "decl != NULL");
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    // A declaration whose task class is not built yet has no procedure and creates nothing.
    if (declaration == nullptr || declaration->m_CreateTaskProc == nullptr)
        return nullptr;
    return declaration->m_CreateTaskProc(actor, declaration);
}

IBaseTaskData* TaskSystem::CreateTask(int32_t reg, Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    TaskDeclaration* declaration = GetDeclaration(reg);
    return declaration != nullptr ? CreateTaskFromDeclaration(declaration, actor) : nullptr;
}

// Turns the name into a register through the cache and continues as the overload above; an unknown
// name must come back as 128 or more to be refused here.
IBaseTaskData* TaskSystem::CreateTask(const char* name, Actor* actor)
{
    if (name == nullptr || m_RegCache.Get() == nullptr)
        return nullptr;
    const uint32_t reg = m_RegCache->GetCache().Find(name);
    return reg < 128 ? CreateTask(int32_t(reg), actor) : nullptr;
}

// With a declaration name, that declaration is used; without one, the first scripted declaration
// that names no script file of its own. Either way a declaration with its own file is refused,
// since the caller supplies the script.
IBaseTaskData* TaskSystem::CreateScriptTask(const char* scriptFileName, Actor* actor, const char* declarationName)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    VESK_ASSERT_TEXT(scriptFileName != nullptr, "fileName != NULL");
    TaskDeclaration* declaration = nullptr;
    if (declarationName != nullptr)
    {
        // Without a cache the register becomes ~0u, which fails the range test below and leads to
        // null.
        const uint32_t reg = m_RegCache.Get() != nullptr ? m_RegCache->GetCache().Find(declarationName) : ~0u;
        declaration = reg < 128 ? m_ByRegister[reg] : nullptr;
    }
    else
    {
        for (uint32_t i = 0; i < m_Declarations.Size() && declaration == nullptr; ++i)
            if (m_Declarations[i]->HasFlag(TaskDeclaration::F_SCRIPTED) && m_Declarations[i]->m_ScriptFileName.Empty())
                declaration = m_Declarations[i];
    }
    if (declaration == nullptr || !declaration->m_ScriptFileName.Empty())
        return nullptr;
    // Binding the task to its script-task file comes with the script task: not yet.
    return CreateTaskFromDeclaration(declaration, actor);
}

} // namespace Vesk::kavrel::ai
