// Capsule against a triangle mesh: the faces closer than the radius to the capsule's core
// segment, and the capsule-triangle contacts of the mesh/cylinder pair.
#include "Collision/CollisionInternal.h"
#include "Collision/MeshCollider.h"

#include <ode/ode.h>

#include <cfloat>
#include <cmath>

namespace Vesk
{

// The comparison is strict, so a box exactly one radius away from the core segment is not entered.
// Face uses the same rule for triangles.
bool CylinderCollider::Overlap(const Vector3& c, const Vector3& e)
{
    ++m_NbVolumeBVTests;
    return detail::SegmentBoxSqrDist(m_P0, m_P1, c, e) < m_RadiusSq;
}

void CylinderCollider::Face(uint32_t f)
{
    const uint16_t* face = m_Faces + f * 3;
    ++m_NbVolumePrimTests;
    if (detail::SegmentTriangleSqrDist(m_P0, m_P1, m_Verts[face[0]], m_Verts[face[1]], m_Verts[face[2]]) <
        m_RadiusSq)
        AddFace(f);
}

// Brings the segment from its own space to world space, when a matrix is given, and then into mesh
// space, so the mesh vertices need no transforming during the query. The radius is not converted,
// which relies on the mesh transform keeping lengths.
int32_t CylinderCollider::Collide(const Vector3& p0, const Vector3& p1, float radius,
                                  const Matrix4* segmentMatrix, const CollisionObject* object,
                                  uint32_t* touched, int32_t maxFaces)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_MESH) || !InitQuery(touched, maxFaces))
        return 0;
    const CollisionGeomMesh& mesh = *static_cast<const CollisionGeomMesh*>(object->Geom);
    m_Faces = mesh.Faces;
    m_Verts = mesh.Verts;
    m_RadiusSq = radius * radius;
    m_P0 = segmentMatrix ? segmentMatrix->TransformPoint(p0) : p0;
    m_P1 = segmentMatrix ? segmentMatrix->TransformPoint(p1) : p1;
    Matrix4 inv;
    // When this returns false, the segment is used as it stands.
    if (detail::WorldToMesh(object, inv))
    {
        m_P0 = inv.TransformPoint(m_P0);
        m_P1 = inv.TransformPoint(m_P1);
    }
    detail::RunMeshQuery(*this, mesh, !(m_Flags & COLLIDER_NO_PRIMITIVE_TESTS));
    return m_nNumContacts;
}

namespace
{

// Axis serves as a vector component and as a matrix row index, so it has to be checked before
// either use.
bool ValidCylinder(const CollisionGeomCylinder* cyl)
{
    return COLL_REQUIRE(cyl->Axis >= 0 && cyl->Axis <= 2, "0");
}

// The capsule's core: the segment between its cap centres, in world space.
void CoreSegment(const CollisionObject* cylObj, Vector3* p0, Vector3* p1)
{
    const CollisionGeomCylinder* cyl = static_cast<const CollisionGeomCylinder*>(cylObj->Geom);
    // Length includes both caps. Length 4 with radius 1 gives cap centres at +1 and -1 on the
    // axis; length 1.5 would give -0.25, which is clamped to 0 and turns the capsule into a
    // sphere.
    float k = cyl->Length * 0.5f - cyl->Radius;
    if (k < 0.0f)
        k = 0.0f;
    Vector3 a = Vector3::ZERO, b = Vector3::ZERO;
    a[static_cast<unsigned>(cyl->Axis)] = k;
    b[static_cast<unsigned>(cyl->Axis)] = -k;
    *p0 = cylObj->Transform->TransformPoint(a);
    *p1 = cylObj->Transform->TransformPoint(b);
}

Vector3 SafeNormalize(const Vector3& v)
{
    // ODE vectors carry a fourth padding element, and dReal may be float or double depending on
    // how ODE was built, hence the copies in and out.
    dReal a[4] = {v.x, v.y, v.z, 0};
    dSafeNormalize3(a);
    return Vector3(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]));
}

// Separating-axis test between one capsule and a series of triangles. C, a, r and L must be set
// first, with a as a unit vector. TestCapsuleTriangle then rebuilds the per-triangle state on each
// call and appends to local, which collects the contacts of all triangles.
struct CapsuleTriangle
{
    static constexpr uint32_t kCapacity = MAX_CYLINDERMESH_FACES;

    struct Local
    {
        Vector3 pos, normal;
        float depth;
        int32_t kept;
        uint32_t face;
    };

