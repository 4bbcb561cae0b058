// The script side of the level AI: the table "AI" and the global helper functions.
//
// Three registrations fill the table "AI": the manager table (the functions that work on the
// level's manager, added by Register when the manager is initialised with a level and set to nil
// by Unregister at its shutdown, each closure holding the manager as its upvalue), the actor
// table (functions on one actor and the attention constants, no upvalue, added by a registrator
// of the script host) and the two cache functions (added with the global helpers at the
// process-wide AI start, removed at its shutdown).
//
// The functions are grouped by source file: each file hands its list to the registration through
// one of the Get...ScriptFunctions calls below, so a file adds its functions without touching the
// registration. The folders above the manager add their lists of the manager table at start-up
// (AddManagerScriptFunctions): navigation, perception, tactics and tasks.
//
// AI objects, players, actors, anchors and doors cross into scripts as light userdata holding a
// 32-bit id of the manager's script handle table, never an address. Every use resolves the id and
// checks the result against the live registries (players of the manager, the actor manager's
// actors, the objects manager's objects, the room analyzer's doors) and against the kind the
// function expects: a stale, forged or wrong-kind handle counts as no object.
//
// Calling sequence of every table function:
//     ManagerScript::CheckCall(L, "AI.Name", "sf|s"); // a mismatch is reported; the call goes on
//     Manager* manager = ManagerScript::GetManager(L);
//     ... read the arguments ...
//     lua_settop(L, 0);
//     ... push the results, return their number ...
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Variant.h"
#include "Math/Vector3.h"
#include "Script/ScriptManager.h"

struct lua_State;

namespace Vesk
{
class ILuaObject;
}

namespace Vesk::kavrel::ai
{

class Manager;
class Object;
class Player;
class Actor;
class BaseAnchor;
class Door;
class IComponent;

// One integer constant of a script table.
struct ScriptConstant
{
    const char* name; // null ends a list
    int32_t value;
};

class ManagerScript
{
public:
    // ---- registration ------------------------------------------------------------------

    // Adds the manager table to "AI" with the manager as every function's upvalue, under the
    // script lock. Nothing without a script host.
    static void Register(Manager* manager);
    // Sets every name of the manager table to nil, under the script lock.
    static void Unregister(Manager* manager);
    // Defines the global helpers in the global table and "CacheLogic" and "CacheAnchor" in "AI".
    static void RegisterGlobals();
    // Sets "AI.CacheLogic" and "AI.CacheAnchor" to nil; the global helpers stay.
    static void UnregisterGlobals();

    // ---- values --------------------------------------------------------------------------

    // The Variant of the argument at the index: boolean, light userdata (LUA_OBJECT with the
    // value as it is: a handle stays a handle), integer, float, text (pointing into script
    // memory, valid while the call runs), table (VECTOR3 from x, y and z); anything else an
    // empty Variant after the assertion "FALSE".
    static utility::Variant LuaToVariant(lua_State* L, int index);
    // Pushes one value: INT, FLOAT, VECTOR3 (a new table {x, y, z}), STRING, BOOL, LUA_OBJECT
    // (light userdata); any other type reports "FALSE" and pushes nothing.
    static void PushVariant(lua_State* L, const utility::Variant& value);

    // A vector table's x, y and z (missing fields 0).
    static Vector3 ToVector(lua_State* L, int index);
    // Pushes a new table {x, y, z}.
    static void PushVector(lua_State* L, const Vector3& value);
    // An identifier text of at most four characters packed into a four-character code (first
    // character highest, blanks pad). False, with *code 0, for a missing or longer text.
    static bool ToIdentifier(lua_State* L, int index, uint32_t* code);
    // Pushes the code unpacked into its four-character text.
    static void PushIdentifier(lua_State* L, uint32_t code);

    // ---- handles -------------------------------------------------------------------------

    // The 32-bit id a light userdata holds (0 for null, for anything that is not a light
    // userdata, and for a value past 32 bits).
    static uint32_t ToHandle(lua_State* L, int index);
    // Any AI object of the manager: a player, an actor or an object of the objects manager.
    static Object* ToObject(lua_State* L, int index, Manager* manager);
    static Player* ToPlayer(lua_State* L, int index, Manager* manager);
    static Actor* ToActor(lua_State* L, int index, Manager* manager);
    // An anchor record, from a handle or from a table's field ("anchor" unless named).
    static BaseAnchor* ToAnchor(lua_State* L, int index, Manager* manager, const char* field = "anchor");
    // A door of the room analyzer, from a door table's field "object" (or a bare handle).
    static Door* ToDoor(lua_State* L, int index, Manager* manager);

    // The handle of the object (made on first use) pushed as light userdata; a null object, or
    // a full handle table, pushes a light userdata holding null, which is not nil to a script.
    static void PushObject(lua_State* L, Manager* manager, Object* object);
    static void PushAnchor(lua_State* L, Manager* manager, BaseAnchor* anchor);
    static void PushDoor(lua_State* L, Manager* manager, Door* door);
    // The handle ids themselves (0 for null).
    static uint32_t HandleOf(Manager* manager, Object* object);
    static uint32_t HandleOf(Manager* manager, BaseAnchor* anchor);
    static uint32_t HandleOf(Manager* manager, Door* door);

    // ---- the calling sequence ------------------------------------------------------------

    // Checks the arguments against the signature with the script host's reader. On a mismatch
    // writes the bad-arguments report ("ScriptError: Function <name> has inproper arguments,
    // expected <signature>, source <script,line>") to the script output and answers false; the
    // function goes on with what the argument reads give (0, false, a null text). It never ends
    // the process.
    static bool CheckCall(lua_State* L, const char* reportName, const char* signature);
    // The report alone, for functions that choose their signature themselves.
    static void ReportBadArguments(lua_State* L, const char* reportName, const char* signature);
    // The manager of the closure's upvalue; null for functions without one.
    static Manager* GetManager(lua_State* L);
    // The running level's manager, for functions without an upvalue (the actor table); null
    // when no level runs.
    static Manager* GetCurrentManager();
    // The manager's component of class T when its slot holds one (a factory of another kind may
    // have filled it with another class); null otherwise, without an assertion: scripts are data.
    template <class T> static T* GetComponentOf(Manager* manager)
    {
        return dynamic_cast<T*>(FindComponent(manager, T::ClassId));
    }
    static IComponent* FindComponent(Manager* manager, uint32_t classId);
    // The manager table's functions of this file (alerts, messages, events, pipes and jobs).
    static const ScriptFunctionList* GetScriptFunctions();
};

// ---- the lists of the other source files ---------------------------------------------------
// Each is defined in the file that holds the functions; a list ends with a {nullptr, nullptr}
// pair. The manager table's lists get the manager as upvalue.

// Players, actors and objects; the sounds' propagation and the anchors.
const ScriptFunctionList* GetWorldScriptFunctions();
// The live anchor record of the manager whose script key is key (the key is only compared, never
// followed), or null: the anchor handles' registry check.
BaseAnchor* FindLiveAnchor(Manager* manager, const ::Vesk::ILuaObject* key);

} // namespace Vesk::kavrel::ai
