// The player's third-person camera: the orbit behind the character with the over-the-shoulder aim
// view, the field of view, the pivot's height, dip and lift, the distance, the run sway and the
// weapon's kick, and a placement that keeps the camera out of walls (the character is hidden
// when there is no room for the camera at all).
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/app/CameraObject.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "RenderSystem/ShaderParameters.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

#include <algorithm>
#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

bool IsAimedWeapon(const BaseCombatWeapon* weapon)
{
    return weapon != nullptr && weapon->GetWeaponTemplate() != nullptr && weapon->GetWeaponTemplate()->IsFirearm();
}

// The aim view zooms in with an aimed weapon (or one waiting to be raised) while the character
// carries no body, does not climb and is not in cover.
bool IsAimViewWanted(const ActorControl& c)
{
    const BaseCombatActor* actor = c.m_ControlActor;
    return (IsAimedWeapon(actor->m_CurrentWeapon) || (actor->m_CombatFlags & COMBAT_RAISE_PENDING) != 0) &&
           actor->m_PickupBody == nullptr &&
           ActorControl::MoveCommand(c.m_CurrentMoveCommand) != ActorControl::MOVE_CLIMB &&
           (c.m_Flags & ActorControl::F_WALLSNAP) == 0;
}

// Whether nothing but see-through faces lies between an eye and a point on the target (the player's
// own figure, which the camera looks past, does not count).
bool IsSeenFrom(ITraceCollision& trace, const Vector3& eye, const Vector3& point, BaseActor& player,
                BaseActor& target)
{
    INode* const ignore[2] = {&player.GetModelNode(), nullptr};
    return SeesThroughTo(trace, eye, point, ignore, &target.GetModelNode());
}

} // namespace

