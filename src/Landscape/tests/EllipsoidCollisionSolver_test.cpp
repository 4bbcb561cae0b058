// The swept ellipsoid against triangles built for each case: drops, walls, slopes, the gravity
// pass, the recursion limit, sweeps and the triangle limit.
#include <cmath>

#include <gtest/gtest.h>

#include "World/EllipsoidCollisionSolver.h"
#include "tests/support/LogLines.h"

namespace Vesk
{
namespace
{

// A square of side 2·half on the plane through `centre` with normal `n`, wound to face along n.
void AddQuad(EllipsoidCollisionSolver& solver, const Vector3& centre, Vector3 n, float half)
{
    n.Normalize();
    // The helper axis must not be nearly parallel to n, or the cross product shrinks towards zero
    // and cannot be normalised. Near-vertical normals therefore use the x axis and the others use
    // y.
    Vector3 a = std::fabs(n.y) > 0.9f ? Vector3(1.0f, 0.0f, 0.0f).Cross(n) : Vector3(0.0f, 1.0f, 0.0f).Cross(n);
    a.Normalize();
    const Vector3 b = n.Cross(a);
    const Vector3 c0 = centre - a * half - b * half;
    const Vector3 c1 = centre + a * half - b * half;
    const Vector3 c2 = centre + a * half + b * half;
    const Vector3 c3 = centre - a * half + b * half;
    // The cross product of the two edges shows which way the winding faces. If it pointed against
    // n, the last two corners of both triangles would be swapped.
    const bool keep = (c1 - c0).Cross(c2 - c0).Dot(n) > 0.0f;
    solver.AddTriangle(c0, keep ? c1 : c2, keep ? c2 : c1);
    solver.AddTriangle(c0, keep ? c2 : c3, keep ? c3 : c2);
}

// A normal with the given y that faces a shape coming along +x.
Vector3 Leaning(float ny)
{
    // x is chosen so that the vector has length 1: a y of 0.5 gives x -0.866. Its negative sign
    // makes the surface face the mover.
    return Vector3(-std::sqrt(1.0f - ny * ny), ny, 0.0f);
}

TEST(EllipsoidCollisionSolver, DropsOntoTheFloorAndStopsAtThePushBackDistance)
{
    struct Case
    {
        Vector3 radius;
        float startY;
        float endY;
    };
    // The solver stops 0.0005 short of contact, measured in a space where the ellipsoid is a unit
    // sphere. A vertical radius of 2 stretches that gap to 0.001, so the centre ends at 2.001.
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f}, 3.0f, 1.0005f},
        {{1.0f, 2.0f, 1.0f}, 5.0f, 2.001f}, // the push-back is in ellipsoid space
    };
    for (const Case& c : cases)
    {
        EllipsoidCollisionSolver solver;
        ASSERT_TRUE(solver.SetRadius(c.radius));
        AddQuad(solver, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 10.0f);
        // Triangles are added in world units and converted once, after the last one is in and
        // before any move.
        solver.ToEllipsoidSpace();
        Vector3 velocity(0.0f, -5.0f, 0.0f);
        const Vector3 start(0.0f, c.startY, 0.0f);
        // Move overwrites the velocity with the displacement it allows, so start plus velocity is
        // the end position. The vector has to be filled again before each further call.
        EXPECT_TRUE(solver.Move(start, velocity, false));
        EXPECT_NEAR(start.y + velocity.y, c.endY, 1e-5f) << c.startY;
        EXPECT_FLOAT_EQ(velocity.x, 0.0f);
        EXPECT_EQ(solver.GetLastHitTriangle(), -1) << "only a gravity pass reports its triangle";
        velocity = Vector3(0.0f, -5.0f, 0.0f);
        solver.Move(start, velocity, true);
        EXPECT_GE(solver.GetLastHitTriangle(), 0) << "a gravity move onto the floor";
        // Moving up meets nothing, and the index must return to -1 instead of keeping the floor
        // triangle from the call before.
        velocity = Vector3(0.0f, 5.0f, 0.0f);
        solver.Move(start, velocity, true);
        EXPECT_EQ(solver.GetLastHitTriangle(), -1) << "a gravity move that meets nothing";
    }
}

