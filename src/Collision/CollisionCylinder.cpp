// Capsule geometry ("cylinder": a cylinder closed by two hemispheres, Length tip to tip): the
// capsule's pairs against spheres, capsules, planes and boxes, and its operations.
#include "Collision/CollisionInternal.h"

namespace Vesk
{

using namespace detail;

namespace
{

// Plain cast; callers verify the class id first.
const CollisionGeomCylinder* Cyl(const CollisionObject* o)
{
    return static_cast<const CollisionGeomCylinder*>(o->Geom);
}

// Axis selects a matrix row and an element of three-element arrays, so it has to be checked before
// either is indexed.
bool ValidAxis(const CollisionGeomCylinder* c)
{
    return COLL_REQUIRE(c->Axis >= 0 && c->Axis <= 2, "Axis >= 0 && Axis <= 2");
}

// Half length of the core segment used by the pair functions: a record whose length does not
// exceed its diameter keeps its full length as core.
float PairHalfCore(const CollisionGeomCylinder* c)
{
    // Length 6 with radius 1 gives (6 - 2) / 2 = 2. Length 1.5 with radius 1 takes the other
    // branch and gives 0.75.
    return c->Length > 2.0f * c->Radius ? (c->Length - 2.0f * c->Radius) * 0.5f : c->Length * 0.5f;
}

// Length of the straight part between the caps for volume, drawing and water: never negative,
// so a record shorter than its diameter measures as a sphere.
float CoreLength(const CollisionGeomCylinder* c)
{
    // Length 6 with radius 1 leaves 4; length 1.5 with radius 1 would give -0.5 and becomes 0.
    const float l = c->Length - 2.0f * c->Radius;
    return l > 0.0f ? l : 0.0f;
}

// The closest points of the segments a1a2 and b1b2, feature by feature; built into the capsule
// pair, which takes it once per pair.
[[gnu::always_inline]] inline void SegmentPoints(const Vector3& a1, const Vector3& a2, const Vector3& b1,
                                                 const Vector3& b2, Vector3* cp1, Vector3* cp2)
{
    // Tries the four pairs of end points, then each end against the inside of the other segment,
    // and finally the insides of both. A candidate is accepted when sliding along either segment
    // cannot shorten the distance, which the signs of the dot products tell. The order matters:
    // the last step does not clamp and relies on the earlier cases having been ruled out.
    const Vector3 A = a2 - a1, Bv = b2 - b1;
    const Vector3 b1a1 = b1 - a1;
    const float d1 = A.Dot(b1a1), e1 = Bv.Dot(b1a1);
    // a1 and b1 are closest when b1 does not lie ahead of a1 along A and moving from b1 towards b2
    // leads away from a1. The next three tests are the same with the signs turned for the other
    // ends.
    if (d1 <= 0.0f && e1 >= 0.0f)
    {
        *cp1 = a1;
        *cp2 = b1;
        return;
    }
    const Vector3 b2a1 = b2 - a1;
    const float d2 = A.Dot(b2a1), e2 = Bv.Dot(b2a1);
    if (d2 <= 0.0f && e2 <= 0.0f)
    {
        *cp1 = a1;
        *cp2 = b2;
        return;
    }
    const Vector3 b1a2 = b1 - a2;
    const float d3 = A.Dot(b1a2), e3 = Bv.Dot(b1a2);
    if (d3 >= 0.0f && e3 >= 0.0f)
    {
        *cp1 = a2;
        *cp2 = b1;
        return;
    }
    const Vector3 b2a2 = b2 - a2;
    const float d4 = A.Dot(b2a2), e4 = Bv.Dot(b2a2);
    if (d4 >= 0.0f && e4 <= 0.0f)
    {
        *cp1 = a2;
        *cp2 = b2;
        return;
    }
    const float la = A.Dot(A);
    // b1 projects inside the first segment. k is the position along it as a fraction, and la > 0
    // keeps a segment shrunk to a point from being divided by. The dot product then confirms that
    // b1 is still the best point of its own segment.
    if (d1 >= 0.0f && d3 <= 0.0f && la > 0.0f)
    {
        const float k = d1 / la;
        if (Bv.Dot(b1a1 - A * k) >= 0.0f)
        {
            *cp1 = a1 + A * k;
            *cp2 = b1;
            return;
        }
    }
    if (d2 >= 0.0f && d4 <= 0.0f && la > 0.0f)
    {
        const float k = d2 / la;
        if (Bv.Dot(b2a1 - A * k) <= 0.0f)
        {
            *cp1 = a1 + A * k;
            *cp2 = b2;
            return;
        }
    }
    const float lb = Bv.Dot(Bv);
    // The same with the roles exchanged: an end of the first segment against the inside of the
    // second.
    if (e1 <= 0.0f && e2 >= 0.0f && lb > 0.0f)
    {
        const float k = -e1 / lb;
        if (A.Dot(-b1a1 - Bv * k) >= 0.0f)
        {
            *cp1 = a1;
            *cp2 = b1 + Bv * k;
            return;
        }
    }
    if (e3 <= 0.0f && e4 >= 0.0f && lb > 0.0f)
    {
        const float k = -e3 / lb;
        if (A.Dot(-b1a2 - Bv * k) <= 0.0f)
        {
            *cp1 = a2;
            *cp2 = b1 + Bv * k;
            return;
        }
    }
    const float m = A.Dot(Bv);
    const float det = la * lb - m * m;
    // Parallel or zero-length segments leave nothing to divide by, so the first ends are returned.
    if (det <= 0.0f)
    {
        *cp1 = a1;
        *cp2 = b1;
        return;
    }
    // Solves for the two points whose connecting line is perpendicular to both segments. For
    // (-1,0,0)-(1,0,0) and (0,-1,1)-(0,1,1): la = lb = 4, m = 0, d1 = 2, e1 = -2, det = 16, so s =
    // u = 8 / 16 = 0.5, the two midpoints.
    const float s = (lb * d1 - m * e1) / det;
    const float u = (m * d1 - la * e1) / det;
    *cp1 = a1 + A * s;
    *cp2 = b1 + Bv * u;
}
} // namespace

// Makes the same search callable from other source files; the capsule pair uses the inlined body
// directly.
void ClosestSegmentPoints(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2,
                          Vector3* cp1, Vector3* cp2)
{
    SegmentPoints(a1, a2, b1, b2, cp1, cp2);
}

// The closest points of the segment p1p2 and a box (centre, unit axes, half sides): the squared
// distance is minimised along the segment, region by region.
void ClosestSegmentBoxPoints(const Vector3& p1, const Vector3& p2, const Vector3& center,
                             const Vector3 axis[3], const float half[3], Vector3* onSegment, Vector3* onBox)
{
    // Works in the box's axes with t running from 0 at p1 to 1 at p2. Along the segment the
    // squared distance is a chain of parabolas that change where a face plane is crossed, so its
    // derivative is piecewise linear and never falls. The code walks from crossing to crossing
    // until the derivative reaches zero.
    float s[3], v[3], sign[3], anchor[3], v2[3];
    int region[3];
    const Vector3 rel = p1 - center, dir = p2 - p1;
    for (int i = 0; i < 3; ++i)
    {
        s[i] = axis[i].Dot(rel);
        v[i] = axis[i].Dot(dir);
        sign[i] = 1.0f;
        // Mirrors the axis so that the direction is never negative. Crossings then happen in one
        // order, lower face before upper, and sign undoes the mirroring at the end.
        if (v[i] < 0.0f)
        {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        }
        v2[i] = v[i] * v[i];
    }
    for (int i = 0; i < 3; ++i)
    {
        if (v[i] > 0.0f)
        {
            // region is -1 before the lower face, 0 between the faces and 1 beyond the upper one.
            // anchor is the t of the next face crossing or, in region 1, of the upper face already
            // passed, which makes it zero or negative at the start.
            if (s[i] < -half[i])
            {
                region[i] = -1;
                anchor[i] = (-half[i] - s[i]) / v[i];
            }
            else
            {
                region[i] = s[i] > half[i] ? 1 : 0;
                anchor[i] = (half[i] - s[i]) / v[i];
            }
        }
        else
        {
            // No movement along this axis, so its distance cannot change. The anchor of 2 lies
            // beyond the end of the segment and is never reached.
            region[i] = 0;
            anchor[i] = 2.0f;
        }
    }
    float t = 0.0f;
    // Half the derivative of the squared distance at t = 0. Axes in region 0 add nothing. If it is
    // not negative, moving along the segment gains nothing and p1 stays the closest point.
    float g = 0.0f;
    for (int i = 0; i < 3; ++i)
        g -= (region[i] ? v2[i] : 0.0f) * anchor[i];
    if (g < 0.0f)
    {
        for (;;)
        {
            // The nearest crossing still ahead, or the end of the segment if there is none.
            float next = 1.0f;
            for (int i = 0; i < 3; ++i)
                if (anchor[i] > t && anchor[i] < 1.0f && anchor[i] < next)
                    next = anchor[i];
            float gn = 0.0f;
            for (int i = 0; i < 3; ++i)
                gn += (region[i] ? v2[i] : 0.0f) * (next - anchor[i]);
            // The derivative changes sign in this stretch, and since it is linear there the zero
            // follows directly. For half sizes 1 and a segment from (-3,2,0) to (1,2,0): v = 4,
            // the x anchor is 0.5, g = -8 and gn = 0, so slope = 16 and t = 0.5. That gives
            // (-1,2,0) on the segment and (-1,1,0) on the box.
            if (gn >= 0.0f)
            {
                const float slope = (gn - g) / (next - t);
                t -= g / slope;
                break;
            }
            // Several axes may cross at the same t, and each one has to advance. The new anchor is
            // the upper face, which serves as the next crossing in region 0 and as the zero of the
            // distance in region 1.
            for (int i = 0; i < 3; ++i)
                if (anchor[i] == next)
                {
                    anchor[i] = (half[i] - s[i]) / v[i];
                    ++region[i];
                }
            t = next;
            g = gn;
            // The distance still falls at the far end, so p2 is the closest point.
            if (!(t < 1.0f))
            {
                t = 1.0f;
                break;
            }
        }
    }
    *onSegment = p1 + dir * t;
    // The box point is the segment point clamped to the half sizes on every axis. Where the
    // segment point lies inside the box, the two results coincide.
    Vector3 b = center;
    for (int i = 0; i < 3; ++i)
        b += axis[i] * Clampf(sign[i] * (s[i] + t * v[i]), -half[i], half[i]);
    *onBox = b;
}

// Uses the names o1 and o2 of the surrounding function. The capsule is always the first object.
#define CYL_PAIR_CHECKS(kind) (COLL_CHECK_O1(COLOBJ_CLASSID_CYLINDER) && COLL_CHECK_O2(kind))

// Finds the point of the core segment nearest the sphere's centre and treats the pair as two
// spheres. contacts[0] has its bodies set even when there is no contact, so the buffer needs room
// for one record.
int32_t CollideCylinderSphere(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                              CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !CYL_PAIR_CHECKS(COLOBJ_CLASSID_SPHERE) ||
        !ValidAxis(Cyl(o1)))
        return 0;
    const CollisionGeomCylinder* cyl = Cyl(o1);
    const Vector3 C = Origin(*o1->Transform);
    const Vector3 a = Row(*o1->Transform, cyl->Axis);
    const float h = PairHalfCore(cyl);
    const Vector3 S = Origin(*o2->Transform);
    // t is a distance along the axis, which presumes a unit matrix row; the clamp holds it between
    // the cap centres.
    const float t = Clampf(a.Dot(S - C), -h, h);
    const int32_t n = SphereContact(C + a * t, cyl->Radius, S,
                                    static_cast<const CollisionGeomSphere*>(o2->Geom)->Radius, contacts);
    SetBodies(contacts, o1, o2);
    return n;
}

