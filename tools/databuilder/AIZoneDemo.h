// The demo's zones and forms: the "zones" block of the base AI configuration (the guards' and the
// player's clothes as forms, the reaction kinds, a guarded zone with its decamouflage geometry and
// its rules) and the demo level's own zone file, which brings the guarded zone round the spot by
// the store where the player walks in.
#pragma once

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"

namespace Vesk::demo
{

// The forms: the guards' uniform (the demo guard's body form) and the player's own clothes.
inline constexpr const char* kDemoGuardForm = "GuardUniform";
inline constexpr const char* kDemoPlayerForm = "PlayerClothes";
// The guarded zone the level's zone file defines (entered through the trigger "GPST").
inline constexpr const char* kDemoGuardedZone = "GuardPost";
inline constexpr const char* kDemoGuardedZoneTrigger = "GPST";
// The reaction types of the base configuration.
inline constexpr const char* kDemoSuspectReaction = "Suspect";
inline constexpr const char* kDemoAlarmReaction = "Alarm";
// The restricted zone (entered through the id "RSTR"): a guard stops whoever walks in, in any
// clothes, with a gesture (the reaction kind "StopMove").
inline constexpr const char* kDemoRestrictedZone = "Restricted";
inline constexpr const char* kDemoRestrictedZoneTrigger = "RSTR";
inline constexpr const char* kDemoStopMoveReaction = "StopMove";

// A rule of the "Reactions" block.
inline void AddDemoZoneRule(VScriptSave::Block& reactions, const char* actor, const char* player, const char* zone,
                            const char* reaction)
{
    VScriptSave::Block* r = reactions.NewBlock("Reaction");
    r->NewKey("ActorForm")->AddString(actor);
    r->NewKey("PlayerForm")->AddString(player);
    r->NewKey("PlayerZone")->AddString(zone);
    r->NewKey("Reaction")->AddString(reaction);
}

// A zone block with its decamouflage geometry (its radii in world units).
inline VScriptSave::Block* AddDemoGuardedZone(VScriptSave::Block& zones, const char* name, float critic,
                                              float potential)
{
    VScriptSave::Block* zone = zones.NewBlock("Zone", name);
    zone->NewKey("Priority")->AddInt(2);
    zone->NewKey("DecamouflageTimeCoeff")->AddFloat(1.0f);
    zone->NewKey("DontRaiseWeapon")->AddBool(true);
    VScriptSave::Block* info = zone->NewBlock("dcInfo");
    info->NewKey("CriticRadius")->AddFloat(critic);
    info->NewKey("PotentialRadius")->AddFloat(potential);
    info->NewKey("MinReactionTime")->AddFloat(2.0f);
    info->NewKey("MaxReactionTime")->AddFloat(8.0f);
    return zone;
}

// The rules of a guarded zone: a guard sees through a stranger in a uniform over time and raises
// the alarm at once for one in his own clothes.
inline void AddDemoGuardedZoneRules(VScriptSave::Block& reactions, const char* zone)
{
    AddDemoZoneRule(reactions, kDemoGuardForm, kDemoGuardForm, zone, kDemoSuspectReaction);
    AddDemoZoneRule(reactions, kDemoGuardForm, kDemoPlayerForm, zone, kDemoAlarmReaction);
}

// The restricted zone and its rules: whoever walks in is shown to stop.
inline void AddDemoRestrictedZone(VScriptSave::Block& zones)
{
    zones.NewBlock("Zone", kDemoRestrictedZone)->NewKey("Priority")->AddInt(1);
}
inline void AddDemoRestrictedZoneRules(VScriptSave::Block& reactions)
{
    AddDemoZoneRule(reactions, kDemoGuardForm, kDemoPlayerForm, kDemoRestrictedZone, kDemoStopMoveReaction);
    AddDemoZoneRule(reactions, kDemoGuardForm, kDemoGuardForm, kDemoRestrictedZone, kDemoStopMoveReaction);
}

// The demo level's zone file: the guarded zone round the store's door and its rules, and the
// restricted zone (the forms and reaction kinds come from the base configuration).
inline void FillDemoLevelZones(VScriptSave::Block& root)
{
    VScriptSave::Block* zones = root.NewBlock("Zones");
    AddDemoGuardedZone(*zones, kDemoGuardedZone, 3.0f * kDemoScale, 25.0f * kDemoScale);
    VScriptSave::Block* reactions = root.NewBlock("Reactions");
    AddDemoGuardedZoneRules(*reactions, kDemoGuardedZone);
    AddDemoRestrictedZone(*zones);
    AddDemoRestrictedZoneRules(*reactions);
}

// Fills the "zones" block of "Scripts\ai.veskvs".
void AddDemoZones(VScriptSave::Block& zones);

} // namespace Vesk::demo
