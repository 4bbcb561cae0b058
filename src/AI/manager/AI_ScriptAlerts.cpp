// The manager table's functions on alerts, messages, delayed calls, event handlers, pipes,
// script files and jobs (the cinematographic events are the tactics' functions of the table).
#include <cstring>

#include "AI/manager/AI_ActionPipeManager.h"
#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_Object.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{

// The text belongs to the Lua stack slot. Callers therefore build a NameString from it, or finish
// the call that uses it, before lua_settop clears the stack and allows Lua to collect the string.
const char* TextArgument(lua_State* L, int index)
{
    return ScriptArgs::TextOf(L, index);
}

// Nil counts as a handle, so a script that passes an actor variable holding nil still gets the
// actor form of a function, where the lookup finds no actor, and not the text form.
bool IsHandleArgument(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA || lua_type(L, index) == LUA_TNIL;
}

int Script_IsLocalAlert(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.IsLocalAlert", "n");
    Manager* manager = ManagerScript::GetManager(L);
    const int32_t group = ScriptArgs::IntOf(L, 1);
    lua_settop(L, 0);
    // Without a manager the function returns no value, so the script sees nil and not false.
    if (manager == nullptr)
        return 0;
    bool on = false;
    // Group -1 asks whether any group is on, and the loop stops at the first one that is. A group
    // from 0 up to the limit asks about itself alone. Anything else, such as -2, is reported and
    // answers false.
    if (group == -1)
        for (uint32_t i = 0; i < MAX_ALERT_GROUPS && !on; ++i)
            on = manager->IsAlertGroupOn(i);
    else if (group >= 0 && uint32_t(group) < MAX_ALERT_GROUPS)
        on = manager->IsAlertGroupOn(uint32_t(group));
    else
        LogWarning("WARNING: AI.IsLocalAlert: alert group %d is not -1 nor 0 to %u", group, MAX_ALERT_GROUPS - 1);
    lua_pushboolean(L, on ? 1 : 0);
    return 1;
}

int Script_IsGlobalAlert(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.IsGlobalAlert", "");
    Manager* manager = ManagerScript::GetManager(L);
    lua_settop(L, 0);
    if (manager == nullptr)
        return 0;
    lua_pushboolean(L, (manager->GetFlags() & Manager::F_GLOBAL_ALERT) != 0 ? 1 : 0);
    return 1;
}

int Script_DisableAlert(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.DisableAlert", "b");
    Manager* manager = ManagerScript::GetManager(L);
    // The argument says whether alerts are disabled, so true switches them off and false allows
    // them again.
    const bool on = ScriptArgs::BoolOf(L, 1);
    lua_settop(L, 0);
    if (manager != nullptr)
        manager->SetAlertsDisabled(on);
    return 0;
}

int Script_CallAlert(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.CallAlert", "n");
    Manager* manager = ManagerScript::GetManager(L);
    const int32_t group = ScriptArgs::IntOf(L, 1);
    lua_settop(L, 0);
    if (manager == nullptr)
        return 0;
    // Unlike in AI.IsLocalAlert, -1 does not stand for every group here; it is refused with the
    // warning.
    if (group < 0 || uint32_t(group) >= MAX_ALERT_GROUPS)
    {
        LogWarning("WARNING: AI.CallAlert: alert group %d is not 0 to %u", group, MAX_ALERT_GROUPS - 1);
        return 0;
    }
    // A group that is already on is left alone, so calling the same alert repeatedly raises it
    // once until the group goes off again.
    if (!manager->IsAlertGroupOn(uint32_t(group)))
        manager->RaiseAlertGroup(uint32_t(group), 0);
    return 0;
}

// Times up to 0.1 s start no timer.
int Script_SetLocalAlert(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.SetLocalAlert", "nb|nbf");
    Manager* manager = ManagerScript::GetManager(L);
    const int32_t group = ScriptArgs::IntOf(L, 1);
    const bool on = ScriptArgs::BoolOf(L, 2);
    // The argument count must be read before lua_settop empties the stack. The two-argument form
    // gets a time of 0.
    const float time = lua_gettop(L) >= 3 ? ScriptArgs::FloatOf(L, 3) : 0.0f;
    lua_settop(L, 0);
    if (manager == nullptr)
        return 0;
    if (group < 0 || uint32_t(group) >= MAX_ALERT_GROUPS)
    {
        LogWarning("WARNING: AI.SetLocalAlert: alert group %d is not 0 to %u", group, MAX_ALERT_GROUPS - 1);
        return 0;
    }
    // A time of 5 is passed on as 5, while 0.05, exactly 0.1 or a negative time is passed on as 0.
    manager->SetAlertGroup(uint32_t(group), on, time > 0.1f ? time : 0.0f);
    return 0;
}

