// Mesh colliders against a brute-force loop over every face, contact cases of the mesh pair
// functions, capacity limits and concurrent queries.
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "CollisionTestUtil.h"
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <thread>

namespace Vesk
{
namespace
{

using test::MeshData;

// The object points at the mesh and transform members beside it, so a TestMesh must stay where it
// was built; ForEachMesh hands it on by reference. Data is a private copy that outlives the mesh,
// being declared before it.
struct TestMesh
{
    MeshData data;
    CollisionGeomMesh mesh;
    Matrix4 transform;
    CollisionObject obj{};

    TestMesh(const MeshData& d, bool hybrid, bool noLeaf, bool placed) : data(d)
    {
        EXPECT_TRUE(mesh.Create(data.NumFaces(), data.faces.data(), static_cast<int32_t>(data.verts.size()),
                                data.verts.data(), hybrid, noLeaf, 0));
        // The placement has a rotation about all three axes and a translation but no scale, which
        // is what lets WorldToMesh use the rigid inverse and lets the tests carry radii and
        // lengths over to mesh space unchanged.
        transform.SetRotation(0.3f, -0.7f, 1.1f);
        transform.SetTranslationPart(Vector3(1.5f, -2.0f, 0.5f));
        obj = {&mesh, placed ? &transform : nullptr, nullptr, nullptr};
    }
    void Tri(uint32_t f, Vector3* v) const
    {
        for (int k = 0; k < 3; ++k)
            v[k] = data.verts[data.faces[f * 3 + k]];
    }
    Matrix4 WorldToMesh() const
    {
        Matrix4 inv;
        if (obj.Transform)
            transform.GetInverseRigid(inv);
        else
            inv = Matrix4::IDENTITY;
        return inv;
    }
};

// Turning the list into a set hides duplicates, so tests that need each face once compare the
// count as well. n must not be negative.
std::set<uint32_t> AsSet(const uint32_t* list, int32_t n)
{
    return std::set<uint32_t>(list, list + n);
}

// Every mesh kind: plain and hybrid, both tree kinds, with and without a placement.
template <typename F> void ForEachMesh(uint32_t seed, F&& f)
{
    const MeshData soup = test::RandomSoup(seed, 400, 1.5f);
    for (int kind = 0; kind < 8; ++kind)
    {
        // Bits 0, 1 and 2 of kind select hybrid, no-leaf and placed: kind 5 is a placed hybrid
        // mesh with leaf nodes. The trace below prints the masked bits, so a set option shows as
        // 1, 2 or 4.
        TestMesh m(soup, kind & 1, kind & 2, kind & 4);
        SCOPED_TRACE(::testing::Message()
                     << "hybrid " << (kind & 1) << " noLeaf " << (kind & 2) << " placed " << (kind & 4));
        f(m);
    }
}

// Ten times the 400 faces of the ForEachMesh soup, so no list fills up and a missing face is a
// real miss rather than a cut-off.
constexpr int32_t kBig = 4096;

// A ray-triangle test written out independently of the collider: Moller and Trumbore's, in double
// precision, on the triangle placed in world space, front faces only (the vertices counter-clockwise
// seen from the ray). A result within a small margin of a bound (an edge, the determinant limit,
// the ray's origin or its length) is marked unsure: single precision may go either way there.
struct ReferenceHit
{
    // Both flags may be set together: unsure means the test accepts either answer for this face.
    // t, u and v stay zero when the function returns early on the determinant.
    bool hit = false;
    bool unsure = false;
    double t = 0.0, u = 0.0, v = 0.0;
};

struct D3
{
    double x, y, z;
    D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    double Dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
    D3 Cross(const D3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

D3 ToWorld(const Vector3& p, const Matrix4* m)
{
    if (m == nullptr)
        return {p.x, p.y, p.z};
    D3 r{};
    double* out[3] = {&r.x, &r.y, &r.z};
    // Points are row vectors: each result component is the dot product of the point with a matrix
    // column, plus the translation kept in row 3. Widening the coordinates to double first keeps
    // the products from being rounded to float.
    for (int c = 0; c < 3; ++c)
        *out[c] = double(p.x) * m->m[0][c] + double(p.y) * m->m[1][c] + double(p.z) * m->m[2][c] + m->m[3][c];
    return r;
}

ReferenceHit ReferenceRayTriangle(const Vector3& origin, const Vector3& dir, const Vector3 tri[3],
                                  const Matrix4* toWorld, float length)
{
    const D3 o{origin.x, origin.y, origin.z}, d{dir.x, dir.y, dir.z};
    const D3 v0 = ToWorld(tri[0], toWorld), v1 = ToWorld(tri[1], toWorld), v2 = ToWorld(tri[2], toWorld);
    const D3 e1 = v1 - v0, e2 = v2 - v0;
    const D3 p = d.Cross(e2);
    const double det = e1.Dot(p);
    ReferenceHit r;
    const double margin = 1e-4;
    // Determinants above -9e-6 and below 1.1e-5 are marked unsure and still worked out; anything
    // lower than -9e-6 is a triangle seen from behind, and a certain miss. A determinant of
    // exactly zero gives infinities or NaN below, but by then the face is already unsure.
    if (std::fabs(det - 1e-6) < 1e-5)
        r.unsure = true;
    if (det < 1e-6 - 1e-5)
        return r;
    const D3 w = o - v0;
    const D3 q = w.Cross(e1);
    r.u = w.Dot(p) / det;
    r.v = d.Dot(q) / det;
    r.t = e2.Dot(q) / det;
    // The largest float stands for an endless ray, whose limit becomes 1e300. The margin scales
    // with the limit: a ray of length 8 is unsure within 8e-4 of its end, while for the endless
    // ray a hit at an ordinary distance is nowhere near the 1e296 band.
    const bool unbounded = length == 3.40282347e38f;
    const double limit = unbounded ? 1e300 : double(length);
    if (std::fabs(r.u) < margin || std::fabs(r.v) < margin || std::fabs(r.u + r.v - 1.0) < margin ||
        std::fabs(r.t) < margin || std::fabs(r.t - limit) < margin * std::max(1.0, limit))
        r.unsure = true;
    r.hit = r.u >= 0.0 && r.v >= 0.0 && r.u + r.v <= 1.0 && r.t >= 0.0 && r.t < limit;
    return r;
}

TEST(MeshColliders, SphereFacesMatchBruteForce)
{
    ForEachMesh(21,
                [](TestMesh& m)
                {
                    std::mt19937 rng(5);
                    std::uniform_real_distribution<float> pos(-11, 11), rad(0.2f, 6.0f);
                    size_t total = 0;
                    for (int q = 0; q < 40; ++q)
                    {
                        const Vector3 c(pos(rng), pos(rng), pos(rng));
                        const float r = rad(rng);
                        SphereCollider col;
                        col.m_Faces = m.mesh.Faces;
                        col.m_Verts = m.mesh.Verts;
                        std::vector<uint32_t> list(kBig);
                        const int32_t n = col.Collide(c, r, &m.obj, list.data(), kBig);
                        SphereCollider brute;
                        // The brute loop calls the collider's own TestTriangle on every face, so
                        // this test checks the tree walk and the change of frame rather than the
                        // triangle maths. The centre moves into mesh space, while the radius stays
                        // as it is because the placement is rigid.
                        brute.m_Center = m.WorldToMesh().TransformPoint(c);
                        brute.m_RadiusSq = r * r;
                        std::set<uint32_t> expect;
                        for (int32_t f = 0; f < m.data.NumFaces(); ++f)
                        {
                            Vector3 v[3];
                            m.Tri(static_cast<uint32_t>(f), v);
                            if (brute.TestTriangle(v[0], v[1], v[2]))
                                expect.insert(static_cast<uint32_t>(f));
                        }
                        ASSERT_EQ(AsSet(list.data(), n), expect) << "query " << q;
                        // The set comparison cannot see a face reported twice; the count can.
                        ASSERT_EQ(static_cast<size_t>(n), expect.size());
                        total += expect.size();
                    }
                    EXPECT_GT(total, 200u); // the queries do touch faces
                });
}

TEST(MeshColliders, AABBAndOBBFacesMatchBruteForce)
{
    ForEachMesh(
        22,
        [](TestMesh& m)
        {
            std::mt19937 rng(6);
            std::uniform_real_distribution<float> pos(-11, 11), ext(0.2f, 5.0f), ang(-3.0f, 3.0f);
            size_t total = 0;
            for (int q = 0; q < 40; ++q)
            {
                const Vector3 c(pos(rng), pos(rng), pos(rng));
                const Vector3 h(ext(rng), ext(rng), ext(rng));
                // Axis-aligned, in world space.
                const float box[6] = {c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z};
                std::vector<uint32_t> list(kBig);
                const int32_t n = CollideAABBMesh(box, &m.obj, list.data(), kBig);
                // The box the mesh frame sees: the enclosing box of the world box's image.
                const Matrix4 inv = m.WorldToMesh();
                Vector3 mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
                // Bits of k pick the minimum or maximum on each axis, so k = 5 is the corner (max
                // x, min y, max z). For a rotated mesh the box enclosing the eight images is
                // larger than the query box itself, so faces that only touch the enclosing box are
                // expected in the answer too.
                for (int k = 0; k < 8; ++k)
                {
                    const Vector3 p = inv.TransformPoint(
                        Vector3(k & 1 ? box[3] : box[0], k & 2 ? box[4] : box[1], k & 4 ? box[5] : box[2]));
                    for (unsigned i = 0; i < 3; ++i)
                    {
                        mn[i] = std::min(mn[i], p[i]);
                        mx[i] = std::max(mx[i], p[i]);
                    }
                }
                // TriBoxOverlap takes half extents and a triangle given relative to the box
                // centre, hence the subtraction of lc.
                const Vector3 lc = (mn + mx) * 0.5f, lh = (mx - mn) * 0.5f;
                std::set<uint32_t> expect;
                for (int32_t f = 0; f < m.data.NumFaces(); ++f)
                {
                    Vector3 v[3];
                    m.Tri(static_cast<uint32_t>(f), v);
                    if (detail::TriBoxOverlap(lh, v[0] - lc, v[1] - lc, v[2] - lc))
                        expect.insert(static_cast<uint32_t>(f));
                }
                ASSERT_EQ(AsSet(list.data(), n), expect) << "aabb query " << q;

                // Oriented.
                Matrix4 bt;
                bt.SetRotation(ang(rng), ang(rng), ang(rng));
                // Every other box straddles the mesh's outer bounds, where the root's cross axes decide.
                bt.SetTranslationPart(q % 2 ? c * 1.6f : c);
                const int32_t no = CollideOBBMesh(h, &bt, &m.obj, list.data(), kBig);
                Matrix4 boxInv;
                bt.GetInverseRigid(boxInv);
                std::set<uint32_t> expectO;
                for (int32_t f = 0; f < m.data.NumFaces(); ++f)
                {
                    Vector3 v[3];
                    m.Tri(static_cast<uint32_t>(f), v);
                    for (Vector3& p : v)
                    {
                        // The vertices go from mesh to world and then into the box frame, where
                        // the box is centred on the origin and TriBoxOverlap needs no offset.
                        if (m.obj.Transform)
                            p = m.transform.TransformPoint(p);
                        p = boxInv.TransformPoint(p);
                    }
                    if (detail::TriBoxOverlap(h, v[0], v[1], v[2]))
                        expectO.insert(static_cast<uint32_t>(f));
                }
                // The box and mesh frames are composed in another order than the brute loop:
                // faces exactly at the boundary may differ by rounding; a random box hits none.
                ASSERT_EQ(AsSet(list.data(), no), expectO) << "obb query " << q;
                total += expect.size() + expectO.size();
            }
            EXPECT_GT(total, 200u);
        });
}

TEST(MeshColliders, CapsuleFacesMatchBruteForce)
{
    ForEachMesh(23,
                [](TestMesh& m)
                {
                    std::mt19937 rng(7);
                    std::uniform_real_distribution<float> pos(-11, 11), rad(0.3f, 2.0f), len(0.0f, 8.0f);
                    size_t total = 0;
                    for (int q = 0; q < 30; ++q)
                    {
                        test::CylObj cyl(rad(rng), 0.0f, q % 3, Vector3(pos(rng), pos(rng), pos(rng)));
                        // Length counts both caps, so drawing the core length separately keeps it
                        // from going negative: radius 0.5 with a draw of 3 gives Length 4 and cap
                        // centres 1.5 either side of the middle. A draw of 0 makes a sphere.
                        cyl.g.Length = 2.0f * cyl.g.Radius + len(rng);
                        cyl.Pose(Vector3(pos(rng), pos(rng), pos(rng)), cyl.m.GetTranslation());
                        std::vector<uint32_t> list(kBig);
                        const int32_t n = CollideCylinderMesh(&cyl.o, &m.obj, list.data(), kBig);
                        // The core runs between the cap centres.
                        const float k = cyl.g.Length * 0.5f - cyl.g.Radius;
                        const Vector3 axis = cyl.m.GetRow(cyl.g.Axis);
                        const Matrix4 inv = m.WorldToMesh();
                        const Vector3 p0 = inv.TransformPoint(cyl.m.GetTranslation() + axis * k);
                        const Vector3 p1 = inv.TransformPoint(cyl.m.GetTranslation() - axis * k);
                        std::set<uint32_t> expect;
                        for (int32_t f = 0; f < m.data.NumFaces(); ++f)
                        {
                            Vector3 v[3];
                            m.Tri(static_cast<uint32_t>(f), v);
                            if (detail::SegmentTriangleSqrDist(p0, p1, v[0], v[1], v[2]) <
                                cyl.g.Radius * cyl.g.Radius)
                                expect.insert(static_cast<uint32_t>(f));
                        }
                        ASSERT_EQ(AsSet(list.data(), n), expect) << "query " << q;
                        total += expect.size();
                    }
                    EXPECT_GT(total, 50u);
                });
}

TEST(MeshColliders, RayHitsAndNearestHitMatchBruteForce)
{
    ForEachMesh(24,
                [](TestMesh& m)
                {
                    std::mt19937 rng(8);
                    std::uniform_real_distribution<float> pos(-12, 12);
                    size_t total = 0;
                    for (int q = 0; q < 60; ++q)
                    {
                        // Aim at the centre of some face so that most rays hit something.
                        const Vector3 o(pos(rng), pos(rng), pos(rng));
                        Vector3 tri[3];
                        m.Tri(static_cast<uint32_t>(rng() % static_cast<uint32_t>(m.data.NumFaces())), tri);
                        Vector3 target = (tri[0] + tri[1] + tri[2]) * (1.0f / 3.0f);
                        if (m.obj.Transform)
                            target = m.transform.TransformPoint(target);
                        Vector3 d = target - o;
                        // The direction must have unit length for the reference's t to be
                        // comparable with mDistance.
                        d.Normalize();
                        // Every third ray is endless. The others run from 5 to 23 units, such as 8
                        // for q = 8 (8 % 7 = 1), so a ray may end before the face it aims at.
                        const float length =
                            (q % 3 == 0) ? 3.40282347e38f : 5.0f + static_cast<float>(q % 7) * 3.0f;
                        std::vector<RayHit> hits(kBig);
                        const int32_t n = CollideRayMesh(o, d, length, &m.obj, hits.data(), kBig);
                        // Brute force with a triangle test of its own, in double precision and world space.
                        std::set<uint32_t> sure, unsure;
                        std::vector<ReferenceHit> ref(static_cast<size_t>(m.data.NumFaces()));
                        for (int32_t f = 0; f < m.data.NumFaces(); ++f)
                        {
                            Vector3 tri[3];
                            m.Tri(static_cast<uint32_t>(f), tri);
                            ReferenceHit& r = ref[static_cast<size_t>(f)];
                            r = ReferenceRayTriangle(o, d, tri, m.obj.Transform, length);
                            // Unsure wins over hit: such a face may be reported or left out
                            // without failing the test.
                            if (r.unsure)
                                unsure.insert(static_cast<uint32_t>(f));
                            else if (r.hit)
                                sure.insert(static_cast<uint32_t>(f));
                        }
                        std::set<uint32_t> got;
                        for (int32_t i = 0; i < n; ++i)
                        {
                            const RayHit& h = hits[static_cast<size_t>(i)];
                            got.insert(h.mFaceID);
                            const ReferenceHit& r = ref[h.mFaceID];
                            // The checks run in both directions: nothing reported may be a certain
                            // miss, and further down no certain hit may be missing.
                            ASSERT_TRUE(r.hit || r.unsure) << "query " << q << " face " << h.mFaceID;
                            EXPECT_NEAR(h.mDistance, r.t, 1e-4 * std::max(1.0, r.t)) << "query " << q;
                            EXPECT_NEAR(h.mU, r.u, 1e-3) << "query " << q;
                            EXPECT_NEAR(h.mV, r.v, 1e-3) << "query " << q;
                        }
                        for (uint32_t f : sure)
                            ASSERT_TRUE(got.count(f)) << "query " << q << " misses face " << f;
                        total += sure.size();
                        RayHit hit{};
                        ASSERT_EQ(TestRayMesh(o, d, length, &m.obj, &hit), !got.empty());
                        if (!got.empty())
                        {
                            // The nearest of the faces hit, up to the rounding of single precision.
                            double best = 1e300;
                            for (uint32_t f : got)
                                best = std::min(best, ref[f].t);
                            ASSERT_TRUE(got.count(hit.mFaceID));
                            // Two faces can be almost equally near, so the chosen face is judged
                            // by its reference distance and not by its id.
                            EXPECT_NEAR(ref[hit.mFaceID].t, best, 1e-4 * std::max(1.0, best))
                                << "query " << q;
                            EXPECT_NEAR(hit.mDistance, best, 1e-4 * std::max(1.0, best)) << "query " << q;
                        }
                    }
                    EXPECT_GT(total, 30u);
                });
}

TEST(MeshColliders, RayFaceMaskAndFilterApplyToEveryMeshKind)
{
    // One face, and one hybrid group without a tree, are answered without a walk.
    const Vector3 v[6] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, -1}};
    const uint16_t f[6] = {0, 1, 2, 3, 4, 5};
    for (bool hybrid : {false, true})
    {
        CollisionGeomMesh mesh;
        // Without hybrid the mesh is made of face 0 alone; with it, both faces fit in one group.
        // Either way no tree is built, which the next assertion pins down.
        ASSERT_TRUE(mesh.Create(hybrid ? 2 : 1, f, 6, v, hybrid, false, 0));
        ASSERT_TRUE(mesh.HasNoTree());
        CollisionObject obj{&mesh, nullptr, nullptr, nullptr};
        RayHit hits[4];
        // Straight down through both triangles: face 1 at y = 1 is 4 away and face 0 at y = 0 is 5
        // away.
        const Vector3 o(-0.5f, 5, -0.5f), d(0, -1, 0);
        EXPECT_EQ(CollideRayMesh(o, d, 100.0f, &obj, hits, 4), hybrid ? 2 : 1);
        // One byte per face, zero meaning skipped. With face 0 masked, the hybrid mesh keeps face
        // 1 and the single-face mesh has nothing left.
        const uint8_t mask[2] = {0, 1};
        mesh.RayFaceEnabled = mask;
        EXPECT_EQ(CollideRayMesh(o, d, 100.0f, &obj, hits, 4), hybrid ? 1 : 0);
        // Cleared so that the filter check below sees face 0 again, and so that the mesh does not
        // keep a pointer to a local array.
        mesh.RayFaceEnabled = nullptr;

        RayCollider col;
        col.m_ClosestHit = true;
        col.m_MaxDist = 100.0f;
        col.m_IntersectFunc = [](const CollisionGeomMesh*, RayHit* hit, void*) { return hit->mFaceID == 0; };
        // The filter has to run before the nearest hit is chosen: picking face 1 at distance 4
        // first and filtering afterwards would leave no hit.
        ASSERT_EQ(col.CollideFiltered(o, d, &obj, hits, 1), 1);
        EXPECT_EQ(hits[0].mFaceID, 0u); // the nearer face 1 is filtered out
    }
}

TEST(MeshColliders, FullListsStopAtTheirCapacity)
{
    ForEachMesh(25,
                [](TestMesh& m)
                {
                    const Vector3 h(30, 30, 30);
                    uint32_t list[8] = {};
                    uint32_t guard = 0xDEADBEEF;
                    // With 400 faces to find, the query stops at 7 and returns that capacity. The
                    // null box transform leaves the box at the origin. The eighth slot must keep
                    // its zero.
                    EXPECT_EQ(CollideOBBMesh(h, nullptr, &m.obj, list, 7), 7);
                    EXPECT_EQ(guard, 0xDEADBEEFu);
                    EXPECT_EQ(list[7], 0u);
                    const float box[6] = {-30, -30, -30, 30, 30, 30};
                    EXPECT_EQ(CollideAABBMesh(box, &m.obj, list, 1), 1);
                });
}

TEST(MeshColliders, AContainedMeshIsListedInTreeOrderWithoutTriangleTests)
{
    const MeshData soup = test::RandomSoup(26, 50);
    for (int kind = 0; kind < 4; ++kind)
    {
        TestMesh m(soup, kind & 1, kind & 2, false);
        AABBCollider col;
        col.m_Faces = m.mesh.Faces;
        col.m_Verts = m.mesh.Verts;
        const float box[6] = {-50, -50, -50, 50, 50, 50};
        uint32_t list[64];
        // A capacity of 1 stops the walk at the first face, which reveals where it starts and how
        // many triangle tests it took to get there.
        ASSERT_EQ(col.Collide(box, &m.mesh, list, 1), 1);
        if (!m.mesh.IsHybrid())
        {
            EXPECT_EQ(col.m_NbVolumePrimTests, 0);
            // The first face in tree order: the leftmost leaf.
            uint32_t first;
            if (m.mesh.IsNoLeaf())
            {
                // A no-leaf tree stores leaf data inside the parent node, so the walk stops at a
                // node whose positive side is a leaf and decodes the face from m_PosData.
                const auto* n = static_cast<const CollisionTreeNoLeaf*>(m.mesh.Tree)->GetNodes();
                while (!n->HasPosLeaf())
                    n = n->GetPos();
                first = LeafPrimitive(n->m_PosData);
            }
            else
            {
                const auto* n = static_cast<const CollisionTreeStd*>(m.mesh.Tree)->GetNodes();
                while (!n->IsLeaf())
                    n = n->GetPos();
                first = n->GetPrimitive();
            }
            EXPECT_EQ(list[0], first);
        }
        else
            EXPECT_EQ(col.m_NbVolumePrimTests, 1); // groups are tested even when contained
        ASSERT_EQ(col.Collide(box, &m.mesh, list, 64), 50);
        EXPECT_EQ(AsSet(list, 50).size(), 50u);
    }
}

TEST(MeshContacts, BoxRestingOnATriangle)
{
    const Vector3 v[3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}};
    const uint16_t f[3] = {0, 1, 2};
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(1, f, 3, v, false, false, 0));
    CollisionObject meshObj{&mesh, nullptr, nullptr, nullptr};
    // BoxObj takes full side lengths: the bottom of a 2-unit cube centred at y = 1 lies at y = 0,
    // exactly on the face. Its footprint, x and z from -4 to -2, is wholly inside the triangle, so
    // the four bottom corners each give a contact, and mere touching counts, with depth 0.
    test::BoxObj box(Vector3(2, 2, 2), Vector3(-3, 1, -3));
    CollisionContact c[32];
    const int32_t n = CollideMeshBox(&meshObj, &box.o, 32, c);
    ASSERT_EQ(n, 4);
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_NEAR(c[i].position.y, 0.0f, 1e-5f);
        EXPECT_NEAR(c[i].depth, 0.0f, 1e-5f);
        EXPECT_NEAR(c[i].normal.y, -1.0f, 1e-5f); // from the box into the mesh
        EXPECT_EQ(c[i].face, 0);
    }
    // Through the dispatcher with the box first, the normal points from the mesh to the box.
    InitCollisionTables();
    box.At(Vector3(-3, 0.9f, -3));
    // Normals point towards the object passed first, so swapping the order turns -y into +y. The
    // dispatcher needs InitCollisionTables to have run. The box now reaches down to 0.9 - 1 =
    // -0.1, hence the depth of 0.1.
    const int32_t m = Collide(&box.o, &meshObj, 32, c, nullptr, nullptr);
    ASSERT_EQ(m, 4);
    EXPECT_NEAR(c[0].normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c[0].depth, 0.1f, 1e-5f);
    EXPECT_TRUE(TestBoxMesh(&box.o, &meshObj));
    Vector3 normals[4];
    ASSERT_EQ(GetBoxMeshFaceNormals(&box.o, &meshObj, 4, normals), 1);
    EXPECT_LT((normals[0] - Vector3(0, 1, 0)).GetLength(), 1e-6f);
    // One contact asked for: the first one, with its face.
    ASSERT_EQ(CollideMeshBox(&meshObj, &box.o, 1, c), 1);
    EXPECT_EQ(c[0].face, 0);
    box.At(Vector3(-3, 1.5f, -3));
    EXPECT_FALSE(TestBoxMesh(&box.o, &meshObj));
    EXPECT_EQ(CollideMeshBox(&meshObj, &box.o, 8, c), 0);
}

