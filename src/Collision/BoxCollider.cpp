// Oriented box against a triangle mesh: the faces the box overlaps (tested in the box's frame),
// the box-mesh overlap test and face normals, and the box-triangle contacts of the mesh/box
// pair.
#include "Collision/CollisionInternal.h"
#include "Collision/MeshCollider.h"

#include <ode/ode.h>

#include <cfloat>
#include <cmath>

namespace Vesk
{

namespace
{

inline Vector3 Xform(const Matrix4& m, const Vector3& p)
{
    return m.TransformPoint(p);
}

} // namespace

// Separating-axis test between a mesh-space box (centre c, half-size e) and the oriented box. Row
// i of m_BoxToMesh is the box's axis i in mesh space and is used as a unit vector, so a scaled
// transform would spoil the reaches. Each test asks whether the centre distance along an axis
// exceeds the sum of both half-widths; one such axis is enough to return false, and touching
// counts as overlap.
bool BoxCollider::Overlap(const Vector3& c, const Vector3& e)
{
    ++m_NbVolumeBVTests;
    const Vector3 T = m_BoxCenter - c;
    const auto& a = m_AR.m;
    const auto& r = m_BoxToMesh.m;
    const Vector3& h = m_Extents;
    for (unsigned j = 0; j < 3; ++j)
        if (std::fabs(T[j]) > e[j] + m_AxisReach[j])
            return false;
    for (unsigned i = 0; i < 3; ++i)
    {
        const float d = T.x * r[i][0] + T.y * r[i][1] + T.z * r[i][2];
        if (std::fabs(d) > e.x * a[i][0] + e.y * a[i][1] + e.z * a[i][2] + h[i])
            return false;
    }
    // The nine edge-cross axes run with m_FullBoxTest set, or when the counter, already raised
    // above, reads 1. Skipping them can only turn a miss into an overlap, which costs extra work
    // further down but loses no triangle.
    if (m_FullBoxTest || m_NbVolumeBVTests == 1)
    {
        const float* cr = m_CrossReach;
        // Mesh x axis crossed with box axis i. The node's share is worked out here, while the
        // box's share does not depend on the node and comes from m_CrossReach, laid out as three
        // entries per mesh axis.
        for (int i = 0; i < 3; ++i)
        {
            if (std::fabs(T.z * r[i][1] - T.y * r[i][2]) > e.y * a[i][2] + e.z * a[i][1] + cr[i])
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            if (std::fabs(T.x * r[i][2] - T.z * r[i][0]) > e.x * a[i][2] + e.z * a[i][0] + cr[3 + i])
                return false;
        }
        for (int i = 0; i < 3; ++i)
        {
            if (std::fabs(T.y * r[i][0] - T.x * r[i][1]) > e.x * a[i][1] + e.y * a[i][0] + cr[6 + i])
                return false;
        }
    }
    return true;
}

// True when the mesh-space box lies wholly inside the oriented box. Its centre is only rotated
// into box space, because the translation is already folded into m_InsideMin and m_InsideMax. With
// half-size 2 and mesh origin 5 the limits are -7 and -3; a rotated centre of -5 with reach 1
// spans -6 to -4 and is inside.
bool BoxCollider::Contains(const Vector3& c, const Vector3& e) const
{
    const auto& m = m_MeshToBox.m;
    for (unsigned k = 0; k < 3; ++k)
    {
        const float centre = c.x * m[0][k] + c.y * m[1][k] + c.z * m[2][k];
        const float reach = std::fabs(e.x * m[0][k]) + std::fabs(e.y * m[1][k]) + std::fabs(e.z * m[2][k]);
        // Written as a negated "fits" test, so a NaN in the input counts as not contained.
        if (!(centre + reach <= m_InsideMax[k] && m_InsideMin[k] <= centre - reach))
            return false;
    }
    return true;
}

// Exact test for one triangle. The corners are moved into the box's frame, where the box is
// centred and axis-aligned and its half-extents alone describe it.
void BoxCollider::Face(uint32_t f)
{
    const uint16_t* face = m_Faces + f * 3;
    ++m_NbVolumePrimTests;
    if (detail::TriBoxOverlap(m_Extents, Xform(m_MeshToBox, m_Verts[face[0]]),
                              Xform(m_MeshToBox, m_Verts[face[1]]), Xform(m_MeshToBox, m_Verts[face[2]])))
        AddFace(f);
}

// Fills list with the indices of overlapped faces and returns their number. extents are
// half-sizes, and a null transform puts the box at the origin, unrotated. m_Faces and m_Verts must
// be set beforehand; a failed check returns 0 before any query state below is computed.
int32_t BoxCollider::Collide(const Vector3& extents, const Matrix4* transform, const CollisionObject* object,
                             uint32_t* list, int32_t maxContacts)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_MESH) || !COLL_REQUIRE(m_Faces, "m_Faces") ||
        !COLL_REQUIRE(m_Verts, "m_Verts") || !InitQuery(list, maxContacts))
        return 0;
    const CollisionGeomMesh& mesh = *static_cast<const CollisionGeomMesh*>(object->Geom);
    m_Extents = extents;
    const Matrix4 box = transform ? *transform : Matrix4::IDENTITY;
    Matrix4 boxInv;
    box.GetInverseRigid(boxInv);
    Matrix4 meshInv;
    if (detail::WorldToMesh(object, meshInv))
    {
        // Products read left to right: mesh to world, then world to box. The line below goes the
        // other way, box to world to mesh.
        object->Transform->Multiply(boxInv, m_MeshToBox);
        box.Multiply(meshInv, m_BoxToMesh);
    }
    else
    {
        // Without a mesh transform, mesh space is world space, so the box's own matrices serve
        // directly.
        m_MeshToBox = boxInv;
        m_BoxToMesh = box;
    }
    const Vector3 meshOrigin = m_MeshToBox.GetTranslation();
    m_BoxCenter = m_BoxToMesh.GetTranslation();
    // The small addend matters when a box edge is nearly parallel to a mesh axis: their cross
    // product is then almost zero, and rounding alone could make it look like a separating axis.
    // The reaches below are built from m_AR, so it has to be filled first.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_AR.m[i][j] = std::fabs(m_BoxToMesh.m[i][j]) + 1e-6f;
    const Vector3& h = m_Extents;
    // Moving the mesh origin into the limits spares Contains an addition per axis on each call.
    m_InsideMax = h - meshOrigin;
    m_InsideMin = -h - meshOrigin;
    const auto& a = m_AR.m;
    // Half-width of the oriented box along mesh axis j, the box's constant part in the first three
    // tests of Overlap.
    for (int j = 0; j < 3; ++j)
        m_AxisReach[j] = h.x * a[0][j] + h.y * a[1][j] + h.z * a[2][j];
    // Entry 3 * j + i is the box's half-width along mesh axis j crossed with box axis i. Box axis
    // i itself adds nothing, so just the other two extents appear.
    m_CrossReach[0] = h.y * a[2][0] + h.z * a[1][0];
    m_CrossReach[1] = h.x * a[2][0] + h.z * a[0][0];
    m_CrossReach[2] = h.x * a[1][0] + h.y * a[0][0];
    m_CrossReach[3] = h.y * a[2][1] + h.z * a[1][1];
    m_CrossReach[4] = h.x * a[2][1] + h.z * a[0][1];
    m_CrossReach[5] = h.x * a[1][1] + h.y * a[0][1];
    m_CrossReach[6] = h.y * a[2][2] + h.z * a[1][2];
    m_CrossReach[7] = h.x * a[2][2] + h.z * a[0][2];
    m_CrossReach[8] = h.x * a[1][2] + h.y * a[0][2];
    detail::RunMeshQuery(*this, mesh, !(m_Flags & COLLIDER_NO_PRIMITIVE_TESTS));
    return m_nNumContacts;
}

