// The script task: binding to a script-task file, the callbacks of its events and states, and the
// parameters and flags its script sets.
#include "AI/tasks/routine/AI_TaskScript.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorReactions.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/tasks/routine/AI_ScriptJob.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

// Runs an AI task whose behaviour lives in a Lua script file. ReadParams passes the file name to
// OpenScript, which loads the class table, takes over the state list and creates a global instance
// table for this one task. From then on the engine's events go through CallScript, which looks the
// function up in the class table and calls it on the instance table, and state names are turned
// into callback names such as "OnWait" and "CanWait". Binding has to come before Init, because an
// unbound task ends there. The instance counter and the list of bound tasks are shared by the
// whole process.
VESK_IMPL_TASK_CLASS(TaskScript, TaskScript::POOL_SIZE)

IBaseTaskData* NewTaskScript(Actor* actor, TaskDeclaration* declaration)
{
    return TaskScript::NewTask(actor, declaration);
}

namespace
{

// Numbers the instance tables of the process; changed under the script lock.
uint32_t g_InstanceCounter = 0;

// The bound script tasks (the instance tables that exist); changed under the script lock.
std::vector<TaskScript*>& LiveTasks()
{
    // Built on first use, so the list does not depend on the construction order of globals in
    // other source files.
    static std::vector<TaskScript*> tasks;
    return tasks;
}

// Null and empty schedules count the same: the actor has nothing to run.
bool HasSchedule(Actor* actor)
{
    return actor->GetTaskSchedule() != nullptr && !actor->GetTaskSchedule()->IsEmpty();
}

// An actor without a current task counts as having no target.
bool HasTarget(Actor* actor)
{
    ITask* task = actor->GetCurrentTask();
    return task != nullptr && task->IsTargetActor(nullptr);
}

Manager* ManagerOf(Actor* actor)
{
    return actor != nullptr ? actor->GetManager() : nullptr;
}

// Creates the instance table as a global: {Object = handle, Parent = actor} with the class's
// metatable.
bool MakeInstanceTable(lua_State* L, const char* name, const char* metaName, void* object, void* parent)
{
    // Everything that can raise a Lua error (allocating, writing a global) sits in this body,
    // which runs under RunProtected, so an error comes back as a non-zero result and does not
    // unwind through the caller.
    auto body = [name, metaName, object, parent](lua_State* S) -> int
    {
        // The name is pushed first and stays below the table until the last lua_settable, which
        // takes both as key and value of the globals table.
        lua_pushstring(S, name);
        lua_newtable(S);
        lua_pushstring(S, "Object");
        if (object != nullptr)
            lua_pushlightuserdata(S, object);
        else
            lua_pushnil(S);
        lua_settable(S, -3);
        lua_pushstring(S, "Parent");
        if (parent != nullptr)
            lua_pushlightuserdata(S, parent);
        else
            lua_pushnil(S);
        lua_settable(S, -3);
        lua_pushstring(S, metaName);
        lua_gettable(S, LUA_GLOBALSINDEX);
        // lua_setmetatable pops the metatable and the other branch pops whatever was found, so
        // both ways leave the new table on top for the final store. A missing metatable is
        // tolerated here: the instance then exists without the class's methods.
        if (lua_istable(S, -1))
            lua_setmetatable(S, -2);
        else
            lua_pop(S, 1);
        lua_settable(S, LUA_GLOBALSINDEX);
        return 0;
    };
    LuaTopGuard top(L);
    if (RunProtected(L, 0, body) == 0)
        return true;
    LogWarning("WARNING: Can't make the script task table %s: %s", name, ScriptErrorText(L));
    return false;
}

} // namespace

