// The world renderer's plane utilities: the sign rules of the box tests (-0 behind, +0 in front,
// exactly on a plane not inside it), frustum planes from a matrix, split projections whose
// extents only grow, and the light sphere's scissor rectangle.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/d3dx/D3DXMath.h"
#include "TerrainWorld/TWorldUtility.h"
#include "Visibility/Camera.h"

namespace Vesk::test
{
namespace
{

TWorldPlane Plane(float a, float b, float c, float d)
{
    TWorldPlane p;
    p.Normal = Vector3(a, b, c);
    p.Distance = d;
    return p;
}

// A flat box on y = 0 with x and z positive: every corner value is exactly zero.
const Box3 kFlat{{1.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 2.0f}};

TEST(RenderUtilityTest, SignedZeroDecidesFrontAndBehind)
{
    // (0, 1, 0, -1) at y = 1: each corner gives 1 - 1 = +0 (and the negated plane -1 + 1 = +0):
    // in front and touching, but not strictly inside.
    const TWorldPlane positive[1] = {Plane(0.0f, 1.0f, 0.0f, -1.0f)};
    const Box3 onPlane{{1.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 2.0f}};
    EXPECT_TRUE(TWorldUtility::IsBoxInConvex(onPlane, positive, 1));
    EXPECT_TRUE(TWorldUtility::BoxTouchesPlane(positive, onPlane, 0));
    EXPECT_FALSE(TWorldUtility::BoxInsidePlane(positive, onPlane, 0));
    // (-0, -1, -0, -0): each term and the sum are -0, so every corner is behind.
    const TWorldPlane negative[1] = {Plane(-0.0f, -1.0f, -0.0f, -0.0f)};
    EXPECT_FALSE(TWorldUtility::IsBoxInConvex(kFlat, negative, 1));
    EXPECT_FALSE(TWorldUtility::BoxTouchesPlane(negative, kFlat, 0));
    EXPECT_FALSE(TWorldUtility::BoxInsidePlane(negative, kFlat, 0));
    // Lifted above the plane the box is strictly inside it.
    const Box3 above{{1.0f, 1.5f, 1.0f}, {2.0f, 2.0f, 2.0f}};
    EXPECT_TRUE(TWorldUtility::BoxInsidePlane(positive, above, 0));
    // No planes accept every box.
    EXPECT_TRUE(TWorldUtility::IsBoxInConvex(kFlat, negative, 0));
}

TEST(RenderUtilityTest, SixPlanesNameTheFirstThatRejects)
{
    TWorldPlane planes[6];
    for (TWorldPlane& p : planes)
        p = Plane(0.0f, 1.0f, 0.0f, 10.0f);
    planes[3] = Plane(-1.0f, 0.0f, 0.0f, 0.5f); // x <= 0.5: the box at x 1..2 is behind
    planes[4] = Plane(-1.0f, 0.0f, 0.0f, 0.0f);
    int32_t index = -1;
    EXPECT_FALSE(TWorldUtility::IsBoxInPlanes(planes, kFlat, &index));
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(TWorldUtility::IsBoxInNearFar(planes, kFlat));
    // A point set: rejected only when every point is behind one plane.
    const Vector3 points[2] = {{1.0f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.0f}};
    EXPECT_TRUE(TWorldUtility::ArePointsInConvex(points, 2, &planes[3], 1));
    EXPECT_FALSE(TWorldUtility::ArePointsInConvex(points, 1, &planes[3], 1));
}

TEST(RenderUtilityTest, FrustumPlanesFaceInwardsAndAreUnitLength)
{
    Camera camera;
    camera.SetProjection(1.2f, 1.0f, 1.0f, 100.0f);
    camera.SetPosition(Vector3(0.0f, 0.0f, 0.0f));
    camera.SetTarget(Vector3(0.0f, 0.0f, 10.0f));
    camera.Update();
    Matrix4 vp;
    camera.GetView().Multiply(camera.GetProjection(), vp);
    TWorldPlane planes[6];
    TWorldUtility::PlanesFromMatrix(vp, planes);
    for (const TWorldPlane& p : planes)
        EXPECT_NEAR(std::sqrt(p.Normal.Dot(p.Normal)), 1.0f, 1e-5f);
    const struct
    {
        Vector3 centre;
        bool inside;
        int32_t rejecting;
    } cases[] = {
        {{0.0f, 0.0f, 50.0f}, true, -1},   {{0.0f, 0.0f, 0.5f}, false, 0}, {{0.0f, 0.0f, 150.0f}, false, 1},
        {{-200.0f, 0.0f, 50.0f}, false, 2}, {{200.0f, 0.0f, 50.0f}, false, 3},
    };
    for (const auto& c : cases)
    {
        const Box3 box{c.centre - Vector3(0.1f, 0.1f, 0.1f), c.centre + Vector3(0.1f, 0.1f, 0.1f)};
        int32_t index = -1;
        EXPECT_EQ(TWorldUtility::IsBoxInPlanes(planes, box, &index), c.inside) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(index, c.rejecting);
    }
    TWorldPlane nearFar[2];
    TWorldUtility::NearFarPlanesFromMatrix(vp, nearFar);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(nearFar[i].Distance, planes[i].Distance);
        EXPECT_FLOAT_EQ(nearFar[i].Normal.z, planes[i].Normal.z);
    }
}

TEST(RenderUtilityTest, LookAtAndOrthoMatchThePlatformsMatrices)
{
    const D3DXVECTOR3 eye{3.0f, 4.0f, -5.0f}, at{-2.0f, 1.0f, 7.0f}, up{0.0f, 1.0f, 0.0f};
    D3DXMATRIX lookAt, ortho;
    D3DXMatrixLookAtLH(&lookAt, &eye, &at, &up);
    D3DXMatrixOrthoOffCenterLH(&ortho, -3.0f, 5.0f, -1.0f, 2.0f, 4.0f, 9.0f);
    Matrix4 m, o;
    TWorldUtility::LookAt(m, Vector3(3.0f, 4.0f, -5.0f), Vector3(-2.0f, 1.0f, 7.0f), Vector3(0.0f, 1.0f, 0.0f));
    TWorldUtility::OrthoOffCenter(o, -3.0f, 5.0f, -1.0f, 2.0f, 4.0f, 9.0f);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(m.m[r][c], lookAt.m[r][c], 1e-5f) << r << "," << c;
            EXPECT_NEAR(o.m[r][c], ortho.m[r][c], 1e-6f) << r << "," << c;
        }
}

