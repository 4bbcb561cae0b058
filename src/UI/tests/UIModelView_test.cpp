// The model view: the defaults every view gets, turning by time and by the mouse, the viewport
// inside its insets, attachments, and drawing the demo figure through the main render manager
// between the UI's scenes, against a checked-in picture (looked at once when it was made).
#include "UITestSupport.h"

#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "UI/UIModelView.h"
#include "mesh/MeshDemo.h"

#include <cmath>
#include <memory>

using namespace UITest;

namespace
{

constexpr uint32_t kW = 200, kH = 150;

class UIModelViewTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
        {
            std::string path = f.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            Write(path, std::string(f.data.begin(), f.data.end()));
        }
        // A box of one textured material, drawn by the render server's default effect.
        VScriptSave::Block skins{VScriptSave::Block::Root{}};
        VScriptSave::Block* material = skins.NewBlock("skin", "plain")->NewBlock("material", "box");
        VScriptSave::Key* texture = material->NewKey("texture");
        texture->AddString("Diffuse");
        texture->AddString("textures:checker.tga");
        writers::ModelDesc box = writers::DemoCrateModelDesc();
        box.config = &skins;
        const writers::Bytes bytes = writers::ModelFile(box);
        Write("models/box.vmf", std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(Start(kW, kH));
        m_Parent = m_UI->NewWindowRect(0, 0, int32_t(kW), int32_t(kH));
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
    }
    void TearDown() override
    {
        if (m_UI != nullptr)
            m_UI->CloseAllWindows(); // the views delete their models first
        m_Attached.reset();
        VmfModelRef::ReleaseAll();
        Shader::ClearAll();
        UIFixture::TearDown();
    }
    static std::unique_ptr<VmfModelContext> Figure(const char* path = writers::kDemoFigureModelPath)
    {
        auto figure = std::make_unique<VmfModelContext>();
        if (!figure->Load(path, 0))
            return nullptr;
        if (figure->m_Skin < 0)
            figure->SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
        figure->Animate(0.0f); // the owner poses it
        return figure;
    }
    ModelViewCtrl* AddView(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        const WindowRect place = {x, y, x + w, y + h};
        auto* v = static_cast<ModelViewCtrl*>(m_Parent->AddControl("VmfView", &place));
        EXPECT_NE(v, nullptr);
        m_Parent->UpdateScreenPos();
        return v;
    }
    // One UI frame that draws only the view.
    void DrawFrame(ModelViewCtrl* v, float dt)
    {
        m_UI->m_fFrameTime = dt;
        m_UI->m_bDepthCleared = false;
        m_Server->BeginFrame();
        m_UI->BeginScene();
        v->Draw(m_UI);
        EXPECT_TRUE(m_UI->m_bInBeginScene); // the 2D scene runs again after the view
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }
    void Mouse(ModelViewCtrl* v, int32_t x, int32_t y, uint32_t events)
    {
        MoveMouse(x, y);
        InputInfo in = {x, y, 0, 0, 0, events};
        v->OnInput(&in, m_UI);
    }

    Window* m_Parent = nullptr;
    std::unique_ptr<VmfModelContext> m_Attached;
};

TEST_F(UIModelViewTest, EveryViewGetsTheCameraLightsAndModelMatrixOfAReference)
{
    std::unique_ptr<Window> made(m_UI->NewWindow("vmfview"));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetClassKind(), UI_VMFVIEW);
    made->SetSize(300, 150);
    std::unique_ptr<Window> ref(made->CreateReference());
    for (Window* w : {made.get(), ref.get()})
    {
        auto* v = static_cast<ModelViewCtrl*>(w);
        Camera& camera = v->GetCamera();
        EXPECT_FLOAT_EQ(camera.m_Near, 1.0f);
        EXPECT_FLOAT_EQ(camera.m_Far, 2000.0f);
        EXPECT_FLOAT_EQ(camera.m_Fov, 0.5235988f);
        EXPECT_EQ(camera.m_FreeAxes, 0u);
        EXPECT_TRUE(camera.IsProjectionDirty());
        const ModelViewCtrl::LightSet& lights = v->GetLights();
        EXPECT_EQ(lights.m_List.NumLights, 1);
        EXPECT_EQ(lights.m_List.Lights[0], &lights.m_Light);
        EXPECT_EQ(lights.m_Light.Type, Light::DIRECTIONAL);
        EXPECT_FLOAT_EQ(lights.m_Light.Position[1], 0.5f);
        EXPECT_FLOAT_EQ(lights.m_Light.Position[2], -1.0f);
        EXPECT_FLOAT_EQ(lights.m_Color.v[0], 1.0f);
        EXPECT_FLOAT_EQ(lights.m_Attenuation.v[2], 0.5f);
        EXPECT_FLOAT_EQ(lights.m_Ambient[0], 0.0f);
        EXPECT_FLOAT_EQ(v->GetModelMatrix().m[3][3], 1.0f);
        EXPECT_FLOAT_EQ(v->GetModelMatrix().m[0][0], 1.0f);
    }
    // The view was made 300 x 300; the reference took the size it had then.
    EXPECT_FLOAT_EQ(static_cast<ModelViewCtrl*>(made.get())->GetCamera().m_Aspect, 1.0f);
    EXPECT_FLOAT_EQ(static_cast<ModelViewCtrl*>(ref.get())->GetCamera().m_Aspect, 0.5f);
}

