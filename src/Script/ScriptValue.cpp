// Readers and text form of ScriptValue.
#include "Script/ScriptValue.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/FloatToInt.h"
#include "Script/LuaTable.h"

namespace Vesk
{

namespace
{

// Tables nested deeper than this are written as "{...}".
constexpr int kMaxTextDepth = 16;

// Declared ahead because TableText and ValueText call each other, ValueText passing its depth on
// and TableText raising it by one.
NameString ValueText(const ScriptValue& value, int depth);

NameString TableText(const LuaTable* table, int depth)
{
    // The depth limit also ends a table that contains itself: levels 0 to 15 are written out and
    // level 16 becomes "{...}".
    if (depth >= kMaxTextDepth)
        return NameString("{...}");
    NameString text("{");
    // A null table reads as an empty one and gives "{}".
    if (table != nullptr)
    {
        for (int32_t n = 0; n < table->GetCount(); ++n)
        {
            const LuaTable::Pair& pair = table->GetPair(n);
            text += ValueText(pair.key, depth + 1).Get();
            text += "=";
            text += ValueText(pair.value, depth + 1).Get();
            text += " ";
        }
    }
    text += "}";
    return text;
}

NameString ValueText(const ScriptValue& value, int depth)
{
    char buffer[64];
    switch (value.type)
    {
    case SVT_FLOAT:
        // The buffer holds the longest float text: 39 digits, a sign, the point and 6 decimals
        // make 47 characters plus the NUL.
        std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value.f));
        return NameString(buffer);
    case SVT_USERDATA:
        return NameString("userobject");
    case SVT_INT:
        std::snprintf(buffer, sizeof(buffer), "%d", value.i);
        return NameString(buffer);
    case SVT_STRING:
        return NameString(value.s);
    case SVT_BOOL:
        return NameString(value.b != 0 ? "true" : "false");
    case SVT_TABLE:
        return TableText(value.t, depth);
    case SVT_TABLE_NAME:
        return NameString("table");
    default:
        return NameString("unknown");
    }
}

} // namespace

float ScriptValue::GetFloat() const
{
    switch (type)
    {
    case SVT_FLOAT:
        return f;
    case SVT_INT:
        // Integers beyond 2^24 may lose their low bits here, so 16777217 reads as 16777216.
        return static_cast<float>(i);
    default:
        VESK_ASSERT_TEXT(false, "FALSE && \"Bad float convert\"");
        return 0.0f;
    }
}

int32_t ScriptValue::GetInt() const
{
    switch (type)
    {
    case SVT_FLOAT:
        return TruncToInt(f);
    case SVT_INT:
        return i;
    case SVT_BOOL:
        // Gives the stored integer as it is; values made by Bool() hold 0 or 1.
        return b;
    default:
        VESK_ASSERT_TEXT(false, "FALSE && \"Bad float convert\"");
        return 0;
    }
}

bool ScriptValue::GetBool() const
{
    switch (type)
    {
    case SVT_USERDATA:
        // A null pointer stands for nil, so nil reads as false without an assertion.
        return u != nullptr;
    case SVT_INT:
        return i != 0;
    case SVT_BOOL:
        return b != 0;
    default:
        VESK_ASSERT_TEXT(false, "FALSE && \"Bad float convert\"");
        return false;
    }
}

const char* ScriptValue::GetString() const
{
    // Null text becomes "", so callers get a usable pointer. It is the payload itself, not a copy,
    // and lasts as long as the text it was made from.
    if (type == SVT_STRING)
        return s != nullptr ? s : "";
    VESK_ASSERT_TEXT(false, "FALSE && \"Bad string convert\"");
    return "";
}

void* ScriptValue::GetUserData() const
{
    if (type == SVT_USERDATA)
        return u;
    VESK_ASSERT_TEXT(false, "FALSE && \"Bad user data convert\"");
    return nullptr;
}

LuaTable* ScriptValue::GetTable() const
{
    // A null table payload comes back without an assertion, so a null result does not prove a
    // wrong kind.
    if (type == SVT_TABLE)
        return t;
    VESK_ASSERT_TEXT(false, "FALSE && \"Bad user data convert\"");
    return nullptr;
}

ScriptTableAdapter ScriptValue::GetTableAdapter() const
{
    // A null name takes the same failure path as a wrong kind.
    if (type == SVT_TABLE_NAME && name != nullptr)
        return ScriptTableAdapter(name);
    VESK_ASSERT_TEXT(false, "FALSE && \"Bad float convert\"");
    return ScriptTableAdapter();
}

NameString ScriptValue::ToString() const
{
    return ValueText(*this, 0);
}

bool ScriptValue::SameKey(const ScriptValue& other) const
{
    // Kinds are not converted, so Int(1) and Float(1.0f) are different keys.
    if (type != other.type)
        return false;
    switch (type)
    {
    case SVT_STRING:
        // strcmp needs two real strings; null matches null but not "".
        if (s == nullptr || other.s == nullptr)
            return s == other.s;
        return std::strcmp(s, other.s) == 0;
    case SVT_FLOAT:
        // Comparing bits makes a NaN key equal to itself and keeps 0.0 and -0.0 apart.
        return std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(other.f);
    case SVT_INT:
    case SVT_BOOL:
        return i == other.i;
    default:
        return raw == other.raw;
    }
}

} // namespace Vesk
