// Render targets on the software device: the surfaces and textures each kind makes, the format
// checks that refuse a target, the retry after evicting managed resources, and a device reset
// that releases them (the back buffer current first) and restores them before everything else.
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "RenderTestSupport.h"

#include <string>
#include <vector>

using namespace RenderTest;

namespace
{

// Drives RenderTarget on a render server over the software device and checks what it made through
// the device's surfaces, its call counts and the log. Each test starts its own server with
// StartServer, and the fixture's TearDown releases it and clears scripted adapters and leftover
// failures. Call counts run on until ResetDeviceCallCounts, and a forced failure waits for the
// next matching device call, so both have to be set up just before the Create they are meant for.
// The helper target notes its restores in a list shared with a fake resource, which makes the
// order of a device reset visible.
class TargetTest : public ServerTest
{
protected:
    IDirect3DSurface9* DeviceTarget()
    {
        IDirect3DSurface9* s = nullptr;
        Device()->GetRenderTarget(0, &s);
        // GetRenderTarget hands out a reference of its own. It is given back at once, because a
        // surface reference kept by the test could stop a later device reset, so the returned
        // pointer is good for comparing and not for keeping.
        if (s != nullptr)
            s->Release();
        return s;
    }
    IDirect3DSurface9* BackBuffer()
    {
        IDirect3DSurface9* s = nullptr;
        Device()->GetBackBuffer(0, 0, 0, &s);
        if (s != nullptr)
            s->Release();
        return s;
    }
};

// A target that notes its restores among the others'.
class NotedTarget : public RenderTarget
{
public:
    // The list is borrowed and must outlive the target.
    explicit NotedTarget(std::vector<std::string>* order) : m_Order(order) {}
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override
    {
        // The note is made before the base class runs, so it marks when the restore was asked for
        // even if the restore then fails.
        m_Order->push_back("target");
        return RenderTarget::RestoreDeviceObjects(device);
    }

private:
    std::vector<std::string>* m_Order;
};

} // namespace

