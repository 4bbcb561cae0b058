// A task system: the declarations of one file in load order, each under its register, and the
// creation of task objects from them.
#include "AI/tasks/AI_TaskSystem.h"

#include <cstring>
#include <strings.h>

#include "AI/foundation/AI_Alloc.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Binds a new task to a script-task file. Only a script task can be bound; the binding warns
// about a file it cannot load.
bool BindScript(IBaseTaskData* task, const char* fileName)
{
    // Both callers treat false as fatal to the new task: they call DeleteThis on it and return
    // null.
    const ScriptTaskHooks* script = GetScriptTaskHooks();
    if (script == nullptr)
    {
        LogWarning("WARNING: Task for script task file <%s>, but no script task is registered", fileName);
        return false;
    }
    return script->bindScript(task, fileName);
}

// The return value says whether the key could be read, not what it holds, so callers test out as
// well. A missing key, several values or another type gives false and leaves out untouched.
bool ReadBool(const VScriptBlock* block, const char* name, bool& out)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || key->GetNumValues() != 1 || key->GetValues()[0]->Type != VScriptKey::T_BOOL)
        return false;
    out = key->GetValues()[0]->Bool != 0;
    return true;
}
} // namespace

// ---- TaskSystem ----

TaskSystem* TaskSystem::New()
{
    // Construction is split from allocation: AllocStatic gives raw storage and placement new
    // builds the object in it. Such an object must go back through Delete, not a plain delete
    // expression.
    void* block = utility::AllocStatic(sizeof(TaskSystem));
    return block != nullptr ? ::new (block) TaskSystem() : nullptr;
}

void TaskSystem::Delete(TaskSystem* system)
{
    if (system == nullptr)
        return;
    // The destructor runs by hand because the storage came from AllocStatic, and it must finish
    // before FreeStatic takes the memory.
    system->~TaskSystem();
    utility::FreeStatic(system);
}

// Puts the service declaration at index 0 before Inherit or Load can add others. Both rely on that
// place: Inherit skips index 0 of the parent, and Load takes the disable register from index 0.
TaskSystem::TaskSystem() : m_RegCache(StateRegCache::New())
{
    VESK_ASSERT_TEXT(m_RegCache.Get() != nullptr, "cash != NULL");
    // The reference now holds the cache; the creator's own hold goes.
    if (m_RegCache.Get() != nullptr)
        m_RegCache->Release();
    TaskDeclaration* service = TaskDeclaration::New();
    if (service == nullptr || m_RegCache.Get() == nullptr)
    {
        // Leaving here keeps the declaration list empty and the disable, neutral and default
        // registers at -1.
        VESK_ASSERT_TEXT(false, "bDisableTaskOk != false");
        TaskDeclaration::Destroy(service);
        return;
    }
    service->m_Flags = SERVICE_FLAGS;
    service->m_CoverPriority = 0;
    service->m_Name.Assign(DISABLE_TASK_NAME);
    const bool bDisableTaskOk = service->SetInternalTask(GetInternalTaskName(INT_TASK_DISABLE));
    VESK_ASSERT_TEXT(bDisableTaskOk != false, "bDisableTaskOk != false");
    m_Declarations.PushBack(service);
    const uint32_t reg = m_RegCache->GetCache().GetReg(service->m_Name);
    if (reg < 128)
    {
        m_ByRegister[reg] = service;
        service->m_TaskReg = int32_t(reg);
        m_DisableReg = int32_t(reg);
    }
}

// m_ShareCount counts the holders beyond the first. With one parent and two systems that inherit
// from it the count is 2: the first two destructors lower it to 1 and 0, and the third destroys
// the declaration.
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

// The path also becomes the system's name, which the manager compares when it looks for a system
// already loaded.
bool TaskSystem::LoadFile(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    return Load(path, script.GetRootBlock());
}

