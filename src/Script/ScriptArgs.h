// The arguments of one call of a native function, read the same way by every script table.
//
// The scope checks the arguments against the function's signature when it is made. A mismatch is
// reported under the function's script name ("ScriptError: Function <name> has inproper
// arguments, expected <signature>, source <script,line>") to the script output, and the call goes
// on: the reads give what the stack holds, and a value of another kind reads as the fallback (0,
// 0.0, false, a null text, a null pointer, a zero vector). Scripts are data, so a wrong call never
// ends the program.
//
// Reads either name an argument (1 is the first) or take the next one and advance. Once the
// arguments are read the function clears the stack (Clear) and pushes its results.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Script/lua/lua.h"

namespace Vesk
{

class LuaTable;

class ScriptArgs
{
public:
    // The scope with the check of the signature (alternatives separated by '|').
    ScriptArgs(lua_State* L, const char* name, const char* signature);
    // The scope of a function that checks nothing (or chooses its signature itself: Check).
    explicit ScriptArgs(lua_State* L);
    ScriptArgs(const ScriptArgs&) = delete;
    ScriptArgs& operator=(const ScriptArgs&) = delete;

    // The one rule of every table: true when the stack matches the signature; otherwise the
    // mismatch is reported under the name and the answer is false (the caller goes on).
    static bool Check(lua_State* L, const char* name, const char* signature);

    // Checks the arguments again, against the signature a function chose by their count or kind.
    bool Recheck(const char* name, const char* signature);

    lua_State* GetState() const { return m_State; }
    // The number of arguments found on entry.
    int GetCount() const { return m_Count; }
    // False after a reported mismatch.
    bool Matched() const { return m_Matched; }
    // True when the call received the argument at the index (1 is the first).
    bool Has(int index) const { return index >= 1 && index <= m_Count; }
    // The script type of the argument (LUA_TNONE past the last one).
    int TypeAt(int index) const;

    // Reads of one argument: an integer (an integer text converted; a float, even a whole one, and
    // any other value 0); a float (an integer converted, else 0.0, a text included); a flag (false
    // for nil, false and a missing argument); a text (numbers as their text, null for any other
    // value); a vector table's fields x, y and z (missing fields 0, a value that is no table the
    // zero vector).
    int32_t IntAt(int index) const;
    float FloatAt(int index) const;
    bool BoolAt(int index) const;
    const char* StringAt(int index) const;
    Vector3 VectorAt(int index) const;

    // The same reads of the next argument.
    int32_t ReadInt() { return IntAt(m_Next++); }
    float ReadFloat() { return FloatAt(m_Next++); }
    bool ReadBool() { return BoolAt(m_Next++); }
    const char* ReadString() { return StringAt(m_Next++); }
    Vector3 ReadVector() { return VectorAt(m_Next++); }
    // The next argument copied into the table (left empty when the argument is no table); false
    // when it is none.
    bool ReadTable(LuaTable& table);

    // The same reads of any slot of L (a negative index counts from the top), for the tables'
    // own readers.
    static int32_t IntOf(lua_State* L, int index);
    static float FloatOf(lua_State* L, int index);
    static bool BoolOf(lua_State* L, int index);
    static const char* StringOf(lua_State* L, int index);
    // The text, or an empty one where StringOf gives none.
    static const char* TextOf(lua_State* L, int index);
    static Vector3 VectorOf(lua_State* L, int index);

    // Sets the stack top to 0 for the results (once the arguments are read).
    void Clear();

private:
    lua_State* m_State;
    int m_Count;
    int m_Next;
    bool m_Matched;
};

} // namespace Vesk
