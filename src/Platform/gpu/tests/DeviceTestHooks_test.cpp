// The device's test seams: call counts, one-shot failures, scripted adapters, and the front
// buffer of a windowed device.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

using namespace Vesk::Gpu;

namespace
{

// Parameters for a small windowed device with one X8R8G8B8 back buffer and a D24S8 depth surface
// made along with it. A null window is used by the tests that never look at the screen.
D3DPRESENT_PARAMETERS Params(uint32_t w, uint32_t h, void* window = nullptr)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = 1;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return pp;
}

// The scripted adapters and queued failures outlive the test that set them. Clearing them in a
// destructor also covers an ASSERT that returns from the test halfway, so the next test starts
// without them.
struct HookReset
{
    ~HookReset()
    {
        ClearScriptedAdapters();
        ClearDeviceCallFailures();
    }
};

} // namespace

TEST(GpuHooks, CountsCallsAndFailsTheNamedCallOnceWithTheGivenResult)
{
    HookReset reset;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Params(16, 16);
    IDirect3DDevice9* device = nullptr;

    FailNextDeviceCall(DeviceCall::CreateDevice, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
        D3DERR_NOTAVAILABLE);
    // The same call with the same arguments now succeeds, which shows that the failure was used up
    // by the call before.
    ASSERT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
        D3D_OK);

    // Counting starts anew here, so the figures below cover just the three calls that follow and
    // nothing from creating the device.
    ResetDeviceCallCounts();
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(GetDeviceCallCount(DeviceCall::SetRenderState), 2u);
    EXPECT_EQ(GetDeviceCallCount(DeviceCall::SetTexture), 1u);
    EXPECT_EQ(GetDeviceCallCount(DeviceCall::DrawPrimitive), 0u);

    // Two queued failures fail the next two calls of that kind in turn; other kinds go on.
    FailNextDeviceCall(DeviceCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    FailNextDeviceCall(DeviceCall::CreateVertexBuffer, E_OUTOFMEMORY);
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), E_OUTOFMEMORY);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);

    // The failed lock asks for offset 0 and the next one for offset 8, so the record read below
    // can be told to be that of the later lock.
    FailNextDeviceCall(DeviceCall::LockVertexBuffer, D3DERR_INVALIDCALL);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 16, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(8, 16, &data, D3DLOCK_NOSYSLOCK), D3D_OK);
    const LockRecord lock = GetLastLock(DeviceCall::LockVertexBuffer);
    EXPECT_EQ(lock.offset, 8u);
    EXPECT_EQ(lock.size, 16u);
    EXPECT_EQ(lock.flags, D3DLOCK_NOSYSLOCK);
    vb->Unlock();
    // The lock that was made to fail counts as a call too: one failure and one success give 2.
    EXPECT_EQ(GetDeviceCallCount(DeviceCall::LockVertexBuffer), 2u);

    vb->Release();
    // Release returns the references left. Zero shows that neither the failed creations nor the
    // released buffer still hold the device.
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
}

