// Cover: taking cover at a wall-snap helper, changing to the next helper, moving along the wall,
// stepping out to aim and back in, and leaving cover with the exit animation that the hands and
// the side choose (run as a climb blend of kind 4, ended by FinishCoverExit).
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "World/ITraceCollision.h"

#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

constexpr float kHalfPi = 1.5707964f;

// The speed ramp of moving in cover, shared by every control.
float s_CoverMoveRamp = 0.0f;

Vector3 ForwardOf(const BaseActor* actor)
{
    return Vector3(std::sin(actor->m_Angle), 0.0f, std::cos(actor->m_Angle));
}

bool HoldsGun(const BaseCombatActor* actor)
{
    return actor->m_CurrentWeapon != nullptr && IsGunClass(actor->m_CurrentWeapon->GetWeaponClassID());
}

bool CanShoot(const BaseCombatWeapon* weapon)
{
    return weapon != nullptr && weapon->GetWeaponTemplate() != nullptr && weapon->GetWeaponTemplate()->m_CanShoot;
}

int32_t FindAnim(BaseCombatActor* actor, const char* name)
{
    const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
    return animator != nullptr ? animator->FindAnimation(name) : -1;
}

ITraceCollision* TracerOf(const Level* level)
{
    return level != nullptr && level->GetWorld() != nullptr ? level->GetWorld()->GetTraceContext(0) : nullptr;
}

} // namespace

const char* CoverExitAnimName(bool walkOut, bool right, bool knifeLike, bool emptyHands, bool gunNotKnife,
                              bool lowCover, bool wasCrouched, bool female, float* heightRate)
{
    struct Row
    {
        const char* left;
        const char* right;
        float rate; // < 0 unchanged
    };
    static const Row rows[] = {
        {"Crouch_ToBox_KN_L_Walk_Out", "Crouch_ToBox_KN_R_Walk_Out", -1.0f},
        {"Crouch_ToWall_KN_L_Crouch_Out", "Crouch_ToWall_KN_R_Crouch_Out", -1.0f},
        {"Crouch_ToWall_L_Walk_Out", "Crouch_ToWall_R_Walk_Out", 26.0f},
        {"Crouch_ToBox_L_Walk_Out", "Crouch_ToBox_R_Walk_Out", 15.0f},
        {"Crouch_ToWall_L_Crouch_Out", "Crouch_ToWall_R_Crouch_Out", 5.0f},
        {"Crouch_ToWall_CHLOR_L_Stand_Out", "Crouch_ToWall_CHLOR_R_Stand_Out", -1.0f},
        {"Crouch_ToWall_L_Stand_Out_Femal", "Crouch_ToWall_R_Stand_Out_Femal", -1.0f},
        {"Crouch_ToWall_L_Stand_Out", "Crouch_ToWall_R_Stand_Out", -1.0f},
        {"Crouch_ToWall_KN_L_Stand_Out", "Crouch_ToWall_KN_R_Stand_Out", -1.0f},
    };
    int32_t row;
    if (walkOut)
    {
        if (knifeLike)
            row = lowCover ? 0 : 1;
        else if (emptyHands && !wasCrouched)
            row = 2;
        else
            row = lowCover ? 3 : 4;
    }
    else if (gunNotKnife)
        row = 5;
    else if (emptyHands)
        row = female ? 6 : 7;
    else
        row = 8;
    if (heightRate != nullptr)
        *heightRate = rows[row].rate;
    return right ? rows[row].right : rows[row].left;
}

