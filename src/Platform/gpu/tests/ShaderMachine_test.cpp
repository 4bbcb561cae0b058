// The shader machine against hand-computed results: each instruction group of the vertex
// and pixel models, flow control, predication, relative addressing and the quad gradients.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace Vesk::Gpu;

// Assembles the text and decodes the tokens into a program the machine can run. A failure is
// recorded here by EXPECT, since ASSERT cannot be used in a function that returns a value; the
// callers then have to test for null before running anything.
std::shared_ptr<const ShaderProgram> Build(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, &code, &errors);
    // Copies the messages into a string of its own, because the buffer is released before the text
    // is printed.
    std::string err = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors)
        errors->Release();
    EXPECT_EQ(hr, D3D_OK) << text << "\n" << err;
    if (!code)
        return nullptr;
    std::string why;
    // The buffer's size is in bytes while the decoder counts 32-bit tokens, hence the division by
    // 4.
    auto p =
        DecodeShader(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4, &why);
    // The tokens are let go once decoded; the callers use the program after this point, so it must
    // not depend on the buffer.
    code->Release();
    EXPECT_TRUE(p) << why;
    return p;
}

// Float constants every vertex case can read.
std::vector<std::array<float, 4>> Constants()
{
    // The expected values in the vertex tests are worked out from these numbers, so changing one
    // register means recalculating the cases that read it. c6 to c9 also serve as the rows of the
    // matrix instructions, c9 as a source of ones and c11 as a source of zeros.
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

// Runs the body as a vs_3_0 program and returns what it left in o1. The header sets o1 to zero
// first, so components that the body masks out or never reaches are expected as 0. If the text
// does not build, the result is NaN, which fails EXPECT_NEAR whatever the tolerance.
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
    // b1 is the one true boolean, so a case can take a branch with b1 and skip it with !b1. The
    // integer registers stay zero here; loop cases bring their own counts with defi.
    bools[1] = true;
    PrepareEnv(env, *p, Constants(), ints, bools);
    // v0 and v1 for the vertex cases. Their components differ in sign and order, so that min, max,
    // slt and sge pick from both inputs: v0 is below v1 in y and w, and above it in x and z.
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

// Every body runs as a program of its own with a fresh environment, so no temporary or address
// register carries over from one case to the next.
TEST(ShaderMachine, VertexArithmetic)
{
    // Some results worked through: the mad with modifiers is (-0.5, -3, 2, -1) * (0.5, 4, 1, 2) +
    // 2 = (1.75, -10, 4, 0). dst gives (1, 2 * 4, 3, 5), and the nines in c2 and c3 sit in
    // components it must ignore. nrm divides all four components by the length of xyz, here 5, so
    // w goes from 10 to 2. mova rounds to nearest: 2.6 becomes 3, and c[3 + 1] is c4.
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

// Bodies with branches, loops, predicates and calls. The result shows which path ran, because the
// alternatives write different constants or add up a different number of passes.
TEST(ShaderMachine, FlowControlAndPredication)
{
    // With v0 and v1 as RunVs sets them, setp_gt yields (true, false, true, false): the predicated
    // mov writes 2 and 4 to x and z, the inverted one writes 1 to y, and w keeps the header's 0.
    // In the call case r0 starts at 0.5 and is doubled by call and by callnz on b1, but not on
    // !b1, which makes 2. A rep count of 0 must skip the loop body entirely.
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
    // The header has already put 0 in o1, so 0 here means that the program was cut off inside the
    // loops. Run to the end, it would have given 255 * 255 * 255 = 16581375.
    EXPECT_EQ(got[0], 0.0f); // the final mov never ran
}

// Pixel programs on a quad: lane k's varyings are the pixel's plus k's offset in x and y.
struct Quad
{
    // The inputs of the four lanes, with the colour at floats 0 to 3 and the first texture
    // coordinate at 9 to 12. in.lanes points into this array, so a copied Quad would still point
    // at the original's floats; pass it by reference.
    std::array<std::array<float, 73>, 4> v{};
    PixelInputs in;
    Quad(Vec4 tex0, Vec4 ddx, Vec4 ddy, Vec4 color)
    {
        for (int l = 0; l < 4; ++l)
        {
            // Bit 0 of the lane number is the step in x and bit 1 the step in y: lane 3 is the
            // pixel one to the right and one down. The difference between lanes is therefore
            // exactly ddx or ddy, which is what dsx and dsy should return.
            float dx = float(l & 1), dy = float(l >> 1);
            for (int k = 0; k < 4; ++k)
            {
                v[size_t(l)][size_t(9 + k)] = tex0[size_t(k)] + dx * ddx[size_t(k)] + dy * ddy[size_t(k)];
                v[size_t(l)][size_t(k)] = color[size_t(k)];
            }
            in.lanes[size_t(l)] = v[size_t(l)].data();
        }
        in.laneCount = 4;
        // Input register v0 reads from float 9, the texture coordinate, and v1 from float 0, the
        // colour; this has to agree with the order of the dcl lines in the 3.0 test programs. The
        // table is static because in keeps just a pointer to it after the constructor returns.
        static const int16_t slots[10] = {9, 0, -1, -1, -1, -1, -1, -1, -1, -1};
        in.inputSlots = slots;
        in.x = 10;
        in.y = 20;
    }
};

// Builds the program and runs it on the quad, returning the pixel outputs. When the text does not
// build, the outputs come back as constructed, and the failure has already been recorded by Build.
PixelOutputs RunPs(const std::string& text, const Quad& q)
{
    PixelOutputs out;
    auto p = Build(text);
    if (!p)
        return out;
    ShaderEnv env;
    std::vector<std::array<float, 4>> c(224, {0, 0, 0, 0});
    // c0 has a negative component and c1 has none, which is what separates the two texkill checks;
    // c1.w is the depth that the oDepth check expects.
    c[0] = {0.5f, -0.25f, 1, 2};
    c[1] = {0.25f, 0.25f, 0.25f, 0.75f};
    PrepareEnv(env, *p, c, {}, {});
    RunPixelProgram(env, q.in, out);
    return out;
}

TEST(ShaderMachine, PixelGradientsKillAndPosition)
{
    // The arguments are the texture coordinate at lane 0, its change per pixel across and down,
    // and the colour. The colour's w of 1.5 lies above 1 on purpose, so that a clamped input would
    // show.
    Quad q({1, 2, 3, 4}, {0.5f, 0, -1, 0}, {0, 0.25f, 0, 2}, {0.2f, 0.4f, 0.6f, 1.5f});
    const char* head = "ps_3_0\ndcl_texcoord0 v0\ndcl_color0 v1\ndcl vPos.xy\ndcl vFace\n";
    // Expected values are those of lane 0, the pixel without an offset. In the cmp case c0 is
    // negative in y alone, so y comes from v1 and the rest from v0. dp2add gives 1 * 0.5 + 2 *
    // -0.25 + 2 = 2. In the branch case lane 0 compares 1 > 1 and takes the else side, while lane
    // 1, with 1.5, takes the other.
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
    // One component below zero is enough to kill the pixel: c0.y is -0.25, while c1 is positive
    // throughout.
    EXPECT_TRUE(RunPs(std::string(head) + "mov r0, c0\ntexkill r0\nmov oC0, c1\n", q).killed);
    EXPECT_FALSE(RunPs(std::string(head) + "mov r0, c1\ntexkill r0\nmov oC0, c1\n", q).killed);
    PixelOutputs d = RunPs(std::string(head) + "mov oDepth, c1.w\nmov oC0, c1\n", q);
    EXPECT_TRUE(d.depthWritten);
    // 0.75 has an exact float form and is passed through without arithmetic, so it can be compared
    // for equality.
    EXPECT_EQ(d.depth, 0.75f);
}

TEST(ShaderMachine, PixelModelOneModifiers)
{
    // Gradients are left at zero, so all four lanes hold the same inputs: t0 = (0.75, 0.25, 0.5,
    // 1) and v0 = (0.5, 1, 0.25, 0.75).
    Quad q({0.75f, 0.25f, 0.5f, 1}, {}, {}, {0.5f, 1.0f, 0.25f, 0.75f});
    // Models 1.x return their colour in r0, later ones in oC0. _bx2 maps v to 2 * (v - 0.5), so
    // 0.25 becomes -0.5. The two cnd cases differ by model: 1.1 tests r0.a alone, and 0.75 > 0.5
    // selects all of c0; 1.4 tests each component, and v0.x at exactly 0.5 is not above the
    // threshold and takes c1.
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

// A 2x2 texture: red, green on the top row, blue, white below; point sampled and clamped.
class SamplingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 8;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        // Two levels, 2x2 and 1x1. The small one gets a colour that the large one lacks, so a
        // result tells which level was read.
        ASSERT_EQ(m_Dev->CreateTexture(2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Tex, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        m_Tex->LockRect(0, &lr, nullptr, 0);
        uint32_t* p = static_cast<uint32_t*>(lr.pBits);
        p[0] = 0xFFFF0000;
        p[1] = 0xFF00FF00;
        // Pitch is in bytes and may be larger than the row's 8 bytes, so the second row is found
        // through it and not at p[2].
        p[lr.Pitch / 4] = 0xFF0000FF;
        p[lr.Pitch / 4 + 1] = 0xFFFFFFFF;
        m_Tex->UnlockRect(0);
        m_Tex->LockRect(1, &lr, nullptr, 0);
        static_cast<uint32_t*>(lr.pBits)[0] = 0xFF808080; // the small level is grey
        m_Tex->UnlockRect(1);
        // The samplers are filled in directly, without going through the device's state. All four
        // get the same texture because in models 1.x the destination register picks the stage:
        // texm3x2tex into t2 reads sampler 2.
        for (int k = 0; k < 4; ++k)
        {
            m_Env.samplers[size_t(k)].texture = m_Tex;
            m_Env.samplers[size_t(k)].state.addressU = m_Env.samplers[size_t(k)].state.addressV =
                D3DTADDRESS_CLAMP;
            m_Env.samplers[size_t(k)].state.mipFilter = D3DTEXF_POINT;
            m_Env.samplers[size_t(k)].width = m_Env.samplers[size_t(k)].height = 2;
        }
        // The bump matrix for stage 1, the one texbem uses when it writes t1. Direct3D keeps these
        // states as 32-bit words, so the float's bits are stored and not its value converted to an
        // integer.
        m_States.stage[1][D3DTSS_BUMPENVMAT00] = std::bit_cast<uint32_t>(0.5f);
        m_States.stage[1][D3DTSS_BUMPENVMAT11] = std::bit_cast<uint32_t>(0.5f);
        // The environment holds a pointer to the states, so both are members of the fixture and
        // live equally long.
        m_Env.states = &m_States;
    }
    void TearDown() override
    {
        m_Tex->Release();
        m_Dev->Release();
        m_D3D->Release();
    }

    // Runs a pixel program where texture set n holds sets[n] in every lane (lanes step by
    // `step` in u across x and v across y).
    Vec4 Run(const std::string& text, const std::vector<Vec4>& sets, float step = 0)
    {
        auto p = Build(text);
        if (!p)
            return {NAN, NAN, NAN, NAN};
        std::vector<std::array<float, 4>> c(224, {0, 0, 0, 0});
        c[0] = {0.5f, 0.5f, 0.5f, 0.5f};
        c[1] = {1, 0, 0, 1};
        c[2] = {0.25f, 0.75f, 0, 0};
        // The same environment serves one program after another within a test; the samplers and
        // states from SetUp have to be still in place after this call.
        PrepareEnv(m_Env, *p, c, {}, {});
        std::array<std::array<float, 73>, 4> v{};
        PixelInputs in;
        for (int l = 0; l < 4; ++l)
        {
            // Set n starts at float 9 + 4 * n, so 16 sets would fill the 73 floats exactly. The
            // slots below give the first four sets, at 9, 13, 17 and 21, to input registers v0 to
            // v3.
            for (size_t n = 0; n < sets.size(); ++n)
                for (int k = 0; k < 4; ++k)
                    v[size_t(l)][9 + 4 * n + size_t(k)] = sets[n][size_t(k)];
            // The step applies to set 0 alone; the other sets stay equal across the quad, so they
            // can hold matrix rows or explicit gradients.
            v[size_t(l)][9] += step * float(l & 1);
            v[size_t(l)][10] += step * float(l >> 1);
            in.lanes[size_t(l)] = v[size_t(l)].data();
        }
        in.laneCount = 4;
        static const int16_t slots[10] = {9, 13, 17, 21, -1, -1, -1, -1, -1, -1};
        in.inputSlots = slots;
        PixelOutputs out;
        RunPixelProgram(m_Env, in, out);
        return out.color[0];
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DTexture9* m_Tex = nullptr;
    ShaderEnv m_Env;
    DeviceStates m_States;
};

TEST_F(SamplingTest, SamplingInstructionsOfEveryModel)
{
    // The colours to expect at the texel centres: red at (0.25, 0.25), green at (0.75, 0.25), blue
    // at (0.25, 0.75) and white at (0.75, 0.75). Grey is the 1x1 level.
    const Vec4 red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1},
        grey{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
    struct Case
    {
        const char* text;
        std::vector<Vec4> sets;
        // Change of the first set per pixel. The texture is 2 texels wide, so 0.5 is one texel and
        // level 0, and 1.0 is two texels and level log2(2) = 1. With 0, the level comes from the
        // instruction itself, as in texldl, where w = 1 asks for level 1.
        float step;
        // For texdp3 the value is (1, 1, 0) . (0.5, 0.25, 0) = 0.75; texdp3tex uses the same 0.75
        // as u with v = 0 and lands on green. texreg2gb takes u from green, 0.9, and v from blue,
        // 0.2.
        Vec4 want;
    } cases[] = {
        {"ps_1_1\ntex t0\nmov r0, t0", {{0.75f, 0.25f, 0, 1}}, 0, green},
        {"ps_1_4\ntexld r0, t0", {{0.25f, 0.75f, 0, 1}}, 0, blue},
        {"ps_1_4\ntexld r0, t0_dw", {{0.5f, 1.5f, 0, 2}}, 0, blue}, // (0.25, 0.75)
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0", {{0.75f, 0.75f, 0, 1}}, 0, white},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0\nmov oC0, r0", {{1.5f, 0.5f, 0, 2}}, 0, green},
        // Gradients from the quad: one texel per pixel keeps level 0, two select level 1.
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0", {{0.25f, 0.25f, 0, 1}}, 0.5f, red},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0", {{0.25f, 0.25f, 0, 1}}, 1.0f, grey},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexldb r0, t0, s0\nmov oC0, r0", {{0.25f, 0.25f, 0, 0}}, 0, red},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexldb r0, t0, s0\nmov oC0, r0", {{0.25f, 0.25f, 0, 1.5f}}, 0.5f, grey},
        {"ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexldl r0, v0, s0\nmov oC0, r0",
         {{0.75f, 0.25f, 0, 1}},
         0,
         grey},
        {"ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s0\ntexldd r0, v0, s0, v1, v1\nmov oC0, r0",
         {{0.75f, 0.25f, 0, 0}, {1, 1, 0, 0}},
         0,
         grey},
        // Texture-address instructions of models 1.1 to 1.3.
        {"ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", {{0.75f, 0.25f, 0, 1}}, 0, green}, // (a, r) = (1, 0)
        {"ps_1_1\ntexcoord t0\ntexreg2gb t1, t0\nmov r0, t1", {{0.1f, 0.9f, 0.2f, 1}}, 0, green},
        {"ps_1_2\ntexcoord t0\ntexreg2rgb t1, t0\nmov r0, t1", {{0.9f, 0.2f, 0, 1}}, 0, green},
        // u = (1,0,0).(0.8, 0.1, 0.1) = 0.8, v = (0,1,0).t0 = 0.1: green.
        {"ps_1_1\ntexcoord t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
         {{0.8f, 0.1f, 0.1f, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}},
         0,
         green},
        {"ps_1_2\ntexcoord t0\ntexdp3tex t1, t0\nmov r0, t1", {{0.5f, 0.25f, 0, 1}, {1, 1, 0, 0}}, 0, green},
        {"ps_1_2\ntexcoord t0\ntexdp3 t1, t0\nmov r0, t1",
         {{0.5f, 0.25f, 0, 1}, {1, 1, 0, 0}},
         0,
         {0.75f, 0.75f, 0.75f, 0.75f}},
        {"ps_1_2\ntexcoord t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
         {{0.5f, 0.25f, 1, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}},
         0,
         {0.5f, 0.25f, 1.75f, 1}},
        // Bump: t1 = (0.25, 0.25) + 0.5 * (t0.r, t0.g) with t0 = (1, 0) -> (0.75, 0.25): green.
        {"ps_1_1\ntexcoord t0\ntexbem t1, t0\nmov r0, t1", {{1, 0, 0, 1}, {0.25f, 0.25f, 0, 1}}, 0, green},
    };
    for (const Case& c : cases)
    {
        Vec4 got = Run(std::string(c.text) + "\n", c.sets, c.step);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[size_t(k)], c.want[size_t(k)], 1e-5f) << c.text << " component " << k;
    }
}

