// The rigid body's passes: the requests and the sleep decision of the pre-step pass, the contacts,
// impacts, springs, water and wind of each fixed step, and the step pass that guards against
// tunnelling, projects the world joint and publishes the node's transform.
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeBodyPhysicsControllerInternal.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INode.h"
#include "World/IWorld.h"
#include "World/ITraceCollision.h"

namespace Vesk
{

using namespace BodyRecords;

namespace
{

// Speed caps that BuildContacts puts on the body's velocities at the end of its work. They bound
// the velocity the step starts from; the direction is kept and only the length is cut.
constexpr float kMaxLinearSpeed = 981.0f;
constexpr float kMaxAngularSpeed = 100.0f;
// Fixed penetration depth given to an impact's contact joint. An impact has no overlap of its own,
// and the push comes from the joint's normal motion instead.
constexpr float kImpactDepth = 0.01f;
// The mask of the world geometry the sweep spheres and their rays test.
constexpr int32_t kSweepTraceMask = 1;

// Returns v unchanged when it is too short to divide by, so the result is not sure to be a unit
// vector. A zero vector stays zero, and the callers' dot and cross products then give zero rather
// than NaN.
Vector3 NormalizedOr(const Vector3& v, float minLength = 1e-6f)
{
    const float length = v.GetLength();
    return length > minLength ? v / length : v;
}

// The body's rotation as a matrix (row vectors) from its transform.
Vector3 Rotate(const Vector3& v, const Matrix4& m)
{
    return m.TransformVector(v);
}

// Appends one sphere and advances n; a full array drops the sphere silently.
void SweepSphere(const CollisionGeom* geometry, const Vector3& centre, float radius, float stepsPerSecond,
                 SweepTest* out, int32_t& n, int32_t max)
{
    if (n >= max)
        return;
    out[n].Center = centre;
    out[n].Radius = radius;
    // The threshold is the speed at which the sphere travels half its radius in one step. With
    // radius 0.5 at 100 steps per second it is 0.5 * 100 * 0.5 = 25. Step() skips the sweep at or
    // below this speed.
    out[n].Threshold = radius * stepsPerSecond * 0.5f;
    ++n;
    (void)geometry;
}

} // namespace

// Fixed steps per second for bodies. Without a manager the rate is 0, and ApplyRequests, which
// multiplies impulses by it, would then add no force.
int32_t BodyStepRate()
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    const int32_t fps = manager != nullptr ? manager->GetStepRate(NODECTRL_CLASSID_PHYSICS_BODY) : 0;
    VESK_ASSERT_TEXT(fps > 0, "fps > 0");
    return fps;
}

// World gravity for bodies, with a constant downward fallback so that callers get a usable vector
// without a manager.
Vector3 BodyGravity()
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    return manager != nullptr ? manager->GetGravity(NODECTRL_CLASSID_PHYSICS_BODY) : Vector3(0.0f, -98.1f, 0.0f);
}

// Chooses a few spheres that stand for the geometry in the tunnelling test and returns how many
// were written, at most max. The centre is in the body's own space, because Step() carries each
// sphere through the body's transform. Spheres, boxes and cylinders are handled directly, a
// compound by recursion, and other shapes yield no sphere.
int32_t MakeSweepSpheres(const CollisionGeom* geometry, const Vector3& centre, float stepsPerSecond, SweepTest* out,
                         int32_t max)
{
    if (geometry == nullptr || max <= 0)
        return 0;
    int32_t n = 0;
    switch (geometry->ClassID)
    {
    case COLOBJ_CLASSID_SPHERE:
    {
        const float r = static_cast<const CollisionGeomSphere*>(geometry)->Radius;
        // Written as a negated comparison so that a NaN radius is refused along with zero and
        // negative ones.
        if (!(r > 0.0f))
        {
            LogWarning("WARNING: Body physics: a sphere of radius %g gets no sweep test", double(r));
            return 0;
        }
        SweepSphere(geometry, centre, r, stepsPerSecond, out, n, max);
        return n;
    }
    case COLOBJ_CLASSID_BOX:
    {
        const Vector3 size = static_cast<const CollisionGeomBox*>(geometry)->Size;
        // Sides sorted a <= b <= c with their axes.
        int32_t ia = 0, ib = 1, ic = 2;
        // Three compare-and-swap steps sort the axis indices, not the sizes, so the world of B and
        // C below still knows which axis is which. Size (4, 1, 2) ends as ia=1, ib=2, ic=0, so
        // a=1, b=2, c=4.
        if (size[unsigned(ia)] > size[unsigned(ib)])
            std::swap(ia, ib);
        if (size[unsigned(ib)] > size[unsigned(ic)])
            std::swap(ib, ic);
        if (size[unsigned(ia)] > size[unsigned(ib)])
            std::swap(ia, ib);
        const float a = size[unsigned(ia)], b = size[unsigned(ib)], c = size[unsigned(ic)];
        // Half the shortest side, so a sphere at the centre touches the two nearest faces and does
        // not stick out of the box.
        const float r = a * 0.5f;
        if (!(r > 0.0f))
        {
            LogWarning("WARNING: Body physics: a box of side %g gets no sweep test", double(a));
            return 0;
        }
        Vector3 B(0.0f, 0.0f, 0.0f), C(0.0f, 0.0f, 0.0f);
        B[unsigned(ib)] = 1.0f;
        C[unsigned(ic)] = 1.0f;
        // A box whose longest side is under 3, or that is compact, gets one sphere. Sides 1, 1.2
        // and 4 count as compact because 5 * 1 and 5 * 1.2 both exceed 4.
        if (c < 3.0f || (5.0f * a > c && 5.0f * b > c))
        {
            SweepSphere(geometry, centre, r, stepsPerSecond, out, n, max);
            return n;
        }
        if (c > 5.0f * a && b > 5.0f * a && c < 10.0f * b)
        {
            // A plate: a sphere near each corner of its two long sides.
            const Vector3 db = B * (b * 0.5f - r), dc = C * (c * 0.5f - r);
            const Vector3 at[4] = {centre + db + dc, centre + db - dc, centre - db + dc, centre - db - dc};
            for (const Vector3& p : at)
                SweepSphere(geometry, p, r, stepsPerSecond, out, n, max);
            return n;
        }
        if (c > 5.0f * a && c > 5.0f * b && b < 5.0f * a)
        {
            // A rod: one sphere near each end of its long axis.
            const Vector3 dc = C * (c * 0.5f - r);
            SweepSphere(geometry, centre + dc, r, stepsPerSecond, out, n, max);
            SweepSphere(geometry, centre - dc, r, stepsPerSecond, out, n, max);
            return n;
        }
        // Shapes that fit none of the cases above end here, for example sides 0.1, 1 and 20: too
        // narrow for a plate, since 20 is not below 10 * 1, and too wide for a rod, since 1 is not
        // below 5 * 0.1.
        SweepSphere(geometry, centre, r, stepsPerSecond, out, n, max);
        return n;
    }
    case COLOBJ_CLASSID_CYLINDER:
    {
        const auto* cyl = static_cast<const CollisionGeomCylinder*>(geometry);
        const float r = cyl->Radius, l = cyl->Length;
        if (!(r > 0.0f))
        {
            LogWarning("WARNING: Body physics: a cylinder of radius %g gets no sweep test", double(r));
            return 0;
        }
        Vector3 axis(0.0f, 0.0f, 0.0f);
        // An axis index outside 0 to 2 falls back to the third axis, which keeps the subscript
        // within the vector.
        axis[unsigned(cyl->Axis >= 0 && cyl->Axis <= 2 ? cyl->Axis : 2)] = 1.0f;
        if (l >= 5.0f * r)
        {
            SweepSphere(geometry, centre + axis * (l - r), r, stepsPerSecond, out, n, max);
            SweepSphere(geometry, centre - axis * (l - r), r, stepsPerSecond, out, n, max);
            return n;
        }
        SweepSphere(geometry, centre, r, stepsPerSecond, out, n, max);
        return n;
    }
    case COLOBJ_CLASSID_COMPLEX:
    {
        VESK_ASSERT_TEXT(max <= MAX_SWEEP_TEST, "maxSTest <= MAX_SWEEP_TEST");
        const auto* compound = static_cast<const CollisionGeomComplex*>(geometry);
        // Each part writes behind the spheres already made and is told only the room that is left,
        // so nested compounds cannot run past the caller's array. Parts that come after the array
        // is full get no sphere.
        for (int32_t i = 0; i < compound->Count && n < max; ++i)
            n += MakeSweepSpheres(compound->Geoms[i], centre + compound->Offsets[i], stepsPerSecond, out + n,
                                  max - n);
        return n;
    }
    default:
        return 0;
    }
}

