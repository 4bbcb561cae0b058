// Test harness for the standard libraries: a script state with the three libraries and
// simple stand-ins for the host's print, error and assert, and a runner that executes a
// snippet and renders its results (or its error) as one line of text.
#pragma once

#include <cstdio>
#include <string>

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"
#include "Script/lua/lualib.h"

namespace Vesk::ScriptTest
{

// Text written by the harness's print.
inline std::string& PrintedText()
{
    static std::string text;
    return text;
}

// error (message [, level]): the level's position is put in front of a text message.
inline int HarnessError(lua_State* L)
{
    int level = luaL_optint(L, 2, 1);
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0)
    {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

inline int HarnessAssert(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_toboolean(L, 1))
        return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
    return lua_gettop(L);
}

inline int HarnessPrint(lua_State* L)
{
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++)
    {
        lua_pushliteral(L, "tostring");
        lua_gettable(L, LUA_GLOBALSINDEX);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (i > 1)
            PrintedText() += "\t";
        const char* s = lua_tostring(L, -1);
        PrintedText() += s ? s : "?";
        lua_pop(L, 1);
    }
    PrintedText() += "\n";
    return 0;
}

// A fresh interpreter with the standard libraries and the harness's host functions.
class ScriptState
{
public:
    explicit ScriptState(bool hostFunctions = true) : m_L(lua_open())
    {
        if (m_L == nullptr)
            return;
        luaopen_stdlibs(m_L);
        if (hostFunctions)
        {
            lua_register(m_L, "error", HarnessError);
            lua_register(m_L, "assert", HarnessAssert);
            lua_register(m_L, "print", HarnessPrint);
        }
    }
    ~ScriptState()
    {
        if (m_L)
            lua_close(m_L);
    }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    lua_State* L() const { return m_L; }

private:
    lua_State* m_L;
};

// The chunk that wraps a snippet: the snippet is the body of a function that starts on the
// chunk's first line (so its line numbers are the snippet's own); the chunk returns one text.
// Written in the language common to this interpreter and a stock 5.x one, so that the same
// chunk can be cross-checked against an outside interpreter.
inline std::string SnippetChunk(const std::string& code)
{
    return "local __case = function() " + code +
           "\nend\n"
           "local function __r(v)\n"
           "  local t = type(v)\n"
           "  if t == \"string\" then return string.format(\"%q\", v)\n"
           "  elseif t == \"float\" then return tostring(v) .. \"f\"\n"
           "  elseif t == \"number\" or t == \"nil\" or t == \"boolean\" then return tostring(v)\n"
           "  else return t end\n"
           "end\n"
           "local function __pack(ok, ...)\n"
           "  if not ok then return \"error: \" .. tostring(arg[1]) end\n"
           "  local s = \"\"\n"
           "  for i = 1, arg.n do\n"
           "    if i > 1 then s = s .. \", \" end\n"
           "    s = s .. __r(arg[i])\n"
           "  end\n"
           "  return s\n"
           "end\n"
           "return __pack(pcall(__case))\n";
}

// Runs a snippet in the state; "load: <message>" when the chunk does not compile.
inline std::string RunSnippet(lua_State* L, const std::string& code)
{
    std::string chunk = SnippetChunk(code);
    int top = lua_gettop(L);
    int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case");
    std::string result;
    if (status != 0)
    {
        const char* m = lua_tostring(L, -1);
        result = std::string("load: ") + (m ? m : "?");
    }
    else if (lua_pcall(L, 0, 1, 0) != 0)
    {
        const char* m = lua_tostring(L, -1);
        result = std::string("harness: ") + (m ? m : "?");
    }
    else
    {
        const char* m = lua_tostring(L, -1);
        result = m ? m : "?";
    }
    lua_settop(L, top);
    return result;
}

inline int AppendWriter(lua_State*, const void* p, size_t sz, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
    return 1;
}

// Runs a snippet after a trip through a precompiled chunk: compile, dump, load the dump.
inline std::string RunSnippetViaDump(lua_State* L, const std::string& code)
{
    std::string chunk = SnippetChunk(code);
    int top = lua_gettop(L);
    std::string result;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case") != 0)
    {
        result = std::string("load: ") + lua_tostring(L, -1);
    }
    else
    {
        std::string binary;
        lua_dump(L, AppendWriter, &binary);
        lua_settop(L, top);
        if (luaL_loadbuffer(L, binary.data(), binary.size(), "=binary") != 0)
        {
            const char* m = lua_tostring(L, -1);
            result = std::string("undump: ") + (m ? m : "?");
        }
        else if (lua_pcall(L, 0, 1, 0) != 0)
        {
            const char* m = lua_tostring(L, -1);
            result = std::string("harness: ") + (m ? m : "?");
        }
        else
        {
            const char* m = lua_tostring(L, -1);
            result = m ? m : "?";
        }
    }
    lua_settop(L, top);
    return result;
}

} // namespace Vesk::ScriptTest
