// Rays and segments against a triangle mesh: all hits up to a capacity, or the nearest hit,
// with optional back-face culling, face mask and hit filter.
#include "Collision/CollisionInternal.h"
#include "Collision/MeshCollider.h"

#include <cmath>
#include <cstring>

namespace Vesk
{

namespace
{

// Transforms a ray or segment into the mesh's frame, walks the mesh's tree with it and records the
// faces it crosses, then turns such hits into contacts or normals for pairs of collision objects.
// Run sets up the shared state in RayCollider, picks one of eight RayQuery instantiations and
// hands it to RunMeshQuery, whose walk calls back Overlap for nodes and Face for triangles. Face
// relies on TestFace leaving its result in m_CurHit, and the hit list fills through m_OutHit
// together with m_nNumContacts. The object-pair functions check their input first, collect hits in
// a local array and convert them afterwards.
inline constexpr uint32_t kMaxFloatBits = 0x7F7FFFFFu;

// Copies the bytes, since reading a float through an integer pointer would break the language's
// aliasing rules.
inline uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// Unlike f < 0, this is also true for negative zero.
inline bool SignBit(float f)
{
    return (Bits(f) & 0x80000000u) != 0;
}
// For non-negative floats the bit patterns order as the values do.
inline bool BitsLess(float a, float b)
{
    return Bits(a) < Bits(b);
}

// The walk policy of one query: line kind, mode and filter are fixed per instantiation.
template <bool Segment, bool Closest, bool Filtered> struct RayQuery
{
    RayCollider& c;
    // RunMeshQuery stores the hybrid group tables in the query object it is given, so these must
    // exist here; the collider's own members of the same names are not used by this walk.
    const uint16_t* m_LeafIndices = nullptr;
    const uint32_t* m_LeafTriangles = nullptr;

    // A nearest-hit query cannot stop early, because a later face may be closer. Otherwise the
    // walk stops at capacity.
    bool Full() const
    {
        if constexpr (Closest)
            return false;
        else
            return c.m_nNumContacts >= c.m_nMaxContacts;
    }

    // Separating-axis test of a line against a node's box: first the three box axes, then the
    // three cross products of the line direction with them. A segment is tested as centre and half
    // vector, a ray as origin and direction.
    bool Overlap(const Vector3& center, const Vector3& e)
    {
        ++c.m_NumNodeTests;
        const Vector3& E = c.m_LineExtents;
        Vector3 D, R;
        if constexpr (Segment)
        {
            D = c.m_SegCenter - center;
            R = c.m_HalfSeg;
            // Apart on an axis when the centres are farther apart than the two half sizes
            // together.
            if (std::fabs(D.x) > e.x + E.x || std::fabs(D.y) > e.y + E.y || std::fabs(D.z) > e.z + E.z)
                return false;
        }
        else
        {
            D = c.m_Origin - center;
            R = c.m_Dir;
            for (unsigned i = 0; i < 3; ++i)
                if (Bits(std::fabs(D[i])) > Bits(e[i]) && R[i] * D[i] >= 0.0f)
                    return false;
        }
        // E holds the absolute components of R in both modes, so these three tests serve segments
        // and rays alike and do not depend on the length of R.
        if (std::fabs(R.y * D.z - R.z * D.y) > e.y * E.z + e.z * E.y)
            return false;
        if (std::fabs(R.z * D.x - R.x * D.z) > e.x * E.z + e.z * E.x)
            return false;
        if (std::fabs(R.x * D.y - R.y * D.x) > e.x * E.y + e.y * E.x)
            return false;
        return true;
    }
    // A line encloses no box, so the walk does not take its untested listing path. ListSubtree is
    // there because the walk template must still compile for both node types.
    bool Contains(const Vector3&, const Vector3&) const { return false; }
    template <typename Node> void ListSubtree(const Node*) {}
    void List(uint32_t f) { Face(f); }

    // Does not check capacity itself: it depends on the walk testing Full() after a face, so that
    // m_OutHit points to a free record whenever this is entered.
    void Face(uint32_t f)
    {
        if (c.m_FaceMask && c.m_FaceMask[f] == 0)
            return;
        if (!c.TestFace(f))
            return;
        const float t = c.m_CurHit.mDistance;
        if constexpr (Segment)
        {
            // A hit exactly at m_MaxDist is refused. The bit comparison is valid because TestFace
            // has already turned away a t with its sign bit set.
            if (!BitsLess(t, c.m_MaxDist))
                return;
        }
        // Counted before the filter runs, so m_NumHits can exceed the number of hits returned.
        ++c.m_NumHits;
        if constexpr (!Closest)
        {
            *c.m_OutHit = {f, t, c.m_CurHit.mU, c.m_CurHit.mV};
            if constexpr (Filtered)
            {
                // The record is written before the filter sees it, and the filter gets a pointer
                // into the output array. On refusal m_OutHit does not move, so the next hit
                // overwrites the slot; the caller must read no further than the returned count.
                if (!c.m_IntersectFunc(c.m_Mesh, c.m_OutHit, c.m_IntersectData))
                    return;
            }
            ++c.m_OutHit;
            ++c.m_nNumContacts;
        }
        else
        {
            // TestFace fills in distance and coordinates but not the face, which the filter and
            // the copy below need.
            c.m_CurHit.mFaceID = f;
            if constexpr (Filtered)
            {
                if (!c.m_IntersectFunc(c.m_Mesh, &c.m_CurHit, c.m_IntersectData))
                    return;
            }
            // Strictly less, so of two equally near faces the first one visited stays. t was read
            // before the filter ran, so a filter that edits the record's distance does not change
            // this choice.
            if (BitsLess(t, c.m_BestDist))
            {
                *c.m_OutHit = c.m_CurHit;
                c.m_BestDist = t;
            }
            c.m_nNumContacts = 1;
        }
    }
};

// The walk is run as tested because a line has to be checked against the triangles themselves.
template <bool Segment, bool Closest, bool Filtered>
void RunRay(RayCollider& c, const CollisionGeomMesh& mesh)
{
    RayQuery<Segment, Closest, Filtered> q{c};
    detail::RunMeshQuery(q, mesh, true);
}

} // namespace

bool RayCollider::IsRay() const
{
    // The largest finite float, which is the default of m_MaxDist, stands for an unlimited ray.
    // Another value selects the segment path, where half of it is multiplied into the direction.
    return Bits(m_MaxDist) == kMaxFloatBits;
}

// Solves origin + t*dir = v0 + u*e1 + v*e2 by cross products and leaves t, u and v in m_CurHit on
// success. For the triangle (0,0,0), (1,0,0), (0,1,0), origin (0.25,0.25,2) and direction
// (0,0,-1), det is 1, u and v are 0.25 and t is 2.
bool RayCollider::TestFace(uint32_t f)
{
    ++m_NumFaceTests;
    const uint16_t* face = m_Faces + f * 3;
    const Vector3& v0 = m_Verts[face[0]];
    const Vector3 e1 = m_Verts[face[1]] - v0, e2 = m_Verts[face[2]] - v0;
    const Vector3 p = m_Dir.Cross(e2);
    const float det = e1.Dot(p);
    float t, u, v;
    if (m_Culling)
    {
        // det is positive when the line runs against e1 x e2, so this drops back faces and nearly
        // parallel ones together. The limit is absolute, while det grows with the face's area and
        // the length of m_Dir.
        if (det < 1e-6f)
            return false;
        const Vector3 w = m_Origin - v0;
        u = w.Dot(p);
        // u, v and t are still multiplied by det here, so the bounds are 0 and det. The division
        // waits until the face is accepted.
        if (SignBit(u) || Bits(u) > Bits(det))
            return false;
        const Vector3 q = w.Cross(e1);
        v = m_Dir.Dot(q);
        if (SignBit(v) || u + v > det)
            return false;
        t = e2.Dot(q);
        if (SignBit(t))
            return false;
        const float s = 1.0f / det;
        t *= s;
        u *= s;
        v *= s;
    }
    else
    {
        // Without culling both signs of det count, so the values are divided first; the sign tests
        // below would otherwise flip for back faces.
        if (det > -1e-6f && det < 1e-6f)
            return false;
        const float s = 1.0f / det;
        const Vector3 w = m_Origin - v0;
        u = w.Dot(p) * s;
        if (SignBit(u) || Bits(u) > 0x3F800000u)
            return false;
        const Vector3 q = w.Cross(e1);
        v = m_Dir.Dot(q) * s;
        if (SignBit(v) || u + v > 1.0f)
            return false;
        t = e2.Dot(q) * s;
        if (SignBit(t))
            return false;
    }
    m_CurHit.mDistance = t;
    m_CurHit.mU = u;
    m_CurHit.mV = v;
    return true;
}

int32_t RayCollider::Run(const Vector3& origin, const Vector3& dir, const CollisionObject* object,
                         RayHit* hits, int32_t maxHits, bool filtered)
{
    // InitQuery comes first so that the count is already 0 when a later check returns early.
    if (!InitQuery(hits, maxHits) || !COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_MESH))
        return 0;
    m_NumNodeTests = m_NumFaceTests = m_NumHits = 0;
    m_BestDist = 3.40282347e38f;
    m_OutHit = hits;
    const CollisionGeomMesh& mesh = *static_cast<const CollisionGeomMesh*>(object->Geom);
    m_Faces = mesh.Faces;
    m_Verts = mesh.Verts;
    m_FaceMask = mesh.RayFaceEnabled;
    m_Mesh = &mesh;
    if (!m_Faces || !m_Verts)
        return 0;
    Matrix4 inv;
    if (detail::WorldToMesh(object, inv))
    {
        m_Origin = inv.TransformPoint(origin);
        // The direction is not normalised again, so t means the same in both frames. For a mesh
        // scaled by 2 with its inverse supplied, a unit direction becomes 0.5 long; a face 3 mesh
        // units away gives t = 6, the world distance.
        m_Dir = inv.TransformVector(dir);
    }
    else
    {
        m_Origin = origin;
        m_Dir = dir;
    }
    const bool ray = IsRay();
    if (ray)
        m_LineExtents = Vector3(std::fabs(m_Dir.x), std::fabs(m_Dir.y), std::fabs(m_Dir.z));
    else
    {
        // With direction (1,0,0) and m_MaxDist 10 from the origin, the half vector and the centre
        // are both (5,0,0). These two members stay unset for a ray, whose node test does not read
        // them.
        m_HalfSeg = (m_Dir * 0.5f) * m_MaxDist;
        m_SegCenter = m_Origin + m_HalfSeg;
        m_LineExtents = Vector3(std::fabs(m_HalfSeg.x), std::fabs(m_HalfSeg.y), std::fabs(m_HalfSeg.z));
    }
    // Bit 4 means segment, 2 nearest hit, 1 filter, matching the order of the template arguments.
    // An unfiltered nearest-hit segment gives 4 + 2 = 6, which is RunRay<true, true, false>.
    // Adding an option means extending both this sum and the switch.
    const int choice = (ray ? 0 : 4) | (m_ClosestHit ? 2 : 0) | (filtered ? 1 : 0);
    switch (choice)
    {
    case 0:
        RunRay<false, false, false>(*this, mesh);
        break;
    case 1:
        RunRay<false, false, true>(*this, mesh);
        break;
    case 2:
        RunRay<false, true, false>(*this, mesh);
        break;
    case 3:
        RunRay<false, true, true>(*this, mesh);
        break;
    case 4:
        RunRay<true, false, false>(*this, mesh);
        break;
    case 5:
        RunRay<true, false, true>(*this, mesh);
        break;
    case 6:
        RunRay<true, true, false>(*this, mesh);
        break;
    default:
        RunRay<true, true, true>(*this, mesh);
        break;
    }
    return m_nNumContacts;
}

