// Posing a world object at an animation time: the model's animated box at that time becomes the
// object's box when box keys are given (their cached positions written back), and the object is
// placed by it; the time is what a save keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TerrainWorld/tests/BrushWorldFixture.h"

namespace Vesk::test
{
namespace
{

// A gate of 2 × 2 × 2 whose animated box (3 wide) slides from round its origin (time 0) to 10..12
// ahead in z (time 10).
writers::Bytes GateModelFile(bool animatedBox)
{
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = "gate";
    writers::AppendBox(mesh, {-1, -1, -1}, {1, 1, 1});
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {-1, -1, -1, 1, 1, 1};
    if (animatedBox)
    {
        writers::TrackRecord lo, hi;
        lo.type = hi.type = 2;
        lo.keys = {{0.0f, {-1, -1, -1, 0}}, {5.0f, {-1, -1, 4, 0}}, {10.0f, {-1, -1, 10, 0}}};
        hi.keys = {{0.0f, {2, 1, 1, 0}}, {5.0f, {2, 1, 6, 0}}, {10.0f, {2, 1, 12, 0}}};
        desc.animatedBox = {lo, hi};
    }
    return writers::ModelFile(desc);
}

class AnimFrameTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        for (const bool animated : {true, false})
        {
            const writers::Bytes bytes = GateModelFile(animated);
            void* block = std::malloc(bytes.size());
            std::memcpy(block, bytes.data(), bytes.size());
            ASSERT_TRUE(VFS_AddMemoryFile(animated ? "gate.vmf" : "still.vmf", block, int(bytes.size())));
        }
        // The gate (save id 1) and a still one (save id 2) in the hall.
        BrushDesc gate = Crate(1, {5, 2, 3});
        gate.name = "gate.vmf";
        BrushDesc still = Crate(2, {2, 2, 3});
        still.name = "still.vmf";
        ASSERT_TRUE(LoadRooms(BrushesPayload({gate, still})));
    }
    void TearDown() override
    {
        BrushWorldTest::TearDown();
        VFS_RemoveMemoryFile("gate.vmf", 1);
        VFS_RemoveMemoryFile("still.vmf", 1);
    }
    void Pose(uint32_t saveId, float time, uint16_t* boxKeys)
    {
        m_World->SetObjectAnimFrame(m_World->GetObjectHandle(BySaveId(saveId)), time, nullptr, boxKeys);
    }
    static void ExpectBox(const Box3& b, const Vector3& lo, const Vector3& hi)
    {
        EXPECT_NEAR(b.min.x, lo.x, 1e-4f);
        EXPECT_NEAR(b.min.y, lo.y, 1e-4f);
        EXPECT_NEAR(b.min.z, lo.z, 1e-4f);
        EXPECT_NEAR(b.max.x, hi.x, 1e-4f);
        EXPECT_NEAR(b.max.y, hi.y, 1e-4f);
        EXPECT_NEAR(b.max.z, hi.z, 1e-4f);
    }
};

TEST_F(AnimFrameTest, BoxKeysGiveTheObjectItsModelsBoxAtTheTimeAndPlaceItByIt)
{
    TWorldModel* gate = BySaveId(1);
    ASSERT_NE(gate, nullptr);
    VisibleArea& hall = m_World->m_VisAreas[0];
    VisibleArea& cellar = m_World->m_VisAreas[1];
    ASSERT_TRUE(Lists(hall, gate));

    // Without box keys the box stays the one the node took from its model (the box at time 0).
    Pose(1, 10.0f, nullptr);
    ExpectBox(gate->m_WorldBox, {4, 1, 2}, {7, 3, 4});
    EXPECT_TRUE(Lists(hall, gate));

    // With them, the box at the time, through the world matrix; its centre moves into the cellar.
    uint16_t keys[2] = {0xFFFF, 0xFFFF};
    Pose(1, 10.0f, keys);
    ExpectBox(gate->m_WorldBox, {4, 1, 13}, {7, 3, 15});
    EXPECT_NEAR(gate->m_Center.z, 14.0f, 1e-4f);
    EXPECT_NEAR(gate->m_Radius, 0.5f * std::sqrt(17.0f), 1e-4f);
    EXPECT_TRUE(Lists(cellar, gate));
    EXPECT_FALSE(Lists(hall, gate));
    EXPECT_NE(keys[0], 0xFFFF) << "the cached key positions are written back";
    EXPECT_NE(keys[1], 0xFFFF);

    // The cached positions serve the next time as well as none would; back to the hall.
    Pose(1, 2.5f, keys);
    ExpectBox(gate->m_WorldBox, {4, 1, 4.5f}, {7, 3, 6.5f});
    uint16_t fresh[2] = {0xFFFF, 0xFFFF};
    Pose(1, 2.5f, fresh);
    ExpectBox(gate->m_WorldBox, {4, 1, 4.5f}, {7, 3, 6.5f});
    EXPECT_TRUE(Lists(hall, gate));
    EXPECT_EQ(gate->m_AnimationTime, 2.5f) << "the time a save keeps";

    // A model without an animated box keeps its box and leaves the keys alone.
    TWorldModel* still = BySaveId(2);
    uint16_t none[2] = {0xFFFF, 0xFFFF};
    Pose(2, 10.0f, none);
    ExpectBox(still->m_WorldBox, {1, 1, 2}, {3, 3, 4});
    EXPECT_EQ(none[0], 0xFFFF);
    EXPECT_EQ(none[1], 0xFFFF);
}

} // namespace
} // namespace Vesk::test
