// The "Level" script functions of the world's objects and areas: find a placed object by its
// identifier, move and measure it, switch its states and physics, register water-skip areas,
// find rooms and visit the entities in a box.
//
// A world object crosses into scripts as the world's 32-bit handle; every use checks that the
// level's world still has an object under it with the identifier it was found by.
#include <cstring>
#include <strings.h>

#include "Client/app/Level.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/Log.h"
#include "Math/Vector4.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/INode.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

// Scene objects ForEachEntity visits, and how many at most.
constexpr int32_t kEntityQueryMask = 24700;
// Size of the result array in ForEachEntity, and also the limit given to the query, so the two
// must stay the same.
constexpr int32_t kMaxEntities = 64;

// Null when there is no level or the level has no world, so callers that have not resolved an
// object need only one test.
IWorld* WorldOf(Level* level)
{
    return level != nullptr ? level->GetWorld() : nullptr;
}

int FindWorldObject(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.FindWorldObject", "s");
    const uint32_t id = ArgFourCC(L, 1);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    // The id kNone is refused before the search, so it can never match an object.
    if (world == nullptr || id == kNone)
        return PushNil(L);
    const WorldObject object = world->FindObjectByID(id);
    // Three different values stand for no object here; all of them become nil, so a script can
    // test the result directly.
    if (object == 0 || object == VESK_INVALID || object == VESK_INVALID_PTR)
        return PushNil(L);
    // The handle is an integer carried in a pointer-sized value. It must not be dereferenced; the
    // other functions turn it back with WorldObjectArg.
    return PushHandle(L, reinterpret_cast<void*>(object));
}

int GetWorldObjectPos(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetWorldObjectPos", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    // An object that no longer resolves gives no results at all, not zeros. The code below relies
    // on a nonzero object meaning that level and world exist, which is why WorldOf is used without
    // another test.
    if (object == 0)
        return 0;
    Vector3 p(0.0f, 0.0f, 0.0f);
    // Only the position is asked for; the null arguments leave out the other parts of the
    // placement.
    WorldOf(level)->GetObjectPlacement(object, &p, nullptr, nullptr);
    PushFloat(L, p.x);
    PushFloat(L, p.y);
    PushFloat(L, p.z);
    return 3;
}

// Reads three consecutive arguments starting at index, so a box from index 2 takes 2 to 4 for its
// minimum and 5 to 7 for its maximum.
Vector3 ArgPoint(lua_State* L, int index)
{
    return Vector3(ArgFloat(L, index), ArgFloat(L, index + 1), ArgFloat(L, index + 2));
}

int SetWorldObjectPos(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetWorldObjectPos", "ufff");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const Vector3 p = ArgPoint(L, 2);
    lua_settop(L, 0);
    if (object == 0)
        return 0;
    Matrix4 m;
    // The current matrix is read first and only its translation replaced, so the object keeps its
    // rotation and scale. SetWorldObjectPosImm reaches the position through the placement call
    // instead.
    WorldOf(level)->GetObjectMatrix(object, m);
    m.SetTranslationPart(p);
    WorldOf(level)->SetObjectMatrix(object, m);
    return 0;
}

int SetWorldObjectPosImm(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetWorldObjectPosImm", "ufff");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const Vector3 p = ArgPoint(L, 2);
    lua_settop(L, 0);
    // The null arguments mean that only the position is handed over, so no matrix has to be read
    // first.
    if (object != 0)
        WorldOf(level)->SetObjectPlacement(object, &p, nullptr, nullptr);
    return 0;
}

int SetWorldObjectRot(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetWorldObjectRot", "ufff");
    const WorldObject object = WorldObjectArg(L, 1, level);
    // The angles are converted by ArgAngle and taken in the order x, y, z, which is not the order
    // in which they are applied below.
    const float a = ArgAngle(L, 2), b = ArgAngle(L, 3), c = ArgAngle(L, 4);
    lua_settop(L, 0);
    if (object == 0)
        return 0;
    // About z by c, then about x by a, then about y by b; a zero angle adds no turn.
    const Quaternion q = ComposeTurns(
        {{c, Vector3(0.0f, 0.0f, 1.0f)}, {a, Vector3(1.0f, 0.0f, 0.0f)}, {b, Vector3(0.0f, 1.0f, 0.0f)}});
    // Only the rotation is passed; position and the remaining placement part are given as null.
    WorldOf(level)->SetObjectPlacement(object, nullptr, nullptr, &q);
    return 0;
}

