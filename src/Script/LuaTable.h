// Native copies of script tables (LuaTable), live views of script tables (ScriptTableAdapter),
// the conversions between script values and ScriptValue records, and small readers and writers
// for native functions (LuaStack).
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/FixArray.h"
#include "Core/VeskArray.h"
#include "Math/Vector3.h"
#include "Script/ScriptValue.h"
#include "Script/lua/lua.h"

namespace Vesk
{

class LuaTableBase
{
public:
    struct Pair
    {
        ScriptValue key;
        ScriptValue value;
    };
};

// A small array of typed pairs in insertion order with unique keys. The first 16 pairs live
// inline; past that all pairs move to heap storage (first room for 32, then 16 more at a time).
class LuaTable : public LuaTableBase
{
public:
    static constexpr int32_t kInlinePairs = 16;
    static constexpr uint32_t kFirstHeapPairs = 32;
    static constexpr uint32_t kHeapGrowStep = 16;
    // The heap storage counts its capacity in 16 bits: the largest capacity reached by growth.
    static constexpr int32_t kMaxPairs = 65520;

    LuaTable();
    ~LuaTable();
    LuaTable(const LuaTable& other);
    LuaTable& operator=(const LuaTable& other);

    // The value stored under the key, or null.
    ScriptValue* Find(const ScriptValue& key);
    const ScriptValue* Find(const ScriptValue& key) const;
    // Replaces the value of an existing key, else appends a pair; the stored value. Null (with a
    // warning) when the table already holds kMaxPairs pairs and the key is new.
    ScriptValue* Set(const ScriptValue& key, const ScriptValue& value);
    // Replaces the contents by the pairs of the script table at the index; pairs whose value is
    // a function are skipped, nested tables become temporary tables of the script host.
    void ReadFromStack(lua_State* L, int index);
    // Pushes a new script table holding every pair.
    void PushNew(lua_State* L) const;

    // Empties the table and gives the heap storage back.
    void Reset();

    int32_t GetCount() const { return m_Count; }
    const Pair* GetPairs() const { return m_Pairs; }
    const Pair& GetPair(int32_t index) const;
    bool IsOnHeap() const { return m_Pairs != m_InlinePairs.Begin(); }
    uint32_t GetHeapCapacity() const { return m_HeapPairs.Capacity(); }

private:
    FixArray<Pair, kInlinePairs> m_InlinePairs;
    VArray<Pair> m_HeapPairs;
    Pair* m_Pairs;
    int32_t m_Count;
};

// The ScriptValue of the value at the index. Strings point into script memory (valid while the
// string stays referenced); tables become temporary tables of the script host.
ScriptValue ToScriptValue(lua_State* L, int index);
// Pushes the value; codes outside 0..6 push nothing.
void PushScriptValue(lua_State* L, const ScriptValue& value);

// Restores the stack top when it goes.
class LuaTopGuard
{
public:
    explicit LuaTopGuard(lua_State* L) : m_Top(lua_gettop(L)), m_State(L) {}
    ~LuaTopGuard() { lua_settop(m_State, m_Top); }
    LuaTopGuard(const LuaTopGuard&) = delete;
    LuaTopGuard& operator=(const LuaTopGuard&) = delete;

private:
    int m_Top;
    lua_State* m_State;
};

// A live view of one script table, bound to a global table by name or to a table on the stack.
// Reads and writes are ordinary (metamethod-respecting) table accesses made under the script
// host's lock inside a protected call: a script error there is reported to the host's output
// and the access gives nil.
class ScriptTableAdapter
{
public:
    struct FieldRef
    {
        ScriptValue key;
        ScriptTableAdapter* adapter;
    };

    // Binds to the global table of that name, creating an empty one when the global is nil.
    explicit ScriptTableAdapter(const char* tableName);
    // Binds to the table at the index (valid while the script state references it); a value
    // that is not a table leaves the adapter unbound.
    ScriptTableAdapter(lua_State* L, int index);

    FieldRef operator[](const ScriptValue& key) { return FieldRef{key, this}; }
    FieldRef operator[](const char* key) { return FieldRef{ScriptValue::String(key), this}; }

    ScriptValue Get(const FieldRef& field);
    void Set(const ScriptValue& key, const ScriptValue& value);
    // Number of pairs, functions included.
    int32_t GetSize();
    // The first key whose value is not a function, else m_NilIndex.
    ScriptValue Begin();
    // The next such key, else m_NilIndex.
    void Next(ScriptValue& key);
    // Pushes the bound table (a fresh empty table, after a failed assertion, when unbound).
    void Push(lua_State* L);

    // The null userdata {0, code 1}: what nil, functions, threads and missing values convert
    // to, and the end marker of a walk.
    static const ScriptValue m_NilIndex;

    const char* GetTableName() const { return m_TableName.Get(); }
    Table* GetTable() const { return m_Table; }

private:
    friend struct ScriptValue;
    // Bound to nothing: Push reports it.
    ScriptTableAdapter() : m_Table(nullptr), m_State(nullptr) {}

    lua_State* State() const;

    Table* m_Table;
    NameString m_TableName;
    // The state (or coroutine) a stack-bound adapter was made in; null for name-bound ones,
    // which use the script host's state.
    lua_State* m_State;
};

// Readers and writers for native functions (no lock, no checks).
namespace LuaStack
{
inline int32_t GetInt(lua_State* L, int index)
{
    return lua_tointeger(L, index);
}
inline float GetFloat(lua_State* L, int index)
{
    return lua_tonumber(L, index);
}
inline bool GetBool(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}
inline void PushIntRef(lua_State* L, const int32_t* value)
{
    lua_pushinteger(L, *value);
}
inline void PushFloatRef(lua_State* L, const float* value)
{
    lua_pushnumber(L, *value);
}
inline void PushBoolRef(lua_State* L, const bool* value)
{
    lua_pushboolean(L, *value ? 1 : 0);
}
template <uint32_t N, uint32_t M> void PushStringRef(lua_State* L, const BufString<N, M>* text)
{
    lua_pushstring(L, text->Get());
}
// The fields x, y and z of the table at the index as floats (integers converted; a missing
// field reads 0; another kind is the assertion "Bad float convert" and reads 0).
void GetVector(Vector3& out, lua_State* L, int index);
// Pushes {x = ..., y = ..., z = ...} of floats.
void PushVector(lua_State* L, const Vector3& v);
} // namespace LuaStack

} // namespace Vesk
