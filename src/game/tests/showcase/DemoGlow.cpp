/*
 * Lays a soft bloom over the finished picture: Apply copies the back buffer to m_Scene, shrinks
 * that into m_Glow, blurs it through m_Pass and back, and draws the result over the back buffer.
 * The constructor gathers the filter, targets and shaders once, at the size the server has then,
 * and Ready holds Apply back until all of them are there.
 */
#include "game/tests/showcase/DemoGlow.h"

#include "Core/Log.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"

namespace Vesk::kavrel
{

namespace
{

RenderTarget* MakeTarget(RenderServer& server, uint32_t width, uint32_t height, uint32_t id)
{
    auto* rt = new RenderTarget;
    if (!rt->Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, id))
    {
        rt->Release();
        return nullptr;
    }
    server.AddRenderTarget(rt);
    return rt;
}

template <class T> void Release(T*& object)
{
    // The pointer comes by reference so that the member itself turns null; a member that was never
    // filled is passed over.
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

} // namespace

DemoGlow::DemoGlow(RenderServer& server) : m_Server(server)
{
    m_Blur = static_cast<BlurPostProcess*>(server.FindPostProcessFilter(BlurPostProcess::kFilterId));
    const uint32_t w = server.GetWidth(), h = server.GetHeight();
    // Below 4 pixels the quarter size would be 0, as 3 / 4 is 0 in integers; 1024 x 768 gives 256
    // x 192. Leaving here keeps the targets null, so Ready stays false.
    if (m_Blur == nullptr || w < 4 || h < 4)
        return;
    m_Scene = MakeTarget(server, w, h, kSceneId);
    m_Glow = MakeTarget(server, w / 4, h / 4, kGlowId);
    m_Pass = MakeTarget(server, w / 4, h / 4, kPassId);
    m_Vertex = server.GetVertexShader("vs:Glow.vsa");
    m_Pixel = server.GetPixelShader("ps:Glow.psa");
    if (Ready())
        LogPrintf("Glow: the scene blurred at %u x %u", w / 4, h / 4);
    else
        LogPrintf("WARNING: Glow: not drawn (%s)",
                  m_Scene && m_Glow && m_Pass ? "no programs" : "no targets");
}

DemoGlow::~DemoGlow()
{
    // Unbound first, so that the server is not left with a target, texture or shader released just
    // below.
    m_Server.SetRenderTarget(nullptr, false);
    m_Server.SetTexture(0, nullptr);
    m_Server.SetVertexShader(nullptr);
    m_Server.SetPixelShader(nullptr);
    Release(m_Scene);
    Release(m_Glow);
    Release(m_Pass);
    Release(m_Vertex);
    Release(m_Pixel);
}

bool DemoGlow::Ready() const
{
    return m_Blur != nullptr && m_Scene != nullptr && m_Glow != nullptr && m_Pass != nullptr &&
           m_Vertex != nullptr && m_Pixel != nullptr && m_Server.GetQuadBuffer() != nullptr;
}

void DemoGlow::Apply(float strength)
{
    if (!Ready())
        return;
    IDirect3DDevice9* device = m_Server.GetDevice();
    // The picture so far, into the scene target (without filtering when the copy refuses it).
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, 0, &back)) || back == nullptr)
        return;
    if (FAILED(device->StretchRect(back, nullptr, m_Scene->GetRenderSurface(), nullptr, D3DTEXF_LINEAR)))
        device->StretchRect(back, nullptr, m_Scene->GetRenderSurface(), nullptr, D3DTEXF_NONE);
    // GetBackBuffer added a reference to the surface; it is given back here once the copy is done.
    back->Release();

    uint32_t zEnable = 0, cull = 0;
    device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    m_Server.SetZEnable(false);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // A quarter of it, blurred across and down.
    m_Server.SetRenderTarget(m_Glow, true);
    m_Blur->Downsample4x(m_Scene->GetColorTexture());
    m_Blur->BeginGauss();
    // A target can't be sampled while it is drawn to, so one pass goes from m_Glow to m_Pass and
    // the other back, which leaves the result in m_Glow.
    m_Server.SetRenderTarget(m_Pass, true);
    m_Blur->GaussPass(BlurPostProcess::BLUR_HORIZONTAL, m_Glow->GetColorTexture(), true, nullptr);
    m_Server.SetRenderTarget(m_Glow, true);
    m_Blur->GaussPass(BlurPostProcess::BLUR_VERTICAL, m_Pass->GetColorTexture(), false, nullptr);
    m_Blur->EndGauss();
    m_Server.SetRenderTarget(nullptr, false);

    // Added over the picture.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // ONE and ONE sum the two colours: 0.2 over 0.7 gives 0.9, and black leaves the picture as it
    // is.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_Server.SetTexture(0, m_Glow->GetColorTexture()->GetTexture());
    m_Server.SetVertexShader(m_Vertex->GetShader());
    m_Server.SetPixelShader(m_Pixel->GetShader());
    // Clip space is 2 units wide, so 1 / width is half a pixel: -0.00125 at a width of 800.
    // Direct3D 9 has pixel and texel centres half a pixel apart.
    const float sizes[4] = {-1.0f / float(m_Server.GetTargetWidth()),
                            1.0f / float(m_Server.GetTargetHeight()), 0, 0};
    const float scale[4] = {strength, strength, strength, 1.0f};
    device->SetVertexShaderConstantF(0, sizes, 1);
    device->SetPixelShaderConstantF(0, scale, 1);
    m_Server.GetQuadBuffer()->Render();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, cull);
    m_Server.SetZEnable(zEnable != 0);
    m_Server.SetVertexShader(nullptr);
    m_Server.SetPixelShader(nullptr);
    m_Server.SetTexture(0, nullptr);
}

} // namespace Vesk::kavrel
