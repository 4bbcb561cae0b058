// The player control's frame: reading the input into a move request, the per-frame step of the
// character (falling and landing, the climb blend, takedown timing, the instinct reserve) and
// the messages of the character.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Client/player/ActorControl.h"
#include "Client/app/GameHud.h"
#include "Client/player/ActorControlHands.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/ClothAnimator.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/player/MeleeGeometry.h"
#include "Core/Rand.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Turns each frame's input into a move command and then into the move mask the actor walks by, and
// carries the character through falls, climbs, takedowns and animation tasks. ProcessInput lets
// one reader fill m_NextMoveCommand, switches m_CurrentMoveCommand to match and derives the mask
// from it. UpdateControl picks its step by m_CurrentMoveCommand and reads the same request to cut
// a landing, a takedown's end or a task short. The bits in m_Flags and m_Flags2 mark the stage of
// each longer action across frames. OnMessage mostly records what happened, for instance as a
// pending weapon slot that UpdateControl then works off.
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kAnimFallIdle = 29;
constexpr int32_t kAnimFallDown = 30;
constexpr int32_t kWeaponClassKnife = 4;

float WrapTwoPi(float a)
{
    // fmod keeps the sign of its first argument, so -1 stays -1 here and needs the full turn added
    // below to become about 5.28.
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// The shorter way from b to a.
float AngleDifference(float a, float b)
{
    // Both angles are wrapped first, so the raw difference stays within one turn and a single
    // correction is enough. For a = 0.1 and b = 6.2 it is -6.1, which becomes about 0.18: a short
    // step across the zero direction rather than nearly a whole turn back.
    float d = WrapTwoPi(a) - WrapTwoPi(b);
    if (d > 3.1415927f)
        d -= kTwoPi;
    else if (d < -3.1415927f)
        d += kTwoPi;
    return d;
}

// The time the screen takes to go black when a clothes change starts: 0.4 of the change
// animation's whole frames, in seconds; 0 when the character plays none. The animation is the one
// the running change event plays on the legs' blender, or its first.
float ClothesChangeFadeTime(BaseActor& actor)
{
    const BaseActorTemplate* t = actor.GetActorTemplate();
    // The value 255 in the template's event table means that the character has no such event.
    if (t == nullptr || t->m_Events[BaseActor::kEventClothStart] == 255)
        return 0.0f;
    const int32_t event = t->m_Events[BaseActor::kEventClothStart];
    AnimationStateMachine::Context& context = actor.GetAnimContext();
    const VmfAnimator::Animation* anim = nullptr;
    for (int32_t i = 0; i < context.GetNumRunningEvents() && anim == nullptr; ++i)
    {
        const AnimationStateMachine::RunningEvent* e = context.GetRunningEvent(i);
        // Events without a condition or without animations are skipped here because the first
        // animation is read unconditionally below.
        if (e == nullptr || e->Condition == nullptr || e->EventID != event || e->Condition->NumAnims <= 0)
            continue;
        // The first animation is the fallback. The loop has no break, so if several animations
        // name the legs' blender the last of them is taken.
        const AnimationStateMachine::EventAnimation* pick = &e->Condition->Anims[0];
        for (int32_t a = 0; a < e->Condition->NumAnims; ++a)
            if (e->Condition->Anims[a].BlenderID == t->m_BlenderLegs)
                pick = &e->Condition->Anims[a];
        anim = context.m_AnimatorContext.GetAnimationInfo(pick->AnimationID);
    }
    // Written as a negated comparison so that a frame rate of zero, a negative one or NaN all
    // return before the division.
    if (anim == nullptr || !(anim->m_FPS > 0.0f))
        return 0.0f;
    // The two factors make the 0.4. With 60.5 frames at 30 frames per second, floor gives 60
    // frames or 2 seconds, and the result is 0.8 seconds.
    return 0.8f * (std::floor(anim->m_EndFrame - anim->m_StartFrame) / anim->m_FPS) * 0.5f;
}

// Moves the value towards the target by at most one step and stops on it, so it cannot swing past
// and back. The step must not be negative.
float Approach(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

// The node turned by the yaw about the vertical axis, rolled by the lean about its forward axis.
void SetNodeYaw(VmfNode& node, float yaw, float lean)
{
    Matrix4 rotation;
    rotation.SetRotationY(yaw);
    if (lean != 0.0f)
    {
        Matrix4 roll;
        roll.SetRotationZ(lean);
        roll.Multiply(rotation, rotation);
    }
    // Three rows of the matrix are replaced and nothing else on the node is touched. The update is
    // not queued here, so a caller has to follow with NotifyUpdate, as UpdateClimbBlend does for
    // both nodes.
    for (int r = 0; r < 3; ++r)
        node.m_LocalMatrix.SetRow(r, rotation.GetRow(r));
}

float AnimationSeconds(const VmfAnimator::Animation& anim)
{
    // A frame rate of zero yields 0 seconds instead of a division by zero. Frames are not rounded
    // here, unlike in the clothes change.
    return anim.m_FPS > 0.0f ? (anim.m_EndFrame - anim.m_StartFrame) / anim.m_FPS : 0.0f;
}

} // namespace

bool ActorControl::IsActiveCamera() const
{
    return m_Level != nullptr && m_Level->GetActiveCamera() == this;
}

// ---- ProcessInput --------------------------------------------------------------------------------

void ActorControl::ProcessInput(InputServer* input, float dt)
{
    if (m_Config == nullptr || m_ControlActor == nullptr)
        return;
    BaseCombatActor* actor = m_ControlActor;
    InputXPad* pad = GetPlayerPad();

    // 1.
    const bool zoomed = m_AimZoom > 0.0f;
    // Decided before the readers run, so it reflects the state at the start of the frame. Both the
    // lean's target and the blend towards it further down use this one value and therefore agree.
    const bool leanAllowed = !zoomed && actor->HasFlag(BaseActor::F_RUN) && actor->m_PickupBody == nullptr;

    // 2. A move key must request its walk again in every frame.
    if (!((m_TurnKind == 1 || m_TurnKind == 2) && actor->m_Move == MOVE_IDLE))
    {
        // Skipped while m_TurnKind is 1 or 2 and the actor still stands, so the earlier request
        // and its angle last through the turn. The angle is reset only when no command is running;
        // a character already on the move keeps his heading until a reader changes it.
        m_NextMoveCommand = MOVE_NONE;
        if (MoveCommand(m_CurrentMoveCommand) == MOVE_NONE)
            m_MoveAngle = 0.0f;
    }

    // 3. The readers.
    if ((m_Flags & F_TAKEDOWNACTION) != 0 && m_TakedownBlock != nullptr)
        UpdateBlockFight(dt);
    else if ((m_Flags2 & F2_INPUTLOCKED) == 0)
    {
        // One device is read per frame, the pad taking precedence. During a block fight or with
        // the input locked neither reader runs, so a request cleared above stays MOVE_NONE.
        if (pad != nullptr)
            ReadGamePad(pad, dt, zoomed);
        else
            ReadKeyboardMouse(input, dt, zoomed);
    }

    // 4. The lean's target.
    float leanTarget = 0.0f;
    if (leanAllowed)
    {
        const float look = std::fabs(m_LookYawDelta);
        // The look speed must already be this frame's, hence the place after the readers. With a
        // pad the lean reaches 0.105 radians at a delta of 0.04, so 0.02 gives half of that. With
        // the mouse the full lean is 0.07 at 0.03, and the lower clamp keeps at least a fifth of
        // it, about 0.014.
        leanTarget = pad != nullptr ? 0.10471976f * std::clamp(look / 0.04f, 0.0f, 1.0f)
                                    : 0.06981317f * std::clamp(look / 0.03f, 0.2f, 1.0f);
        if (!(m_LookYawDelta > 0.0f))
            leanTarget = -leanTarget;
    }

    // 5.
    if (m_QuickSelect)
        ScrollQuickSelect(input, dt);

    // 6.
    UpdateIdle(dt);

    // 7.
    if (m_StanceChangeTime > 0.0f)
    {
        m_StanceChangeTime -= dt;
        if (m_StanceChangeTime < 0.0f)
        {
            m_StanceChangeTime = 0.0f;
            m_Flags &= ~F_STANCECHANGE;
        }
    }

    // 8.
    if (m_CurrentMoveCommand != m_NextMoveCommand)
        SwitchMoveCommand();

    // 9. The move mask.
    uint32_t mask = MOVE_IDLE;
    // Read after SwitchMoveCommand, since the switch may have changed the current command. A climb
    // leaves the mask idle and moves the character through its own update, but not while
    // F_CLIMBBLENDPOS is set, because UpdateClimbBlend then places him.
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_WALK)
        mask = MoveDirections(m_CurrentMoveCommand);
    else if (MoveCommand(m_CurrentMoveCommand) == MOVE_CLIMB && (m_Flags & F_CLIMBBLENDPOS) == 0)
    {
        if (m_ClimbKind == 1)
            UpdateLadder(dt);
        else if (m_ClimbKind == 2)
            UpdateHang(dt);
    }
    // A walk command can carry no direction bits. It then counts as standing, so the actor is not
    // handed an empty mask.
    if (mask == 0)
        mask = MOVE_IDLE;

    // 10.
    if (mask != m_LastActorMove)
    {
        // The starting foot is chosen only when he leaves the idle state. Without a turn the
        // shorter way to the wanted heading decides: facing 0 with 0.5 wanted, the difference is
        // -0.5 and he starts with the right foot.
        if (m_LastActorMove == MOVE_IDLE)
        {
            if (m_TurnKind == 0)
                m_StartRightFoot = AngleDifference(actor->m_TargetAngle, m_CameraYaw + m_MoveAngle) < 0.0f;
            else if (m_TurnKind == 1 || m_TurnKind == 4)
                m_StartRightFoot = true;
            else if (m_TurnKind == 2 || m_TurnKind == 3)
                m_StartRightFoot = false;
        }
        else
            m_InPlaceTurn = 0.0f;
        // Stored before the foot and stair bits are added below. With those bits included, the
        // comparison above would report a change of direction in frames where the player changed
        // nothing.
        m_LastActorMove = mask;
        // The side is packed as 1 for left and 2 for any other direction, with 4 added for a
        // crouched cover. Moving left while crouched gives 5.
        if ((m_Flags & F_WALLSNAP) != 0 && mask != MOVE_IDLE)
            actor->SetWallSnap((mask == MOVE_LEFT ? 1 : 2) | ((m_Flags & F_WALLSNAPCROUCH) != 0 ? 4 : 0), true, 0);
    }

    // 11.
    m_OnStairs = false;
    if (mask != MOVE_IDLE)
    {
        const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
        const bool aimed = actor->m_WeaponReady && weapon != nullptr && weapon->IsFirearm();
        // With a firearm at the ready the mask keeps its directions, so he can step sideways or
        // back while aiming. Otherwise, outside cover, any direction becomes a forward move and
        // bit 0x20 tells which foot starts.
        if (aimed)
        {
            if (mask == MOVE_FORWARD && actor->HasFlag(BaseActor::F_RUN) && !actor->m_FirePrimary)
            {
                // Runs down only while he runs forward without firing. The test below follows at
                // once, so bit 0x20 is added in the same frame in which the delay is used up.
                if (m_FireRunDelay > 0.0f)
                    m_FireRunDelay -= dt;
                if (!(m_FireRunDelay > 0.0f))
                    mask = MOVE_FORWARD | 0x20u;
            }
            else if (mask != MOVE_FORWARD)
                m_FireRetryDelay = -1.0f;
        }
        else if ((m_Flags & F_WALLSNAP) == 0)
            mask = m_StartRightFoot ? (MOVE_FORWARD | 0x20u) : MOVE_FORWARD;
        const Vector3 position = actor->GetModelNode().m_Position;
        const Vector3 step = position - m_LastPosition;
        const float distance = step.GetLength();
        // This is the sine of the slope walked since the stored position. Rising 3 over a path of
        // length 5 gives 0.6, which passes the 0.5 limit (30 degrees) and sets the upward bit
        // 0x40. A step too short to divide by uses its tiny height instead, which stays far below
        // the limit.
        const float v = distance > 0.000001f ? step.y / distance : step.y;
        m_StairSlope = v;
        // On a lift the height changes without any stairs, so the slope is not used there. A run
        // without a carried body does not get the stair bits either.
        if (!actor->HasFlag(BaseActor::F_ONLIFT) && !(actor->HasFlag(BaseActor::F_RUN) && actor->m_PickupBody == nullptr))
        {
            if (v < -0.5f)
            {
                mask |= 0x80u;
                m_OnStairs = true;
            }
            else if (v > 0.5f)
            {
                mask |= 0x40u;
                m_OnStairs = true;
            }
        }
        // Updated here only while a move is requested, so the first frame after a pause measures
        // its slope from this stored place.
        m_LastPosition = position;
    }

    // 12.
    actor->m_NextMove = mask;

    // 13. The lean.
    if (leanAllowed && (actor->m_Move & MOVE_FORWARD) != 0)
        m_LeanAngle = Approach(m_LeanAngle, leanTarget, (pad != nullptr ? 0.3f : 0.1f) * dt);
    else if (std::fabs(m_LeanAngle) > 0.0001f)
    {
        // The lean returns to upright at 0.5 radians per second. If the step would change its sign
        // it is set to 0, so it does not flicker around the middle: 0.005 with a step of 0.01 ends
        // at 0, not at -0.005.
        const float next = m_LeanAngle > 0.0f ? m_LeanAngle - 0.5f * dt : m_LeanAngle + 0.5f * dt;
        m_LeanAngle = (next > 0.0f) == (m_LeanAngle > 0.0f) ? next : 0.0f;
    }

    // 14. A pending shot.
    if (m_FireRequest)
    {
        // The delay is tested again after the subtraction, so the shot goes off in the frame that
        // uses it up. A delay of -1, as set above when he moves other than forward with a ready
        // firearm, lets it go at once.
        if (m_FireRetryDelay > 0.0f)
            m_FireRetryDelay -= dt;
        if (!(m_FireRetryDelay > 0.0f))
            FireWeapon();
    }

    // 15. A pending stand type.
    if (m_PendingStandType != -1)
    {
        // The change is spread over several frames: firing stops and the pending shot is dropped,
        // then the weapon is lowered, and only with the weapon down is the stand type requested.
        // The request is cleared once the actor really has that type, so a refused change is tried
        // again in the next frame.
        if (actor->m_FirePrimary)
            actor->ReleaseTrigger();
        m_FireRequest = false;
        if (actor->m_WeaponReady)
            actor->SetWeaponReady(false);
        else
        {
            actor->SetStandType(m_PendingStandType);
            if (actor->m_StandType == m_PendingStandType)
                m_PendingStandType = -1;
        }
    }

    // 16. The sniper scope's steady aim and sway; without a sniper rifle the mode ends.
    if ((m_Flags2 & F2_SNIPERMODE) != 0)
    {
        const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
        if (weapon == nullptr || weapon->GetWeaponClassID() != 6 || actor->HasFlag(BaseActor::F_DISABLED))
            SetSniperMode(false);
        else
            UpdateSniperScope(*this, dt);
    }

    // 17.
    if (actor->m_WeaponReady && (actor->m_EventBusy & BaseActor::EVENTBUSY_TURN) != 0 &&
        std::fabs(m_LookYawDelta) < 0.0001f)
        actor->GetAnimContext().FadeOutEvent(EVENT_TURN, 0.3f);

    // 18. A fallen character: the camera turns round him slowly.
    if (actor->HasFlag(BaseActor::F_DISABLED))
        m_LookYawDelta = dt;
}