namespace
{

// The order of the chain matters: both Geom pointers are checked before ClassID is read through
// them. The first argument must be the box and the second the mesh.
bool CheckBoxMesh(const CollisionObject* box, const CollisionObject* mesh)
{
    return COLL_REQUIRE(box && box->Geom != nullptr, "obj1->Geom != NULL") &&
           COLL_REQUIRE(mesh && mesh->Geom != nullptr, "obj2->Geom != NULL") &&
           COLL_REQUIRE(box->Geom->ClassID == COLOBJ_CLASSID_BOX,
                        "obj1->Geom->ClassID == COLOBJ_CLASSID_BOX") &&
           COLL_REQUIRE(mesh->Geom->ClassID == COLOBJ_CLASSID_MESH,
                        "obj2->Geom->ClassID == COLOBJ_CLASSID_MESH");
}

const CollisionGeomMesh& MeshOf(const CollisionObject* o)
{
    return *static_cast<const CollisionGeomMesh*>(o->Geom);
}

// Size holds full edge lengths, while the collider works with half-sizes: a Size of 4 gives 2.
Vector3 HalfExtents(const CollisionObject* box)
{
    return static_cast<const CollisionGeomBox*>(box->Geom)->Size * 0.5f;
}

// Must run before Collide, which refuses to start without faces and vertices. Clearing
// COLLIDER_NO_PRIMITIVE_TESTS makes Collide ask for the exact triangle test, which makes up for
// the lighter node test chosen here.
void SetUp(BoxCollider& c, const CollisionGeomMesh& mesh)
{
    c.m_FullBoxTest = false;
    c.m_Flags &= ~(COLLIDER_UNSUPPORTED_OPTION | COLLIDER_NO_PRIMITIVE_TESTS);
    c.m_Faces = mesh.Faces;
    c.m_Verts = mesh.Verts;
}

// The face list on the stack holds MAX_BOXMESH_CONTACTS entries; larger requests are clamped.
int32_t ClampBoxMesh(int32_t max)
{
    // The result is at most MAX_BOXMESH_CONTACTS - 1, so one stack entry stays unused. Zero and
    // negative values pass through unchanged; the callers turn them away first.
    return max < MAX_BOXMESH_CONTACTS - 1 ? max : MAX_BOXMESH_CONTACTS - 1;
}

} // namespace

