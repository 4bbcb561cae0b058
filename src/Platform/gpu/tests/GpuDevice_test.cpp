// Device objects: lifetimes, lock rules, the lost-device protocol, state blocks and queries.
#include "Platform/gpu/Device3D.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

// Gives each test a fresh factory and a 64x32 windowed device with a D24S8 depth buffer. Teardown
// expects the device's last reference to go there, so a test has to release every texture, buffer
// and surface it obtained: a texture that is still alive holds a device reference and makes that
// check fail.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_D3D, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Copied before CreateDevice, which takes the parameters through a non-const pointer and
        // may write to them. The reset test starts from this copy.
        m_Params = pp;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                      &m_Device),
                  D3D_OK);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so either pointer can
        // still be null here. The device goes before the factory that made it.
        if (m_Device)
        {
            EXPECT_EQ(m_Device->Release(), 0u) << "device not completely released";
        }
        if (m_D3D)
            m_D3D->Release();
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    D3DPRESENT_PARAMETERS m_Params{};
};

} // namespace

TEST(GpuFactory, RefusesOtherSdkVersionsAndReportsModes)
{
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    EXPECT_GT(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u); // not a display format
    D3DDISPLAYMODE mode;
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    // An index beyond the end of the mode list is an error, which is how a caller that counts
    // upwards finds the end.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 1000, &mode), D3DERR_INVALIDCALL);
    // The desktop mode is the screen's size, the one a windowed screenshot is cut from.
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(int32_t(mode.Width), Vesk::window::GetSystemMetrics(Vesk::window::SM_CXSCREEN));
    EXPECT_EQ(int32_t(mode.Height), Vesk::window::GetSystemMetrics(Vesk::window::SM_CYSCREEN));
    // D24S8 is accepted as a surface, and the fixture relies on that for its automatic depth
    // buffer. The loop below asks for the same usage as a texture and is refused, so the resource
    // type decides the answer.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D24S8),
              D3D_OK);
    // The samplers read no depth formats: no depth texture (no hardware shadow map) is offered.
    for (const D3DFORMAT depth : {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D16})
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                         D3DRTYPE_TEXTURE, depth),
                  D3DERR_NOTAVAILABLE)
            << depth;
    // The answer depends on usage as well as format: R32F can be drawn into, ATI2 is asked for
    // with no usage and passes, and DXT1 is refused as a render target.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_TEXTURE, D3DFMT_R32F),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_SURFACE, D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    uint32_t quality = 7;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_TYPE(4),
                                              &quality),
              D3DERR_NOTAVAILABLE);
    D3DCAPS9 caps;
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST);
    EXPECT_GE(caps.MaxUserClipPlanes, 2u);
    // Release returns the references that remain, so zero shows that none of the queries above
    // kept one.
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(DeviceTest, ResourcesHoldTheDeviceAndLevelsForwardToTheirTexture)
{
    IDirect3DTexture9* tex = nullptr;
    // A level count of 0 asks for the full mip chain, where each side halves until it reaches 1.
    ASSERT_EQ(m_Device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 5u); // 16x8, 8x4, 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc;
    // Level 3 is 16 >> 3 = 2 wide and 8 >> 3 = 1 high. The last valid index is 4, so 5 is refused
    // below.
    ASSERT_EQ(tex->GetLevelDesc(3, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(tex->GetLevelDesc(5, &desc), D3DERR_INVALIDCALL);

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(1, &level), D3D_OK);
    // AddRef returns the new count, so an AddRef and Release pair reads it without changing it.
    // The level has no count of its own here: taking it raised the texture's count, and releasing
    // it below returns what the texture has left.
    EXPECT_EQ(tex->AddRef(), 3u); // the texture's own, the level's and this one
    EXPECT_EQ(tex->Release(), 2u);
    EXPECT_EQ(level->Release(), 1u);

    // The device counts the texture's reference.
    EXPECT_EQ(m_Device->AddRef(), 3u);
    EXPECT_EQ(m_Device->Release(), 2u);
    EXPECT_EQ(tex->Release(), 0u);
    // With the texture gone, only the fixture's reference and this one are left: 2, where the same
    // call gave 3 before.
    EXPECT_EQ(m_Device->AddRef(), 2u);
    EXPECT_EQ(m_Device->Release(), 1u);
}

TEST_F(DeviceTest, BufferLockRules)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_Device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb,
                                           nullptr),
              D3D_OK);
    void* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer, so all 64 bytes may be written through the
    // pointer.
    EXPECT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
    std::memset(p, 0xAB, 64);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL); // already locked
    // The refused second lock must not disturb the first. Locks don't nest either: one Unlock ends
    // the lock and the next one fails.
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL); // not locked
    // 32 + 32 = 64 ends exactly at the buffer's end and is allowed. The pointer returned is
    // already moved to the offset, so p[0] is byte 32 of the pattern written above.
    EXPECT_EQ(vb->Lock(32, 32, &p, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0xAB); // no-overwrite keeps the contents
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Lock(32, 33, &p, 0), D3DERR_INVALIDCALL); // past the end
    // A size of 0 does not get round the range check: an offset of 65 is already outside the 64
    // bytes.
    EXPECT_EQ(vb->Lock(65, 0, &p, 0), D3DERR_INVALIDCALL);
    // The two flags contradict each other, as one throws the contents away and the other asks to
    // read them.
    EXPECT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    vb->Release();

    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(
        m_Device->CreateIndexBuffer(12, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
        D3DERR_INVALIDCALL); // dynamic buffers live in the default pool
    EXPECT_EQ(
        m_Device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
        D3D_OK);
    // A read-only lock is accepted even though the buffer was created write-only.
    EXPECT_EQ(ib->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(ib->Unlock(), D3D_OK);
    ib->Release();
}

TEST_F(DeviceTest, TextureLockRules)
{
    IDirect3DTexture9 *dyn = nullptr, *rt = nullptr, *managed = nullptr;
    ASSERT_EQ(
        m_Device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dyn, nullptr),
        D3D_OK);
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                      nullptr),
              D3D_OK);
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(dyn->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // Pitch is the byte distance between rows: 8 texels of 4 bytes give 32.
    EXPECT_EQ(lr.Pitch, 32);
    EXPECT_EQ(dyn->UnlockRect(0), D3D_OK);
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(managed->LockRect(1, &lr, nullptr, D3DLOCK_DISCARD),
              D3DERR_INVALIDCALL); // discard: level 0 of dynamic
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // For block formats the pitch covers a row of 4x4 blocks: 8 texels are 2 blocks, at 8 bytes
    // each.
    EXPECT_EQ(lr.Pitch, 16); // two DXT1 blocks
    EXPECT_EQ(managed->UnlockRect(0), D3D_OK);
    // The fields are left, top, right, bottom. The left edge at 1 falls inside a 4x4 block, and a
    // compressed texture can't be locked from there.
    RECT r = {1, 0, 4, 4};
    EXPECT_EQ(managed->LockRect(0, &lr, &r, 0), D3DERR_INVALIDCALL); // not on a block
    // The out pointer still holds the live managed texture, and the Release at the end goes
    // through it, so the refused call has to leave the pointer as it was.
    EXPECT_EQ(m_Device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, &managed,
                                      nullptr),
              D3DERR_INVALIDCALL);
    dyn->Release();
    rt->Release();
    managed->Release();
}

