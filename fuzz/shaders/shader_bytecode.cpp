// Any tokens through the bytecode reader; whatever it accepts runs once on the shader machine
// (a vertex, or a 2x2 pixel quad) without faults.
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    std::vector<uint32_t> tokens(size / 4);
    std::memcpy(tokens.data(), input, tokens.size() * 4);
    // The count reads only the stream's own tokens: the sanitizer sees any word past them.
    if (Vesk::Gpu::ShaderTokenCount(tokens.data(), tokens.size()) > tokens.size())
        std::abort();
    auto program = Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), nullptr);
    if (!program)
        return 0;
    using namespace Vesk::Gpu;
    ShaderEnv env;
    std::vector<std::array<float, 4>> floats(256, {0.5f, -1.0f, 2.0f, 0.25f});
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
    return 0;
}
