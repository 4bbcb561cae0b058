// The demo level as the world frame draws it: its rooms' shells (the hall's lightmapped, with its
// ambient cube), the crates and floors drawn in their skins, the static flare and the glass pane
// that breaks two seconds in and whose shards are gone five seconds later, the level's clock on a
// fixed step; and the demo frame on the software device against its reference picture.
#include "TerrainWorld/Vegetation.h"
#include "TerrainWorld/VegetationVars.h"
#include "game/tests/showcase/DemoFigureMark.h"
#include "game/tests/showcase/DemoGlassPane.h"

#include "Collision/Collision.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "DemoEffectData.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderRenderState.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"
#include "TerrainWorld/VisibleArea.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/TWorldGlass.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "game/tests/showcase/DemoWorldMessages.h"
#include "TerrainWorld/TWorldLights.h"
#include "game/tests/showcase/EffectDemo.h"
#include "landscape/LandscapeDemo.h"
#include "world/DemoLamps.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScopedConVar.h"
#include "world/DemoRendering.h"
#include "world/WorldFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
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
        const std::string picture = worldfile::DemoProjectorPicture();
        Add(worldfile::kDemoProjectorPicturePath, std::vector<uint8_t>(picture.begin(), picture.end()));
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

    // The level loaded and walked 1.5 s, when the store room is in view; its shell.
    TWorldModel* StoreRoomShell(DemoTerrainWorld& level)
    {
        TWorldModel* store =
            level.Loaded() ? BySaveId(*level.World(), worldfile::kDemoStoreShellSaveId) : nullptr;
        if (store == nullptr)
            return nullptr;
        for (int32_t i = 0; i < 15; ++i)
            Frame(level, 0.1f);
        return store;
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
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    // The yard's trees and grass sway in the picture: their wind comes from numbers of their own,
    // the same for every load of the level.
    ASSERT_TRUE(r_veg.GetBool() && r_grass.GetBool());
    // The projector shines steadily here: its blink's random numbers are drawn in the frame's
    // passes, which run after other threads' draws in a process that ran other tests first.
    WorldProjectorParams steady;
    steady.Mask = WorldProjectorParams::PRJ_BLINK;
    steady.Color = {0.0f, 0.0f, 0.0f, 0.0f};
    level.World()->SetProjectorParams(level.World()->FindProjector(kDemoProjectorName), &steady);
    // The shards' shapes and flight and the lamp's flicker come from the engine's generator: each
    // frame starts from a seed of its own, so what other tests of the process drew first (the
    // first load of a kind draws some numbers) does not move the shards.
    for (int32_t i = 0; i < 25; ++i)
    {
        SeedRand(uint32_t(i + 1));
        Frame(level, 0.1f);
    }
    EXPECT_TRUE(level.Pane()->Broken());
    IDirect3DDevice9* device = m_Server->GetDevice();
    GpuTest::ExpectFrameNearReferenceIn("src/game/tests/data", "demo_rendering", device->PresentedFrame(),
                                        device->PresentedWidth(), device->PresentedHeight(), 4);
}

// The frame's alpha is the glow's mask: the walls, floors, crates and figures write none, and
// neither do the lamp's and the projector's added light, so that (the post effects off) the view
// through the door into the store room leaves the back buffer's alpha clear all but everywhere.
TEST_F(DemoRenderingTest, TheRoomsSurfacesAndTheirAddedLightLeaveTheGlowMaskClear)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    test::ScopedVar glow(r_glow, 0.0f), table(r_tablefilter, 0.0f), dof(r_dof, 0.0f), ssao(r_ssao, 0.0f),
        blur(r_motionblur, 0.0f);
    for (int32_t i = 0; i < 24; ++i)
        Frame(level, 0.1f);
    // The last frame's back buffer as drawn, before it is shown (the shown picture has no alpha).
    m_Server->BeginFrame();
    IDirect3DDevice9* device = m_Server->GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    level.Frame(0.1f);
    EXPECT_GT(level.World()->m_LampStats.LightPasses, 0) << "the lamp's light was added";
    EXPECT_GT(level.World()->m_ProjectorStats.Passes, 0) << "and the projector's";
    IDirect3DSurface9* back = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->GetBackBuffer(0, 0, 0, &back)));
    Gpu::FinishDeferredDrawing(device);
    size_t marked = 0, pixels = 0;
    for (uint32_t y = 0; y < back->Height(); ++y)
        for (uint32_t x = 0; x < back->Width(); ++x, ++pixels)
        {
            uint32_t c = 0;
            std::memcpy(&c, back->Bits() + size_t(y) * uint32_t(back->Pitch()) + size_t(x) * 4, 4);
            marked += (c >> 24) >= 16 ? 1 : 0;
        }
    back->Release();
    m_Server->EndFrame();
    EXPECT_LT(marked * 20, pixels) << marked << " of " << pixels << " pixels would glow";
}

