/*
 * Gives scripts a method table for script tasks and links each enrolled task to a handle that a
 * script can hold in place of its address. Enrol takes a handle from the manager's table and
 * records the task, manager and handle in g_Enrolled; TaskOf goes the other way, from a script
 * table to the task; Withdraw ends the link. g_EnrolLock guards the list and is held while the
 * managers' handle tables are called, so that code must not call back into these methods. CanPaste
 * is separate and checks text meant for an action string.
 */
#include "AI/AI_ScriptJob.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "AI/AI_Manager.h"
#include "AI/AI_ManagerScript.h"
#include "AI/AI_ScriptArgs.h"
#include "Core/Log.h"
#include "Script/ScriptBinding.h"

namespace Vesk::kavrel::ai
{

namespace
{

// An enrolled script task: its manager and its handle there.
struct Enrolment
{
    // Raw pointers: Withdraw must run while both the task and the manager still exist, because it
    // calls the manager and TaskOf hands out the task.
    TaskScript* task;
    Manager* manager;
    uint32_t handle;
};

std::mutex g_EnrolLock;
std::vector<Enrolment> g_Enrolled;

// The key of a task in the manager's handle table: the table only stores and compares it, and a
// task's pointer is given back only after it was found among the enrolled tasks.
::Vesk::ILuaObject* TaskKey(TaskScript* task)
{
    return reinterpret_cast<::Vesk::ILuaObject*>(task);
}

int NotYet(lua_State* L)
{
    scriptargs::NoteNotYet("ScriptJob", "the script task");
    // Drops the arguments; returning 0 tells Lua that there are no results, so a script that
    // assigns the call gets nil.
    lua_settop(L, 0);
    return 0;
}

// The extra element holds the null pair that ends the list. A name added without raising
// NUM_METHODS does not compile.
const ScriptFunctionList kMethods[ScriptJob::NUM_METHODS + 1] = {
    {"ChangeState", &NotYet},
    {"ActAnimate", &NotYet},
    {"ActWalkTo", &NotYet},
    {"ActRunTo", &NotYet},
    {"ActWalkToPos", &NotYet},
    {"ActRunToPos", &NotYet},
    {"ActTurn", &NotYet},
    {"ActWait", &NotYet},
    {"ActWaitKneel", &NotYet},
    {"ActLoad", &NotYet},
    {"ActCommand", &NotYet},
    {"ActAction", &NotYet},
    {"ActLabel", &NotYet},
    {"ActComputeTarget", &NotYet},
    {"SetDebugActionData", &NotYet},
    {"ActAnchor", &NotYet},
    {"ResetActions", &NotYet},
    {"SetTaskState", &NotYet},
    {"TaskOver", &NotYet},
    {"TaskFailed", &NotYet},
    {"GetState", &NotYet},
    {"GetInitParams", &NotYet},
    {"SetActRegister", &NotYet},
    {"GetActRegister", &NotYet},
    {"SetParam", &NotYet},
    {"GetParam", &NotYet},
    {"LoadLogic", &NotYet},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* ScriptJob::GetFunctions()
{
    return kMethods;
}

// The returned pointer is the handle number in pointer form, never an address to read through.
void* ScriptJob::Enrol(TaskScript* task, Manager* manager)
{
    if (task == nullptr || manager == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    for (Enrolment& e : g_Enrolled)
        if (e.task == task)
        {
            // Enrolling again with the same manager gives the same handle while it still resolves
            // to this task; otherwise the old handle is released before a new one is taken.
            if (e.manager == manager && manager->GetScriptHandles().Resolve(e.handle) == TaskKey(task))
                return reinterpret_cast<void*>(uintptr_t(e.handle));
            e.manager->GetScriptHandles().Release(TaskKey(task));
            e.manager = manager;
            e.handle = manager->GetScriptHandles().Acquire(TaskKey(task));
            return reinterpret_cast<void*>(uintptr_t(e.handle));
        }
    const uint32_t handle = manager->GetScriptHandles().Acquire(TaskKey(task));
    if (handle == 0)
        return nullptr;
    g_Enrolled.push_back({task, manager, handle});
    return reinterpret_cast<void*>(uintptr_t(handle));
}

void ScriptJob::Withdraw(TaskScript* task)
{
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    auto it = std::find_if(g_Enrolled.begin(), g_Enrolled.end(), [task](const Enrolment& e) { return e.task == task; });
    if (it == g_Enrolled.end())
        return;
    it->manager->GetScriptHandles().Release(TaskKey(task));
    g_Enrolled.erase(it);
}

TaskScript* ScriptJob::TaskOf(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    // The pushes below move the top, so a relative index is made absolute first: with 3 values on
    // the stack, -1 becomes 3. Pseudo-indices stay as they are.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_pushstring(L, "Object");
    lua_rawget(L, table);
    const uint32_t handle = ManagerScript::ToHandle(L, -1);
    lua_pop(L, 1);
    if (handle == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    // The handle must also still resolve to this task in its manager, so a stale number finds
    // nothing.
    for (const Enrolment& e : g_Enrolled)
        if (e.handle == handle && e.manager->GetScriptHandles().Resolve(handle) == TaskKey(e.task))
            return e.task;
    return nullptr;
}

uint32_t ScriptJob::NumEnrolled()
{
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    return uint32_t(g_Enrolled.size());
}

// Null or empty text passes. Quoting admits commas, blanks and tabs only: "door 1" passes quoted
// and fails unquoted, while "it's" fails both ways.
bool ScriptJob::CanPaste(const char* method, const char* text, bool quoted)
{
    for (const char* c = text != nullptr ? text : ""; *c != 0; ++c)
    {
        const bool breaks = *c == '\'' || *c == '{' || *c == '}' || *c == ';' || *c == '\n' || *c == '\r';
        const bool splits = !quoted && (*c == ',' || *c == ' ' || *c == '\t');
        if (breaks || splits)
        {
            LogWarning("WARNING: ScriptJob.%s: the text <%s> cannot stand in an action", method, text);
            return false;
        }
    }
    return true;
}

} // namespace Vesk::kavrel::ai