// Enable and Disable: an actor's feature, or a manager state through its message.
int SwitchState(lua_State* L, bool on)
{
    const char* reportName = on ? "AI.Enable" : "AI.Disable";
    const int count = lua_gettop(L);
    // The form is settled before CheckCall because the expected signature depends on it. Two
    // arguments starting with a handle or nil address an actor, as in (actor, "sleeping").
    // Otherwise argument 1 is the name of a manager state.
    const bool forActor = count == 2 && IsHandleArgument(L, 1);
    ManagerScript::CheckCall(L, reportName, count != 2 ? "s" : forActor ? "us" : "ss");
    Manager* manager = ManagerScript::GetManager(L);
    if (manager == nullptr)
        return 0;
    if (forActor)
    {
        // The handle and the feature name are both taken before the stack is cleared, since
        // neither can be read from it afterwards.
        Actor* actor = ManagerScript::ToActor(L, 1, manager);
        const NameString feature(TextArgument(L, 2));
        lua_settop(L, 0);
        // As used here, faststricmp is true when the texts match, the reverse of strcmp, so no
        // negation is needed. "sleeping" is the one feature acted on, and an actor that is no
        // longer there is skipped.
        if (actor != nullptr && faststricmp(feature.Get(), "sleeping"))
            ManagerScript::GetComponentOf<IActorRoster>(manager)->SetSleeping(actor, on);
        return 0;
    }
    const NameString name(TextArgument(L, 1));
    lua_settop(L, 0);
    uint32_t state = 0;
    if (faststricmp(name.Get(), "grenades"))
        state = STATE_GRENADES;
    else if (faststricmp(name.Get(), "alert"))
        state = STATE_ALERT;
    else if (faststricmp(name.Get(), "subordinate"))
        state = STATE_SUBORDINATE;
    else
    {
        LogPrintf("Error: Can't identify command: %s ", name.Get());
        return 0;
    }
    // Neither pointer argument points to anything. The entity parameter carries the state number
    // and the data parameter carries the switch, so AI.Enable("alert") posts STATE_ALERT with 1
    // and AI.Disable("alert") posts STATE_ALERT with null. A receiver of MSG_SET_STATE must cast
    // them back and never dereference them.
    manager->PostMessage(MSG_SET_STATE, reinterpret_cast<BaseEntity*>(uintptr_t(state)),
                         on ? reinterpret_cast<void*>(1) : nullptr);
    return 0;
}

int Script_Enable(lua_State* L)
{
    return SwitchState(L, true);
}

int Script_Disable(lua_State* L)
{
    return SwitchState(L, false);
}

int Script_SendMessage(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.SendMessage", "s|sv|svv|svvv|svvvv");
    Manager* manager = ManagerScript::GetManager(L);
    if (manager == nullptr)
        return 0;
    const int count = lua_gettop(L);
    Variant values[4];
    // Value i comes from stack slot i + 2, because slot 1 holds the message name. With three
    // arguments, values 0 and 1 are filled from slots 2 and 3, and the other two stay default
    // Variants.
    for (int i = 0; i < 4; ++i)
        if (i + 2 <= count)
            values[i] = ManagerScript::LuaToVariant(L, i + 2);
    // The texts stay on the stack until the message is built.
    manager->SendMessage(ScriptArgs::StringOf(L, 1), values[0], values[1], values[2], values[3]);
    lua_settop(L, 0);
    return 0;
}

int Script_Invoke(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.Invoke", "sf|s|sfu");
    Manager* manager = ManagerScript::GetManager(L);
    const NameString name(TextArgument(L, 1));
    const float delay = lua_gettop(L) == 2 ? ScriptArgs::FloatOf(L, 2) : 0.0f;
    lua_settop(L, 0);
    if (EventScriptSystem* events = ManagerScript::GetComponentOf<EventScriptSystem>(manager))
        events->Invoke(name.Get(), delay);
    return 0;
}

