// Native tables, the table adapter and the conversions between script values and ScriptValue.
#include "Script/LuaTable.h"

#include <vector>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Script/ScriptManager.h"

namespace Vesk
{

// Carries values between Lua and native code, either by copying a script table into a LuaTable or
// by working on the live table through a ScriptTableAdapter. Reading recurses from ToScriptValue
// through ReadTableValue and LuaTable::ReadFromStack; pushing recurses between PushScriptValue and
// LuaTable::PushNew. Thread-local lists of the tables under way let both directions cope with
// tables that contain themselves. The adapter does its table access inside RunProtected, so a
// script error is printed to the manager's output instead of leaving the method.
const ScriptValue ScriptTableAdapter::m_NilIndex;

namespace
{

// Script tables nested deeper than this read as nil.
constexpr int kMaxReadDepth = 64;

// The script tables being read by the conversion under way on this thread, with the native
// table each one became: a table met again reads as the same temporary table, so shared parts
// are copied once; a table met again while it is still being read (a cycle) reads as nil.
struct ReadEntry
{
    const Table* source;
    LuaTable* target;
    // False while the pairs are still being read, which is how a cycle is told from a table that
    // is merely shared.
    bool done;
};
thread_local std::vector<ReadEntry> t_ReadTables;
thread_local int t_ReadDepth = 0;

// Counts the nested table reads on this thread. The list is emptied when the outermost one ends,
// so siblings within one conversion can share entries, but the next conversion starts afresh and
// sees later changes to the script tables.
class ReadScope
{
public:
    ReadScope() { ++t_ReadDepth; }
    ~ReadScope()
    {
        if (--t_ReadDepth == 0)
            t_ReadTables.clear();
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
};

// The result points into the vector and is good only until the next entry is added, so it must not
// be kept across a nested read.
ReadEntry* FindRead(const Table* source)
{
    for (ReadEntry& e : t_ReadTables)
    {
        if (e.source == source)
            return &e;
    }
    return nullptr;
}

// The native tables being pushed on this thread and the stack slot of the script table each one
// became, so a table that holds itself (or shares a part) is pushed as one script table.
struct PushEntry
{
    const LuaTable* source;
    // An absolute slot, meaningful only while the table still sits there on the stack.
    int slot;
};
thread_local std::vector<PushEntry> t_PushTables;

int AbsoluteIndex(lua_State* L, int index)
{
    // With five values on the stack, -1 becomes 5, which still names the same value after more are
    // pushed. Pseudo-indices such as the globals table are passed through unchanged.
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// Converts the table at the (absolute) index into a temporary table of the host.
ScriptValue ReadTableValue(lua_State* L, int index)
{
    const Table* source = lua_totable(L, index);
    // This lookup comes before the depth check, so a table that was already read is still found at
    // the depth limit.
    if (ReadEntry* seen = FindRead(source))
    {
        if (seen->done)
            return ScriptValue::Table(seen->target);
        LogWarning("WARNING: Script table holds itself; the inner reference reads as nil");
        return ScriptTableAdapter::m_NilIndex;
    }
    // The depth counts the tables already open: the 64th level is entered with a depth of 63, and
    // the 65th finds 64 and reads as nil.
    if (t_ReadDepth >= kMaxReadDepth)
    {
        LogWarning("WARNING: Script table nested deeper than %d levels; the deeper tables read as nil",
                   kMaxReadDepth);
        return ScriptTableAdapter::m_NilIndex;
    }
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return ScriptTableAdapter::m_NilIndex;
    HostScope scope(manager);
    LuaTable* table = manager->NewTempTable();
    // ReadFromStack enters the new table in the list before it reads any pair, so an inner
    // reference to the same script table is recognised.
    table->ReadFromStack(L, index);
    return ScriptValue::Table(table);
}

} // namespace

// --- LuaTable ------------------------------------------------------------------------------

LuaTable::LuaTable() : m_HeapPairs(0, kHeapGrowStep), m_Pairs(m_InlinePairs.Begin()), m_Count(0) {}

LuaTable::~LuaTable()
{
    // VArray gives its storage back (asserting that it had some).
}

// The default constructor runs first so that m_Pairs points at this object's own inline array. A
// memberwise copy would leave it pointing into the other table.
LuaTable::LuaTable(const LuaTable& other) : LuaTable()
{
    *this = other;
}

LuaTable& LuaTable::operator=(const LuaTable& other)
{
    // Without this check the Reset below would empty the table before its pairs were copied.
    if (this == &other)
        return *this;
    Reset();
    // Adding the pairs one by one keeps their order and lets Set choose inline or heap storage for
    // this object.
    for (int32_t n = 0; n < other.m_Count; ++n)
        Set(other.m_Pairs[n].key, other.m_Pairs[n].value);
    return *this;
}

void LuaTable::Reset()
{
    m_HeapPairs.ReleaseStorage();
    m_InlinePairs.Clear();
    // m_Pairs may have pointed into the heap storage just released, so it has to go back to the
    // inline array.
    m_Pairs = m_InlinePairs.Begin();
    m_Count = 0;
}

// Valid indices run from 0 to m_Count - 1. Any other index asserts and then falls back to the
// first slot.
const LuaTable::Pair& LuaTable::GetPair(int32_t index) const
{
    VESK_ASSERT(index >= 0 && index < m_Count);
    if (index < 0 || index >= m_Count)
        index = 0;
    return m_Pairs[index];
}

// A linear search in insertion order. The pointer it returns may go stale when a new key is added,
// because the pairs can move.
ScriptValue* LuaTable::Find(const ScriptValue& key)
{
    for (int32_t n = 0; n < m_Count; ++n)
    {
        if (m_Pairs[n].key.SameKey(key))
            return &m_Pairs[n].value;
    }
    return nullptr;
}

const ScriptValue* LuaTable::Find(const ScriptValue& key) const
{
    return const_cast<LuaTable*>(this)->Find(key);
}

// Replaces the value of a known key or appends a new pair, and returns the stored value. Null
// means that the key was new and the table full; a known key can still be changed then, since the
// search comes first. A later Set that adds a key may invalidate the returned pointer.
ScriptValue* LuaTable::Set(const ScriptValue& key, const ScriptValue& value)
{
    if (ScriptValue* existing = Find(key))
    {
        *existing = value;
        return existing;
    }
    // Copied before any storage changes, so a key or value that refers into this same table
    // survives the move to the heap.
    const Pair pair{key, value};
    if (m_Count < kInlinePairs)
    {
        VESK_ASSERT_TEXT(m_InlinePairs.Size() < kInlinePairs, "m_Size < sz");
        m_InlinePairs.PushBack(pair);
        m_Pairs = m_InlinePairs.Begin();
    }
    else if (m_Count >= kMaxPairs)
    {
        LogWarning("WARNING: Native table is full (%d pairs); a new key is left out", kMaxPairs);
        return nullptr;
    }
    else
    {
        // True just once while a table grows. After the move the inline pairs are no longer read,
        // because m_Pairs points at the heap.
        if (m_Count == kInlinePairs)
        {
            // The first overflow: every pair moves to heap storage with room for 32.
            if (m_HeapPairs.Capacity() < kFirstHeapPairs)
            {
                m_HeapPairs.ReleaseStorage();
                m_HeapPairs.Reserve(kFirstHeapPairs);
            }
            m_HeapPairs.Clear();
            for (int32_t n = 0; n < kInlinePairs; ++n)
                m_HeapPairs.PushBack(m_InlinePairs[n]);
        }
        m_HeapPairs.PushBack(pair);
        // Taken again after each append, since growing may have moved the storage.
        m_Pairs = m_HeapPairs.Begin();
    }
    ++m_Count;
    return &m_Pairs[m_Count - 1].value;
}

void LuaTable::ReadFromStack(lua_State* L, int index)
{
    Reset();
    // Must be made absolute before the loop pushes keys and values, or a negative index would soon
    // name something else.
    index = AbsoluteIndex(L, index);
    if (!lua_istable(L, index))
    {
        VESK_ASSERT(lua_istable(L, index));
        return;
    }
    ReadScope scope;
    const Table* source = lua_totable(L, index);
    // If this script table is already listed, later references are sent to the table being filled
    // now.
    if (ReadEntry* seen = FindRead(source))
        seen->target = this;
    else
        t_ReadTables.push_back(ReadEntry{source, this, false});

    LuaTopGuard top(L);
    if (!lua_checkstack(L, 4))
        return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // Functions are left out of the copy, so a table of data and methods yields only its data.
        if (!lua_isfunction(L, -1))
        {
            const int keySlot = lua_gettop(L) - 1;
            ScriptValue key = ToScriptValue(L, keySlot);
            ScriptValue value = ToScriptValue(L, keySlot + 1);
            // A full table ends the read early; the key and value still on the stack are left to
            // the guard.
            if (Set(key, value) == nullptr)
                break;
        }
        // Drops the value but keeps the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    // Looked up again rather than remembered, because nested reads may have grown the vector and
    // moved its entries.
    if (ReadEntry* mine = FindRead(source))
        mine->done = true;
}

void LuaTable::PushNew(lua_State* L) const
{
    // Even when the stack cannot grow, one value is pushed, so callers can count on a result.
    if (!lua_checkstack(L, 4))
    {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    const int slot = lua_gettop(L);
    const size_t mark = t_PushTables.size();
    // Listed before its pairs are pushed, so a pair that refers back to this table gets the same
    // script table instead of endless recursion.
    t_PushTables.push_back(PushEntry{this, slot});
    // Removes the entry when the method ends. The slot is reused once the caller stores or pops
    // the table, so the entry must not outlive the filling.
    struct Unmark
    {
        size_t mark;
        ~Unmark() { t_PushTables.resize(mark); }
    } unmark{mark};
    for (int32_t n = 0; n < m_Count; ++n)
    {
        PushScriptValue(L, m_Pairs[n].key);
        PushScriptValue(L, m_Pairs[n].value);
        lua_settable(L, slot);
    }
}

// --- Conversions ---------------------------------------------------------------------------

ScriptValue ToScriptValue(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    switch (lua_type(L, index))
    {
    case LUA_TBOOLEAN:
        return ScriptValue::Bool(lua_toboolean(L, index) != 0);
    // Both kinds of userdata are reduced to the bare pointer. PushScriptValue gives it back as
    // light userdata, so a full userdata does not come back as the same object.
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA:
        return ScriptValue::UserData(lua_touserdata(L, index));
    case LUA_TNUMBER:
        return ScriptValue::Int(lua_tointeger(L, index));
    case LUA_TFLOAT:
        return ScriptValue::Float(lua_tonumber(L, index));
    // Reached for real strings only. lua_tostring would turn a number into a string in place, and
    // doing that to a key would upset the lua_next walk in ReadFromStack.
    case LUA_TSTRING:
        return ScriptValue::String(lua_tostring(L, index));
    case LUA_TTABLE:
        return ReadTableValue(L, index);
    // Nil, functions and threads all end up here.
    default:
        return ScriptTableAdapter::m_NilIndex;
    }
}

void PushScriptValue(lua_State* L, const ScriptValue& value)
{
    switch (value.type)
    {
    case SVT_FLOAT:
        lua_pushnumber(L, value.f);
        break;
    case SVT_USERDATA:
        if (value.u != nullptr)
            lua_pushlightuserdata(L, value.u);
        else
            lua_pushnil(L);
        break;
    case SVT_INT:
        lua_pushinteger(L, value.i);
        break;
    case SVT_STRING:
        if (value.s != nullptr)
            lua_pushstring(L, value.s);
        else
            lua_pushnil(L);
        break;
    case SVT_BOOL:
        lua_pushboolean(L, value.b != 0);
        break;
    case SVT_TABLE:
        if (value.t == nullptr)
        {
            lua_pushnil(L);
            break;
        }
        // A table still being filled is referred to by its stack slot; any other is built anew.
        for (const PushEntry& e : t_PushTables)
        {
            if (e.source == value.t)
            {
                lua_pushvalue(L, e.slot);
                return;
            }
        }
        value.t->PushNew(L);
        break;
    case SVT_TABLE_NAME:
    {
        // Constructing the adapter creates the global if it is missing, so a table name pushes a
        // table even on first use.
        ScriptTableAdapter adapter(value.name);
        adapter.Push(L);
        break;
    }
    default:
        break;
    }
}

// --- ScriptTableAdapter --------------------------------------------------------------------

ScriptTableAdapter::ScriptTableAdapter(const char* tableName)
    : m_Table(nullptr), m_TableName(tableName), m_State(nullptr)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr || m_TableName.Empty())
        return;
    HostScope scope(manager);
    lua_State* L = manager->GetState();
    LuaTopGuard top(L);
    // The global stays bound by its name also when it had to be created here.
    auto body = [this](lua_State* S) -> int
    {
        lua_pushstring(S, m_TableName.Get());
        lua_gettable(S, LUA_GLOBALSINDEX);
        if (lua_isnil(S, -1))
        {
            lua_pushstring(S, m_TableName.Get());
            lua_newtable(S);
            lua_settable(S, LUA_GLOBALSINDEX);
        }
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
        manager->GetOutput()->Printf("ScriptError: %s", ScriptErrorText(L));
}

// Holds the bare table pointer and registers no reference with Lua, so the table must stay
// reachable from the script for as long as the adapter is used.
ScriptTableAdapter::ScriptTableAdapter(lua_State* L, int index) : m_Table(lua_totable(L, index)), m_State(L)
{
}

lua_State* ScriptTableAdapter::State() const
{
    if (m_State != nullptr)
        return m_State;
    // An adapter bound by name has no state of its own and asks the manager each time.
    return g_ScriptMgr != nullptr ? g_ScriptMgr->GetState() : nullptr;
}

void ScriptTableAdapter::Push(lua_State* L)
{
    if (m_Table != nullptr)
    {
        lua_pushtable(L, m_Table);
        return;
    }
    if (m_TableName.Empty())
    {
        VESK_ASSERT_TEXT(false, "m_TableName != \"\"");
        lua_newtable(L);
        return;
    }
    // The global is looked up on every push, so the adapter follows a script that assigns a new
    // table to the name.
    lua_pushstring(L, m_TableName.Get());
    lua_gettable(L, LUA_GLOBALSINDEX);
}

ScriptValue ScriptTableAdapter::Get(const FieldRef& field)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return m_NilIndex;
    HostScope scope(manager);
    lua_State* L = State();
    LuaTopGuard top(L);
    ScriptValue result = m_NilIndex;
    auto body = [this, &field](lua_State* S) -> int
    {
        Push(S);
        PushScriptValue(S, field.key);
        lua_gettable(S, -2);
        return 1;
    };
    if (RunProtected(L, 1, body) != 0)
    {
        manager->GetOutput()->Printf("ScriptError: %s", ScriptErrorText(L));
        return result;
    }
    // The result is converted before the guard's destructor runs, while the value is still on the
    // stack.
    return ToScriptValue(L, -1);
}

void ScriptTableAdapter::Set(const ScriptValue& key, const ScriptValue& value)
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return;
    HostScope scope(manager);
    lua_State* L = State();
    LuaTopGuard top(L);
    auto body = [this, &key, &value](lua_State* S) -> int
    {
        Push(S);
        PushScriptValue(S, key);
        PushScriptValue(S, value);
        // Storing nil removes the key, as in any Lua assignment.
        lua_settable(S, -3);
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
        manager->GetOutput()->Printf("ScriptError: %s", ScriptErrorText(L));
}

int32_t ScriptTableAdapter::GetSize()
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return 0;
    HostScope scope(manager);
    lua_State* L = State();
    LuaTopGuard top(L);
    int32_t count = 0;
    auto body = [this, &count](lua_State* S) -> int
    {
        Push(S);
        const int table = lua_gettop(S);
        lua_pushnil(S);
        while (lua_next(S, table) != 0)
        {
            // Counts every pair, including those with function values that Begin and Next pass
            // over, so the size can exceed the number of steps in a walk.
            ++count;
            lua_pop(S, 1);
        }
        return 0;
    };
    if (RunProtected(L, 0, body) != 0)
        manager->GetOutput()->Printf("ScriptError: %s", ScriptErrorText(L));
    return count;
}

namespace
{

// Steps lua_next from the key on top of the stack (table at tableSlot) past pairs whose value is
// a function; leaves the found key and value, or nothing at the end. Returns false at the end.
bool NextNonFunction(lua_State* L, int tableSlot)
{
    // tableSlot must be absolute or a pseudo-index, because lua_next changes the stack height.
    while (lua_next(L, tableSlot) != 0)
    {
        if (!lua_isfunction(L, -1))
            return true;
        lua_pop(L, 1);
    }
    return false;
}

} // namespace

// Returns the first key whose value is not a function, or m_NilIndex for a table without one. A
// walk calls Begin once and then Next until the key is m_NilIndex.
ScriptValue ScriptTableAdapter::Begin()
{
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return m_NilIndex;
    HostScope scope(manager);
    lua_State* L = State();
    LuaTopGuard top(L);
    auto body = [this](lua_State* S) -> int
    {
        Push(S);
        lua_pushnil(S);
        // The nil start key is on top, so the table is one slot below: with a top of 2 it is slot
        // 1.
        if (!NextNonFunction(S, lua_gettop(S) - 1))
            return 0;
        lua_pop(S, 1);
        return 1;
    };
    if (RunProtected(L, 1, body) != 0)
    {
        manager->GetOutput()->Printf("ScriptError: %s", ScriptErrorText(L));
        return m_NilIndex;
    }
    return lua_isnil(L, -1) ? m_NilIndex : ToScriptValue(L, -1);
}

void ScriptTableAdapter::Next(ScriptValue& key)
{
    // A nil key would make lua_next start from the beginning, and a loop that stepped past its end
    // would never stop.
    if (key.type == m_NilIndex.type && key.raw == m_NilIndex.raw)
    {
        VESK_ASSERT_TEXT(false, "index != m_NilIndex");
        return;
    }
    ScriptManager* manager = g_ScriptMgr;
    VESK_ASSERT(g_ScriptMgr);
    if (manager == nullptr)
        return;
    HostScope scope(manager);
    lua_State* L = State();
    LuaTopGuard top(L);
    // The old key is saved and the caller's key cleared first, so a script error or the end of the
    // table both leave nil and end the walk.
    const ScriptValue from = key;
    key = m_NilIndex;
    auto body = [this, &from](lua_State* S) -> int
    {
        Push(S);
        PushScriptValue(S, from);
        if (!NextNonFunction(S, lua_gettop(S) - 1))
            return 0;
        lua_pop(S, 1);
        return 1;
    };
    if (RunProtected(L, 1, body) != 0)
    {
        manager->GetOutput()->Printf("ScriptError: %s", ScriptErrorText(L));
        return;
    }
    if (!lua_isnil(L, -1))
        key = ToScriptValue(L, -1);
}

// --- LuaStack ------------------------------------------------------------------------------

namespace LuaStack
{

void GetVector(Vector3& out, lua_State* L, int index)
{
    LuaTable table;
    // Works on a copy, so the zeros filled in below never reach the script's table. A value that
    // is not a table asserts and then reads as (0, 0, 0).
    table.ReadFromStack(L, index);
    static const char* const kFields[3] = {"x", "y", "z"};
    float* components[3] = {&out.x, &out.y, &out.z};
    for (int n = 0; n < 3; ++n)
    {
        const ScriptValue key = ScriptValue::String(kFields[n]);
        const ScriptValue* value = table.Find(key);
        // A missing component counts as zero: {x = 1, z = 3} gives (1, 0, 3).
        if (value == nullptr)
            value = table.Set(key, ScriptValue::Int(0));
        *components[n] = value != nullptr ? value->GetFloat() : 0.0f;
    }
}

// Leaves one new table with the fields x, y and z on the stack, the same fields GetVector reads.
void PushVector(lua_State* L, const Vector3& v)
{
    LuaTable table;
    table.Set(ScriptValue::String("x"), ScriptValue::Float(v.x));
    table.Set(ScriptValue::String("y"), ScriptValue::Float(v.y));
    table.Set(ScriptValue::String("z"), ScriptValue::Float(v.z));
    table.PushNew(L);
}

} // namespace LuaStack

} // namespace Vesk
