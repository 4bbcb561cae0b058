// The actor functions of the script table "AI": 45 functions that each take an actor as their
// first argument and call into its attention, tasks, memory, voice and per-player records, and
// the three attention constants.
//
// Every function checks its arguments against its signature first. A mismatch is reported to the
// script output and the function goes on with what the argument reads give (0, false, a null
// text): scripts are data, and a wrong call never ends the process. Handles that name no live
// actor (or player, object, anchor) count as no object.
#include "AI/actors/AI_ActorScript.h"

#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_ITask.h"
#include "AI/actors/AI_VoicePlayer.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_Player.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/actors/AI_SoundDistances.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/Log.h"
#include "Script/LuaTable.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Only message text: CheckThread prints it as the second part of its warning and tests the rule in
// its own code, so a change of the rule has to be made in both places.
constexpr const char* THREAD_RULE =
    "actor->GetManager()->IsThreadProcessing() == false || actor->GetManager()->IsThisThread()";

// One call's frame: the argument reader (a mismatch is reported and the call goes on), the
// actor of argument 1 and the results.
class Call
{
public:
    // A signature lists the accepted argument forms, parted by '|', one letter per argument:
    // "ust|us" takes a handle, a text and a table, or the handle and the text alone. The reader is
    // built before the body runs, so a mismatch is reported before the actor is looked up.
    Call(lua_State* L, const char* name, const char* signature) : m_Args(L, name, signature), m_Name(name)
    {
        // The manager has to be set before the actor: ToActor resolves the handle against it, and
        // so do the other object reads below.
        m_Manager = ManagerScript::GetCurrentManager();
        m_Actor = ManagerScript::ToActor(L, 1, m_Manager);
    }
    Actor* GetActor() const { return m_Actor; }
    Manager* GetManager() const { return m_Manager; }
    // The AI objects of other arguments, of the actor's manager.
    Actor* ActorAt(int index) const { return ManagerScript::ToActor(State(), index, m_Manager); }
    // The same argument can be read as more than one kind. SetEnemy reads it as a player and then
    // as an object, to tell a handle of the wrong kind from one that names nothing.
    Player* PlayerAt(int index) const { return ManagerScript::ToPlayer(State(), index, m_Manager); }
    Object* ObjectAt(int index) const { return ManagerScript::ToObject(State(), index, m_Manager); }
    void PushObject(Object* object) const { ManagerScript::PushObject(State(), m_Manager, object); }
    // Functions with an optional last argument use the count to see which form was called. They
    // read it before Clear, as they do the arguments.
    int Count() const { return m_Args.GetCount(); }
    lua_State* State() const { return m_Args.GetState(); }
    const char* Name() const { return m_Name; }

    // The rule of the functions that change an actor: not while the AI thread runs its step,
    // unless on that thread. A violation is reported and the call goes on.
    void CheckThread() const
    {
        // Without an actor there is no manager to ask, and the check passes silently.
        const Manager* manager = m_Actor != nullptr ? m_Actor->GetActorManagerOwner() : nullptr;
        if (manager != nullptr && manager->IsThreadProcessing() && !manager->IsThisThread())
            LogWarning("WARNING: %s: %s", m_Name, THREAD_RULE);
    }
    // Clears the stack for the results.
    void Clear() { m_Args.Clear(); }

    // The argument reads work on the Lua stack, so they belong before Clear. A text is also used
    // before Clear, because Lua keeps its characters only while the string is still referenced.
    const char* Text(int index) const { return m_Args.StringAt(index); }
    int32_t Int(int index) const { return m_Args.IntAt(index); }
    float Float(int index) const { return m_Args.FloatAt(index); }
    bool Bool(int index) const { return m_Args.BoolAt(index); }
    Vector3 Vector(int index) const { return m_Args.VectorAt(index); }

private:
    ScriptArgs m_Args;
    const char* m_Name;
    Manager* m_Manager = nullptr;
    Actor* m_Actor = nullptr;
};

// Returns 1, the number of results, so that a script function can end with "return PushBool(...)".
int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Expects the table on top of the stack. Two pushes move it from -1 to -3, and lua_settable pops
// key and value, so the table is on top again for the next field. Pass an exact bool or float: an
// int converts equally well to both overloads and does not compile.
void SetField(lua_State* L, const char* key, bool value)
{
    lua_pushstring(L, key);
    lua_pushboolean(L, value ? 1 : 0);
    lua_settable(L, -3);
}

void SetField(lua_State* L, const char* key, float value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_settable(L, -3);
}

// The index -3 holds only while PushVector leaves exactly one value on the stack.
void SetVectorField(lua_State* L, const char* key, const Vector3& value)
{
    lua_pushstring(L, key);
    LuaStack::PushVector(L, value);
    lua_settable(L, -3);
}

// Takes a null actor, so callers can hand over GetActor() unchecked; no actor and no current task
// then both come back as null.
ITask* CurrentTask(Actor* actor)
{
    return actor != nullptr ? actor->GetCurrentTask() : nullptr;
}

// The declaration name of a task, "" for none.
const char* DeclarationName(ITask* task)
{
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_Name.Get() : "";
}

// ---- attention and tasks ----------------------------------------------------------------------