int32_t RayCollider::Collide(const Vector3& origin, const Vector3& dir, const CollisionObject* object,
                             RayHit* hits, int32_t maxHits)
{
    return Run(origin, dir, object, hits, maxHits, false);
}

int32_t RayCollider::CollideFiltered(const Vector3& origin, const Vector3& dir, const CollisionObject* object,
                                     RayHit* hits, int32_t maxHits)
{
    // Checked once here because Face calls the filter without testing the pointer.
    if (!COLL_REQUIRE(m_IntersectFunc != nullptr, "m_IntersectFunc!=NULL"))
        return 0;
    return Run(origin, dir, object, hits, maxHits, true);
}

// Hits come in the order the walk meets them, not by distance; when more than maxHits exist, the
// ones kept need not be the nearest.
int32_t CollideRayMesh(const Vector3& origin, const Vector3& dir, float length, const CollisionObject* object,
                       RayHit* hits, int32_t maxHits)
{
    RayCollider collider;
    if (!COLL_CHECK_OBJECT_NO_TRANSFORM(COLOBJ_CLASSID_MESH))
        return 0;
    collider.m_MaxDist = length;
    collider.m_Culling = true;
    collider.m_ClosestHit = false;
    return collider.Collide(origin, dir, object, hits, maxHits);
}

