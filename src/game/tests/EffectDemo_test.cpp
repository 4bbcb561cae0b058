// The game's effects: the shader conditions, the shader arena with the shader list as its
// fallback, and the cube drawn through the effect of its alias (its passes, then the restore
// pass), the same picture from the arena and from the effect text.
#include "game/tests/showcase/EffectDemo.h"
#include "DemoEffectData.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoShaders.h"
#include "game/tests/showcase/RenderDemo.h"

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/Texture.h"
#include "UI/ConVar.h"
#include "databuilder/DemoEffects.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

// The demo's effect files, programs, shader list, arena and texture in a data folder of the
// test's own, and a render server over it.
class EffectDemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "game" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        m_Root = new RootServer();
        VFS_AddRootPath((m_Dir / "data").string().append("/").c_str());
        LoadBuffer::Initialize(1u << 22);
        SetRenderRootPaths(std::string());
        for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
            Write("Shaders/" + e.path().filename().string(), Read(e.path()));
        test::WriteDemoEffectData(m_Dir / "data");
        window::RegisterClassEx("EffectDemoTest", window::DefWindowProc);
        m_Window = window::CreateWindow("EffectDemoTest", "demo", window::WS_CAPTION, 0, 0, 64, 48);
        m_Server = StartRenderServer(m_Window, 64, 48, nullptr);
        ASSERT_NE(m_Server, nullptr);
    }
    void TearDown() override
    {
        ReleaseEffects();
        StopRenderServer(m_Server);
        if (m_Window)
            window::DestroyWindow(m_Window);
        delete m_Root;
        LoadBuffer::Dispose();
        ConVar::Find("r_use3dc")->SetBool(false);
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& relative, const std::string& bytes)
    {
        const fs::path p = m_Dir / "data" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // One frame of the cube on a dark clear, drawn by draw (the cube, its world and view-projection):
    // the picture presented.
    template <class Draw>
    std::vector<uint32_t> Frame(const Draw& draw)
    {
        DemoCube cube(*m_Server);
        D3DXMATRIX world, view, proj, viewProj;
        D3DXMatrixRotationYawPitchRoll(&world, 0.6f, 0.4f, 0.0f);
        D3DXVECTOR3 eye = {0, 1.5f * kDemoScale, -6.0f * kDemoScale}, at = {0, 0, 0}, up = {0, 1, 0};
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, 0.9f, 64.0f / 48.0f, 0.5f * kDemoScale, 50.0f * kDemoScale);
        D3DXMatrixMultiply(&viewProj, &view, &proj);
        m_Server->BeginFrame();
        m_Server->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        draw(cube, world, viewProj);
        m_Server->EndFrame();
        m_Server->Present(nullptr);
        return m_Server->GetDevice()->PresentedFrame();
    }
    // The cube through its effect.
    std::vector<uint32_t> DrawFrame(EffectCube& effect, int32_t& passes)
    {
        return Frame([&](DemoCube& cube, const D3DXMATRIX& world, const D3DXMATRIX& viewProj)
                     { passes = effect.Draw(cube, world, viewProj); });
    }

    static constexpr uint32_t kClear = 0xFF102030u;
    fs::path m_Dir;
    RootServer* m_Root = nullptr;
    window::HWND m_Window = nullptr;
    RenderServer* m_Server = nullptr;
};


