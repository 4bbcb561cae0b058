/*
 * Ties the overlay to the debug output system and manages the lifetime of its window, images and
 * debug texture. LockTexture makes the texture on demand and registers it with the render server,
 * whose ReleaseDeviceObjects call drops just the device object; the next lock builds it again.
 * UnlockTexture and SetTexture work on the texture that a lock has made. Server pointers saved at
 * creation are compared with the current globals before cleanup, so nothing is handed back to a
 * different server.
 */
#include "UI/DebugOutputDraw.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "UI/UIServer.h"

namespace Vesk::ui
{

DebugOutputDraw::DebugOutputDraw()
{
    GetDebugOutputSystem()->SetDraw(this);
}

DebugOutputDraw::~DebugOutputDraw()
{
    DebugOutputSystem* system = GetDebugOutputSystem();
    // Another drawer may have registered since, and its registration must stay.
    if (system->GetDraw() == this)
        system->SetDraw(nullptr);
    // With the modifiers gone, an event raised while the window closes finds no row to write
    // through.
    ForgetModifiers();
    if (m_Window != nullptr && g_sgUI != nullptr && g_sgUI == m_WindowServer)
        g_sgUI->CloseWindow(m_Window);
    m_Window = nullptr;
    if (m_Checked != nullptr)
        m_Checked->Release();
    if (m_Unchecked != nullptr)
        m_Unchecked->Release();
    m_Checked = m_Unchecked = nullptr;
    ReleaseDebugTexture();
}

void DebugOutputDraw::ResetWorldTransform(RenderServer* rs)
{
    if (rs != nullptr)
        rs->SetTransform(D3DTS_WORLD, nullptr);
}

void DebugOutputDraw::ForgetModifiers()
{
    for (Row& row : m_Rows)
        row.modifier = nullptr;
}

void DebugOutputDraw::Release()
{
    ForgetModifiers();
    HideRowsFrom(0);
    // A count of 0 makes the next update that shows a row log a change.
    m_NumShown = 0;
    ReleaseDebugTexture();
}

// ---- The debug texture ----------------------------------------------------------------------

uint32_t DebugOutputDraw::TextureResource::ReleaseDeviceObjects()
{
    // Still registered: the server is walking its list. The next lock makes the texture again.
    m_Owner.DropDeviceTexture();
    return 1;
}

void DebugOutputDraw::DropDeviceTexture()
{
    if (m_lpDirect3DTexture9 != nullptr)
    {
        m_lpDirect3DTexture9->Release();
        m_lpDirect3DTexture9 = nullptr;
    }
}

void DebugOutputDraw::ReleaseDebugTexture()
{
    DropDeviceTexture();
    if (m_TextureServer != nullptr && m_TextureServer == g_pRenderSg)
        m_TextureServer->UnregisterRestorableResource(&m_TextureResource);
    m_TextureServer = nullptr;
    m_TextureSize = 0;
}

void* DebugOutputDraw::LockTexture(uint16_t* size, uint32_t* pitch)
{
    if (m_lpDirect3DTexture9 == nullptr)
    {
        RenderServer* rs = g_pRenderSg;
        IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
        if (device == nullptr)
            return nullptr;
        const int32_t edge = ui_debug_texture_size.GetInt();
        // The edge is handed out through a uint16_t, so sizes outside 1 to 65535 take the failure
        // path without asking the device. Dynamic usage is what makes a default-pool texture
        // lockable.
        const HRESULT hr = edge > 0 && edge <= 0xFFFF
                               ? device->CreateTexture(uint32_t(edge), uint32_t(edge), 1, D3DUSAGE_DYNAMIC,
                                                       D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_lpDirect3DTexture9,
                                                       nullptr)
                               : D3DERR_INVALIDCALL;
        if (FAILED(hr) || m_lpDirect3DTexture9 == nullptr)
        {
            m_lpDirect3DTexture9 = nullptr;
            LogWarning("WARNING: Can't create debug texture code <0x%X>", unsigned(hr));
            return nullptr;
        }
        m_TextureSize = uint16_t(edge);
        // After a device reset m_TextureServer is still set, so a rebuilt texture is not
        // registered a second time.
        if (m_TextureServer != rs)
        {
            rs->RegisterRestorableResource(&m_TextureResource);
            m_TextureServer = rs;
        }
    }
    D3DLOCKED_RECT locked = {};
    if (FAILED(m_lpDirect3DTexture9->LockRect(0, &locked, nullptr, 0)))
        return nullptr;
    if (size != nullptr)
        *size = m_TextureSize;
    // The driver may pad rows, so callers must step by this pitch, not by size times 4.
    if (pitch != nullptr)
        *pitch = uint32_t(locked.Pitch);
    return locked.pBits;
}

void DebugOutputDraw::UnlockTexture()
{
    VESK_ASSERT(m_lpDirect3DTexture9 != NULL);
    if (m_lpDirect3DTexture9 != nullptr)
        m_lpDirect3DTexture9->UnlockRect(0);
}

void DebugOutputDraw::SetTexture()
{
    VESK_ASSERT(m_lpDirect3DTexture9 != NULL);
    if (m_lpDirect3DTexture9 != nullptr && g_pRenderSg != nullptr)
        g_pRenderSg->SetTexture(0, m_lpDirect3DTexture9);
}

} // namespace Vesk::ui
