// The script table "Actor": scripts reach the level's characters (weapons and inventory,
// animations, flags that steer the AI, damage, physics, queries) and the constants of weapon
// slots, nations and character types. Characters, items, nodes and world objects are passed as
// light userdata handles; a handle is used only when it names a live object of the running level
// of the expected class, so a stale or forged handle counts as none.
//
// The registrator ("BaseCombatActor") joins the host's registration pass; its functions then
// serve the level whose "Level" table is registered. Tests and tools register for a level of
// their own. The level's script start-up registers the table for itself through the
// ILevelActorScript the characters register with the object model's start-up.
#pragma once

struct luaL_reg;

namespace Vesk
{
class ScriptManager;
}

namespace Vesk::kavrel
{

class Level;

// With a level the functions serve that one; without, the level of the "Level" table.
void RegisterCombatActorScript(ScriptManager* manager, Level* level = nullptr);
void UnregisterCombatActorScript(ScriptManager* manager);
// The table's functions in registration order, ended by a pair of nulls.
const luaL_reg* GetCombatActorFunctions();

// The table as the level's script start-up registers it for the level and takes it away.
class ILevelActorScript
{
public:
    virtual ~ILevelActorScript() = default;
    virtual void Register(ScriptManager* manager, Level* level) const = 0;
    virtual void Unregister(ScriptManager* manager) const = 0;
};

// The registered table; null before the characters registered it (RegisterLevelActorScript, a
// step of the object model's start-up).
const ILevelActorScript* GetLevelActorScript();
void SetLevelActorScript(const ILevelActorScript* script);
void RegisterLevelActorScript();

} // namespace Vesk::kavrel
