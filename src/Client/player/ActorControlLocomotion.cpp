// The control's locomotion: the move switch between standing and walking, the turn animations
// played when a walk starts far from the facing, the stop animations at the end of a run, the turn
// progression and the yaw following that the camera update runs each frame.
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/Level.h"
#include "Core/Log.h"

#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

// The functions below that are not members of ActorControl can use its constants unqualified
// through these.
constexpr uint32_t MOVE_NONE = ActorControl::MOVE_NONE;
constexpr uint32_t MOVE_WALK = ActorControl::MOVE_WALK;
constexpr uint32_t MOVE_FALLING = ActorControl::MOVE_FALLING;
constexpr uint32_t MOVE_CLIMB = ActorControl::MOVE_CLIMB;
constexpr uint32_t MOVE_BOXING = ActorControl::MOVE_BOXING;
constexpr uint32_t MOVE_CUSTOMANIM = ActorControl::MOVE_CUSTOMANIM;
constexpr uint32_t F_SPECIALMOVE = ActorControl::F_SPECIALMOVE;
constexpr uint32_t F_RUNREVERSE = ActorControl::F_RUNREVERSE;
constexpr uint32_t F_WALLSNAP = ActorControl::F_WALLSNAP;
constexpr uint32_t F_TAKEDOWNACTION = ActorControl::F_TAKEDOWNACTION;

// Without a level the time is 0, so differences between two such times are 0 as well.
float LevelTimeOf(const Level* level) { return level != nullptr ? level->m_Time : 0.0f; }

// The weapon classes that still allow a turn animation; any other weapon in hand forbids it.
bool IsTurnWeaponClass(int32_t k)
{
    return k == BaseCombatWeaponTemplate::CLASS_KNIFE || k == BaseCombatWeaponTemplate::CLASS_FIBERWIRE ||
           k == BaseCombatWeaponTemplate::CLASS_CHLOROFORM || k == BaseCombatWeaponTemplate::CLASS_BAT;
}

bool CanShoot(const BaseCombatWeapon* weapon)
{
    return weapon != nullptr && weapon->GetWeaponTemplate() != nullptr && weapon->GetWeaponTemplate()->m_CanShoot;
}

void SetYaw(BaseActor* actor, float yaw)
{
    // Target and current angle are set together, so no difference is left between them after a yaw
    // is written here.
    actor->m_TargetAngle = yaw;
    actor->m_Angle = yaw;
}

} // namespace

static void StopTurnAnim(ActorControl& c, float fade);
static bool StartTurn(ActorControl& c);
static void StepStop(ActorControl& c, float dt);

// Whether what the character holds or does forbids a turn animation.
bool TurnForbiddenByHands(const ActorControl& c)
{
    // These are the same four conditions that StartTurn passes to ChooseTurn, and the two must
    // stay in step. FollowCameraYaw asks here before it ends a walk in favour of a turn; a yes
    // here with a no there would break the walk without a turn to follow.
    const BaseCombatActor* actor = c.m_ControlActor;
    if (actor->m_CurrentWeapon != nullptr && !IsTurnWeaponClass(actor->m_CurrentWeapon->GetWeaponClassID()))
        return true;
    if (actor->m_PickupBody != nullptr || (c.m_Flags & F_WALLSNAP) != 0)
        return true;
    // An item that is not equipment, or has no equipment template, does not forbid the turn.
    if (const auto* equipment = dynamic_cast<const BaseEquipment*>(actor->m_PickupItem))
        if (equipment->GetEquipmentTemplate() != nullptr &&
            (equipment->GetEquipmentTemplate()->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_CAN_ROTATE) == 0)
            return true;
    return false;
}

