// Texture sampling: address modes, point and linear filters, mip selection, cube faces and
// volume slices.
#pragma once

#include "Platform/gpu/Device3D.h"

namespace Vesk::Gpu
{

struct SamplerState
{
    uint32_t addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    D3DCOLOR border = 0;
    uint32_t magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float lodBias = 0.0f;
    uint32_t maxMipLevel = 0;
};

SamplerState SamplerFromStates(const std::array<uint32_t, D3D_SAMPLERSTATE_COUNT>& states);

// Samples a texture at (u, v[, w]) with the given level of detail (log2 of texels per pixel
// along the major axis, before the sampler's bias). A null texture reads opaque black.
// Cube maps take (u, v, w) as a direction.
Color4 SampleTexture(const IDirect3DBaseTexture9* texture, const SamplerState& sampler, float u, float v,
                     float w, float lod);

// Level of detail from the screen-space derivatives of the texture coordinates (in
// normalised units) and the size of level 0.
float ComputeLod(float dudx, float dvdx, float dudy, float dvdy, uint32_t width, uint32_t height);

} // namespace Vesk::Gpu