TEST_F(TargetTest, AColourTargetIsOneTextureAndRegistersOnce)
{
    ASSERT_TRUE(StartServer());
    // Counting starts after the server is up, so the numbers below belong to Create alone.
    Gpu::ResetDeviceCallCounts();
    auto* rt = new RenderTarget;
    ASSERT_TRUE(rt->Create(512, 512, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, MakeTypeTag('S', 'I', 'M', 'P')));
    EXPECT_EQ(Calls(DeviceCall::CreateTexture), 1u);
    EXPECT_EQ(Calls(DeviceCall::CreateDepthStencilSurface), 0u);
    EXPECT_EQ(rt->GetDepthSurface(), nullptr);
    ASSERT_NE(rt->GetColorTexture(), nullptr);
    EXPECT_EQ(rt->GetColorTexture()->GetTextureType(), TEXTURE_RT);
    EXPECT_STREQ(rt->GetColorTexture()->GetName(), "TextureRT");
    EXPECT_EQ(rt->GetColorTexture()->GetTextureWidth(), 512);
    EXPECT_EQ(rt->GetColorTexture()->GetTexture()->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc{};
    rt->GetRenderSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(rt->Priority(), 255u);
    // The last argument of Create is an id and does not change the type tag: the target made with
    // SIMP still answers RNTG. Further down, the id 1 is what FindRenderTarget looks up.
    EXPECT_EQ(rt->GetTypeTag(), MakeTypeTag('R', 'N', 'T', 'G'));
    EXPECT_TRUE(m_Server->IsRestorableResourceRegistered(rt));
    // A second Create makes the surfaces anew and is listed once.
    ASSERT_TRUE(rt->Create(256, 128, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 1));
    // One removal has to be enough. Had the second Create listed the target twice, an entry would
    // remain and the next check would fail.
    m_Server->UnregisterRestorableResource(rt);
    EXPECT_FALSE(m_Server->IsRestorableResourceRegistered(rt));
    EXPECT_TRUE(rt->Create(256, 128, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 1));
    m_Server->AddRenderTarget(rt);
    EXPECT_EQ(m_Server->FindRenderTarget(1), rt);
    rt->AddRef();
    // References count from zero here: AddRef makes 1, this Release returns 0 and the target lives
    // on, and the next one drops to -1. After that rt is used only as an address that the lists
    // must no longer return.
    EXPECT_EQ(rt->Release(), 0);
    EXPECT_EQ(rt->Release(), -1);
    // It left both lists.
    EXPECT_EQ(m_Server->FindRenderTarget(1), nullptr);
}

TEST_F(TargetTest, TheKindsOfTargetMakeTheirSurfaces)
{
    ASSERT_TRUE(StartServer());
    {
        // Generated mip maps: a full chain.
        RenderTarget mips;
        ASSERT_TRUE(mips.Create(64, 32, D3DFMT_A8R8G8B8, D3DFMT_D24S8, RenderTarget::RTF_AUTOGEN_MIPS, 0));
        // The longer side sets the length of the chain: 64, 32, 16, 8, 4, 2, 1 makes 7 levels.
        EXPECT_EQ(mips.GetColorTexture()->GetTexture()->GetLevelCount(), 7u);
        ASSERT_NE(mips.GetDepthSurface(), nullptr);
        // Without RTF_DEPTH_TEXTURE the depth is a plain surface, so there is no texture to
        // sample.
        EXPECT_EQ(mips.GetDepthTexture(), nullptr);
    }
    {
        // A plain surface: no colour texture.
        Gpu::ResetDeviceCallCounts();
        RenderTarget surface;
        ASSERT_TRUE(surface.Create(32, 32, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, RenderTarget::RTF_SURFACE, 0));
        EXPECT_EQ(Calls(DeviceCall::CreateRenderTarget), 1u);
        EXPECT_EQ(Calls(DeviceCall::CreateTexture), 0u);
        EXPECT_EQ(surface.GetColorTexture(), nullptr);
        EXPECT_NE(surface.GetRenderSurface(), nullptr);
    }
    {
        // Depth as a texture, for sampling.
        RenderTarget depth;
        ASSERT_TRUE(depth.Create(32, 16, D3DFMT_UNKNOWN, D3DFMT_D24X8, RenderTarget::RTF_DEPTH_TEXTURE, 0));
        // An unknown colour format asks for no colour at all, which is not an error.
        EXPECT_EQ(depth.GetRenderSurface(), nullptr);
        ASSERT_NE(depth.GetDepthTexture(), nullptr);
        EXPECT_EQ(depth.GetDepthTexture()->GetTextureHeight(), 16);
        EXPECT_NE(depth.GetDepthSurface(), nullptr);
        // When the depth texture cannot be made the target has no depth, and is made.
        Gpu::FailNextDeviceCall(DeviceCall::CreateTexture, E_OUTOFMEMORY);
        LogLines log;
        // The target already has a depth texture from the first Create, so this also shows that
        // the old surface is not kept when its replacement fails.
        ASSERT_TRUE(depth.Create(32, 16, D3DFMT_UNKNOWN, D3DFMT_D24X8, RenderTarget::RTF_DEPTH_TEXTURE, 0));
        EXPECT_EQ(depth.GetDepthSurface(), nullptr);
        // The Texture object stays and just its device texture is null, so a non-null
        // GetDepthTexture does not prove there is depth to sample.
        EXPECT_EQ(depth.GetDepthTexture()->GetTexture(), nullptr);
        EXPECT_TRUE(log.Has("WARNING: Failed to create render target(depth), code(0x8007000E)")) << log.All();
    }
}

TEST_F(TargetTest, FormatsTheAdapterRefusesMakeNoTarget)
{
    // The adapter has to be in place before the server starts on it. It offers D16 and D24S8, so
    // D32 is the depth format that gets refused below.
    Gpu::ScriptedAdapter adapter;
    adapter.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
    adapter.depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
    Gpu::SetScriptedAdapters({adapter});
    ASSERT_TRUE(StartServer());
    struct Case
    {
        D3DFORMAT color, depth;
        const char* warning;
    };
    // The first two warnings print the D3DFORMAT as a decimal number, 827611204 for DXT1 and 71
    // for D32. D32 together with a colour format is refused by the depth match instead, and that
    // text stops before the digits of the code because Has looks for a part of a line.
    const Case cases[] = {
        {D3DFMT_DXT1, D3DFMT_UNKNOWN, "WARNING: Failed to initialize render target, colorformat(827611204)"},
        {D3DFMT_UNKNOWN, D3DFMT_D32, "WARNING: Failed to initialize render target, depthformat(71)"},
        {D3DFMT_A8R8G8B8, D3DFMT_D32, "WARNING: Can't create render target, depth match failed, code(0x"},
    };
    for (const Case& c : cases)
    {
        Gpu::ResetDeviceCallCounts();
        // A fresh log in each round keeps a warning of an earlier case from satisfying this one.
        LogLines log;
        RenderTarget rt;
        EXPECT_FALSE(rt.Create(64, 64, c.color, c.depth, 0, 0)) << c.warning;
        EXPECT_TRUE(log.Has(c.warning)) << log.All();
        // The counts are unsigned, so a sum of zero means neither call was made: the refusal comes
        // before anything is created.
        EXPECT_EQ(Calls(DeviceCall::CreateTexture) + Calls(DeviceCall::CreateDepthStencilSurface), 0u);
        EXPECT_EQ(rt.GetRenderSurface(), nullptr);
        // The target lives on the stack and dies at the end of the round, so an entry left in the
        // server's list would dangle.
        EXPECT_FALSE(m_Server->IsRestorableResourceRegistered(&rt));
    }
    // A depth surface that cannot be made gives back the colour made before it.
    Gpu::FailNextDeviceCall(DeviceCall::CreateDepthStencilSurface, E_OUTOFMEMORY);
    RenderTarget rt;
    EXPECT_FALSE(rt.Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D16, 0, 0));
    EXPECT_EQ(rt.GetRenderSurface(), nullptr);
    // As with depth, the Texture object remains and its device texture is gone.
    EXPECT_EQ(rt.GetColorTexture()->GetTexture(), nullptr);
}