// The colour table is looked up between its first and last texels' centres: the brightest blues
// and whites keep their grade, never mixed with the darkest texels across the table's wrap in w.
TEST_F(DemoRenderingTest, TheWorldsTableGradesTheBrightestColoursByItsLastTexels)
{
    test::ScopedPostTargets targets(*m_Server);
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    ASSERT_NE(world.m_ColorTable, nullptr);
    ASSERT_EQ(world.m_PostSceneTarget, targets.targets.Post);
    test::ScopedVar table(r_tablefilter, 1.0f);
    // The world's warm grade: blue and white lose a little blue, black stays black.
    const struct
    {
        uint32_t colour, graded;
    } cases[] = {
        {0xFF0000FFu, 0x0000FA}, {0xFFFFFFFFu, 0xFFFFF0}, {0xFF000000u, 0x000000}, {0xFFFFFF00u, 0xFFFF00}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        m_Server->BeginFrame();
        IDirect3DDevice9* device = m_Server->GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.colour, 1.0f, 0);
        bool dirty = false;
        ASSERT_TRUE(world.RenderTableFilter(world.m_ColorTable, 1.0f, &dirty, 1000.0f, false));
        m_Server->EndFrame();
        m_Server->Present(nullptr);
        const std::vector<uint32_t>& frame = device->PresentedFrame();
        const uint32_t got = frame[frame.size() / 2 + device->PresentedWidth() / 2];
        for (int32_t shift : {16, 8, 0})
            EXPECT_NEAR(int32_t((got >> shift) & 0xFF), int32_t((c.graded >> shift) & 0xFF), 3)
                << "channel at bit " << shift << " of " << std::hex << got;
    }
}

// The store lamp's light turned off, for the tests that measure the lightmap or the sun alone:
// its reach covers most of the store room and the yard just outside its window.
void SwitchOffTheLamps(TerrainWorld& world)
{
    for (int32_t i = 0; i < world.m_NumLights; ++i)
        world.m_Lights[i].m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
}

// The store room's projector throws its window picture onto the floor ahead of the door: the
// same frame with the projector switched off is darker there, in the lower right of the view
// (the projector hangs right of the door, looking down the room). The lamps are switched off; the
// pane's shards still fall between the two frames, so a few pixels elsewhere change too.
TEST_F(DemoRenderingTest, TheStoreProjectorThrowsItsWindowOntoTheFloorAheadOfTheDoor)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    const WorldHandle handle = world.FindProjector(kDemoProjectorName);
    ProjectorLight* projector = world.m_ProjectorHandles.Get(handle);
    ASSERT_NE(projector, nullptr);
    SwitchOffTheLamps(world); // their flicker changes the room's light from frame to frame
    for (int32_t i = 0; i < 25; ++i)
        Frame(level, 0.1f);
    IDirect3DDevice9* device = m_Server->GetDevice();
    const std::vector<uint32_t> lit = device->PresentedFrame();
    projector->SetEnabled(false);
    Frame(level, 0.001f);
    const std::vector<uint32_t>& dark = device->PresentedFrame();
    ASSERT_EQ(lit.size(), dark.size());
    const uint32_t width = device->PresentedWidth(), height = device->PresentedHeight();
    int32_t brighter = 0, lowerRight = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint32_t a = lit[size_t(y) * width + x], b = dark[size_t(y) * width + x];
            const int32_t gain = int32_t((a >> 16) & 0xFF) - int32_t((b >> 16) & 0xFF);
            if (gain > 24)
            {
                ++brighter;
                lowerRight += x >= width / 2 && y >= height / 2 ? 1 : 0;
            }
        }
    EXPECT_GT(brighter, int32_t(width * height / 100)) << "the picture's panes";
    // Most of them (the falling shards, moved by the physics thread, brighten a varying few
    // elsewhere: about a fifth of the count at most).
    EXPECT_GT(lowerRight, brighter * 3 / 4);
}

