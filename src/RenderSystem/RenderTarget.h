// An off-screen colour and/or depth target in the default pool. The render server reads its
// surfaces when it makes the target current and finds it again by its id; it restores render
// targets before every other resource after a device reset.
//
// Creating, releasing and restoring the surfaces, and the targets' textures, are not yet built:
// they come with the texture objects.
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

    uint32_t Priority() override { return kPriority; }
    uint32_t GetTypeTag() override { return kTypeTag; }
    uint32_t GetId() const { return m_Id; }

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
};

} // namespace Vesk
