// The "Level" library's shared reads, results and handle checks.
#include "Client/app/LevelScriptArgs.h"

#include "Client/app/Level.h"
#include "Client/app/WorldObjects.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::levelscript
{

Level* LevelOf(lua_State* L)
{
    // A missing upvalue, or one that is no userdata, reads as null. Any other userdata is taken
    // for a Level unchecked, so these functions must be registered with the level itself.
    auto* level = static_cast<Level*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (level == nullptr)
        LogWarning("WARNING: Level script function without its level (pLevel)");
    return level;
}

// The result may be ignored, as the "Level" functions do: the reads that follow turn unsuitable
// values into 0, false or null.
bool CheckArgs(lua_State* L, const char* reportedName, const char* signature)
{
    return ScriptArgs::Check(L, reportedName, signature);
}

int32_t ArgInt(lua_State* L, int index)
{
    return ScriptArgs::IntOf(L, index);
}

float ArgFloat(lua_State* L, int index)
{
    return ScriptArgs::FloatOf(L, index);
}

bool ArgBool(lua_State* L, int index)
{
    return ScriptArgs::BoolOf(L, index);
}

const char* ArgString(lua_State* L, int index)
{
    return ScriptArgs::StringOf(L, index);
}

uint32_t ArgFourCC(lua_State* L, int index)
{
    const char* text = ArgString(L, index);
    return text != nullptr ? StringToFourCC(text) : kNone;
}

float ArgAngle(lua_State* L, int index)
{
    return ArgFloat(L, index) * kDegToRad;
}

uint32_t ArgColor(lua_State* L, int index)
{
    const uint32_t red = uint32_t(ArgInt(L, index));
    const uint32_t green = uint32_t(ArgInt(L, index + 1)) & 0xFF;
    const uint32_t blue = uint32_t(ArgInt(L, index + 2)) & 0xFF;
    // Red 255, green 128 and blue 0 give 0xFF000000 + 0xFF0000 + 0x8000, which is 0xFFFF8000.
    return 0xFF000000u + (red << 16) + (green << 8) + blue;
}

int PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int PushInt(lua_State* L, int32_t value)
{
    lua_pushinteger(L, value);
    return 1;
}

int PushFloat(lua_State* L, float value)
{
    lua_pushnumber(L, value);
    return 1;
}

int PushString(lua_State* L, const char* text)
{
    if (text == nullptr)
        return PushNil(L);
    lua_pushstring(L, text);
    return 1;
}

int PushAngle(lua_State* L, float radians)
{
    return PushFloat(L, radians * kRadToDeg);
}

// The script receives the bare address, without ownership or type. That is why ActorArg, ItemArg
// and DoorArg check it against the level when it comes back.
int PushHandle(lua_State* L, const void* object)
{
    if (object == nullptr)
        return PushNil(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    return 1;
}

int PushFourCC(lua_State* L, uint32_t code)
{
    char text[8];
    FourCCToString(code, text, sizeof(text));
    // Only blanks at the end are cut, from the last character backwards: "AB  " becomes "AB",
    // while a blank between letters stays. Four blanks leave an empty text.
    for (int i = 3; i >= 0 && text[i] == ' '; --i)
        text[i] = 0;
    return PushString(L, text);
}

namespace
{

// Full userdata counts as none too, since handles are only ever pushed as light userdata.
void* UserData(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
}

} // namespace

BaseActor* ActorArg(lua_State* L, int index, const Level* level)
{
    return level != nullptr ? level->FindActor(UserData(L, index)) : nullptr;
}

ObjectClass* ItemArg(lua_State* L, int index, const Level* level)
{
    void* p = UserData(L, index);
    // The address is compared before the cast, so a stale handle is not dereferenced here. The
    // cast fits because FindInList hands out ObjectClass pointers, and a void pointer must return
    // to the type it came from.
    if (level == nullptr || !level->HasItem(p))
        return nullptr;
    return static_cast<ObjectClass*>(p);
}

BaseDoor* DoorArg(lua_State* L, int index, const Level* level)
{
    void* p = UserData(L, index);
    if (level == nullptr || !level->HasDoor(p))
        return nullptr;
    return static_cast<BaseDoor*>(p);
}

uintptr_t WorldObjectArg(lua_State* L, int index, const Level* level)
{
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA || level == nullptr || level->GetWorld() == nullptr)
        return 0;
    const auto object = reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
    // Handles are 32-bit: anything wider is forged.
    if (object == 0 || object > 0xFFFFFFFEu)
        return 0;
    IWorld* world = level->GetWorld();
    const uint32_t id = world->GetObjectID(object);
    // The handle has to survive the round trip from object to identifier and back. If the
    // identifier now leads to another object, the two differ and the result is 0.
    return id != 0 && id != kNone && world->FindObjectByID(id) == object ? object : 0;
}

Quaternion ComposeTurns(std::initializer_list<AxisTurn> turns)
{
    // Starts from the identity, so an empty list means no rotation. Each turn is multiplied on the
    // right, and since quaternion products do not commute, reordering the turns changes the
    // result.
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    for (const AxisTurn& t : turns)
    {
        if (t.angle == 0.0f)
            continue;
        Quaternion r;
        r.SetAxisAngle(t.angle, t.axis);
        q = q * r;
    }
    return q;
}

} // namespace Vesk::kavrel::levelscript
