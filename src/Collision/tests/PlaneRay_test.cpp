/*
 * Checks plane and ray contacts against values worked out by hand. Shapes are placed so that the
 * expected position, normal and depth follow from simple arithmetic. Most checks call a pair
 * function directly; the swapped-order checks go through Collide, which must give the same contact
 * with the normal reversed. For a ray, depth is the distance travelled to the hit, while for a
 * solid on a plane it is the penetration. Each call writes into the same contact buffer, so its
 * results have to be checked before the next call.
 */
#include "CollisionTestUtil.h"
#include "support/FatalTrap.h"

#include <cmath>

using namespace Vesk;
using namespace Vesk::test;

namespace
{
// Adds nothing to the base fixture; it gives the plane tests a suite name of their own.
class PlaneKind : public CollisionTest
{
};
class RayKind : public CollisionTest
{
};
} // namespace

TEST_F(PlaneKind, Sphere)
{
    PlaneObj plane(Vector3(0, 1, 0), 0.0f);
    SphereObj s(1.0f, Vector3(0.0f, 0.5f, 0.0f));
    // The lowest point of the sphere is at 0.5 - 1 = -0.5, so that point is the contact and the
    // depth is 0.5. ASSERT rather than EXPECT leaves the test before c[0] is read when no contact
    // was written.
    ASSERT_EQ(CollideSpherePlane(&s.o, &plane.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(0.0f, -0.5f, 0.0f), 0.0f);
    ExpectVec(c[0].normal, Vector3(0, 1, 0), 0.0f);
    EXPECT_EQ(c[0].depth, 0.5f);
    s.At(Vector3(0.0f, 1.0f, 0.0f));
    // With the centre one radius up, the sphere just touches. That still counts as a contact, with
    // depth 0.
    ASSERT_EQ(CollideSpherePlane(&s.o, &plane.o, 1, c), 1);
    EXPECT_EQ(c[0].depth, 0.0f);
    s.At(Vector3(0.0f, 1.01f, 0.0f));
    EXPECT_EQ(CollideSpherePlane(&s.o, &plane.o, 1, c), 0);
    EXPECT_FALSE(TestSpherePlane(&s.o, &plane.o));
    // A plane object without a transform is refused.
    CollisionObject bare = {&plane.g, nullptr, nullptr, nullptr};
    EXPECT_FATAL(CollideSpherePlane(&s.o, &bare, 1, c), "o2->Transform != NULL");
    EXPECT_FATAL(CollideSpherePlane(&s.o, &plane.o, 1, nullptr), "contact");
}

TEST_F(PlaneKind, Ray)
{
    PlaneObj plane(Vector3(0, 1, 0), 0.0f);
    struct Case
    {
        const char* what;
        Vector3 origin, dir;
        float length;
        int hits;
        Vector3 normal;
        float depth;
    };
    // The normal faces the side the ray comes from, so the ray from below expects (0, -1, 0). A
    // ray that starts on the plane hits at distance 0 and gets the plane's own normal. Rows
    // without a hit carry zeros that are never compared.
    const Case cases[] = {
        {"down onto it", Vector3(0, 1, 0), Vector3(0, -1, 0), 2.0f, 1, Vector3(0, 1, 0), 1.0f},
        {"up from below", Vector3(0, -1, 0), Vector3(0, 1, 0), 2.0f, 1, Vector3(0, -1, 0), 1.0f},
        {"too short", Vector3(0, 1, 0), Vector3(0, -1, 0), 0.5f, 0, Vector3::ZERO, 0.0f},
        {"parallel", Vector3(0, 1, 0), Vector3(1, 0, 0), 5.0f, 0, Vector3::ZERO, 0.0f},
        {"pointing away", Vector3(0, 1, 0), Vector3(0, 1, 0), 5.0f, 0, Vector3::ZERO, 0.0f},
        {"starting on it", Vector3(3, 0, 0), Vector3(0, -1, 0), 5.0f, 1, Vector3(0, 1, 0), 0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        RayObj ray(k.origin, k.dir, k.length);
        ASSERT_EQ(CollideRayPlane(&ray.o, &plane.o, 1, c), k.hits);
        // The yes/no test has to agree with the contact count in every row, misses included.
        EXPECT_EQ(TestRayPlane(&ray.o, &plane.o), k.hits == 1);
        if (k.hits)
        {
            // The rows that hit are vertical rays, so the hit point is the origin with y set to 0.
            // A slanted row would need its own expected position.
            ExpectVec(c[0].position, Vector3(k.origin.x, 0.0f, k.origin.z), 1e-6f);
            ExpectVec(c[0].normal, k.normal, 0.0f);
            EXPECT_EQ(c[0].depth, k.depth);
        }
    }
}

TEST_F(PlaneKind, Box)
{
    PlaneObj plane(Vector3(0, 1, 0), 0.0f);
    // The bottom face lies at 0.4 - 0.5 = -0.1, so all four lower corners are 0.1 deep.
    BoxObj box(Vector3(1, 1, 1), Vector3(0.0f, 0.4f, 0.0f));
    ASSERT_EQ(CollideBoxPlane(&box.o, &plane.o, 3, c), 3);
    // Order matters here: the starting corner comes first, then its neighbour across x, then its
    // neighbour across z. The fourth corner, (-0.5, -0.1, -0.5), is as deep but is beyond the
    // limit of three.
    const Vector3 expected[3] = {{0.5f, -0.1f, 0.5f}, {-0.5f, -0.1f, 0.5f}, {0.5f, -0.1f, -0.5f}};
    for (int i = 0; i < 3; ++i)
    {
        ExpectVec(c[i].position, expected[i], 1e-6f);
        EXPECT_NEAR(c[i].depth, 0.1f, 1e-6f);
        ExpectVec(c[i].normal, Vector3(0, 1, 0), 0.0f);
    }
    ASSERT_EQ(CollideBoxPlane(&box.o, &plane.o, 1, c), 1);
    ExpectVec(c[0].position, expected[0], 1e-6f);
    ASSERT_EQ(CollideBoxPlane(&box.o, &plane.o, 0, c), 1);  // clamped to one
    ASSERT_EQ(CollideBoxPlane(&box.o, &plane.o, 10, c), 3); // never more than three
    EXPECT_TRUE(TestBoxPlane(&box.o, &plane.o));
    box.At(Vector3(0.0f, 0.6f, 0.0f));
    EXPECT_EQ(CollideBoxPlane(&box.o, &plane.o, 3, c), 0);
    EXPECT_FALSE(TestBoxPlane(&box.o, &plane.o));

    // Tilted 45 degrees about z, resting on an edge: the neighbour along the edge (z side,
    // no extent along the normal) is as deep as the deepest corner; the next one is dropped.
    BoxObj tilted(Vector3(1, 1, 1), Vector3::ZERO);
    // The half diagonal of the unit square is about 0.7071, so the lowest edge sits at 0.7 -
    // 0.7071 and is only about 0.0071 deep. The next corners are at about y = 0.7, well clear of
    // the plane.
    tilted.Pose(Vector3(0, 0, V3D_PI * 0.25f), Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_EQ(CollideBoxPlane(&tilted.o, &plane.o, 3, c), 2);
    EXPECT_NEAR(c[0].depth, 0.5f * std::sqrt(2.0f) - 0.7f, 1e-5f);
    EXPECT_NEAR(c[1].depth, c[0].depth, 1e-5f);
    // The two contacts are the ends of the same edge, one box length apart in z.
    EXPECT_NEAR(std::fabs(c[1].position.z - c[0].position.z), 1.0f, 1e-5f);

    // Plane first: the same contacts with reversed normals.
    CollisionContact direct[3];
    // The box is still at 0.6 from the check above, so nothing touches until it is moved back
    // down.
    ASSERT_EQ(CollideBoxPlane(&box.o, &plane.o, 3, direct), 0);
    box.At(Vector3(0.0f, 0.4f, 0.0f));
    ASSERT_EQ(CollideBoxPlane(&box.o, &plane.o, 3, direct), 3);
    ASSERT_EQ(Collide(&plane.o, &box.o, 3, c, nullptr, nullptr), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Compared exactly, without a tolerance: swapping the operands may change the sign of the
        // normal and nothing else.
        EXPECT_EQ(c[i].position, direct[i].position);
        EXPECT_EQ(c[i].normal, -direct[i].normal);
    }
}

TEST_F(RayKind, Sphere)
{
    SphereObj s(1.0f, Vector3::ZERO);
    RayObj ray(Vector3(0, 0, -5), Vector3(0, 0, 1), 10.0f);
    // The near side of the sphere is at z = -1, which is 4 units from the origin at z = -5.
    ASSERT_EQ(CollideRaySphere(&ray.o, &s.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(0, 0, -1), 1e-6f);
    ExpectVec(c[0].normal, Vector3(0, 0, -1), 1e-6f);
    EXPECT_FLOAT_EQ(c[0].depth, 4.0f);
    EXPECT_TRUE(TestRaySphere(&ray.o, &s.o));
    // Just short of the 4 units needed. The ray keeps this length until it is set back near the
    // end of the test.
    ray.g.Length = 3.9f;
    EXPECT_EQ(CollideRaySphere(&ray.o, &s.o, 1, c), 0);
    EXPECT_FALSE(TestRaySphere(&ray.o, &s.o));

    // From the centre: the exit point, normal against the ray.
    RayObj inside(Vector3::ZERO, Vector3(0, 0, 1), 10.0f);
    // The origin is inside, so the only crossing ahead is the far one, 1 unit away.
    ASSERT_EQ(CollideRaySphere(&inside.o, &s.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(0, 0, 1), 1e-6f);
    ExpectVec(c[0].normal, Vector3(0, 0, -1), 1e-6f);
    EXPECT_FLOAT_EQ(c[0].depth, 1.0f);

    // Grazing: one contact at the tangent point.
    RayObj graze(Vector3(1, 0, -5), Vector3(0, 0, 1), 10.0f);
    // The ray passes at x = 1, exactly one radius from the centre, and a touch counts as a hit.
    ASSERT_EQ(CollideRaySphere(&graze.o, &s.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(1, 0, 0), 1e-6f);

    // Pointing away from a sphere it starts outside of.
    RayObj away(Vector3(0, 0, -5), Vector3(0, 0, -1), 10.0f);
    EXPECT_EQ(CollideRaySphere(&away.o, &s.o, 1, c), 0);
    EXPECT_FALSE(TestRaySphere(&away.o, &s.o));

    // Sphere first through the dispatcher: the same contact, normal negated.
    ASSERT_EQ(Collide(&s.o, &graze.o, 1, c, nullptr, nullptr), 1);
    // Ray first, the normal at (1, 0, 0) would point along +x; with the sphere first it points
    // along -x.
    ExpectVec(c[0].normal, Vector3(-1, 0, 0), 1e-6f);

    // The third row of the ray's matrix plays no part.
    RayObj odd(Vector3(0, 0, -5), Vector3(0, 0, 1), 10.0f);
    odd.m.m[2][0] = 7.0f;
    odd.m.m[2][1] = -3.0f;
    ASSERT_EQ(CollideRaySphere(&odd.o, &s.o, 1, c), 1);
    EXPECT_FLOAT_EQ(c[0].depth, 4.0f);

    // A sphere of no size still gives a unit normal.
    SphereObj dot(0.0f, Vector3::ZERO);
    // This ray passes 1 unit from the centre, so a sphere of radius 0 is missed.
    ASSERT_EQ(CollideRaySphere(&graze.o, &dot.o, 1, c), 0);
    ASSERT_EQ(CollideRaySphere(&ray.o, &dot.o, 1, c), 0); // length 3.9 stops short
    // The point sphere is 5 units away, so the ray has to be long enough again.
    ray.g.Length = 10.0f;
    ASSERT_EQ(CollideRaySphere(&ray.o, &dot.o, 1, c), 1);
    // Only the length is checked, since the hit point and the centre coincide and give no
    // direction.
    EXPECT_NEAR(c[0].normal.GetLength(), 1.0f, 1e-6f);
}

TEST_F(RayKind, Box)
{
    BoxObj box(Vector3(2, 2, 2), Vector3::ZERO);
    box.Pose(Vector3(0.0f, 0.0f, 0.0f), Vector3::ZERO);
    RayObj ray(Vector3(-5, 0, 0), Vector3(1, 0, 0), 10.0f);
    ASSERT_EQ(CollideRayBox(&ray.o, &box.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(-1, 0, 0), 1e-6f);
    ExpectVec(c[0].normal, Vector3(-1, 0, 0), 0.0f);
    EXPECT_EQ(c[0].depth, 4.0f);
    EXPECT_TRUE(TestRayBox(&ray.o, &box.o));

    RayObj inside(Vector3::ZERO, Vector3(1, 0, 0), 10.0f);
    // From the centre the ray leaves through x = 1. The normal is turned against the ray instead
    // of pointing out of the box.
    ASSERT_EQ(CollideRayBox(&inside.o, &box.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(1, 0, 0), 1e-6f);
    ExpectVec(c[0].normal, Vector3(-1, 0, 0), 0.0f);
    EXPECT_EQ(c[0].depth, 1.0f);

    // Parallel to a face outside its slab; no direction at all.
    RayObj beside(Vector3(-5, 1.5f, 0), Vector3(1, 0, 0), 10.0f);
    EXPECT_EQ(CollideRayBox(&beside.o, &box.o, 1, c), 0);
    EXPECT_FALSE(TestRayBox(&beside.o, &box.o));
    // The origin is inside the box, so the miss comes from the zero direction and not from the
    // position.
    RayObj none(Vector3(0.5f, 0, 0), Vector3::ZERO, 10.0f);
    EXPECT_EQ(CollideRayBox(&none.o, &box.o, 1, c), 0);
    EXPECT_FALSE(TestRayBox(&none.o, &box.o));
    // Too short to reach.
    ray.g.Length = 3.5f;
    EXPECT_FALSE(TestRayBox(&ray.o, &box.o));

    // Through an edge (equal entry on x and y): the lower axis gives the normal.
    RayObj edge(Vector3(-3, -3, 0), Vector3(1, 1, 0).GetNormalized(), 10.0f);
    // Both x and y go from -3 to -1 at the same rate, so the two slabs are entered at the same
    // distance.
    ASSERT_EQ(CollideRayBox(&edge.o, &box.o, 1, c), 1);
    ExpectVec(c[0].normal, Vector3(-1, 0, 0), 0.0f);
    ExpectVec(c[0].position, Vector3(-1, -1, 0), 1e-5f);

    // A turned box: the normal is the box's own axis.
    BoxObj turned(Vector3(2, 2, 2), Vector3::ZERO);
    turned.Pose(Vector3(0.0f, V3D_PI * 0.25f, 0.0f), Vector3::ZERO);
    RayObj diag(Vector3(-5, 0, 0), Vector3(1, 0, 0), 10.0f);
    ASSERT_EQ(CollideRayBox(&diag.o, &turned.o, 1, c), 1);
    // Turned 45 degrees, the box points an edge at the ray. That edge is sqrt(2) from the centre,
    // so the hit comes after about 5 - 1.414 = 3.586.
    EXPECT_NEAR(c[0].depth, 5.0f - std::sqrt(2.0f), 1e-5f);
    // The ray meets the edge between two faces, and either face normal makes 45 degrees with -x.
    // The check therefore accepts both.
    EXPECT_NEAR(c[0].normal.Dot(Vector3(-1, 0, 0)), std::sqrt(0.5f), 1e-5f);
}

TEST_F(RayKind, Capsule)
{
    // Radius 1, length 4 along z: to a ray the caps are spheres around z = +-2.
    CylObj cap(1.0f, 4.0f, 2, Vector3::ZERO);
    struct Case
    {
        const char* what;
        Vector3 origin, dir;
        float length;
        int hits;
        Vector3 position, normal;
        float depth;
    };
    // The caps reach one radius past z = 2, so the ray down the axis stops at z = 3 after 10 - 3 =
    // 7. At x = 0.5 the cap surface is at 2 + sqrt(0.75), about 2.866, just below the start at
    // 2.9.
    const Case cases[] = {
        {"side", Vector3(5, 0, 0), Vector3(-1, 0, 0), 10.0f, 1, Vector3(1, 0, 0), Vector3(1, 0, 0), 4.0f},
        {"down the axis onto the cap", Vector3(0, 0, 10), Vector3(0, 0, -1), 20.0f, 1, Vector3(0, 0, 3),
         Vector3(0, 0, 1), 7.0f},
        {"inside, out through the side", Vector3(0.2f, 0, 0.5f), Vector3(0, 1, 0), 5.0f, 1,
         Vector3(0.2f, std::sqrt(1.0f - 0.04f), 0.5f), Vector3(-0.2f, -std::sqrt(1.0f - 0.04f), 0.0f), 0.0f},
        {"inside, along the axis", Vector3(0.3f, 0, 0), Vector3(0, 0, 1), 10.0f, 1,
         Vector3(0.3f, 0.0f, 2.0f + std::sqrt(1.0f - 0.09f)), Vector3(0, 0, 0), 0.0f},
        {"parallel outside", Vector3(1.5f, 0, -10), Vector3(0, 0, 1), 20.0f, 0, {}, {}, 0.0f},
        {"missing the side", Vector3(5, 2, 0), Vector3(-1, 0, 0), 10.0f, 0, {}, {}, 0.0f},
        {"too short", Vector3(5, 0, 0), Vector3(-1, 0, 0), 3.0f, 0, {}, {}, 0.0f},
        {"beside the core, toward a cap", Vector3(0.5f, 0, 2.9f), Vector3(0, 0, -1), 10.0f, 1,
         Vector3(0.5f, 0.0f, 2.0f + std::sqrt(0.75f)), Vector3(0.5f, 0.0f, std::sqrt(0.75f)), 0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        RayObj ray(k.origin, k.dir, k.length);
        ASSERT_EQ(CollideRayCylinder(&ray.o, &cap.o, 1, c), k.hits);
        EXPECT_EQ(TestOverlap(&ray.o, &cap.o), k.hits == 1);
        if (!k.hits)
            continue;
        ExpectVec(c[0].position, k.position, 1e-5f);
        EXPECT_NEAR(c[0].normal.GetLength(), 1.0f, 1e-5f);
        // A zero normal in the table means the row does not fix a direction; the normal then only
        // has to point against the ray.
        if (k.normal.GetLength() > 0.0f)
        {
            ExpectVec(c[0].normal, k.normal, 1e-5f);
        }
        else
        {
            EXPECT_LT(c[0].normal.Dot(k.dir), 0.0f);
        }
        // The expected distance is taken from the two points, for example from x = 5 to x = 1
        // gives 4.
        EXPECT_NEAR(c[0].depth, (k.position - k.origin).GetLength(), 1e-5f);
        EXPECT_TRUE(std::isfinite(c[0].depth));
    }
}