// Nearly parallel capsules get up to two contacts, at the ends of the stretch where they run side
// by side, so that one can rest on the other without rocking. Other positions get one contact at
// the closest points of the cores.
int32_t CollideCylinderCylinder(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                                CollisionContact* contacts)
{
    COLL_PAIR_OR_RETURN(COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_CYLINDER)
    if (!ValidAxis(Cyl(o1)) || !ValidAxis(Cyl(o2)))
        return 0;
    const CollisionGeomCylinder* c1 = Cyl(o1);
    const CollisionGeomCylinder* c2 = Cyl(o2);
    const Vector3 C1 = Origin(*o1->Transform), C2 = Origin(*o2->Transform);
    const Vector3 a1 = Row(*o1->Transform, c1->Axis);
    Vector3 a2 = Row(*o2->Transform, c2->Axis);
    const float h1 = PairHalfCore(c1), h2 = PairHalfCore(c2);
    const float r1 = c1->Radius, r2 = c2->Radius;
    int32_t n = 0;

    const float k = a1.Dot(a2);
    // 1 - k * k is the squared sine of the angle between the axes, so the limit corresponds to a
    // sine of 0.01, a little over half a degree.
    const bool parallel = 1.0f - k * k < 0.0001f;
    bool done = false;
    if (parallel)
    {
        // Turning the second axis to face the same way lets one offset q convert positions; a
        // capsule is symmetric, so its shape is unaffected.
        if (k < 0.0f)
            a2 = -a2;
        const float q = (C1 - C2).Dot(a1);
        // The shared stretch, measured from C1; position s on the first core faces s + q on the
        // second. With h1 = h2 = 2 and C2 lying 1 ahead, q = -1, lo = -1 and hi = 2, which are
        // positions -2 and 1 on the second core. If lo exceeds hi, the capsules lie end to end and
        // the general case takes over.
        const float lo = std::fmax(-h1, -h2 - q);
        const float hi = std::fmin(h1, h2 - q);
        if (lo <= hi)
        {
            if (maxContacts >= 2 && lo < hi)
            {
                // Both ends must touch for this result. If one misses, the single contact below
                // overwrites contacts[0].
                if (SphereContact(C1 + a1 * lo, r1, C2 + a2 * (lo + q), r2, &contacts[0]) &&
                    SphereContact(C1 + a1 * hi, r1, C2 + a2 * (hi + q), r2, &contacts[1]))
                {
                    n = 2;
                    done = true;
                }
            }
            if (!done)
            {
                // One contact in the middle of the stretch, used when there is room for just one,
                // when the stretch is a point, or when an end missed.
                const float s = (lo + hi) * 0.5f;
                n = SphereContact(C1 + a1 * s, r1, C2 + a2 * (s + q), r2, &contacts[0]);
                done = true;
            }
        }
    }
    if (!done)
    {
        Vector3 cp1, cp2;
        SegmentPoints(C1 + a1 * h1, C1 - a1 * h1, C2 + a2 * h2, C2 - a2 * h2, &cp1, &cp2);
        n = SphereContact(cp1, r1, cp2, r2, &contacts[0]);
    }
    for (int32_t i = 0; i < n; ++i)
        SetBodies(&contacts[i], o1, o2);
    return n;
}

