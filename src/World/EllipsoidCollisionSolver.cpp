/*
 * Sweeps a unit sphere against stored triangles, after dividing positions, motions and corners by
 * the ellipsoid's radii. A motion call scales its input and runs CollideWithWorld, which has
 * CheckAllTriangles find the nearest contact, moves up to it and recurses with the remaining
 * slide; Finish scales the result back. Sweep uses the same search but stops at the first contact.
 * The search passes its results through member fields, so one solver handles one motion at a time,
 * and the triangles must already be in ellipsoid space.
 */
#include "World/EllipsoidCollisionSolver.h"

#include <bit>
#include <cmath>
#include <utility>

#include "Core/Log.h"

namespace Vesk
{

namespace
{

// The sign-bit test of the barycentric coordinates: inside when z < 0 and x, y >= 0.
bool PointInTriangle(const Vector3& point, const Vector3& pa, const Vector3& pb, const Vector3& pc)
{
    // The barycentric coordinates stay multiplied by acbb, which avoids a division. With corners
    // (0,0,0), (1,0,0), (0,1,0) and point (0.25,0.25,0), x and y are 0.25 and z is -0.5, so the
    // point is inside. A triangle with no area gives z = 0 and is never hit here.
    const Vector3 e10 = pb - pa;
    const Vector3 e20 = pc - pa;
    const float a = e10.Dot(e10);
    const float b = e10.Dot(e20);
    const float c = e20.Dot(e20);
    const float acbb = a * c - b * b;
    const Vector3 vp = point - pa;
    const float d = vp.Dot(e10);
    const float e = vp.Dot(e20);
    const float x = d * c - e * b;
    const float y = e * a - d * b;
    const float z = x + y - acbb;
    const uint32_t bits = std::bit_cast<uint32_t>(z) & ~(std::bit_cast<uint32_t>(x) | std::bit_cast<uint32_t>(y));
    return (bits & 0x80000000u) != 0;
}

// The lowest root of a·t² + b·t + c in (0, maxRoot).
bool LowestRoot(float a, float b, float c, float maxRoot, float& root)
{
    const float det = b * b - 4.0f * a * c;
    if (det < 0.0f)
        return false;
    const float sqrtD = std::sqrt(det);
    float r1 = (-b - sqrtD) / (2.0f * a);
    float r2 = (-b + sqrtD) / (2.0f * a);
    // The edge sweep passes a negative a, which reverses the order of the roots: a = -1, b = 3, c
    // = -2 gives r1 = 2 and r2 = 1 before the swap.
    if (r1 > r2)
        std::swap(r1, r2);
    if (r1 > 0.0f && r1 < maxRoot)
    {
        root = r1;
        return true;
    }
    if (r2 > 0.0f && r2 < maxRoot)
    {
        root = r2;
        return true;
    }
    return false;
}

Vector3 Mul(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}

} // namespace

bool EllipsoidCollisionSolver::SetRadius(const Vector3& radius)
{
    // Written as a negated test so that a NaN component is refused too.
    if (!(radius.x > 0.0f && radius.y > 0.0f && radius.z > 0.0f))
    {
        LogWarning("WARNING: Ellipsoid radius must be positive (%g, %g, %g)", double(radius.x), double(radius.y),
                   double(radius.z));
        return false;
    }
    m_Radius = radius;
    m_InvRadius = Vector3(1.0f / radius.x, 1.0f / radius.y, 1.0f / radius.z);
    return true;
}

bool EllipsoidCollisionSolver::SetRadius(float radius)
{
    return SetRadius(Vector3(radius, radius, radius));
}

bool EllipsoidCollisionSolver::AddTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, uint32_t userData)
{
    if (m_NumTriangles >= MAX_TRIANGLES)
    {
        if (!m_WarnedFull)
            LogWarning("WARNING: Ellipsoid solver holds at most %d triangles; the rest are left out", MAX_TRIANGLES);
        m_WarnedFull = true;
        return false;
    }
    // ClearTriangles resets only the count, so the first triangle of a new filling re-arms the
    // warning.
    if (m_NumTriangles == 0)
        m_WarnedFull = false;
    Triangle& t = m_Triangles[m_NumTriangles++];
    t.p[0] = p0;
    t.p[1] = p1;
    t.p[2] = p2;
    Vector3 n = (p1 - p0).Cross(p2 - p0);
    if (n.GetLength() > 1e-6f)
        n.Normalize();
    t.Normal = n;
    t.D = -n.Dot(p0);
    t.UserData = userData;
    return true;
}

