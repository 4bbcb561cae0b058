// The render server's frame half: lifetime, the frame and its present with the lost-device
// protocol, the release and restore passes, the cached device states, sampler-state sets, the
// post-process list, the render-target registry, aspect mode and screenshots.
#include "RenderSystem/RenderServer.h"

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/window/Window.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RestorableResource.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/TexturePostProcess.h"
#include "RenderSystem/VertexPool.h"
#include "RenderSystem/VideoInfo.h"

#include <algorithm>
#include <vector>

namespace Vesk
{

RenderServer* g_pRenderSg = nullptr;
uint32_t RenderServer::s_EffectStamp = 0;

namespace
{
// Constant-initialised, so that the queue's library may register before any constructor runs.
RenderServer::RenderManagerHooks s_RenderManagerHooks;
} // namespace

void RenderServer::SetRenderManagerHooks(const RenderManagerHooks& hooks)
{
    s_RenderManagerHooks = hooks;
}

RenderManager* RenderServer::CreateRenderManager(bool secondary)
{
    return s_RenderManagerHooks.Create != nullptr ? s_RenderManagerHooks.Create(secondary) : nullptr;
}

void RenderServer::DestroyRenderManager(RenderManager* manager)
{
    if (manager != nullptr && s_RenderManagerHooks.Destroy != nullptr)
        s_RenderManagerHooks.Destroy(manager);
}

RenderServer::RenderServer(window::WindowObject* window) : m_hWnd(window)
{
    VESK_ASSERT(g_pRenderSg == NULL);
    g_pRenderSg = this;
    std::fill(std::begin(m_CurrentSamplerSet), std::end(m_CurrentSamplerSet), -1);
    m_Identity = {};
    for (int i = 0; i < 4; ++i)
        m_Identity.m[i][i] = 1.0f;
}

int32_t RenderServer::Release()
{
    if (m_nRefCount > 0)
        return --m_nRefCount;
    if (m_nRefCount == 0)
    {
        m_nRefCount = -1;
        DeleteThis();
        return -1;
    }
    LogError("WARNING: RenderServer detected in loop release");
    return -1;
}

RenderServer::~RenderServer()
{
    LogPrintf("Destroy render server...");
    if (m_pd3dDevice != nullptr)
    {
        m_pd3dDevice->SetPixelShader(nullptr);
        m_pd3dDevice->SetVertexShader(nullptr);
        for (uint32_t i = 0; i < m_Caps.MaxSimultaneousTextures && i < MAX_SAMPLER_COUNT; ++i)
            m_pd3dDevice->SetTexture(i, nullptr);
        m_CurrentPixelShader = nullptr;
        m_CurrentVertexShader = nullptr;
        std::fill(std::begin(m_StageTextures), std::end(m_StageTextures), nullptr);
    }
    // The main manager goes before the default effect it holds.
    DestroyRenderManager(m_RenderManager);
    m_RenderManager = nullptr;
    ClearPostProcessFilters();
    DeleteResourceBuffers();
    for (VertexDeclaration& decl : m_VertexFormats)
        decl.Clear();
    if (m_HeldVertexShader != nullptr)
        m_HeldVertexShader->Release();
    m_HeldVertexShader = nullptr;
    // The default effect gives back the references it took on the server, and goes with it
    // (leaving the registry), so that a later server makes its own.
    m_nRefCount = m_DefaultShdrRefs;
    if (m_DefaultShdr != nullptr)
    {
        Shader::Effect* effect = m_DefaultShdr;
        m_DefaultShdr = nullptr;
        Shader::ReleaseRegisteredEffect(effect);
        effect->Release();
    }
    VESK_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount==0");
    RemoveAllShaders();
    SweepTextureLeaks();
    if (m_pd3dDevice != nullptr)
        DeviceClose();
    for (uint32_t i = 0; i < m_NumAdapters; ++i)
        delete m_VideoInfo[i];
    delete[] m_VideoInfo;
    m_VideoInfo = nullptr;
    m_NumAdapters = 0;
    if (m_opD3D != nullptr)
        m_opD3D->Release();
    m_opD3D = nullptr;
    g_pRenderSg = nullptr;
    m_nRefCount = 0;
}

// ---------------------------------------------------------------------------------------
// Frame

void RenderServer::BeginFrame()
{
    VESK_ASSERT(m_pd3dDevice);
    if (m_pd3dDevice == nullptr)
        return;
    const HRESULT hr = m_pd3dDevice->BeginScene();
    VESK_ASSERT(SUCCEEDED(hr));
    if (m_DynamicIndexPool != nullptr)
        m_DynamicIndexPool->StartNewGeneration();
    if (m_DynamicVertexPool != nullptr)
        m_DynamicVertexPool->StartNewGeneration();
    std::fill(std::begin(m_FrameStats), std::end(m_FrameStats), 0u);
}

void RenderServer::EndFrame()
{
    VESK_ASSERT(m_pd3dDevice);
    if (m_pd3dDevice == nullptr)
        return;
    const HRESULT hr = m_pd3dDevice->EndScene();
    VESK_ASSERT(SUCCEEDED(hr));
}

void RenderServer::Present(window::WindowObject* windowOverride)
{
    if (m_pd3dDevice == nullptr)
        return;
    HRESULT hr = m_pd3dDevice->Present(nullptr, nullptr, windowOverride, nullptr);
    if (FAILED(hr))
    {
        hr = m_pd3dDevice->TestCooperativeLevel();
        if (hr == D3DERR_DEVICELOST)
            return;
        if (hr == D3DERR_DEVICENOTRESET && !ResetDevice())
        {
            LogWarning("RenderServer::ResetDevice() failed");
            return;
        }
    }
    if (m_Flags & RSF_GAMMA_DIRTY)
    {
        ApplyGammaRamp();
        m_Flags &= ~RSF_GAMMA_DIRTY;
    }
}

// ---------------------------------------------------------------------------------------
// Device loss

void RenderServer::RegisterRestorableResource(RestorableResource* r)
{
    VESK_ASSERT(r);
    if (r != nullptr)
        m_RestorableResources.Add(r);
}

void RenderServer::UnregisterRestorableResource(RestorableResource* r)
{
    VESK_ASSERT(r);
    for (int32_t i = 0; i < m_RestorableResources.Size(); ++i)
        if (m_RestorableResources[i] == r)
        {
            m_RestorableResources.Remove(i);
            return;
        }
}

bool RenderServer::IsRestorableResourceRegistered(RestorableResource* r) const
{
    for (int32_t i = 0; i < m_RestorableResources.Size(); ++i)
        if (m_RestorableResources[i] == r)
            return true;
    return false;
}

uint32_t RenderServer::AdvanceEffectStamp()
{
    // Effects and render states compare the low 16 bits, and a new one holds 0: a stamp whose
    // low bits are 0 would pass them over, so it is skipped (as 0 itself is at the wrap).
    if ((++s_EffectStamp & 0xFFFFu) == 0)
        ++s_EffectStamp;
    return s_EffectStamp;
}

void RenderServer::ReleaseResources()
{
    for (ListClass* f = m_PostProcessFilters.m_Head; f != nullptr; f = f->m_Next)
        static_cast<ITexturePostProcess*>(f)->ReleaseDeviceObjects();
    for (int32_t i = 0; i < m_RestorableResources.Size(); ++i)
        m_RestorableResources[i]->ReleaseDeviceObjects();
    if (m_DynamicIndexPool != nullptr)
        m_DynamicIndexPool->ReleaseDeviceObjects();
    if (m_DynamicVertexPool != nullptr)
        m_DynamicVertexPool->ReleaseDeviceObjects();
    // The device must hold nothing of the default pool for its reset, and nothing at all when
    // it closes: every binding goes, also those the caches forgot at their last reset.
    if (m_pd3dDevice != nullptr)
    {
        for (uint32_t i = 0; i < MAX_STREAMS; ++i)
            m_pd3dDevice->SetStreamSource(i, nullptr, 0, 0);
        m_pd3dDevice->SetIndices(nullptr);
        for (uint32_t i = 0; i < MAX_SAMPLER_COUNT; ++i)
            m_pd3dDevice->SetTexture(i, nullptr);
    }
    m_CurrentIndexBuffer = nullptr;
    std::fill(std::begin(m_StageTextures), std::end(m_StageTextures), nullptr);
    ResetStreamCaches();
    const uint16_t stamp = uint16_t(AdvanceEffectStamp());
    for (int32_t i = 0; i < Shader::GetNumLoadedEffects(); ++i)
        Shader::GetLoadedEffect(i)->ReleaseDeviceObjects(stamp);
}

void RenderServer::RestoreResources()
{
    if (!(m_Flags & RSF_DEFAULTS_BUILT))
        return;
    for (ListClass* f = m_PostProcessFilters.m_Head; f != nullptr; f = f->m_Next)
        static_cast<ITexturePostProcess*>(f)->RestoreDeviceObjects(m_pd3dDevice);
    std::vector<RestorableResource*> order(size_t(m_RestorableResources.Size()));
    for (int32_t i = 0; i < m_RestorableResources.Size(); ++i)
        order[size_t(i)] = m_RestorableResources[i];
    std::stable_sort(order.begin(), order.end(),
                     [](RestorableResource* a, RestorableResource* b)
                     { return a->Priority() > b->Priority(); });
    for (RestorableResource* r : order)
        if (!r->RestoreDeviceObjects(m_pd3dDevice))
        {
            // It stays registered: the next restore pass tries it again.
            const uint32_t tag = r->GetTypeTag();
            LogPrintf(
                "WARNING: RenderServer: failed to restore a resource of type '%c%c%c%c', retried at the next "
                "restore",
                char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag));
        }
    ResetStateCache();
    if (m_DynamicIndexPool != nullptr)
        m_DynamicIndexPool->RestoreDeviceObjects(m_pd3dDevice);
    if (m_DynamicVertexPool != nullptr)
        m_DynamicVertexPool->RestoreDeviceObjects(m_pd3dDevice);
    const uint16_t stamp = uint16_t(AdvanceEffectStamp());
    for (int32_t i = 0; i < Shader::GetNumLoadedEffects(); ++i)
        Shader::GetLoadedEffect(i)->RestoreDeviceObjects(stamp);
}

