// The spring cloth's collision side: its colliders carried through the frame with the particles
// attached to them, the particles' contacts against each collider's geometry (the cloth's own
// point tests of spheres, boxes, capsules and complex shapes), and the two queries other code puts
// to the cloth: another object's contacts against the particles, and a sphere against the
// colliders.
#include <cmath>
#include <cstring>

#include "Collision/Collision.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/NodeSpringClothController.h"

namespace Vesk
{

namespace
{

using VertexData = NodeClothController::VertexData;
using VertexConfig = NodeClothController::VertexConfig;
using Contact = NodeClothController::Contact;
using ColliderWork = NodeSpringClothController::ColliderWork;

// Lengths at or below this are treated as having no direction: the box and capsule tests then
// leave the vector unscaled instead of dividing by almost zero.
constexpr float kEpsilon = 1e-6f;

// Works in the sphere's own space, with its centre at the origin; p is the particle and r the
// margin around it. With radius 1, r 0.1 and p at (1.05, 0, 0), l is 1.05, so Position is (1, 0,
// 0) on the surface and Depth is 0.1 - 0.05 = 0.05.
bool TestSphereGeom(float radius, const Vector3& p, float r, ClothGeomHit& out)
{
    const float l2 = p.GetSquaredLength();
    // Compared in squares, so a miss costs no square root. The negated form also turns a NaN
    // position into a miss, and a particle that just touches is a miss too.
    if (!((radius + r) * (radius + r) > l2))
        return false;
    const float l = std::sqrt(l2);
    // A point at the centre is pushed out along +y.
    out.Normal = l > 0.0f ? p * (1.0f / l) : Vector3(0.0f, 1.0f, 0.0f);
    out.Position = out.Normal * radius;
    out.Depth = r - (l - radius);
    return true;
}

// Clamps p to the box: if that moves it, p is outside and the clamped point is the nearest one on
// the surface; if not, p is inside and leaves through the nearest face. Size holds full edge
// lengths, hence the halving.
bool TestBoxGeom(const Vector3& size, const Vector3& p, float r, ClothGeomHit& out)
{
    const float h[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    const float q[3] = {p.x, p.y, p.z};
    float c[3];
    bool outside = false;
    for (int32_t a = 0; a < 3; ++a)
    {
        c[a] = std::fmin(std::fmax(q[a], -h[a]), h[a]);
        // An exact comparison is right here, because the clamp hands back the same value when the
        // coordinate lies within the box.
        outside = outside || c[a] != q[a];
    }
    if (outside)
    {
        const Vector3 d = p - Vector3(c[0], c[1], c[2]);
        if (d.GetSquaredLength() > r * r)
            return false;
        const float l = d.GetLength();
        out.Depth = r - l;
        out.Normal = l > kEpsilon ? d * (1.0f / l) : d;
        // For a box of size 2, r 0.1 and p at (1.04, 0, 0), l is 0.04 and Depth 0.06, so Position
        // is (1.1, 0, 0), a margin away from the face.
        out.Position = p + out.Normal * out.Depth;
        return true;
    }
    // Inside: the nearest face, +x first; a later face wins only when strictly nearer.
    int32_t best = 0;
    float bestDistance = std::fabs(q[0] - h[0]);
    for (int32_t f = 1; f < 6; ++f)
    {
        // Faces are numbered in pairs: f / 2 is the axis and an odd f its negative side. In a box
        // of size 2, p at (0.2, -0.9, 0) is 0.8 from +x but 0.1 from -y, so best ends as 3 and the
        // normal as (0, -1, 0).
        const int32_t a = f / 2;
        const float distance = (f & 1) != 0 ? std::fabs(q[a] + h[a]) : std::fabs(q[a] - h[a]);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = f;
        }
    }
    float n[3] = {0.0f, 0.0f, 0.0f};
    n[best / 2] = (best & 1) != 0 ? -1.0f : 1.0f;
    out.Normal = Vector3(n[0], n[1], n[2]);
    // An inside particle has to cover the way to the face and then the margin, so the two add up.
    out.Depth = bestDistance + r;
    out.Position = p + out.Normal * out.Depth;
    return true;
}

// Length counts the rounded ends. The test first rejects by the enclosing cylinder, then treats p
// as against the straight side or, beyond it, as against the sphere at the nearer end.
bool TestCapsuleGeom(const CollisionGeomCylinder& cyl, const Vector3& p, float r, ClothGeomHit& out)
{
    if (cyl.Axis < 0 || cyl.Axis > 2)
    {
        LogWarning("WARNING: Cloth: a capsule of axis %d has no contacts", cyl.Axis);
        return false;
    }
    const Vector3 axis(cyl.Axis == 0 ? 1.0f : 0.0f, cyl.Axis == 1 ? 1.0f : 0.0f, cyl.Axis == 2 ? 1.0f : 0.0f);
    const float h = p.Dot(axis);
    const Vector3 radial = p - axis * h;
    const float d = radial.GetLength();
    const Vector3 e = d > kEpsilon ? radial * (1.0f / d) : radial;
    const float halfLength = cyl.Length * 0.5f;
    const float depth = cyl.Radius - d + r;
    // Both distances include the margin r. Past this line depth is positive, but p may still be in
    // the corner between the cylinder and a rounded end, which the sphere test below rejects.
    if (halfLength - std::fabs(h) + r <= 0.0f || depth <= 0.0f)
        return false;
    // Half the length of the straight part. Length 4 and Radius 0.5 give 2 - 0.5 = 1.5, so a
    // particle at h = 1.8 is tested against the end sphere centred at 1.5.
    const float s = halfLength - cyl.Radius;
    if (-s < h && h < s)
    {
        out.Position = e * cyl.Radius + axis * h;
        out.Normal = e;
        out.Depth = std::fabs(depth);
        return true;
    }
    const Vector3 centre = axis * (h < 0.0f ? -s : s);
    const Vector3 off = p - centre;
    const float l2 = off.GetSquaredLength();
    if (!((r + cyl.Radius) * (r + cyl.Radius) > l2))
        return false;
    const float l = std::sqrt(l2);
    // Exactly at the end's centre there is no direction to take, so the particle is pushed out
    // along the axis, away from the middle.
    out.Normal = l > 0.0f ? off * (1.0f / l) : axis * (h < 0.0f ? -1.0f : 1.0f);
    out.Position = centre + out.Normal * cyl.Radius;
    out.Depth = r + cyl.Radius - l;
    return true;
}

} // namespace

// Takes p in the geometry's own space and picks the test by ClassID. The tests write to out only
// once they have decided on a hit, so a miss leaves it as it was.
bool ClothGeometryTest(const CollisionGeom* geom, const Vector3& p, float r, ClothGeomHit& out)
{
    if (geom == nullptr)
        return false;
    switch (geom->ClassID)
    {
    case COLOBJ_CLASSID_SPHERE:
        return TestSphereGeom(static_cast<const CollisionGeomSphere*>(geom)->Radius, p, r, out);
    case COLOBJ_CLASSID_BOX:
        return TestBoxGeom(static_cast<const CollisionGeomBox*>(geom)->Size, p, r, out);
    case COLOBJ_CLASSID_CYLINDER:
        return TestCapsuleGeom(*static_cast<const CollisionGeomCylinder*>(geom), p, r, out);
    case COLOBJ_CLASSID_COMPLEX:
    {
        const auto* complex = static_cast<const CollisionGeomComplex*>(geom);
        for (int32_t i = 0; i < complex->Count; ++i)
        {
            const Vector3 offset = complex->Offsets != nullptr ? complex->Offsets[i] : Vector3(0.0f, 0.0f, 0.0f);
            const CollisionGeom* child = complex->Geoms != nullptr ? complex->Geoms[i] : nullptr;
            // A complex inside a complex is not followed.
            if (child == nullptr || child->ClassID == COLOBJ_CLASSID_COMPLEX)
                continue;
            // Children are shifted, not rotated. With an offset of (2, 0, 0), p at (2.5, 0, 0) is
            // tested at (0.5, 0, 0) and the hit position gets the 2 added back; the normal needs
            // no change. The first child hit ends the search, even if a later one is deeper.
            if (ClothGeometryTest(child, p - offset, r, out))
            {
                out.Position = out.Position + offset;
                return true;
            }
        }
        return false;
    }
    default:
        LogWarning("WARNING: Cloth: collision geometry of class %d has no cloth contacts", geom->ClassID);
        return false;
    }
}

// --- Colliders ----------------------------------------------------------------------------------

void NodeSpringClothController::UpdateColliders(float dt)
{
    // Refreshes the work data that MoveAttachedParticles and CollideCollider read, so it has to
    // run before them in a step.
    for (uint32_t i = 0; i < m_NumColliders && i < MAX_COLLIDERS; ++i)
    {
        Collider& c = m_Colliders[i];
        auto* work = static_cast<ColliderWork*>(c.pScratch);
        if (work == nullptr)
            continue;
        if ((c.Flags & Collider::STATIC) == 0)
        {
            // From the previous transform to the frame's target, rows kept at right angles.
            Matrix4 m = c.CurTransform;
            // With a StepTime of 4 and a dt of 1 the blend runs through 0.25, 0.5, 0.75 and 1. The
            // cap at 1 keeps an uneven last step from passing the target; after that CurTransform
            // is used as it is.
            if (c.StepAccum < c.StepTime)
            {
                c.StepAccum += dt;
                const float alpha = std::fmin(c.StepAccum / c.StepTime, 1.0f);
                for (int32_t r = 0; r < 4; ++r)
                    for (int32_t k = 0; k < 4; ++k)
                        m.m[r][k] = c.PrevTransform.m[r][k] + alpha * (c.CurTransform.m[r][k] - c.PrevTransform.m[r][k]);
                const Vector3 x(m.m[0][0], m.m[0][1], m.m[0][2]), y(m.m[1][0], m.m[1][1], m.m[1][2]);
                // The blended x row keeps its direction: z is taken across x and the blended y,
                // then y is rebuilt from z and x. The new z has to exist before y2.
                const Vector3 z = x.Cross(y);
                const Vector3 y2 = z.Cross(x);
                m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
                m.m[1][0] = y2.x, m.m[1][1] = y2.y, m.m[1][2] = y2.z;
            }
            work->Current = m;
        }
        else
            work->Current = c.CurTransform;
        work->Current.GetInverse(work->CurrentInverse);
        // Goes from cloth space through the world into the collider's space, so one transform
        // takes a particle to the geometry test. FromCollider, its inverse, brings the hit back.
        m_WorldTransform.Multiply(work->CurrentInverse, work->ToCollider);
        work->ToCollider.GetInverse(work->FromCollider);
        // Particles are stored in cloth space, so the collider's world velocities and centre are
        // turned into it as well.
        work->LinearVelocity = m_InverseTransform.TransformVector(c.LinearVelocity);
        work->AngularVelocity = m_InverseTransform.TransformVector(c.AngularVelocity);
        work->Centre = m_InverseTransform.TransformPoint(work->Current.GetTranslation());

        Box3 box{Vector3(1e7f, 1e7f, 1e7f), Vector3(-1e7f, -1e7f, -1e7f)};
        if (c.Object != nullptr && c.Object->Geom != nullptr && c.Object->Geom->Ops != nullptr &&
            c.Object->Geom->Ops->GetBounds != nullptr && c.Object->Transform != nullptr)
            c.Object->Geom->Ops->GetBounds(c.Object, &box);
        const float m = m_CollisionMargin;
        // Widened by the margin, since a particle that close to the geometry already makes a
        // contact and must not be dropped by the box check.
        work->BoxMin = box.min - Vector3(m, m, m);
        work->BoxMax = box.max + Vector3(m, m, m);
        const float world[6] = {work->BoxMin.x, work->BoxMin.y, work->BoxMin.z,
                                work->BoxMax.x, work->BoxMax.y, work->BoxMax.z};
        SpringClothEnclosingBox(m_InverseTransform, world, work->TestMin, work->TestMax);
    }
}

void NodeSpringClothController::MoveAttachedParticles()
{
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        // Particles with another kind of attachment, or none, are left to other code.
        if (c.AttachKind != ATTACH_COLLIDER)
            continue;
        const Collider* collider = GetAttachCollider(c);
        const auto* work = collider != nullptr ? static_cast<const ColliderWork*>(collider->pScratch) : nullptr;
        if (work == nullptr)
        {
            // Its collider has gone: the particle hangs free from now on.
            LogWarning("WARNING: Cloth: the collider of particle %u has gone; it is free now", i);
            // Changing the kind here also means the warning comes once per particle, since the
            // next pass skips it at the check above.
            c.AttachKind = ATTACH_FREE;
            continue;
        }
        // AttachPosLS is fixed in the collider's space, so the particle follows it exactly: out to
        // the world by the current transform, then into the cloth.
        const Vector3 w = work->Current.TransformPoint(ClothV3(c.AttachPosLS));
        ClothStore(d.Position, m_InverseTransform.TransformPoint(w));
        // The velocity of a point on a rigid body. A spin of (0, 0, 2) with the particle at (1, 0,
        // 0) from the origin of the collider adds (0, 2, 0) to the linear velocity.
        const Vector3 v =
            collider->LinearVelocity + collider->AngularVelocity.Cross(w - work->Current.GetTranslation());
        ClothStore(d.Velocity, m_InverseTransform.TransformVector(v));
    }
}