// Tests the two end spheres of the core against the plane. The end lying further against the
// normal comes first, so contacts[0] is the deeper one, and if that end misses, the other need not
// be tried. SetupWater depends on this function too.
int32_t CollideCylinderPlane(const CollisionObject* o1, const CollisionObject* o2, int32_t maxContacts,
                             CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !CYL_PAIR_CHECKS(COLOBJ_CLASSID_PLANE) ||
        !ValidAxis(Cyl(o1)))
        return 0;
    const CollisionGeomCylinder* cyl = Cyl(o1);
    const CollisionGeomPlane* plane = static_cast<const CollisionGeomPlane*>(o2->Geom);
    const Vector3 C = Origin(*o1->Transform);
    const Vector3 a = Row(*o1->Transform, cyl->Axis);
    const float h = PairHalfCore(cyl);
    const float r = cyl->Radius;
    const Vector3& n = plane->Normal;
    const float sigma = n.Dot(a) > 0.0f ? -1.0f : 1.0f;
    const Vector3 P1 = C + a * (h * sigma);
    // Overlap of the end sphere with the plane, expecting a unit normal. For a floor at 0, radius
    // 1 and an end centre at height 0.5 it is 0 - 0.5 + 1 = 0.5. Exactly touching gives 0 and
    // still counts as a contact.
    const float depth1 = plane->Distance - n.Dot(P1) + r;
    if (depth1 < 0.0f)
        return 0;
    // The point of the end sphere furthest against the normal, not a point on the plane.
    contacts[0].position = P1 - n * r;
    contacts[0].normal = n;
    contacts[0].depth = depth1;
    SetBodies(&contacts[0], o1, o2);
    if (maxContacts < 2)
        return 1;
    const Vector3 P2 = C - a * (h * sigma);
    const float depth2 = plane->Distance - n.Dot(P2) + r;
    if (!(depth2 >= 0.0f))
        return 1;
    contacts[1].position = P2 - n * r;
    contacts[1].normal = n;
    contacts[1].depth = depth2;
    SetBodies(&contacts[1], o1, o2);
    return 2;
}