// Works in two passes: the blocks become declarations first, then the whole list gets registers.
// Inherited declarations must already be in the list, so Inherit comes before this call. A null
// root adds nothing and still succeeds.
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
        if (block->GetId()[0] == '\0')
        {
            LogWarning("WARNING: Task declarations <%s>: a task without a name, skipped", m_FileName.Get());
            continue;
        }
        bool known = false;
        // Names match without regard to case and the first declaration wins, inherited ones and
        // the service task included. A repeated block is skipped whole, so its neutral and default
        // marks are not read.
        for (uint32_t i = 0; i < m_Declarations.Size() && !known; ++i)
            known = strcasecmp(m_Declarations[i]->m_Name.Get(), block->GetId()) == 0;
        if (known)
            continue;
        // Registers are addressed by 128-bit sets: one more declaration has no register.
        if (m_Declarations.Size() >= MAX_REGISTERS)
        {
            LogWarning("WARNING: Task declarations <%s>: task <%s> is more than %u tasks, skipped", m_FileName.Get(),
                       block->GetId(), MAX_REGISTERS);
            continue;
        }
        TaskDeclaration* declaration = TaskDeclaration::New();
        if (declaration == nullptr || !declaration->Load(block))
        {
            // The file fails, but the declarations read before the broken one still get their
            // registers below: the default system is kept after a failed load, and a declaration
            // without a register could be neither made nor named.
            TaskDeclaration::Destroy(declaration);
            ok = false;
            break;
        }
        declaration->m_Name.Assign(block->GetId());
        bool mark = false;
        // The size before PushBack is the index this declaration is about to take: with only the
        // service task in the list, the first task read gets 1. If several declarations carry a
        // mark, the last one counts.
        if (ReadBool(block, "TaskScriptNeutral", mark) && mark)
            neutralIndex = int32_t(m_Declarations.Size());
        if (ReadBool(block, "TaskScriptDefault", mark) && mark)
            defaultIndex = int32_t(m_Declarations.Size());
        m_Declarations.PushBack(declaration);
    }
    // The pass starts at 0 to cover inherited declarations too, since m_ByRegister and the
    // register cache belong to this system. An inherited declaration is one shared object, so the
    // m_TaskReg written here is also what the parent sees.
    for (uint32_t i = 0; m_RegCache.Get() != nullptr && i < m_Declarations.Size(); ++i)
    {
        TaskDeclaration* d = m_Declarations[i];
        const uint32_t reg = m_RegCache->GetCache().GetReg(d->m_Name);
        if (reg >= MAX_REGISTERS)
        {
            LogWarning("WARNING: Task declarations <%s>: no register for task <%s>", m_FileName.Get(), d->m_Name.Get());
            continue;
        }
        m_ByRegister[reg] = d;
        d->m_TaskReg = int32_t(reg);
    }
    if (!m_Declarations.Empty())
        m_DisableReg = m_Declarations[0]->m_TaskReg;
    // The marks were kept as list indices because m_TaskReg is only settled by the pass above.
    // Without a marked declaration the register is -1.
    m_NeutralReg = neutralIndex >= 0 && uint32_t(neutralIndex) < m_Declarations.Size()
                       ? m_Declarations[uint32_t(neutralIndex)]->m_TaskReg
                       : -1;
    m_DefaultReg = defaultIndex >= 0 && uint32_t(defaultIndex) < m_Declarations.Size()
                       ? m_Declarations[uint32_t(defaultIndex)]->m_TaskReg
                       : -1;
    return ok;
}

// Raises the share count for each declaration taken, so that whichever system is deleted first
// leaves it alive for the other. No registers are given here; the second pass of Load does that.
void TaskSystem::Inherit(const TaskSystem* parent)
{
    for (uint32_t i = 1; parent != nullptr && i < parent->m_Declarations.Size(); ++i)
    {
        ++parent->m_Declarations[i]->m_ShareCount;
        m_Declarations.PushBack(parent->m_Declarations[i]);
    }
}

// Gives null for a register out of range, such as the -1 of an unset neutral or default task, and
// for one that has no declaration.
TaskDeclaration* TaskSystem::GetDeclaration(int32_t reg) const
{
    return reg >= 0 && reg < 128 ? m_ByRegister[reg] : nullptr;
}