void ActorControl::Update(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_Level == nullptr)
        return;
    IWorld* world = m_Level->GetWorld();
    if (world == nullptr)
    {
        LogWarning("WARNING: The player camera has no world to place it in");
        return;
    }

    // 1. Use actions and the weapon raise's timer.
    UpdateUseActions(dt);
    if (m_WeaponRaiseTime > 0.0f)
        m_WeaponRaiseTime -= dt;

    // 2. The return transitions after a ladder or an action camera.
    if ((m_Flags & F_CAMPITCHBLEND) != 0)
    {
        m_PitchReturnTime = std::min(1.0f, m_PitchReturnTime + 2.0f * dt);
        const float t2 = m_PitchReturnTime * m_PitchReturnTime;
        m_CameraPitch = (1.0f - t2) * m_PitchReturnStart + t2 * 0.14835298f;
        if (m_PitchReturnTime >= 1.0f)
            m_Flags &= ~F_CAMPITCHBLEND;
    }
    if ((m_Flags & F_CAMYAWBLEND) != 0)
    {
        m_YawReturnTime = std::min(1.0f, m_YawReturnTime + 4.0f * dt);
        const float t2 = m_YawReturnTime * m_YawReturnTime;
        m_CameraYaw = (1.0f - t2) * m_YawReturnStart + t2 * actor->m_Angle;
        if (m_YawReturnTime >= 1.0f)
            m_Flags &= ~F_CAMYAWBLEND;
    }

    // 3. The aim view.
    const bool zoomIn = IsAimViewWanted(*this);
    m_AimZoom = StepAimZoom(m_AimZoom, zoomIn, dt);
    // The rim light follows the zoom, except during a block fight, whose own strength marks the
    // fight until the victim's end clears the fight's flag.
    if ((m_Flags & F_BLOCKFIGHT) == 0)
        WriteRimLight(RimLightPower(m_AimZoom, zoomIn));
    if (actor->m_CurrentWeapon == nullptr || m_AimZoom >= 0.99f)
        m_RaiseTarget = nullptr;
    else if (m_AimZoom > 0.0f && m_RaiseTarget != nullptr)
    {
        TurnCameraToActor(m_CameraYaw, dt, m_RaiseTarget);
        m_LookYawDelta = m_LookPitchDelta = 0.0f;
    }
    else if (m_AimZoom > 0.0f && m_AutoTarget != nullptr)
        m_RaiseTarget = m_AutoTarget;
    const float zoom = m_AimZoom;
    const bool zooming = zoomIn;

    // 4. The field of view follows rooms and the aim.
    const bool moving = actor->m_NextMove != MOVE_IDLE;
    const bool inRoom = world->GetNodeArea(&actor->GetModelNode()) != VESK_INVALID &&
                        world->GetNodeArea(&actor->GetModelNode()) != 0;
    m_CameraFov = StepCameraFov(m_CameraFov, inRoom, moving, zooming, zoom, dt);
    if ((m_Flags2 & F2_SNIPERMODE) != 0 && ControlHud().IsSteadyAim())
        m_CameraFov += (5.0f * kRadians - m_CameraFov) * ControlHud().GetScopeZoom();

    // 5. The weapon's hold position: close while geometry blocks the weapon, checked every 0.25 s.
    if (IsAimedWeapon(actor->m_CurrentWeapon))
    {
        m_WeaponHoldCheckTime -= dt;
        if (m_WeaponHoldCheckTime <= 0.0f)
        {
            m_WeaponHoldCheckTime = 0.25f;
            const uint8_t hold = IsWeaponBlocked() ? 1 : 0;
            if (hold != actor->m_WeaponPosition)
            {
                actor->ReleaseTrigger();
                actor->SetWeaponPosition(hold, true);
                m_HoldChangeDelay = 0.5f;
            }
        }
    }
    if (m_HoldChangeDelay > 0.0f)
        m_HoldChangeDelay -= dt;

    // 6. The pivot's height.
    HeightSituation hs;
    hs.Crouched = actor->m_StandType == STAND_CROUCH;
    hs.InCover = (m_Flags & F_WALLSNAP) != 0;
    hs.WallCrouch = actor->HasFlag2(BaseActor::F2_WALLCROUCH);
    hs.AimedWeapon = zooming;
    hs.Zooming = zooming;
    hs.Zoom = zoom;
    hs.OwnRate = (m_Flags2 & F2_CAMHEIGHTRATE) != 0;
    hs.OwnRateValue = m_CameraHeightRate;
    hs.StanceChange = (m_Flags & F_STANCECHANGE) != 0;
    const HeightTarget height = CameraHeightTarget(hs);
    m_CameraTargetHeight = height.Target;
    m_CameraHeight = MoveTowards(m_CameraHeight, height.Target, height.Rate * dt);
    if (hs.OwnRate && !hs.Crouched && !hs.InCover && std::fabs(m_CameraHeight - height.Target) < 0.01f)
        m_Flags2 &= ~F2_CAMHEIGHTRATE;

    // 7. The orbit's angles.
    m_CameraYaw = WrapAngle(m_CameraYaw + m_LookYawDelta);
    const bool ladder = (m_CurrentMoveCommand & 0xFFFF) == MOVE_CLIMB && (m_ClimbKind == 1 || (m_Flags & F_CAMPITCHBLEND) != 0);
    m_CameraPitch = ClampCameraPitch(m_CameraPitch + m_LookPitchDelta, ladder);

    // 8. The character's yaw: the turn animation's curve, or following the camera.
    if (m_TurnKind >= 1 && m_TurnKind <= 4)
        StepTurnProgress(*this, dt);
    else
        FollowCameraYaw(*this, dt, zooming, GetPlayerPad() != nullptr);

    // 9. The node's rotation.
    ApplyControlRotation(*this);

    // 10. The pivot.
    const Vector3 position = actor->GetModelNode().m_Position;
    if ((m_Flags & F_CAMDISTBLEND) != 0)
        m_CameraLift = MoveTowards(m_CameraLift, m_AnimationTaskCameraHeight, 40.0f * dt);
    else
        m_CameraLift = MoveTowards(m_CameraLift, 11.5f, 20.0f * dt);
    const Vector3 plainPivot = position + Vector3(0.0f, m_CameraHeight, 0.0f);
    Vector3 lookAt = position + Vector3(0.0f, std::min(m_CameraHeight, 17.0f) + m_CameraLift, 0.0f);
    Vector3 base = position + Vector3(0.0f, m_CameraHeight + m_CameraLift, 0.0f);
    if ((m_Flags & F_WALLSNAP) != 0)
        m_CoverViewBlend = std::min(0.3f, m_CoverViewBlend + 2.0f * dt);
    else
        m_CoverViewBlend = std::max(0.0f, m_CoverViewBlend - 0.8f * dt);
    // The camera bone's offset (c0, c1) is left out: the templates' tags name the torso and head
    // bones and the weapon meshes, and no camera bone.

    // 11. The dip of turns, stops and falls.
    if ((m_Flags & F_SPECIALMOVE) != 0)
    {
        m_CameraDipBlend = std::min(1.0f, m_CameraDipBlend + 3.3f * dt);
        float rise = 43.0f * dt * (1.0f - m_CameraDipBlend);
        if ((m_Flags & F_SLOWDIP) != 0)
            rise *= m_CameraDipRate;
        m_CameraDip = std::min(7.0f, m_CameraDip + rise);
    }
    else if (m_CameraDip > 0.0f)
    {
        m_CameraDipBlend = std::min(1.0f, m_CameraDipBlend + 3.3f * dt);
        float fall = 43.0f * dt * m_CameraDipBlend * m_CameraDipRate;
        if ((m_Flags & F_RUNREVERSE) != 0 && actor->m_NextMove == MOVE_IDLE)
            fall *= 2.0f;
        m_CameraDip -= fall;
        if (m_CameraDip < 0.0f)
        {
            m_CameraDip = 0.0f;
            m_Flags &= ~F_RUNREVERSE;
        }
    }
    base.y -= m_CameraDipWeight * m_CameraDip;

    // 12. The aim view draws the base point to the look-at point.
    if (zoom > 0.0001f)
        base = base + (lookAt - base) * zoom;
    if ((m_Flags & F_PIVOTBONE) != 0)
        m_PivotBoneBlend = std::min(1.0f, m_PivotBoneBlend + 3.0f * dt);
    else
        m_PivotBoneBlend = std::max(0.0f, m_PivotBoneBlend - dt);

    // 13. The distance.
    const float aspect = m_Camera.m_Aspect;
    float distance;
    Vector3 right(std::cos(m_CameraYaw), 0.0f, -std::sin(m_CameraYaw));
    if (zoom > 0.0f)
    {
        const AimDistance aim = AimCameraDistance(m_CameraPitch, zoom, m_ZoomDistanceScale);
        const Vector3 back = OrbitOffset(m_CameraYaw, 0.0f, 1.0f);
        base = base + back * aim.Back + Vector3(0.0f, aim.Up, 0.0f);
        // The scale would fall towards 0.75 in an aim-walk state; the templates name no such state
        // (their states are the walks, runs, strafes, stairs and idles), so it only rises to 1.
        m_ZoomDistanceScale = MoveTowards(m_ZoomDistanceScale, 1.0f, dt);
        distance = aim.Distance;
        m_CoverStepSign = MoveTowards(m_CoverStepSign, (m_Flags2 & F2_COVERSTEPRIGHT) != 0 ? 1.0f : -1.0f, 16.0f * dt);
        const float side = (aspect > 0.0f && aspect < 0.6f ? 4.5f : 4.0f) * zoom * m_CoverStepSign;
        base = base + right * side;
    }
    else
    {
        const bool inHands = actor->m_CurrentWeapon != nullptr || actor->m_PickupItem != nullptr;
        m_WeaponViewBlend = inHands ? std::min(1.0f, m_WeaponViewBlend + 3.0f * dt)
                                    : std::max(0.0f, m_WeaponViewBlend - 3.0f * dt);
        distance = PlainCameraDistance(m_CoverViewBlend, m_WeaponViewBlend);
        if ((m_Flags & F_CAMINTRO) != 0)
        {
            m_IntroBlend = std::min(1.0f, m_IntroBlend + 5.0f * dt);
            distance = (1.0f - m_IntroBlend) * 22.5f + m_IntroBlend * distance;
            if (m_IntroBlend >= 1.0f)
                m_Flags &= ~F_CAMINTRO;
        }
        if (m_ActionCameraAnim != nullptr && m_ActionCameraDistance > 0.0f)
            distance = m_ActionCameraDistance; // a running action camera's key
    }

    // 14. The sway of running with the aim view.
    const bool swaying = zoom > 0.0f && actor->HasFlag(BaseActor::F_RUN) && (actor->m_NextMove & 2) != 0;
    float roll = 0.0f;
    if (swaying)
    {
        const float before = std::sin(m_SwayPhase);
        m_SwayPhase += 8.5f * dt;
        m_SwayAmount = std::min(1.0f, m_SwayAmount + dt);
        if ((before < 0.0f) != (std::sin(m_SwayPhase) < 0.0f) || m_SwayRoll == 0.0f)
            m_SwayRoll = float(Rand()) / 32767.0f * 0.5f * kRadians + 0.2f * kRadians;
    }
    else
    {
        m_SwayAmount = std::max(0.0f, m_SwayAmount - 2.0f * dt);
        if (m_SwayAmount <= 0.0f)
        {
            m_SwayPhase = 0.0f;
            m_SwayRoll = 0.0f;
        }
    }
    roll = m_SwayRoll * m_SwayAmount * std::sin(m_SwayPhase);

    // 15. Steep downward looks widen the view and bring the camera in.
    float fov = m_CameraFov;
    fov = LowPitchFov(fov, m_CameraPitch, zoom);
    distance = FovCorrectedDistance(distance, fov, zoom);

    // 16. The weapon's kick.
    const BaseCombatWeaponTemplate* weaponTemplate =
        actor->m_CurrentWeapon != nullptr ? actor->m_CurrentWeapon->GetWeaponTemplate() : nullptr;
    const float recovery = weaponTemplate != nullptr ? weaponTemplate->m_FireBackDec : 1.0f;
    m_Recoil = std::max(0.0f, m_Recoil - recovery * dt);
    const float pitch = m_CameraPitch - m_Recoil * 2.0f * kRadians;

    // 17. Placement out of walls.
    const Vector3 wanted = base + OrbitOffset(m_CameraYaw, pitch, distance);
    ITraceCollision* trace = world->GetTraceContext(0);
    CameraPlacement placed;
    if (trace != nullptr)
        placed = PlaceCamera(*trace, base, plainPivot, lookAt, wanted, zoom > 0.0f);
    else
        placed.Position = wanted;
    if (placed.TracedFromPivot)
        m_Flags |= F_CAMERATRACED;

    // 18. Too close a camera hides the character.
    bool show = placed.ShowActor;
    const float closeness = (placed.Position - lookAt).GetLength();
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        Vector3 torso;
        if (!actor->GetTorsoBonePosition(torso))
            torso = position + Vector3(0.0f, 16.0f, 0.0f);
        if ((placed.Position - torso).GetLength() <= 7.5f)
            show = false;
    }
    else if (closeness <= 5.0f - 4.0f * zoom)
        show = false;
    if ((m_Flags2 & F2_SCOPEVIEW) != 0)
        show = false;
    actor->GetModelNode().SetHidden(!show);

    // The camera looks at the look-at point from wherever it was placed (the target alone does
    // not tell the view that the position moved). It does so in look-at mode: free axes take
    // their orientation from their angles, and a direction given to them leaves their side and up
    // axes where they were, so that once the view turns a quarter away the view is skewed into a
    // blank screen.
    m_Camera.SetFreeAxes(false);
    m_Camera.SetPosition(placed.Position);
    const Vector3 view = lookAt - placed.Position;
    const float viewLength = view.GetLength();
    m_Camera.m_Target = lookAt;
    m_Camera.m_TargetDistance = viewLength;
    if (viewLength > 0.0f)
        m_Camera.m_Direction = view / viewLength;
    m_Camera.SetAngles(Vector3(m_Camera.m_Angles.x, m_Camera.m_Angles.y, roll));
    if (std::fabs(m_Camera.m_Fov - fov) > 1e-6f)
        m_Camera.SetProjection(fov, m_Camera.m_Aspect, m_Camera.m_Near, m_Camera.m_Far);
    m_CameraTarget = lookAt;

    // 19. The knife-throw target of a knife that can be thrown, checked for sight from the camera
    // every 0.1 s (a target out of sight is dropped until a check sees it again), and the HUD's
    // crosshair: shown by the aim blend with a weapon in the hands, widened by the sway, on the
    // auto target. The throw prompt and the reload hint are left out: the HUD has no target display
    // that names their texts.
    const BaseCombatWeapon* held = actor->m_CurrentWeapon;
    if (held != nullptr && held->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_KNIFE && held->CanThrow())
    {
        FindAutoTarget(dt, nullptr);
        m_KnifeTargetCheckTime -= dt;
        if (m_KnifeTargetCheckTime <= 0.0f)
        {
            m_KnifeTargetCheckTime = 0.1f;
            if (m_AutoTarget != nullptr && trace != nullptr &&
                !IsSeenFrom(*trace, placed.Position, m_AutoTargetPoint, *actor, *m_AutoTarget))
                m_Flags |= F_TARGETHIDDEN;
            else
                m_Flags &= ~F_TARGETHIDDEN;
        }
        if ((m_Flags & F_TARGETHIDDEN) != 0)
        {
            m_AutoTarget = nullptr;
            s_AutoTargetScreenX = s_AutoTargetScreenY = 0.0f;
        }
    }
    else
        m_AutoTarget = nullptr;
    const float autoTarget[2] = {s_AutoTargetScreenX, s_AutoTargetScreenY};
    ControlHud().FollowAim(held != nullptr, zoom, swaying, m_AutoTarget != nullptr ? autoTarget : nullptr);

    // 20. The character aims from the camera along its view, or at the aim-assist target: its
    // shots and the aim trace start there, and its torso and head pitch with the aim.
    actor->m_FireOrigin = placed.Position;
    actor->m_FireDirection = AimDirection(placed.Position, dt);
    actor->m_AimPitch = LookPitch(actor->m_FireDirection);

    // 21. The actor under the crosshair in the aim view, every 0.3 s.
    m_CrosshairScanDelay -= dt;
    if (zoom > 0.0f && m_CrosshairScanDelay <= 0.0f)
    {
        m_CrosshairScanDelay = 0.3f;
        Vector3 point;
        BaseActor* under = TraceAimTarget(&point, false, 1000.0f);
        m_CrosshairActor = under != actor ? under : nullptr;
    }

    // 22. The look input is used up.
    m_LookYawDelta = 0.0f;
    m_LookPitchDelta = 0.0f;
}