// ---------------------------------------------------------------------------------------
// Cached device states

void RenderServer::ResetStreamCaches()
{
    for (StreamSource& s : m_StreamSources)
        s = {};
}

void RenderServer::SetBilinearFiltering()
{
    if (!(m_Caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR))
        return;
    for (uint32_t i = 0; i < m_Caps.MaxSimultaneousTextures; ++i)
    {
        m_pd3dDevice->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_pd3dDevice->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_pd3dDevice->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
}

void RenderServer::ResetStateCache()
{
    if (m_pd3dDevice == nullptr)
        return;
    ResetStreamCaches();
    for (uint32_t i = 0; i < MAX_SAMPLER_COUNT; ++i)
    {
        m_StageTextures[i] = nullptr;
        m_pd3dDevice->SetTexture(i, nullptr);
    }
    uint32_t value = 0;
    m_pd3dDevice->GetRenderState(D3DRS_LIGHTING, &value);
    m_bLighting = value != 0;
    m_pd3dDevice->GetRenderState(D3DRS_ZENABLE, &value);
    m_bZEnable = value != 0;
    m_pd3dDevice->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    m_bZWrite = value != 0;
    SetBilinearFiltering();
    m_CurrentDecl = nullptr;
    m_CurrentPixelShader = nullptr;
    m_CurrentVertexShader = nullptr;
    m_CurrentIndexBuffer = nullptr;
    m_pd3dDevice->SetVertexDeclaration(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetIndices(nullptr);
    m_pd3dDevice->GetViewport(&m_Viewport);
    D3DMATERIAL9 material = {};
    material.Diffuse = material.Ambient = material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Power = 1.0f;
    m_pd3dDevice->SetMaterial(&material);
}

void RenderServer::SetZEnable(bool on)
{
    if (on == m_bZEnable)
        return;
    m_bZEnable = on;
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, on ? 1 : 0);
}

void RenderServer::SetZWrite(bool on)
{
    if (on == m_bZWrite)
        return;
    m_bZWrite = on;
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, on ? 1 : 0);
}

