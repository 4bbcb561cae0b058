// Placing the player's character at a spot (the script's "OrientPlayer" and "OrientPlayerPos"),
// turning him to his cover, leaving cover, and the spatial questions of the action, cover and
// takedown steps: head room to stand up, a clear view of a head, a clear way to a character, a
// weapon blocked by a wall, an item he may take.
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Rand.h"
#include "World/ITraceCollision.h"

#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

constexpr float k45Degrees = 0.7853982f;
constexpr float k20Degrees = 0.3490658f;
constexpr float k90Degrees = 1.5707964f;

ITraceCollision* TracerOf(const Level* level)
{
    return level != nullptr && level->GetWorld() != nullptr ? level->GetWorld()->GetTraceContext(0) : nullptr;
}

Vector3 Forward(float yaw)
{
    return Vector3(std::sin(yaw), 0.0f, std::cos(yaw));
}

// The rays look through these surfaces: glass and the like (flag 2) and surface kind 12.
bool SeeThrough(const void* surface)
{
    const auto* m = static_cast<const SurfaceDesc::Material*>(surface);
    return m != nullptr && ((m->m_Flags & 2u) != 0 || m->m_SurfaceType == 12);
}

} // namespace

bool SeesThroughTo(ITraceCollision& trace, Vector3 eye, const Vector3& point, INode* const* ignore,
                   const INode* target)
{
    Vector3 dir = point - eye;
    float left = dir.GetLength();
    if (left <= 0.0f)
        return true;
    dir = dir * (1.0f / left);
    // Each pass moves on past a see-through face; the faces between bound the passes.
    for (int32_t pass = 0; pass < 64; ++pass)
    {
        TraceResult hit;
        if (!trace.TraceRay(eye, dir, left, 3, hit, nullptr, ignore))
            return true;
        if (target != nullptr && hit.HitNode == target)
            return true;
        if (!SeeThrough(hit.Surface))
            return false;
        const float done = (hit.Position - eye).GetLength() + 0.01f;
        left -= done;
        if (left <= 0.0f)
            return true;
        eye = hit.Position + dir * 0.01f;
    }
    return false;
}

int32_t ActorControl::ClassifyPoint(const Vector3& normal, float offset, const Vector3& point)
{
    const float side = normal.Dot(point) + offset;
    if (side > 0.0f)
        return 1;
    return side < 0.0f ? 2 : 0;
}

// The camera turns to look at the point from the side it is on, never within 45 degrees of
// looking straight along the facing.
void ActorControl::PlaceCameraFacing(const Vector3& point, const Vector3& facing)
{
    Camera* camera = GetCamera();
    Vector3 v = point - (camera != nullptr ? camera->GetPosition() : point);
    const float length = v.GetLength();
    if (length > 0.000001f)
        v = v * (1.0f / length);
    if (ClassifyPoint(facing, -facing.Dot(point), point - v) == 2)
        v = -v;
    const float a = std::atan2(v.x, -v.z);
    float yaw = a <= 0.0f ? -a : kTwoPi - a;
    const float e = WrapAngle(std::atan2(facing.x, facing.z) - std::atan2(-v.x, -v.z));
    if (std::fabs(e) < k45Degrees)
        yaw = e > 0.0f ? yaw - (k45Degrees - std::fabs(e)) : yaw + (k45Degrees - std::fabs(e));
    m_CameraYaw = yaw;
}

namespace
{

// Places the character at the target with the facing; the camera turns to look at the point.
bool Orient(ActorControl& c, const Vector3& target, const Vector3& facing, const Vector3& cameraPoint,
            bool turnCamera, bool atOnce)
{
    BaseCombatActor* actor = c.m_ControlActor;
    const uint32_t command = ActorControl::MoveCommand(c.m_CurrentMoveCommand);
    if (actor == nullptr || actor->IsSnapedToWall() != WALL_NONE || (c.m_Flags & ActorControl::F_TAKEDOWNACTION) != 0 ||
        command == ActorControl::MOVE_FALLING || command == ActorControl::MOVE_CLIMB)
        return false;
    const Vector3 flat(facing.x, 0.0f, facing.z);
    const float da = actor->GetAngleToDirection(flat);
    const Vector3 at = actor->GetModelNode().m_Position;
    if (turnCamera &&
        (std::fabs(da) > 0.001f || std::fabs(target.x - at.x) > 0.01f || std::fabs(target.z - at.z) > 0.01f))
    {
        c.PlaceCameraFacing(cameraPoint, flat);
        const float r1 = float(Rand()) / float(VESK_RAND_MAX), r2 = float(Rand()) / float(VESK_RAND_MAX);
        c.m_CameraPitch = k20Degrees + (r1 - r2) * 10.0f * kRadians;
    }
    if (atOnce)
    {
        actor->m_Angle += da;
        actor->GetModelNode().m_Position = target;
        ApplyControlRotation(c);
    }
    else
    {
        if (actor->HasFlag(BaseActor::F_BUSY))
            actor->StopIdle();
        actor->BlendTransform(target, da, 100.0f, true, true);
    }
    return true;
}

Vector3 Row(const Matrix4& m, int32_t i)
{
    return Vector3(m.m[i][0], m.m[i][1], m.m[i][2]);
}

} // namespace