void NodeSpringClothController::CollideCollider(const Collider& collider)
{
    const auto* work = static_cast<const ColliderWork*>(collider.pScratch);
    if (collider.Object == nullptr || collider.Object->Geom == nullptr || work == nullptr)
        return;
    const float* coeff = m_Material.Coeff;
    const bool untracked = (collider.Flags & Collider::STATIC) != 0;
    const float priority = float(collider.UserValue);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexData& d = m_VertexesData[i];
        VertexConfig& c = *d.pConfig;
        const Vector3 p = ClothV3(d.Position);
        // A cheap reject in cloth space before the transform and the geometry test. A particle
        // with a NaN coordinate fails the comparisons and is skipped.
        if (!(p.x > work->TestMin.x && p.x < work->TestMax.x && p.y > work->TestMin.y && p.y < work->TestMax.y &&
              p.z > work->TestMin.z && p.z < work->TestMax.z))
            continue;
        ClothGeomHit hit;
        if (!ClothGeometryTest(collider.Object->Geom, work->ToCollider.TransformPoint(p), m_CollisionMargin, hit))
            continue;
        Contact made;
        std::memset(&made, 0, sizeof(made));
        const Vector3 position = work->FromCollider.TransformPoint(hit.Position);
        ClothStore(made.Position, position);
        ClothStore(made.Normal, work->FromCollider.TransformVector(hit.Normal));
        made.Depth = hit.Depth;
        made.ColliderId = collider.Id;
        made.Data[CONTACT_FRICTION] = coeff[COEFF_COLLIDER_FRICTION];
        made.Data[CONTACT_RESTITUTION] = coeff[COEFF_COLLIDER_RESTITUTION];
        made.Data[CONTACT_STIFFNESS] = coeff[COEFF_COLLIDER_STIFFNESS];
        made.Data[CONTACT_PRIORITY] = priority;
        ClothStore(made.SurfaceVelocity,
                   work->LinearVelocity + work->AngularVelocity.Cross(work->Centre - position));
        if (c.NumDynamicContacts < MAX_DYNAMIC_CONTACTS)
        {
            Contact* contact = NewContact();
            // With no contact to be had, this one is dropped and the particle's count stays as it
            // was, so the filled slots remain without gaps.
            if (contact == nullptr)
                continue;
            *contact = made;
            c.pDynamicContact[c.NumDynamicContacts++] = contact;
            continue;
        }
        // All slots are taken: the new contact overwrites a held one in place, so the pointers and
        // the count stay. A deeper contact needs at least equal priority: depth 0.05 at priority 0
        // does not displace 0.02 at priority 1. The first slot that qualifies is used, not the
        // shallowest.
        for (Contact* held : c.pDynamicContact)
            if (held != nullptr &&
                ((made.Depth > held->Depth && priority >= held->Data[CONTACT_PRIORITY]) || untracked))
            {
                *held = made;
                break;
            }
    }
}

