// The demo frame: what the frame loop draws until the renderer exists.
#pragma once

#include "Core/RootServer.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/window/Window.h"

#include <cstdint>

namespace Vesk::kavrel
{

// The frame of what is built: a textured cube turning in front of a slowly changing colour.
// With a frame limit the loop stops after that many frames (0: until the window closes).
class DemoProcess final : public ServerProcess
{
public:
    DemoProcess(IDirect3DDevice9* device, window::HWND hwnd, uint32_t width, uint32_t height,
                uint32_t frameLimit);
    ~DemoProcess();

    uint32_t Frames() const { return m_Frames; }

    void Process(float dt) override;
    void OnFatalExit() override {}
    void OnActivate() override;
    void OnDeactivate() override;

private:
    void Draw();

    IDirect3DDevice9* m_Device;
    window::HWND m_Window;
    uint32_t m_Width, m_Height, m_FrameLimit;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DVertexBuffer9* m_Buffer = nullptr;
    IDirect3DTexture9* m_Texture = nullptr;
    uint32_t m_VertexCount = 0;
    uint32_t m_Frames = 0;
    float m_Time = 0.0f;
};

} // namespace Vesk::kavrel