int GetWorldObjectRot(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetWorldObjectRot", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    if (object == 0)
        return 0;
    // Starts as the identity rotation, so the quaternion holds a valid value before the world
    // fills it in.
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    WorldOf(level)->GetObjectPlacement(object, nullptr, nullptr, &q);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    q.GetEulerAngles(&x, &y, &z);
    // Pushed through PushAngle, the counterpart of the ArgAngle calls in SetWorldObjectRot, so
    // both functions speak to scripts in the same unit.
    PushAngle(L, x);
    PushAngle(L, y);
    PushAngle(L, z);
    return 3;
}

int GetWorldObjectAABB(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetWorldObjectAABB", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    if (object == 0)
        return 0;
    Box3 box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    WorldOf(level)->GetObjectBox(object, box, 1);
    // Six numbers go back, the minimum corner's x, y, z and then the maximum's; the order of this
    // list is the order the script receives.
    for (const float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        PushFloat(L, v);
    return 6;
}

// The world's option number of a state name (exact), 0 for a name that is none of them.
int32_t StateOption(const char* name)
{
    // Zero is free to mean unknown because the real options start at 1. The comparison minds case,
    // so "Hidden" gives 0 and the callers do nothing.
    if (name == nullptr)
        return 0;
    if (std::strcmp(name, "ambient_cube") == 0)
        return 1;
    if (std::strcmp(name, "light_switch") == 0)
        return 2;
    if (std::strcmp(name, "hidden") == 0)
        return 3;
    return 0;
}

int SetWorldObjectState(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetWorldObjectState", "usb");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const char* name = ArgString(L, 2);
    const bool on = ArgBool(L, 3);
    lua_settop(L, 0);
    if (object == 0)
        return 0;
    IWorld* world = WorldOf(level);
    // Tested before StateOption, which does not know this name and would make the call end without
    // effect.
    if (name != nullptr && std::strcmp(name, "collision") == 0)
    {
        // Collision is the terrain world's own switch; a world without one keeps its collision.
        if (auto* terrain = dynamic_cast<TerrainWorld*>(world))
            terrain->EnableObjectCollision(object, on);
        return 0;
    }
    const int32_t option = StateOption(name);
    // An unknown name is ignored silently, so a misspelled state changes nothing and raises no
    // message here.
    if (option == 0)
        return 0;
    // A broken lamp stays dark.
    if (option == 2 && on && world->GetObjectStateBit(object))
        return 0;
    // Reached for options 1 to 3. Switching a light off always gets here; only switching one on is
    // held back by the object's state bit.
    world->SetObjectOption(object, option, on ? 1 : 0);
    return 0;
}

int GetWorldObjectState(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetWorldObjectState", "us");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const char* name = ArgString(L, 2);
    lua_settop(L, 0);
    // The count of results depends on the name: one boolean for "exploded" and the options, three
    // numbers for "ai_offset", and none when the object or the state is unknown.
    if (object == 0 || name == nullptr)
        return 0;
    IWorld* world = WorldOf(level);
    // Read from the object's state bit rather than an option, and only readable:
    // SetWorldObjectState ignores this name. IsWorldObjectExploded reads the same bit.
    if (std::strcmp(name, "exploded") == 0)
        return PushBool(L, world->GetObjectStateBit(object));
    if (std::strcmp(name, "ai_offset") == 0)
    {
        // The point the AI aims at on the object, kept with its switch; nothing without one.
        auto* terrain = dynamic_cast<TerrainWorld*>(world);
        // The order of the tests matters: the cast must succeed before the terrain is asked, and
        // the switch data is read as a Vector3 only once option 4 is reported for the object.
        const auto* point = terrain != nullptr && terrain->QueryObjectState(object, 4, nullptr)
                                ? static_cast<const Vector3*>(terrain->GetObjectSwitchData(object))
                                : nullptr;
        if (point == nullptr)
            return 0;
        PushFloat(L, point->x);
        PushFloat(L, point->y);
        PushFloat(L, point->z);
        return 3;
    }
    // "collision" can be set but not read: it has no option number, so here it gives no result.
    const int32_t option = StateOption(name);
    if (option == 0)
        return 0;
    return PushBool(L, world->QueryObjectState(object, option, nullptr));
}

int EnableWorldObjectPhysics(lua_State* L)
{
    Level* level = LevelOf(L);
    // The count picks the form to check. With the handle alone physics is switched on; with two
    // arguments the boolean decides.
    const bool withFlag = lua_gettop(L) >= 2;
    CheckArgs(L, "Level.EnableWorldObjectPhysics", withFlag ? "ub" : "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const bool on = !withFlag || ArgBool(L, 2);
    lua_settop(L, 0);
    if (object != 0)
        WorldOf(level)->SetObjectPhysicsEnabled(object, on);
    return 0;
}

int IsWorldObjectExploded(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.IsWorldObjectExploded", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    // A lost object gives no value, not false. IsWorldObjectAnimating differs: it answers false in
    // that case.
    return object != 0 ? PushBool(L, WorldOf(level)->GetObjectStateBit(object)) : 0;
}

int GetWorldObjectNode(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetWorldObjectNode", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    INode* node = object != 0 ? WorldOf(level)->ObjectToNode(object) : nullptr;
    if (node == nullptr)
        return 0;
    // Noted, so that the node can be handed back (to place an effect on it).
    NoteSceneNode(WorldOf(level), node, object);
    return PushHandle(L, node);
}

// Named apart from the SetWorldObjectSkin below, which does the work; scripts still see it under
// the shorter name through the table.
int SetWorldObjectSkinFunction(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetWorldObjectSkin", "ui");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const int32_t skin = ArgInt(L, 2);
    lua_settop(L, 0);
    if (object != 0)
        SetWorldObjectSkin(WorldOf(level), object, skin);
    return 0;
}

// The world's animation values of an object: play, from, to, speed, loop, position, visible-only
// and the stop notification (none).
int EnableWorldObjectAnim(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    // Valid counts are 2, 5, 6, 7 and 8. Any other, such as 3, is checked against the full
    // eight-argument form.
    const char* signature = n == 2   ? "ub"
                            : n == 5 ? "ubfff"
                            : n == 6 ? "ubffff"
                            : n == 7 ? "ubffffb"
                                     : "ubffffbb";
    CheckArgs(L, "Level.EnableWorldObjectAnim", signature);
    const WorldObject object = WorldObjectArg(L, 1, level);
    const bool on = ArgBool(L, 2);
    const bool known = n == 2 || n == 5 || n == 6 || n == 7 || n == 8;
    // Defaults for what the script leaves out: from and position are -1, loop and visible-only are
    // on. With two arguments only the play value comes from the script.
    float values[8] = {on ? 1.0f : 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f};
    if (n >= 5 || !known)
    {
        values[1] = ArgFloat(L, 3);
        values[2] = ArgFloat(L, 4);
        values[3] = ArgFloat(L, 5);
    }
    // Arguments 6 and 7 land crosswise: the sixth is the position in slot 5, the seventh the loop
    // flag in slot 4. For (object, true, 0, 30, 1, 5) the array becomes 1, 0, 30, 1, 1, 5, 1, 0.
    if (n >= 6 || !known)
        values[5] = ArgFloat(L, 6);
    if (n >= 7 || !known)
        values[4] = ArgBool(L, 7) ? 1.0f : 0.0f;
    if (n >= 8 || !known)
        values[6] = ArgBool(L, 8) ? 1.0f : 0.0f;
    lua_settop(L, 0);
    // The whole array is sent each time, so a later short call also sends the defaults and does
    // not keep values from an earlier one.
    if (object != 0)
        WorldOf(level)->SetObjectExtra(object, values);
    return 0;
}

int IsWorldObjectAnimating(lua_State* L)
{
    Level* level = LevelOf(L);
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    return PushBool(L, object != 0 && WorldOf(level)->HasWorldAnimation(object));
}

int GetWorldObjectAnimFrame(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetWorldObjectAnimFrame", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    // Always one number: 0 stands for a lost object as well as for an animation at its start.
    return PushFloat(L, object != 0 ? WorldOf(level)->GetObjectAnimationTime(object) : 0.0f);
}

int SetWorldObjectAnimFrame(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SetWorldObjectAnimFrame", "uf");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const float time = ArgFloat(L, 2);
    lua_settop(L, 0);
    if (object != 0)
        WorldOf(level)->SetObjectAnimFrame(object, time, nullptr, nullptr);
    return 0;
}

int ExplodeWorldObject(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.ExplodeWorldObject", "u");
    const WorldObject object = WorldObjectArg(L, 1, level);
    lua_settop(L, 0);
    // One point of damage: a breakable object breaks once its damage reaches its threshold.
    if (object != 0)
        WorldOf(level)->AdvanceObjectTimer(object, 1.0f, nullptr);
    return 0;
}

// A push of a world object's body: a force or a moment, given in the object's own axes when local.
template <bool Moment> int PushWorldObject(lua_State* L)
{
    // One body serves two script names: the table registers it with false for a force and with
    // true for a moment, and Moment also picks the name used in messages.
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, Moment ? "Level.AddWorldObjectPhysicsMoment" : "Level.AddWorldObjectPhysicsForce",
              n >= 5 ? "ufffb" : "ufff");
    const WorldObject object = WorldObjectArg(L, 1, level);
    Vector3 v = ArgPoint(L, 2);
    const bool local = n >= 5 && ArgBool(L, 5);
    lua_settop(L, 0);
    if (object == 0)
        return 0;
    IWorld* world = WorldOf(level);
    // A local vector goes through the object's matrix to become a world one; for an object turned
    // a quarter about y, its own z axis then points along world x or -x. Without the fifth
    // argument the vector is taken as world space.
    if (local)
    {
        Matrix4 m;
        world->GetObjectMatrix(object, m);
        v = m.TransformVector(v);
    }
    // Bodies that forces move belong to the terrain world's physics; other worlds have none.
    auto* terrain = dynamic_cast<TerrainWorld*>(world);
    // The push is dropped with a warning, so the script carries on in a world of another kind.
    if (terrain == nullptr)
        LogWarning("WARNING: %s: this world has no physics bodies to push",
                   Moment ? "Level.AddWorldObjectPhysicsMoment" : "Level.AddWorldObjectPhysicsForce");
    else if (Moment)
        terrain->AddObjectMoment(object, v);
    else
        terrain->AddObjectForce(object, v);
    return 0;
}

// Takes the object's identifier text, not a handle like its neighbours, and so repeats the search
// and the three no-object tests of FindWorldObject.
int EnableObjectHitNotify(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableObjectHitNotify", "sb");
    const uint32_t id = ArgFourCC(L, 1);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    const WorldObject object = world != nullptr && id != kNone ? world->FindObjectByID(id) : 0;
    if (object == 0 || object == VESK_INVALID || object == VESK_INVALID_PTR)
        return 0;
    // On: hit notification only; off: that bit goes, the others stay (a world that keeps no
    // notify byte of its own knows only that one bit).
    auto* terrain = dynamic_cast<TerrainWorld*>(world);
    // Needed only for switching off: a stored 5 is written back as 4. Switching on writes 1
    // whatever was stored.
    const uint32_t flags = terrain != nullptr ? terrain->GetObjectHitNotify(object) : 0u;
    world->SetObjectMark(object, on ? uint8_t(1) : uint8_t(flags & ~1u));
    return 0;
}

constexpr uint32_t kFlashColour = 0xDEC8AA;

// Lists the node on the HUD's flash list with the colour (the colour changes when it is listed
// already), or takes it off and clears its highlight. The flash starts anew either way.
void FlashNode(INode* node, bool on, uint32_t colour, bool recolour)
{
    const int32_t index = levelhud::FindFlashObject(node);
    // The phase goes back to 0 for a node already listed, so repeated calls restart its flash
    // instead of adding the node twice.
    if (index >= 0)
        levelhud::SetFlashObjectPhase(index, 0.0f);
    if (!on)
    {
        levelhud::RemoveFlashObject(node);
        // Taking the node off the list is not enough: the highlight colour is kept on the node
        // itself and has to be cleared here.
        node->m_HighlightColor = 0;
        return;
    }
    if (index < 0)
        levelhud::AddFlashObject(node, colour, 0.0f);
    else if (recolour)
        levelhud::SetFlashObjectColor(index, colour);
}

int EnableWorldObjectFlash(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.EnableWorldObjectFlash", n >= 5 ? "ubiii" : "ub");
    const WorldObject object = WorldObjectArg(L, 1, level);
    const bool on = ArgBool(L, 2);
    // Only the low 24 bits of the script's colour are kept, so 0xFF102030 becomes 0x102030. The
    // two-argument form uses the default colour, and because recolour is true it also replaces a
    // colour set earlier.
    const uint32_t colour = n >= 5 ? ArgColor(L, 3) & 0xFFFFFFu : kFlashColour;
    lua_settop(L, 0);
    INode* node = object != 0 ? WorldOf(level)->ObjectToNode(object) : nullptr;
    if (node != nullptr)
        FlashNode(node, on, colour, true);
    return 0;
}

int EnableEntityFlash(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.EnableEntityFlash", "ub");
    INode* node = EntityNodeArg(L, 1, level);
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    // Only VMF nodes flash. Recolour is false, so an entity already on the list keeps the colour
    // it was listed with.
    if (node != nullptr && node->IsClassID(NODE_CLASSID_VMF))
        FlashNode(node, on, kFlashColour, false);
    return 0;
}

int RegisterWorldArea(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.RegisterWorldArea", "sffffff");
    const char* kind = ArgString(L, 1);
    const Box3 box{ArgPoint(L, 2), ArgPoint(L, 5)};
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    // "WaterSkip" is the only kind accepted, in upper or lower case. An unknown kind, a missing
    // world and a refused area all give nil, so any number the script receives is a real index.
    if (world == nullptr || kind == nullptr || strcasecmp(kind, "WaterSkip") != 0)
        return PushNil(L);
    const int32_t index = world->AddBoxArea(0, box);
    return index >= 0 ? PushInt(L, index) : PushNil(L);
}

int GetRoom(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.GetRoom", "s");
    const char* name = ArgString(L, 1);
    lua_settop(L, 0);
    if (name == nullptr)
        return 0;
    IWorld* world = WorldOf(level);
    // The room's handle from the world's table (never an address): -1 for none.
    const WorldHandle room = world != nullptr ? world->FindAreaByCode(StringToFourCC(name)) : VESK_INVALID;
    // Both no-room values become -1, so a script has one number to test. A missing name is
    // different: it returns nothing.
    return PushInt(L, room == 0 || room == VESK_INVALID ? -1 : int32_t(room));
}

int ForEachEntity(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.ForEachEntity", "ssffffff");
    const char* function = ArgString(L, 2);
    const Box3 box{ArgPoint(L, 3), ArgPoint(L, 6)};
    // The name is copied: the stack is cleared before the calls.
    char name[64] = {};
    // At most 63 characters are copied into the zeroed array, so the text is always terminated. A
    // null name leaves it empty, which ends the function at the test below.
    if (function != nullptr)
        std::strncpy(name, function, sizeof(name) - 1);
    lua_settop(L, 0);
    IWorld* world = WorldOf(level);
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (trace == nullptr || name[0] == 0 || g_ScriptMgr == nullptr)
        return 0;
    QTreeData* found[kMaxEntities] = {};
    // The results are gathered before the first script call, so the callbacks run over a fixed
    // list and not inside the query.
    const int32_t count = trace->CollectNodes(box, found, kMaxEntities, kEntityQueryMask, 0, nullptr);
    for (int32_t i = 0; i < count && i < kMaxEntities; ++i)
    {
        // Only the level's own objects are handed to the script; anything else counts as none.
        void* owner = found[i] != nullptr ? found[i]->m_Owner : nullptr;
        // The owner is an untyped pointer, so it is compared with the level's actors and items
        // before it is passed on.
        void* entity = level->FindActor(owner) != nullptr || level->HasItem(owner) ? owner : nullptr;
        if (entity == nullptr)
            LogWarning("WARNING: Level.ForEachEntity: a found object has no entity (entity != NULL)");
        // The callback runs for a found object without an entity too, with nil as its argument, so
        // the script function must accept nil.
        const ScriptValue arg = entity != nullptr ? ScriptValue::UserData(entity) : ScriptValue::Nil();
        // The table is selected anew for each call and released after it, so the function is
        // looked up in "Level" and the selection does not outlast the loop.
        g_ScriptMgr->SetCurrentTable("Level");
        g_ScriptMgr->CallFunction(name, &arg, 1, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
    return 0;
}

// The script names and their functions, ended by the null pair. The order has no effect on which
// function a name gets, since no name appears twice.
const ScriptFunctionList kWorldFunctions[] = {
    {"FindWorldObject", FindWorldObject},
    {"SetWorldObjectPos", SetWorldObjectPos},
    {"SetWorldObjectPosImm", SetWorldObjectPosImm},
    {"GetWorldObjectPos", GetWorldObjectPos},
    {"SetWorldObjectRot", SetWorldObjectRot},
    {"GetWorldObjectRot", GetWorldObjectRot},
    {"GetWorldObjectAABB", GetWorldObjectAABB},
    {"SetWorldObjectState", SetWorldObjectState},
    {"GetWorldObjectState", GetWorldObjectState},
    {"EnableWorldObjectPhysics", EnableWorldObjectPhysics},
    {"IsWorldObjectExploded", IsWorldObjectExploded},
    {"RegisterWorldArea", RegisterWorldArea},
    {"GetRoom", GetRoom},
    {"ForEachEntity", ForEachEntity},
    {"GetWorldObjectNode", GetWorldObjectNode},
    {"SetWorldObjectSkin", SetWorldObjectSkinFunction},
    {"EnableWorldObjectAnim", EnableWorldObjectAnim},
    {"IsWorldObjectAnimating", IsWorldObjectAnimating},
    {"GetWorldObjectAnimFrame", GetWorldObjectAnimFrame},
    {"SetWorldObjectAnimFrame", SetWorldObjectAnimFrame},
    {"ExplodeWorldObject", ExplodeWorldObject},
    {"AddWorldObjectPhysicsForce", PushWorldObject<false>},
    {"AddWorldObjectPhysicsMoment", PushWorldObject<true>},
    {"EnableObjectHitNotify", EnableObjectHitNotify},
    {"EnableWorldObjectFlash", EnableWorldObjectFlash},
    {"EnableEntityFlash", EnableEntityFlash},
    {nullptr, nullptr},
};

} // namespace

void SetWorldObjectSkin(IWorld* world, uintptr_t object, int32_t skin)
{
    VmfModelContext* model = world != nullptr ? world->GetObjectModel(WorldObject(object)) : nullptr;
    const VmfModelRef* ref = model != nullptr ? model->GetModel() : nullptr;
    // Leaves objects without a model or skins alone. It must come before the clamp, which would
    // turn a count of 0 into skin -1.
    if (ref == nullptr || ref->GetNumSkins() <= 0)
        return;
    // A skin the model does not have is its last one.
    if (skin < 0 || skin >= ref->GetNumSkins())
        skin = ref->GetNumSkins() - 1;
    // Tested after the clamp, so a request beyond the end also counts as unchanged when the last
    // skin is already on: with 4 skins, 7 and -1 both mean 3.
    if (skin == model->m_Skin)
        return;
    model->SetSkin(skin, VmfModelContext::SKIN_ACQUIRE | VmfModelContext::SKIN_KEEP_OLD);
}

// Hands out the static table, which stays valid for the whole run; readers stop at its null pair.
const ScriptFunctionList* WorldFunctions()
{
    return kWorldFunctions;
}

} // namespace Vesk::kavrel::levelscript
