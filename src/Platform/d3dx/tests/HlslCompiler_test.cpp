// The HLSL compiler: statements and flow control, functions, conversions, constant tables,
// relative addressing, error lines, equal bytes for equal input and the limits of a profile.
#include "HlslRun.h"
#include "Platform/gpu/ShaderTokens.h"

#include <algorithm>
#include <cmath>

namespace
{
using HlslTest::Compile;
using HlslTest::Compiled;
using HlslTest::Runner;
using HlslTest::Vec4;
using namespace Vesk::Gpu::Sh;

// Compiles HLSL text for several profiles, runs the resulting tokens on a Runner and compares the
// outputs with values worked out in C++. Compile returns status, tokens and messages; a Runner
// takes the tokens, receives constants by name through Set and then runs Vertex or Pixel. Other
// tests look at the tokens themselves, at the constant table or at the exact error text. The kFlow
// source and FlowInCpp describe the same calculation and must be changed together.
const char* const kFlow = R"(
float4 A;
float4 B;
static const float W[4] = { 0.5, 0.25, 0.125, 0.0625 };
struct Pair { float2 a; float b; };
void Split(float4 v, out float2 lo, inout float hi) { lo = v.xy; hi += v.z + v.w; }
float Pick(float x)
{
    if (x < 0)
        return -1;
    if (x > 1)
        return 2;
    return x;
}
float Sum(int n)
{
    float s = 0;
    [unroll] for (int i = 0; i < 8; i++)
    {
        if (i >= n)
            break;
        if (i == 1)
            continue;
        s += W[i % 4] * (i + 1);
    }
    return s;
}
float Loop(float limit)
{
    float s = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (s > limit)
            break;
        s += i;
    }
    return s;
}
float4 Value()
{
    float4 r = 0;
    r.x = Pick(A.x);
    float2 lo;
    float hi = 1;
    Split(B, lo, hi);
    r.yz = lo * hi;
    Pair p = { A.xy, 3 };
    p.b *= 2;
    r.w = Sum(3) + p.b + Loop(B.w);
    int k = 0;
    while (k < 3) { k++; r.w += 0.5; }
    do { r.w -= 0.25; k--; } while (k > 1);
    if (A.y > 0)
        r.xy = r.yx;
    else
    {
        r.z -= 1;
    }
    r.x += (A.z > 1) ? p.a.y : -p.a.x;
    return r;
}
)";

// Mirrors Value() of kFlow, with the parts that do not depend on A or B already worked out. For A
// = (-0.5, 0.5, 2, 0) and B = (1, 2, 3, 4) it gives (8.5, -1, 16, 13.875).
Vec4 FlowInCpp(const Vec4& a, const Vec4& b)
{
    auto pick = [](float x) { return x < 0 ? -1.0f : x > 1 ? 2.0f : x; };
    Vec4 r{};
    r[0] = pick(a[0]);
    // Split adds B.z + B.w to an inout argument that starts at 1; with B = (1, 2, 3, 4) that is 8.
    float hi = 1 + b[2] + b[3];
    r[1] = b[0] * hi;
    r[2] = b[1] * hi;
    float loop = 0;
    // The limit is tested before the addition, so the sum may end above it: a limit of 4 gives 0 +
    // 1 + 2 + 3 = 6, a limit of 2 gives 3, and -10 leaves at once with 0.
    for (int i = 0; i < 6; ++i)
    {
        if (loop > b[3])
            break;
        loop += float(i);
    }
    // Sum(3) is 0.5 * 1 + 0.125 * 3 = 0.875, as pass 1 is skipped and pass 3 breaks. p.b is 3 * 2
    // = 6. The while loop adds 0.5 three times and leaves k at 3; the do loop then runs twice and
    // takes off 0.25 each time.
    r[3] = 0.875f + 6 + loop + 1.5f - 0.5f;
    if (a[1] > 0)
        std::swap(r[0], r[1]);
    else
        r[2] -= 1;
    // Has to follow the swap, because it adds to whichever value is in x by then.
    r[0] += a[2] > 1 ? a[1] : -a[0];
    return r;
}

