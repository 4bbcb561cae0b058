// Plane tests of the world's culling: boxes and point sets against sets of planes that face
// inwards. A value whose sign bit is set is behind a plane, so -0 is behind and +0 in front.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "TerrainWorld/PlanesStack.h"

struct IDirect3DDevice9;

namespace Vesk
{

struct CameraPlane;

namespace TWorldUtility
{

inline float PlaneValue(const TWorldPlane& plane, const Vector3& p)
{
    return plane.Normal.x * p.x + plane.Normal.y * p.y + plane.Normal.z * p.z + plane.Distance;
}

// False, with the index of the first plane that has all eight corners of the box behind it,
// else true; true for an empty plane list.
bool IsBoxInPlanes(const Box3& box, const TWorldPlane* planes, int32_t numPlanes, int32_t* rejectingPlane = nullptr);
// False when for some plane every point gives a value below 0, else true; true for an empty
// plane list.
bool ArePointsInPlanes(const Vector3* points, int32_t numPoints, const TWorldPlane* planes, int32_t numPlanes);
// Whether the sphere reaches in front of every plane (out when -radius > value for some plane).
bool IsSphereInPlanes(const Vector3& centre, float radius, const TWorldPlane* planes, int32_t numPlanes);

// A camera plane as a world plane.
TWorldPlane ToPlane(const CameraPlane& plane);

// ---- The world renderer's plane sets. Matrices are row-vector ones (translation in the last
// row); column c is (m[0][c], m[1][c], m[2][c], m[3][c]). Each plane's normal is divided by its
// length when that exceeds 1e-6, its distance by that length always ----

// The six inward planes of a view-projection: near, far, left, right, top, bottom.
void PlanesFromMatrix(const Matrix4& viewProjection, TWorldPlane out[6]);
// Near and far only.
void NearFarPlanesFromMatrix(const Matrix4& viewProjection, TWorldPlane out[2]);

// The box tests below look at the eight corners: a corner is behind a plane when the sign bit of
// its value is set (-0 is behind, +0 in front).
// False, with the index of the first plane that has every corner behind it, else true.
bool IsBoxInPlanes(const TWorldPlane planes[6], const Box3& box, int32_t* rejectingPlane = nullptr);
// The same with the first two planes (near and far).
bool IsBoxInNearFar(const TWorldPlane* planes, const Box3& box);
// The same with n planes; true when n <= 0.
bool IsBoxInConvex(const Box3& box, const TWorldPlane* planes, int32_t n);
// False when for some plane every point's value is below 0, else true (true when n <= 0).
bool ArePointsInConvex(const Vector3* points, int32_t count, const TWorldPlane* planes, int32_t n);
// At least one corner in front of plane k.
bool BoxTouchesPlane(const TWorldPlane* planes, const Box3& box, int32_t k);
// Every corner strictly in front of plane k: the negated plane's value at each corner has its
// sign bit set, so a corner exactly on the plane makes it false.
bool BoxInsidePlane(const TWorldPlane* planes, const Box3& box, int32_t k);

// The eight corners of a view slice (near 0..3, far 4..7, each side: -right-up, -right+up,
// +right+up, +right-up), pushed away from their centroid by (scale - 1).
void GetSliceCorners(Vector3 out[8], const Vector3& position, const Vector3& forward, const Vector3& up,
                     const Vector3& right, float nearDistance, float farDistance, float fov, float aspect, float scale);
// A sun split's projections: matrices[0] is the light's view, matrices[1..3] get P1 (the slice's
// depth range), P2 (pulled toward the light by lightCameraBias) and P3 (by offNearBias). The
// extents only grow. remap = (q, 1 - q) maps a P3 depth into P1's range.
void FitSplitProjections(Matrix4 matrices[4], const Vector3 corners[8], Vector3& extents, float lightCameraBias,
                         float offNearBias, float remap[2]);

// The pixel rectangle of a light sphere (view-space centre, projection scales m[0][0] and m[1][1])
// on a back buffer of width x height: left, top, right, bottom. False when it covers the screen.
struct ScissorRect
{
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
bool GetSphereScissorRect(const Vector3& centre, float scaleX, float scaleY, float radius, int32_t width,
                          int32_t height, ScissorRect& out);

// Fixed-function stage 0 multiplying the texture by the vertex colour (colour and alpha), stage 1
// off: how decals and glass shards are drawn without shaders.
void SetTextureTimesDiffuseStages(IDirect3DDevice9* device);

// The left-handed look-at matrix.
void LookAt(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up);
// The left-handed orthographic off-centre projection.
void OrthoOffCenter(Matrix4& out, float left, float right, float bottom, float top, float zn, float zf);
// The left-handed perspective projection (vertical field of view, width / height).
void PerspectiveFov(Matrix4& out, float fov, float aspect, float zn, float zf);
// The full inverse of a 4 x 4 matrix (a projection too); false, with out unchanged, when it has
// none.
bool InverseProjective(const Matrix4& m, Matrix4& out);
// The view of cube face 0..5 (+x, -x, +y, -y, +z, -z) from a point: rows right, up, look, with
// right = up x look.
void CubeFaceView(Matrix4& out, int32_t face, const Vector3& position);

// The sun's cascade splits: the split distances of the view range (entry 0 the near distance,
// entry Count the far one), with per-split weights, light-space half extents that only grow and
// comparison biases. Six split slots.
struct ShadowSpliter
{
    static constexpr int32_t MAX_SPLITS = 6;
    // The nearest near distance a calculation takes (a near of 0 or less would make the
    // logarithmic scheme meaningless).
    static constexpr float MIN_NEAR = 0.01f;

    ShadowSpliter();
    ~ShadowSpliter();
    ShadowSpliter(const ShadowSpliter&) = delete;
    ShadowSpliter& operator=(const ShadowSpliter&) = delete;

    // Recalculates the split distances when the count, near or far changed or the spliter is
    // dirty, logging "CSM_SplitDistance %d = %f" per split; a count above six is taken as six and
    // a near of 0 or less as MIN_NEAR. True when the distances were written.
    bool CalculateSplits(int32_t count, float nearDistance, float farDistance);
    void Invalidate() { Dirty = 1; }

    float* Splits = nullptr;
    int32_t Count = 0;
    float Lambda = 0.65f;
    float Near = 0.0f;
    float Far = 0.0f;
    float LightCameraBias = 50.0f;
    float OffNearBias = 250.0f;
    float DepthBias = 0.00075f;
    float DepthSlope = 1.0f;
    uint8_t Dirty = 1;
    float Factors[MAX_SPLITS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    Vector3 Extents[MAX_SPLITS] = {};
    float Biases[MAX_SPLITS] = {0.0024f, 0.0025f, 0.001f, 0.001f, 0.001f, 0.001f};
};

} // namespace TWorldUtility
} // namespace Vesk
