// The demo's glow: each frame the picture so far is copied into a render target, a quarter of it
// is blurred by the render server's blur filter, and the blur is added back over the picture by
// an assembled pair of programs. Without the filter, the targets or the programs it does
// nothing.
#pragma once

#include <cstdint>

namespace Vesk
{
class BlurPostProcess;
class PixelShader;
class RenderServer;
class RenderTarget;
class VertexShader;
} // namespace Vesk

namespace Vesk::kavrel
{

class DemoGlow
{
public:
    static constexpr uint32_t kSceneId = 0x474C5753; // 'GLWS'
    static constexpr uint32_t kGlowId = 0x474C5741;  // 'GLWA'
    static constexpr uint32_t kPassId = 0x474C5742;  // 'GLWB'

    explicit DemoGlow(RenderServer& server);
    ~DemoGlow();
    DemoGlow(const DemoGlow&) = delete;
    DemoGlow& operator=(const DemoGlow&) = delete;

    bool Ready() const;
    // Inside a frame, after the picture is drawn.
    void Apply(float strength);

private:
    RenderServer& m_Server;
    BlurPostProcess* m_Blur = nullptr;
    RenderTarget* m_Scene = nullptr;
    RenderTarget* m_Glow = nullptr;
    RenderTarget* m_Pass = nullptr;
    VertexShader* m_Vertex = nullptr;
    PixelShader* m_Pixel = nullptr;
};

} // namespace Vesk::kavrel
