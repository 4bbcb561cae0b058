// The figure model in the demo frame: the demo data's figure binds to an instance, is posed by
// its skeleton's curves and draws one call per group through the render server with the default
// vertex program; the crate is batched at start-up and its copies logged; without the data
// nothing is drawn and the frame keeps its cube.
#include "game/tests/showcase/FigureDemo.h"

#include "Animation/Skeleton.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/Shaders.h"
#include "game/tests/showcase/DemoFrame.h"
#include "game/tests/showcase/DemoResources.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/EffectDemo.h"
#include "game/tests/showcase/RenderDemo.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "support/LogLines.h"
#include "DemoEffectData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace Vesk::kavrel
{
namespace
{

class FigureDemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "game" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir / "data" / "Shaders");
        fs::create_directories(m_Dir / "user");
        for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "tools/databuilder/shaders"))
            fs::copy_file(e.path(), m_Dir / "data" / "Shaders" / e.path().filename());
        m_Root = new RootServer();
        VFS_AddRootPath((m_Dir / "data").string().append("/").c_str());
        LoadBuffer::Initialize(1u << 22);
        SetRenderRootPaths((m_Dir / "user").string());
        window::RegisterClassEx("FigureDemoTest", window::DefWindowProc);
        m_Window = window::CreateWindow("FigureDemoTest", "demo", window::WS_CAPTION, 0, 0, 160, 120);
        VideoValidator filter;
        m_Server = StartRenderServer(m_Window, 160, 120, &filter);
        ASSERT_NE(m_Server, nullptr);
    }
    void TearDown() override
    {
        VmfModelRef::ReleaseAll();
        ReleaseEffects(); // after the models: their materials hold effects
        StopRenderServer(m_Server);
        window::DestroyWindow(m_Window);
        window::UnregisterClass("FigureDemoTest");
        for (const std::string& path : m_Added)
            VFS_RemoveMemoryFile(path.c_str(), 1);
        delete m_Root;
        LoadBuffer::Dispose();
    }
    void AddDemoFiles()
    {
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
        {
            void* block = std::malloc(f.data.size());
            std::memcpy(block, f.data.data(), f.data.size());
            ASSERT_EQ(VFS_AddMemoryFile(f.path.c_str(), block, int(f.data.size())), 1) << f.path;
            m_Added.push_back(f.path);
        }
    }
    static uint32_t Draws() { return Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive); }

    fs::path m_Dir;
    RootServer* m_Root = nullptr;
    window::HWND m_Window = nullptr;
    RenderServer* m_Server = nullptr;
    std::vector<std::string> m_Added;
};

TEST_F(FigureDemoTest, TheFigureIsPosedAndDrawnAndTheCrateBatched)
{
    AddDemoFiles();
    test::LogLines log;
    FigureDemo figure(*m_Server);
    ASSERT_TRUE(figure.Ready()) << log.lines.size();
    EXPECT_EQ(figure.BatchedCopies(), 64);
    EXPECT_TRUE(log.Contains("Batched model <models\\crate.vmf>: 64 copies of 1 meshes"));
    EXPECT_TRUE(log.Contains("Model <models\\figure.vmf>: "));
    EXPECT_TRUE(log.Contains("Skin 0 of <models\\figure.vmf>: 3 materials, the first drawn by effect \"default\""));
    const Skin* skin = figure.Context().GetModel()->GetSkin(0);
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->GetFlags() & SKIN_FLAG_ACQUIRED);
    EXPECT_NE(skin->GetMaterial(0)->GetEffect(), nullptr); // the render server's default effect at least
    const VmfModelContext& context = figure.Context();
    ASSERT_GE(context.GetNumSkelContexts(), 1);
    const SkeletonContext& bones = context.GetSkelRecord(0).Context;
    int32_t groups = 0;
    for (int32_t i = 0; i < context.GetModel()->GetNumMeshes(); ++i)
        if (context.GetEnabledMask() & (1u << i))
            groups += context.GetModel()->GetMesh(0, i)->GetNumMeshGroups();

    figure.Update(0.0f);
    const Vector3 start = bones.m_BonesTM[22].GetTranslation();
    figure.Update(0.24f); // a quarter of the walk: the left foot's bone has moved
    EXPECT_GT((bones.m_BonesTM[22].GetTranslation() - start).GetLength(), 0.05f * kDemoScale);

    D3DXMATRIX viewProj;
    D3DXMatrixIdentity(&viewProj);
    const uint32_t before = Draws();
    m_Server->BeginFrame();
    figure.Draw(viewProj, nullptr);
    m_Server->EndFrame();
    EXPECT_EQ(Draws(), before + uint32_t(groups));
}