// Works in place with the radii set at the time of the call. A second call would divide the
// corners again, and a later SetRadius does not rescale them.
void EllipsoidCollisionSolver::ToEllipsoidSpace(bool rebuildPlanes)
{
    for (int32_t i = 0; i < m_NumTriangles; ++i)
    {
        Triangle& t = m_Triangles[i];
        for (Vector3& p : t.p)
            p = Mul(p, m_InvRadius);
        if (rebuildPlanes)
        {
            // Uneven radii tilt planes, so the normal comes from the scaled corners. With radii
            // (1,2,1) an edge (1,1,0) becomes (1,0.5,0), and a 45 degree slope drops to about 27.
            Vector3 n = (t.p[1] - t.p[0]).Cross(t.p[2] - t.p[0]);
            if (n.GetLength() > 1e-6f)
                n.Normalize();
            t.Normal = n;
        }
        else
        {
            t.Normal = Mul(t.Normal, m_InvRadius);
        }
        t.D = -t.Normal.Dot(t.p[0]);
    }
}

void EllipsoidCollisionSolver::CheckTriangle(int32_t index)
{
    const Triangle& tri = m_Triangles[index];
    const Vector3& n = tri.Normal;
    // Triangles are one-sided: motion along the normal passes through, while motion parallel to
    // the plane is still tested.
    if (n.Dot(m_NormVelocity) > 0.0f)
        return;

    const float dist = n.Dot(m_BasePoint) + tri.D;
    const float nv = n.Dot(m_Velocity);
    bool embedded = false;
    float t0 = 0.0f;
    if (nv != 0.0f)
    {
        // Solves dist + nv * t = -1 and = 1, the times when the sphere starts and stops touching
        // the plane. For dist = 3 and nv = -4 they are 1 and 0.5, so after the swap contact begins
        // at 0.5.
        t0 = (-1.0f - dist) / nv;
        float t1 = (1.0f - dist) / nv;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > 1.0f || t1 < 0.0f)
            return;
        t0 = std::fmin(std::fmax(t0, 0.0f), 1.0f);
    }
    else
    {
        // Moving parallel to the plane, the sphere either never reaches it or cuts it all the way;
        // in the second case only corners and edges can stop it.
        if (std::fabs(dist) >= 1.0f)
            return;
        embedded = true;
    }

    bool found = false;
    Vector3 contact(0.0f, 0.0f, 0.0f);
    float t = 1.0f;
    if (!embedded)
    {
        // The point of the sphere that touches the plane first lies one unit against the normal
        // from the centre, which relies on a unit normal.
        const Vector3 planePoint = m_BasePoint - n + m_Velocity * t0;
        if (PointInTriangle(planePoint, tri.p[0], tri.p[1], tri.p[2]))
        {
            found = true;
            t = t0;
            contact = planePoint;
        }
    }
    // A face hit is the earliest contact possible, so corners and edges matter only without one.
    // Passing the best t as the upper limit lets only earlier hits replace it.
    if (!found)
    {
        const float velSq = m_Velocity.GetSquaredLength();
        float root = 0.0f;
        for (const Vector3& q : tri.p)
        {
            const float b = 2.0f * m_Velocity.Dot(m_BasePoint - q);
            const float c = (q - m_BasePoint).GetSquaredLength() - 1.0f;
            if (LowestRoot(velSq, b, c, t, root))
            {
                t = root;
                found = true;
                contact = q;
            }
        }
        for (int32_t k = 0; k < 3; ++k)
        {
            const Vector3& p1 = tri.p[k];
            const Vector3& p2 = tri.p[(k + 1) % 3];
            const Vector3 e = p2 - p1;
            const Vector3 w = p1 - m_BasePoint;
            const float eSq = e.GetSquaredLength();
            const float ev = e.Dot(m_Velocity);
            const float ew = e.Dot(w);
            // The quadratic for the centre being one unit from the endless line through the edge,
            // multiplied by eSq to avoid dividing.
            const float a = eSq * -velSq + ev * ev;
            const float b = eSq * (2.0f * m_Velocity.Dot(w)) - 2.0f * ev * ew;
            const float c = eSq * (1.0f - w.GetSquaredLength()) + ew * ew;
            if (LowestRoot(a, b, c, t, root))
            {
                // Places the contact along the edge, 0 at p1 and 1 at p2; hits beyond the ends
                // belong to the corners. An edge of no length gives NaN roots, which LowestRoot
                // rejects before this division.
                const float f = (ev * root - ew) / eSq;
                if (f >= 0.0f && f <= 1.0f)
                {
                    t = root;
                    found = true;
                    contact = p1 + e * f;
                }
            }
        }
    }
    if (!found)
        return;
    const float distance = t * m_VelocityLength;
    if (!m_FoundCollision || distance < m_NearestDistance)
    {
        m_NearestDistance = distance;
        m_IntersectionPoint = contact;
        m_FoundCollision = true;
        m_HitTriangle = index;
    }
}

