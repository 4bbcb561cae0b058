// Steps of the player control that the frame runs and the tests drive one at a time: the move
// switch with the frame's time, the run switch, the turn progression and the yaw following of
// the camera update, the end of a walk for a new turn.
#pragma once

namespace Vesk::kavrel
{

class ActorControl;

// The move switch with an explicit time step (SwitchMoveCommand takes the level's frame time).
void SwitchMoveCommandStep(ActorControl& control, float dt);
// Switches the character's run flag; a running turn ends first.
void SetControlRunning(ActorControl& control, bool run);
// One frame of a running turn (m_TurnKind 1 to 4).
void StepTurnProgress(ActorControl& control, float dt);
// One frame of the character's yaw following the camera and the move direction.
void FollowCameraYaw(ActorControl& control, float dt, bool aiming, bool hasPad);
// Ends the walk; newTurn: because a new turn is needed (the next frame plays it).
void EndControlWalk(ActorControl& control, bool newTurn);
// Rebuilds the character node's rotation from its yaw and the control's lean.
void ApplyControlRotation(ActorControl& control);
// Whether the character's hands, load or cover forbid a turn animation.
bool TurnForbiddenByHands(const ActorControl& control);

} // namespace Vesk::kavrel
