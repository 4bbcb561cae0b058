// Boundaries the colliders decide on: the box-box bias between face and edge axes, and the
// ray-triangle limits on the determinant and on the segment's length.
#include "Collision/Collision.h"
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "CollisionTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Vesk
{
namespace
{

double Dot(const Vector3& a, const Vector3& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Penetration of two boxes along a unit axis n: the projected half sizes minus the projected
// distance of the centres.
double Penetration(const BoxFrame& a, const float* ha, const BoxFrame& b, const float* hb, const Vector3& n)
{
    double r = 0.0;
    for (int k = 0; k < 3; ++k)
        r += ha[k] * std::fabs(Dot(n, a.Axis[k])) + hb[k] * std::fabs(Dot(n, b.Axis[k]));
    return r - std::fabs(Dot(n, b.Center - a.Center));
}

} // namespace

// Box 1 turned 45 degrees about z, box 2 turned 45 degrees about x and moved up by d: their
// crossed edges touch along y, the edge axis u3 x w1 (code 13). Going deeper, the best face axis
// catches up; an edge axis is taken only when it penetrates less than 1/1.05 of the best face.
TEST(BoxBoxAxisChoice, AnEdgeAxisNeedsAFivePercentMargin)
{
    const float k = 0.70710678f;
    const float half[3] = {0.5f, 0.5f, 0.5f};
    struct Case
    {
        float d;
        double ratio; // edge penetration over the best face penetration
        bool edge;
    };
    const Case cases[] = {
        {0.3574419f, 0.96, false},
        {0.3909776f, 0.95, true},
        {1.35f, 0.161, true},
    };
    for (const Case& c : cases)
    {
        const BoxFrame b1{Vector3::ZERO, {Vector3(k, k, 0), Vector3(-k, k, 0), Vector3(0, 0, 1)}};
        const BoxFrame b2{Vector3(0, c.d, 0), {Vector3(1, 0, 0), Vector3(0, k, k), Vector3(0, -k, k)}};
        double face = 1e9;
        for (const BoxFrame* f : {&b1, &b2})
            for (const Vector3& axis : f->Axis)
                face = std::min(face, Penetration(b1, half, b2, half, axis));
        const double edge = Penetration(b1, half, b2, half, Vector3(0, 1, 0));
        ASSERT_NEAR(edge / face, c.ratio, 0.001) << c.d; // the set-up is what it claims

        CollisionContact contacts[8];
        Vector3 n;
        float depth = 0.0f;
        int32_t code = 0;
        const int32_t count = GenerateBoxBoxContacts(b1, half, b2, half, &n, &depth, &code, 8, contacts);
        if (c.edge)
        {
            EXPECT_EQ(code, 13) << c.d;
            EXPECT_EQ(count, 1) << c.d;
            EXPECT_NEAR(depth, edge, 1e-5) << c.d;
            EXPECT_NEAR(n.y, 1.0f, 1e-6f) << c.d;
        }
        else
        {
            EXPECT_GE(code, 1) << c.d;
            EXPECT_LE(code, 6) << c.d;
            EXPECT_NEAR(depth, face, 1e-5) << c.d;
        }
    }
}

// Edges that cross at an angle other than 90 degrees: box 2 of the crossed pair is also turned
// 30 degrees about y. The contact is still halfway between the two edges' closest points, which
// lie straight above each other on the y axis.
TEST(BoxBoxAxisChoice, EdgeContactBetweenSlantedEdges)
{
    const float k = 0.70710678f, c30 = 0.8660254f, s30 = 0.5f;
    const float half[3] = {0.5f, 0.5f, 0.5f};
    auto turnY = [&](const Vector3& v)
    { return Vector3(v.x * c30 + v.z * s30, v.y, -v.x * s30 + v.z * c30); };
    const float d = 1.35f;
    const BoxFrame b1{Vector3::ZERO, {Vector3(k, k, 0), Vector3(-k, k, 0), Vector3(0, 0, 1)}};
    const BoxFrame b2{Vector3(0, d, 0),
                      {turnY(Vector3(1, 0, 0)), turnY(Vector3(0, k, k)), turnY(Vector3(0, -k, k))}};
    CollisionContact contacts[8];
    Vector3 n;
    float depth = 0.0f;
    int32_t code = 0;
    ASSERT_EQ(GenerateBoxBoxContacts(b1, half, b2, half, &n, &depth, &code, 8, contacts), 1);
    EXPECT_EQ(code, 13);
    test::ExpectVec(n, Vector3(0, 1, 0), 1e-5f);
    EXPECT_NEAR(depth, 2.0f * k - d, 1e-5f);
    test::ExpectVec(contacts[0].position, Vector3(0, d * 0.5f, 0), 1e-5f);
}

namespace
{

// The triangle (0, 0, 0), (0, 0, 1), (1, 0, 0): its front faces +y, and a line along -y with
// direction length s has the determinant s. A second face far away gives the mesh a tree.
struct BoundaryMesh
{
    Vector3 verts[6] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {50, 0, 0}, {50, 0, 1}, {51, 0, 0}};
    uint16_t faces[6] = {0, 1, 2, 3, 4, 5};
    CollisionGeomMesh mesh;
    CollisionObject obj{&mesh, nullptr, nullptr, nullptr};

    BoundaryMesh(int numFaces, bool noLeaf)
    {
        EXPECT_TRUE(mesh.Create(numFaces, faces, 2 * 3, verts, false, noLeaf, 0));
        EXPECT_EQ(mesh.HasNoTree(), numFaces == 1);
    }
};

template <typename F> void ForEachBoundaryMesh(F&& f)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        BoundaryMesh m(kind == 0 ? 1 : 2, kind == 2);
        SCOPED_TRACE(kind == 0 ? "single face" : (kind == 1 ? "standard tree" : "no-leaf tree"));
        f(m);
    }
}

} // namespace

