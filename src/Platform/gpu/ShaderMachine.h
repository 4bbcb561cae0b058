// The shader machine: runs decoded vertex and pixel programs. Vertex programs run one vertex
// at a time; pixel programs run on a 2x2 quad of lanes (the pixel, its right, lower and
// lower-right neighbours) in lockstep, so that texture lookups and dsx/dsy see the
// differences between neighbouring pixels whatever the program computed.
#pragma once

#include "Platform/gpu/Sampler.h"
#include "Platform/gpu/ShaderProgram.h"

#include <array>
#include <cstdint>

namespace Vesk::Gpu
{

using Vec4 = std::array<float, 4>;

// Varying slots shared by the vertex stage, the rasteriser and the pixel stage: the
// fixed-function ones (colour 0 at 0, colour 1 at 4, fog at 8, texture sets at 9 + 4 n) and
// extra slots from 41 on for the other semantics of model 3.0 programs.
inline constexpr int kExtraVaryingBase = 41;
inline constexpr int kExtraVaryingSlots = 8;

// The sampler a program reads through: texture, sampler states and the size of level 0.
struct ShaderSampler
{
    const IDirect3DBaseTexture9* texture = nullptr;
    SamplerState state;
    uint32_t width = 1, height = 1;
    bool prepared = false; // a 2D texture read through `levels`
    PreparedSampler levels;
};

// Everything a program reads besides its inputs; built once per draw and shared by threads.
struct ShaderEnv
{
    const ShaderProgram* program = nullptr;
    std::vector<Vec4> floats;                      // device constants with the program's defs
    std::array<std::array<int32_t, 4>, 16> ints{}; // integer constants
    std::array<bool, 16> bools{};
    std::array<ShaderSampler, 16> samplers{};
    const DeviceStates* states = nullptr; // bump-environment matrices of pixel models 1.x
};

// Builds the constant part of an environment (floats, ints, bools with the program's own
// definitions applied).
void PrepareEnv(ShaderEnv& env, const ShaderProgram& program, const std::vector<std::array<float, 4>>& floats,
                const std::array<std::array<int32_t, 4>, 16>& ints, const std::array<bool, 16>& bools);
// Copies device float constants [first, end) into an environment PrepareEnv built, the
// program's own definitions among them kept.
void RefreshEnvFloats(ShaderEnv& env, const std::vector<std::array<float, 4>>& floats, size_t first, size_t end);

// Output registers of a vertex program: o0..o11 in model 3.0; below it oD0, oD1, oT0..oT7,
// oFog and oPts in registers 0..11, and oPos apart.
struct VertexOutputs
{
    Vec4 pos{};
    std::array<Vec4, 12> o{};
};
inline constexpr int kOutFog = 10;
inline constexpr int kOutPointSize = 11;

// Where a vertex program's position is: -1 in oPos (models below 3.0), else the output register
// declared as position 0, or -2 when none is (the position is then (0, 0, 0, 1)).
int PositionOutput(const ShaderProgram& program);

// Runs a vertex program on inputs v0..v15.
void RunVertexProgram(const ShaderEnv& env, const std::array<Vec4, 16>& inputs, VertexOutputs& out);

// The semantic of output register `reg` of a vertex program (usage, usage index); false
// when the register carries none.
bool VertexOutputSemantic(const ShaderProgram& program, int reg, uint8_t& usage, uint8_t& usageIndex);

// One lane of a pixel quad: its varyings, position and facing.
struct PixelLane
{
    const float* varyings = nullptr;
};

struct PixelInputs
{
    std::array<const float*, 4> lanes{}; // varyings of the 4 lanes (lane 0 is the pixel)
    int laneCount = 1;                   // 1 (no gradients) or 4
    const int16_t* inputSlots = nullptr; // varying slot of each input register v0..v9 (-1: none)
    float x = 0, y = 0;                  // pixel position (vPos)
    bool front = true;
};

struct PixelOutputs
{
    std::array<Vec4, 4> color{};
    float depth = 0;
    bool depthWritten = false;
    bool killed = false;
};

void RunPixelProgram(const ShaderEnv& env, const PixelInputs& in, PixelOutputs& out);

// Varying slot of a semantic with a fixed place, or -1.
int FixedVaryingSlot(uint8_t usage, uint8_t usageIndex);

// The arithmetic instructions on one lane: the result of `in` on its read sources `s` (a
// program of model major.minor). False for the instructions that are not plain arithmetic
// (flow control, texture reads, gradients, the matrix forms and kills).
bool LaneArithmetic(const ShaderInstruction& in, uint8_t major, uint8_t minor, const std::array<Vec4, 4>& s,
                    Vec4& r);

// Level of detail of a texture read on lane `lane` of a quad, from the coordinates of the four
// lanes (the lane, its right, lower and lower-right neighbours).
float QuadLod(const Vec4* coords, int lane, uint32_t width, uint32_t height);

} // namespace Vesk::Gpu
