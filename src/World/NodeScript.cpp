// The script table "node": a node's placement and parent from scripts. Each function checks its
// arguments first; a mismatch is reported and the call goes on with what it can read. A node
// argument is used only when it is a live node with the script host's type mark; without one the
// call does nothing.
#include "Core/Log.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk
{

namespace
{

// The node of argument i, or null when it is none.
INode* NodeArg(lua_State* L, int i)
{
    // Null for nil, a missing argument or a value that is no userdata; that case gives null
    // without a warning here. The pointer is checked as a live node before the cast, because a
    // script can hold on to one after its node is gone.
    void* p = lua_touserdata(L, i);
    if (!INode::IsLiveNode(p))
    {
        if (p != nullptr)
            LogWarning("WARNING: node: argument %d is not a node", i);
        return nullptr;
    }
    INode* node = static_cast<INode*>(p);
    return node->GetTypeMagic() == kLuaObjectTypeMagic ? node : nullptr;
}

// Returns 3, the number of results the Lua function hands to its caller.
int PushVector(lua_State* L, const Vector3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

// A missing or non-numeric argument reads as 0, so a call with x alone gives (x, 0, 0).
Vector3 VectorArgs(lua_State* L, int first)
{
    return Vector3(float(lua_tonumber(L, first)), float(lua_tonumber(L, first + 1)), float(lua_tonumber(L, first + 2)));
}

// Without a usable node it returns no results, so the script sees nil.
int GetPosition(lua_State* L)
{
    ScriptArgs::Check(L, "node.GetPosition", "u");
    INode* node = NodeArg(L, 1);
    lua_settop(L, 0);
    return node != nullptr ? PushVector(L, node->m_Position) : 0;
}

// Writes the node's field and passes the same point to controller 0 if there is one. It queues no
// update itself; InvalidateTransforms is the call that rebuilds the local transform and does so.
int SetPosition(lua_State* L)
{
    ScriptArgs::Check(L, "node.SetPosition", "ufff");
    INode* node = NodeArg(L, 1);
    const Vector3 p = VectorArgs(L, 2);
    lua_settop(L, 0);
    if (node == nullptr)
        return 0;
    node->m_Position = p;
    if (INodeController* physics = node->GetController(0))
        physics->SetPosition(p);
    return 0;
}

// The three angles are in degrees and replace the whole rotation; an angle left out counts as 0.
int SetRotation(lua_State* L)
{
    ScriptArgs::Check(L, "node.SetRotation", "ufff");
    INode* node = NodeArg(L, 1);
    const Vector3 a = VectorArgs(L, 2);
    lua_settop(L, 0);
    if (node != nullptr)
        node->m_Rotation = NodeRotationFromDegrees(a.x, a.y, a.z);
    return 0;
}

// A node is never attached to itself. An absent or empty name gives point -1, which means the
// parent as a whole and not one of its attach points.
int AttachNode(lua_State* L)
{
    ScriptArgs::Check(L, "node.AttachNode", "uus");
    INode* parent = NodeArg(L, 1);
    INode* child = NodeArg(L, 2);
    const char* name = lua_tostring(L, 3);
    if (parent != nullptr && child != nullptr && parent != child)
    {
        const int32_t point = name != nullptr && name[0] != '\0' ? parent->FindAttachPoint(name) : -1;
        parent->AttachChild(child, point);
    }
    // Cleared only now: name points into a string that Lua owns, and it may be collected once it
    // is off the stack.
    lua_settop(L, 0);
    return 0;
}

int DeattachNode(lua_State* L)
{
    ScriptArgs::Check(L, "node.DeattachNode", "u");
    INode* node = NodeArg(L, 1);
    lua_settop(L, 0);
    if (node != nullptr)
        node->DetachFromParent();
    return 0;
}

// Row 2 of the world matrix is the node's z axis in world space. It is pushed as it stands, so a
// scaled matrix gives a vector that is not of unit length.
int GetDirection(lua_State* L)
{
    ScriptArgs::Check(L, "node.GetDirection", "u");
    INode* node = NodeArg(L, 1);
    lua_settop(L, 0);
    return node != nullptr ? PushVector(L, node->GetWorldMatrix().GetRow(2)) : 0;
}

// Same as GetDirection, but with row 0, the node's x axis.
int GetLeftVector(lua_State* L)
{
    ScriptArgs::Check(L, "node.GetLeftVector", "u");
    INode* node = NodeArg(L, 1);
    lua_settop(L, 0);
    return node != nullptr ? PushVector(L, node->GetWorldMatrix().GetRow(0)) : 0;
}

// Without the second argument the update is queued through NotifyUpdate; with true the world
// updates the node before the call returns. With true and no world, only the local transform and
// the changed flag are set.
int InvalidateTransforms(lua_State* L)
{
    ScriptArgs::Check(L, "node.InvalidateTransforms", "u|ub");
    INode* node = NodeArg(L, 1);
    const bool now = lua_gettop(L) >= 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (node == nullptr)
        return 0;
    node->UpdateLocalTransformParts(1 | 4); // rotation and position, no scale
    node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    IWorld* world = node->GetWorld();
    if (!now)
        node->NotifyUpdate(1);
    else if (world != nullptr)
    {
        // MOVED makes the world put the node in its tree again; kind 2 runs the update at once.
        node->m_INodeFlags |= INode::MOVED;
        world->NodeChanged(node, 2);
    }
    return 0;
}

} // namespace

// The null pair ends the list.
extern const ScriptFunctionList g_NodeScriptFunctions[] = {
    {"GetPosition", GetPosition},
    {"SetPosition", SetPosition},
    {"SetRotation", SetRotation},
    {"AttachNode", AttachNode},
    {"DeattachNode", DeattachNode},
    {"GetDirection", GetDirection},
    {"GetLeftVector", GetLeftVector},
    {"InvalidateTransforms", InvalidateTransforms},
    {nullptr, nullptr},
};

} // namespace Vesk
