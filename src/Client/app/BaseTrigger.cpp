// Area triggers: the record, the script set-up, the queued enter and leave calls and the
// "Trigger" script table.
#include "Client/app/BaseTrigger.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/app/Level.h"
#include "Client/app/LevelChunksReader.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"

#include "Script/lua/lua.h"

namespace Vesk::kavrel
{

namespace
{

// Triggers alive now: scripts hand triggers over as bare addresses, checked against it.
std::vector<BaseTrigger*> g_LiveTriggers;

// A text of the record: a 16-bit length (terminator included) and the bytes. A length past the
// buffer refuses the record.
bool ReadText(ChunkReader& in, char* buffer, uint32_t size, const char* what)
{
    // Terminated first, so an empty text or a failed length read leaves an empty string.
    buffer[0] = 0;
    const uint16_t length = in.U16();
    if (!in.Ok())
        return false;
    // The terminator is counted in the length, so a length equal to the buffer size still fits.
    if (length > size)
    {
        LogWarning("WARNING: Trigger %s of %u bytes is longer than %u", what, unsigned(length), unsigned(size));
        in.Fail();
        return false;
    }
    if (length == 0)
        return true;
    if (!in.Read(buffer, length))
        return false;
    // Ends the text at its last counted byte even when the record holds something else there: a
    // length of 5 writes index 4.
    buffer[length - 1] = 0;
    return true;
}

void FourCC(uint32_t id, char out[5])
{
    // The highest byte comes first: 0x41424344 gives "ABCD".
    out[0] = char(id >> 24);
    out[1] = char(id >> 16);
    out[2] = char(id >> 8);
    out[3] = char(id);
    out[4] = 0;
}

} // namespace

BaseTrigger::~BaseTrigger()
{
    // A trigger joins the list only late in LoadParams, so one whose record failed before that is
    // not found here. Once erased, its address is refused by TriggerOf.
    auto it = std::find(g_LiveTriggers.begin(), g_LiveTriggers.end(), this);
    if (it != g_LiveTriggers.end())
        g_LiveTriggers.erase(it);
}

bool BaseTrigger::IsSafeScriptPath(const char* path)
{
    // An empty path is refused too, so a record that names a table but no script file fails to
    // load.
    if (path == nullptr || path[0] == 0 || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':') != nullptr)
        return false;
    // No part of the path may be "..".
    const char* part = path;
    while (*part != 0)
    {
        // Either slash ends a part. "a/../b" is refused at its second part, while "a..b/c" passes,
        // because only a part of exactly two dots counts.
        const char* end = part;
        while (*end != 0 && *end != '/' && *end != '\\')
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        // Steps over the separator, or stays on the terminator, which ends the outer loop.
        part = *end != 0 ? end + 1 : end;
    }
    return true;
}

