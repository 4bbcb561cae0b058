// Plane geometry: spheres, rays and boxes against an infinite world plane.
#include "Collision/CollisionInternal.h"

namespace Vesk
{

using namespace detail;

namespace
{

// The cast is unchecked, so the class id of the object must have been verified first; the public
// functions below do that with PLANE_CHECKS before they call a helper.
const CollisionGeomPlane* Plane(const CollisionObject* o)
{
    return static_cast<const CollisionGeomPlane*>(o->Geom);
}

// A point p lies on the plane when Normal.Dot(p) equals Distance, and smaller values are on the
// solid side. Adding the radius measures from the sphere's lowest point instead of its centre:
// with normal (0,1,0), Distance 0, centre height 0.75 and radius 1 the depth is 0.25. A negative
// result means a gap.
float SphereDepth(const CollisionObject* o1, const CollisionObject* o2)
{
    const CollisionGeomPlane* plane = Plane(o2);
    const float r = static_cast<const CollisionGeomSphere*>(o1->Geom)->Radius;
    return plane->Distance - plane->Normal.Dot(Origin(*o1->Transform)) + r;
}

// Ray against plane: the parameter of the hit and whether the origin lies on the solid side.
bool RayPlaneHit(const CollisionObject* o1, const CollisionObject* o2, float* t, float* a)
{
    const CollisionGeomPlane* plane = Plane(o2);
    const Matrix4& m = *o1->Transform;
    const Vector3 dir = m.GetColumn(2);
    const float e = plane->Normal.Dot(dir);
    // A parallel ray counts as a miss even when it lies in the plane. The test must precede the
    // division below, and on this path t and a stay unwritten.
    if (e == 0.0f)
        return false;
    *a = plane->Distance - plane->Normal.Dot(Origin(m));
    *t = *a / e;
    // Both ends of the ray are inclusive. For example, an origin 5 above an upward-facing plane
    // and a ray pointing straight down give e = -1, a = -5 and t = 5, a hit if Length is at least
    // 5.
    return !(*t < 0.0f || *t > static_cast<const CollisionGeomRay*>(o1->Geom)->Length);
}

// The signed extents of a box along the plane normal and the deepest corner's depth.
float BoxDepth(const CollisionObject* o1, const CollisionObject* o2, float A[3], float B[3])
{
    const CollisionGeomPlane* plane = Plane(o2);
    const Matrix4& m = *o1->Transform;
    const Vector3& s = static_cast<const CollisionGeomBox*>(o1->Geom)->Size;
    const float S[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
    {
        // A[i] is the full edge length projected on the normal, with its sign; B[i] is its
        // magnitude. CollideBoxPlane reuses both to find the deepest corner and to rank the edges.
        A[i] = S[i] * plane->Normal.Dot(Row(m, i));
        B[i] = std::fabs(A[i]);
    }
    // Half the summed extents is the box's reach from its centre towards the plane. An upright
    // cube of size 2 whose centre is 0.5 above the plane has B = (0, 2, 0), so the depth is 1 -
    // 0.5 = 0.5.
    return plane->Distance + (B[0] + B[1] + B[2]) * 0.5f - plane->Normal.Dot(Origin(m));
}

} // namespace

// The plane must be the second object. Every entry point evaluates this before touching Geom,
// because the helpers cast without looking.
#define PLANE_CHECKS(kind) (COLL_CHECK_O1(kind) && COLL_CHECK_O2(COLOBJ_CLASSID_PLANE))

int32_t CollideSpherePlane(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                           CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !PLANE_CHECKS(COLOBJ_CLASSID_SPHERE))
        return 0;
    SetBodies(contacts, o1, o2);
    const float depth = SphereDepth(o1, o2);
    // A sphere that just touches, with depth 0, still yields a contact. Written as a negated
    // comparison, the test also rejects a NaN depth.
    if (!(depth >= 0.0f))
        return 0;
    const Vector3& n = Plane(o2)->Normal;
    const float r = static_cast<const CollisionGeomSphere*>(o1->Geom)->Radius;
    contacts->position = Origin(*o1->Transform) - n * r;
    contacts->normal = n;
    contacts->depth = depth;
    return 1;
}

bool TestSpherePlane(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!PLANE_CHECKS(COLOBJ_CLASSID_SPHERE))
        return false;
    return SphereDepth(o1, o2) >= 0.0f;
}