TEST(GpuHooks, ScriptedAdaptersAnswerTheFactoryAndTheirDevice)
{
    HookReset reset;
    // A 16-bit adapter: its modes are R5G6B5, D16 is its one depth format, and depth textures are
    // refused even in that format.
    ScriptedAdapter sixteen;
    sixteen.desktop = {800, 600, 60, D3DFMT_R5G6B5};
    sixteen.modes = {{800, 600, 60, D3DFMT_R5G6B5}, {640, 480, 60, D3DFMT_R5G6B5}};
    sixteen.depthFormats = {D3DFMT_D16};
    sixteen.depthTextures = false;
    ScriptedAdapter big;
    // Desktop and depth formats are left at the script's defaults here, and the depth checks
    // further down rely on D24X8 being accepted with them.
    big.modes = {{1920, 1080, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 144, D3DFMT_X8R8G8B8}};
    big.multisample = {{4, 3}};
    big.textureMemory = 20000000;
    big.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT;
    big.scriptShaderCaps = true;
    big.pixelShaderVersion = D3DPS_VERSION(2, 0);
    big.ps20Caps = D3DPS20CAPS_PREDICATION;
    big.maxUserClipPlanes = 1;
    big.scissorTest = false;
    // The place in this list is the adapter's index: sixteen answers as adapter 0 and big as
    // adapter 1, so index 2 is out of range.
    SetScriptedAdapters({sixteen, big});

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    D3DDISPLAYMODE mode{};
    // Modes are numbered from zero in the order of the script, so index 1 is the 144 Hz one and
    // index 2 is past the end.
    ASSERT_EQ(d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 144u);
    EXPECT_EQ(d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(2, &mode), D3DERR_INVALIDCALL);

    auto depth = [&](uint32_t a, D3DRESOURCETYPE t, D3DFORMAT f)
    { return d3d->CheckDeviceFormat(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, t, f); };
    EXPECT_EQ(depth(0, D3DRTYPE_SURFACE, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(depth(0, D3DRTYPE_SURFACE, D3DFMT_D24S8), D3DERR_NOTAVAILABLE);
    // D16 is accepted as a surface on this adapter, so the refusal here comes from depthTextures
    // being false.
    EXPECT_EQ(depth(0, D3DRTYPE_TEXTURE, D3DFMT_D16), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(depth(1, D3DRTYPE_TEXTURE, D3DFMT_D24X8), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0), D3D_OK);
    uint32_t quality = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_TYPE(4),
                                              &quality),
              D3D_OK);
    // The script's pair {4, 3} holds the sample count and the number of quality levels reported
    // for it.
    EXPECT_EQ(quality, 3u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DMULTISAMPLE_TYPE(4),
                                              &quality),
              D3DERR_NOTAVAILABLE);

    // A device on the second adapter: its multisample type is accepted, and the device answers
    // with that adapter's memory and filter capabilities.
    D3DPRESENT_PARAMETERS pp = Params(32, 32);
    pp.MultiSampleType = D3DMULTISAMPLE_TYPE(4);
    IDirect3DDevice9* device = nullptr;
    // Adapter 0 scripts no multisample type and answers that it is not available, while index 2
    // names no adapter and is an invalid call.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CreateDevice(2, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
    EXPECT_EQ(device->GetAvailableTextureMem(), 20000000u);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.TextureFilterCaps, D3DPTFILTERCAPS_MINFPOINT);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    // The script sets no vertex shader version, so 3.0 stands although the pixel shader version
    // was lowered to 2.0.
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    EXPECT_EQ(caps.PS20Caps, D3DPS20CAPS_PREDICATION);
    EXPECT_EQ(caps.MaxUserClipPlanes, 1u);
    EXPECT_EQ(caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST, 0u);
    // Zeroed so that the values checked next must come from the factory and not from the device's
    // answer above.
    caps = {};
    d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    // Adapter 0 scripts no shader capabilities, so the limits given to adapter 1 must not show
    // here.
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    EXPECT_EQ(caps.MaxUserClipPlanes, 6u) << "the device's own";
    EXPECT_NE(caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST, 0u);
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();

    // An empty script: no adapter at all.
    SetScriptedAdapters({});
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_EQ(d3d->GetAdapterCount(), 0u);
    d3d->Release();
}

TEST(GpuHooks, FrontBufferOfAWindowedDeviceStandsWhereTheWindowIs)
{
    namespace w = Vesk::window;
    ASSERT_TRUE(w::RegisterClassEx("HookFront", w::DefWindowProc));
    // Placed at (10, 20) and 8 x 4 in size, the window covers columns 10 to 17 and rows 20 to 23
    // of the screen.
    w::HWND hwnd = w::CreateWindow("HookFront", "front", 0, 10, 20, 8, 4);
    ASSERT_NE(hwnd, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Params(8, 4, hwnd);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &pp, &device), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(40, 40, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &screen, nullptr),
              D3D_OK);
    // The surface stands for the screen from its top left corner, so the window's pixels land at
    // their screen position and not at (0, 0).
    ASSERT_EQ(device->GetFrontBufferData(0, screen), D3D_OK);
    auto at = [&](uint32_t x, uint32_t y)
    { return *reinterpret_cast<const uint32_t*>(screen->Bits() + size_t(y) * screen->Pitch() + x * 4); };
    // The window's first and last pixels hold the cleared colour. The one just left of it and the
    // one just below it hold zero.
    EXPECT_EQ(at(10, 20), 0xFF336699u);
    EXPECT_EQ(at(17, 23), 0xFF336699u);
    EXPECT_EQ(at(9, 20), 0u);
    EXPECT_EQ(at(10, 24), 0u);
    screen->Release();
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    // The device presents into this window, so it is released before the window goes.
    w::DestroyWindow(hwnd);
    w::UnregisterClass("HookFront");
}