// Construction binds no script; that waits for ReadParams with a "FileName".
TaskScript::TaskScript(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskScript::~TaskScript()
{
    // The live list holds this pointer and the Lua globals hold the instance table, so both must
    // be cleared before the members go.
    CloseScript();
}

// Compares addresses and never dereferences the argument, so a pointer to a task already gone can
// be passed. A task that exists but is not bound gives null as well.
TaskScript* TaskScript::FromObject(const void* pointer)
{
    if (pointer == nullptr)
        return nullptr;
    for (TaskScript* task : LiveTasks())
        if (task == pointer)
            return task;
    return nullptr;
}

uint32_t TaskScript::GetInstanceCounter()
{
    return g_InstanceCounter;
}

// The next binding adds one before using the counter: after setting 7, the next instance table
// ends in "_0x8".
void TaskScript::SetInstanceCounter(uint32_t value)
{
    g_InstanceCounter = value;
}

// ---- binding ----

void TaskScript::CloseScript()
{
    // The flag is read and cleared before any other work, so a second close returns at once, and
    // CallScript and CallFunction refuse calls from this point on.
    const bool bound = (m_dwScriptFlags & F_SCRIPT_BOUND) != 0;
    m_dwScriptFlags &= ~F_SCRIPT_BOUND;
    if (!bound)
        return;
    ScriptJob::Withdraw(this);
    auto forget = [this]()
    {
        auto& live = LiveTasks();
        // One entry is enough to remove: a task is added once per successful binding, and each new
        // binding closes the old one first.
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i] == this)
            {
                live.erase(live.begin() + long(i));
                break;
            }
    };
    // Without the script manager there is no instance table left to clear, but the entry in the
    // live list must still go or FromObject would keep finding this task.
    if (g_ScriptMgr == nullptr)
    {
        forget();
        return;
    }
    ScriptLock lock;
    forget();
    // The instance table goes with the task.
    if (!m_InstanceTable.Empty())
        g_ScriptMgr->ClearVariable(m_InstanceTable.Get());
}

bool TaskScript::OpenScript(const char* fileName)
{
    // The old script is closed before the new name is even checked, so a failed open leaves the
    // task unbound and does not fall back to the earlier script.
    CloseScript();
    if (fileName == nullptr || !VFS_IsSafeName(fileName))
    {
        LogWarning("WARNING: Script task file <%s> is outside the data folders", fileName != nullptr ? fileName : "");
        return false;
    }
    // The record keeps the data name; the loader's cache knows the file by its resolved path.
    m_FileName.Assign(fileName);
    BufString<64, 0> resolved;
    TaskScriptScript::ResolveName(fileName, resolved);
    TaskScriptScript* loader = TaskScriptScript::Get();
    StateRegCache* states = nullptr;
    // A missing loader or script manager takes the same failure path as a file that does not load.
    const char* classTable = loader != nullptr && g_ScriptMgr != nullptr ? loader->LoadScript(resolved.Get(), &states)
                                                                          : nullptr;
    if (classTable == nullptr)
    {
        LogWarning("WARNING: Failed to load script task file <%s>", m_FileName.Get());
        return false;
    }
    if (states != nullptr)
    {
        // The new list gets its reference before the old one loses its own. Reloading the same
        // file can return the same list, and releasing first could destroy it while it is being
        // taken over.
        states->AddRef();
        if (m_StateNames != nullptr)
            m_StateNames->Release();
        m_StateNames = states;
    }
    m_ClassTable.Assign(classTable);

    Manager* manager = ManagerOf(m_Parent);
    // The script gets the actor's handle packed into a pointer-sized value, not the actor's
    // address. It has to be resolved through the manager and must not be dereferenced.
    void* parent = manager != nullptr && m_Parent != nullptr
                       ? reinterpret_cast<void*>(uintptr_t(ManagerScript::HandleOf(manager, m_Parent)))
                       : nullptr;
    ScriptLock lock;
    // Steps the counter and skips 0xFFFFFFFF: 0x1F becomes 0x20, while 0xFFFFFFFE goes to 0. With
    // class table "Guard" and counter 0x20 the global is "Guard_0x20", so two tasks on the same
    // file keep separate instance tables.
    g_InstanceCounter = g_InstanceCounter + 1 == 0xFFFFFFFFu ? 0 : g_InstanceCounter + 1;
    char name[96];
    std::snprintf(name, sizeof(name), "%s_0x%X", m_ClassTable.Get(), g_InstanceCounter);
    m_InstanceTable.Assign(name);
    char meta[96];
    std::snprintf(meta, sizeof(meta), "%s_meta", m_ClassTable.Get());
    // The enrolment has to come before the table, since its result is stored there as "Object"; if
    // the table can't be made it is withdrawn again.
    void* object = ScriptJob::Enrol(this, manager);
    if (!MakeInstanceTable(g_ScriptMgr->GetState(), name, meta, object, parent))
    {
        ScriptJob::Withdraw(this);
        return false;
    }
    // The task becomes visible to FromObject and callable by CallScript only when everything
    // before has succeeded, so no callback can reach a half-made instance.
    LiveTasks().push_back(this);
    m_dwScriptFlags |= F_SCRIPT_BOUND;
    return true;
}