int32_t ActorControl::GetLocomotionAnim(int32_t t)
{
    // The numbers start at 1, so t = 1 is kept in m_LocomotionAnims[0]; 0 and anything above the
    // table give -1.
    if (t < 1 || t > kNumLocomotionAnims)
    {
        LogWarning("WARNING: Locomotion animation %d is outside the table", t);
        return -1;
    }
    if (m_ControlActor == nullptr)
        return -1;
    const VmfAnimator* animator = m_ControlActor->GetAnimContext().m_AnimatorContext.GetAnimator();
    // The ids are the animator's: a character of another animator numbers its animations
    // differently, so the cache starts again for it.
    if (m_LocomotionAnimator != animator)
    {
        for (uint16_t& id : m_LocomotionAnims)
            id = kAnimNotLooked;
        m_LocomotionAnimator = animator;
    }
    uint16_t& cached = m_LocomotionAnims[t - 1];
    // Each name is looked up once per animator. A failed lookup is stored too, so a missing
    // animation does not cost a search in every call.
    if (cached == kAnimNotLooked)
    {
        const BaseActorTemplate* tmpl = m_ControlActor->GetActorTemplate();
        const bool female = tmpl != nullptr && (tmpl->m_Flags & BaseActorTemplate::AF_FEMALE) != 0;
        char name[kAnimNameSize];
        int32_t id = -1;
        if (animator != nullptr && BuildLocomotionAnimName(t, female, name, sizeof(name)))
            id = animator->FindAnimation(name);
        // An id that reaches kAnimMissing is stored as missing, because in the 16-bit entry it
        // could not be told from that marker.
        cached = id >= 0 && id < int32_t(kAnimMissing) ? uint16_t(id) : kAnimMissing;
    }
    return cached == kAnimMissing ? -1 : int32_t(cached);
}

static void StopTurnAnim(ActorControl& c, float fade)
{
    // The fade happens only while the actor's running custom animation is still the one kept in
    // m_TurnAnim. Without this test another animation that has since replaced it would be cut off.
    // Stop animations are kept in m_TurnAnim too and end the same way.
    if (c.m_TurnAnim >= 0 && c.m_ControlActor->m_CustomAnimId == c.m_TurnAnim && c.m_ControlActor->m_CustomAnimRunning > 0)
        c.m_ControlActor->StopCustomAnimation(fade);
}

void ActorControl::CancelSpecialMove()
{
    // The control's own turn state is cleared before the actor is tested, so it is reset even when
    // there is no actor.
    m_Flags &= ~F_SPECIALMOVE;
    m_TurnKind = 0;
    m_TurnEndDelay = -1.0f;
    if (m_ControlActor == nullptr)
        return;
    // While snapped to a wall the fixed velocity flag stays as it is; only outside cover does
    // giving up the turn clear it.
    if ((m_Flags & F_WALLSNAP) == 0)
        m_ControlActor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
    StopTurnAnim(*this, 0.1f);
}

void SetControlRunning(ActorControl& c, bool run)
{
    // Asking for the gait he already has returns early, so repeated calls do not cut a turn or
    // stop animation short.
    if (c.m_ControlActor == nullptr || c.m_ControlActor->HasFlag(BaseActor::F_RUN) == run)
        return;
    if (c.m_TurnKind != 0)
        c.CancelSpecialMove();
    else
        StopTurnAnim(c, 0.1f);
    c.m_ControlActor->SetRunning(run);
}

void ActorControl::FaceMoveDirection(float dt)
{
    (void)dt;
    if (m_ControlActor == nullptr)
        return;
    // The whole difference is taken in one call, which is why dt is unused; FollowCameraYaw is the
    // one that limits the rate. The node is then rotated at once.
    float a = m_ControlActor->m_Angle, b = m_CameraYaw + m_MoveAngle;
    NormalizeYawPair(a, b);
    SetYaw(m_ControlActor, b);
    ApplyControlRotation(*this);
}