// Idle animations after a while without activity.
void ActorControl::UpdateIdle(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    // Firing neither advances nor resets the idle time; the other activities tested below reset
    // it.
    if (actor->m_FirePrimary)
        return;
    const bool idlePlaying = (actor->m_EventBusy & BaseActor::EVENTBUSY_IDLE) != 0;
    const bool busy = idlePlaying || actor->m_Move != MOVE_IDLE || actor->HasFlag(BaseActor::F_BUSY) ||
                      actor->GetAnimContext().HasEventLock();
    const bool customAnim = actor->m_CustomAnimId != -1;
    const BaseItem* item = actor->m_PickupItem;
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        // A picked-up item that is a weapon counts as held only when it is also the current
        // weapon. Any other item counts as soon as it is there.
        const bool itemInHands =
            item != nullptr && (dynamic_cast<const BaseCombatWeapon*>(item) == nullptr ||
                                static_cast<const BaseItem*>(actor->m_CurrentWeapon) == item);
        if (busy || customAnim || itemInHands)
        {
            m_IdleTime = 0.0f;
            return;
        }
        m_IdleTime += dt;
        if (m_IdleTime > 4.0f)
        {
            m_IdleTime = 0.0f;
            // Where he stands along the cover, from its middle, and the room left to its end.
            const int32_t side = actor->IsSnapedToWall();
            const float along =
                m_SnapObject != nullptr ? m_SnapObject->GetLocalX(actor->GetModelNode().m_Position) : 0.0f;
            const float half = m_SnapObject != nullptr ? m_SnapObject->m_Size.x * 0.5f : 0.0f;
            // For a cover 20 wide and a character standing at -7, half is 10 and the room left is
            // 3. Without a cover object both values are 0, so neither half of the cover is taken
            // to be his.
            const float room = half - std::fabs(along);
            // On the half of the cover his snapped side looks to.
            const bool sideHalf = (side == 1 && along < 0.0f) || (side != 1 && along > 0.0f);
            int32_t index;
            // Index 0 is possible only close to the end he is turned to. With a firearm that means
            // less than 3 on side 1 or less than 4 on the other, giving 0 or 2, and 1 everywhere
            // else. Without one the limit is 8: nearer than that any of the three may play,
            // otherwise 1 or 2.
            if (actor->m_CurrentWeapon != nullptr && actor->m_CurrentWeapon->IsFirearm())
                index = ((side == 1 && along < 0.0f && room < 3.0f) || (side != 1 && along > 0.0f && room < 4.0f))
                            ? (Rand() % 2 == 0 ? 0 : 2)
                            : 1;
            else
                index = sideHalf && room < 8.0f ? Rand() % 3 : 1 + Rand() % 2;
            actor->PlayIdle(index);
        }
        return;
    }
    const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const bool batOrGun = weapon != nullptr && (weapon->GetWeaponClassID() == 12 || weapon->IsFirearm());
    // A custom animation blocks the idles unless a task is running, because the task itself plays
    // as a custom animation and has its own idles.
    if (busy || item != nullptr || batOrGun || (customAnim && m_AnimationTask == nullptr))
    {
        m_IdleTime = 0.0f;
        return;
    }
    m_IdleTime += dt;
    if (m_AnimationTask != nullptr)
    {
        // The count restarts for as long as the task is being entered, left or waiting for its
        // animation, so an idle cannot break into a transition.
        if ((m_Flags2 & (F2_CATRANSITION_IN | F2_CATRANSITION_OUT | F2_CADELAYEDANIM)) != 0)
            m_IdleTime = 0.0f;
        else if (m_IdleTime > 5.0f)
        {
            m_IdleTime = 0.0f;
            PlayTaskIdle();
        }
    }
    else if (m_IdleTime > 10.0f)
    {
        m_IdleTime = 0.0f;
        actor->PlayIdle(-1);
    }
}

