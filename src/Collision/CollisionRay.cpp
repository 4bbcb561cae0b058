// Ray geometry: rays against spheres, boxes and capsules.
#include "Collision/CollisionInternal.h"

#include <limits>

namespace Vesk
{

using namespace detail;

namespace
{

// Casts without a check; callers confirm COLOBJ_CLASSID_RAY beforehand.
const CollisionGeomRay* Ray(const CollisionObject* o)
{
    return static_cast<const CollisionGeomRay*>(o->Geom);
}

// Steps 1 to 3 of the ray-sphere intersection: the parameter of the hit, or false.
bool RaySphereParam(const Vector3& o, const Vector3& d, float length, const Vector3& c, float r, bool inside,
                    float* alpha, float* C)
{
    // With a unit direction the hit solves t * t + 2 * B * t + C = 0, so the roots are -B -
    // sqrt(k) and -B + sqrt(k), and t is a distance. C is negative exactly when the origin is
    // inside the sphere, which IntersectRaySphere uses afterwards to orient the normal.
    const Vector3 q = o - c;
    const float B = q.Dot(d);
    *C = q.GetSquaredLength() - r * r;
    float k = B * B - *C;
    if (k < 0.0f)
        return false;
    k = std::sqrt(k);
    // The near root is the entry point. It is passed over when it lies behind the origin, or when
    // inside is set and the origin is not within the sphere; the far root is then the exit point.
    // An origin 5 from the centre of a unit sphere, aimed at it, has B = -5, C = 24 and k = 1: the
    // result is 4, or 6 with inside set.
    if ((!inside || *C < 0.0f) && -B - k >= 0.0f)
        *alpha = -B - k;
    else
    {
        *alpha = -B + k;
        if (*alpha < 0.0f)
            return false;
    }
    return !(*alpha > length);
}

// The ray in the box's frame, mirrored so that every direction component is non-negative.
struct RayBoxHit
{
    // Distance along the ray, for a unit direction.
    float alpha;
    // Index of the box axis whose face was hit, 0 to 2.
    int axis;
    // Multiplies that axis to give a normal that opposes the ray's travel.
    float sign;
};

bool RayBox(const CollisionObject* o1, const CollisionObject* o2, RayBoxHit* hit)
{
    const Matrix4& rm = *o1->Transform;
    const Matrix4& bm = *o2->Transform;
    const Vector3 o = Origin(rm);
    const Vector3 d = rm.GetColumn(2);
    const Vector3& size = static_cast<const CollisionGeomBox*>(o2->Geom)->Size;
    const float h[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    const Vector3 rel = o - Origin(bm);
    float s[3], v[3], sign[3];
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 a = Row(bm, i);
        s[i] = rel.Dot(a);
        v[i] = d.Dot(a);
        // Mirroring an axis leaves the slab symmetric, so the entry side is the low face on every
        // axis afterwards. The sign remembers the flip, so that the normal can be expressed on the
        // real axis.
        if (v[i] < 0.0f)
        {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = 1.0f;
        }
        else
            sign[i] = -1.0f;
    }
    for (int i = 0; i < 3; ++i)
        if ((s[i] < -h[i] && v[i] <= 0.0f) || s[i] > h[i])
            return false;
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
        return false;
    float lo = -std::numeric_limits<float>::infinity();
    float hi = std::numeric_limits<float>::infinity();
    int nlo = 0, nhi = 0;
    for (int i = 0; i < 3; ++i)
    {
        // The rejection above already proved that the origin is within this slab, so the axis puts
        // no bound on the interval, and skipping it avoids a division by zero.
        if (v[i] == 0.0f)
            continue;
        // The ray is inside the box from the latest entry, lo, to the earliest exit, hi. For a
        // cube of size 2 at the origin and a ray from x = -5 along +x, s = -5 and h = 1 give lo =
        // 4 and hi = 6 on axis 0; the hit is at x = -1 with normal -x.
        float t = (-h[i] - s[i]) / v[i];
        if (t > lo)
        {
            lo = t;
            nlo = i;
        }
        t = (h[i] - s[i]) / v[i];
        if (t < hi)
        {
            hi = t;
            nhi = i;
        }
    }
    if (lo > hi)
        return false;
    if (lo >= 0.0f)
    {
        hit->alpha = lo;
        hit->axis = nlo;
    }
    else
    {
        // A negative entry means that the ray starts inside the box or has passed it. The exit is
        // taken instead, and if that is behind the origin too, the range test below rejects it.
        hit->alpha = hi;
        hit->axis = nhi;
    }
    if (hit->alpha < 0.0f || hit->alpha > Ray(o1)->Length)
        return false;
    hit->sign = sign[hit->axis];
    return true;
}

} // namespace

// Serves both plain spheres and the round ends of CollideRayCylinder. It fills in position, normal
// and depth but not the bodies, so callers run SetBodies themselves.
int32_t IntersectRaySphere(const Matrix4& rayTransform, const CollisionGeomRay& ray, const Vector3& center,
                           float radius, bool inside, CollisionContact* contact)
{
    const Vector3 o = Origin(rayTransform);
    const Vector3 d = rayTransform.GetColumn(2);
    float alpha, C;
    if (!RaySphereParam(o, d, ray.Length, center, radius, inside, &alpha, &C))
        return 0;
    contact->position = o + d * alpha;
    // When the surface is met from within, or the far side was asked for, the outward normal is
    // reversed so that it points back into the sphere.
    const float s = (C < 0.0f || inside) ? -1.0f : 1.0f;
    Vector3 n = (contact->position - center) * s;
    const float fLength = n.GetLength();
    if (fLength > 1e-06f)
        n = n * (1.0f / fLength);
    else
        n = -d; // a sphere too small to give a surface normal: face the ray
    contact->normal = n;
    contact->depth = alpha;
    return 1;
}

int32_t CollideRaySphere(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                         CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !COLL_CHECK_O1(COLOBJ_CLASSID_RAY) ||
        !COLL_CHECK_O2(COLOBJ_CLASSID_SPHERE))
        return 0;
    SetBodies(contacts, o1, o2);
    return IntersectRaySphere(*o1->Transform, *Ray(o1), Origin(*o2->Transform),
                              static_cast<const CollisionGeomSphere*>(o2->Geom)->Radius, false, contacts);
}