int32_t CollideRayPlane(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                        CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !PLANE_CHECKS(COLOBJ_CLASSID_RAY))
        return 0;
    float t, a;
    if (!RayPlaneHit(o1, o2, &t, &a))
        return 0;
    const Matrix4& m = *o1->Transform;
    const Vector3& n = Plane(o2)->Normal;
    contacts->position = Origin(m) + m.GetColumn(2) * t;
    // A positive a means that the ray starts on the solid side, so the normal is turned round to
    // face the side the ray comes from.
    contacts->normal = a > 0.0f ? -n : n;
    contacts->depth = t;
    SetBodies(contacts, o1, o2);
    return 1;
}

bool TestRayPlane(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!PLANE_CHECKS(COLOBJ_CLASSID_RAY))
        return false;
    float t, a;
    return RayPlaneHit(o1, o2, &t, &a);
}

int32_t CollideBoxPlane(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                        CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !PLANE_CHECKS(COLOBJ_CLASSID_BOX))
        return 0;
    SetBodies(contacts, o1, o2);
    float A[3], B[3];
    const float depth = BoxDepth(o1, o2, A, B);
    if (depth < 0.0f)
        return 0;
    // The limit is forced into 1 to 3, so a maxContacts of zero or less still writes one contact,
    // and the array needs room for that many.
    const int32_t m = maxContacts < 1 ? 1 : (maxContacts > 3 ? 3 : maxContacts);
    const Matrix4& mat = *o1->Transform;
    const Vector3& s = static_cast<const CollisionGeomBox*>(o1->Geom)->Size;
    const float S[3] = {s.x, s.y, s.z};
    const Vector3 axis[3] = {Row(mat, 0), Row(mat, 1), Row(mat, 2)};
    const Vector3& n = Plane(o2)->Normal;

    Vector3 p = Origin(mat);
    // Walking half an edge against the normal on each axis ends at the deepest corner. An edge
    // parallel to the plane has A = 0, and either of its ends would do.
    for (int i = 0; i < 3; ++i)
        p += axis[i] * (A[i] > 0.0f ? -S[i] * 0.5f : S[i] * 0.5f);
    contacts[0].position = p;
    contacts[0].normal = n;
    contacts[0].depth = depth;
    if (m == 1)
        return 1;

    // The two sides along which the box leans least, smallest extent first.
    int first, second;
    // For a cube lying flat, B = (0, 2, 0): B[0] is below B[1], B[2] is not below B[0], and B[1]
    // is not below B[2], so first = 0 and second = 2. Those are the two horizontal edges, and the
    // contacts land on corners of the bottom face.
    if (B[0] < B[1])
    {
        if (B[2] < B[0])
            first = 2, second = 0;
        else if (B[1] < B[2])
            first = 0, second = 1;
        else
            first = 0, second = 2;
    }
    else
    {
        if (B[2] < B[1])
            first = 2, second = 1;
        else if (B[0] < B[2])
            first = 1, second = 0;
        else
            first = 1, second = 2;
    }
    // Steps a whole edge from the deepest corner to the corner at its other end, which lies B[k]
    // further out along the normal.
    auto neighbour = [&](int k) { return A[k] > 0.0f ? p + axis[k] * S[k] : p - axis[k] * S[k]; };

    // As first has the smallest extent, a neighbour already clear of the plane here means the
    // other two neighbours are clear as well, so one contact is enough.
    const float depth1 = depth - B[first];
    if (depth1 < 0.0f)
        return 1;
    contacts[1].position = neighbour(first);
    contacts[1].normal = n;
    contacts[1].depth = depth1;
    SetBodies(&contacts[1], o1, o2);
    if (m == 2)
        return 2;
    const float depth2 = depth1 - B[second];
    if (depth2 < 0.0f)
        return 2;
    contacts[2].position = neighbour(second);
    contacts[2].normal = n;
    contacts[2].depth = depth2;
    SetBodies(&contacts[2], o1, o2);
    return 3;
}

bool TestBoxPlane(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!PLANE_CHECKS(COLOBJ_CLASSID_BOX))
        return false;
    float A[3], B[3];
    return BoxDepth(o1, o2, A, B) >= 0.0f;
}

} // namespace Vesk