// Runs a callback if the script's class defines it. The found field tells "no such function or not
// bound" from "called but returned nothing", and callers rely on that to choose their default
// behaviour.
TaskScript::CallResult TaskScript::CallScript(const char* name, const utility::Variant& a, const utility::Variant& b,
                                              const utility::Variant& c, const utility::Variant& d)
{
    CallResult result;
    if ((m_dwScriptFlags & F_SCRIPT_BOUND) == 0 || g_ScriptMgr == nullptr || name == nullptr)
        return result;
    ScriptLock lock;
    // The lookup needs the class table as the current one. It is reset to null straight after, so
    // later lookups in the shared script manager don't search this class.
    g_ScriptMgr->SetCurrentTable(m_ClassTable.Get());
    const bool found = g_ScriptMgr->HasFunction(name);
    g_ScriptMgr->SetCurrentTable(nullptr);
    if (!found)
        return result;
    const utility::Variant* values[4] = {&a, &b, &c, &d};
    ScriptValue args[4];
    for (int i = 0; i < 4; ++i)
    {
        const int32_t type = values[i]->Type;
        // A vector has no plain script value and is handed over in a temporary table; other types
        // need none.
        const bool vector = type == utility::Variant::VARIANT_TYPE_VECTOR3 ||
                            type == utility::Variant::VARIANT_TYPE_BOOL_VECTOR3;
        values[i]->ToScriptValue(args[i], vector ? g_ScriptMgr->NewTempTable() : nullptr);
    }
    ScriptValue out = ScriptValue::Any();
    g_ScriptMgr->CallMethod(m_InstanceTable.Get(), name, args, 4, &out, 1);
    // Set whatever the script returned: a callback without a return value still counts as handled.
    result.found = true;
    if (out.type == SVT_STRING)
    {
        // The script's string lives only as long as the lock: the task keeps a copy.
        m_StringResult.Assign(out.s != nullptr ? out.s : "");
        result.value = utility::Variant::MakeString(m_StringResult.Get());
    }
    else if (out.type != SVT_ANY)
        result.value.FromScriptValue(out);
    return result;
}

// Turns a state name into the form used in callback names: underscores vanish, the letter after
// one is upper case and the others lower. "look_around" gives "LookAround" and "WAIT" gives
// "Wait". Returns null, with the buffer untouched, for a null or too long name.
const char* TaskScript::ToScriptName(const char* stateName, char* buffer, size_t size)
{
    const size_t length = stateName != nullptr ? std::strlen(stateName) : 0;
    // State names come from the script's own list: a long one has no callbacks.
    if (stateName == nullptr || !scriptargs::Holds(length + 2 < size && length < MAX_STATE_NAME,
                                                   "strlen(stateName) < _countof(buf) - 2"))
        return nullptr;
    // The output can't be longer than the input, because each character yields one character or,
    // for an underscore, none. The length test above therefore covers the terminator too.
    size_t out = 0;
    bool upper = true;
    for (size_t i = 0; i < length; ++i)
    {
        const char ch = stateName[i];
        if (ch == '_')
        {
            upper = true;
            continue;
        }
        if (upper)
            buffer[out++] = ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
        else
            buffer[out++] = ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
        // Any character other than an underscore ends the start of a word, digits included:
        // "wait_2b" becomes "Wait2b".
        upper = false;
    }
    buffer[out] = '\0';
    return buffer;
}

