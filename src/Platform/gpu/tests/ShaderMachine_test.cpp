// The shader machine against hand-computed results: each instruction group of the vertex
// and pixel models, flow control, predication, relative addressing and the quad gradients.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Vesk::Gpu;

std::shared_ptr<const ShaderProgram> Build(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, &code, &errors);
    std::string err = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors)
        errors->Release();
    EXPECT_EQ(hr, D3D_OK) << text << "\n" << err;
    if (!code)
        return nullptr;
    std::string why;
    auto p =
        DecodeShader(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4, &why);
    code->Release();
    EXPECT_TRUE(p) << why;
    return p;
}

// Float constants every vertex case can read.
std::vector<std::array<float, 4>> Constants()
{
    std::vector<std::array<float, 4>> c(256, {0, 0, 0, 0});
    c[0] = {2, 3, 4, 5};
    c[1] = {0.5f, 0.25f, 0, 2};
    c[2] = {9, 2, 3, 9};
    c[3] = {9, 4, 9, 5};
    c[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    c[5] = {1.25f, -0.25f, 2.5f, 0};
    c[6] = {1, 0, 0, 0};
    c[7] = {0, 2, 0, 0};
    c[8] = {0, 0, 3, 0};
    c[9] = {1, 1, 1, 1};
    c[10] = {3, 0, 4, 10};
    c[11] = {0, 0, 0, 0};
    c[12] = {2.6f, -1.4f, 0, 0};
    return c;
}

Vec4 RunVs(const std::string& body)
{
    auto p = Build("vs_3_0\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord0 v0\ndcl_texcoord1 v1\n"
                   "mov o0, c9\nmov o1, c11\n" +
                   body);
    if (!p)
        return {NAN, NAN, NAN, NAN};
    ShaderEnv env;
    std::array<std::array<int32_t, 4>, 16> ints{};
    std::array<bool, 16> bools{};
    bools[1] = true;
    PrepareEnv(env, *p, Constants(), ints, bools);
    std::array<Vec4, 16> in{};
    in[0] = {1, -2, 3, 0.5f};
    in[1] = {0.5f, 4, -1, 2};
    VertexOutputs out;
    RunVertexProgram(env, in, out);
    return out.o[1];
}

struct VsCase
{
    const char* body;
    Vec4 want;
};

TEST(ShaderMachine, VertexArithmetic)
{
    const VsCase cases[] = {
        {"mov o1, v0", {1, -2, 3, 0.5f}},
        {"add o1, v0, v1", {1.5f, 2, 2, 2.5f}},
        {"sub o1, v0, v1", {0.5f, -6, 4, -1.5f}},
        {"mul o1, v0, v1", {0.5f, -8, -3, 1}},
        {"mad o1, v0, v1, c0", {2.5f, -5, 1, 6}},
        {"mad o1, -v0.wzyx, v1_abs, c0.x", {1.75f, -10, 4, 0}},
        {"rcp o1, v1.y", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rsq o1, v1.y", {0.5f, 0.5f, 0.5f, 0.5f}},
        {"dp3 o1, v0, v1", {-10.5f, -10.5f, -10.5f, -10.5f}},
        {"dp4 o1, v0, v1", {-9.5f, -9.5f, -9.5f, -9.5f}},
        {"min o1, v0, v1", {0.5f, -2, -1, 0.5f}},
        {"max o1, v0, v1", {1, 4, 3, 2}},
        {"slt o1, v0, v1", {0, 1, 0, 1}},
        {"sge o1, v0, v1", {1, 0, 1, 0}},
        {"exp o1, c0.x", {4, 4, 4, 4}},
        {"log o1, v1.y", {2, 2, 2, 2}},
        {"lit o1, c1", {1, 0.5f, 0.0625f, 1}},
        {"mov r0, c1\nmov r0.y, c4.x\nlit o1, r0", {1, 0.5f, 0.25f, 1}},
        {"dst o1, c2, c3", {1, 8, 3, 5}},
        {"lrp o1, c4, v0, v1", {0.75f, 1, 1, 1.25f}},
        {"frc o1, c5", {0.25f, 0.75f, 0.5f, 0}},
        {"m4x4 o1, v0, c6", {1, -4, 9, 2.5f}},
        {"m4x3 o1.xyz, v0, c6", {1, -4, 9, 0}},
        {"m3x4 o1, v0, c6", {1, -4, 9, 2}},
        {"m3x3 o1.xyz, v0, c6", {1, -4, 9, 0}},
        {"m3x2 o1.xy, v0, c6", {1, -4, 0, 0}},
        {"pow o1, c0.x, c0.y", {8, 8, 8, 8}},
        {"crs o1.xyz, v0, v1", {-10, 2.5f, 5, 0}},
        {"sgn o1, v0", {1, -1, 1, 1}},
        {"abs o1, v0", {1, 2, 3, 0.5f}},
        {"nrm o1, c10", {0.6f, 0, 0.8f, 2}},
        {"sincos o1.xy, c11.x", {1, 0, 0, 0}},
        {"mov_sat o1, v0", {1, 0, 1, 0.5f}},
        {"mova a0.xy, c12\nmov o1, c[a0.x + 1]", {0.5f, 0.5f, 0.5f, 0.5f}},
        {"mova a0.xy, c12\nmov o1, c[a0.y + 6]", {1.25f, -0.25f, 2.5f, 0}}, // round(-1.4) = -1
    };
    for (const VsCase& c : cases)
    {
        Vec4 got = RunVs(c.body);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[size_t(k)], c.want[size_t(k)], 1e-5f) << c.body << " component " << k;
    }
}

TEST(ShaderMachine, FlowControlAndPredication)
{
    const VsCase cases[] = {
        {"defi i0, 3, 0, 0, 0\nmov r0, c11\nrep i0\nadd r0, r0, c0\nendrep\nmov o1, r0", {6, 9, 12, 15}},
        // aL runs 1, 3, 5: c1 + c3 + c5.
        {"defi i1, 3, 1, 2, 0\nmov r0, c11\nloop aL, i1\nadd r0, r0, c[aL]\nendloop\nmov o1, r0",
         {10.75f, 4, 11.5f, 7}},
        {"defi i0, 0, 0, 0, 0\nmov r0, c4\nrep i0\nadd r0, r0, c0\nendrep\nmov o1, r0",
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"if_gt v0.x, v1.x\nmov o1, c0\nelse\nmov o1, c1\nendif", {2, 3, 4, 5}},
        {"if_lt v0.x, v1.x\nmov o1, c0\nelse\nmov o1, c1\nendif", {0.5f, 0.25f, 0, 2}},
        {"if b1\nmov o1, c4\nendif", {0.5f, 0.5f, 0.5f, 0.5f}},
        {"if !b1\nmov o1, c4\nendif", {0, 0, 0, 0}},
        // Break leaves after the running sum reaches 4.
        {"defi i0, 10, 0, 0, 0\nmov r0, c11\nrep i0\nadd r0.x, r0.x, c9.x\nbreak_ge r0.x, c0.z\nendrep\nmov "
         "o1, r0",
         {4, 0, 0, 0}},
        {"setp_gt p0, v0, v1\n(p0) mov o1, c0\n(!p0.y) mov o1.y, c9.y", {2, 1, 4, 0}},
        {"setp_lt p0.x, v0.x, v1.x\nif p0.x\nmov o1, c0\nelse\nmov o1, c9\nendif", {1, 1, 1, 1}},
        {"defi i0, 5, 0, 0, 0\nsetp_eq p0.x, c11.x, c11.x\nmov r0, c11\nrep i0\nadd r0, r0, c9\nbreakp "
         "p0.x\nendrep\n"
         "mov o1, r0",
         {1, 1, 1, 1}},
        {"mov r0, c4\ncall l2\ncallnz l2, b1\ncallnz l2, !b1\nmov o1, r0\nret\nlabel l2\nadd r0, r0, r0\nret",
         {2, 2, 2, 2}},
    };
    for (const VsCase& c : cases)
    {
        Vec4 got = RunVs(c.body);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[size_t(k)], c.want[size_t(k)], 1e-5f) << c.body << " component " << k;
    }
}

