// The math helpers against values worked out by hand.
#include "Platform/d3dx/D3DXMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute, so it suits the results of about unit size compared here. Calls that
// pass no eps use 1e-5.
void ExpectNear(const D3DXVECTOR4& v, float x, float y, float z, float w, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_NEAR(v.w, w, eps);
}

// The point enters with w = 1, so the translation in the matrix's fourth row takes part. The
// result keeps its w undivided; the projection checks divide by it themselves.
D3DXVECTOR4 Apply(const D3DXMATRIX& m, float x, float y, float z)
{
    D3DXVECTOR3 v = {x, y, z};
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &v, &m);
    return out;
}

} // namespace

TEST(D3DXMath, RotationsTurnTheAxesLeftHanded)
{
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, kPi / 2);
    ExpectNear(Apply(m, 1, 0, 0), 0, 0, -1, 1); // x turns towards -z
    D3DXMatrixRotationX(&m, kPi / 2);
    ExpectNear(Apply(m, 0, 1, 0), 0, 0, 1, 1); // y turns towards +z
    D3DXMatrixRotationZ(&m, kPi / 2);
    ExpectNear(Apply(m, 1, 0, 0), 0, 1, 0, 1); // x turns towards +y
    // Yaw-pitch-roll applies roll, then pitch, then yaw.
    D3DXMATRIX ypr, z, x, y, zx, expect;
    // The arguments come in the order yaw (y), pitch (x), roll (z). Vectors are rows multiplied
    // from the left, so the product z * x * y below applies roll first.
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationZ(&z, 1.1f);
    D3DXMatrixRotationX(&x, -0.7f);
    D3DXMatrixRotationY(&y, 0.3f);
    D3DXMatrixMultiply(&zx, &z, &x);
    D3DXMatrixMultiply(&expect, &zx, &y);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(ypr.m[i][j], expect.m[i][j], 1e-6f);
}

TEST(D3DXMath, InverseAndTranspose)
{
    D3DXMATRIX r, t, m, inv, id;
    D3DXMatrixRotationYawPitchRoll(&r, 0.5f, 0.2f, -0.4f);
    D3DXMatrixIdentity(&t);
    t.m[3][0] = 3;
    t.m[3][1] = -2;
    t.m[3][2] = 7;
    t.m[0][0] = 2; // a scale too
    // The rotation has determinant 1 and the x scale contributes 2, which gives the determinant of
    // 2 expected below.
    D3DXMatrixMultiply(&m, &r, &t);
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_NEAR(det, 2.0f, 1e-5f);
    D3DXMatrixMultiply(&id, &m, &inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    // The braces zero all sixteen elements, so the determinant is 0 and a null return must report
    // that no inverse exists.
    D3DXMATRIX singular{};
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &singular), nullptr);
    D3DXMATRIX tr;
    D3DXMatrixTranspose(&tr, &m);
    // Exact comparison is right here, because transposing moves elements without doing arithmetic
    // on them.
    EXPECT_EQ(tr.m[0][3], m.m[3][0]);
    EXPECT_EQ(tr.m[2][1], m.m[1][2]);
}

TEST(D3DXMath, ViewAndProjectionMatrices)
{
    D3DXVECTOR3 eye = {0, 0, -5}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    ExpectNear(Apply(view, 0, 0, 0), 0, 0, 5, 1); // the target sits 5 units ahead
    ExpectNear(Apply(view, 1, 0, 0), 1, 0, 5, 1);

    D3DXMATRIX proj;
    // A 90 degree vertical field scales y by 1 and an aspect of 2 scales x by 0.5, so (2, 1, 1)
    // lands on x = y = 1 with w = 1.
    D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 2.0f, 1.0f, 11.0f);
    D3DXVECTOR4 nearPoint = Apply(proj, 0, 0, 1), farPoint = Apply(proj, 0, 0, 11);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-6f);
    D3DXVECTOR4 edge = Apply(proj, 2, 1, 1); // the frustum corner at the near plane
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-5f);
    EXPECT_NEAR(edge.y / edge.w, 1.0f, 1e-5f);

    D3DXMATRIX ortho;
    // Bottom is 480 and top is 0, which flips y as in pixel coordinates: y = 480 gives 480 *
    // -2/480 + 1 = -1.
    D3DXMatrixOrthoOffCenterLH(&ortho, 0, 640, 480, 0, 0, 1);
    ExpectNear(Apply(ortho, 0, 0, 0), -1, 1, 0, 1);
    ExpectNear(Apply(ortho, 640, 480, 1), 1, -1, 1, 1);
    D3DXVECTOR4 v4 = {1, 2, 3, 0}, out;
    D3DXVec4Transform(&out, &v4, &ortho); // w = 0 ignores the translation
    ExpectNear(out, 2.0f / 640, -4.0f / 480, 3, 0);
}

TEST(D3DXMath, SlerpTakesTheShorterArc)
{
    float h = std::sqrt(0.5f);
    D3DXQUATERNION a = {0, 0, 0, 1}, b = {0, h, 0, h}, out; // 90 degrees about y
    D3DXQuaternionSlerp(&out, &a, &b, 0.5f);
    // Halfway through 90 degrees is a 45 degree turn, and a quaternion stores half the angle,
    // hence pi / 8.
    EXPECT_NEAR(out.y, std::sin(kPi / 8), 1e-5f);
    EXPECT_NEAR(out.w, std::cos(kPi / 8), 1e-5f);
    // The dot product with a is now -h. Slerp has to negate one end, or it would travel the long
    // way round.
    D3DXQUATERNION negB = {0, -h, 0, -h}; // the same rotation with the other sign: same halfway point
    D3DXQuaternionSlerp(&out, &a, &negB, 0.5f);
    EXPECT_NEAR(out.y, std::sin(kPi / 8), 1e-5f);
    EXPECT_NEAR(out.w, std::cos(kPi / 8), 1e-5f);
    // The angle between the ends is zero, so a plain slerp would divide by sin 0.
    D3DXQuaternionSlerp(&out, &a, &a, 0.3f); // identical ends stay put
    EXPECT_NEAR(out.w, 1.0f, 1e-6f);
}