TEST_F(FigureDemoTest, TheMaterialsBindTheDemoEffectInTheVariantOfTheirMeshesSkinning)
{
    AddDemoFiles();
    test::WriteDemoEffectData(m_Dir / "data");
    // The body is skinned with two bones per vertex; the prop and the beacon are not.
    const struct
    {
        int32_t material;
        uint32_t key;
        uint32_t skinFlag;
    } kMaterials[] = {{0, Shader::KEY_SKINNED_2, VSK_SKIN_BONES_2}, {1, 0, 0}, {2, 0, 0}};
    for (const bool arena : {true, false})
    {
        SCOPED_TRACE(arena ? "from the arena" : "from the shader list");
        ASSERT_EQ(PrepareEffects(arena), arena ? EffectSource::Arena : EffectSource::ShaderList);
        {
            test::LogLines log;
            FigureDemo figure(*m_Server);
            ASSERT_TRUE(figure.Ready());
            EXPECT_TRUE(
                log.Contains("Skin 0 of <models\\figure.vmf>: 3 materials, the first drawn by effect \"demo\""));
            EXPECT_FALSE(log.Contains("(not found)"));
            const VmfModelRef& model = *figure.Context().GetModel();
            ASSERT_EQ(model.GetNumSkins(), 2);
            for (int32_t s = 0; s < model.GetNumSkins(); ++s)
                for (const auto& m : kMaterials)
                {
                    SCOPED_TRACE(::testing::Message() << "skin " << s << ", material " << m.material);
                    const Material* material = model.GetSkin(s)->GetMaterial(m.material);
                    ASSERT_NE(material, nullptr);
                    EXPECT_STREQ(material->GetEffectName(), "demo"); // no fallback to "default"
                    const Shader::Effect* effect = material->GetEffect();
                    ASSERT_NE(effect, nullptr);
                    EXPECT_STREQ(effect->GetName(), "Shaders\\Demo.vfx");
                    EXPECT_EQ(effect->GetKey(), m.key);
                    EXPECT_EQ(effect->IsArenaEffect(), arena);
                    // The variant's pass skins in the default vertex program, which built.
                    const Shader::Pass* pass = effect->GetDefaultRenderState()->GetPass(0);
                    EXPECT_STREQ(pass->m_VertexShaderName.Get(), "vs:Default.vsh");
                    EXPECT_EQ(pass->m_VertexShaderKey.flags & (VSK_SKIN_BONES_2 | VSK_SKIN_BONES_3 | VSK_SKIN_BONES_4),
                              m.skinFlag);
                    EXPECT_NE(pass->GetVertexShader(), nullptr);
                }
        }
        VmfModelRef::ReleaseAll();
        ReleaseEffects();
    }
}

TEST_F(FigureDemoTest, ThePosedFigureDrawsItsReferenceImage)
{
    AddDemoFiles();
    FigureDemo figure(*m_Server);
    ASSERT_TRUE(figure.Ready());
    // A quarter into the wave, the clip after the walk's in the figure's curves: the right arm
    // raised, its forearm swung out.
    figure.Update((writers::kDemoWaveFrame + 6.0f) / 25.0f);
    // The figure from in front and to its left, a little above its middle, so that the raised arm
    // shows beside the body; the groups take their material's colour.
    D3DXMATRIX view, proj, viewProj;
    constexpr float u = kDemoScale;
    D3DXVECTOR3 eye = {-1.0f * u, -0.6f * u, -2.7f * u}, at = {-3.2f * u, -1.0f * u, -0.5f * u},
                up = {0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, 160.0f / 120.0f, 0.5f * u, 50.0f * u);
    D3DXMatrixMultiply(&viewProj, &view, &proj);
    IDirect3DDevice9* device = m_Server->GetDevice();
    m_Server->BeginFrame();
    constexpr uint32_t kBackground = 0xFF203040u;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_Server->SetLighting(false);
    m_Server->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    figure.Draw(viewProj, nullptr);
    m_Server->EndFrame();
    m_Server->Present(nullptr);
    const std::vector<uint32_t>& frame = device->PresentedFrame();
    GpuTest::ExpectFrameMatchesReferenceIn("src/game/tests/data", "figure", frame, device->PresentedWidth(),
                                           device->PresentedHeight());
    // Whatever the reference holds: the skinned body covers the middle of the posed limbs, which
    // only the right palette slots put there (the raised forearm, the left calf).
    const SkeletonContext& bones = figure.Context().GetSkelRecord(0).Context;
    const Matrix4& place = figure.Context().GetWorldMatrix(0);
    for (auto [from, to] : {std::pair{"r_forearm", "r_hand"}, std::pair{"l_calf", "l_foot"}})
    {
        Vector3 ends[2];
        int32_t k = 0;
        for (const char* name : {from, to})
        {
            const int32_t b = bones.m_Skeleton->FindBone(name);
            ASSERT_GE(b, 0) << name;
            const Vector3 rest = bones.m_Skeleton->GetBone(b)->m_RestMatrix.GetTranslation();
            ends[k++] = place.TransformPoint(bones.m_BonesTM[b].TransformPoint(rest));
        }
        const Vector3 middle = (ends[0] + ends[1]) * 0.5f;
        const D3DXVECTOR3 point = {middle.x, middle.y, middle.z};
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProj);
        const int32_t x = int32_t((clip.x / clip.w * 0.5f + 0.5f) * 160.0f),
                      y = int32_t((0.5f - clip.y / clip.w * 0.5f) * 120.0f);
        ASSERT_TRUE(x >= 0 && x < 160 && y >= 0 && y < 120) << from;
        EXPECT_NE(frame[size_t(y) * 160 + size_t(x)] | 0xFF000000u, kBackground) << from << " at " << x << ", " << y;
    }
}

TEST_F(FigureDemoTest, WithoutTheModelNothingIsDrawnAndTheFrameKeepsItsCube)
{
    test::LogLines log;
    {
        FigureDemo figure(*m_Server);
        EXPECT_FALSE(figure.Ready());
        EXPECT_EQ(figure.BatchedCopies(), 0);
        EXPECT_TRUE(log.Contains("WARNING: The figure model <models\\figure.vmf> is not drawn"));
        figure.Update(1.0f);
        const uint32_t before = Draws();
        D3DXMATRIX viewProj;
        D3DXMatrixIdentity(&viewProj);
        figure.Draw(viewProj, nullptr);
        EXPECT_EQ(Draws(), before);
    }
    DemoProcess demo(*m_Server, 0);
    const uint32_t before = Draws();
    demo.Process(0.1f);
    EXPECT_EQ(Draws(), before + 5); // the cube and the glow's four passes
}

} // namespace
} // namespace Vesk::kavrel