TEST(RayMeshBounds, DeterminantLimit)
{
    const float limit = 1e-6f;
    const float below = std::nextafter(limit, 0.0f);
    struct Case
    {
        bool culling;
        bool down; // from above along -y (det > 0), else from below along +y (det < 0)
        float s;   // direction length: |det|
        bool hit;
    };
    const Case cases[] = {
        {true, true, limit, true},    {true, true, below, false},  {true, false, limit, false},
        {false, true, limit, true},   {false, true, below, false}, {false, false, limit, true},
        {false, false, below, false}, {true, true, 1.0f, true},
    };
    ForEachBoundaryMesh(
        [&](BoundaryMesh& m)
        {
            for (const Case& c : cases)
            {
                for (bool closest : {false, true})
                {
                    RayCollider col;
                    col.m_Culling = c.culling;
                    col.m_ClosestHit = closest;
                    const Vector3 o(0.25f, c.down ? 1.0f : -1.0f, 0.5f);
                    const Vector3 d(0.0f, c.down ? -c.s : c.s, 0.0f);
                    RayHit hits[4];
                    const int32_t n = col.Collide(o, d, &m.obj, hits, 4);
                    ASSERT_EQ(n, c.hit ? 1 : 0) << "culling " << c.culling << " down " << c.down << " s "
                                                << c.s << " closest " << closest;
                    if (n == 1)
                    {
                        EXPECT_EQ(hits[0].mFaceID, 0u);
                        EXPECT_FLOAT_EQ(hits[0].mDistance, 1.0f / c.s);
                        EXPECT_FLOAT_EQ(hits[0].mU, 0.5f); // along (0, 0, 1)
                        EXPECT_FLOAT_EQ(hits[0].mV, 0.25f);
                    }
                }
            }
        });
}

TEST(RayMeshBounds, ASegmentEndingOnTheFaceMissesIt)
{
    // From (0.25, 2, 0.25) straight down the face lies at t = 2 exactly.
    const Vector3 o(0.25f, 2.0f, 0.25f), d(0, -1, 0);
    const float above = std::nextafter(2.0f, 3.0f);
    struct Case
    {
        float length;
        bool hit;
    };
    const Case cases[] = {{2.0f, false}, {above, true}, {0.0f, false}, {1e8f, true}, {3.40282347e38f, true}};
    ForEachBoundaryMesh(
        [&](BoundaryMesh& m)
        {
            for (const Case& c : cases)
            {
                RayHit hits[4];
                const int32_t n = CollideRayMesh(o, d, c.length, &m.obj, hits, 4);
                ASSERT_EQ(n, c.hit ? 1 : 0) << c.length;
                RayHit nearest{};
                EXPECT_EQ(TestRayMesh(o, d, c.length, &m.obj, &nearest), c.hit) << c.length;
                if (c.hit)
                {
                    EXPECT_EQ(hits[0].mDistance, 2.0f);
                    EXPECT_EQ(nearest.mDistance, 2.0f);
                }
            }
        });
}

namespace
{

// Four faces stacked at y = 0, 1, 2 and 3, fronts up: a vertical line crosses all of them. The
// tree cuts y first and walks the upper side first, so the walk meets them from the top down.
struct StackMesh
{
    Vector3 verts[12];
    uint16_t faces[12];
    CollisionGeomMesh mesh;
    CollisionObject obj{&mesh, nullptr, nullptr, nullptr};

    explicit StackMesh(bool noLeaf)
    {
        for (int f = 0; f < 4; ++f)
        {
            const float y = float(f);
            verts[3 * f] = Vector3(0, y, 0);
            verts[3 * f + 1] = Vector3(0, y, 1);
            verts[3 * f + 2] = Vector3(1, y, 0);
            for (int k = 0; k < 3; ++k)
                faces[3 * f + k] = uint16_t(3 * f + k);
        }
        EXPECT_TRUE(mesh.Create(4, faces, 12, verts, false, noLeaf, 0));
        EXPECT_FALSE(mesh.HasNoTree());
    }
};

std::vector<uint32_t> FaceIds(const std::vector<RayHit>& hits, int32_t n)
{
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < n; ++i)
        ids.push_back(hits[size_t(i)].mFaceID);
    return ids;
}

