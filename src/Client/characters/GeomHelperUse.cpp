// Geometry helpers as the characters use them: the use test and the use pose of the four kinds
// of special move, with the sweep of the character's shape they are checked by.
#include "Client/app/GeomHelper.h"

#include <cmath>

#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/app/Level.h"
#include "Math/Angle.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The actor's default collision shape from his template; without one, the engine's default shape.
BaseActorTemplate::CollisionShape ShapeOf(const BaseActor* actor)
{
    const BaseActorTemplate* t = actor != nullptr ? actor->GetActorTemplate() : nullptr;
    return t != nullptr ? t->m_Collision[BaseActorTemplate::SHAPE_DEFAULT]
                        : BaseActorTemplate::CollisionShape{};
}

bool DefaultSweep(const BaseActor* actor, const Vector3& start, const Vector3& end, Vector3& hit)
{
    IWorld* world = actor != nullptr && actor->m_Level != nullptr ? actor->m_Level->GetWorld() : nullptr;
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (trace == nullptr)
        return false;
    // The character's collision ellipsoid; a sweep that comes to rest short of its end hit something,
    // whatever the world calls it.
    Vector3 stop = end;
    const bool free = trace->CheckQuad(ShapeOf(actor).m_Radius, start, end, &stop, -1, 0, nullptr);
    if (free && (stop - end).GetSquaredLength() < 1e-6f)
        return false;
    hit = stop;
    return true;
}

} // namespace

bool (*GeomHelper::s_Sweep)(const BaseActor* actor, const Vector3& start, const Vector3& end, Vector3& hit) =
    DefaultSweep;

bool GeomHelper::IsAbove(const BaseActor* actor) const
{
    return actor != nullptr && actor->m_Node != nullptr && IsAboveHeight(actor->m_Node->GetWorldPosition().y);
}

bool GeomHelper::CanUse(const BaseActor* actor) const
{
    if (actor == nullptr || actor->m_Node == nullptr)
        return false;
    const uint16_t flags = m_Record.flags;
    if ((flags & F_DISABLED) != 0)
        return false;
    if ((flags & F_PLAYERS) != 0)
    {
        const int32_t player = PlayerOf(actor);
        if (player >= 0 && player <= 2 && (flags & (F_PLAYER0 << player)) != 0)
            return false;
    }
    const Matrix4& world = actor->m_Node->GetWorldMatrix();
    const Vector3 p = ToLocal(world.GetTranslation());
    const float f = m_Inverse.TransformVector(-world.GetRow(2)).z;
    const Vector3 h = m_Size * 0.5f;
    const bool insideX = std::fabs(p.x) <= h.x;
    switch (m_Record.kind)
    {
    case 0:
        return f >= 0.75f && insideX && p.y >= -h.y && p.y <= h.y && p.z >= -h.z && p.z <= h.z &&
               p.y <= 0.35f * m_Size.y;
    case 1:
    {
        const bool oneSided = (flags & F_ONESIDED) != 0;
        if (!insideX || p.y < -h.y || p.y > h.y || p.y > 0.35f * m_Size.y)
            return false;
        if (p.z < -h.z - 3.0f || p.z > (oneSided ? h.z : h.z + 3.0f))
            return false;
        if (p.z < 0.0f)
            return f >= 0.75f;
        return !oneSided && f <= -0.75f;
    }
    case 2:
        if (!IsAbove(actor))
            return insideX && p.y >= h.y - 2.0f && p.y <= h.y + 10.0f && p.z >= h.z - 1.0f &&
                   p.z <= 1.5f * m_Size.z - 1.0f;
        {
            const Box3& box = actor->m_Node->m_WorldBox;
            const Vector3 probe = ToLocal(
                Vector3(world.GetTranslation().x, (box.min.y + box.max.y) * 0.5f, world.GetTranslation().z));
            return f >= 0.7f && std::fabs(probe.x) <= h.x && std::fabs(probe.y) <= h.y && std::fabs(probe.z) <= h.z;
        }
    case 3:
        return f >= 0.7f && IsAbove(actor) && h.y - p.y >= 16.0f && insideX && p.z >= -h.z && p.z <= h.z;
    default:
        return false;
    }
}

float GeomHelper::YawToFace(const BaseActor* actor) const
{
    // The yaw change that turns the actor's forward onto the helper's negated normal, the shorter
    // way round: the climb blends its yaw from the actor's to this, and an unwrapped difference
    // near half a turn spins him the long way (almost a whole turn).
    const Vector3 want = -m_HelperNode.GetWorldMatrix().GetRow(2);
    const Vector3 have = actor->m_Node->GetWorldMatrix().GetRow(2);
    return WrapAnglePi(std::atan2(want.x, want.z) - std::atan2(have.x, have.z));
}

