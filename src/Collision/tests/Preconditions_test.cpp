// Every pair function and operation reports a missing object, geometry, transform or array
// before reading through it (the address sanitizer would catch a read through null).
#include "CollisionTestUtil.h"
#include "support/FatalTrap.h"

using namespace Vesk;
using namespace Vesk::test;

namespace
{

// One pair function with the class IDs of the operands it accepts, in the order it expects them.
struct PairCase
{
    const char* name;
    CollideFunc fn;
    int32_t first, second;
};

class Preconditions : public CollisionTest
{
};

} // namespace

TEST_F(Preconditions, PairFunctionsReportBeforeReading)
{
    SphereObj sphere(1.0f, Vector3::ZERO);
    BoxObj box(Vector3(1, 1, 1), Vector3::ZERO);
    RayObj ray(Vector3::ZERO, Vector3(0, 0, 1), 1.0f);
    PlaneObj plane(Vector3(0, 1, 0), 0.0f);
    CylObj cyl(0.5f, 2.0f, 2, Vector3::ZERO);
    BoxObj part(Vector3(1, 1, 1), Vector3::ZERO);
    ComplexObj cx(&part.g, Vector3::ZERO, &part.g, Vector3::ZERO);
    // Indexed by class ID, so the numbers in the table pick the operands. Slots 0 and 5 stay null,
    // and a row must not use them.
    const CollisionObject* byId[8] = {nullptr, &sphere.o, &box.o, &ray.o, &plane.o, nullptr, &cyl.o, &cx.o};

    const PairCase cases[] = {
        {"SphereSphere", CollideSphereSphere, 1, 1},
        {"SphereBox", CollideSphereBox, 1, 2},
        {"BoxBox", CollideBoxBox, 2, 2},
        {"SpherePlane", CollideSpherePlane, 1, 4},
        {"RayPlane", CollideRayPlane, 3, 4},
        {"BoxPlane", CollideBoxPlane, 2, 4},
        {"RaySphere", CollideRaySphere, 3, 1},
        {"RayBox", CollideRayBox, 3, 2},
        {"RayCylinder", CollideRayCylinder, 3, 6},
        {"CylinderSphere", CollideCylinderSphere, 6, 1},
        {"CylinderCylinder", CollideCylinderCylinder, 6, 6},
        {"CylinderPlane", CollideCylinderPlane, 6, 4},
        {"CylinderBox", CollideCylinderBox, 6, 2},
        {"ComplexComplex", CollideComplexComplex, 7, 7},
        {"ComplexOther", CollideComplexOther, 7, 2},
    };
    // Has a valid transform, so the geometry is the only thing missing.
    CollisionObject noGeom = {nullptr, &Matrix4::IDENTITY, nullptr, nullptr};
    for (const PairCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        const CollisionObject* a = byId[k.first];
        const CollisionObject* b = byId[k.second];
        // Copies, so that clearing a transform leaves the shared objects intact for the remaining
        // rows.
        CollisionObject noTransformA = *a, noTransformB = *b;
        noTransformA.Transform = nullptr;
        noTransformB.Transform = nullptr;
        EXPECT_FATAL(k.fn(nullptr, b, 4, c), "");
        EXPECT_FATAL(k.fn(a, nullptr, 4, c), "");
        EXPECT_FATAL(k.fn(&noGeom, b, 4, c), "");
        EXPECT_FATAL(k.fn(a, &noGeom, 4, c), "");
        EXPECT_FATAL(k.fn(a, b, 4, nullptr), "");
        EXPECT_FATAL(k.fn(&noTransformA, b, 4, c), "Transform");
        // Of the pairs with a plane second, only the sphere pair is expected to demand the plane's
        // transform. The ray, box and cylinder rows skip this check.
        if (k.second != COLOBJ_CLASSID_PLANE || k.first == COLOBJ_CLASSID_SPHERE)
            EXPECT_FATAL(k.fn(a, &noTransformB, 4, c), "Transform");
        // The wrong kind in either place.
        const CollisionObject* wrong = k.first == COLOBJ_CLASSID_SPHERE ? &box.o : &sphere.o;
        // A sphere is the wrong first operand for every row that does not start with one; rows
        // that do start with one get the box.
        EXPECT_FATAL(k.fn(wrong, b, 4, c), "ClassID");
    }
}

