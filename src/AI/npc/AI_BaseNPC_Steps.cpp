// The steps of the body, head and fire parts that read and drive the NPC's combat character,
// and the record of what they read of their NPC each frame.
//
// The character keeps its yaw with 0 facing +z; the AI's headings have 0 facing -z, so the two
// differ by half a turn.
#include <algorithm>
#include <cmath>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"
#include "AI/actors/AI_UC_Path.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel::ai
{

using utility::Angle;
using Body = BaseNPC::Body;
using Head = BaseNPC::Head;
using Fire = BaseNPC::Fire;

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kQuarter = kPi / 4.0f;

float Wrapped(float radians)
{
    return std::isfinite(radians) ? Angle(radians).Get() : 0.0f;
}

Vector3 DirectionOf(float angle)
{
    return Vector3(-std::sin(angle), 0.0f, -std::cos(angle));
}

// The character's yaw is the body's angle as it is: both face (-sin a, 0, -cos a), the negated
// third row of the character's world matrix, the way his walk carries him.
float ActorHeading(const BaseCombatActor* actor)
{
    return Wrapped(actor->m_Angle);
}

bool ActorTurning(const BaseCombatActor* actor)
{
    return (actor->m_EventBusy & BaseActor::EVENTBUSY_TURN) != 0;
}

// The character's ordinary on-foot mode (standing or crouching, not lying or carried).
bool ActorOnFoot(const BaseCombatActor* actor)
{
    return actor->m_StandType == STAND_STAND || actor->m_StandType == STAND_CROUCH;
}

int32_t ClassOf(const BaseCombatWeapon* weapon)
{
    return weapon != nullptr ? weapon->GetWeaponClassID() : -1;
}

// The character as the body's turn animations see it.
class ActorTurns : public npcparts::ITurnActor
{
public:
    ActorTurns(BaseCombatActor* actor, BaseNPC* npc) : m_Actor(actor), m_Npc(npc) {}
    bool IsTurning() override { return ActorTurning(m_Actor); }
    float GetTurnDuration(int32_t index) override { return m_Actor->GetTurnDuration(index); }
    bool PlayTurn(int32_t index, float speed) override { return m_Actor->PlayTurnEvent(index, speed); }
    // The turn of the animation state the NPC plays, when it answers the event ("TNRT", "TNLF").
    bool PlayTransition(const char* name) override
    {
        return m_Npc != nullptr && m_Npc->FindEventTransition(name, nullptr) &&
               m_Npc->SendAnimationEvent(name);
    }

private:
    BaseCombatActor* m_Actor;
    BaseNPC* m_Npc;
};
} // namespace

namespace npcparts
{

Frame MakeFrame(const BaseNPC* npc)
{
    Frame f;
    if (npc == nullptr)
        return f;
    const BaseNPC::BaseActorState& state = npc->GetBaseActorState();
    f.position = state.Position;
    f.posture = state.Gait;
    f.crouched = state.StandType == uint8_t(STAND_CROUCH);
    f.poseCurrent = (state.StateWord & BaseNPC::AS_IN_WORLD) != 0;
    f.snappedToWall = (state.StateWord & BaseNPC::AS_SNAPPED_TO_WALL) != 0;
    f.actorBusy = (state.StateWord & BaseNPC::AS_ANIMATION_TASK) != 0;
    f.customAnimation = (state.StateWord & BaseNPC::AS_CUSTOM_ANIMATION) != 0;
    f.attention = npc->GetAttentionLevel();
    f.playerDistance = npc->GetCameraDistance();
    f.isPlayer = npc->IsPlayer();
    f.self = npc;
    const BaseNPC::PolicyStatus& status = npc->GetStatus();
    IPath* path = status.GetPath();
    f.hasPath = path != nullptr;
    if (path != nullptr && status.dwPolicy[BaseNPC::MOVETYPE_POLICY] == BaseNPC::MOVETYPE_POLICY_PATH)
    {
        f.movingOnPath = true;
        f.pathBlend = path->GetCurvature();
        if (path->m_vFinish != nullptr)
        {
            f.hasPathFinish = true;
            f.pathFinish = *path->m_vFinish;
        }
    }
    if (const BaseNPC::Impl* impl = npc->GetImpl())
    {
        const Fire& fire = impl->fire;
        f.hasWeapon = fire.m_Weapon != nullptr;
        f.weaponReady = (fire.m_WeaponFlags & Fire::WF_READY) != 0;
        f.originOffset = fire.m_OriginOffset;
        f.weaponYawOffset = fire.m_WeaponYawOffset;
        f.weaponOrigin = fire.m_WeaponOrigin;
        f.weaponDirection = fire.m_WeaponDirection;
        f.eye = impl->head.m_HeadState.Position;
        f.torsoAngle = impl->body.m_TorsoAngle.Get();
        f.bodyPitch = impl->body.m_Pitch;
        f.bodyDirection = impl->body.m_BodyDirection;
    }
    return f;
}

TargetView ViewOf(Object* target)
{
    TargetView v;
    if (target == nullptr)
        return v;
    v.present = true;
    v.position = target->GetPositionRef();
    v.aimPoint = (target->IsPlayer() || target->IsNpc()) ? target->GetSightPoint() : v.position;
    return v;
}

} // namespace npcparts