TEST(ShaderMachine, RunawayLoopsStop)
{
    // 255 x 255 x 255 iterations would run far past the budget; the program stops, no hang.
    Vec4 got = RunVs("defi i0, 255, 0, 0, 0\nmov r0, c11\nrep i0\nrep i0\nrep i0\nadd r0.x, r0.x, c9.x\n"
                     "endrep\nendrep\nendrep\nmov o1, r0");
    EXPECT_EQ(got[0], 0.0f); // the final mov never ran
}

// Pixel programs on a quad: lane k's varyings are the pixel's plus k's offset in x and y.
struct Quad
{
    std::array<std::array<float, 73>, 4> v{};
    PixelInputs in;
    Quad(Vec4 tex0, Vec4 ddx, Vec4 ddy, Vec4 color)
    {
        for (int l = 0; l < 4; ++l)
        {
            float dx = float(l & 1), dy = float(l >> 1);
            for (int k = 0; k < 4; ++k)
            {
                v[size_t(l)][size_t(9 + k)] = tex0[size_t(k)] + dx * ddx[size_t(k)] + dy * ddy[size_t(k)];
                v[size_t(l)][size_t(k)] = color[size_t(k)];
            }
            in.lanes[size_t(l)] = v[size_t(l)].data();
        }
        in.laneCount = 4;
        static const int16_t slots[10] = {9, 0, -1, -1, -1, -1, -1, -1, -1, -1};
        in.inputSlots = slots;
        in.x = 10;
        in.y = 20;
    }
};

