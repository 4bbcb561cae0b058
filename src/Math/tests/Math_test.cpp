/*
 * Checks vector, matrix and quaternion operations against hand-worked values, round trips and each
 * other. Matrices built from single-axis rotations serve as the reference for the quaternion
 * conversions, so a fault in those setters would show in both groups of tests. The helpers compare
 * within an absolute tolerance, while EXPECT_EQ on a vector or matrix uses the bitwise operator==
 * and so demands identical bits, including the sign of zero. The tests share no mutable state and
 * can run in any order.
 */
#include "Math/Vector4.h"

#include "support/FatalTrap.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vesk;

namespace
{

// The non-fatal EXPECT lets the loops go on, so one run lists each element that is off.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tol)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << "," << j;
}

// A tolerance of 0 asks for equal numbers but still accepts -0 for +0, which EXPECT_EQ on two
// vectors would reject.
void ExpectVecNear(const Vector3& a, const Vector3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Lets products nest in reading order: the left operand acts first.
Matrix4 Product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    a.Multiply(b, r);
    return r;
}

// A general affine matrix: rotation, non-uniform scale, shear and translation.
Matrix4 SampleAffine()
{
    // Scaling comes before the rotation, so the rows of the 3x3 part have different lengths and
    // its transpose is not its inverse. That keeps the general inverse from being mistaken for the
    // rigid one.
    Matrix4 r, s, t;
    r.SetRotation(0.3f, -1.1f, 2.0f);
    s.SetScaling(2.0f, 0.5f, 3.0f);
    t.SetTranslation(Vector3(4.0f, -2.0f, 7.5f));
    Matrix4 m = Product(Product(s, r), t);
    m.m[1][0] += 0.25f; // shear
    return m;
}

} // namespace

TEST(Vector3, NormalizeKeepsTinyVectors)
{
    // Length 1e-7 is below the 1e-6 limit, so the bits must come back untouched.
    Vector3 v(1e-7f, 0.0f, 0.0f);
    v.Normalize();
    EXPECT_EQ(v, Vector3(1e-7f, 0.0f, 0.0f));

    Vector3 u(3.0f, 0.0f, 4.0f);
    float len = 0.0f;
    u.NormalizeGetLength(len);
    EXPECT_FLOAT_EQ(len, 5.0f);
    ExpectVecNear(u, Vector3(0.6f, 0.0f, 0.8f), 1e-6f);
}

TEST(Vector3, EqualityIsBitwise)
{
    EXPECT_NE(Vector3(0.0f, 0.0f, 0.0f), Vector3(-0.0f, 0.0f, 0.0f));
    const float nan = std::nanf("");
    // Ordinary float comparison would call these unequal, since NaN never equals itself; the
    // bitwise one sees the same pattern.
    EXPECT_EQ(Vector3(nan, 1.0f, 2.0f), Vector3(nan, 1.0f, 2.0f));
    EXPECT_EQ(Vector3::ZERO, Vector3(0.0f, 0.0f, 0.0f));
}

TEST(Vector3, IndexAndDivision)
{
    Vector3 v(1.0f, 2.0f, 3.0f);
    v[1] = 5.0f;
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 5.0f);
    EXPECT_EQ(v[2], 3.0f);
    // Division multiplies by the reciprocal.
    const Vector3 d = v / 3.0f;
    // Compares exactly, using the same two roundings as operator/.
    EXPECT_EQ(d.z, 3.0f * (1.0f / 3.0f));

    // The second arguments repeat the asserted conditions word for word, so renaming i or fScalar
    // in Vector3 means changing them here too.
    EXPECT_FATAL(v[3], "i < 3");
    EXPECT_FATAL(v / 0.0f, "fScalar != 0.0f");
    EXPECT_FATAL(v /= 0.0f, "fScalar != 0.0f");
}

TEST(Matrix4, SetRotationComposesXThenYThenZ)
{
    // Three different non-zero angles, so that a wrong order of the factors changes the result.
    const float ax = 0.4f, ay = -0.9f, az = 1.7f;
    Matrix4 rx, ry, rz, r;
    rx.SetRotationX(ax);
    ry.SetRotationY(ay);
    rz.SetRotationZ(az);
    r.SetRotation(ax, ay, az);
    ExpectMatrixNear(r, Product(Product(rx, ry), rz), 1e-6f);

    // Row-vector convention: rotating (0, 1, 0) by +90 degrees about x gives (0, 0, 1).
    rx.SetRotationX(V3D_PI * 0.5f);
    ExpectVecNear(rx.TransformVector(Vector3(0, 1, 0)), Vector3(0, 0, 1), 1e-6f);
}