// Fails for a state without a usable name, which callers take as "no callback". Callers size the
// buffer as MAX_STATE_NAME + 8, enough for the prefixes "On" and "Can".
bool TaskScript::StateCallbackName(const char* prefix, int32_t state, char* buffer, size_t size)
{
    const char* stateName = GetStateName(state);
    char scriptName[MAX_STATE_NAME + 2];
    if (stateName == nullptr || stateName[0] == '\0' || ToScriptName(stateName, scriptName, sizeof(scriptName)) == nullptr)
        return false;
    std::snprintf(buffer, size, "%s%s", prefix, scriptName);
    return true;
}

bool TaskScript::SetLogicByName(const char* name)
{
    logic::Conditions* conditions = m_Parent != nullptr ? m_Parent->GetConditions() : nullptr;
    if (name == nullptr)
        return false;
    // A logic names the states of its file's state list: a file without one can use none.
    if (m_StateNames == nullptr)
    {
        LogWarning("WARNING: Script task file <%s> has no state list: can't use logic <%s>", m_FileName.Get(),
                   name);
        return false;
    }
    if (!scriptargs::Holds(conditions != nullptr && conditions->GetCache() != nullptr, "c != NULL"))
        return false;
    // The logic is looked up against both the state names and the condition names, so the same
    // logic name has to fit this file's list.
    const logic::LogicCache cache{m_StateNames, conditions->GetCache()};
    logic::ILogic* logic = logic::LogicManager::GetSg().GetLogic(name, cache, 0);
    if (logic == nullptr)
        return false;
    SetLogic(logic);
    // Gives up the reference obtained from GetLogic, and only after SetLogic has received the
    // logic.
    logic->Release();
    return true;
}

// Gives the script text of the flags for the next action. Finally mode is tested first, so it wins
// when both mode bits are set; with neither, the action depends on the one before it.
const char* TaskScript::ActionFlagsText() const
{
    if ((m_dwScriptFlags & F_ACTION_FINALLY_MODE) != 0)
        return "''";
    if ((m_dwScriptFlags & F_ACTION_EXCEPT_MODE) != 0)
        return "F_PREVIOUS_FAILED";
    return "F_DEPENDS_PREVIOUS";
}

int32_t TaskScript::TakeActionId()
{
    // A pending label is used for one action: with label 5 set, this call returns 5 and the next
    // returns the request counter. -1 means no label, so it can't be used as one.
    if (m_PendingLabel != -1)
    {
        const int32_t id = m_PendingLabel;
        m_PendingLabel = -1;
        return id;
    }
    return int32_t(m_RequestCounter);
}

// ---- the common operations ----

void TaskScript::Init()
{
    if ((m_dwScriptFlags & F_SCRIPT_BOUND) == 0)
    {
        // A task without a script has nothing to run: it ends with failure at once.
        if (m_Parent != nullptr)
            m_Parent->EndCurrentTask(1, 0);
        return;
    }
    // The base operation runs before the script's callback, here and in Pause, Resume, Stop and
    // Fail, so the script already sees the task in its new condition.
    StateTask::Init();
    CallScript("OnInit");
}

void TaskScript::Pause()
{
    StateTask::Pause();
    CallScript("OnPause");
}

void TaskScript::Resume()
{
    StateTask::Resume();
    CallScript("OnResume");
}

void TaskScript::Stop()
{
    StateTask::Stop();
    CallScript("OnStop");
}