// Grows the box to hold both its start and its end after dt of straight motion and of turning
// about its own centre. The result never shrinks below the input box.
Box3 SweepBoxByMotion(const Box3& box, const Vector3& angular, const Vector3& linear, float dt)
{
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const Vector3 half = (box.max - box.min) * 0.5f;
    const float angle = angular.GetLength() * dt;
    Matrix4 turn = Matrix4::IDENTITY;
    // Below this angle the turn stays the identity, because a zero angular velocity has no axis to
    // normalise.
    if (angle > 1e-6f)
    {
        Quaternion q;
        q.SetAxisAngle(angle, angular.GetNormalized());
        q.ToMatrix(turn);
    }
    const Vector3 moved = centre + linear * dt;
    Box3 out = box;
    for (unsigned c = 0; c < 3; ++c)
    {
        // Half extent of the turned box along world axis c: the absolute matrix entries add up the
        // reach of each rotated half side. Half sides (2, 1, 1) turned a quarter about z reach 1
        // along x and 2 along y.
        const float e = std::fabs(turn.m[0][c]) * half.x + std::fabs(turn.m[1][c]) * half.y +
                        std::fabs(turn.m[2][c]) * half.z;
        out.min[c] = std::fmin(out.min[c], moved[c] - e);
        out.max[c] = std::fmax(out.max[c], moved[c] + e);
    }
    return out;
}

// ---- The pre-step pass -------------------------------------------------------------------------------

void NodeBodyPhysicsController::ApplyEnableRequests()
{
    if ((m_Requests & (REQ_ENABLE | REQ_DISABLE)) == 0)
        return;
    if (!m_Body.IsEnabled() && (m_Requests & REQ_ENABLE) != 0)
    {
        m_BodyFlags &= ~uint32_t(FLAG_READY_TO_SLEEP);
        m_AwakeTime = 0.0f;
        m_PassCounter = 0;
        m_Body.Enable();
        // The rest history is cleared on waking, so that samples from before the sleep do not
        // count towards the next rest decision.
        m_Body.ClearRestHistory();
    }
    else if (m_Body.IsEnabled() && (m_Requests & REQ_DISABLE) != 0)
    {
        m_PassCounter = 0;
        // The velocities are zeroed before the body is disabled, so that it does not resume its
        // old motion when it is enabled again.
        m_Body.SetLinearVel(Vector3(0.0f, 0.0f, 0.0f));
        m_Body.SetAngularVel(Vector3(0.0f, 0.0f, 0.0f));
        m_BodyFlags &= ~uint32_t(FLAG_READY_TO_SLEEP);
        // Impacts still queued belong to the motion that has just been stopped; left in the list
        // they would push the body after its next wake.
        if (m_Impacts.Size() > 0)
        {
            ScopedSpinLock lock(&m_ImpactLock);
            m_Impacts.Resize(0);
        }
        m_AwakeTime = 0.0f;
        m_Body.Disable();
    }
    m_Requests &= ~uint32_t(REQ_ENABLE | REQ_DISABLE);
}

// Copies the body's present transform to the collision object. It follows each direct move of the
// body, since the collision object keeps a transform of its own.
void NodeBodyPhysicsController::RefreshCollision()
{
    if (m_Collision == nullptr)
        return;
    Matrix4 t;
    m_Body.GetTransform(t);
    SetCollisionTransform(t);
}

