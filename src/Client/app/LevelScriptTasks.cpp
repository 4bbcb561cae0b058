// The "Level" script functions of the player's custom animations and animation tasks: starting
// and stopping a custom animation of the current player, and running an animation task at a
// trigger's place, at the player's own or behind a player character.
#include <cstring>

#include "Client/app/BaseTrigger.h"
#include "Client/app/Level.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

LevelControl* CurrentControl(Level* level)
{
    if (level == nullptr || level->GetPlayer() == nullptr)
        return nullptr;
    const int32_t current = level->m_CurrentControl;
    return current >= 0 && current < Level::MAX_PLAYERS ? &level->m_PlayerControls[current] : nullptr;
}

// An identifier text: empty means none (-1), otherwise its four-character code.
int32_t CodeArg(lua_State* L, int index)
{
    const char* text = ArgString(L, index);
    if (text == nullptr || text[0] == '\0')
        return -1;
    return int32_t(ArgFourCC(L, index));
}

BaseTrigger* TriggerOf(lua_State* L, int index, Level* level)
{
    if (level == nullptr || !lua_islightuserdata(L, index))
        return nullptr;
    const void* handle = lua_touserdata(L, index);
    for (int32_t i = 0; i < level->m_NumTriggers; ++i)
        if (level->m_Triggers[i] == handle)
            return level->m_Triggers[i];
    return nullptr;
}

// Level.StartPlayerCustomAnim(animation, putAway [, identifier [, breakable [, hold [, blend]]]]).
int StartPlayerCustomAnim(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    const char* forms[] = {"sb", "sb", "sbs", "sbsb", "sbsbb", "sbsbbf"};
    CheckArgs(L, "Level.StartPlayerCustomAnim", n >= 2 && n <= 6 ? forms[n - 1] : "sbs");
    const char* name = ArgString(L, 1);
    const bool putAway = ArgBool(L, 2);
    const int32_t code = n >= 3 ? CodeArg(L, 3) : -1;
    const bool breakable = n >= 4 ? ArgBool(L, 4) : true;
    const bool hold = n >= 5 && ArgBool(L, 5);
    const float blend = n >= 6 ? ArgFloat(L, 6) : 0.3f;
    LevelControl* control = CurrentControl(level);
    const bool started =
        control != nullptr && name != nullptr && control->StartCustomAnim(name, code, putAway, breakable, false, hold, blend);
    lua_settop(L, 0);
    return PushBool(L, started);
}

// Level.StopPlayerCustomAnim(atOnce): nothing without a custom animation; at once (reported as
// interrupted when asked so) with true or without a task, else the task's way out first.
int StopPlayerCustomAnim(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StopPlayerCustomAnim", "b");
    const bool atOnce = ArgBool(L, 1);
    lua_settop(L, 0);
    LevelControl* control = CurrentControl(level);
    if (control != nullptr)
        control->StopCustomAnim(atOnce);
    return 0;
}

// Level.ExecutePlayerTask(trigger, task [, identifier]) or (player, task, distance, transition,
// angle).
int ExecutePlayerTask(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    const char* form = n >= 5 ? "usfbf" : (n == 3 ? "uss" : "us");
    CheckArgs(L, "Level.ExecutePlayerTask", form);
    const char* task = ArgString(L, 2);
    if (n >= 5)
    {
        BaseActor* actor = ActorArg(L, 1, level);
        LevelControl* control = level != nullptr ? level->GetActorControl(actor) : nullptr;
        if (control == nullptr || task == nullptr)
        {
            lua_settop(L, 0);
            return 0;
        }
        const float distance = ArgFloat(L, 3);
        const bool transition = ArgBool(L, 4);
        const float angle = ArgFloat(L, 5);
        VmfNode& node = Characters().ModelNodeOf(*actor);
        const Matrix4& m = node.GetWorldMatrix();
        const Vector3 forward(m.m[2][0], m.m[2][1], m.m[2][2]);
        const Vector3 direction = -forward;
        const Vector3 place = node.m_Position - forward * distance;
        lua_settop(L, 0);
        const bool started = control->ExecuteTask(task, &place, &direction, transition, -1);
        // The facing comes in degrees like every angle a script gives.
        if (started && angle >= 0.0f)
            Characters().TurnTo(*actor, angle * kDegToRad);
        return PushBool(L, started);
    }
    LevelControl* control = CurrentControl(level);
    const int32_t code = n == 3 ? CodeArg(L, 3) : -1;
    Vector3 place, direction;
    if (BaseTrigger* trigger = TriggerOf(L, 1, level))
    {
        place = trigger->m_Position;
        direction = trigger->m_Normal;
    }
    else if (control != nullptr && control->GetActor() != nullptr)
    {
        BaseActor* player = CharacterOf(control->GetActor());
        place = Characters().ModelNodeOf(*player).m_Position;
        const float heading = Characters().HeadingOf(*player);
        direction = Vector3(std::sin(heading), 0.0f, std::cos(heading));
    }
    lua_settop(L, 0);
    return PushBool(L, control != nullptr && task != nullptr && control->ExecuteTask(task, &place, &direction, code));
}

const ScriptFunctionList kTaskFunctions[] = {
    {"StartPlayerCustomAnim", StartPlayerCustomAnim},
    {"StopPlayerCustomAnim", StopPlayerCustomAnim},
    {"ExecutePlayerTask", ExecutePlayerTask},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* TaskFunctions()
{
    return kTaskFunctions;
}

} // namespace Vesk::kavrel::levelscript