TEST_F(TargetTest, VideoMemoryRunningOutIsAnsweredByOneEvictionAndRetry)
{
    ASSERT_TRUE(StartServer());
    Gpu::ResetDeviceCallCounts();
    Gpu::FailNextDeviceCall(DeviceCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    RenderTarget once;
    EXPECT_TRUE(once.Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    // One failure gives one eviction and two CreateTexture calls, the failed one and the retry
    // that succeeds.
    EXPECT_EQ(Calls(DeviceCall::EvictManagedResources), 1u);
    EXPECT_EQ(Calls(DeviceCall::CreateTexture), 2u);
    // Two failures are queued, one for the first attempt and one for the retry.
    Gpu::FailNextDeviceCall(DeviceCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    Gpu::FailNextDeviceCall(DeviceCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    RenderTarget twice;
    LogLines log;
    EXPECT_FALSE(twice.Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    // The counts were not reset, so 2 is one eviction for each target: the failed retry did not
    // evict again.
    EXPECT_EQ(Calls(DeviceCall::EvictManagedResources), 2u);
    EXPECT_TRUE(log.Has("WARNING: Failed to create render target, code(0x8876017C)")) << log.All();
    // Another failure is not retried.
    Gpu::FailNextDeviceCall(DeviceCall::CreateTexture, E_OUTOFMEMORY);
    RenderTarget other;
    EXPECT_FALSE(other.Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    EXPECT_EQ(Calls(DeviceCall::EvictManagedResources), 2u);
}

TEST_F(TargetTest, AResetReleasesTargetsAfterTheBackBufferIsBackAndRestoresThemFirst)
{
    ASSERT_TRUE(StartServer());
    std::vector<std::string> order;
    FakeResource buffer("buffer", 0, &order);
    // Registered before the target and with priority 0 against the target's 255, so a restore in
    // plain order of registration would put it first and fail the checks below.
    m_Server->RegisterRestorableResource(&buffer);
    NotedTarget rt(&order);
    ASSERT_TRUE(rt.Create(32, 32, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, 0));
    m_Server->SetRenderTarget(&rt, false);
    ASSERT_EQ(DeviceTarget(), rt.GetRenderSurface());

    // Releasing the current target makes the back buffer current before its surfaces go.
    rt.ReleaseDeviceObjects();
    // A null current target stands for the back buffer.
    EXPECT_EQ(m_Server->GetCurrentRenderTarget(), nullptr);
    EXPECT_EQ(DeviceTarget(), BackBuffer());
    EXPECT_EQ(rt.GetRenderSurface(), nullptr);
    EXPECT_EQ(rt.GetColorTexture()->GetTexture(), nullptr);
    EXPECT_EQ(rt.GetColorTexture()->GetTextureWidth(), 0);
    ASSERT_TRUE(rt.RestoreDeviceObjects(Device()));
    // Its depth surface made current alone gives way to the device's own.
    IDirect3DSurface9* own = m_Server->GetCurrentDepthSurface();
    ASSERT_NE(own, nullptr);
    m_Server->SetDepthTarget(&rt, false);
    ASSERT_EQ(m_Server->GetCurrentDepthSurface(), rt.GetDepthSurface());
    rt.ReleaseDeviceObjects();
    EXPECT_EQ(m_Server->GetCurrentDepthSurface(), own);
    ASSERT_TRUE(rt.RestoreDeviceObjects(Device()));
    // The two direct restores above have noted themselves already. Clearing leaves just the notes
    // of the reset, so a size of 2 means one restore each.
    order.clear();

    m_Server->SetRenderTarget(&rt, false);
    Device()->ForceDeviceNotReset();
    // The frame draws nothing; running it gives the server the chance to find the device not reset
    // and to reset it.
    Frame([] {});
    // The reset went through (no default-pool object was left) and the target came back first.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "target");
    EXPECT_EQ(order[1], "buffer");
    // The reset does not make the target current again, so drawing code has to set it anew, as the
    // next frame does.
    EXPECT_EQ(m_Server->GetCurrentRenderTarget(), nullptr);
    ASSERT_NE(rt.GetRenderSurface(), nullptr);
    EXPECT_NE(rt.GetDepthSurface(), nullptr);
    EXPECT_EQ(rt.GetColorTexture()->GetTextureWidth(), 32);
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    // It draws again.
    Frame(
        [&]
        {
            m_Server->SetRenderTarget(&rt, false);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0);
            m_Server->SetRenderTarget(nullptr, false);
        });
    // The format has 32 bits per pixel in ARGB order, so the first word of the surface is the
    // clear colour itself.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(rt.GetRenderSurface()->Bits()), 0xFF112233u);
    // The server lives until TearDown while this resource ends with the function, so it must leave
    // the list here.
    m_Server->UnregisterRestorableResource(&buffer);
}