// The character stands at the hiding place's use spot facing it, whatever he was doing; the camera
// looks at the place from the side of its plane that it is on.
void ActorControl::PlaceAtBodyHide(BaseBodyHide* hide)
{
    BaseCombatActor* actor = m_ControlActor;
    if (hide == nullptr || actor == nullptr)
        return;
    Vector3 position(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f);
    hide->GetActorPlace(position, direction);
    actor->m_Angle += actor->GetAngleToDirection(Vector3(direction.x, 0.0f, direction.z));
    const BodyHidePlane& plane = hide->GetPlane();
    PlaceCameraFacing(hide->GetPlaceNode().m_Position, Vector3(plane.x, plane.y, plane.z));
    m_CameraPitch = k20Degrees;
    actor->GetModelNode().m_Position = position;
    ApplyControlRotation(*this);
}

bool ActorControl::OrientPlayerPos(const Vector3& position, const Vector3& direction, bool turnCamera, bool atOnce)
{
    return Orient(*this, position, direction, position + direction * 6.0f, turnCamera, atOnce);
}

bool ActorControl::OrientPlayer(ObjectClass* object, const Vector3& point, bool turnCamera, bool atOnce)
{
    const VmfNode* node = nullptr;
    if (auto* item = dynamic_cast<BaseItem*>(object))
        node = &item->m_VmfNode;
    else if (auto* actor = dynamic_cast<BaseActor*>(object))
        node = &actor->m_VmfNode;
    if (node == nullptr)
        return false;
    return OrientPlayer(node->GetWorldMatrix(), point, turnCamera, atOnce);
}

bool ActorControl::OrientPlayer(const Matrix4& m, const Vector3& point, bool turnCamera, bool atOnce)
{
    const Vector3 origin = m.GetTranslation();
    const Vector3 target = origin - Row(m, 0) * point.x - Row(m, 1) * point.y + Row(m, 2) * point.z;
    return Orient(*this, target, -Row(m, 2), origin, turnCamera, atOnce);
}

bool ActorControl::OrientPlayer(const Vector3& position, float yaw, bool blend)
{
    return Orient(*this, position, Forward(yaw), position + Forward(yaw) * 6.0f, false, !blend);
}

void ActorControl::TurnToSnapObject(float dt)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_SnapObject == nullptr)
        return;
    const float d = actor->GetAngleToDirection(-m_SnapObject->m_Normal);
    if (std::fabs(d) < 0.001f)
    {
        actor->m_Angle += d;
        m_Flags &= ~F_COVERTURN;
    }
    else
    {
        const float step = dt * 0.75f * kPi;
        actor->m_Angle += std::fabs(d) <= step ? d : (d > 0.0f ? step : -step);
    }
    ApplyControlRotation(*this);
}