TEST(HlslCompiler, StatementsAndFlowControl)
{
    // Together the rows take Pick through its three returns and both sides of the later branches.
    // The third row puts A.y at exactly 0, which belongs to the else side, and its B.w of -10 ends
    // Loop in the first pass.
    const Vec4 inputs[][2] = {
        {{-0.5f, 0.5f, 2.0f, 0}, {1, 2, 3, 4}},
        {{1.5f, -0.5f, 0.5f, 0}, {-1, 0.5f, 0.25f, 2}},
        {{0.25f, 0.0f, 1.5f, 0}, {2, -3, -1, -10}},
    };
    for (const char* prof : {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_2_a", "ps_3_0"})
    {
        bool pixel = prof[0] == 'p';
        // The two stages share Value() and differ in the entry point. The vertex program also has
        // to write a position, so its result travels in COLOR1.
        std::string text = std::string(kFlow) +
                           (pixel ? "float4 PS() : COLOR { return Value(); }\n"
                                  : "void VS(float4 p : POSITION, out float4 pos : POSITION, out float4 r : COLOR1)"
                                    " { pos = p; r = Value(); }\n");
        Compiled c = Compile(text, pixel ? "PS" : "VS", prof);
        ASSERT_TRUE(c.Ok()) << prof << "\n" << c.errors;
        // No flow control: branches are selections and loops are unrolled.
        auto program = Vesk::Gpu::DecodeShader(c.tokens.data(), c.tokens.size(), nullptr);
        // This is asked of the 3.0 profiles too, although their instruction set has if, loop and
        // rep.
        for (const auto& in : program->code)
            EXPECT_TRUE(in.op != OP_IF && in.op != OP_IFC && in.op != OP_LOOP && in.op != OP_REP) << prof;
        for (const auto& in : inputs)
        {
            // A new Runner for each input pair, so no register value carries over from the run
            // before.
            Runner r(c.tokens);
            r.Set("A", {in[0]});
            r.Set("B", {in[1]});
            // Vertex outputs are looked up by usage and index: 10 is Direct3D's usage number for a
            // colour, so {10, 1} is COLOR1.
            Vec4 got = pixel ? r.Pixel({}).color[0] : r.Vertex({})[{10, 1}];
            Vec4 want = FlowInCpp(in[0], in[1]);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[size_t(k)], want[size_t(k)], 1e-5f) << prof << " component " << k;
        }
        // The profile goes on the first line, ahead of the source, so a seed file says what to
        // compile it for.
        HlslTest::WriteSeed("hlsl_compile", std::string("flow_") + prof + ".hlsl", std::string(prof) + "\n" + text);
    }
}

TEST(HlslCompiler, DiscardAndClipKill)
{
    const char* text = "float4 A;\n"
                       "float4 PS(float4 t : TEXCOORD0) : COLOR\n"
                       "{\n"
                       "    clip(t.x - 0.5);\n"
                       "    if (t.y > A.x)\n"
                       "        discard;\n"
                       "    return t;\n"
                       "}\n";
    for (const char* prof : {"ps_2_0", "ps_3_0"})
    {
        Compiled c = Compile(text, "PS", prof);
        ASSERT_TRUE(c.Ok()) << c.errors;
        // clip kills below zero and the discard test is a strict comparison with A.x = 0.5. The
        // last case sits on both limits, 0.5 - 0.5 = 0 and 0.5 > 0.5, and must survive; the second
        // dies by clip and the third by discard.
        struct
        {
            float x, y;
            bool killed;
        } cases[] = {{0.75f, 0.1f, false}, {0.25f, 0.1f, true}, {0.75f, 0.9f, true}, {0.5f, 0.5f, false}};
        for (const auto& k : cases)
        {
            Runner r(c.tokens);
            r.Set("A", {{0.5f, 0, 0, 0}});
            EXPECT_EQ(r.Pixel({Vec4{k.x, k.y, 0, 1}}).killed, k.killed) << prof << " " << k.x << ", " << k.y;
        }
    }
    EXPECT_EQ(Compile("float4 VS() : POSITION { discard; return 0; }", "VS", "vs_2_0").errors,
              "1: error: 'discard' is for pixel programs\n");
}

TEST(HlslCompiler, ConstantTablesDescribeWhatTheCodeReads)
{
    // Mixes fixed and free registers, both matrix layouts, a default value and an unread constant,
    // so that placement and description can be checked on one program.
    const char* text = R"(
float4 Unused;
float4x4 TWorldViewProjection;
float4x3 TBones[4] : register(c20);
float4 Light : register(c2);
float3 Fog;
row_major float2x4 Rows;
float Scale = 2.5;
struct Out { float4 pos : POSITION; float4 color : COLOR0; };
Out VS(float4 p : POSITION, float4 idx : BLENDINDICES, float4 w : BLENDWEIGHT)
{
    int4 i = D3DCOLORtoUBYTE4(idx);
    float3 skinned = mul(p, TBones[i.x]) * w.x + mul(p, TBones[i.y]) * w.y;
    Out o;
    o.pos = mul(float4(skinned, 1), TWorldViewProjection);
    o.color = Light * Fog.y + Rows[1] * Scale;
    return o;
}
)";
    Compiled c = Compile(text, "VS", "vs_2_0");
    ASSERT_TRUE(c.Ok()) << c.errors;
    Runner r(c.tokens);
    ID3DXConstantTable* t = r.Table();
    ASSERT_NE(t, nullptr);
    // Given registers are kept; the others take the lowest free ones in declaration order.
    EXPECT_EQ(t->RegisterOf("Light"), 2u);
    EXPECT_EQ(t->RegisterOf("TBones"), 20u);
    // TBones holds c20 to c31 and Light c2. The matrix needs four registers in a row, and c0 and
    // c1 are too few, so it takes c3 to c6. Fog then gets c0, Rows needs two in a row and gets c7
    // and c8, and Scale fills the gap at c1.
    EXPECT_EQ(t->RegisterOf("TWorldViewProjection"), 3u);
    EXPECT_EQ(t->RegisterOf("Fog"), 0u);
    EXPECT_EQ(t->RegisterOf("Rows"), 7u);
    EXPECT_EQ(t->RegisterOf("Scale"), 1u);
    EXPECT_EQ(t->RegisterOf("Unused"), 0xFFFFu);
    D3DXCONSTANTTABLE_DESC desc{};
    t->GetDesc(&desc);
    // Seven uniforms are declared; Unused is not read by the program and does not count.
    EXPECT_EQ(desc.Constants, 6u);
    // Expected descriptor fields; count is in registers. A column-major float4x3 takes one
    // register per column, so four bones need 4 * 3 = 12, while the row-major float2x4 takes one
    // per row, 2. A float3 or a scalar still occupies a whole register, and a constant that is no
    // array has 1 element.
    struct Want
    {
        const char* name;
        uint32_t count, cls, type, rows, cols, elements;
    } wants[] = {
        {"TBones", 12, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 3, 4},
        {"TWorldViewProjection", 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 1},
        {"Fog", 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 1},
        {"Rows", 2, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 2, 4, 1},
        {"Scale", 1, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 1},
    };
    for (const Want& w : wants)
    {
        D3DXCONSTANT_DESC cd{};
        uint32_t count = 1;
        ASSERT_EQ(t->GetConstantDesc(t->GetConstantByName(nullptr, w.name), &cd, &count), D3D_OK) << w.name;
        EXPECT_EQ(cd.RegisterSet, D3DXRS_FLOAT4) << w.name;
        EXPECT_EQ(cd.RegisterCount, w.count) << w.name;
        EXPECT_EQ(cd.Class, w.cls) << w.name;
        EXPECT_EQ(cd.Type, w.type) << w.name;
        EXPECT_EQ(cd.Rows, w.rows) << w.name;
        EXPECT_EQ(cd.Columns, w.cols) << w.name;
        EXPECT_EQ(cd.Elements, w.elements) << w.name;
    }

    // Skinning through relative addressing gives the blended positions.
    float bones[4][4][3];
    std::vector<Vec4> regs;
    for (int b = 0; b < 4; ++b)
    {
        // Bone b scales by b + 1 and moves by b * 0.5 in row 3. The 0.1 * j term makes the columns
        // differ, so a mix-up of rows and columns would change the result.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                bones[b][i][j] = float((b + 1) * (i == j) + (i == 3 ? b * 0.5f : 0.0f) + 0.1f * float(j));
        // A register holds one column, its four components running over the rows, as the
        // column-major float4x3 expects.
        for (int j = 0; j < 3; ++j)
            regs.push_back({bones[b][0][j], bones[b][1][j], bones[b][2][j], bones[b][3][j]});
    }
    r.Set("TBones", regs);
    // An identity matrix, so the output position is the skinned position itself.
    r.Set("TWorldViewProjection", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    std::array<Vec4, 16> v{};
    v[0] = {1, 2, 3, 1};
    v[1] = {1.0f / 255, 3.0f / 255, 0, 0}; // colour order: z, y, x, w -> indices (0, 3, 1, 0)
    v[2] = {0.25f, 0.75f, 0, 0};
    // The vertex inputs are filled in the order of VS's parameters: position, indices, weights.
    // {0, 0} is the usage and index of POSITION0.
    Vec4 pos = r.Vertex(v)[{0, 0}];
    for (int j = 0; j < 3; ++j)
    {
        // Works the row vector times matrix product out by hand. For x, bone 0 gives 1 and bone 3
        // gives 1 * 4 + 1 * 1.5 = 5.5, so the blend is 0.25 * 1 + 0.75 * 5.5 = 4.375.
        float want = 0;
        for (int i = 0; i < 4; ++i)
            want += v[0][size_t(i)] * (bones[0][i][j] * 0.25f + bones[3][i][j] * 0.75f);
        EXPECT_NEAR(pos[size_t(j)], want, 1e-4f) << j;
    }

    // Samplers: given and allocated sampler registers; unused ones are left out.
    const char* ps = "sampler2D Diffuse; sampler2D Spare; samplerCUBE Env : register(s3);\n"
                     "float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(Diffuse, t.xy) + texCUBE(Env, t.xyz); }\n";
    Compiled p = Compile(ps, "PS", "ps_2_0");
    ASSERT_TRUE(p.Ok()) << p.errors;
    Runner pr(p.tokens);
    ASSERT_NE(pr.Table(), nullptr);
    EXPECT_EQ(pr.Table()->RegisterOf("Diffuse"), 0u);
    EXPECT_EQ(pr.Table()->RegisterOf("Env"), 3u);
    EXPECT_EQ(pr.Table()->RegisterOf("Spare"), 0xFFFFu);
    D3DXCONSTANT_DESC sd{};
    uint32_t one = 1;
    pr.Table()->GetConstantDesc(pr.Table()->GetConstantByName(nullptr, "Env"), &sd, &one);
    // Samplers are numbered in a register set of their own, so s3 says nothing about c3.
    EXPECT_EQ(sd.RegisterSet, D3DXRS_SAMPLER);
    EXPECT_EQ(sd.Type, uint32_t(D3DXPT_SAMPLERCUBE));
    // One bit per sampler register in use, here s0 and s3; Spare must not set a bit.
    EXPECT_EQ(pr.Program().samplerMask, (1u << 0) | (1u << 3));
}

TEST(HlslCompiler, MacrosIncludesAndEqualBytes)
{
    // Knows a single file and refuses other names.
    class Files : public ID3DXInclude
    {
    public:
        HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, uint32_t* bytes) override
        {
            // Static, because the caller gets a pointer into the string and goes on reading after
            // Open has returned.
            static const std::string light = "#define LIGHT(c, n) (c * saturate(dot(n, L.xyz)))\nfloat4 L;\n";
            if (std::string(name) != "light.h")
                return E_OUTOFMEMORY;
            *data = light.data();
            *bytes = uint32_t(light.size());
            return D3D_OK;
        }
        // Nothing to free, as the text was lent and not allocated.
        HRESULT Close(const void*) override { return D3D_OK; }
    } files;
    const char* text = "#include \"light.h\"\n"
                       "float4 Color;\n"
                       "float4 PS(float3 n : TEXCOORD1) : COLOR\n"
                       "{\n"
                       "#if defined(TWICE) && COUNT > 1\n"
                       "    return LIGHT(Color, n) * COUNT;\n"
                       "#else\n"
                       "    return LIGHT(Color, n);\n"
                       "#endif\n"
                       "}\n";
    // TWICE has an empty value, which is enough for defined(TWICE); COUNT has to be a number for
    // the comparison. The null entry ends the list.
    const D3DXMACRO macros[] = {{"TWICE", ""}, {"COUNT", "2"}, {nullptr, nullptr}};
    Compiled a = Compile(text, "PS", "ps_2_0", macros, &files);
    Compiled b = Compile(text, "PS", "ps_2_0", macros, &files);
    // Without the macros the condition is false and the #else branch is compiled.
    Compiled plain = Compile(text, "PS", "ps_2_0", nullptr, &files);
    ASSERT_TRUE(a.Ok()) << a.errors;
    ASSERT_TRUE(plain.Ok()) << plain.errors;
    EXPECT_EQ(a.tokens, b.tokens);
    // Shows that the macros reach the preprocessor; the equality above would hold even if they
    // were ignored.
    EXPECT_NE(a.tokens, plain.tokens);
    Runner r(a.tokens);
    r.Set("Color", {{0.5f, 0.25f, 1, 1}});
    r.Set("L", {{0, 0, 1, 0}});
    // The second vector feeds TEXCOORD1. Its dot product with L is 0.8, so red is 0.5 * 0.8 * 2 =
    // 0.8 and alpha 1 * 0.8 * 2 = 1.6, which is not clamped because saturate covers the dot
    // product alone.
    Vec4 got = r.Pixel({Vec4{}, Vec4{0, 0.6f, 0.8f, 0}}).color[0];
    EXPECT_NEAR(got[0], 0.5f * 0.8f * 2, 1e-5f);
    EXPECT_NEAR(got[3], 0.8f * 2, 1e-5f);
    HlslTest::WriteSeed("hlsl_compile", "macros.hlsl", std::string("ps_2_0\n") + text);
}

