#include "CollisionTestUtil.h"
#include "support/FatalTrap.h"

#include <cmath>

using namespace Vesk;
using namespace Vesk::test;

namespace Vesk
{
void ClosestSegmentPoints(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2,
                          Vector3* cp1, Vector3* cp2);
void ClosestSegmentBoxPoints(const Vector3& p1, const Vector3& p2, const Vector3& center,
                             const Vector3 axis[3], const float half[3], Vector3* onSegment, Vector3* onBox);
} // namespace Vesk

namespace
{
class CylinderKind : public CollisionTest
{
};
class ComplexKind : public CollisionTest
{
};

// The closest distance of two segments by brute force over both parameters.
float BruteSegmentDistance(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2)
{
    float best = 1e30f;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 200; ++j)
        {
            const Vector3 p = a1 + (a2 - a1) * (i / 200.0f);
            const Vector3 q = b1 + (b2 - b1) * (j / 200.0f);
            best = std::fmin(best, (p - q).GetLength());
        }
    return best;
}
} // namespace

TEST_F(CylinderKind, ClosestSegmentPoints)
{
    struct Case
    {
        Vector3 a1, a2, b1, b2;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, -1}, {0.5f, 1, 1}}, // crossing interiors
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 2, 0}},        // end to end
        {{0, 0, 0}, {1, 0, 0}, {0.3f, 1, 0}, {0.3f, 2, 0}},  // end of B over A
        {{0, 0, 0}, {2, 0, 0}, {0.5f, 1, 0}, {1.5f, 1, 0}},  // parallel, overlapping
        {{0, 0, 0}, {0, 0, 0}, {-1, 1, 0}, {1, 1, 0}},       // a point against a segment
        {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 1}},        // skew
    };
    for (const Case& k : cases)
    {
        Vector3 p, q;
        ClosestSegmentPoints(k.a1, k.a2, k.b1, k.b2, &p, &q);
        EXPECT_NEAR((p - q).GetLength(), BruteSegmentDistance(k.a1, k.a2, k.b1, k.b2), 2e-2f);
    }
}

TEST_F(CylinderKind, ClosestSegmentBoxPoints)
{
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float half[3] = {1.0f, 0.5f, 2.0f};
    struct Case
    {
        Vector3 p1, p2;
        float distance;
    };
    const Case cases[] = {
        {{3, 0, 0}, {3, 0, 1}, 2.0f},                           // beside a face
        {{3, 3, 0}, {5, 5, 0}, std::sqrt(4.0f + 6.25f)},        // toward a corner edge
        {{-3, 0, 0}, {3, 0, 0}, 0.0f},                          // through the box
        {{2, 2, 5}, {2, 2, 5}, std::sqrt(1.0f + 2.25f + 9.0f)}, // a point
        {{-2, 1, -4}, {2, 1, 4}, 0.5f},                         // diagonal above
    };
    for (const Case& k : cases)
    {
        Vector3 ps, pb;
        ClosestSegmentBoxPoints(k.p1, k.p2, Vector3::ZERO, axes, half, &ps, &pb);
        EXPECT_NEAR((ps - pb).GetLength(), k.distance, 1e-4f);
        EXPECT_LE(std::fabs(pb.x), 1.0f + 1e-6f);
        EXPECT_LE(std::fabs(pb.y), 0.5f + 1e-6f);
        EXPECT_LE(std::fabs(pb.z), 2.0f + 1e-6f);
    }
}