PixelOutputs RunPs(const std::string& text, const Quad& q)
{
    PixelOutputs out;
    auto p = Build(text);
    if (!p)
        return out;
    ShaderEnv env;
    std::vector<std::array<float, 4>> c(224, {0, 0, 0, 0});
    c[0] = {0.5f, -0.25f, 1, 2};
    c[1] = {0.25f, 0.25f, 0.25f, 0.75f};
    PrepareEnv(env, *p, c, {}, {});
    RunPixelProgram(env, q.in, out);
    return out;
}

TEST(ShaderMachine, PixelGradientsKillAndPosition)
{
    Quad q({1, 2, 3, 4}, {0.5f, 0, -1, 0}, {0, 0.25f, 0, 2}, {0.2f, 0.4f, 0.6f, 1.5f});
    const char* head = "ps_3_0\ndcl_texcoord0 v0\ndcl_color0 v1\ndcl vPos.xy\ndcl vFace\n";
    struct Case
    {
        const char* body;
        Vec4 want;
    } cases[] = {
        {"dsx oC0, v0", {0.5f, 0, -1, 0}},
        {"dsy oC0, v0", {0, 0.25f, 0, 2}},
        {"mul r0, v0, v0\ndsx oC0, r0", {1.25f, 0, -5, 0}}, // (1.5^2 - 1), (2^2 - 3^2)
        {"mov oC0, vPos.xyxy", {10, 20, 10, 20}},
        {"mov oC0, vFace", {1, 1, 1, 1}},
        {"cmp oC0, c0, v0, v1", {1, 0.4f, 3, 4}},
        {"dp2add oC0, v0, c0, c0.w", {2, 2, 2, 2}},
        {"mov oC0, v1", {0.2f, 0.4f, 0.6f, 1.5f}}, // model 3.0 inputs are not clamped
        // Lanes take different branches; each gets its own result.
        {"setp_gt p0.x, v0.x, c0.z\nif p0.x\nmov oC0, c1\nelse\nmov oC0, c0\nendif", {0.5f, -0.25f, 1, 2}},
    };
    for (const Case& c : cases)
    {
        PixelOutputs out = RunPs(std::string(head) + c.body + "\n", q);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out.color[0][size_t(k)], c.want[size_t(k)], 1e-5f) << c.body << " component " << k;
        EXPECT_FALSE(out.killed) << c.body;
    }
    EXPECT_TRUE(RunPs(std::string(head) + "mov r0, c0\ntexkill r0\nmov oC0, c1\n", q).killed);
    EXPECT_FALSE(RunPs(std::string(head) + "mov r0, c1\ntexkill r0\nmov oC0, c1\n", q).killed);
    PixelOutputs d = RunPs(std::string(head) + "mov oDepth, c1.w\nmov oC0, c1\n", q);
    EXPECT_TRUE(d.depthWritten);
    EXPECT_EQ(d.depth, 0.75f);
}