// Replaces the capsule by a sphere at the core point nearest the box, and the box by a sphere of
// radius 0 at its nearest point. One contact at most results, and contacts[0] is touched even
// without one.
int32_t CollideCylinderBox(const CollisionObject* o1, const CollisionObject* o2, int32_t /*maxContacts*/,
                           CollisionContact* contacts)
{
    if (!COLL_REQUIRE(contacts != nullptr, "contact") || !CYL_PAIR_CHECKS(COLOBJ_CLASSID_BOX) ||
        !ValidAxis(Cyl(o1)))
        return 0;
    const CollisionGeomCylinder* cyl = Cyl(o1);
    const Vector3 C = Origin(*o1->Transform);
    const Vector3 a = Row(*o1->Transform, cyl->Axis);
    const float h = PairHalfCore(cyl);
    const Matrix4& bm = *o2->Transform;
    const Vector3 axes[3] = {Row(bm, 0), Row(bm, 1), Row(bm, 2)};
    const Vector3& size = static_cast<const CollisionGeomBox*>(o2->Geom)->Size;
    const float half[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    Vector3 pl, pb;
    ClosestSegmentBoxPoints(C + a * h, C - a * h, Origin(bm), axes, half, &pl, &pb);
    const int32_t n = SphereContact(pl, cyl->Radius, pb, 0.0f, contacts);
    SetBodies(contacts, o1, o2);
    return n;
}

// --- Operations ---

namespace
{

#define CYL_CHECK() COLL_CHECK_OBJECT(COLOBJ_CLASSID_CYLINDER)

constexpr float kFourThirdsPi = 4.1887903f;
constexpr float kTwoThirdsPi = 2.0943952f;

// Length runs tip to tip and so already includes the caps; the radius decides only when a record's
// Length is smaller than it.
float CylGetMaxSize(const CollisionObject* object)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_CYLINDER))
        return 0.0f;
    return std::fmax(Cyl(object)->Radius, Cyl(object)->Length);
}