// The counts are compared for equality, so a change that makes the code shorter fails here as well
// and needs a new number. Declarations are not part of the count.
TEST(HlslCompiler, ShortCodeForCommonPatterns)
{
    // A transform and a lit, textured pixel: what hand-written code would take.
    Compiled vs = Compile("float4x4 M; float4 VS(float4 p : POSITION) : POSITION { return mul(p, M); }", "VS",
                          "vs_2_0");
    ASSERT_TRUE(vs.Ok()) << vs.errors;
    EXPECT_EQ(HlslTest::InstructionCount(vs.tokens), 4u); // four dp4 into oPos
    Compiled ps = Compile("sampler2D S; float4 K;\n"
                          "float4 PS(float2 t : TEXCOORD0, float4 c : COLOR0) : COLOR\n"
                          "{ return saturate(tex2D(S, t) * c * K.x + K.y); }",
                          "PS", "ps_2_0");
    ASSERT_TRUE(ps.Ok()) << ps.errors;
    // texld, mul, mad_sat, mov oC0
    EXPECT_EQ(HlslTest::InstructionCount(ps.tokens), 4u);
    // A colour of two values: the product is computed into the gathered register, the texture's
    // alpha moved beside it (texld, mad, mov, mov oC0).
    Compiled two = Compile("sampler2D S;\n"
                           "float4 PS(float2 t : TEXCOORD0, float4 c : COLOR0) : COLOR\n"
                           "{ float4 x = tex2D(S, t); return float4(x.rgb * c.rgb + 0.5, x.a); }",
                           "PS", "ps_2_0");
    ASSERT_TRUE(two.Ok()) << two.errors;
    EXPECT_EQ(HlslTest::InstructionCount(two.tokens), 4u) << HlslTest::Listing(two.tokens);
    // A floor is a whole number: turning it into an integer costs nothing more (frc, add, mov).
    Compiled whole = Compile("float4 PS(float4 t : TEXCOORD0) : COLOR { return (int)floor(t.x); }", "PS", "ps_2_0");
    ASSERT_TRUE(whole.Ok()) << whole.errors;
    // floor(x) is x minus its fraction, hence frc and add; the mov puts the result in the colour
    // output. Extra rounding for the cast would raise the count.
    EXPECT_EQ(HlslTest::InstructionCount(whole.tokens), 3u) << HlslTest::Listing(whole.tokens);
}

