/*
 * Checks how a pair of collision objects is routed by class id: the row of the first times nine
 * plus the column of the second picks a cell with a function and a reverse mark. Scene supplies
 * one object for each id from 0 to 8, so the tests can walk the whole grid and compare both
 * argument orders. CollisionTest fills the tables before a fixture test runs, and one test refills
 * them and expects no change. The last two tests need no tables: they cover the global hooks and
 * freshly initialized records, and the hook test must put the globals back when it ends.
 */
#include "CollisionTestUtil.h"
#include "support/FatalTrap.h"

#include <cstring>
#include <memory>
#include <string>

using namespace Vesk;
using namespace Vesk::test;

namespace
{

// Only the addresses matter: they mark which object a contact belongs to, and the values are never
// read.
int g_BodyA, g_BodyB;

// One object of every class id 0..8 placed around the origin; the second scene is shifted a
// little so that pairs of the same kind overlap without coinciding.
struct Scene
{
    // A bare head with null Ops, like mesh and eight below; the dispatchers may look at its class
    // id but have no shape data to work on.
    RawObj none{0};
    SphereObj sphere;
    BoxObj box;
    RayObj ray;
    PlaneObj plane;
    RawObj mesh{COLOBJ_CLASSID_MESH};
    CylObj cyl;
    // The compound stores pointers to these two records, so they are members of the scene,
    // declared ahead of it to be built first and to outlive it.
    BoxObj part1, part2;
    ComplexObj complex;
    RawObj eight{8};

    // The shift moves the sphere along x and everything else with a place along y. With shift 0
    // the ray starts at x = -5, y = -0.4 and climbs 0.1 per unit of x, so it reaches the plane's
    // 0.5 at x = 4, about 9.05 along its length of 10; a shorter ray would lose the ray-plane
    // contact.
    explicit Scene(float shift, void* body)
        : sphere(1.0f, Vector3(shift, 0.1f, 0.0f), body),
          box(Vector3(2.0f, 1.5f, 1.0f), Vector3(0.4f, shift, 0.2f), body),
          ray(Vector3(-5.0f, -0.4f + shift, 0.05f), Vector3(1.0f, 0.1f, 0.0f).GetNormalized(), 10.0f, body),
          plane(Vector3(0.0f, 1.0f, 0.0f), 0.5f + shift, body),
          cyl(0.5f, 3.0f, 2, Vector3(0.2f, shift, 0.1f), body),
          part1(Vector3(1.0f, 1.0f, 1.0f), Vector3::ZERO), part2(Vector3(1.0f, 1.0f, 1.0f), Vector3::ZERO),
          complex(&part1.g, Vector3(-0.6f, 0.0f, 0.0f), &part2.g, Vector3(0.6f, 0.0f, 0.0f), body)
    {
        complex.At(Vector3(0.1f, 0.2f + shift, 0.0f));
        // RawObj's constructor takes no body and leaves it null, so these three are given theirs
        // here.
        none.o.Body = mesh.o.Body = eight.o.Body = body;
    }
    const CollisionObject* Get(int id) const
    {
        // The case numbers are the class ids that index the tables; 8, like any id not listed,
        // gives the last object.
        switch (id)
        {
        case 0:
            return &none.o;
        case 1:
            return &sphere.o;
        case 2:
            return &box.o;
        case 3:
            return &ray.o;
        case 4:
            return &plane.o;
        case 5:
            return &mesh.o;
        case 6:
            return &cyl.o;
        case 7:
            return &complex.o;
        default:
            return &eight.o;
        }
    }
};

class Dispatch : public CollisionTest
{
};

} // namespace