// Straight part plus the two caps, which together make one sphere. Radius 1 and Length 4 give 2 *
// pi + 4.19, about 10.47.
float CapsuleVolume(const CollisionGeomCylinder* c)
{
    const float r = c->Radius;
    return r * r * (CoreLength(c) * V3D_PI) + r * r * r * kFourThirdsPi;
}

float CylGetVolume(const CollisionObject* object)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_CYLINDER))
        return 0.0f;
    return CapsuleVolume(Cyl(object));
}

void CylGetBounds(const CollisionObject* object, Box3* bounds)
{
    if (!COLL_REQUIRE(bounds != nullptr, "bounds") || !CYL_CHECK())
        return;
    const CollisionGeomCylinder* c = Cyl(object);
    const Matrix4& M = *object->Transform;
    // Without a valid axis there is no extent to compute, so the bounds collapse to the object's
    // position.
    if (!ValidAxis(c))
    {
        bounds->min = bounds->max = Origin(M);
        return;
    }
    // Half sizes of an upright box around the capsule: the radius across and half the Length along
    // the axis. The loops below turn that box into the world, so for a tilted capsule the bounds
    // include the box's corners and are wider than the capsule. No margin is added.
    float e[3] = {c->Radius, c->Radius, c->Radius};
    e[c->Axis] = c->Length * 0.5f;
    const Vector3 corner = M.TransformPoint(Vector3(-e[0], -e[1], -e[2]));
    float mn[3] = {corner.x, corner.y, corner.z};
    float mx[3] = {corner.x, corner.y, corner.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const float d = (2.0f * e[i]) * M.m[i][j];
            if (std::signbit(d))
                mn[j] += d;
            else
                mx[j] += d;
        }
    bounds->min = Vector3(mn[0], mn[1], mn[2]);
    bounds->max = Vector3(mx[0], mx[1], mx[2]);
}