TEST_F(EffectDemoTest, TheEffectsComeFromTheArenaOrElseFromTheShaderList)
{
    const std::string arena = demoeffects::ArenaBytes();
    std::string broken = arena;
    broken[0] ^= 0x20; // the header's tag
    struct Case
    {
        const char* name;
        bool useArena;
        bool hasArena;
        std::string arenaBytes;
        EffectSource source;
        bool logsLoad;
    };
    const Case cases[] = {
        {"the arena", true, true, arena, EffectSource::Arena, true},
        {"the arena turned off", false, true, arena, EffectSource::ShaderList, false},
        {"no arena file", true, false, "", EffectSource::ShaderList, false},
        {"a refused arena", true, true, broken, EffectSource::ShaderList, true},
        {"an empty arena file", true, true, "", EffectSource::ShaderList, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(m_Dir / "data" / "Shaders" / "Shaders.vfxa");
        if (c.hasArena)
            Write("Shaders/Shaders.vfxa", c.arenaBytes);
        test::LogLines log;
        EXPECT_EQ(PrepareEffects(c.useArena), c.source);
        EXPECT_EQ(log.Contains("Load shader arena.."), c.logsLoad);
        // (The log folds a warning repeated at once into a count.)
        EXPECT_EQ(log.Contains("WARNING: The shader arena Shaders\\Shaders.vfxa was refused") ||
                      log.Contains("WARNING: the previous warning was repeated"),
                  c.logsLoad && c.source != EffectSource::Arena);
        // The three conditions, registered once however often the steps run.
        ASSERT_EQ(Shader::GetNumShaderConditions(), 3);
        EXPECT_STREQ(Shader::GetShaderConditionName(0), "SHADER_PLANTS");
        EXPECT_EQ(Shader::GetShaderConditionMask(1), 0x20000u);
        EXPECT_EQ(Shader::FindShaderConditionMask("SHADER_LIGHTMAP"), 0x40000u);
        // Both sources know the aliases and the shared parameters.
        EXPECT_EQ(Shader::GetNumShaderAliases(), 6); // with the plants
        EXPECT_GE(Shader::g_pShaderParameters->FindIndex("LightColor"), 0);
        // Among them every one the terrain world sets.
        for (const char* name : {"DepthBias", "SunDirection", "CameraPlanes", "CSMShadowRange", "LightParamsQ",
                                 "HumanSkinAmbient", "ScreenSize"})
            EXPECT_GE(Shader::g_pShaderParameters->FindIndex(name), 0) << name;
        for (const char* name : {"SunColors", "OceanParams"})
            EXPECT_GE(Shader::g_pShaderParameters->FindArrayIndex(name), 0) << name;
        {
            EffectCube cube;
            ASSERT_TRUE(cube.Ready());
            EXPECT_EQ(cube.GetEffect()->IsArenaEffect(), c.source == EffectSource::Arena);
            EXPECT_EQ(cube.GetEffect()->GetAliasIndex(), 0);
        }
        ReleaseEffects();
    }
    // Neither the arena nor the list: no effect, and the cube is not drawn through one.
    fs::remove(m_Dir / "data" / "Shaders" / "Shaders.vfxa");
    fs::remove(m_Dir / "data" / "Shaders" / "shaders.veskvs");
    test::LogLines log;
    EXPECT_EQ(PrepareEffects(), EffectSource::None);
    EXPECT_TRUE(log.Contains("WARNING: Failed to read the shader list Shaders\\shaders.veskvs"));
    EffectCube cube;
    EXPECT_FALSE(cube.Ready());
    EXPECT_TRUE(log.Contains("WARNING: No effect for the alias Cube"));
    int32_t passes = -1;
    DrawFrame(cube, passes);
    EXPECT_EQ(passes, 0);
}

TEST_F(EffectDemoTest, TheCubeIsDrawnThroughItsPassesAndRestorePassAlikeFromBothSources)
{
    std::vector<uint32_t> frames[2];
    for (int source = 0; source < 2; ++source)
    {
        SCOPED_TRACE(source == 0 ? "arena" : "shader list");
        ASSERT_EQ(PrepareEffects(source == 0), source == 0 ? EffectSource::Arena : EffectSource::ShaderList);
        {
            EffectCube effect;
            ASSERT_TRUE(effect.Ready());
            const Shader::RenderState* rs = effect.GetEffect()->GetDefaultRenderState();
            ASSERT_NE(rs, nullptr);
            ASSERT_NE(rs->GetRestorePass(), nullptr);
            const uint32_t draws = Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive);
            const uint32_t replays = Gpu::GetDeviceCallCount(Gpu::DeviceCall::ApplyStateBlock);
            int32_t passes = 0;
            frames[source] = DrawFrame(effect, passes);
            EXPECT_EQ(passes, 1);
            EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), draws + 1);
            // The pass's states and the restore pass's, each one replay.
            EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::ApplyStateBlock), replays + 2);
            // The pass turned culling off for the cube; the restore pass put it back.
            uint32_t cull = 0;
            m_Server->GetDevice()->GetRenderState(D3DRS_CULLMODE, &cull);
            EXPECT_EQ(cull, uint32_t(D3DCULL_CCW));
            // The cube covers the middle of the picture, lit and textured by the effect's programs.
            const std::vector<uint32_t>& f = frames[source];
            ASSERT_EQ(f.size(), 64u * 48u);
            EXPECT_NE(f[24 * 64 + 32] | 0xFF000000u, kClear);
            EXPECT_EQ(f[0] | 0xFF000000u, kClear);
        }
        ReleaseEffects();
    }
    EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(EffectDemoTest, TheEffectDrawsWhatTheSameProgramsAndStatesDrawByHand)
{
    ASSERT_EQ(PrepareEffects(), EffectSource::Arena);
    std::vector<uint32_t> byEffect;
    {
        EffectCube effect;
        int32_t passes = 0;
        byEffect = DrawFrame(effect, passes);
        ASSERT_EQ(passes, 1);
    }
    // The cube's own programs compute the same light from the same registers; the data's light,
    // the pass's states, the sampler's states and its texture are set one by one.
    DemoShaders shaders;
    ASSERT_TRUE(LoadDemoShaders(*m_Server, shaders));
    Texture* texture = Shader::g_pShaderParameters->GetSlotTexture(1, 1);
    ASSERT_NE(texture, nullptr);
    m_Server->ResetStateCache();
    const std::vector<uint32_t> byHand = Frame(
        [&](DemoCube& cube, const D3DXMATRIX& world, const D3DXMATRIX& viewProj)
        {
            IDirect3DDevice9* d = m_Server->GetDevice();
            for (auto [state, value] : {std::pair{D3DRS_ZENABLE, 1u}, {D3DRS_ZWRITEENABLE, 1u},
                                        {D3DRS_ZFUNC, uint32_t(D3DCMP_LESSEQUAL)},
                                        {D3DRS_CULLMODE, uint32_t(D3DCULL_NONE)}, {D3DRS_ALPHABLENDENABLE, 0u},
                                        {D3DRS_ALPHATESTENABLE, 0u}})
                d->SetRenderState(state, value);
            for (auto [state, value] : {std::pair{D3DSAMP_MINFILTER, uint32_t(D3DTEXF_LINEAR)},
                                        {D3DSAMP_MAGFILTER, uint32_t(D3DTEXF_LINEAR)},
                                        {D3DSAMP_MIPFILTER, uint32_t(D3DTEXF_POINT)},
                                        {D3DSAMP_ADDRESSU, uint32_t(D3DTADDRESS_CLAMP)},
                                        {D3DSAMP_ADDRESSV, uint32_t(D3DTADDRESS_CLAMP)},
                                        {D3DSAMP_ADDRESSW, uint32_t(D3DTADDRESS_WRAP)}})
                d->SetSamplerState(0, state, value);
            m_Server->SetTexture(0, texture->GetTexture());
            m_Server->SetVertexShader(shaders.vertex);
            m_Server->SetPixelShader(shaders.pixel);
            SetDemoShaderConstants(d, shaders, world, viewProj);
            cube.Draw();
        });
    m_Server->SetVertexShader(nullptr);
    m_Server->SetPixelShader(nullptr);
    m_Server->SetTexture(0, nullptr);
    ReleaseDemoShaders(shaders);
    EXPECT_EQ(byEffect, byHand);
}

