// What the world's post effects share: sampler settings, the texel-size vertex constant, the
// full-screen quad's draw and the render states they start from.
#pragma once

#include <cstdint>

#include "Platform/gpu/Device3D.h"

namespace Vesk
{

class RenderServer;
class VertexShader;
class PixelShader;
class ITexturePostProcess;
class BlurPostProcess;

// Fog off, alpha blending on (source alpha / inverse source alpha), alpha test off, depth test
// and depth writes off.
void ResetPostProcessStates(RenderServer& rs);

namespace post
{
void SetFilter(IDirect3DDevice9* device, uint32_t stage, uint32_t filter, uint32_t mip);
void SetAddress(IDirect3DDevice9* device, uint32_t stage, uint32_t mode);
// Vertex constant 0 = (1 / width, 1 / height, z, w).
void SetTexelConstant(RenderServer& rs, float width, float height, float z = 0.0f, float w = 0.0f);
// The server's full-screen quad with the programs; false, drawing nothing, when there is no quad
// or either program is missing.
bool DrawQuad(RenderServer& rs, VertexShader* vs, PixelShader* ps);
void DepthAndFogOff(IDirect3DDevice9* device);
// The server's blur post-process, or null when the filter is another one.
BlurPostProcess* Blur(ITexturePostProcess* filter);
} // namespace post

} // namespace Vesk
