// The render server's frame half: lost devices and resets, the restore list, the cached device
// states, sampler-state sets, texture filtering, aspect mode, frame statistics, the post-process
// list, the render-target registry and the server's reference count.
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/TexturePostProcess.h"
#include "RenderSystem/VertexPool.h"
#include "RenderTestSupport.h"

#include <functional>

using namespace RenderTest;

namespace
{

class FakeFilter : public ITexturePostProcess
{
public:
    FakeFilter(uint32_t id, bool* deleted) : m_Id(id), m_Deleted(deleted) {}
    // The flag belongs to the test and outlives the filter, so deletion can be checked without
    // touching the freed object.
    ~FakeFilter() override { *m_Deleted = true; }
    uint32_t ReleaseDeviceObjects() override
    {
        ++releases;
        return 1;
    }
    bool RestoreDeviceObjects(IDirect3DDevice9*) override
    {
        ++restores;
        return true;
    }
    uint32_t GetFilterId() override { return m_Id; }
    void Process(Texture*, float, float) override {}

    int releases = 0, restores = 0;

private:
    uint32_t m_Id;
    bool* m_Deleted;
};

// The ramp holds 256 red entries, then 256 green, then 256 blue, so an index below 256 reads the
// red channel and i must stay below 768.
uint16_t WindowRampEntry(window::HWND hwnd, uint32_t i)
{
    uint16_t ramp[768];
    window::GetDeviceGammaRamp(hwnd, ramp);
    return ramp[i];
}

} // namespace

// Plays a device loss in two frames: in the first the device is lost and nothing can be done, in
// the second it is ready for a reset and the frame carries the reset out.
TEST_F(ServerTest, LostFrameKeepsTheGammaForTheResetThatRestoresTargetsFirst)
{
    ASSERT_TRUE(StartServer());
    std::vector<std::string> order;
    FakeResource buffer("buffer", 0, &order);
    FakeTarget target(16, 16, false, 0, &order);
    // The buffer is registered before the target on purpose: the order expected after the reset is
    // the reverse, so it cannot come from registration order alone.
    m_Server->RegisterRestorableResource(&buffer);
    m_Server->RegisterRestorableResource(&target);
    RenderableBuffer* dynamic = m_Server->NewRenderBuffer(0, 19, 3, 0);
    ASSERT_NE(dynamic, nullptr);
    // Nine floats are three positions, just enough for the single triangle set below.
    const float positions[9] = {};
    dynamic->SetSource(VS_POSITION, positions);
    dynamic->SetPrimitive(D3DPT_TRIANGLELIST, 1);
    // Drops whatever was recorded so far, so the later comparison covers only the two frames that
    // follow.
    order.clear();

    m_Server->SetGamma(2.0f);
    Device()->ForceDeviceLost();
    // While the device is lost the frame must leave the gamma change pending and must not release
    // resources; both wait for the reset.
    Frame([&] { dynamic->Render(); });
    EXPECT_TRUE(m_Server->GetFlags() & RenderServer::RSF_GAMMA_DIRTY);
    EXPECT_EQ(buffer.releases, 0);

    Device()->ForceDeviceNotReset();
    Frame([&] { dynamic->Render(); });
    // Targets come back ahead of other resources even when they were registered later.
    EXPECT_EQ(order, (std::vector<std::string>{"target", "buffer"}));
    EXPECT_EQ(buffer.releases, 1);
    EXPECT_FALSE(m_Server->GetFlags() & RenderServer::RSF_GAMMA_DIRTY);
    EXPECT_EQ(WindowRampEntry(m_Window, 128), 16384); // 65536 * (128 / 256)^2

    // Applied once: a ramp set since stays. The dynamic buffer is rebuilt in the new buffer.
    const uint16_t linear[768] = {};
    // Entry 128 is now 0. If the server applied its gamma a second time, the entry would go back
    // to 16384 and the check after the next frame would fail.
    window::SetDeviceGammaRamp(m_Window, linear);
    ASSERT_NE(m_Server->GetDynamicVertexPool()->GetVertexBuffer(), nullptr);
    // Counters are sampled here rather than cleared, so the frame must add exactly one lock, to
    // refill the dynamic buffer, and one draw.
    const uint32_t locks = Calls(DeviceCall::LockVertexBuffer);
    const uint32_t draws = Calls(DeviceCall::DrawPrimitive);
    Frame([&] { dynamic->Render(); });
    EXPECT_EQ(WindowRampEntry(m_Window, 128), 0);
    EXPECT_EQ(Calls(DeviceCall::LockVertexBuffer), locks + 1);
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), draws + 1);

    dynamic->Release();
    m_Server->UnregisterRestorableResource(&buffer);
    m_Server->UnregisterRestorableResource(&target);
}

