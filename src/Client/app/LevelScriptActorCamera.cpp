// The "Level" script functions of the script camera: the current player's control builds a key
// list and plays it as an action camera.
#include "Client/app/Level.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

constexpr float kDegreesToRadians = 0.017453292f;

// Null unless the current index names a used slot: with two players 0 and 1 are accepted, while -1
// and 2 give null. The functions below then do nothing and raise no error. The pointer leads into
// the level's own array, so it is fetched anew for each call.
LevelControl* CurrentControl(Level* level)
{
    if (level == nullptr || level->m_CurrentControl < 0 || level->m_CurrentControl >= level->m_NumPlayers)
        return nullptr;
    return &level->m_PlayerControls[level->m_CurrentControl];
}

int CreateActorCamera(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.CreateActorCamera", "i");
    // The count is passed on as the script gave it; an argument that cannot be converted arrives
    // as 0.
    const int32_t count = ArgInt(L, 1);
    lua_settop(L, 0);
    if (LevelControl* control = CurrentControl(level))
        control->CreateScriptCamera(count);
    return 0;
}

int SetActorCamera(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetActorCamera", "iffffb");
    const int32_t index = ArgInt(L, 1);
    const float time = ArgFloat(L, 2);
    // Scripts give both angles in degrees and the control takes radians, so 90 becomes about
    // 1.5708. Time and distance pass through unscaled.
    const float pitch = ArgFloat(L, 3) * kDegreesToRadians;
    const float yaw = ArgFloat(L, 4) * kDegreesToRadians;
    const float distance = ArgFloat(L, 5);
    const bool blend = ArgBool(L, 6);
    lua_settop(L, 0);
    if (LevelControl* control = CurrentControl(level))
        control->SetScriptCameraKey(index, time, pitch, yaw, distance, blend);
    return 0;
}

int StartActorCamera(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StartActorCamera", "fb");
    const float duration = ArgFloat(L, 1);
    const bool hold = ArgBool(L, 2);
    lua_settop(L, 0);
    if (LevelControl* control = CurrentControl(level))
        control->StartScriptCamera(duration, hold);
    return 0;
}

// The array is handed out as a bare pointer without a length, so the null pair must stay last to
// mark its end.
const ScriptFunctionList kActorCameraFunctions[] = {
    {"CreateActorCamera", CreateActorCamera},
    {"SetActorCamera", SetActorCamera},
    {"StartActorCamera", StartActorCamera},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* ActorCameraFunctions()
{
    return kActorCameraFunctions;
}

} // namespace Vesk::kavrel::levelscript