TEST(MeshContacts, BoxOnItsEdgeAcrossATriangleEdge)
{
    // A box turned 45 degrees about z, its lowest edge 0.1 below the plane of a large face:
    // the contacts lie around that edge, with the face's reversed normal.
    const Vector3 v[3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}};
    const uint16_t f[3] = {0, 1, 2};
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(1, f, 3, v, false, false, 0));
    CollisionObject meshObj{&mesh, nullptr, nullptr, nullptr};
    test::BoxObj box(Vector3(2, 2, 2), Vector3(0, 0, 0));
    // Turned by pi / 4, a cube of side 2 reaches sqrt(2), about 1.414, below its centre. Lowering
    // the centre to sqrt(2) - 0.1 puts the lowest edge at y = -0.1.
    box.Pose(Vector3(0, 0, 0.78539816f), Vector3(-3, std::sqrt(2.0f) - 0.1f, -3));
    CollisionContact c[8];
    const int32_t n = CollideMeshBox(&meshObj, &box.o, 8, c);
    ASSERT_GE(n, 2);
    float deepest = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        // The clipped box face: its part below the plane, from the crossing (depth 0) to the edge.
        EXPECT_NEAR(c[i].normal.y, -1.0f, 1e-4f);
        EXPECT_GE(c[i].depth, 0.0f);
        EXPECT_LE(c[i].depth, 0.1f + 1e-4f);
        // The box faces rise at 45 degrees from the lowest edge, so they cross the plane 0.1 to
        // the side of x = -3; contacts cannot lie further out.
        EXPECT_NEAR(c[i].position.x, -3.0f, 0.1f + 1e-4f);
        deepest = std::max(deepest, c[i].depth);
    }
    EXPECT_NEAR(deepest, 0.1f, 1e-4f);
}