void EllipsoidCollisionSolver::CheckAllTriangles(const Vector3& base, const Vector3& velocity)
{
    m_Velocity = velocity;
    m_NormVelocity = velocity;
    m_NormVelocity.NormalizeGetLength(m_VelocityLength);
    m_BasePoint = base;
    m_FoundCollision = false;
    m_NearestDistance = 1000000.0f;
    m_HitTriangle = -1;
    for (int32_t i = 0; i < m_NumTriangles; ++i)
        CheckTriangle(i);
}

Vector3 EllipsoidCollisionSolver::CollideWithWorld(const Vector3& position, const Vector3& velocity, bool gravity)
{
    if (m_Depth > m_MaxDepth)
        m_MaxDepth = m_Depth;
    // Levels 0 to 5 search for contacts; level 6 returns its start, dropping the slide that is
    // left.
    if (m_Depth > kMaxDepth)
        return position;
    if (velocity.GetLength() < 1e-6f)
        return position;
    CheckAllTriangles(position, velocity);
    if (!m_FoundCollision)
        return position + velocity;
    // Kept apart because the next search resets m_HitTriangle to -1, even when it finds nothing.
    m_PassHitTriangle = m_HitTriangle;

    const Vector3 destination = position + velocity;
    Vector3 newBase = m_BasePoint + m_NormVelocity * m_NearestDistance;
    Vector3 intersection = m_IntersectionPoint;
    Vector3 slideNormal = newBase - intersection;
    if (slideNormal.GetLength() > 1e-6f)
        slideNormal.Normalize();
    if (!gravity || m_PushBackOnGravity)
    {
        // Sphere and contact point shift together, so the slide plane moves along with the sphere.
        newBase += slideNormal * kPushBack;
        intersection += slideNormal * kPushBack;
    }

    // Flattens the destination onto the contact plane. From (0,1.5,0) by (2,-1,0) over a floor at
    // y = 0, contact is at (1,0,0), the destination (2,0.5,0) drops onto the plane, and (1,0,0) is
    // left to slide.
    const float planeDist = (destination - intersection).Dot(slideNormal);
    const Vector3 projected = destination - slideNormal * planeDist;
    Vector3 newVelocity = projected - intersection;

    if (!gravity && slideNormal.y < m_SlopeLimit)
    {
        const Triangle& tri = m_Triangles[m_HitTriangle];
        // The step height in ellipsoid units, measured from the centre: with radius 1 and step
        // 0.25, top lies 0.25 above the sphere's lowest point. A steep triangle with no corner
        // above top keeps the ordinary slide and can be climbed.
        const float h = (m_Radius.y - m_StepHeight) * (1.0f / m_Radius.y);
        const float top = position.y - h;
        if (tri.p[0].y > top || tri.p[1].y > top || tri.p[2].y > top)
        {
            // Keeps only the horizontal motion along the wall, so sliding cannot lift the
            // ellipsoid up it.
            Vector3 tangent(slideNormal.z, 0.0f, -slideNormal.x);
            tangent.Normalize();
            newVelocity = tangent * newVelocity.Dot(tangent);
        }
    }

    // In the gravity pass a contact flatter than m_GravitySlopeLimit ends the motion, so a resting
    // ellipsoid does not creep downhill.
    if (newVelocity.GetSquaredLength() > 9.999999e-9f && (!gravity || slideNormal.y <= m_GravitySlopeLimit))
    {
        ++m_Depth;
        return CollideWithWorld(newBase, newVelocity, gravity);
    }
    return newBase;
}

