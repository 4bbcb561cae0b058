// A lost OpenGL context: one warning, the device reports itself lost so that its owner resets it,
// and the frames after the reset are right, drawn on a new context or, when none can be made, by
// the software device.
#include "GlScene.h"

#include "Platform/gpu/gl/GlBackend.h"
#include "Platform/gpu/gl/GlContext.h"
#include "Platform/gpu/gl/PictureDifference.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <string>

namespace
{

using namespace GlTest;
using Vesk::Gpu::Gl::Context;

// A headless context that can be told to fail being made current, as a context whose display or
// driver went away does.
class FailingContext final : public Context
{
public:
    explicit FailingContext(std::unique_ptr<Context> inner) : m_Inner(std::move(inner))
    {
        m_Inner->MakeCurrent();
        ReadDriver();
    }
    bool MakeCurrent() override { return !failing && m_Inner->MakeCurrent(); }
    void ReleaseCurrent() override { m_Inner->ReleaseCurrent(); }
    bool IsCurrent() const override { return !failing && m_Inner->IsCurrent(); }
    bool failing = false;

private:
    std::unique_ptr<Context> m_Inner;
};

std::unique_ptr<FailingContext> MakeContext(std::string* error)
{
    auto inner = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Core33, error);
    return inner ? std::make_unique<FailingContext>(std::move(inner)) : nullptr;
}

// A frame that reads what the back-end mirrors: a managed texture, a render target made for the
// frame and drawn into, then sampled on the back buffer, over a clear and a plain quad.
void DrawFrame(Scene& s, IDirect3DTexture9* checker)
{
    IDirect3DDevice9* dev = s.dev;
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
    IDirect3DSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, 0, &back);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                 nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    dev->SetRenderTarget(0, level);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF800000, 1.0f, 0);
    dev->SetTexture(0, checker);
    Stage0(s, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    s.Screen(Quad(4, 4, 28, 28, 0xFF80FF80, 0.5f));
    dev->SetRenderTarget(0, back);
    dev->SetTexture(0, target);
    s.Screen(Quad(40, 8, 88, 56, 0xFFFFFFFF, 0.5f));
    dev->SetTexture(0, nullptr);
    DiffuseOnly(s);
    s.Screen(Quad(4, 30, 36, 60, 0xFFFFC000, 0.4f));
    level->Release();
    target->Release();
    back->Release();
}

size_t Warnings()
{
    size_t n = 0;
    for (const std::string& line : g_Log)
        n += line.find("WARNING") != std::string::npos;
    return n;
}

TEST(GlContextLoss, TheDeviceIsResetAndTheNextFramesAreRight)
{
    SKIP_WITHOUT_GL();
    enum class Loss
    {
        ResetByTheDriver,
        NotMadeCurrent,
    };
    struct Case
    {
        const char* name;
        Loss loss;
        bool newContext; // whether a new context can be made after the loss
    };
    const Case kCases[] = {
        {"the driver resets the context", Loss::ResetByTheDriver, true},
        {"the context cannot be made current", Loss::NotMadeCurrent, true},
        {"no new context can be made", Loss::ResetByTheDriver, false},
    };
    std::vector<uint32_t> want;
    {
        Scene s(false);
        DrawFrame(s, s.Checker(4, 0xFFFFFFFF, 0xFF0000FF));
        want = s.Frame();
    }
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        auto context = MakeContext(&error);
        ASSERT_TRUE(context) << error;
        FailingContext* first = context.get();
        Vesk::Gpu::Gl::BackendOptions options;
        int remade = 0;
        options.remake = [&](std::string* why) -> std::unique_ptr<Context>
        {
            ++remade;
            if (!c.newContext)
            {
                *why = "the test makes none";
                return nullptr;
            }
            return MakeContext(why);
        };
        g_Log.clear();
        Vesk::Gpu::SetLogHook(Capture);
        {
            Scene s(Vesk::Gpu::Gl::CreateBackend(std::move(context), std::move(options)));
            IDirect3DTexture9* checker = s.Checker(4, 0xFFFFFFFF, 0xFF0000FF);
            DrawFrame(s, checker);
            const std::vector<uint32_t> before = s.Frame();
            EXPECT_TRUE(Vesk::Gpu::Gl::ComparePictures(want, before).Agree());

            // A count still on the driver's side when the context goes is lost with it, not awaited.
            IDirect3DQuery9* query = nullptr;
            ASSERT_EQ(s.dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
            query->Issue(D3DISSUE_BEGIN);
            s.Screen(Quad(0, 0, 8, 8, 0xFFFFFFFF, 0.1f));
            query->Issue(D3DISSUE_END);

            if (c.loss == Loss::ResetByTheDriver)
                Vesk::Gpu::Gl::SimulateContextLoss(s.dev->DrawBackend());
            else
                first->failing = true;
            DrawFrame(s, checker);
            // The frame is not shown: the last one stays.
            EXPECT_EQ(s.dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
            EXPECT_EQ(s.dev->PresentedFrame(), before);
            EXPECT_EQ(s.dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
            EXPECT_EQ(s.dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
            uint32_t count = 0;
            EXPECT_EQ(query->GetData(&count, 4, D3DGETDATA_FLUSH), D3D_OK);
            query->Release();
            // A lost device takes draws and draws nothing.
            DrawFrame(s, checker);
            EXPECT_EQ(s.dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
            EXPECT_EQ(Warnings(), 1u);

            D3DPRESENT_PARAMETERS pp = Scene::Params();
            ASSERT_EQ(s.dev->Reset(&pp), D3D_OK);
            EXPECT_EQ(remade, 1);
            EXPECT_EQ(s.dev->TestCooperativeLevel(), D3D_OK);
            EXPECT_EQ(s.dev->DrawBackend() != nullptr, c.newContext);
            const uint64_t drawnBefore = Vesk::Gpu::Gl::Counts(s.dev->DrawBackend()).drawn;
            for (int frame = 0; frame < 2; ++frame)
            {
                DrawFrame(s, checker);
                const std::vector<uint32_t> after = s.Frame();
                const Vesk::Gpu::Gl::PictureDifference d = Vesk::Gpu::Gl::ComparePictures(want, after);
                EXPECT_TRUE(d.Agree())
                    << "frame " << frame
                    << " after the reset: " << Vesk::Gpu::Gl::Describe(d, want, after, Scene::kW);
                if (!c.newContext)
                {
                    EXPECT_EQ(after, want); // the software device's own picture
                }
            }
            if (c.newContext)
            {
                EXPECT_GT(Vesk::Gpu::Gl::Counts(s.dev->DrawBackend()).drawn, drawnBefore)
                    << "the new context drew nothing";
            }
        }
        Vesk::Gpu::SetLogHook(nullptr);
        EXPECT_EQ(Warnings(), c.newContext ? 1u : 2u);
    }
}

} // namespace