bool Reject(const CollisionGeomMesh*, RayHit* hit, void* data)
{
    return hit->mFaceID != *static_cast<const uint32_t*>(data);
}

} // namespace

// An all-hits query stops when its array is full, at the faces the walk met first; the nearest
// hit may be another one.
TEST(RayMeshBounds, AFullArrayEndsTheWalk)
{
    const Vector3 above(0.25f, 10, 0.5f), down(0, -1, 0), below(0.25f, -10, 0.5f), up(0, 1, 0);
    for (bool noLeaf : {false, true})
    {
        SCOPED_TRACE(noLeaf ? "no-leaf tree" : "standard tree");
        StackMesh m(noLeaf);
        for (int32_t capacity : {1, 2, 8})
        {
            std::vector<RayHit> hits(static_cast<size_t>(capacity)); // exactly the room given
            const int32_t n = CollideRayMesh(above, down, 100.0f, &m.obj, hits.data(), capacity);
            const std::vector<uint32_t> all{3, 2, 1, 0};
            EXPECT_EQ(FaceIds(hits, n),
                      std::vector<uint32_t>(all.begin(), all.begin() + std::min(capacity, 4)))
                << capacity;
        }
        // From below, with culling off: the walk still meets the top face first; it is the farthest.
        RayCollider col;
        col.m_Culling = false;
        std::vector<RayHit> one(1);
        ASSERT_EQ(col.Collide(below, up, &m.obj, one.data(), 1), 1);
        EXPECT_EQ(one[0].mFaceID, 3u);
        EXPECT_FLOAT_EQ(one[0].mDistance, 13.0f);
        col.m_ClosestHit = true;
        ASSERT_EQ(col.Collide(below, up, &m.obj, one.data(), 1), 1);
        EXPECT_EQ(one[0].mFaceID, 0u);
        EXPECT_FLOAT_EQ(one[0].mDistance, 10.0f);
    }
}

// The filtered walks, for rays and segments, all hits and the nearest: the filter drops a face and
// the walk goes on; a dropped record stays in the slot past the kept ones.
TEST(RayMeshBounds, FilteredWalksOfEveryKind)
{
    const Vector3 above(0.25f, 10, 0.5f), down(0, -1, 0);
    struct Case
    {
        float length; // 8.5 reaches the faces at t = 7 and 8 only
        bool closest;
        uint32_t rejected;
        std::vector<uint32_t> faces;
    };
    const Case cases[] = {
        {3.40282347e38f, false, 0, {3, 2, 1}},
        {3.40282347e38f, true, 3, {2}},
        {8.5f, false, 3, {2}},
        {8.5f, true, 3, {2}},
        {8.5f, false, 1, {3, 2}},
    };
    for (bool noLeaf : {false, true})
    {
        SCOPED_TRACE(noLeaf ? "no-leaf tree" : "standard tree");
        StackMesh m(noLeaf);
        for (const Case& c : cases)
        {
            RayCollider col;
            col.m_MaxDist = c.length;
            col.m_ClosestHit = c.closest;
            uint32_t rejected = c.rejected;
            col.m_IntersectFunc = Reject;
            col.m_IntersectData = &rejected;
            std::vector<RayHit> hits(8);
            const int32_t n = col.CollideFiltered(above, down, &m.obj, hits.data(), 8);
            EXPECT_EQ(FaceIds(hits, n), c.faces)
                << c.length << " closest " << c.closest << " without " << c.rejected;
            if (!c.closest && c.rejected == 0)
            {
                EXPECT_EQ(hits[3].mFaceID, 0u); // the last record, dropped
            }
        }
    }
}

// Normals of hit faces without stored normals are the faces' cross products made unit.
TEST(RayMeshBounds, ComputedFaceNormalsAreUnit)
{
    const Vector3 v[3] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}}; // a cross product of length 16
    const uint16_t f[3] = {0, 1, 2};
    CollisionGeomMesh mesh;
    ASSERT_TRUE(mesh.Create(1, f, 3, v, false, false, 0));
    ASSERT_EQ(mesh.FaceNormals, nullptr);
    CollisionObject obj{&mesh, nullptr, nullptr, nullptr};
    test::RayObj ray(Vector3(1, 5, 1), Vector3(0, -1, 0), 10.0f);
    Vector3 normals[4];
    ASSERT_EQ(GetRayMeshFaceNormals(&ray.o, &obj, 4, normals), 1);
    test::ExpectVec(normals[0], Vector3(0, 1, 0), 1e-6f);
}

} // namespace Vesk