void ApplyControlRotation(ActorControl& c)
{
    // The caller must make sure there is an actor. The rotation is rebuilt from the yaw each time,
    // so a lean from an earlier call does not add up.
    VmfNode& node = c.m_ControlActor->GetModelNode();
    node.m_Rotation.SetAxisAngle(c.m_ControlActor->m_Angle, Vector3(0.0f, 1.0f, 0.0f));
    if (c.m_LeanAngle != 0.0f)
    {
        Quaternion lean;
        lean.SetAxisAngle(c.m_LeanAngle, Vector3(0.0f, 0.0f, 1.0f));
        node.m_Rotation = node.m_Rotation * lean;
    }
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    node.TransformChanged(3);
}

static bool StartTurn(ActorControl& c)
{
    // Gathers the situation, lets ChooseTurn pick, starts the animation and sets the timers that
    // SwitchMoveCommandStep and StepTurnProgress count down. False means that no turn runs and the
    // caller starts the walk directly.
    BaseCombatActor* actor = c.m_ControlActor;
    if (c.m_TurnAnim >= 0 && actor->m_CustomAnimId == c.m_TurnAnim)
        StopTurnAnim(c, 0.1f);
    const BaseActorTemplate* tmpl = actor->GetActorTemplate();
    const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const float now = LevelTimeOf(c.m_Level);
    TurnSituation s;
    s.Yaw = actor->m_Angle;
    s.WantedYaw = c.m_CameraYaw + c.m_MoveAngle;
    s.Running = actor->HasFlag(BaseActor::F_RUN) && !actor->HasFlag(BaseActor::F_NORUN);
    s.Crouched = actor->m_StandType == STAND_CROUCH;
    s.WeaponForbids = weapon != nullptr && !IsTurnWeaponClass(weapon->GetWeaponClassID());
    s.CarryingBody = actor->m_PickupBody != nullptr;
    s.WallSnap = (c.m_Flags & F_WALLSNAP) != 0;
    if (const auto* equipment = dynamic_cast<const BaseEquipment*>(actor->m_PickupItem))
        s.PickupForbids = equipment->GetEquipmentTemplate() != nullptr &&
                          (equipment->GetEquipmentTemplate()->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_CAN_ROTATE) == 0;
    const int32_t weaponClass = weapon != nullptr ? weapon->GetWeaponClassID() : -1;
    // Chloroform is not in this list although it allows turns. Empty hands count as knife-like if
    // an item is carried.
    s.KnifeLike = weaponClass == BaseCombatWeaponTemplate::CLASS_KNIFE ||
                  weaponClass == BaseCombatWeaponTemplate::CLASS_FIBERWIRE ||
                  weaponClass == BaseCombatWeaponTemplate::CLASS_BAT ||
                  (weapon == nullptr && actor->m_PickupItem != nullptr);
    s.PickupItem = actor->m_PickupItem != nullptr;
    s.Female = tmpl != nullptr && (tmpl->m_Flags & BaseActorTemplate::AF_FEMALE) != 0;
    // -1 stands for no recent run, hence the test for a positive time. A run ended at 12.0 counts
    // at 12.3 but not at 12.6.
    s.RunEndedRecently = c.m_LastRunEndTime > 0.0f && now - c.m_LastRunEndTime < 0.5f;
    const TurnChoice turn = ChooseTurn(s);
    if (turn.Kind == 0)
        return false;
    if (turn.Reversal)
        c.m_RunReverseTime = now;
    // The end of the run is used up by the chosen turn, even if its animation turns out to be
    // missing below.
    c.m_LastRunEndTime = -1.0f;
    const int32_t anim = c.GetLocomotionAnim(turn.Index);
    if (anim < 0)
        return false;
    const VmfAnimator::Animation* info = actor->GetAnimContext().m_AnimatorContext.GetAnimationInfo(anim);
    // The frame rate is a divisor further down, so a rate of zero or less gives up the turn.
    if (info == nullptr || !(info->m_FPS > 0.0f))
        return false;
    if (!s.Crouched && turn.Kind <= 2)
        actor->PlayMoveSound(10, 1.0f);
    if (!actor->StartCustomAnimation(anim, 0.2f, -1, false, 1, 0.2f, false, 0))
        return false;
    // The turn state is written only after the animation has started, so a failed start does not
    // leave a turn half set up.
    c.m_TurnKind = turn.Kind;
    c.m_TurnRate = turn.Rate;
    c.m_TurnRephaseFrame = turn.RephaseFrame;
    c.m_TurnMoveAngle = c.m_MoveAngle;
    c.m_TurnCameraYaw = c.m_CameraYaw;
    // The share of the angle still to be turned: 1 is all of it. StepTurnProgress turns him by the
    // change of this value from frame to frame.
    c.m_TurnRemain = 1.0f;
    // Frames become seconds here: 6 frames at 30 per second hold the walk back for 0.2 seconds.
    c.m_TurnStartDelay = turn.StartFrames / info->m_FPS;
    c.m_TurnEndDelay = -1.0f;
    c.m_TurnProgress = 0.0f;
    c.m_TurnAngle = turn.Angle;
    c.m_TurnAnim = anim;
    // The way he walks out of the turn: the forward of the facing after it. A character walks
    // forward against the third axis of his node, so that is the third axis at the new yaw, negated.
    const float facing = actor->m_Angle - turn.Angle;
    // From yaw 0 with a turn of pi the facing becomes -pi and the velocity (0, 0, 1), the reverse
    // of the forward (0, 0, -1) at yaw 0.
    actor->m_FixedVelocity = Vector3(-std::sin(facing), 0.0f, -std::cos(facing));
    c.m_StopDelay = -1.0f;
    actor->m_NextMove = MOVE_IDLE;
    const float rephase = turn.RephaseFrames();
    // A negative value means that the walk cycle is not to be set to a frame during this turn.
    // Such a turn gets neither the special move flag nor the camera dip.
    if (rephase < 0.0f)
    {
        c.m_Flags &= ~F_SPECIALMOVE;
        c.m_TurnRephaseDelay = -1.0f;
    }
    else
    {
        c.m_TurnRephaseDelay = rephase / info->m_FPS;
        if (turn.Reversal)
            c.m_Flags |= F_SPECIALMOVE | F_RUNREVERSE;
        c.m_CameraDipBlend = 0.0f;
        c.m_CameraDipWeight = 0.7f;
        c.m_CameraDipRate = 0.25f;
    }
    return true;
}