void RenderServer::SetLighting(bool on)
{
    if (on == m_bLighting)
        return;
    m_bLighting = on;
    m_pd3dDevice->SetRenderState(D3DRS_LIGHTING, on ? 1 : 0);
}

void RenderServer::SetViewport(const D3DVIEWPORT9& viewport)
{
    if (viewport.X == m_Viewport.X && viewport.Y == m_Viewport.Y && viewport.Width == m_Viewport.Width &&
        viewport.Height == m_Viewport.Height)
        return;
    m_Viewport.X = viewport.X;
    m_Viewport.Y = viewport.Y;
    m_Viewport.Width = viewport.Width;
    m_Viewport.Height = viewport.Height;
    m_pd3dDevice->SetViewport(&m_Viewport);
}

void RenderServer::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    VESK_ASSERT(m_pd3dDevice);
    if (m_pd3dDevice != nullptr)
        m_pd3dDevice->SetTransform(state, matrix != nullptr ? matrix : &m_Identity);
}

void RenderServer::SetDeviceDepthSurface(IDirect3DSurface9* surface)
{
    if (surface == m_CurrentDepthSurface)
        return;
    m_pd3dDevice->SetDepthStencilSurface(surface);
    m_CurrentDepthSurface = surface;
}

void RenderServer::SetRenderTarget(RenderTarget* target, bool noDepth)
{
    VESK_ASSERT(m_pd3dDevice);
    if (m_pd3dDevice == nullptr)
        return;
    IDirect3DSurface9* color = m_pBackBufferSurface;
    IDirect3DSurface9* depth = m_pDepthBufferSurface;
    if (target != nullptr)
    {
        color = target->m_pRenderSurface;
        depth = target->m_pDepthSurface != nullptr ? target->m_pDepthSurface
                                                   : (noDepth ? nullptr : m_CurrentDepthSurface);
    }
    if (target != m_CurrentRenderTarget)
    {
        m_pd3dDevice->SetRenderTarget(0, color);
        m_CurrentRenderTarget = target;
        // A new render target brings its own full-size viewport.
        m_pd3dDevice->GetViewport(&m_Viewport);
    }
    SetDeviceDepthSurface(depth);
}

