// The navigation's functions of the "AI" table: the navigation tests of points and ways, the
// dynamic obstacles that scripts add, the doors of the room analyzer and the bodies the space
// holds in a box.
//
// Boxes come as minimum and maximum corners: a box whose maximum lies below its minimum on any
// axis is refused with a warning. Identifiers are texts of at most four characters; a longer one
// is refused with a warning, so that it never stands for another volume's first four letters.
#include "AI/navigation/AI_NavigationLevelAI.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/navigation/AI_Space.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// Takes three numbers or one table for the point. A missing navigate service answers false, the
// same as a point that fails the test, while refused arguments return no value at all.
int CheckPoint(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.CheckPoint", "fff|t", call))
        return 0;
    const Vector3 point = PointOrNumbers(L, 1);
    // The arguments live on the stack, so it is cleared only once the point has been read. The
    // boolean pushed below is then the only value left.
    lua_settop(L, 0);
    NavigateService* nav = ComponentOf<NavigateService>(call.manager);
    lua_pushboolean(
        L, nav != nullptr && nav->CheckPoint(point, NavigateService::DEFAULT_METHOD, nullptr) ? 1 : 0);
    return 1;
}

// Failure returns no value rather than false, so a script tests the result for nil before using it
// as a point.
int GetReachablePoint(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetReachablePoint", "fff|t", call))
        return 0;
    const Vector3 point = PointOrNumbers(L, 1);
    lua_settop(L, 0);
    NavigateService* nav = ComponentOf<NavigateService>(call.manager);
    Vector3 reached;
    if (nav == nullptr || !nav->GetReachablePoint(point, false, reached))
        return 0;
    PushPoint(L, reached);
    return 1;
}

int IsSimpleWay(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsSimpleWay", "ffffff|tt", call))
        return 0;
    // The argument count tells the two forms apart: with six numbers the second point starts at
    // argument 4, with two tables it is argument 2.
    const bool numbers = call.count == 6;
    const Vector3 from = numbers ? NumbersAt(L, 1) : PointAt(L, 1);
    const Vector3 to = numbers ? NumbersAt(L, 4) : PointAt(L, 2);
    lua_settop(L, 0);
    NavigateService* nav = ComponentOf<NavigateService>(call.manager);
    lua_pushboolean(
        L, nav != nullptr && nav->IsSimpleWay(from, to, NavigateService::DEFAULT_METHOD, nullptr) ? 1 : 0);
    return 1;
}

int AddScriptDynamicObstacle(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddScriptDynamicObstacle";
    if (!Begin(L, name, "sffffff|stt", call))
        return 0;
    uint32_t id = 0;
    // The identifier takes argument 1, so the number form has 1 + 6 = 7 arguments with corners at
    // 2 and 5, and the table form has its corners at 2 and 3.
    const bool numbers = call.count == 7;
    const Vector3 min = numbers ? NumbersAt(L, 2) : PointAt(L, 2);
    const Vector3 max = numbers ? NumbersAt(L, 5) : PointAt(L, 3);
    Box3 box;
    // A refused identifier skips the box test. Both id and box are used below only when ok is
    // true, and the script gets no value back in either case.
    const bool ok = IdentifierAt(call, 1, name, &id) && BoxOf(name, min, max, &box);
    lua_settop(L, 0);
    DynamicObstacleManager* obstacles = ComponentOf<DynamicObstacleManager>(call.manager);
    if (ok && obstacles != nullptr)
        obstacles->AddBox(id, box);
    return 0;
}

int RemoveScriptDynamicObstacle(lua_State* L)
{
    return RemoveById<DynamicObstacleManager, &DynamicObstacleManager::RemoveById>(
        L, "AI.RemoveScriptDynamicObstacle");
}

int FindDoor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.FindDoor", "s", call))
        return 0;
    // The text is taken before the stack is cleared, because Lua may collect a string that nothing
    // refers to any more.
    BufString<32, 0> text(ScriptArgs::StringOf(L, 1));
    lua_settop(L, 0);
    RoomAnalyzer* rooms = ComponentOf<RoomAnalyzer>(call.manager);
    Door* door = rooms != nullptr ? rooms->FindDoorByName(StringToFourCC(text.c_str())) : nullptr;
    if (door == nullptr)
        return 0;
    // The stack is empty here, so the table lands at index 1. Each key goes to 2 and its value to
    // 3, and lua_rawset pops both, which leaves the table alone on the stack as the result.
    lua_newtable(L);
    // Every flag is tested on its own, so opened and closed are not opposites by construction: a
    // door with neither bit set reports false for both.
    const struct
    {
        const char* key;
        uint32_t flag;
    } kStates[] = {{"opened", Door::DOOR_OPEN},
                   {"closed", Door::DOOR_CLOSED},
                   {"protected", Door::DOOR_PROTECTED},
                   {"locked", Door::DOOR_LOCKED}};
    for (const auto& state : kStates)
    {
        lua_pushstring(L, state.key);
        lua_pushboolean(L, (door->m_Flags & state.flag) != 0 ? 1 : 0);
        lua_rawset(L, 1);
    }
    lua_pushstring(L, "object");
    // The lua_rawset below takes the top value as the door, so PushDoor has to leave exactly one
    // value above the key.
    PushDoor(call, door);
    lua_rawset(L, 1);
    return 1;
}

