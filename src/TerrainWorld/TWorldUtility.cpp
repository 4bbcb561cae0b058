/*
 * Plane tests, view and projection matrices, shadow split distances and scissor rectangles for the
 * world renderer. Plane normals point into the volume, so a point with a negative plane value is
 * outside; the box tests reject only when one plane has the whole box behind it. The matrices
 * multiply row vectors, with the translation in row 3, and the projections map depth to 0..1. For
 * a shadow split, the distances of ShadowSpliter, the corners of GetSliceCorners and the light
 * boxes of FitSplitProjections fit together in that order. ShadowSpliter keeps state between
 * calls; the other functions work on their arguments alone.
 */
#include "TerrainWorld/TWorldUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Platform/d3dx/D3DXMath.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"

namespace Vesk::TWorldUtility
{

// Only one corner per plane is tested, so the cost is one plane value instead of eight. With no
// planes the box passes. rejectingPlane may be null, and it is left untouched when the box passes.
bool IsBoxInPlanes(const Box3& box, const TWorldPlane* planes, int32_t numPlanes, int32_t* rejectingPlane)
{
    for (int32_t i = 0; i < numPlanes; ++i)
    {
        const TWorldPlane& plane = planes[i];
        // The corner farthest in front of the plane stands for the box: on each axis the end the
        // normal points to.
        const Vector3 p(plane.Normal.x >= 0.0f ? box.max.x : box.min.x, plane.Normal.y >= 0.0f ? box.max.y : box.min.y,
                        plane.Normal.z >= 0.0f ? box.max.z : box.min.z);
        // The sign bit also counts a value of -0.0 as behind, which a plain comparison with zero
        // would not.
        if (std::signbit(PlaneValue(plane, p)))
        {
            if (rejectingPlane != nullptr)
                *rejectingPlane = i;
            return false;
        }
    }
    return true;
}

// False as soon as one plane has no point in front of it. Points outside different planes can
// therefore still pass as a group. With no points, any plane rejects; with no planes the result is
// true.
bool ArePointsInPlanes(const Vector3* points, int32_t numPoints, const TWorldPlane* planes, int32_t numPlanes)
{
    for (int32_t i = 0; i < numPlanes; ++i)
    {
        bool inFront = false;
        for (int32_t k = 0; k < numPoints && !inFront; ++k)
            inFront = !(PlaneValue(planes[i], points[k]) < 0.0f);
        if (!inFront)
            return false;
    }
    return true;
}

// The normals must have unit length, because the plane value is compared with the radius as a
// distance. With radius 2, a centre at -2 still passes and one at -2.5 is rejected.
bool IsSphereInPlanes(const Vector3& centre, float radius, const TWorldPlane* planes, int32_t numPlanes)
{
    for (int32_t i = 0; i < numPlanes; ++i)
        if (-radius > PlaneValue(planes[i], centre))
            return false;
    return true;
}

TWorldPlane ToPlane(const CameraPlane& plane)
{
    TWorldPlane out;
    out.Normal = Vector3(plane.a, plane.b, plane.c);
    out.Distance = plane.d;
    return out;
}

} // namespace Vesk::TWorldUtility

// ---- The world renderer's plane sets and projections -------------------------------------------