TEST_F(UIModelViewTest, TheModelTurnsByTimeAndIsDrawnBetweenTheScenes)
{
    ModelViewCtrl* v = AddView(20, 20, 120, 100);
    DrawFrame(v, 0.5f); // without a model: only the body
    EXPECT_FLOAT_EQ(v->GetAngle(), 0.0f);

    std::unique_ptr<VmfModelContext> figure = Figure();
    ASSERT_NE(figure, nullptr);
    v->SetModel(figure.release());
    RenderManager* manager = m_Server->GetRenderManager();
    ASSERT_NE(manager, nullptr);
    D3DVIEWPORT9 before = {};
    Device()->GetViewport(&before);
    Gpu::ResetDeviceCallCounts();
    for (int i = 0; i < 60; ++i)
        DrawFrame(v, 1.0f / 60.0f);
    EXPECT_NEAR(v->GetAngle(), 1.0f, 1e-4f);
    EXPECT_NEAR(v->GetModelMatrix().m[0][0], std::cos(1.0f), 1e-4f);
    EXPECT_NEAR(v->GetModelMatrix().m[0][2], -std::sin(1.0f), 1e-4f);
    EXPECT_GE(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), 60u);
    EXPECT_FLOAT_EQ(manager->m_AmbientColor.v[2], 0.0f);
    EXPECT_EQ(manager->m_AmbientPacked, 0xFF000000u);
    EXPECT_EQ(manager->m_LightList, nullptr);
    EXPECT_EQ(manager->m_CameraPosition, nullptr);
    D3DVIEWPORT9 after = {};
    Device()->GetViewport(&after);
    EXPECT_EQ(after.Width, before.Width);
    EXPECT_EQ(after.X, before.X);

    v->SetAmbient(0.2f, 0.4f, 0.6f);
    DrawFrame(v, 0.0f);
    EXPECT_FLOAT_EQ(manager->m_AmbientColor.v[1], 0.4f);
    EXPECT_FLOAT_EQ(manager->m_AmbientColor.v[2], 0.6f);
    EXPECT_EQ(manager->m_AmbientPacked, 0xFF336699u);

    // A pivot stays in place; a speed of nothing leaves the angle.
    v->SetPivot(Vector3(0.0f, 1.0f, 0.5f));
    v->SetAngularSpeed(0.0f);
    v->SetModelRotation(0.0f);
    EXPECT_FLOAT_EQ(v->GetModelMatrix().m[3][1], -1.0f);
    EXPECT_FLOAT_EQ(v->GetModelMatrix().m[3][2], -0.5f);
    DrawFrame(v, 1.0f);
    EXPECT_FLOAT_EQ(v->GetAngle(), 0.0f);
}

TEST_F(UIModelViewTest, AnAnimatorIsRunButTheViewShowsTheRestPose)
{
    ModelViewCtrl* v = AddView(20, 20, 120, 100);
    v->SetModel(Figure().release());
    VmfAnimator::Context animator; // nothing playing
    v->SetAnimator(&animator, 2.0f);
    RenderTest::LogLines log;
    DrawFrame(v, 0.25f);
    DrawFrame(v, 0.25f);
    EXPECT_EQ(log.Count("Assertion failed! (0)"), 2); // each frame says animated models are not shown
    EXPECT_NEAR(v->GetAngle(), 0.5f, 1e-5f);
    // Turning off, the animator's frame still places the model by the view's matrix.
    v->SetAngularSpeed(0.0f);
    DrawFrame(v, 0.25f);
    EXPECT_NEAR(v->GetModel()->GetWorldMatrix(0).m[0][0], std::cos(0.5f), 1e-5f);
    v->SetAnimator(nullptr);
}

TEST_F(UIModelViewTest, TheLeftButtonTurnsTheModelByAHundredthOfARadianAPixel)
{
    ModelViewCtrl* v = AddView(20, 20, 150, 100);
    v->SetModel(Figure().release());
    Mouse(v, 40, 60, IE_LBUTTONDOWN); // rotation is off
    Mouse(v, 140, 60, 0);
    EXPECT_FLOAT_EQ(v->GetAngle(), 0.0f);

    v->SetMouseRotate(true);
    Mouse(v, 40, 60, IE_LBUTTONDOWN);
    Mouse(v, 90, 60, 0);
    Mouse(v, 140, 62, 0);
    EXPECT_NEAR(v->GetAngle(), -1.0f, 1e-5f);
    Mouse(v, 190, 60, 0); // outside: no turn, but the position is taken
    Mouse(v, 160, 60, 0);
    EXPECT_NEAR(v->GetAngle(), -1.0f + 0.3f, 1e-5f);
    Mouse(v, 60, 60, IE_LBUTTONUP);
    Mouse(v, 20, 60, 0);
    EXPECT_NEAR(v->GetAngle(), -0.7f, 1e-5f);
    // A press on the edge pixel, outside the hit area, starts nothing.
    Mouse(v, 20, 60, IE_LBUTTONDOWN);
    Mouse(v, 120, 60, 0);
    EXPECT_NEAR(v->GetAngle(), -0.7f, 1e-5f);
    // Nor does one where another window lies over the view.
    const WindowRect over = {100, 40, 160, 90};
    m_Parent->AddControl("Window", &over);
    Mouse(v, 120, 60, IE_LBUTTONDOWN);
    Mouse(v, 60, 60, 0);
    EXPECT_NEAR(v->GetAngle(), -0.7f, 1e-5f);
}