// The list accepts duplicates: after the three registrations it holds a, b, a, and a pass visits a
// once per entry.
TEST_F(ServerTest, RestoreListKeepsRegistrationOrderAndUnregistersTheFirstEntry)
{
    ASSERT_TRUE(StartServer());
    FakeResource a("a", 0), b("b", 0);
    m_Server->RegisterRestorableResource(&a);
    m_Server->RegisterRestorableResource(&b);
    m_Server->RegisterRestorableResource(&a);
    m_Server->ReleaseResources();
    EXPECT_EQ(a.releases, 2);
    // Removes one entry, not every entry for this address. One a and one b remain, so the next
    // pass takes a from 2 releases to 3 and b from 1 to 2.
    m_Server->UnregisterRestorableResource(&a);
    EXPECT_TRUE(m_Server->IsRestorableResourceRegistered(&a));
    m_Server->ReleaseResources();
    EXPECT_EQ(a.releases, 3);
    EXPECT_EQ(b.releases, 2);
    m_Server->UnregisterRestorableResource(&a);
    EXPECT_FALSE(m_Server->IsRestorableResourceRegistered(&a));
    m_Server->UnregisterRestorableResource(&a); // absent: nothing
    m_Server->UnregisterRestorableResource(&b);
    // A null resource is stopped by an assertion at registration, before a pass could call through
    // it.
    EXPECT_FATAL(m_Server->RegisterRestorableResource(nullptr), "Assertion failed! (r)");
}

// A resource that fails to restore stays on the list, and its failure does not make the device
// reset itself report an error.
TEST_F(ServerTest, FailedRestoreIsLoggedWithItsTypeAndTriedAgainAtTheNextPass)
{
    ASSERT_TRUE(StartServer());
    FakeResource r("r", 0);
    // Makes just the first restore fail; the second reset then succeeds and must add no further
    // line for this resource.
    r.failRestores = 1;
    m_Server->RegisterRestorableResource(&r);
    LogLines log;
    const uint32_t stamp = RenderServer::GetEffectStamp();
    ASSERT_EQ(m_Server->ResetD3DDevice(), D3D_OK);
    EXPECT_EQ(RenderServer::GetEffectStamp(), stamp + 2); // one for the release pass, one for the restore
    EXPECT_EQ(r.restores, 1);
    EXPECT_EQ(log.Count("'FAKE'"), 1) << log.All();
    ASSERT_EQ(m_Server->ResetD3DDevice(), D3D_OK);
    EXPECT_EQ(r.restores, 2);
    EXPECT_EQ(log.Count("'FAKE'"), 1);
    EXPECT_TRUE(log.Has("Reseting video device succesfully finished."));
    m_Server->UnregisterRestorableResource(&r);
}

TEST_F(ServerTest, EffectStampPassesOverValuesWhoseLowBitsAreZero)
{
    // Effects keep the low 16 bits of the last stamp and a new one holds 0: a pass stamped with
    // low bits 0 would pass the new effects over. Without a device a pass only moves the stamp.
    m_Server = new RenderServer(m_Window);
    // The stamp is read without a server object, so its starting value is not assumed here. The
    // loop walks it forward to the last value before the low 16 bits wrap.
    while ((RenderServer::GetEffectStamp() & 0xFFFFu) != 0xFFFFu)
        m_Server->ReleaseResources();
    const uint32_t before = RenderServer::GetEffectStamp();
    m_Server->ReleaseResources();
    // From low bits 0xFFFF, one step would give low bits 0, so that value is skipped and a single
    // pass moves the stamp by 2, leaving low bits 1.
    EXPECT_EQ(RenderServer::GetEffectStamp(), before + 2);
    EXPECT_EQ(RenderServer::GetEffectStamp() & 0xFFFFu, 1u);
}

// Follows one resource through the start-up steps: initialized without a mode, then with a device,
// then an explicit restore. Only the last step restores it, so code that registers resources
// before the first mode is set has to call RestoreResources afterwards.
TEST_F(ServerTest, RestoresNothingUntilADisplayModeIsSet)
{
    m_Server = new RenderServer(m_Window);
    ASSERT_TRUE(m_Server->Initialize(nullptr, -1));
    FakeResource r("r", 0);
    m_Server->RegisterRestorableResource(&r);
    m_Server->RestoreResources();
    EXPECT_EQ(r.restores, 0);
    // The first device restores nothing either: the defaults are built after it.
    const DisplayModeRequest mode = Mode(64, 48);
    ASSERT_TRUE(m_Server->SetDisplayMode(&mode, m_Window, 0, RenderServer::VF_WINDOWED));
    EXPECT_EQ(r.restores, 0);
    m_Server->RestoreResources();
    EXPECT_EQ(r.restores, 1);
    m_Server->UnregisterRestorableResource(&r);
}

// Each setter runs twice with the same value, and the device must see one call: the first value
// differs from the current one, the second does not.
TEST_F(ServerTest, CachedStatesReachTheDeviceOnlyWhenTheyChange)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    Device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    Device()->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    struct Case
    {
        const char* name;
        std::function<void()> set;
        // The counter that the setter is expected to raise; other counters are not checked for the
        // case.
        DeviceCall call;
    };
    // The device starts with depth test, depth writes and lighting on.
    const Case cases[] = {
        {"depth test", [&] { s.SetZEnable(false); }, DeviceCall::SetRenderState},
        {"depth writes", [&] { s.SetZWrite(false); }, DeviceCall::SetRenderState},
        {"lighting", [&] { s.SetLighting(false); }, DeviceCall::SetRenderState},
        {"viewport",
         [&] {
             s.SetViewport({1, 2, 30, 20, 0.0f, 1.0f});
         },
         DeviceCall::SetViewport},
        {"stream", [&] { s.SetStreamSource(0, vb, 0, 16); }, DeviceCall::SetStreamSource},
        {"indices", [&] { s.SetIndices(ib); }, DeviceCall::SetIndices},
        {"declaration", [&] { s.SetVertexDeclaration(s.GetVertexFormat(1)); },
         DeviceCall::SetVertexDeclaration},
        {"texture", [&] { s.SetTexture(3, tex); }, DeviceCall::SetTexture},
    };
    for (const Case& c : cases)
    {
        // Cleared per case, because the first three cases share the render-state counter.
        Gpu::ResetDeviceCallCounts();
        c.set();
        c.set();
        EXPECT_EQ(Calls(c.call), 1u) << c.name;
    }
    // The same place and size with another depth range changes nothing: the range stays the one
    // read from the device.
    Gpu::ResetDeviceCallCounts();
    // Only position and size are compared with the cache, so 0.5 to 0.6 is dropped and the device
    // still reports a minimum depth of 0.
    s.SetViewport({1, 2, 30, 20, 0.5f, 0.6f});
    EXPECT_EQ(Calls(DeviceCall::SetViewport), 0u);
    D3DVIEWPORT9 vp{};
    Device()->GetViewport(&vp);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.Width, 30u);
    // Shaders start out null: setting null again costs nothing.
    s.SetPixelShader(nullptr);
    s.SetVertexShader(nullptr);
    EXPECT_EQ(Calls(DeviceCall::SetPixelShader) + Calls(DeviceCall::SetVertexShader), 0u);

    // A reset of the cache forgets what was bound, so the same bindings are sent again.
    s.ResetStateCache();
    Gpu::ResetDeviceCallCounts();
    s.SetStreamSource(0, vb, 0, 16);
    s.SetTexture(3, tex);
    EXPECT_EQ(Calls(DeviceCall::SetStreamSource) + Calls(DeviceCall::SetTexture), 2u);
    // Makes the cache forget these objects before their references are given up, so it does not go
    // on comparing against pointers to released objects.
    s.ResetStateCache();
    vb->Release();
    ib->Release();
    tex->Release();
}

// Walks through the ways a target change can treat depth: keep the current surface, use the
// target's own, or have none. The second argument asks for none, and it wins even over a target
// that has a depth surface.
TEST_F(ServerTest, RenderTargetsAreSetOnceAndLeaveDepthAsAsked)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    FakeTarget plain(16, 16, false, MakeTypeTag('P', 'L', 'N', 'E'));
    FakeTarget deep(16, 16, true, MakeTypeTag('D', 'E', 'E', 'P'));
    IDirect3DSurface9* own = nullptr;
    // Direct3D adds a reference to the surface it hands out; it is held through the checks and
    // given back once the last comparison is done.
    Device()->GetDepthStencilSurface(&own);
    // Gives its reference back before returning, so the result serves only for comparing
    // addresses.
    auto depth = [&]
    {
        IDirect3DSurface9* d = nullptr;
        Device()->GetDepthStencilSurface(&d);
        if (d != nullptr)
            d->Release();
        return d;
    };

    Gpu::ResetDeviceCallCounts();
    s.SetRenderTarget(&plain, false);
    s.SetRenderTarget(&plain, false);
    EXPECT_EQ(Calls(DeviceCall::SetRenderTarget), 1u);
    EXPECT_EQ(depth(), own); // kept
    EXPECT_EQ(s.GetTargetWidth(), 16u);
    // The new target's viewport is the cached one.
    s.SetViewport({0, 0, 16, 16, 0.0f, 1.0f});
    // Direct3D sets the viewport to the full size of a new render target. The cache has to follow
    // that, so asking for the same 16 by 16 area sends nothing.
    EXPECT_EQ(Calls(DeviceCall::SetViewport), 0u);
    s.SetRenderTarget(&plain, true);
    EXPECT_EQ(depth(), nullptr);
    // With depth allowed, a target that has its own depth surface brings it along, while the plain
    // one above left the existing surface bound.
    s.SetRenderTarget(&deep, false);
    EXPECT_EQ(depth(), deep.m_pDepthSurface);
    // A null depth target means the server's own depth surface, not no depth; the flag is what
    // removes it.
    s.SetDepthTarget(nullptr, false);
    EXPECT_EQ(depth(), own);
    s.SetDepthTarget(&deep, true);
    EXPECT_EQ(depth(), nullptr);
    // A null render target returns to the back buffer, with its depth surface and its width of 64.
    s.SetRenderTarget(nullptr, false);
    EXPECT_EQ(depth(), own);
    EXPECT_EQ(s.GetCurrentRenderTarget(), nullptr);
    EXPECT_EQ(s.GetTargetWidth(), 64u);
    own->Release();

    s.AddRenderTarget(&plain);
    s.AddRenderTarget(&deep);
    EXPECT_EQ(s.FindRenderTarget(MakeTypeTag('D', 'E', 'E', 'P')), &deep);
    EXPECT_EQ(s.FindRenderTarget(MakeTypeTag('N', 'O', 'N', 'E')), nullptr);
    // Targets are chained through their own link pointers, so one that already has a neighbour
    // cannot be added again.
    EXPECT_FATAL(s.AddRenderTarget(&deep), "rt->NextIt==NULL && rt->PrevIt == NULL");
}

// A set is known by its index: equal states share one index, and -1 means no set.
TEST_F(ServerTest, SamplerStateSetsAreFoundAddedAndApplied)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    SamplerState clamp;
    clamp.minFilter = D3DTEXF_POINT;
    clamp.addressU = clamp.addressV = D3DTADDRESS_CLAMP;
    // With the second argument false this is a pure lookup: a miss gives -1 and adds nothing.
    EXPECT_EQ(s.FindSamplerStateSet(clamp, false), -1);
    EXPECT_EQ(s.GetNumSamplerStateSets(), 0);
    const int32_t index = s.FindSamplerStateSet(clamp, true);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(s.FindSamplerStateSet(clamp, true), index);
    EXPECT_EQ(s.GetNumSamplerStateSets(), 1);

    Gpu::ResetDeviceCallCounts();
    // Index -1 is recorded as the sampler's current set but sends no states.
    s.ApplySamplerStateSet(2, -1);
    EXPECT_EQ(s.GetCurrentSamplerStateSet(2), -1);
    EXPECT_EQ(Calls(DeviceCall::SetSamplerState), 0u);
    s.ApplySamplerStateSet(2, index);
    s.ApplySamplerStateSet(2, index); // always sent
    // Each application sends six states, and repeating it is not filtered by a cache: 2 times 6 is
    // 12.
    EXPECT_EQ(Calls(DeviceCall::SetSamplerState), 12u);
    EXPECT_EQ(s.GetCurrentSamplerStateSet(2), index);
    uint32_t value = 0;
    Device()->GetSamplerState(2, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, uint32_t(D3DTEXF_LINEAR)); // 255: the server's default
    Device()->GetSamplerState(2, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, uint32_t(D3DTEXF_POINT));
    Device()->GetSamplerState(2, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, uint32_t(D3DTADDRESS_CLAMP));
    // Sampler 16 is already outside the accepted range.
    EXPECT_FATAL(s.ApplySamplerStateSet(16, index), "sampler<MAX_SAMPLER_COUNT");
}

TEST_F(ServerTest, TextureFilteringModesFollowTheCapabilities)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    struct Case
    {
        uint32_t mode, mag, min, mip;
    };
    const Case cases[] = {
        {0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {2, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {3, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
    };
    // Looking at the last stage shows that a stage count of uint32_t(-1) is cut down to the stages
    // the device has and still reaches the final one.
    const uint32_t last = s.GetDeviceCaps().MaxSimultaneousTextures - 1;
    for (const Case& c : cases)
    {
        s.SetTextureFiltering(c.mode, 4, uint32_t(-1));
        uint32_t mag = 0, min = 0, mip = 0;
        Device()->GetSamplerState(last, D3DSAMP_MAGFILTER, &mag);
        Device()->GetSamplerState(last, D3DSAMP_MINFILTER, &min);
        Device()->GetSamplerState(last, D3DSAMP_MIPFILTER, &mip);
        EXPECT_EQ(mag, c.mag) << c.mode;
        EXPECT_EQ(min, c.min) << c.mode;
        EXPECT_EQ(mip, c.mip) << c.mode;
    }
    // Anisotropy goes to the device when it is new and within the device's maximum; 0 counts as 1.
    uint32_t aniso = 0;
    Device()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &aniso);
    EXPECT_EQ(aniso, 4u);
    Gpu::ResetDeviceCallCounts();
    s.SetTextureFiltering(3, 4, 2);
    // Two stages with three filters each make 6. Anisotropy is still 4, so it adds no call.
    EXPECT_EQ(Calls(DeviceCall::SetSamplerState), 6u); // two stages, filters only
    s.SetTextureFiltering(3, 0, 1);
    Device()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &aniso);
    EXPECT_EQ(aniso, 1u);
    // One above the device's maximum is ignored, not clamped, so the earlier value 1 stays.
    s.SetTextureFiltering(3, s.GetDeviceCaps().MaxAnisotropy + 1, 1);
    Device()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &aniso);
    EXPECT_EQ(aniso, 1u);
    Gpu::ResetDeviceCallCounts();
    // An unknown mode sends nothing at all, not even the anisotropy.
    s.SetTextureFiltering(7, 4, uint32_t(-1));
    EXPECT_EQ(Calls(DeviceCall::SetSamplerState), 0u);
}

TEST_F(ServerTest, WithoutLinearMinificationBilinearFilteringLeavesTheStagesAlone)
{
    Gpu::ScriptedAdapter pointOnly;
    pointOnly.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
    pointOnly.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    // The adapter must be in place before the server starts, since the server works from the
    // capabilities of the device it creates.
    Gpu::SetScriptedAdapters({pointOnly});
    ASSERT_TRUE(StartServer());
    Gpu::ResetDeviceCallCounts();
    m_Server->SetTextureFiltering(1, 1, uint32_t(-1));
    m_Server->SetTextureFiltering(2, 1, uint32_t(-1));
    EXPECT_EQ(Calls(DeviceCall::SetSamplerState), 0u);
    // Mode 3 does not stop at the missing linear minification as modes 1 and 2 do; it still sets
    // the stages and falls back to linear.
    m_Server->SetTextureFiltering(3, 1, 1); // without anisotropic filtering: linear
    uint32_t mag = 0;
    Device()->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
    EXPECT_EQ(mag, uint32_t(D3DTEXF_LINEAR));
}

TEST_F(ServerTest, AspectModeSetsTheWideScreenBit)
{
    struct Case
    {
        uint32_t width, height, mode;
        bool wide;
    };
    // Mode 0 decides from the screen shape: 1280 / 720 is about 1.78 and counts as wide, 1024 /
    // 768 is about 1.33 and does not. Mode 1 forces the bit on and mode 2 forces it off, each
    // tried on a screen of the opposite shape.
    const Case cases[] = {
        {1280, 720, 0, true}, {1024, 768, 0, false}, {1024, 768, 1, true}, {1280, 720, 2, false}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(StartServer(Mode(c.width, c.height)));
        m_Server->SetAspectMode(c.mode);
        EXPECT_EQ((m_Server->GetVideoFlags() & RenderServer::VF_WIDESCREEN) != 0, c.wide)
            << c.width << " " << c.mode;
        // The value itself is still stored and returned, although the bit keeps what the previous
        // mode gave it.
        m_Server->SetAspectMode(7); // other values leave the bit alone
        EXPECT_EQ((m_Server->GetVideoFlags() & RenderServer::VF_WIDESCREEN) != 0, c.wide);
        EXPECT_EQ(m_Server->GetAspectMode(), 7u);
        // Each case needs a server started at its own size, so this one is stopped before the loop
        // starts the next.
        StopServer();
    }
}

TEST_F(ServerTest, FrameStatisticsCountTheFramesChangesAndDraws)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    Frame(
        [&]
        {
            s.BeginPrimitive(D3DPT_LINELIST, 2, false);
            s.AddVertex(0, 0, 0, 0xFFFFFFFF, 0, 0);
            s.AddVertex(1, 1, 0, 0xFFFFFFFF, 0, 0);
            s.EndPrimitive(-1);
            s.BeginPrimitive(D3DPT_TRIANGLEFAN, 5, false);
            for (int i = 0; i < 5; ++i)
                s.AddVertex(float(i), 0, 0, 0xFFFFFFFF, 0, 0);
            s.EndPrimitive(-1);
        });
    const uint32_t* stats = s.GetFrameStatistics();
    EXPECT_EQ(stats[RenderServer::STAT_BATCHES], 2u);
    // A fan of 5 vertices makes 5 - 2 = 3 triangles, and the line adds no face. Both batches count
    // towards the 2 + 5 = 7 vertices.
    EXPECT_EQ(stats[RenderServer::STAT_FACES], 3u);
    EXPECT_EQ(stats[RenderServer::STAT_VERTICES], 7u);
    // Both batches draw from the same vertex buffer, so only one change is counted.
    EXPECT_EQ(stats[RenderServer::STAT_VERTEX_BUFFERS], 1u);
    s.BeginFrame();
    // The pointer fetched earlier reads the live counters, so the zeros written at the start of a
    // frame show through it. Copy values that are needed after that.
    EXPECT_EQ(stats[RenderServer::STAT_BATCHES], 0u);
    s.EndFrame();
}