TEST(ShaderMachine, PixelModelOneModifiers)
{
    Quad q({0.75f, 0.25f, 0.5f, 1}, {}, {}, {0.5f, 1.0f, 0.25f, 0.75f});
    struct Case
    {
        const char* text;
        Vec4 want;
    } cases[] = {
        // Colour inputs are clamped to [0, 1] below model 3.0.
        {"ps_1_1\nmov r0, v0", {0.5f, 1, 0.25f, 0.75f}},
        {"ps_1_1\nmov r0, v0_bx2", {0, 1, -0.5f, 0.5f}},
        {"ps_1_1\nmov r0, v0_bias", {0, 0.5f, -0.25f, 0.25f}},
        {"ps_1_1\nmov r0, 1-v0", {0.5f, 0, 0.75f, 0.25f}},
        {"ps_1_1\nmul_x2 r0, v0, c1", {0.25f, 0.5f, 0.125f, 1.125f}},
        {"ps_1_1\nmul_d2 r0, v0, c1", {0.0625f, 0.125f, 0.03125f, 0.28125f}},
        {"ps_1_1\nmov r0.rgb, v0\n+mov r0.a, c1", {0.5f, 1, 0.25f, 0.75f}},
        {"ps_1_1\nmov r0, v0\ncnd r0, r0.a, c0, c1", {0.5f, -0.25f, 1, 2}},
        {"ps_1_4\ncnd r0, v0, c0, c1", {0.25f, -0.25f, 0.25f, 2}},
        {"ps_1_1\ntexcoord t0\nmov r0, t0", {0.75f, 0.25f, 0.5f, 1}},
        {"ps_1_4\ntexcrd r0.rgb, t0\nmov r0.a, c1", {0.75f, 0.25f, 0.5f, 0.75f}},
        {"ps_1_2\ndp4 r0, v0, c1", {1, 1, 1, 1}},
        {"ps_2_0\ndcl v0\nmov oC0, v0", {0.5f, 1, 0.25f, 0.75f}},
        {"ps_2_0\ndcl t0\nmov oC0, t0", {0.75f, 0.25f, 0.5f, 1}},
    };
    for (const Case& c : cases)
    {
        PixelOutputs out = RunPs(std::string(c.text) + "\n", q);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out.color[0][size_t(k)], c.want[size_t(k)], 1e-5f) << c.text << " component " << k;
    }
}

TEST(ShaderMachine, BytecodeReaderRefusesMalformedStreams)
{
    auto p = Build("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    ASSERT_TRUE(p);
    const uint32_t good[] = {0xFFFE0200u, 0x0200001Fu, 0x80000000u, 0x900F0000u,
                             0x02000001u, 0xC00F0000u, 0x90E40000u, 0x0000FFFFu};
    EXPECT_TRUE(DecodeShader(good, 8, nullptr));
    struct Case
    {
        std::vector<uint32_t> tokens;
        const char* error;
    } cases[] = {
        {{0x12345678u, 0x0000FFFFu}, "token 0: not a shader version token"},
        {{0xFFFE0900u, 0x0000FFFFu}, "token 0: unsupported shader model"},
        {{0xFFFE0200u, 0x02000001u, 0xC00F0000u}, "token 1: missing source operand"},
        {{0xFFFE0200u}, "token 1: no end token"},
        {{0xFFFE0200u, 0x03000001u, 0xC00F0000u, 0x90E40000u, 0x0000FFFFu},
         "token 1: instruction length does not match its operands"},
        {{0xFFFE0200u, 0x02000001u, 0x800F0040u, 0x90E40000u, 0x0000FFFFu},
         "token 1: destination register out of range or not writable in this model"},
        {{0xFFFE0200u, 0x02000001u, 0x900F0000u, 0x90E40000u, 0x0000FFFFu},
         "token 1: destination register out of range or not writable in this model"},
        {{0xFFFE0200u, 0x0000002Bu, 0x0000FFFFu}, "token 1: endif without if"},
        {{0xFFFE0200u, 0x00000077u, 0x0000FFFFu}, "token 1: instruction not available in this model"},
        {{0xFFFE0200u, 0x0005FFFEu, 0x0000FFFFu}, "token 1: comment runs past the end"},
        {{0xFFFE0200u, 0x02000001u, 0x800F0000u, 0x9EE40000u, 0x0000FFFFu},
         "token 1: unknown source modifier"},
        {{0xFFFF0200u, 0x03000042u, 0x800F0000u, 0xB0E40000u, 0xB0E40000u, 0x0000FFFFu},
         "token 1: texld samples through a sampler register"},
    };
    for (const Case& c : cases)
    {
        std::string why;
        EXPECT_FALSE(DecodeShader(c.tokens.data(), c.tokens.size(), &why)) << c.error;
        EXPECT_EQ(why, c.error);
    }
}

} // namespace