bool BaseTrigger::LoadParams(ChunkReader& in, int32_t version, const char* const* params, int32_t numParams)
{
    // The reads follow the record's layout, and the reader's state is tested once after the whole
    // group.
    m_Flags = in.U32();
    m_Position = in.Vec();
    m_Rotation = in.Quat();
    m_BoxMin = in.Vec();
    m_BoxMax = in.Vec();
    if (!in.Ok())
        return false;
    SetBox(Box3{m_BoxMin, m_BoxMax});
    Matrix4 rotation;
    m_Rotation.ToMatrix(rotation);
    // The third row is the trigger's own z axis in the level: no rotation gives (0, 0, 1), the
    // field's default.
    m_Normal = rotation.GetRow(2);
    // Larger than m_Name, so a long name is still read whole and the reader stays in step with the
    // record; it is shortened only when copied.
    char name[kNameBufferSize];
    char table[kTableBufferSize];
    char file[kFileBufferSize];
    if (!ReadText(in, name, sizeof(name), "name") || !ReadText(in, table, sizeof(table), "script table") ||
        !ReadText(in, file, sizeof(file), "script file"))
        return false;
    if (std::strlen(name) > 32)
        LogWarning("WARNING: Unsupported trigger name <%s>", name);
    SafeStrCopy(m_Name, name, sizeof(m_Name));

    // Set-up of the script, between the texts and the parameters.
    bool firstRun = false;
    if (table[0] != 0)
    {
        bool already = false;
        const bool safe = IsSafeScriptPath(file);
        // The path is tested first, so a refused one never reaches RunFile.
        if (!safe || g_ScriptMgr == nullptr || !g_ScriptMgr->RunFile(file, true, &already))
        {
            LogWarning("WARNING: Failed to initialize trigger script <%s>", file);
            return false;
        }
        firstRun = !already;
    }
    else
        m_Flags |= F_NOSCRIPT;
    // A shared trigger takes its table's name; one without a table keeps its own, which the
    // "Level" callbacks are given to tell the triggers apart (an empty name would tell nothing).
    if ((m_Flags & F_SHAREDSCRIPT) != 0 && (m_Flags & F_NOSCRIPT) == 0)
        SafeStrCopy(m_Name, table, sizeof(m_Name));

    // Cleared first, so a record without parameters, or with a range outside the table, leaves
    // GetParam returning null.
    m_Params = nullptr;
    m_NumParams = 0;
    if (version >= 258)
    {
        const uint32_t first = in.U32();
        const uint32_t count = in.U32();
        if (!in.Ok())
            return false;
        // The range must lie inside the level's table.
        if (count != 0)
        {
            // Added in 64 bits: first 4294967295 with count 2 would wrap to 1 in 32 bits and pass.
            // A bad range costs the trigger its parameters, but the load goes on.
            if (params == nullptr || uint64_t(first) + count > uint64_t(numParams > 0 ? numParams : 0))
                LogWarning("WARNING: Trigger <%s>: parameters %u..%u lie outside the table of %d", m_Name,
                           unsigned(first), unsigned(first + count), int(numParams));
            else
            {
                // Points into the level's table without copying it, so the table must outlive the
                // trigger.
                m_Params = params + first;
                m_NumParams = count;
            }
        }
    }
    else
    {
        // Older records hold a text in this place. It is read and dropped so that the unique id
        // after it is read from the right position.
        char unused[kFileBufferSize];
        if (!ReadText(in, unused, sizeof(unused), "text"))
            return false;
    }
    // Records before version 257 have no id, and m_UniqueId keeps its value, 0 for a new trigger.
    if (version >= 257)
        m_UniqueId = in.U32();
    if (!in.Ok())
        return false;
    // Listed before any script runs, so an "OnInit" can already pass the trigger to the "Trigger"
    // functions. Loading the same object again does not list it twice.
    if (std::find(g_LiveTriggers.begin(), g_LiveTriggers.end(), this) == g_LiveTriggers.end())
        g_LiveTriggers.push_back(this);

    // The script hears of the trigger once the whole record is read: its "OnInit" already finds
    // the unique id.
    if ((m_Flags & F_NOSCRIPT) != 0 || g_ScriptMgr == nullptr)
        return true;
    // The current table is state of the one script manager, so it is set, used and put back to
    // null under the lock.
    ScriptLock lock;
    if ((m_Flags & F_SHAREDSCRIPT) != 0)
    {
        // With three triggers sharing one table, "OnInit" runs only for the one whose load ran the
        // file. It is called without arguments, as the table belongs to no single trigger.
        if (firstRun)
        {
            g_ScriptMgr->SetCurrentTable(table);
            if (g_ScriptMgr->HasFunction("OnInit"))
                g_ScriptMgr->CallFunction("OnInit", nullptr, 0, nullptr, 0);
            g_ScriptMgr->SetCurrentTable(nullptr);
        }
        return true;
    }
    // The clone is stored under the trigger's name, so triggers made from one script table each
    // keep their own "ObjectName" and "Object". Later calls find the table by m_Name again.
    g_ScriptMgr->CloneTable(m_Name, table);
    g_ScriptMgr->SetCurrentTable(m_Name);
    g_ScriptMgr->SetString("ObjectName", m_Name);
    g_ScriptMgr->SetUserData("Object", this);
    // HasFunction looks in the current table, whereas CallMethod is given the table's name, so the
    // current table is put back before the call.
    const bool hasInit = g_ScriptMgr->HasFunction("OnInit");
    g_ScriptMgr->SetCurrentTable(nullptr);
    if (hasInit)
        g_ScriptMgr->CallMethod(m_Name, "OnInit", nullptr, 0, nullptr, 0);
    return true;
}

const char* BaseTrigger::GetParam(int32_t n) const
{
    // A negative n is refused before the cast, which would turn it into a large unsigned number.
    if (m_Params == nullptr || n < 0 || uint32_t(n) >= m_NumParams)
        return nullptr;
    return m_Params[n];
}

void BaseTrigger::Enable(bool on)
{
    // Changes one bit and leaves the script flags alone. EnterArea and LeaveArea test it when a
    // queued call is carried out, so disabling a trigger also drops calls already waiting.
    m_Flags = on ? (m_Flags & ~F_TRIGGERDISABLED) : (m_Flags | F_TRIGGERDISABLED);
}

