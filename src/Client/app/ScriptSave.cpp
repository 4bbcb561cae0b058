// The script table "Stream": typed items of the level script's own values, written while the
// level runs "OnSave" and read back while it runs "OnLoad".
#include "Client/app/ScriptSave.h"

#include <cstring>

#include "Client/app/Level.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::ScriptSave
{

namespace
{

// Borrowed pointers: this code neither creates nor releases the streams. Null means that no save
// or load is running, which is what HasSave and HasLoad test before a script call touches a
// stream.
ISave* g_SaveStream = nullptr;
ILoad* g_LoadStream = nullptr;

// Texts up to this count are read into a fixed buffer; longer ones into one of their size.
constexpr uint32_t kStringBuffer = 512;

// This table and the next two are indexed by Kind, so their entries must keep the order int, bool,
// float, string.
const char* const kFailedRead[] = {"WARNING: Script failed to read int", "WARNING: Script failed to read bool",
                                   "WARNING: Script failed to read float", "WARNING: Script failed to read string"};
const char* const kTypeNames[] = {"int", "bool", "float", "string"};
const uint8_t kTags[] = {kTagInt, kTagBool, kTagFloat, kTagString};
// The values start at 0 and serve as array indexes. A new kind needs an entry at the same place in
// kFailedRead, kTypeNames and kTags.
enum Kind
{
    KIND_INT,
    KIND_BOOL,
    KIND_FLOAT,
    KIND_STRING,
};

// Reads the tag of a typed read; false (with the warning) when it is missing or another one.
bool ReadExpectedTag(ILoad* load, Kind kind)
{
    uint8_t tag = 0;
    if (!load->ReadChar(tag))
    {
        LogWarning("%s", kFailedRead[kind]);
        return false;
    }
    if (tag != kTags[kind])
    {
        // Only the tag byte is gone at this point. If a script asks for an int where a float was
        // written, the float's four bytes stay in the stream, and the next typed read takes the
        // first of them for a tag.
        LogWarning("WARNING: Script wants to read %s, but stream value is <%c>", kTypeNames[kind], char(tag));
        return false;
    }
    return true;
}

// The value of an 's' item after its tag: the u16 count, then the stream string.
bool ReadStringValue(ILoad* load, std::string& out)
{
    // The writer stores the count unsigned but ReadShort gives a signed value, hence the cast
    // below: a stored 0xFFFF arrives as -1 and must compare as 65535 to take the long-text path.
    int16_t count = 0;
    if (!load->ReadShort(count))
        return false;
    // A count above the fixed buffer: a text of any length (its stored length is checked against
    // the chunk by the reader); else at most the buffer.
    BufString<32, 0> text;
    // The count includes the terminator, so a text of 511 characters (count 512) still goes
    // through the fixed buffer and one of 512 characters (count 513) goes to ReadString.
    const bool read = uint16_t(count) > kStringBuffer ? load->ReadString(text)
                                                       : Level::ReadSavedText(load, text, kStringBuffer);
    if (read)
        out = text.Get();
    return read;
}

bool HasSave()
{
    // Scripts reach this outside a save too: said, and nothing is written.
    if (g_SaveStream == nullptr)
        LogWarning("WARNING: Stream: no save stream outside \"OnSave\"");
    return g_SaveStream != nullptr;
}

// The gate for the reading functions. When it fails they return no result at all, not a default
// value, so the script sees nil in an assignment.
bool HasLoad()
{
    if (g_LoadStream == nullptr)
        LogWarning("WARNING: Stream: no load stream outside \"OnLoad\"");
    return g_LoadStream != nullptr;
}

bool Checked(lua_State* L, const char* function, const char* signature)
{
    return ScriptArgs::Check(L, function, signature);
}

int ScriptWriteInt(lua_State* L)
{
    Checked(L, "Stream.WriteInt", "n");
    if (!HasSave())
        return 0;
    WriteIntItem(g_SaveStream, int32_t(lua_tointeger(L, 1)));
    return 0;
}

int ScriptWriteBool(lua_State* L)
{
    Checked(L, "Stream.WriteBool", "b");
    if (!HasSave())
        return 0;
    // A number is compared with 0 instead of going through lua_toboolean, because Lua counts the
    // number 0 as true. WriteBool(0) therefore stores false.
    const bool value = lua_isboolean(L, 1) ? lua_toboolean(L, 1) != 0 : lua_tointeger(L, 1) != 0;
    WriteBoolItem(g_SaveStream, value);
    return 0;
}

int ScriptWriteFloat(lua_State* L)
{
    Checked(L, "Stream.WriteFloat", "f");
    if (!HasSave())
        return 0;
    WriteFloatItem(g_SaveStream, float(lua_tonumber(L, 1)));
    return 0;
}

int ScriptWriteString(lua_State* L)
{
    // Reported under the name the scripts have always seen for it.
    Checked(L, "Stream.WriteInt", "s");
    if (!HasSave())
        return 0;
    WriteStringItem(g_SaveStream, lua_tostring(L, 1));
    return 0;
}

// Picks the item's tag from the Lua type of the argument, so that Read can later restore the value
// without being told its type.
int ScriptWrite(lua_State* L)
{
    if (!HasSave())
        return 0;
    switch (lua_type(L, 1))
    {
    // Integers and floats are separate types in this Lua. Each keeps its own tag, so a float is
    // not cut to an integer on the way through the file.
    case LUA_TNUMBER:
        WriteIntItem(g_SaveStream, int32_t(lua_tointeger(L, 1)));
        break;
    case LUA_TFLOAT:
        WriteFloatItem(g_SaveStream, float(lua_tonumber(L, 1)));
        break;
    case LUA_TBOOLEAN:
        WriteBoolItem(g_SaveStream, lua_toboolean(L, 1) != 0);
        break;
    case LUA_TSTRING:
        WriteStringItem(g_SaveStream, lua_tostring(L, 1));
        break;
    default:
        break; // tables, functions and the rest have no stream form
    }
    return 0;
}

int ScriptReadInt(lua_State* L)
{
    if (!HasLoad())
        return 0;
    // A failed read pushes the default 0, which the script cannot tell from a stored 0; the
    // warning in the log is the only difference.
    lua_pushinteger(L, ReadIntItem(g_LoadStream));
    return 1;
}

int ScriptReadBool(lua_State* L)
{
    if (!HasLoad())
        return 0;
    lua_pushboolean(L, ReadBoolItem(g_LoadStream) ? 1 : 0);
    return 1;
}

int ScriptReadFloat(lua_State* L)
{
    if (!HasLoad())
        return 0;
    lua_pushnumber(L, ReadFloatItem(g_LoadStream));
    return 1;
}

int ScriptReadString(lua_State* L)
{
    if (!HasLoad())
        return 0;
    const std::string text = ReadStringItem(g_LoadStream);
    // The length is passed along and Lua makes its own copy, so the local string may go out of
    // scope on return.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// The counterpart of Write: the stored tag decides the type of the result. A missing or unknown
// tag gives nil, while a known tag whose value cannot be read gives that type's default.
int ScriptRead(lua_State* L)
{
    if (!HasLoad())
        return 0;
    ILoad* load = g_LoadStream;
    uint8_t tag = 0;
    if (!load->ReadChar(tag))
    {
        LogWarning("WARNING: Failed to read script value");
        lua_pushnil(L);
        return 1;
    }
    switch (tag)
    {
    case kTagBool:
    {
        bool value = false;
        if (!load->ReadBool(value))
        {
            LogWarning("WARNING: Failed to read script bool value");
            value = false;
        }
        lua_pushboolean(L, value ? 1 : 0);
        return 1;
    }
    case kTagFloat:
    {
        float value = 1.0f;
        if (!load->ReadFloat(value))
        {
            LogWarning("WARNING: Failed to read script float value");
            // Set again after the failure, so the result does not depend on what the reader left
            // in the variable. The other cases do the same.
            value = 1.0f;
        }
        lua_pushnumber(L, value);
        return 1;
    }
    case kTagInt:
    {
        int32_t value = 0;
        if (!load->ReadInt(value))
        {
            LogWarning("WARNING: Failed to read script int value");
            value = 0;
        }
        lua_pushinteger(L, value);
        return 1;
    }
    case kTagString:
    {
        std::string text;
        if (!ReadStringValue(load, text))
        {
            LogWarning("WARNING: Failed to read script string value");
            text.clear();
        }
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    // The size of an unknown item cannot be told, so nothing after its tag is skipped and the next
    // read starts right behind that byte.
    default:
        LogWarning("WARNING: Unknown script value");
        lua_pushnil(L);
        return 1;
    }
}

// The list is handed over without a count, so the pair of nulls must stay last. Register and
// Unregister share it, which keeps the two in step.
const ScriptFunctionList kStreamFunctions[] = {
    {"WriteInt", ScriptWriteInt},     {"WriteBool", ScriptWriteBool},   {"WriteFloat", ScriptWriteFloat},
    {"WriteString", ScriptWriteString}, {"Write", ScriptWrite},       {"ReadInt", ScriptReadInt},
    {"ReadBool", ScriptReadBool},     {"ReadFloat", ScriptReadFloat},   {"ReadString", ScriptReadString},
    {"Read", ScriptRead},             {nullptr, nullptr},
};

} // namespace

// Stores the pointer only. The caller keeps ownership and must clear it before the stream is
// released, or a later script call would write through a dangling pointer.
void SetSaveStream(ISave* save)
{
    g_SaveStream = save;
}

void SetLoadStream(ILoad* load)
{
    g_LoadStream = load;
}

// Drops both pointers whichever was set, so one call ends a save as well as a load.
void ClearStreams()
{
    g_SaveStream = nullptr;
    g_LoadStream = nullptr;
}

ISave* GetSaveStream()
{
    return g_SaveStream;
}

ILoad* GetLoadStream()
{
    return g_LoadStream;
}

void Register(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Stream");
    manager->RegisterFunction(kStreamFunctions);
    // The current table is state of the manager, so it is reset once the functions are in and does
    // not stay on "Stream" for whoever registers next.
    manager->SetCurrentTable(nullptr);
}

void Unregister(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Stream");
    manager->UnregisterFunctions(kStreamFunctions);
    manager->SetCurrentTable(nullptr);
}

bool WriteIntItem(ISave* save, int32_t value)
{
    // The value is written only if the tag was, and the stream must be non-null: the script
    // functions check that through HasSave, other callers have to do it themselves.
    return save->WriteChar(kTagInt) && save->WriteInt(value);
}

bool WriteBoolItem(ISave* save, bool value)
{
    return save->WriteChar(kTagBool) && save->WriteChar(value ? 1 : 0);
}

bool WriteFloatItem(ISave* save, float value)
{
    return save->WriteChar(kTagFloat) && save->WriteFloat(value);
}

bool WriteStringItem(ISave* save, const char* text)
{
    if (text == nullptr)
        text = "";
    // For "abc" the count is 4. From 65535 characters on it stays at 0xFFFF, which is still above
    // kStringBuffer, so the reader takes the path that goes by the stream string's own length.
    const size_t length = std::strlen(text);
    // The count field is 16 bits; the stream string after it carries the whole text.
    const uint16_t count = length + 1 > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(length + 1);
    return save->WriteChar(kTagString) && save->WriteWord(count) && save->WriteString(text);
}

int32_t ReadIntItem(ILoad* load)
{
    if (!ReadExpectedTag(load, KIND_INT))
        return 0;
    int32_t value = 0;
    if (!load->ReadInt(value))
    {
        LogWarning("%s", kFailedRead[KIND_INT]);
        return 0;
    }
    return value;
}

bool ReadBoolItem(ILoad* load)
{
    if (!ReadExpectedTag(load, KIND_BOOL))
        return false;
    bool value = false;
    if (!load->ReadBool(value))
    {
        LogWarning("%s", kFailedRead[KIND_INT]);
        return false;
    }
    return value;
}

float ReadFloatItem(ILoad* load)
{
    // The float default is 1.0, not 0, for a wrong tag as well as for a missing value; ScriptRead
    // uses the same one.
    if (!ReadExpectedTag(load, KIND_FLOAT))
        return 1.0f;
    float value = 1.0f;
    if (!load->ReadFloat(value))
    {
        LogWarning("%s", kFailedRead[KIND_FLOAT]);
        return 1.0f;
    }
    return value;
}

// Returns the text by value, and an empty one on failure, so part of a broken item is never handed
// on.
std::string ReadStringItem(ILoad* load)
{
    if (!ReadExpectedTag(load, KIND_STRING))
        return std::string();
    std::string text;
    if (!ReadStringValue(load, text))
    {
        LogWarning("%s", kFailedRead[KIND_STRING]);
        return std::string();
    }
    return text;
}

} // namespace Vesk::kavrel::ScriptSave