void TaskScript::Fail()
{
    StateTask::Fail();
    CallScript("OnFail");
}

void TaskScript::OnHeirSound(const SoundEvent* sound)
{
    if (sound == nullptr)
        return;
    // Without a sound type manager the callback still runs, with an empty type name.
    const char* typeName = "";
    if (auto* types = FindComponent<SoundTypeManager>())
    {
        VESK_ASSERT_TEXT(sound->soundType != VESK_INVALID, "reg != VESK_INVALID");
        VESK_ASSERT_TEXT(types->HasDescription(sound->soundType), "m_Descriptions.Has(reg)");
        typeName = types->GetDescription(sound->soundType).name.Get();
    }
    CallScript("OnHeirSound", utility::Variant::MakeString(typeName), utility::Variant::MakeVector3(sound->position),
               utility::Variant::MakeFloat(sound->distance));
}

void TaskScript::OnBulletEffect(const Vector3* point)
{
    if (point != nullptr)
        CallScript("OnBulletEffect", utility::Variant::MakeVector3(*point));
}

void TaskScript::OnChangedWatchActor(Actor* oldActor, Actor* newActor)
{
    CallScript("OnChangedWatchActor", utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, oldActor),
               utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, newActor));
}

// Each switch the script has turned on adds one test to the comparison. With none on, every change
// is allowed and the players are not compared.
bool TaskScript::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    uint32_t tests = 0;
    if ((m_dwScriptFlags & F_CPB_KNOW_PLAYER) != 0)
        tests |= CPB_KNOW_PLAYER;
    if ((m_dwScriptFlags & F_CPB_GUARDER_TERRITORY) != 0)
        tests |= CPB_GUARDER_TERRITORY;
    if ((m_dwScriptFlags & F_CPB_ZONE_PRIORITY) != 0)
        tests |= CPB_ZONE_PRIORITY;
    return tests == 0 || ComparePlayers(from, to, tests, -1.0f);
}

// With "ccwp_combat_pass" the watch does not move from an actor whose task has a target to one
// whose task has none.
bool TaskScript::CheckWatchActorChange(Actor* from, Actor* to)
{
    VESK_ASSERT_TEXT(from != nullptr && to != nullptr, "src != NULL && dst != NULL");
    if (from == nullptr || to == nullptr)
        return true;
    // The rule applies only when both actors have a schedule with something in it; otherwise the
    // change is allowed.
    if ((m_dwScriptFlags & F_CCWP_COMBAT_PASS) == 0 || !HasSchedule(from) || !HasSchedule(to))
        return true;
    // Of the four combinations one is refused: the old actor has a target and the new one has
    // none.
    return !(HasTarget(from) && !HasTarget(to));
}

int32_t TaskScript::GetDecamouflageState()
{
    // Gives 1 after the script set "dc_state" to "wait", and 0 otherwise.
    return (m_dwScriptFlags & F_DC_STATE_WAIT) != 0 ? 1 : 0;
}

bool TaskScript::CanBeTouched()
{
    return (m_dwScriptFlags & F_CAN_BE_TOUCHED) != 0;
}

bool TaskScript::CanGoAside(Actor* /*asker*/)
{
    return (m_dwScriptFlags & F_CAN_GO_ASIDE) != 0;
}

// Null parameters, or ones without a usable "FileName", succeed and keep the current binding. If
// the named file can't be opened the call fails and the earlier init parameters stay as they were.
bool TaskScript::ReadParams(const utility::VariantTableParams* params)
{
    if (params == nullptr)
        return true;
    const utility::VariantTableParams::Node* file = params->Find("FileName");
    if (file != nullptr && file->value.Type == utility::Variant::VARIANT_TYPE_STRING && file->value.GetString() != nullptr)
    {
        // The binding closes the instance table of an earlier file first.
        if (!OpenScript(file->value.GetString()))
            return false;
    }
    m_InitParams.Assign(*params);
    return true;
}

