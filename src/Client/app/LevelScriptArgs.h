// What every function of the "Level" script table shares: the level it serves (its closure's
// first upvalue), the check of its arguments with the report of a mismatch, the reads of numbers,
// flags, texts, four-character identifiers, angles and colours, and the objects scripts name by
// light userdata.
//
// A mismatch is a script error printed to the script output; the call goes on with what the
// stack holds (scripts are data, so it never ends the program). An object handle is used only
// when it names a live object of the level of the expected kind: the address is looked up in the
// level's own lists before it is touched, so a stale or forged handle counts as none.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Math/Vector3.h"
#include "Math/Vector4.h"

struct lua_State;

namespace Vesk::kavrel
{

class Level;
class BaseActor;
class BaseDoor;
class ObjectClass;

namespace levelscript
{

// Degrees to radians and back, as scripts give and get angles.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.2957763671875f;
// A four-character identifier or world-object id meaning "none".
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// The level of the running closure; null (asserted "pLevel") when the upvalue is missing.
Level* LevelOf(lua_State* L);

// True when the stack matches the signature; otherwise reports "ScriptError: Function <name> has
// inproper arguments, expected <signature>, source <src,line>" and returns false.
bool CheckArgs(lua_State* L, const char* reportedName, const char* signature);

// Argument reads (argument 1 is the first): an integer unchanged, else through the number
// conversion, 0 when not convertible; a float (an integer converted, anything else 0); a flag
// (false only for nil and false); a text (numbers as their text; null for any other value).
int32_t ArgInt(lua_State* L, int index);
float ArgFloat(lua_State* L, int index);
bool ArgBool(lua_State* L, int index);
const char* ArgString(lua_State* L, int index);
// The text as a four-character code (at most four characters, blanks filling up); kNone when
// the argument is not a text.
uint32_t ArgFourCC(lua_State* L, int index);
// An angle in degrees, returned in radians.
float ArgAngle(lua_State* L, int index);
// Three integers red, green, blue from index on, as an opaque colour 0xFFrrggbb.
uint32_t ArgColor(lua_State* L, int index);

// One turn of a rotation scripts compose from angles: radians about an axis.
struct AxisTurn
{
    float angle;
    Vector3 axis;
};
// The product of the turns in their order; a zero angle adds no turn.
Quaternion ComposeTurns(std::initializer_list<AxisTurn> turns);

// Results; each returns the number of values pushed (1).
int PushNil(lua_State* L);
int PushBool(lua_State* L, bool value);
int PushInt(lua_State* L, int32_t value);
int PushFloat(lua_State* L, float value);
int PushString(lua_State* L, const char* text);   // nil for null
int PushAngle(lua_State* L, float radians);       // in degrees
int PushHandle(lua_State* L, const void* object); // nil for null
int PushFourCC(lua_State* L, uint32_t code);      // its text, trailing blanks dropped

// Object handles: the object only when it is alive in the level and of the kind, else null.
BaseActor* ActorArg(lua_State* L, int index, const Level* level);
ObjectClass* ItemArg(lua_State* L, int index, const Level* level); // weapons and general items
BaseDoor* DoorArg(lua_State* L, int index, const Level* level);
// A world object: the world's 32-bit handle carried in the light userdata, used only while the
// level's world finds that same object by its identifier; 0 for nil, 0, the all-ones values and
// a handle the world has no such object for.
uintptr_t WorldObjectArg(lua_State* L, int index, const Level* level);

} // namespace levelscript
} // namespace Vesk::kavrel
