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

// The inputs of up to kBlockPixels pixels of one primitive, and the results of their program.
struct PixelBlock
{
    int count = 0;
    uint32_t varyings = 0;               // leading varyings the pixels carry; the others read 0
    const int16_t* inputSlots = nullptr; // varying slot of each input register (model 3.0)
    bool front = true;
    alignas(64) float v[kPixelVaryings][kBlockPixels];  // varyings, v[slot][pixel]
    alignas(64) float dx[kPixelVaryings][kBlockPixels]; // their screen derivatives
    alignas(64) float dy[kPixelVaryings][kBlockPixels];
    alignas(64) float x[kBlockPixels];
    alignas(64) float y[kBlockPixels];
    // Results: oC0 (r, g, b, a), the depth written, and bit masks of pixels.
    alignas(64) float color[4][kBlockPixels];
    alignas(64) float depth[kBlockPixels];
    uint32_t depthWritten = 0, killed = 0;
};

// Runs the program on the block's pixels, on the widest vectors the processor has, or on the
// narrowest (as every x86-64 processor has them) when `narrow`; both give the same results.
void RunPixelBlock(const ShaderEnv& env, const WidePlan& plan, PixelBlock& block, bool narrow = false);

} // namespace Vesk::Gpu
