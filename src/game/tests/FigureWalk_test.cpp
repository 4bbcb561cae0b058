// The figure walking over the demo ground: it stays on the ground as it walks over the hills,
// footprints are cut to their square on the ground and kept in the leaf under the foot, the oldest
// go once the ground holds its most, and the leaves are left clean behind the walk.
#include "game/tests/showcase/FigureWalk.h"

#include "Collision/Collision.h"
#include "Landscape/LandScape.h"
#include "game/DemoScale.h"
#include "landscape/LandscapeDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace Vesk::kavrel
{
namespace
{

class FigureWalkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Started = VFS_IsInit() == 0 && VFS_Init() != 0;
        const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "figure_walk" /
                                              std::to_string(::getpid()); // the tests run side by side
        std::filesystem::create_directories(dir);
        const std::string path = (dir / "terrain.vlnd").string();
        ASSERT_TRUE(landscape::WriteFile(path.c_str(), landscape::LandscapeDemoFiles()[0].bytes));
        const bool collision = IsCollisionBuildEnabled();
        SetCollisionBuildEnabled(true);
        s_Land = new LandScape;
        const bool loaded = s_Land->Load(path.c_str(), 0, LandScape::kNoFormatOverride);
        SetCollisionBuildEnabled(collision);
        ASSERT_TRUE(loaded);
    }
    static void TearDownTestSuite()
    {
        s_Land->Release();
        s_Land = nullptr;
        if (s_Started)
            VFS_Shutdown();
    }
    static QuadTreeMesh& Mesh() { return *s_Land->GetTerrainMesh(); }
    static float Ground(float x, float z)
    {
        float h = -1e9f;
        EXPECT_TRUE(Mesh().GetHeight(Vector3(x, 10000.0f * kDemoScale, z), h));
        return h;
    }
    // The leaf node whose box holds the point across the ground.
    static const QuadTreeMesh::Node* NodeUnder(const Vector3& p)
    {
        const float box[6] = {p.x, p.y - 1.0f * kDemoScale, p.z, p.x, p.y + 1.0f * kDemoScale, p.z};
        const QuadTreeMesh::Node* nodes[4];
        const int32_t n = Mesh().GetLeavesInBox(box, 4, nodes);
        for (int32_t i = 0; i < n; ++i)
            if (p.x >= nodes[i]->Box[0] && p.x < nodes[i]->Box[3] && p.z >= nodes[i]->Box[2] && p.z < nodes[i]->Box[5])
                return nodes[i];
        return nullptr;
    }
    static int32_t DecalsIn(const QuadTreeMesh::Leaf& leaf)
    {
        int32_t n = 0;
        for (const DecalManager* m = leaf.Decals->GetFirst(); m != nullptr; m = m->m_Next)
            for (const Decal* d = m->m_StartDecal; d != nullptr; d = d->Next)
                ++n;
        return n;
    }
    static int32_t DecalsOnTheGround()
    {
        int32_t n = 0;
        const QuadTreeMesh::LeafList& list = Mesh().GetLeafList(0);
        for (int32_t i = 0; i < list.NumLeafs; ++i)
            n += DecalsIn(list.Leafs[size_t(i)]);
        return n;
    }
    static bool s_Started;
    static LandScape* s_Land;
};

bool FigureWalkTest::s_Started = false;
LandScape* FigureWalkTest::s_Land = nullptr;