// Returns the room analyzer's answer as a boolean. A missing door, a missing analyzer or an
// unknown word returns no value, so false is left to mean that a known command was tried and did
// not succeed.
int CommandDoor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.DoorCommand", "tus", call))
        return 0;
    BufString<32, 0> command(ScriptArgs::StringOf(L, 3));
    Actor* actor = ActorAt(call, 2);
    Door* door = DoorAt(call, 1);
    lua_settop(L, 0);
    RoomAnalyzer* rooms = ComponentOf<RoomAnalyzer>(call.manager);
    if (door == nullptr || rooms == nullptr)
        return 0;
    const char* word = command.Get();
    bool result = false;
    // The chain reads a nonzero result as a match, unlike the C library's string comparisons,
    // where zero means equal.
    if (faststricmp(word, "open"))
        result = rooms->OpenDoor(actor, door);
    else if (faststricmp(word, "close"))
        result = rooms->CloseDoor(actor, door);
    else if (faststricmp(word, "lock"))
        result = rooms->LockDoor(actor, door);
    else if (faststricmp(word, "unlock"))
        result = rooms->UnlockDoor(actor, door);
    else if (faststricmp(word, "protect") || faststricmp(word, "unprotect"))
    {
        // Both words share this branch, and the repeated comparison supplies the argument: true
        // for protect, false for unprotect. The script gets true either way.
        rooms->ProtectDoor(door, faststricmp(word, "protect"));
        result = true;
    }
    else
        return 0;
    lua_pushboolean(L, result ? 1 : 0);
    return 1;
}

// The most bodies one box search looks at.
constexpr int32_t MAX_BODY_ITEMS = 32;

// The box comes as a table with the number fields x1, y1, z1 (the low corner) and x2, y2, z2.
int FindBodyItem(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.FindBodyItem", "t", call))
        return 0;
    // The order matters: the first three fields fill c[0] to c[2], the low corner, and the last
    // three fill c[3] to c[5], the high one. All six are required, and the first missing one ends
    // the call.
    static const char* const kFields[6] = {"x1", "y1", "z1", "x2", "y2", "z2"};
    float c[6] = {};
    for (int i = 0; i < 6; ++i)
        if (!NumberField(L, 1, kFields[i], &c[i]))
        {
            LogWarning("WARNING: AI.FindBodyItem: the box has no number <%s>", kFields[i]);
            lua_settop(L, 0);
            return 0;
        }
    lua_settop(L, 0);
    Box3 box;
    // With x1, y1, z1 = 0, 0, 0 and x2, y2, z2 = 4, 2, -1 the box is refused, since -1 lies below
    // 0 on z.
    if (!BoxOf("AI.FindBodyItem", Vector3(c[0], c[1], c[2]), Vector3(c[3], c[4], c[5]), &box))
        return 0;
    Space* space = ComponentOf<Space>(call.manager);
    if (space == nullptr)
        return 0;
    Object* found[MAX_BODY_ITEMS];
    // The array starts uninitialised, so the count has to be tested before found[0] is read. Only
    // the first body is used, and nothing here sorts by distance, so it need not be the nearest
    // one.
    if (space->CollectObjects(box, found, MAX_BODY_ITEMS, &Object::IsBody) <= 0 ||
        !Holds(found[0] != nullptr, "obj[i] != NULL") ||
        !Holds(found[0]->GetDeadBodyObject() != nullptr, "obj[i]->GetDeadBodyObject() != NULL"))
        return 0;
    PushObject(call, found[0]);
    return 1;
}

// The null pair marks the end of the list and has to stay last. The left-hand names are what
// scripts call, and the warning texts above repeat them by hand, so a rename has to change both.
const ScriptFunctionList kFunctions[] = {
    {"CheckPoint", CheckPoint},
    {"GetReachablePoint", GetReachablePoint},
    {"IsSimpleWay", IsSimpleWay},
    {"AddScriptDynamicObstacle", AddScriptDynamicObstacle},
    {"RemoveScriptDynamicObstacle", RemoveScriptDynamicObstacle},
    {"FindDoor", FindDoor},
    {"DoorCommand", CommandDoor},
    {"FindBodyItem", FindBodyItem},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* GetNavigationScriptFunctions()
{
    // The array has static storage, so the pointer stays valid after registration.
    return kFunctions;
}

} // namespace Vesk::kavrel::ai
