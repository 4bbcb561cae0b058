// The "Level" script functions of the level's cinematic cameras and cut-scenes, its flares and
// explosions, and the world's depth-of-field filter.
#include <cstring>
#include <string>
#include <strings.h>

#include "Client/app/CutScene.h"
#include "Client/app/Level.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/Log.h"
#include "Script/lua/lua.h"
#include "Visibility/CinematicCamera.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

// Has a short form with only the name and a long form with a mode and four numbers. Fewer than six
// arguments count as the short form, whose mode and numbers are all 0.
int AddCinematicCamera(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.AddCinematicCamera", n >= 6 ? "siffff" : "s");
    const char* text = ArgString(L, 1);
    const int32_t mode = n >= 6 ? ArgInt(L, 2) : 0;
    const float values[4] = {n >= 6 ? ArgFloat(L, 3) : 0.0f, n >= 6 ? ArgFloat(L, 4) : 0.0f,
                             n >= 6 ? ArgFloat(L, 5) : 0.0f, n >= 6 ? ArgFloat(L, 6) : 0.0f};
    if (level == nullptr || text == nullptr)
        return lua_settop(L, 0), 0;
    // "@name" is a new, empty camera; any other name is loaded from its file.
    const bool empty = text[0] == '@';
    // The name is copied before the stack is cleared, because Lua may free a string once nothing
    // refers to it. "@intro" gives an empty camera named "intro"; "intro" is loaded.
    const std::string name = empty ? text + 1 : text;
    lua_settop(L, 0);
    // A camera already present counts as success but keeps its settings: the mode and numbers of
    // this call are not applied to it.
    if (level->FindCinematicCamera(name.c_str()) != nullptr)
        return PushBool(L, true);
    CinematicCamera* camera =
        empty ? level->NewCinematicCamera(name.c_str()) : level->AddCinematicCamera(name.c_str());
    if (camera == nullptr)
        return 0;
    // A negative mode leaves the camera's own settings alone. The short form has mode 0, so it
    // does get here and sets four zeros.
    if (mode >= 0)
    {
        // SetDof takes the mode as the bit pattern of a float, not as an integer: mode 1 becomes
        // 1.0f and is passed as 0x3F800000. Copying the bytes avoids reading a float through an
        // integer pointer, which the language does not allow.
        const float asFloat = float(mode);
        uint32_t bits;
        std::memcpy(&bits, &asFloat, sizeof(bits));
        camera->SetDof(bits, values);
    }
    return PushBool(L, true);
}

int SetCinematicCameraDof(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetCinematicCameraDof", "siffff");
    CinematicCamera* camera = level != nullptr ? level->FindCinematicCamera(ArgString(L, 1)) : nullptr;
    if (camera != nullptr)
    {
        // The arguments are still on the stack here, which is cleared only after the last read.
        // Unlike AddCinematicCamera, a negative mode is applied as well.
        const float values[4] = {ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5), ArgFloat(L, 6)};
        const float mode = float(ArgInt(L, 2));
        uint32_t bits;
        std::memcpy(&bits, &mode, sizeof(bits));
        camera->SetDof(bits, values);
    }
    lua_settop(L, 0);
    return 0;
}

int NewCutScene(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.NewCutScene", "sff");
    const char* name = ArgString(L, 1);
    const float start = ArgFloat(L, 2), end = ArgFloat(L, 3);
    CutScene* made = nullptr;
    // The start must lie strictly before the end. Equal times, such as 5 and 5, make no cut-scene,
    // and the script gets no value.
    if (level != nullptr && name != nullptr && start < end)
    {
        // A name already in use only brings the warning; the call to create the cut-scene is made
        // all the same.
        if (level->FindCutScene(name) != nullptr)
            LogWarning("WARNING: Cutscene <%s> already exist in level (Level.NewCutScene)", name);
        made = level->NewCutScene(name, start, end);
    }
    lua_settop(L, 0);
    return made != nullptr ? PushHandle(L, made) : 0;
}

int FindCutScene(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindCutscene", "s");
    CutScene* found = level != nullptr ? level->FindCutScene(ArgString(L, 1)) : nullptr;
    // The stack is cleared only after the search, which uses the name's text inside Lua's own
    // string.
    lua_settop(L, 0);
    return PushHandle(L, found);
}

int PrecacheCutScenes(lua_State* L)
{
    Level* level = LevelOf(L);
    lua_settop(L, 0);
    // Only sets a flag on the level, and without an external camera not even that; no cut-scene is
    // prepared within this call.
    if (level != nullptr && level->HasExternalCamera())
        level->m_CutScenePreRender = true;
    return 0;
}

int CreateExplosion(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.CreateExplosion", "fff");
    Level::ExplosionParams params;
    params.position = Vector3(ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3));
    // The script chooses only the place. The template is fixed, and the other parameters keep
    // their defaults.
    params.weaponTemplate = "F1";
    lua_settop(L, 0);
    if (level != nullptr)
        level->CreateExplosion(params);
    return 0;
}

int EnableFlare(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableFlare", "sb");
    const uint32_t id = ArgFourCC(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    const WorldHandle flare = world != nullptr ? level->FindFlare(id) : 0;
    // Both 0 and VESK_INVALID stand for "no flare", so an unknown identifier is ignored quietly.
    if (flare != 0 && flare != VESK_INVALID)
        world->EnableFlare(flare, on);
    return 0;
}

int SetDOFPostFilter(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    // Two or three arguments are checked like one, since the numbers count only from four
    // arguments on.
    CheckArgs(L, "Level.SetDOFPostFilter", n >= 5 ? "iffff" : (n >= 4 ? "ifff" : "i"));
    const int32_t mode = ArgInt(L, 1);
    // Without a fourth number the strength is full.
    const float values[4] = {ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4), n >= 5 ? ArgFloat(L, 5) : 1.0f};
    lua_settop(L, 0);
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    if (world == nullptr)
        return 0;
    world->SetParam(6, float(mode));
    // With fewer than four arguments only the mode is sent, so the zeros read for the missing
    // numbers do not reach the world. Exactly four arguments send three numbers and the strength
    // 1.0.
    if (n >= 4)
        world->SetParamPointer(7, values);
    return 0;
}

const ScriptFunctionList kCinemaFunctions[] = {
    {"AddCinematicCamera", AddCinematicCamera},
    {"SetCinematicCameraDof", SetCinematicCameraDof},
    {"NewCutScene", NewCutScene},
    {"FindCutScene", FindCutScene},
    {"PrecacheCutScenes", PrecacheCutScenes},
    {"CreateExplosion", CreateExplosion},
    {"EnableFlare", EnableFlare},
    {"SetDOFPostFilter", SetDOFPostFilter},
    {nullptr, nullptr},
};

} // namespace

// Registering and unregistering both call this and get the same static array, so the entries taken
// away are those that were added.
const ScriptFunctionList* CinemaFunctions()
{
    return kCinemaFunctions;
}

} // namespace Vesk::kavrel::levelscript
