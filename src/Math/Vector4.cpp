// Matrix and quaternion operations.
#include "Math/Vector4.h"

#include <cstring>

namespace Vesk
{

void Matrix4::SetIdentity()
{
    *this = IDENTITY;
}

void Matrix4::SetZero()
{
    // Zero bytes are +0.0f in IEEE floats, so this clears the elements.
    std::memset(m, 0, sizeof(m));
}

// Replaces the whole matrix; SetTranslationPart is the one that keeps the 3x3 part.
void Matrix4::SetTranslation(const Vector3& t)
{
    SetIdentity();
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
}

void Matrix4::SetScaling(const Vector3& s)
{
    SetScaling(s.x, s.y, s.z);
}

void Matrix4::SetScaling(float sx, float sy, float sz)
{
    // Starting from zero instead of identity means m[3][3] has to be set to 1 again below.
    SetZero();
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
    m[3][3] = 1.0f;
}

// With row vectors, row 1 is the image of the y axis: (0, c, s), which is (0, 0, 1) at +90
// degrees.
void Matrix4::SetRotationX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity();
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
}

// The minus sign sits above the diagonal here, unlike in the X and Z versions. At +90 degrees (0,
// 0, 1) turns into row 2, which is (1, 0, 0).
void Matrix4::SetRotationY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity();
    m[0][0] = c;
    m[0][2] = -s;
    m[2][0] = s;
    m[2][2] = c;
}

// At +90 degrees (1, 0, 0) turns into row 0, which is (0, 1, 0).
void Matrix4::SetRotationZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity();
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
}

// This matrix starts as the X rotation and is then multiplied on the right, so each further factor
// acts after the ones before it. Swapping the two products would change the result.
void Matrix4::SetRotation(float ax, float ay, float az)
{
    Matrix4 ry, rz;
    SetRotationX(ax);
    ry.SetRotationY(ay);
    rz.SetRotationZ(az);
    MultiplyInPlace(ry);
    MultiplyInPlace(rz);
}

// Columns of the 3x3 part are (right, up, d): the matrix maps world vectors into that frame.
// Transpose3x3 of it gives the rotation whose rows are right, up and d.
void Matrix4::SetDirection(const Vector3& d)
{
    // World up x d shrinks towards zero as d nears the vertical, so from |d.y| = 0.99 on, about 8
    // degrees from it, the world z axis takes its place.
    Vector3 right;
    if (std::fabs(d.y) < 0.99f)
        right = Vector3(0.0f, 1.0f, 0.0f).Cross(d);
    else
        right = Vector3(0.0f, 0.0f, 1.0f).Cross(d);
    // Only right is normalised. up takes its length from d, so d must come in as a unit vector for
    // the frame to be orthonormal.
    right.Normalize();
    const Vector3 up = d.Cross(right);
    SetIdentity();
    m[0][0] = right.x;
    m[1][0] = right.y;
    m[2][0] = right.z;
    m[0][1] = up.x;
    m[1][1] = up.y;
    m[2][1] = up.z;
    m[0][2] = d.x;
    m[1][2] = d.y;
    m[2][2] = d.z;
}

Matrix4& Matrix4::Multiply(const Matrix4& other, Matrix4& out) const
{
    // The product is built in a local because out may be this matrix or other, whose elements are
    // still read for later entries.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * other.m[0][j] + m[i][1] * other.m[1][j] + m[i][2] * other.m[2][j] +
                        m[i][3] * other.m[3][j];
    out = r;
    return out;
}

// Multiplies on the right, so other acts after the transform already held here.
void Matrix4::MultiplyInPlace(const Matrix4& other)
{
    Multiply(other, *this);
}