// Yes-or-no query: room for one face is enough, since any hit makes the result nonzero. A mesh
// without faces or vertices gives false.
bool TestBoxMesh(const CollisionObject* obj1, const CollisionObject* obj2)
{
    if (!CheckBoxMesh(obj1, obj2) || !MeshOf(obj2).Faces || !MeshOf(obj2).Verts)
        return false;
    BoxCollider collider;
    SetUp(collider, MeshOf(obj2));
    uint32_t list[1];
    return collider.Collide(HalfExtents(obj1), obj1->Transform, obj2, list, 1) != 0;
}

// Writes one normal per overlapped face, in the order the faces were found, rotated by the mesh's
// transform if it has one. normals needs room for maxc entries or MAX_BOXMESH_CONTACTS - 1,
// whichever is smaller.
int32_t GetBoxMeshFaceNormals(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxc,
                              Vector3* normals)
{
    if (!CheckBoxMesh(obj1, obj2) || maxc <= 0 || !normals)
        return 0;
    const CollisionGeomMesh& mesh = MeshOf(obj2);
    if (!mesh.Faces || !mesh.Verts)
        return 0;
    BoxCollider collider;
    SetUp(collider, mesh);
    uint32_t list[MAX_BOXMESH_CONTACTS];
    const int32_t n = collider.Collide(HalfExtents(obj1), obj1->Transform, obj2, list, ClampBoxMesh(maxc));
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t f = list[i];
        Vector3 nrm;
        if (mesh.FaceNormals)
        {
            nrm = mesh.FaceNormals[f];
            if (obj2->Transform)
                nrm = obj2->Transform->TransformVector(nrm);
        }
        else
        {
            // With no stored normals, the winding of the triangle decides which way the normal
            // points.
            const uint16_t* face = mesh.Faces + f * 3;
            const Vector3& a = mesh.Verts[face[0]];
            nrm = (mesh.Verts[face[1]] - a).Cross(mesh.Verts[face[2]] - a);
            if (obj2->Transform)
                nrm = obj2->Transform->TransformVector(nrm);
            const float len = nrm.GetLength();
            // A sliver whose cross product is no longer than 1e-6 keeps that raw short vector,
            // which avoids dividing by almost zero; callers can therefore receive a normal that is
            // not unit length.
            if (len > 1e-6f)
                nrm = nrm * (1.0f / len);
        }
        normals[i] = nrm;
    }
    return n;
}

// Unlike the box-object entry points, this takes half-extents directly and writes to the caller's
// list, so maxContacts is passed on without the stack clamp and must not exceed the list's size.
int32_t CollideOBBMesh(const Vector3& extents, const Matrix4* transform, const CollisionObject* object,
                       uint32_t* list, int32_t maxContacts)
{
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_MESH))
        return 0;
    const CollisionGeomMesh& mesh = MeshOf(object);
    if (!mesh.Faces || !mesh.Verts)
        return 0;
    BoxCollider collider;
    SetUp(collider, mesh);
    return collider.Collide(extents, transform, object, list, maxContacts);
}

