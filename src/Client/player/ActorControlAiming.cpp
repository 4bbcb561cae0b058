// Aiming services of the player control: the auto target a knife throw or an aimed weapon snaps
// to, the aim ray's trace to the character it hits, turning the camera toward a character, and
// the knife throw at the auto target.
#include "Client/player/ActorControl.h"

#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/Level.h"
#include "Client/app/SurfaceMaterial.h"
#include "World/ITraceCollision.h"

#include <algorithm>
#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

// The point on the screen (projection units, y up) of a world point; false behind the camera.
bool Project(const Matrix4& vp, const Vector3& p, float& x, float& y)
{
    const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
    // Points at or barely in front of the eye plane are rejected too, which keeps the divisions
    // below away from a near-zero w.
    if (w <= 0.0001f)
        return false;
    x = (p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0]) / w;
    y = -(p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1]) / w;
    return true;
}

// Limits for picking an auto target. A torso within outer on both screen axes counts as in view; a
// point must also lie within innerX and innerY to be chosen. The distances are stored squared so
// they compare directly with d.Dot(d).
struct AimWindow
{
    float outer, innerX, innerY, minDistance2, maxDistance2;
};

// The squared limits mean 20 to 150 units here and 0 to 220 units for guns.
constexpr AimWindow kKnifeWindow{0.6f, 0.135f, 0.215f, 400.0f, 22500.0f};
constexpr AimWindow kGunWindow{0.4f, 0.05f, 0.085f, 0.0f, 48400.0f};

} // namespace

// Scans the level's actors and leaves the result in m_AutoTarget, m_AutoTargetPoint and the two
// screen statics. The point is not reset when nothing is found, so it has meaning only while
// m_AutoTarget is set. inView may be null.
void ActorControl::FindAutoTarget(float dt, bool* inView)
{
    (void)dt;
    // The old result is cleared before the early return, so sniper mode or a missing camera leaves
    // no target from an earlier call.
    s_AutoTargetScreenX = s_AutoTargetScreenY = 0.0f;
    m_AutoTarget = nullptr;
    if (inView != nullptr)
        *inView = false;
    BaseCombatActor* player = m_ControlActor;
    Camera* camera = GetCamera();
    if ((m_Flags2 & F2_SNIPERMODE) != 0 || player == nullptr || m_Level == nullptr || camera == nullptr)
        return;
    const BaseCombatWeapon* weapon = player->m_CurrentWeapon;
    const bool knife = weapon != nullptr && weapon->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_KNIFE;
    const AimWindow& win = knife ? kKnifeWindow : kGunWindow;
    camera->Update();
    Matrix4 vp;
    camera->GetView().Multiply(camera->GetProjection(), vp);
    // Knife range is measured from the player's body, gun range from the camera.
    const Vector3 from = knife ? player->GetModelNode().m_Position : camera->GetPosition();
    // Shared by all actors and both of their points: the smallest squared offset from the screen
    // centre wins, whatever the world distance. A torso at (0.10, 0.20) scores 0.05 and loses to a
    // head at (0.05, 0.10), which scores 0.0125.
    float best = 1e30f;
    for (ListStruct* l = m_Level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = dynamic_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        if (actor == nullptr || actor == player || actor->HasFlag(BaseActor::F_PLAYER | BaseActor::F_DISABLED))
            continue;
        // Only what the world drew this frame can be aimed at.
        if (!actor->GetModelNode().IsDrawnThisFrame())
            continue;
        const Vector3 d = actor->GetModelNode().m_Position - from;
        const float d2 = d.Dot(d);
        if (d2 < win.minDistance2 || d2 > win.maxDistance2)
            continue;
        Vector3 aim;
        if (!actor->GetTorsoBonePosition(aim))
            aim = actor->GetModelNode().m_Position + Vector3(0.0f, 13.0f, 0.0f);
        float x = 0.0f, y = 0.0f;
        // The torso decides here for the whole actor: if it is outside the outer window, the head
        // is not tried either.
        if (!Project(vp, aim, x, y) || std::fabs(x) > win.outer || std::fabs(y) > win.outer)
            continue;
        if (inView != nullptr)
            *inView = true;
        auto consider = [&](const Vector3& point, float px, float py)
        {
            if (std::fabs(px) <= win.innerX && std::fabs(py) <= win.innerY && px * px + py * py < best)
            {
                best = px * px + py * py;
                m_AutoTarget = actor;
                m_AutoTargetPoint = point;
                s_AutoTargetScreenX = px;
                s_AutoTargetScreenY = py;
            }
        };
        consider(aim, x, y);
        // The head is an aim bone of every weapon; the knife aims at nothing else. The template
        // data names no further aim bones, so the head is the only one looked at for guns too.
        Vector3 head;
        if (actor->GetHeadBonePosition(head) && Project(vp, head, x, y))
            consider(head, x, y);
    }
}