WallSnapHelper* ActorControl::FindWallSnapHelper(WallSnapHelper* current)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_Level == nullptr)
        return nullptr;
    if (current == nullptr)
    {
        const uint32_t command = MoveCommand(m_CurrentMoveCommand);
        if (actor->HasFlag(BaseActor::F_BUSY) || command == MOVE_FALLING ||
            (command == MOVE_BOXING && (m_Flags & F_BOXINGIDLE) == 0) ||
            ControlHud().Screen() != HudScreen::Idle)
            return nullptr;
    }
    const Vector3 at = actor->GetModelNode().m_Position;
    const Box3 box{at + Vector3(-8.0f, -5.0f, -8.0f), at + Vector3(8.0f, 10.0f, 8.0f)};
    const Vector3 forward = ForwardOf(actor);
    const Vector3 probe = at + forward * 2.5f + Vector3(0.0f, 2.0f, 0.0f);
    int32_t collected = 0;
    for (int32_t i = 0; i < m_Level->m_NumWallSnapHelpers && collected < 16; ++i)
    {
        WallSnapHelper* h = m_Level->m_WallSnapHelpers[i];
        if (h == nullptr || h->m_WorldBox.max.x < box.min.x || h->m_WorldBox.min.x > box.max.x ||
            h->m_WorldBox.max.y < box.min.y || h->m_WorldBox.min.y > box.max.y || h->m_WorldBox.max.z < box.min.z ||
            h->m_WorldBox.min.z > box.max.z)
            continue;
        ++collected;
        if (current != nullptr)
        {
            if (h != current && h->IsInside(at) && h->m_Normal.Dot(forward) >= 0.85f)
                return h;
        }
        else if (h->IsFacing(forward) && h->IsInside(probe))
            return h;
    }
    return nullptr;
}

bool ActorControl::SetCover(WallSnapHelper* helper, bool animate)
{
    return SetCover(helper, animate, nullptr, 0, nullptr);
}

