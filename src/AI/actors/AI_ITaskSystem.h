// The task systems as an actor sees them: one system's declarations by register, its special
// registers and the tasks it makes for the actor, and the component that loads the systems of
// the level (its slot is COMPONENT_TASK_SYSTEM_MANAGER). The task framework implements both.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class Actor;
class IBaseTaskData;
class StateRegCache;
class TaskDeclaration;

namespace utility
{
class VariantTableParams;
}

class ITaskSystem
{
public:
    virtual IBaseTaskData* CreateTask(int32_t reg, Actor* actor) = 0;
    virtual IBaseTaskData* CreateTask(const char* name, Actor* actor) = 0;
    virtual IBaseTaskData* CreateScriptTask(const char* scriptFileName, Actor* actor, const char* declarationName) = 0;

    virtual int32_t GetTaskDisableIndex() const = 0;
    virtual int32_t GetNeutralIndex() const = 0;
    virtual int32_t GetDefaultIndex() const = 0;
    // The declaration of a register; null when there is none.
    virtual TaskDeclaration* GetDeclaration(int32_t reg) const = 0;
    bool HasDeclaration(int32_t reg) const { return GetDeclaration(reg) != nullptr; }
    virtual uint32_t GetNumDeclarations() const = 0;
    virtual TaskDeclaration* GetDeclarationAt(uint32_t index) const = 0;
    virtual StateRegCache* GetRegCache() const = 0;
    virtual const char* GetFileName() const = 0;
    // Copies every input parameter of one of its declarations into the table; true when at least
    // one was copied.
    virtual bool FillInputParams(const TaskDeclaration* declaration, utility::VariantTableParams* params) const = 0;

protected:
    ~ITaskSystem() = default;
};

class ITaskSystems
{
public:
    // The system of a declaration file, loaded on first request; null when it cannot be.
    virtual ITaskSystem* GetTaskSystem(const char* fileName) = 0;
    virtual ITaskSystem* GetDefaultTaskSystem() = 0;

protected:
    ~ITaskSystems() = default;
};

} // namespace Vesk::kavrel::ai