void RenderServer::SetDepthTarget(RenderTarget* target, bool noDepth)
{
    IDirect3DSurface9* depth = nullptr;
    if (!noDepth)
        depth = target != nullptr ? target->m_pDepthSurface : m_pDepthBufferSurface;
    SetDeviceDepthSurface(depth);
}

void RenderServer::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= MAX_SAMPLER_COUNT || m_StageTextures[stage] == texture)
        return;
    m_StageTextures[stage] = texture;
    m_pd3dDevice->SetTexture(stage, texture);
    ++m_FrameStats[STAT_TEXTURES];
}

void RenderServer::SetVertexDeclaration(VertexDeclaration* decl)
{
    if (decl == m_CurrentDecl)
        return;
    VESK_ASSERT(decl);
    m_CurrentDecl = decl;
    m_pd3dDevice->SetVertexDeclaration(decl != nullptr ? decl->GetDeclaration() : nullptr);
}

void RenderServer::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                   uint32_t stride)
{
    if (stream >= MAX_STREAMS)
        return;
    StreamSource& s = m_StreamSources[stream];
    if (s.buffer == buffer && s.offset == offset && s.stride == stride)
        return;
    s = {buffer, offset, stride};
    m_pd3dDevice->SetStreamSource(stream, buffer, offset, stride);
    ++m_FrameStats[STAT_VERTEX_BUFFERS];
}

