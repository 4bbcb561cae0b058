// Climbs from the level's geometry helpers (onto a wall, over an obstacle, onto a ladder from its
// bottom or its top, up to a ledge) and the end of every climb blend: the ordinary end, the ladder
// and ledge states, the takedown's alignment and the cover exit.
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlClimbing.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Collision/SurfaceValues.h"
#include "Core/Log.h"
#include "World/ITraceCollision.h"

#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

// These are indices for ClimbAnim, not animation ids. The id it returns is what
// StartCustomAnimation takes and what m_ClimbCancelAnim remembers.
constexpr int32_t kAnimStandClimb = 31;
constexpr int32_t kAnimStandClimbOver = 32;
constexpr int32_t kAnimLadderBottom = 33;
constexpr int32_t kAnimLadderLoop = 35;
constexpr int32_t kAnimLadderFromTop = 37;
constexpr int32_t kAnimHangGetUp = 39;
constexpr int32_t kAnimHangIdle = 43;

void SetKey(ActorControl::ClimbKey& key, const Vector3& from, const Vector3& to, float startYaw, float endYaw,
            float fps, float frames)
{
    key.Start = from;
    key.End = to;
    key.StartYaw = startYaw;
    key.EndYaw = endYaw;
    // The rate is the inverse of the key's length in seconds: 15 frames at 30 fps give 2, so half
    // a second. Zero or negative frames, as when an animation is shorter than the frames its other
    // keys take, give 1000 instead of a division by zero or a negative rate.
    key.Rate = frames > 0.0f ? fps / frames : 1000.0f;
}

float WrapPi(float a)
{
    // fmod keeps the sign and leaves less than one full turn, so a single correction is enough:
    // 270 degrees becomes -90.
    a = std::fmod(a, kTwoPi);
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    return a;
}

// The weapon goes away for the ladder and the ledge: remembered to raise again, hidden.
void PutWeaponAway(ActorControl& c)
{
    BaseCombatActor* actor = c.m_ControlActor;
    if (BaseCombatWeapon* weapon = actor->m_CurrentWeapon)
    {
        // Without a valid slot the earlier m_ActiveRaiseItem stays, though the weapon is hidden
        // all the same.
        if (actor->GetCurrentWeaponSlot() >= 0)
            c.m_ActiveRaiseItem = weapon;
        actor->HideWeapon();
    }
    // FinishClimbOver shows this item again, but only when F2_CLIMBEXIT is set.
    if (actor->m_PickupItem != nullptr && actor->m_PickupItem->m_Node != nullptr)
        actor->m_PickupItem->m_Node->m_INodeFlags |= INode::HIDDEN;
    c.m_CurrentItem = nullptr;
}

} // namespace

