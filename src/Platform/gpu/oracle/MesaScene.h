// Draws simple screen-space scenes with Mesa's software OpenGL (llvmpipe, headless through
// EGL), as an outside reference for the software device. Test and benchmark code only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::Gpu::Gl
{
class Context;
}

namespace GpuOracle
{

struct OracleVertex
{
    float x, y, z; // screen pixels, depth 0..1
    uint32_t argb;
    float u, v;
};

struct OracleDraw
{
    std::vector<OracleVertex> triangles; // three per triangle
    bool depthTest = true;
    bool blend = false;        // source alpha, inverse source alpha
    int texture = -1;          // index into the scene's textures, modulated with the colour
    bool linearFilter = false; // else nearest
};

struct OracleTexture
{
    uint32_t width, height;
    std::vector<uint32_t> argb;
};

class MesaRenderer
{
public:
    MesaRenderer();
    ~MesaRenderer();
    MesaRenderer(const MesaRenderer&) = delete;
    MesaRenderer& operator=(const MesaRenderer&) = delete;

    // False when no EGL display or OpenGL context can be had here.
    bool Available() const { return m_Ok; }
    const std::string& Error() const { return m_Error; }

    // Renders the draws in order over a cleared frame and returns ARGB rows, top row first.
    std::vector<uint32_t> Render(uint32_t width, uint32_t height, uint32_t clearArgb,
                                 const std::vector<OracleTexture>& textures,
                                 const std::vector<OracleDraw>& draws);

    // Runs `draw` with the context current on a cleared surface of that size (viewport set,
    // depth cleared to 1) and returns the ARGB rows it drew, top row first: for callers that
    // draw with OpenGL calls of their own. Empty when no surface can be made.
    std::vector<uint32_t> RenderWith(uint32_t width, uint32_t height, uint32_t clearArgb,
                                     const std::function<void()>& draw);

private:
    std::unique_ptr<Vesk::Gpu::Gl::Context> m_Gl;
    bool m_Ok = false;
    std::string m_Error;
    void* m_Display = nullptr;
    void* m_Context = nullptr;
    void* m_Config = nullptr;
};

} // namespace GpuOracle
