// The flag on the demo world's pole: the pole's model is skinned to its skeleton with the flag's
// grid shared among the bones; the flag waves in the physics manager's wind from hand-off to
// hand-off, the pole's bones follow it, and the world draws the pole's flag where the cloth is.
#include "game/tests/showcase/DemoFlag.h"

#include "DemoEffectData.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/Camera.h"
#include "game/tests/showcase/DemoCloth.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "game/tests/showcase/EffectDemo.h"
#include "tests/support/LogLines.h"
#include "world/ClothWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace Vesk::kavrel
{
namespace
{

// Every vertex of the pole's mesh is wholly shared among bones of the skeleton; the flag's
// vertices that stand where a bone stands belong to that bone alone, and the pole edge to the
// fixed bone.
TEST(DemoFlagData, ThePolesMeshIsSharedAmongTheSkeletonsBones)
{
    const writers::SkeletonDesc skeleton = worldfile::DemoFlagPoleSkeleton();
    ASSERT_EQ(int32_t(skeleton.bones.size()), worldfile::kDemoFlagPoleBones);
    EXPECT_EQ(skeleton.bones[0].name, "Cloth_FixedBone");
    std::set<std::string> names;
    for (const writers::BoneDesc& b : skeleton.bones)
        names.insert(b.name);
    EXPECT_EQ(names.size(), skeleton.bones.size()) << "one name a bone";
    EXPECT_TRUE(names.count("flag_middle") && names.count("flag_corner"));

    const writers::ModelDesc model = worldfile::DemoFlagPoleModelDesc();
    ASSERT_EQ(model.meshes.size(), 1u);
    const writers::ModelMeshDesc& mesh = model.meshes[0];
    EXPECT_EQ(mesh.skeleton, worldfile::kDemoFlagPoleSkeletonPath);
    ASSERT_EQ(mesh.weights.size(), mesh.vertices.size());
    ASSERT_EQ(mesh.groups.size(), 2u);
    const size_t poleVertices = size_t(mesh.groups[0].vertices);
    for (size_t v = 0; v < mesh.vertices.size(); ++v)
    {
        SCOPED_TRACE(v);
        ASSERT_EQ(int32_t(mesh.weights[v].size()), mesh.bonesPerVertex);
        float sum = 0.0f;
        for (const auto& [bone, weight] : mesh.weights[v])
        {
            EXPECT_LT(bone, skeleton.bones.size());
            EXPECT_GE(weight, 0.0f);
            sum += weight;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        const std::array<float, 3>& p = mesh.vertices[v];
        if (v < poleVertices || p[0] == 0.0f)
        {
            EXPECT_EQ(mesh.weights[v][0], (std::pair<uint16_t, float>{0, 1.0f})) << "on the fixed bone";
            continue;
        }
        for (size_t b = 1; b < skeleton.bones.size(); ++b)
        {
            if (skeleton.bones[b].position == p)
            {
                EXPECT_EQ(mesh.weights[v][0], (std::pair<uint16_t, float>{uint16_t(b), 1.0f}))
                    << skeleton.bones[b].name;
            }
        }
    }
    // Both sides of the flag: 2 x 40 vertices and 2 x 56 faces after the pole's box.
    EXPECT_EQ(mesh.vertices.size(), poleVertices + 80);
    EXPECT_EQ(mesh.groups[1].faces, 112);
}

class DemoFlagTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        // The demo's shader programs and effects from a data folder of the test's own.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "game" / "DemoFlag" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "data" / "Shaders");
        for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
            fs::copy_file(e.path(), m_Dir / "data" / "Shaders" / e.path().filename());
        test::WriteDemoEffectData(m_Dir / "data");
        VFS_AddRootPath((m_Dir / "data").string().append("/").c_str());
        SetRenderRootPaths(std::string());
        StartLevelFiles("DemoFlagTest");
        ASSERT_EQ(PrepareEffects(true), EffectSource::Arena);
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
    }
    void TearDown() override
    {
        TPhysicsManager::m_Sg->ClearConfiguration();
        VmfModelRef::ReleaseAll();
        ReleaseEffects();
        Shader::ClearAll();
        StopLevelFiles();
    }
    // The level's frame as the game runs it: the world's hand-off (its physics pass then ends),
    // the demo's frame drawn and presented.
    void Frame(DemoTerrainWorld& level, float dt)
    {
        m_Time += dt;
        level.World()->Update(m_Time, dt, 1);
        level.World()->SuspendThreads(2);
        m_Server->BeginFrame();
        m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        level.Frame(dt);
        m_Server->EndFrame();
        m_Server->Present(nullptr);
    }
    // The world drawn from in front of the flag, presented; the picture.
    std::vector<uint32_t> FlagPicture(DemoTerrainWorld& level, const char* shot)
    {
        TWorldModel* pole = level.Flag()->Pole();
        const Vector3 top = pole->GetWorldMatrix().GetTranslation();
        Camera camera;
        camera.SetProjection(1.2f, 4.0f / 3.0f, 0.1f * kDemoScale, 200.0f * kDemoScale);
        camera.SetPosition(top + Vector3(1.0f, -0.6f, -4.0f) * kDemoScale);
        camera.SetTarget(top + Vector3(1.0f, -0.6f, 0.0f) * kDemoScale);
        // The world draws what its cull found for the frame before: the camera's own view from the
        // third frame on.
        for (int32_t i = 0; i < 3; ++i)
        {
            m_Server->BeginFrame();
            m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f,
                                         0);
            level.World()->Render(m_Time, 0.0f, &camera, 0);
            m_Server->EndFrame();
            m_Server->Present(nullptr);
        }
        m_Server->SaveScreenshot((m_Dir / shot).string().c_str()); // the frame just presented
        return m_Server->GetDevice()->PresentedFrame();
    }
    static int32_t Reddish(const std::vector<uint32_t>& picture)
    {
        int32_t n = 0;
        for (uint32_t c : picture)
        {
            const int32_t r = int32_t((c >> 16) & 0xFF), g = int32_t((c >> 8) & 0xFF), b = int32_t(c & 0xFF);
            n += r > 40 && r > 2 * g && r > 2 * b ? 1 : 0;
        }
        return n;
    }

    fs::path m_Dir;
    float m_Time = 0.0f;
};