void RenderServer::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    if (buffer == m_CurrentIndexBuffer)
        return;
    m_CurrentIndexBuffer = buffer;
    m_pd3dDevice->SetIndices(buffer);
    ++m_FrameStats[STAT_INDEX_BUFFERS];
}

void RenderServer::SetPixelShader(IDirect3DPixelShader9* shader)
{
    if (shader == m_CurrentPixelShader)
        return;
    m_CurrentPixelShader = shader;
    m_pd3dDevice->SetPixelShader(shader);
    ++m_FrameStats[STAT_PIXEL_SHADERS];
}

void RenderServer::SetVertexShader(IDirect3DVertexShader9* shader)
{
    if (shader == m_CurrentVertexShader)
        return;
    m_CurrentVertexShader = shader;
    m_pd3dDevice->SetVertexShader(shader);
    ++m_FrameStats[STAT_VERTEX_SHADERS];
}

namespace
{
uint32_t VerticesOf(D3DPRIMITIVETYPE type, uint32_t primitives)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    default:
        return primitives + 2;
    }
}

bool IsTriangles(D3DPRIMITIVETYPE type)
{
    return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
}
} // namespace

HRESULT RenderServer::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    ++m_FrameStats[STAT_BATCHES];
    m_FrameStats[STAT_FACES] += IsTriangles(type) ? primitiveCount : 0;
    m_FrameStats[STAT_VERTICES] += VerticesOf(type, primitiveCount);
    return m_pd3dDevice->DrawPrimitive(type, startVertex, primitiveCount);
}

HRESULT RenderServer::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                           uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    ++m_FrameStats[STAT_BATCHES];
    m_FrameStats[STAT_FACES] += IsTriangles(type) ? primitiveCount : 0;
    m_FrameStats[STAT_VERTICES] += numVertices;
    return m_pd3dDevice->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex,
                                              primitiveCount);
}

