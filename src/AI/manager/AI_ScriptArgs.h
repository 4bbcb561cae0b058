// What the "AI" table's functions on players, actors, objects and the world share: the start of a
// call (the signature check and the manager), the handles they read and push, points and boxes,
// four-character identifiers and the components they reach. Every reader answers null (or false)
// for a value that names nothing live, so a function can answer "nothing" instead of following it.
#pragma once

#include <cstdint>

#include "AI/manager/AI_IManager.h"
#include "Math/Vector3.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{

class Manager;
class Actor;
class Player;
class Object;
class BaseAnchor;
class Door;

namespace scriptargs
{

// One call of a table function: its state, its manager and its argument count.
struct Call
{
    lua_State* L = nullptr;
    Manager* manager = nullptr;
    int count = 0;
};

// Checks the arguments against the signature (a mismatch is reported and the call goes on with
// what the reads give) and takes the manager. False when there is no manager to act on: the
// function then returns nothing.
bool Begin(lua_State* L, const char* name, const char* signature, Call& call);

// The live AI object an argument names (null for nil, a stale or forged handle, or another kind).
Actor* ActorAt(const Call& call, int index);
// The same actor as the AI object it is, for what every object answers (its position, its room).
Object* ActorObjectAt(const Call& call, int index);
Player* PlayerAt(const Call& call, int index);
// The player of a function with an optional first argument: that argument when the call has the
// longer form, else the active player.
Player* OptionalPlayer(const Call& call, bool given);
// Any AI object: a plain object of the objects manager, a player or an actor.
Object* ObjectAt(const Call& call, int index);
// The client entity an argument names, or null.
BaseEntity* EntityAt(const Call& call, int index);
// An anchor record (from its handle, or a table's field), a door of the room analyzer (from its
// handle or a door table's field "object").
BaseAnchor* AnchorAt(const Call& call, int index, const char* field = "anchor");
Door* DoorAt(const Call& call, int index);

// Pushes the handle of the object; a null object pushes a light userdata holding null.
void PushObject(const Call& call, Object* object);
// The same for an actor, as the AI object it is.
void PushActor(const Call& call, Actor* actor);
void PushEntity(const Call& call, BaseEntity* entity);
void PushAnchor(const Call& call, BaseAnchor* anchor);
void PushDoor(const Call& call, Door* door);

// The fields x, y and z of the table at the index (missing or non-number fields read 0).
Vector3 PointAt(lua_State* L, int index);
// Three numbers from the index on.
Vector3 NumbersAt(lua_State* L, int index);
// The number field of a table at the index; false when it is missing or no number.
bool NumberField(lua_State* L, int index, const char* field, float* out);
// A point given as three numbers or as one vector table at the index.
Vector3 PointOrNumbers(lua_State* L, int index);
// Pushes {x = ..., y = ..., z = ...}.
void PushPoint(lua_State* L, const Vector3& point);

// A box from its corners; false, with a warning naming the function, when a maximum lies below
// its minimum.
bool BoxOf(const char* function, const Vector3& min, const Vector3& max, Box3* box);
// The box of six numbers from the index on (x1, y1, z1, x2, y2, z2).
bool BoxAt(lua_State* L, int index, const char* function, Box3* box);

// The four-character code of a text argument; false, with a warning naming the function, for a
// missing text or one of more than four characters.
bool IdentifierAt(const Call& call, int index, const char* function, uint32_t* code);
// The optional identifier at the index: 0 when the call has no argument there.
bool OptionalIdentifierAt(const Call& call, int index, const char* function, uint32_t* code);
// The four characters of a code into the buffer (at least 5 bytes).
const char* IdentifierText(uint32_t code, char* buffer, size_t size);

// The manager's component of class T, or null when its slot holds none of that class.
IComponent* ComponentSlot(Manager* manager, uint32_t classId);
template <class T> T* ComponentOf(Manager* manager)
{
    return dynamic_cast<T*>(ComponentSlot(manager, T::ClassId));
}

// The removals by identifier: the component's removal of the code at argument 1.
template <class T, void (T::*Remove)(uint32_t)> int RemoveById(lua_State* L, const char* name)
{
    Call call;
    if (!Begin(L, name, "s", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    lua_settop(L, 0);
    T* component = ComponentOf<T>(call.manager);
    if (ok && component != nullptr)
        (component->*Remove)(id);
    return 0;
}

// A broken rule of the data a script hands in or reaches: a warning quoting the rule, and the
// caller takes its fallback (scripts are data: nothing they do ends the process). True when the
// rule holds.
bool Holds(bool holds, const char* rule);

} // namespace scriptargs

} // namespace Vesk::kavrel::ai