// --- Box-triangle contacts ---

namespace
{

inline float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 SafeNormalize(Vector3 v)
{
    // ODE vectors carry a fourth padding element, and dReal may be float or double depending on
    // the build, hence the copy and the casts.
    dReal a[4] = {v.x, v.y, v.z, 0};
    dSafeNormalize3(a);
    return Vector3(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]));
}

struct Plane
{
    Vector3 n;
    float d;
};

// Clipping a convex polygon by a plane adds at most one vertex. Both uses below end at eight: a
// box face of 4 corners against 4 planes, and a triangle of 3 against 5.
inline constexpr int kMaxPolygon = 9;

// Sutherland-Hodgman against one plane; the kept side is n.p + d >= 0.
int ClipPolygon(const Vector3* in, int count, Vector3* out, const Plane& plane)
{
    int m = 0;
    if (count <= 0)
        return 0;
    // Walks the edges a to b, starting with the one from the last vertex to the first. A kept a is
    // emitted, then the crossing point if the edge changes side. in and out must be different
    // arrays, since out is written while in is still being read.
    for (int i = 0; i < count; ++i)
    {
        const Vector3& a = in[(i + count - 1) % count];
        const Vector3& b = in[i];
        const float da = Dot(plane.n, a) + plane.d;
        const float db = Dot(plane.n, b) + plane.d;
        if (da >= 0.0f && m < kMaxPolygon)
            out[m++] = a;
        // The strict comparisons keep a vertex lying on the plane from being emitted twice and
        // make da - db nonzero. With da = 3 and db = -1 the factor is 0.75, so the new point lies
        // three quarters of the way from a to b.
        if (((da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f)) && m < kMaxPolygon)
            out[m++] = a - (a - b) * (da / (da - db));
    }
    return m;
}

// Contact builder for one box against a series of triangles. FindBestAxis stores the triangle's
// edges and the axis of least penetration; BuildContacts then reads them, so it must follow a
// successful call for the same triangle. count runs on across triangles. A, center and the
// triangle corners must share one space, and A must hold unit vectors.
struct BoxTriangleContacts
{
    // Points from the box towards the triangle, whichever axis wins.
    Vector3 bestNormal;
    float bestDepth = FLT_MAX;
    // 0 means none, 1 the triangle normal, 2 to 4 a box axis, and 5 to 13 a pair of edges coded as
    // 5 + 3 * box axis + triangle edge.
    int32_t bestAxis = 0;
    Vector3 E0, E1, E2, N;
    Vector3 A[3];
    Vector3 center;
    float R[3];
    int32_t maxContacts = 0;
    CollisionContact* contacts = nullptr;
    const CollisionObject* meshObj = nullptr;
    const CollisionObject* boxObj = nullptr;
    int32_t count = 0;

    // p0 to p2 are the corners' positions along axis relative to the box centre. With 0.5, 1 and 2
    // against radius 1, dmin is 0.5 and dmax is 3, so the depth is 0.5 along +axis; if dmax were
    // smaller the axis would be flipped. False means separated. The axis must be unit length
    // because depth is compared unscaled.
    bool TestFaceAxis(float p0, float p1, float p2, float radius, Vector3 axis, int32_t id)
    {
        const float mn = std::fmin(p0, std::fmin(p1, p2)), mx = std::fmax(p0, std::fmax(p1, p2));
        const float dmin = radius - mn, dmax = mx + radius;
        if (dmin < 0.0f || dmax < 0.0f)
            return false;
        float depth = dmin;
        if (dmin > dmax)
        {
            axis = -axis;
            depth = dmax;
        }
        if (depth < bestDepth)
        {
            bestNormal = axis;
            bestAxis = id;
            bestDepth = depth;
        }
        return true;
    }

    // Two projections are enough, because both ends of the triangle's edge project to the same
    // value on an axis perpendicular to it.
    bool TestEdgeAxis(float p0, float p1, float radius, Vector3 axis, int32_t id)
    {
        const float mn = std::fmin(p0, p1), mx = std::fmax(p0, p1);
        const float dmin = radius - mn, dmax = mx + radius;
        if (dmin < 0.0f || dmax < 0.0f)
            return false;
        float depth = dmin;
        if (dmin > dmax)
        {
            axis = -axis;
            depth = dmax;
        }
        const float l = axis.GetLength();
        // Parallel edges give a zero axis, which can neither separate the shapes nor supply a
        // normal, so the search goes on.
        if (!(l > 0.0f))
            return true;
        const float inv = 1.0f / l;
        const float nd = depth * inv;
        // An edge axis must beat the current best by a factor of 1.5. Against a best of 0.3, a
        // depth of 0.25 loses (0.375) and 0.1 wins (0.15). This favours face axes, which can give
        // several contacts where an edge pair gives one.
        if (bestDepth > 1.5f * nd)
        {
            bestNormal = axis * inv;
            bestAxis = id;
            bestDepth = nd;
        }
        return true;
    }

