// The actor's eyes: the cone test (range and field of view in the horizontal plane, widened near
// the eye), the height band around the eye, and the rays through the world that pass see-through
// surfaces. Every question runs on the AI thread and traces on that thread's collider.
#include "AI/actors/AI_Sence.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Component.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{

constexpr float kTwoPi = 6.28318530717958647692f;
// Height differences within this band count as "at the eye's height".
constexpr float kEyeBand = 30.0f;
// Below this horizontal distance a target out of the band is never seen.
constexpr float kBandNear = 10.0f;
// Looking down steeper than this (67.5 degrees) sees nothing.
constexpr float kSteepest = 1.1780972f;
// Save and Load both hand this number to the serializer, so a change to the layout of the cone
// bytes has to be matched in both.
constexpr uint16_t kSaveVersion = 0x1000;
// Three floats of four bytes: field of view, range and near range, in that order.
constexpr uint32_t kConeBytes = 12;

float Wrap(float angle)
{
    float a = std::fmod(angle, kTwoPi);
    if (a < 0.0f)
        a += kTwoPi;
    // A tiny negative angle plus two pi can round to exactly two pi in float, which is outside the
    // half-open range; it becomes 0, and so does a NaN.
    if (!(a < kTwoPi) || !(a >= 0.0f))
        a = 0.0f;
    return a;
}

// A draw in (-1, 1) scaled by k: the difference of two draws of the engine's generator.
float JitterDraw(float k)
{
    const float a = float(Vesk::Rand()) / 32767.0f;
    const float b = float(Vesk::Rand()) / 32767.0f;
    // Subtracting two draws centres the result on zero and makes small offsets likelier than large
    // ones. Each call uses up two numbers of the shared generator.
    return (a - b) * k;
}

// The world wrapper of the actor's manager, or null while its slot holds none.
WorldWrapper* WrapperOf(const Actor* actor)
{
    if (actor == nullptr)
        return nullptr;
    IComponent* c = GetComponentAt(actor->GetManager(), COMPONENT_WORLD_WRAPPER);
    return dynamic_cast<WorldWrapper*>(c);
}

// A surface the eye sees through (its material's first flag).
uint8_t IsSeeThrough(const void* surface)
{
    if (surface == nullptr)
        return 0;
    // The cast is unchecked: the surface handed over by the trace must be a SurfaceDesc::Material.
    const auto* material = static_cast<const SurfaceDesc::Material*>(surface);
    return (material->m_Flags & SurfaceDesc::SURFACE_VISION_THROUGH) != 0 ? 1 : 0;
}

void PutCone(uint8_t* out, const Sense::Cone& cone)
{
    const float values[3] = {cone.m_fFov, cone.m_fRange, cone.m_fNearRange};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The bytes are written lowest first by shifting, so the saved form does not depend on the
        // machine's byte order. GetConeBytes reverses exactly this layout.
        const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
        for (uint32_t b = 0; b < 4; ++b)
            out[i * 4 + b] = uint8_t(bits >> (8 * b));
    }
}

Sense::Cone GetConeBytes(const uint8_t* in)
{
    float values[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t bits = 0;
        for (uint32_t b = 0; b < 4; ++b)
            bits |= uint32_t(in[i * 4 + b]) << (8 * b);
        values[i] = std::bit_cast<float>(bits);
    }
    Sense::Cone cone;
    cone.m_fFov = values[0];
    cone.m_fRange = values[1];
    cone.m_fNearRange = values[2];
    return cone;
}

} // namespace

