// The demo yard's plants: the world file names the map, the world loads it with its tree and
// grass, both models keep their group, and the plants' programs compile with every constant the
// batched draws set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/ShaderRegistry.h"
#include "TerrainWorld/tests/RenderSceneFixture.h"

#include "ShaderCompileCheck.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/Vegetation.h"
#include "TerrainWorld/VegetationVars.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/RenderTarget.h"
#include "TerrainWorld/TerrainWorld.h"
#include "WorldFileTestSupport.h"
#include "game/DemoScale.h"
#include "support/LogLines.h"
#include "world/DemoVegetation.h"

namespace Vesk::test
{
namespace
{

// The demo world's filters turn the glow on; the switch is given back as it was.
struct KeepGlow
{
    KeepGlow() : on(r_glow.GetBool()) {}
    ~KeepGlow() { r_glow.SetBool(on); }
    bool on;
};

TEST(DemoVegetationTest, ThePlantsProgramsDeclareWhatTheBatchedDrawsSet)
{
    const ShaderCompileCase cases[] = {
        {"Plants.vsh",
         "VS",
         "vs_2_0",
         {"TCameraViewProj", "TWorld", "TDeformFactor1", "TCameraWorldPos", "TFogParameters"}},
        {"PlantsCaster.vsh", "VS", "vs_2_0", {"TWorldViewProjection"}},
    };
    for (const ShaderCompileCase& c : cases)
        ExpectShaderCompiles(c);
}

TEST(DemoVegetationTest, TheMapPlacesTreesAndGrassInsideTheGridOfTheYard)
{
    const vegmap::Map m = worldfile::DemoVegetationMap();
    ASSERT_EQ(m.objects.size(), 2u);
    int32_t trees = 0, grass = 0;
    for (const vegmap::Instance& i : m.instances)
    {
        EXPECT_GT(i.rows[11], 10.0f * kDemoScale) << "outdoors, beyond the store's window";
        EXPECT_LT(i.rows[11], 40.0f * kDemoScale);
        EXPECT_LT(std::abs(i.rows[9]), 12.0f * kDemoScale) << "before the window";
        (i.objectId == 0 ? trees : grass) += 1;
    }
    EXPECT_EQ(trees, 8);
    EXPECT_EQ(grass, 30);
}

TEST_F(WorldFileTest, TheDemoWorldLoadsItsVegetation)
{
    std::vector<worldfile::WorldDemoFile> files;
    worldfile::AppendDemoVegetationFiles(files);
    std::vector<std::unique_ptr<MemoryWorldFile>> mounted;
    for (const worldfile::WorldDemoFile& f : files)
        mounted.push_back(std::make_unique<MemoryWorldFile>(f.path.c_str(), f.bytes, false));
    KeepGlow glow;
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
    EXPECT_FALSE(log.Has("WARNING: Failed to load vegetation map")) << log.All();
    EXPECT_FALSE(log.Has("WARNING: Failed to initialize vegetation")) << log.All();
    const Vegetation* veg = m_World->m_Vegetation;
    ASSERT_NE(veg, nullptr) << log.All();
    EXPECT_EQ(veg->m_NumObjects, 2);
    EXPECT_EQ(veg->m_NumInstances, 38);
    for (int32_t i = 0; i < veg->m_NumObjects; ++i)
    {
        ASSERT_NE(veg->m_Objects[i].Lods[0].BModel, nullptr) << "object " << i << ": " << log.All();
        EXPECT_TRUE(veg->m_Objects[i].Lods[0].HasBox);
    }
}

// A world that keeps its statics leaves its plants to the next world of the same map, which takes
// them (in its own quad tree) without reading the map again; plants of another map are not taken.
TEST_F(WorldFileTest, TheNextLevelOfTheSameMapTakesTheKeptPlants)
{
    std::vector<worldfile::WorldDemoFile> files;
    worldfile::AppendDemoVegetationFiles(files);
    std::vector<std::unique_ptr<MemoryWorldFile>> mounted;
    for (const worldfile::WorldDemoFile& f : files)
        mounted.push_back(std::make_unique<MemoryWorldFile>(f.path.c_str(), f.bytes, false));
    KeepGlow glow;
    for (const bool sameMap : {true, false})
    {
        SCOPED_TRACE(sameMap ? "the same map" : "another map");
        RenderTest::LogLines log;
        ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
        Vegetation* first = m_World->m_Vegetation;
        ASSERT_NE(first, nullptr) << log.All();
        first->AddRef(); // the test's own look at it
        m_World->KeepStatics();
        EXPECT_EQ(TerrainWorld::CachedVegetation(), first);
        if (!sameMap)
            first->m_MapName = "levels\\elsewhere\\plants.vveg";
        FreshWorld();
        // The count is of holders beyond the first.
        EXPECT_EQ(first->GetRefCount(), 1) << "the cache's and the test's";
        ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
        Vegetation* second = m_World->m_Vegetation;
        ASSERT_NE(second, nullptr) << log.All();
        EXPECT_EQ(second == first, sameMap);
        EXPECT_EQ(log.Has("kept from the last level"), sameMap) << log.All();
        EXPECT_EQ(second->m_Leafs[0].CellStamp, &m_World->m_QuadTree->GetCell(0, 0).VisitStamp);
        EXPECT_EQ(second->m_QuadTree, m_World->m_QuadTree);
        m_World->DropStatics();
        EXPECT_EQ(TerrainWorld::CachedVegetation(), nullptr);
        EXPECT_EQ(first->GetRefCount(), sameMap ? 1 : 0) << "the world's and the test's, or the test's alone";
        first->Release();
        FreshWorld();
    }
}

// The demo world on the device, with the plants' effect and programs packed as the data builder
// packs them and the "plants" alias of its shader list.
class DemoVegetationDrawTest : public RenderSceneTest
{
protected:
    void SetUp() override
    {
        RenderSceneTest::SetUp();
        for (const char* id : {"ps", "vs"})
        {
            const char* root = g_opServerSingleton->GetRootPath(id);
            m_Roots.emplace_back(id, root != nullptr ? root : "");
            g_opServerSingleton->SetRootPath(id, "Shaders\\");
        }
        const std::string source = VESK_SOURCE_DIR "/tools/databuilder/";
        for (const char* name : {"shaders/Plants.vsh", "shaders/PlantsCaster.vsh",
                                 "shaders/CascadeCaster.psh", "effects/Plants.vfx"})
        {
            std::ifstream f(source + name, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(text.empty()) << name;
            Add(std::string("Shaders\\") + (std::strchr(name, '/') + 1),
                worldfile::Bytes(text.begin(), text.end()));
        }
        std::vector<worldfile::WorldDemoFile> files;
        worldfile::AppendDemoVegetationFiles(files);
        for (const worldfile::WorldDemoFile& f : files)
            Add(f.path, f.bytes);
        Shader::ShaderAlias alias;
        std::strcpy(alias.Alias, "plants");
        alias.File = "Shaders\\Plants.vfx";
        Shader::Registry::Aliases().push_back(alias);
    }
    void TearDown() override
    {
        // The world (and the plants' models) first, then the plants' effects, which stay
        // registered for the program's life and hold the render server, then the server.
        if (m_World != nullptr)
        {
            m_World->Shutdown();
            delete m_World;
            m_World = nullptr;
        }
        for (int32_t i = Shader::GetNumLoadedEffects() - 1; i >= 0; --i)
            if (Shader::Effect* e = Shader::GetLoadedEffect(i);
                std::strstr(e->m_Name.Get(), "Plants.vfx") != nullptr)
                Shader::ReleaseRegisteredEffect(e);
        RenderSceneTest::TearDown();
        Shader::Registry::Aliases().pop_back();
        for (const auto& [id, root] : m_Roots)
            g_opServerSingleton->SetRootPath(id.c_str(), root.c_str());
        for (const std::string& name : m_Files)
            VFS_RemoveMemoryFile(name.c_str(), 1);
    }
    void Add(const std::string& name, const worldfile::Bytes& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile(name.c_str(), block, int(bytes.size())));
        m_Files.push_back(name);
    }
    std::vector<std::pair<std::string, std::string>> m_Roots;
    std::vector<std::string> m_Files;
};

TEST_F(DemoVegetationDrawTest, TheYardsPlantsAreDrawnInBatchesThroughThePlantsEffect)
{
    KeepGlow glow;
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
    Vegetation* veg = m_World->m_Vegetation;
    ASSERT_NE(veg, nullptr) << log.All();
    EXPECT_FALSE(log.Has("WARNING: Plants shader")) << log.All();
    for (int32_t i = 0; i < veg->m_NumObjects; ++i)
    {
        const Vegetation::Lod& lod = veg->m_Objects[i].Lods[0];
        ASSERT_EQ(lod.NumGroups, 1) << "object " << i << ": " << log.All();
        EXPECT_NE(lod.Groups[0].NormalState, nullptr);
        EXPECT_NE(lod.Groups[0].ShadowState, nullptr);
        EXPECT_EQ(lod.Groups[0].Effect->m_Key, Vegetation::PLANTS_EFFECT_KEY);
    }
    // The quad tree's cell visits are the world cull's; here every cell counts as seen.
    for (int32_t i = 0; i < veg->m_SizeofGrid * veg->m_SizeofGrid; ++i)
        veg->m_Leafs[i].CellStamp = nullptr;
    // From the store's window, looking out over the grass at the trees.
    Camera camera = At(Vector3(0.0f, 1.7f, 9.0f) * kDemoScale);
    camera.SetTarget(Vector3(0.0f, 1.0f, 24.0f) * kDemoScale);
    camera.Update();
    Vegetation::CullFrame& frame = m_World->m_VegetationFrames[0]; // the storage the world bound
    veg->Cull(camera, 1, nullptr, nullptr, 0, true, false, false, frame);
    ASSERT_NE(frame.RenderObjects, nullptr);
    veg->SetFrame(frame);
    const uint32_t before = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
    m_Server->BeginFrame();
    veg->Render(&camera, m_Server, m_Server->GetRenderManager(), nullptr, nullptr, false, false, -1);
    m_Server->EndFrame();
    EXPECT_GE(veg->m_DrawCalls, 2) << "the trees' batch and the grass's";
    EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive) - before,
              uint32_t(veg->m_DrawCalls));
    // Looking away, nothing is drawn.
    camera.SetTarget(Vector3(0.0f, 1.7f, -10.0f) * kDemoScale);
    camera.Update();
    veg->Cull(camera, 1, nullptr, nullptr, 0, true, false, false, frame);
    EXPECT_EQ(frame.RenderObjects, nullptr);
    veg->SetFrame(frame);
    m_Server->BeginFrame();
    veg->Render(&camera, m_Server, m_Server->GetRenderManager(), nullptr, nullptr, false, false, -1);
    m_Server->EndFrame();
    EXPECT_EQ(veg->m_DrawCalls, 0);
}