// Transfers what callers have queued to the rigid body and reads back whatever they did not set,
// so the controller's copies match the body afterwards. Forces and poses come first, then
// velocities, mass and gravity. The accumulators are emptied even when dt is zero, in which case
// their content is not applied.
void NodeBodyPhysicsController::ApplyRequests(float dt)
{
    const bool disabled = !m_Body.IsEnabled();
    // A sleeping body with nothing queued is left alone, and the cached values keep their last
    // state.
    if (disabled && m_Requests == 0 && m_NumPointForces == 0 && m_Force == Vector3(0.0f, 0.0f, 0.0f) &&
        m_Torque == Vector3(0.0f, 0.0f, 0.0f))
        return;
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    const bool accumulated = !(m_Force == zero) || !(m_Torque == zero);
    const float rate = accumulated || m_NumPointForces > 0 ? float(BodyStepRate()) : 0.0f;
    if (dt > 1e-6f && accumulated)
    {
        // The accumulators act during one fixed step: the values are impulses.
        m_Body.AddForce(m_Force * rate);
        m_Body.AddTorque(m_Torque * rate);
    }
    if ((m_Requests & REQ_DISPLACEMENT) != 0)
    {
        // The displacement goes to the body, the transform and the published pose alike. Because
        // m_Transform is moved here, a position or transform request handled below already
        // includes the displacement.
        m_Body.SetPosition(m_Body.GetPosition() + m_Displacement);
        m_Transform.SetTranslationPart(m_Transform.GetTranslation() + m_Displacement);
        m_Pose.SetTranslationPart(m_Pose.GetTranslation() + m_Displacement);
        RefreshCollision();
        m_Displacement = Vector3(0.0f, 0.0f, 0.0f);
    }
    if ((m_Requests & REQ_POSITION) != 0)
    {
        m_Body.SetPosition(m_Transform.GetTranslation());
        RefreshCollision();
    }
    if ((m_Requests & REQ_TRANSFORM) != 0)
    {
        m_Body.SetTransform(m_Transform);
        RefreshCollision();
    }
    else
        m_Body.GetTransform(m_Transform);
    // Point forces wait until the pose requests are done, since AddForceAtPos relates the world
    // position to where the body stands now. The lock covers both the reading and the release of
    // the array, and the count and capacity are reset with the pointer.
    if (m_NumPointForces > 0)
    {
        ScopedSpinLock lock(&m_PointForceLock);
        if (dt > 0.0f)
            for (int32_t i = 0; i < m_NumPointForces; ++i)
                m_Body.AddForceAtPos(m_PointForces[i].Force * rate, m_PointForces[i].Position);
        void* storage = m_PointForces;
        FreeBlock(storage);
        m_PointForces = nullptr;
        m_NumPointForces = 0;
        m_NumAllocatedPointForces = 0;
    }
    m_Force = m_Torque = zero;
    if (m_Requests == 0)
    {
        // m_Transform was taken from the body above.
        m_LinearVelocity = m_Body.GetLinearVel();
        m_AngularVelocity = m_Body.GetAngularVel();
        return;
    }
    // For each velocity, a request writes the controller's value to the body; otherwise the body's
    // value is read back into the cache.
    if ((m_Requests & REQ_LINEAR_VELOCITY) != 0)
        m_Body.SetLinearVel(m_LinearVelocity);
    else
        m_LinearVelocity = m_Body.GetLinearVel();
    if ((m_Requests & REQ_ANGULAR_VELOCITY) != 0)
        m_Body.SetAngularVel(m_AngularVelocity);
    else
        m_AngularVelocity = m_Body.GetAngularVel();
    if ((m_Requests & REQ_MASS) != 0)
    {
        physics::Mass mass;
        m_Body.GetMass(mass);
        // Both masses must be positive, as the old one is a divisor. Going from 10 to 20 gives k =
        // 2, and every inertia entry doubles.
        if (mass.mass > 0.0f && m_Mass > 0.0f)
        {
            // The library's adjust: mass and inertia scale together.
            const float k = m_Mass / mass.mass;
            mass.mass = m_Mass;
            for (float& i : mass.I)
                i *= k;
            m_Body.SetMass(mass);
        }
    }
    if ((m_Requests & REQ_GRAVITY_ON) != 0)
        m_Body.SetGravityEnabled(true);
    // Tested after the on request, so off wins when both are queued.
    if ((m_Requests & REQ_GRAVITY_OFF) != 0)
        m_Body.SetGravityEnabled(false);
    m_Requests = 0;
}

// Decides whether the body may go to sleep, but only sets or clears the flag; the body itself is
// not disabled here.
void NodeBodyPhysicsController::UpdateRestState(float dt)
{
    // A body in wind is held awake for its first 180 seconds, so that a calm between gusts does
    // not put it to sleep.
    if ((m_BodyFlags & FLAG_WIND) != 0 && m_AwakeTime < 180.0f)
    {
        m_BodyFlags &= ~uint32_t(FLAG_READY_TO_SLEEP);
        return;
    }
    if (m_Body.IsAtRest(dt))
        m_BodyFlags |= FLAG_READY_TO_SLEEP;
    else
        m_BodyFlags &= ~uint32_t(FLAG_READY_TO_SLEEP);
    // Ends endless jitter. A body that never counts as at rest is still marked after 60 seconds
    // awake if its speed is below 1, and after 600 seconds at any speed.
    if ((m_BodyFlags & FLAG_READY_TO_SLEEP) == 0 &&
        ((m_AwakeTime > 60.0f && m_Body.GetLinearVel().GetSquaredLength() < 1.0f) || m_AwakeTime > 600.0f))
        m_BodyFlags |= FLAG_READY_TO_SLEEP;
}