TEST(EllipsoidCollisionSolver, TinyVelocityDoesNotMove)
{
    EllipsoidCollisionSolver solver;
    AddQuad(solver, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 10.0f);
    solver.ToEllipsoidSpace();
    // The move points away from the floor, so its length alone makes Move refuse it. The velocity
    // is set to zero, not left at its tiny value.
    Vector3 velocity(0.0f, 5e-7f, 0.0f);
    EXPECT_FALSE(solver.Move(Vector3(0.0f, 3.0f, 0.0f), velocity, false));
    EXPECT_EQ(velocity, Vector3(0.0f, 0.0f, 0.0f));
}

TEST(EllipsoidCollisionSolver, WallsTurnTheMoveIntoASlideAndSlopesAreClimbed)
{
    struct Case
    {
        float normalY;
        bool climbs;
    };
    // The values 0.79 and 0.9 lie on either side of the climbing limit: surfaces about 38° from
    // level still act as walls, and one at about 26° is climbed.
    const Case cases[] = {{0.5f, false}, {0.79f, false}, {0.9f, true}};
    for (const Case& c : cases)
    {
        EllipsoidCollisionSolver solver;
        AddQuad(solver, Vector3(3.0f, 0.0f, 0.0f), Leaning(c.normalY), 50.0f);
        solver.ToEllipsoidSpace();
        const Vector3 start(0.0f, 0.0f, 0.0f);
        Vector3 velocity(6.0f, 0.0f, 2.0f);
        EXPECT_TRUE(solver.Move(start, velocity, false));
        if (c.climbs)
        {
            EXPECT_GT(velocity.y, 0.5f) << c.normalY;
        }
        else
        {
            EXPECT_NEAR(velocity.y, 0.0f, 1e-3f) << c.normalY << " " << velocity.x << " " << velocity.z;
            // The wall's normal has no z part, so the sideways motion of 2 must survive the slide
            // in full.
            EXPECT_GT(velocity.z, 2.0f - 1e-3f) << "the slide keeps the motion along the wall";
            // The unit sphere touches the 0.5 slope when its centre reaches x of about 1.85, well
            // short of the surface at 3.
            EXPECT_LT(velocity.x, 3.0f) << "the wall was not passed";
        }
    }
}

TEST(EllipsoidCollisionSolver, LowWallIsClimbedWithTheStepHeight)
{
    // A slope of normal y 0.5 whose top edge lies at y -0.45, 0.55 above the sphere's bottom:
    // a wall without a step height, a slope to climb with a step height of 0.6.
    const Vector3 n = Leaning(0.5f);
    // Solves the plane through (3, 0, 0) for x. The lower edge at y -5 comes out at x of about
    // 0.11 and the top edge at y -0.45 at about 2.74.
    auto onPlane = [&](float y, float z) { return Vector3(3.0f + n.y * y / -n.x, y, z); };
    for (float step : {0.0f, 0.6f})
    {
        EllipsoidCollisionSolver solver;
        // The two runs differ only in the step height, so the change from wall to climbable slope
        // comes from this value.
        solver.m_StepHeight = step;
        const Vector3 a = onPlane(-5.0f, -50.0f), b = onPlane(-5.0f, 50.0f);
        const Vector3 c = onPlane(-0.45f, 50.0f), d = onPlane(-0.45f, -50.0f);
        const bool keep = (b - a).Cross(c - a).Dot(n) > 0.0f;
        solver.AddTriangle(a, keep ? b : c, keep ? c : b);
        solver.AddTriangle(a, keep ? c : d, keep ? d : c);
        solver.ToEllipsoidSpace();
        Vector3 velocity(6.0f, 0.0f, 0.0f);
        solver.Move(Vector3(0.0f, 0.0f, 0.0f), velocity, false);
        if (step == 0.0f)
            EXPECT_NEAR(velocity.y, 0.0f, 1e-3f) << velocity.x;
        else
            EXPECT_GT(velocity.y, 0.1f) << velocity.x;
    }
}

