#include "AIZoneDemo.h"

namespace Vesk::demo
{

void AddDemoZones(VScriptSave::Block& block)
{
    VScriptSave::Block* forms = block.NewBlock("Forms");
    VScriptSave::Block* guard = forms->NewBlock("Form", kDemoGuardForm);
    guard->NewKey("Guard")->AddBool(true);
    guard->NewKey("CanUsedByPlayer")->AddBool(true);
    guard->NewKey("SeeReactionCoeff")->AddFloat(0.5f);
    guard->NewKey("SynchroNotAggrFormMask")->AddString(kDemoGuardForm);
    VScriptSave::Block* player = forms->NewBlock("Form", kDemoPlayerForm);
    player->NewKey("VisionLightFactor")->AddFloat(1.0f);

    VScriptSave::Block* types = block.NewBlock("ReactionTypes");
    VScriptSave::Block* suspect = types->NewBlock("ReactionType", kDemoSuspectReaction);
    suspect->NewKey("ReactionUID")->AddString("REACTION_DECAMOUFLAGE");
    suspect->NewKey("ReactionPriority")->AddInt(1);
    suspect->NewKey("Decamouflaging")->AddBool(true);
    suspect->NewKey("GuardTerritory")->AddBool(true);
    VScriptSave::Block* alarm = types->NewBlock("ReactionType", kDemoAlarmReaction);
    alarm->NewKey("ReactionUID")->AddString("REACTION_ALERT");
    alarm->NewKey("ReactionPriority")->AddInt(2);
    alarm->NewKey("Alert")->AddBool(true);
    // The stop sign of the restricted zone, dynamic (the guard walks up to a trespasser who goes
    // on): no aggression, no alarm.
    VScriptSave::Block* stopMove = types->NewBlock("ReactionType", kDemoStopMoveReaction);
    stopMove->NewKey("ReactionUID")->AddString("REACTION_STOPMOVE_DYNAMIC");
    stopMove->NewKey("ReactionPriority")->AddInt(1);
    stopMove->NewKey("StopMove")->AddBool(true);
    stopMove->NewKey("StopMoveDynamic")->AddBool(true);
    stopMove->NewKey("Aggression")->AddBool(false);

    // The base guarded zone; a level's own zone file brings its own zones and rules.
    VScriptSave::Block* zones = block.NewBlock("Zones");
    AddDemoGuardedZone(*zones, kDemoGuardedZone, 2.0f * kDemoScale, 20.0f * kDemoScale);
    VScriptSave::Block* reactions = block.NewBlock("Reactions");
    AddDemoGuardedZoneRules(*reactions, kDemoGuardedZone);
    AddDemoRestrictedZone(*zones);
    AddDemoRestrictedZoneRules(*reactions);
}

} // namespace Vesk::demo
