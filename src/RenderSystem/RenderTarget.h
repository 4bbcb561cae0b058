// An off-screen colour and/or depth target in the default pool. The render server reads its
// surfaces when it makes the target current and finds it again by its id; it releases every
// target before a device reset and restores render targets before every other resource after
// it. The colour and depth images are also textures (TextureRT) that effects can sample.
#pragma once

#include "Core/ListClass.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RestorableResource.h"

#include <cstdint>

namespace Vesk
{

class TextureRT;

class RenderTarget : public RestorableResource, public ListStruct
{
public:
    static constexpr uint32_t kTypeTag = MakeTypeTag('R', 'N', 'T', 'G');
    static constexpr uint32_t kPriority = 255;

    // Flags.
    static constexpr uint32_t RTF_AUTOGEN_MIPS = 0x2; // colour texture with generated mip maps
    // Colour as a plain render-target surface (no texture), multisample type in bits 16 and up.
    static constexpr uint32_t RTF_SURFACE = 0x4;
    static constexpr uint32_t RTF_DEPTH_TEXTURE = 0x8; // depth as a texture, not a depth-stencil surface
    static constexpr uint32_t kMultisampleShift = 16;

    RenderTarget() = default;
    // Asserts that no extra reference is left, releases the surfaces and leaves the server's
    // restore list and target list.
    ~RenderTarget() override;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Stores the parameters and creates the surfaces (one retry after evicting managed resources
    // when video memory runs out); on success the target joins the server's restore list once.
    bool Create(uint32_t width, uint32_t height, D3DFORMAT colorFormat, D3DFORMAT depthFormat, uint32_t flags,
                uint32_t id);
    // With extra references the count drops and is returned; otherwise the target is deleted (-1).
    int32_t Release();
    void AddRef() { ++m_RefCount; }

    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t Priority() override { return kPriority; }
    uint32_t GetTypeTag() override { return kTypeTag; }

    uint32_t GetId() const { return m_Id; }
    void SetId(uint32_t id) { m_Id = id; }
    TextureRT* GetColorTexture() const { return m_ColorTexture; }
    TextureRT* GetDepthTexture() const { return m_DepthTexture; }
    IDirect3DSurface9* GetRenderSurface() const { return m_pRenderSurface; }
    IDirect3DSurface9* GetDepthSurface() const { return m_pDepthSurface; }

    int32_t m_RefCount = 0;
    TextureRT* m_ColorTexture = nullptr;
    TextureRT* m_DepthTexture = nullptr;
    IDirect3DSurface9* m_pRenderSurface = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    uint32_t m_rtWidth = 0;
    uint32_t m_rtHeight = 0;
    D3DFORMAT m_ColorFormat = D3DFMT_UNKNOWN;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    uint32_t m_Flags = 0;
    uint32_t m_Id = 0;

protected:
    // Releases what exists, then creates the surfaces for the stored size and formats.
    HRESULT CreateSurfaces();
    void ReleaseSurfaces();

private:
    // Whether the adapter takes the format with that usage on a surface.
    HRESULT CheckFormat(uint32_t usage, D3DFORMAT format);
};

} // namespace Vesk