bool Sense::Cone::Contains(const Vector3& eye, float heading, const Vector3& target, uint32_t flags,
                           float scale) const
{
    const Cone& cone = *this;
    const float dx0 = target.x - eye.x;
    const float dz0 = target.z - eye.z;
    const float s = dx0 * dx0 + dz0 * dz0;
    const float d = std::sqrt(s);
    // The floor keeps the division defined when the target is straight above or below the eye.
    const float len = d > 1e-6f ? d : 1e-6f;
    const float dx = dx0 / len;
    const float dz = dz0 / len;

    const bool wide = (flags & Sense::SEE_WIDE) != 0;
    float fov = wide ? Sense::WIDE_FOV : cone.m_fFov;
    float range = cone.m_fRange;
    if ((flags & Sense::SEE_HALF_RANGE) != 0)
        range *= 0.5f;
    // The two range flags combine: a range of 100 with the half flag and a scale of 1.5 reaches
    // 75. The distance is horizontal; height is left to TestVisibility.
    const float limit = (flags & Sense::SEE_SCALED_RANGE) != 0 ? range * scale : range;
    if (d > limit)
        return false;

    if ((flags & Sense::SEE_NEAR_WIDENING) != 0 && !wide && std::fabs(eye.y - target.y) < kEyeBand)
    {
        if (s < 2500.0f)
        {
            // Within 50 units the angle blends towards the wide one. At 25 units s is 625, the
            // root is 0.5, and the result lies midway between the cone's own angle and WIDE_FOV.
            const float m = 1.0f - std::sqrt(s / 2500.0f);
            fov = (1.0f - m) * fov + m * Sense::WIDE_FOV;
            // Within 5 units the angle grows further, by a factor from 1 at 5 units to 1.5 at
            // none, so there is no jump at the border.
            if (s < 25.0f)
                fov = fov * (1.5f - s * 0.5f / 25.0f);
        }
    }
    // Bearing 0 looks along negative z, and a target towards positive x gives three quarters of a
    // turn. Both angles are wrapped to one range before they are compared, and a target exactly on
    // the cone's edge is not seen.
    const float a = Wrap(-std::atan2(dx, -dz));
    const float h = Wrap(heading);
    return fov * 0.5f > utility::Angle::Difference(a, h);
}

// Must run before the sight questions, which answer false or lack a world to trace in without a
// parent. It also resets the cones to their defaults, so loaded cones have to come after it.
void Sense::Init(Actor* parent)
{
    VESK_ASSERT_TEXT(parent != nullptr, "parent != NULL");
    m_Parent = parent;
    for (Cone& cone : m_Cones)
        cone = Cone();
    m_vEyeJitter = Vector3(0.0f, 0.0f, 0.0f);
    m_vTargetJitter = Vector3(0.0f, 0.0f, 0.0f);
}

void Sense::UpdateJitter()
{
    // The eye moves by up to 1 sideways and 2 in height, the target by up to 3 and 2. The offsets
    // stay until the next call, so every ray in between shares them.
    m_vEyeJitter.x = JitterDraw(1.0f);
    m_vEyeJitter.y = JitterDraw(2.0f);
    m_vEyeJitter.z = JitterDraw(1.0f);
    m_vTargetJitter.x = JitterDraw(3.0f);
    m_vTargetJitter.y = JitterDraw(2.0f);
    m_vTargetJitter.z = JitterDraw(3.0f);
    if (m_Parent == nullptr)
        return;
    // An eye jittered out of its room would trace from behind a wall.
    const int32_t room = m_Parent->GetRoom();
    // Rooms 0 and -1 name no room to test against, so the jitter is kept as drawn.
    if (room == 0 || room == -1)
        return;
    WorldWrapper* world = WrapperOf(m_Parent);
    const Vector3 eye = m_Parent->GetHead().m_HeadState.Position + m_vEyeJitter;
    if (world != nullptr && !world->IsInRoom(room, eye))
        m_vEyeJitter = Vector3(0.0f, 0.0f, 0.0f);
}