// Returns true only once the climb has begun. Each case runs its checks first and
// StartCustomAnimation last among them, so a refusal there leaves the blend keys and m_ClimbKind
// as they were. The kind chosen here decides which branch of FinishPositionBlend ends the blend.
bool ActorControl::UseGeomHelperClimb(GeomHelper* helper)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || helper == nullptr)
        return false;
    // 1.
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    // F_BUSY is set at the end of this function and cleared by FinishClimbOver, so a climb in
    // progress also refuses a second one.
    if (command == MOVE_FALLING || command == MOVE_CLIMB || command == MOVE_BOXING || actor->HasFlag(BaseActor::F_BUSY))
        return false;
    if ((m_Flags & F_WALLSNAP) != 0)
        LeaveCover(false);
    // 2.
    GeomUsePose pose;
    float endYaw = 0.0f;
    if (!helper->GetUsePose(actor, pose, endYaw) || pose.numPoints < 1)
        return false;
    // A flag left from an earlier climb would make FinishClimbOver show the pickup item at the end
    // of this one.
    m_Flags2 &= ~F2_CLIMBEXIT;
    const Vector3 P = pose.points[0];
    // With a single point E equals P, and a key from P to E then holds the character in place.
    const Vector3 E = pose.numPoints > 1 ? pose.points[1] : pose.points[0];
    const Vector3 position = actor->GetModelNode().m_Position;
    const float heading = actor->m_Angle;
    ClimbKey* keys = m_ClimbBlend.Keys;
    const VmfAnimator::Animation* info = nullptr;
    bool weaponAway = false;
    // 3.
    switch (helper->m_Record.kind)
    {
    case 0:
    {
        const int32_t anim = ClimbAnim(*this, kAnimStandClimb, &info);
        const float fps = PlayableFps(info);
        // The order of the tests matters: fps is a divisor below, and the animation may start only
        // when both its id and its rate are usable.
        if (anim < 0 || fps <= 0.0f || !actor->StartCustomAnimation(anim, 0.1f, -1, false, 1, 0.2f, false, 0))
            return false;
        // The whole turn to endYaw falls in the first 9 frames, on the way to P; the next 16 carry
        // him from P to E with the yaw fixed.
        SetKey(keys[0], position, P, heading, endYaw, fps, 9.0f);
        SetKey(keys[1], P, E, endYaw, endYaw, fps, 16.0f);
        m_ClimbBlend.NumKeys = 2;
        // FinishClimbOver compares this id with the playing animation, so it stops only the one
        // this climb started.
        m_ClimbCancelAnim = anim;
        m_ClimbCameraTime = 14.0f / fps;
        m_AnimationTaskCameraHeight = 0.0f;
        m_ClimbKind = 0;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_Flags |= F_CLIMBBLENDPOS | F_CAMDISTBLEND;
        actor->PlayMoveSound(1, 1.0f);
        break;
    }
    case 1:
    {
        const int32_t anim = ClimbAnim(*this, kAnimStandClimbOver, &info);
        const float fps = PlayableFps(info);
        if (anim < 0 || fps <= 0.0f || !actor->StartCustomAnimation(anim, 0.1f, -1, false, 1, 0.2f, false, 0))
            return false;
        // The crossing point lies halfway to P on the ground plane, but its height comes from E
        // alone: x from 0 to 20 with E.y at 30 gives x 10 and y 19.4. E serves only for that
        // height, and the climb ends at P.
        const Vector3 middle((position.x + P.x) * 0.5f, E.y - 10.6f, (position.z + P.z) * 0.5f);
        SetKey(keys[0], position, middle, heading, endYaw, fps, 15.0f);
        SetKey(keys[1], middle, P, endYaw, endYaw, fps, 15.0f);
        m_ClimbBlend.NumKeys = 2;
        m_ClimbCancelAnim = anim;
        m_ClimbKind = 0;
        // A nonzero value asks FinishClimbOver for the landing sound and gives its volume: 76 /
        // 255 is about 0.3.
        m_ClimbDropNoise = 76;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_Flags |= F_CLIMBBLENDPOS;
        actor->PlayMoveSound(2, 1.0f);
        break;
    }
    case 2:
    {
        const bool fromBottom = helper->IsAbove(actor);
        const int32_t anim = ClimbAnim(*this, fromBottom ? kAnimLadderBottom : kAnimLadderFromTop, &info);
        const float fps = PlayableFps(info);
        if (anim < 0 || fps <= 0.0f)
            return false;
        const float frames = info->m_EndFrame - info->m_StartFrame;
        // World height of the point half the helper's height above its local origin; both points
        // of the way down are measured from it.
        const float top = helper->ToWorld(0.0f, helper->m_Size.y * 0.5f, 0.0f).y;
        if (fromBottom)
        {
            if (OtherPlayerAtClimbPoint(*this, E) ||
                !actor->StartCustomAnimation(anim, 0.1f, -1, false, 1, 0.2f, false, 0))
                return false;
            // The three keys together span the animation: 20 frames to reach P, 22 held there, and
            // the rest up to E. An animation of 60 frames leaves 18 for the last key.
            SetKey(keys[0], position, P, heading, endYaw, fps, 20.0f);
            SetKey(keys[1], P, P, endYaw, endYaw, fps, 22.0f);
            SetKey(keys[2], P, E, endYaw, endYaw, fps, frames - 42.0f);
            m_ClimbBlend.NumKeys = 3;
            actor->PlayMoveSound(8, 1.0f);
        }
        else
        {
            // The occupancy test uses the place where the blend will end, not where it begins.
            const Vector3 last(P.x, top - 18.2f, P.z);
            if (OtherPlayerAtClimbPoint(*this, last))
                return false;
            // Both yaws are brought within half a turn of zero, then one is raised by a full turn
            // if they lie more than half a turn apart. With endYaw 170 and the camera at -170
            // degrees, the camera becomes 190, so the difference is 20 and not 340.
            endYaw = WrapPi(endYaw);
            float cameraYaw = WrapPi(m_CameraYaw);
            if (endYaw - cameraYaw > kPi)
                cameraYaw += kTwoPi;
            else if (cameraYaw - endYaw > kPi)
                endYaw += kTwoPi;
            m_CameraYaw = cameraYaw;
            if (!actor->StartCustomAnimation(anim, 0.1f, -1, true, 1, 0.0001f, false, 0))
                return false;
            // Subtracting the transformed origin removes the helper's position and leaves its
            // local z direction in the world.
            const Vector3 facing = helper->ToWorld(0.0f, 0.0f, 1.0f) - helper->ToWorld(0.0f, 0.0f, 0.0f);
            const Vector3 below(P.x, top - 16.4f, P.z);
            // This way on starts from a point set by the helper, not from the character's present
            // position. With the top at 100 he comes down to 83.6, and the last 16 frames lower
            // him to 81.8.
            SetKey(keys[0], P + facing * 6.493f, below, endYaw, endYaw, fps, frames - 16.0f);
            SetKey(keys[1], below, last, endYaw, endYaw, fps, 16.0f);
            m_ClimbBlend.NumKeys = 2;
            // The limit is 100 degrees. The yaws were unwrapped above, so this difference is the
            // short way round.
            if (std::fabs(endYaw - m_CameraYaw) > 1.7453292f)
            {
                m_Flags |= F_CAMYAWBLEND;
                m_YawReturnTime = 0.0f;
                m_YawReturnStart = m_CameraYaw;
            }
            actor->PlayMoveSound(9, 1.0f);
        }
        m_ClimbKind = 1;
        m_ClimbModeMove = MOVE_IDLE;
        m_ClimbObject = helper;
        // There is no animation to cancel here: the ladder goes on into its loop when the blend
        // ends.
        m_ClimbCancelAnim = -1;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_Flags |= F_CLIMBBLENDPOS;
        weaponAway = true;
        break;
    }
    case 3:
    {
        const int32_t anim = ClimbAnim(*this, kAnimHangGetUp, &info);
        const float fps = PlayableFps(info);
        if (anim < 0 || fps <= 0.0f || OtherPlayerAtClimbPoint(*this, P) ||
            !actor->StartCustomAnimation(anim, 0.1f, -1, false, 1, 0.2f, false, 0))
            return false;
        // He turns on the spot for 8 frames, then rises to P in 6.
        SetKey(keys[0], position, position, heading, endYaw, fps, 8.0f);
        SetKey(keys[1], position, P, endYaw, endYaw, fps, 6.0f);
        m_ClimbBlend.NumKeys = 2;
        // What remains of the animation after the 14 blended frames, in seconds: 44 frames at 30
        // fps leave 1. A shorter animation gives a negative value, which makes FinishPositionBlend
        // start the hanging idle at once.
        m_HangIdleDelay = (info->m_EndFrame - info->m_StartFrame - 14.0f) / fps;
        m_ClimbKind = 2;
        m_ClimbModeMove = MOVE_IDLE;
        m_ClimbObject = helper;
        m_ClimbCancelAnim = -1;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_Flags |= F_CLIMBBLENDPOS;
        ResetHangDirection();
        actor->PlayMoveSound(2, 1.0f);
        weaponAway = true;
        break;
    }
    default:
        return false;
    }
    // 4.
    m_ClimbBlend.CurrentKey = 0;
    m_ClimbBlend.Progress = 0.0f;
    CancelSpecialMove();
    if (actor->m_PickupBody != nullptr)
        actor->DropBody(false);
    // A held trigger is kept as m_FireRequest and released before the weapon is put away below.
    if (actor->m_FirePrimary)
    {
        m_FireRequest = true;
        actor->ReleaseTrigger();
    }
    if (weaponAway)
        PutWeaponAway(*this);
    // 5.
    m_CurrentMoveCommand = m_NextMoveCommand = MOVE_CLIMB;
    m_LastActorMove = MOVE_IDLE;
    m_InPlaceTurn = 0.0f;
    if (actor->m_Move != MOVE_IDLE)
    {
        actor->SetFlag(BaseActor::F_RESPEED, true);
        actor->m_NextMove = MOVE_IDLE;
    }
    actor->SetFlag(BaseActor::F_BUSY, true);
    // This bit stays set through the ladder and ledge states, and FinishClimbOver clears it.
    actor->m_MoveController.m_Flags |= 0x4000u;
    return true;
}