Vector3 ActorControl::AimDirection(const Vector3& from, float dt)
{
    Vector3 aim = m_Camera.m_Direction;
    const Vector3 toTarget = m_AutoTargetPoint - from;
    const float length = toTarget.GetLength();
    if (m_AutoTarget == nullptr || !(length > 0.0f))
    {
        // Without a target the aim is the view itself; a target that comes glides from here.
        m_AimBlendY = aim.y;
        return aim;
    }
    aim = toTarget / length;
    // The vertical part follows the target's at a rate that grows with the distance to it,
    // 4 per second at most.
    const float difference = aim.y - m_AimBlendY;
    const float step = std::min(std::fabs(difference) / 0.1f + 0.25f, 4.0f) * dt;
    m_AimBlendY = std::fabs(difference) <= step ? aim.y : m_AimBlendY + std::copysign(step, difference);
    m_AimBlendY = std::clamp(m_AimBlendY, -1.0f, 1.0f);
    const float horizontal = std::sqrt(aim.x * aim.x + aim.z * aim.z);
    if (horizontal > 1e-6f)
    {
        const float scale = std::sqrt(std::max(0.0f, 1.0f - m_AimBlendY * m_AimBlendY)) / horizontal;
        aim = Vector3(aim.x * scale, m_AimBlendY, aim.z * scale);
    }
    return aim;
}

float ActorControl::LookPitch(const Vector3& direction)
{
    constexpr float kHalfPi = 1.57079633f;
    return std::max(std::acos(std::clamp(direction.y, -1.0f, 1.0f)) - kHalfPi, -0.5f * kHalfPi);
}

} // namespace Vesk::kavrel