void CylDraw(const CollisionObject* object, uint32_t color)
{
    if (!CYL_CHECK())
        return;
    const CollisionGeomCylinder* c = Cyl(object);
    const CollisionDebugDraw* draw = GetCollisionDebugDraw();
    // A bad axis is skipped silently here, and the test has to come before Axis selects a callback
    // or a row.
    if (!draw || c->Axis < 0 || c->Axis > 2)
        return;
    const Matrix4& M = *object->Transform;
    const float core = CoreLength(c);
    auto cylinder = c->Axis == 0 ? draw->CylinderX : (c->Axis == 1 ? draw->CylinderY : draw->CylinderZ);
    if (cylinder)
        cylinder(M, color, core, c->Radius);
    // The caps are drawn as whole spheres centred on the ends of the straight part. This callback
    // is optional separately from the cylinder ones.
    if (draw->SphereTransformed)
    {
        const Vector3 C = Origin(M);
        const Vector3 a = Row(M, c->Axis);
        Matrix4 capM = M;
        capM.SetTranslationPart(C + a * (core * 0.5f));
        draw->SphereTransformed(capM, color, c->Radius);
        capM.SetTranslationPart(C - a * (core * 0.5f));
        draw->SphereTransformed(capM, color, c->Radius);
    }
}

bool CylIsPointInside(const CollisionObject* object, const Vector3& point)
{
    if (!CYL_CHECK() || !ValidAxis(Cyl(object)))
        return false;
    const CollisionGeomCylinder* c = Cyl(object);
    Matrix4 inv;
    const Matrix4* W = object->InvTransform;
    if (!W)
    {
        object->Transform->GetInverse(inv);
        W = &inv;
    }
    const Vector3 q = W->TransformPoint(point);
    const float qv[3] = {q.x, q.y, q.z};
    const float qa = qv[c->Axis];
    // Modulo 3 picks the two coordinates across the axis: for axis 2 these are 0 and 1. The test
    // compares half the Length along the axis and the radius across it, both strictly, so a point
    // on the boundary is outside.
    const float q1 = qv[(c->Axis + 1) % 3], q2 = qv[(c->Axis + 2) % 3];
    return std::fabs(qa) < c->Length * 0.5f && q1 * q1 + q2 * q2 < c->Radius * c->Radius;
}

// The shared set-up of the water operations.
struct WaterSetup
{
    // Number of end spheres that reach below the water level, 0 to 2.
    int32_t n;
    CollisionContact c[8];
    Vector3 axis;
    // Centre of the lower cap, not the lower tip.
    Vector3 lowerEnd;
    // Both ends are wet, yet their heights differ by more than a diameter, so the capsule counts
    // as standing, not lying.
    bool steep;
    // Both end spheres are entirely under the level.
    bool submerged;
};

// Expresses the water as an upward plane at the level and reuses the plane collision, so each
// contact depth tells how far the underside of an end is below the surface. The caller must have
// checked the axis already.
void SetupWater(const CollisionObject* object, float level, WaterSetup* ws)
{
    const CollisionGeomCylinder* c = Cyl(object);
    CollisionGeomPlane plane;
    // Has to come before the plane is used, as CollideCylinderPlane checks its class id.
    InitCollisionGeom(&plane);
    plane.Normal = Vector3(0.0f, 1.0f, 0.0f);
    plane.Distance = level;
    const CollisionObject planeObj = {&plane, &Matrix4::IDENTITY, nullptr, nullptr};
    ws->n = CollideCylinderPlane(object, &planeObj, 8, ws->c);
    const Matrix4& M = *object->Transform;
    ws->axis = Row(M, c->Axis);
    const float half = CoreLength(c) * 0.5f;
    const Vector3 C = Origin(M);
    const Vector3 e1 = C - ws->axis * half, e2 = C + ws->axis * half;
    ws->lowerEnd = e1.y < e2.y ? e1 : e2;
    const float r2 = 2.0f * c->Radius;
    ws->steep = ws->n == 2 && std::fabs(ws->c[0].position.y - ws->c[1].position.y) > r2;
    // The underside of an end is one diameter below its top, so a depth over 2 * r means the top
    // is under water as well.
    ws->submerged = ws->n == 2 && ws->c[0].depth > r2 && ws->c[1].depth > r2;
}