// The ordinary end of a climb: the character is free again; a vault lands with its noise.
void ActorControl::FinishClimbOver()
{
    // The actor is used without a test, so callers must have one; FinishPositionBlend checks
    // before it calls.
    BaseCombatActor* actor = m_ControlActor;
    m_CurrentMoveCommand = MOVE_NONE;
    // Only a leftover climb command is dropped. Another command, such as a walk, survives and is
    // read just below.
    if (MoveCommand(m_NextMoveCommand) == MOVE_CLIMB)
        m_NextMoveCommand = MOVE_NONE;
    actor->SetFlag(BaseActor::F_BUSY | BaseActor::F_SWITCHBUSY, false);
    if (m_ClimbCancelAnim >= 0)
    {
        const bool moveWanted = MoveCommand(m_NextMoveCommand) == MOVE_WALK;
        // The climb's animation is cut short only for a wanted walk or a weapon in hand; otherwise
        // it plays out.
        if ((moveWanted || actor->m_CurrentWeapon != nullptr) && actor->m_CustomAnimId == m_ClimbCancelAnim)
            actor->StopCustomAnimation(0.2f);
        m_ClimbCancelAnim = -1;
    }
    if ((m_Flags2 & F2_CLIMBEXIT) != 0)
    {
        m_Flags2 &= ~F2_CLIMBEXIT;
        if (actor->m_PickupItem != nullptr && actor->m_PickupItem->m_Node != nullptr)
            actor->m_PickupItem->m_Node->m_INodeFlags &= ~INode::HIDDEN;
    }
    if (m_ClimbDropNoise != 0)
    {
        ITraceCollision* tracer =
            m_Level != nullptr && m_Level->GetWorld() != nullptr ? m_Level->GetWorld()->GetTraceContext(0) : nullptr;
        const Vector3 at = actor->GetModelNode().m_Position;
        TraceResult hit;
        // The ray starts 1 above his position and runs 3 down, so it finds ground up to 2 below
        // him. Without a hit there is no sound, yet the noise is still reset. A tracer also
        // implies a level, which the AI call relies on.
        if (tracer != nullptr &&
            tracer->TraceRay(at + Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f), 3.0f, 1, hit, nullptr, nullptr))
        {
            // The landing sounds of the ground found under his feet, not of the one he left.
            actor->m_MoveController.m_LastSurface = int32_t(SurfaceValueOf(hit.Surface));
            actor->PlayMoveSound(0, float(m_ClimbDropNoise) / 255.0f);
            if (m_Level->GetAI() != nullptr)
                m_Level->GetAI()->AddSoundEvent(at + Vector3(0.0f, 5.0f, 0.0f), 80.0f, 0);
        }
        m_ClimbDropNoise = 0;
    }
    actor->m_MoveController.m_Flags &= ~0x4000u;
}