bool TestRaySphere(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_RAY) || !COLL_CHECK_O2(COLOBJ_CLASSID_SPHERE))
        return false;
    const Matrix4& m = *o1->Transform;
    float alpha, C;
    return RaySphereParam(Origin(m), m.GetColumn(2), Ray(o1)->Length, Origin(*o2->Transform),
                          static_cast<const CollisionGeomSphere*>(o2->Geom)->Radius, false, &alpha, &C);
}

int32_t CollideRayBox(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                      CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !COLL_CHECK_O1(COLOBJ_CLASSID_RAY) ||
        !COLL_CHECK_O2(COLOBJ_CLASSID_BOX))
        return 0;
    SetBodies(contacts, o1, o2);
    RayBoxHit hit;
    if (!RayBox(o1, o2, &hit))
        return 0;
    const Matrix4& m = *o1->Transform;
    contacts->position = Origin(m) + m.GetColumn(2) * hit.alpha;
    contacts->normal = Row(*o2->Transform, hit.axis) * hit.sign;
    contacts->depth = hit.alpha;
    return 1;
}

bool TestRayBox(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_RAY) || !COLL_CHECK_O2(COLOBJ_CLASSID_BOX))
        return false;
    RayBoxHit hit;
    return RayBox(o1, o2, &hit);
}