TEST(Matrix4, InverseRoundTrip)
{
    const Matrix4 m = SampleAffine();
    Matrix4 inv;
    const float det = m.GetInverse(inv);
    EXPECT_NE(det, 0.0f);
    // Both orders are checked.
    ExpectMatrixNear(Product(m, inv), Matrix4::IDENTITY, 1e-5f);
    ExpectMatrixNear(Product(inv, m), Matrix4::IDENTITY, 1e-5f);

    Matrix4 inPlace = m;
    EXPECT_FLOAT_EQ(inPlace.Invert(), det);
    // Inverting in place must give the very same bits as writing to a separate matrix, which holds
    // because GetInverse finishes its result before storing it.
    EXPECT_EQ(inPlace, inv);

    // Points round-trip through the matrix and its inverse.
    const Vector3 p(1.5f, -3.0f, 0.25f);
    ExpectVecNear(inv.TransformPoint(m.TransformPoint(p)), p, 1e-5f);
}

TEST(Matrix4, SingularInverseLeavesMatrix)
{
    Matrix4 m = SampleAffine();
    // A zero row makes the three minors in GetInverse exactly 0, and so the determinant. A merely
    // tiny determinant would not take the early return.
    m.m[1][0] = m.m[1][1] = m.m[1][2] = 0.0f; // zero row
    const Matrix4 before = m;
    EXPECT_EQ(m.Invert(), 0.0f);
    EXPECT_EQ(m, before);
    // Starts as something other than the input, so that the copy made on failure can be seen.
    Matrix4 out = Matrix4::IDENTITY;
    EXPECT_EQ(m.GetInverse(out), 0.0f);
    EXPECT_EQ(out, before);
}

TEST(Matrix4, RigidInverseMatchesGeneralInverse)
{
    // Only a rotation and a translation: GetInverseRigid transposes the 3x3 part, so the scaled
    // and sheared SampleAffine would not do here.
    Matrix4 r, t;
    r.SetRotation(1.0f, 0.5f, -2.0f);
    t.SetTranslation(Vector3(3.0f, 4.0f, -5.0f));
    const Matrix4 m = Product(r, t);
    Matrix4 a, b;
    m.GetInverse(a);
    m.GetInverseRigid(b);
    ExpectMatrixNear(a, b, 1e-5f);
    // These elements are assigned as constants, not computed, so exact comparison is right.
    EXPECT_EQ(b.m[0][3], 0.0f);
    EXPECT_EQ(b.m[3][3], 1.0f);
}

TEST(Matrix4, MultiplyAffineMatchesFullProduct)
{
    const Matrix4 a = SampleAffine();
    Matrix4 b;
    // SetRotation overwrites the whole matrix, so the translation has to be written after it.
    b.SetRotation(-0.2f, 0.7f, 0.1f);
    b.m[3][0] = 1.0f;
    b.m[3][1] = 2.0f;
    b.m[3][2] = 3.0f;
    Matrix4 affine;
    MultiplyAffine(affine, a, b);
    ExpectMatrixNear(affine, Product(a, b), 1e-5f);
    Matrix4 inPlace = a;
    inPlace.MultiplyAffineInPlace(b);
    // The in-place form runs the same arithmetic with out aliasing the left operand, hence exact
    // equality; the full product below adds further terms and gets a tolerance.
    EXPECT_EQ(inPlace, affine);
    Matrix4 full = a;
    full.MultiplyInPlace(b);
    ExpectMatrixNear(full, affine, 1e-5f);
}

TEST(Matrix4, TransposeAndScaling)
{
    Matrix4 m = SampleAffine();
    Matrix4 t = m;
    t.Transpose();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t.m[i][j], m.m[j][i]);
    Matrix4 t3 = m;
    t3.Transpose3x3();
    EXPECT_EQ(t3.m[0][1], m.m[1][0]);
    // The translation row must stay in place, unlike in the full transpose above.
    EXPECT_EQ(t3.m[3][0], m.m[3][0]);

    Matrix4 s;
    s.SetScaling(Vector3(2.0f, 3.0f, 4.0f));
    ExpectVecNear(s.TransformPoint(Vector3(1, 1, 1)), Vector3(2, 3, 4), 0.0f);
    EXPECT_EQ(s.m[3][3], 1.0f);
    EXPECT_EQ(s.m[0][1], 0.0f);
}