bool ActorControl::SetCover(WallSnapHelper* helper, bool walkOut, const Vector3* offset, int32_t side,
                            const uint8_t* crouch)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return false;
    if (helper == nullptr)
        return (m_Flags & F_WALLSNAP) != 0 && ExitCover(walkOut, side);
    const bool crouchWish = crouch != nullptr ? *crouch != 0 : helper->m_Record.kind == 5;

    // Changing helper while in cover.
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        if (helper != m_SnapObject)
        {
            m_SnapObject = helper;
            m_CoverDir = helper->m_XAxis;
            if (std::fabs(actor->GetAngleToDirection(-helper->m_Normal)) > 0.001f)
                m_Flags |= F_COVERTURN;
        }
        m_Flags = crouchWish ? (m_Flags | F_WALLSNAPCROUCH) : (m_Flags & ~F_WALLSNAPCROUCH);
        return true;
    }

    // Taking cover: the step-out state goes; a held item that may not go to a wall refuses it.
    m_Flags2 &= ~(F2_COVERSTEPOUT | F2_COVERSIDETURN | F2_COVERSTEPCROUCH);
    if (const auto* equipment = dynamic_cast<const BaseEquipment*>(actor->m_PickupItem))
        if (equipment->GetEquipmentTemplate() == nullptr ||
            (equipment->GetEquipmentTemplate()->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_CAN_WALL) == 0)
            return false;
    // The character stands and stops.
    m_CoverDir = helper->m_XAxis;
    m_CoverWasCrouched = actor->m_StandType == STAND_CROUCH ? 1 : 0;
    if (m_CoverWasCrouched != 0)
        actor->SetStandType(STAND_STAND);
    if (actor->m_Move != MOVE_IDLE)
    {
        actor->SetFlag(BaseActor::F_RESPEED, true);
        actor->m_NextMove = MOVE_IDLE;
    }
    // The side: near an end towards that end, else by the facing.
    const Vector3 position = actor->GetModelNode().m_Position;
    const float h = helper->m_XAxis.Dot(ForwardOf(actor));
    const float a = helper->GetLocalX(position);
    const float half = helper->m_Size.x * 0.5f;
    int32_t snapSide = h < 0.0f ? WALL_LEFT : WALL_RIGHT;
    if ((a < 0.0f && half + a < 10.0f) || (a >= 0.0f && half - a < 10.0f))
    {
        snapSide = a < 0.0f ? WALL_LEFT : WALL_RIGHT;
        if (!CanShoot(actor->m_CurrentWeapon) && std::fabs(h) >= 0.5f)
            snapSide = h < 0.0f ? WALL_LEFT : WALL_RIGHT;
    }
    if (side == WALL_LEFT || side == WALL_RIGHT)
        snapSide = side;
    // The body snaps to the wall; nothing else happens when it cannot.
    if (!actor->SetWallSnap(snapSide | (crouchWish ? 4 : 0), true, 0))
        return false;
    // The point the wall is looked for from.
    Vector3 target = position + Vector3(0.0f, 13.0f, 0.0f);
    if (offset != nullptr)
        target = target - *offset;
    m_SnapObject = helper;
    // A gun goes to its first hold position, on the side of the snap.
    if (HoldsGun(actor))
    {
        actor->SetWeaponPosition(0, false);
        m_CoverWeaponSide = snapSide == WALL_LEFT ? -1.5f : 1.5f;
        actor->SetFlag(BaseActor::F_WEAPONUP, false);
        actor->m_AimYaw = 0.0f;
        actor->m_AimPitch = 0.0f;
        // Crouching behind it, the camera's pivot starts low and rises from there.
        if (crouchWish)
            m_CameraHeight = 5.0f;
    }
    // Close to the near end the target moves to 3 units inside it.
    if ((a < 0.0f && half + a < 5.0f) || (a >= 0.0f && half - a < 5.0f))
        helper->GetEdgePoint(target, target, a < 0.0f, 3.0f);
    // The character moves only as the cover moves him.
    CancelSpecialMove();
    actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, true);
    actor->m_FixedVelocity = Vector3(0.0f, 0.0f, 0.0f);
    actor->SetFlag(BaseActor::F_SMOOTHSPEED, false);
    actor->SetFlag(BaseActor::F_RUN, false);
    actor->SetFlag(BaseActor::F_NORUN, true);
    m_Flags |= F_WALLSNAP;
    // Against the wall, facing it.
    Vector3 wall = target + helper->m_Normal * 10.0f;
    if (ITraceCollision* tracer = TracerOf(m_Level))
    {
        TraceResult hit;
        if (tracer->TraceRay(target, helper->m_Normal, 10.0f, 1, hit, nullptr, nullptr))
            wall = hit.Position;
    }
    Vector3 final = wall - helper->m_Normal * 5.0f;
    final.y = position.y;
    actor->BlendTransform(final, actor->GetAngleToDirection(-helper->m_Normal), 10.0f, true, true);
    m_Flags = crouchWish ? (m_Flags | F_WALLSNAPCROUCH) : (m_Flags & ~F_WALLSNAPCROUCH);
    return true;
}