// Follows the player's fire ray and returns the character it meets, the player himself for a
// surface with flag 8, or null. The point, if wanted, receives the latest hit, so it can be filled
// even when null is returned; without a hit it is left untouched.
BaseActor* ActorControl::TraceAimTarget(Vector3* point, bool skipDown, float range)
{
    BaseCombatActor* player = m_ControlActor;
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    ITraceCollision* tracer = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (player == nullptr || tracer == nullptr)
        return nullptr;
    const BaseCombatWeapon* weapon = player->m_CurrentWeapon;
    // The weapon can only lengthen the requested range, and the cap of 2000 comes afterwards. A
    // request of 0 without a weapon template stays 0, and the loop below then never traces.
    if (weapon != nullptr && weapon->GetWeaponTemplate() != nullptr)
        range = std::max(range, weapon->GetWeaponTemplate()->m_MaxFireDistance);
    range = std::min(range, 2000.0f);
    Vector3 start = player->m_FireOrigin;
    Vector3 dir = player->m_FireDirection;
    const float dl = dir.GetLength();
    if (dl <= 0.0f)
        return nullptr;
    dir = dir * (1.0f / dl);
    // Each pass moves past a see-through face; the range bounds the passes.
    for (int32_t pass = 0; pass < 64 && range > 0.0f; ++pass)
    {
        TraceResult hit;
        if (!tracer->TraceRay(start, dir, range, 3, hit, nullptr, nullptr))
            return nullptr;
        if (point != nullptr)
            *point = hit.Position;
        if (hit.HitNode != nullptr)
        {
            for (ListStruct* l = m_Level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
            {
                auto* actor = dynamic_cast<BaseActor*>(static_cast<ObjectClass*>(l));
                // A disabled character still stops the ray when skipDown is set: the answer is
                // null, not whoever stands behind.
                if (actor != nullptr && &actor->GetModelNode() == hit.HitNode)
                    return skipDown && actor->HasFlag(BaseActor::F_DISABLED) ? nullptr : actor;
            }
        }
        const auto* surface = static_cast<const SurfaceDesc::Material*>(hit.Surface);
        if (surface != nullptr && (surface->m_Flags & 8u) != 0)
            return player;
        // The ray goes on only through a surface with flag 2 or of type 12. A hit without surface
        // data ends it.
        if (surface == nullptr || ((surface->m_Flags & 2u) == 0 && surface->m_SurfaceType != 12))
            return nullptr;
        // The extra 0.01 matches the nudge of the new start, which keeps the next pass from
        // hitting the same face. With 100 left and a hit at 30, 69.99 remains.
        const float done = (hit.Position - start).GetLength() + 0.01f;
        range -= done;
        start = hit.Position + dir * 0.01f;
    }
    return nullptr;
}

// Steps the caller's yaw toward the target, but writes the pitch straight to m_CameraPitch,
// whichever yaw was passed in.
void ActorControl::TurnCameraToActor(float& yaw, float dt, const BaseActor* target)
{
    BaseCombatActor* player = m_ControlActor;
    Camera* camera = GetCamera();
    if (player == nullptr || target == nullptr || camera == nullptr)
        return;
    auto* actor = const_cast<BaseActor*>(target);
    Vector3 look;
    if (!actor->GetHeadBonePosition(look))
        look = actor->GetModelNode().m_Position + Vector3(0.0f, 13.0f, 0.0f);
    const Vector3 me = player->GetModelNode().m_Position;
    const Vector3 apart = actor->GetModelNode().m_Position - me;
    const float d = apart.GetLength();
    Vector3 dir;
    if (d < 10.0f)
    {
        // Close up, the aim slides from the head to a point 17.5 above the actor's position. At
        // distance 4, w is 0.6, so the high point weighs 60 percent; near 10 it fades out.
        const float w = (10.0f - d) / 10.0f;
        const Vector3 high = actor->GetModelNode().m_Position + Vector3(0.0f, 17.5f, 0.0f);
        dir = look * (1.0f - w) + high * w - camera->GetPosition();
    }
    else
    {
        // From 10 units on, the direction starts at a pivot computed from the player, not at the
        // current camera position. Both pitch offsets are zero at 10 degrees, so the branches meet
        // without a jump. At 75 degrees the pivot lies 3 * m_AimZoom back, at -40 degrees the same
        // amount up.
        const float pitch = m_CameraPitch, ten = 10.0f * kRadians;
        const float a = player->m_Angle;
        const Vector3 back(-std::sin(a), 0.0f, -std::cos(a)), right(std::cos(a), 0.0f, -std::sin(a));
        Vector3 pivot = me + Vector3(0.0f, m_CameraHeight, 0.0f);
        if (pitch > ten)
            pivot = pivot + back * (3.0f * m_AimZoom * (pitch - ten) / (65.0f * kRadians));
        else
            pivot = pivot + Vector3(0.0f, 3.0f * m_AimZoom * (pitch - ten) / (-50.0f * kRadians), 0.0f);
        const float aspect = camera->m_Aspect;
        const float shoulder = aspect > 0.0f && aspect < 0.6f ? 4.5f : 4.0f;
        pivot = pivot + right * (shoulder * m_AimZoom * m_CoverStepSign);
        dir = look - pivot;
    }
    const float length = dir.GetLength();
    if (length <= 0.0f)
        return;
    dir = dir * (1.0f / length);
    dir.y = std::clamp(dir.y, -0.7f, 0.7f);
    const float wantedYaw = std::atan2(dir.x, dir.z);
    // Yaw is circular: 179 and -179 degrees are 2 apart, yet plain numbers differ by 358. The pair
    // is therefore normalized before stepping and the result wrapped.
    float from = yaw, to = wantedYaw;
    NormalizeYawPair(from, to);
    yaw = WrapAngle(MoveTowards(from, to, kPi * 0.5f * dt));
    const float wantedPitch =
        std::clamp(std::atan2(dir.y, std::sqrt(dir.x * dir.x + dir.z * dir.z)), kPitchMin, kPitchMax);
    m_CameraPitch = MoveTowards(m_CameraPitch, wantedPitch, kPi * 0.5f * dt);
}

void ActorControl::TurnCameraToActor(const BaseActor* actor, float dt)
{
    TurnCameraToActor(m_CameraYaw, dt, actor);
}

// Returns true only if the throw started. Once the null checks pass, special moves, cover and the
// fire request are ended even if no knife flies. The target is not searched for here; m_AutoTarget
// must already be current.
bool ActorControl::ThrowKnifeAtTarget(BaseItem* item)
{
    BaseCombatActor* player = m_ControlActor;
    if (item == nullptr || player == nullptr)
        return false;
    CancelSpecialMove();
    bool step = false;
    Vector3 stepTarget = player->GetModelNode().m_Position;
    float stepYaw = 0.0f;
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        // Read before LeaveCover, while the character is still snapped to the wall, because it
        // picks the direction of the step.
        const int32_t side = player->IsSnapedToWall();
        m_LeftCoverForAction = true;
        LeaveCover(false);
        const Vector3 right(std::cos(player->m_Angle), 0.0f, -std::sin(player->m_Angle));
        // At angle 0 right is (1, 0, 0), so WALL_LEFT moves him 4 units along positive x and any
        // other side 4 along negative x.
        stepTarget = stepTarget + right * (side == WALL_LEFT ? 4.0f : -4.0f);
        step = true;
    }
    bool thrown = false;
    BaseCombatWeapon* knife = AsWeapon(item);
    if (knife != nullptr && knife->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_KNIFE &&
        m_AutoTarget != nullptr && player->StartKnifeThrow(knife, m_AutoTarget))
    {
        thrown = true;
        Vector3 at;
        if (!m_AutoTarget->GetTorsoBonePosition(at))
            at = m_AutoTarget->GetModelNode().m_Position;
        const float turn = player->GetAngleToDirection(at - player->GetModelNode().m_Position);
        // A turn below 2 degrees is applied at once, leaving stepYaw at 0; a pending step out of
        // cover then blends the position alone.
        if (std::fabs(turn) < 2.0f * kRadians)
        {
            player->m_Angle += turn;
            ApplyControlRotation(*this);
        }
        else
        {
            // The turn rides on the step: out of cover the character still steps aside while it
            // turns; otherwise it turns where it stands.
            stepYaw = turn;
            if (!step)
                stepTarget = player->GetModelNode().m_Position;
            step = true;
        }
    }
    m_FireRequest = false;
    if (step)
        player->BlendTransform(stepTarget, stepYaw, 5.0f, true, false);
    return thrown;
}

bool ActorControl::ThrowKnifeAtTarget()
{
    // Without a player or a current weapon, null is passed on and the call returns false.
    return ThrowKnifeAtTarget(m_ControlActor != nullptr ? m_ControlActor->m_CurrentWeapon : nullptr);
}

BaseActor* ActorControl::FindAutoTarget()
{
    FindAutoTarget(0.0f, nullptr);
    return m_AutoTarget;
}

void ActorControl::TraceAimTarget()
{
    Vector3 point;
    // The range of 0 leaves the reach to the current weapon's fire distance. The hit point is
    // discarded; only the actor is kept.
    m_CrosshairActor = TraceAimTarget(&point, true, 0.0f);
}

} // namespace Vesk::kavrel