TEST(MeshContacts, SphereOnTwoCoplanarFaces)
{
    const Vector3 v[4] = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}, {5, 0, 5}};
    const uint16_t f[6] = {0, 1, 2, 2, 1, 3};
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(2, f, 4, v, false, false, 0));
    CollisionObject meshObj{&mesh, nullptr, nullptr, nullptr};
    const float d = 0.2f;
    test::SphereObj s(1.0f, Vector3(0, 1.0f - d, 0)); // on the shared diagonal
    CollisionContact c[16];
    ASSERT_EQ(CollideSphereMesh(&s.o, &meshObj, 16, c), 1);
    // Both faces are merged into one contact. The expected depth is the length of the sum of depth
    // times normal, divided by sqrt(2) for two faces: (0.2 + 0.2) / sqrt(2) = 0.283, which is more
    // than the real penetration of 0.2.
    EXPECT_NEAR(c[0].depth, d * std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(c[0].normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c[0].position.y, 0.0f, 1e-5f);
    // In the corner of two perpendicular faces: the normal along d N + d' N'.
    {
        const Vector3 cv[6] = {{0, 0, -5}, {0, 0, 5}, {5, 0, -5}, {0, 0, -5}, {0, 5, -5}, {0, 0, 5}};
        const uint16_t cf[6] = {0, 1, 2, 3, 4, 5}; // floor (normal +y), wall x = 0 (normal +x)
        CollisionGeomMesh corner;
        ASSERT_TRUE(corner.Create(2, cf, 6, cv, false, false, 0));
        CollisionObject cornerObj{&corner, nullptr, nullptr, nullptr};
        test::SphereObj cs(1.0f, Vector3(0.9f, 0.7f, 0));
        ASSERT_EQ(CollideSphereMesh(&cs.o, &cornerObj, 16, c), 1);
        const float d1 = 0.3f, d2 = 0.1f;
        // The same rule with unequal depths: the sphere is 1 - 0.7 = 0.3 into the floor and 1 -
        // 0.9 = 0.1 into the wall, so the depth is sqrt(0.1 / 2) = 0.224 and the normal leans
        // towards +y.
        EXPECT_NEAR(c[0].depth, std::sqrt((d1 * d1 + d2 * d2) / 2.0f), 1e-5f);
        const Vector3 expect = Vector3(d2, d1, 0).GetNormalized();
        EXPECT_LT((c[0].normal - expect).GetLength(), 1e-5f);
    }
    // From behind the faces there is no contact.
    s.At(Vector3(0, -0.5f, 0));
    // The sphere still crosses the plane, reaching up to y = 0.5, but its centre is below it: the
    // faces collide from their front side only.
    EXPECT_EQ(CollideSphereMesh(&s.o, &meshObj, 16, c), 0);
}