// The store lamp casts its crates' cube shadows while the walk passes through the door: in some
// frames of the walk's first eight seconds the lamp's faces get casters and its light pass (the
// last lamp's) is drawn with the cube shadow bound.
TEST_F(DemoRenderingTest, TheStoreLampCastsItsCratesCubeShadowsDuringTheWalk)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    int32_t shadowed = 0;
    for (int32_t i = 0; i < 80; ++i)
    {
        Frame(level, 0.1f);
        shadowed +=
            world.m_LampStats.ShadowMaps > 0 && (world.m_LampStats.LastMode & 0x80000000u) != 0 ? 1 : 0;
    }
    EXPECT_GT(shadowed, 0);
}

// The world effect's render state a queued brush's group was given in the main manager.
const Shader::RenderState* QueuedState(TerrainWorld& world, TWorldModel& brush)
{
    RenderManager::Pipeline* opaque = world.m_RenderManager->GetPipeline(PIPELINE_OPAQUE);
    for (int32_t g = 0; g < opaque->m_NumGroups; ++g)
        if (opaque->m_RenderGroups[g].Key == &brush.GetModel().m_RenderStateKey)
            return opaque->m_RenderGroups[g].RenderState;
    return nullptr;
}

// The store room's shell is lightmapped and lit by the sun and its lamp: as a sun-shadow
// receiver (technique 18) it is queued in the world effect's lightmapped receiver state, whose
// second pass multiplies by the split's shadow map, and the cascades draw it with their shadow
// map bound; when the cascades decline it is drawn in the plain lightmapped state.
TEST_F(DemoRenderingTest, AReceivingWallIsDrawnWithTheShadowMapAndPlainWhenTheCascadesDecline)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    TWorldModel* store = StoreRoomShell(level);
    ASSERT_NE(store, nullptr);
    TerrainWorld& world = *level.World();
    ASSERT_EQ(store->GetModel().m_ChannelByte, TECHNIQUE_PLAIN) << "the store room is in view";
    RenderManager::Pipeline* opaque = world.m_RenderManager->GetPipeline(PIPELINE_OPAQUE);
    const Shader::Effect* worldEffect = nullptr;
    for (int32_t g = 0; g < opaque->m_NumGroups; ++g)
        if (opaque->m_RenderGroups[g].Key == &store->GetModel().m_RenderStateKey)
            worldEffect = opaque->m_RenderGroups[g].Shader;
    ASSERT_NE(worldEffect, nullptr);
    const Shader::RenderState* plain = worldEffect->m_StateMap.at(0x28000010u);
    const Shader::RenderState* receiving = worldEffect->m_StateMap.at(0xA8000010u);
    EXPECT_EQ(QueuedState(world, *store), plain) << "lightmapped, with the sun and its lamp";

    // The shell is indoors, so never a receiver in the demo; here it is one as an outdoor wall would be.
    ASSERT_TRUE(store->m_TMFlags & TMF_NO_OUTDOOR_SHADOWS);
    store->m_TMFlags &= ~uint32_t(TMF_NO_OUTDOOR_SHADOWS);
    Camera& camera = world.m_ViewFrames[world.m_RenderViewFrame].m_Camera;
    const VisibilityData& seen = world.m_ViewFrames[world.m_RenderViewFrame].m_Visible;
    const std::vector<QTreeData*> brushes(seen.GetItems(TERRVIS_STATIC_CHANNEL),
                                          seen.GetItems(TERRVIS_STATIC_CHANNEL) +
                                              seen.GetCount(TERRVIS_STATIC_CHANNEL));
    for (const bool casters : {true, false})
    {
        SCOPED_TRACE(casters ? "the store room casts" : "nothing casts");
        m_Server->BeginFrame();
        // The frame's brushes queued again, with the sun's shadows asked for.
        ViewFrame& frame = world.m_ViewFrames[world.m_RenderViewFrame];
        frame.m_Visible.ResetCounts();
        for (QTreeData* b : brushes)
            frame.m_Visible.Add(TERRVIS_STATIC_CHANNEL, b);
        world.m_RenderManager->Clear();
        world.m_ShaderConstantsPtr = world.m_ShaderConstants;
        world.BeginScenePasses();
        world.RenderBrushes(&world.m_CSMShadowRange);
        ASSERT_EQ(store->GetModel().m_ChannelByte, TECHNIQUE_RECEIVER);
        EXPECT_EQ(store->GetModel().m_RenderStateKey, 0xA0000011u);
        EXPECT_EQ(QueuedState(world, *store), receiving);
        ASSERT_EQ(receiving->GetNumPasses(), 2);
        if (casters)
        {
            store->UpdateShadowBox(world.m_SunDirection);
            frame.m_Visible.Add(TERRVIS_STATIC_SHADOW_CHANNEL, &store->m_QtreeData);
        }
        const uint32_t draws = world.m_CascadeReceiverDraws;
        const bool drawn = world.RenderCascadeShadowMaps(camera, 0.0f, false, false, false);
        EXPECT_EQ(drawn, casters);
        if (casters)
        {
            EXPECT_GT(world.m_CascadeSplitsCast, 0);
            EXPECT_GT(world.m_CascadeReceiverDraws, draws);
            EXPECT_EQ(QueuedState(world, *store), receiving) << "drawn in its split with the shadow";
            const int32_t sampler = Shader::g_pShaderParameters->FindSamplerIndex("ShadowBuffer");
            ASSERT_GE(sampler, 0);
            EXPECT_EQ(Shader::g_pShaderParameters->GetCoreTexture(
                          Shader::g_pShaderParameters->GetSampler(uint32_t(sampler)).TextureIndex),
                      world.GetShadowTarget()->GetColorTexture())
                << "the split's shadow map is the receivers' ShadowBuffer";
        }
        else
        {
            world.DropSunShadowReceivers();
            EXPECT_EQ(QueuedState(world, *store), plain) << "drawn unshadowed";
        }
        m_Server->EndFrame();
    }
}