    Vector3 bestNormal;
    // bestDepth is zero or negative for an accepted axis, and the value nearest zero marks the
    // shallowest overlap. bestCenter and bestHalf describe the triangle's interval on that axis,
    // relative to C.
    float bestDepth = 0, bestCenter = 0, bestHalf = 0;
    int32_t bestAxis = 0;
    Vector3 N;
    Vector3 V[3];
    uint32_t count = 0;
    Local local[kCapacity];
    Vector3 C, a;
    float r = 0, L = 0;
    Vector3 E[3];

    float CoreHalf() const
    {
        const float k = L * 0.5f - r;
        return k < 0.0f ? 0.0f : k;
    }

    // Returns false if this axis separates the shapes. Along the capsule axis with core half 1 and
    // radius 1, rc is 2; a triangle spanning 1 to 3 has centre 2 and half 1, so depth is 2 - 3 =
    // -1.
    bool TestAxis(Vector3 axis, int32_t number, bool noFlip)
    {
        // An axis of almost no length proves nothing, so it counts as not separating.
        if (axis.GetLength() < 0.00001f)
            return true;
        axis = SafeNormalize(axis);
        const float rc = std::fabs(axis.Dot(a)) * CoreHalf() + r;
        const float p0 = V[0].Dot(axis), p1 = V[1].Dot(axis), p2 = V[2].Dot(axis);
        const float lo = std::fmin(p0, std::fmin(p1, p2)), hi = std::fmax(p0, std::fmax(p1, p2));
        const float centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
        if (std::fabs(centre) > rc + half)
            return false;
        const float depth = std::fabs(centre) - (rc + half);
        // A tie keeps the earlier axis, which favours the face normal because it is tested first.
        if (depth > bestDepth)
        {
            bestDepth = depth;
            bestCenter = centre;
            bestHalf = half;
            bestNormal = axis;
            bestAxis = number;
            // Turns the normal so that it points from the capsule towards the triangle. The centre
            // changes sign with it, so that the interval still matches the axis.
            if (centre < 0.0f && !noFlip)
            {
                bestNormal = -axis;
                bestCenter = -centre;
            }
        }
        return true;
    }

    // Returns true when no axis separates the shapes, leaving the shallowest one in the best
    // fields, and false at the first axis that does.
    bool FindSeparatingAxis(const Vector3& v0, const Vector3& v1, const Vector3& v2)
    {
        bestDepth = -FLT_MAX;
        bestAxis = 0;
        const Vector3 v[3] = {v0, v1, v2};
        // TestAxis projects vertices relative to the capsule centre, while the axes below are
        // built from the world-space points in v, cp0 and cp1.
        for (int i = 0; i < 3; ++i)
            V[i] = v[i] - C;
        const float k = CoreHalf();
        const Vector3 cp0 = C + a * k, cp1 = C - a * k;
        if (!TestAxis(-N, 1, true))
            return false;
        for (int i = 0; i < 3; ++i)
        {
            // The cross product vanishes when the edge runs parallel to the capsule, so such an
            // edge is skipped.
            const Vector3 ax = a.Cross(E[i]);
            if (ax.GetSquaredLength() > 0.000001f && !TestAxis(ax, 2 + i, false))
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            // The double cross product gives the direction from the cap centre straight to the
            // edge's line, at right angles to the edge.
            const Vector3 ax = ((cp0 - v[i]).Cross(E[i])).Cross(E[i]);
            if (ax.GetSquaredLength() > 0.000001f && !TestAxis(ax, 5 + i, false))
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            const Vector3 ax = ((cp1 - v[i]).Cross(E[i])).Cross(E[i]);
            if (ax.GetSquaredLength() > 0.000001f && !TestAxis(ax, 8 + i, false))
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            // Here the direction is at right angles to the capsule axis, from the core's line to
            // the vertex.
            const Vector3 ax = ((v[i] - cp0).Cross(a)).Cross(a);
            if (ax.GetSquaredLength() > 0.000001f && !TestAxis(ax, 11 + i, false))
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            const Vector3 ax = v[i] - cp0;
            if (ax.GetSquaredLength() > 0.000001f && !TestAxis(ax, 14 + i, false))
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            const Vector3 ax = v[i] - cp1;
            if (ax.GetSquaredLength() > 0.000001f && !TestAxis(ax, 17 + i, false))
                return false;
        }
        return true;
    }