TEST(MeshContacts, CapsuleLyingOnATriangle)
{
    const Vector3 v[3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}};
    const uint16_t f[3] = {0, 1, 2};
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(1, f, 3, v, false, false, 0));
    CollisionObject meshObj{&mesh, nullptr, nullptr, nullptr};
    // The total length of 4 leaves a core of 3 between cap centres at x = -5.5 and -2.5. The
    // underside is at y = 0.4 - 0.5 = -0.1.
    test::CylObj cyl(0.5f, 4.0f, 0, Vector3(-4, 0.4f, -4)); // lying along x, 0.1 deep
    CollisionContact c[16];
    const int32_t n = CollideMeshCylinder(&meshObj, &cyl.o, 16, c);
    ASSERT_EQ(n, 2);
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_NEAR(c[i].normal.y, -1.0f, 1e-5f);
        EXPECT_NEAR(c[i].depth, 0.1f, 1e-5f);
        EXPECT_NEAR(c[i].position.y, -0.1f, 1e-5f);
    }
    EXPECT_NEAR(std::fabs(c[0].position.x - c[1].position.x), 3.0f, 1e-4f); // the cap centres

    // A face just beyond a tip is outside the capsule: the core ends at the cap centre.
    test::CylObj upright(0.5f, 4.0f, 1, Vector3(-4, 2.05f, -4));
    uint32_t list[4];
    // The lower tip is at 2.05 - 2 = 0.05 above the face, and 0.05 below it after the move to
    // 1.95.
    EXPECT_EQ(CollideCylinderMesh(&upright.o, &meshObj, list, 4), 0);
    upright.At(Vector3(-4, 1.95f, -4));
    EXPECT_EQ(CollideCylinderMesh(&upright.o, &meshObj, list, 4), 1);
}