// ---- UpdateControl -------------------------------------------------------------------------------

void ActorControl::UpdateControl(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    // A disabled character gets no step at all, and requests such as a pending slot or holster
    // stay as they are.
    if (actor == nullptr || actor->HasFlag(BaseActor::F_DISABLED))
        return;

    // 1. A pending weapon slot.
    if (m_PendingWeaponSlot == WEAPON_SLOT_PICKUP)
    {
        if (actor->m_PickupItem == nullptr)
            m_PendingWeaponSlot = -1;
        else if (static_cast<BaseItem*>(actor->m_CurrentWeapon) != actor->m_PickupItem &&
                 SelectWeaponSlot(WEAPON_SLOT_PICKUP))
            m_PendingWeaponSlot = -1;
    }
    else if (m_PendingWeaponSlot >= 0)
    {
        // The range is tested before the array is read. A bad or empty slot drops the request,
        // while a selection that is refused keeps it for the next frame.
        if (m_PendingWeaponSlot >= WEAPON_MAX_SLOTS || actor->m_WeaponSlots[m_PendingWeaponSlot] == nullptr ||
            SelectWeaponSlot(m_PendingWeaponSlot))
            m_PendingWeaponSlot = -1;
    }

    // 2. The instinct reserve: 30 s of use, 10 min to refill.
    if ((m_Flags & F_SPYINSTINCT) != 0)
    {
        // The drain is scaled by the full reserve, so half a reserve lasts 15 seconds. At zero the
        // mode is switched off, and refilling can begin with the next frame in which the flag is
        // clear.
        m_InstinctEnergy -= kInstinctFull * dt / kInstinctDrainTime;
        if (m_InstinctEnergy < 0.0f)
        {
            m_InstinctEnergy = 0.0f;
            SetInstinctMode(false);
        }
    }
    else if (m_InstinctEnergy < kInstinctFull)
        m_InstinctEnergy = std::min(kInstinctFull, m_InstinctEnergy + kInstinctFull * dt / kInstinctRefillTime);
    // The HUD's energy gauge and weapon panel follow the player in control.
    if (IsActiveCamera())
    {
        ControlHud().SetStamina(m_InstinctEnergy / kInstinctFull);
        ControlHud().FollowWeaponInHand(actor->m_CurrentWeapon, dt);
    }

    // 3.
    if ((m_Flags & F_HOLSTERPENDING) != 0 && (m_Flags & F_TAKEDOWNACTION) == 0)
    {
        // Firing must stop before the weapon goes away. HolsterWeapon is called again each frame
        // until the hands are empty, and only then is the switch lock released. A takedown
        // postpones all of it.
        if (actor->m_FirePrimary)
            actor->ReleaseTrigger();
        HolsterWeapon();
        if (actor->m_CurrentWeapon == nullptr)
        {
            m_Flags &= ~F_HOLSTERPENDING;
            actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
        }
    }

    // 4.
    if (m_ActionCameraAnim != nullptr)
        UpdateActionCamera(dt);
    if (m_WeaponAnim[0] != nullptr)
        UpdateWeaponAnims(dt);

    // 5.
    if ((m_Flags & F_TAKEDOWNACTION) != 0)
        UpdateTakedownTiming(dt);

    // 6. A climb goes on without the player.
    if (!IsActiveCamera() && actor->HasFlag(BaseActor::F_SWITCHBUSY) && (m_Flags & F_CLIMBBLENDPOS) == 0 &&
        MoveCommand(m_CurrentMoveCommand) == MOVE_CLIMB)
    {
        if (m_ClimbKind == 1)
            UpdateLadder(dt);
        else if (m_ClimbKind == 2)
            UpdateHang(dt);
        // Once the climb has come to rest the switch lock is released. A ladder additionally
        // requires the actor to be frozen on it.
        if (m_ClimbModeMove == MOVE_IDLE && (m_ClimbKind != 1 || actor->HasFlag2(BaseActor::F2_FROZEN)))
            actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
    }

    // 7.
    HoldBodyWhileClimbing();
    // With a ragdoll the steps below are skipped, so neither a fall nor a position blend moves his
    // node from here.
    if (actor->m_Ragdoll != nullptr)
        return;

    // 8.
    switch (MoveCommand(m_CurrentMoveCommand))
    {
    // A climb without a running blend still goes through UpdateFalling, so it can turn into a
    // fall. During a blend the fall check is left out, as the keys set the height. Boxing and
    // custom animations do not reach that check from here either.
    case MOVE_CLIMB:
        if ((m_Flags & F_CLIMBBLENDPOS) != 0)
            UpdateClimbBlend(dt);
        else
            UpdateFalling(dt);
        break;
    case MOVE_BOXING:
        UpdateBoxing(dt);
        break;
    case MOVE_CUSTOMANIM:
        UpdateAnimationTask(dt);
        break;
    default:
        UpdateFalling(dt);
        break;
    }
}