void RenderServer::SetTextureFiltering(uint32_t mode, uint32_t maxAnisotropy, uint32_t numStages)
{
    if (m_pd3dDevice == nullptr || mode > 3)
        return;
    const uint32_t caps = m_Caps.TextureFilterCaps;
    const uint32_t stages = std::min(numStages, m_Caps.MaxSimultaneousTextures);
    const uint32_t anisotropy = std::max(maxAnisotropy, 1u);
    for (uint32_t i = 0; i < stages; ++i)
    {
        uint32_t mag = D3DTEXF_POINT, min = D3DTEXF_POINT, mip = D3DTEXF_NONE;
        if (mode == 1)
        {
            if (!(caps & D3DPTFILTERCAPS_MINFLINEAR))
                continue;
            mag = min = D3DTEXF_LINEAR;
            mip = D3DTEXF_POINT;
        }
        else if (mode == 2)
        {
            if (!(caps & D3DPTFILTERCAPS_MIPFLINEAR))
                continue;
            mag = min = mip = D3DTEXF_LINEAR;
        }
        else if (mode == 3)
        {
            mag = (caps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
            min = (caps & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
            mip = D3DTEXF_LINEAR;
            if (maxAnisotropy <= m_Caps.MaxAnisotropy && anisotropy != m_LastMaxAnisotropy)
                m_pd3dDevice->SetSamplerState(i, D3DSAMP_MAXANISOTROPY, anisotropy);
        }
        m_pd3dDevice->SetSamplerState(i, D3DSAMP_MAGFILTER, mag);
        m_pd3dDevice->SetSamplerState(i, D3DSAMP_MINFILTER, min);
        m_pd3dDevice->SetSamplerState(i, D3DSAMP_MIPFILTER, mip);
    }
    if (mode == 3)
        m_LastMaxAnisotropy = uint16_t(anisotropy);
}

int32_t RenderServer::FindSamplerStateSet(const SamplerState& state, bool add)
{
    for (int32_t i = 0; i < m_SamplerStates.Size(); ++i)
        if (m_SamplerStates[i] == state)
            return i;
    if (!add)
        return -1;
    m_SamplerStates.Add(state);
    return m_SamplerStates.Size() - 1;
}

uint32_t RenderServer::DefaultFilter(uint8_t value, uint32_t which) const
{
    return value == 255 ? m_DefaultFilters[which] : value;
}

void RenderServer::ApplySamplerStateSet(uint32_t sampler, int32_t index)
{
    VESK_ASSERT_TEXT(sampler < MAX_SAMPLER_COUNT, "sampler<MAX_SAMPLER_COUNT");
    if (sampler >= MAX_SAMPLER_COUNT)
        return;
    m_CurrentSamplerSet[sampler] = index;
    if (index == -1)
        return;
    VESK_ASSERT(index >= 0 && index < m_SamplerStates.Size());
    if (index < 0 || index >= m_SamplerStates.Size())
        return;
    const SamplerState& s = m_SamplerStates[index];
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_MAGFILTER, DefaultFilter(s.magFilter, 0));
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_MINFILTER, DefaultFilter(s.minFilter, 1));
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_MIPFILTER, DefaultFilter(s.mipFilter, 2));
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, s.addressU);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, s.addressV);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSW, s.addressW);
}

uint32_t RenderServer::GetTargetWidth() const
{
    return m_CurrentRenderTarget != nullptr ? m_CurrentRenderTarget->m_rtWidth : m_BackBufferDesc.Width;
}

uint32_t RenderServer::GetTargetHeight() const
{
    return m_CurrentRenderTarget != nullptr ? m_CurrentRenderTarget->m_rtHeight : m_BackBufferDesc.Height;
}

// ---------------------------------------------------------------------------------------
// Other settings

void RenderServer::SetGamma(float gamma)
{
    m_Gamma = gamma;
    m_Flags |= RSF_GAMMA_DIRTY;
}

void RenderServer::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    m_Flags |= RSF_GAMMA_DIRTY;
}

void RenderServer::SetAspectMode(uint32_t mode)
{
    m_AspectMode = mode;
    bool wide;
    if (mode == 1)
        wide = true;
    else if (mode == 2)
        wide = false;
    else if (mode == 0)
        wide = m_Width != 0 && float(m_Height) / float(m_Width) < 0.75f;
    else
        return;
    m_VideoFlags = wide ? (m_VideoFlags | VF_WIDESCREEN) : (m_VideoFlags & ~VF_WIDESCREEN);
}

void RenderServer::AddPostProcessFilter(uint32_t filterId, ITexturePostProcess* filter)
{
    if (ITexturePostProcess* old = FindPostProcessFilter(filterId))
    {
        m_PostProcessFilters.Remove(old);
        old->Release();
    }
    if (filter != nullptr)
        m_PostProcessFilters.AddTail(filter);
}

ITexturePostProcess* RenderServer::FindPostProcessFilter(uint32_t filterId)
{
    for (ListClass* f = m_PostProcessFilters.m_Head; f != nullptr; f = f->m_Next)
        if (static_cast<ITexturePostProcess*>(f)->GetFilterId() == filterId)
            return static_cast<ITexturePostProcess*>(f);
    return nullptr;
}

