// The demo level's script: its first call sets up a mission task, a repeating timer and an action
// handler; "OnSave" and "OnLoad" keep the script's own values in saved games through every kind
// of "Stream" value.
#include "level/LevelDemo.h"

namespace Vesk::levelwriters
{

// Builds the Lua source as one string from adjacent literals that the compiler joins. Each piece
// carries its own \n, and without the one after the opening "--" line the statement behind it
// would become part of that comment.
std::string DemoLevelScript()
{
    // "Level = Level or {}" keeps a table that already exists, so the handlers join its functions
    // instead of replacing them. OnLoad must read in exactly the order and kinds OnSave writes:
    // int, bool, float, string, then the untyped value. That last one is ticks doubled, so a save
    // at ticks = 7 loads with twice = 14, while a fresh run holds 0. OnGrenade returns early when
    // 'GRN1' is not found, so no explosion is made without the grenade.
    return "-- The demo level's script.\n"
           "Level = Level or {}\n"
           "demo = { ticks = 0, alarm = false, ratio = 0.5, note = 'start', twice = 0 }\n"
           "function Level.OnInitialize(arg)\n"
           "  print(\"Level: the demo level begins (\" .. tostring(arg) .. \")\")\n"
           "  Level.AddMissionTask('Reach the gate', 'GATE', 'Find the way out of the store', true, false)\n"
           "  Level.AddTimer('TICK', 'OnTick', 0.5, true)\n"
           "  Level.AddActionHandler(Level.AH_ACTOR_KILLED, 'GRD1', 'OnGuardKilled')\n"
           "  local spare = Level.CreateItem('Pistol', 'Weapon')\n"
           "  Level.SetWeaponAmmo(spare, 5)\n"
           "  Level.AddTimer('BOOM', 'OnGrenade', 2.0, false)\n"
           "end\n"
           "function Level.OnGrenade()\n"
           "  local grenade = Level.FindWeaponItem('GRN1')\n"
           "  if grenade == nil then return end\n"
           "  Level.CreateExplosion(3.0, 0.5, -3.0)\n"
           "  Level.DeleteItem(grenade)\n"
           "  print('Level: the grenade went off')\n"
           "end\n"
           "function Level.OnTick() demo.ticks = demo.ticks + 1 end\n"
           "function Level.OnGuardKilled(id) demo.alarm = true end\n"
           "function Level.OnDoorOpen() demo.note = 'door open' end\n"
           "function Level.OnSave()\n"
           "  Stream.WriteInt(demo.ticks) Stream.WriteBool(demo.alarm) Stream.WriteFloat(demo.ratio)\n"
           "  Stream.WriteString(demo.note) Stream.Write(demo.ticks * 2)\n"
           "end\n"
           "function Level.OnLoad()\n"
           "  demo.ticks = Stream.ReadInt() demo.alarm = Stream.ReadBool() demo.ratio = Stream.ReadFloat()\n"
           "  demo.note = Stream.ReadString() demo.twice = Stream.Read()\n"
           "end\n"
           "function DemoState()\n"
           "  return demo.ticks, demo.alarm, demo.ratio, demo.note, demo.twice\n"
           "end\n";
}

} // namespace Vesk::levelwriters