TEST_F(CylinderKind, Sphere)
{
    CylObj cyl(0.5f, 3.0f, 2, Vector3::ZERO); // core from z = -1 to z = 1
    SphereObj onCore(0.25f, Vector3(0.0f, 0.0f, 0.5f));
    ASSERT_EQ(CollideCylinderSphere(&cyl.o, &onCore.o, 1, c), 1);
    ExpectVec(c[0].normal, Vector3(1, 0, 0), 0.0f);
    EXPECT_EQ(c[0].depth, 0.75f);
    ExpectVec(c[0].position, Vector3(0.0f, 0.0f, 0.5f), 0.0f);

    SphereObj touching(0.25f, Vector3(0.0f, 0.75f, 0.0f));
    ASSERT_EQ(CollideCylinderSphere(&cyl.o, &touching.o, 1, c), 1);
    EXPECT_NEAR(c[0].depth, 0.0f, 1e-6f);
    ExpectVec(c[0].normal, Vector3(0, -1, 0), 1e-6f);

    SphereObj beyondTip(0.25f, Vector3(0.0f, 0.0f, 1.8f));
    EXPECT_EQ(CollideCylinderSphere(&cyl.o, &beyondTip.o, 1, c), 0);
    // Sphere first: reversed through the dispatcher, and the test answers through the contacts.
    ASSERT_EQ(Collide(&touching.o, &cyl.o, 1, c, nullptr, nullptr), 1);
    ExpectVec(c[0].normal, Vector3(0, 1, 0), 1e-6f);
    EXPECT_TRUE(TestOverlap(&touching.o, &cyl.o));
    EXPECT_FALSE(TestOverlap(&beyondTip.o, &cyl.o));

    // A record whose length does not exceed its diameter keeps its full length as core.
    CylObj stubby(1.0f, 1.5f, 2, Vector3::ZERO);
    SphereObj s(0.1f, Vector3(0.0f, 0.0f, 0.75f + 1.0f + 0.05f));
    ASSERT_EQ(CollideCylinderSphere(&stubby.o, &s.o, 1, c), 1);
    EXPECT_NEAR(c[0].depth, 0.05f, 1e-5f);
}

TEST_F(CylinderKind, CylinderCylinder)
{
    // Parallel, side by side, cores overlapping over z in [-1, 1] and [0, 2].
    CylObj a(0.5f, 3.0f, 2, Vector3::ZERO), b(0.5f, 3.0f, 2, Vector3(0.9f, 0.0f, 1.0f));
    ASSERT_EQ(CollideCylinderCylinder(&a.o, &b.o, 2, c), 2);
    EXPECT_NEAR(c[0].position.z, 0.0f, 1e-6f);
    EXPECT_NEAR(c[1].position.z, 1.0f, 1e-6f);
    for (int i = 0; i < 2; ++i)
    {
        ExpectVec(c[i].normal, Vector3(-1, 0, 0), 1e-6f);
        EXPECT_NEAR(c[i].depth, 0.1f, 1e-6f);
    }
    // One contact only: the middle of the overlap.
    ASSERT_EQ(CollideCylinderCylinder(&a.o, &b.o, 1, c), 1);
    EXPECT_NEAR(c[0].position.z, 0.5f, 1e-6f);
    // Antiparallel axes give the same.
    b.Pose(Vector3(V3D_PI, 0.0f, 0.0f), Vector3(0.9f, 0.0f, 1.0f));
    ASSERT_EQ(CollideCylinderCylinder(&a.o, &b.o, 2, c), 2);
    EXPECT_NEAR(c[0].position.z, 0.0f, 1e-5f);
    EXPECT_NEAR(c[1].position.z, 1.0f, 1e-5f);

    // End to end: the closest-point branch.
    CylObj e(0.5f, 3.0f, 2, Vector3(0.0f, 0.0f, 2.9f));
    ASSERT_EQ(CollideCylinderCylinder(&a.o, &e.o, 2, c), 1);
    ExpectVec(c[0].normal, Vector3(0, 0, -1), 1e-6f);
    EXPECT_NEAR(c[0].depth, 0.1f, 1e-5f);

    // Crossed.
    CylObj x(0.5f, 3.0f, 0, Vector3(0.0f, 0.8f, 0.0f));
    ASSERT_EQ(CollideCylinderCylinder(&a.o, &x.o, 2, c), 1);
    ExpectVec(c[0].normal, Vector3(0, -1, 0), 1e-6f);
    EXPECT_NEAR(c[0].depth, 0.2f, 1e-5f);
}