TEST(Matrix4, SetDirectionFrames)
{
    struct Case
    {
        Vector3 d;
        // The other columns follow from this one: up is d x right, and d itself is the third.
        Vector3 right; // expected first column
    };
    const Case cases[] = {
        {Vector3(0, 0, 1), Vector3(1, 0, 0)},  // (0,1,0) x (0,0,1)
        {Vector3(1, 0, 0), Vector3(0, 0, -1)}, // (0,1,0) x (1,0,0)
        {Vector3(0, 1, 0), Vector3(-1, 0, 0)}, // near up: (0,0,1) x (0,1,0)
    };
    for (const Case& c : cases)
    {
        Matrix4 m;
        m.SetDirection(c.d);
        ExpectVecNear(m.GetColumn(0), c.right, 1e-6f);
        ExpectVecNear(m.GetColumn(1), c.d.Cross(c.right), 1e-6f);
        // d is stored without normalising or other arithmetic, so no tolerance is needed.
        ExpectVecNear(m.GetColumn(2), c.d, 0.0f);
        // It maps d itself to the frame's z axis.
        ExpectVecNear(m.TransformVector(c.d), Vector3(0, 0, 1), 1e-6f);
        // Transpose3x3 gives the rotation whose rows are right, up and d.
        m.Transpose3x3();
        ExpectVecNear(m.GetRow(2), c.d, 0.0f);
    }
}

TEST(Matrix4, Orthogonalize)
{
    Matrix4 m;
    m.SetRotation(0.3f, 0.2f, 0.1f);
    // Row 0 starts with cos(0.2) * cos(0.1), about 0.975, so the dot product of rows 0 and 1
    // becomes about 0.049. That is far above the 1e-6 limit and selects the branch that keeps row
    // 0.
    m.m[1][0] += 0.05f; // row 1 no longer orthogonal to row 0
    const Vector3 r0 = m.GetRow(0);
    m.Orthogonalize();
    EXPECT_EQ(m.GetRow(0), r0);
    EXPECT_NEAR(m.GetRow(0).Dot(m.GetRow(1)), 0.0f, 1e-5f);
    EXPECT_NEAR(m.GetRow(0).Dot(m.GetRow(2)), 0.0f, 1e-5f);
    EXPECT_NEAR(m.GetRow(1).Dot(m.GetRow(2)), 0.0f, 1e-5f);

    // Already orthogonal: row 0 is rebuilt from rows 1 and 2.
    Matrix4 id = Matrix4::IDENTITY;
    // Rows 0 and 1 stay perpendicular, so the other branch runs: (0, 2, 0) x (0, 0, 1) = (2, 0,
    // 0), then (2, 0, 0) x (0, 2, 0) = (0, 0, 4). The lengths show that nothing is normalised.
    id.m[1][1] = 2.0f;
    id.Orthogonalize();
    ExpectVecNear(id.GetRow(0), Vector3(2, 0, 0), 0.0f);
    ExpectVecNear(id.GetRow(2), Vector3(0, 0, 4), 0.0f);
}

TEST(Quaternion, AxisAngleMatchesSingleAxisRotations)
{
    const float a = 0.8f;
    struct Case
    {
        Vector3 axis;
        // A member pointer, so that one loop can call the three setters.
        void (Matrix4::*set)(float);
    };
    const Case cases[] = {{Vector3(1, 0, 0), &Matrix4::SetRotationX},
                          {Vector3(0, 1, 0), &Matrix4::SetRotationY},
                          {Vector3(0, 0, 1), &Matrix4::SetRotationZ}};
    for (const Case& c : cases)
    {
        Quaternion q;
        // Passes the axis by address to cover the pointer overload, which forwards to the
        // reference one.
        q.SetAxisAngle(a, &c.axis);
        Matrix4 fromQ, expected;
        q.ToMatrix(fromQ);
        (expected.*c.set)(a);
        ExpectMatrixNear(fromQ, expected, 1e-6f);
    }
}