void ActorControl::SwitchMoveCommand()
{
    SwitchMoveCommandStep(*this, m_Level != nullptr ? m_Level->m_FrameTime : 0.0f);
}

void SwitchMoveCommandStep(ActorControl& c, float dt)
{
    if (c.m_ControlActor == nullptr)
        return;
    // The low 16 bits hold the command and only they are compared; the whole value is copied, so
    // the upper bits go along.
    const uint32_t current = c.m_CurrentMoveCommand & 0xFFFF;
    // In these states neither a walk nor a stop is started here, and the request stays in
    // m_NextMoveCommand.
    if (current == MOVE_FALLING || current == MOVE_CLIMB || current == MOVE_BOXING || current == MOVE_CUSTOMANIM ||
        (c.m_Flags & F_TAKEDOWNACTION) != 0)
        return;
    BaseCombatActor* actor = c.m_ControlActor;
    const uint32_t requested = c.m_NextMoveCommand & 0xFFFF;
    if (requested == MOVE_WALK)
    {
        if (current != MOVE_NONE)
        {
            c.m_CurrentMoveCommand = c.m_NextMoveCommand;
            return;
        }
        // The request is kept, so the walk is tried again in the next call once the lock is gone.
        if (actor->HasFlag(BaseActor::F_ACTIONLOCK))
            return;
        if (c.m_WalkStartDelay > 0.0f)
        {
            c.m_WalkStartDelay -= dt;
            // The call in which the delay runs out goes on below, so no further frame is lost.
            if (c.m_WalkStartDelay > 0.0f)
                return;
        }
        // StartTurn has succeeded in an earlier call. The current command stays MOVE_NONE until
        // the start delay is used up, and only then does the walk begin.
        if (c.m_TurnKind != 0)
        {
            c.m_TurnStartDelay -= dt;
            if (c.m_TurnStartDelay < 0.0f)
            {
                c.m_Flags &= ~F_SPECIALMOVE;
                c.m_CurrentMoveCommand = c.m_NextMoveCommand;
                c.m_TurnStartDelay = -1.0f;
                c.m_StopDelay = -1.0f;
                // From here the velocity set by StartTurn applies; StepTurnProgress or
                // CancelSpecialMove takes the flag away when the turn ends.
                actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, true);
            }
            return;
        }
        // With no turn to play, the walk starts in this same call.
        if (!StartTurn(c))
        {
            c.m_CurrentMoveCommand = c.m_NextMoveCommand;
            c.m_StopDelay = -1.0f;
        }
        return;
    }
    // Only a requested stop of a movement still under way goes on from here.
    if (requested != MOVE_NONE || current == MOVE_NONE)
        return;
    c.m_WalkStartDelay = -1.0f;
    // A positive delay was set by StepStop for a stop without an animation; the walk continues
    // until it has run out.
    if (c.m_StopDelay > 0.0f)
    {
        c.m_StopDelay -= dt;
        if (c.m_StopDelay <= 0.0f)
        {
            c.m_StopDelay = -1.0f;
            c.m_CurrentMoveCommand = MOVE_NONE;
        }
    }
    else
        StepStop(c, dt);
    // A call that begins with MOVE_NONE has already returned above, so this runs once per stop and
    // the end of a run is stamped only at that moment.
    if ((c.m_CurrentMoveCommand & 0xFFFF) == MOVE_NONE)
    {
        if (actor->HasFlag(BaseActor::F_RUN))
            c.m_LastRunEndTime = LevelTimeOf(c.m_Level);
        c.m_FireRetryDelay = -1.0f;
    }
}