namespace Vesk::TWorldUtility
{

namespace
{
TWorldPlane Normalised(float a, float b, float c, float d)
{
    const float length = std::sqrt(a * a + b * b + c * c);
    TWorldPlane p;
    if (length > 1e-6f)
        p.Normal = Vector3(a / length, b / length, c / length);
    else
        p.Normal = Vector3(a, b, c);
    p.Distance = d / length;
    return p;
}

float Column(const Matrix4& m, int32_t r, int32_t c)
{
    return m.m[r][c];
}

// Column a + sign x column b, normalised.
TWorldPlane Combine(const Matrix4& m, int32_t a, float sign, int32_t b)
{
    // A negative b means column a alone; the test keeps Column from being called with index -1.
    auto v = [&](int32_t r) { return Column(m, r, a) + (b >= 0 ? sign * Column(m, r, b) : 0.0f); };
    return Normalised(v(0), v(1), v(2), v(3));
}

// The bits of the index choose the ends: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
// (max.x, min.y, max.z).
void Corners(const Box3& box, Vector3 out[8])
{
    for (int32_t i = 0; i < 8; ++i)
        out[i] = Vector3((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                         (i & 4) ? box.max.z : box.min.z);
}

// Every corner's value has its sign bit set.
bool AllBehind(const TWorldPlane& plane, const Vector3 corners[8])
{
    for (int32_t i = 0; i < 8; ++i)
        if (!std::signbit(PlaneValue(plane, corners[i])))
            return false;
    return true;
}
} // namespace

// A row vector times the matrix gives clip x, y, z and w from columns 0 to 3, so each clip
// condition becomes a sum of columns. The order is near (z >= 0), far (w - z >= 0), left (w + x),
// right (w - x), top (w - y), bottom (w + y).
void PlanesFromMatrix(const Matrix4& vp, TWorldPlane out[6])
{
    out[0] = Combine(vp, 2, 0.0f, -1);
    out[1] = Combine(vp, 3, -1.0f, 2);
    out[2] = Combine(vp, 3, 1.0f, 0);
    out[3] = Combine(vp, 3, -1.0f, 0);
    out[4] = Combine(vp, 3, -1.0f, 1);
    out[5] = Combine(vp, 3, 1.0f, 1);
}

void NearFarPlanesFromMatrix(const Matrix4& vp, TWorldPlane out[2])
{
    out[0] = Combine(vp, 2, 0.0f, -1);
    out[1] = Combine(vp, 3, -1.0f, 2);
}

// A box outside the volume but near one of its edges can pass, since no single plane has all eight
// corners behind it. A true result means "may be visible", not "is visible".
bool IsBoxInPlanes(const TWorldPlane planes[6], const Box3& box, int32_t* rejectingPlane)
{
    Vector3 corners[8];
    Corners(box, corners);
    for (int32_t i = 0; i < 6; ++i)
        if (AllBehind(planes[i], corners))
        {
            if (rejectingPlane != nullptr)
                *rejectingPlane = i;
            return false;
        }
    return true;
}

// Reads the first two planes only, so the array from either PlanesFromMatrix or
// NearFarPlanesFromMatrix fits.
bool IsBoxInNearFar(const TWorldPlane* planes, const Box3& box)
{
    return IsBoxInConvex(box, planes, 2);
}

bool IsBoxInConvex(const Box3& box, const TWorldPlane* planes, int32_t n)
{
    Vector3 corners[8];
    Corners(box, corners);
    for (int32_t i = 0; i < n; ++i)
        if (AllBehind(planes[i], corners))
            return false;
    return true;
}

bool ArePointsInConvex(const Vector3* points, int32_t count, const TWorldPlane* planes, int32_t n)
{
    return ArePointsInPlanes(points, count, planes, n);
}

// True for a box that crosses plane k and also for one wholly in front of it; BoxInsidePlane tells
// the two apart.
bool BoxTouchesPlane(const TWorldPlane* planes, const Box3& box, int32_t k)
{
    Vector3 corners[8];
    Corners(box, corners);
    return !AllBehind(planes[k], corners);
}

bool BoxInsidePlane(const TWorldPlane* planes, const Box3& box, int32_t k)
{
    Vector3 corners[8];
    Corners(box, corners);
    const TWorldPlane& p = planes[k];
    for (const Vector3& c : corners)
    {
        // The negated plane, terms in the same order: a corner exactly on the plane gives +0.
        const float v = -p.Normal.x * c.x + -p.Normal.y * c.y + -p.Normal.z * c.z + -p.Distance;
        // A clear sign bit means the corner is on the plane or behind it, so a box that just
        // touches the plane is not inside.
        if (!std::signbit(v))
            return false;
    }
    return true;
}

// Corners 0 to 3 lie on the near side and 4 to 7 on the far side, each in the order bottom left,
// top left, top right, bottom right. The fov is the full vertical angle in radians. With tan(fov /
// 2) = 1, aspect 2 and distance 10, the half height is 10 and the half width 20.
void GetSliceCorners(Vector3 out[8], const Vector3& position, const Vector3& forward, const Vector3& up,
                     const Vector3& right, float nearDistance, float farDistance, float fov, float aspect, float scale)
{
    const float t = std::tan(fov * 0.5f);
    const float distances[2] = {nearDistance, farDistance};
    for (int32_t s = 0; s < 2; ++s)
    {
        const float n = distances[s];
        const Vector3 centre = position + forward * n;
        const float h = n * t;
        const float w = aspect * h;
        out[s * 4 + 0] = centre - right * w - up * h;
        out[s * 4 + 1] = centre - right * w + up * h;
        out[s * 4 + 2] = centre + right * w + up * h;
        out[s * 4 + 3] = centre + right * w - up * h;
    }
    Vector3 centroid(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 8; ++i)
        centroid = centroid + out[i];
    centroid = centroid * 0.125f;
    // Moves each corner along its line from the centroid: scale 1 changes nothing, 1.1 puts it 10%
    // farther out.
    for (int32_t i = 0; i < 8; ++i)
        out[i] = out[i] + (out[i] - centroid) * (scale - 1.0f);
}

// Example with zn = 5 and zf = 25: the z scale is 0.05 and the offset -0.25, so z = 5 gives 0 and
// z = 25 gives 1. Each pair of bounds must differ, as their difference is a divisor.
void OrthoOffCenter(Matrix4& out, float l, float r, float b, float t, float zn, float zf)
{
    out = Matrix4::IDENTITY;
    out.m[0][0] = 2.0f / (r - l);
    out.m[1][1] = 2.0f / (t - b);
    out.m[2][2] = 1.0f / (zf - zn);
    out.m[3][0] = (l + r) / (l - r);
    out.m[3][1] = (t + b) / (b - t);
    out.m[3][2] = zn / (zn - zf);
}

// ---- ShadowSpliter ----

ShadowSpliter::ShadowSpliter() = default;

ShadowSpliter::~ShadowSpliter()
{
    delete[] Splits;
}

// True means the distances were computed anew. False means either that there are no splits or that
// count, near and far are as before with Dirty clear, so a change to Lambda or Factors takes
// effect here only once Dirty is set.
bool ShadowSpliter::CalculateSplits(int32_t count, float nearDistance, float farDistance)
{
    count = std::clamp(count, 0, MAX_SPLITS);
    // The logarithmic term divides by the near distance, so it must be positive; the negated test
    // also catches NaN.
    if (!(nearDistance > 0.0f))
        nearDistance = MIN_NEAR;
    if (count != Count)
    {
        delete[] Splits;
        // Cleared before the early return below, so that a count of zero leaves no stale pointer
        // for the destructor to delete again.
        Splits = nullptr;
        Count = count;
        if (count == 0)
            return false;
        // One more entry than splits: split i runs from Splits[i] to Splits[i + 1].
        Splits = new float[size_t(count) + 1];
        for (int32_t i = 0; i < count; ++i)
            Extents[i] = Vector3(0.0f, 0.0f, 0.0f);
        Dirty = 1;
    }
    else if (count == 0 || (Dirty == 0 && nearDistance == Near && farDistance == Far))
        return false;
    Near = nearDistance;
    Far = farDistance;
    Dirty = 0;
    Lambda = std::clamp(Lambda, 0.0f, 1.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        const float t = float(i) / float(count);
        // Blends a logarithmic and a linear spacing by Lambda. With near 1, far 100, two splits,
        // Lambda 0.5 and factor 1, the middle distance is 0.5 * 10 + 0.5 * 50.5 = 30.25.
        Splits[i] = Lambda * nearDistance * std::pow(farDistance / nearDistance, t) +
                    (1.0f - Lambda) * (nearDistance + (farDistance - nearDistance) * t * Factors[i]);
        LogPrintf("CSM_SplitDistance %d = %f", i + 1, double(Splits[i] / farDistance));
    }
    // The ends are set exactly, whatever the factors or rounding gave.
    Splits[0] = nearDistance;
    Splits[count] = farDistance;
    return true;
}

// A singular matrix returns false and leaves out unchanged. The input is copied first, so m and
// out may be the same matrix.
bool InverseProjective(const Matrix4& m, Matrix4& out)
{
    static_assert(sizeof(D3DXMATRIX) == sizeof(Matrix4), "both are 16 floats by rows");
    D3DXMATRIX in{}, inverse{};
    std::memcpy(&in, &m.m[0][0], sizeof in);
    float determinant = 0.0f;
    if (D3DXMatrixInverse(&inverse, &determinant, &in) == nullptr || determinant == 0.0f)
        return false;
    std::memcpy(&out.m[0][0], &inverse, sizeof inverse);
    return true;
}

// Clip w takes the view z, and the divide by it gives the depth. With zn = 1 and zf = 101 the z
// terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
void PerspectiveFov(Matrix4& out, float fov, float aspect, float zn, float zf)
{
    const float y = 1.0f / std::tan(fov * 0.5f);
    out = Matrix4::IDENTITY;
    out.m[0][0] = y / aspect;
    out.m[1][1] = y;
    out.m[2][2] = zf / (zf - zn);
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zn * zf / (zf - zn);
    out.m[3][3] = 0.0f;
}

void CubeFaceView(Matrix4& out, int32_t face, const Vector3& p)
{
    static const Vector3 kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The faces looking along y take their up vector from the z axis, since an up parallel to the
    // look direction would make the cross product zero.
    static const Vector3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    VESK_ASSERT_TEXT(face >= 0 && face < 6, "dwFace >= 0 && dwFace < 6");
    face = std::clamp(face, 0, 5);
    const Vector3& look = kLook[face];
    const Vector3& up = kUp[face];
    const Vector3 right = up.Cross(look);
    out = Matrix4::IDENTITY;
    out.m[0][0] = right.x, out.m[0][1] = up.x, out.m[0][2] = look.x;
    out.m[1][0] = right.y, out.m[1][1] = up.y, out.m[1][2] = look.y;
    out.m[2][0] = right.z, out.m[2][1] = up.z, out.m[2][2] = look.z;
    out.m[3][0] = -right.Dot(p), out.m[3][1] = -up.Dot(p), out.m[3][2] = -look.Dot(p);
}

// The up vector need not be unit length or perpendicular to the view, as y is rebuilt from z and
// x. It must not be parallel to the view direction, and eye and target must differ, or a length of
// zero is divided by.
void LookAt(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    Vector3 z = target - eye;
    z = z * (1.0f / std::sqrt(z.Dot(z)));
    Vector3 x = up.Cross(z);
    x = x * (1.0f / std::sqrt(x.Dot(x)));
    const Vector3 y = z.Cross(x);
    out = Matrix4::IDENTITY;
    out.m[0][0] = x.x, out.m[0][1] = y.x, out.m[0][2] = z.x;
    out.m[1][0] = x.y, out.m[1][1] = y.y, out.m[1][2] = z.y;
    out.m[2][0] = x.z, out.m[2][1] = y.z, out.m[2][2] = z.z;
    out.m[3][0] = -x.Dot(eye), out.m[3][1] = -y.Dot(eye), out.m[3][2] = -z.Dot(eye);
}

// matrices[0] is the light's view and is read; 1 to 3 are written with the same box, the last two
// with the near side pulled back by their own bias.
void FitSplitProjections(Matrix4 matrices[4], const Vector3 corners[8], Vector3& extents, float lightCameraBias,
                         float offNearBias, float remap[2])
{
    const Matrix4& view = matrices[0];
    Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (int32_t i = 0; i < 8; ++i)
    {
        const Vector3& c = corners[i];
        const Vector3 p(c.x * view.m[0][0] + c.y * view.m[1][0] + c.z * view.m[2][0] + view.m[3][0],
                        c.x * view.m[0][1] + c.y * view.m[1][1] + c.z * view.m[2][1] + view.m[3][1],
                        c.x * view.m[0][2] + c.y * view.m[1][2] + c.z * view.m[2][2] + view.m[3][2]);
        lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const Vector3 half = (hi - lo) * 0.5f;
    // The half sizes only grow: a stored 50 stays when this slice needs 40. The box therefore
    // keeps its size between calls unless a larger slice arrives, and only its centre follows the
    // corners.
    extents = Vector3(std::max(extents.x, half.x), std::max(extents.y, half.y), std::max(extents.z, half.z));
    const Vector3 c = (lo + hi) * 0.5f;
    const float l = c.x - extents.x, r = c.x + extents.x, b = c.y - extents.y, t = c.y + extents.y;
    const float zn = c.z - extents.z, zf = c.z + extents.z;
    OrthoOffCenter(matrices[1], l, r, b, t, zn, zf);
    OrthoOffCenter(matrices[2], l, r, b, t, zn - lightCameraBias, zf);
    OrthoOffCenter(matrices[3], l, r, b, t, zn - offNearBias, zf);
    // Turns a depth d from matrices[3] into that of matrices[1] as d * remap[0] + remap[1]. For a
    // range of 100 and a bias of 50, the values are 1.5 and -0.5.
    const float q = ((zf - zn) + offNearBias) / (zf - zn);
    remap[0] = q;
    remap[1] = 1.0f - q;
}

// Takes the centre in view space and, on each axis, finds the two lines from the eye that touch
// the sphere's circle. With v = 0, z = 5, r = 3 and scale 1, the edges are -0.75 and 0.75, so a
// width of 800 gives 100 to 700. False means the rectangle covers the whole target.
bool GetSphereScissorRect(const Vector3& centre, float scaleX, float scaleY, float radius, int32_t width,
                          int32_t height, ScissorRect& out)
{
    float lo[2] = {-1.0f, -1.0f}, hi[2] = {1.0f, 1.0f};
    const float z = centre.z, r = radius;
    const float coords[2] = {centre.x, centre.y};
    const float scales[2] = {scaleX, scaleY};
    for (int32_t a = 0; a < 2; ++a)
    {
        const float v = coords[a], s = scales[a];
        const float L = v * v + z * z;
        const float D = L - r * r;
        // The eye is within the circle on this axis, so no tangent exists and the full range
        // stays.
        if (D <= 0.0f)
            continue;
        const float g = std::sqrt(D);
        const float A = g * v - z * r, B = v * r + g * z;
        // Equivalent to B > 0, which means the tangent point lies in front of the eye. Otherwise
        // the edge stays at the screen border; the test also keeps B from being zero in the
        // division. The upper edge does the same with E.
        if (L * z > -r * A)
            lo[a] = std::max(-1.0f, s * A / B);
        const float C = z * r + g * v, E = g * z - v * r;
        if (L * z > C * r)
            hi[a] = std::min(1.0f, s * C / E);
    }
    out.Left = int32_t(float(width) * (lo[0] * 0.5f + 0.5f));
    // Clip y points up and pixel rows run down, so the top comes from the upper bound.
    out.Top = int32_t(float(height) * (0.5f - hi[1] * 0.5f));
    out.Right = int32_t(float(width) * (hi[0] * 0.5f + 0.5f));
    out.Bottom = int32_t(float(height) * (0.5f - lo[1] * 0.5f));
    return !(out.Left < 1 && out.Top < 1 && out.Right >= width && out.Bottom >= height);
}

void SetTextureTimesDiffuseStages(IDirect3DDevice9* device)
{
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Disabling the colour operation of stage 1 ends the cascade, so later stages have no effect
    // whatever they hold.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

} // namespace Vesk::TWorldUtility