// Leaving cover (SetCover without a helper): a gun is released at once, otherwise the exit
// animation plays as a climb blend of kind 4.
bool ActorControl::ExitCover(bool walkOut, int32_t side)
{
    BaseCombatActor* actor = m_ControlActor;
    // Leaving on no forced side ends any step out.
    if (side == 0)
    {
        m_Flags2 &= ~(F2_COVERSTEPOUT | F2_COVERSTEPRIGHT | F2_COVERSIDETURN | F2_COVERSTEPCROUCH);
        m_CoverStepSign = -1.0f;
        actor->SetRaiseRight(false, false);
    }
    if (actor->m_Move != MOVE_IDLE)
    {
        actor->SetFlag(BaseActor::F_RESPEED, true);
        actor->m_NextMove = MOVE_IDLE;
    }
    const int32_t snapped = actor->IsSnapedToWall();
    const bool right = side != 0 ? side == WALL_RIGHT : snapped == WALL_RIGHT;
    // A gun: out of the wall at once, without animation.
    if (HoldsGun(actor))
    {
        bool release = walkOut || GetPlayerPad() == nullptr;
        if (!release)
        {
            HolsterWeapon();
            release = actor->m_CurrentWeapon != nullptr;
        }
        if (release)
        {
            if (!actor->SetWallSnap(0, false, side != 0 ? side : WALL_RIGHT))
                return false;
            actor->SetFlag(BaseActor::F_NORUN, false);
            actor->SetFlag(BaseActor::F_RESPEED, true);
            actor->SetFlag(BaseActor::F_SMOOTHSPEED, true);
            actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
            m_Flags &= ~F_COVERWALKOUT;
            m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
            if (actor->m_CurrentWeapon != nullptr && IsGunClass(actor->m_CurrentWeapon->GetWeaponClassID()))
            {
                actor->SetWeaponPosition(0, false);
                actor->SetFlag(BaseActor::F_WEAPONUP, true);
                if (!actor->m_WeaponReady)
                {
                    actor->m_TargetAngle = actor->m_Angle = m_CameraYaw;
                    ApplyControlRotation(*this);
                    m_AimZoom = 1.0f;
                }
            }
            if ((m_Flags & F_WALLSNAPCROUCH) != 0)
            {
                m_Flags2 |= F2_CAMHEIGHTRATE;
                m_CameraHeightRate = 50.0f;
            }
            m_Flags &= ~(F_WALLSNAP | F_WALLSNAPCROUCH | F_COVERTURN);
            return true;
        }
    }
    if (actor->m_CurrentWeapon == nullptr)
        ControlHud().SetWeaponHint(ControlHud().GetWeaponHint()); // the HUD redraws its weapon state
    // The exit animation.
    const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const int32_t weaponClass = weapon != nullptr ? weapon->GetWeaponClassID() : -1;
    const bool item = actor->m_PickupItem != nullptr;
    const bool knifeLike = weaponClass == BaseCombatWeaponTemplate::CLASS_KNIFE ||
                           weaponClass == BaseCombatWeaponTemplate::CLASS_FIBERWIRE || (weapon == nullptr && item);
    const BaseActorTemplate* tmpl = actor->GetActorTemplate();
    const bool female = tmpl != nullptr && (tmpl->m_Flags & BaseActorTemplate::AF_FEMALE) != 0;
    float rate = -1.0f;
    const char* name = CoverExitAnimName(walkOut, right, knifeLike, weapon == nullptr && !item,
                                         weapon != nullptr && weaponClass != BaseCombatWeaponTemplate::CLASS_KNIFE &&
                                             !item,
                                         actor->HasFlag2(BaseActor::F2_WALLCROUCH), m_CoverWasCrouched != 0, female,
                                         &rate);
    m_ExitTurn = !walkOut ? kPi : (right ? kHalfPi : -kHalfPi);
    if (rate >= 0.0f)
    {
        m_CameraHeightRate = rate;
        m_Flags2 |= F2_CAMHEIGHTRATE;
    }
    m_Flags &= ~(F_WALLSNAP | F_WALLSNAPCROUCH | F_COVERTURN);
    // The exit animation drives a one-key position and yaw blend over its length.
    const int32_t anim = FindAnim(actor, name);
    const VmfAnimator* animator = actor->GetAnimContext().m_AnimatorContext.GetAnimator();
    const VmfAnimator::Animation* info =
        anim >= 0 && animator != nullptr && anim < animator->GetNumAnims() ? &animator->GetAnimation(anim) : nullptr;
    const float duration = info != nullptr && info->m_FPS > 0.001f ? (info->m_EndFrame - info->m_StartFrame) / info->m_FPS
                                                                   : 0.0f;
    if (info == nullptr || !(duration > 0.0f) || !actor->StartCustomAnimation(anim, 0.2f, -1, false, 1, 0.2f, false, 0))
    {
        // Without its exit animation the character still leaves the wall, at once: out of cover
        // for the control, he would otherwise stay pressed to it.
        actor->SetWallSnap(0, false, 0);
        actor->SetFlag(BaseActor::F_NORUN, false);
        actor->SetFlag(BaseActor::F_SMOOTHSPEED, true);
        actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
        m_Flags &= ~F_COVERWALKOUT;
        m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
        return true;
    }
    actor->SetFlag(BaseActor::F_BUSY | BaseActor::F_SWITCHBUSY | BaseActor::F_CHANGINGCLOTHES, true);
    ClimbKey& key = m_ClimbBlend.Keys[0];
    key.Start = key.End = actor->GetModelNode().m_Position;
    key.StartYaw = actor->m_Angle;
    key.EndYaw = actor->m_Angle + m_ExitTurn;
    key.Rate = 1.0f / duration;
    m_ClimbBlend.NumKeys = 1;
    m_ClimbBlend.CurrentKey = 0;
    m_ClimbBlend.Progress = 0.0f;
    m_CurrentMoveCommand = m_NextMoveCommand = MOVE_CLIMB;
    m_ClimbKind = 4;
    m_ClimbCancelAnim = -1;
    m_Flags |= F_CLIMBBLENDPOS | F_COVEREXIT;
    m_Flags = walkOut ? (m_Flags | F_COVERWALKOUT) : (m_Flags & ~F_COVERWALKOUT);
    actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
    return true;
}