// Runs the clock of a takedown, which takes one of two forms. With a block the timer only leads up
// to the fight, which ProcessInput then updates; otherwise it counts down the takedown animation
// and ends the action when it expires.
void ActorControl::UpdateTakedownTiming(float dt)
{
    if ((m_Flags2 & F2_NEEDLEPENDING) != 0)
    {
        // This countdown runs beside the takedown's own timer. The flag is cleared when it expires
        // even if there is no weapon to put away.
        m_WeaponAnimFade -= dt;
        if (m_WeaponAnimFade < 0.0f)
        {
            if (m_TakedownWeapon != nullptr && m_ControlActor != nullptr)
                m_ControlActor->AttachToHolster(m_TakedownWeapon);
            m_Flags2 &= ~F2_NEEDLEPENDING;
        }
    }
    if (m_TakedownBlock != nullptr)
    {
        // Once the timer has passed below zero this branch is not entered again, so the fight is
        // started a single time for each setting of the timer.
        if (m_TakedownTime > 0.0f)
        {
            m_TakedownTime -= dt;
            if (m_TakedownTime < 0.0f)
                StartBlockFight();
        }
        return;
    }
    // An expired timer with no victim means that nothing is left to finish, so the flag alone is
    // dropped.
    if (m_TakedownTime < 0.0f && m_TakedownActor == nullptr)
    {
        m_Flags &= ~F_TAKEDOWNACTION;
        return;
    }
    // A takedown without its animation cannot be timed: it ends.
    if (m_TakedownAnimPtr == nullptr)
    {
        FinishTakedown(false);
        return;
    }
    m_TakedownTime -= dt;
    if (m_TakedownTime < 0.0f)
    {
        FinishTakedown(true);
        return;
    }
    // The victim let go: a new move may cut the end short.
    if (m_TakedownActor == nullptr && m_TakedownTime < m_TakedownAnimPtr->m_CanMoveTime && IsActiveCamera() &&
        m_NextMoveCommand != MOVE_NONE)
    {
        // m_CanMoveTime is compared with the time left, not with the time played: at 0.5, a move
        // is accepted during the last half second. A larger value therefore frees the player
        // earlier.
        if ((m_Flags & F_TAKEDOWNACTION) != 0)
            FinishTakedown((m_TakedownAnimPtr->m_Flags & BaseActorTemplate::F_OFFSET) != 0);
        m_RaiseTarget = nullptr;
        s_PadAimLatch = true;
    }
}

