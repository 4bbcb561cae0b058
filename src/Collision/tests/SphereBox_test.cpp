#include "CollisionTestUtil.h"
#include "support/FatalTrap.h"

#include <cmath>

using namespace Vesk;
using namespace Vesk::test;

namespace
{
class SphereKind : public CollisionTest
{
};
class BoxKind : public CollisionTest
{
};
} // namespace

TEST_F(SphereKind, SphereSphere)
{
    int b1, b2;
    SphereObj a(1.0f, Vector3(2.0f, 0.0f, 0.0f), &b1), b(1.0f, Vector3::ZERO, &b2);
    // Touching: depth 0 at the touching point, normal from the second toward the first.
    ASSERT_EQ(CollideSphereSphere(&a.o, &b.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(1, 0, 0), 1e-6f);
    ExpectVec(c[0].normal, Vector3(1, 0, 0), 0.0f);
    EXPECT_EQ(c[0].depth, 0.0f);
    EXPECT_EQ(c[0].body1, &b1);
    EXPECT_TRUE(TestSphereSphere(&a.o, &b.o));

    a.At(Vector3(2.0001f, 0.0f, 0.0f));
    EXPECT_EQ(CollideSphereSphere(&a.o, &b.o, 1, c), 0);
    EXPECT_FALSE(TestSphereSphere(&a.o, &b.o));

    // Same centre: normal (1, 0, 0), depth r1 + r2.
    SphereObj small(0.5f, Vector3::ZERO);
    ASSERT_EQ(CollideSphereSphere(&small.o, &b.o, 1, c), 1);
    ExpectVec(c[0].normal, Vector3(1, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(c[0].depth, 1.5f);
    ExpectVec(c[0].position, Vector3::ZERO, 0.0f);

    // Overlap: position midway between the facing surface points.
    SphereObj d(0.5f, Vector3(0.0f, 1.0f, 0.0f));
    ASSERT_EQ(CollideSphereSphere(&d.o, &b.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(0.0f, 0.75f, 0.0f), 1e-6f);
    EXPECT_FLOAT_EQ(c[0].depth, 0.5f);
}

// Sphere centre inside or on a box: the face of least penetration pushes it out.
TEST_F(SphereKind, SphereBoxInside)
{
    struct Case
    {
        const char* what;
        Vector3 size, local;
        Vector3 normal;
        float depth; // without the radius
    };
    const Case cases[] = {
        {"at the centre", Vector3(2, 2, 2), Vector3(0, 0, 0), Vector3(-1, 0, 0), 1.0f},
        {"nearer the y face of a long box", Vector3(4, 2, 2), Vector3(1.5f, 0.9f, 0), Vector3(0, 1, 0), 0.1f},
        {"nearer the x face", Vector3(4, 2, 2), Vector3(1.95f, 0.5f, 0), Vector3(1, 0, 0), 0.05f},
        {"tie between x and y", Vector3(2, 2, 2), Vector3(1, 1, 0), Vector3(1, 0, 0), 0.0f},
        {"on a face", Vector3(2, 2, 2), Vector3(1, 0, 0), Vector3(1, 0, 0), 0.0f},
        {"below, negative side", Vector3(2, 2, 2), Vector3(0.1f, -0.8f, 0.2f), Vector3(0, -1, 0), 0.2f},
    };
    const float r = 0.25f;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // A turned and moved box: results are checked in its frame.
        BoxObj box(k.size, Vector3::ZERO);
        box.Pose(Vector3(0.3f, -0.5f, 0.2f), Vector3(1.0f, 2.0f, 3.0f));
        SphereObj s(r, box.m.TransformPoint(k.local));
        ASSERT_EQ(CollideSphereBox(&s.o, &box.o, 1, c), 1);
        ExpectVec(c[0].normal, box.m.TransformVector(k.normal), 1e-5f);
        EXPECT_NEAR(c[0].depth, k.depth + r, 1e-5f);
        ExpectVec(c[0].position, s.m.GetTranslation(), 0.0f);
        EXPECT_TRUE(TestSphereBox(&s.o, &box.o));
    }
}

TEST_F(SphereKind, SphereBoxOutside)
{
    BoxObj box(Vector3(2, 2, 2), Vector3::ZERO);
    // Outside a corner: position at the corner, normal toward the centre.
    const Vector3 centre(1.3f, 1.4f, -1.0f);
    SphereObj s(0.6f, centre);
    ASSERT_EQ(CollideSphereBox(&s.o, &box.o, 1, c), 1);
    ExpectVec(c[0].position, Vector3(1, 1, -1), 1e-6f);
    ExpectVec(c[0].normal, Vector3(0.6f, 0.8f, 0.0f), 1e-5f);
    EXPECT_NEAR(c[0].depth, 0.1f, 1e-5f);

    // Beyond reach of the box.
    SphereObj far(0.5f, Vector3(1.6f, 0.0f, 0.0f));
    EXPECT_EQ(CollideSphereBox(&far.o, &box.o, 1, c), 0);
    EXPECT_FALSE(TestSphereBox(&far.o, &box.o));
    // Exactly touching a face from outside.
    SphereObj touch(0.5f, Vector3(1.5f, 0.0f, 0.0f));
    ASSERT_EQ(CollideSphereBox(&touch.o, &box.o, 1, c), 1);
    EXPECT_EQ(c[0].depth, 0.0f);
    EXPECT_TRUE(TestSphereBox(&touch.o, &box.o));
    // The face word is left as the caller's buffer held it.
    c[0].face = 1234;
    ASSERT_EQ(CollideSphereBox(&s.o, &box.o, 1, c), 1);
    EXPECT_EQ(c[0].face, 1234);
}

TEST_F(SphereKind, Operations)
{
    const float r = 2.0f;
    SphereObj s(r, Vector3(1.0f, 5.0f, -2.0f));
    const CollisionGeomOps& ops = *s.g.Ops;
    EXPECT_EQ(ops.GetMaxSize(&s.o), r);
    const float whole = 4.0f / 3.0f * V3D_PI * r * r * r;
    EXPECT_FLOAT_EQ(ops.GetVolume(&s.o), whole);
    Box3 b;
    ops.GetBounds(&s.o, &b);
    ExpectVec(b.min, Vector3(-1, 3, -4), 0.0f);
    ExpectVec(b.max, Vector3(3, 7, 0), 0.0f);
    EXPECT_FALSE(ops.IsPointInside(&s.o, Vector3(3.0f, 5.0f, -2.0f))); // on the surface
    EXPECT_TRUE(ops.IsPointInside(&s.o, Vector3(2.9f, 5.0f, -2.0f)));

    // Water: centre at the level is half the volume; r above is dry; 2r below is all.
    EXPECT_FLOAT_EQ(ops.GetVolumeBelow(&s.o, 5.0f), whole / 2.0f);
    EXPECT_EQ(ops.GetVolumeBelow(&s.o, 3.0f - 0.01f), 0.0f);
    EXPECT_FLOAT_EQ(ops.GetVolumeBelow(&s.o, 9.0f + 0.01f), whole);
    Vector3 p;
    EXPECT_TRUE(ops.GetCenterBelow(&s.o, &p, 4.0f)); // centre r/2 above the water
    EXPECT_FLOAT_EQ(p.y, (5.0f - r + 4.0f) * 0.5f);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_FALSE(ops.GetCenterBelow(&s.o, &p, 2.0f));
    EXPECT_TRUE(ops.GetCenterBelow(&s.o, &p, 20.0f));
    ExpectVec(p, Vector3(1, 5, -2), 0.0f);

    EXPECT_FLOAT_EQ(ops.GetCrossSection(&s.o, Vector3(1, 5, -2), Vector3(0, 1, 0)), V3D_2PI * r);
    EXPECT_EQ(ops.GetCrossSection(&s.o, Vector3(1, 8, -2), Vector3(0, 1, 0)), 0.0f);

    const float size = 0.75f;
    ops.SetSize(&s.g, &size);
    EXPECT_EQ(s.g.Radius, 0.75f);
    Vector3 pts[2];
    EXPECT_EQ(ops.GetPoints(&s.o, pts, 2), 1);
    ExpectVec(pts[0], Vector3(1, 5, -2), 0.0f);
    EXPECT_FATAL(ops.GetPoints(&s.o, pts, 0), "maxPoints >= 1");
    BoxObj box(Vector3(1, 1, 1), Vector3::ZERO);
    EXPECT_FATAL(ops.GetVolume(&box.o), "object->Geom->ClassID == COLOBJ_CLASSID_SPHERE");
    EXPECT_FATAL(ops.SetSize(&box.g, &size), "geom->ClassID == COLOBJ_CLASSID_SPHERE");
}

TEST_F(BoxKind, Operations)
{
    BoxObj box(Vector3(2, 2, 2), Vector3::ZERO);
    const CollisionGeomOps& ops = *box.g.Ops;
    Box3 b;
    ops.GetBounds(&box.o, &b);
    ExpectVec(b.min, Vector3(-1.5f, -1.5f, -1.5f), 0.0f);
    ExpectVec(b.max, Vector3(1.5f, 1.5f, 1.5f), 0.0f);
    EXPECT_EQ(ops.GetMaxSize(&box.o), 2.0f);
    EXPECT_EQ(ops.GetVolume(&box.o), 8.0f);

    // Turned a quarter about y: the bounds of sizes (6, 4, 2) grown by 0.5.
    BoxObj turned(Vector3(2, 4, 6), Vector3::ZERO);
    turned.Pose(Vector3(0.0f, V3D_PI * 0.5f, 0.0f), Vector3(1, 1, 1));
    ops.GetBounds(&turned.o, &b);
    ExpectVec(b.min, Vector3(1 - 3.5f, 1 - 2.5f, 1 - 1.5f), 1e-5f);
    ExpectVec(b.max, Vector3(1 + 3.5f, 1 + 2.5f, 1 + 1.5f), 1e-5f);

    // Points on a face are outside; the inverse is computed when the object has none.
    EXPECT_FALSE(ops.IsPointInside(&turned.o, Vector3(1.0f, 3.0f, 1.0f)));
    EXPECT_TRUE(ops.IsPointInside(&turned.o, Vector3(1.0f, 2.99f, 1.0f)));
    EXPECT_TRUE(ops.IsPointInside(&turned.o, Vector3(3.9f, 1.0f, 1.0f)));
    EXPECT_FALSE(ops.IsPointInside(&turned.o, Vector3(1.0f, 1.0f, 3.9f)));
    Matrix4 inv;
    turned.m.GetInverse(inv);
    turned.o.InvTransform = &inv;
    EXPECT_TRUE(ops.IsPointInside(&turned.o, Vector3(3.9f, 1.0f, 1.0f)));

    // A box never sized has no volume and no inside.
    CollisionGeomBox empty;
    InitCollisionGeom(&empty);
    CollisionObject eo = {&empty, &Matrix4::IDENTITY, nullptr, nullptr};
    EXPECT_EQ(ops.GetVolume(&eo), 0.0f);
    EXPECT_FALSE(ops.IsPointInside(&eo, Vector3::ZERO));
    EXPECT_EQ(ops.GetVolumeBelow(&eo, 1.0f), 0.0f);

    // Cross-section: the outline seen along the direction.
    BoxObj xyz(Vector3(2, 3, 4), Vector3::ZERO);
    EXPECT_EQ(ops.GetCrossSection(&xyz.o, Vector3::ZERO, Vector3(1, 0, 0)), 12.0f);
    EXPECT_EQ(ops.GetCrossSection(&xyz.o, Vector3::ZERO, Vector3(0, 1, 0)), 8.0f);

    // Corner points in corner order.
    Vector3 pts[8];
    ASSERT_EQ(ops.GetPoints(&turned.o, pts, 8), 8);
    ExpectVec(pts[0], turned.m.TransformPoint(Vector3(-1, -2, -3)), 0.0f);
    ExpectVec(pts[6], turned.m.TransformPoint(Vector3(1, 2, 3)), 0.0f);
    // Too little room: refused, nothing written past it.
    Vector3 few[2] = {Vector3::ZERO, Vector3::ZERO};
    EXPECT_FATAL(ops.GetPoints(&turned.o, few, 2), "maxPoints >= 8");
    EXPECT_EQ(few[1], Vector3::ZERO);

    const float sizes[3] = {1, 2, 3};
    ops.SetSize(&box.g, sizes);
    ExpectVec(box.g.Size, Vector3(1, 2, 3), 0.0f);
}

TEST_F(BoxKind, Water)
{
    BoxObj box(Vector3(1, 2, 1), Vector3::ZERO);
    const CollisionGeomOps& ops = *box.g.Ops;
    Vector3 p;
    EXPECT_EQ(ops.GetVolumeBelow(&box.o, -1.5f), 0.0f);
    EXPECT_FALSE(ops.GetCenterBelow(&box.o, &p, -1.5f));
    ExpectVec(p, Vector3::ZERO, 0.0f);

    EXPECT_NEAR(ops.GetVolumeBelow(&box.o, 0.0f), 1.0f, 1e-5f);
    EXPECT_TRUE(ops.GetCenterBelow(&box.o, &p, 0.0f));
    ExpectVec(p, Vector3(0.0f, -0.5f, 0.0f), 1e-5f);

    EXPECT_NEAR(ops.GetVolumeBelow(&box.o, 3.0f), 2.0f, 1e-5f);
    EXPECT_TRUE(ops.GetCenterBelow(&box.o, &p, 3.0f));
    ExpectVec(p, Vector3::ZERO, 1e-5f);

    // Upright: volume times submerged height over height, at any level in between.
    for (float level : {-0.75f, -0.2f, 0.5f, 0.9f})
        EXPECT_NEAR(ops.GetVolumeBelow(&box.o, level), 2.0f * (level + 1.0f) / 2.0f, 1e-5f) << level;

    // Moved and tilted: the volume rises with the level from 0 to the whole.
    BoxObj tilted(Vector3(1, 2, 3), Vector3::ZERO);
    tilted.Pose(Vector3(0.4f, 0.3f, 0.7f), Vector3(5, 10, -3));
    float last = -1.0f;
    for (float level = 6.0f; level <= 14.0f; level += 0.25f)
    {
        const float v = ops.GetVolumeBelow(&tilted.o, level);
        EXPECT_GE(v, last);
        EXPECT_LE(v, 6.0f + 1e-4f);
        last = v;
    }
    EXPECT_NEAR(last, 6.0f, 1e-4f);
}

// --- Box-box ---

namespace
{

BoxFrame Frame(const Vector3& c, const Matrix4& rot)
{
    BoxFrame f;
    f.Center = c;
    for (int i = 0; i < 3; ++i)
        f.Axis[i] = rot.GetRow(i);
    return f;
}

} // namespace

TEST_F(BoxKind, UnitBoxesStacked)
{
    const float half[3] = {0.5f, 0.5f, 0.5f};
    const BoxFrame b1 = Frame(Vector3::ZERO, Matrix4::IDENTITY);
    const BoxFrame b2 = Frame(Vector3(0.0f, 0.9f, 0.0f), Matrix4::IDENTITY);
    Vector3 n;
    float depth;
    int32_t code = 0;
    ASSERT_EQ(GenerateBoxBoxContacts(b1, half, b2, half, &n, &depth, &code, 8, c), 4);
    EXPECT_EQ(code, 2);
    ExpectVec(n, Vector3(0, 1, 0), 0.0f);
    EXPECT_NEAR(depth, 0.1f, 1e-6f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(std::fabs(c[i].position.x), 0.5f, 1e-6f);
        EXPECT_NEAR(c[i].position.y, 0.4f, 1e-6f);
        EXPECT_NEAR(std::fabs(c[i].position.z), 0.5f, 1e-6f);
        EXPECT_NEAR(c[i].depth, 0.1f, 1e-6f);
    }
    // One contact: the first clip point; two: it and its diagonal opposite.
    ASSERT_EQ(GenerateBoxBoxContacts(b1, half, b2, half, &n, &depth, &code, 1, c), 1);
    ExpectVec(c[0].position, Vector3(0.5f, 0.4f, 0.5f), 1e-6f);
    ASSERT_EQ(GenerateBoxBoxContacts(b1, half, b2, half, &n, &depth, &code, 2, c), 2);
    ExpectVec(c[0].position, Vector3(0.5f, 0.4f, 0.5f), 1e-6f);
    ExpectVec(c[1].position, Vector3(-0.5f, 0.4f, -0.5f), 1e-6f);
    // Zero asked for: treated as one.
    EXPECT_EQ(GenerateBoxBoxContacts(b1, half, b2, half, &n, &depth, &code, 0, c), 1);

    // Touching: four contacts of depth 0; just apart: none.
    const BoxFrame touch = Frame(Vector3(0.0f, 1.0f, 0.0f), Matrix4::IDENTITY);
    ASSERT_EQ(GenerateBoxBoxContacts(b1, half, touch, half, &n, &depth, &code, 8, c), 4);
    EXPECT_EQ(c[0].depth, 0.0f);
    const BoxFrame apart = Frame(Vector3(0.0f, 1.001f, 0.0f), Matrix4::IDENTITY);
    EXPECT_EQ(GenerateBoxBoxContacts(b1, half, apart, half, &n, &depth, &code, 8, c), 0);

    // Through CollideBoxBox the normals point from box 2 toward box 1: box 1 on top, up.
    BoxObj top(Vector3(1, 1, 1), Vector3(0.0f, 0.9f, 0.0f)), bottom(Vector3(1, 1, 1), Vector3::ZERO);
    ASSERT_EQ(CollideBoxBox(&top.o, &bottom.o, 8, c), 4);
    for (int i = 0; i < 4; ++i)
        ExpectVec(c[i].normal, Vector3(0, 1, 0), 0.0f);
    EXPECT_TRUE(TestBoxBox(&top.o, &bottom.o));
    // Unit boxes 1.0 apart touch; 1.0001 apart do not.
    top.At(Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(TestBoxBox(&top.o, &bottom.o));
    top.At(Vector3(1.0001f, 0.0f, 0.0f));
    EXPECT_FALSE(TestBoxBox(&top.o, &bottom.o));
    EXPECT_EQ(CollideBoxBox(&top.o, &bottom.o, 8, c), 0);
}

TEST_F(BoxKind, CrossedEdgesGiveOneContact)
{
    // Box 1 turned 45 degrees about z (an edge on top along z), box 2 turned 45 degrees about x
    // (an edge at the bottom along x) resting across it: the edge pair y wins by far.
    const float half[3] = {0.5f, 0.5f, 0.5f};
    Matrix4 r1, r2;
    r1.SetRotationZ(V3D_PI * 0.25f);
    r2.SetRotationX(V3D_PI * 0.25f);
    const BoxFrame e1 = Frame(Vector3::ZERO, r1);
    const BoxFrame e2 = Frame(Vector3(0.0f, 1.35f, 0.0f), r2);
    Vector3 n;
    float depth;
    int32_t code = 0;
    ASSERT_EQ(GenerateBoxBoxContacts(e1, half, e2, half, &n, &depth, &code, 8, c), 1);
    EXPECT_GE(code, 7);
    ExpectVec(n, Vector3(0, 1, 0), 1e-5f);
    const float edge = 0.5f * std::sqrt(2.0f);
    EXPECT_NEAR(depth, 2.0f * edge - 1.35f, 1e-5f);
    ExpectVec(c[0].position, Vector3(0.0f, (edge + 1.35f - edge) * 0.5f, 0.0f), 1e-5f);

    // Through the pair function: one contact, normal pointing from box 2 toward box 1.
    BoxObj a(Vector3(1, 1, 1), Vector3::ZERO), b(Vector3(1, 1, 1), Vector3(0.0f, 1.35f, 0.0f));
    a.m = r1;
    b.m = r2;
    b.At(Vector3(0.0f, 1.35f, 0.0f));
    ASSERT_EQ(CollideBoxBox(&a.o, &b.o, 8, c), 1);
    ExpectVec(c[0].normal, Vector3(0, -1, 0), 1e-5f);
}

TEST_F(BoxKind, ClipQuadToRect)
{
    // A quadrilateral exactly on the rectangle comes back whole.
    const float onRect[8] = {-1, -1, -1, 1, 1, 1, 1, -1};
    float out[16];
    EXPECT_EQ(ClipQuadToRect(onRect, 1.0f, 1.0f, out), 4);
    // Fully outside: nothing.
    const float outside[8] = {3, 3, 3, 4, 4, 4, 4, 3};
    EXPECT_EQ(ClipQuadToRect(outside, 1.0f, 1.0f, out), 0);
    // A diamond larger than the square is cut to an octagon: 8 points, the clip stops there.
    const float diamond[8] = {0, -1.5f, 1.5f, 0, 0, 1.5f, -1.5f, 0};
    EXPECT_EQ(ClipQuadToRect(diamond, 1.0f, 1.0f, out), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_LE(std::fabs(out[i * 2]), 1.0f + 1e-6f);
        EXPECT_LE(std::fabs(out[i * 2 + 1]), 1.0f + 1e-6f);
    }
    // A quadrilateral inside the rectangle is unchanged.
    const float inside[8] = {-0.5f, -0.2f, -0.4f, 0.3f, 0.6f, 0.1f, 0.2f, -0.6f};
    ASSERT_EQ(ClipQuadToRect(inside, 1.0f, 1.0f, out), 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], inside[i]);
}

TEST_F(BoxKind, SelectSpreadPoints)
{
    // Square corners: starting from 0, two picks take the diagonal opposite.
    const float square[8] = {1, 1, 1, -1, -1, -1, -1, 1};
    int32_t out[4];
    SelectSpreadPoints(square, 4, 2, 0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    SelectSpreadPoints(square, 4, 4, 1, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1] + out[2] + out[3], 0 + 2 + 3);

    // Points on a line (zero area) and coincident points still give distinct indices.
    const float line[8] = {0, 0, 1, 0, 2, 0, 3, 0};
    SelectSpreadPoints(line, 4, 3, 2, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_NE(out[1], out[2]);
    EXPECT_NE(out[1], 2);
    EXPECT_NE(out[2], 2);
    const float same[6] = {1, 1, 1, 1, 1, 1};
    SelectSpreadPoints(same, 3, 3, 0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1] + out[2], 3);

    // More points asked for than given: refused.
    EXPECT_FATAL(SelectSpreadPoints(square, 4, 5, 0, out), "m <= n");
}