// ---- the body ----

void Body::ReadActorState(BaseCombatActor* actor, BaseNPC* npc)
{
    if (actor == nullptr)
        return;
    m_BodyAngle = ActorHeading(actor);
    m_BodyDirection = DirectionOf(m_BodyAngle.Get());
    if ((m_Flags & F_RESET) != 0)
    {
        m_TargetAngle = m_BodyAngle;
        m_Flags &= ~F_RESET;
    }
    m_Pitch = std::isfinite(actor->m_AimPitch) ? -actor->m_AimPitch : 0.0f;
    // The character gives no aim vector of its own: the aim is the torso's heading of last frame.
    m_AimAngle = Wrapped(m_BodyAngle.Get() - m_Twist * kQuarter);
    m_AimDirection = DirectionOf(m_AimAngle.Get());
    m_Twist = std::isfinite(actor->m_AimYaw) ? actor->m_AimYaw / kQuarter : 0.0f;
    m_TorsoAngle = Wrapped(m_BodyAngle.Get() - m_Twist * kQuarter);
    m_TorsoDirection = DirectionOf(m_TorsoAngle.Get());
    const bool turning = ActorTurning(actor);
    const bool onFoot = ActorOnFoot(actor);
    m_ActorState = turning && onFoot ? (m_ActorState | 1u) : (m_ActorState & ~1u);
    const bool armed =
        npc != nullptr && npc->GetImpl() != nullptr && npc->GetImpl()->fire.m_Weapon != nullptr;
    m_Flags = turning && !onFoot && armed ? (m_Flags | F_ACTOR_TURNING) : (m_Flags & ~F_ACTOR_TURNING);
}

void Body::Update(Object* target, BaseNPC* npc, bool trackTarget, bool pitchEnabled)
{
    npcparts::UpdateBody(*this, npcparts::MakeFrame(npc), npcparts::ViewOf(target), trackTarget,
                         pitchEnabled);
}

void Body::UpdateTurnAnimation(BaseNPC* npc, BaseCombatActor* actor)
{
    if (actor == nullptr)
        return;
    if ((m_Flags & F_TURN_REQUEST) != 0 && !ActorTurning(actor))
    {
        ActorTurns turns(actor, npc);
        if (npcparts::StartTurnAnimation(*this, npcparts::MakeFrame(npc), turns, m_TurnTarget,
                                         m_TurnStartAngle))
            m_Flags &= ~F_TURN_REQUEST;
    }
    if (!ActorOnFoot(actor) && actor->m_CurrentWeapon != nullptr && actor->m_WeaponReady)
        m_Flags &= ~F_ARMED_BIG_TURN;
}

