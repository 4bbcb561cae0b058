/*
 * Turns the arguments of a script call into live AI objects, entities, points, boxes and
 * identifiers, and pushes results back to Lua. Begin fills a Call with the state, the argument
 * count and the manager, and helpers that take a Call rely on it having succeeded. Object handles
 * and vectors are converted by ManagerScript, while raw entity pointers are matched here against
 * what the manager knows. The readers work on the stack in place, so a function reads its
 * arguments before it clears the stack.
 */
#include "AI/manager/AI_ScriptArgs.h"

#include <cstring>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/manager/AI_Player.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai::scriptargs
{

bool Begin(lua_State* L, const char* name, const char* signature, Call& call)
{
    call.L = L;
    call.count = lua_gettop(L);
    ManagerScript::CheckCall(L, name, signature);
    call.manager = ManagerScript::GetManager(L);
    // The state and count are filled in even when this is false; only the manager is then missing.
    return call.manager != nullptr;
}

Actor* ActorAt(const Call& call, int index)
{
    return ManagerScript::ToActor(call.L, index, call.manager);
}

Object* ActorObjectAt(const Call& call, int index)
{
    Actor* actor = ActorAt(call, index);
    return actor != nullptr ? ComponentOf<IActorRoster>(call.manager)->ObjectOf(actor) : nullptr;
}

Player* OptionalPlayer(const Call& call, bool given)
{
    // A given argument that names no live player yields null and does not fall back to the active
    // player.
    return given ? PlayerAt(call, 1) : call.manager->GetActivePlayer();
}

Player* PlayerAt(const Call& call, int index)
{
    return ManagerScript::ToPlayer(call.L, index, call.manager);
}

Object* ObjectAt(const Call& call, int index)
{
    return ManagerScript::ToObject(call.L, index, call.manager);
}

BaseAnchor* AnchorAt(const Call& call, int index, const char* field)
{
    return ManagerScript::ToAnchor(call.L, index, call.manager, field);
}

Door* DoorAt(const Call& call, int index)
{
    return ManagerScript::ToDoor(call.L, index, call.manager);
}

void PushObject(const Call& call, Object* object)
{
    ManagerScript::PushObject(call.L, call.manager, object);
}

void PushActor(const Call& call, Actor* actor)
{
    PushObject(call, actor != nullptr ? ComponentOf<IActorRoster>(call.manager)->ObjectOf(actor) : nullptr);
}

void PushAnchor(const Call& call, BaseAnchor* anchor)
{
    ManagerScript::PushAnchor(call.L, call.manager, anchor);
}

void PushDoor(const Call& call, Door* door)
{
    ManagerScript::PushDoor(call.L, call.manager, door);
}

// An entity is taken only when the AI knows it: the client entity of one of its players, of an
// actor of the actor manager, of an object or a dead body of the objects manager, or a player
// character of the level. Any other pointer is never followed.
BaseEntity* EntityAt(const Call& call, int index)
{
    if (lua_type(call.L, index) != LUA_TLIGHTUSERDATA || call.manager == nullptr)
        return nullptr;
    const void* pointer = lua_touserdata(call.L, index);
    if (pointer == nullptr)
        return nullptr;
    Manager* m = call.manager;
    // The script's pointer is only compared as an address, and the value returned is the AI's own
    // pointer.
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        if (Player* player = m->GetPlayer(i); player != nullptr && player->GetActorEntity() == pointer)
            return player->GetActorEntity();
    if (ILevel* level = m->GetLevel())
        for (uint32_t i = 0; i < level->GetNumPlayerEntities(); ++i)
            if (level->GetPlayerEntity(i) == pointer)
                return level->GetPlayerEntity(i);
    if (auto* actors = ComponentOf<IActorRoster>(m))
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
            if (BaseEntity* client = actors->ClientOf(actors->GetActor(i));
                client != nullptr && client == pointer)
                return client;
    if (auto* objects = ComponentOf<IObjectRegistry>(m))
    {
        for (uint32_t i = 0; i < objects->GetNumObjects(); ++i)
            if (Object* object = objects->GetObjectByIndex(i);
                object != nullptr && object->GetEntity() == pointer)
                return object->GetEntity();
        for (uint32_t i = 0; i < objects->GetNumDeadBodies(); ++i)
            if (DeadBodyInfo* body = objects->GetDeadBodyByIndex(i);
                body != nullptr && body->ParentActor == pointer)
                return body->ParentActor;
    }
    return nullptr;
}

void PushEntity(const Call& call, BaseEntity* entity)
{
    // Pushes the BaseEntity address, the same one EntityAt compares with. An entity pushed under
    // another base's address might not be recognised when a script hands it back.
    lua_pushlightuserdata(call.L, entity);
}

IComponent* ComponentSlot(Manager* manager, uint32_t classId)
{
    // A null manager gives a null slot, and dynamic_cast of null is null, so ComponentOf needs no
    // check of its own.
    return manager != nullptr ? manager->GetComponentSlot(classId) : nullptr;
}

Vector3 NumbersAt(lua_State* L, int index)
{
    return Vector3(float(lua_tonumber(L, index)), float(lua_tonumber(L, index + 1)),
                   float(lua_tonumber(L, index + 2)));
}

Vector3 PointOrNumbers(lua_State* L, int index)
{
    // A table takes one slot and three numbers take three, so later arguments move: after a point
    // at 2, the next one is at 3 or at 5.
    return lua_type(L, index) == LUA_TTABLE ? PointAt(L, index) : NumbersAt(L, index);
}

bool NumberField(lua_State* L, int index, const char* field, float* out)
{
    *out = 0.0f;
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    // The index must be positive, since pushing the key shifts relative ones: -1 would now name
    // the key. lua_rawget replaces the key with the value and bypasses metamethods, and the pop
    // below restores the stack.
    lua_pushstring(L, field);
    lua_rawget(L, index);
    const int type = lua_type(L, -1);
    // The type is tested because lua_tonumber would also convert a text such as "5", which does
    // not count as a number here.
    const bool number = type == LUA_TNUMBER || type == LUA_TFLOAT;
    if (number)
        *out = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return number;
}

Vector3 PointAt(lua_State* L, int index)
{
    return ManagerScript::ToVector(L, index);
}

void PushPoint(lua_State* L, const Vector3& point)
{
    ManagerScript::PushVector(L, point);
}

bool BoxOf(const char* function, const Vector3& min, const Vector3& max, Box3* box)
{
    // Written as negated >= so that a NaN corner is refused too. Equal corners pass, so a flat box
    // from 2 to 2 is valid. On failure *box is not written.
    if (!(max.x >= min.x) || !(max.y >= min.y) || !(max.z >= min.z))
    {
        LogWarning("WARNING: %s: the box (%g, %g, %g) - (%g, %g, %g) is inverted", function, double(min.x),
                   double(min.y), double(min.z), double(max.x), double(max.y), double(max.z));
        return false;
    }
    box->min = min;
    box->max = max;
    return true;
}

bool BoxAt(lua_State* L, int index, const char* function, Box3* box)
{
    return BoxOf(function, NumbersAt(L, index), NumbersAt(L, index + 3), box);
}

bool IdentifierAt(const Call& call, int index, const char* function, uint32_t* code)
{
    if (ManagerScript::ToIdentifier(call.L, index, code))
        return true;
    // The type is checked first because lua_tostring would change a number in the slot into a
    // string.
    const char* text = lua_type(call.L, index) == LUA_TSTRING ? lua_tostring(call.L, index) : nullptr;
    if (text != nullptr)
        LogWarning("WARNING: %s: the identifier <%s> is longer than four characters", function, text);
    else
        LogWarning("WARNING: %s: no identifier", function);
    return false;
}

bool OptionalIdentifierAt(const Call& call, int index, const char* function, uint32_t* code)
{
    *code = 0;
    // With index 2 and one argument the result is true and the code 0. An explicit nil counts as
    // an argument and goes to IdentifierAt.
    return call.count < index || IdentifierAt(call, index, function, code);
}

const char* IdentifierText(uint32_t code, char* buffer, size_t size)
{
    return FourCCToString(code, buffer, size);
}

bool Holds(bool holds, const char* rule)
{
    // The condition is passed through unchanged, so a caller can test the rule and choose its
    // fallback in one expression.
    if (!holds)
        LogWarning("WARNING: Assertion failed! (%s)", rule);
    return holds;
}

} // namespace Vesk::kavrel::ai::scriptargs