// The trees' trunks are solid, the grass is not: a box at the first tree's trunk collects it, one
// between the first two trees nothing.
TEST_F(DemoVegetationDrawTest, TheTreesTrunksAreSolidAndTheGrassIsNot)
{
    KeepGlow glow;
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
    const Vegetation* veg = m_World->m_Vegetation;
    ASSERT_NE(veg, nullptr) << log.All();
    EXPECT_FALSE(log.Has("doesn't have collision model")) << log.All();
    EXPECT_NE(veg->m_Objects[0].Flags & Vegetation::FLAG_COLLIDABLE, 0u) << log.All();
    EXPECT_EQ(veg->m_Objects[1].Flags & Vegetation::FLAG_COLLIDABLE, 0u);
    EXPECT_EQ(veg->m_Colliders.size(), 8u);
    const vegmap::Instance first = worldfile::DemoVegetationMap().instances[0];
    const Vector3 trunk(first.rows[9], first.rows[10] + 1.0f * kDemoScale, first.rows[11]);
    const Vector3 reach(0.1f, 0.1f, 0.1f);
    m_World->CollectInBox({trunk - reach, trunk + reach}, 1, false, 0xFFFFFFFFu, 0xFFu);
    ASSERT_EQ(m_World->m_CollisionBuffers.NumVegetation, 1);
    const Vector3 between = trunk + Vector3(1.3f, 0.0f, 0.0f) * kDemoScale;
    m_World->CollectInBox({between - reach, between + reach}, 1, false, 0xFFFFFFFFu, 0xFFu);
    EXPECT_EQ(m_World->m_CollisionBuffers.NumVegetation, 0);
}

