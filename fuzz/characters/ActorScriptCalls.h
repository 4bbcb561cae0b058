// Calls of the "Actor" table described by bytes, for the fuzz target and the seeds its tests
// write. A call is: the function's index (modulo the table's size), the argument count (modulo
// 9), then each argument as a kind byte (modulo 6) and its value: 0 nil; 1 a boolean (one byte);
// 2 an integer (four bytes, little-endian); 3 a number (four bytes of a float); 4 a text (a length
// byte modulo 16, then that many bytes); 5 one of the caller's handles (a byte modulo their count).
// Calls follow each other to the end of the input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Script/ScriptManager.h"

namespace vfuzz
{

struct ActorCallArg
{
    enum Kind : uint8_t
    {
        Nil = 0,
        Bool = 1,
        Int = 2,
        Number = 3,
        Text = 4,
        Handle = 5,
    };
    Kind kind = Nil;
    int32_t integer = 0;
    float number = 0.0f;
    std::string text;
};

inline void AppendActorCall(std::vector<uint8_t>& out, uint8_t function,
                            const std::vector<ActorCallArg>& args)
{
    out.push_back(function);
    out.push_back(uint8_t(args.size()));
    for (const ActorCallArg& a : args)
    {
        out.push_back(a.kind);
        uint8_t word[4];
        switch (a.kind)
        {
        case ActorCallArg::Bool:
        case ActorCallArg::Handle:
            out.push_back(uint8_t(a.integer));
            break;
        case ActorCallArg::Int:
            std::memcpy(word, &a.integer, 4);
            out.insert(out.end(), word, word + 4);
            break;
        case ActorCallArg::Number:
            std::memcpy(word, &a.number, 4);
            out.insert(out.end(), word, word + 4);
            break;
        case ActorCallArg::Text:
            out.push_back(uint8_t(a.text.size()));
            out.insert(out.end(), a.text.begin(), a.text.end());
            break;
        default:
            break;
        }
    }
}

// Runs the calls of the bytes through the host's "Actor" table, each protected; handles are
// pushed as light userdata. Returns the number of calls made.
inline int RunActorCalls(lua_State* L, const uint8_t* data, size_t size, const luaL_reg* functions,
                         void* const* handles, size_t numHandles)
{
    size_t numFunctions = 0;
    while (functions[numFunctions].name != nullptr)
        ++numFunctions;
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    int calls = 0;
    while (at + 2 <= size && numFunctions > 0)
    {
        const luaL_reg& f = functions[byte() % numFunctions];
        const int count = byte() % 9;
        lua_settop(L, 0);
        lua_pushstring(L, "Actor");
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (lua_type(L, -1) != LUA_TTABLE)
            return calls;
        lua_pushstring(L, f.name);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        for (int i = 0; i < count; ++i)
        {
            const uint8_t kind = byte() % 6;
            switch (kind)
            {
            case ActorCallArg::Bool:
                lua_pushboolean(L, byte() & 1);
                break;
            case ActorCallArg::Int:
            case ActorCallArg::Number:
            {
                uint8_t word[4] = {byte(), byte(), byte(), byte()};
                int32_t integer;
                float number;
                std::memcpy(&integer, word, 4);
                std::memcpy(&number, word, 4);
                if (kind == ActorCallArg::Int)
                    lua_pushinteger(L, integer);
                else
                    lua_pushnumber(L, number);
                break;
            }
            case ActorCallArg::Text:
            {
                const size_t length = std::min<size_t>(byte() % 16, size - at);
                lua_pushlstring(L, reinterpret_cast<const char*>(data + at), length);
                at += length;
                break;
            }
            case ActorCallArg::Handle:
            {
                const uint8_t which = byte();
                if (numHandles > 0)
                    lua_pushlightuserdata(L, handles[which % numHandles]);
                else
                    lua_pushnil(L);
                break;
            }
            default:
                lua_pushnil(L);
                break;
            }
        }
        lua_pcall(L, count, LUA_MULTRET, 0);
        lua_settop(L, 0);
        ++calls;
    }
    return calls;
}

} // namespace vfuzz