TEST(HlslCompiler, ErrorsNameTheLine)
{
    struct Case
    {
        const char* text;
        const char* profile;
        const char* error;
    } cases[] = {
        {"float4 PS() : COLOR\n{\n    return x;\n}\n", "ps_2_0", "3: error: unknown name 'x'\n"},
        {"float4 PS() : COLOR\n{\n    float4 a = 1\n    return a;\n}\n", "ps_2_0", "4: error: ';' expected before 'return'\n"},
        {"float4 PS() : COLOR { float4 a = float3(1, 2, 3); return a; }", "ps_2_0",
         "1: error: cannot convert from 'float3' to 'float4'\n"},
        {"float f(float x) { return f(x); }\nfloat4 PS() : COLOR { return f(1); }", "ps_2_0",
         "1: error: recursive call of 'f'\n"},
        {"float4 A;\nfloat4 PS() : COLOR\n{\n    float s = 0;\n    for (int i = 0; i < A.x; i++)\n        s += 1;\n    return s;\n}\n",
         "ps_2_0", "5: error: the loop's bound is not known when compiling\n"},
        {"float4 PS() : COLOR { float s = 0; while (true) s += 1; return s; }", "ps_3_0",
         "1: error: the loop runs more than 1024 times when unrolled\n"},
        {"float4 PS() : COLOR\n{\n    float s = 0;\n    for (int i = 0; i < 1000; i++)\n        for (int j = 0; j < 1000; j++)\n"
         "            s += 1;\n    return s;\n}\n",
         "ps_3_0", "5: error: the loops unroll to more than 16384 iterations in all\n"},
        {"float4 PS(float2 t : TEXCOORD0) : COLOR { return ddx(t.x); }", "ps_2_0",
         "1: error: 'ddx' needs ps_2_a or ps_3_0\n"},
        {"sampler2D S;\nfloat4 VS(float4 p : POSITION) : POSITION { return tex2D(S, p.xy); }", "vs_2_0",
         "2: error: 'tex2D' needs vs_3_0 and a lod\n"},
        {"float4 PS() : COLOR { return 1; }", "ps_9_9",
         "1: error: unknown target 'ps_9_9' (vs_1_1, vs_2_0, vs_3_0, ps_2_0, ps_2_a or ps_3_0)\n"},
        {"float4 Main() : COLOR { return 1; }", "ps_2_0", "1: error: entry point 'PS' not found\n"},
        {"float4 VS(float4 p : POSITION) : COLOR0 { return p; }", "vs_2_0", "1: error: the vertex program writes no POSITION\n"},
        {"float4 PS(float4 n : NORMAL) : COLOR { return n; }", "ps_2_0", "1: error: semantic NORMAL is not an input of ps_2_0\n"},
        {"void VS(out float4 p : POSITION, out float4 c : COLOR2) { p = 0; c = 1; }", "vs_2_0",
         "1: error: semantic COLOR2 is not an output of vs_2_0\n"},
        {"float4 PS(float2 p : VPOS) : COLOR { return p.xyxy; }", "ps_2_a", "1: error: semantic VPOS needs ps_3_0\n"},
        {"float4 PS() : COLOR { nope.x = 1; return 0; }", "ps_2_0", "1: error: unknown name 'nope'\n"},
        {"float4 PS() : COLOR { int a = 1 & 2; return a; }", "ps_2_0",
         "1: error: bit operations are not available in these shader models\n"},
        {"float4 PS() : COLOR { float4 a = 0; a.xx = 1; return a; }", "ps_2_0",
         "1: error: the write mask 'xx' names a component twice\n"},
        {"float4 PS() : COLOR { float a[2] = { 1, 2 }; return a[2]; }", "ps_2_0", "1: error: index 2 is out of range\n"},
        {"float4 PS() : COLOR { float a[2] = { 1, 2 }; return a[1 % 0]; }", "ps_2_0",
         "1: error: the index is not a whole number in range\n"},
        {"float4 PS() : COLOR { [unroll(99999999999)] for (int i = 0; i < 2; i++) {} return 0; }", "ps_2_0",
         "1: error: number 99999999999 is too large\n"},
        {"float4 A[40] : register(c0);\nfloat4 PS() : COLOR { return A[39]; }", "ps_2_0",
         "2: error: 'A' does not fit in the registers of ps_2_0\n"},
        {"float4 PS() : COLOR { switch (1) { } return 0; }", "ps_2_0", "1: error: 'switch' is not supported\n"},
        {"float4 PS(float2 t : TEXCOORD0) : COLOR\n{\n    float4 s = 0;\n    for (int i = 0; i < 20; i++)\n"
         "        s += sin(t.x * i);\n    return s;\n}\n",
         "ps_2_0", "1: error: the program needs 246 arithmetic instruction slots, ps_2_0 has 64\n"},
        {"float4 PS(float4 t : TEXCOORD0) : COLOR { return t.q; }", "ps_2_0", "1: error: bad swizzle 'q'\n"},
        {"float4 PS() : COLOR { return foo(1); }", "ps_2_0", "1: error: unknown function 'foo'\n"},
        {"float4 PS() : COLOR { return 1.5.2; }", "ps_2_0", "1: error: bad number '1.5.2'\n"},
        {"#include \"none.h\"\n", "ps_2_0", "1: error: #include \"none.h\" without an include handler\n"},
    };
    for (const Case& c : cases)
    {
        // The entry point follows from the profile's first letter, so the case whose function is
        // called Main is searched for PS and fails. No include handler is passed, which the
        // #include case depends on.
        Compiled r = Compile(c.text, c.profile[0] == 'p' ? "PS" : "VS", c.profile);
        EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.text;
        EXPECT_TRUE(r.tokens.empty()) << c.text;
        EXPECT_EQ(r.errors, c.error) << c.text;
        // The index comes from the address of c, which works because the loop binds c by
        // reference. A case inserted in the middle shifts the file names of the ones after it.
        HlslTest::WriteSeed("hlsl_compile", "error_" + std::to_string(&c - cases) + ".hlsl",
                            std::string(c.profile) + "\n" + c.text);
    }
}

} // namespace