TEST(Quaternion, ProductOrderMatchesMatrixOrder)
{
    Quaternion q1, q2;
    // The two axes differ, so the rotations do not commute and a swapped product would fail.
    q1.SetAxisAngle(0.7f, Vector3(0.6f, 0.0f, 0.8f));
    q2.SetAxisAngle(-1.3f, Vector3(0.0f, 1.0f, 0.0f));
    Matrix4 m12, m1, m2;
    (q1 * q2).ToMatrix(m12);
    q1.ToMatrix(m1);
    q2.ToMatrix(m2);
    ExpectMatrixNear(m12, Product(m2, m1), 1e-6f);

    Matrix4 t;
    q1.ToMatrixTransposed(t);
    m1.Transpose();
    EXPECT_EQ(t, m1);
}

TEST(Quaternion, MatrixRoundTripCoversEveryBranch)
{
    // Rotations chosen so that each branch of SetFromMatrix runs: positive trace, and each of
    // the three diagonal elements being the largest with a non-positive trace.
    struct Case
    {
        float angle;
        Vector3 axis;
    };
    // The trace is 1 + 2 * cos(angle): about 2.91 for 0.3, -0.98 for 3.0 and -0.60 for 2.5. For
    // the negative ones the largest axis component decides the branch. The last case, a half turn,
    // has w close to 0.
    const Case cases[] = {{0.3f, Vector3(0.0f, 0.6f, 0.8f)},   {3.0f, Vector3(1.0f, 0.0f, 0.0f)},
                          {3.0f, Vector3(0.0f, 1.0f, 0.0f)},   {3.0f, Vector3(0.0f, 0.0f, 1.0f)},
                          {2.5f, Vector3(0.48f, 0.6f, 0.64f)}, {V3D_PI, Vector3(0.0f, 0.6f, 0.8f)}};
    for (const Case& c : cases)
    {
        Quaternion q;
        q.SetAxisAngle(c.angle, c.axis);
        Matrix4 m;
        q.ToMatrix(m);
        Quaternion back;
        back.SetFromMatrix(m);
        const float sign = back.Dot(q) < 0.0f ? -1.0f : 1.0f; // q and -q are the same rotation
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f) << c.angle;
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f) << c.angle;
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f) << c.angle;
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f) << c.angle;

        Matrix4 mt;
        q.ToMatrixTransposed(mt);
        Quaternion backT;
        backT.SetFromMatrixTransposed(mt);
        // The transposed reader sees the same elements in the same order of arithmetic, so the
        // results must agree exactly.
        EXPECT_EQ(backT.x, back.x);
        EXPECT_EQ(backT.w, back.w);
    }
}

TEST(Quaternion, EulerAnglesRoundTrip)
{
    // x stays within +-pi/2, the range asin can return, and y and z within +-pi, the range of
    // atan2. Angles outside would come back as another triple for the same rotation and fail the
    // direct comparison.
    const Vector3 angles[] = {Vector3(0.3f, -0.7f, 1.2f), Vector3(-1.2f, 2.5f, -3.0f),
                              Vector3(0.0f, 0.0f, 0.0f), Vector3(1.5f, 0.1f, 0.2f)};
    for (const Vector3& v : angles)
    {
        Quaternion q;
        q.SetEulerAngles(v);
        // As a matrix: Y first, then X, then Z.
        Matrix4 m, rx, ry, rz;
        q.ToMatrix(m);
        rx.SetRotationX(v.x);
        ry.SetRotationY(v.y);
        rz.SetRotationZ(v.z);
        ExpectMatrixNear(m, Product(Product(ry, rx), rz), 1e-5f);

        float x = 0, y = 0, z = 0;
        EXPECT_TRUE(q.GetEulerAngles(&x, &y, &z));
        ExpectVecNear(Vector3(x, y, z), v, 1e-4f);
        Quaternion again;
        again.SetEulerAngles(Vector3(x, y, z));
        // The absolute value accepts q as well as -q, which describe the same rotation.
        EXPECT_NEAR(std::fabs(again.Dot(q)), 1.0f, 1e-5f);
    }
}