void ActorControl::HoldBodyWhileClimbing()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    // A climb moves the character itself: onto and along a ladder or a ledge, over an obstacle,
    // and the blends that end them. Asleep, the body would be woken by his last step's motion, a
    // push or a character beside him, and the movement step would then let him fall under the
    // climb's moves (he stays at a ladder's foot however long he climbs). Out of the step it
    // stays where the climb puts it. A cover exit walks with the body, and a takedown's
    // alignment leaves him on his feet.
    const bool carried = MoveCommand(m_CurrentMoveCommand) == MOVE_CLIMB && m_ClimbKind != 3 &&
                         (m_Flags & F_COVEREXIT) == 0;
    NodePhysicsController& body = actor->m_MoveController;
    if (carried)
    {
        // Set again on each call while he is carried, so a Simulate bit turned on elsewhere does
        // not last past the next call.
        body.m_Flags = (body.m_Flags & ~NodePhysicsFlags::Simulate) | NodePhysicsFlags::SimulateDisabled;
        m_ClimbHoldsBody = true;
    }
    else if (m_ClimbHoldsBody)
    {
        body.m_Flags |= NodePhysicsFlags::Simulate;
        m_ClimbHoldsBody = false;
    }
}

void ActorControl::FinishPositionBlend()
{
    BaseCombatActor* actor = m_ControlActor;
    if (m_ClimbKind == 3)
    {
        FinishTakedownBlend();
        return;
    }
    if (actor == nullptr)
    {
        m_CurrentMoveCommand = MOVE_NONE;
        m_ClimbKind = 0;
        return;
    }
    switch (m_ClimbKind)
    {
    case 0:
        FinishClimbOver();
        return;
    case 1:
    {
        const VmfAnimator::Animation* info = nullptr;
        const int32_t loop = ClimbAnim(*this, kAnimLadderLoop, &info);
        // If the loop cannot start, the ladder climb is given up and ends like an ordinary one.
        if (loop < 0 || !actor->StartCustomAnimation(loop, 0.05f, -1, true, 1, 0.2f, false, 0))
        {
            m_ClimbKind = 0;
            FinishClimbOver();
            return;
        }
        ClimbKey* keys = m_ClimbBlend.Keys;
        // For a climb on from the bottom keys[1].Start is P, for one from above the point 16.4
        // under the top. Its height alone decides here between climbing on and settling, as no
        // flag records the way he came.
        if (m_ClimbObject != nullptr && m_ClimbObject->IsAboveHeight(keys[1].Start.y))
        {
            m_ClimbModeMove = MOVE_FORWARD;
            m_LadderSettleTime = -1.0f;
        }
        else
        {
            m_ClimbModeMove = MOVE_IDLE;
            m_LadderSettleTime = 0.05f;
            // The settling step goes 0.9 further down from where the blend ended, for example from
            // 81.8 to 80.9. It reuses keys[0] and reads keys[1], which must still hold the old
            // blend.
            keys[0].End = keys[1].End - Vector3(0.0f, 0.9f, 0.0f);
            keys[0].Start = keys[1].End;
            VmfAnimator::Context& ac = actor->GetAnimContext().m_AnimatorContext;
            // The new loop is set to the same time in every blender, whichever of them holds it.
            for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
                ac.SetAnimationTime(b, loop, 7.0f, true);
        }
        m_ClimbRate = 0.0f;
        m_LadderPauseTime = -1.0f;
        m_StopWaitTime = 0.0f;
        actor->PlayMoveSound(5, 1.0f);
        return;
    }
    case 2:
        m_CameraDipWeight = 0.3f;
        m_CameraDipRate = 1.0f;
        m_CameraDipBlend = 0.0f;
        m_HangStepTime = 0.05f;
        m_ClimbModeMove = MOVE_IDLE;
        // Only F_SWITCHBUSY is lifted for the ledge: F_BUSY and the climb command stay, so
        // HoldBodyWhileClimbing keeps the body out of the step while he hangs.
        m_ClimbBlend.Progress = 0.0f;
        m_Flags |= F_SPECIALMOVE;
        m_Flags &= ~F_RUNREVERSE;
        m_HangRightDelay = m_HangLeftDelay = m_HangUpDelay = -1.0f;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
        // With time left in the delay the get-up animation goes on playing, and the idle is not
        // started here.
        if (m_HangIdleDelay < 0.0f)
        {
            const int32_t idle = ClimbAnim(*this, kAnimHangIdle, nullptr);
            if (idle >= 0)
                actor->StartCustomAnimation(idle, 0.05f, -1, false, 1, 0.2f, false, 0);
        }
        return;
    case 4:
        FinishCoverExit();
        return;
    default:
        LogWarning("WARNING: Client/ActorControl: climb blend of kind %d", int32_t(m_ClimbKind));
        m_CurrentMoveCommand = MOVE_NONE;
        m_ClimbKind = 0;
        return;
    }
}

} // namespace Vesk::kavrel