// The contact table, row = first class id, column = second: "f" a plain cell, "r" a reversed
// one, "-" empty. Rows and columns 0 and 8 are empty.
TEST_F(Dispatch, TableShape)
{
    // Example: row 2, column 1 is "r", so box against sphere, cell 2 * 9 + 1 = 19, must hold the
    // function of the plain cell 1 * 9 + 2 = 11. The compound row is all "f" and its column "r" in
    // the other filled rows, so a compound is handed to its function as the first object.
    const char* grid[9] = {
        "---------", //
        "-ffrffrr-", // sphere
        "-rfrfrrr-", // box
        "-ff-fffr-", // ray
        "-rrr--rr-", // plane
        "-rfr--fr-", // mesh
        "-ffrfrfr-", // cylinder
        "-fffffff-", // compound
        "---------",
    };
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b)
        {
            const CollideTableCell& cell = g_CollideTable[a * 9 + b];
            const char expect = grid[a][b];
            SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
            EXPECT_EQ(cell.Func != nullptr, expect != '-');
            // Empty cells must have a clear reverse mark too.
            EXPECT_EQ(cell.Reverse, expect == 'r' ? 1 : 0);
            // A reversed cell holds the same function as its mirror cell.
            if (expect == 'r')
            {
                EXPECT_EQ(cell.Func, g_CollideTable[b * 9 + a].Func);
                // The mirror has to be plain: if both cells of a pair were reversed, its function
                // would never get its objects in the order it expects.
                EXPECT_EQ(g_CollideTable[b * 9 + a].Reverse, 0);
            }
        }
    // The face-normal table fills its four cells only.
    int filled = 0;
    // The comparison adds 1 for a filled cell and 0 for an empty one.
    for (const FaceNormalsTableCell& cell : g_FaceNormalsTable)
        filled += cell.Func != nullptr;
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(g_FaceNormalsTable[COLOBJ_CLASSID_MESH * 9 + COLOBJ_CLASSID_BOX].Reverse, 1);
    EXPECT_EQ(g_FaceNormalsTable[COLOBJ_CLASSID_RAY * 9 + COLOBJ_CLASSID_MESH].Reverse, 0);

    // Rebuilding gives the same tables.
    CollideTableCell before[81];
    TestFunc beforeTests[81];
    // The refill writes to the same global arrays, so the old contents are copied out first.
    std::memcpy(before, g_CollideTable, sizeof(before));
    std::memcpy(beforeTests, g_TestTable, sizeof(beforeTests));
    InitCollisionTables();
    for (int i = 0; i < 81; ++i)
    {
        EXPECT_EQ(before[i].Func, g_CollideTable[i].Func);
        EXPECT_EQ(before[i].Reverse, g_CollideTable[i].Reverse);
        EXPECT_EQ(beforeTests[i], g_TestTable[i]);
    }
}

// Every mirrored pair of different kinds gives the same contacts with negated normals, and
// every contact carries the caller's bodies in the caller's order.
TEST_F(Dispatch, ReversedCellsMirrorContacts)
{
    // One scene serves both sides, so the two calls of a pair differ in nothing but the argument
    // order.
    const Scene s(0.0f, &g_BodyA);
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b)
        {
            // Here both arguments would be the same object, and swapping them would change
            // nothing.
            if (a == b)
                continue;
            SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
            CollisionContact ab[8], ba[8];
            // All objects of the scene carry g_BodyA, so a g_BodyB in a contact can only have come
            // from the arguments of this call.
            const int32_t nab = Collide(s.Get(a), s.Get(b), 8, ab, &g_BodyA, &g_BodyB);
            const int32_t nba = Collide(s.Get(b), s.Get(a), 8, ba, &g_BodyB, &g_BodyA);
            // Must stop the test on a mismatch, because the loop below reads both arrays up to
            // nab.
            ASSERT_EQ(nab, nba);
            const bool filled = g_CollideTable[a * 9 + b].Func != nullptr;
            if (!filled)
            {
                EXPECT_EQ(nab, 0);
            }
            // Mesh pairs come with the mesh colliders; every other filled pair touches here.
            if (filled && a != COLOBJ_CLASSID_MESH && b != COLOBJ_CLASSID_MESH)
            {
                // Without this, a pair that found no contacts would pass the mirror checks by
                // having nothing to compare.
                EXPECT_GT(nab, 0);
            }
            for (int32_t i = 0; i < nab; ++i)
            {
                // Zero tolerance is right because both orders end in the same function with its
                // arguments in the same order; only the normals' signs and the bodies differ.
                ExpectVec(ab[i].position, ba[i].position, 0.0f);
                EXPECT_EQ(ab[i].normal, -ba[i].normal);
                EXPECT_EQ(ab[i].depth, ba[i].depth);
                EXPECT_NEAR(ab[i].normal.GetLength(), 1.0f, 1e-5f);
                EXPECT_EQ(ab[i].body1, &g_BodyA);
                EXPECT_EQ(ab[i].body2, &g_BodyB);
                EXPECT_EQ(ba[i].body1, &g_BodyB);
                EXPECT_EQ(ba[i].body2, &g_BodyA);
            }
        }
}