// Sun shadows in one split reaching past the yard, the plants' casters and split walks counted
// over a few world frames from the store's window.
class DemoVegetationCascadeTest : public DemoVegetationDrawTest
{
protected:
    Vegetation* Load(RenderTest::LogLines& log)
    {
        if (!LoadWorld(worldfile::DemoWorldFile()))
            return nullptr;
        m_World->Update(0.0f, 0.0f, 0);
        m_Shadow = std::make_unique<RenderManager>(true); // the casters' manager the renderer would give
        m_World->m_ShadowManager = m_Shadow.get();
        // The receivers' depth remap, as the world's effects declare it.
        const float zero[4] = {0, 0, 0, 0};
        Shader::Parameters* params = Shader::g_pShaderParameters;
        const int32_t found = params->FindIndex("DepthBias");
        m_World->m_ShaderHandles[SHADERH_DEPTHBIAS] =
            uint32_t(found >= 0 ? found : params->AddFloat4("DepthBias", zero));
        Vegetation* veg = m_World->m_Vegetation;
        if (veg == nullptr)
            return nullptr;
        EXPECT_FALSE(log.Has("WARNING: Plants shader")) << log.All();
        // The quad tree's cell visits are the world cull's; here every cell counts as seen.
        for (int32_t i = 0; i < veg->m_SizeofGrid * veg->m_SizeofGrid; ++i)
            veg->m_Leafs[i].CellStamp = nullptr;
        return veg;
    }
    void Frames(bool sunShadows, int32_t n = 3)
    {
        Camera camera = At(Vector3(0.0f, 1.7f, 9.0f) * kDemoScale);
        camera.SetTarget(Vector3(0.0f, 1.0f, 24.0f) * kDemoScale);
        camera.Update();
        const int32_t size = r_shadowmapsize.GetInt(), splits = r_csmsplits.GetInt();
        const float distance = r_csmdist.GetFloat();
        r_shadowmapsize.SetInt(sunShadows ? 1024 : 0);
        r_csmsplits.SetInt(sunShadows ? 1 : 0);
        r_csmdist.SetFloat(60.0f * kDemoScale);
        for (int32_t i = 0; i < n; ++i)
        {
            m_Server->BeginFrame();
            m_World->Render(float(i) * 0.1f, 0.1f, &camera, 0);
            m_Server->EndFrame();
        }
        r_shadowmapsize.SetInt(size);
        r_csmsplits.SetInt(splits);
        r_csmdist.SetFloat(distance);
    }
    // Whether the split's map holds something nearer the sun than the point (the receivers' test).
    bool Shadowed(const Vector3& p)
    {
        IDirect3DSurface9* map = m_World->m_ShadowTarget->GetRenderSurface();
        const uint8_t* bits = map->Bits();
        const float width = float(m_World->m_ShadowTarget->m_rtWidth);
        const float height = float(m_World->m_ShadowTarget->m_rtHeight);
        const Matrix4& shadow = m_World->m_SplitShadowMatrices[0];
        float v[4];
        for (int32_t c = 0; c < 4; ++c)
            v[c] = p.x * shadow.m[0][c] + p.y * shadow.m[1][c] + p.z * shadow.m[2][c] + shadow.m[3][c];
        const float u = v[0] / v[3], t = v[1] / v[3], depth = v[2] / v[3];
        const int32_t x = std::clamp(int32_t(u * width), 0, int32_t(width) - 1);
        const int32_t y = std::clamp(int32_t(t * height), 0, int32_t(height) - 1);
        float texel = 0.0f;
        std::memcpy(&texel, bits + size_t(y) * size_t(map->Pitch()) + size_t(x) * 4, 4);
        const float* bias = Shader::g_pShaderParameters->GetFloat4(m_World->m_ShaderHandles[SHADERH_DEPTHBIAS]).Value;
        return depth - bias[0] > texel * bias[1] + bias[3];
    }
    void TearDown() override
    {
        if (m_World != nullptr)
            m_World->m_ShadowManager = nullptr;
        DemoVegetationDrawTest::TearDown();
        m_Shadow.reset();
    }
    std::unique_ptr<RenderManager> m_Shadow;
};