bool GeomHelper::GetUsePose(const BaseActor* actor, GeomUsePose& out, float& yaw) const
{
    out = GeomUsePose{};
    if (!CanUse(actor))
        return false;
    const Matrix4& world = actor->m_Node->GetWorldMatrix();
    const Vector3 position = world.GetTranslation();
    const Vector3 p = ToLocal(position);
    const Vector3 w = m_Inverse.TransformVector(-world.GetRow(2));
    const Vector3 h = m_Size * 0.5f;
    const Vector3 have = world.GetRow(2);
    const float current = std::atan2(have.x, have.z);
    // The collision shape's centre above the actor's position.
    const Vector3 offset = ShapeOf(actor).m_Offset;
    switch (m_Record.kind)
    {
    case 0:
    {
        bool aimed = false;
        float x = p.x;
        if (w.z != 0.0f)
        {
            const float t = (h.z + 5.0f + p.z) / w.z;
            if (t >= 0.0f)
            {
                x = Clamp(p.x + w.x * t, -h.x, h.x);
                aimed = true;
            }
        }
        Vector3 point1 = ToWorld(x, h.y, h.z - 3.0f);
        const Vector3 start = ToWorld(x, h.y + 2.0f, h.z + 4.0f);
        Vector3 hit;
        if (!s_Sweep(actor, start + offset, start + offset - Vector3(0.0f, 3.0f, 0.0f), hit))
            return false;
        const Vector3 point2 = hit - offset;
        // A hit where the sweep began leaves no room on top.
        if ((point2 - start).GetSquaredLength() < 0.0001f)
            return false;
        point1.y += 0.001f;
        out.points[0] = point1;
        out.points[1] = point2;
        out.numPoints = 2;
        yaw = current + (aimed ? 0.0f : YawToFace(actor));
        return true;
    }
    case 1:
    {
        const float s = p.z < 0.0f ? -1.0f : 1.0f;
        const float n = -s * w.z;
        bool aimed = false;
        float x = p.x;
        if (n != 0.0f)
        {
            const float t = (h.z + 10.0f - s * p.z) / n;
            x = Clamp(p.x + w.x * t, -h.x, h.x);
            aimed = true;
        }
        const float z0 = p.z < 0.0f ? h.z : -h.z;
        Vector3 hit;
        if (!s_Sweep(actor, ToWorld(x, 0.0f, z0) + offset, ToWorld(x, -(h.y + 2.0f), 0.0f), hit))
            return false;
        const Vector3 landing = hit - offset;
        // Along the ground only: the horizontal way to the landing and 0.01 beyond it.
        Vector3 towards(landing.x - position.x, 0.0f, landing.z - position.z);
        const float length = towards.GetLength();
        Vector3 point1 = position;
        if (length > 1e-6f)
            point1 = position + towards * ((length + 0.01f) / length);
        point1.y = landing.y + 0.001f;
        const Vector3 start2 = point1 + offset + Vector3(0.0f, 1.0f, 0.0f);
        Vector3 hit2;
        if (!s_Sweep(actor, start2, start2 - Vector3(0.0f, 2.0f, 0.0f), hit2) || start2.y - hit2.y < 0.1f)
            return false;
        Vector3 point2 = point1;
        point2.y = ToWorld(x, h.y, 0.0f).y;
        out.points[0] = point1;
        out.points[1] = point2;
        out.numPoints = 2;
        yaw = current + (aimed ? 0.0f : YawToFace(actor));
        return true;
    }
    case 2:
        out.points[0] = ToWorld(0.0f, -h.y, h.z - 5.279f);
        out.points[1] = ToWorld(0.0f, -h.y + 11.2f, h.z - 5.279f);
        out.points[2] = ToWorld(0.0f, h.y, h.z - 5.279f);
        out.numPoints = 3;
        yaw = current + YawToFace(actor);
        return true;
    case 3:
    {
        const float x = Clamp(p.x, -(h.x - 4.0f), h.x - 4.0f);
        out.points[0] = ToWorld(x, h.y - 21.272f, h.z - 1.627f);
        out.numPoints = 1;
        yaw = current + YawToFace(actor);
        return true;
    }
    default:
        return false;
    }
}

} // namespace Vesk::kavrel