TEST_F(FigureWalkTest, TheFigureStaysOnTheGroundOverTheHills)
{
    FigureWalk walk(Mesh());
    ASSERT_TRUE(walk.Ready());
    const Vector3 start = walk.GetPosition();
    float lowest = 1e9f, highest = -1e9f;
    for (int32_t frame = 0; frame < 600; ++frame)
    {
        // Uneven frames, one longer than a walking step.
        walk.Step(frame == 300 ? 0.35f : (frame % 3 == 0 ? 0.05f : 1.0f / 30.0f));
        const Vector3& p = walk.GetPosition();
        // The feet rest on the ground: never in it, and above it by no more than the pushed-back
        // contact on the gentle slopes of the demo's hills lifts them.
        const float clearance = p.y - FigureWalk::kRadius.y - Ground(p.x, p.z);
        ASSERT_GT(clearance, -0.001f * kDemoScale) << "frame " << frame;
        ASSERT_LT(clearance, 0.02f * kDemoScale) << "frame " << frame;
        ASSERT_GT(walk.LastTriangles(), 0);
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
    }
    const float seconds = 200 * 0.05f + 399 * (1.0f / 30.0f) + 0.35f;
    EXPECT_NEAR(walk.Walked(), FigureWalk::kSpeed * seconds, 0.02f * FigureWalk::kSpeed * seconds);
    EXPECT_GT(highest - lowest, 1.0f * kDemoScale) << "the walk goes up and down the hills";
    // Round its circle: it stays that far from the middle.
    const Vector3& p = walk.GetPosition();
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), FigureWalk::kCircle, 0.5f * kDemoScale);
    EXPECT_GT((p - start).GetLength(), 5.0f * kDemoScale);
    // A long pause walks on by no more than a second.
    const float before = walk.Walked();
    walk.Step(30.0f);
    EXPECT_NEAR(walk.Walked() - before, FigureWalk::kSpeed * FigureWalk::kMaxFrame, 0.05f * kDemoScale);
}

TEST_F(FigureWalkTest, FootprintsAreCutToTheirSquareInTheLeafUnderTheFoot)
{
    FigureWalk walk(Mesh());
    for (int32_t i = 0; i < 40; ++i)
        walk.Step(0.1f);
    Vector3 feet[2];
    for (int32_t f = 0; f < 2; ++f)
    {
        ASSERT_TRUE(walk.Footstep(f == 0));
        const FigureWalk::Footprint* print = walk.LastFootprint();
        ASSERT_NE(print, nullptr);
        feet[f] = print->Foot;
        EXPECT_NEAR(print->Foot.y, Ground(print->Foot.x, print->Foot.z), 1e-3f * kDemoScale);
        const QuadTreeMesh::Node* node = NodeUnder(print->Foot);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(print->Decals.size(), 1u) << "well inside one leaf";
        const Decal& decal = *print->Decals[0];
        ASSERT_NE(decal.Manager, nullptr);
        EXPECT_EQ(decal.Manager->m_ManagerList, node->Leafs[0]->Decals) << "kept by the leaf under the foot";
        EXPECT_EQ(decal.Manager->m_NumVertices, decal.NumVertices * (f + 1));
        // Every corner on the ground inside the footprint's square, with its texture coordinates;
        // the fan covers the whole square.
        const float* v = static_cast<const float*>(decal.VertexPtr);
        for (int32_t i = 0; i < decal.NumVertices; ++i, v += 5)
        {
            EXPECT_NEAR(v[1], Ground(v[0], v[2]), 2e-3f);
            EXPECT_LE(std::fabs(v[0] - print->Foot.x), 0.5f * FigureWalk::kFootWidth + 1e-4f * kDemoScale);
            EXPECT_LE(std::fabs(v[2] - print->Foot.z), 0.5f * FigureWalk::kFootLength + 1e-4f * kDemoScale);
            EXPECT_NEAR(v[3], 0.5f - (v[0] - print->Foot.x) / FigureWalk::kFootWidth, 1e-3f);
            EXPECT_NEAR(v[4], 0.5f + (v[2] - print->Foot.z) / FigureWalk::kFootLength, 1e-3f);
        }
        const float* verts = static_cast<const float*>(decal.VertexPtr);
        float area = 0.0f;
        for (int32_t t = 0; t < decal.NumFaces; ++t)
        {
            const float* a = verts + 5 * decal.IndexPtr[3 * t];
            const float* b = verts + 5 * decal.IndexPtr[3 * t + 1];
            const float* c = verts + 5 * decal.IndexPtr[3 * t + 2];
            area += 0.5f * std::fabs((b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]));
        }
        EXPECT_NEAR(area, FigureWalk::kFootWidth * FigureWalk::kFootLength, 1e-4f * kDemoScale * kDemoScale);
    }
    // The feet stand either side of the walk's line.
    const Vector3 apart = feet[1] - feet[0];
    EXPECT_NEAR(std::sqrt(apart.x * apart.x + apart.z * apart.z), 2.0f * FigureWalk::kFootSide,
                1e-3f * kDemoScale);
    const Vector3 side(walk.GetHeading().z, 0.0f, -walk.GetHeading().x);
    EXPECT_GT(apart.Dot(side), 0.0f) << "the right foot on the right";
    EXPECT_EQ(walk.Footprints(), 2);
}