// The yard's trees stand in the sun's only split: their casters go into its map (a point inside
// a tree's trunk lies behind what the map holds there, open ground does not) unless "rvs" is
// off, and the plants are drawn by the split's walk, which takes them all, so the opaque pass
// draws none again. Without sun shadows the opaque pass draws them all.
TEST_F(DemoVegetationCascadeTest, TheTreesCastIntoTheSplitAndAreDrawnOnceSplitBySplit)
{
    KeepGlow glow;
    RenderTest::LogLines log;
    Vegetation* veg = Load(log);
    ASSERT_NE(veg, nullptr) << log.All();
    const vegmap::Map m = worldfile::DemoVegetationMap();
    Vector3 tree{0, 0, 0};
    for (const vegmap::Instance& i : m.instances)
        if (i.objectId == 0)
        {
            tree = Vector3(i.rows[9], i.rows[10], i.rows[11]);
            break;
        }
    const bool rvsWas = rvs.GetBool();
    // Without a depth map, with the depth map as a pass of its own before the cascades, and with
    // it written split by split inside them (then the splits draw their depth walk again in colour).
    const bool depthWas = r_depthmap.GetBool(), passWas = r_depthmappass.GetBool();
    for (const auto& [depthMap, ownPass] : {std::pair{false, false}, std::pair{true, true}, std::pair{true, false}})
    for (const bool plantShadows : {true, false})
    {
        SCOPED_TRACE(testing::Message() << (plantShadows ? "plant shadows on" : "plant shadows off")
                                        << (depthMap ? (ownPass ? ", depth map pass" : ", depth by split") : ""));
        r_depthmap.SetBool(depthMap);
        r_depthmappass.SetBool(ownPass);
        rvs.SetBool(plantShadows);
        const int32_t casts = m_World->m_VegetationSplitCasts, draws = m_World->m_VegetationSplitDraws;
        Frames(true);
        ASSERT_NE(m_World->m_ShadowTarget, nullptr);
        EXPECT_EQ(m_World->m_VegetationSplitCasts - casts, plantShadows ? 3 : 0);
        EXPECT_GE(m_World->m_VegetationSplitDraws - draws, 3 * 2) << "trees and grass in every frame's split";
        EXPECT_EQ(veg->m_DrawCalls, 0) << "the split took every plant; none is left for the opaque pass";
        EXPECT_EQ(Shadowed(tree + Vector3(0.0f, 2.0f, 0.0f) * kDemoScale), plantShadows)
            << "inside the crown";
        EXPECT_FALSE(Shadowed(Vector3(30.0f, 0.0f, 40.0f) * kDemoScale)) << "open ground far from the trees";
    }
    r_depthmap.SetBool(depthWas);
    r_depthmappass.SetBool(passWas);
    rvs.SetBool(rvsWas);
    const int32_t draws = m_World->m_VegetationSplitDraws;
    Frames(false);
    EXPECT_EQ(m_World->m_VegetationSplitDraws, draws);
    EXPECT_GE(veg->m_DrawCalls, 2) << "the full walk of the opaque pass";
    EXPECT_FALSE(log.Has("WARNING: Vegetation")) << log.All();
    EXPECT_FALSE(log.Has("WARNING: Plants")) << log.All();
}

// The depth map's pass draws the plants' walk too, with the same draws as the colour pass.
TEST_F(DemoVegetationCascadeTest, TheDepthPassDrawsThePlants)
{
    KeepGlow glow;
    RenderTest::LogLines log;
    Vegetation* veg = Load(log);
    ASSERT_NE(veg, nullptr) << log.All();
    Frames(false);
    const int32_t colour = veg->m_DrawCalls;
    ASSERT_GE(colour, 2);
    ASSERT_TRUE(m_World->CheckCreateDepthBuffer());
    const uint32_t before = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
    m_Server->BeginFrame();
    veg->m_DrawCalls = 0;
    EXPECT_TRUE(m_World->RenderDepthMap(false, true));
    m_Server->EndFrame();
    EXPECT_EQ(veg->m_DrawCalls, colour);
    EXPECT_GE(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive) - before, uint32_t(colour));
    // Without the plants the pass draws none of them.
    veg->m_DrawCalls = 0;
    m_Server->BeginFrame();
    m_World->RenderDepthMap(false, false);
    m_Server->EndFrame();
    EXPECT_EQ(veg->m_DrawCalls, 0);
}

} // namespace
} // namespace Vesk::test