bool ActorControl::LeaveCover(bool turnAway)
{
    BaseCombatActor* actor = m_ControlActor;
    if ((m_Flags & F_WALLSNAP) == 0)
        return false;
    if (actor == nullptr)
    {
        m_Flags &= ~(F_WALLSNAP | F_WALLSNAPCROUCH | F_COVERWALKOUT | F_COVERTURN);
        m_SnapObject = nullptr;
        return true;
    }
    actor->SetFlag(BaseActor::F_NORUN, false);
    actor->SetFlag2(BaseActor::F2_FIXEDVELOCITY, false);
    actor->SetFlag(BaseActor::F_SMOOTHSPEED, true);
    m_CurrentMoveCommand = MOVE_NONE;
    const int32_t side = actor->IsSnapedToWall();
    m_Flags &= ~(F_WALLSNAP | F_WALLSNAPCROUCH | F_COVERWALKOUT | F_COVERTURN);
    m_Flags2 &= ~(F2_COVERSTEPOUT | F2_COVERSTEPRIGHT | F2_COVERSTEPCROUCH);
    m_CoverStepSign = -1.0f;
    if (actor->m_Move != MOVE_IDLE)
    {
        actor->SetFlag(BaseActor::F_RESPEED, true);
        actor->m_NextMove = MOVE_IDLE;
    }
    BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const bool firearm = weapon != nullptr && IsGunClass(weapon->GetWeaponClassID());
    // The right-hand pose of a cover step goes with the cover.
    actor->SetRaiseRight(false, false);
    actor->SetWallSnap(0, false, firearm ? 1 : 0);
    actor->StopCustomAnimation(0.0f);
    if (firearm)
    {
        const bool wasClose = actor->m_WeaponPosition == 1;
        actor->SetWeaponPosition(0, false);
        actor->SetFlag(BaseActor::F_WEAPONUP, true);
        actor->m_AimYaw = 0.0f;
        actor->m_AimPitch = 0.0f;
        // A weapon held close to the wall comes up aimed where the player looks.
        if (wasClose)
        {
            FaceMoveDirection(0.0f);
            m_AimZoom = 1.0f;
        }
    }
    const int32_t slot = weapon != nullptr ? actor->GetCurrentWeaponSlot() : -1;
    if (m_LeftCoverForAction ||
        (weapon != nullptr && (weapon->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_BAT || slot == 2 ||
                               slot == 3 || slot == 4)))
    {
        actor->SetStandType(STAND_CROUCH);
        if (actor->m_StandType == STAND_CROUCH)
            m_CrouchToggled = true;
    }
    // The pose catches up at once, so that no frame shows the cover pose: the animator runs a
    // whole second and the looping animation of the upper blender starts again from its loop on
    // every blender.
    VmfAnimator::Context& ac = actor->GetAnimContext().m_AnimatorContext;
    const bool animated = actor->GetAnimContext().m_StateMachine != nullptr && ac.GetAnimator() != nullptr;
    if (animated)
    {
        ac.Update(1.0f);
        ac.Update(0.0f);
    }
    actor->m_NodeAnimator.Update(1.0f);
    if (animated)
    {
        const int32_t loop = ac.GetNumBlenders() > 1 ? ac.GetChannelAnimation(1, 0) : -1;
        if (loop >= 0)
            for (int32_t b = 0; b < ac.GetNumBlenders(); ++b)
                ac.SetAnimationTime(b, loop, 0.0f, true);
        ac.Update(0.0f);
    }
    actor->m_NodeAnimator.Update(0.0f);
    if (turnAway)
    {
        actor->m_Angle += side == WALL_LEFT ? -k90Degrees : k90Degrees;
        ApplyControlRotation(*this);
    }
    m_SnapObject = nullptr;
    return true;
}

bool ActorControl::CanStandUp() const
{
    const BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || actor->m_StandType != STAND_CROUCH)
        return true;
    ITraceCollision* tracer = TracerOf(m_Level);
    if (tracer == nullptr)
        return true;
    const Vector3 feet = const_cast<BaseCombatActor*>(actor)->GetModelNode().m_Position;
    const struct
    {
        float radius, from, to, least;
    } sweeps[2] = {{4.0f, 7.5f, 14.0f, 13.0f}, {3.0f, 6.5f, 14.5f, 13.5f}};
    // Each sweep is judged by where it stops; one that reports no stop counts as stopped at the
    // feet, which is no head room.
    for (const auto& s : sweeps)
    {
        Vector3 stop = feet;
        const Vector3 from = feet + Vector3(0.0f, s.from, 0.0f), to = feet + Vector3(0.0f, s.to, 0.0f);
        tracer->CheckSphere(s.radius, from, to, &stop, 0x5001, nullptr, nullptr);
        if (stop.y - feet.y < s.least)
            return false;
    }
    return true;
}

bool ActorControl::CanSeeHead(const BaseActor* actor, const Vector3& offset) const
{
    if (m_ControlActor == nullptr || actor == nullptr)
        return false;
    ITraceCollision* tracer = TracerOf(m_Level);
    if (tracer == nullptr)
        return false;
    Vector3 head;
    if (!actor->GetHeadBonePosition(head))
        return true;
    BaseCombatActor* self = m_ControlActor;
    Vector3 eye = self->GetModelNode().m_Position + offset + Vector3(0.0f, 17.0f, 0.0f);
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        const Vector3 x(std::cos(self->m_Angle), 0.0f, -std::sin(self->m_Angle));
        eye = eye + x * (self->IsSnapedToWall() == WALL_LEFT ? 5.5f : -5.5f);
    }
    return SeesThroughTo(*tracer, eye, head, nullptr, nullptr);
}

