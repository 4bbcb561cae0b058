// Boundaries the colliders decide on: the box-box bias between face and edge axes, and the
// ray-triangle limits on the determinant and on the segment's length.
#include "Collision/Collision.h"
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

} // namespace Vesk