void Body::ApplyToActor(BaseCombatActor* actor)
{
    if (actor == nullptr || (m_Flags & F_RESET) != 0 || actor->IsSnapedToWall() != 0)
        return;
    actor->m_TargetAngle = m_BodyAngle.Get();
    if (std::fabs(m_Pitch) > 1e-6f || std::fabs(m_Twist * kQuarter) > 1e-6f)
    {
        actor->m_AimActive = 1;
        actor->m_AimYaw = m_Twist * kQuarter;
        actor->m_AimPitch = -m_Pitch;
    }
}

// ---- the head ----

namespace
{
bool FiniteVector(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A unit copy of an axis the character keeps, false for one that cannot be trusted.
bool UnitAxis(const Vector3& axis, Vector3& out)
{
    if (!FiniteVector(axis))
        return false;
    const float length = axis.GetLength();
    if (!(length > 1e-4f) || !std::isfinite(length))
        return false;
    out = axis * (1.0f / length);
    return true;
}

// v turned about the unit axis by the angle (right-handed).
Vector3 TurnedAbout(const Vector3& v, const Vector3& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + CrossProduct(axis, v) * s + axis * (axis.Dot(v) * (1.0f - c));
}
} // namespace

void Head::ReadState(BaseNPC* npc, BaseCombatActor* actor, float bodyAngle, float bodyTwist)
{
    (void)bodyTwist;
    m_Flags &= ~F_RESET;
    const float body = Wrapped(bodyAngle);
    m_BodyForward = DirectionOf(body);
    if (npc == nullptr)
        return;
    const BaseNPC::BaseActorState& state = npc->GetBaseActorState();
    // Without a current pose the head bone is not to be trusted, but the eyes still go where the
    // NPC stands: left behind, the senses would look from wherever the head was last read (from
    // the world's origin before the first read) while the NPC walks on.
    const bool poseCurrent = (state.StateWord & BaseNPC::AS_IN_WORLD) != 0;
    Vector3 eye;
    if (!poseCurrent || actor == nullptr || !actor->GetHeadBonePosition(eye) || !FiniteVector(eye))
        eye = state.Position + Vector3(0.0f, state.StandType == uint8_t(STAND_CROUCH) ? 12.0f : 17.0f, 0.0f);
    m_HeadState.Position = eye;
    const float previousYaw = std::clamp(std::isfinite(m_Yaw) ? m_Yaw : 0.0f, -1.0f, 1.0f);
    const float bodyHeadYaw = Wrapped(body - m_MaxAngle * previousYaw);

    // The head's frame: the character keeps the head's forward and up axes in world space, as the
    // pose set them above the head bone. The head bone carries the look this head gave it on top,
    // as far as the character has blended it in.
    Vector3 forward, up;
    const bool hasHead =
        actor != nullptr && actor->m_Template != nullptr && actor->m_Template->m_HeadBone >= 0;
    if (!poseCurrent || !hasHead || !UnitAxis(actor->m_HeadAxisA, forward) ||
        !UnitAxis(actor->m_HeadAxisB, up))
    {
        // The head node turns with the body; the head looks by its own yaw of last frame.
        m_Forward = m_BodyForward;
        m_Up = Vector3(0.0f, 1.0f, 0.0f);
        m_HeadState.Yaw = bodyHeadYaw;
        m_HeadState.Direction = DirectionOf(m_HeadState.Yaw.Get());
        m_Yaw = previousYaw;
        return;
    }
    m_Forward = forward;
    m_Up = up;
    const float lookBlend = actor->m_NodeAnimator.m_LookBlend;
    const float blend = std::isfinite(lookBlend) ? std::clamp(lookBlend, 0.0f, 1.0f) : 0.0f;
    const float lookPitch = (m_Flags & F_NO_PITCH) != 0 || !std::isfinite(m_Pitch) ? 0.0f : m_Pitch;
    Vector3 direction = TurnedAbout(forward, up, -m_MaxAngle * previousYaw * blend);
    Vector3 side;
    if (lookPitch * blend != 0.0f && UnitAxis(CrossProduct(direction, up), side))
        direction = TurnedAbout(direction, side, lookPitch * blend);
    if (!UnitAxis(direction, direction))
        direction = forward;
    m_HeadState.Direction = direction;

    // The yaw of the head: its direction's while the head is upright, the body's turned by the
    // head's yaw while it is tilted far, and a blend of the two in between. How upright the head
    // is comes from its up axis, for the choice and the blend alike: the forward axis's height
    // tells where the head looks, not whether its direction still has a yaw worth reading.
    const bool flat = direction.x * direction.x + direction.z * direction.z > 1e-8f;
    const Angle directionYaw = flat ? Angle(Vector3(direction.x, 0.0f, direction.z)) : Angle(bodyHeadYaw);
    if (up.y > 0.2f)
        m_HeadState.Yaw = directionYaw;
    else if (up.y < 0.15f)
        m_HeadState.Yaw = bodyHeadYaw;
    else
    {
        Angle yaw(bodyHeadYaw);
        const float gap = std::fabs(std::remainder(directionYaw.Get() - yaw.Get(), 2.0f * kPi));
        yaw.RotateTowards(directionYaw, std::clamp((up.y - 0.15f) / 0.05f, 0.0f, 1.0f) * gap);
        m_HeadState.Yaw = yaw;
    }

    // The yaw and pitch the head holds, measured against the frame's forward axis: on the floor
    // for the yaw, and from the frame's own pitch for the pitch, as the targets are set (a pitch
    // taken from the floor would add the frame's pitch to the head's again every frame).
    const Vector3 level(direction.x, 0.0f, direction.z);
    const Vector3 frameLevel(forward.x, 0.0f, forward.z);
    float yaw = 0.0f;
    if (flat && frameLevel.x * frameLevel.x + frameLevel.z * frameLevel.z > 1e-8f && m_MaxAngle > 0.0f)
        yaw = std::remainder(Angle(frameLevel).Get() - Angle(level).Get(), 2.0f * kPi) / m_MaxAngle;
    m_Yaw = std::clamp(std::isfinite(yaw) ? yaw : 0.0f, -1.0f, 1.0f);
    const float pitch =
        std::asin(std::clamp(direction.y, -1.0f, 1.0f)) - std::asin(std::clamp(forward.y, -1.0f, 1.0f));
    m_Pitch = std::clamp(std::isfinite(pitch) ? pitch : 0.0f, -0.34906584f, 1.0471976f);
}

void Head::Update(Object* target, BaseNPC* npc, bool trackTarget, bool seen)
{
    const bool bodyTurning =
        npc != nullptr && npc->GetImpl() != nullptr && (npc->GetImpl()->body.m_ActorState & 1) != 0;
    npcparts::UpdateHead(*this, npcparts::MakeFrame(npc), target, trackTarget, seen, bodyTurning);
}

bool Head::ApplyToActor(BaseCombatActor* actor)
{
    if (actor == nullptr || (m_Flags & F_RESET) != 0)
        return false;
    const bool hitDefend =
        m_HeadPolicy == BaseNPC::HEAD_POLICY_HIT_DEFEND || m_HeadPolicy == BaseNPC::HEAD_POLICY_HIT_DEFEND_2;
    const bool hasHead = actor->m_Template != nullptr && actor->m_Template->m_HeadBone >= 0;
    if (m_HeadPolicy == BaseNPC::HEAD_POLICY_DEFAULT || (IsHeadProtected() && !hitDefend))
    {
        if (hasHead)
            actor->SetFlag(BaseActor::F_LOOKAT, false);
        return true;
    }
    actor->SetFlag(BaseActor::F_LOOKAT, true);
    const float theta = m_MaxAngle * m_Yaw;
    Quaternion rotation(std::sin(theta / 2.0f), 0.0f, 0.0f, std::cos(theta / 2.0f));
    if ((m_Flags & F_NO_PITCH) == 0)
    {
        const float phi = -m_Pitch;
        rotation = rotation * Quaternion(0.0f, 0.0f, std::sin(phi / 2.0f), std::cos(phi / 2.0f));
    }
    actor->m_LookRotation = rotation;
    return true;
}

// ---- the fire part ----

void Fire::ReadState(BaseCombatActor* actor)
{
    m_Flags &= ~F_RESUMED;
    m_WeaponFlags &= ~WF_ACTOR_RAY;
    if (actor == nullptr)
        return;
    const npcparts::Frame frame = npcparts::MakeFrame(m_NpcState);
    BaseCombatWeapon* inHand = actor->m_CurrentWeapon;
    if (inHand != nullptr)
    {
        if (m_Weapon != nullptr)
        {
            // The barrel of the weapon that was in hand: along its node's back while the pose
            // is current, else where the torso holds it.
            const Matrix4& node = inHand->GetModelNode().GetWorldMatrix();
            const Vector3 forward = node.GetRow(2), origin = node.GetTranslation();
            const float length = forward.GetLength();
            if (frame.poseCurrent && FiniteVector(forward) && FiniteVector(origin) && length > 1e-4f &&
                std::isfinite(length))
            {
                m_WeaponOrigin = origin;
                m_WeaponDirection = forward * (-1.0f / length);
            }
            else
                npcparts::DefaultRay(*this, frame, m_WeaponOrigin, m_WeaponDirection);
            m_WeaponFlags |= WF_ACTOR_RAY;
        }
        else
        {
            m_WeaponOrigin = frame.position + Vector3(0.0f, 15.0f, 0.0f);
            m_WeaponDirection = DirectionOf(ActorHeading(actor));
        }
        if (std::isfinite(m_WeaponDirection.x) && std::isfinite(m_WeaponDirection.z) &&
            (m_WeaponDirection.x != 0.0f || m_WeaponDirection.z != 0.0f))
            m_WeaponYaw = Angle(Vector3(m_WeaponDirection.x, 0.0f, m_WeaponDirection.z));
    }
    // The barrel's offset from the feet and its yaw against the torso.
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (!frame.customAnimation)
    {
        if (frame.crouched)
        {
            a = -0.85f, b = 8.5392f, c = 0.51f;
            m_WeaponYawOffset = 0.13f;
        }
        else
        {
            a = -0.75f, b = 15.235f, c = 0.65f;
            m_WeaponYawOffset = -0.002f;
        }
        if (frame.isPlayer)
            m_WeaponYawOffset = m_WeaponClass == WEAPON_CLASS_PISTOL       ? 0.0f
                                : m_WeaponClass == WEAPON_CLASS_MACHINEGUN ? 0.13f
                                                                           : m_WeaponYawOffset;
    }
    else
        m_WeaponYawOffset = 0.0f;
    const Vector3 bd = frame.bodyDirection;
    m_OriginOffset = a * Vector3(-bd.z, 0.0f, bd.x) + Vector3(0.0f, b, 0.0f) - c * bd;

    m_Weapon = inHand;
    m_WeaponClass = ClassOf(inHand);
    const bool firing = actor->m_FirePrimary;
    m_FiringState = firing ? 255 : 0;
    if ((m_WeaponFlags & WF_CUSTOM_WEAPON) != 0 && m_CustomWeapon != nullptr)
        m_ActiveWeapon = m_CustomWeapon;
    else if (inHand != nullptr)
        m_ActiveWeapon = inHand;
    else if (actor->m_WeaponSlots[WEAPON_SLOT_SHOULDER] != nullptr)
        m_ActiveWeapon = actor->m_WeaponSlots[WEAPON_SLOT_SHOULDER];
    else
        m_ActiveWeapon = actor->m_WeaponSlots[WEAPON_SLOT_PISTOL];
    m_ActiveClass = ClassOf(m_ActiveWeapon);
    uint32_t flags = m_WeaponFlags & (WF_CUSTOM_WEAPON | WF_ACTOR_RAY);
    if (inHand != nullptr && actor->m_WeaponReady && actor->m_WeaponPosition != 1)
        flags |= WF_READY;
    if (inHand != nullptr && inHand->GetCount() <= 0)
        flags |= WF_CLIP_EMPTY;
    if (m_ActiveWeapon != nullptr)
        flags |= WF_HAS_WEAPON;
    if (m_ActiveClass == WEAPON_CLASS_MACHINEGUN)
        flags |= WF_ACTIVE_MACHINEGUN;
    if (m_ActiveClass == WEAPON_CLASS_PISTOL)
        flags |= WF_ACTIVE_PISTOL;
    if (firing)
        flags |= WF_FIRING;
    if (m_WeaponClass == WEAPON_CLASS_MACHINEGUN)
        flags |= WF_HAND_MACHINEGUN;
    if (m_WeaponClass == WEAPON_CLASS_PISTOL)
        flags |= WF_HAND_PISTOL;
    if (inHand != nullptr && actor->m_WeaponPosition == 1)
        flags |= WF_CLOSE_POSITION;
    m_WeaponFlags = flags;
    if ((m_Flags & F_TURN_FIRING) == 0)
        m_Flags &= ~F_RELEASE;
    m_Flags &= ~(F_SHOT_RAY | F_FIRING);
    m_ClassRange = 1.0f;
    m_ClassRate = 1.0f;
    if (inHand != nullptr && inHand->GetWeaponTemplate() != nullptr)
    {
        const BaseCombatWeaponTemplate* t = inHand->GetWeaponTemplate();
        const bool mg = m_WeaponClass == WEAPON_CLASS_MACHINEGUN;
        m_ClassRange = t->m_EffectiveFireDist * (mg ? 0.5f : 1.0f);
        m_ClassRate = t->m_FireRate * (mg ? 1.2f : 1.0f);
    }
    const bool actorTurning = m_NpcState != nullptr && m_NpcState->GetImpl() != nullptr &&
                              (m_NpcState->GetImpl()->body.m_ActorState & 1);
    if (actorTurning)
    {
        if ((m_Flags & (F_TURN_NOT_FIRING | F_TURN_FIRING)) == 0)
            m_Flags |= firing ? F_TURN_FIRING : F_TURN_NOT_FIRING;
    }
    else
        m_Flags &= ~(F_TURN_NOT_FIRING | F_TURN_FIRING);
}

bool Fire::ApplyToActor(BaseCombatActor* actor)
{
    if (actor == nullptr || (m_Flags & F_RESUMED) != 0)
        return false;
    if ((m_Flags & F_RELEASE) != 0)
    {
        if ((m_Flags & F_TURN_FIRING) == 0)
            actor->ReleaseTrigger();
    }
    // A shot asked for this frame is fired by the NPC's TryFire when the actor manager flushes its
    // queues (the NPC registers itself: see BaseNPC::WriteActorState).
    if ((m_Flags & F_SHOT_RAY) != 0)
    {
        actor->m_FireOrigin = m_ShotOrigin;
        actor->m_FireDirection = m_ShotDirection;
    }
    return true;
}

bool Fire::Aim(const Target& target)
{
    return npcparts::Aim(*this, npcparts::MakeFrame(m_NpcState), target);
}

bool Fire::CanShoot(const Target& target, Object* allowed, uint32_t mask)
{
    return npcparts::CanShoot(*this, npcparts::MakeFrame(m_NpcState), target, allowed != nullptr, mask);
}

namespace
{
bool WithinSeconds(const utility::Timer& timer, float seconds)
{
    return timer.IsActive() && timer.GetTime() < seconds;
}

// Raises the custom weapon, else the shoulder weapon, else the pistol.
bool RaiseWeapon(Fire& fire, BaseCombatActor* actor)
{
    if ((fire.m_WeaponFlags & Fire::WF_CUSTOM_WEAPON) != 0)
    {
        BaseCombatWeapon* weapon = fire.m_CustomWeapon;
        if (weapon == nullptr)
            return false;
        int32_t slot = -1;
        if (weapon->GetWeaponClassID() == Fire::WEAPON_CLASS_MACHINEGUN)
            slot = WEAPON_SLOT_SHOULDER;
        else if (weapon->GetWeaponClassID() == Fire::WEAPON_CLASS_PISTOL)
            slot = WEAPON_SLOT_PISTOL;
        else
            return false;
        if (actor->m_WeaponSlots[slot] != weapon && !actor->SetWeaponSlot(slot, weapon))
            return false;
        return actor->RaiseWeaponSlot(slot);
    }
    if (actor->m_WeaponSlots[WEAPON_SLOT_SHOULDER] != nullptr)
        return actor->RaiseWeaponSlot(WEAPON_SLOT_SHOULDER);
    if (actor->m_WeaponSlots[WEAPON_SLOT_PISTOL] != nullptr)
        return actor->RaiseWeaponSlot(WEAPON_SLOT_PISTOL);
    return false;
}

bool ReloadFromReserve(Fire& fire, BaseCombatActor* actor)
{
    if ((fire.m_Flags & Fire::F_MAGAZINE_RELOAD) == 0)
        return actor->ReloadWeapon(nullptr, 0, true);
    // Magazine mode: the character takes what the reserve holds, up to a full clip, and the
    // reserve gives up what went in.
    BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const BaseCombatWeaponTemplate* tmpl = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    if (tmpl == nullptr)
        return false;
    const int32_t reserve = weapon->m_SavedOnly;
    if (reserve <= 0)
        return false;
    const int32_t rounds = std::max(weapon->GetCount(), 0);
    const int32_t room = tmpl->m_ClipSize - rounds;
    const int32_t n = std::min(reserve, room);
    if (n <= 0)
        return false;
    const int32_t count = rounds + n;
    if (!actor->ReloadWeapon(&count, 1, true))
        return false;
    weapon->m_SavedOnly = std::max(0, reserve - n);
    return true;
}
} // namespace

bool Fire::ExecuteWeaponEvent(BaseCombatActor* actor, int32_t eventId)
{
    if (actor == nullptr)
        return false;
    if (m_ActiveWeapon == nullptr)
        return true;
    if (actor->IsWeaponActionBlocked())
        return false;
    if (actor->IsSnapedToWall() != 0)
    {
        actor->TurnAwayFromWall();
        return false;
    }
    auto stopFiring = [&]
    {
        m_BurstTimer.Stop();
        m_Flags &= ~F_FIRING;
        m_Flags |= F_RELEASE;
        m_FireStopTimer.Start();
    };
    if (actor->m_FirePrimary)
    {
        stopFiring();
        return false;
    }
    const bool inHand = actor->m_CurrentWeapon != nullptr;
    // A raise inside an event runs the event again once the weapon is up.
    auto raise = [&]
    {
        if (WithinSeconds(m_RaiseTimer, 2.0f))
            return false;
        RaiseWeapon(*this, actor);
        m_RaiseTimer.Start();
        return false;
    };
    switch (eventId)
    {
    case BaseNPC::EVENT_RAISE_WEAPON:
        if (inHand)
            return true;
        if (WithinSeconds(m_RaiseTimer, 2.0f))
            return false;
        if (RaiseWeapon(*this, actor))
            return true;
        m_RaiseTimer.Start();
        return false;
    case BaseNPC::EVENT_READY_TO_FIRE:
        if (WithinSeconds(m_CancelTimer, 0.25f))
            return false;
        if (!inHand)
            return raise();
        if (!(actor->m_WeaponReady && actor->m_WeaponPosition != 1))
        {
            if (WithinSeconds(m_ReadyTimer, 0.1f))
                return false;
            m_ReadyTimer.Start();
            if (!actor->m_WeaponReady)
                actor->SetWeaponReady(true);
            if (actor->m_WeaponPosition == 1)
                actor->SetWeaponPosition(BaseCombatActor::kDefaultPosition, true);
        }
        return true;
    case BaseNPC::EVENT_RELOAD_WEAPON:
        // A state that reloads by its own animation plays it; the reload happens on its "RELD".
        if (m_Npc != nullptr && m_Npc->FindEventTransition("RELD", nullptr))
        {
            m_Npc->SendAnimationEvent("RELD");
            return true;
        }
        if ((m_Flags & F_VIRTUAL_RELOAD) != 0)
        {
            m_ActiveWeapon->Reload(nullptr, false, false); // refilled at once
            return true;
        }
        if (m_NpcState != nullptr && m_NpcState->GetImpl() != nullptr &&
            (m_NpcState->GetImpl()->body.m_ActorState & 1) != 0)
            return false;
        if (inHand)
        {
            if (WithinSeconds(m_ReloadTimer, 0.2f))
                return false;
            ReloadFromReserve(*this, actor);
            if ((m_Flags & F_MAGAZINE_RELOAD) != 0)
                return true;
            if (actor->m_CurrentWeapon != nullptr && actor->m_CurrentWeapon->GetCount() <= 0)
                return false;
            m_ReloadTimer.Start();
        }
        return true;
    case BaseNPC::EVENT_HIDE_WEAPON:
        if (!inHand)
            return true;
        if (WithinSeconds(m_RaiseTimer, 2.0f))
            return false;
        actor->HideWeapon();
        m_RaiseTimer.Start();
        return actor->m_CurrentWeapon == nullptr;
    case BaseNPC::EVENT_CANCEL_READY_TO_FIRE:
        if (WithinSeconds(m_ReadyTimer, 0.25f))
            return false;
        if (inHand && actor->m_WeaponReady)
        {
            m_CancelTimer.Start();
            actor->SetWeaponReady(false);
        }
        return true;
    case BaseNPC::EVENT_WEAPON_CLOSEOBJECT:
        if (WithinSeconds(m_CancelTimer, 0.25f))
            return false;
        if (!inHand)
            return raise();
        if (actor->m_WeaponPosition != 1)
        {
            if (WithinSeconds(m_ReadyTimer, 0.1f))
                return false;
            m_ReadyTimer.Start();
            actor->SetWeaponPosition(1, true);
        }
        return true;
    default:
        return true; // not a weapon event: done with
    }
}

void Fire::OnAnimationEvent(uint32_t code)
{
    const float a = m_ShotEventTimer.IsActive() ? m_ShotEventTimer.GetTime() : 0.0f;
    BaseCombatWeapon* weapon = m_ActiveWeapon;
    const bool mg = m_WeaponClass == WEAPON_CLASS_MACHINEGUN;
    auto refill = [&]
    {
        if ((m_Flags & F_VIRTUAL_RELOAD) != 0 && weapon != nullptr && weapon->GetCount() <= 0)
            weapon->Reload(nullptr, false, false);
    };
    if (code == ActorCode('F', 'R', 'B', 'G'))
    {
        if (weapon == nullptr)
            return;
        refill();
        m_ShotEventTimer.Start();
        weapon->UpdateFire(0, a);
    }
    else if (code == ActorCode('F', 'R', 'E', 'D'))
    {
        if (weapon == nullptr)
            return;
        m_ShotEventTimer.Stop();
        if (mg)
            weapon->UpdateFire(1, a);
    }
    else if (code == ActorCode('R', 'E', 'L', 'D'))
    {
        m_ShotEventTimer.Stop();
        if (weapon != nullptr)
            weapon->Reload(nullptr, true, false);
    }
    else if (code == ActorCode('F', 'I', 'R', 'E'))
    {
        if (m_AimEventTimer.timer.IsActive() == false ||
            m_AimEventTimer.timer.GetTime() > m_AimEventTimer.interval)
        {
            m_AimEventTimer.timer.Start();
            Target target;
            target.object = m_TargetObject;
            Aim(target);
        }
        refill();
        m_ShotEventTimer.Start();
        if (weapon != nullptr)
            weapon->UpdateFire(mg ? 2 : 0, a);
    }
}

} // namespace Vesk::kavrel::ai