    // Tries 13 axes and returns false at the first that separates. bestAxis may by then hold an
    // earlier candidate, so the return value has to be checked before it is used.
    bool FindBestAxis(const Vector3& T0, const Vector3& T1, const Vector3& T2)
    {
        bestDepth = FLT_MAX;
        bestAxis = 0;
        E0 = T1 - T0;
        E1 = T2 - T0;
        E2 = E1 - E0;
        N = E0.Cross(E1);
        const Vector3 D = T0 - center;
        {
            const float r = R[0] * std::fabs(Dot(N, A[0])) + R[1] * std::fabs(Dot(N, A[1])) +
                            R[2] * std::fabs(Dot(N, A[2]));
            // One-sided: just a box wholly in front of the triangle is rejected here. For unit N
            // and r = 1, a dot product of -0.8 gives depth 0.2, -1.2 gives a miss, and +0.5 gives
            // 1.5.
            const float depth = r + Dot(N, D);
            if (depth < 0.0f)
                return false;
            const float len = N.GetLength();
            // A triangle with no area has no usable normal, but the remaining axes are still
            // tried.
            if (len > 0.0f)
            {
                const float inv = 1.0f / len;
                const float d = depth * inv;
                if (d < bestDepth)
                {
                    bestNormal = -N * inv;
                    bestDepth = d;
                    bestAxis = 1;
                }
            }
        }
        for (int i = 0; i < 3; ++i)
        {
            const float p0 = Dot(D, A[i]);
            const float p1 = p0 + Dot(E0, A[i]);
            const float p2 = p0 + Dot(E1, A[i]);
            if (!TestFaceAxis(p0, p1, p2, R[i], A[i], 2 + i))
                return false;
        }
        const Vector3* edges[3] = {&E0, &E1, &E2};
        for (int i = 0; i < 3; ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                const Vector3& E = *edges[k];
                const Vector3 L = A[i].Cross(E);
                const float p0 = Dot(L, D);
                const float an = Dot(A[i], N);
                // The triangle's other projection follows from the triple product: A[i] x E0
                // dotted with E1 equals A[i] dotted with N, and for E1 and E2 the sign turns.
                const float p1 = k == 0 ? p0 + an : p0 - an;
                float radius;
                if (i == 0)
                    radius = R[2] * std::fabs(Dot(E, A[1])) + R[1] * std::fabs(Dot(E, A[2]));
                else if (i == 1)
                    radius = R[2] * std::fabs(Dot(E, A[0])) + R[0] * std::fabs(Dot(E, A[2]));
                else
                    radius = R[1] * std::fabs(Dot(E, A[0])) + R[0] * std::fabs(Dot(E, A[1]));
                if (!TestEdgeAxis(p0, p1, radius, L, 5 + 3 * i + k))
                    return false;
            }
        }
        return true;
    }

    // Contacts beyond maxContacts are dropped silently. The face index is left to the caller.
    void Append(const Vector3& p, const Vector3& n, float depth)
    {
        if (count >= maxContacts)
            return;
        CollisionContact& c = contacts[count++];
        c.position = p;
        c.normal = n;
        c.depth = depth;
        c.body1 = meshObj->Body;
        c.body2 = boxObj->Body;
    }

    void BuildContacts(const Vector3& T0, const Vector3& T1, const Vector3& T2)
    {
        Vector3 poly[2][kMaxPolygon];
        if (bestAxis == 1)
        {
            // m is the unit triangle normal. Its largest component in the box's frame, k0, picks
            // the pair of box faces that lie flattest to the triangle; k1 and k2 span them.
            const Vector3 m = -bestNormal;
            const Vector3 b(Dot(m, A[0]), Dot(m, A[1]), Dot(m, A[2]));
            int k0, k1, k2;
            if (std::fabs(b.y) > std::fabs(b.x))
            {
                if (std::fabs(b.y) > std::fabs(b.z))
                    k0 = 1, k1 = 0, k2 = 2;
                else
                    k0 = 2, k1 = 0, k2 = 1;
            }
            else if (std::fabs(b.x) > std::fabs(b.z))
                k0 = 0, k1 = 1, k2 = 2;
            else
                k0 = 2, k1 = 0, k2 = 1;
            Vector3 C = center - T0;
            // Takes the face on the side opposite to m, the one turned towards the triangle.
            // Coordinates are relative to T0 from here on.
            C = b[static_cast<unsigned>(k0)] > 0.0f ? C - A[k0] * R[k0] : C + A[k0] * R[k0];
            const Vector3 u = A[k1] * R[k1], v = A[k2] * R[k2];
            poly[0][0] = C + u - v;
            poly[0][1] = C - u - v;
            poly[0][2] = C - u + v;
            poly[0][3] = C + u + v;
            int n = 4;
            // The first plane keeps points behind the triangle; the other three face inwards from
            // its edges. Those through T0 have offset 0, as T0 is the origin.
            const Plane planes[4] = {
                {SafeNormalize(-N), 0.0f},
                {SafeNormalize(N.Cross(E0)), 0.0f},
                {SafeNormalize(N.Cross(T2 - T1)), 0.0f},
                {SafeNormalize(N.Cross(T0 - T2)), 0.0f},
            };
            Plane p2 = planes[2];
            // This edge does not touch T0, so its plane needs an offset that makes it pass through
            // T2.
            p2.d = Dot(T0 - T2, p2.n);
            int cur = 0;
            for (int i = 0; i < 4; ++i)
            {
                n = ClipPolygon(poly[cur], n, poly[1 - cur], i == 2 ? p2 : planes[i]);
                cur = 1 - cur;
            }
            for (int i = 0; i < n; ++i)
            {
                const Vector3& p = poly[cur][i];
                // Kept points lie behind the triangle, so the negated distance is the depth; the
                // clamp absorbs rounding.
                const float mp = Dot(m, p);
                Append(p + T0, bestNormal, mp < 0.0f ? -mp : 0.0f);
            }
        }
        else if (bestAxis >= 2 && bestAxis <= 4)
        {
            // The box face is the reference here: the triangle, relative to the box centre, is
            // clipped to the part behind that face and between the four sides.
            const int k0 = bestAxis - 2;
            const int k1 = k0 == 0 ? 1 : 0, k2 = k0 == 2 ? 1 : 2;
            const Vector3 m = bestNormal;
            poly[0][0] = T0 - center;
            poly[0][1] = T1 - center;
            poly[0][2] = T2 - center;
            const Plane planes[5] = {
                {-m, R[k0]}, {A[k1], R[k1]}, {-A[k1], R[k1]}, {A[k2], R[k2]}, {-A[k2], R[k2]},
            };
            int n = 3, cur = 0;
            for (const Plane& pl : planes)
            {
                n = ClipPolygon(poly[cur], n, poly[1 - cur], pl);
                cur = 1 - cur;
            }
            for (int i = 0; i < n; ++i)
            {
                const Vector3& p = poly[cur][i];
                // Depth is measured from the box face inwards: with R = 1, a point at 0.7 gives
                // 0.3, and one past the centre at -0.5 gives 1.5.
                const float mp = Dot(m, p);
                Append(p + center, bestNormal, mp < R[k0] ? R[k0] - mp : 0.0f);
            }
        }
        else if (bestAxis >= 5)
        {
            // Pa becomes the box corner farthest along the normal, which lies on the touching box
            // edge. Pb is a point on the triangle's edge.
            Vector3 Pa = center;
            for (int i = 0; i < 3; ++i)
                Pa += A[i] * (Dot(bestNormal, A[i]) > 0.0f ? R[i] : -R[i]);
            // Undoes the id coding: 12 gives triangle edge 1 and box axis 2.
            const int edge = (bestAxis - 5) % 3;
            Vector3 Pb, ub;
            if (edge == 0)
                Pb = T0, ub = E0;
            else if (edge == 1)
                Pb = T2, ub = E1;
            else
                Pb = T1, ub = E2;
            ub = SafeNormalize(ub);
            const Vector3 ua = A[(bestAxis - 5) / 3];
            const Vector3 w = Pb - Pa;
            // Solves for the closest points of the two edge lines, Pa + ua * s and Pb + ub * t.
            // Parallel lines have no single answer, so s and t stay 0; the contact is the midpoint
            // either way.
            const float k = Dot(ua, ub), q1 = Dot(ua, w), q2 = -Dot(ub, w);
            const float den = 1.0f - k * k;
            float s = 0.0f, t = 0.0f;
            if (den > 0.0f)
            {
                const float inv = 1.0f / den;
                s = (q1 + k * q2) * inv;
                t = (k * q1 + q2) * inv;
            }
            Append(((Pa + ua * s) + (Pb + ub * t)) * 0.5f, bestNormal, bestDepth);
        }
    }
};

} // namespace