TEST_F(FigureWalkTest, TheOldestFootprintsGoAndTheLeavesAreLeftClean)
{
    test::LogLines log;
    {
        FigureWalk walk(Mesh());
        for (int32_t i = 0; i < FigureWalk::kMaxFootprints + 6; ++i)
        {
            walk.Step(0.4f);
            ASSERT_TRUE(walk.Footstep(i % 2 == 0));
        }
        EXPECT_EQ(walk.Footprints(), FigureWalk::kMaxFootprints);
        EXPECT_EQ(walk.FootprintsPlaced(), FigureWalk::kMaxFootprints + 6);
        EXPECT_GE(DecalsOnTheGround(), FigureWalk::kMaxFootprints);
        EXPECT_LE(DecalsOnTheGround(), FigureWalk::kMaxFootprints + 4);
    }
    EXPECT_EQ(DecalsOnTheGround(), 0) << "the walk takes its footprints with it";
    EXPECT_TRUE(log.Contains("Landscape: the figure walked "));
    EXPECT_TRUE(log.Contains(" m, 64 footprints on the ground"));

    // A level that empties its decal lists, or deletes its decals, takes the footprints off the
    // ground for good: the next footprint is the only one there.
    FigureWalk walk(Mesh());
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(walk.Footstep(i % 2 == 0));
    Mesh().ClearDecalLists();
    EXPECT_EQ(DecalsOnTheGround(), 0);
    ASSERT_TRUE(walk.Footstep(true));
    EXPECT_EQ(walk.Footprints(), 1);
    EXPECT_EQ(DecalsOnTheGround(), int32_t(walk.LastFootprint()->Decals.size()));
    Mesh().DeleteDecals();
    EXPECT_EQ(DecalsOnTheGround(), 0);
    ASSERT_TRUE(walk.Footstep(false));
    EXPECT_EQ(walk.Footprints(), 1);
    EXPECT_EQ(DecalsOnTheGround(), int32_t(walk.LastFootprint()->Decals.size()));
}

TEST_F(FigureWalkTest, AFootprintOnTwoLeavesKeepsItsPartOnTheLeafThatStillHoldsIt)
{
    // The walk starts on the border of two leaves (z = 0): its first footprint lies on both.
    FigureWalk walk(Mesh());
    ASSERT_TRUE(walk.Footstep(false));
    ASSERT_EQ(walk.LastFootprint()->Decals.size(), 2u);
    const Vector3 foot = walk.LastFootprint()->Foot;
    walk.Step(2.0f);
    ASSERT_TRUE(walk.Footstep(true));
    ASSERT_EQ(walk.LastFootprint()->Decals.size(), 1u);
    EXPECT_EQ(DecalsOnTheGround(), 3);
    // The leaf behind the start lets go of its decals.
    const QuadTreeMesh::Node* behind = NodeUnder(Vector3(foot.x, foot.y, foot.z - 0.05f * kDemoScale));
    ASSERT_NE(behind, nullptr);
    DecalManagerList& list = *behind->Leafs[0]->Decals;
    ASSERT_TRUE(list.RemoveManager(list.GetFirst()));
    ASSERT_TRUE(walk.Footstep(false));
    EXPECT_EQ(walk.Footprints(), 3) << "the first footprint keeps its other half";
    EXPECT_EQ(DecalsOnTheGround(), 3);
}

TEST_F(FigureWalkTest, WithoutGroundTheFigureDoesNotWalk)
{
    test::LogLines log;
    QuadTreeMesh empty;
    FigureWalk walk(empty);
    EXPECT_FALSE(walk.Ready());
    EXPECT_TRUE(log.Contains("WARNING: Figure walk: no ground under the start"));
    walk.Step(0.1f);
    EXPECT_FALSE(walk.Footstep(true));
    EXPECT_EQ(walk.Walked(), 0.0f);
    EXPECT_EQ(walk.Footprints(), 0);
}

} // namespace
} // namespace Vesk::kavrel