void TaskScript::SetParam(const char* name, const utility::Variant* value)
{
    // Switches are given as text: a boolean true is ignored, while the string "true" works.
    if (name == nullptr || value == nullptr ||
        !scriptargs::Holds(value->Type == utility::Variant::VARIANT_TYPE_STRING, "v.Type == Variant::VARIANT_TYPE_STRING") ||
        value->GetString() == nullptr)
        return;
    const char* text = value->GetString();
    if (std::strcmp(name, "dc_state") == 0)
    {
        // A text other than "wait" or "default" leaves the flag as it was. The comparisons are
        // case-sensitive, as they are for the switches below.
        if (std::strcmp(text, "wait") == 0)
            m_dwScriptFlags |= F_DC_STATE_WAIT;
        else if (std::strcmp(text, "default") == 0)
            m_dwScriptFlags &= ~F_DC_STATE_WAIT;
        return;
    }
    static const struct
    {
        const char* name;
        uint32_t bit;
    } kSwitches[] = {
        {"can_go_aside", F_CAN_GO_ASIDE},
        {"can_be_touched", F_CAN_BE_TOUCHED},
        {"cpb_know_player", F_CPB_KNOW_PLAYER},
        {"cpb_guarder_territory", F_CPB_GUARDER_TERRITORY},
        {"cpb_zone_priority", F_CPB_ZONE_PRIORITY},
        {"ccwp_combat_pass", F_CCWP_COMBAT_PASS},
    };
    for (const auto& entry : kSwitches)
    {
        if (std::strcmp(name, entry.name) != 0)
            continue;
        if (std::strcmp(text, "true") == 0)
            m_dwScriptFlags |= entry.bit;
        else if (std::strcmp(text, "false") == 0)
            m_dwScriptFlags &= ~entry.bit;
        return;
    }
}

// ---- the action and state operations ----

void TaskScript::CallFunction(utility::Variant* out, const char* name, const utility::Variant* first,
                              const utility::Variant* second)
{
    // Cleared first, so each early return below leaves an empty variant and not the caller's old
    // value.
    if (out != nullptr)
        *out = utility::Variant();
    if ((m_dwScriptFlags & F_SCRIPT_BOUND) == 0 || g_ScriptMgr == nullptr || name == nullptr)
        return;
    ScriptLock lock;
    const utility::Variant* values[2] = {first, second};
    ScriptValue args[2];
    for (int i = 0; i < 2; ++i)
    {
        // A missing argument is still passed, as a default script value, so the second keeps its
        // position when the first is null.
        if (values[i] == nullptr)
            continue;
        const int32_t type = values[i]->Type;
        const bool vector = type == utility::Variant::VARIANT_TYPE_VECTOR3 ||
                            type == utility::Variant::VARIANT_TYPE_BOOL_VECTOR3;
        values[i]->ToScriptValue(args[i], vector ? g_ScriptMgr->NewTempTable() : nullptr);
    }
    ScriptValue result = ScriptValue::Any();
    // Unlike CallScript there is no lookup beforehand, so the caller is not told whether the
    // function exists.
    g_ScriptMgr->CallMethod(m_InstanceTable.Get(), name, args, 2, &result, 1);
    if (out == nullptr || result.type == SVT_ANY)
        return;
    if (result.type == SVT_USERDATA)
    {
        // A handle of the script table names the object; anything else is no object.
        Manager* manager = ManagerOf(m_Parent);
        // Handles have 32 bits. Without the upper limit a larger value would be cut down:
        // 0x100000005 would become 5 and could name an unrelated object.
        const uintptr_t handle = reinterpret_cast<uintptr_t>(result.u);
        ::Vesk::ILuaObject* object = manager != nullptr && handle != 0 && handle <= 0xFFFFFFFFu
                                         ? manager->GetScriptHandles().Resolve(uint32_t(handle))
                                         : nullptr;
        *out = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, dynamic_cast<Object*>(object));
        return;
    }
    out->FromScriptValue(result);
}