// Overlap tests answer what the contact dispatcher finds, in both argument orders, for
// overlapping and for separated objects.
TEST_F(Dispatch, TestOverlapAgreesWithCollide)
{
    // A shift of 40 does not part every pair: the far sphere moves along x and stays at y = 0.1,
    // still below the near plane at 0.5. That is why the expected answer is taken from Collide and
    // not written down as false.
    const Scene near(0.0f, nullptr), touching(0.15f, nullptr), far(40.0f, nullptr);
    for (const Scene* other : {&touching, &far})
        for (int a = 0; a < 9; ++a)
            for (int b = 0; b < 9; ++b)
            {
                SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b) +
                             (other == &far ? " far" : " near"));
                CollisionContact cs[8];
                const bool hit = Collide(near.Get(a), other->Get(b), 8, cs, nullptr, nullptr) > 0;
                EXPECT_EQ(TestOverlap(near.Get(a), other->Get(b)), hit);
                // Compared with the result of the unswapped Collide, so the overlap test must be
                // symmetric as well.
                EXPECT_EQ(TestOverlap(other->Get(b), near.Get(a)), hit);
            }
}

TEST_F(Dispatch, SphereSphereThroughDispatch)
{
    int body1, body2;
    // The centres are 1.5 apart and the radii add up to 2, which gives the depth of 0.5. The
    // normal points from the second object to the first.
    SphereObj a(1.0f, Vector3(0.0f, 1.5f, 0.0f), &body1), b(1.0f, Vector3::ZERO, &body2);
    // This entry takes no body arguments, so the contact must carry the bodies stored in the
    // objects.
    ASSERT_EQ(CollideObjects(&a.o, &b.o, 4, c), 1);
    ExpectVec(c[0].normal, Vector3(0, 1, 0), 1e-6f);
    EXPECT_FLOAT_EQ(c[0].depth, 0.5f);
    EXPECT_EQ(c[0].body1, &body1);
    EXPECT_EQ(c[0].body2, &body2);
}

TEST_F(Dispatch, BoxThenSphereUsesTheSphereBoxPair)
{
    BoxObj box(Vector3(2, 2, 2), Vector3::ZERO);
    SphereObj sphere(0.5f, Vector3(1.2f, 0.0f, 0.0f));
    CollisionContact direct;
    // The direct call is the reference: the dispatcher has to run this same function with the
    // objects swapped back, then negate the normal and leave the position alone.
    ASSERT_EQ(CollideSphereBox(&sphere.o, &box.o, 1, &direct), 1);
    int b1, b2;
    ASSERT_EQ(Collide(&box.o, &sphere.o, 1, c, &b1, &b2), 1);
    EXPECT_EQ(c[0].normal, -direct.normal);
    EXPECT_EQ(c[0].position, direct.position);
    EXPECT_EQ(c[0].body1, &b1);
    EXPECT_EQ(c[0].body2, &b2);
}