// Every texel of a 16 x 16 A8R8G8B8 lightmap set to one colour.
void FillLightmap(Texture& lightmap, uint32_t colour)
{
    auto* texture = static_cast<IDirect3DTexture9*>(lightmap.GetTexture());
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            static_cast<uint32_t*>(r.pBits)[y * uint32_t(r.Pitch) / 4 + x] = colour;
    texture->UnlockRect(0);
}

// The store room's shell is lightmapped (page 1): its walls' colour follows the page's texels,
// channel by channel, while everything else in the frame stays as it was.
TEST_F(DemoRenderingTest, ALightmappedWallsColourFollowsItsLightmapTexel)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    TWorldModel* store = StoreRoomShell(level);
    ASSERT_NE(store, nullptr);
    // On through the hall's door (shut: a world without its level has no one to open it) into
    // the store, its walls round the camera.
    for (int32_t i = 0; i < 11; ++i)
        Frame(level, 0.1f);
    TerrainWorld& world = *level.World();
    ASSERT_EQ(store->m_Lightmap, 1);
    Texture* lightmap = world.m_Lightmaps[1];
    ASSERT_NE(lightmap, nullptr);
    ASSERT_EQ(store->GetModel().m_RenderStateKey & LIGHTMODE_LIGHTMAP, uint32_t(LIGHTMODE_LIGHTMAP));
    SwitchOffTheLamps(world);
    // The projector's blink draws its random numbers in the frame's passes: it shines steadily.
    WorldProjectorParams steady;
    steady.Mask = WorldProjectorParams::PRJ_BLINK;
    steady.Color = {0.0f, 0.0f, 0.0f, 0.0f};
    world.SetProjectorParams(world.FindProjector(kDemoProjectorName), &steady);
    // The pane's shards fall by the window in view. Each shard's turn sets it to its whole spin
    // angle again, so even the smallest step moves it: they are held still here.
    ASSERT_NE(level.Pane()->Shards(), nullptr);
    for (GlassParticleEmitter::Shard& s :
         static_cast<GlassEffect*>(level.Pane()->Shards())->GetEmitter().GetShards())
        s.spinAngle = s.spinSpeed = 0.0f;
    // The frame again for a lightmap of each colour, the clock stopped and the camera where it
    // was: the sun's cascades follow the smallest move of the camera, and the yard and the post
    // lie in view through the window.
    IDirect3DDevice9* device = m_Server->GetDevice();
    auto frameWith = [&](uint32_t colour)
    {
        FillLightmap(*lightmap, colour);
        Frame(level, 0.0f);
        Frame(level, 0.0f); // the cull runs a frame behind
        return device->PresentedFrame();
    };
    const std::vector<uint32_t> dark = frameWith(0xFF000000u);
    const std::vector<uint32_t> grey = frameWith(0xFF808080u);
    const std::vector<uint32_t> red = frameWith(0xFFFF0000u);
    ASSERT_EQ(dark.size(), grey.size());
    auto channel = [](uint32_t c, int32_t shift) { return int32_t((c >> shift) & 0xFF); };
    // (A few pixels of what moves on its own, the sparks and the shards, are let off.)
    int32_t lit = 0, brighter = 0, redder = 0, other = 0;
    for (size_t i = 0; i < dark.size(); ++i)
    {
        if (dark[i] == grey[i])
        {
            other += red[i] != dark[i] ? 1 : 0;
            continue;
        }
        ++lit;
        brighter += channel(grey[i], 16) > channel(dark[i], 16) &&
                            channel(grey[i], 8) > channel(dark[i], 8) &&
                            channel(grey[i], 0) > channel(dark[i], 0)
                        ? 1
                        : 0;
        // Red light raises red above grey light's and leaves green and blue as without any.
        redder += channel(red[i], 16) > channel(grey[i], 16) &&
                          std::abs(channel(red[i], 8) - channel(dark[i], 8)) <= 1 &&
                          std::abs(channel(red[i], 0) - channel(dark[i], 0)) <= 1
                      ? 1
                      : 0;
    }
    const int32_t pixels = int32_t(dark.size());
    EXPECT_GT(lit, pixels / 10) << "the store room's walls fill much of the frame";
    EXPECT_GE(brighter, lit - pixels / 200);
    EXPECT_GE(redder, lit - pixels / 200);
    EXPECT_LE(other, pixels / 200) << "what is not lightmapped does not change";
}

