// The demo's use of the render server: the server made on the
// game window through the application's filter of adapters and modes, the demo cube as a static
// render buffer, wire shapes around it, and the screenshot after a headless run.
#pragma once

#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VideoInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk
{
class RenderableBuffer;
}

namespace Vesk::kavrel
{

// The application's filter: display formats of 32 bits, modes of at least 800 x 600.
class VideoValidator : public VideoFilter
{
public:
    bool AcceptFormat(IDirect3D9* d3d, D3DFORMAT format) override;
    bool AcceptMode(uint32_t width, uint32_t height, uint32_t refresh) override;
};

// Makes the render server on the window, windowed at width x height, with trilinear filtering,
// the bones palette the device allows, the start-up's texture options and the blur filter. With
// checkShaderCache, the shader cache is checked against the adapter before the first program is
// asked for. Null (with a warning) when that cannot be done.
RenderServer* StartRenderServer(window::HWND hwnd, uint32_t width, uint32_t height, VideoFilter* filter,
                                bool checkShaderCache = false);
// Gives up the server (its filters first, whose programs hold it); the pointer becomes null.
void StopRenderServer(RenderServer*& server);

// The demo cube: 24 vertices of format 1 (position, normal, texture coordinates) and 36 indices
// uploaded once into the server's static pools; the normals light it in the cube's shader programs.
class DemoCube
{
public:
    explicit DemoCube(RenderServer& server);
    ~DemoCube();
    DemoCube(const DemoCube&) = delete;
    DemoCube& operator=(const DemoCube&) = delete;

    bool Ready() const { return m_Buffer != nullptr; }
    void Draw();

private:
    std::vector<float> m_Positions, m_Normals, m_TexCoords;
    std::vector<uint16_t> m_Indices;
    RenderableBuffer* m_Buffer = nullptr;
};

// Wire shapes around the cube at time t: a box about it, an orbiting sphere, the three
// cylinders and the axes.
void DrawDemoShapes(float t);

// Writes the last shown frame as "screenshot.bmp" in the folder; false when it cannot.
bool SaveDemoScreenshot(RenderServer& server, const std::string& folder);

} // namespace Vesk::kavrel