int Script_InvokeFunction(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.Invoke", "ssf|ss|ssfv");
    Manager* manager = ManagerScript::GetManager(L);
    const int count = lua_gettop(L);
    // The delay and the value are optional from the end: two arguments give a delay of 0 and a
    // default Variant, and three give the delay alone.
    const float delay = count >= 3 ? ScriptArgs::FloatOf(L, 3) : 0.0f;
    const Variant value = count >= 4 ? ManagerScript::LuaToVariant(L, 4) : Variant();
    // The event script system copies the texts, the value's included, before the stack is cleared.
    if (EventScriptSystem* events = ManagerScript::GetComponentOf<EventScriptSystem>(manager))
        events->InvokeFunction(TextArgument(L, 1), TextArgument(L, 2), delay, value);
    lua_settop(L, 0);
    return 0;
}

int Script_BreakInvoke(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.BeginInvoke", "sf|s");
    Manager* manager = ManagerScript::GetManager(L);
    const NameString name(TextArgument(L, 1));
    lua_settop(L, 0);
    if (EventScriptSystem* events = ManagerScript::GetComponentOf<EventScriptSystem>(manager))
        events->BreakInvoke(name.Get());
    return 0;
}

// The object of the optional second argument: *given is false for no argument or a null
// handle, and true with a null result for a handle that names no live object.
Object* OptionalObject(lua_State* L, Manager* manager, bool* given)
{
    *given = lua_gettop(L) >= 2 && lua_type(L, 2) != LUA_TSTRING && ManagerScript::ToHandle(L, 2) != 0;
    return *given ? ManagerScript::ToObject(L, 2, manager) : nullptr;
}

int Script_RegisterEventHandler(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.RegisterEventHandler", "s|su|ss|sus");
    Manager* manager = ManagerScript::GetManager(L);
    bool given = false;
    Object* object = OptionalObject(L, manager, &given);
    const NameString event(TextArgument(L, 1));
    // The handler name is the last text given. (event, object, "F") and (event, "F") both yield F,
    // the second without an object. (event) and (event, object) yield an empty name, which is
    // passed on as null below.
    const NameString handler(lua_type(L, 3) == LUA_TSTRING   ? TextArgument(L, 3)
                             : lua_type(L, 2) == LUA_TSTRING ? TextArgument(L, 2)
                                                             : "");
    lua_settop(L, 0);
    EventScriptSystem* events = ManagerScript::GetComponentOf<EventScriptSystem>(manager);
    if (events == nullptr)
        return 0;
    // A handle that names no live object is refused. Passing its null object on would look the
    // same as a call without an object, and the handler would be registered without the object the
    // script asked for.
    if (given && object == nullptr)
    {
        LogWarning("WARNING: AI.RegisterEventHandler <%s>: the actor is not there", event.Get());
        return 0;
    }
    // An empty text and a missing one are treated alike: both reach the event script system as a
    // null handler.
    events->RegisterEventHandler(event.Get(), object, handler.Length() > 0 ? handler.Get() : nullptr);
    return 0;
}

int Script_UnRegisterEventHandler(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.UnRegisterEventHandler", "s|su");
    Manager* manager = ManagerScript::GetManager(L);
    bool given = false;
    Object* object = OptionalObject(L, manager, &given);
    const NameString event(TextArgument(L, 1));
    lua_settop(L, 0);
    EventScriptSystem* events = ManagerScript::GetComponentOf<EventScriptSystem>(manager);
    // The same distinction as in registering. A stale handle does nothing here, because its null
    // object would otherwise act on the registration made without an object.
    if (events != nullptr && (!given || object != nullptr))
        events->UnRegisterEventHandler(event.Get(), object);
    return 0;
}

int Script_BeginPipe(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.BeginPipe", "s");
    Manager* manager = ManagerScript::GetManager(L);
    const NameString name(TextArgument(L, 1));
    lua_settop(L, 0);
    // Nothing about the pipe is kept in this file between AI.BeginPipe, AI.CommandPipe and
    // AI.EndPipe. Each call hands its part to the ActionPipeManager, together with the Lua state,
    // after the stack has been cleared.
    if (ActionPipeManager* pipes = ManagerScript::GetComponentOf<ActionPipeManager>(manager))
        pipes->BeginPipe(name.Get(), L);
    return 0;
}