// Steps a task through its stages, each marked by a flag in m_Flags2 and timed by
// m_AnimationTaskTime: the way in, the loop, and the way out. The transition stages return early,
// so a move request ends the task only outside them.
void ActorControl::UpdateAnimationTask(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor->m_CustomAnimId == -1)
    {
        FinishAnimationTask(false);
        return;
    }
    // With an attracted actor there are no transitions: the task ends when that actor is disabled
    // or the player asks to move.
    if (m_AttractActor != nullptr)
    {
        if (m_AttractActor->HasFlag(BaseActor::F_DISABLED) || m_NextMoveCommand != MOVE_NONE)
            FinishAnimationTask(false);
        return;
    }
    if (m_AnimationTask == nullptr)
        return;
    // The way in: once it has played, the task's own "_inout" animation when there is one (and
    // it is not the one playing), else the task's loop.
    if ((m_Flags2 & F2_CATRANSITION_IN) != 0)
    {
        m_AnimationTaskTime -= dt;
        if (m_AnimationTaskTime < 0.0f)
        {
            m_Flags2 &= ~F2_CATRANSITION_IN;
            const AnimationTask* task = m_AnimationTask;
            const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
            // The spare 8 bytes hold the 6 characters of the suffix, and snprintf limits the write
            // to the buffer.
            char inout[sizeof(task->m_Anim) + 8];
            std::snprintf(inout, sizeof(inout), "%s_inout", task->m_Anim);
            const int32_t id = animator != nullptr ? animator->FindAnimation(inout) : -1;
            // Comparing with the running animation ends the chain. When the "_inout" animation has
            // itself played out, the ids match and the loop is started instead of the same
            // animation again.
            if (id >= 0 && id != actor->m_CustomAnimId && StartCustomAnim(inout, -1, true, false, true, false, 0.3f))
            {
                const VmfAnimator::Animation& anim = animator->GetAnimation(id);
                m_AnimationTaskTime = anim.m_FPS > 0.0f ? (anim.m_EndFrame - anim.m_StartFrame) / anim.m_FPS : 0.0f;
                // The flag cleared above is set again, so the second animation is timed by this
                // same branch before the loop begins.
                m_Flags2 |= F2_CATRANSITION_IN;
            }
            else
                StartCustomAnim(task->m_Anim, -1, true, false, true, false, 0.3f);
        }
        return;
    }
    if ((m_Flags2 & F2_CATRANSITION_OUT) != 0)
    {
        m_AnimationTaskTime -= dt;
        if (m_AnimationTaskTime < 0.0f)
            FinishAnimationTask(false);
        return;
    }
    if ((m_Flags2 & F2_CADELAYEDANIM) != 0)
    {
        m_AnimationTaskTime -= dt;
        if (m_AnimationTaskTime < 0.0f)
        {
            const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
            const int32_t id = animator != nullptr ? animator->FindAnimation(m_AnimationTask->m_Anim) : -1;
            if (id >= 0)
                actor->StartCustomAnimation(id, 0.2f, -1, false, 1, 0.2f, false, 0);
            // Cleared whether or not the animation was found, so the delayed start is tried once.
            m_Flags2 &= ~F2_CADELAYEDANIM;
        }
    }
    if (m_NextMoveCommand != MOVE_NONE)
        StopAnimationTask(true);
}

float ActorControl::LandingSpeed(float drop)
{
    // Gives 0.8 for no drop, 0.9 for a drop of 6, and 1.0 from 12 upwards.
    return 0.8f + 0.2f * std::clamp(drop / 12.0f, 0.0f, 1.0f);
}