// Near the window the walk sees the yard outside in the sun: the post casts into the cascades'
// depth maps and the yard, a receiver, is drawn in a split with the world effect's receiver state.
// The store room has a colour table and a depth of field of its own: the world's table (the
// "Filters" block's) is drawn in the hall and cross-fades to the store room's as the walk passes
// the door; in the store room the frame's depth-of-field values move toward the room's.
TEST_F(DemoRenderingTest, TheStoreRoomsOwnTableAndDepthOfFieldTakeOverAtTheDoor)
{
    // The application's post targets, which the table filter draws through; taken away after the
    // level is gone.
    test::ScopedPostTargets targets(*m_Server);
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    ASSERT_NE(world.m_ColorTable, nullptr);
    EXPECT_NE(world.m_Params[3].x, 0.0f) << "the table filter is on";
    ASSERT_EQ(world.m_NumVisAreas, 2);
    const VisibleArea& store = world.m_VisAreas[1];
    ASSERT_TRUE(store.m_Flags & VisibleArea::AREA_VOLUME_FOG);
    ASSERT_NE(store.m_VolumeTexture, nullptr);
    EXPECT_NE(store.m_VolumeTexture, world.m_ColorTable);
    EXPECT_FLOAT_EQ(store.m_FogDensity, worldfile::kDemoStoreTableWeight);
    EXPECT_EQ(store.m_DofType, 2);
    EXPECT_EQ(store.m_DofValues.y, 6.0f * kDemoScale);
    EXPECT_EQ(world.m_VisAreas[0].m_DofType, -1) << "the hall keeps the world's";

    const bool dof = r_dof.GetBool();
    const bool allowed = g_TWorldGlobals.RenderSwitches[0];
    r_dof.SetBool(true);
    g_TWorldGlobals.RenderSwitches[0] = true;
    bool hallTable = false, crossFade = false, storeTable = false, storeFocus = false;
    for (int32_t i = 0; i < 60; ++i)
    {
        Frame(level, 0.1f);
        const VisibleArea* room = world.m_ViewFrames[world.m_RenderViewFrame].CameraArea;
        hallTable |= room == &world.m_VisAreas[0] && world.m_TablePostTexture == world.m_ColorTable &&
                     !world.m_TablePostCrossFading;
        crossFade |= world.m_TablePostCrossFading && world.m_TablePostTexture == world.m_ColorTable &&
                     world.m_TablePostTextureDest == store.m_VolumeTexture;
        storeTable |= room == &store && world.m_TablePostTexture == store.m_VolumeTexture &&
                      !world.m_TablePostCrossFading;
        storeFocus |= room == &store && world.m_Params[7].y == 6.0f * kDemoScale;
    }
    g_TWorldGlobals.RenderSwitches[0] = allowed;
    r_dof.SetBool(dof);
    EXPECT_TRUE(hallTable) << "the world's table in the hall";
    EXPECT_TRUE(crossFade) << "the cross-fade at the door";
    EXPECT_TRUE(storeTable) << "the store room's table once it is done";
    EXPECT_TRUE(storeFocus) << "the store room's focus distance";
}