void ActorControl::MoveInCover(float dt)
{
    uint32_t mask = MoveDirections(m_NextMoveCommand);
    MoveInCover(dt, mask);
}

void ActorControl::MoveInCover(float dt, uint32_t& moveMask)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_SnapObject == nullptr || (m_Flags & F_WALLSNAP) == 0)
    {
        moveMask = MOVE_IDLE;
        return;
    }
    WallSnapHelper* helper = m_SnapObject;
    // The direction against the character's facing.
    float rel = std::fmod(m_CameraYaw + m_MoveAngle - actor->m_Angle, kTwoPi);
    if (rel < 0.0f)
        rel += kTwoPi;
    const float degrees = rel * kDegrees;
    bool left;
    if (degrees >= 225.0f && degrees <= 315.0f)
        left = true;
    else if (degrees >= 45.0f && degrees <= 135.0f)
        left = false;
    else
    {
        if (degrees >= 150.0f && degrees <= 210.0f && !actor->HasFlag(BaseActor::F_ACTIONLOCK))
            SetCover(nullptr, false, nullptr, 0, nullptr);
        actor->m_FixedVelocity = Vector3(0.0f, 0.0f, 0.0f);
        moveMask = MOVE_IDLE;
        return;
    }
    moveMask = left ? MOVE_LEFT : MOVE_RIGHT;
    // The speed ramp and the velocity along the wall.
    if (actor->m_Move == MOVE_IDLE)
        s_CoverMoveRamp = 0.0f;
    s_CoverMoveRamp = std::fmin(1.0f, s_CoverMoveRamp + 4.0f * dt);
    const float factor = HoldsGun(actor) ? 1.0f : 0.75f;
    actor->m_FixedVelocity = m_CoverDir * (factor * s_CoverMoveRamp * (left ? -1.0f : 1.0f));
    if ((m_Flags & F_COVERTURN) != 0)
        TurnToSnapObject(dt);
    // Inside the helper, with margins at its closed ends.
    const uint16_t ends = helper->m_Record.flags;
    float insetNegative = 0.0f, insetPositive = 0.0f;
    if (helper->m_Size.x >= 5.5f)
    {
        if (left && (ends & 0x4) == 0)
            insetNegative = 3.0f;
        if (!left && (ends & 0x2) == 0)
            insetPositive = 3.0f;
    }
    Vector3 probe = actor->GetModelNode().m_Position;
    // The top's own height is outside the box: the probe stands one unit below it.
    probe.y = helper->m_Position.y + helper->m_Size.y * 0.5f - 1.0f;
    if (helper->IsInsideInset(probe, insetPositive, insetNegative))
        return;
    // The next helper that way.
    if (WallSnapHelper* next = FindWallSnapHelper(helper))
    {
        SetCover(next, true, nullptr, 0, nullptr);
        return;
    }
    actor->m_FixedVelocity = Vector3(0.0f, 0.0f, 0.0f);
    // An open end: out of cover.
    const bool open = (ends & (left ? 0x4 : 0x2)) != 0;
    if (open)
    {
        SetCover(nullptr, false, nullptr, 0, nullptr);
        moveMask = MOVE_IDLE;
        return;
    }
    // A closed end: face that way, and stop.
    const int32_t towards = left ? WALL_LEFT : WALL_RIGHT;
    if (actor->IsSnapedToWall() != towards)
    {
        actor->SetWallSnap(8 | towards | ((m_Flags & F_WALLSNAPCROUCH) != 0 ? 4 : 0), true, 0);
        if (HoldsGun(actor) && (m_Flags & F_WALLSNAPCROUCH) != 0)
            m_Flags2 |= F2_COVERSIDETURN;
    }
    moveMask = MOVE_IDLE;
}