// The script comes first: if it defines the callback, the base handling is skipped whatever the
// callback returns. Other kinds, and events the script has no function for, go to the state task.
// A value of 1 reaches the script as true, any other as false.
void TaskScript::OnActionOver(int32_t kind, uint32_t value, uint32_t extra)
{
    if (kind == OVER_ACTION &&
        CallScript("OnActionOver", utility::Variant::MakeBool(value == 1), utility::Variant::MakeInt(int32_t(extra))).found)
        return;
    if (kind == OVER_SCHEDULE &&
        CallScript("OnScheduleOver", utility::Variant::MakeString(GetCurrentStateName()), utility::Variant::MakeBool(value == 1))
            .found)
        return;
    StateTask::OnActionOver(kind, value, extra);
}

void TaskScript::OnRestoreParent()
{
    CallScript("OnRestoreParent");
}

void TaskScript::EnterState(int32_t state)
{
    // State "look_around" calls "OnLookAround". The names share one space with the event
    // callbacks: a state called "init" would call "OnInit", the function Init calls too.
    char name[MAX_STATE_NAME + 8];
    if (StateCallbackName("On", state, name, sizeof(name)))
        CallScript(name);
}

int32_t TaskScript::SelectNextState(int32_t state, float stateTime)
{
    bool hasLogic = false;
    // Whether "RunLogic" exists must be known before the call, because without it the choice
    // belongs to the state task. The lock is held just for this lookup; CallScript takes it again.
    if ((m_dwScriptFlags & F_SCRIPT_BOUND) != 0 && g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        g_ScriptMgr->SetCurrentTable(m_ClassTable.Get());
        hasLogic = g_ScriptMgr->HasFunction("RunLogic");
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
    if (!hasLogic)
        return StateTask::SelectNextState(state, stateTime);
    VESK_ASSERT_TEXT(m_State != STATE_INVALID, "m_State != STATE_INVALID");
    VESK_ASSERT_TEXT(m_StateTimer.IsActive(), "m_StateTimer.IsActive()");
    logic::Conditions* conditions = m_Parent != nullptr ? m_Parent->GetConditions() : nullptr;
    const CallResult next =
        CallScript("RunLogic", utility::Variant::MakeString(GetStateName(state)), utility::Variant::MakeFloat(stateTime),
                   utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_LUA_OBJECT, conditions));
    // Any other answer of the script keeps the state.
    if (!scriptargs::Holds(next.value.Type == utility::Variant::VARIANT_TYPE_STRING,
                           "v.Type == Variant::VARIANT_TYPE_STRING"))
        return state;
    // The script answers with a state's name, which is turned back into its index in the file's
    // state list.
    return FindStateByName(next.value.GetString());
}

const char* TaskScript::GetStateName(int32_t state)
{
    // Without a state list from the script file the base class's names apply.
    if (m_StateNames == nullptr)
        return StateTask::GetStateName(state);
    const RegCache& names = m_StateNames->GetCache();
    // Past the list an empty name ends FindStateByName's walk.
    if (state < 0 || uint32_t(state) >= names.Size())
        return "";
    return names.GetName(uint32_t(state));
}

// Asks the script whether a state may be entered: "use_anchor" asks "CanUseAnchor". A state with
// no name, no such function or an answer that is not a boolean counts as allowed, so only an
// explicit false blocks it.
bool TaskScript::Filter(int32_t state)
{
    char name[MAX_STATE_NAME + 8];
    if (!StateCallbackName("Can", state, name, sizeof(name)))
        return true;
    const CallResult answer = CallScript(name);
    if (!answer.found)
        return true;
    if (!scriptargs::Holds(answer.value.Type == utility::Variant::VARIANT_TYPE_BOOL, "v.Type == Variant::VARIANT_TYPE_BOOL"))
        return true;
    return answer.value.GetBool();
}

} // namespace Vesk::kavrel::ai