bool ActorControl::IsPathClearTo(const Vector3& point) const
{
    const BaseCombatActor* actor = m_ControlActor;
    ITraceCollision* tracer = TracerOf(m_Level);
    if (actor == nullptr || tracer == nullptr)
        return true;
    const Vector3 from = const_cast<BaseCombatActor*>(actor)->GetModelNode().m_Position + Vector3(0.0f, 15.0f, 0.0f);
    Vector3 d(point.x - from.x, 0.0f, point.z - from.z);
    const float length = d.GetLength();
    if (length < 0.01f)
        return true;
    d = d * (1.0f / length);
    TraceResult hit;
    if (!tracer->TraceRay(from, d, length, 1, hit, nullptr, nullptr))
        return true;
    TraceResult low;
    return !tracer->TraceRay(from - Vector3(0.0f, 10.0f, 0.0f), d, length, 1, low, nullptr, nullptr);
}

bool ActorControl::IsPathClearTo(const BaseActor* actor)
{
    if (actor == nullptr)
        return false;
    if (m_PathTestsLeft <= 0)
        return true;
    --m_PathTestsLeft;
    Vector3 to;
    if (!actor->GetTorsoBonePosition(to))
        to = const_cast<BaseActor*>(actor)->GetModelNode().m_Position;
    return IsPathClearTo(to);
}

bool ActorControl::IsWeaponBlocked()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return false;
    const BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    const BaseCombatWeaponTemplate* t = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    if (weapon != nullptr)
    {
        if ((m_Flags & F_WALLSNAP) != 0)
            return true;
        if (t != nullptr && !t->m_CanShoot)
            return false;
    }
    Vector3 origin, axis;
    if (actor->GetTorsoBonePosition(origin, &axis))
        origin = origin + axis * 4.6f;
    else
        origin = actor->GetModelNode().m_Position +
                 Vector3(0.0f, actor->m_StandType == STAND_CROUCH ? 12.0f : 17.0f, 0.0f);
    const Vector3 moved = origin - m_LastAimPoint;
    if (moved.Dot(moved) > 0.25f)
        m_LastAimPoint = origin;
    const float yaw = actor->m_Angle, pitch = actor->m_AimPitch;
    const Vector3 forward(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    const Vector3 right(std::cos(yaw), 0.0f, -std::sin(yaw));
    const int32_t c = weapon != nullptr ? weapon->GetWeaponClassID() : 0;
    const float side = (c == BaseCombatWeaponTemplate::CLASS_RIFLE || c == BaseCombatWeaponTemplate::CLASS_MACHINEGUN ||
                        c == BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE)
                           ? -0.26f
                           : -0.18f;
    Vector3 dir = forward + right * side;
    const float dl = dir.GetLength();
    if (dl > 0.0f)
        dir = dir * (1.0f / dl);
    // The probe reaches past the muzzle of a long weapon: by the template's "PlayerDistCheck".
    const float length = 7.7f + (t != nullptr ? t->m_PlayerDistCheck : 0.0f);
    ITraceCollision* tracer = TracerOf(m_Level);
    if (tracer == nullptr)
        return false;
    TraceResult hit;
    return tracer->TraceRay(m_LastAimPoint + dir * (0.35f * length), dir, 0.65f * length, 1, hit, nullptr, nullptr);
}

bool ActorControl::CanTakeItem(BaseItem* item) const
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || item == nullptr || actor->m_PickupBody != nullptr)
        return false;
    const BaseCombatWeapon* carried = AsWeapon(actor->m_PickupItem);
    const BaseCombatWeapon* wanted = AsWeapon(item);
    if (carried != nullptr && wanted != nullptr && carried->GetWeaponTemplate() == wanted->GetWeaponTemplate())
        return false;
    // An item the script locked behind a door is taken only from in front of the character. Not
    // yet: the door's own state (no item keeps the id of its door), so it goes on as any item.
    if (item->HasItemFlag(ITEMFLAG_PICKUP_DOOR_LOCK) &&
        (item->m_VmfNode.m_Position - actor->GetModelNode().m_Position).Dot(Forward(actor->m_Angle)) <= 0.0f)
        return false;
    if (!actor->CanPickUp(item))
        return false;
    // The level script may refuse the taker.
    return !item->HasItemFlag(ITEMFLAG_PICKUP_CHECK) || item->CheckPickup(actor);
}

} // namespace Vesk::kavrel