// No signature: the command text, then up to 15 values, each by its script type.
int Script_CommandPipe(lua_State* L)
{
    Manager* manager = ManagerScript::GetManager(L);
    const int count = lua_gettop(L);
    // Every record gets the integer type up front, so records beyond the given values, and values
    // of a type not handled below, still have a defined type when the pipe manager reads them.
    ActionPipeManager::Param params[ActionPipeManager::NUM_PARAM_RECORDS] = {};
    for (auto& param : params)
        param.type = ActionPipeManager::PARAM_INT;
    // Slot 1 is the command, so three arguments make two values. The test for count > 1 keeps an
    // empty call at 0; count - 1 would be -1 there and turn into a huge unsigned number.
    uint32_t numValues = count > 1 ? uint32_t(count - 1) : 0;
    // The cap is applied before the loop, so it limits the writes to params as well as the count
    // passed on.
    if (numValues > ActionPipeManager::MAX_PARAMS)
    {
        LogWarning("WARNING: AI.CommandPipe: %u values, the first %u are kept", numValues,
                   ActionPipeManager::MAX_PARAMS);
        numValues = ActionPipeManager::MAX_PARAMS;
    }
    for (uint32_t i = 0; i < numValues; ++i)
    {
        const int index = int(i) + 2;
        ActionPipeManager::Param& param = params[i];
        // Integers and floats are separate types in this Lua: LUA_TNUMBER is read as an integer
        // and LUA_TFLOAT as a float. A script's 3 and 3.5 therefore reach the command as different
        // parameter types.
        switch (lua_type(L, index))
        {
        case LUA_TBOOLEAN:
            param.type = ActionPipeManager::PARAM_BOOL;
            param.value.b = lua_toboolean(L, index) != 0;
            break;
        case LUA_TNUMBER:
            param.type = ActionPipeManager::PARAM_INT;
            param.value.i = lua_tointeger(L, index);
            break;
        case LUA_TFLOAT:
            param.type = ActionPipeManager::PARAM_FLOAT;
            param.value.f = lua_tonumber(L, index);
            break;
        case LUA_TSTRING:
            param.type = ActionPipeManager::PARAM_TEXT;
            // The text goes into the record itself, so it outlives the clearing of the stack. The
            // size passed is MAX_TEXT characters plus one for the terminator.
            SafeStrCopy(param.value.text, lua_tostring(L, index), ActionPipeManager::MAX_TEXT + 1);
            break;
        // A nil, table or handle is reported but still takes its place as an integer record, so
        // the values after it keep their positions.
        default:
            LogWarning("WARNING: AI.CommandPipe: bad argument %d", index);
            break;
        }
    }
    const NameString command(TextArgument(L, 1));
    lua_settop(L, 0);
    if (ActionPipeManager* pipes = ManagerScript::GetComponentOf<ActionPipeManager>(manager))
        pipes->CommandPipe(command.Get(), params, numValues, L);
    return 0;
}

int Script_EndPipe(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.EndPipe", "");
    Manager* manager = ManagerScript::GetManager(L);
    lua_settop(L, 0);
    if (ActionPipeManager* pipes = ManagerScript::GetComponentOf<ActionPipeManager>(manager))
        pipes->EndPipe(L);
    return 0;
}

int Script_Debug(lua_State* L)
{
    // The arguments are checked and then dropped; the call has no other effect and returns
    // nothing.
    ManagerScript::CheckCall(L, "AI.Debug", "uvv|vv|v");
    lua_settop(L, 0);
    return 0;
}