static void StepStop(ActorControl& c, float dt)
{
    // Called each frame while a stop is pending. It lets the walk go on until the cycle reaches a
    // point where stopping fits, then either plays a stop animation or sets a short delay.
    BaseCombatActor* actor = c.m_ControlActor;
    VmfAnimator::Context& ac = actor->GetAnimContext().m_AnimatorContext;
    float t = 0.0f;
    // The cycle is read from the second blender, with its time put in t. In cover, with a weapon
    // that can shoot or with a single blender there is none to wait for, and the walk ends at
    // once.
    const VmfAnimator::Animation* cycle =
        (c.m_Flags & F_WALLSNAP) == 0 && !CanShoot(actor->m_CurrentWeapon) && ac.GetNumBlenders() > 1
            ? ac.GetChannelAnimationInfo(1, 0, t)
            : nullptr;
    if (cycle == nullptr)
    {
        c.m_CurrentMoveCommand = MOVE_NONE;
        return;
    }
    const bool running = actor->HasFlag(BaseActor::F_RUN) && !actor->HasFlag(BaseActor::F_NORUN);
    const bool upright = actor->m_StandType == STAND_STAND;
    // A runner needs to be upright with no body in his arms. A walker gets the animation only
    // within 0.3 seconds of m_RunOffTime: set at 20.0, it still plays at 20.2 but not at 20.4.
    const bool playStop = running ? upright && actor->m_PickupBody == nullptr
                                  : upright && LevelTimeOf(c.m_Level) - c.m_RunOffTime < 0.3f;
    bool inLoop = false;
    const float phase = CyclePhase(t, cycle->m_StartFrame, cycle->m_EndFrame, cycle->m_LoopStart,
                                   cycle->m_LoopEnd, &inLoop);
    const StopSide side = StopWindow(running, inLoop, phase);
    if (side == StopSide::None)
    {
        c.m_StopWaitTime += dt;
        // The wait is limited in case the cycle never reaches a stop window. At 0.25 seconds a
        // frame the sum is 1.0 after four calls, which still waits; the fifth ends the walk
        // without an animation.
        if (c.m_StopWaitTime > 1.0f)
        {
            c.m_StopWaitTime = 0.0f;
            c.m_CurrentMoveCommand = MOVE_NONE;
        }
        return;
    }
    c.m_StopWaitTime = 0.0f;
    StopTurnAnim(c, 0.2f);
    if (!playStop)
    {
        // The current command stays as it is, so he walks on for 0.07 seconds while
        // SwitchMoveCommandStep counts this down.
        c.m_StopDelay = 0.07f;
        return;
    }
    const bool pickup = actor->m_PickupItem != nullptr;
    const int32_t anim = c.GetLocomotionAnim(StopAnimIndex(side, IsPlainCycleName(cycle->m_Name, pickup), pickup));
    // Kept as the turn animation so that StopTurnAnim can fade it when he sets off again. If it is
    // missing or cannot start, the walk ends all the same.
    if (anim >= 0 && actor->StartCustomAnimation(anim, 0.2f, -1, false, 1, 0.2f, false, 0))
        c.m_TurnAnim = anim;
    c.m_StopDelay = -1.0f;
    c.m_RunOffTime = 0.0f;
    c.m_CurrentMoveCommand = MOVE_NONE;
}