// The shape is handled as a capsule: an infinite cylinder around the axis is solved first, and a
// hit beyond the straight part is passed on to a sphere at that end.
int32_t CollideRayCylinder(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                           CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !COLL_CHECK_O1(COLOBJ_CLASSID_RAY) ||
        !COLL_CHECK_O2(COLOBJ_CLASSID_CYLINDER))
        return 0;
    const CollisionGeomCylinder* cyl = static_cast<const CollisionGeomCylinder*>(o2->Geom);
    // Axis selects a matrix row, so a value outside 0 to 2 must be refused before Row is called.
    if (!COLL_REQUIRE(cyl->Axis >= 0 && cyl->Axis <= 2, "cyl->Axis >= 0 && cyl->Axis <= 2"))
        return 0;
    // Done before any geometry because several paths return straight from cap, which leaves the
    // bodies alone.
    SetBodies(contacts, o1, o2);
    const Matrix4& rm = *o1->Transform;
    const Vector3 o = Origin(rm);
    const Vector3 d = rm.GetColumn(2);
    const float L = Ray(o1)->Length;
    const Vector3 p = Origin(*o2->Transform);
    const Vector3 a = Row(*o2->Transform, cyl->Axis);
    const float r = cyl->Radius;
    // Half the straight part only. The cap centres sit at -z and +z along the axis, and the caps
    // reach a further radius beyond them.
    const float z = 0.5f * cyl->Length;

    auto cap = [&](float at, bool inside)
    { return IntersectRaySphere(rm, *Ray(o1), p + a * at, r, inside, contacts); };

    const Vector3 w = o - p;
    float k = a.Dot(w);
    // The vector from the ray origin straight to the axis; its length against the radius tells
    // whether the origin is inside the infinite cylinder.
    const Vector3 q = a * k - w;
    const float C = q.GetSquaredLength() - r * r;
    bool inside = false;
    if (C < 0.0f)
    {
        // Clamping k gives the nearest point of the axis segment. An origin within the infinite
        // cylinder but further than the radius from that point lies past an end, so only that
        // end's cap can be struck first.
        k = Clampf(k, -z, z);
        if ((o - (p + a * k)).GetSquaredLength() < r * r)
            inside = true;
        else
            return cap(k < 0.0f ? -z : z, false);
    }
    const float u = a.Dot(d);
    // The ray direction without its axial part, negated like q, so the squared distance to the
    // axis is A * t * t + B * t + C plus the squared radius. A ray from 5 units away aimed
    // squarely at a capsule of radius 1 has A = 1, B = -10, C = 24 and D = 4, which gives alpha =
    // (10 - 2) / 2 = 4.
    const Vector3 e = a * u - d;
    const float A = e.GetSquaredLength();
    const float B = 2.0f * q.Dot(e);
    const float D = B * B - 4.0f * A * C;
    if (D < 0.0f)
    {
        if (!inside)
            return 0;
        return cap(u < 0.0f ? -z : z, true);
    }
    float alpha;
    if (std::fabs(A) > 1e-6f)
    {
        const float sq = std::sqrt(D);
        alpha = (-B - sq) / (2.0f * A);
        // From inside, the near root is behind the origin and the far root is the way out. From
        // outside, both roots share a sign, so a negative near root ends in a miss.
        if (alpha < 0.0f)
        {
            alpha = (-B + sq) / (2.0f * A);
            if (alpha < 0.0f)
                return 0;
        }
    }
    else
    {
        // Running along the axis: the distance to the axis never changes, so the side cannot be
        // reached. From inside the ray leaves through the cap ahead; from outside the infinite
        // cylinder it passes the capsule.
        if (!inside)
            return 0;
        return cap(u < 0.0f ? -z : z, true);
    }
    if (alpha > L)
        return 0;
    const Vector3 pos = o + d * alpha;
    const float j = a.Dot(pos - p);
    // j is the height of the hit along the axis. With z = 2, a hit at j = 3 is past the straight
    // part, and the cap centred at +2 decides instead.
    if (j >= -z && j <= z)
    {
        Vector3 n = (pos - (p + a * j)) * (inside ? -1.0f : 1.0f);
        n.Normalize();
        contacts->position = pos;
        contacts->normal = n;
        contacts->depth = alpha;
        return 1;
    }
    return cap(j < 0.0f ? -z : z, inside);
}

} // namespace Vesk