// The fourth columns of a and b are not read but taken as (0, 0, 0, 1). That is why b's
// translation is added with weight 1 in row 3, and why a projection matrix must go through
// Multiply instead.
void MultiplyAffine(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        r.m[i][3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = a.m[3][0] * b.m[0][j] + a.m[3][1] * b.m[1][j] + a.m[3][2] * b.m[2][j] + b.m[3][j];
    r.m[3][3] = 1.0f;
    out = r;
}

void Matrix4::MultiplyAffineInPlace(const Matrix4& other)
{
    MultiplyAffine(*this, *this, other);
}

void Matrix4::Transpose()
{
    // j starts above the diagonal so that each pair is swapped once; starting at 0 would swap the
    // pairs back again.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
        {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
}

// For a pure rotation this is the inverse. Row 3 stays as it is, so a matrix with a translation is
// not inverted by it.
void Matrix4::Transpose3x3()
{
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
        {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
}

float Matrix4::GetInverse(Matrix4& out) const
{
    // Unsigned 2x2 minors for row 0; their alternating signs enter in det and in the first column
    // of r.
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][0] * m[2][2] - m[1][2] * m[2][0];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 - m[0][1] * c01 + m[0][2] * c02;
    // An exact test: a nearly singular matrix passes and yields very large elements, so a caller
    // who cares has to judge the returned determinant.
    if (det == 0.0f)
    {
        if (&out != this)
            out = *this;
        return 0.0f;
    }
    const float inv = 1.0f / det;
    Matrix4 r;
    // Adjugate (transposed cofactors) divided by the determinant.
    r.m[0][0] = c00 * inv;
    r.m[1][0] = -c01 * inv;
    r.m[2][0] = c02 * inv;
    r.m[0][1] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) * inv;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r.m[2][1] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) * inv;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r.m[1][2] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) * inv;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    // From v' = v * R + t follows v = v' * inv(R) - t * inv(R), so the new translation needs the
    // finished 3x3 part of r.
    const float tx = m[3][0], ty = m[3][1], tz = m[3][2];
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(tx * r.m[0][j] + ty * r.m[1][j] + tz * r.m[2][j]);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    out = r;
    return det;
}

float Matrix4::Invert()
{
    return GetInverse(*this);
}

// Uses the transpose as the inverse of the 3x3 part, which holds only for orthonormal rows. A
// scale of 2 would come back as 2 instead of 0.5.
Matrix4& Matrix4::GetInverseRigid(Matrix4& out) const
{
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
        r.m[i][3] = 0.0f;
    }
    // The rows of this matrix are the columns of r, so these dot products compute -t *
    // transpose(R). Without rotation, (3, 4, -5) becomes (-3, -4, 5).
    const Vector3 t = GetTranslation();
    r.m[3][0] = -t.Dot(GetRow(0));
    r.m[3][1] = -t.Dot(GetRow(1));
    r.m[3][2] = -t.Dot(GetRow(2));
    r.m[3][3] = 1.0f;
    out = r;
    return out;
}

// Makes rows 0..2 perpendicular by cross products without normalising them, so row lengths
// multiply into the rebuilt rows. Row 3 and the fourth column are not touched.
void Matrix4::Orthogonalize()
{
    Vector3 r0 = GetRow(0), r1 = GetRow(1), r2 = GetRow(2);
    // If rows 0 and 1 are not perpendicular, row 0 is kept and the other two are rebuilt, row 2
    // first because row 1 derives from it.
    if (std::fabs(r1.Dot(r0)) > V3D_EPSILON)
    {
        r2 = r0.Cross(r1);
        r1 = r2.Cross(r0);
    }
    else
    {
        // Rows 0 and 1 are perpendicular here, but row 2 may still lean. Row 1 is kept, row 0 is
        // rebuilt perpendicular to rows 1 and 2, and row 2 follows from the new row 0.
        r0 = r1.Cross(r2);
        r2 = r0.Cross(r1);
    }
    SetRow(0, r0);
    SetRow(1, r1);
    SetRow(2, r2);
}

// Same bitwise rule as Vector3: -0 against +0 counts as different, identical NaN patterns as
// equal.
bool Matrix4::operator==(const Matrix4& o) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::bit_cast<uint32_t>(m[i][j]) != std::bit_cast<uint32_t>(o.m[i][j]))
                return false;
    return true;
}

// --- Quaternion ---