// Stores the world position of each spring's far end, which GetSpringEnds then reads in the fixed
// steps without asking the other node for its matrix. Without another node the anchor is already a
// world position.
void NodeBodyPhysicsController::PreStep(float dt)
{
    (void)dt;
    for (int32_t i = 0; i < m_NumSprings; ++i)
    {
        Spring& s = m_Springs[i];
        s.OtherWorld = s.Other != nullptr ? s.Other->GetWorldMatrix().TransformPoint(s.OtherAnchor) : s.OtherAnchor;
    }
}

void NodeBodyPhysicsController::GetSweptBounds(float dt, Box3& out)
{
    // Without a geometry the unit box stands about the body: one about the world's origin would
    // gather the objects near the origin instead of those near the body.
    Box3 box{Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f)};
    const Vector3 position = m_Body.GetPosition();
    box.min += position;
    box.max += position;
    if (m_Collision != nullptr && m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr)
    {
        // The lock keeps the collision object from changing while its bounds are read. The extra
        // unit on each side is a margin around them.
        ScopedSpinLock lock(&m_CollisionLock);
        m_Collision->Geom->Ops->GetBounds(m_Collision, &box);
        box.min -= Vector3(1.0f, 1.0f, 1.0f);
        box.max += Vector3(1.0f, 1.0f, 1.0f);
    }
    box = SweepBoxByMotion(box, m_Body.GetAngularVel(), m_Body.GetLinearVel(), dt);
    // Gravity widens the box only on the side it pulls towards. With -98.1 along y and dt = 0.1,
    // min.y drops by a further 9.81 while max.y stays.
    const Vector3 g = BodyGravity() * dt;
    for (int32_t c = 0; c < 3; ++c)
    {
        if (g[unsigned(c)] < 0.0f)
            box.min[unsigned(c)] += g[unsigned(c)];
        else
            box.max[unsigned(c)] += g[unsigned(c)];
    }
    out = box;
}

// ---- Impacts and contacts ----------------------------------------------------------------------------

void NodeBodyPhysicsController::AddImpact(const Vector3& velocity, const Vector3& point, const Vector3& normal,
                                          float pusherMass, uint32_t flags)
{
    const Vector3 n = -normal;
    if (!(std::fabs(n.GetLength() - 1.0f) < 1e-2f))
    {
        // The normal is data from a contact or a caller: one that is not a unit vector is refused.
        LogWarning("WARNING: Body physics: an impact with a normal of length %g is dropped", double(n.GetLength()));
        return;
    }
    const float vn = velocity.Dot(n);
    Vector3 t = velocity - n * vn;
    const float tt = t.GetLength();
    if (tt > 1e-6f)
        t = t / tt;
    float k = 1.0f;
    // The mass factor applies only to a positive pusher mass; other values leave the normal speed
    // unscaled. A pusher too light to matter ends here.
    if (pusherMass > 0.0f)
    {
        k = PushFactor(pusherMass, m_Mass);
        if (k < 0.01f)
            return;
    }
    const float vnk = k * vn;
    if (vnk < 1e-6f)
        return;
    ScopedSpinLock lock(&m_ImpactLock);
    if (m_Impacts.Size() >= MAX_IMPACTS)
        return;
    // A sleeping body is woken only by a noticeable hit, so faint touches do not keep rousing it.
    if (vnk > 0.01f && IsDisabled())
        Enable(true);
    // A pusher mass of -1 is a marker that is replaced by the body's own mass before the impact is
    // stored. Other negative values stay, and FilterImpacts skips those.
    m_Impacts.PushBack(Impact{point, vnk, tt, n, t, pusherMass == -1.0f ? GetMass() : pusherMass, flags});
}

// Queues a push along the velocity itself, with no surface normal and thus no tangential part. The
// full scaled speed acts as the normal speed.
void NodeBodyPhysicsController::AddPush(const Vector3& velocity, const Vector3& point, float pusherMass,
                                        uint32_t flags)
{
    const float k = PushFactor(pusherMass, m_Mass);
    const Vector3 dir = NormalizedOr(velocity);
    const Vector3 pushed = velocity * k;
    ScopedSpinLock lock(&m_ImpactLock);
    if (m_Impacts.Size() >= MAX_IMPACTS)
        return;
    // The limit is on the squared length, so this is the same wake speed of 0.01 that AddImpact
    // uses.
    if (pushed.GetSquaredLength() > 1e-4f && IsDisabled())
        Enable(true);
    m_Impacts.PushBack(Impact{point, pushed.GetLength(), 0.0f, dir, Vector3(0.0f, 0.0f, 0.0f),
                              pusherMass == -1.0f ? m_Mass : pusherMass, flags});
}

// Returns a slot at the end of the contact history, growing the array by eight when it is full.
// Null means the allocation failed, and the old array is then still intact. A later call may move
// the array, so the pointer must be filled at once and not kept.
ContactPoint* NodeBodyPhysicsController::AppendContactPoint()
{
    if (m_NumContacts == m_NumAllocatedContacts)
    {
        TPhysicsManager* manager = TPhysicsManager::m_Sg;
        const int32_t newSize = m_NumAllocatedContacts + 8;
        VESK_ASSERT_TEXT(m_NumAllocatedContacts < newSize, "m_NumAllocated < newSize");
        auto* storage = manager != nullptr
                            ? static_cast<ContactPoint*>(manager->AllocMemory(uint32_t(newSize) * sizeof(ContactPoint)))
                            : nullptr;
        if (storage == nullptr)
            return nullptr;
        if (m_Contacts != nullptr)
        {
            std::memcpy(storage, m_Contacts, size_t(m_NumContacts) * sizeof(ContactPoint));
            manager->FreeMemory(m_Contacts);
        }
        m_Contacts = storage;
        m_NumAllocatedContacts = newSize;
    }
    return &m_Contacts[m_NumContacts++];
}

void NodeBodyPhysicsController::AddContactHistory(const Vector3& position, const Vector3& normal, float otherMass)
{
    if (ContactPoint* p = AppendContactPoint())
        *p = ContactPoint{position, normal, otherMass};
}

