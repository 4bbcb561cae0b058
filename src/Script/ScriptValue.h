// The typed value of script calls and of native table pairs: a pointer-wide payload followed by
// a type code. Arguments and results of ScriptManager::CallFunction and CallMethod and the keys
// and values of LuaTable are ScriptValue records.
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class LuaTable;
class ScriptTableAdapter;

// Type codes of a ScriptValue.
enum ScriptValueType : int32_t
{
    SVT_FLOAT = 0,      // single-precision float (f)
    SVT_USERDATA = 1,   // pointer (u); a null pointer stands for nil
    SVT_INT = 2,        // signed 32-bit integer (i)
    SVT_STRING = 3,     // NUL-terminated text (s)
    SVT_BOOL = 4,       // 32-bit integer, non-zero is true (b)
    SVT_TABLE = 5,      // native table (t)
    SVT_TABLE_NAME = 6, // name of a global script table (name)
    SVT_ANY = 7,        // results only: take whatever kind the script returned
};

struct ScriptValue
{
    // The payload is as wide as a pointer; numbers use its low 32 bits and the rest stays zero,
    // so two values of one kind compare by their payload.
    union
    {
        float f;
        void* u;
        int32_t i;
        const char* s;
        int32_t b;
        LuaTable* t;
        const char* name;
        uint64_t raw;
    };
    int32_t type;

    // The null userdata: what nil converts to.
    ScriptValue() : raw(0), type(SVT_USERDATA) {}

    static ScriptValue Float(float v)
    {
        ScriptValue r(SVT_FLOAT);
        r.f = v;
        return r;
    }
    static ScriptValue UserData(void* p)
    {
        ScriptValue r(SVT_USERDATA);
        r.u = p;
        return r;
    }
    static ScriptValue Nil() { return ScriptValue(); }
    static ScriptValue Int(int32_t v)
    {
        ScriptValue r(SVT_INT);
        r.i = v;
        return r;
    }
    static ScriptValue String(const char* text)
    {
        ScriptValue r(SVT_STRING);
        r.s = text;
        return r;
    }
    static ScriptValue Bool(bool v)
    {
        ScriptValue r(SVT_BOOL);
        r.b = v ? 1 : 0;
        return r;
    }
    static ScriptValue Table(LuaTable* table)
    {
        ScriptValue r(SVT_TABLE);
        r.t = table;
        return r;
    }
    static ScriptValue TableName(const char* tableName)
    {
        ScriptValue r(SVT_TABLE_NAME);
        r.name = tableName;
        return r;
    }
    // A result slot that takes any kind.
    static ScriptValue Any()
    {
        ScriptValue r(SVT_ANY);
        return r;
    }
    // An empty result slot of the given kind.
    static ScriptValue OfType(int32_t code)
    {
        ScriptValue r(code);
        return r;
    }

    // Readers: a wrong kind is a failed assertion ("Bad ... convert") and gives the fallback.
    float GetFloat() const;
    int32_t GetInt() const;
    bool GetBool() const;
    const char* GetString() const;
    void* GetUserData() const;
    LuaTable* GetTable() const;
    // An adapter on the named global table (code 6).
    ScriptTableAdapter GetTableAdapter() const;

    // The value as text: floats "%f", integers "%d", strings as they are, booleans "true" or
    // "false", userdata "userobject", tables "{key=value key=value }", named tables "table".
    NameString ToString() const;

    // The key comparison of native tables: the same kind and, for strings, the same text (case
    // sensitive), otherwise the same payload (floats bit for bit).
    bool SameKey(const ScriptValue& other) const;

private:
    explicit ScriptValue(int32_t code) : raw(0), type(code) {}
};

static_assert(sizeof(void*) <= sizeof(uint64_t), "the payload holds a pointer");

} // namespace Vesk
