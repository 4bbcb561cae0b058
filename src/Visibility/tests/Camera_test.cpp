// The camera: which plane rejects points and spheres, the two projections, lazy rebuilding,
// free axes turned incrementally, the look direction, and camera streams (whole and cut short).
#include "Visibility/Camera.h"

#include "Animation/tests/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace Vesk
{
namespace
{

constexpr float kPi = 3.14159265f;

TEST(Camera, TheNearPlaneAtOneHundredRejectsNearerPoints)
{
    Camera c;
    int32_t plane = -1;
    EXPECT_TRUE(c.IsSphereVisible(Vector3(0, 0, 150), 0.0f, &plane));
    EXPECT_FALSE(c.IsSphereVisible(Vector3(0, 0, 50), 0.0f, &plane));
    EXPECT_EQ(plane, Camera::PLANE_NEAR);
    EXPECT_FALSE(c.IsSphereVisible(Vector3(0, 0, 200000), 10.0f, &plane));
    EXPECT_EQ(plane, Camera::PLANE_FAR);
}

struct SphereCase
{
    const char* what;
    Vector3 centre;
    float radius;
    bool visible;
    int32_t plane;
};

TEST(Camera, SpheresAgainstTheSidePlanes)
{
    // Default fov pi/4, aspect 0.75: the right plane at z = 1000 lies near x = 552.
    const SphereCase cases[] = {
        {"inside", {0, 0, 1000}, 1.0f, true, -1},
        {"straddling the left plane", {-560, 0, 1000}, 50.0f, true, -1},
        {"past the right plane", {700, 0, 1000}, 50.0f, false, Camera::PLANE_RIGHT},
        {"past the left plane", {-700, 0, 1000}, 50.0f, false, Camera::PLANE_LEFT},
        {"above", {0, 700, 1000}, 50.0f, false, Camera::PLANE_TOP},
        {"below", {0, -700, 1000}, 50.0f, false, Camera::PLANE_BOTTOM},
    };
    Camera c;
    for (const SphereCase& k : cases)
    {
        int32_t plane = -1;
        EXPECT_EQ(c.IsSphereVisible(k.centre, k.radius, &plane), k.visible) << k.what;
        if (!k.visible)
        {
            EXPECT_EQ(plane, k.plane) << k.what;
        }
        const Box3 box{k.centre - Vector3(k.radius, k.radius, k.radius), k.centre + Vector3(k.radius, k.radius, k.radius)};
        int32_t boxPlane = -1;
        EXPECT_EQ(c.IsBoxVisible(box, &boxPlane), k.visible) << k.what;
        if (!k.visible)
        {
            EXPECT_EQ(boxPlane, k.plane) << k.what;
        }
    }
}

TEST(Camera, BoxesRectanglesAndPointSets)
{
    Camera c;
    // A box whose corners all lie outside no single plane is visible, though no corner is inside.
    EXPECT_TRUE(c.IsBoxVisible(Box3{{-5000, -5000, 500}, {5000, 5000, 600}}));
    EXPECT_TRUE(c.IsRectVisible(-10, 900, 10, 1100, -10, 10));
    int32_t plane = -1;
    EXPECT_FALSE(c.IsRectVisible(-10, -300, 10, -200, -10, 10, &plane));
    EXPECT_EQ(plane, Camera::PLANE_NEAR);
    const Vector3 twoSides[2] = {{-5000, 0, 1000}, {5000, 0, 1000}};
    EXPECT_TRUE(c.ArePointsVisible(twoSides, 2, nullptr));
    const Vector3 right[2] = {{5000, 0, 1000}, {6000, 0, 1000}};
    EXPECT_FALSE(c.ArePointsVisible(right, 2, &plane));
    EXPECT_EQ(plane, Camera::PLANE_RIGHT);
}

TEST(Camera, Projections)
{
    Camera c;
    c.SetProjection(kPi / 2, 1.0f, 100.0f, 1000.0f);
    c.Update();
    const Matrix4& p = c.GetProjection();
    EXPECT_NEAR(p.m[0][0], 1.0f, 1e-6f); // aspect * cot(pi/4)
    EXPECT_FLOAT_EQ(p.m[2][2], 1000.0f / 900.0f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -100000.0f / 900.0f);

    c.SetProjectionMode(0);
    c.Update();
    const float expected = 1.0f / (100.0f * std::sin(kPi / 4));
    EXPECT_FLOAT_EQ(c.GetProjection().m[0][0], expected);
    EXPECT_FLOAT_EQ(c.GetProjection().m[1][1], expected);
    EXPECT_EQ(c.GetProjection().m[3][3], 1.0f);
    Matrix4 ortho;
    BuildOrthoProjection(kPi / 2, 1.0f, 100.0f, 1000.0f, ortho);
    EXPECT_EQ(std::memcmp(&ortho, &c.GetProjection(), sizeof(Matrix4)), 0);
    // Every element of the orthographic matrix: the depth terms in m22 and m32, zeros elsewhere.
    const float want[4][4] = {{expected, 0, 0, 0}, {0, expected, 0, 0}, {0, 0, 1.0f / 900.0f, 0},
                              {0, 0, 100.0f / -900.0f, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(ortho.m[r][k], want[r][k]) << r << k;

    // The view matrix: the axes as columns, the eye's negated projections in the last row.
    const Vector3 R(1, 2, 3), U(4, 5, 6), F(7, 8, 9), P(1, -1, 2);
    Matrix4 view;
    BuildViewMatrix(R, U, F, P, view);
    const float rows[4][4] = {{1, 4, 7, 0}, {2, 5, 8, 0}, {3, 6, 9, 0}, {-P.Dot(R), -P.Dot(U), -P.Dot(F), 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(view.m[r][k], rows[r][k]) << r << k;
}

TEST(Camera, RebuildsOnlyWhenMarked)
{
    Camera c;
    c.SetPosition(Vector3(1, 2, 3));
    c.Update();
    c.SetTarget(Vector3(1, 2, 10));
    EXPECT_TRUE(c.IsViewDirty());
    c.Update();
    c.SetTarget(Vector3(1, 2, 10));
    EXPECT_FALSE(c.IsViewDirty()) << "the same target changes nothing";
    EXPECT_FLOAT_EQ(c.m_TargetDistance, 7.0f);

    // A projection-only change leaves Update idle until the view is marked too.
    c.m_Near = 10.0f;
    c.m_ProjectionDirty = true;
    c.Update();
    EXPECT_TRUE(c.IsProjectionDirty());

    // The setters mark what they change: a switch of the orientation mode needs a new view.
    c.SetProjectionMode(1);
    c.Update();
    c.SetFreeAxes(false);
    EXPECT_TRUE(c.IsViewDirty());
    c.Update();
    c.SetAngles(Vector3(0, 0, 0.1f));
    EXPECT_TRUE(c.IsViewDirty());
    c.Update();
    c.SetProjection(1.0f, 0.75f, 10.0f, 500.0f);
    EXPECT_TRUE(c.IsViewDirty() && c.IsProjectionDirty());
}

TEST(Camera, FreeAxesTurnIncrementally)
{
    Camera c;
    c.SetAngles(Vector3(0, kPi / 2, 0)); // a quarter turn of yaw about up
    c.Update();
    const Vector3 right = c.GetRight(), up = c.GetUp(), dir = c.GetDirection();
    EXPECT_NEAR(std::fabs(dir.x), 1.0f, 1e-5f);
    EXPECT_NEAR(dir.z, 0.0f, 1e-5f);
    EXPECT_NEAR((up - Vector3(0, 1, 0)).GetLength(), 0.0f, 1e-5f) << "a yaw turns about up";
    c.m_ViewDirty = true;
    c.Update(); // the same angles: nothing more to apply
    EXPECT_EQ(c.GetRight(), right);
    EXPECT_EQ(c.GetUp(), up);
    EXPECT_EQ(c.GetDirection(), dir);
    // The camera now looks along +-x: a point ahead there is seen.
    EXPECT_TRUE(c.IsSphereVisible(dir * 500.0f, 0.0f));
    EXPECT_FALSE(c.IsSphereVisible(Vector3(0, 0, 500), 0.0f));

    // A pitch on top of a yaw turns about the turned right axis: the axes stay at right angles,
    // right stays where the yaw put it, the direction rises by the pitch and keeps its heading.
    Camera turned;
    turned.SetAngles(Vector3(0, 0.5f, 0));
    turned.Update();
    const Vector3 r1 = turned.GetRight(), d1 = turned.GetDirection();
    turned.SetAngles(Vector3(0.3f, 0.5f, 0));
    turned.Update();
    const Vector3 r2 = turned.GetRight(), u2 = turned.GetUp(), d2 = turned.GetDirection();
    EXPECT_NEAR(r2.Dot(u2), 0.0f, 1e-5f);
    EXPECT_NEAR(r2.Dot(d2), 0.0f, 1e-5f);
    EXPECT_NEAR(u2.Dot(d2), 0.0f, 1e-5f);
    EXPECT_NEAR((r2 - r1).GetLength(), 0.0f, 1e-5f) << "a pitch turns about the right axis";
    EXPECT_NEAR(u2.y, std::cos(0.3f), 1e-5f) << "and leaves up upward";
    EXPECT_NEAR(std::fabs(d2.y), std::sin(0.3f), 1e-5f);
    EXPECT_NEAR(d2.x * d1.z - d2.z * d1.x, 0.0f, 1e-5f) << "the heading of the yaw";
    EXPECT_GT(d2.x * d1.x + d2.z * d1.z, 0.0f);
}

TEST(Camera, TheLookDirectionBuildsTheView)
{
    Camera c;
    c.SetFreeAxes(false);
    c.SetPosition(Vector3(0, 0, 0));
    c.SetTarget(Vector3(1000, 0, 0));
    EXPECT_TRUE(c.IsSphereVisible(Vector3(500, 0, 0), 0.0f));
    EXPECT_FALSE(c.IsSphereVisible(Vector3(0, 0, 500), 0.0f));
    EXPECT_FALSE(c.IsSphereVisible(Vector3(-500, 0, 0), 0.0f));
    // The view matrix takes the target onto the forward axis.
    const Vector3 v = c.GetView().TransformPoint(Vector3(1000, 0, 0));
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.z, 1000.0f, 1e-3f);
}

test::Bytes CameraStream(bool freeAxes)
{
    test::Bytes b;
    auto put = [&b](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    const uint32_t words[2] = {freeAxes ? 1u : 0u, 1u};
    put(words, 8);
    const float common[13] = {1, 2, 3, 0.5f, 5000, 10, 1.0f, 0, 0.25f, 0, 0, 0, 1};
    put(common, sizeof(common));
    if (freeAxes)
    {
        const float axes[6] = {0, 1, 0, 1, 0, 0};
        put(axes, sizeof(axes));
    }
    else
    {
        const float target[4] = {1, 2, 13, 10};
        put(target, sizeof(target));
    }
    return b;
}

TEST(Camera, LoadsStreamsAndStopsAtAShortRead)
{
    for (bool freeAxes : {true, false})
    {
        const test::Bytes bytes = CameraStream(freeAxes);
        test::WriteSeed("camera_load", freeAxes ? "free.bin" : "look.bin", bytes);
        {
            test::MemoryFile file("camera.bin", bytes);
            IFileStream* s = VFS_OpenFile("camera.bin", VFS_OPEN_EXISTING);
            ASSERT_NE(s, nullptr);
            Camera c;
            c.Update();
            EXPECT_TRUE(c.Load(s));
            VFS_CloseFile(s);
            EXPECT_EQ(c.GetPosition(), Vector3(1, 2, 3));
            EXPECT_EQ(c.m_Far, 5000.0f);
            EXPECT_EQ(c.m_Near, 10.0f);
            EXPECT_EQ(c.m_PrevAngles.y, 0.25f);
            EXPECT_TRUE(c.IsViewDirty() && c.IsProjectionDirty());
            if (!freeAxes)
            {
                EXPECT_EQ(c.m_TargetDistance, 10.0f);
            }
        }
        const test::Bytes cut(bytes.begin(), bytes.end() - 2);
        test::MemoryFile file("camera_cut.bin", cut);
        IFileStream* s = VFS_OpenFile("camera_cut.bin", VFS_OPEN_EXISTING);
        ASSERT_NE(s, nullptr);
        Camera c;
        EXPECT_FALSE(c.Load(s));
        VFS_CloseFile(s);
        EXPECT_EQ(c.GetPosition(), Vector3(1, 2, 3)) << "fields read before the short one stay";
    }
    // Cut inside the two words: the first is kept, the load fails.
    const test::Bytes words = CameraStream(false);
    test::MemoryFile file("camera_word.bin", test::Bytes(words.begin(), words.begin() + 6));
    IFileStream* s = VFS_OpenFile("camera_word.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    Camera c;
    EXPECT_FALSE(c.Load(s));
    VFS_CloseFile(s);
    EXPECT_EQ(c.m_FreeAxes, 0u);
}

} // namespace
} // namespace Vesk