// --- Queries ----------------------------------------------------------------------------------------

int32_t NodeSpringClothController::Collide(const CollisionObject* other, int32_t maximum, CollisionContact* contacts)
{
    if (other == nullptr || other->Geom == nullptr || other->Transform == nullptr || contacts == nullptr ||
        maximum <= 0)
        return 0;
    // The positions of the last finished step.
    ScopedSpinLock lock(&m_StepLock);
    // Starts huge, so an object that cannot give its bounds has its particles tested against the
    // geometry rather than culled.
    Box3 box{Vector3(-1e7f, -1e7f, -1e7f), Vector3(1e7f, 1e7f, 1e7f)};
    if (other->Geom->Ops != nullptr && other->Geom->Ops->GetBounds != nullptr)
        other->Geom->Ops->GetBounds(other, &box);
    const float world[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    Vector3 lo, hi;
    SpringClothEnclosingBox(m_InverseTransform, world, lo, hi);
    Matrix4 inverse;
    // A stored inverse is used when the object has one; otherwise it is worked out here, once for
    // all particles.
    if (other->InvTransform != nullptr)
        inverse = *other->InvTransform;
    else
        other->Transform->GetInverse(inverse);
    Matrix4 toOther, fromOther;
    m_WorldTransform.Multiply(inverse, toOther);
    toOther.GetInverse(fromOther);
    int32_t written = 0;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const Vector3 p = ClothV3(m_VertexesData[i].Position);
        if (!(p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z))
            continue;
        ClothGeomHit hit;
        if (!ClothGeometryTest(other->Geom, toOther.TransformPoint(p), m_CollisionMargin, hit))
            continue;
        CollisionContact& out = contacts[written];
        out.position = m_WorldTransform.TransformPoint(p);
        // The hit normal points out of the other object. It goes back through cloth space to the
        // world and is then reversed, so it points from the particle into the object.
        out.normal = m_WorldTransform.TransformVector(fromOther.TransformVector(hit.Normal)) * -1.0f;
        out.depth = hit.Depth;
        out.body1 = other->Body;
        out.body2 = nullptr;
        // Contacts come in vertex order, not by depth, so a small maximum gives the first ones
        // found. The entry check that maximum is positive keeps the first write within the array.
        if (++written == maximum)
            return written;
    }
    return written;
}