// Through the store room's window the yard and the post are in view from anywhere on the walk
// across the room, not only from beside the window: the view out is cut by the window's edges.
TEST_F(DemoRenderingTest, FromAcrossTheStoreRoomTheYardAndThePostAreSeenThroughTheWindow)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    TWorldModel* yard = BySaveId(world, worldfile::kDemoYardSaveId);
    TWorldModel* post = BySaveId(world, worldfile::kDemoPostSaveId);
    ASSERT_TRUE(yard != nullptr && post != nullptr);
    ASSERT_EQ(world.m_NumVisAreas, 2);
    const auto seen = [&](const TWorldModel& model)
    {
        const VisibilityData& visible = world.m_ViewFrames[world.m_RenderViewFrame].m_Visible;
        const QTreeData* const* items = visible.GetItems(TERRVIS_STATIC_CHANNEL);
        return std::find(items, items + visible.GetCount(TERRVIS_STATIC_CHANNEL), &model.m_QtreeData) !=
               items + visible.GetCount(TERRVIS_STATIC_CHANNEL);
    };
    int32_t inStore = 0;
    for (int32_t i = 0; i < 58; ++i)
    {
        Frame(level, 0.1f);
        if (world.m_ViewFrames[world.m_RenderViewFrame].CameraArea != &world.m_VisAreas[1] || i < 25)
            continue;
        ++inStore;
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen(*yard));
        EXPECT_TRUE(seen(*post));
    }
    EXPECT_GT(inStore, 20) << "the walk crosses the store room";
}