// Removes impacts the body could not follow, judged against this step's contact history and the
// hinge. The caller must hold m_ImpactLock. Both loops run from the end, so erasing an entry
// leaves the lower indexes still to visit untouched.
void NodeBodyPhysicsController::FilterImpacts()
{
    // Impacts that push into a supporting surface cannot move the body when every turn about a
    // holding contact is blocked by another contact.
    if (m_NumContacts > 0)
    {
        for (int32_t j = int32_t(m_Impacts.Size()) - 1; j >= 0; --j)
        {
            const Impact& impact = m_Impacts[j];
            if (impact.PusherMass < 0.0f)
                continue;
            // A contact holds unless the other side is light enough to be shoved along. A pusher
            // of 60 moves an other mass of 100, since 120 exceeds 100, but not one of 150. Masses
            // of zero or below, such as the -1 of sweep contacts, always hold.
            auto holds = [&](const ContactPoint& c) {
                return !(c.OtherMass > 1e-6f && 2.0f * impact.PusherMass > c.OtherMass);
            };
            bool supported = false;
            for (int32_t l = 0; l < m_NumContacts && !supported; ++l)
                supported = holds(m_Contacts[l]) && m_Contacts[l].Normal.Dot(impact.Normal) < -0.5f;
            if (!supported)
                continue;
            bool blocked = false;
            for (int32_t o = 0; o < m_NumContacts && !blocked; ++o)
            {
                if (!holds(m_Contacts[o]))
                    continue;
                // Axis about which the push would tip the body over contact o. When the push runs
                // straight through the contact there is no lever, and that contact gives no axis
                // to test.
                const Vector3 axis = (impact.Position - m_Contacts[o].Position).Cross(impact.Normal);
                if (axis.GetSquaredLength() < 1e-6f)
                    continue;
                for (int32_t g = 0; g < m_NumContacts && !blocked; ++g)
                {
                    if (g == o)
                        continue;
                    // Direction in which contact g would move in that turn. Moving against its own
                    // normal means moving into the surface, so the turn is blocked.
                    const Vector3 lever = NormalizedOr(axis.Cross(m_Contacts[g].Position - m_Contacts[o].Position));
                    blocked = m_Contacts[g].Normal.Dot(lever) < -0.01f;
                }
            }
            if (blocked)
                m_Impacts.EraseFast(j);
        }
    }
    if (m_WorldJointType == WORLD_JOINT_HINGE && m_WorldJointData != nullptr)
    {
        const Vector3 a = m_WorldJointData->Axis;
        for (int32_t j = int32_t(m_Impacts.Size()) - 1; j >= 0; --j)
        {
            Vector3 r = m_Impacts[j].Position - m_WorldJointData->Anchor;
            // Takes out the part along the hinge, leaving the lever at right angles to it. Hits
            // less than 2 units from the axis are dropped, as the squared limit is 4.
            r -= a * r.Dot(a);
            if (r.GetSquaredLength() < 4.0f)
            {
                m_Impacts.EraseFast(j);
                continue;
            }
            // Keeps a hit only if it pushes mostly along the hinge's circle. With the axis along z
            // and a lever (3, 0, 0), a push along y gives t = (0, 0, -1) and stays, while a push
            // along x gives a zero cross product and is dropped.
            const Vector3 t = NormalizedOr(m_Impacts[j].Normal.Cross(r));
            if (std::fabs(a.Dot(t)) < 0.85f)
                m_Impacts.EraseFast(j);
        }
    }
}

// Turns an impact into a contact joint between the body and the static world, so the solver brings
// the body to the wanted speed together with its other constraints. When no joint can be had, the
// impact has no effect in this step.
void NodeBodyPhysicsController::ApplyImpact(const Impact& impact)
{
    if (m_WorldODE == nullptr)
        return;
    physics::ContactJoint* joint = m_WorldODE->NewContactJoint();
    if (joint == nullptr)
        return;
    // A fresh record: the pooled joint's surface of its last use is not kept, and the soft ERP is
    // the material's.
    physics::Contact& c = joint->contact;
    c = physics::Contact{};
    c.geom.pos = impact.Position;
    c.geom.normal = impact.Normal;
    c.geom.depth = kImpactDepth;
    c.surface.mu = m_MaterialRecord.Friction;
    c.surface.bounce = m_MaterialRecord.Bounce;
    c.surface.bounce_vel = m_MaterialRecord.BounceVelocity;
    c.surface.soft_erp = m_MaterialRecord.SoftErp;
    c.surface.motionN = impact.VelN;
    const float velT = impact.VelT >= 0.0f ? impact.VelT : 0.0f;
    // The friction direction and its motion are switched on only with a real tangent; otherwise
    // the solver is left to choose the direction itself.
    if (velT > 1e-6f && impact.Tangent.GetSquaredLength() > 1e-6f)
    {
        c.fdir1 = impact.Tangent;
        c.surface.motion1 = velT;
        c.surface.motion2 = 0.0f;
        c.surface.mode = physics::CONTACT_SOFT_ERP | physics::CONTACT_MOTION_N | physics::CONTACT_FDIR1 |
                         physics::CONTACT_MOTION1;
    }
    else
        c.surface.mode = physics::CONTACT_SOFT_ERP | physics::CONTACT_MOTION_N;
    m_WorldODE->AttachJoint(joint, &m_Body, nullptr);
}

// ---- The fixed step ------------------------------------------------------------------------------

void NodeBodyPhysicsController::GetSpringEnds(const Spring& spring, Vector3& anchor, Vector3& otherEnd,
                                              Vector3& anchorVelocity, Vector3& otherVelocity) const
{
    Matrix4 t;
    m_Body.GetTransform(t);
    // The body's origin is its mass centre, so the anchor, given relative to the node, is shifted
    // by it before the rotation.
    anchor = Rotate(spring.Anchor - m_MassCenter, t) + t.GetTranslation();
    otherEnd = spring.OtherWorld;
    m_Body.GetPointVel(anchor, anchorVelocity);
    otherVelocity = Vector3(0.0f, 0.0f, 0.0f);
    if (spring.Other == nullptr)
        return;
    INodeController* c = spring.Other->GetController(0);
    const int32_t kind = c != nullptr ? c->GetClassID() : 0;
    // The class id is checked first because the static_cast does no check of its own. For other
    // controllers the far end counts as standing still.
    if (kind == 3 || kind == 5 || kind == 6 || kind == 7)
        static_cast<INodePhysicsController*>(c)->GetPointVelocity(otherEnd, otherVelocity);
}

