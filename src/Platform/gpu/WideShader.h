// Pixel programs on blocks of pixels: the registers of 16 pixels side by side (structure of
// arrays), each instruction decoded once for the whole block. A program that reads gradients
// also carries the quad neighbours of each pixel (its right, lower and lower-right lanes) as
// further groups of 16 lanes; those groups run only the instructions whose results reach a
// gradient. Every pixel gets exactly what RunPixelProgram gives it, bit for bit.
#pragma once

#include "Platform/gpu/ShaderMachine.h"

#include <cstdint>
#include <vector>

namespace Vesk::Gpu
{

inline constexpr int kBlockPixels = 16;
inline constexpr int kPixelVaryings = kExtraVaryingBase + 4 * kExtraVaryingSlots;

// How a draw's pixel program runs on blocks, worked out once per draw.
struct WidePlan
{
    bool usable = false;       // false: the program runs pixel by pixel on RunPixelProgram
    int groups = 1;            // lane groups run: 1 (no gradients), 3 (right and lower lanes) or 4
    std::vector<uint8_t> quad; // per instruction: whether the neighbour groups run it
    uint32_t temps = 0;        // temporaries the program names (cleared for each block)
    uint32_t inputs = 0;       // v# registers read (bits)
    uint32_t textures = 0;     // t# registers read (bits)
    bool position = false;     // vPos or vFace read
};

// Works out the plan of a pixel program in a draw's environment (its samplers decide whether
// the level of detail of a texture read can change what it returns).
void PlanWidePixels(const ShaderEnv& env, WidePlan& plan);

// The plane equations of a primitive's varyings, from which a block interpolates them: the
// value at pixel (x, y) is base + gx * (x - rx) + gy * (y - ry), divided by the interpolated
// 1/w (q0 + dqdx * (x - rx) + dqdy * (y - ry)) when the primitive is not affine.
struct BlockPlanes
{
    const float* base = nullptr;
    const float* gx = nullptr;
    const float* gy = nullptr;
    const uint8_t* live = nullptr;          // the slots interpolated
    const bool* liveDerivative = nullptr;   // per live slot: whether its derivatives are read
    uint32_t liveCount = 0;
    float rx = 0, ry = 0;
    bool affine = true;
    float q0 = 1, dqdx = 0, dqdy = 0;
};

// The inputs of up to kBlockPixels pixels of one primitive, and the results of their program.
struct PixelBlock
{
    int count = 0;
    uint32_t varyings = 0;               // leading varyings the pixels carry; the others read 0
    const int16_t* inputSlots = nullptr; // varying slot of each input register (model 3.0)
    bool front = true;
    BlockPlanes planes;
    alignas(64) float x[kBlockPixels]; // pixel positions
    alignas(64) float y[kBlockPixels];
    // Interpolated from the planes (live slots only) when the block runs.
    alignas(64) float v[kPixelVaryings][kBlockPixels];  // varyings, v[slot][pixel]
    alignas(64) float dx[kPixelVaryings][kBlockPixels]; // their screen derivatives
    alignas(64) float dy[kPixelVaryings][kBlockPixels];
    // Results: oC0 (r, g, b, a), the depth written, and bit masks of pixels.
    alignas(64) float color[4][kBlockPixels];
    alignas(64) float depth[kBlockPixels];
    uint32_t depthWritten = 0, killed = 0;
};

// The fixed texture stage of a draw in the forms blocks shade: the diffuse colour, the
// texture, or their product (each saturated), from one texture stage at most.
struct FixedBlockStage
{
    enum Kind : uint8_t
    {
        Diffuse,
        Texture,
        ModulateTextureDiffuse,
    } kind = Diffuse;
    uint32_t texSet = 0;      // texture coordinate set
    bool lodMatters = false;  // the level of detail can change what the texture gives
    uint32_t width = 1, height = 1;
    const IDirect3DBaseTexture9* texture = nullptr;
    SamplerState state;
    bool flat = false; // read through `flatSampler`
    FlatSampler flatSampler;
    bool prepared = false; // read through `levels`
    PreparedSampler levels;
};

// Interpolates the block's varyings and shades them by the fixed stage into `color`.
void ShadeFixedBlock(const FixedBlockStage& stage, PixelBlock& block, bool narrow = false);

// An 8-bit colour target that a block's colours go to whole (all channels written), either
// replacing what is there or blended over it by their alpha (source alpha, inverse source alpha).
struct BlockTarget
{
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    uint32_t alphaOr = 0; // 0xFF000000 for a target without alpha
    bool blendOver = false;
    const int32_t* x = nullptr; // each pixel's position
    const int32_t* y = nullptr;
    int32_t stride = 1;         // of the position arrays
};

// Saturates the block's colours and writes them (blended when the target says so).
void WritePixelBlock(const PixelBlock& block, const BlockTarget& target, bool narrow = false);

// The inputs v0..v15 of up to kBlockPixels vertices, and the outputs of their vertex program
// (o0..o11 and oPos, laid out as VertexOutputs has them): [register][component][vertex].
struct VertexBlock
{
    int count = 0;
    alignas(64) float in[16][4][kBlockPixels];
    alignas(64) float pos[4][kBlockPixels];
    alignas(64) float out[12][4][kBlockPixels];
};

// Works out how a vertex program runs on blocks of vertices (not usable: one at a time).
void PlanWideVertices(const ShaderEnv& env, WidePlan& plan);

// Runs the vertex program on the block's vertices: what RunVertexProgram gives each.
void RunVertexBlock(const ShaderEnv& env, const WidePlan& plan, VertexBlock& block, bool narrow = false);

// The early depth test of up to kBlockPixels pixels of a row of a primitive (no stencil): their
// depth from the primitive's plane, biased, clamped and quantised as the pixel path does it,
// tested against the depth buffer and written where it passes.
struct DepthRow
{
    uint32_t* depth = nullptr; // the buffer at the row's first pixel (null: no depth buffer)
    int32_t x = 0;             // first pixel
    int count = 0;
    float z0 = 0, dzdx = 0, dzdy = 0, rx = 0, dy = 0; // z = z0 + dzdx * (x - rx) + dzdy * dy
    bool biased = false;
    float bias = 0; // added when biased
    double depthMax = 0;
    bool test = false, write = false;
    uint32_t func = 0; // compare function
};

// Returns the pixels that go on (a bit each) and their depths and quantised depths.
uint32_t TestDepthRow(const DepthRow& row, float* z, uint32_t* quantZ, bool narrow = false);

// Runs the program on the block's pixels, on the widest vectors the processor has, or on the
// narrowest (as every x86-64 processor has them) when `narrow`; both give the same results.
void RunPixelBlock(const ShaderEnv& env, const WidePlan& plan, PixelBlock& block, bool narrow = false);

} // namespace Vesk::Gpu