void EndControlWalk(ActorControl& c, bool newTurn)
{
    // The caller must make sure there is an actor. All three commands are cleared together, so the
    // walk stops at once, without the stop animation.
    const float now = LevelTimeOf(c.m_Level);
    c.m_NextMoveCommand = MOVE_NONE;
    c.m_CurrentMoveCommand = MOVE_NONE;
    c.m_ControlActor->m_NextMove = MOVE_IDLE;
    // The time is kept only for a new turn, where StartTurn reads it as a recent run; otherwise it
    // is reset below. A reversal at most 0.75 seconds old suppresses it: at 30.0, one from 29.5
    // gives -1 and one from 29.0 gives 30.0.
    c.m_LastRunEndTime = now - c.m_RunReverseTime > 0.75f ? now : -1.0f;
    if (newTurn)
        c.m_ControlActor->SetFlag(BaseActor::F_RESPEED, true);
    else
        c.m_LastRunEndTime = -1.0f;
}

void StepTurnProgress(ActorControl& c, float dt)
{
    BaseCombatActor* actor = c.m_ControlActor;
    const bool walkRequested = (c.m_NextMoveCommand & 0xFFFF) == MOVE_WALK;
    // Progress is counted in frames of the turn curve, not in seconds; m_TurnRate converts between
    // them.
    c.m_TurnProgress += c.m_TurnRate * dt;
    if (c.m_TurnRephaseDelay > 0.0f)
    {
        c.m_TurnRephaseDelay -= dt;
        // Passing below zero happens once, as the outer test then fails. The first channel of
        // every blender is set to the same frame, which keeps them in step with each other.
        if (c.m_TurnRephaseDelay < 0.0f)
        {
            VmfAnimator::Context& ac = actor->GetAnimContext().m_AnimatorContext;
            for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
            {
                const int32_t anim = ac.GetChannelAnimation(b, 0);
                if (anim >= 0)
                    ac.SetAnimationTime(b, anim, c.m_TurnRephaseFrame,
                                        actor->m_StandType == STAND_CROUCH && ac.IsAnimationLooped(anim));
            }
        }
    }
    bool endWalk = false;
    // Past the curve's end the turn is over. The frame still turns him what is left of the curve
    // (nothing, once a frame has reached its full angle at 18 frames): a long frame can pass the
    // whole curve at once, and without its angle he would still stand facing the old way, where
    // the move switch would start the same turn again in the next frame, and so on in every long
    // frame, without a step.
    if (c.m_TurnProgress > kTurnFrames)
    {
        // With a turn of 180 degrees and 0.25 remaining, this frame turns him the last 45 degrees,
        // plus whatever the camera has turned since the previous step.
        SetYaw(actor, actor->m_Angle - c.m_TurnAngle * c.m_TurnRemain + (c.m_CameraYaw - c.m_TurnCameraYaw));
        c.m_TurnRemain = 0.0f;
        c.m_TurnCameraYaw = c.m_CameraYaw;
        c.m_TurnKind = 0;
        c.m_TurnEndDelay = -1.0f;
        actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
        // If no walk is wanted or under way, the animation is faded out as well; otherwise it may
        // play on while he walks.
        if (!walkRequested && (c.m_CurrentMoveCommand & 0xFFFF) == MOVE_NONE)
            c.CancelSpecialMove();
        return;
    }
    // The end delay is negative only until the fade has begun, so this happens once per turn.
    // Turns of a higher kind are not broken off here; they run on until the curve has almost
    // nothing left.
    if (!walkRequested && c.m_TurnKind <= 2 && c.m_TurnEndDelay < 0.0f)
    {
        // Let go during a half turn: the turn fades out where it is and the walk ends.
        c.m_TurnEndDelay = 0.35f;
        StopTurnAnim(c, 0.35f);
        endWalk = true;
    }
    const float remain = TurnCurveRemain(c.m_TurnProgress);
    // The remaining share falls, so the step runs against the sign of the angle: for a turn of pi,
    // going from 1.0 to 0.9 gives -0.1 pi. Over the whole curve the steps add up to -m_TurnAngle,
    // the facing on which StartTurn based the velocity.
    const float step = c.m_TurnAngle * (remain - c.m_TurnRemain);
    c.m_TurnRemain = remain;
    if (remain < 0.0001f && !walkRequested)
    {
        c.CancelSpecialMove();
        endWalk = true;
    }
    float follow = 0.0f;
    // CancelSpecialMove above may have set the kind to 0, and a turn that is fading no longer
    // follows the keys.
    if (c.m_TurnEndDelay < 0.0f && c.m_TurnKind != 0)
    {
        float a = WrapAngle(c.m_TurnMoveAngle), b = c.m_MoveAngle;
        NormalizeYawPair(a, b);
        // The limit is 30 degrees, measured from the direction followed so far and not from the
        // one at the start, so slow steering does not give up the turn.
        if (std::fabs(b - a) > 0.5235988f)
        {
            // The player steers away from the turn: it is given up.
            c.m_TurnEndDelay = 0.1f;
            StopTurnAnim(c, 0.1f);
        }
        else
        {
            // Followed at no more than half a circle per second: a frame of 0.05 seconds allows 9
            // degrees.
            const float moved = MoveTowards(a, b, kPi * dt);
            follow = moved - a;
            c.m_TurnMoveAngle = moved;
        }
    }
    // The curve carries the character from its old facing to the wanted one; following the move
    // direction and the camera's turn add to it, so the goal stays where the player sees it.
    SetYaw(actor, actor->m_Angle + step + follow + (c.m_CameraYaw - c.m_TurnCameraYaw));
    // Only the change since this step is added next time; without the update the same camera
    // movement would be counted again.
    c.m_TurnCameraYaw = c.m_CameraYaw;
    if (c.m_TurnEndDelay >= 0.0f)
    {
        c.m_TurnEndDelay -= dt;
        // The fade is over. The turn state is cleared here, not when the fade began, so the curve
        // keeps turning him during the delay.
        if (c.m_TurnEndDelay < 0.0f)
        {
            c.m_Flags &= ~F_SPECIALMOVE;
            c.m_TurnKind = 0;
            actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
            endWalk = true;
        }
    }
    // Done last, after the yaw of this frame is written. Passing false also clears the run's end
    // time, so the next start is not taken for one right after a run.
    if (endWalk)
        EndControlWalk(c, false);
}