TEST_F(DemoRenderingTest, OutsideTheWindowTheYardIsDrawnInTheSunsCascades)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    TWorldModel* yard = BySaveId(world, worldfile::kDemoYardSaveId);
    TWorldModel* post = BySaveId(world, worldfile::kDemoPostSaveId);
    ASSERT_TRUE(yard != nullptr && post != nullptr);
    EXPECT_EQ(yard->m_VisArea, nullptr) << "outdoors";
    for (int32_t i = 0; i < 60; ++i)
        Frame(level, 0.1f);
    EXPECT_GT(world.m_CascadeSplitsCast, 0);
    const uint8_t mark = yard->GetModel().m_ChannelByte;
    EXPECT_TRUE(mark >= 1 && mark <= 6) << int(mark);
    const Shader::RenderState* state = QueuedState(world, *yard);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetNumPasses(), 2) << "its colour, then the sun's light from the shadow map";
    EXPECT_EQ(state->m_ConditionKey, 0x88000010u) << "a receiver lit by the sun and a lamp";
}

// Seen from the window, the post's sun shadow lies on the yard in the open to its left: the yard
// is darker there than beside the shadow, as the split's map says for those points.
TEST_F(DemoRenderingTest, ThePostsShadowDarkensTheYardSeenFromTheWindow)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    TerrainWorld& world = *level.World();
    TWorldModel* yard = BySaveId(world, worldfile::kDemoYardSaveId);
    ASSERT_NE(yard, nullptr);
    SwitchOffTheLamps(world);
    for (int32_t i = 0; i < 61; ++i)
        Frame(level, 0.1f);
    ASSERT_GT(world.m_CascadeSplitsCast, 0);
    // The yard reaches from the first split into the second: it is drawn in both, each pass
    // clipped to its split's depths, and keeps the mark of the last.
    ASSERT_EQ(yard->GetModel().m_ChannelByte, 2) << "drawn in the first two splits";
    IDirect3DDevice9* device = m_Server->GetDevice();
    const auto& frame = device->PresentedFrame();
    const uint32_t width = device->PresentedWidth(), height = device->PresentedHeight();
    const Matrix4& vp = world.m_FrameViewProjection;
    // The brightness of the presented pixel a point of the yard's top falls on.
    const auto brightness = [&](const Vector3& p)
    {
        float v[4];
        for (int32_t c = 0; c < 4; ++c)
            v[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
        const int32_t x = int32_t((v[0] / v[3] * 0.5f + 0.5f) * float(width));
        const int32_t y = int32_t((0.5f - v[1] / v[3] * 0.5f) * float(height));
        EXPECT_TRUE(x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height) << x << ", " << y;
        if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height)
            return 0;
        const uint32_t c = frame[size_t(y) * width + size_t(x)];
        return int32_t((c >> 16) & 0xFF) + int32_t((c >> 8) & 0xFF) + int32_t(c & 0xFF);
    };
    // The sun comes down along (-0.4, -0.8, 0.45): the post's upper half throws its shadow to
    // the left of it, in front of the window's view of the post.
    const int32_t shadowed = brightness(Vector3(0.5f, 0.6f, 20.5f) * kDemoScale);
    const int32_t lit = brightness(Vector3(-2.0f, 0.6f, 20.5f) * kDemoScale);
    EXPECT_GT(lit, 0);
    EXPECT_LT(shadowed * 4, lit * 3) << "shadowed " << shadowed << ", lit " << lit;
}

// The figure in the hall carries a skinned decal of the faces of its body that face the walk: the
// entity pass collects it and the decal pass draws it, each frame the figure is in view.
TEST_F(DemoRenderingTest, TheFigureInTheHallIsDrawnWithItsSkinnedDecal)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    const DemoFigureMark* mark = level.FigureMark();
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(mark->Mark(), nullptr);
    EXPECT_EQ(mark->Mark()->m_Model, mark->Figure());
    EXPECT_GT(mark->Mark()->m_NumSkinVertices, 0);
    EXPECT_TRUE(log.Contains("Figure mark: "));
    TerrainWorld& world = *level.World();
    for (int32_t i = 0; i < 5; ++i)
    {
        const int32_t draws = world.m_NumDecalDraws;
        Frame(level, 0.1f);
        if (i < 2)
            continue; // the cull runs a frame behind
        EXPECT_EQ(world.m_SceneLists.NumSkinnedDecals, 1) << "frame " << i;
        EXPECT_GT(world.m_NumDecalDraws, draws) << "frame " << i;
    }
}
} // namespace
} // namespace Vesk::kavrel