bool BaseTrigger::Intersects(const Box3& box) const
{
    // The boxes must overlap on all three axes; a gap on one of them is enough to keep them apart.
    return m_Box.min.x <= box.max.x && m_Box.max.x >= box.min.x && m_Box.min.y <= box.max.y &&
           m_Box.max.y >= box.min.y && m_Box.min.z <= box.max.z && m_Box.max.z >= box.min.z;
}

void BaseTrigger::OnEnter(INode* node)
{
    if (m_Level == nullptr)
    {
        LogWarning("WARNING: A trigger without a level is entered (m_Level != NULL)");
        return;
    }
    m_Level->PushTriggerCommand(this, COMMAND_ENTER, node);
}

void BaseTrigger::OnLeave(INode* node)
{
    if (m_Level == nullptr)
    {
        LogWarning("WARNING: A trigger without a level is left (m_Level != NULL)");
        return;
    }
    m_Level->PushTriggerCommand(this, COMMAND_LEAVE, node);
}

void BaseTrigger::ExecuteCommand(int32_t command, INode* node)
{
    switch (command)
    {
    case COMMAND_ENTER:
        EnterArea(node);
        break;
    case COMMAND_LEAVE:
        LeaveArea(node);
        break;
    default:
        LogWarning("WARNING: Bad trigger command %d", int(command));
        break;
    }
}

