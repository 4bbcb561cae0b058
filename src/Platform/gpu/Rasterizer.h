// The rasteriser: screen-space triangles, lines and points through the per-pixel pipeline
// (texture stages, fog, alpha test, depth and stencil, blending, write mask), in tiles drawn
// on all cores. Each tile takes the primitives in submission order, so the result does not
// depend on how the tiles are shared out.
#pragma once

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/Sampler.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/WideShader.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>

namespace Vesk::Gpu
{

// Fixed-function varyings: diffuse, specular, fog, then eight 4-component texture
// coordinates. A draw interpolates only the leading ones it uses.
inline constexpr int kVaryingDiffuse = 0;
inline constexpr int kVaryingSpecular = 4;
inline constexpr int kVaryingFog = 8;
inline constexpr int kVaryingTex = 9;
inline constexpr int kMaxVaryings = 41 + 4 * 8; // and extra slots for shader programs

// Vertices after the viewport transform, packed back to back: screen x and y, depth in
// [0, 1], 1/w, then the draw's varyings (only as many as it interpolates).
class RasterVertices
{
public:
    static constexpr uint32_t kX = 0, kY = 1, kZ = 2, kInvW = 3, kVaryings = 4;

    // Empties the array for vertices of `varyings` varyings, with room for `expected` of them.
    void Reset(uint32_t varyings, size_t expected)
    {
        m_Varyings = std::min<uint32_t>(varyings, kMaxVaryings);
        m_Stride = kVaryings + m_Varyings;
        m_Count = 0;
        // Storage kept from a much larger draw is given back.
        size_t floats = expected * m_Stride;
        if (m_Capacity > kKeepFloats && m_Capacity > 4 * floats)
        {
            m_Data.reset();
            m_Capacity = 0;
        }
        Reserve(expected);
    }
    // Sets the count to `count` vertices whose floats the caller writes (through At) before
    // the array is drawn; slots it leaves unwritten must not be drawn.
    void Resize(size_t count)
    {
        Reserve(count);
        m_Count = count;
    }
    // Appends a vertex and returns its floats (all zero).
    float* Add()
    {
        if ((m_Count + 1) * m_Stride > m_Capacity)
            Reserve(std::max<size_t>(16, m_Count * 2 + 1));
        float* p = At(m_Count++);
        std::fill(p, p + m_Stride, 0.0f);
        return p;
    }
    size_t Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    uint32_t Varyings() const { return m_Varyings; }
    float* At(size_t i) { return m_Data.get() + i * m_Stride; }
    const float* operator[](size_t i) const { return m_Data.get() + i * m_Stride; }

private:
    static constexpr size_t kKeepFloats = size_t(1) << 20;

    void Reserve(size_t count)
    {
        size_t floats = std::max<size_t>(count, 1) * m_Stride;
        if (floats <= m_Capacity && m_Data)
            return;
        // Left uninitialised: large draws write their vertices on all cores.
        std::unique_ptr<float[]> data(new float[floats]);
        if (m_Count)
            std::copy(m_Data.get(), m_Data.get() + m_Count * m_Stride, data.get());
        m_Data = std::move(data);
        m_Capacity = floats;
    }

    std::unique_ptr<float[]> m_Data;
    size_t m_Count = 0, m_Capacity = 0; // vertices, and floats of room
    uint32_t m_Varyings = 0, m_Stride = kVaryings;
};

// What one draw reads: a snapshot of the device state.
struct DrawContext
{
    const DeviceStates* states = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    std::array<IDirect3DBaseTexture9*, 16> textures{};
    uint32_t varyingCount = kMaxVaryings;
    RECT clip{}; // pixels that may be written: target, viewport and scissor
    // The pixel program of the draw (null: fixed-function texture stages).
    const struct PixelShaderSetup* pixelShader = nullptr;
};

// A pixel program with its constants and the varying slot of each input register.
struct PixelShaderSetup
{
    ShaderEnv env;
    std::array<int16_t, 10> inputSlots{};
    bool fog = true; // models below 3.0 keep the fixed fog stage
    WidePlan wide;   // how the program runs on blocks of pixels
};


class Rasterizer
{
public:
    explicit Rasterizer(unsigned threads = 0);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Each returns the number of pixels that passed the depth and stencil tests.
    uint64_t DrawTriangles(const DrawContext& ctx, const RasterVertices& verts,
                           const std::vector<uint32_t>& triangles);
    uint64_t DrawLines(const DrawContext& ctx, const RasterVertices& verts,
                       const std::vector<uint32_t>& lines);
    uint64_t DrawPoints(const DrawContext& ctx, const RasterVertices& verts);

    // Runs job(i) for every i below count on the worker threads and the calling one, and
    // returns when all are done. Jobs must not depend on one another.
    void ParallelFor(uint32_t count, const std::function<void(uint32_t)>& job) { RunTiles(count, job); }

    // Screen vertices kept from draw to draw, so that large draws do not allocate (and fault
    // in) their vertex memory each time. One draw at a time uses it.
    RasterVertices& ScreenScratch() { return m_Screen; }

    unsigned ThreadCount() const { return unsigned(m_Workers.size()) + 1; }

    void SetPath(DrawPath path) { m_Path = path; }
    DrawPath Path() const { return m_Path; }

private:
    // Runs job(tile) for every tile index, on the workers and the calling thread.
    void RunTiles(uint32_t tileCount, const std::function<void(uint32_t)>& job);
    void WorkerLoop();

    RasterVertices m_Screen;
    DrawPath m_Path = DrawPath::Fast;
    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    const std::function<void(uint32_t)>* m_Job = nullptr;
    uint32_t m_TileCount = 0;
    std::atomic<uint32_t> m_NextTile{0};
    uint32_t m_Busy = 0;
    uint64_t m_Generation = 0;
    std::atomic<uint64_t> m_Posted{0}; // the generation, for workers that spin
    bool m_Quit = false;
};

inline constexpr uint32_t kTileSize = 64;

} // namespace Vesk::Gpu