TEST_F(CylinderKind, PlaneAndBox)
{
    PlaneObj plane(Vector3(0, 1, 0), 0.0f);
    // Lying flat (axis z across the normal): first the end at C + a*h, then the other.
    CylObj flat(0.5f, 3.0f, 2, Vector3(0.0f, 0.4f, 0.0f));
    ASSERT_EQ(CollideCylinderPlane(&flat.o, &plane.o, 2, c), 2);
    ExpectVec(c[0].position, Vector3(0.0f, -0.1f, 1.0f), 1e-6f);
    ExpectVec(c[1].position, Vector3(0.0f, -0.1f, -1.0f), 1e-6f);
    EXPECT_NEAR(c[0].depth, 0.1f, 1e-6f);
    ASSERT_EQ(CollideCylinderPlane(&flat.o, &plane.o, 1, c), 1);
    // Standing with only its lower cap below: one contact even with room for two.
    CylObj standing(0.5f, 3.0f, 1, Vector3(0.0f, 1.4f, 0.0f));
    ASSERT_EQ(CollideCylinderPlane(&standing.o, &plane.o, 2, c), 1);
    ExpectVec(c[0].position, Vector3(0.0f, -0.1f, 0.0f), 1e-6f);
    EXPECT_NEAR(c[0].depth, 0.1f, 1e-6f);

    // A core through a box: one contact, normal (1, 0, 0), depth r.
    BoxObj box(Vector3(2, 2, 2), Vector3::ZERO);
    CylObj through(0.3f, 5.0f, 0, Vector3::ZERO);
    ASSERT_EQ(CollideCylinderBox(&through.o, &box.o, 2, c), 1);
    ExpectVec(c[0].normal, Vector3(1, 0, 0), 1e-6f);
    EXPECT_NEAR(c[0].depth, 0.3f, 1e-6f);
    // Resting on the box's top.
    CylObj above(0.3f, 2.0f, 0, Vector3(0.0f, 1.25f, 0.0f));
    ASSERT_EQ(CollideCylinderBox(&above.o, &box.o, 2, c), 1);
    ExpectVec(c[0].normal, Vector3(0, 1, 0), 1e-5f);
    EXPECT_NEAR(c[0].depth, 0.05f, 1e-5f);
    above.At(Vector3(0.0f, 1.31f, 0.0f));
    EXPECT_EQ(CollideCylinderBox(&above.o, &box.o, 2, c), 0);
}

TEST_F(CylinderKind, Operations)
{
    const float r = 0.5f, L = 3.0f;
    CylObj cyl(r, L, 2, Vector3(1.0f, 2.0f, 3.0f));
    const CollisionGeomOps& ops = *cyl.g.Ops;
    EXPECT_EQ(ops.GetMaxSize(&cyl.o), 3.0f);
    const float volume = r * r * ((L - 2 * r) * V3D_PI) + r * r * r * 4.1887903f;
    EXPECT_FLOAT_EQ(ops.GetVolume(&cyl.o), volume);
    Box3 b;
    ops.GetBounds(&cyl.o, &b);
    ExpectVec(b.min, Vector3(0.5f, 1.5f, 1.5f), 1e-6f);
    ExpectVec(b.max, Vector3(1.5f, 2.5f, 4.5f), 1e-6f);

    // The point test: a flat-ended cylinder of length L; across the axis within the radius.
    EXPECT_TRUE(ops.IsPointInside(&cyl.o, Vector3(1.0f, 2.0f, 3.0f + 0.45f * L)));
    EXPECT_FALSE(ops.IsPointInside(&cyl.o, Vector3(1.0f, 2.0f, 3.0f + 0.5f * L)));
    EXPECT_FALSE(ops.IsPointInside(&cyl.o, Vector3(1.5f, 2.0f, 3.0f)));

    Vector3 pts[2];
    ASSERT_EQ(ops.GetPoints(&cyl.o, pts, 2), 2);
    ExpectVec(pts[0], Vector3(1.0f, 2.0f, 1.5f), 0.0f);
    ExpectVec(pts[1], Vector3(1.0f, 2.0f, 4.5f), 0.0f);
    EXPECT_FATAL(ops.GetPoints(&cyl.o, pts, 1), "maxPoints >= 2");

    // Cross-section: side on, the rectangle plus circle; end on, the circle.
    EXPECT_FLOAT_EQ(ops.GetCrossSection(&cyl.o, Vector3::ZERO, Vector3(1, 0, 0)),
                    2 * r * (L - 2 * r) + V3D_PI * r * r);
    EXPECT_FLOAT_EQ(ops.GetCrossSection(&cyl.o, Vector3::ZERO, Vector3(0, 0, 1)), V3D_PI * r * r);

    const float sizes[2] = {0.25f, 2.0f};
    ops.SetSize(&cyl.g, sizes);
    EXPECT_EQ(cyl.g.Radius, 0.25f);
    EXPECT_EQ(cyl.g.Length, 2.0f);
    EXPECT_EQ(cyl.g.Axis, 2);

    // An invalid axis is refused.
    CylObj bad(0.5f, 3.0f, 3, Vector3::ZERO);
    EXPECT_FATAL(ops.GetPoints(&bad.o, pts, 2), "Axis >= 0 && Axis <= 2");
    EXPECT_FATAL(ops.GetBounds(&bad.o, &b), "Axis >= 0 && Axis <= 2");
    EXPECT_FATAL(ops.GetVolumeBelow(&bad.o, 0.0f), "Axis >= 0 && Axis <= 2");
    SphereObj s(1.0f, Vector3::ZERO);
    EXPECT_FATAL(CollideCylinderSphere(&bad.o, &s.o, 1, c), "Axis >= 0 && Axis <= 2");
    RayObj ray(Vector3(5, 0, 0), Vector3(-1, 0, 0), 10.0f);
    EXPECT_FATAL(CollideRayCylinder(&ray.o, &bad.o, 1, c), "Axis");
}