TEST_F(DemoFlagTest, TheFlagWavesInTheManagersWindAndThePolesSkinnedModelFollowsIt)
{
    SeedRand(1); // the wind's turbulence comes from the engine's random numbers
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    const DemoFlag* flag = level.Flag();
    ASSERT_NE(flag, nullptr);
    ASSERT_TRUE(flag->Ready());
    EXPECT_EQ(flag->Result().bones, worldfile::kDemoFlagPoleBones) << "every bone stands on the flag";
    EXPECT_TRUE(log.Contains("Cloth: the flag hangs on its pole on"));
    const std::vector<uint32_t> atRest = FlagPicture(level, "flag_rest.bmp");
    const int32_t restRed = Reddish(atRest);
    EXPECT_GT(restRed, 100) << "the pole's flag is drawn";

    for (int32_t i = 0; i < kDemoFlagFrames; ++i)
        Frame(level, 0.04f);
    const DemoFlagResult& r = flag->Result();
    EXPECT_EQ(r.frames, kDemoFlagFrames);
    EXPECT_GT(r.wind, 0.3f) << "the manager's wind blew";
    EXPECT_GT(r.swing, 0.05f * kDemoScale);
    EXPECT_TRUE(std::isfinite(r.energy));
    // Standing out from its pole, on whichever side the manager's wind has it (the wind goes on
    // from where earlier worlds of the process left it), and still hanging from it: the corner no
    // farther from the pole's top than its springs let it go (2.33 at rest).
    EXPECT_GT(std::hypot(r.corner.x, r.corner.z), 0.2f * kDemoScale);
    EXPECT_LT(r.corner.GetLength(), 3.5f * kDemoScale);
    EXPECT_TRUE(r.fixedBoneHeld);
    EXPECT_LT((r.cornerBone - r.corner).GetLength(), 1e-3f * kDemoScale)
        << "the corner bone rides the free corner";
    EXPECT_TRUE(log.Contains("Cloth: the flag waves on"));
    EXPECT_TRUE(log.Contains("Cloth: the pole's 10 bones follow the flag (\"Cloth_FixedBone\" held)"));

    // Drawn as the cloth lies: the picture of frame 120 differs from the one at rest where the
    // flag moved, and the flag is still in view.
    const std::vector<uint32_t> waved = FlagPicture(level, "flag_frame120.bmp");
    ASSERT_EQ(waved.size(), atRest.size());
    int32_t changed = 0;
    for (size_t i = 0; i < waved.size(); ++i)
        changed += waved[i] != atRest[i] ? 1 : 0;
    EXPECT_GT(changed, 50);
    EXPECT_GT(Reddish(waved), 50);
}

} // namespace
} // namespace Vesk::kavrel
