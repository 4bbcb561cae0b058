// The "Level" script functions of the lifts: their state, floor and call. Not yet: lifts are
// not made from the world file and keep no state, so a lift of the list cannot be asked or called;
// the functions say so instead of answering for it.
#include "Client/LevelScriptDoors.h"

#include "Client/Level.h"
#include "Client/LevelScriptArgs.h"
#include "Client/LevelScriptFamilies.h"
#include "Core/Log.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::levelscript
{

const char* LiftStateName(int32_t state)
{
    // Ordered by the values of LiftCallState::State, which index it: a new state needs its name at
    // the same place and the bound of 5 raised.
    static const char* const kNames[] = {"STATE_MOVING", "STATE_IDLE", "STATE_OPENING", "STATE_CLOSING",
                                         "STATE_WAITING"};
    return state >= 0 && state < 5 ? kNames[state] : nullptr;
}

bool CallLift(LiftCallState& lift, int32_t floor, bool direct)
{
    // The floor goes into a 32-bit mask: anything outside it, or outside the lift, is refused.
    if (floor < 0 || floor > 31 || floor >= lift.numFloors)
    {
        LogWarning("WARNING: The lift has no floor %d", floor);
        return false;
    }
    const bool here = floor == lift.currentFloor;
    switch (lift.state)
    {
    // An idle lift acts at once, direct or not: a call for its own floor opens the doors, another
    // floor sets it moving.
    case LiftCallState::STATE_IDLE:
        if (here)
            lift.state = LiftCallState::STATE_OPENING;
        else
        {
            lift.targetFloor = floor;
            lift.state = LiftCallState::STATE_MOVING;
            lift.startMoving = true;
        }
        return true;
    // The state stays as it is here. For another floor, a direct call replaces the target, while
    // an ordinary one sets a bit, floor 3 giving 1u << 3 = 8, and so adds to the earlier requests.
    case LiftCallState::STATE_OPENING:
        if (!here)
        {
            if (direct)
                lift.targetFloor = floor;
            else
                lift.requestMask |= 1u << floor;
        }
        else if (!direct)
            lift.restartWait = true;
        return true;
    case LiftCallState::STATE_WAITING:
        if (here)
        {
            // A direct call for the floor the lift waits at changes nothing, yet counts as
            // accepted.
            if (!direct)
                lift.restartWait = true;
            return true;
        }
        if (!direct)
        {
            lift.requestMask |= 1u << floor;
            return true;
        }
        // A direct call cuts the wait short: the lift goes to closing, not straight to moving, and
        // startMoving is not raised.
        lift.targetFloor = floor;
        lift.closeDoors = true;
        lift.state = LiftCallState::STATE_CLOSING;
        return true;
    // The current floor is not treated apart in these two states, so even that one becomes the
    // target or a request.
    case LiftCallState::STATE_MOVING:
    case LiftCallState::STATE_CLOSING:
        if (direct)
            lift.targetFloor = floor;
        else
            lift.requestMask |= 1u << floor;
        return true;
    default:
        LogWarning("WARNING: Bad lift state %d (FALSE && \"Bad lift state\")", lift.state);
        return false;
    }
}

namespace
{

// Null without a level or for an id of kNone, which is not looked up at all.
BaseLift* LiftArg(lua_State* L, Level* level)
{
    const uint32_t id = ArgFourCC(L, 1);
    return level != nullptr && id != kNone ? level->FindLiftById(id) : nullptr;
}

int GetLiftState(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetLiftState", "s");
    BaseLift* lift = LiftArg(L, level);
    lua_settop(L, 0);
    if (lift != nullptr)
        LogWarning("WARNING: Level.GetLiftState: lifts keep no state yet (not yet)");
    // Returns no value, so a script that assigns the result gets nil.
    return 0;
}

int GetLiftCurrentFloor(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetLiftCurrentFloor", "s");
    BaseLift* lift = LiftArg(L, level);
    lua_settop(L, 0);
    if (lift != nullptr)
        LogWarning("WARNING: Level.GetLiftCurrentFloor: lifts keep no state yet (not yet)");
    return 0;
}

int CallLiftFunction(lua_State* L)
{
    Level* level = LevelOf(L);
    // The signature follows the number of arguments, because the third, a boolean, is optional.
    CheckArgs(L, "Level.CallLift", lua_gettop(L) >= 3 ? "snb" : "sn");
    BaseLift* lift = LiftArg(L, level);
    lua_settop(L, 0);
    if (lift != nullptr)
        LogWarning("WARNING: Level.CallLift: lifts cannot be called yet (not yet)");
    return PushBool(L, false);
}

// The null pair ends the table and must stay last.
const ScriptFunctionList kDoorFunctions[] = {
    {"GetLiftState", GetLiftState},
    {"GetLiftCurrentFloor", GetLiftCurrentFloor},
    {"CallLift", CallLiftFunction},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* DoorFunctions()
{
    return kDoorFunctions;
}

} // namespace Vesk::kavrel::levelscript