// Walks the device through its states: working, lost, ready for a reset, working again. Reset
// succeeds only in the last step, once no reference to a default-pool resource or to the back
// buffer is left.
TEST_F(DeviceTest, ResetWaitsForDefaultPoolResources)
{
    IDirect3DTexture9* target = nullptr;
    IDirect3DVertexBuffer9* managed = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
              D3D_OK);
    ASSERT_EQ(m_Device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &managed, nullptr),
              D3D_OK);
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);

    m_Device->ForceDeviceLost();
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // While the device is lost, Reset reports the loss itself. The live render target only becomes
    // the reason for refusal in the next state.
    EXPECT_EQ(m_Device->Reset(&m_Params), D3DERR_DEVICELOST);

    m_Device->ForceDeviceNotReset();
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_Device->Reset(&m_Params), D3DERR_INVALIDCALL); // the render target is still alive
    // A refused reset leaves the state unchanged, so the caller can release what blocks it and try
    // again.
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // A reference to the back buffer blocks the reset too.
    IDirect3DSurface9* back = nullptr;
    // Taken before the render target is released, so that the next refusal can come only from this
    // reference.
    ASSERT_EQ(m_Device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
    target->Release();
    EXPECT_EQ(m_Device->Reset(&m_Params), D3DERR_INVALIDCALL);
    back->Release();

    D3DPRESENT_PARAMETERS bigger = m_Params;
    bigger.BackBufferWidth = 128;
    EXPECT_EQ(m_Device->Reset(&bigger), D3D_OK); // managed resources survive a reset
    EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_Device->PresentedWidth(), 128u);
    // The reset also sets the viewport to the new back buffer; nothing in the test sets it.
    D3DVIEWPORT9 vp;
    m_Device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 128u);
    managed->Release();
}

