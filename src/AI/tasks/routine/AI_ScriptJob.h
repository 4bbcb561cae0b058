// The methods a script task's Lua code calls on itself: the 27 native functions of the script
// table "ScriptJob" (copied into every loaded file's class table) and of the global table "Job".
// Most of them build one action text and queue it on the task's action schedule; the others
// switch or end the task, keep its parameters and action registers, and load a logic.
//
// The first argument of every method is the task's instance table. Its field "Object" holds the
// task's script handle: a light userdata with a 32-bit id of the task's manager's script handle
// table, never an address. A method takes its task only when the id resolves, in that table, to
// a script task that is still enrolled here; a foreign table, a forged or stale id, or a plain
// address is refused with the bad-arguments report, and the method answers nothing.
//
// Calling sequence of the binding (the script task's side):
//     void* object = ScriptJob::Enrol(task, manager);   // the manager of the task's actor
//     ... instance table's "Object" = lua_pushlightuserdata(L, object) ...
//     ScriptJob::Withdraw(task);                  // before the task goes away
#pragma once

#include <cstdint>

#include "Script/ScriptManager.h"

struct lua_State;

namespace Vesk::kavrel::ai
{

class TaskScript;
class Manager;

class ScriptJob
{
public:
    static constexpr int32_t NUM_METHODS = 27;
    // The action texts of ActCommand are formatted into this many bytes; a longer text fails.
    static constexpr uint32_t COMMAND_TEXT_SIZE = 128;
    // ActComputeTarget's buffer; every other text goes through the 1 KB scratch text.
    static constexpr uint32_t COMPUTE_TEXT_SIZE = 512;

    // The 27 methods in registration order, ended by a {nullptr, nullptr} pair (registered
    // without upvalue).
    static const ScriptFunctionList* GetFunctions();

    // Makes the task known to the methods: the value for its instance table's "Object" (the
    // task's handle in the manager's script table; enrolling again gives the same value). Null
    // when there is no manager (a task without actor) or the handle table is full: such a task
    // cannot be reached from its script.
    static void* Enrol(TaskScript* task, Manager* manager);
    // Forgets the task: its handle becomes stale and every later call through it is refused.
    static void Withdraw(TaskScript* task);
    // The enrolled task the instance table at the index names through its "Object"; null for
    // anything else (no table, no light userdata, a forged or stale handle).
    static TaskScript* TaskOf(lua_State* L, int index);
    // The number of enrolled tasks.
    static uint32_t NumEnrolled();

    // Whether a script's text may be pasted into an action text: one holding an apostrophe (the
    // action language's quote, which has no escape), a brace, a ';' or a line break would end or
    // split the action and is refused with a warning naming the method. A text pasted outside
    // apostrophes (quoted false) may hold no ',' or blank either.
    static bool CanPaste(const char* method, const char* text, bool quoted);
};

} // namespace Vesk::kavrel::ai