TEST(HlslCompiler, AdapterDriverVersionCarriesTheCompilerVersion)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // The low half of the driver version has to move with kVeskHlslCompilerVersion, so a caller
    // that compares adapter identifiers notices another compiler version.
    EXPECT_EQ(id.DriverVersionLowPart, kVeskHlslCompilerVersion);
    d3d->Release();
}

namespace
{

TEST(HlslCompiler, TextureSamplingForms)
{
    // Level 0: red on the left half, yellow on the right; level 1 green; level 2 blue.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 8;
    pp.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3D_OK);
    IDirect3DTexture9* tex = nullptr;
    // Three levels of 4, 2 and 1 texels a side, which is the full chain for this size.
    ASSERT_EQ(dev->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    for (uint32_t l = 0; l < 3; ++l)
    {
        D3DLOCKED_RECT lr;
        tex->LockRect(l, &lr, nullptr, 0);
        uint32_t size = 4 >> l;
        // Pitch is the length of a row in bytes and may exceed the visible width, so rows are
        // stepped by Pitch / 4 and not by size.
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                static_cast<uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x] =
                    l == 0 ? (x < 2 ? 0xFFFF0000u : 0xFFFFFF00u) : l == 1 ? 0xFF00FF00u : 0xFF0000FFu;
        tex->UnlockRect(l);
    }
    Vesk::Gpu::ShaderSampler sampler;
    sampler.texture = tex;
    // Point filtering between levels picks a single one, so a result is a pure colour that tells
    // which level was read.
    sampler.state.mipFilter = D3DTEXF_POINT;
    sampler.width = sampler.height = 4;
    // The colour reveals coordinate and level. tex2Dproj divides by w: 3 / 4 and 1 / 4 land in the
    // yellow half. The bias of 2 ends at level 2, blue. The gradients of 0.5 cover 0.5 * 4 = 2
    // texels, and log2(2) = 1 selects the green level.
    struct Case
    {
        const char* body;
        const char* profile;
        Vec4 want;
    } cases[] = {
        {"return tex2D(S, float2(0.25, 0.5));", "ps_2_0", {1, 0, 0, 1}},
        {"return tex2Dproj(S, float4(3, 1, 0, 4));", "ps_2_0", {1, 1, 0, 1}},
        {"return tex2D(S, float2(0.75, 0.25));", "ps_3_0", {1, 1, 0, 1}},
        {"return tex2Dbias(S, float4(0.25, 0.5, 0, 2));", "ps_2_0", {0, 0, 1, 1}},
        {"return tex2Dlod(S, float4(0.25, 0.5, 0, 1));", "ps_3_0", {0, 1, 0, 1}},
        {"return tex2Dgrad(S, float2(0.25, 0.5), float2(0.5, 0), float2(0, 0.5));", "ps_2_a", {0, 1, 0, 1}},
    };
    for (const Case& c : cases)
    {
        std::string text = std::string("sampler2D S;\nfloat4 PS() : COLOR { ") + c.body + " }\n";
        Compiled comp = Compile(text, "PS", c.profile);
        ASSERT_TRUE(comp.Ok()) << c.body << "\n" << comp.errors;
        Runner r(comp.tokens);
        // S is the sole sampler in the source and so sits in s0.
        r.SetSampler(0, sampler);
        Vec4 got = r.Pixel({}).color[0];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[size_t(k)], c.want[size_t(k)], 1e-6f) << c.profile << ": " << c.body << " component " << k;
    }
    // Vertex programs of model 3 read textures at a given level.
    Compiled v = Compile("sampler2D S;\nvoid VS(out float4 p : POSITION, out float4 c : COLOR0)\n"
                         "{ p = 0; c = tex2Dlod(S, float4(0.25, 0.5, 0, 2)); }",
                         "VS", "vs_3_0");
    ASSERT_TRUE(v.Ok()) << v.errors;
    Runner vr(v.tokens);
    vr.SetSampler(0, sampler);
    // {10, 0} is COLOR0, the output that carries the sampled value.
    Vec4 vc = vr.Vertex({})[{10, 0}];
    EXPECT_EQ(vc, (Vec4{0, 0, 1, 1}));
    // Volume and cube samplers are declared with their kinds.
    Compiled kinds = Compile("sampler3D V; samplerCUBE C; sampler Any;\n"
                             "float4 PS(float3 t : TEXCOORD0) : COLOR { return tex3D(V, t) + texCUBE(C, t) + tex2D(Any, t.xy); }",
                             "PS", "ps_2_0");
    ASSERT_TRUE(kinds.Ok()) << kinds.errors;
    auto program = Vesk::Gpu::DecodeShader(kinds.tokens.data(), kinds.tokens.size(), nullptr);
    // Collects the sampler declarations in program order. The plain sampler Any has no kind in the
    // source; its use in tex2D makes it a 2D one.
    std::vector<int> declared;
    for (const auto& d : program->decls)
        if (d.type == REG_SAMPLER)
            declared.push_back(d.texKind);
    EXPECT_EQ(declared, (std::vector<int>{TEX_VOLUME, TEX_CUBE, TEX_2D}));
    // Released before the device, whose own Release is expected to return 0, meaning that no
    // reference to it is left.
    tex->Release();
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
}

} // namespace