// Here the mesh comes first and the box second, the reverse of TestBoxMesh. The overlap query
// picks the faces, then each is turned into contacts in world space. Returns the number written,
// at most the smaller of maxContacts and MAX_BOXMESH_CONTACTS - 1.
int32_t CollideMeshBox(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxContacts,
                       CollisionContact* contacts)
{
    if (!COLL_REQUIRE(obj1 && obj1->Geom != nullptr, "obj1->Geom != NULL") ||
        !COLL_REQUIRE(obj2 && obj2->Geom != nullptr, "obj2->Geom != NULL") ||
        !COLL_REQUIRE(obj1->Geom->ClassID == COLOBJ_CLASSID_MESH,
                      "obj1->Geom->ClassID == COLOBJ_CLASSID_MESH") ||
        !COLL_REQUIRE(obj2->Geom->ClassID == COLOBJ_CLASSID_BOX,
                      "obj2->Geom->ClassID == COLOBJ_CLASSID_BOX") ||
        maxContacts <= 0 || !contacts)
        return 0;
    const CollisionGeomMesh& mesh = MeshOf(obj1);
    if (!mesh.Faces || !mesh.Verts)
        return 0;
    const Vector3 half = HalfExtents(obj2);
    BoxCollider collider;
    SetUp(collider, mesh);
    // The face list on the stack bounds the contacts too.
    const int32_t max = ClampBoxMesh(maxContacts);
    uint32_t list[MAX_BOXMESH_CONTACTS];
    const int32_t n = collider.Collide(half, obj2->Transform, obj1, list, max);
    if (n == 0)
        return 0;

    BoxTriangleContacts b;
    if (obj2->Transform)
    {
        Matrix4 t = *obj2->Transform;
        t.Transpose();
        // Reading columns of the transposed copy yields the rows of the box's transform, which are
        // its axes in world space, as in Overlap.
        for (int i = 0; i < 3; ++i)
            b.A[i] = Vector3(t.m[0][i], t.m[1][i], t.m[2][i]);
        b.center = obj2->Transform->GetTranslation();
    }
    else
    {
        b.A[0] = Vector3(1, 0, 0);
        b.A[1] = Vector3(0, 1, 0);
        b.A[2] = Vector3(0, 0, 1);
        b.center = Vector3::ZERO;
    }
    b.R[0] = half.x;
    b.R[1] = half.y;
    b.R[2] = half.z;
    b.maxContacts = max;
    b.contacts = contacts;
    b.meshObj = obj1;
    b.boxObj = obj2;
    b.bestNormal = Vector3::ZERO;
    // One triangle can give several contacts, so the limit may be reached before all found faces
    // are handled.
    for (int32_t i = 0; i < n && b.count < max; ++i)
    {
        const uint16_t* face = mesh.Faces + list[i] * 3;
        Vector3 T0 = mesh.Verts[face[0]], T1 = mesh.Verts[face[1]], T2 = mesh.Verts[face[2]];
        if (obj1->Transform)
        {
            T0 = obj1->Transform->TransformPoint(T0);
            T1 = obj1->Transform->TransformPoint(T1);
            T2 = obj1->Transform->TransformPoint(T2);
        }
        // Remembers where this triangle's contacts begin, so that the loop below can label just
        // those with its face index.
        const int32_t before = b.count;
        if (b.FindBestAxis(T0, T1, T2) && b.bestAxis != 0)
            b.BuildContacts(T0, T1, T2);
        for (int32_t k = before; k < b.count; ++k)
            contacts[k].face = static_cast<int32_t>(list[i]);
    }
    for (int32_t k = 0; k < b.count; ++k)
    {
        contacts[k].body1 = obj1->Body;
        contacts[k].body2 = obj2->Body;
    }
    return b.count;
}

} // namespace Vesk