int Script_DoFile(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.DoFile", "sb");
    const NameString name(TextArgument(L, 1));
    const bool once = ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    // Stays false on each path that does not run the file, so a refused name, a missing script
    // manager and a failed run all look the same to the script.
    bool done = false;
    // The name is tested before it is resolved to a path, so a refused name reaches neither
    // ResolvePathToBuffer nor RunFile.
    if (VFS_IsSafeName(name.Get()) == 0)
        LogWarning("WARNING: AI.DoFile: <%s> leaves the data folders", name.Get());
    else if (g_ScriptMgr != nullptr)
    {
        // The lock covers both resolving the path and running the file, and is released at the end
        // of this block, before the result is pushed.
        ScriptLock lock;
        char path[1024];
        ResolvePathToBuffer(name.Get(), path, sizeof(path));
        done = g_ScriptMgr->RunFile(path, once);
    }
    lua_pushboolean(L, done ? 1 : 0);
    return 1;
}

int Script_SetJob(lua_State* L)
{
    // The type of argument 1 selects the form: a text addresses a set of actors, anything else is
    // read as one actor's handle. It must be known before CheckCall, which needs the matching
    // signature.
    const bool forAll = lua_type(L, 1) == LUA_TSTRING;
    ManagerScript::CheckCall(L, "AI.SetJob", forAll ? "ss" : "us");
    Manager* manager = ManagerScript::GetManager(L);
    if (manager == nullptr)
        return 0;
    // Read ahead of the branch because both forms take the level from slot 2 and both clear the
    // stack before using it.
    const NameString level(TextArgument(L, 2));
    if (forAll)
    {
        const NameString which(TextArgument(L, 1));
        lua_settop(L, 0);
        // "alive" is the one set that is understood. Any other text is logged and returns no
        // value, so the script gets nil.
        if (!faststricmp(which.Get(), "alive"))
        {
            LogPrintf("Can't execute %s command", which.Get());
            return 0;
        }
        // Empty roster slots and dead actors are passed over; the level is applied to each of the
        // others in turn.
        if (IActorRoster* actors = ManagerScript::GetComponentOf<IActorRoster>(manager))
            for (uint32_t i = 0; i < actors->NumActors(); ++i)
                if (Actor* actor = actors->GetActor(i); actor != nullptr && !actors->ObjectOf(actor)->IsDead())
                    manager->ApplyJobs(actor, level.Get());
        // The answer for the set is true whatever ApplyJobs returned for the single actors, even
        // when none was alive. The one-actor form below answers with the result of ApplyJobs
        // itself.
        lua_pushboolean(L, 1);
        return 1;
    }
    Actor* actor = ManagerScript::ToActor(L, 1, manager);
    lua_settop(L, 0);
    lua_pushboolean(L, actor != nullptr && manager->ApplyJobs(actor, level.Get()) ? 1 : 0);
    return 1;
}

int Script_GetJob(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.GetJob", "u");
    Manager* manager = ManagerScript::GetManager(L);
    Actor* actor = ManagerScript::ToActor(L, 1, manager);
    lua_settop(L, 0);
    // A handle without a live actor gives the script nil, not an empty job name.
    if (actor == nullptr)
        return 0;
    lua_pushstring(L, ManagerScript::GetComponentOf<IActorRoster>(manager)->JobNameOf(actor));
    return 1;
}

// The names scripts use within the AI table, each with its function. GetScriptFunctions hands the
// list out without a count, so the null pair marks its end and new entries must go before it.
const ScriptFunctionList g_Functions[] = {
    {"IsLocalAlert", Script_IsLocalAlert},
    {"IsGlobalAlert", Script_IsGlobalAlert},
    {"DisableAlert", Script_DisableAlert},
    {"CallAlert", Script_CallAlert},
    {"SetLocalAlert", Script_SetLocalAlert},
    {"Enable", Script_Enable},
    {"Disable", Script_Disable},
    {"SendMessage", Script_SendMessage},
    {"Invoke", Script_Invoke},
    {"InvokeFunction", Script_InvokeFunction},
    {"BreakInvoke", Script_BreakInvoke},
    {"RegisterEventHandler", Script_RegisterEventHandler},
    {"UnRegisterEventHandler", Script_UnRegisterEventHandler},
    {"BeginPipe", Script_BeginPipe},
    {"CommandPipe", Script_CommandPipe},
    {"EndPipe", Script_EndPipe},
    {"Debug", Script_Debug},
    {"DoFile", Script_DoFile},
    {"SetJob", Script_SetJob},
    {"GetJob", Script_GetJob},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* ManagerScript::GetScriptFunctions()
{
    return g_Functions;
}

} // namespace Vesk::kavrel::ai