TEST(EllipsoidCollisionSolver, GravityPassSlidesOnlyOnSteepEnoughSlopes)
{
    struct Case
    {
        float normalY;
        bool slides;
    };
    // The limit for sliding lies between 0.94 and 0.96, slopes of about 20° and 16°. A flatter
    // floor holds the shape in place, so it does not creep downhill under gravity.
    const Case cases[] = {{0.96f, false}, {0.94f, true}, {0.9f, true}};
    for (const Case& c : cases)
    {
        EllipsoidCollisionSolver solver;
        AddQuad(solver, Vector3(0.0f, 0.0f, 0.0f), Leaning(c.normalY), 50.0f);
        solver.ToEllipsoidSpace();
        // With no motion of its own, any x in the result comes from gravity turned along the
        // slope. The normal leans to -x, so downhill is negative.
        Vector3 velocity(0.0f, 0.0f, 0.0f);
        solver.CollideAndSlide(Vector3(0.0f, 2.0f, 0.0f), velocity, Vector3(0.0f, -3.0f, 0.0f));
        EXPECT_NE(solver.GetLastHitTriangle(), -1) << c.normalY;
        if (c.slides)
            EXPECT_LT(velocity.x, -0.05f) << c.normalY;
        else
            EXPECT_FLOAT_EQ(velocity.x, 0.0f) << c.normalY;
    }
    // With no triangles the gravity vector is added whole: the velocity comes back as -3 in y, and
    // no triangle is reported.
    EllipsoidCollisionSolver solver;
    Vector3 velocity(0.0f, 0.0f, 0.0f);
    solver.CollideAndSlide(Vector3(0.0f, 2.0f, 0.0f), velocity, Vector3(0.0f, -3.0f, 0.0f));
    EXPECT_EQ(solver.GetLastHitTriangle(), -1);
    EXPECT_FLOAT_EQ(velocity.y, -3.0f);
}

TEST(EllipsoidCollisionSolver, RecursionStopsAfterSixLevels)
{
    // A narrow crevice between two walls: every slide runs into the other wall.
    EllipsoidCollisionSolver solver;
    AddQuad(solver, Vector3(0.0f, 0.0f, 1.2f), Vector3(0.0f, 0.0f, -1.0f), 50.0f);
    // The tilt makes this wall approach the other one towards -x; their planes meet at x -12. The
    // unit sphere starts with 0.2 to spare on the first side, and the long move drives it into the
    // narrowing end.
    AddQuad(solver, Vector3(0.0f, 0.0f, -1.2f), Vector3(0.2f, 0.0f, 1.0f), 50.0f);
    solver.ToEllipsoidSpace();
    Vector3 velocity(-40.0f, 0.0f, 0.3f);
    solver.Move(Vector3(0.0f, 0.0f, 0.0f), velocity, false);
    // The depth must be exactly 6: the slides go on until the limit ends them, and no further.
    EXPECT_EQ(solver.GetMaxDepthReached(), 6);
}

TEST(EllipsoidCollisionSolver, SweepStopsBeforeTheFirstContact)
{
    EllipsoidCollisionSolver solver;
    AddQuad(solver, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 10.0f);
    solver.ToEllipsoidSpace();

    // Unlike Move, Sweep takes an end position and replaces it with the point where the shape
    // stops.
    Vector3 to(0.0f, -2.0f, 0.0f);
    EXPECT_TRUE(solver.Sweep(Vector3(0.0f, 3.0f, 0.0f), to));
    EXPECT_NEAR(to.y, 1.0005f, 1e-5f);

    to = Vector3(0.0f, -2.0f, 0.0f);
    EXPECT_FALSE(solver.Sweep(Vector3(0.0f, 1.0002f, 0.0f), to)) << "closer than the push-back: no move";
    EXPECT_EQ(to, Vector3(0.0f, 1.0002f, 0.0f));

    to = Vector3(5.0f, 4.0f, 0.0f);
    EXPECT_TRUE(solver.Sweep(Vector3(0.0f, 3.0f, 0.0f), to)) << "nothing in the path";
    EXPECT_EQ(to, Vector3(5.0f, 4.0f, 0.0f));

    // The step of 5e-7 is too short to count as a move. Sweep returns false and puts the start
    // into the end position, although nothing is in the way.
    to = Vector3(0.0f, 3.0f, 5e-7f);
    EXPECT_FALSE(solver.Sweep(Vector3(0.0f, 3.0f, 0.0f), to));
    EXPECT_EQ(to, Vector3(0.0f, 3.0f, 0.0f));
}