void ActorControl::StepOutOfCover()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || (m_Flags & F_WALLSNAP) == 0)
        return;
    if (m_SnapObject == nullptr)
    {
        LogWarning("WARNING: Client/ActorControl: m_SnapObject!=NULL");
        return;
    }
    // Out of the wall on the snapped side (a gun leaves at once).
    const int32_t side = actor->IsSnapedToWall() == WALL_LEFT ? WALL_LEFT : WALL_RIGHT;
    const bool crouched = actor->HasFlag2(BaseActor::F2_WALLCROUCH) || (m_Flags & F_WALLSNAPCROUCH) != 0;
    SetCover(nullptr, true, nullptr, side, nullptr);
    if ((m_Flags & F_WALLSNAP) != 0)
        return;
    // The shoulder the weapon is raised on.
    if (side == WALL_RIGHT)
    {
        m_Flags2 &= ~F2_COVERSTEPRIGHT;
        m_CoverStepSign = -1.0f;
    }
    else
    {
        m_Flags2 |= F2_COVERSTEPRIGHT;
        m_CoverStepSign = 1.0f;
    }
    actor->SetRaiseRight((m_Flags2 & F2_COVERSTEPRIGHT) != 0, false);
    // Aside along the wall and out of it: less with a pistol.
    const bool pistol =
        actor->m_CurrentWeapon != nullptr && actor->m_CurrentWeapon->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_PISTOL;
    m_CoverStepOffset = m_CoverDir * (-4.0f * m_CoverStepSign) - m_SnapObject->m_Normal * (pistol ? 1.5f : 2.5f);
    actor->BlendTransform(actor->GetModelNode().m_Position + m_CoverStepOffset, 0.0f, 3.3333333f, false, true);
    // The camera's own shoulder side is m_CoverStepSign, set above; the step sets no other camera
    // value.
    m_Flags2 |= F2_COVERSTEPOUT;
    if (crouched)
        m_Flags2 |= F2_COVERSTEPCROUCH;
    m_AimZoom = crouched ? 0.2f : 0.5f;
}

void ActorControl::ReturnToCover()
{
    StepBackIntoCover();
}

bool ActorControl::StepBackIntoCover()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_SnapObject == nullptr)
        return false;
    // He must still be at the helper, or be where he stepped out from it.
    const Vector3 probe = actor->GetModelNode().m_Position + Vector3(0.0f, 5.0f, 0.0f);
    if (!m_SnapObject->IsInside(probe) && !m_SnapObject->IsInside(probe - m_CoverStepOffset))
        return false;
    // Back to where he stepped out, on the side he stepped out from.
    const bool crouched = (m_Flags2 & F2_COVERSTEPCROUCH) != 0;
    const uint8_t crouch = crouched ? 1 : 0;
    m_Flags2 &= ~(F2_COVERSTEPOUT | F2_COVERSTEPCROUCH);
    const Vector3 offset = m_CoverStepOffset;
    SetCover(m_SnapObject, false, &offset, (m_Flags2 & F2_COVERSTEPRIGHT) != 0 ? WALL_LEFT : WALL_RIGHT, &crouch);
    // Not snapped: still stepped out.
    if ((m_Flags & F_WALLSNAP) == 0)
        m_Flags2 |= F2_COVERSTEPOUT | (crouched ? F2_COVERSTEPCROUCH : 0u);
    return true;
}