// A record shorter than its diameter measures as a sphere: no negative volume, nothing that
// is not a number, at any water level.
TEST_F(CylinderKind, ShortCoreWaterIsSound)
{
    const CollisionGeomOps& ops = g_CylinderOps;
    for (float L : {0.0f, 0.5f, 1.0f})
        for (int axis : {0, 1, 2})
            for (float tilt : {0.0f, 0.3f, 1.2f})
            {
                CylObj cyl(0.5f, L, axis, Vector3::ZERO);
                cyl.Pose(Vector3(tilt, 0.2f, tilt * 0.5f), Vector3(0.0f, 1.0f, 0.0f));
                const float volume = ops.GetVolume(&cyl.o);
                EXPECT_GE(volume, 0.0f);
                EXPECT_NEAR(volume, 4.1887903f * 0.125f, 1e-6f);
                for (float level = -1.0f; level <= 3.0f; level += 0.125f)
                {
                    const float v = ops.GetVolumeBelow(&cyl.o, level);
                    EXPECT_TRUE(std::isfinite(v));
                    EXPECT_GE(v, 0.0f);
                    EXPECT_LE(v, volume);
                    Vector3 p(0, 0, 0);
                    if (ops.GetCenterBelow(&cyl.o, &p, level))
                    {
                        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
                    }
                }
                EXPECT_TRUE(std::isfinite(ops.GetCrossSection(&cyl.o, Vector3::ZERO, Vector3(0, 1, 0))));
            }
    // Standing up with both ends below the level but not deep: part of it is under water.
    CylObj standing(0.5f, 1.6f, 1, Vector3::ZERO); // core 0.6, tips at -0.8 and 0.8
    const float below = ops.GetVolumeBelow(&standing.o, 0.6f);
    EXPECT_GT(below, 0.5f * ops.GetVolume(&standing.o));
    EXPECT_LE(below, ops.GetVolume(&standing.o));
}

TEST_F(CylinderKind, Water)
{
    const float r = 0.5f, L = 3.0f;
    CylObj upright(r, L, 1, Vector3(0.0f, 0.0f, 0.0f)); // tips at y = -1.5 and 1.5
    const CollisionGeomOps& ops = g_CylinderOps;
    EXPECT_EQ(ops.GetVolumeBelow(&upright.o, -1.6f), 0.0f);
    Vector3 p(9, 9, 9);
    EXPECT_FALSE(ops.GetCenterBelow(&upright.o, &p, -1.6f));
    ExpectVec(p, Vector3(9, 9, 9), 0.0f);
    // Rises continuously from 0 at the lower tip.
    float last = 0.0f;
    for (float level = -1.5f; level <= 1.0f; level += 0.05f)
    {
        const float v = ops.GetVolumeBelow(&upright.o, level);
        EXPECT_GE(v, last - 1e-5f) << level;
        EXPECT_LT(v - last, 0.1f) << level;
        last = v;
    }
    EXPECT_NEAR(ops.GetVolumeBelow(&upright.o, -1.49f), 0.0f, 0.02f);
    // Just into the water: the contact point raised by half its depth.
    ASSERT_TRUE(ops.GetCenterBelow(&upright.o, &p, -1.4f));
    EXPECT_NEAR(p.y, -1.45f, 1e-5f);
    // Wholly under water: the full volume and the centre.
    CylObj lying(r, L, 0, Vector3(0.0f, -5.0f, 0.0f));
    EXPECT_FLOAT_EQ(ops.GetVolumeBelow(&lying.o, 0.0f), ops.GetVolume(&lying.o));
    ASSERT_TRUE(ops.GetCenterBelow(&lying.o, &p, 0.0f));
    ExpectVec(p, Vector3(0.0f, -5.0f, 0.0f), 0.0f);
    // Lying, half under: half the volume, centre between the contacts and the surface.
    lying.At(Vector3::ZERO);
    EXPECT_NEAR(ops.GetVolumeBelow(&lying.o, 0.0f), ops.GetVolume(&lying.o) * 0.5f, 1e-5f);
    ASSERT_TRUE(ops.GetCenterBelow(&lying.o, &p, 0.0f));
    ExpectVec(p, Vector3(0.0f, -0.25f, 0.0f), 1e-5f);
}