// Takes the centre in world space and returns the deepest contact over the colliders, with the
// sphere's radius in the place of the cloth margin.
bool NodeSpringClothController::TestSphere(const Vector3& centre, float radius, CollisionContact& out)
{
    ScopedSpinLock lock(&m_StepLock);
    float best = 0.0f;
    bool found = false;
    for (uint32_t i = 0; i < m_NumColliders && i < MAX_COLLIDERS; ++i)
    {
        const CollisionObject* object = m_Colliders[i].Object;
        if (object == nullptr || object->Geom == nullptr || object->Transform == nullptr)
            continue;
        Matrix4 inverse;
        if (object->InvTransform != nullptr)
            inverse = *object->InvTransform;
        else
            object->Transform->GetInverse(inverse);
        ClothGeomHit hit;
        if (!ClothGeometryTest(object->Geom, inverse.TransformPoint(centre), radius, hit))
            continue;
        found = true;
        // Strictly deeper, so of two equal depths the earlier collider stays. With hits of 0.1,
        // 0.3 and 0.2 the second is reported.
        if (hit.Depth > best)
        {
            out.position = object->Transform->TransformPoint(hit.Position);
            out.normal = object->Transform->TransformVector(hit.Normal);
            out.depth = hit.Depth;
            out.face = -1;
            out.body1 = out.body2 = nullptr;
            best = hit.Depth;
        }
    }
    return found;
}

} // namespace Vesk