TEST(ShaderMachine, BytecodeReaderRefusesMalformedStreams)
{
    auto p = Build("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    ASSERT_TRUE(p);
    const uint32_t good[] = {0xFFFE0200u, 0x0200001Fu, 0x80000000u, 0x900F0000u,
                             0x02000001u, 0xC00F0000u, 0x90E40000u, 0x0000FFFFu};
    // A well-formed stream has to pass first, so that a reader that refuses everything cannot
    // satisfy the cases below. It also shows that the error string may be left out.
    EXPECT_TRUE(DecodeShader(good, 8, nullptr));
    struct Case
    {
        std::vector<uint32_t> tokens;
        // The full message, compared word for word. Its number counts 32-bit tokens from the
        // version token at 0 and names the start of the instruction: a bad destination operand in
        // token 2 is still reported as token 1.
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
        // A new string for each case, so that a refusal which sets no message cannot pass on the
        // one before.
        std::string why;
        EXPECT_FALSE(DecodeShader(c.tokens.data(), c.tokens.size(), &why)) << c.error;
        EXPECT_EQ(why, c.error);
    }
}

// Streams whose buffer holds exactly their tokens: reading one word too far is caught by the
// address sanitizer. Each is also a seed of the bytecode fuzzer.
TEST(ShaderMachine, TokenCountStaysInsideTheStream)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> tokens;
        size_t count; // 0: refused
        // This can differ from count: with comment_holds_end the decoder knows the size, can step
        // over the comment and reaches the real end token, while ShaderTokenCount refuses the
        // stream.
        bool checked; // the checker, given the buffer's size, takes it
    } cases[] = {
        {"plain", {0xFFFE0200u, 0x02000001u, 0xC00F0000u, 0x90E40000u, 0x0000FFFFu}, 5, true},
        {"comment", {0xFFFF0200u, 0x0002FFFEu, 0x12345678u, 0x9ABCDEF0u, 0x0000FFFFu}, 5, true},
        // The comment's length runs past the end token, and past the buffer.
        {"comment_past_end", {0xFFFF0200u, 0x0064FFFEu, 0x0000FFFFu}, 0, false},
        // The comment ends exactly on the end token.
        {"comment_onto_end", {0xFFFF0200u, 0x0001FFFEu, 0x0000FFFFu}, 0, false},
        // A comment holding the end-token word: without a known size the stream is read only
        // up to that word, and refused.
        {"comment_holds_end", {0xFFFF0200u, 0x0002FFFEu, 0x0000FFFFu, 0x00000000u, 0x0000FFFFu}, 0, true},
        {"no_end", {0xFFFF0200u, 0x00000000u}, 0, false},
    };
    // Running the test also writes the seed files; the folder is created if it is not there, and
    // files of the same name are overwritten.
    std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "shader_bytecode";
    std::filesystem::create_directories(seeds);
    for (const Case& c : cases)
    {
        std::vector<uint32_t> exact(c.tokens);
        EXPECT_EQ(ShaderTokenCount(exact.data(), exact.size()), c.count) << c.name;
        // Without a known size the count reads no further than the end token.
        if (exact.back() == 0x0000FFFFu)
        {
            // The size claimed here is far beyond the buffer, so the end token alone has to stop
            // the read. Even a comment's body must be searched for it, since jumping ahead by the
            // stated length would leave the buffer in comment_past_end. Streams that do not finish
            // with that token are left out, as nothing would stop the read there.
            EXPECT_EQ(ShaderTokenCount(exact.data(), size_t(1) << 20), c.count) << c.name;
        }
        EXPECT_EQ(DecodeShader(exact.data(), exact.size(), nullptr) != nullptr, c.checked) << c.name;
        // Written as raw 32-bit words in the machine's byte order, four bytes each; binary mode
        // keeps bytes that look like line ends unchanged. The temporary stream closes the file at
        // the end of the statement.
        std::ofstream(seeds / (std::string("count_") + c.name), std::ios::binary)
            .write(reinterpret_cast<const char*>(exact.data()), std::streamsize(exact.size() * 4));
    }
}

} // namespace