bool TestRayMesh(const Vector3& origin, const Vector3& dir, float length, const CollisionObject* object,
                 RayHit* hit)
{
    RayCollider collider;
    collider.m_Culling = true;
    collider.m_ClosestHit = true;
    collider.m_MaxDist = length;
    // The capacity of 1 satisfies InitQuery; the nearest-hit mode itself keeps replacing the
    // single record. hit must not be null, or the query is refused and the answer is false.
    return collider.Collide(origin, dir, object, hit, 1) > 0;
}

namespace
{

struct RayPair
{
    const CollisionGeomRay* ray;
    const CollisionGeomMesh* mesh;
    Vector3 origin, dir;
};

// The ray needs a transform because its world origin is the translation and its direction is
// column 2; the mesh may go without one. On false, out is not filled in.
bool CheckRayMesh(const CollisionObject* obj1, const CollisionObject* obj2, const char* transformText,
                  RayPair* out)
{
    if (!detail::CheckObject(obj1, COLOBJ_CLASSID_RAY, "obj1 != NULL", "obj1->Geom != NULL",
                             "obj1->Geom->ClassID == COLOBJ_CLASSID_RAY", nullptr, __FILE__, __LINE__) ||
        !detail::CheckObject(obj2, COLOBJ_CLASSID_MESH, "obj2 != NULL", "obj2->Geom != NULL",
                             "obj2->Geom->ClassID == COLOBJ_CLASSID_MESH", nullptr, __FILE__, __LINE__) ||
        !COLL_REQUIRE(obj1->Transform != nullptr, transformText))
        return false;
    out->ray = static_cast<const CollisionGeomRay*>(obj1->Geom);
    out->mesh = static_cast<const CollisionGeomMesh*>(obj2->Geom);
    out->origin = obj1->Transform->GetTranslation();
    out->dir = obj1->Transform->GetColumn(2);
    return true;
}

int32_t RunPair(const RayPair& p, const CollisionObject* obj2, RayHit* hits, int32_t capacity)
{
    RayCollider collider;
    collider.m_ClosestHit = false;
    collider.m_MaxDist = p.ray->Length;
    collider.m_Culling = (p.ray->Flags & COLRAY_FLAG_CULL_BACKFACES) != 0;
    return collider.Collide(p.origin, p.dir, obj2, hits, capacity);
}

// The local hit array holds MAX_COLLISION_FACES records; capacities stay below it.
int32_t ClampRay(int32_t max)
{
    // Gives 5 for 5 and 31 for 100. Zero and negative values pass through, so callers refuse them
    // beforehand.
    return max < MAX_COLLISION_FACES - 1 ? max : MAX_COLLISION_FACES - 1;
}

// Prefers the stored normal and otherwise builds one from the winding. A face with almost no area
// keeps its tiny unnormalised vector, and a scaled transform changes the length, so a caller that
// needs a unit vector must normalise the result.
Vector3 HitNormal(const CollisionGeomMesh& mesh, const CollisionObject* obj2, uint32_t f)
{
    Vector3 n;
    if (mesh.FaceNormals)
        n = mesh.FaceNormals[f];
    else
    {
        const uint16_t* face = mesh.Faces + f * 3;
        const Vector3& v0 = mesh.Verts[face[0]];
        n = (mesh.Verts[face[1]] - v0).Cross(mesh.Verts[face[2]] - v0);
        // Summed in double so that squaring small or large float components neither vanishes nor
        // overflows.
        const double len = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                     static_cast<double>(n.z) * n.z);
        if (len > 1e-6)
            n = n * static_cast<float>(1.0 / len);
    }
    if (obj2->Transform)
        n = obj2->Transform->TransformVector(n);
    return n;
}

} // namespace