bool TaskSystem::FillInputParams(const TaskDeclaration* declaration, utility::VariantTableParams* params) const
{
    return declaration != nullptr && declaration->FillInputParams(params);
}

// The other creation methods end here. A scripted declaration that names a file has its task bound
// at once; one without a file yields an unbound task, which CreateScriptTask can bind.
IBaseTaskData* TaskSystem::CreateTaskFromDeclaration(TaskDeclaration* declaration, Actor* actor)
{
    VESK_ASSERT_TEXT(declaration != nullptr, "decl != NULL");
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    VESK_ASSERT_TEXT(declaration == nullptr || declaration->m_CreateTaskProc != nullptr,
                     "decl->m_CreateTaskProc != NULL");
    if (declaration == nullptr || actor == nullptr || declaration->m_CreateTaskProc == nullptr)
        return nullptr;
    IBaseTaskData* task = declaration->m_CreateTaskProc(actor, declaration);
    if (task != nullptr && declaration->HasFlag(TaskDeclaration::F_SCRIPTED) &&
        !declaration->m_ScriptFileName.Empty() && !BindScript(task, declaration->m_ScriptFileName.Get()))
    {
        task->DeleteThis();
        return nullptr;
    }
    return task;
}

IBaseTaskData* TaskSystem::CreateTask(int32_t reg, Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    VESK_ASSERT_TEXT(reg != int32_t(VESK_INVALID), "index != VESK_INVALID");
    VESK_ASSERT_TEXT(reg >= 0 && reg < int32_t(MAX_REGISTERS) && m_ByRegister[reg] != nullptr,
                     "m_Registers.IsMember(index)");
    // GetDeclaration checks the range again, so a bad register ends in null even if the assertions
    // above let execution continue.
    TaskDeclaration* declaration = GetDeclaration(reg);
    return declaration != nullptr ? CreateTaskFromDeclaration(declaration, actor) : nullptr;
}

IBaseTaskData* TaskSystem::CreateTask(const char* name, Actor* actor)
{
    if (name == nullptr || m_RegCache.Get() == nullptr)
        return nullptr;
    const uint32_t reg = m_RegCache->GetCache().Find(name);
    return reg < 128 ? CreateTask(int32_t(reg), actor) : nullptr;
}

IBaseTaskData* TaskSystem::CreateScriptTask(const char* scriptFileName, Actor* actor, const char* declarationName)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    VESK_ASSERT_TEXT(scriptFileName != nullptr, "fileName != NULL");
    TaskDeclaration* declaration = nullptr;
    if (declarationName != nullptr)
    {
        // Without a cache, ~0u fails the range test below just as an unregistered result does, and
        // the declaration stays null.
        const uint32_t reg = m_RegCache.Get() != nullptr ? m_RegCache->GetCache().Find(declarationName) : ~0u;
        declaration = reg < 128 ? m_ByRegister[reg] : nullptr;
    }
    else
    {
        // With no name given, the first scripted declaration without a file of its own serves.
        // Inherited declarations stand earlier in the list, so they are preferred to those of this
        // file.
        for (uint32_t i = 0; i < m_Declarations.Size() && declaration == nullptr; ++i)
            if (m_Declarations[i]->HasFlag(TaskDeclaration::F_SCRIPTED) && m_Declarations[i]->m_ScriptFileName.Empty())
                declaration = m_Declarations[i];
    }
    // A declaration with its own script file is refused even when asked for by name, because
    // CreateTaskFromDeclaration would already bind the task to that file.
    if (declaration == nullptr || !declaration->m_ScriptFileName.Empty() || scriptFileName == nullptr)
        return nullptr;
    IBaseTaskData* task = CreateTaskFromDeclaration(declaration, actor);
    // An empty file name skips the binding and returns the task unbound; a null one was refused
    // above.
    if (task != nullptr && scriptFileName[0] != '\0' && !BindScript(task, scriptFileName))
    {
        task->DeleteThis();
        return nullptr;
    }
    return task;
}

} // namespace Vesk::kavrel::ai