TEST(MeshContacts, ContactListsAreClampedToTheirScratch)
{
    const MeshData t = test::Terrain(30, 16, 0.25f, 0.0f);
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(t.NumFaces(), t.faces.data(), static_cast<int32_t>(t.verts.size()),
                            t.verts.data(), false, true, 0));
    CollisionObject meshObj{&mesh, nullptr, nullptr, nullptr};
    CollisionContact c[64];
    test::BoxObj box(Vector3(3, 1, 3), Vector3(2, 0.4f, 2));
    // The call offers 60 slots, but the functions also keep to limits of their own, and the upper
    // bounds below are those constants rather than 60.
    const int32_t n = CollideMeshBox(&meshObj, &box.o, 60, c);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, MAX_BOXMESH_CONTACTS - 1);

    test::RayObj ray(Vector3(2, 5, 2), Vector3(0, -1, 0), 10.0f);
    ray.g.Flags = 0;
    EXPECT_LE(CollideRayMeshObjects(&ray.o, &meshObj, 60, c), MAX_COLLISION_FACES - 1);

    test::SphereObj s(1.5f, Vector3(2, 1.0f, 2));
    EXPECT_EQ(CollideSphereMesh(&s.o, &meshObj, 60, c), 1);
    test::CylObj cyl(0.5f, 4.0f, 0, Vector3(2, 0.4f, 2));
    EXPECT_LE(CollideMeshCylinder(&meshObj, &cyl.o, 60, c), MAX_CYLINDERMESH_FACES);
}