// Returns 0 when dry and the full volume when submerged. In between it takes an estimate measured
// up from the lower end and, for a lying capsule, the larger of that and a side view estimate.
float CylGetVolumeBelow(const CollisionObject* object, float level)
{
    if (!CYL_CHECK() || !ValidAxis(Cyl(object)))
        return 0.0f;
    const CollisionGeomCylinder* c = Cyl(object);
    WaterSetup ws;
    SetupWater(object, level, &ws);
    if (ws.n == 0)
        return 0.0f;
    const float volume = CapsuleVolume(c);
    if (ws.submerged)
        return volume;
    const float r = c->Radius;
    // The estimate from the lower end: the end sphere, then the straight part above it.
    const Vector3& a = ws.axis;
    // w is the height of the highest point of the disc where the lower cap meets the straight
    // part. Below w the volume grows in proportion to the cap's depth; above it the straight part
    // is added, and the two formulas agree at level = w. Upright with radius 1, yE = 0 and level
    // 1: w = 0 and the result is 2.09 + 3.14 = 5.24.
    const float yE = ws.lowerEnd.y;
    const float w = r * std::sqrt(a.x * a.x + a.z * a.z) + yE;
    float result = level > w ? kTwoThirdsPi * r * r * (r - yE + w) + V3D_PI * r * r * (level - w)
                             : kTwoThirdsPi * r * r * (level + r - yE);
    // Side view area of the straight part, the reference for the submerged share.
    const float section = CoreLength(c) * 2.0f * r;
    if (ws.n == 2 && !ws.steep)
    {
        // Lying: the submerged share of the side silhouette between the two contacts. For a
        // short capsule standing up the contacts lie one above the other and that share is
        // empty, so the end estimate is kept when it is larger.
        float lying = 0.0f;
        // A capsule without a straight part has no side area to divide by and keeps the end
        // estimate.
        if (section > 1e-6f)
        {
            const Vector3& p0 = ws.c[0].position;
            const Vector3& p1 = ws.c[1].position;
            const float dx = p0.x - p1.x, dz = p0.z - p1.z;
            const float b = std::sqrt(dx * dx + dz * dz);
            const float dmin = std::fmin(ws.c[0].depth, ws.c[1].depth);
            const float dmax = std::fmax(ws.c[0].depth, ws.c[1].depth);
            // The submerged part of the side view is a trapezoid: width b, with the two contact
            // depths as its heights. Lying level with radius 1, a straight part of 4 and both
            // depths 1, the area is 4 of 8, so half the volume is returned.
            const float area = (dmax - dmin) * (b / 2.0f) + b * dmin;
            lying = area * volume / section;
        }
        result = std::fmax(result, lying);
    }
    // The estimates are linear approximations: keep them within the solid's volume.
    return Clampf(result, 0.0f, volume);
}

