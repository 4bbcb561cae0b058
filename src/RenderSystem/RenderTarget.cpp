// Render targets: creating their colour and depth surfaces (as textures or plain surfaces) after
// the adapter's format checks, releasing them before a device reset and restoring them after it.
#include "RenderSystem/RenderTarget.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VideoInfo.h"

namespace Vesk
{

// ReleaseSurfaces empties the two texture wrappers before this target drops its references to
// them, so code that still holds a wrapper is left with one that has no device texture behind it.
RenderTarget::~RenderTarget()
{
    VESK_ASSERT_TEXT(m_RefCount == 0, "m_RefCount==0");
    ReleaseSurfaces();
    if (g_pRenderSg != nullptr)
    {
        g_pRenderSg->UnregisterRestorableResource(this);
        g_pRenderSg->RemoveRenderTarget(this);
    }
    if (m_ColorTexture != nullptr)
        m_ColorTexture->Release();
    if (m_DepthTexture != nullptr)
        m_DepthTexture->Release();
    m_ColorTexture = m_DepthTexture = nullptr;
}

// The arguments are stored first because CreateSurfaces takes no parameters and reads the fields;
// RestoreDeviceObjects later rebuilds the target from the same values.
bool RenderTarget::Create(uint32_t width, uint32_t height, D3DFORMAT colorFormat, D3DFORMAT depthFormat,
                          uint32_t flags, uint32_t id)
{
    m_rtWidth = width;
    m_rtHeight = height;
    m_ColorFormat = colorFormat;
    m_DepthFormat = depthFormat;
    m_Flags = flags;
    m_Id = id;
    HRESULT hr = CreateSurfaces();
    // Evicting managed resources frees video memory, since Direct3D keeps system copies of them
    // and uploads them again on use. The creation is then tried once more, and a second failure is
    // final.
    if (hr == D3DERR_OUTOFVIDEOMEMORY && g_pRenderSg != nullptr && g_pRenderSg->GetDevice() != nullptr)
    {
        g_pRenderSg->GetDevice()->EvictManagedResources();
        hr = CreateSurfaces();
    }
    if (FAILED(hr))
        return false;
    // Create may run again on the same target, so the check prevents a second registration. The
    // server pointer needs no test here: CreateSurfaces succeeds only with a server and a device.
    if (!g_pRenderSg->IsRestorableResourceRegistered(this))
        g_pRenderSg->RegisterRestorableResource(this);
    return true;
}

// The count holds the references beyond the first, so zero still means one owner. With a count of
// 1, the first call returns 0 and the target lives on; the second deletes it and returns -1.
int32_t RenderTarget::Release()
{
    if (m_RefCount > 0)
        return --m_RefCount;
    VESK_DELETE("RenderTarget::Release", this);
    return -1;
}

// Surfaces in the default pool must be gone before a Direct3D 9 device can be reset. Size,
// formats, flags and the texture wrappers stay for the restore.
uint32_t RenderTarget::ReleaseDeviceObjects()
{
    ReleaseSurfaces();
    return 1;
}

// The device passed in is ignored; CreateSurfaces asks the render server for its own.
bool RenderTarget::RestoreDeviceObjects(IDirect3DDevice9*)
{
    return SUCCEEDED(CreateSurfaces());
}

// Asks whether the adapter supports the format for this usage under the current display mode. The
// server pointer is used unchecked, so callers must have tested it, as CreateSurfaces does.
HRESULT RenderTarget::CheckFormat(uint32_t usage, D3DFORMAT format)
{
    IDirect3DDevice9* pDev = g_pRenderSg->GetDevice();
    IDirect3D9* pD3d = g_pRenderSg->GetD3D();
    VESK_ASSERT(pDev && pD3d);
    VideoDriverInfo* adapter = g_pRenderSg->GetVideoDriverInfo(g_pRenderSg->GetAdapterIndex());
    if (pDev == nullptr || pD3d == nullptr || adapter == nullptr)
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode{};
    const HRESULT hr = pDev->GetDisplayMode(0, &mode);
    VESK_ASSERT(SUCCEEDED(hr));
    return pD3d->CheckDeviceFormat(adapter->GetAdapter(), D3DDEVTYPE_HAL, mode.Format, usage,
                                   D3DRTYPE_SURFACE, format);
}

// Releases what the target already has, so it can be called repeatedly, then makes colour before
// depth. A format of D3DFMT_UNKNOWN leaves that surface out.
HRESULT RenderTarget::CreateSurfaces()
{
    ReleaseSurfaces();
    VESK_ASSERT(m_rtWidth > 0);
    VESK_ASSERT(m_rtHeight > 0);
    VESK_ASSERT(g_pRenderSg);
    IDirect3DDevice9* pD = g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
    VESK_ASSERT(pD);
    if (pD == nullptr || m_rtWidth == 0 || m_rtHeight == 0)
        return D3DERR_INVALIDCALL;
    // What is made stays only when all of it could be made.
    struct Undo
    {
        RenderTarget* target;
        bool done = false;
        ~Undo()
        {
            // Runs on the early returns below. If colour was made and the depth format is then
            // refused, the colour surface is released and its texture wrapper emptied.
            if (!done)
                target->ReleaseSurfaces();
        }
    } undo{this};

    // The two formats must also work together, which the separate format checks further down can't
    // tell; with only one of them there is nothing to match.
    if (m_ColorFormat != D3DFMT_UNKNOWN && m_DepthFormat != D3DFMT_UNKNOWN)
    {
        D3DDISPLAYMODE mode{};
        HRESULT hr = pD->GetDisplayMode(0, &mode);
        VESK_ASSERT(SUCCEEDED(hr));
        VideoDriverInfo* adapter = g_pRenderSg->GetVideoDriverInfo(g_pRenderSg->GetAdapterIndex());
        hr = adapter != nullptr
                 ? g_pRenderSg->GetD3D()->CheckDepthStencilMatch(adapter->GetAdapter(), D3DDEVTYPE_HAL,
                                                                 mode.Format, m_ColorFormat, m_DepthFormat)
                 : D3DERR_INVALIDCALL;
        if (FAILED(hr))
        {
            LogPrintf("WARNING: Can't create render target, depth match failed, code(0x%X)", uint32_t(hr));
            return D3DERR_WRONGTEXTUREFORMAT;
        }
    }
    const uint16_t width = uint16_t(m_rtWidth), height = uint16_t(m_rtHeight);
    if (m_ColorFormat != D3DFMT_UNKNOWN)
    {
        if (FAILED(CheckFormat(D3DUSAGE_RENDERTARGET, m_ColorFormat)))
        {
            LogPrintf("WARNING: Failed to initialize render target, colorformat(%d)", int32_t(m_ColorFormat));
            return D3DERR_WRONGTEXTUREFORMAT;
        }
        HRESULT hr;
        // A plain surface takes its multisample type from the upper bits of the flags and gets no
        // texture wrapper.
        if (m_Flags & RTF_SURFACE)
            hr = pD->CreateRenderTarget(m_rtWidth, m_rtHeight, m_ColorFormat,
                                        D3DMULTISAMPLE_TYPE(m_Flags >> kMultisampleShift), 0, 0,
                                        &m_pRenderSurface, nullptr);
        else
        {
            // Zero levels asks for the full mip chain, which the driver fills; otherwise the
            // texture has just its top level.
            const bool mips = (m_Flags & RTF_AUTOGEN_MIPS) != 0;
            IDirect3DTexture9* RenderTexture = nullptr;
            hr = pD->CreateTexture(m_rtWidth, m_rtHeight, mips ? 0 : 1,
                                   D3DUSAGE_RENDERTARGET | (mips ? D3DUSAGE_AUTOGENMIPMAP : 0), m_ColorFormat,
                                   D3DPOOL_DEFAULT, &RenderTexture, nullptr);
            if (SUCCEEDED(hr))
            {
                VESK_ASSERT(RenderTexture);
                // GetSurfaceLevel adds a reference of its own, so the surface is released
                // separately from the texture.
                hr = RenderTexture->GetSurfaceLevel(0, &m_pRenderSurface);
                VESK_ASSERT(SUCCEEDED(hr));
                VESK_ASSERT(m_pRenderSurface);
                // The wrapper is made once and refilled after a reset, so pointers to it held
                // elsewhere stay valid.
                if (m_ColorTexture == nullptr)
                    m_ColorTexture = VESK_NEW("RenderTarget::CreateSurfaces") TextureRT;
                m_ColorTexture->SetTexture(RenderTexture, width, height);
            }
        }
        if (FAILED(hr))
        {
            m_pRenderSurface = nullptr;
            LogPrintf("WARNING: Failed to create render target, code(0x%X)", uint32_t(hr));
            // The code is passed on unchanged because Create looks for D3DERR_OUTOFVIDEOMEMORY to
            // decide on its retry.
            return hr;
        }
    }
    if (m_DepthFormat != D3DFMT_UNKNOWN)
    {
        if (FAILED(CheckFormat(D3DUSAGE_DEPTHSTENCIL, m_DepthFormat)))
        {
            LogPrintf("WARNING: Failed to initialize render target, depthformat(%d)", int32_t(m_DepthFormat));
            return D3DERR_WRONGTEXTUREFORMAT;
        }
        if (m_Flags & RTF_DEPTH_TEXTURE)
        {
            IDirect3DTexture9* DepthTexture = nullptr;
            const HRESULT hr = pD->CreateTexture(m_rtWidth, m_rtHeight, 1, D3DUSAGE_DEPTHSTENCIL,
                                                 m_DepthFormat, D3DPOOL_DEFAULT, &DepthTexture, nullptr);
            if (FAILED(hr))
                // The target goes on without depth.
                LogPrintf("WARNING: Failed to create render target(depth), code(0x%X)", uint32_t(hr));
            else
            {
                VESK_ASSERT(DepthTexture);
                const HRESULT level = DepthTexture->GetSurfaceLevel(0, &m_pDepthSurface);
                VESK_ASSERT(SUCCEEDED(level));
                VESK_ASSERT(m_pDepthSurface);
                if (m_DepthTexture == nullptr)
                    m_DepthTexture = VESK_NEW("RenderTarget::CreateSurfaces") TextureRT;
                m_DepthTexture->SetTexture(DepthTexture, width, height);
            }
        }
        else
        {
            VESK_ASSERT(m_pDepthSurface == NULL);
            // The 1 is the discard flag: the depth contents need not survive once another depth
            // surface is set.
            const HRESULT hr = pD->CreateDepthStencilSurface(
                m_rtWidth, m_rtHeight, m_DepthFormat, D3DMULTISAMPLE_NONE, 0, 1, &m_pDepthSurface, nullptr);
            // Unlike a failed depth texture, this fails the whole target, and the colour surface
            // made above goes too.
            if (FAILED(hr))
            {
                m_pDepthSurface = nullptr;
                LogPrintf("WARNING: Failed to create render target(depth), code(0x%X)", uint32_t(hr));
                return hr;
            }
        }
    }
    // Reached only when nothing required has failed; from here the surfaces outlive the guard.
    undo.done = true;
    return D3D_OK;
}

// Pointers are cleared after release, so a repeated call finds nothing left to release.
void RenderTarget::ReleaseSurfaces()
{
    if (g_pRenderSg != nullptr && g_pRenderSg->GetDevice() != nullptr)
    {
        // The device never keeps a surface that goes: the back buffer comes back first.
        if (g_pRenderSg->GetCurrentRenderTarget() == this)
            g_pRenderSg->SetRenderTarget(nullptr, false);
        // Depth is compared by surface, since this one may be bound while another target is
        // current. The null test keeps a target without depth from matching a device without
        // depth.
        if (m_pDepthSurface != nullptr && g_pRenderSg->GetCurrentDepthSurface() == m_pDepthSurface)
            g_pRenderSg->SetDepthTarget(nullptr, false);
    }
    if (m_ColorTexture != nullptr)
        m_ColorTexture->SetTexture(nullptr, 0, 0);
    if (m_pRenderSurface != nullptr)
        m_pRenderSurface->Release();
    m_pRenderSurface = nullptr;
    if (m_DepthTexture != nullptr)
        m_DepthTexture->SetTexture(nullptr, 0, 0);
    if (m_pDepthSurface != nullptr)
        m_pDepthSurface->Release();
    m_pDepthSurface = nullptr;
}

} // namespace Vesk
