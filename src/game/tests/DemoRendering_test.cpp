// The demo level as the world frame draws it: its rooms' shells (the hall's lightmapped, with its
// ambient cube), the crates and floors drawn in their skins, the static flare and the glass pane
// that breaks two seconds in and whose shards are gone five seconds later, the level's clock on a
// fixed step; and the demo frame on the software device against its reference picture.
#include "game/DemoGlassPane.h"

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "DemoEffectData.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoResources.h"
#include "game/DemoTerrainWorld.h"
#include "game/EffectDemo.h"
#include "landscape/LandscapeDemo.h"
#include "tests/support/LogLines.h"
#include "world/DemoRendering.h"
#include "world/WorldFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace Vesk::kavrel
{
namespace
{

class DemoRenderingTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        // The demo's shader programs and effects from a data folder, as the game finds them.
        // A folder of each test's own: the tests may run at the same time.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "game" / "DemoRendering" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "data" / "Shaders");
        for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
            fs::copy_file(e.path(), m_Dir / "data" / "Shaders" / e.path().filename());
        test::WriteDemoEffectData(m_Dir / "data");
        VFS_AddRootPath((m_Dir / "data").string().append("/").c_str());
        SetRenderRootPaths(std::string());
        StartLevelFiles("DemoRenderingTest");
        ASSERT_EQ(PrepareEffects(true), EffectSource::Arena);
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes);
        InitCollisionTables();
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
    // One frame of the level drawn and presented.
    void Frame(DemoTerrainWorld& level, float dt)
    {
        m_Server->BeginFrame();
        m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        level.Frame(dt);
        m_Server->EndFrame();
        m_Server->Present(nullptr);
    }
    static TWorldModel* BySaveId(TerrainWorld& world, uint32_t id)
    {
        for (int32_t i = 0; i < world.m_NumBrushes; ++i)
            if (world.m_Brushes[i].m_SaveID == id)
                return &world.m_Brushes[i];
        return nullptr;
    }

    fs::path m_Dir;
};

TEST_F(DemoRenderingTest, TheHallsShellIsLightmappedWithItsAmbientCubeAndEveryModelHasItsSkin)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TWorldModel* hall = BySaveId(*level.World(), worldfile::kDemoHallShellSaveId);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->m_Lightmap, 0);
    ASSERT_TRUE(hall->m_TMFlags & 0x80) << "the ambient cube is kept";
    const std::array<float, 24> cube = worldfile::DemoHallAmbientCube();
    EXPECT_EQ(std::memcmp(&hall->m_Render.AmbientCube[0].v[0], cube.data(), sizeof cube), 0);
    for (int32_t i = 0; i < 3; ++i)
        Frame(level, 0.1f);
    EXPECT_FALSE(log.Contains("not drawn")) << "every group of the level's models finds its material";
    EXPECT_TRUE(level.Pane()->StaticFlarePlaced());
}

TEST_F(DemoRenderingTest, ThePaneBreaksAfterTwoSecondsAndItsShardsAreGoneFiveSecondsLater)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    const DemoGlassPane* pane = level.Pane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->HasPane());
    TWorldModel* brush = BySaveId(*level.World(), worldfile::kDemoPaneSaveId);
    ASSERT_NE(brush, nullptr);
    // The level's clock steps half a second a frame, however long the frames take (as headless).
    level.SetFixedStep(0.5f);
    for (int32_t i = 0; i < 3; ++i)
        Frame(level, 3.0f);
    EXPECT_FALSE(pane->Broken()) << "1.5 s";
    EXPECT_EQ(brush->GetModel().GetEnabledMask() & 1u, 1u);
    Frame(level, 3.0f);
    ASSERT_TRUE(pane->Broken()) << "2 s";
    EXPECT_NE(pane->Shards(), nullptr);
    EXPECT_EQ(brush->GetModel().GetEnabledMask() & 1u, 0u) << "the pane itself is no longer drawn";
    EXPECT_TRUE(log.Contains("Glass pane <models\\glass_pane.vmf> broken at 2.00 s"));
    for (int32_t i = 0; i < 9; ++i)
        Frame(level, 0.5f);
    EXPECT_NE(pane->Shards(), nullptr) << "4.5 s after the break the shards still fade";
    for (int32_t i = 0; i < 3 && pane->Shards() != nullptr; ++i)
        Frame(level, 0.5f);
    EXPECT_EQ(pane->Shards(), nullptr);
    EXPECT_TRUE(log.Contains("Glass pane: the shards are gone"));
}

TEST_F(DemoRenderingTest, ALevelWithoutThePaneSaysSoAndBreaksNothing)
{
    Add("levels\\test\\empty.vwd", worldfile::WorldComposer().Build());
    test::LogLines log;
    DemoTerrainWorld level("levels\\test\\empty.vwd");
    ASSERT_TRUE(level.Loaded());
    ASSERT_NE(level.Pane(), nullptr);
    EXPECT_FALSE(level.Pane()->HasPane());
    EXPECT_TRUE(log.Contains("WARNING: The demo level has no glass pane"));
    level.SetFixedStep(1.0f);
    for (int32_t i = 0; i < 3; ++i)
        Frame(level, 1.0f);
    EXPECT_FALSE(level.Pane()->Broken());
}

// The demo frame: 2.5 s into the walk the camera stands in the door between the hall and the
// store room, the pane broken. A few levels of difference per channel are allowed.
TEST_F(DemoRenderingTest, TheDemoFrameDrawsItsReferencePicture)
{
    std::srand(1); // the shards' shapes and flight come from the C library's random numbers
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    for (int32_t i = 0; i < 25; ++i)
        Frame(level, 0.1f);
    EXPECT_TRUE(level.Pane()->Broken());
    IDirect3DDevice9* device = m_Server->GetDevice();
    GpuTest::ExpectFrameNearReferenceIn("src/game/tests/data", "demo_rendering", device->PresentedFrame(),
                                        device->PresentedWidth(), device->PresentedHeight(), 4);
}

} // namespace
} // namespace Vesk::kavrel