TEST_F(UIModelViewTest, TheViewportLiesInsideTheInsets)
{
    ModelViewCtrl* v = AddView(30, 25, 200, 100);
    v->SetViewInsets(10, 10, 10, 10);
    const D3DVIEWPORT9 vp = v->ViewportRect();
    EXPECT_EQ(vp.X, 40u);
    EXPECT_EQ(vp.Y, 35u);
    EXPECT_EQ(vp.Width, 180u);
    EXPECT_EQ(vp.Height, 80u);
    EXPECT_FLOAT_EQ(vp.MaxZ, 1.0f);
    // Insets wider than the view leave nothing to draw into, and nothing is drawn.
    v->SetModel(Figure().release());
    v->SetViewInsets(150, 0, 60, 0);
    EXPECT_EQ(v->ViewportRect().Width, 0u);
    Gpu::ResetDeviceCallCounts();
    DrawFrame(v, 0.1f);
    EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawIndexedPrimitive), 0u);
}

TEST_F(UIModelViewTest, AttachedModelsRideOnTheirMatrixAndStayTheOwners)
{
    ModelViewCtrl* v = AddView(20, 20, 120, 100);
    m_Attached = Figure();
    ASSERT_NE(m_Attached, nullptr);
    EXPECT_FALSE(v->Attach(m_Attached.get(), 1)); // no model yet
    v->SetModel(Figure().release());
    const int32_t meshes = v->GetModel()->GetModel()->GetNumMeshes();
    EXPECT_FALSE(v->Attach(m_Attached.get(), meshes));
    EXPECT_FALSE(v->Attach(m_Attached.get(), -1));
    EXPECT_FALSE(v->Attach(nullptr, 0));
    ASSERT_TRUE(v->Attach(m_Attached.get(), meshes - 1));
    DrawFrame(v, 0.25f);
    const Matrix4& carrier = v->GetModel()->GetWorldMatrix(meshes - 1);
    const Matrix4& placed = m_Attached->GetWorldMatrix(0);
    EXPECT_FLOAT_EQ(placed.m[3][0], carrier.m[3][0]);
    EXPECT_FLOAT_EQ(placed.m[0][0], carrier.m[0][0]);
    // Deleting the view deletes its model, not the attached one (the sanitizer sees both).
    m_Parent->RemoveChild(v);
    delete v;
    m_Attached->UpdateTransforms(Matrix4::IDENTITY);
}

TEST_F(UIModelViewTest, ABoxInAWindowDrawsItsReferenceImage)
{
    Write("Textures/panel.tga", imagewriter::Tga(8, 8,
                                                 [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                 { return ((x + y) & 1) ? 0xFFB0B8C8u : 0xFFA0A8B8u; }));
    Sprite panel;
    panel.BeginSprite("textures:panel.tga", 8, 8, 1);
    panel.SetSubSprite(0, nullptr, nullptr);
    ModelViewCtrl* v = AddView(30, 15, 140, 120);
    v->m_DrawSprite = &panel;
    panel.AddRef();
    v->SetViewInsets(6, 6, 6, 6);
    std::unique_ptr<VmfModelContext> box = Figure("models\\box.vmf");
    ASSERT_NE(box, nullptr);
    v->SetModel(box.release());
    v->SetAngularSpeed(0.0f);
    // The box is the demo's crate: the view looks at it from a distance in the demo's units.
    v->SetPivot(Vector3(0.0f, 0.1f, 0.0f) * kDemoScale);
    v->LookFrom(Vector3(0.0f, 0.9f, -1.6f) * kDemoScale, Vector3(0.0f, 0.0f, 0.0f));
    v->SetModelRotation(0.6f);

    RenderTarget target;
    ASSERT_TRUE(target.Create(kW, kH, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, 0));
    Frame(
        [&]
        {
            m_Server->SetRenderTarget(&target, false);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF182030u, 1.0f, 0);
            m_UI->m_bDepthCleared = false;
            m_UI->BeginScene();
            m_UI->DrawWindows(0.016f);
            m_UI->DrawRect(4, 4, 60, 12, 0xFFFFC040u); // 2D drawing goes on after the view
            m_UI->EndScene(false);
            m_Server->SetRenderTarget(nullptr, false);
        });
    const std::vector<uint32_t> pixels = TargetPixels(target, kW, kH);
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_modelview", pixels, kW, kH);
    m_UI->CloseAllWindows();
}

} // namespace
