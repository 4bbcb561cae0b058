// The global script helpers of the AI (conversions and small maths), the cache functions of the
// table "AI", the conversions between script values and Variants and the shared argument check
// of the AI's script functions. Nothing here needs a level.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AI/manager/AI.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{

// The returned text belongs to the script's argument, so the callers finish with it, or turn it
// into a number or name, before lua_settop(L, 0) takes that argument off the stack.
const char* StringArgument(lua_State* L, int index)
{
    return ScriptArgs::TextOf(L, index);
}

// A raw draw of 32767 gives exactly 1.0 here: this form leaves out kBelowBound, so its top value
// is included, unlike the bounded forms of random.
float Draw()
{
    return float(double(Rand()) / 32767.0);
}

// The factor that keeps a draw below its upper bound: 0.9999 in single precision.
constexpr double kBelowBound = double(0.9999f);

// Serves both "random" and "Random". The argument count and the type of the first argument pick
// the form: none, an integer bound, a float bound, or a float range. The script engine keeps
// integers (LUA_TNUMBER) and floats (LUA_TFLOAT) as separate types, so random(10) and random(10.0)
// take different branches.
int Script_random(lua_State* L)
{
    ManagerScript::CheckCall(L, "random", "|n|f|ff");
    const int count = lua_gettop(L);
    const int type = lua_type(L, 1);
    if (count == 0)
    {
        lua_pushnumber(L, Draw());
        return 1;
    }
    if (type == LUA_TNUMBER)
    {
        const int32_t n = lua_tointeger(L, 1);
        lua_settop(L, 0);
        // The cast cuts towards zero, so with n = 10 a raw draw of 32767 gives 9.999 and thus 9,
        // and the results run from 0 to 9. Without kBelowBound that one draw would return 10, an
        // index past the end of a list of ten. A bound of 0 gives 0.
        lua_pushinteger(L, int32_t(double(Rand()) / 32767.0 * double(n) * kBelowBound));
        return 1;
    }
    if (type == LUA_TFLOAT && count == 1)
    {
        const double a = lua_tonumber(L, 1);
        lua_settop(L, 0);
        // The same scaling without the cast to an integer: random(5.0) with a raw draw of 32767
        // gives about 4.9995.
        lua_pushnumber(L, float(double(Rand()) / 32767.0 * a * kBelowBound));
        return 1;
    }
    if (type == LUA_TFLOAT)
    {
        const double a = lua_tonumber(L, 1);
        const double b = lua_tonumber(L, 2);
        lua_settop(L, 0);
        // The draw scales the distance from a to b and is then added to a. For random(2.0, 4.0) a
        // raw draw of 0 gives 2.0 and one of 32767 gives about 3.9998. If b is below a, the
        // difference is negative and the values run down from a.
        lua_pushnumber(L, float(a + double(Rand()) / 32767.0 * (b - a) * kBelowBound));
        return 1;
    }
    // A first argument of another type pushes nothing, so the script gets no value at all.
    return 0;
}