TEST(MeshContacts, RayContactsCarryDepthBeyondTheFace)
{
    const Vector3 v[3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}};
    const uint16_t f[3] = {0, 1, 2};
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(1, f, 3, v, false, false, 0));
    Matrix4 up = Matrix4::IDENTITY;
    up.SetTranslationPart(Vector3(0, 1, 0));
    CollisionObject meshObj{&mesh, &up, nullptr, nullptr};
    test::RayObj ray(Vector3(-2, 5, -2), Vector3(0, -1, 0), 10.0f);
    ray.g.Flags = COLRAY_FLAG_CULL_BACKFACES;
    CollisionContact c[4];
    ASSERT_EQ(CollideRayMeshObjects(&ray.o, &meshObj, 4, c), 1);
    // The placement lifts the face to y = 1, so a ray of length 10 from y = 5 meets it after 4 and
    // has 6 left; that remainder is the depth.
    EXPECT_NEAR(c[0].depth, 6.0f, 1e-5f);
    EXPECT_NEAR(c[0].position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c[0].normal.y, 1.0f, 1e-5f);
    EXPECT_TRUE(TestRayMeshObjects(&ray.o, &meshObj));
    Vector3 normals[4];
    EXPECT_EQ(GetRayMeshFaceNormals(&ray.o, &meshObj, 4, normals), 1);
    // A scaled placement (with its inverse given): the contact still has a unit normal.
    Matrix4 scaled;
    scaled.SetScaling(2.0f, 2.0f, 2.0f);
    scaled.SetTranslationPart(Vector3(0, 1, 0));
    Matrix4 scaledInv;
    scaled.GetInverse(scaledInv);
    // The rigid inverse is not valid with scale, so the true inverse is supplied with the object.
    // Scaling leaves the plane y = 0 where it is before the lift, so the hit stays at y = 1 and
    // the depth is still 6 in world units.
    CollisionObject scaledObj{&mesh, &scaled, &scaledInv, nullptr};
    InitCollisionTables();
    ASSERT_EQ(Collide(&ray.o, &scaledObj, 4, c, nullptr, nullptr), 1);
    EXPECT_NEAR(c[0].normal.GetLength(), 1.0f, 1e-5f);
    EXPECT_NEAR(c[0].depth, 6.0f, 1e-5f);
    // From below, culling hides the face.
    test::RayObj below(Vector3(-2, -5, -2), Vector3(0, 1, 0), 10.0f);
    below.g.Flags = COLRAY_FLAG_CULL_BACKFACES;
    EXPECT_FALSE(TestRayMeshObjects(&below.o, &meshObj));
    below.g.Flags = 0;
    EXPECT_TRUE(TestRayMeshObjects(&below.o, &meshObj));
}