// Each cube face looks from the lamp along its axis: the lamp is the view's origin, a point ahead
// on the face's axis lies straight ahead (+z), and the face's up and right are the view's y and x.
TEST(RenderUtilityTest, CubeFaceViewsLookAlongTheirAxesFromTheLamp)
{
    const Vector3 lamp(2.0f, 3.0f, 4.0f);
    const struct
    {
        Vector3 look, up;
    } faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                  {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    for (int32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        Matrix4 view;
        TWorldUtility::CubeFaceView(view, face, lamp);
        const Vector3 origin = view.TransformPoint(lamp);
        EXPECT_NEAR(origin.GetLength(), 0.0f, 1e-5f);
        const Vector3 ahead = view.TransformPoint(lamp + faces[face].look * 5.0f);
        EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
        EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
        EXPECT_NEAR(ahead.z, 5.0f, 1e-5f);
        const Vector3 above = view.TransformPoint(lamp + faces[face].up * 2.0f);
        EXPECT_NEAR(above.x, 0.0f, 1e-5f);
        EXPECT_NEAR(above.y, 2.0f, 1e-5f);
        const Vector3 right = faces[face].up.Cross(faces[face].look);
        const Vector3 aside = view.TransformPoint(lamp + right * 3.0f);
        EXPECT_NEAR(aside.x, 3.0f, 1e-5f);
        EXPECT_NEAR(aside.z, 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(view.m[3][3], 1.0f);
        EXPECT_FLOAT_EQ(view.m[0][3] + view.m[1][3] + view.m[2][3], 0.0f);
    }
}

TEST(RenderUtilityTest, SliceCornersAndSplitExtentsOnlyGrow)
{
    Vector3 corners[8];
    const Vector3 eye(0, 0, 0), forward(0, 0, 1), up(0, 1, 0), right(1, 0, 0);
    TWorldUtility::GetSliceCorners(corners, eye, forward, up, right, 1.0f, 3.0f, 1.5707964f, 2.0f, 1.0f);
    // tan 45 = 1: the near slice is 2 wide (aspect 2) and 1 high at z 1; corner order -r-u, -r+u, +r+u, +r-u.
    EXPECT_NEAR(corners[0].x, -2.0f, 1e-5f);
    EXPECT_NEAR(corners[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(corners[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(corners[6].x, 6.0f, 1e-5f);
    EXPECT_NEAR(corners[6].z, 3.0f, 1e-5f);
    Vector3 scaled[8];
    TWorldUtility::GetSliceCorners(scaled, eye, forward, up, right, 1.0f, 3.0f, 1.5707964f, 2.0f, 2.0f);
    // The centroid is (0, 0, 2): each corner twice as far from it.
    EXPECT_NEAR(scaled[6].x, 12.0f, 1e-4f);
    EXPECT_NEAR(scaled[6].z, 4.0f, 1e-4f);

    Matrix4 m[4] = {Matrix4::IDENTITY, Matrix4::IDENTITY, Matrix4::IDENTITY, Matrix4::IDENTITY};
    m[0].m[3][0] = 10.0f; // the light's view moves the slice by 10 along x
    Vector3 extents(100.0f, 0.0f, 0.0f);
    float remap[2] = {0.0f, 0.0f};
    TWorldUtility::FitSplitProjections(m, corners, extents, 50.0f, 10.0f, remap);
    EXPECT_FLOAT_EQ(extents.x, 100.0f) << "larger extents keep their size";
    EXPECT_NEAR(extents.y, 3.0f, 1e-5f);
    EXPECT_NEAR(extents.z, 1.0f, 1e-5f);
    EXPECT_NEAR(m[1].m[0][0], 2.0f / 200.0f, 1e-7f);
    EXPECT_NEAR(m[1].m[3][0], -10.0f / 100.0f, 1e-6f) << "centred on the moved slice";
    // P1 spans z 1..3, P2 from 1 - 50, P3 from 1 - 10; q = (2 + 10) / 2.
    EXPECT_NEAR(m[1].m[2][2], 0.5f, 1e-6f);
    EXPECT_NEAR(m[2].m[2][2], 1.0f / 52.0f, 1e-6f);
    EXPECT_NEAR(m[3].m[2][2], 1.0f / 12.0f, 1e-6f);
    EXPECT_FLOAT_EQ(remap[0], 6.0f);
    EXPECT_FLOAT_EQ(remap[1], -5.0f);
}

TEST(RenderUtilityTest, SphereScissorIsTheFullScreenWhenTheSphereHoldsTheEye)
{
    TWorldUtility::ScissorRect rect;
    EXPECT_FALSE(TWorldUtility::GetSphereScissorRect(Vector3(0.0f, 0.0f, 1.0f), 1.0f, 1.0f, 5.0f, 640, 480, rect));
    EXPECT_EQ(rect.Left, 0);
    EXPECT_EQ(rect.Top, 0);
    EXPECT_EQ(rect.Right, 640);
    EXPECT_EQ(rect.Bottom, 480);
    // A small sphere straight ahead covers a small centred rectangle.
    ASSERT_TRUE(TWorldUtility::GetSphereScissorRect(Vector3(0.0f, 0.0f, 10.0f), 1.0f, 1.0f, 1.0f, 640, 480, rect));
    EXPECT_GT(rect.Left, 280);
    EXPECT_LT(rect.Right, 360);
    EXPECT_GT(rect.Top, 200);
    EXPECT_LT(rect.Bottom, 280);
    EXPECT_NEAR(rect.Left + rect.Right, 640, 1) << "centred";
}

} // namespace
} // namespace Vesk::test
