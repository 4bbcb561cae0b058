// The task systems: each is the content of one declaration file (an ordered list of task
// declarations, each under a register index), and the component that owns every loaded system
// of the level (TaskSystemManager, component 25). Task objects are made only here.
#pragma once

#include <cstdint>

#include "AI/actors/AI_ITaskSystem.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/RefPointer.h"
#include "Core/VeskArray.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

class Actor;
class IBaseTaskData;

class TaskSystem final : public ITaskSystem
{
public:
    static constexpr const char* DISABLE_TASK_NAME = "TASK_DISABLE";
    static constexpr uint32_t SERVICE_FLAGS =
        TaskDeclaration::F_SERVICE_TASK | TaskDeclaration::F_ACTUAL_ONLY | TaskDeclaration::F_CAN_DISABLED;

    static TaskSystem* New();
    static void Delete(TaskSystem* system);

    bool LoadFile(const char* path);
    bool Load(const char* name, const VScriptBlock* root);
    // Appends a parent's declarations 1..n-1 (its service declaration stays its own).
    void Inherit(const TaskSystem* parent);

    IBaseTaskData* CreateTask(int32_t reg, Actor* actor) override;
    IBaseTaskData* CreateTask(const char* name, Actor* actor) override;
    IBaseTaskData* CreateScriptTask(const char* scriptFileName, Actor* actor, const char* declarationName) override;
    IBaseTaskData* CreateTaskFromDeclaration(TaskDeclaration* declaration, Actor* actor);

    int32_t GetTaskDisableIndex() const override { return m_DisableReg; }
    int32_t GetNeutralIndex() const override { return m_NeutralReg; }
    int32_t GetDefaultIndex() const override { return m_DefaultReg; }
    TaskDeclaration* GetDeclaration(int32_t reg) const override;
    uint32_t GetNumDeclarations() const override { return m_Declarations.Size(); }
    TaskDeclaration* GetDeclarationAt(uint32_t index) const override { return m_Declarations[index]; }
    StateRegCache* GetRegCache() const override { return m_RegCache.Get(); }
    const char* GetFileName() const override { return m_FileName.Get(); }
    bool FillInputParams(const TaskDeclaration* declaration, utility::VariantTableParams* params) const override;

private:
    TaskSystem();
    ~TaskSystem();

    int32_t m_DisableReg = -1;
    int32_t m_NeutralReg = -1;
    int32_t m_DefaultReg = -1;
    BufArray<TaskDeclaration*, 32> m_Declarations;
    TaskDeclaration* m_ByRegister[128] = {};
    BufString<32, 0> m_FileName;
    RefPointer<StateRegCache> m_RegCache;
};

class TaskSystemManager : public IComponent, public ITaskSystems
{
public:
    static constexpr uint32_t ClassId = COMPONENT_TASK_SYSTEM_MANAGER;
    static constexpr const char* DEFAULT_FILE = "scripts:tasks.veskvs";

    explicit TaskSystemManager(Manager* manager);
    ~TaskSystemManager() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "task system manager"; }
    bool Initialize() override;
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }

    // The system of a declaration file, loaded on first request; null when it cannot be.
    TaskSystem* GetTaskSystem(const char* fileName) override;
    TaskSystem* GetDefaultTaskSystem() override;
    uint32_t GetNumTaskSystems() const { return m_TaskSystems.Size(); }

private:
    VArray<TaskSystem*> m_TaskSystems;
};

} // namespace Vesk::kavrel::ai