int Script_GetAttention(lua_State* L)
{
    // Returning 0 gives the script no result, which it reads as nil. Most functions here answer a
    // missing actor this way, so a script can tell it from a real value.
    Call call(L, "AI.GetAttention", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    call.Clear();
    lua_pushinteger(L, actor->GetAttention());
    return 1;
}

int Script_RunTask(lua_State* L)
{
    Call call(L, "AI.RunTask", "ust|us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    utility::VariantTableParams params;
    // The table is optional. Without it RunTask gets a null pointer, not an empty set of
    // parameters.
    const bool withParams = call.Count() == 3;
    if (withParams)
        ReadTaskParams(L, 3, params);
    // A call without a task name (reported above) runs nothing.
    const char* name = call.Text(2);
    // True only when RunTask returned something. It runs before Clear because the name still
    // points at the script's string.
    const bool pushed = name != nullptr && actor->RunTask(name, withParams ? &params : nullptr) != nullptr;
    call.Clear();
    return PushBool(L, pushed);
}

int Script_GetTask(lua_State* L)
{
    Call call(L, "AI.GetTask", "u");
    ITask* task = CurrentTask(call.GetActor());
    if (task == nullptr)
        return 0;
    call.Clear();
    // The case of no task has already returned, so an empty text here means a task without a
    // declaration.
    lua_pushstring(L, DeclarationName(task));
    return 1;
}

int Script_GetTaskState(lua_State* L)
{
    Call call(L, "AI.GetTaskState", "u");
    ITask* task = CurrentTask(call.GetActor());
    if (task == nullptr)
        return 0;
    const char* state = task->GetCurrentStateName();
    call.Clear();
    lua_pushstring(L, state != nullptr ? state : "");
    return 1;
}

int Script_ChangeTaskState(lua_State* L)
{
    Call call(L, "AI.ChangeTaskState", "us|usf");
    ITask* task = CurrentTask(call.GetActor());
    if (task == nullptr)
        return 0;
    // In the two-argument form the third read finds nothing and gives 0, which is then the number
    // passed to ChangeState. Without a state name the task is left as it is.
    const char* state = call.Text(2);
    if (state != nullptr)
        task->ChangeState(state, call.Float(3));
    call.Clear();
    return 0;
}

int Script_RunScriptTask(lua_State* L)
{
    Call call(L, "AI.RunScriptTask", "usst|uss");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
    {
        call.Clear();
        lua_pushinteger(L, 0);
        return 1;
    }
    call.CheckThread();
    utility::VariantTableParams params;
    if (call.Count() == 4)
        ReadTaskParams(L, 4, params);
    // The parameters are passed even when no table was given; the task then gets an empty set,
    // where RunTask would pass null.
    const bool pushed = actor->RunScriptTask(call.Text(2), call.Text(3), &params);
    call.Clear();
    return PushBool(L, pushed);
}

int Script_IsDefault(lua_State* L)
{
    Call call(L, "AI.IsDefault", "u|us");
    Actor* actor = call.GetActor();
    // Stays false for a missing actor, a dead one and one without a task, so the script gets a
    // boolean in each of these cases.
    bool answer = false;
    if (actor != nullptr)
    {
        call.CheckThread();
        ITask* task = CurrentTask(actor);
        const char* mode = call.Text(2);
        if (!actor->IsDead() && task != nullptr)
        {
            if (mode != nullptr && faststricmp(mode, "relaxed"))
            {
                // This mode does not ask the task's IsDefault. It needs both the relaxed flag on
                // the task's declaration and an actor whose attention is at the relaxed level; a
                // flagged task of an alarmed actor answers false.
                const TaskDeclaration* declaration = task->GetDeclaration();
                answer = declaration != nullptr && declaration->HasFlag(TaskDeclaration::F_RELAXED) &&
                         actor->GetAttention() == ATTENTION_RELAX;
            }
            else
                answer = task->IsDefault();
        }
    }
    call.Clear();
    return PushBool(L, answer);
}

int Script_FollowActor(lua_State* L)
{
    Call call(L, "AI.FollowActor", "uut|uutt");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    Object* target = call.ObjectAt(2);
    // The third argument is a table read as a vector; only a fourth one holds task parameters.
    const Vector3 order = call.Vector(3);
    utility::VariantTableParams params;
    const bool withParams = call.Count() == 4;
    if (withParams)
        ReadTaskParams(L, 4, params);
    actor->FollowActor(target, order, withParams ? &params : nullptr);
    call.Clear();
    return 0;
}

int Script_FailTask(lua_State* L)
{
    Call call(L, "AI.FailTask", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    if (actor->GetTaskSchedule() == nullptr)
    {
        LogWarning("WARNING: AI.FailTask: ts != NULL");
        return 0;
    }
    const char* name = call.Text(2);
    // The result is the register of the task's name, not the id of one running task. All tasks of
    // that register are removed below, while FailTaskID fails the single entry of its id.
    const int32_t reg = actor->FindTask(name);
    if (reg < 0)
        LogWarning("WARNING: Can't find task id <%s> for actor <%s>", name != nullptr ? name : "",
                   actor->GetLogName());
    else
        actor->RemoveTasksOfRegister(uint32_t(reg));
    call.Clear();
    return 0;
}

int Script_GetConditions(lua_State* L)
{
    Call call(L, "AI.GetConditions", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr || actor->GetConditions() == nullptr)
        return 0;
    call.Clear();
    // A light userdata is a bare pointer: Lua neither owns the conditions nor keeps them alive.
    // The cast to ILuaObject comes first because the pointer loses its type on the way and a base
    // class may lie at another address than the object; the reader has to cast back to ILuaObject.
    lua_pushlightuserdata(L, static_cast<::Vesk::ILuaObject*>(actor->GetConditions()));
    return 1;
}

int Script_FailTaskID(lua_State* L)
{
    Call call(L, "AI.FailTaskID", "un");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    // An id that the schedule does not hold is passed over without a message.
    if (TaskSchedule* schedule = actor->GetTaskSchedule())
        if (TaskSchedule::TaskClass* entry = schedule->FindTask(uint32_t(call.Int(2))))
            schedule->FailTask(entry);
    call.Clear();
    return 0;
}

int Script_Patrol(lua_State* L)
{
    Call call(L, "AI.Patrol", "us|ust");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    const char* path = call.Text(2);
    if (path == nullptr)
    {
        LogWarning("WARNING: AI.Patrol: strPath != NULL");
        return 0;
    }
    utility::VariantTableParams params;
    if (call.Count() == 3)
        ReadTaskParams(L, 3, params);
    // Decided by what was read, not by the argument count: an empty table, or one whose entries
    // ReadTaskParams skipped, counts as no parameters. RunTask and FollowActor pass such a table
    // on as an empty set.
    const bool pushed = actor->Patrol(path, params.Size() > 0 ? &params : nullptr);
    call.Clear();
    return PushBool(L, pushed);
}

int Script_SetupAlert(lua_State* L)
{
    Call call(L, "AI.SetupAlert", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    if (BaseMemory* memory = actor->GetMemory())
    {
        // A default record, without the position that StoreMemory adds; what is stored here is in
        // effect the kind itself.
        BaseMemory::ObjectData record;
        memory->Store(MEMORY_ALERT_2, &record, 0, -1.0f);
    }
    call.Clear();
    return 0;
}

int Script_GetRoom(lua_State* L)
{
    Call call(L, "AI.GetRoom", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    call.Clear();
    lua_pushinteger(L, actor->GetRoom());
    return 1;
}

int Script_EnableFollowActorPause(lua_State* L)
{
    Call call(L, "AI.EnableFollowActorPause", "ub");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    ITask* task = CurrentTask(actor);
    bool done = false;
    // The pause is the "StandIdle" parameter of the follow task, so no other task can be paused.
    // The result tells whether there was a follow task to set, not whether the pause is on:
    // switching it off also returns true.
    if (task != nullptr && task->IsFollowActorTask())
    {
        // Written as a DWORD of 0 or 1. IsFollowActorPause accepts no other variant type, so the
        // two have to change together.
        const utility::Variant value = utility::Variant::MakeDWORD(call.Bool(2) ? 1u : 0u);
        task->SetParam("StandIdle", &value);
        done = true;
    }
    call.Clear();
    return PushBool(L, done);
}

int Script_IsFollowActorPause(lua_State* L)
{
    Call call(L, "AI.IsFollowActorPause", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    ITask* task = CurrentTask(actor);
    bool paused = false;
    if (task != nullptr && task->IsFollowActorTask())
    {
        // Starts as an empty variant that the task fills. Anything but a DWORD is reported and
        // answered as not paused.
        utility::Variant value;
        task->GetParam(&value, "StandIdle");
        if (value.Type != utility::Variant::VARIANT_TYPE_DWORD)
            LogWarning("WARNING: AI.IsFollowActorPause: v.Type == Variant::VARIANT_TYPE_DWORD");
        else
            paused = value.GetDWORD() != 0;
    }
    call.Clear();
    return PushBool(L, paused);
}

int Script_GetUID(lua_State* L)
{
    Call call(L, "AI.GetUID", "u");
    Actor* actor = call.GetActor();
    call.Clear();
    if (actor == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    call.CheckThread();
    const uint32_t id = actor->GetEntityId();
    // The four bytes of the id, highest first: 0x41424344 becomes "ABCD". The script gets a string
    // to compare or use as a key, not a number to calculate with.
    const char text[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    // The length is given because the bytes may hold zeros: id 5 is 00 00 00 05, which
    // lua_pushstring would cut to an empty text.
    lua_pushlstring(L, text, sizeof(text));
    return 1;
}

int Script_DirtyChangeAttention(lua_State* L)
{
    Call call(L, "AI.DirtyChangeAttention", "unb|un");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    const int32_t attention = call.Int(2);
    // Only the three levels that the script table publishes as constants are taken; another number
    // leaves the actor unchanged.
    if (attention != ATTENTION_RELAX && attention != ATTENTION_GUARDER && attention != ATTENTION_ALARM)
    {
        LogWarning("WARNING: AI.DirtyChangeAttention: attention == BaseNPC::ATTENTION_RELAX || attention == "
                   "BaseNPC::ATTENTION_GUARDER || attention == BaseNPC::ATTENTION_ALARM");
        return 0;
    }
    // A call with two arguments means once. Only an explicit false as the third argument selects
    // SOURCE_DIRTY, so (actor, level) and (actor, level, true) do the same.
    const bool once = call.Count() < 3 || call.Bool(3);
    actor->ChangeAttention(attention, once ? SOURCE_DIRTY_ONCE : SOURCE_DIRTY);
    call.Clear();
    return 0;
}

int Script_IsUsingAnchor(lua_State* L)
{
    Call call(L, "AI.IsUsingAnchor", "ut|uu");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    // The anchor handle may be a table or a userdata, as the signature says. It is resolved before
    // Clear takes it off the stack.
    BaseAnchor* anchor = ManagerScript::ToAnchor(L, 2, call.GetManager());
    if (anchor == nullptr)
        return 0;
    ITask* task = CurrentTask(actor);
    call.Clear();
    // An actor without a task answers false, while a missing actor or anchor has already returned
    // no value.
    return PushBool(L, task != nullptr && task->IsUsingAnchor(anchor));
}

int Script_HandleVoice(lua_State* L)
{
    // The second argument may be a voice number, a sound name or absent. The signature is picked
    // from its actual type before the frame is built, so a mismatch is reported against the form
    // the script meant: (actor, 12, "x") is checked as "uns", (actor, 12) as "un".
    const int count = lua_gettop(L);
    const char* signature = "u";
    if (lua_type(L, 2) == LUA_TNUMBER)
        signature = count == 3 ? "uns" : "un";
    else if (lua_type(L, 2) == LUA_TSTRING)
        signature = "us";
    Call call(L, "AI.HandleVoice", signature);
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        const int32_t voiceId = call.Int(2);
        // Only the upper end is checked. Negative numbers pass, and -1 is also what the branches
        // without a voice number send.
        if (voiceId >= int32_t(sound::VID_LAST))
        {
            LogWarning("WARNING: AI.HandleVoice: no voice %d for actor <%s>", voiceId, actor->GetLogName());
            return 0;
        }
        // In the form without a third argument the text read gives null, and HandleVoice gets no
        // name.
        actor->HandleVoice(voiceId, nullptr, call.Text(3), voiceId == 54);
    }
    else if (lua_type(L, 2) == LUA_TSTRING)
    {
        // An empty name is handled like a call without a second argument, not as a sound to play.
        const char* sound = call.Text(2);
        if (sound != nullptr && sound[0] != '\0')
            actor->PlayCustomVoice(sound);
        else
            actor->HandleVoice(-1, nullptr, static_cast<const char*>(nullptr), false);
    }
    else
        actor->HandleVoice(-1, nullptr, static_cast<const char*>(nullptr), false);
    call.Clear();
    return 0;
}

// ---- players, enemies and relations -----------------------------------------------------------

// The actor's enemy record of a player, or null.
EnemyInformation* RecordOf(Actor* actor, Player* player)
{
    // The index is compared with MAX_PLAYERS before it is used, as the actor keeps its records by
    // player index. A null result covers a missing actor, a missing player and a player without a
    // record, so callers need one test.
    if (actor == nullptr || player == nullptr || player->GetIndex() >= Actor::MAX_PLAYERS)
        return nullptr;
    return actor->GetEnemyInfo(player->GetIndex());
}

int Script_DecamouflagePlayer(lua_State* L)
{
    Call call(L, "AI.DecamouflagePlayer", "uu|u|uub|ub");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    Manager* manager = actor->GetActorManagerOwner();
    Player* player = nullptr;
    // Where the optional flag stands depends on whether a player was given: (actor, true) has it
    // at 2, (actor, player, true) at 3.
    int flagIndex = 2;
    // A nil second argument still counts as a given player. It resolves to none and the call does
    // nothing, rather than falling back to the active player, so a script variable that happens to
    // be nil does not expose the wrong one.
    if (lua_type(L, 2) == LUA_TLIGHTUSERDATA || lua_type(L, 2) == LUA_TNIL)
    {
        player = call.PlayerAt(2);
        flagIndex = 3;
    }
    else if (manager != nullptr)
        player = manager->GetActivePlayer();
    // Aggression is the default; only an explicit false leaves it out.
    const bool aggressive = lua_type(L, flagIndex) == LUA_TBOOLEAN ? call.Bool(flagIndex) : true;
    call.Clear();
    if (player == nullptr)
        return 0;
    EnemyInformation* info = RecordOf(actor, player);
    if (info == nullptr)
    {
        LogWarning("WARNING: AI.DecamouflagePlayer: info != NULL");
        return 0;
    }
    // The current form is added in both cases, and the flag decides only about the aggression. The
    // statistic below is counted once a record was found, so calls that return early do not count.
    info->AddCurrentForm();
    if (aggressive)
        info->SetAggression(true);
    if (manager != nullptr)
        manager->AddStatistic(2, 1);
    return 0;
}

// A query of one actor ("u"): nothing without an actor, else the one result that push leaves.
template <class Push> int ActorQuery(lua_State* L, const char* name, Push push)
{
    Call call(L, name, "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    // The stack is cleared before push runs, so push may use the state and PushObject but can no
    // longer read arguments. It has to leave exactly one value, because the return value promises
    // one result.
    call.Clear();
    push(call, *actor);
    return 1;
}

int Script_GetEnemy(lua_State* L)
{
    return ActorQuery(L, "AI.GetEnemy",
                      [](const Call& call, Actor& actor) { call.PushObject(actor.GetEnemy()); });
}

int Script_GetBaseActor(lua_State* L)
{
    // Hands out the raw pointer of the client character, unlike the neighbouring queries, which go
    // through PushObject. Lua does not keep the character alive.
    return ActorQuery(L, "AI.GetBaseActor",
                      [](const Call& call, Actor& actor)
                      { lua_pushlightuserdata(call.State(), actor.GetClientActor()); });
}

int Script_GetPlayerEnemy(lua_State* L)
{
    return ActorQuery(L, "AI.GetPlayerEnemy",
                      [](const Call& call, Actor& actor) { call.PushObject(actor.GetEnemyPlayer()); });
}

int Script_GetWatchActor(lua_State* L)
{
    return ActorQuery(L, "AI.GetWatchActor",
                      [](const Call& call, Actor& actor) { call.PushObject(actor.GetWatchActor()); });
}

int Script_GetFriendPlayer(lua_State* L)
{
    return ActorQuery(L, "AI.GetFriendPlayer",
                      [](const Call& call, Actor& actor) { call.PushObject(actor.GetFriendPlayer()); });
}

int Script_GetPosition(lua_State* L)
{
    return ActorQuery(L, "AI.GetPosition",
                      [](const Call& call, Actor& actor)
                      { LuaStack::PushVector(call.State(), actor.GetPosition()); });
}

int Script_SetEnemy(lua_State* L)
{
    Call call(L, "AI.SetEnemy", "uu");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    Player* player = call.PlayerAt(2);
    // A handle that names an object but no player is refused here, so that it does not reach
    // SetEnemy as null. A second argument that names nothing does go on as null.
    if (player == nullptr && call.ObjectAt(2) != nullptr)
    {
        LogWarning("WARNING: AI.SetEnemy: the enemy <%s> is no player", call.ObjectAt(2)->GetLogName());
        return 0;
    }
    actor->SetEnemy(player);
    call.Clear();
    return 0;
}

int Script_GetPlayerInfo(lua_State* L)
{
    Call call(L, "AI.GetPlayerInfo", "uu|u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    // Without a second argument the report is about the actor's own enemy player.
    Player* player = call.Count() >= 2 ? call.PlayerAt(2) : actor->GetEnemyPlayer();
    const EnemyInformation* info = RecordOf(actor, player);
    call.Clear();
    if (info == nullptr)
        return 0;
    using EI = EnemyInformation;
    lua_newtable(L);
    SetField(L, "See", info->HasFlag(EI::F_SEE));
    SetField(L, "Know", info->HasFlag(EI::F_KNOW_FORM));
    SetField(L, "KnowPosition", info->HasFlag(EI::F_KNOW_POSITION));
    SetField(L, "Missed", info->HasFlag(EI::F_MISSED));
    SetField(L, "KnowThink", info->HasFlag(EI::F_KNOW_POSITION_THINK));
    SetField(L, "WasAtGuardZone", info->HasFlag(EI::F_WAS_AT_GUARD_ZONE));
    // The player needs no test of its own: RecordOf gives a record only for a player that is not
    // null.
    SetField(L, "Distance", AIDistance(actor->GetPosition(), player->GetPosition()));
    const Manager* manager = actor->GetActorManagerOwner();
    const bool active = manager != nullptr && manager->GetActivePlayer() == player;
    // The actor's sound distance is reported for the active player alone. For another player the 0
    // means "not known here", not "at no distance".
    SetField(L, "SoundDistance", active ? actor->GetEnemySoundDistance() : 0.0f);
    const OptionalVector3& last = info->GetLastEnemyLocation();
    // Without a last location the field is left out, so a script has to test LastPos for nil
    // before using it.
    if (last.IsSet())
        SetVectorField(L, "LastPos", last.Get());
    return 1;
}

int Script_ChangeLogic(lua_State* L)
{
    Call call(L, "AI.ChangeLogic", "us");
    Actor* actor = call.GetActor();
    const char* name = call.Text(2);
    bool changed = false;
    if (actor != nullptr && name != nullptr && name[0] != '\0')
    {
        call.CheckThread();
        // The names are compared exactly, case included, and the loop stops at the first match, so
        // the earlier of two records of one name wins. A missing actor or an empty name returns
        // false without the warning.
        const ActorProperties* found = nullptr;
        Manager* manager = actor->GetActorManagerOwner();
        if (const ActorPropertiesManager* records =
                manager != nullptr ? manager->GetComponent<ActorPropertiesManager>() : nullptr)
            for (uint32_t i = 0; i < records->GetNumRecords() && found == nullptr; ++i)
                if (std::strcmp(records->GetRecord(i)->m_Name.Get(), name) == 0)
                    found = records->GetRecord(i);
        if (found != nullptr)
        {
            actor->SetProperties(found);
            changed = true;
        }
        else
            LogWarning("Warning. Can't find logic %s", name);
    }
    call.Clear();
    return PushBool(L, changed);
}

int Script_ClearMemory(lua_State* L)
{
    Call call(L, "AI.ClearMemory", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    // A dead actor keeps its enemy records; its attention, memory and timers are still reset
    // below.
    if (!actor->IsDead())
        for (uint32_t i = 0; i < Actor::MAX_PLAYERS; ++i)
            if (EnemyInformation* info = actor->GetEnemyInfo(i))
                info->Forget();
    actor->ChangeAttention(ATTENTION_RELAX, SOURCE_DIRTY_ONCE);
    if (BaseMemory* memory = actor->GetMemory())
        memory->Clear();
    // The timers are stopped after ChangeAttention, so whatever the change of attention did to
    // them, neither is running when the function returns.
    actor->GetImplBlock().m_AttentionTimer.Stop();
    actor->GetImplBlock().m_AttentionSourceTimer.Stop();
    call.Clear();
    return 0;
}

IZones* ZonesOf(Actor* actor)
{
    // The actor must not be null. Without a manager, or when the component in that slot is no
    // IZones, the answer is null, which GetForm and SetForm both test.
    Manager* manager = actor->GetActorManagerOwner();
    return manager != nullptr ? dynamic_cast<IZones*>(GetComponentAt(manager, IZones::ClassId)) : nullptr;
}

int Script_GetForm(lua_State* L)
{
    Call call(L, "AI.GetForm", "u");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    const IZones* zones = ZonesOf(actor);
    // A negative form means that the actor has none, and no name is asked for it.
    const char* name =
        zones != nullptr && actor->GetForm() >= 0 ? zones->GetFormName(actor->GetForm()) : nullptr;
    call.Clear();
    if (name == nullptr)
        return 0;
    lua_pushstring(L, name);
    return 1;
}

int Script_SetForm(lua_State* L)
{
    Call call(L, "AI.SetForm", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    const char* name = call.Text(2);
    const IZones* zones = ZonesOf(actor);
    if (name == nullptr || zones == nullptr)
        return 0;
    // An unknown name comes back as -1 and leaves the actor's form as it was.
    const int32_t form = zones->GetFormId(name);
    if (form != -1)
        actor->SetForm(form);
    call.Clear();
    return 0;
}

int Script_TaskCommand(lua_State* L)
{
    Call call(L, "AI.TaskCommand", "usss");
    ITask* task = CurrentTask(call.GetActor());
    if (task == nullptr)
        return 0;
    call.CheckThread();
    const bool answer = task->TaskCommand(call.Text(2), call.Text(3), call.Text(4));
    call.Clear();
    return PushBool(L, answer);
}

int Script_HasTask(lua_State* L)
{
    Call call(L, "AI.HasTask", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
    {
        call.Clear();
        return PushBool(L, false);
    }
    call.CheckThread();
    const char* name = call.Text(2);
    const int32_t reg = actor->FindTask(name);
    // An unknown task name returns no value, while a known task that is not scheduled returns
    // false, so a script can tell the two apart.
    if (reg < 0)
    {
        LogPrintf("Error: Can't find task id %s", name != nullptr ? name : "");
        return 0;
    }
    TaskSchedule* schedule = actor->GetTaskSchedule();
    // Looks through the tasks of the schedule by register, so a task that is waiting and not
    // current is found too.
    const bool has = schedule != nullptr &&
                     schedule->AnyTask([reg](uint32_t r, IBaseTaskData*) { return r == uint32_t(reg); });
    call.Clear();
    return PushBool(L, has);
}

int Script_Synchronize(lua_State* L)
{
    Call call(L, "Synchronize", "uub");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    Actor* other = call.ActorAt(2);
    // An actor is not synchronized with itself.
    if (other == nullptr || other == actor)
        return 0;
    Manager* manager = actor->GetActorManagerOwner();
    auto* tactics = dynamic_cast<ISoundDistances*>(GetComponentAt(manager, COMPONENT_TACTICAL_LEVEL));
    // Without the tactical component the distance is 0. It is passed on by address below and lives
    // only for that call.
    const float distance = tactics != nullptr ? tactics->GetSoundDistance(actor, other) : 0.0f;
    const int32_t flag = call.Bool(3) ? 1 : 0;
    call.Clear();
    Actor::Synchronize(actor, other, &distance, flag);
    return 0;
}

int Script_TestConfigFlag(lua_State* L)
{
    Call call(L, "TestConfigFlag", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    const char* name = call.Text(2);
    // "move_body" is the one flag known here. Another name returns no value instead of false, so
    // it does not look like a flag that is switched off.
    if (name == nullptr || std::strcmp(name, "move_body") != 0)
        return 0;
    call.Clear();
    return PushBool(L, (actor->GetConfig() & Actor::CONFIG_CAN_MOVE_BODY) != 0);
}

int Script_SetConfLogic(lua_State* L)
{
    Call call(L, "AI.SetConfLogic", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    const char* name = call.Text(2);
    // A missing name clears the setting. The text is part of the actor's save record, so it comes
    // back with a load.
    actor->GetImplBlock().m_ConferenceName = name != nullptr ? name : "";
    call.Clear();
    return 0;
}

int Script_SetVoiceTemplate(lua_State* L)
{
    Call call(L, "AI.SetVoiceTemplate", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    Manager* manager = actor->GetActorManagerOwner();
    auto* sounds = manager != nullptr ? dynamic_cast<sound::IVoicePlayer*>(GetComponentAt(manager, COMPONENT_SOUND_SYSTEM))
                                      : nullptr;
    // An actor without a manager is accepted, but a manager has to have its voice component.
    VESK_ASSERT_TEXT(manager == nullptr || sounds != nullptr, "component != NULL");
    const char* name = call.Text(2);
    // A missing name or voice component sets a null template; the earlier one is not kept.
    actor->SetVoiceTemplate(sounds != nullptr && name != nullptr ? sounds->GetTemplate(name) : nullptr);
    call.Clear();
    return 0;
}

int Script_SetSearch(lua_State* L)
{
    Call call(L, "AI.SetSearch", "uubb");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    // Without a record of this player there is nowhere to keep the two marks, and the call ends
    // without a message.
    EnemyInformation* info = RecordOf(actor, call.PlayerAt(2));
    if (info == nullptr)
        return 0;
    info->SetSearchMark(call.Bool(3));
    info->SetSearchMark2(call.Bool(4));
    call.Clear();
    return 0;
}

// ---- memory ------------------------------------------------------------------------------------

int Script_StoreMemory(lua_State* L)
{
    Call call(L, "StoreMemory", "ustf|ustfu");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    BaseMemory* memory = actor->GetMemory();
    if (memory == nullptr)
    {
        LogWarning("WARNING: StoreMemory: actor->m_Memory != NULL");
        return 0;
    }
    BaseMemory::ObjectData record;
    const Vector3 point = call.Vector(3);
    // The point becomes position 0 of the record, the one FindMemory returns as "pos".
    record.m_Positions.PushBack(point);
    if (call.Count() == 5)
        record.m_EntityData = call.ObjectAt(5);
    const char* kind = call.Text(2);
    const float storeTime = call.Float(4);
    memory->StoreByName(kind, &record, 2, storeTime);
    call.Clear();
    return 0;
}

// The register of a kind name in the actor's memory, or VESK_INVALID.
uint32_t KindRegister(const BaseMemory* memory, const char* kind)
{
    // Null memory, name or cache all give the same answer as an unknown name. FindMemory reports
    // that answer, ForgetMemory passes over it.
    if (memory == nullptr || kind == nullptr || memory->GetRegCache() == nullptr)
        return VESK_INVALID;
    return memory->GetRegCache()->GetCache().Find(kind);
}

int Script_ForgetMemory(lua_State* L)
{
    Call call(L, "ForgetMemory", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    call.CheckThread();
    BaseMemory* memory = actor->GetMemory();
    if (memory == nullptr)
    {
        LogWarning("WARNING: ForgetMemory: actor->m_Memory != NULL");
        return 0;
    }
    const uint32_t reg = KindRegister(memory, call.Text(2));
    // A name can have a register although this memory holds nothing under it, so both are tested
    // before the removal.
    if (reg != VESK_INVALID && memory->HasRegister(reg))
    {
        // A query with no condition set, so it does not narrow the removal within the kind.
        const BaseMemory::ObjectQuery all;
        memory->Remove(reg, &all);
    }
    call.Clear();
    return 0;
}

int Script_FindMemory(lua_State* L)
{
    Call call(L, "FindMemory", "us");
    Actor* actor = call.GetActor();
    if (actor == nullptr)
        return 0;
    const char* kind = call.Text(2);
    const BaseMemory* memory = actor->GetMemory();
    const uint32_t reg = KindRegister(memory, kind);
    if (reg == VESK_INVALID)
    {
        LogWarning("WARNING: FindMemory: no memory kind <%s>", kind != nullptr ? kind : "");
        return 0;
    }
    const BaseMemory::ObjectArray* objects = memory->FindRegister(reg);
    const BaseMemory::Object* first = objects != nullptr ? (*objects)[0] : nullptr;
    if (first == nullptr)
        return 0;
    // The kind's text lives on the stack until the table holds its copy.
    lua_newtable(L);
    const BaseMemory::ObjectData& data = first->GetData();
    // A record stored without a position, such as the one of SetupAlert, gives a table without
    // "pos".
    if (data.m_Positions.Size() > 0)
        SetVectorField(L, "pos", data.m_Positions[0]);
    lua_pushstring(L, "name");
    lua_pushstring(L, kind);
    lua_settable(L, -3);
    lua_pushstring(L, "entity");
    call.PushObject(first->GetEntity());
    lua_settable(L, -3);
    // The table was built above the arguments and now takes the place of the first, then the rest
    // is dropped: [actor, kind, table] becomes [table, kind] and then [table], the single result.
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

int Script_GetTacticalGroup(lua_State* L)
{
    Call call(L, "GetTacticalGroup", "u");
    Actor* actor = call.GetActor();
    call.Clear();
    // The script gets a table in every case, empty when there is no actor or no group, and can
    // walk it without testing for nil.
    lua_newtable(L);
    const TacticalData* group = actor != nullptr ? actor->GetTacticalData() : nullptr;
    for (int32_t i = 0; group != nullptr && i < group->NumNeighbours(); ++i)
    {
        // Lua arrays start at 1, so neighbour 0 is stored under 1.
        lua_pushinteger(L, i + 1);
        call.PushObject(group->GetNeighbour(i));
        lua_settable(L, -3);
    }
    return 1;
}

int Script_IsSleeping(lua_State* L)
{
    Call call(L, "IsSleeping", "u");
    Actor* actor = call.GetActor();
    call.Clear();
    return PushBool(L, actor != nullptr && actor->IsSleeping());
}

// The names are the keys that scripts use in the "AI" table. The list is handed over as a bare
// pointer without a length, so the pair of nulls has to stay last: it marks the end.
const ScriptFunctionList g_ActorFunctions[] = {
    {"GetAttention", Script_GetAttention},
    {"RunTask", Script_RunTask},
    {"GetTask", Script_GetTask},
    {"GetTaskState", Script_GetTaskState},
    {"ChangeTaskState", Script_ChangeTaskState},
    {"RunScriptTask", Script_RunScriptTask},
    {"IsDefault", Script_IsDefault},
    {"FollowActor", Script_FollowActor},
    {"FailTask", Script_FailTask},
    {"GetConditions", Script_GetConditions},
    {"FailTaskID", Script_FailTaskID},
    {"Patrol", Script_Patrol},
    {"SetupAlert", Script_SetupAlert},
    {"GetRoom", Script_GetRoom},
    {"EnableFollowActorPause", Script_EnableFollowActorPause},
    {"IsFollowActorPause", Script_IsFollowActorPause},
    {"GetUID", Script_GetUID},
    {"DirtyChangeAttention", Script_DirtyChangeAttention},
    {"IsUsingAnchor", Script_IsUsingAnchor},
    {"HandleVoice", Script_HandleVoice},
    {"DecamouflagePlayer", Script_DecamouflagePlayer},
    {"GetEnemy", Script_GetEnemy},
    {"GetBaseActor", Script_GetBaseActor},
    {"GetPlayerEnemy", Script_GetPlayerEnemy},
    {"GetWatchActor", Script_GetWatchActor},
    {"GetFriendPlayer", Script_GetFriendPlayer},
    {"GetPosition", Script_GetPosition},
    {"SetEnemy", Script_SetEnemy},
    {"GetPlayerInfo", Script_GetPlayerInfo},
    {"ChangeLogic", Script_ChangeLogic},
    {"ClearMemory", Script_ClearMemory},
    {"GetForm", Script_GetForm},
    {"SetForm", Script_SetForm},
    {"TaskCommand", Script_TaskCommand},
    {"HasTask", Script_HasTask},
    {"Synchronize", Script_Synchronize},
    {"TestConfigFlag", Script_TestConfigFlag},
    {"SetConfLogic", Script_SetConfLogic},
    {"SetVoiceTemplate", Script_SetVoiceTemplate},
    {"SetSearch", Script_SetSearch},
    {"StoreMemory", Script_StoreMemory},
    {"ForgetMemory", Script_ForgetMemory},
    {"FindMemory", Script_FindMemory},
    {"GetTacticalGroup", Script_GetTacticalGroup},
    {"IsSleeping", Script_IsSleeping},
    {nullptr, nullptr},
};

// 45 functions and the closing pair make 46 entries. Adding or removing a function without
// changing ACTOR_SCRIPT_FUNCTIONS stops the build; a wrong or doubled name is not noticed.
static_assert(sizeof(g_ActorFunctions) / sizeof(g_ActorFunctions[0]) == ACTOR_SCRIPT_FUNCTIONS + 1,
              "the actor table has its 45 functions");

} // namespace

// Copies the entries with text keys into out and leaves the Lua stack as it found it. Anything but
// a table is ignored, so out then keeps what it held.
void ReadTaskParams(lua_State* L, int index, utility::VariantTableParams& out)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return;
    // A negative index counts from the top, which moves with every push below, so it is turned
    // into a fixed one first: with 3 values on the stack, -1 becomes 3 - 1 + 1 = 3.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    // lua_next starts from a nil key. Each step takes the key off the top and pushes the next key
    // and its value, or pushes nothing at the end.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // The type is tested before lua_tostring, because that call turns a number key into a
        // string in place, and lua_next could then no longer find its position.
        if (lua_type(L, -2) == LUA_TSTRING)
        {
            const char* name = lua_tostring(L, -2);
            switch (lua_type(L, -1))
            {
            // The script side has separate types for floats and for other numbers, and the variant
            // follows them: the receiving task sees a float or an integer depending on how the
            // script's value is held.
            case LUA_TFLOAT:
                out.Set(name, utility::Variant::MakeFloat(float(lua_tonumber(L, -1))));
                break;
            case LUA_TNUMBER:
                out.Set(name, utility::Variant::MakeInt(int32_t(lua_tointeger(L, -1))));
                break;
            case LUA_TSTRING:
                out.Set(name, utility::Variant::MakeString(lua_tostring(L, -1)));
                break;
            case LUA_TBOOLEAN:
                out.Set(name, utility::Variant::MakeBool(lua_toboolean(L, -1) != 0));
                break;
            case LUA_TTABLE:
            {
                // A nested table is taken only as a vector, and only when x, y and z are all
                // numbers. With {x = 1, y = 2} the z read gives nil, complete becomes false and
                // the whole entry is dropped, not filled up with 0.
                bool complete = true;
                Vector3 v(0.0f, 0.0f, 0.0f);
                float* fields[3] = {&v.x, &v.y, &v.z};
                const char* names[3] = {"x", "y", "z"};
                for (int k = 0; k < 3; ++k)
                {
                    lua_pushstring(L, names[k]);
                    // The pushed name lies on top, so the vector's table is at -2. lua_rawget
                    // replaces the name with the field's value, and the pop below uncovers the
                    // table for the next name.
                    lua_rawget(L, -2);
                    const int type = lua_type(L, -1);
                    complete = complete && (type == LUA_TNUMBER || type == LUA_TFLOAT);
                    *fields[k] = float(lua_tonumber(L, -1));
                    lua_pop(L, 1);
                }
                if (complete)
                    out.Set(name, utility::Variant::MakeVector3(v));
                break;
            }
            default:
                break;
            }
        }
        // Takes off the value only; the key has to stay, as the next lua_next continues from it.
        lua_pop(L, 1);
    }
}

namespace
{
// The actor table's functions and constants set into "AI", or cleared from it.
void SetActorTable(ScriptManager* host, bool add)
{
    if (host == nullptr)
        return;
    HostScope scope(host);
    // Picks the table that the following calls work on. It is set back to null at the end, so that
    // later registrations do not land in "AI".
    host->SetCurrentTable("AI");
    if (add)
        host->RegisterFunction(GetActorScriptFunctions());
    else
        host->UnregisterFunctions(GetActorScriptFunctions());
    // Functions and constants are both taken from the same lists when adding and when removing, so
    // a new entry is cleared again without further code.
    for (const ScriptConstant* constant = GetActorScriptConstants(); constant != nullptr && constant->name != nullptr;
         ++constant)
        if (add)
            host->SetInteger(constant->name, constant->value);
        else
            host->ClearVariable(constant->name);
    host->SetCurrentTable(nullptr);
}
} // namespace

void RegisterActorTable(ScriptManager* host)
{
    SetActorTable(host, true);
}

void UnregisterActorTable(ScriptManager* host)
{
    SetActorTable(host, false);
}

const ScriptFunctionList* GetActorScriptFunctions()
{
    return g_ActorFunctions;
}

const ScriptConstant* GetActorScriptConstants()
{
    // Static, because the caller gets a pointer to the array and walks it after this function has
    // returned; the null name ends the walk.
    static const ScriptConstant constants[] = {
        {"ATTENTION_RELAX", ATTENTION_RELAX},
        {"ATTENTION_ALARM", ATTENTION_ALARM},
        {"ATTENTION_GUARDER", ATTENTION_GUARDER},
        {nullptr, 0},
    };
    return constants;
}

} // namespace Vesk::kavrel::ai