float ActorControl::LandingWait(float drop)
{
    // The result is a share of the landing animation, not seconds. A drop of 4 gives 0.3, and from
    // 32 upwards the whole animation has to be waited for.
    return std::min(1.0f, drop / 40.0f + 0.2f);
}

// Falling and landing.
void ActorControl::UpdateFalling(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    const bool blending = actor->HasFlag2(BaseActor::F2_BLENDTRANSFORM);
    const float height = actor->GetModelNode().m_Position.y;
    // A fall does not start while the transform is being blended, since the blend and not the
    // ground then decides where he is.
    if (actor->HasFlag(BaseActor::F_FALLING) && !blending)
    {
        // Already falling: nothing more until the ground comes back.
        if (MoveCommand(m_CurrentMoveCommand) == MOVE_FALLING)
            return;
        // A short grace before the fall starts: the frame that uses it up still stands.
        if (!(m_FallDelay < 0.0f))
        {
            m_FallDelay -= dt;
            return;
        }
        // Whatever was under way is ended first, including a carried body. Only then does the fall
        // claim F_SPECIALMOVE and F_SWITCHBUSY, so the clean-up comes before the flags it could
        // otherwise disturb.
        CancelSpecialMove();
        if (actor->m_PickupBody != nullptr)
            actor->DropBody(true);
        ClearActions();
        const int32_t fall = GetLocomotionAnim(kAnimFallIdle);
        if (fall >= 0)
            actor->StartCustomAnimation(fall, 0.1f, -1, false, 1, 0.2f, false, 0);
        m_CurrentMoveCommand = MOVE_FALLING;
        actor->m_NextMove = MOVE_IDLE;
        m_FallDelay = kFallDelay;
        m_Flags &= ~(F_FALLINGSTOP | F_RUNREVERSE);
        m_Flags |= F_SPECIALMOVE;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, true);
        m_CameraDip = 0.0f;
        m_CameraDipBlend = 0.0f;
        m_CameraDipWeight = 1.0f;
        m_CameraDipRate = 0.25f;
        // Taken after the grace has run out, so the drop computed at the landing does not include
        // the height lost during it.
        m_FallTopHeight = height;
        if (actor->m_CurrentWeapon != nullptr)
        {
            // The firing state has to be read before the trigger is released. The request it
            // leaves behind lets ProcessInput take up the shot again.
            if (actor->m_FirePrimary)
                m_FireRequest = true;
            actor->ReleaseTrigger();
        }
        return;
    }
    if (actor->HasFlag(BaseActor::F_FALLING) || MoveCommand(m_CurrentMoveCommand) != MOVE_FALLING)
    {
        // Back on the ground without a fall the grace is refilled, so only an unbroken stretch in
        // the air can use it up. Falling during a transform blend also ends here but leaves the
        // grace as it is.
        if (!actor->HasFlag(BaseActor::F_FALLING))
            m_FallDelay = kFallDelay;
        return;
    }
    // On the ground again. The fall ends once its landing has been played out: the fall animation
    // does not loop, so a long fall that outlasts it must still land (with its sound, its noise
    // and the wait before a walk) instead of ending on the spot.
    if ((m_Flags & F_FALLINGSTOP) != 0 && actor->m_CustomAnimId == -1)
    {
        m_Flags &= ~(F_SPECIALMOVE | F_FALLINGSTOP);
        m_CurrentMoveCommand = MOVE_NONE;
        actor->SetFlag(BaseActor::F_SWITCHBUSY, false);
        return;
    }
    // The landing starts.
    if ((m_Flags & F_FALLINGSTOP) == 0)
    {
        const float drop = m_FallTopHeight - height;
        float wait = 1.0f;
        // These values serve when there is no landing animation: half a second before a move
        // counts, and full strength for the sound. A usable animation replaces both.
        m_StopWaitTime = 0.5f;
        const int32_t land = GetLocomotionAnim(kAnimFallDown);
        const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
        if (land >= 0 && animator != nullptr && land < animator->GetNumAnims())
        {
            // The deeper the fall, the faster the landing plays: the animator gives the speed it
            // holds to the animation it starts.
            m_LandingSpeed = LandingSpeed(drop);
            VmfAnimator::Context& ac = actor->GetAnimContext().m_AnimatorContext;
            // The context's speed also serves animations started later, so it is saved and put
            // back right after this start.
            const float speed = ac.GetSpeed();
            ac.SetSpeed(m_LandingSpeed);
            const bool started = actor->StartCustomAnimation(land, 0.01f, -1, false, 1, 0.2f, false, 0);
            ac.SetSpeed(speed);
            // If the landing cannot start, the fall animation has to be stopped. The fall ends
            // only when no custom animation is left, and F_SWITCHBUSY would stay set until then.
            if (!started)
                actor->StopCustomAnimation(0.2f);
            wait = LandingWait(drop);
            // With a drop of 4 and a 2 second animation the wait is 0.3 * 2 = 0.6 seconds.
            m_StopWaitTime = wait * AnimationSeconds(animator->GetAnimation(land));
        }
        else
        {
            m_LandingSpeed = 0.0f;
            actor->StopCustomAnimation(0.2f);
        }
        m_Flags &= ~F_SPECIALMOVE;
        // Marks the landing as started, so the sound, the noise for the AI and the animation
        // happen once per fall.
        m_Flags |= F_FALLINGSTOP;
        actor->PlayMoveSound(0, wait);
        if (m_Level != nullptr && m_Level->GetAI() != nullptr)
            m_Level->GetAI()->AddSoundEvent(actor->GetModelNode().m_Position + Vector3(0.0f, 5.0f, 0.0f), 80.0f, 0);
        if (actor->m_ClothAnimator != nullptr)
            actor->m_ClothAnimator->ResetPose(0.03f);
        return;
    }
    // A new move may cut the landing once its wait is over.
    m_StopWaitTime -= dt;
    // Only the animation is stopped here. Once m_CustomAnimId is back at -1, the branch further up
    // returns the command to MOVE_NONE and releases the switch lock.
    if (m_NextMoveCommand != MOVE_NONE && m_StopWaitTime < 0.0f)
        actor->StopCustomAnimation(0.3f);
}

