// Draws the oracle's scene description on the software device, so that both renderers get
// exactly the same triangles. Test and benchmark code only.
#pragma once

#include "MesaScene.h"
#include "Platform/gpu/Device3D.h"

#include <cstring>

namespace GpuOracle
{

// Sets up a Direct3D 9 device with a colour and a depth buffer, then turns lists of textures and
// triangle draws into one frame of pixels. Render uploads the textures first, because draws refer
// to them by index, then clears, issues the draws in list order and presents before it reads the
// frame. The device and vertex layout live as long as the object, while textures and vertex
// buffers last no longer than one Render call.
class DeviceRenderer
{
public:
    DeviceRenderer(uint32_t width, uint32_t height) : m_W(width), m_H(height)
    {
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        // The depth surface made here is the one that Render clears and depth-tests against.
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev);
        // Offsets must match struct V in Render: 16 bytes of position, 4 of colour, then 8 of
        // texture coordinates, 28 in all. POSITIONT marks positions as already in screen space, so
        // no transform is applied.
        const D3DVERTEXELEMENT9 decl[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
            {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END,
        };
        m_Dev->CreateVertexDeclaration(decl, &m_Decl);
    }

    ~DeviceRenderer()
    {
        // Unbind before releasing, so that the device holds no reference to the layout or a
        // resource when it goes.
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetTexture(0, nullptr);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Decl->Release();
        m_Dev->Release();
        m_D3D->Release();
    }

    // Borrowed pointer: no reference is added, so it must not outlive the renderer.
    IDirect3DDevice9* Device() { return m_Dev; }

    std::vector<uint32_t> Render(uint32_t clearArgb, const std::vector<OracleTexture>& textures,
                                 const std::vector<OracleDraw>& draws)
    {
        std::vector<IDirect3DTexture9*> texs;
        for (const OracleTexture& t : textures)
        {
            IDirect3DTexture9* tex = nullptr;
            m_Dev->CreateTexture(t.width, t.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
            D3DLOCKED_RECT lr;
            tex->LockRect(0, &lr, nullptr, 0);
            // Copied row by row because Pitch may exceed the row's own bytes. With width 3 and a
            // pitch of 16, row 2 starts at argb[6] and lands at byte 32.
            for (uint32_t y = 0; y < t.height; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch),
                            &t.argb[y * t.width], t.width * 4);
            tex->UnlockRect(0);
            texs.push_back(tex);
        }
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearArgb, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Dev->SetVertexDeclaration(m_Decl);
        for (const OracleDraw& d : draws)
        {
            struct V
            {
                float x, y, z, rhw;
                uint32_t c;
                float u, v;
            };
            std::vector<V> verts;
            for (const OracleVertex& o : d.triangles)
                verts.push_back({o.x, o.y, o.z, 1.0f, o.argb, o.u, o.v});
            IDirect3DVertexBuffer9* vb = nullptr;
            m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0,
                                      D3DPOOL_MANAGED, &vb, nullptr);
            void* p = nullptr;
            vb->Lock(0, 0, &p, 0);
            std::memcpy(p, verts.data(), verts.size() * sizeof(V));
            vb->Unlock();
            m_Dev->SetStreamSource(0, vb, 0, sizeof(V));
            // State is set again for each draw so that nothing carries over from the one before.
            m_Dev->SetRenderState(D3DRS_ZENABLE, d.depthTest ? 1 : 0);
            m_Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, d.blend ? 1 : 0);
            m_Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            m_Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            // A negative or out-of-range index draws with the vertex colour alone.
            bool textured = d.texture >= 0 && size_t(d.texture) < texs.size();
            m_Dev->SetTexture(0, textured ? texs[size_t(d.texture)] : nullptr);
            uint32_t filter = d.linearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            m_Dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            m_Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            // SELECTARG2 passes the diffuse colour through, so the unbound texture is not sampled
            // into the result.
            m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
            m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            m_Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
            m_Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            m_Dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            // Integer division drops an incomplete last triangle: 7 vertices draw 2.
            m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(verts.size() / 3));
            m_Dev->SetStreamSource(0, nullptr, 0, 0);
            vb->Release();
        }
        // Stage 0 may still hold the last draw's texture, so unbind it before the releases.
        m_Dev->SetTexture(0, nullptr);
        for (IDirect3DTexture9* t : texs)
            t->Release();
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        return m_Dev->PresentedFrame();
    }

private:
    uint32_t m_W, m_H;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
};

} // namespace GpuOracle
