#include "Math/OBB.h"
#include "Math/TableAdapter.h"

#include "support/FatalTrap.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vesk;

TEST(TestSegmentCylinder, Cases)
{
    const Vector3 base(1.0f, 2.0f, -1.0f);
    const float r = 0.5f, h = 3.0f;
    struct Case
    {
        const char* what;
        Vector3 p0, p1;
        bool hit;
    };
    const Case cases[] = {
        {"point inside", Vector3(1.2f, 3.0f, -1.0f), Vector3(1.2f, 3.0f, -1.0f), true},
        {"point above the top", Vector3(1.0f, 5.5f, -1.0f), Vector3(1.0f, 5.5f, -1.0f), false},
        {"point beside", Vector3(2.0f, 3.0f, -1.0f), Vector3(2.0f, 3.0f, -1.0f), false},
        {"crossing through", Vector3(-2.0f, 3.0f, -1.0f), Vector3(4.0f, 3.0f, -1.0f), true},
        {"ends exactly on the side", Vector3(-2.0f, 3.0f, -1.0f), Vector3(0.5f, 3.0f, -1.0f), true},
        {"stops short of the side", Vector3(-2.0f, 3.0f, -1.0f), Vector3(0.4f, 3.0f, -1.0f), false},
        {"passes beside", Vector3(-2.0f, 3.0f, 0.0f), Vector3(4.0f, 3.0f, 0.0f), false},
        {"both ends below", Vector3(-2.0f, 1.0f, -1.0f), Vector3(4.0f, 1.5f, -1.0f), false},
        {"both ends above", Vector3(-2.0f, 5.1f, -1.0f), Vector3(4.0f, 6.0f, -1.0f), false},
        {"one end below, one above", Vector3(-2.0f, 0.0f, -1.0f), Vector3(4.0f, 9.0f, -1.0f), true},
        // A vertical segment has no horizontal extent: its start decides.
        {"vertical through the axis", Vector3(1.1f, 0.0f, -1.0f), Vector3(1.1f, 9.0f, -1.0f), true},
        {"vertical beside", Vector3(1.6f, 0.0f, -1.0f), Vector3(1.6f, 9.0f, -1.0f), false},
        {"vertical inside the height", Vector3(1.0f, 2.5f, -0.7f), Vector3(1.0f, 4.0f, -0.7f), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestSegmentCylinder(c.p0, c.p1, base, r, h), c.hit) << c.what;

    // Passing the axis at a distance just below a small radius is a hit.
    EXPECT_TRUE(TestSegmentCylinder(Vector3(-1, 0.5f, 0.299f), Vector3(1, 0.5f, 0.299f), Vector3(0, 0, 0),
                                    0.3f, 1.0f));
    EXPECT_FALSE(TestSegmentCylinder(Vector3(-1, 0.5f, 0.301f), Vector3(1, 0.5f, 0.301f), Vector3(0, 0, 0),
                                     0.3f, 1.0f));
}

TEST(SegmentBoxCrossings, Cases)
{
    const Box3 box{Vector3(0.0f, -10.0f, 0.0f), Vector3(2.0f, 10.0f, 4.0f)};
    float t[4] = {-1, -1, -1, -1};

    // Completely inside: no crossing.
    EXPECT_EQ(SegmentBoxCrossings(Vector3(0.5f, 0, 1), Vector3(1, 5, 2), box, t, 4), 0);

    // Entering through z = min.z: t from the z coordinates.
    EXPECT_EQ(SegmentBoxCrossings(Vector3(1.0f, 0, -2.0f), Vector3(0.0f, 0, 4.0f), box, t, 4), 1);
    EXPECT_FLOAT_EQ(t[0], 0.5f);

    // Through both x sides, in side order (min.x first).
    EXPECT_EQ(SegmentBoxCrossings(Vector3(3.0f, 0, 1.0f), Vector3(-4.0f, 0, 0.0f), box, t, 4), 2);
    EXPECT_FLOAT_EQ(t[0], 0.75f);
    EXPECT_FLOAT_EQ(t[1], 0.25f);

    // Capacity reached: stop after the first crossing.
    t[1] = -1.0f;
    EXPECT_EQ(SegmentBoxCrossings(Vector3(3.0f, 0, 1.0f), Vector3(-4.0f, 0, 0.0f), box, t, 1), 1);
    EXPECT_FLOAT_EQ(t[0], 0.75f);
    EXPECT_EQ(t[1], -1.0f);

    // Null output: 1 as soon as one crossing is found.
    EXPECT_EQ(SegmentBoxCrossings(Vector3(3.0f, 0, 1.0f), Vector3(-4.0f, 0, 0.0f), box, nullptr, 0), 1);

    // Missing the footprint entirely.
    EXPECT_EQ(SegmentBoxCrossings(Vector3(3.0f, 0, 5.0f), Vector3(-4.0f, 0, 0.0f), box, t, 4), 0);

    // Running along the side x = max.x: counted at t = 0.
    EXPECT_EQ(SegmentBoxCrossings(Vector3(2.0f, 0, 5.0f), Vector3(0.0f, 0, -2.0f), box, t, 4), 2);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[1], 0.5f);
}