// The position blend along the climb keys.
void ActorControl::UpdateClimbBlend(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    ClimbBlend& blend = m_ClimbBlend;
    // An empty or out-of-range blend is finished at once, so the character is not left waiting in
    // the climb for keys that do not exist.
    if (blend.NumKeys <= 0 || blend.CurrentKey < 0 || blend.CurrentKey >= ClimbBlend::kMaxKeys)
    {
        m_Flags &= ~(F_CLIMBBLENDPOS | F_CAMDISTBLEND);
        FinishPositionBlend();
        return;
    }
    // The key's progress, and the camera's time of its own distance blend.
    blend.Progress += blend.Keys[blend.CurrentKey].Rate * dt;
    if (m_ClimbCameraTime > 0.0f)
    {
        m_ClimbCameraTime -= dt;
        if (m_ClimbCameraTime < 0.0f)
            m_Flags &= ~F_CAMDISTBLEND;
    }
    // Past its end a key is placed at its end, and the next one starts from 0.
    const ClimbKey key = blend.Keys[blend.CurrentKey];
    bool finished = false;
    float t = blend.Progress;
    if (t > 1.0f)
    {
        t = 1.0f;
        if (blend.CurrentKey + 1 < std::min(blend.NumKeys, int32_t(ClimbBlend::kMaxKeys)))
        {
            // The key in use was copied before this, so the current frame still places him at the
            // end of the old key. Progress beyond 1 is dropped: at 1.2 the extra 0.2 does not
            // carry over.
            ++blend.CurrentKey;
            blend.Progress = 0.0f;
        }
        else
            finished = true;
    }
    // The position (the height kept on a lift); a cover exit walks there instead.
    VmfNode& node = actor->GetModelNode();
    Vector3 position = key.Start * (1.0f - t) + key.End * t;
    if (actor->HasFlag(BaseActor::F_ONLIFT))
        position.y = node.m_Position.y;
    if ((m_Flags & F_COVEREXIT) != 0)
        actor->m_NextMove = MOVE_FORWARD;
    else
        node.m_Position = position;
    // The yaw, with the lean's roll.
    const float yaw = key.EndYaw * t + key.StartYaw * (1.0f - t);
    // Both the target and the current angle are set, so no turn of the actor's own remains to be
    // made. The yaw is blended as plain numbers, not by the shorter way, so the two yaws of a key
    // must be given close together: from 6.2 to 0.1 he would turn almost all the way round.
    actor->m_TargetAngle = yaw;
    actor->m_Angle = yaw;
    SetNodeYaw(node, yaw, m_LeanAngle);
    // Queued unless already: the ladder or the ledge may have moved him earlier in this frame.
    node.NotifyUpdate(1);
    // The takedown's victim along with him.
    if (m_TakedownActor != nullptr && (m_Flags & F_BLENDVICTIM) != 0)
    {
        const ClimbKey& v = blend.Victim;
        // The victim has a single key, tied to the first key of the blend. From the second key on
        // he is held at its end.
        const float s = blend.CurrentKey >= 1 ? 1.0f : t;
        VmfNode& victim = m_TakedownActor->GetModelNode();
        Vector3 at = v.Start * (1.0f - s) + v.End * s;
        if (m_TakedownActor->HasFlag(BaseActor::F_ONLIFT))
            at.y = victim.m_Position.y;
        victim.m_Position = at;
        // The victim turns four times as fast as he moves: at a tenth of the way he has made 0.4
        // of his turn, and from a quarter on he faces his final direction.
        const float u = std::min(1.0f, 4.0f * s);
        const float victimYaw = v.StartYaw * (1.0f - u) + v.EndYaw * u;
        m_TakedownActor->m_TargetAngle = victimYaw;
        m_TakedownActor->m_Angle = victimYaw;
        SetNodeYaw(victim, victimYaw, 0.0f);
        victim.NotifyUpdate(1);
    }
    if (finished)
    {
        // The flags are cleared before the closing call, so anything FinishPositionBlend sets
        // itself remains set.
        m_Flags &= ~(F_CLIMBBLENDPOS | F_CAMDISTBLEND);
        m_ClimbCameraTime = -1.0f;
        FinishPositionBlend();
    }
}

// ---- OnMessage -----------------------------------------------------------------------------------

