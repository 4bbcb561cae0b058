/*
 * Builds, combines and inverts 4x4 matrices, blends quaternions and transforms vectors, keeping no
 * state between calls. The vector helpers at the top serve the look-at matrix, and the
 * yaw-pitch-roll matrix is the product of the three single-axis rotations. Matrices are indexed
 * m[row][column], with the translation in row 3. Functions that read a matrix or quaternion finish
 * with their inputs before they write, so out may be one of them. Each returns out, so that calls
 * can nest, but the inverse returns null for a matrix it refuses.
 */
#include "Platform/d3dx/D3DXMath.h"

#include <cmath>
#include <cstring>

namespace
{

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 Normalize(const D3DXVECTOR3& v)
{
    float len = std::sqrt(Dot(v, v));
    // A zero vector has no direction and comes back unchanged, so a look-at matrix with eye equal
    // to at gets zero axes, not NaN.
    if (len == 0.0f)
        return v;
    return {v.x / len, v.y / len, v.z / len};
}

} // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // Summed into a local because out may be a or b, whose elements later sums still read. With
    // row vectors, a acts first and b second.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    // Cofactor expansion in double, so that near-singular matrices keep their precision.
    double a[16], inv[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m->m[i / 4][i % 4];
    // inv collects the transposed matrix of signed cofactors: inv[4 * r + c] is the cofactor of
    // a[4 * c + r]. Signs alternate like a chessboard, so inv[1] and inv[4] start with minus.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Written before the singular test, so the caller gets the determinant even when the result is
    // null.
    if (determinant)
        *determinant = float(det);
    // Only an exact zero, NaN or infinity is refused; a tiny determinant still gives an inverse,
    // possibly with very large elements.
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    for (int i = 0; i < 16; ++i)
        out->m[i / 4][i % 4] = float(inv[i] / det);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
    return out;
}

// The minus sign is in row 0 here, unlike in the x and z rotations: a quarter turn takes +z to +x
// and +x to -z.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    // With row vectors the leftmost factor acts first, and another order would give another
    // orientation.
    D3DXMATRIX z, x, y, zx;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    D3DXMatrixMultiply(&zx, &z, &x);
    return D3DXMatrixMultiply(out, &zx, &y);
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up)
{
    D3DXVECTOR3 z = Normalize(Sub(*at, *eye));
    D3DXVECTOR3 x = Normalize(Cross(*up, z));
    D3DXVECTOR3 y = Cross(z, x);
    D3DXMatrixIdentity(out);
    // The axes go into columns, which is the inverse of the camera's own rotation: multiplying a
    // point by it takes the point's dot product with each axis.
    out->m[0][0] = x.x;
    out->m[1][0] = x.y;
    out->m[2][0] = x.z;
    out->m[0][1] = y.x;
    out->m[1][1] = y.y;
    out->m[2][1] = y.z;
    out->m[0][2] = z.x;
    out->m[1][2] = z.y;
    out->m[2][2] = z.z;
    // Moves the eye to the origin. With eye (0, 0, -5) looking along +z, m[3][2] is 5, so the
    // world origin lands at depth 5.
    out->m[3][0] = -Dot(x, *eye);
    out->m[3][1] = -Dot(y, *eye);
    out->m[3][2] = -Dot(z, *eye);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    float ys = 1.0f / std::tan(fovY * 0.5f);
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = ys / aspect;
    out->m[1][1] = ys;
    // After the division by w, depth is 0 at zNear and 1 at zFar. With 1 and 101 the terms are
    // 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
    out->m[2][2] = zFar / (zFar - zNear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zNear * zFar / (zFar - zNear);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar)
{
    D3DXMatrixIdentity(out);
    // Maps x and y to -1..1 and depth to 0..1. With left 0 and right 800 the scale is 0.0025 and
    // the offset -1, so x = 800 gives 1. The two bounds of a pair must differ.
    out->m[0][0] = 2.0f / (right - left);
    out->m[1][1] = 2.0f / (top - bottom);
    out->m[2][2] = 1.0f / (zFar - zNear);
    out->m[3][0] = (left + right) / (left - right);
    out->m[3][1] = (top + bottom) / (bottom - top);
    out->m[3][2] = zNear / (zNear - zFar);
    return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t)
{
    float cosom = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float sign = 1.0f;
    // q and -q are the same rotation, so when the dot product is negative b is turned over through
    // sign, which gives the shorter way round.
    if (cosom < 0.0f)
    {
        cosom = -cosom;
        sign = -1.0f;
    }
    float wa = 1.0f - t, wb = t;
    // Far enough from parallel for the spherical weights; otherwise linear ones.
    if (cosom < 0.9999f)
    {
        // For unit inputs 90 degrees apart and t = 0.5, both weights are 0.707. Nearly equal
        // inputs skip this, as sinom would be close to 0; the linear blend is not normalised
        // afterwards.
        float omega = std::acos(cosom);
        float sinom = std::sin(omega);
        wa = std::sin((1.0f - t) * omega) / sinom;
        wb = std::sin(t * omega) / sinom;
    }
    wb *= sign;
    D3DXQUATERNION r = {a->x * wa + b->x * wb, a->y * wa + b->y * wb, a->z * wa + b->z * wb,
                        a->w * wa + b->w * wb};
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    r.x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + m->m[3][0];
    r.y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + m->m[3][1];
    r.z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + m->m[3][2];
    // w is returned as computed; after a perspective matrix the caller still has to divide by it.
    r.w = v->x * m->m[0][3] + v->y * m->m[1][3] + v->z * m->m[2][3] + m->m[3][3];
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    r.x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + v->w * m->m[3][0];
    r.y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + v->w * m->m[3][1];
    r.z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + v->w * m->m[3][2];
    r.w = v->x * m->m[0][3] + v->y * m->m[1][3] + v->z * m->m[2][3] + v->w * m->m[3][3];
    *out = r;
    return out;
}