void RenderServer::InitPostProcessFilters()
{
    auto* blur = VESK_NEW("RenderServer::InitPostProcessFilters") BlurPostProcess;
    if (blur->Initialize())
        AddPostProcessFilter(blur->GetFilterId(), blur);
    else
    {
        LogPrintf("WARNING: Failed to initialize blur post process interface");
        blur->Release();
    }
}

void RenderServer::ClearPostProcessFilters()
{
    while (m_PostProcessFilters.m_Head != nullptr)
    {
        auto* f = static_cast<ITexturePostProcess*>(m_PostProcessFilters.m_Head);
        m_PostProcessFilters.Remove(f);
        while (f->Release() != -1)
        {
        }
    }
}

void RenderServer::ResolveName(const char* name, BufString<32, 0>& out)
{
    if (g_opServerSingleton != nullptr)
        g_opServerSingleton->ResolvePathTo(name, out);
    else
        out = name != nullptr ? name : "";
}

const char* RenderServer::FindRootPath(const char* pathID)
{
    return g_opServerSingleton != nullptr ? g_opServerSingleton->GetRootPath(pathID) : nullptr;
}

void RenderServer::RemoveRenderTarget(RenderTarget* rt)
{
    for (ListStruct* l = m_RenderTargets.BeginIt; l != nullptr; l = l->NextIt)
        if (l == rt)
        {
            m_RenderTargets.Remove(rt);
            return;
        }
}

void RenderServer::AddRenderTarget(RenderTarget* rt)
{
    VESK_ASSERT(rt);
    if (rt == nullptr)
        return;
    VESK_ASSERT_TEXT(rt->NextIt == nullptr && rt->PrevIt == nullptr,
                     "rt->NextIt==NULL && rt->PrevIt == NULL");
    m_RenderTargets.AddTail(rt);
}

RenderTarget* RenderServer::FindRenderTarget(uint32_t id)
{
    for (ListStruct* l = m_RenderTargets.BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<RenderTarget*>(l)->GetId() == id)
            return static_cast<RenderTarget*>(l);
    return nullptr;
}

bool RenderServer::SaveScreenshot(const char* strFilename)
{
    VESK_ASSERT(strFilename);
    if (strFilename == nullptr || m_pd3dDevice == nullptr || m_Width == 0 || m_Height == 0)
        return false;
    IDirect3DSurface9* surface = nullptr;
    RECT rect = {0, 0, int32_t(m_Width), int32_t(m_Height)};
    if (m_VideoFlags & VF_WINDOWED)
    {
        if (m_SelectedAdapter == VESK_INVALID || m_VideoInfo == nullptr ||
            m_SelectedAdapter >= m_NumAdapters || m_VideoInfo[m_SelectedAdapter] == nullptr)
            return false;
        const D3DDISPLAYMODE& desktop = m_VideoInfo[m_SelectedAdapter]->GetDesktopMode();
        m_pd3dDevice->CreateOffscreenPlainSurface(desktop.Width, desktop.Height, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_SCRATCH, &surface, nullptr);
        window::POINT origin = {0, 0};
        window::ClientToScreen(m_hWnd, &origin);
        RECT client = {0, 0, 0, 0};
        window::GetClientRect(m_hWnd, &client);
        rect = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    else
        m_pd3dDevice->CreateOffscreenPlainSurface(m_Width, m_Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                  &surface, nullptr);
    if (surface == nullptr)
        return false;
    if (FAILED(m_pd3dDevice->GetFrontBufferData(0, surface)))
    {
        surface->Release();
        return false;
    }
    const HRESULT hr = D3DXSaveSurfaceToFileA(strFilename, D3DXIFF_BMP, surface, nullptr, &rect);
    surface->Release();
    return SUCCEEDED(hr);
}

void RenderServer::SetExactStaticPoolSize(bool exact)
{
    m_Flags = exact ? (m_Flags | RSF_EXACT_STATIC_POOLS) : (m_Flags & ~RSF_EXACT_STATIC_POOLS);
}

} // namespace Vesk