namespace
{

// Calls the script in one of three forms. The "Level" function gets the node, the trigger's name
// and the first parameter; a shared table's function gets the trigger itself in place of the name;
// a trigger's own table gets only the node, since it already holds "Object".
void CallArea(BaseTrigger* t, INode* node, const char* levelFunction, const char* tableFunction)
{
    if (g_ScriptMgr == nullptr)
        return;
    // A trigger without parameters hands nil for the first one.
    const char* param = t->GetParam(0);
    const ScriptValue first = param != nullptr ? ScriptValue::String(param) : ScriptValue::Nil();
    ScriptLock lock;
    // Tested before the shared flag: LoadParams sets F_NOSCRIPT on a trigger without a table even
    // if its record also says shared, and such a trigger has no table to call.
    if ((t->m_Flags & BaseTrigger::F_NOSCRIPT) != 0)
    {
        const ScriptValue args[3] = {ScriptValue::UserData(node), ScriptValue::String(t->m_Name), first};
        g_ScriptMgr->SetCurrentTable("Level");
        if (g_ScriptMgr->HasFunction(levelFunction))
            g_ScriptMgr->CallFunction(levelFunction, args, 3, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
    else if ((t->m_Flags & BaseTrigger::F_SHAREDSCRIPT) != 0)
    {
        const ScriptValue args[3] = {ScriptValue::UserData(node), ScriptValue::UserData(t), first};
        // For a shared trigger LoadParams has replaced m_Name with the table's name.
        g_ScriptMgr->SetCurrentTable(t->m_Name);
        if (g_ScriptMgr->HasFunction(tableFunction))
            g_ScriptMgr->CallFunction(tableFunction, args, 3, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
    else
    {
        const ScriptValue arg = ScriptValue::UserData(node);
        g_ScriptMgr->SetCurrentTable(t->m_Name);
        const bool has = g_ScriptMgr->HasFunction(tableFunction);
        g_ScriptMgr->SetCurrentTable(nullptr);
        if (has)
            g_ScriptMgr->CallMethod(t->m_Name, tableFunction, &arg, 1, nullptr, 0);
    }
}

} // namespace

void BaseTrigger::EnterArea(INode* node)
{
    // Tested here and not in OnEnter, so the state at the time the call is carried out decides.
    if ((m_Flags & F_TRIGGERDISABLED) != 0)
        return;
    // Trigger scripts may touch AI objects: the AI's asynchronous step ends first.
    if (m_Level != nullptr && m_Level->GetAI() != nullptr)
        m_Level->GetAI()->WaitFrame();
    CallArea(this, node, "OnEnterTriggerArea", "OnEnterArea");
}

void BaseTrigger::LeaveArea(INode* node)
{
    if ((m_Flags & F_TRIGGERDISABLED) != 0)
        return;
    CallArea(this, node, "OnLeaveTriggerArea", "OnLeaveArea");
}

// ---- the "Trigger" table --------------------------------------------------------------------

namespace
{

// Only compares the address with the live list and never reads through it, so the address of a
// destroyed trigger gives null.
BaseTrigger* TriggerOf(lua_State* L, int index)
{
    if (!lua_islightuserdata(L, index))
        return nullptr;
    void* p = lua_touserdata(L, index);
    for (BaseTrigger* t : g_LiveTriggers)
        if (t == p)
            return t;
    return nullptr;
}

bool Check(lua_State* L, const char* name, const char* signature)
{
    return ScriptArgs::Check(L, name, signature);
}

int PushVector(lua_State* L, const Vector3& v)
{
    // The argument slots are cleared first. With key and value pushed, the table lies third from
    // the top, hence -3; lua_settable pops both, which leaves the table as the result.
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushstring(L, "x");
    lua_pushnumber(L, v.x);
    lua_settable(L, -3);
    lua_pushstring(L, "y");
    lua_pushnumber(L, v.y);
    lua_settable(L, -3);
    lua_pushstring(L, "z");
    lua_pushnumber(L, v.z);
    lua_settable(L, -3);
    return 1;
}

int GetPosition(lua_State* L)
{
    Check(L, "Trigger.GetPosition", "u");
    BaseTrigger* t = TriggerOf(L, 1);
    // Returning 0 gives the script no value, which it sees as nil.
    return t != nullptr ? PushVector(L, t->m_Position) : 0;
}

int GetNormal(lua_State* L)
{
    Check(L, "Trigger.GetNormal", "u");
    BaseTrigger* t = TriggerOf(L, 1);
    return t != nullptr ? PushVector(L, t->m_Normal) : 0;
}

int IsIntersectNode(lua_State* L)
{
    Check(L, "Trigger.IsIntersectNode", "uu");
    BaseTrigger* t = TriggerOf(L, 1);
    void* p = lua_islightuserdata(L, 2) ? lua_touserdata(L, 2) : nullptr;
    if (t == nullptr)
        return 0;
    // Only a node that exists is looked at.
    auto* node = INode::IsLiveNode(p) ? static_cast<INode*>(p) : nullptr;
    lua_settop(L, 0);
    // A node that no longer exists answers false, while a trigger that no longer exists gives no
    // value at all.
    lua_pushboolean(L, node != nullptr && t->Intersects(node->m_WorldBox));
    return 1;
}

int GetUniqueId(lua_State* L)
{
    Check(L, "Trigger.GetUniqueId", "u");
    BaseTrigger* t = TriggerOf(L, 1);
    if (t == nullptr)
        return 0;
    // Four characters and the terminator. Lua copies the string, so a local buffer will do; an id
    // with a zero byte ends there, and id 0 gives an empty string.
    char id[5];
    FourCC(t->m_UniqueId, id);
    lua_settop(L, 0);
    lua_pushstring(L, id);
    return 1;
}

int GetScriptCmd(lua_State* L)
{
    Check(L, "Trigger.GetScriptCmd", "un");
    BaseTrigger* t = TriggerOf(L, 1);
    if (t == nullptr)
        return 0;
    // Anything that is not a number becomes -1 and so ends as nil.
    const lua_Number n = lua_isnumber(L, 2) ? ScriptArgs::FloatOf(L, 2) : -1.0;
    // The range is tested before the cast, because converting a double outside the int32_t range
    // is undefined. 3000000000 becomes -1, which GetParam refuses; 2.7 becomes 2; a NaN fails the
    // first comparison.
    const char* param = n >= 0.0 && n < 4294967296.0 ? t->GetParam(int32_t(n > 2147483647.0 ? -1 : n)) : nullptr;
    lua_settop(L, 0);
    if (param == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, param);
    return 1;
}

int Enable(lua_State* L)
{
    Check(L, "Trigger.Enable", "ub");
    BaseTrigger* t = TriggerOf(L, 1);
    if (t != nullptr)
        t->Enable(ScriptArgs::BoolOf(L, 2));
    lua_settop(L, 0);
    return 0;
}

// Used by both Register and Unregister, so the names set are the names cleared. The null pair ends
// the list.
const ScriptFunctionList kTriggerLibrary[] = {
    {"GetPosition", GetPosition}, {"GetNormal", GetNormal},       {"IsIntersectNode", IsIntersectNode},
    {"GetUniqueId", GetUniqueId}, {"GetScriptCmd", GetScriptCmd}, {"Enable", Enable},
    {nullptr, nullptr},
};

} // namespace

void TriggerScript::Register()
{
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    // The functions go into whichever table is current, so it is chosen first and put back to null
    // afterwards.
    g_ScriptMgr->SetCurrentTable(GetName());
    g_ScriptMgr->RegisterFunction(kTriggerLibrary);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

void TriggerScript::Unregister()
{
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable(GetName());
    g_ScriptMgr->UnregisterFunctions(kTriggerLibrary);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel
