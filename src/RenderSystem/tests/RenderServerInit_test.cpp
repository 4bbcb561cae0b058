// Start-up on scripted adapters: the adapter filter, mode choice, device creation with its
// fallbacks, resolution and vertical-sync changes, multisampling, the gamma ramp and the
// optional formats.
#include "RenderSystem/VideoInfo.h"
#include "RenderTestSupport.h"
#include "UI/ConVar.h"

using namespace RenderTest;

namespace
{

// Fields not set here keep the ScriptedAdapter defaults, so a test that needs special depth
// formats, multisampling or texture support edits the returned value before scripting it. The
// default desktop is a 32-bit format, which the mode lists in X8 also cover.
Gpu::ScriptedAdapter Adapter(std::vector<D3DDISPLAYMODE> modes,
                             D3DDISPLAYMODE desktop = {1280, 720, 60, D3DFMT_X8R8G8B8})
{
    Gpu::ScriptedAdapter a;
    a.modes = std::move(modes);
    a.desktop = desktop;
    return a;
}

// The application's filter: 32-bit display formats and modes of at least 800 x 600.
class AppFilter : public VideoFilter
{
public:
    bool AcceptFormat(IDirect3D9*, D3DFORMAT f) override
    {
        return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A2R10G10B10;
    }
    // Both bounds are inclusive and the refresh rate is ignored: 800 x 600 passes at any rate,
    // while 640 x 480 fails on both sides.
    bool AcceptMode(uint32_t w, uint32_t h, uint32_t) override { return w >= 800 && h >= 600; }
};

constexpr D3DFORMAT X8 = D3DFMT_X8R8G8B8;

using StartupTest = ServerTest;

} // namespace

TEST_F(StartupTest, FullScreenModeChoiceFollowsTheRequestAndTheRefreshRules)
{
    // The order of this list is part of the test. Several expectations rest on the first match, so
    // moving 1024 x 768 at 60 Hz down, or 800 x 600 at 120 Hz above 100 Hz, would change the
    // results below.
    Gpu::SetScriptedAdapters({Adapter({{1024, 768, 60, X8},
                                       {1024, 768, 75, X8},
                                       {1024, 768, 85, X8},
                                       {1024, 768, 120, X8},
                                       {1280, 720, 60, X8},
                                       {1920, 1080, 60, X8},
                                       {1920, 1080, 120, X8},
                                       {1920, 1080, 144, X8},
                                       {1600, 900, 144, X8},
                                       {1600, 900, 75, X8},
                                       {800, 600, 100, X8},
                                       {800, 600, 120, X8}})});
    struct Case
    {
        uint32_t width, height, refresh, flags;
        // modeRefresh is the rate of the mode record the server selected and deviceRefresh the
        // rate handed to Direct3D. They differ for requests above 120 Hz: 1920 x 1080 at 144
        // selects the 144 Hz record but runs the device at 120.
        uint32_t modeWidth, modeRefresh, deviceRefresh;
    };
    const uint32_t highest = RenderServer::VF_HIGHEST_REFRESH;
    // With VF_HIGHEST_REFRESH, 1024 x 768 gives 85 although 120 is listed, and 800 x 600 gives 100
    // although 120 follows it. In the last row 640 x 480 is not listed at all, so success depends
    // on VF_AUTO_RESOLUTION moving the request to 1280 x 720.
    const Case cases[] = {
        {1024, 768, 0, 0, 1024, 60, 60},       // refresh 0: size and depth alone, the first
        {1024, 768, 0, highest, 1024, 85, 85}, // the highest, but 85 Hz comes first
        {1024, 768, 75, 0, 1024, 75, 75},      // exact
        {1024, 768, 70, 0, 1024, 60, 60},      // no such rate: the first of the size
        {1920, 1080, 144, 0, 1920, 144, 120},  // above 120 with a 120 Hz mode: 120
        {1600, 900, 144, 0, 1600, 144, 75},    // else the lowest listed rate
        {800, 600, 0, highest, 800, 100, 100}, // 100 Hz above every earlier match
        {640, 480, 0, RenderServer::VF_AUTO_RESOLUTION, 1280, 60, 60},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(StartServer(Mode(c.width, c.height, c.refresh), c.flags)) << c.width << "@" << c.refresh;
        // This must stop the test on null, because the next checks read through the pointer.
        ASSERT_NE(m_Server->GetSelectedMode(), nullptr);
        EXPECT_EQ(m_Server->GetSelectedMode()->width, c.modeWidth) << c.width << "@" << c.refresh;
        EXPECT_EQ(m_Server->GetSelectedMode()->refresh, c.modeRefresh) << c.width << "@" << c.refresh;
        EXPECT_EQ(m_Server->GetPresentParameters().FullScreen_RefreshRateInHz, c.deviceRefresh)
            << c.width << "@" << c.refresh;
        EXPECT_EQ(m_Server->GetPresentParameters().Windowed, 0);
        // The back buffer carries alpha although the scripted display modes are X8R8G8B8, so the
        // two formats must not be assumed equal.
        EXPECT_EQ(m_Server->GetBackBufferFormat(), D3DFMT_A8R8G8B8);
        // Full screen takes the window to the mode's size with the pop-up style.
        RECT client{};
        // A client rectangle starts at 0, 0, so its right edge is the width.
        window::GetClientRect(m_Window, &client);
        EXPECT_EQ(uint32_t(client.right), c.modeWidth);
        EXPECT_TRUE(window::GetWindowStyle(m_Window) & window::WS_POPUP);
        StopServer();
    }
    // Capturing starts after the loop, so the lines found below come from the failing start-up
    // alone.
    LogLines log;
    // The size that worked in the last row fails here, since flags of 0 allow no substitute
    // resolution. The logged code is D3DERR_NOTAVAILABLE.
    EXPECT_FALSE(StartServer(Mode(640, 480, 60), 0));
    EXPECT_TRUE(log.Has("RenderServer::SetFullScreen() failed, mode not found."));
    EXPECT_TRUE(log.Has("RenderServer::SetDisplayMode() failed, code (0x8876086A)"));
}

TEST_F(StartupTest, AutomaticResolutionPrefers1280x720Then1024x768ThenTheFirstWideMode)
{
    struct Case
    {
        std::vector<D3DDISPLAYMODE> modes;
        uint32_t width;
    };
    // In the first row 1280 x 720 wins although 1024 x 768 is listed earlier. In the third neither
    // preferred size exists, and 640 x 480 is passed over as 4:3, which leaves 1600 x 900 as the
    // first wide mode.
    const Case cases[] = {
        {{{1024, 768, 60, X8}, {1280, 720, 75, X8}, {1600, 900, 60, X8}}, 1280},
        {{{1024, 768, 60, X8}, {1600, 900, 60, X8}}, 1024},
        {{{640, 480, 60, X8}, {1600, 900, 60, X8}, {1920, 1080, 60, X8}}, 1600},
    };
    for (const Case& c : cases)
    {
        Gpu::SetScriptedAdapters({Adapter(c.modes)});
        // The requested size has no say with this flag: the third list does contain 640 x 480 at
        // 60 Hz, yet 1600 x 900 is expected.
        ASSERT_TRUE(StartServer(Mode(640, 480, 60), RenderServer::VF_AUTO_RESOLUTION));
        EXPECT_EQ(m_Server->GetWidth(), c.width);
        // The request does not contain this flag, so the server must add it. The first row needs
        // that freedom: the request says 60 Hz, but 1280 x 720 is listed at 75 Hz only.
        EXPECT_TRUE(m_Server->GetVideoFlags() & RenderServer::VF_ANY_REFRESH);
        StopServer();
    }
}

TEST_F(StartupTest, DeviceCreationFallsBackFromHardwareToMixedToSoftware)
{
    struct Case
    {
        int failures;
        // Zero leaves the choice of vertex processing to the server, which then tries its
        // fallbacks in turn. Another value is used as given and reported as user defined.
        uint32_t behaviour;
        const char* created;
    };
    const Case cases[] = {
        {0, 0, "Created Direct3D device using hardware vertex processing."},
        {0, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         "Created Direct3D device using user defined vertex processing."},
        {1, 0, "Created Direct3D device using mixed vertex processing."},
        {2, 0, "Created Direct3D device using software vertex processing."},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        // Each call queues one failure, used up by one CreateDevice attempt. With two queued, the
        // hardware and mixed attempts fail and the software attempt succeeds.
        for (int i = 0; i < c.failures; ++i)
            Gpu::FailNextDeviceCall(DeviceCall::CreateDevice, D3DERR_NOTAVAILABLE);
        ASSERT_TRUE(StartServer(Mode(64, 48), RenderServer::VF_WINDOWED, nullptr, c.behaviour)) << c.created;
        EXPECT_TRUE(log.Has(c.created)) << log.All();
        // One warning is expected per failed attempt, so the count equals the failures queued. The
        // refresh is 0 because the device is windowed.
        EXPECT_EQ(log.Count("WARNING: Failed to create device, fullScreen_Refresh: 0, code (0x8876086A)"),
                  c.failures);
        StopServer();
    }
    LogLines log;
    // Three failures use up the hardware, mixed and software attempts, so nothing is left to fall
    // back on and start-up itself fails, passing on the code of the failed creation.
    for (int i = 0; i < 3; ++i)
        Gpu::FailNextDeviceCall(DeviceCall::CreateDevice, E_OUTOFMEMORY);
    EXPECT_FALSE(StartServer());
    EXPECT_TRUE(log.Has("RenderServer::SetDisplayMode(Windowed) failed, code (0x8007000E)"));
    EXPECT_EQ(Device(), nullptr);
}

TEST_F(StartupTest, TheApplicationsFilterDropsASixteenBitAdapter)
{
    // Both sizes would pass AcceptMode, so it is the R5G6B5 format alone that leaves this adapter
    // without modes.
    Gpu::ScriptedAdapter sixteen = Adapter({{800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_R5G6B5}},
                                           {1024, 768, 60, D3DFMT_R5G6B5});
    Gpu::ScriptedAdapter full = Adapter(
        {{640, 480, 60, X8}, {800, 600, 60, X8}, {1280, 720, 60, X8}, {1024, 768, 60, D3DFMT_R5G6B5}});
    Gpu::SetScriptedAdapters({sixteen, full});
    LogLines log;
    AppFilter filter;
    // No display mode is set in this test, so it covers the gathering of adapters alone, without a
    // device.
    m_Server = new RenderServer(m_Window);
    ASSERT_TRUE(m_Server->Initialize(&filter, -1));
    EXPECT_EQ(m_Server->GetNumAdapters(), 1u);
    VideoDriverInfo* info = m_Server->GetVideoDriverInfo(0);
    // Index 0 counts the adapters that were kept, whereas GetAdapter gives the Direct3D ordinal.
    // Here they differ, because adapter 0 was dropped and adapter 1 moved to the front.
    EXPECT_EQ(info->GetAdapter(), 1u);
    EXPECT_EQ(info->GetNumModes(), 2u); // 640 x 480 and the 16-bit mode are filtered out
    EXPECT_TRUE(info->IsWindowedCapable());
    EXPECT_TRUE(log.Has("WARNING: No supported display modes after filter found.."));
    EXPECT_TRUE(log.Has("Supported adapters found 1 out of 2."));
    EXPECT_TRUE(log.Has("Video modes found 2."));
}

TEST_F(StartupTest, InitializeReportsWhenNoAdapterCanBeUsed)
{
    Gpu::SetScriptedAdapters({});
    m_Server = new RenderServer(m_Window);
    EXPECT_FATAL(m_Server->Initialize(nullptr, -1),
                 "RenderServer::Initialize() -> No supported D3D devices.");
    // The first server has to be stopped before m_Server is overwritten with a new one.
    StopServer();
    // One adapter with an empty mode list gets past the check for devices and fails at the later
    // check for usable adapters, hence the different message.
    Gpu::SetScriptedAdapters({Adapter({})});
    m_Server = new RenderServer(m_Window);
    EXPECT_FATAL(m_Server->Initialize(nullptr, -1),
                 "RenderServer::Initialize() -> No supported adapters found.");
}

TEST_F(StartupTest, GatheringAnAdapter)
{
    // The same object is gathered into again and again below, so a successful GatherInfo must
    // replace the old mode list: GetMode(0) is expected to show the newest adapter each time.
    VideoDriverInfo info;
    EXPECT_EQ(info.GatherInfo(0, nullptr, nullptr), D3DERR_INVALIDCALL);

    // A desktop in a format the mode lists do not cover cannot be rendered to in a window.
    Gpu::SetScriptedAdapters(
        {Adapter({{800, 600, 60, X8}, {800, 600, 75, X8}}, {800, 600, 60, D3DFMT_R8G8B8})});
    // This one interface serves the whole test. Adapters scripted later show through it without
    // creating it anew.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(info.GatherInfo(0, d3d, nullptr), D3D_OK);
    EXPECT_FALSE(info.IsWindowedCapable());
    EXPECT_EQ(info.GetMode(0)->depthFormat, D3DFMT_D16); // the default bits: D16 when there is one
    // The unused X8 bits count, so X8R8G8B8 is 32 bits deep and not 24.
    EXPECT_EQ(info.GetMode(0)->bpp, 32u);
    {
        LogLines log;
        // A miss returns -1. With false as the last argument it logs a single line; with true,
        // below, it also lists the known modes, numbered from 1, and writes the request line
        // twice.
        EXPECT_EQ(info.GetDisplayMode(1024, 768, 32, false), -1);
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.Has("GetDisplayMode: 1024 x 768 x 32 (0)"));
    }
    {
        LogLines log;
        EXPECT_EQ(info.GetDisplayMode(1024, 768, 32, true), -1);
        EXPECT_TRUE(log.Has("WARNING: Mode not found.."));
        EXPECT_TRUE(log.Has("1. 800 x 600 x 32 [60]"));
        EXPECT_TRUE(log.Has("2. 800 x 600 x 32 [75]"));
        EXPECT_EQ(log.Count("GetDisplayMode: 1024 x 768 x 32 (1)"), 2);
    }
    // The result is an index into the mode list, not a rate: 0 is the 60 Hz record.
    EXPECT_EQ(info.FindLowestRefresh(800, 600, 32), 0);
    EXPECT_EQ(info.FindMode(640, 480, X8), -1);
    EXPECT_TRUE(info.HasMode(800, 600, 32, 75));
    EXPECT_FALSE(info.HasMode(800, 600, 32, 85));

    // With 8 stencil bits and no D24X8, D24S8 is chosen; a filter that asks for more than the
    // adapter has refuses every format.
    Gpu::ScriptedAdapter stencil = Adapter({{800, 600, 60, X8}});
    stencil.depthFormats = {D3DFMT_D24S8};
    Gpu::SetScriptedAdapters({stencil});
    VideoFilter filter;
    // The bits are minimums and not exact values, which is why 17 depth bits are later met by a
    // 24-bit format.
    filter.SetDepthStencilBits(24, 8);
    ASSERT_EQ(info.GatherInfo(0, d3d, &filter), D3D_OK);
    EXPECT_EQ(info.GetMode(0)->depthFormat, D3DFMT_D24S8);
    // D24S8 is still the adapter's only depth format and falls short of 32 depth bits, so no mode
    // survives and the gathering fails.
    filter.SetDepthStencilBits(32, 0);
    EXPECT_EQ(info.GatherInfo(0, d3d, &filter), D3DERR_NOTAVAILABLE);
    // More than 16 depth bits pass over D16.
    stencil.depthFormats = {D3DFMT_D16, D3DFMT_D24X8};
    Gpu::SetScriptedAdapters({stencil});
    filter.SetDepthStencilBits(17, 0);
    ASSERT_EQ(info.GatherInfo(0, d3d, &filter), D3D_OK);
    EXPECT_EQ(info.GetMode(0)->depthFormat, D3DFMT_D24X8);
    // The first candidate the bits allow and the adapter has; an adapter without D16 gives the
    // default bits the next one it has.
    struct Case
    {
        // Stencil bits are a minimum too. For 15/2, D15S1 has one stencil bit and is passed over
        // for D24S8; for 24/5, D24X4S4 has four and nothing else is offered, so the result is
        // none.
        uint32_t depth, stencil;
        std::vector<D3DFORMAT> formats;
        D3DFORMAT chosen; // D3DFMT_UNKNOWN: none
    } cases[] = {
        {16, 0, {D3DFMT_D16, D3DFMT_D24X8}, D3DFMT_D16},
        {16, 0, {D3DFMT_D24X8}, D3DFMT_D24X8},
        {16, 0, {D3DFMT_D24S8}, D3DFMT_D24S8},
        {16, 0, {D3DFMT_D32}, D3DFMT_D32},
        {15, 1, {D3DFMT_D15S1, D3DFMT_D24S8}, D3DFMT_D15S1},
        {15, 2, {D3DFMT_D15S1, D3DFMT_D24S8}, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24X4S4}, D3DFMT_D24X4S4},
        {24, 5, {D3DFMT_D24X4S4}, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        stencil.depthFormats = c.formats;
        // The braces copy the adapter, so a change to the local variable counts only after it is
        // scripted again.
        Gpu::SetScriptedAdapters({stencil});
        filter.SetDepthStencilBits(c.depth, c.stencil);
        const HRESULT hr = info.GatherInfo(0, d3d, &filter);
        if (c.chosen == D3DFMT_UNKNOWN)
            EXPECT_EQ(hr, D3DERR_NOTAVAILABLE) << c.depth << "/" << c.stencil;
        else
        {
            // A failed gathering must end the test here, before GetMode(0) is read.
            ASSERT_EQ(hr, D3D_OK) << c.depth << "/" << c.stencil;
            EXPECT_EQ(info.GetMode(0)->depthFormat, c.chosen) << c.depth << "/" << c.stencil;
        }
    }
    // A 60 Hz record is taken at once, even when a lower rate of another format of the same
    // depth comes after it.
    Gpu::SetScriptedAdapters({Adapter({{800, 600, 60, D3DFMT_A8R8G8B8}, {800, 600, 50, X8}})});
    ASSERT_EQ(info.GatherInfo(0, d3d, nullptr), D3D_OK);
    // This pins the 60 Hz record to index 0; otherwise the 0 expected next would not show that the
    // 50 Hz record was ignored.
    ASSERT_EQ(info.GetMode(0)->refresh, 60u);
    EXPECT_EQ(info.FindLowestRefresh(800, 600, 32), 0);
    // Direct3DCreate9 returned a reference that the caller owns.
    d3d->Release();
}

TEST_F(StartupTest, ResolutionChangesResetTheDeviceOnlyWhenNeeded)
{
    ASSERT_TRUE(StartServer());
    RenderServer& s = *m_Server;
    // Start-up makes device calls of its own, so the counters are cleared to count those of
    // ChangeResolution alone.
    Gpu::ResetDeviceCallCounts();
    // VESK_INVALID in place of flags behaves like naming the current ones: at an unchanged size,
    // neither form resets the device.
    EXPECT_TRUE(s.ChangeResolution(64, 48, VESK_INVALID));
    EXPECT_TRUE(s.ChangeResolution(64, 48, RenderServer::VF_WINDOWED));
    EXPECT_EQ(Calls(DeviceCall::Reset), 0u);
    EXPECT_TRUE(s.ChangeResolution(80, 60, VESK_INVALID));
    EXPECT_EQ(Calls(DeviceCall::Reset), 1u);
    EXPECT_EQ(s.GetWidth(), 80u);
    EXPECT_EQ(s.GetPresentParameters().BackBufferHeight, 60u);

    // The same size with other options resets; a failed reset keeps the previous parameters.
    EXPECT_TRUE(s.ChangeResolution(80, 60, RenderServer::VF_TWO_BACKBUFFERS | RenderServer::VF_NO_VSYNC));
    EXPECT_EQ(s.GetBackBufferCount(), 2u);
    EXPECT_EQ(s.GetPresentParameters().PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(s.GetVideoFlags() & RenderServer::VF_NO_VSYNC);
    // The failure is queued for the next Reset, which the change to 96 x 72 triggers.
    Gpu::FailNextDeviceCall(DeviceCall::Reset, D3DERR_INVALIDCALL);
    LogLines log;
    EXPECT_FALSE(s.ChangeResolution(96, 72, 0));
    EXPECT_TRUE(log.Has("Reseting video device failed, code (0x8876086C)"));
    // The server's own width and the present parameters must both go back. If 96 x 72 stayed in
    // either, the server would describe a back buffer the device does not have.
    EXPECT_EQ(s.GetWidth(), 80u);
    EXPECT_EQ(s.GetPresentParameters().BackBufferWidth, 80u);
    EXPECT_EQ(s.GetPresentParameters().BackBufferCount, 2u);
}

TEST_F(StartupTest, VerticalSyncFlipsTheIntervalWithAReset)
{
    ASSERT_TRUE(StartServer());
    Gpu::ResetDeviceCallCounts();
    m_Server->SetVSync(true); // already on
    EXPECT_EQ(Calls(DeviceCall::Reset), 0u);
    m_Server->SetVSync(false);
    // Direct3D 9 takes the presentation interval from the present parameters at creation or reset,
    // so a change of vertical sync costs a full reset.
    EXPECT_EQ(Calls(DeviceCall::Reset), 1u);
    EXPECT_EQ(m_Server->GetPresentParameters().PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(m_Server->GetVideoFlags() & RenderServer::VF_NO_VSYNC);
    m_Server->SetVSync(true);
    EXPECT_FALSE(m_Server->GetVideoFlags() & RenderServer::VF_NO_VSYNC);
}

TEST_F(StartupTest, MultisamplingIsAskedForAndDroppedWhenTheAdapterLacksIt)
{
    {
        LogLines log;
        // Start-up must still succeed: an unsupported sample count costs a warning and leaves
        // multisampling at 0.
        ASSERT_TRUE(StartServer(Mode(64, 48), RenderServer::VF_WINDOWED | RenderServer::VF_MULTISAMPLE4));
        EXPECT_TRUE(log.Has("WARNING: Device doesn't support requested multisample type <4>"));
        EXPECT_EQ(m_Server->GetMultiSample(), 0u);
        StopServer();
    }
    Gpu::ScriptedAdapter msaa = Adapter({{1024, 768, 60, X8}});
    // Each pair is a sample count and its number of quality levels. Direct3D numbers the levels
    // from 0, so 3 levels make 2 the highest valid quality.
    msaa.multisample = {{4, 3}};
    Gpu::SetScriptedAdapters({msaa});
    VideoFilter filter;
    filter.m_MultisampleType = 4;
    ASSERT_TRUE(StartServer(Mode(1024, 768, 60),
                            RenderServer::VF_MULTISAMPLE4 | RenderServer::VF_MODE_QUALITY, &filter));
    EXPECT_EQ(m_Server->GetMultiSample(), 4u);
    EXPECT_EQ(m_Server->GetPresentParameters().MultiSampleQuality, 2u); // levels minus 1
}

// The level a start-up without the user's own choice asks for: the most samples up to the
// wanted count that the adapter has, none on the built-in software device, and nothing logged.
TEST_F(StartupTest, TheBestMultisampleIsTheMostTheAdapterHasUpToTheWantedCount)
{
    {
        LogLines log;
        m_Server = new RenderServer(m_Window);
        // The query must be answerable before Initialize, when there is no adapter to ask.
        EXPECT_EQ(m_Server->BestMultiSample(4, true), 0u) << "no adapter chosen yet";
        ASSERT_TRUE(m_Server->Initialize(nullptr, -1));
        for (const uint32_t wanted : {0u, 2u, 4u, 6u})
            EXPECT_EQ(m_Server->BestMultiSample(wanted, true), 0u) << "the software device takes one sample";
        // Asking for the best level is a probe, so it must not leave the warning that a refused
        // VF_MULTISAMPLE4 request does.
        EXPECT_FALSE(log.Has("multisample"));
        StopServer();
    }
    struct Case
    {
        std::vector<std::pair<uint32_t, uint32_t>> types;
        uint32_t wanted, best;
    };
    // The answer rounds down and never up: 6 wanted with 2 and 4 available gives 4, while 3 wanted
    // with only 4 available gives 0.
    for (const Case& c : {Case{{{2, 1}}, 4, 2}, Case{{{2, 1}, {4, 2}}, 4, 4}, Case{{{2, 1}, {4, 2}}, 6, 4},
                          Case{{{2, 1}, {4, 2}, {6, 1}}, 6, 6}, Case{{{4, 2}}, 2, 0}, Case{{{4, 2}}, 3, 0},
                          Case{{{2, 1}, {4, 2}}, 0, 0}})
    {
        Gpu::ScriptedAdapter a = Adapter({{1024, 768, 60, X8}});
        a.multisample = c.types;
        Gpu::SetScriptedAdapters({a});
        LogLines log;
        m_Server = new RenderServer(m_Window);
        ASSERT_TRUE(m_Server->Initialize(nullptr, -1));
        EXPECT_EQ(m_Server->BestMultiSample(c.wanted, false), c.best) << "wanted " << c.wanted;
        EXPECT_EQ(m_Server->BestMultiSample(c.wanted, true), c.best) << "windowed, wanted " << c.wanted;
        EXPECT_FALSE(log.Has("multisample"));
        StopServer();
        // The row's adapter is removed once the server that used it has stopped, so nothing
        // scripted carries over to the next row.
        Gpu::ClearScriptedAdapters();
    }
}

TEST_F(StartupTest, SecondDisplayModeKeepsTheDefaultsAndRechecksTheOptionalFormats)
{
    // The built-in software device samples no depth textures: no hardware shadow maps.
    ASSERT_TRUE(StartServer());
    EXPECT_FALSE(m_Server->GetFlags() & RenderServer::RSF_HW_SHADOW_MAPS);
    StopServer();

    // An adapter with depth textures.
    Gpu::SetScriptedAdapters({Adapter({{1280, 720, 60, X8}})});
    ASSERT_TRUE(StartServer());
    EXPECT_TRUE(m_Server->GetFlags() & RenderServer::RSF_HW_SHADOW_MAPS);
    EXPECT_FALSE(m_Server->GetFlags() & RenderServer::RSF_3DC_TEXTURES);
    // The count is taken after the first start-up. If it is unchanged after the second
    // SetDisplayMode, the default vertex declarations were kept and not created again.
    const uint32_t declarations = Calls(DeviceCall::CreateVertexDeclaration);
    ConVar* use3dc = ConVar::Find("r_use3dc");
    ASSERT_NE(use3dc, nullptr);
    // The variable changes between the two mode settings. The 3DC flag, clear before and set
    // after, therefore proves that the optional formats are checked on each SetDisplayMode.
    use3dc->SetBool(true);
    LogLines log;
    const DisplayModeRequest mode = Mode(32, 32);
    ASSERT_TRUE(m_Server->SetDisplayMode(&mode, m_Window, 0, RenderServer::VF_WINDOWED));
    // The variable is looked up by name and is not owned by this server, so it is put back to keep
    // later tests on their usual setting.
    use3dc->SetBool(false);
    EXPECT_EQ(Calls(DeviceCall::CreateVertexDeclaration), declarations);
    EXPECT_TRUE(m_Server->GetFlags() & RenderServer::RSF_3DC_TEXTURES);
    EXPECT_TRUE(log.Has("Found support of 3dc textures.."));
    EXPECT_TRUE(log.Has("Found support of hardware shadow buffer (d24s8).."));
    EXPECT_FALSE(log.Has("not completly released")) << log.All();
    EXPECT_EQ(m_Server->GetWidth(), 32u);
    StopServer();

    Gpu::ScriptedAdapter plain = Adapter({{1280, 720, 60, X8}});
    // Hardware shadow maps depend on this field: the earlier adapter, left at its defaults, had
    // them.
    plain.depthTextures = false;
    plain.blockNormalMaps = false;
    Gpu::SetScriptedAdapters({plain});
    ASSERT_TRUE(StartServer());
    EXPECT_FALSE(m_Server->GetFlags() & RenderServer::RSF_HW_SHADOW_MAPS);
}

TEST_F(StartupTest, FullScreenGammaRampGoesToTheDevice)
{
    Gpu::SetScriptedAdapters({Adapter({{1024, 768, 60, X8}})});
    ASSERT_TRUE(StartServer(Mode(1024, 768, 60), 0));
    m_Server->SetGamma(1.0f);
    m_Server->SetBrightness(0.25f);
    // The ramp is read back from the device after a Present, once both gamma and brightness are
    // set.
    m_Server->Present(nullptr);
    D3DGAMMARAMP ramp{};
    Device()->GetGammaRamp(0, &ramp);
    // Entry i is 65536 x i / 255 at gamma 1, plus 32768 times the brightness, held to 16 bits.
    // Entry 0 shows the brightness alone, entry 255 would be 73728 and is clamped, and entry 51
    // gives 13107 + 8192 = 21299.
    EXPECT_EQ(ramp.red[0], 8192);                     // 32768 x 0.25
    EXPECT_EQ(ramp.green[255], 65535);                // 65536 x 1 + 8192, clamped
    EXPECT_EQ(ramp.blue[51], uint16_t(13107 + 8192)); // 65536 x 51 / 255
}