// Runs the cheap geometry first and the rays last. The cone and the height band use the unjittered
// points; the jitter moves only the traced segment.
bool Sense::TestVisibility(const VisibilityQuery& query)
{
    if (query.cone == nullptr)
        return false;
    const Cone& cone = *query.cone;
    const Vector3& E = query.eye;
    const Vector3& T = query.target;
    if (!cone.Contains(E, query.heading, T, query.flags, query.rangeScale))
        return false;

    // The height band: far above or below, the target must be far enough away and not steeply
    // below the eye.
    const float c = T.y - E.y;
    if (std::fabs(c) > kEyeBand)
    {
        // For a target 90 above and 30 away, e is 60 and g is 20, so the cone's range must be at
        // least about 63.2. The half-range flag counts here, the range scale does not.
        const float e = c > 0.0f ? std::fabs(c) - kEyeBand : 70.0f - std::fabs(c);
        const float dx = T.x - E.x;
        const float dz = T.z - E.z;
        const float f = std::sqrt(dx * dx + dz * dz);
        if (f < kBandNear)
            return false;
        const float g = f - kBandNear;
        float range = cone.m_fRange;
        if ((query.flags & SEE_HALF_RANGE) != 0)
            range *= 0.5f;
        if (std::sqrt(e * e + g * g) > range)
            return false;
        const float ratio = e / g;
        const float t = std::fabs(ratio) < 0.01f ? 0.01f : std::atan(ratio);
        // The slope limit applies to targets below the eye; an equally steep look upwards passes.
        if (std::fabs(t) > kSteepest && E.y > T.y)
            return false;
    }

    // Without the trace flag geometry alone decides, and no world is needed. With it, a missing
    // world wrapper means not seen.
    if ((query.flags & SEE_TRACE) == 0)
        return true;
    WorldWrapper* world = WrapperOf(m_Parent);
    if (world == nullptr)
        return false;

    Vector3 start = E + m_vEyeJitter;
    const Vector3 end = (query.flags & SEE_NO_TARGET_JITTER) != 0 ? T : T + m_vTargetJitter;
    const Vector3 span = end - start;
    float remaining = span.GetLength();
    // When eye and target coincide the direction stays zero instead of dividing by nothing.
    const Vector3 dir = remaining > 1e-6f ? span * (1.0f / remaining) : Vector3(0.0f, 0.0f, 0.0f);
    // The second bit of the query's flags goes to the world as the trace mode, so moving that
    // flag's bit would change the rays.
    const int32_t mode = int32_t((query.flags >> 1) & 1u);
    int32_t eyeRoom = query.eyeRoom;
    // Each pass advances past one see-through surface, so the passes are bounded by the length.
    for (uint32_t pass = 0; pass < 4096; ++pass)
    {
        const void* hit = nullptr;
        Vector3 at(0.0f, 0.0f, 0.0f);
        // A target room of 0 selects the plain trace, which takes no rooms.
        const bool blocked =
            query.targetRoom != 0
                ? world->TraceRayWithAreas(start, end, mode, eyeRoom, query.targetRoom, &hit, &at, IsSeeThrough)
                : world->TraceRay(start, end, mode, &hit, &at, IsSeeThrough);
        if (!blocked)
            return true;
        if (hit == nullptr || IsSeeThrough(hit) == 0)
            return false;
        const float advanced = (at - start).GetLength();
        remaining -= advanced;
        if (remaining < 1e-6f)
            return true;
        // The small step past the surface keeps the next ray from hitting it again. The new start
        // may lie in another room than the eye, so the eye's room is dropped.
        start = at + dir * 0.01f;
        eyeRoom = 0;
    }
    return false;
}

bool Sense::CanSeePosition(const Vector3& point, uint32_t flags, const Cone& cone, int32_t targetRoom,
                           float scale)
{
    if (m_Parent == nullptr)
        return false;
    // The look starts from the head, not the body: its position and yaw, together with the actor's
    // room.
    const BaseNPC::Head::HeadState& eye = m_Parent->GetHead().m_HeadState;
    VisibilityQuery q;
    q.eye = eye.Position;
    q.heading = eye.Yaw.Get();
    q.target = point;
    q.cone = &cone;
    q.flags = flags;
    q.targetRoom = targetRoom;
    q.eyeRoom = m_Parent->GetRoom();
    q.rangeScale = scale;
    return TestVisibility(q);
}

bool Sense::CanSeePoint(const Vector3& point, uint32_t flags, int32_t targetRoom, float scale)
{
    return CanSeePosition(point, flags, m_Cones[0], targetRoom, scale);
}