TEST_F(ComplexKind, PartsTurnWithTheCompound)
{
    BoxObj p1(Vector3(1, 1, 1), Vector3::ZERO), p2(Vector3(1, 1, 1), Vector3::ZERO);
    int body;
    ComplexObj cx(&p1.g, Vector3(-1, 0, 0), &p2.g, Vector3(1, 0, 0), &body);
    cx.Pose(Vector3(0.0f, V3D_PI * 0.5f, 0.0f), Vector3(10, 0, 0));
    const CollisionGeomOps& ops = *cx.g.Ops;
    // Turned about y, the parts lie along z: x axis (1, 0, 0) maps to (0, 0, -1).
    EXPECT_TRUE(ops.IsPointInside(&cx.o, Vector3(10.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(ops.IsPointInside(&cx.o, Vector3(10.0f, 0.0f, -1.0f)));
    EXPECT_FALSE(ops.IsPointInside(&cx.o, Vector3(11.0f, 0.0f, 0.0f)));
    Box3 b;
    ops.GetBounds(&cx.o, &b);
    ExpectVec(b.min, Vector3(10 - 1.0f, -1.0f, -2.0f), 1e-5f);
    ExpectVec(b.max, Vector3(10 + 1.0f, 1.0f, 2.0f), 1e-5f);
    EXPECT_EQ(ops.GetMaxSize(&cx.o), 1.0f);

    // A sphere touching both parts: two contacts with the compound's and the sphere's bodies.
    int sbody;
    SphereObj s(1.2f, Vector3(10.0f, 1.0f, 0.0f), &sbody);
    ASSERT_EQ(CollideComplexOther(&cx.o, &s.o, 4, c), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(c[i].body1, &body);
        EXPECT_EQ(c[i].body2, &sbody);
    }
    CollisionContact direct[2] = {c[0], c[1]};
    ASSERT_EQ(CollideObjects(&s.o, &cx.o, 4, c), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(c[i].normal, -direct[i].normal);
        EXPECT_EQ(c[i].body1, &sbody);
        EXPECT_EQ(c[i].body2, &body);
    }
    // Limit 1: the first part's contact only.
    ASSERT_EQ(CollideComplexOther(&cx.o, &s.o, 1, c), 1);
    EXPECT_EQ(c[0].position, direct[0].position);
    EXPECT_TRUE(TestComplexOther(&cx.o, &s.o));
    s.At(Vector3(10.0f, 3.0f, 0.0f));
    EXPECT_FALSE(TestComplexOther(&cx.o, &s.o));
}

TEST_F(ComplexKind, DuplicatesAndPairs)
{
    // Two parts at the same place: compound-other keeps only the first part's contact,
    // compound-compound keeps both.
    BoxObj p1(Vector3(1, 1, 1), Vector3::ZERO), p2(Vector3(1, 1, 1), Vector3::ZERO);
    ComplexObj cx(&p1.g, Vector3(0.0005f, 0, 0), &p2.g, Vector3(0, 0, 0));
    SphereObj s(0.5f, Vector3(0.0f, 0.9f, 0.0f));
    EXPECT_EQ(CollideComplexOther(&cx.o, &s.o, 8, c), 1);

    BoxObj q1(Vector3(1, 1, 1), Vector3::ZERO), q2(Vector3(1, 1, 1), Vector3::ZERO);
    SphereObj sp(0.5f, Vector3::ZERO);
    ComplexObj other(&sp.g, Vector3::ZERO, &q2.g, Vector3(5, 5, 5));
    other.At(Vector3(0.0f, 0.9f, 0.0f));
    EXPECT_EQ(CollideComplexComplex(&cx.o, &other.o, 8, c), 2);
    EXPECT_TRUE(TestComplexComplex(&cx.o, &other.o));
    other.At(Vector3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(CollideComplexComplex(&cx.o, &other.o, 8, c), 0);
    EXPECT_FALSE(TestComplexComplex(&cx.o, &other.o));

    // A capsule part: the compound test answers through the part's contacts.
    CylObj cyl(0.3f, 2.0f, 2, Vector3::ZERO);
    ComplexObj withCyl(&cyl.g, Vector3::ZERO, &q1.g, Vector3(3, 0, 0));
    SphereObj near(0.2f, Vector3(0.0f, 0.45f, 0.0f));
    EXPECT_TRUE(TestOverlap(&withCyl.o, &near.o));
    EXPECT_TRUE(TestOverlap(&near.o, &withCyl.o));
    EXPECT_EQ(Collide(&near.o, &withCyl.o, 4, c, nullptr, nullptr), 1);
}

TEST_F(ComplexKind, Operations)
{
    BoxObj p1(Vector3(1, 1, 2), Vector3::ZERO), p2(Vector3(1, 1, 3), Vector3::ZERO);
    ComplexObj cx(&p1.g, Vector3(0, 0, 0), &p2.g, Vector3(0, 5, 0));
    const CollisionGeomOps& ops = *cx.g.Ops;
    EXPECT_EQ(ops.GetVolume(&cx.o), 3.0f); // the largest part, not the sum
    EXPECT_EQ(ops.GetMaxSize(&cx.o), 3.0f);
    Vector3 p;
    // One part under water: its centre; both: the average.
    ASSERT_TRUE(ops.GetCenterBelow(&cx.o, &p, 2.0f));
    ExpectVec(p, Vector3::ZERO, 1e-5f);
    ASSERT_TRUE(ops.GetCenterBelow(&cx.o, &p, 20.0f));
    ExpectVec(p, Vector3(0.0f, 2.5f, 0.0f), 1e-5f);
    EXPECT_FALSE(ops.GetCenterBelow(&cx.o, &p, -20.0f));
    EXPECT_NEAR(ops.GetVolumeBelow(&cx.o, 20.0f), 3.0f, 1e-5f);
    EXPECT_EQ(ops.GetCrossSection(&cx.o, Vector3::ZERO, Vector3(0, 1, 0)), 3.0f);
    Vector3 pts[8];
    EXPECT_EQ(ops.GetPoints(&cx.o, pts, 8), 0);
    const float size = 7.0f;
    ops.SetSize(&cx.g, &size);
    EXPECT_EQ(cx.g.Geoms[0], &p1.g);
    EXPECT_FATAL(ops.SetSize(&p1.g, &size), "geom->ClassID == COLOBJ_CLASSID_COMPLEX");
}

namespace
{
int g_Boxes, g_Spheres, g_CylX, g_CylY, g_CylZ;
void DrawBox(const Matrix4&, const Vector3&, uint32_t)
{
    ++g_Boxes;
}
void DrawSphere(const Matrix4&, uint32_t, float)
{
    ++g_Spheres;
}
void DrawCylX(const Matrix4&, uint32_t, float, float)
{
    ++g_CylX;
}
void DrawCylY(const Matrix4&, uint32_t, float, float)
{
    ++g_CylY;
}
void DrawCylZ(const Matrix4&, uint32_t, float, float)
{
    ++g_CylZ;
}
} // namespace

TEST_F(ComplexKind, DrawGoesThroughTheRendererHook)
{
    BoxObj box(Vector3(1, 1, 1), Vector3::ZERO);
    CylObj cyl(0.3f, 2.0f, 1, Vector3::ZERO);
    ComplexObj cx(&box.g, Vector3::ZERO, &cyl.g, Vector3(1, 0, 0));
    // Without the hook nothing is drawn and nothing breaks.
    SetCollisionDebugDraw(nullptr);
    g_ComplexOps.Draw(&cx.o, 0xFFFFFFFF);
    const CollisionDebugDraw draw = {DrawBox, DrawSphere, DrawCylX, DrawCylY, DrawCylZ};
    SetCollisionDebugDraw(&draw);
    g_ComplexOps.Draw(&cx.o, 0xFF00FF00);
    SphereObj s(1.0f, Vector3::ZERO);
    g_SphereOps.Draw(&s.o, 0xFF0000FF);
    SetCollisionDebugDraw(nullptr);
    EXPECT_EQ(g_Boxes, 1);
    EXPECT_EQ(g_CylY, 1);
    EXPECT_EQ(g_CylX + g_CylZ, 0);
    EXPECT_EQ(g_Spheres, 3); // two caps and the sphere
}