    // Cuts off the part where n.Dot(p) + d is negative and returns false if nothing is left. With
    // distances -1 and 3 the factor is -1 / -4 = 0.25, so p0 moves a quarter of the way to p1,
    // onto the plane.
    static bool ClipSegmentToPlane(Vector3& p0, Vector3& p1, const Vector3& n, float d)
    {
        const float d0 = n.Dot(p0) + d, d1 = n.Dot(p1) + d;
        if (d0 < 0.0f && d1 < 0.0f)
            return false;
        if (d0 > 0.0f && d1 > 0.0f)
            return true;
        if ((d0 > 0.0f && d1 < 0.0f) || (d0 < 0.0f && d1 > 0.0f))
        {
            const Vector3 cross = p0 - (p0 - p1) * (d0 / (d0 - d1));
            if (d0 < 0.0f)
                p0 = cross;
            else
                p1 = cross;
        }
        return true;
    }

    // Finds the shallowest axis, moves the core segment to the capsule's surface along it, clips
    // that segment to the triangle and stores its two ends as contacts.
    void TestCapsuleTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2, uint32_t face)
    {
        E[0] = v1 - v0;
        E[1] = v2 - v1;
        E[2] = v0 - v2;
        N = SafeNormalize(E[1].Cross(v0 - v1));
        // Triangles are one-sided: a capsule whose centre lies behind the face gets no contact
        // from it.
        if (N.Dot(C) - N.Dot(v0) < 0.0f)
            return;
        if (!FindSeparatingAxis(v0, v1, v2) || bestAxis == 0)
            return;
        const Vector3 n = bestNormal;
        const float k = CoreHalf();
        const Vector3 Q = C + n * r;
        // Made relative to v0, so the face plane and the two edge planes through v0 need no offset
        // of their own.
        Vector3 p0 = Q + a * k - v0, p1 = Q - a * k - v0;
        // These point into the triangle, given that N follows the winding v0, v1, v2.
        const Vector3 n1 = N.Cross(E[0]), n2 = N.Cross(E[1]), n3 = N.Cross(E[2]);
        // The first plane keeps the part that has sunk below the face. The edge planes are
        // loosened by 0.00001 so that rounding does not lose points on an edge; the second edge
        // misses v0, so its offset is measured from E[0], which is v1.
        if (!ClipSegmentToPlane(p0, p1, -N, 0.0f) || !ClipSegmentToPlane(p0, p1, n1, 0.00001f) ||
            !ClipSegmentToPlane(p0, p1, n2, -(E[0].Dot(n2) - 0.00001f)) ||
            !ClipSegmentToPlane(p0, p1, n3, 0.00001f))
            return;
        p0 += v0;
        p1 += v0;
        // Depth is how far the point reaches past the near end of the triangle's interval. A point
        // at 1 along n against an interval starting at 0.75 gives 0.25.
        float d0 = (p0 - C).Dot(n) - (bestCenter - bestHalf);
        float d1 = (p1 - C).Dot(n) - (bestCenter - bestHalf);
        if (d0 < 0.0f)
            d0 = 0.0f;
        if (d1 < 0.0f)
            d1 = 0.0f;
        if (count < kCapacity)
            local[count++] = {p0, n, d0, 1, face};
        if (count < kCapacity)
            local[count++] = {p1, n, d1, 1, face};
    }

    // Marks duplicates instead of removing them, so indices stay valid during the loops. Of two
    // matching contacts the deeper one stays, and the earlier one on a tie.
    void MergeNearContacts()
    {
        auto near = [](const Vector3& u, const Vector3& w)
        {
            return std::fabs(u.x - w.x) < 0.0001f && std::fabs(u.y - w.y) < 0.0001f &&
                   std::fabs(u.z - w.z) < 0.0001f;
        };
        for (uint32_t i = 0; i + 1 < count; ++i)
            for (uint32_t j = i + 1; j < count; ++j)
                if (near(local[i].pos, local[j].pos) && near(local[i].normal, local[j].normal))
                {
                    if (local[j].depth > local[i].depth)
                        local[i].kept = 0;
                    else
                        local[j].kept = 0;
                }
    }
};

} // namespace