// The end of the cover exit's blend: the character walks or stands out, free again.
void ActorControl::FinishCoverExit()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    actor->SetFlag(BaseActor::F_BUSY | BaseActor::F_SWITCHBUSY | BaseActor::F_NORUN | BaseActor::F_CHANGINGCLOTHES,
                   false);
    actor->SetFlag(BaseActor::F_RESPEED | BaseActor::F_SMOOTHSPEED, true);
    actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
    m_CurrentMoveCommand = m_NextMoveCommand = WalkCommand(MOVE_FORWARD);
    const bool left = actor->IsSnapedToWall() == WALL_LEFT;
    m_Flags2 &= ~F2_CAMHEIGHTRATE;
    const bool stop = (m_Flags & F_COVERWALKOUT) == 0;
    m_Flags &= ~(F_COVEREXIT | F_COVERWALKOUT);
    // What the hands hold.
    BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const int32_t weaponClass = weapon != nullptr ? weapon->GetWeaponClassID() : -1;
    const bool bat = weaponClass == BaseCombatWeaponTemplate::CLASS_BAT;
    const bool item = weapon == nullptr && actor->m_PickupItem != nullptr;
    const bool melee = weaponClass == BaseCombatWeaponTemplate::CLASS_KNIFE ||
                       weaponClass == BaseCombatWeaponTemplate::CLASS_FIBERWIRE ||
                       weaponClass == BaseCombatWeaponTemplate::CLASS_CHLOROFORM || bat || item;
    // Off the wall: walking on, or standing.
    m_LastActorMove = MOVE_FORWARD;
    actor->SetWallSnap(0, false, 0);
    if (stop)
    {
        actor->m_NextMove = MOVE_IDLE;
        m_CurrentMoveCommand = m_NextMoveCommand = MOVE_NONE;
        m_StartRightFoot = !left;
    }
    else if (left)
    {
        actor->m_NextMove = MOVE_FORWARD | 0x20u;
        m_StartRightFoot = true;
    }
    else
    {
        actor->m_NextMove = MOVE_FORWARD;
        m_StartRightFoot = false;
    }
    bool raiseBat = false;
    if (bat)
        raiseBat = actor->HideWeapon();
    actor->StopCustomAnimation(0.0f);
    m_StopWaitTime = 0.94f;
    // A melee weapon or an item leaves him crouched.
    if (melee && actor->SetStandType(STAND_CROUCH) >= 0 && actor->m_StandType == STAND_CROUCH)
        m_CrouchToggled = true;
    // The templates name no cover-exit states: the stand's idle is taken.
    if (const BaseActorTemplate* tmpl = actor->GetActorTemplate())
    {
        const uint8_t idle = tmpl->m_States[BaseActorTemplate::ST_IDLE];
        if (idle != 255 && actor->GetAnimContext().m_StateMachine != nullptr)
            actor->GetAnimContext().SetState(idle, false);
    }
    // The blend's key stays where he is, turned as the exit turned him.
    ClimbKey& key = m_ClimbBlend.Keys[0];
    const float yaw = actor->m_Angle + m_ClimbBlend.Keys[1].EndYaw;
    key.StartYaw = key.EndYaw = yaw;
    key.Start = key.End = actor->GetModelNode().m_Position;
    m_MoveAngle = yaw - m_CameraYaw;
    if (melee && weapon == nullptr && actor->m_StandType != STAND_CROUCH)
        SetCrouch(true);
    if (item && actor->m_StandType != STAND_STAND)
    {
        actor->SetStandType(STAND_STAND);
        if (actor->m_StandType == STAND_STAND)
            m_CrouchToggled = false;
        actor->ClearActionLock();
    }
    if (raiseBat)
        actor->RaiseWeaponSlot(6);
}

} // namespace Vesk::kavrel