int Script_tofloat(lua_State* L)
{
    ManagerScript::CheckCall(L, "tofloat", "s");
    const char* end = nullptr;
    // The parser needs somewhere to report where it stopped, but the position is not looked at
    // here: text after the number is ignored, and for text without a number the parser's own
    // answer goes back to the script.
    const float value = float(utility::ParseNumberC(StringArgument(L, 1), &end));
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int Script_toint(lua_State* L)
{
    ManagerScript::CheckCall(L, "toint", "s");
    const int32_t value = utility::ParseIntC(StringArgument(L, 1));
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

int Script_floatToInt(lua_State* L)
{
    ManagerScript::CheckCall(L, "floatToInt", "f");
    const float value = lua_tonumber(L, 1);
    lua_settop(L, 0);
    // Out of the integer range the value saturates; not a number gives 0.
    int32_t result = 0;
    // The bound is 2 to the power of 31 because a float cannot hold 2147483647 exactly. Both range
    // tests must come before the cast, since converting a float outside the integer range is
    // undefined in C++. Inside the range the fraction is cut: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483648.0f)
        result = INT32_MAX;
    else if (value <= -2147483648.0f)
        result = INT32_MIN;
    else if (value == value)
        result = int32_t(value);
    lua_pushinteger(L, result);
    return 1;
}

// "%f, %f, %f": a number, a comma right after it, any blanks, and so on.
int Script_tovector(lua_State* L)
{
    ManagerScript::CheckCall(L, "tovector", "s");
    const char* p = StringArgument(L, 1);
    float values[3] = {};
    int read = 0;
    // After the loop, read holds how many numbers were found, and only 3 counts as success. Text
    // after the third number is not looked at.
    for (; read < 3; ++read)
    {
        const char* end = nullptr;
        values[read] = float(utility::ParseNumberC(p, &end));
        // An end that has not moved means no number stood here; read is left as it is, so the
        // failed slot is not counted.
        if (end == p)
            break;
        p = end;
        if (read < 2)
        {
            if (*p != ',')
            {
                // The break skips the loop's own increment, so the number just parsed is counted
                // by hand. For "1, 2" the second number is followed by the end of the text: read
                // becomes 2 and the result is a failure.
                ++read;
                break;
            }
            ++p;
        }
    }
    // The script receives three values in either case: all the numbers, or three nils. A partly
    // read vector is not handed out, so testing the first value is enough.
    lua_settop(L, 0);
    for (int i = 0; i < 3; ++i)
        if (read == 3)
            lua_pushnumber(L, values[i]);
        else
            lua_pushnil(L);
    return 3;
}

int Script_sqrt(lua_State* L)
{
    ManagerScript::CheckCall(L, "sqrt", "f");
    const float value = lua_tonumber(L, 1);
    lua_settop(L, 0);
    // A negative value gives not a number, which goes to the script as it is.
    lua_pushnumber(L, std::sqrt(value));
    return 1;
}

int Script_abs(lua_State* L)
{
    ManagerScript::CheckCall(L, "abs", "f");
    const float value = lua_tonumber(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, std::fabs(value));
    return 1;
}

// The two points of distance and balance_distance: six numbers, or two vector tables.
void ReadTwoPoints(lua_State* L, Vector3* a, Vector3* b)
{
    // The second argument tells the forms apart: it is the y of the first point in the long form
    // and the whole second point in the short one. The points must be read before the caller
    // clears the stack.
    if (lua_type(L, 2) != LUA_TTABLE)
    {
        *a = Vector3(lua_tonumber(L, 1), lua_tonumber(L, 2), lua_tonumber(L, 3));
        *b = Vector3(lua_tonumber(L, 4), lua_tonumber(L, 5), lua_tonumber(L, 6));
    }
    else
    {
        *a = ManagerScript::ToVector(L, 1);
        *b = ManagerScript::ToVector(L, 2);
    }
}

int Script_distance(lua_State* L)
{
    ManagerScript::CheckCall(L, "distance", "ffffff|tt");
    Vector3 a, b;
    ReadTwoPoints(L, &a, &b);
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    lua_settop(L, 0);
    // The straight distance over all three axes: from (0, 0, 0) to (3, 0, 4) it is 5.
    lua_pushnumber(L, std::sqrt(dx * dx + dy * dy + dz * dz));
    return 1;
}

// Height differences under 30 units do not count, as everywhere the AI compares positions.
int Script_balance_distance(lua_State* L)
{
    ManagerScript::CheckCall(L, "balance_distance", "ffffff|tt");
    Vector3 a, b;
    ReadTwoPoints(L, &a, &b);
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    lua_settop(L, 0);
    // Both limits are exclusive, and the height is either dropped or counted in full. With dx = 3
    // and dz = 4, a dy of 29 gives 5, while a dy of 30 gives the root of 925, about 30.4.
    const bool level = dy > -30.0f && dy < 30.0f;
    lua_pushnumber(L, std::sqrt(dx * dx + (level ? 0.0f : dy * dy) + dz * dz));
    return 1;
}

// Joins any number of integer flags with a bitwise or, which is why it tests its arguments itself
// instead of using a fixed signature. Without arguments the result is 0; combine(1, 4) gives 5,
// and a repeated flag changes nothing.
int Script_combine(lua_State* L)
{
    const int count = lua_gettop(L);
    uint32_t bits = 0;
    for (int i = 1; i <= count; ++i)
    {
        if (lua_type(L, i) != LUA_TNUMBER)
            LogWarning("WARNING: combine: argument %d is not an integer", i);
        // A wrong type is only logged: whatever lua_tointeger makes of it still goes into the
        // result.
        bits |= uint32_t(lua_tointeger(L, i));
    }
    lua_settop(L, 0);
    // Scripts hold signed integers, so a set with the highest bit comes out negative; the bits
    // themselves are kept.
    lua_pushinteger(L, int32_t(bits));
    return 1;
}

int Script_int2fourCC(lua_State* L)
{
    ManagerScript::CheckCall(L, "int2fourCC", "n");
    const uint32_t code = uint32_t(lua_tointeger(L, 1));
    lua_settop(L, 0);
    ManagerScript::PushIdentifier(L, code);
    return 1;
}

int Script_fourCC2int(lua_State* L)
{
    ManagerScript::CheckCall(L, "fourCC2int", "s");
    const char* text = StringArgument(L, 1);
    // The warning does not stop the call, and the code is still made from the text. Both uses of
    // the text have to stay ahead of lua_settop.
    if (std::strlen(text) > 4)
        LogWarning("WARNING: fourCC2int: <%s> is longer than four characters", text);
    const uint32_t code = StringToFourCC(text);
    lua_settop(L, 0);
    lua_pushinteger(L, int32_t(code));
    return 1;
}

// A failed script assertion is written to the log with the script's position; the script goes on.
int Script_assert(lua_State* L)
{
    // Only a count of exactly two is checked as condition and message; other counts are checked
    // against the condition alone.
    const bool withMessage = lua_gettop(L) == 2;
    ManagerScript::CheckCall(L, "assert", withMessage ? "bs" : "b");
    if (lua_toboolean(L, 1) != 0)
        return 0;
    const char* message = withMessage ? StringArgument(L, 2) : "";
    lua_Debug ar;
    std::memset(&ar, 0, sizeof(ar));
    const char* source = "?";
    int line = 0;
    // Level 0 is this function itself, so level 1 is the script code that called it. "S" fills in
    // the source and "l" the current line; if either query fails, the log shows "?" and 0.
    if (lua_getstack(L, 1, &ar) != 0 && lua_getinfo(L, "Sl", &ar) != 0)
    {
        source = ar.short_src;
        line = ar.currentline;
    }
    // The stack has not been cleared, so the message still belongs to a live argument here.
    LogWarning("WARNING: ScriptError: Lua code reached assert %s, source <%s,%d>", message, source, line);
    return 0;
}

int Script_dir2angle(lua_State* L)
{
    ManagerScript::CheckCall(L, "dir2angle", "fff");
    // The height is dropped: the result is the heading in the horizontal plane only, though the
    // script has to pass all three components.
    const Vector3 direction(lua_tonumber(L, 1), 0.0f, lua_tonumber(L, 3));
    lua_settop(L, 0);
    // An infinite or undefined component has no heading, so the script gets no value instead of a
    // meaningless angle.
    if (!std::isfinite(direction.x) || !std::isfinite(direction.z))
    {
        LogWarning("WARNING: dir2angle: the direction is not finite");
        return 0;
    }
    const utility::Angle angle(direction);
    // Plus zero turns the heading -0 of a direction straight ahead into 0.
    lua_pushnumber(L, float(double(angle.Get()) * 57.2957763671875) + 0.0f);
    return 1;
}

int Script_saturate(lua_State* L)
{
    ManagerScript::CheckCall(L, "saturate", "f");
    const float value = lua_tonumber(L, 1);
    lua_settop(L, 0);
    // Not a number fails both comparisons and passes through unchanged; 1.5 gives 1 and -0.2 gives
    // 0.
    lua_pushnumber(L, value > 1.0f ? 1.0f : value < 0.0f ? 0.0f : value);
    return 1;
}

int Script_CacheLogic(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.CacheLogic", "s");
    const char* name = StringArgument(L, 1);
    if (VFS_IsSafeName(name) == 0)
    {
        LogWarning("WARNING: AI.CacheLogic: <%s> leaves the data folders", name);
        return 0;
    }
    char path[1024];
    // The resolved path is written to a local buffer, so it outlives the script's text once the
    // stack is cleared.
    ResolvePathToBuffer(name, path, sizeof(path));
    lua_settop(L, 0);
    logic::LogicManager::GetSg().LoadCachedFile(path);
    return 0;
}

int Script_CacheAnchor(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.CacheAnchor", "s");
    const NameString name(StringArgument(L, 1));
    lua_settop(L, 0);
    // Asking for the table is all the caching this function does itself; a null answer is only
    // logged and the script goes on.
    if (AnchorScriptsManager::GetScriptTable(name.Get()) == nullptr)
        LogWarning("WARNING: Can't cache anchor script <%s>", name.Get());
    return 0;
}

// The developer's check of the table adapter ("table_test") stays out: it overwrites the level
// script's table "Level".
const ScriptFunctionList g_Globals[] = {
    {"random", Script_random},
    {"Random", Script_random},
    {"tofloat", Script_tofloat},
    {"toint", Script_toint},
    {"floatToInt", Script_floatToInt},
    {"tovector", Script_tovector},
    {"sqrt", Script_sqrt},
    {"abs", Script_abs},
    {"distance", Script_distance},
    {"balance_distance", Script_balance_distance},
    {"combine", Script_combine},
    {"int2fourCC", Script_int2fourCC},
    {"fourCC2int", Script_fourCC2int},
    {"assert", Script_assert},
    {"dir2angle", Script_dir2angle},
    {"saturate", Script_saturate},
    {nullptr, nullptr},
};

// These two go into the table "AI", while the list above goes into the global scope. The null pair
// ends the list, so new entries belong before it.
const ScriptFunctionList g_CacheFunctions[] = {
    {"CacheLogic", Script_CacheLogic},
    {"CacheAnchor", Script_CacheAnchor},
    {nullptr, nullptr},
};

} // namespace

// ---- registration ------------------------------------------------------------------------

void ManagerScript::RegisterGlobals()
{
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    // The current table is state kept by the script manager: each RegisterFunction call fills
    // whichever table was chosen last. It is set back to none at the end so that later
    // registrations do not land in "AI".
    g_ScriptMgr->SetCurrentTable(nullptr);
    g_ScriptMgr->RegisterFunction(g_Globals);
    g_ScriptMgr->SetCurrentTable("AI");
    g_ScriptMgr->RegisterFunction(g_CacheFunctions);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

void ManagerScript::UnregisterGlobals()
{
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    // Only the cache functions are taken out; the global helpers in g_Globals are not touched
    // here.
    g_ScriptMgr->SetCurrentTable("AI");
    g_ScriptMgr->UnregisterFunctions(g_CacheFunctions);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

// ---- the calling sequence ----------------------------------------------------------------

bool ManagerScript::CheckCall(lua_State* L, const char* reportName, const char* signature)
{
    // In a signature each letter stands for one argument and '|' separates the accepted forms. An
    // empty form, as at the start of "|n|f|ff", accepts a call without arguments.
    return ScriptArgs::Check(L, reportName, signature);
}

void ManagerScript::ReportBadArguments(lua_State* L, const char* reportName, const char* signature)
{
    ScriptManager::ReportBadArguments(L, reportName, signature, false);
}

// ---- values ------------------------------------------------------------------------------

Variant ManagerScript::LuaToVariant(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TBOOLEAN:
        return Variant::MakeBool(lua_toboolean(L, index) != 0);
    case LUA_TLIGHTUSERDATA:
        return Variant::MakePointer(Variant::VARIANT_TYPE_LUA_OBJECT, lua_touserdata(L, index));
    case LUA_TNUMBER:
        return Variant::MakeInt(lua_tointeger(L, index));
    case LUA_TFLOAT:
        return Variant::MakeFloat(lua_tonumber(L, index));
    case LUA_TSTRING:
        return Variant::MakeString(lua_tostring(L, index));
    case LUA_TTABLE:
        // Any table is taken for a vector; no other kind of table has a Variant form here.
        return Variant::MakeVector3(ToVector(L, index));
    // Nil, functions and other remaining types are logged and become a default Variant, so the
    // caller still gets an object back.
    default:
        LogWarning("WARNING: A script value of type %s has no AI value", lua_typename(L, lua_type(L, index)));
        return Variant();
    }
}

// The counterpart of LuaToVariant for the same six types. A known type leaves exactly one value on
// the stack.
void ManagerScript::PushVariant(lua_State* L, const Variant& value)
{
    switch (value.Type)
    {
    case Variant::VARIANT_TYPE_INT:
        lua_pushinteger(L, value.GetInt());
        break;
    case Variant::VARIANT_TYPE_FLOAT:
        lua_pushnumber(L, value.GetFloat());
        break;
    case Variant::VARIANT_TYPE_VECTOR3:
        PushVector(L, value.GetVector3());
        break;
    case Variant::VARIANT_TYPE_STRING:
        // A null text is sent as an empty one, so the script still receives a string.
        lua_pushstring(L, value.GetString() != nullptr ? value.GetString() : "");
        break;
    case Variant::VARIANT_TYPE_BOOL:
        lua_pushboolean(L, value.GetBool() ? 1 : 0);
        break;
    case Variant::VARIANT_TYPE_LUA_OBJECT:
        lua_pushlightuserdata(L, value.GetPointer());
        break;
    // Nothing is pushed here, so a caller that reports one result to the script must not assume
    // the stack has grown.
    default:
        LogWarning("WARNING: An AI value of type %d has no script value", int(value.Type));
        break;
    }
}

Vector3 ManagerScript::ToVector(lua_State* L, int index)
{
    return ScriptArgs::VectorOf(L, index);
}

void ManagerScript::PushVector(lua_State* L, const Vector3& value)
{
    lua_newtable(L);
    const char* const fields[3] = {"x", "y", "z"};
    const float values[3] = {value.x, value.y, value.z};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushstring(L, fields[i]);
        lua_pushnumber(L, values[i]);
        // The table lies under the key and the value, hence -3. The call takes both off, so after
        // the loop only the finished table remains on top.
        lua_rawset(L, -3);
    }
}

bool ManagerScript::ToIdentifier(lua_State* L, int index, uint32_t* code)
{
    *code = 0;
    // Integers are accepted because an identifier made of digits may be written without quotes:
    // 1234 is read as the text "1234". Floats are refused, since their text would hold a point or
    // an exponent.
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return false;
    const char* text = lua_tostring(L, index);
    // A text that is too long is refused, not shortened, so two long names cannot end up as the
    // same identifier. On this and the other failure *code stays 0.
    if (text == nullptr || std::strlen(text) > 4)
        return false;
    *code = StringToFourCC(text);
    return true;
}

void ManagerScript::PushIdentifier(lua_State* L, uint32_t code)
{
    // A buffer of this call alone: no text is shared between calls or threads.
    char text[8];
    FourCCToString(code, text, sizeof(text));
    // Lua makes its own copy of the text, so the local buffer may end with this call.
    lua_pushstring(L, text);
}

} // namespace Vesk::kavrel::ai