TEST_F(EffectDemoTest, TheTintScalesTheSharedLightAndIsTakenBack)
{
    ASSERT_EQ(PrepareEffects(), EffectSource::Arena);
    Shader::Parameters& params = *Shader::g_pShaderParameters;
    const float* color = params.GetFloat4(uint32_t(params.FindIndex("LightColor"))).Value;
    const float* ambient = params.GetFloat4(uint32_t(params.FindIndex("AmbientColor"))).Value;
    std::vector<uint32_t> plain, dark;
    int32_t passes = 0;
    {
        EffectCube effect;
        plain = DrawFrame(effect, passes);
        const float half[3] = {0.5f, 0.0f, 1.0f};
        effect.SetTint(half);
        EXPECT_FLOAT_EQ(color[0], 0.95f * 0.5f);
        EXPECT_FLOAT_EQ(color[1], 0.0f);
        EXPECT_FLOAT_EQ(color[2], 0.8f);
        EXPECT_FLOAT_EQ(color[3], 1.0f); // alpha is left alone
        EXPECT_FLOAT_EQ(ambient[0], 0.2f * 0.5f);
        const float black[3] = {0.0f, 0.0f, 0.0f};
        effect.SetTint(black);
        dark = DrawFrame(effect, passes);
        effect.SetTint(nullptr);
        EXPECT_FLOAT_EQ(color[0], 0.95f);
        effect.SetTint(half);
    }
    // The cube's light reaches its programs every frame: unlit, the middle of it goes black.
    EXPECT_NE(plain[24 * 64 + 32] & 0xFFFFFFu, 0u);
    EXPECT_EQ(dark[24 * 64 + 32] & 0xFFFFFFu, 0u);
    // Given up, the effect leaves the parameters as the data gave them.
    EXPECT_FLOAT_EQ(color[0], 0.95f);
    EXPECT_FLOAT_EQ(ambient[0], 0.2f);
}

} // namespace
