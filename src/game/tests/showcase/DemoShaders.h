// The demo cube's shader programs: the render server's shared programs of the data's HLSL files
// (compiled, or taken from the shader cache), bound with their constants for each frame. Without
// them the cube is drawn by the fixed stages.
#pragma once

#include "Platform/d3dx/D3DXMath.h"
#include "Platform/gpu/Device3D.h"

#include <cstdint>
#include <string>

namespace Vesk
{
class PixelShader;
class RenderServer;
class VertexShader;
} // namespace Vesk

namespace Vesk::kavrel
{

struct DemoShaders
{
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    // The server's programs they belong to, when they come from the server (released with them).
    VertexShader* sharedVertex = nullptr;
    PixelShader* sharedPixel = nullptr;
    // Constant registers the vertex program reads (0xFFFF: not read).
    uint32_t worldViewProj = 0xFFFF, world = 0xFFFF, lightDirection = 0xFFFF, lightColor = 0xFFFF,
             ambient = 0xFFFF;
    bool Ready() const { return vertex && pixel; }
};

// The target a shader file names in its "<version: ...>" token within its first 384 bytes
// (empty when it names none).
std::string ShaderTarget(const std::string& text);

// Compiles the pair from their texts; false (with the compiler's lines in the log) when either
// fails. `names` are the files' names for the log.
bool CompileDemoShaders(IDirect3DDevice9* device, const std::string& vertexText, const std::string& pixelText,
                        const char* vertexName, const char* pixelName, DemoShaders& out);

// The render server's programs "vs:Cube.vsh" and "ps:Cube.psh", with the registers their own
// constant tables name; the log says whether they came from the shader cache.
bool LoadDemoShaders(RenderServer& server, DemoShaders& out);

void ReleaseDemoShaders(DemoShaders& shaders);

// Sets the programs' constants for a world matrix and a view-projection (the caller binds the
// programs, through the render server's cache). A tint (red, green, blue) scales the light and
// the ambient colour.
void SetDemoShaderConstants(IDirect3DDevice9* device, const DemoShaders& shaders, const D3DXMATRIX& world,
                            const D3DXMATRIX& viewProj, const float* tint = nullptr);

} // namespace Vesk::kavrel