bool EllipsoidCollisionSolver::Finish(const Vector3& start, const Vector3& endEllipsoid, Vector3& velocity) const
{
    velocity = Mul(endEllipsoid, m_Radius) - start;
    return velocity.GetSquaredLength() > 9.999999e-9f;
}

bool EllipsoidCollisionSolver::CollideAndSlide(const Vector3& position, Vector3& velocity, const Vector3& gravity)
{
    m_MaxDepth = 0;
    m_Depth = 0;
    const Vector3 moved = CollideWithWorld(Mul(position, m_InvRadius), Mul(velocity, m_InvRadius), false);
    // The gravity pass gets a full recursion budget of its own, while m_MaxDepth keeps the deeper
    // of the two passes.
    m_Depth = 0;
    // Forgets the movement pass's contacts, so m_LastHitTriangle names what the gravity pass
    // touched last, or -1 if it touched nothing.
    m_PassHitTriangle = -1;
    const Vector3 fallen = CollideWithWorld(moved, Mul(gravity, m_InvRadius), true);
    m_LastHitTriangle = m_PassHitTriangle;
    return Finish(position, fallen, velocity);
}

bool EllipsoidCollisionSolver::Move(const Vector3& position, Vector3& velocity, bool gravity)
{
    m_MaxDepth = 0;
    m_Depth = 0;
    m_PassHitTriangle = -1;
    const Vector3 end = CollideWithWorld(Mul(position, m_InvRadius), Mul(velocity, m_InvRadius), gravity);
    if (gravity)
        m_LastHitTriangle = m_PassHitTriangle;
    return Finish(position, end, velocity);
}

bool EllipsoidCollisionSolver::Sweep(const Vector3& from, Vector3& to)
{
    m_MaxDepth = 0;
    m_Depth = 0;
    const Vector3 base = Mul(from, m_InvRadius);
    const Vector3 velocity = Mul(to - from, m_InvRadius);
    if (velocity.GetLength() < 1e-6f)
    {
        to = from;
        return false;
    }
    CheckAllTriangles(base, velocity);
    if (!m_FoundCollision)
        return true;
    // Stops kPushBack short of the contact, in ellipsoid units: a contact at 0.5 ends the move at
    // 0.4995. A closer contact than that allows no move.
    if (m_NearestDistance >= kPushBack)
        to = Mul(base + m_NormVelocity * (m_NearestDistance - kPushBack), m_Radius);
    else
        to = from;
    return !(to == from);
}

} // namespace Vesk
