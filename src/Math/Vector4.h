// 4x4 float matrix and rotation quaternion.
//
// Row vectors multiplied from the left: v' = v * M. An affine matrix keeps its translation in
// row 3 and the column (m[0][3], m[1][3], m[2][3], m[3][3]) = (0, 0, 0, 1). Products compose left
// to right: v * (A * B) applies A first, then B.
#pragma once

#include "Math/Vector3.h"

namespace Vesk
{

class Matrix4
{
public:
    float m[4][4];

    static const Matrix4 IDENTITY;

    void SetIdentity();
    void SetZero();
    void SetTranslation(const Vector3& t);
    void SetScaling(const Vector3& s);
    void SetScaling(float sx, float sy, float sz);
    void SetRotationX(float a);
    void SetRotationY(float a);
    void SetRotationZ(float a);
    // SetRotationX(x) * SetRotationY(y) * SetRotationZ(z): X first, then Y, then Z.
    void SetRotation(float ax, float ay, float az);
    // The frame (right, up, d) built around the direction d; see the source for the columns.
    void SetDirection(const Vector3& d);

    // out = this * other (full 4x4); out may alias either operand.
    Matrix4& Multiply(const Matrix4& other, Matrix4& out) const;
    void MultiplyInPlace(const Matrix4& other);
    void MultiplyAffineInPlace(const Matrix4& other);

    void Transpose();
    void Transpose3x3();

    // Inverse of an affine matrix. Returns the determinant of the 3x3 part; a determinant of
    // exactly 0 leaves the matrix unchanged (Invert) or copies it to the output (GetInverse).
    float Invert();
    float GetInverse(Matrix4& out) const;
    // Inverse of a rotation-and-translation matrix; checks nothing.
    Matrix4& GetInverseRigid(Matrix4& out) const;

    void Orthogonalize();

    // Row access: rows 0..2 are the local axes in world space, row 3 the translation.
    Vector3 GetRow(int r) const { return Vector3(m[r][0], m[r][1], m[r][2]); }
    void SetRow(int r, const Vector3& v)
    {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }
    Vector3 GetColumn(int c) const { return Vector3(m[0][c], m[1][c], m[2][c]); }
    Vector3 GetTranslation() const { return Vector3(m[3][0], m[3][1], m[3][2]); }
    void SetTranslationPart(const Vector3& t) { SetRow(3, t); }

    // p * M with the translation (affine point transform).
    Vector3 TransformPoint(const Vector3& p) const
    {
        return Vector3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                       p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                       p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
    }
    // v * M with the 3x3 part only (directions).
    Vector3 TransformVector(const Vector3& v) const
    {
        return Vector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                       v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                       v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
    }

    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }
};

// out = a * b for affine matrices: 3x3 part and translation (t = t_a * R_b + t_b), last column
// forced to (0, 0, 0, 1). out may alias either operand.
void MultiplyAffine(Matrix4& out, const Matrix4& a, const Matrix4& b);

inline constexpr Matrix4 Matrix4::IDENTITY{
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};

class Quaternion
{
public:
    float x, y, z, w;

    Quaternion() = default;
    constexpr Quaternion(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    static const Quaternion IDENTITY;

    // (axis * sin(angle / 2), cos(angle / 2)); the axis is expected to be unit length.
    void SetAxisAngle(float angle, const Vector3& axis);
    void SetAxisAngle(float angle, const Vector3* axis) { SetAxisAngle(angle, *axis); }
    // q = Qz(v.z) * Qx(v.x) * Qy(v.y): as a matrix Y first, then X, then Z.
    void SetEulerAngles(const Vector3& v);
    // Outputs may be null. Returns false at the poles (x = +-pi/2).
    bool GetEulerAngles(float* ox, float* oy, float* oz) const;

    void ToMatrix(Matrix4& out) const;
    void ToMatrixTransposed(Matrix4& out) const;
    void SetFromMatrix(const Matrix4& mat);
    void SetFromMatrixTransposed(const Matrix4& mat);

    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    // Hamilton product; M(q1 * q2) = M(q2) * M(q1).
    Quaternion operator*(const Quaternion& q) const
    {
        return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                          w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
    }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
};

inline constexpr Quaternion Quaternion::IDENTITY{0.0f, 0.0f, 0.0f, 1.0f};

// Spherical interpolation along the shorter arc (not renormalised).
void Slerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
// Spherical interpolation without arc selection, used by animation tracks.
void SlerpDirect(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);

} // namespace Vesk