TEST(Quaternion, EulerAnglesAtThePoles)
{
    for (float sign : {1.0f, -1.0f})
    {
        Quaternion q;
        // y goes in as 0 because at a pole y and z turn about one axis and GetEulerAngles puts the
        // whole turn into z; here it should find 0.4 again.
        q.SetEulerAngles(Vector3(sign * V3D_PI * 0.5f, 0.0f, 0.4f));
        // y starts at 1 so that the 0 written by the call can be told from an untouched variable.
        float x = 0, y = 1, z = 0;
        EXPECT_FALSE(q.GetEulerAngles(&x, &y, &z));
        EXPECT_FLOAT_EQ(x, sign * V3D_PI * 0.5f);
        EXPECT_EQ(y, 0.0f);
        // The rotation is reproduced from the pole angles.
        Quaternion again;
        again.SetEulerAngles(Vector3(x, y, z));
        EXPECT_NEAR(std::fabs(again.Dot(q)), 1.0f, 1e-5f);
        // Null outputs are skipped.
        EXPECT_FALSE(q.GetEulerAngles(nullptr, nullptr, nullptr));
    }
}

TEST(Quaternion, SlerpShorterArc)
{
    Quaternion q;
    q.SetAxisAngle(1.0f, Vector3(0.0f, 1.0f, 0.0f));
    // The dot product is -1, so Slerp takes linear weights and negates the second: q * (1 - t) +
    // (-q) * (-t) = q for each t.
    const Quaternion nq = -q;
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        Quaternion out;
        Slerp(out, q, nq, t);
        EXPECT_NEAR(out.x, q.x, 1e-6f);
        EXPECT_NEAR(out.y, q.y, 1e-6f);
        EXPECT_NEAR(out.z, q.z, 1e-6f);
        EXPECT_NEAR(out.w, q.w, 1e-6f);
    }
    Quaternion a = Quaternion::IDENTITY, b, out;
    // Half of 2 radians is 1. The dot product is cos(1), about 0.54, so this runs the sine weights
    // rather than the linear ones.
    b.SetAxisAngle(2.0f, Vector3(0, 0, 1));
    Slerp(out, a, b, 0.5f);
    Quaternion half;
    half.SetAxisAngle(1.0f, Vector3(0, 0, 1));
    EXPECT_NEAR(out.z, half.z, 1e-6f);
    EXPECT_NEAR(out.w, half.w, 1e-6f);
}

TEST(Quaternion, SlerpDirectOppositeStaysUnit)
{
    Quaternion q;
    q.SetAxisAngle(1.0f, Vector3(0.0f, 0.6f, 0.8f));
    const Quaternion nq = -q;
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        Quaternion out;
        SlerpDirect(out, q, nq, t);
        // Mirrors the weights of the opposite branch. wa and wb are the cosine and sine of one
        // angle, and the second quaternion is perpendicular to q with the same length, so the
        // squared length stays 1.
        const float wa = std::sin((1.0f - t) * (V3D_PI * 0.5f));
        const float wb = std::sin(t * (V3D_PI * 0.5f));
        EXPECT_FLOAT_EQ(out.x, q.x * wa - q.y * wb);
        EXPECT_FLOAT_EQ(out.y, q.y * wa + q.x * wb);
        EXPECT_FLOAT_EQ(out.z, q.z * wa - q.w * wb);
        EXPECT_FLOAT_EQ(out.w, q.w * wa + q.z * wb);
        EXPECT_NEAR(out.Dot(out), 1.0f, 1e-5f) << t;
    }
    // At t = 0 the start rotation comes back unchanged.
    Quaternion start;
    SlerpDirect(start, q, nq, 0.0f);
    EXPECT_NEAR(start.w, q.w, 1e-6f);

    // Away from the opposite case no arc selection happens: it goes the long way.
    Quaternion a = Quaternion::IDENTITY, b, out;
    b.SetAxisAngle(1.0f, Vector3(1, 0, 0));
    // Same rotation, but on the far side: the dot product with a is -cos(0.5), about -0.88.
    b = -b;
    SlerpDirect(out, a, b, 0.5f);
    Slerp(start, a, b, 0.5f);
    // SlerpDirect covers half of about 2.64 radians, leaving a dot product near 0.25 with a; Slerp
    // covers half of 0.5 and stays near 0.97.
    EXPECT_LT(out.Dot(a), start.Dot(a));
}
