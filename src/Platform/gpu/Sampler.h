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

// A plain 2D texture whose level of detail cannot change what it returns: one filter for
// magnification and minification and a single level read. Sampling it skips the per-pixel
// level choice and gives exactly what SampleTexture gives for any level of detail.
struct FlatSampler
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    const uint8_t* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0, height = 0;
    uint32_t filter = D3DTEXF_POINT;
    SamplerState state;
};

// Fills `out` and returns true when the texture and sampler allow a FlatSampler.
bool PrepareFlatSampler(const IDirect3DBaseTexture9* texture, const SamplerState& sampler, FlatSampler& out);
Color4 SampleFlat(const FlatSampler& sampler, float u, float v);

// A plain 2D texture with every level at hand, so that reads need not look them up: reads of
// it give exactly what SampleTexture gives.
struct PreparedSampler
{
    struct Level
    {
        const uint8_t* bits;
        int32_t pitch;
        uint32_t width, height;
    };
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t levelCount = 0;
    Level levels[16] = {};
    SamplerState state;
    bool powerOfTwo = false; // every level's width and height are powers of two
};

// Fills `out` and returns true for a 2D texture (every level present, one format).
bool PrepareSampler(const IDirect3DBaseTexture9* texture, const SamplerState& sampler, PreparedSampler& out);

// Level of detail from the screen-space derivatives of the texture coordinates (in
// normalised units) and the size of level 0.
float ComputeLod(float dudx, float dvdx, float dudy, float dvdy, uint32_t width, uint32_t height);

} // namespace Vesk::Gpu
