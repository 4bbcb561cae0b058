// The collider base: query start, subtree listing, and the geometric tests the colliders share.
#include "Collision/MeshCollider.h"

#include "Collision/CollisionInternal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Vesk
{

// Resets a volume query's output list, collects the faces below a tree node without testing them,
// and does the overlap and distance maths for boxes, segments, points and triangles. A query
// starts with InitQuery, which sets the list and capacity that AddFace and Full rely on; the tree
// walk in the header then calls ListSubtree for nodes that lie inside the query shape. The
// functions in detail keep no state and take their shapes in one common frame, which WorldToMesh
// helps to reach. Distances stay squared, so they compare directly with a squared radius.
bool VolumeCollider::InitQuery(void* prim, int32_t maxContacts)
{
    // Cleared before the checks, so a refused query leaves capacity 0: Full() is then true and
    // AddFace writes nothing, even if an earlier query on this collider succeeded.
    m_nNumContacts = 0;
    m_nMaxContacts = 0;
    m_TouchedPrimitives = nullptr;
    m_NbVolumeBVTests = 0;
    m_NbVolumePrimTests = 0;
    if (!COLL_REQUIRE(maxContacts > 0, "maxContacts>0") || !COLL_REQUIRE(prim != nullptr, "Prim"))
        return false;
    m_nMaxContacts = maxContacts;
    m_TouchedPrimitives = prim;
    return true;
}

// Recurses into the positive child and loops on the negative one, so stack depth grows only with
// positive branches. The order of the listed faces is therefore positive side first.
void VolumeCollider::ListSubtree(const CollisionTreeStd::Node* node)
{
    while (!node->IsLeaf())
    {
        ListSubtree(node->GetPos());
        // Stops the descent once the list is full; AddFace would drop the further faces anyway,
        // but the rest of the tree would still be visited.
        if (Full())
            return;
        node = node->GetNeg();
    }
    AddFace(node->GetPrimitive());
}

// In this tree form a node has no face of its own: each of its two child slots holds either a face
// or a further node, so both slots need their own leaf check before being followed.
void VolumeCollider::ListSubtree(const CollisionTreeNoLeaf::Node* node)
{
    for (;;)
    {
        if (node->HasPosLeaf())
            AddFace(LeafPrimitive(node->m_PosData));
        else
            ListSubtree(node->GetPos());
        if (Full())
            return;
        if (node->HasNegLeaf())
        {
            AddFace(LeafPrimitive(node->m_NegData));
            return;
        }
        node = node->GetNeg();
    }
}

namespace detail
{

// On false, out is left untouched, so the caller must use its world-space values as they are. The
// fallback inverse holds for rotation plus translation; a scaled object needs InvTransform to be
// supplied.
bool WorldToMesh(const CollisionObject* object, Matrix4& out)
{
    if (!object->Transform)
        return false;
    if (object->InvTransform)
        out = *object->InvTransform;
    else
        object->Transform->GetInverseRigid(out);
    return true;
}

bool TriBoxOverlap(const Vector3& h, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // Box faces.
    for (unsigned i = 0; i < 3; ++i)
    {
        const float mn = std::min(a[i], std::min(b[i], c[i]));
        const float mx = std::max(a[i], std::max(b[i], c[i]));
        // Strict comparisons keep touching shapes as overlapping; the tests below follow the same
        // rule.
        if (mn > h[i] || mx < -h[i])
            return false;
    }
    // Triangle plane.
    const Vector3 e0 = b - a, e1 = c - b;
    // A triangle without area gives n = 0 and d = 0, which passes the plane test, so the other
    // axes decide.
    const Vector3 n = e0.Cross(e1);
    const float d = -n.Dot(a);
    Vector3 vmin, vmax;
    // Picks the two box corners lying farthest against and along n. If the first is in front of
    // the plane or the second behind it, the whole box is on one side. With h = (1,1,1) and the
    // triangle (4,0,0), (0,4,0), (0,0,4), n is (16,16,16) and d is -64; vmax gives 48 - 64 = -16,
    // so they are apart although the face tests passed.
    for (unsigned q = 0; q < 3; ++q)
    {
        if (n[q] > 0.0f)
        {
            vmin[q] = -h[q];
            vmax[q] = h[q];
        }
        else
        {
            vmin[q] = h[q];
            vmax[q] = -h[q];
        }
    }
    if (n.Dot(vmin) + d > 0.0f || n.Dot(vmax) + d < 0.0f)
        return false;

    // Edge crosses: project two vertices per axis (the edge's ends share a value).
    auto axisTest = [&](float p0, float p1, float r)
    {
        const float mn = std::min(p0, p1), mx = std::max(p0, p1);
        return !(mn > r || mx < -r);
    };
    // Projections on the cross product of a box axis and an edge. The component along that box
    // axis drops out, and rx, ry and rz give the box's half width on the same unnormalised axis.
    // An edge parallel to the box axis gives 0 on both sides and so cannot report a false gap.
    auto px = [](const Vector3& e, const Vector3& v) { return e.z * v.y - e.y * v.z; };
    auto py = [](const Vector3& e, const Vector3& v) { return e.x * v.z - e.z * v.x; };
    auto pz = [](const Vector3& e, const Vector3& v) { return e.y * v.x - e.x * v.y; };
    auto rx = [&](const Vector3& e) { return std::fabs(e.z) * h.y + std::fabs(e.y) * h.z; };
    auto ry = [&](const Vector3& e) { return std::fabs(e.z) * h.x + std::fabs(e.x) * h.z; };
    auto rz = [&](const Vector3& e) { return std::fabs(e.y) * h.x + std::fabs(e.x) * h.y; };
    const Vector3 e2 = a - c;
    // The vertex pair changes with the edge: it must hold the vertex opposite the edge and one of
    // its ends. Two ends of the same edge would project to one value and miss the triangle's
    // width.
    if (!axisTest(px(e0, a), px(e0, c), rx(e0)) || !axisTest(py(e0, a), py(e0, c), ry(e0)) ||
        !axisTest(pz(e0, b), pz(e0, c), rz(e0)))
        return false;
    if (!axisTest(px(e1, a), px(e1, c), rx(e1)) || !axisTest(py(e1, a), py(e1, c), ry(e1)) ||
        !axisTest(pz(e1, a), pz(e1, b), rz(e1)))
        return false;
    if (!axisTest(px(e2, a), px(e2, b), rx(e2)) || !axisTest(py(e2, a), py(e2, b), ry(e2)) ||
        !axisTest(pz(e2, b), pz(e2, c), rz(e2)))
        return false;
    return true;
}

// Minimises the quadratic |v0 + s*e0 + t*e1 - p|^2 over s >= 0, t >= 0, s + t <= 1. Both edges
// must start at v0. The free minimum is found first; the signs of s and t and their sum then tell
// which edge or corner to clamp to.
float PointTriangleSqrDist(const Vector3& p, const Vector3& v0, const Vector3& e0, const Vector3& e1,
                           float* outS, float* outT)
{
    const Vector3 dv = v0 - p;
    const float a = e0.Dot(e0), b = e0.Dot(e1), c = e1.Dot(e1), d = e0.Dot(dv), e = e1.Dot(dv),
                f = dv.Dot(dv);
    const float det = std::fabs(a * c - b * b);
    // Still scaled by det here, so the region can be chosen without dividing; hence the comparison
    // with det instead of 1.
    float s = b * e - c * d;
    float t = b * d - a * e;
    auto result = [&](float rs, float rt)
    {
        if (outS)
            *outS = rs;
        if (outT)
            *outT = rt;
        return rs * (a * rs + b * rt + 2.0f * d) + rt * (b * rs + c * rt + 2.0f * e) + f;
    };
    if (s + t <= det)
    {
        if (s < 0.0f)
        {
            if (t < 0.0f)
            {
                // Beyond the corner v0 on both sides: d < 0 means the distance falls along e0,
                // otherwise e1 or the corner itself holds the closest point.
                if (d < 0.0f)
                {
                    t = 0.0f;
                    s = (-d >= a) ? 1.0f : -d / a;
                }
                else
                {
                    s = 0.0f;
                    t = (e >= 0.0f) ? 0.0f : ((-e >= c) ? 1.0f : -e / c);
                }
            }
            else
            {
                s = 0.0f;
                t = (e >= 0.0f) ? 0.0f : ((-e >= c) ? 1.0f : -e / c);
            }
        }
        else if (t < 0.0f)
        {
            t = 0.0f;
            s = (d >= 0.0f) ? 0.0f : ((-d >= a) ? 1.0f : -d / a);
        }
        else
        {
            // Reached with det 0 only when s and t are both 0. FLT_MAX lets a caller that takes a
            // minimum ignore this result and rely on its edge tests.
            if (det == 0.0f)
            {
                if (outS)
                    *outS = 0.0f;
                if (outT)
                    *outT = 0.0f;
                return FLT_MAX;
            }
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
        }
    }
    else
    {
        // Squared length of the edge opposite v0, the divisor when clamping to s + t = 1. For v0 =
        // (0,0,0), e0 = (1,0,0), e1 = (0,1,0) and p = (1,1,0), s and t start as 1 with det 1, g is
        // 2 and n is 1, giving s = t = 0.5 and squared distance 0.5.
        const float g = a - 2.0f * b + c;
        if (s < 0.0f)
        {
            const float u = b + d, v = c + e;
            if (v > u)
            {
                s = (v - u >= g) ? 1.0f : (v - u) / g;
                t = 1.0f - s;
            }
            else
            {
                s = 0.0f;
                t = (v <= 0.0f) ? 1.0f : ((e >= 0.0f) ? 0.0f : -e / c);
            }
        }
        else if (t < 0.0f)
        {
            const float u = b + e, v = a + d;
            if (v > u)
            {
                t = (v - u >= g) ? 1.0f : (v - u) / g;
                s = 1.0f - t;
            }
            else
            {
                t = 0.0f;
                s = (v <= 0.0f) ? 1.0f : ((d >= 0.0f) ? 0.0f : -d / a);
            }
        }
        else
        {
            const float n = c + e - b - d;
            if (n <= 0.0f)
            {
                s = 0.0f;
                t = 1.0f;
            }
            else
            {
                s = (n >= g) ? 1.0f : n / g;
                t = 1.0f - s;
            }
        }
    }
    return result(s, t);
}

float SegmentBoxSqrDist(const Vector3& p0, const Vector3& p1, const Vector3& center, const Vector3& extents)
{
    // The squared distance along the segment is convex and quadratic between the parameters at
    // which a coordinate crosses a slab boundary: minimise it exactly on each interval.
    const Vector3 o = p0 - center;
    const Vector3 d = p1 - p0;
    // Room for both ends plus two slab crossings on each of three axes.
    float ts[8];
    int n = 0;
    ts[n++] = 0.0f;
    ts[n++] = 1.0f;
    for (unsigned i = 0; i < 3; ++i)
    {
        // A coordinate that does not change crosses no slab boundary, and the division below would
        // be by zero.
        if (d[i] == 0.0f)
            continue;
        const float t0 = (-extents[i] - o[i]) / d[i];
        const float t1 = (extents[i] - o[i]) / d[i];
        if (t0 > 0.0f && t0 < 1.0f)
            ts[n++] = t0;
        if (t1 > 0.0f && t1 < 1.0f)
            ts[n++] = t1;
    }
    for (int i = 1; i < n; ++i) // at most eight values
        for (int j = i; j > 0 && ts[j] < ts[j - 1]; --j)
            std::swap(ts[j], ts[j - 1]);
    auto distAt = [&](float t)
    {
        float sum = 0.0f;
        for (unsigned i = 0; i < 3; ++i)
        {
            const float x = std::fabs(o[i] + d[i] * t) - extents[i];
            if (x > 0.0f)
                sum += x * x;
        }
        return sum;
    };
    float best = std::min(distAt(0.0f), distAt(1.0f));
    for (int k = 0; k + 1 < n; ++k)
    {
        const float lo = ts[k], hi = ts[k + 1];
        // Equal parameters, as when the segment passes through a box edge, leave an empty
        // interval.
        if (hi <= lo)
            continue;
        const float mid = 0.5f * (lo + hi);
        // On this interval each axis is inside, above or below its slab: a fixed quadratic.
        float qa = 0.0f, qb = 0.0f;
        for (unsigned i = 0; i < 3; ++i)
        {
            const float x = o[i] + d[i] * mid;
            float bound;
            if (x > extents[i])
                bound = extents[i];
            else if (x < -extents[i])
                bound = -extents[i];
            else
                continue;
            // (o + d t - bound)^2
            qa += d[i] * d[i];
            qb += 2.0f * d[i] * (o[i] - bound);
        }
        float t = lo;
        // With extents 1 around the origin and a segment from (3,0,0) to (0,3,0), the cuts are 0,
        // 1/3, 2/3 and 1. In the middle interval qa is 18 and qb is -18, so t = 0.5 and the
        // squared distance is 0.25 + 0.25 = 0.5. With qa 0 the distance is constant here and lo
        // serves.
        if (qa > 0.0f)
            t = std::clamp(-qb / (2.0f * qa), lo, hi);
        best = std::min(best, std::min(distAt(t), std::min(distAt(lo), distAt(hi))));
    }
    return best;
}

namespace
{

bool SegmentCrossesTriangle(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& v1,
                            const Vector3& v2)
{
    const Vector3 d = p1 - p0, e1 = v1 - v0, e2 = v2 - v0;
    const Vector3 p = d.Cross(e2);
    const float det = e1.Dot(p);
    // Parallel segments and triangles without area count as not crossing; a segment lying in the
    // triangle's plane is left to the caller's end point and edge tests, which then find distance
    // 0.
    if (det == 0.0f)
        return false;
    const float inv = 1.0f / det;
    const Vector3 w = p0 - v0;
    const float u = w.Dot(p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3 q = w.Cross(e1);
    const float v = d.Dot(q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float t = e2.Dot(q) * inv;
    // d is the whole segment, not a unit vector, so t is a fraction of it and 0 to 1 spans both
    // ends.
    return t >= 0.0f && t <= 1.0f;
}

} // namespace

float SegmentTriangleSqrDist(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& v1,
                             const Vector3& v2)
{
    // For two convex sets that do not cross, a closest pair lies on a boundary feature: an end
    // point against the triangle, or the segment against an edge.
    if (SegmentCrossesTriangle(p0, p1, v0, v1, v2))
        return 0.0f;
    const Vector3 e0 = v1 - v0, e1 = v2 - v0;
    // The point test evaluates an expanded polynomial that can round slightly below zero; fabs
    // keeps such a value from winning the minimum as a negative distance.
    float best = std::min(std::fabs(PointTriangleSqrDist(p0, v0, e0, e1, nullptr, nullptr)),
                          std::fabs(PointTriangleSqrDist(p1, v0, e0, e1, nullptr, nullptr)));
    const Vector3* verts[3] = {&v0, &v1, &v2};
    for (int i = 0; i < 3; ++i)
    {
        Vector3 a, b;
        ClosestSegmentPoints(p0, p1, *verts[i], *verts[(i + 1) % 3], &a, &b);
        best = std::min(best, (a - b).GetSquaredLength());
    }
    return best;
}

} // namespace detail

} // namespace Vesk
