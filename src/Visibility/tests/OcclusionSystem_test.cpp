// The occlusion system: occluders too small on screen, a smaller occluder hidden behind a larger,
// the planes of a box seen face on, boxes and spheres behind, beside and straddling, the skip
// owner, and the same answers after the planes move into world space.
#include "Visibility/OcclusionSystem.h"

#include "Animation/tests/MeshTestSupport.h"
#include "MeshSystem/VmfOccluder.h"
#include "Visibility/BoxTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vesk
{
namespace
{

// A box occluder in its own space from min to max.
struct BoxOccluder
{
    VmfOccluder mesh;
    Box3 box;
    BoxOccluder(const Vector3& min, const Vector3& max) : box{min, max}
    {
        const test::Bytes bytes = writers::OccluderBytes(writers::BoxOccluder({min.x, min.y, min.z}, {max.x, max.y, max.z}));
        EXPECT_TRUE(mesh.LoadFromMemory(bytes.data(), bytes.size()));
    }
};

class OcclusionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Camera.SetPosition(Vector3(0, 0, 0)); // looking along +z, near plane 100
        m_Occlusion.BeginOccludersList(&m_Camera);
    }
    Camera m_Camera;
    OcclusionSystem m_Occlusion;
};

TEST_F(OcclusionTest, OccludersTooSmallOnScreenAreNotKept)
{
    BoxOccluder tiny({-1, -1, 1000}, {1, 1, 1002}); // a screen height near 0.005
    EXPECT_EQ(m_Occlusion.AddOccluder(&tiny.mesh, nullptr, &tiny.box, nullptr, 1), -1);
    m_Occlusion.SetMinSize(0.0f);
    EXPECT_EQ(m_Occlusion.AddOccluder(&tiny.mesh, nullptr, &tiny.box, nullptr, 1), 0);
    EXPECT_EQ(m_Occlusion.EndOccludersList(), 1);
}

TEST_F(OcclusionTest, ABoxSeenFaceOnGivesFourSilhouettePlanesAndOneFace)
{
    BoxOccluder wall({-200, -200, 1000}, {200, 200, 1100});
    ASSERT_EQ(m_Occlusion.AddOccluder(&wall.mesh, nullptr, &wall.box, nullptr, 1), 0);
    ASSERT_EQ(m_Occlusion.EndOccludersList(), 1);
    EXPECT_EQ(m_Occlusion.GetOccluder(0).NumPlanes, 5);

    struct Case
    {
        const char* what;
        Box3 box;
        bool occluded;
    };
    const Case cases[] = {
        {"behind the middle", {{-10, -10, 2000}, {10, 10, 2100}}, true},
        {"straddling a silhouette plane", {{300, -10, 2000}, {500, 10, 2100}}, false},
        {"beside", {{600, -10, 2000}, {700, 10, 2100}}, false},
        {"in front of the wall", {{-10, -10, 500}, {10, 10, 600}}, false},
        {"touching the front face from inside", {{-10, -10, 1000}, {10, 10, 1050}}, true},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(m_Occlusion.IsBoxOccluded(k.box), k.occluded) << k.what;
        // The bounding sphere of the box.
        const Vector3 centre = (k.box.min + k.box.max) * 0.5f;
        const Vector3 half = (k.box.max - k.box.min) * 0.5f;
        EXPECT_EQ(m_Occlusion.IsSphereOccluded(centre, std::sqrt(half.Dot(half)), k.box, 0), k.occluded) << k.what;
    }
    // A sphere wholly outside a silhouette plane: out, whatever its box says.
    EXPECT_FALSE(m_Occlusion.IsSphereOccluded(Vector3(0, 900, 3000), 10.0f, Box3{{-1, -1, 2000}, {1, 1, 2001}}, 0));

    m_Occlusion.SetSkipOwner(1);
    EXPECT_FALSE(m_Occlusion.IsBoxOccluded(cases[0].box)) << "the skip owner's occluders hide nothing";
}

TEST_F(OcclusionTest, ASmallerOccluderBehindALargerIsHidden)
{
    BoxOccluder small({-80, -80, 1500}, {80, 80, 1550});
    BoxOccluder large({-200, -200, 1000}, {200, 200, 1100});
    ASSERT_EQ(m_Occlusion.AddOccluder(&small.mesh, nullptr, &small.box, nullptr, 2), 0);
    ASSERT_EQ(m_Occlusion.AddOccluder(&large.mesh, nullptr, &large.box, nullptr, 3), 1);
    ASSERT_EQ(m_Occlusion.EndOccludersList(), 2);
    EXPECT_EQ(m_Occlusion.GetOccluder(0).Hidden, 1);
    EXPECT_EQ(m_Occlusion.GetOccluder(0).NumPlanes, 0);
    EXPECT_EQ(m_Occlusion.GetOccluder(1).Hidden, 0);
    EXPECT_EQ(m_Occlusion.GetOccluder(1).NumPlanes, 5);
    EXPECT_EQ(m_Occlusion.GetNumPlanes(), 5);
}

TEST_F(OcclusionTest, PlacedOccludersAnswerTheSameInWorldSpace)
{
    // A wall in its own space around the origin, placed by a turn about y and a move.
    BoxOccluder wall({-200, -200, -50}, {200, 200, 50});
    Matrix4 place;
    place.SetRotationY(0.3f);
    place.SetTranslationPart(Vector3(100, 0, 1500));
    Box3 world;
    TransformBox(wall.box, place, world);
    ASSERT_EQ(m_Occlusion.AddOccluder(&wall.mesh, &place, &world, nullptr, 1), 0);
    ASSERT_EQ(m_Occlusion.EndOccludersList(), 1);
    ASSERT_GE(m_Occlusion.GetOccluder(0).NumPlanes, 5);
    std::vector<Box3> boxes;
    for (float x = -600; x <= 600; x += 100)
        for (float z : {1000.0f, 2500.0f, 4000.0f})
            boxes.push_back(Box3{{x - 20, -20, z}, {x + 20, 20, z + 40}});
    std::vector<bool> before;
    int hidden = 0;
    for (const Box3& b : boxes)
    {
        before.push_back(m_Occlusion.IsBoxOccluded(b));
        hidden += before.back();
    }
    EXPECT_GT(hidden, 0);
    EXPECT_LT(hidden, int(boxes.size()));
    m_Occlusion.TransformPlanesToWorld();
    EXPECT_EQ(m_Occlusion.GetOccluder(0).Matrix, nullptr);
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(m_Occlusion.IsBoxOccluded(boxes[i]), before[i]) << i;
}

TEST(BoxTransformTest, AnAxisSwapSwapsTheExtents)
{
    Matrix4 swap = Matrix4::IDENTITY; // x <-> z
    swap.m[0][0] = swap.m[2][2] = 0.0f;
    swap.m[0][2] = swap.m[2][0] = 1.0f;
    swap.SetTranslationPart(Vector3(10, 0, 0));
    Box3 out;
    TransformBox(Box3{{0, 0, 0}, {1, 2, 3}}, swap, out);
    EXPECT_EQ(out.min, Vector3(10, 0, 0));
    EXPECT_EQ(out.max, Vector3(13, 2, 1));
    Matrix4 flip = Matrix4::IDENTITY; // a negative axis widens the min side
    flip.m[0][0] = -1.0f;
    TransformBox(Box3{{1, 0, 0}, {2, 1, 1}}, flip, out);
    EXPECT_EQ(out.min.x, -2.0f);
    EXPECT_EQ(out.max.x, -1.0f);
}

} // namespace
} // namespace Vesk