void NodeBodyPhysicsController::ApplySpringForce(const Spring& spring)
{
    Vector3 a, b, va, vb;
    GetSpringEnds(spring, a, b, va, vb);
    const Vector3 d = b - a;
    const float length = d.GetLength();
    // Ends that meet pull in no direction: no force rather than a division by zero.
    if (!(length > 1e-6f))
        return;
    // For rest lengths above 1 the strain is relative, below that absolute, which avoids dividing
    // by a tiny length. Rest 2 and length 3 give 0.5; rest 0.5 and length 0.7 give 0.2.
    const float strain = spring.RestLength > 1.0f ? (length - spring.RestLength) / spring.RestLength
                                                  : length - spring.RestLength;
    // The first term is the speed at which the ends part, so damping pulls back while they
    // separate and pushes while they close. The sum multiplies d and not its unit vector: with
    // stiffness 10, rest 2, length 3 and no motion, f is 5 and the force 15.
    const float f = spring.Damping * (vb - va).Dot(d) / length + spring.Stiffness * strain;
    m_Body.AddForceAtPos(d * f, a);
}

// Prepares the body for one fixed step. The order matters: sweep contacts enter the history before
// FilterImpacts reads it, and the history is emptied only after that. Velocities are constrained
// and capped last.
void NodeBodyPhysicsController::BuildContacts(float step)
{
    if (m_Body.IsEnabled())
        m_AwakeTime += step;
    if (m_WorldODE != nullptr)
    {
        for (int32_t i = 0; i < int32_t(m_SweepContacts.Size()); ++i)
        {
            const SweepContact& s = m_SweepContacts[i];
            physics::ContactJoint* joint = m_WorldODE->NewContactJoint();
            if (joint == nullptr)
                continue;
            physics::Contact& c = joint->contact;
            c = physics::Contact{};
            c.surface.mode = physics::CONTACT_APPROX1 | physics::CONTACT_SOFT_ERP | physics::CONTACT_BOUNCE;
            c.surface.mu = m_MaterialRecord.Friction;
            c.surface.bounce = m_MaterialRecord.Bounce;
            c.surface.bounce_vel = m_MaterialRecord.BounceVelocity;
            c.surface.soft_erp = m_MaterialRecord.SoftErp;
            c.geom.pos = s.Position;
            c.geom.normal = s.Normal;
            c.geom.depth = s.Depth;
            m_WorldODE->AttachJoint(joint, &m_Body, nullptr);
            // The other mass of -1 marks the static world, which FilterImpacts treats as a contact
            // that always holds.
            if (ContactPoint* p = AppendContactPoint())
                *p = ContactPoint{s.Position, s.Normal, -1.0f};
        }
        // Sweep contacts serve one fixed step; Step() gathers new ones from the body's later pose.
        m_SweepContacts.Resize(0);
    }
    if (m_WorldJointType == WORLD_JOINT_HINGE && m_WorldJointData != nullptr)
    {
        m_Body.SetFiniteRotationMode(true);
        m_Body.SetFiniteRotationAxis(m_WorldJointData->Axis.x, m_WorldJointData->Axis.y, m_WorldJointData->Axis.z);
    }
    if (m_Impacts.Size() > 0)
    {
        ScopedSpinLock lock(&m_ImpactLock);
        FilterImpacts();
        for (int32_t i = int32_t(m_Impacts.Size()) - 1; i >= 0; --i)
        {
            ApplyImpact(m_Impacts[i]);
            // An impact without this flag stays in the list and acts again in the next fixed step,
            // unless another rule removes it first.
            if ((m_Impacts[i].Flags & IMPACT_ONE_STEP) != 0)
                m_Impacts.EraseFast(i);
        }
    }
    // Only the count is reset; the storage is kept for the contacts of the next step.
    m_NumContacts = 0;
    for (int32_t i = 0; i < m_NumSprings; ++i)
        ApplySpringForce(m_Springs[i]);
    if ((m_BodyFlags & FLAG_IN_WATER) != 0)
        ApplyBuoyancy(step);
    if ((m_BodyFlags & FLAG_WIND) != 0)
        ApplyWind(step);

    Vector3 v = m_Body.GetLinearVel();
    Vector3 w = m_Body.GetAngularVel();
    if (m_WorldJointType == WORLD_JOINT_HINGE && m_WorldJointData != nullptr)
    {
        // Only the turn about the hinge and the motion along its circle remain.
        const Vector3 a = m_WorldJointData->Axis;
        w = a * w.Dot(a);
        Vector3 r = m_WorldJointData->Anchor - m_Body.GetPosition();
        r -= a * r.Dot(a);
        r = NormalizedOr(r);
        // First the motion along the hinge goes, then the motion towards or away from it. With the
        // axis along z and r along x, a velocity of (1, 2, 3) is left as (0, 2, 0).
        v -= a * v.Dot(a);
        v -= r * v.Dot(r);
    }
    w *= 1.0f - m_AngularDamping * step;
    if (v.GetSquaredLength() > kMaxLinearSpeed * kMaxLinearSpeed)
        v = v.GetNormalized() * kMaxLinearSpeed;
    if (w.GetSquaredLength() > kMaxAngularSpeed * kMaxAngularSpeed)
        w = w.GetNormalized() * kMaxAngularSpeed;
    m_Body.SetLinearVel(v);
    m_Body.SetAngularVel(w);
}

void NodeBodyPhysicsController::UpdateCollisionTransform()
{
    RefreshCollision();
}