TEST(HlslCompiler, AnIndexThatIsAlsoAnOutput)
{
    // The index goes to an output and addresses the array: it cannot live in the output
    // register, which programs of model 2 cannot read.
    const char* text = "float4 Table[8];\n"
                       "void VS(float4 p : POSITION, float4 i : TEXCOORD0, out float4 pos : POSITION,\n"
                       "        out float4 index : TEXCOORD0, out float4 value : TEXCOORD1)\n"
                       "{ pos = p; float k = floor(i.x * 7); index = k; value = Table[k]; }\n";
    // Run for the three vertex models, since the way an address register is loaded differs between
    // them. k is already whole, so truncating and rounding agree.
    for (const char* prof : {"vs_1_1", "vs_2_0", "vs_3_0"})
    {
        Compiled c = Compile(text, "VS", prof);
        ASSERT_TRUE(c.Ok()) << prof << "\n" << c.errors;
        Runner r(c.tokens);
        std::vector<Vec4> table;
        // Entry k holds 10 * k in x, so the value read back names the entry that was addressed.
        for (int k = 0; k < 8; ++k)
            table.push_back({float(k) * 10, 0, 0, 1});
        r.Set("Table", table);
        std::array<Vec4, 16> in{};
        // The second input is TEXCOORD0: 0.5 * 7 = 3.5, and floor makes the index 3.
        in[1] = {0.5f, 0, 0, 0};
        auto out = r.Vertex(in);
        // Usage 5 is a texture coordinate. Output 0 shows the index itself, 3, and output 1 shows
        // Table[3].x = 30, so a wrong index and a wrong lookup can be told apart.
        EXPECT_EQ((out[{5, 0}][0]), 3.0f) << prof;
        EXPECT_EQ((out[{5, 1}][0]), 30.0f) << prof;
    }
}

TEST(HlslCompiler, PixelPositionFacingAndDepth)
{
    const char* text = "void PS(float2 p : VPOS, float f : VFACE, out float4 c : COLOR, out float d : DEPTH)\n"
                       "{ c = float4(p, f, 1); d = 0.25; }\n";
    Compiled comp = Compile(text, "PS", "ps_3_0");
    ASSERT_TRUE(comp.Ok()) << comp.errors;
    Runner r(comp.tokens);
    // The last arguments give the pixel's x and y and say that the face is not a front face.
    auto out = r.Pixel({}, {}, 3, 5, false);
    // VPOS arrives as the plain pixel numbers 3 and 5, and VFACE is negative for a back face, here
    // -1.
    EXPECT_EQ(out.color[0], (Vec4{3, 5, -1, 1}));
    EXPECT_TRUE(out.depthWritten);
    EXPECT_EQ(out.depth, 0.25f);
    // The decoded program must report the depth write as well, independently of the run above.
    EXPECT_TRUE(r.Program().writesDepth);
}