TEST_F(Dispatch, RefusedAndEmptyCases)
{
    SphereObj s(1.0f, Vector3::ZERO);
    // maxContacts 0 returns at once, even with null objects.
    EXPECT_EQ(Collide(nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    // The limit has to be checked before the objects are read for their bodies, or the null
    // pointers would be followed.
    EXPECT_EQ(CollideObjects(nullptr, nullptr, 0, nullptr), 0);

    // Class ids outside 0..8, negative included, are refused.
    for (int32_t id : {-1, 9, 1000, INT32_MIN})
    {
        RawObj bad(id);
        SCOPED_TRACE(id);
        // As signed numbers -1 and INT32_MIN are below the limit, yet they must fail as well: let
        // through, -1 against the sphere's id 1 would index cell -1 * 9 + 1 = -8. The expected
        // text also tells which argument was refused.
        EXPECT_FATAL(Collide(&bad.o, &s.o, 4, c, nullptr, nullptr), "o1->Geom->ClassID<COLOBJ_NUMOBJECTS");
        EXPECT_FATAL(Collide(&s.o, &bad.o, 4, c, nullptr, nullptr), "o2->Geom->ClassID<COLOBJ_NUMOBJECTS");
        EXPECT_FATAL(TestOverlap(&bad.o, &s.o), "obj1->Geom->ClassID<COLOBJ_NUMOBJECTS");
        EXPECT_FATAL(TestOverlap(&s.o, &bad.o), "obj2->Geom->ClassID<COLOBJ_NUMOBJECTS");
    }
    // Null objects, geometries and contact arrays are reported.
    CollisionObject noGeom = {nullptr, &s.m, nullptr, nullptr};
    EXPECT_FATAL(Collide(nullptr, &s.o, 4, c, nullptr, nullptr), "o1 && o2");
    EXPECT_FATAL(Collide(&noGeom, &s.o, 4, c, nullptr, nullptr), "o1->Geom && o2->Geom");
    EXPECT_FATAL(Collide(&s.o, &s.o, 4, nullptr, nullptr, nullptr), "(c)");
    EXPECT_FATAL(TestOverlap(&s.o, nullptr), "obj1 && obj2");
    EXPECT_FATAL(TestOverlap(&noGeom, &s.o), "obj1->Geom && obj2->Geom");

    // Ids 0 and 8 and the pairs without a function give nothing.
    for (int32_t id : {0, 8})
    {
        RawObj empty(id);
        // These ids pass the range check, so the zero comes from their empty table cells.
        EXPECT_EQ(Collide(&empty.o, &s.o, 4, c, nullptr, nullptr), 0);
        EXPECT_EQ(Collide(&s.o, &empty.o, 4, c, nullptr, nullptr), 0);
        EXPECT_FALSE(TestOverlap(&empty.o, &s.o));
    }
    // The rays cross at the origin, so the empty result is due to the missing pair function and
    // not to distance.
    RayObj r1(Vector3::ZERO, Vector3(1, 0, 0), 5.0f), r2(Vector3::ZERO, Vector3(0, 0, 1), 5.0f);
    PlaneObj p1(Vector3(0, 1, 0), 0.0f), p2(Vector3(0, 1, 0), 0.0f);
    RawObj m1(COLOBJ_CLASSID_MESH), m2(COLOBJ_CLASSID_MESH);
    const std::pair<const CollisionObject*, const CollisionObject*> empties[] = {
        {&r1.o, &r2.o}, {&p1.o, &p2.o}, {&p1.o, &m1.o}, {&m1.o, &p1.o}, {&m1.o, &m2.o}};
    for (const auto& [x, y] : empties)
    {
        EXPECT_EQ(Collide(x, y, 4, c, nullptr, nullptr), 0);
        EXPECT_FALSE(TestOverlap(x, y));
    }
}

TEST_F(Dispatch, BadNormalIsReportedAndKept)
{
    // A plane whose normal is not unit length gives a contact whose normal fails the check.
    SphereObj s(1.0f, Vector3(0.0f, 0.5f, 0.0f));
    // The length is 2, off from 1 by 1.0 and so well outside the 0.1 that the check allows.
    PlaneObj p(Vector3(0.0f, 2.0f, 0.0f), 0.0f);
    EXPECT_FATAL(Collide(&s.o, &p.o, 1, c, nullptr, nullptr), "fabsf(cn->normal.GetLength() - 1.0f) < 0.1f");
}

namespace
{
int g_Surface;
void* FindSurface(const char* name)
{
    return std::strcmp(name, "stone") == 0 ? &g_Surface : nullptr;
}
// Writes rayPixel only on a match. On a miss the caller's value stays, so a 0 seen afterwards was
// set by ResolveTextureSurface itself.
void* FindTexture(const char* name, int32_t* rayPixel)
{
    if (std::strcmp(name, "wall.tga") != 0)
        return nullptr;
    *rayPixel = 3;
    return &g_Surface;
}
} // namespace

// Expects to start with no resolvers installed and the build flag on, and leaves them that way,
// since these settings are shared by all tests in the process.
TEST(CollisionHooks, ResolversAndBuildFlag)
{
    EXPECT_EQ(ResolveSurfaceMaterial("stone"), nullptr);
    // Neither 0 nor the 3 that FindTexture writes, so the 0 expected below proves that the output
    // is written even with no resolver.
    int32_t rayPixel = 7;
    EXPECT_EQ(ResolveTextureSurface("wall.tga", &rayPixel), nullptr);
    EXPECT_EQ(rayPixel, 0);

    SetSurfaceMaterialResolver(FindSurface);
    SetTextureSurfaceResolver(FindTexture);
    EXPECT_EQ(GetSurfaceMaterialResolver(), &FindSurface);
    EXPECT_EQ(GetTextureSurfaceResolver(), &FindTexture);
    EXPECT_EQ(ResolveSurfaceMaterial("stone"), &g_Surface);
    EXPECT_EQ(ResolveSurfaceMaterial("wood"), nullptr);
    EXPECT_EQ(ResolveTextureSurface("wall.tga", &rayPixel), &g_Surface);
    EXPECT_EQ(rayPixel, 3);
    EXPECT_EQ(ResolveTextureSurface("floor.tga", &rayPixel), nullptr);
    // The 3 from the lookup before must not survive a failed one.
    EXPECT_EQ(rayPixel, 0);
    SetSurfaceMaterialResolver(nullptr);
    SetTextureSurfaceResolver(nullptr);
    EXPECT_EQ(ResolveSurfaceMaterial("stone"), nullptr);

    EXPECT_TRUE(IsCollisionBuildEnabled());
    SetCollisionBuildEnabled(false);
    EXPECT_FALSE(IsCollisionBuildEnabled());
    SetCollisionBuildEnabled(true);
    EXPECT_TRUE(IsCollisionBuildEnabled());
}

// Position, normal and depth make 7 floats, 28 bytes, and the face index brings it to 32; with
// 8-byte pointers the total is 48, which leaves no room for padding or another field.
TEST(CollisionRecords, ContactSizeAndInit)
{
    // A contact is three vectors' worth of floats, a face index and two pointers.
    static_assert(sizeof(CollisionContact) == 7 * sizeof(float) + sizeof(int32_t) + 2 * sizeof(void*));
    CollisionGeomCylinder cyl;
    InitCollisionGeom(&cyl);
    EXPECT_EQ(cyl.ClassID, COLOBJ_CLASSID_CYLINDER);
    EXPECT_EQ(cyl.Ops, &g_CylinderOps);
    // The default axis is 2, the z axis.
    EXPECT_EQ(cyl.Axis, 2);
    CollisionGeomComplex cx;
    InitCollisionGeom(&cx);
    // The arrays are reached through pointers into the record itself, so a plain memberwise copy
    // would still point at the storage of the record it was taken from.
    EXPECT_EQ(cx.Geoms, cx.GeomStorage);
    EXPECT_EQ(cx.Offsets, cx.OffsetStorage);
    EXPECT_EQ(cx.Count, 2);
    CollisionGeomRay ray;
    InitCollisionGeom(&ray);
    // A ray has no operations table, so code that calls through Ops must allow for null.
    EXPECT_EQ(ray.Ops, nullptr);
}