TEST_F(Preconditions, OperationsReportBeforeReading)
{
    SphereObj sphere(1.0f, Vector3::ZERO);
    BoxObj box(Vector3(1, 1, 1), Vector3::ZERO);
    CylObj cyl(0.5f, 2.0f, 2, Vector3::ZERO);
    BoxObj part(Vector3(1, 1, 1), Vector3::ZERO);
    ComplexObj cx(&part.g, Vector3::ZERO, &part.g, Vector3::ZERO);
    // One object for each kind whose operation table is exercised here. Ray and plane are not in
    // the list.
    const CollisionObject* objects[] = {&sphere.o, &box.o, &cyl.o, &cx.o};
    for (const CollisionObject* o : objects)
    {
        // The table is taken from the intact object, so each call below reaches the operation of
        // that kind even when its argument is null or incomplete.
        const CollisionGeomOps& ops = *o->Geom->Ops;
        SCOPED_TRACE(o->Geom->ClassID);
        CollisionObject noTransform = *o;
        noTransform.Transform = nullptr;
        Box3 b;
        Vector3 p[8];
        EXPECT_FATAL(ops.GetMaxSize(nullptr), "");
        EXPECT_FATAL(ops.GetVolume(nullptr), "");
        EXPECT_FATAL(ops.GetBounds(o, nullptr), "bounds");
        EXPECT_FATAL(ops.GetBounds(&noTransform, &b), "Transform");
        EXPECT_FATAL(ops.Draw(&noTransform, 0), "Transform");
        EXPECT_FATAL(ops.IsPointInside(&noTransform, Vector3::ZERO), "Transform");
        EXPECT_FATAL(ops.GetVolumeBelow(&noTransform, 0.0f), "Transform");
        EXPECT_FATAL(ops.GetCenterBelow(o, nullptr, 0.0f), "out");
        EXPECT_FATAL(ops.GetCrossSection(&noTransform, Vector3::ZERO, Vector3(0, 1, 0)), "Transform");
        // SetSize works on the geometry itself, not on an object, so a null geometry is what it
        // has to report.
        EXPECT_FATAL(ops.SetSize(nullptr, nullptr), "geom != NULL");
        // Eight entries are enough even for the box, which refuses a smaller array. The missing
        // transform is then the only fault.
        EXPECT_FATAL(ops.GetPoints(&noTransform, p, 8), "Transform");
    }
    // A compound part without a geometry is reported, the other part still answers.
    ComplexObj half(&part.g, Vector3::ZERO, nullptr, Vector3::ZERO);
    // The compound and its first part are complete, so the report can only come from the empty
    // second part.
    EXPECT_FATAL(g_ComplexOps.GetVolume(&half.o), "object != NULL");
    SphereObj s(0.5f, Vector3::ZERO);
    EXPECT_FATAL(CollideComplexOther(&half.o, &s.o, 4, c), "object != NULL");
    // A compound is refused as the second operand here; two compounds belong to
    // CollideComplexComplex.
    EXPECT_FATAL(CollideComplexOther(&cx.o, &cx.o, 4, c), "o2->Geom->ClassID != COLOBJ_CLASSID_COMPLEX");
}

TEST_F(Preconditions, ScratchListsAreNeverOverrun)
{
    // A compound of two boxes against a box with room for far more contacts than the
    // compound's 32-entry scratch list: each part is asked for at most 32.
    BoxObj p1(Vector3(1, 1, 1), Vector3::ZERO), p2(Vector3(1, 1, 1), Vector3::ZERO);
    // The parts span x from -1.1 to -0.1 and from 0.1 to 1.1, so they do not overlap each other.
    ComplexObj cx(&p1.g, Vector3(-0.6f, 0, 0), &p2.g, Vector3(0.6f, 0, 0));
    // The top of this box is at -0.9 + 0.5 = -0.4 and the parts reach down to -0.5, so both parts
    // sink in by 0.1.
    BoxObj floor(Vector3(5, 1, 5), Vector3(0.0f, -0.9f, 0.0f));
    CollisionContact many[128];
    // Asking for 128 is the point: the request is larger than the scratch list, so passing it on
    // unchanged to a part would promise room that is not there.
    const int32_t n = Collide(&cx.o, &floor.o, 128, many, nullptr, nullptr);
    EXPECT_GT(n, 2);
    // Clipping one box face against another leaves at most eight points, so two parts give no more
    // than 2 * 8 = 16.
    EXPECT_LE(n, 16);
}
