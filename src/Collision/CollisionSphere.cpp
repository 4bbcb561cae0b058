// Sphere geometry: sphere-sphere and sphere-box pairs and the sphere's operations.
#include "Collision/CollisionInternal.h"

namespace Vesk
{

using namespace detail;

namespace
{

// The cast trusts the class id, so each caller checks it first.
const CollisionGeomSphere* Sphere(const CollisionObject* o)
{
    return static_cast<const CollisionGeomSphere*>(o->Geom);
}

} // namespace

int32_t CollideSphereSphere(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                            CollisionContact* contacts)
{
    COLL_PAIR_OR_RETURN(COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_SPHERE)
    SetBodies(contacts, o1, o2);
    // The contact count returned by SphereContact is passed on unchanged.
    return SphereContact(Origin(*o1->Transform), Sphere(o1)->Radius, Origin(*o2->Transform), Sphere(o2)->Radius,
                         contacts);
}

// Finds the point of the box nearest to the sphere's centre, working in the box's axes. The normal
// points from the box towards the sphere, the way the sphere has to move to separate.
int32_t CollideSphereBox(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                         CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !COLL_CHECK_O1(COLOBJ_CLASSID_SPHERE) ||
        !COLL_CHECK_O2(COLOBJ_CLASSID_BOX))
        return 0;
    SetBodies(contacts, o1, o2);
    const float r = Sphere(o1)->Radius;
    const Vector3 c = Origin(*o1->Transform);
    const Matrix4& bm = *o2->Transform;
    const Vector3 b = Origin(bm);
    const Vector3& size = static_cast<const CollisionGeomBox*>(o2->Geom)->Size;
    const float h0 = size.x * 0.5f, h1 = size.y * 0.5f, h2 = size.z * 0.5f;
    const Vector3 a0 = Row(bm, 0), a1 = Row(bm, 1), a2 = Row(bm, 2);
    const Vector3 v = c - b;
    // Local coordinates, clamped to the box without branches; a coordinate equal to a half
    // size is not clamped.
    const float l0 = v.Dot(a0), l1 = v.Dot(a1), l2 = v.Dot(a2);
    const float q0 = Clampf(l0, -h0, h0);
    const float q1 = Clampf(l1, -h1, h1);
    const float q2 = Clampf(l2, -h2, h2);
    // False means that the centre is inside the box or exactly on its surface, where the nearest
    // point is the centre itself and no direction can be derived from e.
    const bool clamped = (q0 != l0) | (q1 != l1) | (q2 != l2);
    const Vector3 wv = a0 * q0 + a1 * q1 + a2 * q2;
    const Vector3 e = v - wv;
    const float dist2 = e.GetSquaredLength();
    // Comparing squares delays the square root until a hit is certain. A sphere that exactly
    // touches the box passes.
    if (clamped && dist2 > r * r)
        return 0;
    const float dist = clamped ? std::sqrt(dist2) : 0.0f;
    // Guards the division by dist further down.
    if (!(dist > 1e-06f))
    {
        // Centre inside the box, on its surface, or outside by less than the normal can be
        // formed from: push out through the face of least penetration; ties go to the lower
        // axis.
        const float p0 = h0 - std::fabs(l0), p1 = h1 - std::fabs(l1), p2 = h2 - std::fabs(l2);
        // Each p is the distance from the centre to the nearer face on that axis. With half sizes
        // of 1 and local coordinates (0.9, 0.2, 0) they are 0.1, 0.8 and 1, so the push is along
        // +x with depth 0.1 plus the radius. The strict comparisons below are what give ties to
        // the lower axis.
        float best = p0, lk = l0;
        Vector3 ak = a0;
        if (p1 < best)
        {
            best = p1;
            lk = l1;
            ak = a1;
        }
        if (p2 < best)
        {
            best = p2;
            lk = l2;
            ak = a2;
        }
        contacts->position = c;
        // A coordinate of exactly 0 takes the negative direction, so a centre in the middle of the
        // box still gets a definite normal.
        contacts->normal = lk > 0.0f ? ak : -ak;
        contacts->depth = best + r;
        return 1;
    }
    // The contact sits on the box surface. For a cube of size 2 at the origin and a unit sphere
    // centred at (1.5, 0, 0), the nearest point is (1, 0, 0), dist is 0.5, the normal is +x and
    // the depth is 0.5.
    contacts->position = b + wv;
    contacts->normal = e * (1.0f / dist);
    contacts->depth = r - dist;
    return 1;
}

bool TestSphereSphere(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_SPHERE) || !COLL_CHECK_O2(COLOBJ_CLASSID_SPHERE))
        return false;
    const float rr = Sphere(o1)->Radius + Sphere(o2)->Radius;
    // Touching spheres count as overlapping. Squared lengths are compared, so no root is needed.
    return !((Origin(*o1->Transform) - Origin(*o2->Transform)).GetSquaredLength() > rr * rr);
}

// Reaches its answer by the same clamping as CollideSphereBox but stops at yes or no, without a
// normal or depth. Keep the boundary cases of the two aligned when changing either.
bool TestSphereBox(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!COLL_CHECK_O1(COLOBJ_CLASSID_SPHERE) || !COLL_CHECK_O2(COLOBJ_CLASSID_BOX))
        return false;
    const float r = Sphere(o1)->Radius;
    const Matrix4& bm = *o2->Transform;
    const Vector3 size = static_cast<const CollisionGeomBox*>(o2->Geom)->Size;
    const float h[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    const Vector3 v = Origin(*o1->Transform) - Origin(bm);
    Vector3 wv = Vector3::ZERO;
    bool clamped = false;
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 a = Row(bm, i);
        float q = v.Dot(a);
        if (q < -h[i])
        {
            q = -h[i];
            clamped = true;
        }
        else if (q > h[i])
        {
            q = h[i];
            clamped = true;
        }
        wv += a * q;
    }
    // No coordinate needed clamping, so the centre is within the box and the overlap holds
    // whatever the radius.
    if (!clamped)
        return true;
    return !(r * r - (v - wv).GetSquaredLength() < 0.0f);
}