void NodeBodyPhysicsController::ApplyBuoyancy(float step)
{
    VESK_ASSERT_TEXT(m_WaterState != nullptr, "m_WaterState != NULL");
    if (m_WaterState == nullptr || m_Collision == nullptr || m_Collision->Geom == nullptr ||
        m_Collision->Geom->Ops == nullptr)
        return;
    const CollisionGeomOps& ops = *m_Collision->Geom->Ops;
    // The water state is an array of at least three floats: surface level, density and viscosity,
    // in that order.
    const float level = m_WaterState[0], density = m_WaterState[1], viscosity = m_WaterState[2];
    const Vector3 g = BodyGravity();
    const float m = m_Mass;
    float submerged, volume;
    Vector3 centre = m_Body.GetPosition();
    bool hasCentre;
    {
        ScopedSpinLock lock(&m_CollisionLock);
        submerged = ops.GetVolumeBelow(m_Collision, level);
        volume = ops.GetVolume(m_Collision);
        hasCentre = submerged > 0.0f && ops.GetCenterBelow(m_Collision, &centre, level);
    }
    if (!(submerged > 0.0f) || !(volume > 0.0f))
        return;
    Vector3 f = -g * (m_MaterialRecord.WaterFactor * density * submerged);
    // Lift is capped at twice the body's weight, so the net upward acceleration from it is at most
    // one gravity, however light the body is for its volume.
    const float limit = 2.0f * m * g.GetLength();
    if (f.GetLength() > limit)
        f = f.GetNormalized() * limit;
    // Without a centre of the submerged part the forces act at the mass centre.
    if (!hasCentre)
        centre = m_Body.GetPosition();
    m_Body.AddForceAtPos(f, centre);

    if (!(m > 1e-6f))
    {
        LogWarning("WARNING: Body physics: a body of mass %g gets no water drag", double(m));
        return;
    }
    Vector3 v;
    m_Body.GetPointVel(centre, v);
    const float fraction = submerged / volume;
    float section;
    {
        ScopedSpinLock lock(&m_CollisionLock);
        section = ops.GetCrossSection(m_Collision, centre, NormalizedOr(v));
    }
    Vector3 drag = -v * (2.0f * viscosity * m_MaterialRecord.WaterViscosity * section * fraction);
    // Drag may at most stop the body within the step, never reverse it. With mass 10, speed 2 and
    // a step of 0.01 the force is held to 10 * 2 / 0.01 = 2000.
    if (step > 0.0f && (drag / m * step).GetLength() > v.GetLength())
        drag = NormalizedOr(drag) * (m * v.GetLength() / step);
    m_Body.AddForceAtPos(drag, centre);

    const Vector3 w = m_Body.GetAngularVel();
    {
        ScopedSpinLock lock(&m_CollisionLock);
        section = ops.GetCrossSection(m_Collision, centre, NormalizedOr(w));
    }
    Vector3 q = -w * (16.0f * viscosity * m_MaterialRecord.WaterViscosity * section * fraction);
    physics::Mass mass;
    m_Body.GetMass(mass);
    // Entries 0, 5 and 10 are the diagonal of a matrix stored in rows of four. They are divisors
    // below, hence the check.
    const float i00 = mass.I[0], i11 = mass.I[5], i22 = mass.I[10];
    if (!(i00 > 1e-6f) || !(i11 > 1e-6f) || !(i22 > 1e-6f))
        return;
    // The same limit for the turn. Using the smallest inertia keeps the capped torque from
    // exceeding what stops the rotation about any of the three axes.
    if (step > 0.0f && (Vector3(q.x / i00, q.y / i11, q.z / i22) * step).GetLength() > w.GetLength())
        q = NormalizedOr(q) * (w.GetLength() * std::fmin(i00, std::fmin(i11, i22)) / step);
    m_Body.AddTorque(q);
}

// Alternates between gust and calm. The force is proportional to the mass, so light and heavy
// bodies gain the same acceleration from it.
void NodeBodyPhysicsController::ApplyWind(float step)
{
    m_WindTimer += step;
    if (m_WindTimer > m_WindNextToggle)
    {
        m_WindGust = !m_WindGust;
        // A small generator of the controller's own, so that runs repeat.
        m_WindRandom = m_WindRandom * 1103515245u + 12345u;
        // Fifteen bits of the generator's state give r from 0 to 1, so each phase lasts between 2
        // and 7 seconds.
        const float r = float((m_WindRandom >> 16) & 0x7FFFu) / 32767.0f;
        m_WindNextToggle = 2.0f + 5.0f * r;
        m_WindTimer = 0.0f;
    }
    if (!m_WindGust)
        return;
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr)
        return;
    m_Body.AddForce(manager->GetWindWave(0) * (m_Mass * 10.0f * m_WindFactor));
}

// ---- The step pass -----------------------------------------------------------------------------------

