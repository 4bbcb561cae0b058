// Calls of the "AI" script functions as bytes: what the unit tests leave as seeds and the script
// table's fuzz target decodes. One input is a run of calls; a call is the function's name (its
// length in one byte, then the characters), the argument count (one byte) and each argument as a
// type byte and its payload:
//   0 nil, 1 false, 2 true, 3 integer (4 bytes LE), 4 float (4 bytes LE), 5 text (length byte,
//   characters), 6 vector table (three floats), 7 a live handle (one byte: which of the fixture's),
//   8 a light userdata of a raw 32-bit value (4 bytes LE), 9 a stale handle (one byte), 10 a
//   table with the field "object" or "anchor" holding a live handle (one byte each).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Script/lua/lua.h"

namespace Vesk::kavrel::ai::testkit
{

enum ScriptArgKind : uint8_t
{
    ARG_NIL = 0,
    ARG_FALSE = 1,
    ARG_TRUE = 2,
    ARG_INT = 3,
    ARG_FLOAT = 4,
    ARG_TEXT = 5,
    ARG_VECTOR = 6,
    ARG_LIVE = 7,
    ARG_RAW = 8,
    ARG_STALE = 9,
    ARG_FIELD = 10,
    ARG_KINDS = 11,
};

// Builds the bytes of a run of calls.
class ScriptCallWriter
{
public:
    ScriptCallWriter& Call(const std::string& name, uint8_t argc)
    {
        m_Bytes.push_back(uint8_t(name.size()));
        m_Bytes.insert(m_Bytes.end(), name.begin(), name.end());
        m_Bytes.push_back(argc);
        return *this;
    }
    ScriptCallWriter& Nil() { return Kind(ARG_NIL); }
    ScriptCallWriter& Bool(bool b) { return Kind(b ? ARG_TRUE : ARG_FALSE); }
    ScriptCallWriter& Int(int32_t v) { return Kind(ARG_INT).Word(uint32_t(v)); }
    ScriptCallWriter& Float(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return Kind(ARG_FLOAT).Word(w);
    }
    ScriptCallWriter& Text(const std::string& s)
    {
        Kind(ARG_TEXT);
        m_Bytes.push_back(uint8_t(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        return *this;
    }
    ScriptCallWriter& Vector(float x, float y, float z)
    {
        Kind(ARG_VECTOR);
        for (float f : {x, y, z})
        {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            Word(w);
        }
        return *this;
    }
    ScriptCallWriter& Live(uint8_t which) { return Kind(ARG_LIVE).Byte(which); }
    ScriptCallWriter& Raw(uint32_t value) { return Kind(ARG_RAW).Word(value); }
    ScriptCallWriter& Stale(uint8_t which) { return Kind(ARG_STALE).Byte(which); }
    ScriptCallWriter& Field(bool anchor, uint8_t which) { return Kind(ARG_FIELD).Byte(anchor ? 1 : 0).Byte(which); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    ScriptCallWriter& Kind(ScriptArgKind k) { return Byte(uint8_t(k)); }
    ScriptCallWriter& Byte(uint8_t b)
    {
        m_Bytes.push_back(b);
        return *this;
    }
    ScriptCallWriter& Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes.push_back(uint8_t(w >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};

// Reads a run of calls; every read is bounded by the bytes left, a short input ends the run.
class ScriptCallReader
{
public:
    ScriptCallReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool AtEnd() const { return m_Pos >= m_Size; }
    // The next call's name; false at the end.
    bool Name(std::string* name)
    {
        uint8_t length = 0;
        if (!Byte(&length) || m_Size - m_Pos < length)
            return false;
        name->assign(reinterpret_cast<const char*>(m_Data + m_Pos), length);
        m_Pos += length;
        return true;
    }
    bool Byte(uint8_t* b)
    {
        if (m_Pos >= m_Size)
            return false;
        *b = m_Data[m_Pos++];
        return true;
    }
    bool Word(uint32_t* w)
    {
        if (m_Size - m_Pos < 4 || m_Pos > m_Size)
            return false;
        *w = 0;
        for (int i = 0; i < 4; ++i)
            *w |= uint32_t(m_Data[m_Pos++]) << (8 * i);
        return true;
    }
    bool Float(float* f)
    {
        uint32_t w = 0;
        if (!Word(&w))
            return false;
        std::memcpy(f, &w, 4);
        return true;
    }
    bool Text(std::string* s)
    {
        uint8_t length = 0;
        if (!Byte(&length) || m_Size - m_Pos < length)
            return false;
        s->assign(reinterpret_cast<const char*>(m_Data + m_Pos), length);
        m_Pos += length;
        return true;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// Pushes one decoded argument; handles come from the caller's lists (live and stale ids, pushed
// as light userdata). False when the input ran out.
inline bool PushScriptArg(lua_State* L, ScriptCallReader& in, const std::vector<uint32_t>& live,
                          const std::vector<uint32_t>& stale)
{
    uint8_t kind = 0;
    if (!in.Byte(&kind))
        return false;
    auto pick = [](const std::vector<uint32_t>& ids, uint8_t which) -> uint32_t
    { return ids.empty() ? 0 : ids[which % ids.size()]; };
    auto pushId = [L](uint32_t id) { lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(id))); };
    switch (kind % ARG_KINDS)
    {
    case ARG_NIL:
        lua_pushnil(L);
        return true;
    case ARG_FALSE:
    case ARG_TRUE:
        lua_pushboolean(L, kind % ARG_KINDS == ARG_TRUE);
        return true;
    case ARG_INT:
    {
        uint32_t w = 0;
        if (!in.Word(&w))
            return false;
        lua_pushinteger(L, int32_t(w));
        return true;
    }
    case ARG_FLOAT:
    {
        float f = 0.0f;
        if (!in.Float(&f))
            return false;
        lua_pushnumber(L, f);
        return true;
    }
    case ARG_TEXT:
    {
        std::string s;
        if (!in.Text(&s))
            return false;
        lua_pushlstring(L, s.data(), s.size());
        return true;
    }
    case ARG_VECTOR:
    {
        float v[3] = {};
        for (float& f : v)
            if (!in.Float(&f))
                return false;
        lua_newtable(L);
        const char* names[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i)
        {
            lua_pushstring(L, names[i]);
            lua_pushnumber(L, v[i]);
            lua_rawset(L, -3);
        }
        return true;
    }
    case ARG_LIVE:
    case ARG_STALE:
    {
        uint8_t which = 0;
        if (!in.Byte(&which))
            return false;
        pushId(pick(kind % ARG_KINDS == ARG_LIVE ? live : stale, which));
        return true;
    }
    case ARG_RAW:
    {
        uint32_t w = 0;
        if (!in.Word(&w))
            return false;
        pushId(w);
        return true;
    }
    default:
    {
        uint8_t field = 0, which = 0;
        if (!in.Byte(&field) || !in.Byte(&which))
            return false;
        lua_newtable(L);
        lua_pushstring(L, (field & 1) != 0 ? "anchor" : "object");
        pushId(pick(live, which));
        lua_rawset(L, -3);
        return true;
    }
    }
}

} // namespace Vesk::kavrel::ai::testkit