// Vector reads wrap a coordinate with a mask, which only a power-of-two side allows: a prepared
// sampler says whether every level has such sides.
TEST_F(SamplingTest, PreparedSamplersKnowPowerOfTwoLevels)
{
    // The texture to create and the answer expected for it; levels = 0 asks Direct3D for the full
    // chain down to 1x1.
    struct Size
    {
        uint32_t w, h, levels;
        bool powerOfTwo;
    };
    // Width and height are each made the odd one out once, in 31x16 and 16x15. 64x4 shows that the
    // sides need not be equal, and 1x1 that a side of 1 counts as a power of two. 24x16 has a full
    // chain, and passes through 12x8, 6x4 and 3x2.
    const Size sizes[] = {{16, 16, 0, true}, {1, 1, 1, true}, {64, 4, 0, true}, {31, 16, 1, false},
                          {16, 15, 1, false}, {24, 16, 0, false}, {32, 32, 1, true}};
    for (const Size& s : sizes)
    {
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(m_Dev->CreateTexture(s.w, s.h, s.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
                  D3D_OK);
        PreparedSampler p;
        ASSERT_TRUE(PrepareSampler(tex, SamplerState{}, p));
        // Checked while the texture is still held, as the prepared sampler was made from it.
        EXPECT_EQ(p.powerOfTwo, s.powerOfTwo) << s.w << "x" << s.h;
        tex->Release();
    }
}