// A sphere sliding in the plane of a triangle meets a corner or an edge first; planes given with
// the triangles serve as well as rebuilt ones.
TEST(EllipsoidCollisionSolver, SweepsMeetCornersAndEdgesAndGivenPlanes)
{
    struct Case
    {
        const char* what;
        Vector3 p0, p1, p2;
    } cases[] = {
        {"a corner ahead", {2, 0, 0}, {5, 0, -3}, {5, 0, 3}},
        {"an edge across the path", {2, 0, -3}, {2, 0, 3}, {5, 0, 0}},
    };
    for (const Case& c : cases)
    {
        EllipsoidCollisionSolver solver;
        solver.AddTriangle(c.p0, c.p1, c.p2);
        solver.ToEllipsoidSpace();
        // The path lies in the triangle's own plane, so the face cannot stop the sphere. The
        // corner or edge at x 2 does: the centre may reach 1, less the push-back of 0.0005.
        Vector3 to(5.0f, 0.0f, 0.0f);
        EXPECT_TRUE(solver.Sweep(Vector3(0.0f, 0.0f, 0.0f), to)) << c.what;
        EXPECT_NEAR(to.x, 0.9995f, 1e-5f) << c.what;
        EXPECT_EQ(to.z, 0.0f) << c.what;
    }
    // A tilted square off the origin: the planes it came with stop a unit sphere where rebuilt
    // ones do.
    Vector3 stops[2];
    // The first pass keeps the planes made when the triangles were added and the second rebuilds
    // them after the conversion. The default radius is 1, so the conversion changes no shape and
    // both must stop at the same point.
    for (int rebuild = 0; rebuild < 2; ++rebuild)
    {
        EllipsoidCollisionSolver solver;
        AddQuad(solver, Vector3(3.0f, 0.0f, 2.0f), Vector3(0.3f, 1.0f, 0.2f), 10.0f);
        solver.ToEllipsoidSpace(rebuild == 1);
        stops[rebuild] = Vector3(0.0f, -2.0f, 0.0f);
        EXPECT_TRUE(solver.Sweep(Vector3(0.0f, 3.0f, 0.0f), stops[rebuild]));
    }
    EXPECT_NEAR((stops[0] - stops[1]).GetLength(), 0.0f, 1e-5f) << "the planes the triangles came with";
    EXPECT_LT(stops[0].y, 3.0f);
    // Far from the origin, only the face test can stop the sphere: the corners and edges lie
    // more than a radius from its path.
    EllipsoidCollisionSolver far;
    // The nearest edge of this floor is at z 110, nine units from the path at z 101.
    AddQuad(far, Vector3(100.0f, 0.0f, 100.0f), Vector3(0.0f, 1.0f, 0.0f), 10.0f);
    far.ToEllipsoidSpace();
    Vector3 down(100.0f, -2.0f, 101.0f);
    EXPECT_TRUE(far.Sweep(Vector3(100.0f, 3.0f, 101.0f), down));
    EXPECT_NEAR(down.y, 1.0005f, 1e-5f);
}

TEST(EllipsoidCollisionSolver, RefusesTrianglesBeyondTheLimitAndBadRadii)
{
    // The log is captured from before the first triangle, so the warning of the refused one is in
    // it.
    test::LogLines log;
    EllipsoidCollisionSolver solver;
    // The same triangle is added each time. Duplicates are not merged, and each takes one of the
    // places.
    for (int32_t i = 0; i < EllipsoidCollisionSolver::MAX_TRIANGLES; ++i)
        ASSERT_TRUE(solver.AddTriangle(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)));
    EXPECT_FALSE(solver.AddTriangle(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)));
    EXPECT_EQ(solver.GetNumTriangles(), EllipsoidCollisionSolver::MAX_TRIANGLES);
    EXPECT_TRUE(log.Contains("WARNING: Ellipsoid solver holds at most 512 triangles"));

    // One zero component is enough to refuse a radius, since no scale to a unit sphere exists for
    // it. A refused call leaves the default radius of 1 in place.
    EXPECT_FALSE(solver.SetRadius(Vector3(1.0f, 0.0f, 1.0f)));
    EXPECT_FALSE(solver.SetRadius(-2.0f));
    EXPECT_EQ(solver.GetRadius(), Vector3(1.0f, 1.0f, 1.0f));
}

} // namespace
} // namespace Vesk
