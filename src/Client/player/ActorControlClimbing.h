// Rules of the player control's cover, ladders, ledges and climbs that the steps and the tests
// share: the cover exit's animation, the ledge's direction classes, the ladder's rung windows,
// the other players in the way, and the animations the climbs start.
#pragma once

#include <cstdint>

#include "Animation/VmfAnimator.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel
{

class ActorControl;
class BaseCombatActor;

// The cover exit animation's name for the hands and the side; heightRate receives the camera
// height rate it sets, or -1 when it leaves the rate alone.
const char* CoverExitAnimName(bool walkOut, bool right, bool knifeLike, bool emptyHands, bool gunNotKnife,
                              bool lowCover, bool wasCrouched, bool female, float* heightRate);

// The ledge's direction class of h = wanted yaw minus the character's yaw in [0, 2 pi): 8 for
// 210 to 315 degrees, 16 for 45 to 150, 4 (away from the wall) for 150 to 210, else 2 (up).
uint32_t HangDirectionClass(float h);
// The ladder climb's phase (0..1 over the loop) lies where the hands hold a rung.
bool IsLadderRungWindow(float phase);
// The ladder's top exit is the right-hand one ("Ladder_Top") for this phase.
bool IsLadderTopRight(float phase);

// Another player's character stands where the move would put this one (both boxes 6 wide and
// 18 high); only while this control is the level's active camera and the level has more than one
// player.
bool OtherPlayerInTheWay(const ActorControl& control, const Vector3& destination);
// Another player character's position lies within 3 units across and 0 to 18 up of the point
// (the climb start's test, with more than one player slot).
bool OtherPlayerAtClimbPoint(const ActorControl& control, const Vector3& point);

// The control's locomotion animation (31 to 43) with its record, or -1 and null.
int32_t ClimbAnim(ActorControl& control, int32_t index, const VmfAnimator::Animation** info);
// Frames per second of a record that can play, else 0.
float PlayableFps(const VmfAnimator::Animation* info);

// The ledge's remembered direction starts over (getting onto a ledge).
void ResetHangDirection();

// The character's let-go of the ladder or the ledge: the short blend off it and the fall.
void LetGoOfClimb(ActorControl& control, bool ladder);

} // namespace Vesk::kavrel