// Values about to be written whole (a replayed frame's surfaces) drop the clears still pending on
// them instead of writing them first: only the values named, after the draws into the surface.
TEST_F(DeviceTest, PendingClearsOfValuesWrittenWholeAreDropped)
{
    m_Device->SetRasterThreads(1); // a frame of few tiles is otherwise drawn in bands, which leave no clears
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_Device->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(m_Device->GetRenderTarget(0, &target), D3D_OK);
    const size_t n = 64 * 32;
    // These values go in before the clear and differ from the clear's, so each check below can
    // tell a dropped clear (7, 3 or 0xFF102030 remains) from one carried out.
    std::fill_n(depth->DepthBits(), n, 7u);
    std::fill_n(depth->StencilBits(), n, uint8_t(3));
    std::fill_n(reinterpret_cast<uint32_t*>(target->Bits()), n, 0xFF102030u);
    ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF00FF00u, 1.0f, 9),
              D3D_OK);
    // Depth and stencil share one surface, but only the depth clear is named, so the stencil clear
    // must stay pending.
    depth->DropPendingClears(IDirect3DSurface9::kPendingDepth);
    target->DropPendingClears(IDirect3DSurface9::kPendingColor);
    EXPECT_TRUE(depth->m_ClearsPending); // the stencil's
    EXPECT_FALSE(target->m_ClearsPending);
    // Samples the first pixel, one inside the image and the last: indices 0, 1029 (row 16, column
    // 5) and 2047.
    for (const size_t i : {size_t(0), n / 2 + 5, n - 1})
    {
        EXPECT_EQ(depth->DepthBits()[i], 7u) << i;
        // The stencil clear was not dropped, so its value 9 has to be visible here in place of the
        // 3 written earlier.
        EXPECT_EQ(depth->StencilBits()[i], 9u) << i;
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(target->Bits())[i], 0xFF102030u) << i;
    }
    depth->Release();
    target->Release();
}

TEST_F(DeviceTest, StateBlocksReplayRecordedStates)
{
    ASSERT_EQ(m_Device->BeginStateBlock(), D3D_OK);
    // Recording does not nest. The refused call leaves the open recording usable, as EndStateBlock
    // still returns a block below.
    EXPECT_EQ(m_Device->BeginStateBlock(), D3DERR_INVALIDCALL);
    m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The sampler and the stage have indices other than 0, so the block has to keep the index
    // along with the value.
    m_Device->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(m_Device->EndStateBlock(&block), D3D_OK);
    // 99 is neither the old nor the new value, so a getter that wrote nothing would fail the
    // check.
    uint32_t v = 99;
    m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u); // recording does not apply
    EXPECT_EQ(block->Apply(), D3D_OK);
    m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 1u);
    m_Device->GetSamplerState(3, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, uint32_t(D3DTEXF_LINEAR));
    m_Device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, uint32_t(D3DTOP_ADD));
    block->Release();
    EXPECT_EQ(m_Device->SetRenderState(D3DRENDERSTATETYPE(5000), 1), D3DERR_INVALIDCALL);
}

// Makes its own device because it needs one tied to a real window. No message loop runs between
// the posts and the checks, so a posted size has to reach the device without one.
TEST(GpuWindowLoss, MinimisedWindowLosesTheDeviceAndAResizeAsksForAReset)
{
    using namespace Vesk::window;
    ASSERT_TRUE(RegisterClassEx("VeskLossTest", DefWindowProc));
    HWND w = CreateWindow("VeskLossTest", "loss", 0, 0, 0, 64, 32);
    ASSERT_NE(w, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 32;
    pp.Windowed = 1;
    pp.hDeviceWindow = w;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, 0, &pp, &dev), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    PostMessage(w, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // MAKELPARAM packs the width into the low word and the height into the high word. Restoring at
    // the old size does not revive the device by itself: it moves from lost to waiting for a
    // reset, and the unchanged parameters are enough for that.
    PostMessage(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(64, 32));
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // A new client size asks for a reset at that size.
    PostMessage(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 50));
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    pp.BackBufferWidth = 100;
    pp.BackBufferHeight = 50;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(dev->PresentedWidth(), 100u);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
    MSG m;
    // Empties the message queue so that nothing posted here is left for a later test. The window
    // is destroyed after that, and its class is unregistered last, once no window uses it.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    {
    }
    DestroyWindow(w);
    UnregisterClass("VeskLossTest");
}