TEST(OBB, SetSizeCornersInOrder)
{
    OBB box;
    box.m_WorldToBox.SetIdentity();
    box.SetSize(2.0f, 4.0f, 6.0f);
    Vector3 c[8];
    box.GetCorners(c);
    const Vector3 expected[8] = {{1, -2, -3}, {-1, -2, -3}, {-1, -2, 3}, {1, -2, 3},
                                 {1, 2, -3},  {-1, 2, -3},  {-1, 2, 3},  {1, 2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;
    EXPECT_EQ(box.m_Bounds.min, Vector3(-1, -2, -3));
    EXPECT_EQ(box.m_Bounds.max, Vector3(1, 2, 3));

    EXPECT_FATAL(box.GetCorners(nullptr), "verts != NULL");
}

TEST(OBB, SetWithMatrix)
{
    Matrix4 r, t, m;
    r.SetRotationY(V3D_PI * 0.5f);
    t.SetTranslation(Vector3(10.0f, 0.0f, 0.0f));
    r.Multiply(t, m);
    OBB box;
    box.Set(Vector3(2.0f, 2.0f, 6.0f), &m);
    // Rotated a quarter turn about y: the long side now runs along x.
    EXPECT_NEAR(box.m_Bounds.min.x, 7.0f, 1e-5f);
    EXPECT_NEAR(box.m_Bounds.max.x, 13.0f, 1e-5f);
    EXPECT_NEAR(box.m_Bounds.min.z, -1.0f, 1e-5f);
    EXPECT_NEAR(box.m_Bounds.max.z, 1.0f, 1e-5f);

    box.Set(Vector3(1.0f, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(box.m_WorldToBox, Matrix4::IDENTITY);
}

TEST(OBB, SetFromLink)
{
    const Vector3 p0(0.0f, 1.0f, 0.0f), p1(0.0f, 1.0f, 10.0f);
    const float h = 9.0f, w = 2.0f;
    OBB box;
    box.SetFromLink(p0, p1, h, w);
    EXPECT_FLOAT_EQ(box.m_Size.x, w);
    EXPECT_FLOAT_EQ(box.m_Size.y, h + 2.0f);
    EXPECT_FLOAT_EQ(box.m_Size.z, 10.0f + 0.9f * w);
    // Centred between the ends, raised by (h - 5) / 2; from 3.5 below the link to h - 1.5 above.
    EXPECT_NEAR(box.m_Bounds.min.y, 1.0f - 3.5f, 1e-5f);
    EXPECT_NEAR(box.m_Bounds.max.y, 1.0f + h - 1.5f, 1e-5f);
    EXPECT_NEAR(box.m_Bounds.min.z, 5.0f - (10.0f + 0.9f * w) * 0.5f, 1e-5f);
    EXPECT_NEAR(box.m_Bounds.max.x, 1.0f, 1e-5f);
    // The link's midpoint lies inside the box, near its centre line.
    const Vector3 mid = box.m_WorldToBox.TransformPoint(Vector3(0.0f, 1.0f, 5.0f));
    EXPECT_NEAR(mid.x, 0.0f, 1e-5f);
    EXPECT_NEAR(mid.z, 0.0f, 1e-5f);

    // A diagonal link: its direction is the box's z axis.
    OBB diag;
    diag.SetFromLink(Vector3(0, 0, 0), Vector3(3, 0, 4), 5.0f, 1.0f);
    Matrix4 boxToWorld;
    diag.m_WorldToBox.GetInverse(boxToWorld);
    const Vector3 z = boxToWorld.TransformVector(Vector3(0, 0, 1));
    EXPECT_NEAR(z.x, 0.6f, 1e-5f);
    EXPECT_NEAR(z.z, 0.8f, 1e-5f);
}

namespace
{
float Identity(float x)
{
    return x;
}
float Sine(float x)
{
    return std::sin(x);
}
} // namespace

TEST(TableAdapter, SamplesAndInterpolates)
{
    const TableAdapter<float, float, 512, 1> sine(Sine, 0.0f, V3D_2PI);
    EXPECT_EQ(sine.Get(0.0f), sine.GetSample(0));
    EXPECT_EQ(sine.Get(V3D_2PI), sine.GetSample(511));
    EXPECT_EQ(sine.GetSample(0), std::sin(0.0f));
    const float quarter = V3D_2PI / 4.0f;
    EXPECT_NEAR(sine.Get(quarter), 1.0f, 1e-3f);
    // Periodic: beyond the upper border and below the lower one.
    EXPECT_NEAR(sine.Get(V3D_2PI + quarter), sine.Get(quarter), 1e-4f);
    EXPECT_NEAR(sine.Get(quarter - V3D_2PI), sine.Get(quarter), 1e-4f);
    EXPECT_NEAR(sine.Get(quarter - 3.0f * V3D_2PI), sine.Get(quarter), 1e-3f);

    // Linear between two samples: u = (x - b1) / range * N.
    const TableAdapter<float, float, 5, 1> line(Identity, 0.0f, 4.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(line.GetSample(i), static_cast<float>(i));
    // x = 1.2 gives u = 1.5, halfway between samples 1 and 2.
    EXPECT_FLOAT_EQ(line.Get(1.2f), 1.5f);
    EXPECT_FLOAT_EQ(line.Get(0.8f), 1.0f);
    EXPECT_FLOAT_EQ(line.Get(4.0f), 4.0f);
}

TEST(TableAdapter, RefusesEmptyRange)
{
    EXPECT_FATAL((TableAdapter<float, float, 8, 1>(Identity, 1.0f, 1.0f)), "m_Border2 > m_Border1");
    const TableAdapter<float, float, 8, 1> t(Identity, 0.0f, 1.0f);
    EXPECT_FATAL(t.Get(std::nanf("")), "x>=m_Border1 && x<=m_Border2");
}