int32_t CollideCylinderMesh(const CollisionObject* obj1, const CollisionObject* obj2, uint32_t* touched,
                            int32_t maxFaces)
{
    if (!detail::CheckObject(obj1, COLOBJ_CLASSID_CYLINDER, "obj1 != NULL", "obj1->Geom != NULL",
                             "obj1->Geom->ClassID == COLOBJ_CLASSID_CYLINDER", "obj1->Transform", __FILE__,
                             __LINE__) ||
        !detail::CheckObject(obj2, COLOBJ_CLASSID_MESH, "obj2 != NULL", "obj2->Geom != NULL",
                             "obj2->Geom->ClassID == COLOBJ_CLASSID_MESH", nullptr, __FILE__, __LINE__))
        return 0;
    const CollisionGeomCylinder* cyl = static_cast<const CollisionGeomCylinder*>(obj1->Geom);
    if (!ValidCylinder(cyl))
        return 0;
    Vector3 p0, p1;
    CoreSegment(obj1, &p0, &p1);
    CylinderCollider collider;
    // With the first flag cleared, faces are tested against the real distance.
    collider.m_Flags &= ~(COLLIDER_NO_PRIMITIVE_TESTS | COLLIDER_UNSUPPORTED_OPTION);
    return collider.Collide(p0, p1, cyl->Radius, nullptr, obj2, touched, maxFaces);
}

int32_t CollideMeshCylinder(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxContacts,
                            CollisionContact* contacts)
{
    if (!detail::CheckObject(obj1, COLOBJ_CLASSID_MESH, "obj1 != NULL", "obj1->Geom != NULL",
                             "obj1->Geom->ClassID == COLOBJ_CLASSID_MESH", nullptr, __FILE__, __LINE__) ||
        !detail::CheckObject(obj2, COLOBJ_CLASSID_CYLINDER, "obj2 != NULL", "obj2->Geom != NULL",
                             "obj2->Geom->ClassID == COLOBJ_CLASSID_CYLINDER", "obj2->Transform != NULL",
                             __FILE__, __LINE__) ||
        maxContacts <= 0 || !contacts)
        return 0;
    const CollisionGeomCylinder* cyl = static_cast<const CollisionGeomCylinder*>(obj2->Geom);
    if (!ValidCylinder(cyl))
        return 0;
    const CollisionGeomMesh& mesh = *static_cast<const CollisionGeomMesh*>(obj1->Geom);
    CapsuleTriangle ctx;
    ctx.C = obj2->Transform->GetTranslation();
    // The matrix row is the capsule's axis in world space, and the projection in TestAxis needs it
    // to have unit length.
    ctx.a = obj2->Transform->GetRow(cyl->Axis);
    ctx.r = cyl->Radius;
    ctx.L = cyl->Length;
    // Limits the faces gathered as well as the contacts written, and keeps the query inside the
    // local faces array.
    const int32_t count = maxContacts < MAX_CYLINDERMESH_FACES ? maxContacts : MAX_CYLINDERMESH_FACES;

    Vector3 p0, p1;
    CoreSegment(obj2, &p0, &p1);
    CylinderCollider collider;
    collider.m_Flags &= ~(COLLIDER_NO_PRIMITIVE_TESTS | COLLIDER_UNSUPPORTED_OPTION);
    uint32_t faces[MAX_CYLINDERMESH_FACES];
    const int32_t n = collider.Collide(p0, p1, ctx.r, nullptr, obj1, faces, count);
    if (n == 0)
        return 0;
    for (int32_t i = 0; i < n && ctx.count < static_cast<uint32_t>(count); ++i)
    {
        const uint16_t* face = mesh.Faces + faces[i] * 3;
        Vector3 v0 = mesh.Verts[face[0]], v1 = mesh.Verts[face[1]], v2 = mesh.Verts[face[2]];
        // A mesh without a transform already has its vertices in world space.
        if (obj1->Transform)
        {
            v0 = obj1->Transform->TransformPoint(v0);
            v1 = obj1->Transform->TransformPoint(v1);
            v2 = obj1->Transform->TransformPoint(v2);
        }
        ctx.TestCapsuleTriangle(v0, v1, v2, faces[i]);
    }
    if (ctx.count == 0)
        return 0;
    if (ctx.count > 1)
        ctx.MergeNearContacts();
    int32_t out = 0;
    // Each triangle adds contacts in pairs, so ctx.count can pass the limit: with a limit of 3,
    // two triangles may store 4. The test on out keeps the caller's array from overflowing.
    for (uint32_t i = 0; i < ctx.count && out < count; ++i)
    {
        if (!ctx.local[i].kept)
            continue;
        CollisionContact& c = contacts[out++];
        c.position = ctx.local[i].pos;
        c.normal = ctx.local[i].normal;
        c.depth = ctx.local[i].depth;
        c.face = static_cast<int32_t>(ctx.local[i].face);
        c.body1 = obj1->Body;
        c.body2 = obj2->Body;
    }
    return out;
}

} // namespace Vesk