void NodeBodyPhysicsController::Step(float dt)
{
    (void)dt;
    if (m_Impacts.Size() > 0)
    {
        ScopedSpinLock lock(&m_ImpactLock);
        for (int32_t i = int32_t(m_Impacts.Size()) - 1; i >= 0; --i)
            if ((m_Impacts[i].Flags & IMPACT_ONE_PASS) != 0)
                m_Impacts.EraseFast(i);
    }
    if (m_Node == nullptr)
        return;
    // A node outside a world has nothing to trace against: its body is only published.
    IWorld* world = m_Node->GetWorld();
    ITraceCollision* tc = world != nullptr ? world->GetTraceContext(0) : nullptr;
    VESK_ASSERT_TEXT(world == nullptr || tc != nullptr, "tc != NULL");

    Matrix4 t;
    m_Body.GetTransform(t);
    if (m_NumSweepTest > 0 && tc != nullptr)
    {
        Vector3 p = m_Body.GetPosition();
        bool corrected = false;
        // The node's world matrix supplies the start pose of the sweep. Its rows are normalised to
        // remove scale, and its origin is then moved to the mass centre, so that sphere centres
        // mean the same in both poses.
        Matrix4 previous = m_Node->GetWorldMatrix();
        previous = [&]() {
            Matrix4 r = previous;
            for (int32_t row = 0; row < 3; ++row)
                r.SetRow(row, NormalizedOr(previous.GetRow(row)));
            return r;
        }();
        previous.SetTranslationPart(previous.GetTranslation() + previous.TransformVector(m_MassCenter));
        INode* const ignore[2] = {m_Node, nullptr};
        // The sweeps gather the world's triangles by category: the body's own item answers none
        // of them, or its sphere would start inside the body's own faces. The other thread slots
        // trace meanwhile (the AI's traces run during the hand-off) and read the item's category:
        // the sweeps and the category's change hold the world's trace lock, which every trace
        // holds, so no trace finds the body without its category.
        std::optional<CriticalSectionGuard> trace;
        if (auto* terrain = dynamic_cast<TerrainWorld*>(world))
            trace.emplace(terrain->m_TraceLock);
        QTreeData* own = nullptr;
        if (m_Node->IsClassID(NODE_CLASSID_WORLD))
            own = &static_cast<TWorldModel*>(m_Node)->m_QtreeData;
        else if (m_Node->m_WorldData != nullptr)
            own = &static_cast<TWorldNodeData*>(m_Node->m_WorldData)->Item;
        // The category is kept and put back after the loop. The loop must not gain an early
        // return, or the body would stay hidden from traces.
        const uint32_t ownCategory = own != nullptr ? own->m_Category : 0;
        if (own != nullptr)
            own->m_Category = 0;
        for (int32_t i = 0; i < m_NumSweepTest; ++i)
        {
            const SweepTest& s = m_SweepTests[i];
            const Vector3 c1 = t.TransformPoint(s.Center);
            Vector3 v;
            m_Body.GetPointVel(c1, v);
            if (v.GetSquaredLength() <= s.Threshold * s.Threshold)
                continue;
            const Vector3 c0 = previous.TransformPoint(s.Center);
            // The sweep answers where the sphere stopped: at its end when nothing was in the way,
            // short of it at the first touch, at its start when it could not move at all.
            Vector3 touch = c1;
            const bool moved = tc->CheckSphere(s.Radius, c0, c1, &touch, kSweepTraceMask, nullptr, nullptr);
            if (moved && touch == c1)
                continue;
            const float d2 = (c1 - touch).GetSquaredLength();
            const float d = std::sqrt(d2);
            // A shortfall above one radius pulls the body back by that distance. With r = 0.5, a
            // sweep from x = 0 to 3 that stops at 2 gives d = 1, so the body moves back by 1. The
            // new position waits in p, so the remaining spheres are still tested against the same
            // pose.
            if (d2 > s.Radius * s.Radius)
            {
                p = m_Body.GetPosition() + NormalizedOr(c0 - c1) * d;
                corrected = true;
            }
            // From half a radius on, a contact is stored for BuildContacts. Its normal first
            // opposes the motion, and a ray along the sweep replaces it with the surface's normal
            // when it hits, scaling the depth to the part along that normal.
            if (d2 > s.Radius * s.Radius * 0.25f && m_SweepContacts.Size() < MAX_SWEEP_TEST)
            {
                const Vector3 vh = NormalizedOr(v);
                const Vector3 way = c1 - c0;
                Vector3 normal(0.0f, 0.0f, 0.0f);
                TraceResult hit;
                hit.Normal = &normal;
                SweepContact contact{-vh, d, touch};
                if (tc->TraceRay(c0, NormalizedOr(way), 2.0f * s.Radius + way.GetLength(), kSweepTraceMask, hit,
                                 nullptr, ignore))
                {
                    contact.Normal = normal;
                    contact.Depth = d * std::fabs(normal.Dot(vh));
                }
                m_SweepContacts.PushBack(contact);
            }
        }
        if (own != nullptr)
            own->m_Category = ownCategory;
        if (corrected)
        {
            m_Body.SetPosition(p);
            m_Body.GetTransform(t);
        }
    }
    if (m_Collision != nullptr)
        SetCollisionTransform(t);

    // Joint drift is removed from the published pose only; the body's own position is not written
    // here. For a ball joint the translation is solved so that the body's anchor lands exactly on
    // the world anchor.
    if (m_WorldJointData != nullptr && m_WorldJointType == WORLD_JOINT_BALL)
        t.SetTranslationPart(m_WorldJointData->Anchor - t.TransformVector(m_WorldJointData->AnchorBody));
    else if (m_WorldJointData != nullptr && m_WorldJointType == WORLD_JOINT_HINGE)
    {
        const WorldJointData& j = *m_WorldJointData;
        const Vector3 u = NormalizedOr(t.TransformPoint(j.AnchorBody + j.AxisBody * 10.0f) - t.TransformPoint(j.AnchorBody));
        const Vector3 w = NormalizedOr(j.Axis * 10.0f);
        const Vector3 cross = w.Cross(u);
        // Rounding can lift the sine slightly above 1, for which asin would return NaN.
        const float s = std::fmin(cross.GetLength(), 1.0f);
        if (s > 1e-6f)
        {
            // Turn the body's hinge axis onto the world axis, about the world origin's frame.
            Quaternion q;
            q.SetAxisAngle(-std::asin(s), NormalizedOr(cross));
            Matrix4 turn;
            q.ToMatrix(turn);
            const Vector3 translation = t.GetTranslation();
            Matrix4 rotated;
            // The translation is taken out so that the multiplication turns the body in place
            // instead of swinging it around the world's origin.
            t.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
            t.Multiply(turn, rotated);
            t = rotated;
            t.SetTranslationPart(translation);
        }
        t.SetTranslationPart(j.Anchor - t.TransformVector(j.AnchorBody));
    }
    m_Pose = t;
    // Steps back from the mass centre to the node's origin, the reverse of the shift applied to
    // the sweep's start pose. A body at (5, 3, 0) without rotation and with mass centre (0, 1, 0)
    // is published at (5, 2, 0).
    m_Pose.SetTranslationPart(t.GetTranslation() - t.TransformVector(m_MassCenter));
}

} // namespace Vesk