// Picks a formula by position: the object's centre when submerged, a point between the contacts
// when lying, and otherwise a point measured from the lower end. A dry capsule returns false
// without writing out.
bool CylGetCenterBelow(const CollisionObject* object, Vector3* out, float level)
{
    if (!COLL_REQUIRE(out != nullptr, "out") || !CYL_CHECK() || !ValidAxis(Cyl(object)))
        return false;
    const CollisionGeomCylinder* c = Cyl(object);
    WaterSetup ws;
    SetupWater(object, level, &ws);
    if (ws.n == 0)
        return false;
    if (ws.submerged)
    {
        *out = Origin(*object->Transform);
        return true;
    }
    if (ws.n == 2 && !ws.steep)
    {
        // Horizontally the middle of the two contacts, vertically halfway between their mean
        // height and the surface. With radius 1, both ends at height 0 and level 0, the contacts
        // are at -1 and the result is at -0.5.
        const Vector3& p0 = ws.c[0].position;
        const Vector3& p1 = ws.c[1].position;
        *out = Vector3((p0.x + p1.x) / 2.0f, ((p0.y + p1.y) / 2.0f + level) / 2.0f, (p0.z + p1.z) / 2.0f);
        return true;
    }
    const Vector3& E = ws.lowerEnd;
    // The lower cap's centre is not under water, so just the bottom of the cap is wet. The contact
    // is its lowest point, and half the depth above that is midway to the surface.
    if (level - E.y <= 0.0f)
    {
        *out = Vector3(ws.c[0].position.x, ws.c[0].position.y + ws.c[0].depth / 2.0f, ws.c[0].position.z);
        return true;
    }
    const Vector3& a = ws.axis;
    const float vertical = 1.0f - (a.x * a.x + a.z * a.z);
    // A (nearly) horizontal axis gives no distance to move along it: stay at the lower end.
    const float s = vertical > 1e-6f ? (level - E.y) / vertical * 0.5f - c->Radius * 0.25f : 0.0f;
    // The axis may point up or down. The sign of ahat.y decides whether s is added or subtracted,
    // so a positive s leads upwards from the lower end either way.
    Vector3 ahat = a;
    ahat.Normalize();
    *out = ahat.y > 0.0f ? E + ahat * s : E - ahat * s;
    return true;
}

// Blends linearly between two views, with g the cosine between dir and the axis. At g = 0 it is
// the side view, a rectangle plus the two half discs of the caps; at g = 1 it is a single disc.
// With radius 1 and a straight part of 4 these are 11.14 and 3.14. dir should have unit length,
// since a larger g would make the first weight negative.
float CylGetCrossSection(const CollisionObject* object, const Vector3& /*point*/, const Vector3& dir)
{
    if (!CYL_CHECK() || !ValidAxis(Cyl(object)))
        return 0.0f;
    const CollisionGeomCylinder* c = Cyl(object);
    const float g = std::fabs(dir.Dot(Row(*object->Transform, c->Axis)));
    const float r = c->Radius;
    return (2.0f * r * CoreLength(c) + V3D_PI * r * r) * (1.0f - g) + g * V3D_PI * r * r;
}

// sizes holds the radius and then the full tip to tip Length. Axis is left as it was.
void CylSetSize(CollisionGeom* geom, const float* sizes)
{
    if (!COLL_REQUIRE(geom != nullptr, "geom != NULL") ||
        !COLL_REQUIRE(geom->ClassID == COLOBJ_CLASSID_CYLINDER, "geom->ClassID == COLOBJ_CLASSID_CYLINDER") ||
        !COLL_REQUIRE(sizes != nullptr, "sizes"))
        return;
    CollisionGeomCylinder* c = static_cast<CollisionGeomCylinder*>(geom);
    c->Radius = sizes[0];
    c->Length = sizes[1];
}

// Yields the two tips in world space, the one on the negative side of the axis first. Room for
// fewer than two points returns 0 and writes nothing.
int32_t CylGetPoints(const CollisionObject* object, Vector3* points, int32_t maxPoints)
{
    if (!CYL_CHECK() || !COLL_REQUIRE(points != nullptr, "points") ||
        !COLL_REQUIRE(maxPoints >= 2, "maxPoints >= 2") || !ValidAxis(Cyl(object)))
        return 0;
    const CollisionGeomCylinder* c = Cyl(object);
    float tip[3] = {0.0f, 0.0f, 0.0f};
    tip[c->Axis] = c->Length * 0.5f;
    const Vector3 t(tip[0], tip[1], tip[2]);
    points[0] = object->Transform->TransformPoint(-t);
    points[1] = object->Transform->TransformPoint(t);
    return 2;
}

} // namespace

// Filled by position, in the same order as the box and compound tables.
const CollisionGeomOps g_CylinderOps = {
    CylGetMaxSize,     CylGetVolume,      CylGetBounds,       CylDraw,    CylIsPointInside,
    CylGetVolumeBelow, CylGetCenterBelow, CylGetCrossSection, CylSetSize, CylGetPoints};

} // namespace Vesk