void FollowCameraYaw(ActorControl& c, float dt, bool aiming, bool hasPad)
{
    BaseCombatActor* actor = c.m_ControlActor;
    const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const bool gun = CanShoot(weapon);
    const bool ready = actor->m_WeaponReady;
    const bool raising = (actor->m_CombatFlags & COMBAT_RAISING) != 0 && weapon != nullptr;
    const bool inCover = (c.m_Flags & F_WALLSNAP) != 0;
    // During a fist fight the fight step turns the character towards its opponent; the keys do not
    // steer it (the fight keeps no timer that would say when they may), and walking in the
    // fighting idle ends the fight at once.
    const bool fightWalk = false;
    const uint32_t command = c.m_CurrentMoveCommand & 0xFFFF;
    // Someone standing follows the camera only with a shooting weapon ready or being raised. In
    // cover this always returns.
    if (actor->m_NextMove == MOVE_IDLE || inCover || command == MOVE_CLIMB)
    {
        if (!(fightWalk || ((ready || raising) && gun && !inCover)))
        {
            c.m_InPlaceTurn = 0.0f;
            return;
        }
    }
    float a = actor->m_Angle, b = c.m_CameraYaw + c.m_MoveAngle;
    NormalizeYawPair(a, b);
    if (a == b)
        return;
    const float d = std::fabs(b - a);
    float e;
    // A ready weapon allows four full turns a second, aiming without one two.
    if (aiming || (ready && gun && !inCover))
        e = ready ? 8.0f * kPi : 4.0f * kPi;
    else
    {
        // Far from the wanted yaw the walk ends so that the next frame's move switch plays a turn;
        // the yaw still follows in this frame, the character now standing.
        if (d > 1.7453293f && !TurnForbiddenByHands(c))
        {
            // Upright the turn begins at 100 degrees, crouched at 110: a crouched character 105
            // degrees off keeps walking and just follows the yaw.
            const float limit = actor->m_StandType == STAND_CROUCH ? 110.0f : 100.0f;
            if (d * kDegrees >= limit)
                EndControlWalk(c, true);
        }
        if (std::fabs(c.m_LookYawDelta) > 0.01f)
            e = kTwoPi;
        else
        {
            // The farther off he is, the faster he turns: close to the wanted yaw about half a
            // turn a second, at 140 degrees (2.443461) k is 1.71 and the rate about 2.9 turns.
            const float k = d / 2.443461f + 0.71f;
            e = kTwoPi * k * k;
        }
    }
    // Without a pad the camera's own speed is added so that a quick look does not leave him
    // behind: 0.05 radians in 0.02 seconds add 2.5 a second. The test of dt guards the division.
    if (!hasPad && actor->m_NextMove != MOVE_IDLE && dt > 0.000001f)
        e += std::fabs(c.m_LookYawDelta / dt);
    const float moved = MoveTowards(a, b, e * dt);
    SetYaw(actor, moved);
    // EndControlWalk above may just have set the next move to idle, so the turning of that same
    // frame already counts as turning in place.
    if (weapon != nullptr && actor->m_NextMove == MOVE_IDLE)
    {
        c.m_InPlaceTurn += moved - a;
        // The sum is signed, so turning back and forth cancels out. Past 10 degrees either way the
        // event for that side is sent and the sum starts from zero: steps of 4 degrees send it on
        // the third.
        if (c.m_InPlaceTurn > 0.1745329f)
        {
            actor->PlayTurnEvent(1, 1.0f);
            c.m_InPlaceTurn = 0.0f;
        }
        else if (c.m_InPlaceTurn < -0.1745329f)
        {
            actor->PlayTurnEvent(0, 1.0f);
            c.m_InPlaceTurn = 0.0f;
        }
    }
    else
        c.m_InPlaceTurn = 0.0f;
}

} // namespace Vesk::kavrel