void Quaternion::SetAxisAngle(float angle, const Vector3& axis)
{
    // ToMatrix multiplies components in pairs, which doubles the angle again; a half turn
    // therefore has w = cos(pi / 2), about 0.
    const float h = angle * 0.5f;
    const float s = std::sin(h);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(h);
}

void Quaternion::SetEulerAngles(const Vector3& v)
{
    // The quaternion product runs opposite to the matrix product, so the rightmost factor, qy, is
    // the rotation applied first.
    Quaternion qx, qy, qz;
    qx.SetAxisAngle(v.x, Vector3(1.0f, 0.0f, 0.0f));
    qy.SetAxisAngle(v.y, Vector3(0.0f, 1.0f, 0.0f));
    qz.SetAxisAngle(v.z, Vector3(0.0f, 0.0f, 1.0f));
    *this = qz * (qx * qy);
}

// Reads the angles back from the matrix Ry * Rx * Rz, where m12 = sin x, -m02 and m22 are cos x
// times sin y and cos y, and -m10 and m11 are cos x times sin z and cos z.
bool Quaternion::GetEulerAngles(float* ox, float* oy, float* oz) const
{
    Matrix4 mat;
    ToMatrix(mat);
    // Gram-Schmidt on rows 0..2 so that rounding in the quaternion does not leak into asin.
    Vector3 r0 = mat.GetRow(0), r1 = mat.GetRow(1), r2 = mat.GetRow(2);
    r0.Normalize();
    r1 -= r0 * r0.Dot(r1);
    r1.Normalize();
    r2 -= r0 * r0.Dot(r2);
    r2 -= r1 * r1.Dot(r2);
    r2.Normalize();
    const float m00 = r0.x, m02 = r0.z;
    const float m10 = r1.x, m11 = r1.y, m12 = r1.z;
    const float m20 = r2.x, m22 = r2.z;
    float ax, ay, az;
    bool regular = true;
    if (m12 > -1.0f && m12 < 1.0f)
    {
        ax = std::asin(m12);
        ay = std::atan2(-m02, m22);
        az = std::atan2(-m10, m11);
    }
    else if (m12 >= 1.0f)
    {
        // With cos x = 0 the y and z turns share one axis, and m20 and m00 hold the sine and
        // cosine of y + z. y is set to 0 and z takes the whole sum.
        ax = V3D_PI * 0.5f;
        ay = 0.0f;
        az = std::atan2(m20, m00);
        regular = false;
    }
    else
    {
        // At this pole m20 and m00 hold the sine and cosine of y - z, hence the negated angle once
        // y is 0.
        ax = -V3D_PI * 0.5f;
        ay = 0.0f;
        az = -std::atan2(m20, m00);
        regular = false;
    }
    if (ox)
        *ox = ax;
    if (oy)
        *oy = ay;
    if (oz)
        *oz = az;
    return regular;
}

// Expects a unit quaternion, as nothing is normalised here. Components enter in products of two,
// so q and -q give the same matrix.
void Quaternion::ToMatrix(Matrix4& out) const
{
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    out.m[0][0] = 1.0f - 2.0f * (yy + zz);
    out.m[0][1] = 2.0f * (xy + wz);
    out.m[0][2] = 2.0f * (xz - wy);
    out.m[0][3] = 0.0f;
    out.m[1][0] = 2.0f * (xy - wz);
    out.m[1][1] = 1.0f - 2.0f * (xx + zz);
    out.m[1][2] = 2.0f * (yz + wx);
    out.m[1][3] = 0.0f;
    out.m[2][0] = 2.0f * (xz + wy);
    out.m[2][1] = 2.0f * (yz - wx);
    out.m[2][2] = 1.0f - 2.0f * (xx + yy);
    out.m[2][3] = 0.0f;
    out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
    out.m[3][3] = 1.0f;
}

void Quaternion::ToMatrixTransposed(Matrix4& out) const
{
    ToMatrix(out);
    out.Transpose();
}

