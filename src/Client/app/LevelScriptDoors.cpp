// The "Level" script functions of the doors (state, locks, keys, notifications, names, opening
// and closing), of the lifts (state, floor and call) and of the geometry helpers.
#include "Client/app/LevelScriptDoors.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/app/LevelDoors.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::levelscript
{

// Three checks run in order, and nothing is changed until all of them pass: the floor number, then
// the lift's state, then the call itself. Each refusal logs its own warning and returns false,
// which CallLiftFunction hands to the script.
bool CallLift(BaseLift& lift, double floor, bool direct)
{
    // The floor becomes a bit of the lift's call mask: anything outside it, or outside the
    // lift, would be shifted out of range.
    ILevelDoors* lifts = GetLevelDoors();
    // The finite and range tests come before the cast, because converting NaN or a huge double to
    // int32_t is undefined. The cast drops the fraction: with four floors, 3.9 becomes 3 and
    // passes, while 4.0 is refused. -0.5 is refused too, since the sign is tested before
    // truncation.
    if (!std::isfinite(floor) || floor < 0.0 || floor >= 32.0 || int32_t(floor) >= lifts->NumFloors(&lift))
    {
        LogWarning("WARNING: The lift has no floor %g", floor);
        return false;
    }
    // States are compared by order: a state numbered above kLiftWaiting refuses the call.
    if (lifts->LiftState(&lift) > kLiftWaiting)
    {
        LogWarning("WARNING: Bad lift state %d (FALSE && \"Bad lift state\")", int(lifts->LiftState(&lift)));
        return false;
    }
    lifts->Call(&lift, int32_t(floor), direct);
    return true;
}

namespace
{

// ---- doors ----

// The door of argument 1, only when it is one of the level's live doors.
BaseDoor* Door(lua_State* L)
{
    return DoorArg(L, 1, LevelOf(L));
}

// A handle that is no live door gives no result at all rather than false, so a script can tell
// "not open" from "no such door". The other door queries answer in the same way.
int IsDoorOpened(lua_State* L)
{
    CheckArgs(L, "Level.IsDoorOpened", "u");
    BaseDoor* door = Door(L);
    // The door is already held as a plain pointer, so the arguments can go before the answer is
    // pushed.
    lua_settop(L, 0);
    return door != nullptr ? PushBool(L, GetLevelDoors()->IsOpened(door)) : 0;
}

int IsDoorClosed(lua_State* L)
{
    CheckArgs(L, "Level.IsDoorClosed", "u");
    BaseDoor* door = Door(L);
    lua_settop(L, 0);
    return door != nullptr ? PushBool(L, GetLevelDoors()->IsClosed(door)) : 0;
}

int IsDoorLocked(lua_State* L)
{
    CheckArgs(L, "Level.IsDoorLocked", "u");
    BaseDoor* door = Door(L);
    lua_settop(L, 0);
    return door != nullptr ? PushBool(L, GetLevelDoors()->IsLocked(door)) : 0;
}

int GetDoorState(lua_State* L)
{
    CheckArgs(L, "Level.GetDoorState", "u");
    BaseDoor* door = Door(L);
    lua_settop(L, 0);
    return door != nullptr ? PushInt(L, GetLevelDoors()->DoorState(door)) : 0;
}

int SetDoorNotifyScript(lua_State* L)
{
    // The count has to be taken before the stack is cleared; it picks both the signature and
    // whether argument 3 is read. With two arguments atStart is false.
    const bool variant = lua_gettop(L) >= 3;
    CheckArgs(L, "Level.SetDoorNotifyScript", variant ? "ubb" : "ub");
    BaseDoor* door = Door(L);
    const bool on = ArgBool(L, 2);
    const bool atStart = variant && ArgBool(L, 3);
    lua_settop(L, 0);
    if (door != nullptr)
        GetLevelDoors()->SetNotifyScript(door, on, atStart);
    return 0;
}

int SetDoorOtherNotify(lua_State* L)
{
    CheckArgs(L, "Level.SetDoorOtherNotify", "usb");
    BaseDoor* door = Door(L);
    const char* kind = ArgString(L, 2);
    const bool on = ArgBool(L, 3);
    if (door != nullptr && kind != nullptr)
    {
        // The match is case-sensitive, and a kind outside these three changes nothing and logs
        // nothing.
        if (std::strcmp(kind, "look") == 0)
            GetLevelDoors()->Switch(door, ILevelDoors::DoorSwitch::NotifyLook, on);
        else if (std::strcmp(kind, "picklock") == 0)
            GetLevelDoors()->Switch(door, ILevelDoors::DoorSwitch::NotifyPickLock, on);
        else if (std::strcmp(kind, "save") == 0)
            GetLevelDoors()->Switch(door, ILevelDoors::DoorSwitch::Save, on);
    }
    // The stack is cleared last here because kind is compared up to this point, and the argument
    // on the stack is what keeps a Lua string alive. Functions that read only flags and numbers
    // clear it earlier.
    lua_settop(L, 0);
    return 0;
}

int SetDoorUnlockKey(lua_State* L)
{
    CheckArgs(L, "Level.SetDoorUnlockKey", "us");
    BaseDoor* door = Door(L);
    const char* key = ArgString(L, 2);
    if (door != nullptr)
    {
        // The reserved word is tested before the general case; otherwise "deadlock" would itself
        // be turned into a four-character code. A missing or empty key is stored as 0.
        if (key == nullptr || key[0] == 0)
            GetLevelDoors()->SetUnlockKey(door, 0);
        else if (std::strcmp(key, "deadlock") == 0)
            GetLevelDoors()->SetUnlockKey(door, kDoorDeadlock);
        else
            GetLevelDoors()->SetUnlockKey(door, StringToFourCC(key));
    }
    lua_settop(L, 0);
    return 0;
}

int SetDoorLockPick(lua_State* L)
{
    CheckArgs(L, "Level.SetDoorLockPick", "ui");
    BaseDoor* door = Door(L);
    // Read as a signed 32-bit number so that the limits can be applied before narrowing: -5
    // becomes 0 and 70000 becomes 65535. A bare cast would wrap 70000 to 4464.
    const int32_t value = ArgInt(L, 2);
    lua_settop(L, 0);
    // The value is kept in 16 bits: a script's number outside them is held at the nearer end.
    if (door != nullptr)
        GetLevelDoors()->SetLockPick(door, uint16_t(value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value)));
    return 0;
}

int SetDoorLocked(lua_State* L)
{
    CheckArgs(L, "Level.SetDoorLocked", "ubb");
    BaseDoor* door = Door(L);
    const bool locked = ArgBool(L, 2);
    const bool mark = ArgBool(L, 3);
    lua_settop(L, 0);
    if (door == nullptr)
        return 0;
    GetLevelDoors()->SetLocked(door, locked, mark);
    return 0;
}

int EnableDoor(lua_State* L)
{
    CheckArgs(L, "Level.EnableDoor", "ub");
    BaseDoor* door = Door(L);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (door != nullptr)
        GetLevelDoors()->Enable(door, on);
    return 0;
}

int EnableDoorCollision(lua_State* L)
{
    CheckArgs(L, "Level.EnableDoorCollision", "ub");
    BaseDoor* door = Door(L);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (door != nullptr)
        GetLevelDoors()->EnableCollision(door, on);
    return 0;
}

int EnableDoorSeeThrough(lua_State* L)
{
    CheckArgs(L, "Level.EnableDoorSeeThrough", "ub");
    BaseDoor* door = Door(L);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (door != nullptr)
        GetLevelDoors()->EnableSeeThrough(door, on);
    return 0;
}

int SetDoorStringId(lua_State* L)
{
    CheckArgs(L, "Level.SetDoorStringId", "uss");
    BaseDoor* door = Door(L);
    const char* kind = ArgString(L, 2);
    const char* text = ArgString(L, 3);
    if (door != nullptr && kind != nullptr)
    {
        // Only "see", in upper or lower case, selects name 0; every other word selects name 1, a
        // misspelt one included.
        const int32_t which = strcasecmp(kind, "see") == 0 ? 0 : 1;
        // A missing or empty text is stored as 0xFFFFFFFF, not as the 0 that SetDoorUnlockKey uses
        // for an empty key.
        GetLevelDoors()->SetName(door, which, text == nullptr || text[0] == 0 ? 0xFFFFFFFFu : StringToFourCC(text));
    }
    lua_settop(L, 0);
    return 0;
}

int CloseDoor(lua_State* L)
{
    // The level is fetched once, because both the door and the actor are looked up in it.
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.CloseDoor", "ubu");
    BaseDoor* door = DoorArg(L, 1, level);
    const bool close = ArgBool(L, 2);
    BaseActor* actor = ActorArg(L, 3, level);
    lua_settop(L, 0);
    // The move needs both a live door and an actor of the level; without either one the call does
    // nothing.
    if (door == nullptr || actor == nullptr)
        return 0;
    GetLevelDoors()->Move(door, actor, close);
    return 0;
}

// ---- lifts ----

BaseLift* LiftArg(lua_State* L)
{
    Level* level = LevelOf(L);
    const uint32_t id = ArgFourCC(L, 1);
    // The identifier kNone is turned away before the search. Callers must expect null, both for it
    // and for a lift the level does not have.
    return level != nullptr && id != kNone ? level->FindLiftById(id) : nullptr;
}

int GetLiftState(lua_State* L)
{
    CheckArgs(L, "Level.GetLiftState", "s");
    BaseLift* lift = LiftArg(L);
    lua_settop(L, 0);
    // Scripts get a lift's state as a name, whereas GetDoorState gives a number.
    return lift != nullptr ? PushString(L, GetLevelDoors()->LiftStateName(lift)) : 0;
}

int GetLiftCurrentFloor(lua_State* L)
{
    CheckArgs(L, "Level.GetLiftCurrentFloor", "s");
    BaseLift* lift = LiftArg(L);
    lua_settop(L, 0);
    return lift != nullptr ? PushInt(L, GetLevelDoors()->CurrentFloor(lift)) : 0;
}

int CallLiftFunction(lua_State* L)
{
    const bool withDirect = lua_gettop(L) >= 3;
    CheckArgs(L, "Level.CallLift", withDirect ? "snb" : "sn");
    BaseLift* lift = LiftArg(L);
    const int type = lua_type(L, 2);
    // Numbers come in two Lua types here, and both are accepted. Anything else becomes -1, which
    // CallLift refuses with its usual warning.
    const double floor = type == LUA_TNUMBER || type == LUA_TFLOAT ? double(ArgFloat(L, 2)) : -1.0;
    const bool direct = withDirect && ArgBool(L, 3);
    lua_settop(L, 0);
    // This function always returns a boolean. An unknown lift gives false without a warning,
    // because the && stops before CallLift is entered.
    return PushBool(L, lift != nullptr && CallLift(*lift, floor, direct));
}

// ---- geometry helpers ----

int EnableGeomHelper(lua_State* L)
{
    Level* level = LevelOf(L);
    const int count = lua_gettop(L);
    const int second = lua_type(L, 2);
    // With three arguments the type of the second decides the form: a string or number means
    // (name, option, flag), anything else means (name, flag, actor). Two arguments mean (name,
    // flag). This must be settled before CheckArgs, which needs the matching signature.
    const bool option =
        count >= 3 && (second == LUA_TSTRING || second == LUA_TNUMBER || second == LUA_TFLOAT);
    const bool forActor = count >= 3 && !option;
    CheckArgs(L, "Level.EnableGeomHelper", option ? "ssb" : (forActor ? "sbu" : "sb"));
    const char* name = ArgString(L, 1);
    GeomHelper* helper =
        level != nullptr ? level->FindClimbObject(StringToFourCC(name != nullptr ? name : "")) : nullptr;
    if (helper == nullptr)
    {
        lua_settop(L, 0);
        return 0;
    }
    if (option)
    {
        const char* what = ArgString(L, 2);
        // An option with another name is ignored.
        if (what != nullptr && std::strcmp(what, "USE_BUTTON") == 0)
        {
            uint16_t& flags = helper->m_Record.flags;
            // Only the one bit changes. The casts bring the result back to 16 bits, since the bit
            // operators widen to int.
            flags = ArgBool(L, 3) ? uint16_t(flags | GeomHelper::F_USEBUTTON)
                                  : uint16_t(flags & ~GeomHelper::F_USEBUTTON);
        }
    }
    else if (forActor)
    {
        // Only a character of the level: a handle that is none changes no player's bit.
        const BaseActor* actor = ActorArg(L, 3, level);
        // Null is what the two-argument form passes to Enable, so passing on a failed lookup would
        // turn a change meant for one actor into the general one.
        if (actor != nullptr)
            helper->Enable(ArgBool(L, 2), actor);
    }
    else
        helper->Enable(ArgBool(L, 2), nullptr);
    lua_settop(L, 0);
    return 0;
}

// The script name CallLift leads to CallLiftFunction, because the plain name belongs to the C++
// function above. The closing null pair must stay last: the list is handed out without a length.
const ScriptFunctionList kDoorFunctions[] = {
    {"IsDoorOpened", IsDoorOpened},
    {"IsDoorClosed", IsDoorClosed},
    {"IsDoorLocked", IsDoorLocked},
    {"GetDoorState", GetDoorState},
    {"SetDoorNotifyScript", SetDoorNotifyScript},
    {"SetDoorOtherNotify", SetDoorOtherNotify},
    {"SetDoorUnlockKey", SetDoorUnlockKey},
    {"SetDoorLockPick", SetDoorLockPick},
    {"SetDoorLocked", SetDoorLocked},
    {"EnableDoor", EnableDoor},
    {"EnableDoorCollision", EnableDoorCollision},
    {"EnableDoorSeeThrough", EnableDoorSeeThrough},
    {"SetDoorStringId", SetDoorStringId},
    {"CloseDoor", CloseDoor},
    {"GetLiftState", GetLiftState},
    {"GetLiftCurrentFloor", GetLiftCurrentFloor},
    {"CallLift", CallLiftFunction},
    {"EnableGeomHelper", EnableGeomHelper},
    {nullptr, nullptr},
};

} // namespace

// The returned list is static and constant, so the pointer stays valid and the caller frees
// nothing.
const ScriptFunctionList* DoorFunctions()
{
    return kDoorFunctions;
}

} // namespace Vesk::kavrel::levelscript