bool Sense::CanSeePlayer(Player* player, uint32_t flags, float scale)
{
    if (m_Parent == nullptr || player == nullptr)
        return false;
    // An actor that shares its entity with the player must not see itself.
    if (player->GetEntity() != nullptr && player->GetEntity() == m_Parent->GetEntity())
        return false;
    const uint32_t index = player->GetIndex();
    VESK_ASSERT_TEXT(index < Actor::MAX_PLAYERS, "index < IManager::MAX_PLAYERS");
    // The index selects a cone past the general one, so the check stays in place behind the assert
    // to keep the array access in bounds.
    if (index >= Actor::MAX_PLAYERS)
        return false;

    Vector3 points[4];
    const uint32_t count = player->GetSightPoints(points, 4);
    if (count == 0)
        return false;

    int32_t targetRoom = player->GetRoom();
    const int32_t ownRoom = m_Parent->GetRoom();
    if ((flags & SEE_DOORWAY) != 0 && targetRoom != -1 && targetRoom != 0 && ownRoom != -1 && ownRoom != 0)
    {
        // A player in a doorway: his sight point may already stand in the actor's room.
        WorldWrapper* world = WrapperOf(m_Parent);
        if (world != nullptr && !world->IsInRoom(targetRoom, points[0]) && world->IsInRoom(ownRoom, points[0]))
        {
            const Vector3 raised = player->GetPositionRef() + Vector3(0.0f, 3.0f, 0.0f);
            // A clear ray from the sight point to just above the player's position shows that no
            // wall parts the two, so the point may be traced as one in the actor's own room.
            if (!world->TraceRay(points[0], raised, 1))
                targetRoom = ownRoom;
        }
    }

    const BaseNPC::Head::HeadState& eye = m_Parent->GetHead().m_HeadState;
    VisibilityQuery q;
    q.eye = eye.Position;
    q.heading = eye.Yaw.Get();
    // Each player has a cone of his own after the general one at 0: player 2 is judged by
    // m_Cones[3].
    q.cone = &m_Cones[1 + index];
    q.flags = flags;
    q.targetRoom = targetRoom;
    q.eyeRoom = ownRoom;
    q.rangeScale = scale;
    for (uint32_t i = 0; i < count && i < 4; ++i)
    {
        q.target = points[i];
        // One visible point is enough, so a player half behind cover is still seen; the remaining
        // points are then not traced.
        if (TestVisibility(q))
            return true;
    }
    return false;
}

bool Sense::CanSeeObject(Object* object, uint32_t flags, float scale)
{
    if (object == nullptr)
        return false;
    if (object->GetType() == Object::OBJECT_TYPE_PLAYER)
        return CanSeePlayer(static_cast<Player*>(object), flags, scale);
    // An NPC is looked for at its sight point, other objects at their position. Both use the
    // general cone, while players went to their own above.
    const Vector3 point =
        object->GetType() == Object::OBJECT_TYPE_NPC ? object->GetSightPoint() : object->GetPositionRef();
    return CanSeePoint(point, flags, object->GetRoom(), scale);
}

bool Sense::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    utility::SerializerEx s;
    if (stream == nullptr || !s.Begin(nullptr, stream, kSaveVersion, 0))
        return false;
    uint8_t general[kConeBytes];
    uint8_t players[kConeBytes * 4];
    PutCone(general, m_Cones[0]);
    for (uint32_t i = 0; i < 4; ++i)
        PutCone(players + i * kConeBytes, m_Cones[1 + i]);
    // The general cone's 12 bytes come first, then the players' 48. Load must read the same sizes
    // in this order. The jitter is not saved.
    s.SaveBuffer(general, kConeBytes);
    s.SaveBuffer(players, kConeBytes * 4);
    return !s.HasError();
}

bool Sense::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    utility::SerializerEx s;
    if (stream == nullptr || !s.Begin(stream, nullptr, kSaveVersion, 0))
        return false;
    uint8_t general[kConeBytes] = {};
    uint8_t players[kConeBytes * 4] = {};
    s.LoadBuffer(general, kConeBytes);
    s.LoadBuffer(players, kConeBytes * 4);
    // A failed read leaves the present cones as they were, so the actor keeps a usable sight.
    if (s.HasError())
        return false;
    // The cones change only once both buffers have been read.
    m_Cones[0] = GetConeBytes(general);
    for (uint32_t i = 0; i < 4; ++i)
        m_Cones[1 + i] = GetConeBytes(players + i * kConeBytes);
    return true;
}

} // namespace Vesk::kavrel::ai
