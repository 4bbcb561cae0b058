// Any tokens through the bytecode reader; whatever it accepts runs once on the shader machine
// (a vertex, or a 2x2 pixel quad) without faults, and where the block machine takes it, a
// block of vertices or pixels gives each exactly what the lane machine gives it.
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"
#include "Platform/gpu/WideShader.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace Vesk::Gpu;

// Equal bit for bit (so that NaNs compare too).
// Equal bit for bit, but any NaN matches any NaN: which operand's NaN an operation passes on
// is the compiler's choice, in the lane machine as much as in the block machine.
bool Same(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

void CheckVertexBlock(const ShaderEnv& env)
{
    WidePlan plan;
    PlanWideVertices(env, plan);
    if (!plan.usable)
        return;
    auto block = std::make_unique<VertexBlock>();
    block->count = 11;
    std::array<std::array<Vec4, 16>, kBlockPixels> in{};
    for (int i = 0; i < kBlockPixels; ++i)
        for (int r = 0; r < 16; ++r)
        {
            in[size_t(i)][size_t(r)] = {float(r) - float(i) * 0.375f, -1.0f + float(i), 0.5f * float(r), 1.0f};
            for (int k = 0; k < 4; ++k)
                block->in[r][k][i] = in[size_t(i)][size_t(r)][size_t(k)];
        }
    for (bool narrow : {false, true})
    {
        RunVertexBlock(env, plan, *block, narrow);
        for (int i = 0; i < block->count; ++i)
        {
            VertexOutputs out;
            RunVertexProgram(env, in[size_t(i)], out);
            for (int k = 0; k < 4; ++k)
            {
                if (!Same(out.pos[size_t(k)], block->pos[k][i]))
                    std::abort();
                for (int o = 0; o < 12; ++o)
                    if (!Same(out.o[size_t(o)][size_t(k)], block->out[o][k][i]))
                        std::abort();
            }
        }
    }
}

void CheckPixelBlock(const ShaderEnv& env, const int16_t* slots)
{
    WidePlan plan;
    PlanWidePixels(env, plan);
    if (!plan.usable)
        return;
    // Varyings from planes over a row and a half of pixels, as a primitive gives them.
    std::vector<float> base(kPixelVaryings), gx(kPixelVaryings), gy(kPixelVaryings);
    std::vector<uint8_t> live(kPixelVaryings);
    bool derivative[kPixelVaryings];
    for (int i = 0; i < kPixelVaryings; ++i)
    {
        base[size_t(i)] = float(i % 7) * 0.25f - 0.5f;
        gx[size_t(i)] = float(i % 5) * 0.0625f - 0.1f;
        gy[size_t(i)] = float(i % 3) * -0.03125f + 0.05f;
        live[size_t(i)] = uint8_t(i);
        derivative[i] = true;
    }
    auto block = std::make_unique<PixelBlock>();
    block->count = 13;
    block->varyings = kPixelVaryings;
    block->inputSlots = slots;
    block->front = false;
    block->planes = {base.data(), gx.data(), gy.data(), live.data(), derivative, uint32_t(kPixelVaryings),
                     0.25f, 0.5f, true, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < kBlockPixels; ++i)
    {
        block->x[i] = float(3 + i % 10);
        block->y[i] = float(2 + i / 10);
    }
    for (bool narrow : {false, true})
    {
        RunPixelBlock(env, plan, *block, narrow);
        for (int i = 0; i < block->count; ++i)
        {
            // The pixel and its quad neighbours as the pixel-by-pixel path makes them.
            std::array<std::array<float, kPixelVaryings>, 4> lanes;
            for (int s = 0; s < kPixelVaryings; ++s)
            {
                float v = block->v[s][i], dx = block->dx[s][i], dy = block->dy[s][i];
                lanes[0][size_t(s)] = v;
                lanes[1][size_t(s)] = v + dx;
                lanes[2][size_t(s)] = v + dy;
                lanes[3][size_t(s)] = v + dx + dy;
            }
            PixelInputs in;
            for (size_t l = 0; l < 4; ++l)
                in.lanes[l] = lanes[l].data();
            in.laneCount = env.program->needsQuad ? 4 : 1;
            in.inputSlots = slots;
            in.x = block->x[i];
            in.y = block->y[i];
            in.front = false;
            PixelOutputs out;
            RunPixelProgram(env, in, out);
            if (out.killed != bool((block->killed >> i) & 1))
                std::abort();
            if (out.killed)
                continue;
            for (int k = 0; k < 4; ++k)
                if (!Same(out.color[0][size_t(k)], block->color[k][i]))
                    std::abort();
            if (out.depthWritten != bool((block->depthWritten >> i) & 1) ||
                (out.depthWritten && !Same(out.depth, block->depth[i])))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    std::vector<uint32_t> tokens(size / 4);
    std::memcpy(tokens.data(), input, tokens.size() * 4);
    // The count reads only the stream's own tokens: the sanitizer sees any word past them.
    if (ShaderTokenCount(tokens.data(), tokens.size()) > tokens.size())
        std::abort();
    auto program = DecodeShader(tokens.data(), tokens.size(), nullptr);
    if (!program)
        return 0;
    ShaderEnv env;
    std::vector<std::array<float, 4>> floats(256, {0.5f, -1.0f, 2.0f, 0.25f});
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i][i % 4] = float(i) * 0.125f - 3.0f;
    std::array<std::array<int32_t, 4>, 16> ints{};
    for (auto& i : ints)
        i = {3, 1, 2, 0};
    std::array<bool, 16> bools{};
    bools[0] = true;
    PrepareEnv(env, *program, floats, ints, bools);
    if (!program->pixel)
    {
        std::array<Vec4, 16> in{};
        for (size_t r = 0; r < in.size(); ++r)
            in[r] = {float(r), -1.0f, 0.5f, 1.0f};
        VertexOutputs out;
        RunVertexProgram(env, in, out);
        CheckVertexBlock(env);
        return 0;
    }
    std::array<std::array<float, 73>, 4> lanes{};
    for (size_t l = 0; l < 4; ++l)
        for (size_t k = 0; k < 73; ++k)
            lanes[l][k] = float(k % 7) * 0.25f + float(l) * 0.125f;
    int16_t slots[10] = {9, 13, 17, 0, 4, 8, 41, 45, -1, -1};
    PixelInputs in;
    for (size_t l = 0; l < 4; ++l)
        in.lanes[l] = lanes[l].data();
    in.laneCount = 4;
    in.inputSlots = slots;
    PixelOutputs out;
    RunPixelProgram(env, in, out);
    CheckPixelBlock(env, slots);
    return 0;
}