bool TestRayMeshObjects(const CollisionObject* obj1, const CollisionObject* obj2)
{
    RayPair p;
    if (!CheckRayMesh(obj1, obj2, "rayTransform", &p))
        return false;
    RayHit hits[MAX_COLLISION_FACES];
    // Only existence matters, so a capacity of 1 ends the walk at the first accepted hit.
    return RunPair(p, obj2, hits, 1) != 0;
}

int32_t GetRayMeshFaceNormals(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxc,
                              Vector3* normals)
{
    RayPair p;
    if (!CheckRayMesh(obj1, obj2, "rayTransform != NULL", &p) || maxc <= 0 || !normals)
        return 0;
    RayHit hits[MAX_COLLISION_FACES];
    const int32_t k = RunPair(p, obj2, hits, ClampRay(maxc));
    for (int32_t i = 0; i < k; ++i)
        normals[i] = HitNormal(*p.mesh, obj2, hits[i].mFaceID);
    return k;
}

int32_t CollideRayMeshObjects(const CollisionObject* obj1, const CollisionObject* obj2, int32_t maxContacts,
                              CollisionContact* contacts)
{
    RayPair p;
    if (!CheckRayMesh(obj1, obj2, "rayTransform != NULL", &p) || maxContacts <= 0 || !contacts)
        return 0;
    RayHit hits[MAX_COLLISION_FACES];
    const int32_t k = RunPair(p, obj2, hits, ClampRay(maxContacts));
    const CollisionGeomMesh& mesh = *p.mesh;
    int32_t made = 0;
    for (int32_t i = 0; i < k; ++i)
    {
        const RayHit& h = hits[i];
        const uint16_t* face = mesh.Faces + h.mFaceID * 3;
        // u weighs the second vertex, v the third and the rest the first, matching TestFace; u = v
        // = 0.25 puts half the weight on the first.
        Vector3 P = mesh.Verts[face[0]] * (1.0f - h.mU - h.mV) + mesh.Verts[face[1]] * h.mU +
                    mesh.Verts[face[2]] * h.mV;
        if (obj2->Transform)
            P = obj2->Transform->TransformPoint(P);
        // Contacts carry unit normals: a scaled placement is normalised away, and a face
        // without a direction (a zero stored normal) makes no contact.
        Vector3 N = HitNormal(mesh, obj2, h.mFaceID);
        const float len = N.GetLength();
        // Written as a negated comparison so that a NaN length is skipped too. Skipped hits leave
        // no gap in contacts, and the result can be smaller than k.
        if (!(len > 1e-6f))
            continue;
        N = N * (1.0f / len);
        const float along = N.Dot(p.dir);
        // Distance along the ray to the face's plane in world space; the hit's own distance stands
        // in when the division would be by zero. From (0,0,4) along (0,0,-1) to a floor at z = 0,
        // along is -1 and d is -4 / -1 = 4, so a ray of length 10 gets depth 6, the part beyond
        // the plane.
        const float d = along != 0.0f ? (N.Dot(P) - N.Dot(p.origin)) / along : h.mDistance;
        CollisionContact& c = contacts[made++];
        c.position = P;
        c.normal = N;
        c.depth = p.ray->Length - d;
        c.face = static_cast<int32_t>(h.mFaceID);
        c.body1 = obj1->Body;
        c.body2 = obj2->Body;
    }
    return made;
}

} // namespace Vesk