void ActorControl::OnMessage(uint32_t code, BaseActor* actor, uintptr_t object)
{
    // Key changes and the lock-picking result are handled before the character is looked up, so
    // they get through even when the control has none.
    if (code == Config::kKeysChanged)
    {
        RefreshBindings();
        return;
    }
    if (code == MSG_LOCKPICK_ENDED)
    {
        // The lock-picking game's end: a pointer to its result and its door.
        int32_t result = 0;
        void* door = nullptr;
        if (ControlHud().ReadLockPickEnd(object, result, door))
            StartLockPick(nullptr, result, static_cast<BaseDoor*>(door));
        return;
    }
    BaseCombatActor* self = m_ControlActor;
    if (self == nullptr)
        return;
    const bool levelPlayer = m_Level != nullptr && m_Level->GetPlayer() == self;
    switch (code)
    {
    case ACTOR_MSG_KNIFE_THROWN:
        if (actor != self)
            return;
        // With empty hands after the throw, the next knife from the inventory fills the knife
        // slot. It is drawn by itself only without a pad; with one, the player has to select it.
        if (self->m_CurrentWeapon == nullptr)
        {
            BaseCombatWeapon* knife = self->FindInventoryWeapon(kWeaponClassKnife, 0xFFFFFFFFu, nullptr, false, false);
            if (knife != nullptr)
            {
                self->SetWeaponSlot(WEAPON_SLOT_KNIFE, knife);
                if (GetPlayerPad() == nullptr)
                    m_PendingWeaponSlot = WEAPON_SLOT_KNIFE;
            }
        }
        return;
    case ACTOR_MSG_SHOT_FIRED:
        if (const BaseCombatWeapon* weapon = self->m_CurrentWeapon; weapon != nullptr)
        {
            if (GetPlayerPad() != nullptr)
                Vibrate(0.25f, 0.25f, 0.25f);
            const BaseCombatWeaponTemplate* t = weapon->GetWeaponTemplate();
            // The random part is added on top of the fixed part. With m_FireBack 2,
            // m_FireBackRandom 1 and a Rand() of 32767 the recoil is 3; with a Rand() of 0 it is
            // 2.
            if (t != nullptr)
                m_Recoil = float(Rand()) / 32767.0f * t->m_FireBackRandom + t->m_FireBack;
        }
        return;
    case ACTOR_MSG_PUNCH:
        if (self->m_CurrentWeapon != nullptr)
            melee::KnockOutByPunch(*this, SearchMeleeTarget(true));
        return;
    case ACTOR_MSG_ITEM_DROPPED:
    {
        // Only weapons: a dropped attractor shows on the HUD's decoy panel, and becomes the
        // control's decoy while the character may light it.
        BaseCombatWeapon* weapon =
            actor == self && object != 0 ? AsWeapon(reinterpret_cast<BaseItem*>(object)) : nullptr;
        // Covers a drop by another actor, a message without an object and an item that is not a
        // weapon.
        if (weapon == nullptr)
            return;
        if (weapon->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_ATTRACTOR)
        {
            ControlHud().ShowDecoy(weapon);
            if ((self->m_CombatFlags & COMBAT_HAS_ATTRACTOR) != 0)
                m_ControlDecoy = weapon;
        }
        if (levelPlayer)
            UpdateGadgets(false);
        return;
    }
    case ACTOR_MSG_ITEM_PICKED:
    {
        if (actor != self || object == 0)
            return;
        auto* item = reinterpret_cast<BaseItem*>(object);
        auto* weapon = dynamic_cast<BaseCombatWeapon*>(item);
        // Without a pad, a knife that has just gone into the knife slot is drawn at once if he is
        // crouching.
        if (GetPlayerPad() == nullptr && weapon != nullptr && weapon->GetWeaponClassID() == kWeaponClassKnife &&
            self->m_WeaponSlots[WEAPON_SLOT_KNIFE] == weapon && self->m_StandType == STAND_CROUCH)
            m_PendingWeaponSlot = WEAPON_SLOT_KNIFE;
        return;
    }
    case ACTOR_MSG_DEFERRED:
    {
        // The object is a number here, not a pointer. Both tags lead to the reload action, but the
        // SNPR one is ignored while he is stepping out of cover.
        const uint32_t tag = uint32_t(object);
        if ((tag == ActorCode('S', 'N', 'P', 'R') && (m_Flags2 & F2_COVERSTEPOUT) == 0) ||
            tag == ActorCode('D', 'A', 'R', 'T'))
            DispatchAction(INPUT_RELOAD);
        return;
    }
    case ACTOR_MSG_BODY_DROPPED:
    case ACTOR_MSG_BODY_CARRIED:
        // The level's hiding places flash on the HUD while a body is carried.
        if (m_Level != nullptr && m_Level->m_BodyHideObjects != nullptr)
            for (int32_t i = 0; i < m_Level->m_NumBodyHideObjects; ++i)
                if (BaseBodyHide* hide = m_Level->m_BodyHideObjects[i]; hide != nullptr)
                    hide->SetHighlight(code == ACTOR_MSG_BODY_CARRIED);
        return;
    case ACTOR_MSG_CLOTHES_START:
        if (!self->HasFlag(BaseActor::F_DISABLED))
        {
            // The screen goes black over the first part of the change and stays so until it ends.
            if (const float t = ClothesChangeFadeTime(*self); t > 0.0f)
            {
                // A fade time of 0.8 is split into 0.55 for darkening and 0.25 for the rest. A
                // time below 0.3 darkens in 0.05, and the second part is kept from going negative.
                const float darken = std::max(t - 0.25f, 0.05f);
                ControlHud().StartFadeOut(true, 0xFF000000u, darken, std::max(t - darken, 0.0f));
            }
            // Both the damage protection and the F2_CHANGINGCLOTHES flag last until
            // ACTOR_MSG_CLOTHES_DONE, so a change that started must be followed by that message.
            self->SetFlag(BaseActor::F_NODAMAGE, true);
            m_Flags2 |= F2_CHANGINGCLOTHES;
        }
        return;
    case ACTOR_MSG_CLOTHES_DONE:
        self->SetFlag(BaseActor::F_NODAMAGE, false);
        m_Flags2 &= ~F2_CHANGINGCLOTHES;
        ControlHud().StartFadeIn(0xFF000000u, nullptr, 1.0f);
        return;
    case ACTOR_MSG_STANCE:
        m_CrouchToggled = self->m_StandType != STAND_STAND;
        // Crouching down from a standstill delays the start of a walk by 0.35 seconds; if a
        // command is already running there is no delay.
        if (self->m_StandType == STAND_CROUCH && MoveCommand(m_CurrentMoveCommand) == MOVE_NONE)
            m_WalkStartDelay = 0.35f;
        return;
    case ACTOR_MSG_WEAPONS:
    {
        if (!levelPlayer)
            return;
        // Only the low 16 bits hold the kind of change, so they are cut out before the comparison.
        const uint32_t change = uint32_t(object) & 0xFFFFu;
        if (change == 0x100)
            UpdateGadgets(false);
        else if (change == 0x101)
        {
            m_ActiveRaiseItem = nullptr;
            s_PadAimLatch = true;
            UpdateGadgets(true);
        }
        else if (change == 0x102)
        {
            if (GetPlayerPad() == nullptr && dynamic_cast<BaseCombatWeapon*>(self->m_PickupItem) != nullptr)
                m_PendingWeaponSlot = WEAPON_SLOT_PICKUP;
            UpdateGadgets(false);
        }
        return;
    }
    case ACTOR_MSG_LANDED:
    {
        // The fall height comes as a pointer to a float.
        const auto* fall = reinterpret_cast<const float*>(object);
        // The float is read during the call and not kept as a pointer. A null pointer leaves the
        // last height unchanged.
        if (fall != nullptr)
            m_LastFallHeight = *fall;
        return;
    }
    default:
        return;
    }
}

} // namespace Vesk::kavrel