// --- Operations ---

namespace
{

#define SPHERE_CHECK() COLL_CHECK_OBJECT(COLOBJ_CLASSID_SPHERE)

float SphereGetMaxSize(const CollisionObject* object)
{
    // The radius does not depend on placement, so this and SphereGetVolume use the check that does
    // not ask for a transform.
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_SPHERE))
        return 0.0f;
    return Sphere(object)->Radius;
}

// Also supplies the fully submerged result in SphereGetVolumeBelow, which keeps the two volumes
// consistent.
float SphereVolume(float r)
{
    return 4.0f / 3.0f * V3D_PI * r * r * r;
}

float SphereGetVolume(const CollisionObject* object)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_SPHERE))
        return 0.0f;
    return SphereVolume(Sphere(object)->Radius);
}

void SphereGetBounds(const CollisionObject* object, Box3* bounds)
{
    if (!COLL_REQUIRE(bounds != nullptr, "bounds") || !SPHERE_CHECK())
        return;
    const float r = Sphere(object)->Radius;
    // Rotation cannot change a sphere's extent, so only the translation is read.
    const Vector3 c = Origin(*object->Transform);
    bounds->min = Vector3(c.x - r, c.y - r, c.z - r);
    bounds->max = Vector3(c.x + r, c.y + r, c.z + r);
}

void SphereDraw(const CollisionObject* object, uint32_t color)
{
    if (!SPHERE_CHECK())
        return;
    const CollisionDebugDraw* draw = GetCollisionDebugDraw();
    // Drawing is optional: with no debug interface installed, or no sphere callback in it, the
    // call does nothing.
    if (draw && draw->SphereTransformed)
        draw->SphereTransformed(*object->Transform, color, Sphere(object)->Radius);
}

bool SphereIsPointInside(const CollisionObject* object, const Vector3& point)
{
    if (!SPHERE_CHECK())
        return false;
    const float r = Sphere(object)->Radius;
    // Strict, so a point exactly on the surface is reported as outside.
    return (point - Origin(*object->Transform)).GetSquaredLength() < r * r;
}

float SphereGetVolumeBelow(const CollisionObject* object, float level)
{
    if (!SPHERE_CHECK())
        return 0.0f;
    const float r = Sphere(object)->Radius;
    const float y = object->Transform->m[3][1];
    // Height of the centre above the level, measured on world y. Above r the sphere is clear of
    // the level, below -r it is wholly under it, and the formula at the end covers the range
    // between. With r = 1 and the centre at the level it gives 2/3 pi, half of the full volume.
    const float u = y - level;
    if (u > r)
        return 0.0f;
    if (u < -r)
        return SphereVolume(r);
    // Linear in the submerged height: 0 at u = r, the whole volume at u = -r.
    return (r - y + level) * r * r * (2.0f * V3D_PI / 3.0f);
}

// Gives a centre for the part of the sphere under the level, and returns false when there is none.
// The output already holds the sphere's own centre by then, so callers must go by the return
// value.
bool SphereGetCenterBelow(const CollisionObject* object, Vector3* out, float level)
{
    if (!COLL_REQUIRE(out != nullptr, "out") || !SPHERE_CHECK())
        return false;
    const float r = Sphere(object)->Radius;
    const Vector3 c = Origin(*object->Transform);
    *out = c;
    const float u = c.y - level;
    if (u > r)
        return false;
    if (u >= -r)
        out->y = (c.y - r + level) * 0.5f;
    return true;
}

float SphereGetCrossSection(const CollisionObject* object, const Vector3& point, const Vector3& dir)
{
    if (!SPHERE_CHECK())
        return 0.0f;
    const float r = Sphere(object)->Radius;
    const float b = std::fabs(dir.Dot(point - Origin(*object->Transform)));
    if (b > r)
        return 0.0f;
    return V3D_2PI * std::sqrt(r * r - b * b);
}

void SphereSetSize(CollisionGeom* geom, const float* sizes)
{
    if (!COLL_REQUIRE(geom != nullptr, "geom != NULL") ||
        !COLL_REQUIRE(geom->ClassID == COLOBJ_CLASSID_SPHERE, "geom->ClassID == COLOBJ_CLASSID_SPHERE") ||
        !COLL_REQUIRE(sizes != nullptr, "sizes"))
        return;
    // Only the first element is read, so an array of one float is enough.
    static_cast<CollisionGeomSphere*>(geom)->Radius = sizes[0];
}

int32_t SphereGetPoints(const CollisionObject* object, Vector3* points, int32_t maxPoints)
{
    if (!SPHERE_CHECK() || !COLL_REQUIRE(points != nullptr, "points") ||
        !COLL_REQUIRE(maxPoints >= 1, "maxPoints >= 1"))
        return 0;
    // One point, the centre, stands for the whole sphere, so a larger maxPoints brings no more.
    points[0] = Origin(*object->Transform);
    return 1;
}

} // namespace

// The entries are matched to the members of CollisionGeomOps by position, so their order must
// follow that struct. Several share a signature, and swapping those would still compile.
const CollisionGeomOps g_SphereOps = {
    SphereGetMaxSize,     SphereGetVolume,      SphereGetBounds,       SphereDraw,    SphereIsPointInside,
    SphereGetVolumeBelow, SphereGetCenterBelow, SphereGetCrossSection, SphereSetSize, SphereGetPoints};

} // namespace Vesk