TEST_F(ServerTest, PostProcessFiltersAreReplacedByIdReleasedRestoredAndCleared)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    bool firstDeleted = false, secondDeleted = false;
    auto* first = new FakeFilter(MakeTypeTag('B', 'L', 'U', 'R'), &firstDeleted);
    auto* second = new FakeFilter(MakeTypeTag('B', 'L', 'U', 'R'), &secondDeleted);
    s.AddPostProcessFilter(first->GetFilterId(), first);
    // Adding under an id already in use destroys the previous filter, so first must not be used
    // after this line.
    s.AddPostProcessFilter(second->GetFilterId(), second);
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(s.FindPostProcessFilter(MakeTypeTag('B', 'L', 'U', 'R')), second);
    EXPECT_EQ(s.FindPostProcessFilter(MakeTypeTag('N', 'O', 'N', 'E')), nullptr);
    // The type tag is separate from the filter id: the list is searched by id, and the tag stays
    // the same whatever the id is.
    EXPECT_EQ(second->GetTypeTag(), MakeTypeTag('T', 'P', 'P', 'S'));
    ASSERT_EQ(s.ResetD3DDevice(), D3D_OK);
    EXPECT_EQ(second->releases, 1);
    EXPECT_EQ(second->restores, 1);
    // Two extra references are taken to show that clearing the list destroys the filter
    // regardless; a held reference does not keep it alive.
    second->AddRef();
    second->AddRef();
    s.ClearPostProcessFilters();
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(s.FindPostProcessFilter(MakeTypeTag('B', 'L', 'U', 'R')), nullptr);
}

TEST_F(ServerTest, WithoutARootServerNamesStayAsGiven)
{
    // The results below hold only without a root server, so the test stops here if one exists.
    ASSERT_EQ(g_opServerSingleton, nullptr);
    BufString<32, 0> out;
    RenderServer::ResolveName("vs:Default.vsh", out);
    EXPECT_STREQ(out.Get(), "vs:Default.vsh");
    // A null name is accepted and overwrites the earlier result with an empty string.
    RenderServer::ResolveName(nullptr, out);
    EXPECT_STREQ(out.Get(), "");
    EXPECT_EQ(RenderServer::FindRootPath("vs"), nullptr);
}

TEST_F(ServerTest, LastReleaseDestroysTheServer)
{
    ASSERT_TRUE(StartServer());
    m_Server->AddRef();
    // The count starts at 0 for the first owner, so AddRef makes it 1 and this release returns 0
    // with the server still alive. The next release returns -1, which signals destruction.
    EXPECT_EQ(m_Server->Release(), 0);
    EXPECT_EQ(g_pRenderSg, m_Server);
    LogLines log;
    EXPECT_EQ(m_Server->Release(), -1);
    // The server is gone, so the fixture's pointer is cleared to keep it from being used or
    // released again.
    m_Server = nullptr;
    // Destruction also clears the global pointer, which named this server until then.
    EXPECT_EQ(g_pRenderSg, nullptr);
    EXPECT_TRUE(log.Has("Destroy render server..."));
    EXPECT_FALSE(log.Has("not completly released")) << log.All();
}