namespace
{

// Shared body of SetFromMatrix and its transposed form: e(a, b) reads element (a, b) of the
// matrix in the untransposed convention.
template <typename Elem> void QuaternionFromRotation(Quaternion& q, Elem e)
{
    // For a unit quaternion trace + 1 = 4 * w * w. A positive trace means |w| > 0.5, so the
    // division by s below stays well away from zero.
    const float trace = e(0, 0) + e(1, 1) + e(2, 2);
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (e(1, 2) - e(2, 1)) * s;
        q.y = (e(2, 0) - e(0, 2)) * s;
        q.z = (e(0, 1) - e(1, 0)) * s;
        return;
    }
    static constexpr int next[3] = {1, 2, 0};
    int i = 0;
    // Picks the largest diagonal element, which belongs to the largest of x, y and z. With trace
    // <= 0 that component is at least 0.5 in size, so s is at least about 1. A half turn about z
    // has the diagonal (-1, -1, 1): i = 2, s = 2, z = 1 and w = 0.
    if (e(1, 1) > e(0, 0))
        i = 1;
    if (e(2, 2) > e(i, i))
        i = 2;
    const int j = next[i];
    const int k = next[j];
    float s = std::sqrt(e(i, i) - e(j, j) - e(k, k) + 1.0f);
    float* comp[3] = {&q.x, &q.y, &q.z};
    *comp[i] = s * 0.5f;
    s = 0.5f / s;
    q.w = (e(j, k) - e(k, j)) * s;
    *comp[j] = (e(i, j) + e(j, i)) * s;
    *comp[k] = (e(i, k) + e(k, i)) * s;
}

} // namespace

void Quaternion::SetFromMatrix(const Matrix4& mat)
{
    QuaternionFromRotation(*this, [&mat](int a, int b) { return mat.m[a][b]; });
}

// Swapping the indices reads the transpose in place, so mat is neither copied nor changed.
void Quaternion::SetFromMatrixTransposed(const Matrix4& mat)
{
    QuaternionFromRotation(*this, [&mat](int a, int b) { return mat.m[b][a]; });
}

void Slerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t)
{
    const float c = a.Dot(b);
    // The absolute value measures the shorter arc; the matching sign is put on wb further down.
    const float ac = std::fabs(c);
    float wa, wb;
    // sin(theta) goes to 0 here and the division would break down, so linear weights stand in. A
    // dot product rounded to just above 1 also lands here and never reaches acos.
    if (1.0f - ac < V3D_EPSILON)
    {
        wa = 1.0f - t;
        wb = t;
    }
    else
    {
        const float theta = std::acos(ac);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    // -b is the same rotation as b, so negating its weight moves towards the nearer of the two.
    if (c < 0.0f)
        wb = -wb;
    // The four sums are complete before the assignment, so out may be a or b.
    out = Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
}

void SlerpDirect(Quaternion& out, const Quaternion& a, const Quaternion& b, float t)
{
    const float c = a.Dot(b);
    // Near c = -1 theta approaches pi and sin(theta) approaches 0, so that case needs its own path
    // below.
    if (c + 1.0f > V3D_EPSILON)
    {
        float wa, wb;
        if (1.0f - c < V3D_EPSILON)
        {
            wa = 1.0f - t;
            wb = t;
        }
        else
        {
            const float theta = std::acos(c);
            const float s = std::sin(theta);
            wa = std::sin((1.0f - t) * theta) / s;
            wb = std::sin(t * theta) / s;
        }
        out = Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
        return;
    }
    // a and b opposite: turn through a quaternion perpendicular to a. The w component is
    // weighted like the others (a.w * wa + a.z * wb) so the result stays a unit rotation.
    const float wa = std::sin((1.0f - t) * (V3D_PI * 0.5f));
    const float wb = std::sin(t * (V3D_PI * 0.5f));
    // out may be a itself, and out.x is written before a's x is needed for out.y, hence the copy.
    const Quaternion src = a;
    out.x = src.x * wa - src.y * wb;
    out.y = src.y * wa + src.x * wb;
    out.z = src.z * wa - src.w * wb;
    out.w = src.w * wa + src.z * wb;
}

} // namespace Vesk