TEST(MeshColliders, EightThreadsGiveTheSingleThreadAnswers)
{
    const MeshData t = test::Terrain(40, 60, 0.5f, 1.0f);
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(t.NumFaces(), t.faces.data(), static_cast<int32_t>(t.verts.size()),
                            t.verts.data(), true, true, 0));
    CollisionObject obj{&mesh, nullptr, nullptr, nullptr};
    struct Answer
    {
        int32_t aabb, sphere;
        RayHit hit;
        bool hitAny;
    };
    // Each call shares the mesh and the object with the others, while the colliders, the list and
    // the answer live on the calling thread's stack. Both coordinates follow from q alone, so a
    // query can be repeated on any thread: q = 5 gives x = 5 and z = 35 % 29 = 6.
    auto run = [&](int q)
    {
        const float x = static_cast<float>(q % 29), z = static_cast<float>((q * 7) % 29);
        Answer a{};
        const float box[6] = {x, -1, z, x + 1.5f, 1, z + 1.5f};
        uint32_t list[512];
        a.aabb = CollideAABBMesh(box, &obj, list, 512);
        test::SphereObj s(1.0f, Vector3(x, 0.3f, z));
        SphereCollider sc;
        sc.m_Faces = mesh.Faces;
        sc.m_Verts = mesh.Verts;
        a.sphere = sc.Collide(Vector3(x, 0.3f, z), 1.0f, &obj, list, 512);
        a.hitAny = TestRayMesh(Vector3(x + 0.3f, 10, z + 0.2f), Vector3(0, -1, 0), 100.0f, &obj, &a.hit);
        return a;
    };
    constexpr int kQueries = 300;
    std::vector<Answer> single(kQueries);
    for (int q = 0; q < kQueries; ++q)
        single[static_cast<size_t>(q)] = run(q);
    // One counter per thread, so no two threads write to the same element and no lock is needed;
    // the assertions wait until the threads are done.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t8 = 0; t8 < 8; ++t8)
        threads.emplace_back(
            [&, t8]
            {
                for (int q = 0; q < kQueries; ++q)
                {
                    const Answer a = run(q);
                    const Answer& s = single[static_cast<size_t>(q)];
                    // Distances are compared exactly, since the same code on the same input must
                    // give the same bits. The hit is looked at only when there was one.
                    if (a.aabb != s.aabb || a.sphere != s.sphere || a.hitAny != s.hitAny ||
                        (a.hitAny && (a.hit.mFaceID != s.hit.mFaceID || a.hit.mDistance != s.hit.mDistance)))
                        ++mismatches[static_cast<size_t>(t8)];
                }
            });
    // Joining makes the counters visible to this thread, and destroying a joinable std::thread
    // would end the program.
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

} // namespace
} // namespace Vesk
