// The statements of pass blocks, compiled from effect text by the real parser: device states by
// name and value word, colours, floats, dynamic states, constants with swizzles and counts, light
// streams, shader programs with their keys and the "ver" mapping, texture bindings and the
// lighting options.
#include "EffectTestSupport.h"

#include <cstring>
#include <functional>

namespace RenderTest
{
namespace
{

using Shader::Pass;

// Copying the bytes reads the float's bit pattern without breaking the aliasing rules; Bits(2.0f)
// gives 0x40000000. The tests need this because float states and literal constants are stored as
// raw 32-bit words.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The value of a fixed render state, or -1.
int64_t RenderStateValue(const Pass& p, uint32_t state)
{
    // The scan stops at the first entry for the state, so it cannot tell whether a second one
    // follows. A caller that cares about duplicates has to check the list's size as well.
    for (const Pass::RenderState& rs : p.m_RenderStates)
    {
        if (rs.State == state)
            return rs.Value;
    }
    // The 64-bit return type keeps this marker apart from real values: an unsigned 0xFFFFFFFF
    // would come back as 4294967295, not as -1.
    return -1;
}

// Each test compiles a short pass body against a parameter table that SetUp fills, then inspects
// the resulting Pass. The names V, F, RefParam, Bones and S in the statements resolve only because
// SetUp has compiled their declarations first.
class PassStatements : public EffectTest
{
protected:
    Pass* Statements(const std::string& body) { return CompilePass(body); }
    // The parameters the statements refer to.
    void SetUp() override
    {
        EffectTest::SetUp();
        // One parameter of each kind the statements need. The kinds matter as much as the names: F
        // is the wrong type for a device state and RefParam the wrong type for a shader constant,
        // and S takes its texture from a material slot, which decides the level of its bindings.
        WriteData("fx\\Params.vfx", "float4 V = 1, 2, 3, 4;\nfloat F = 0.5;\nint RefParam = 77;\n"
                                    "float_array Bones;\nsampler S = { Texture = slot:Material, index:1; };\n");
        Shader::Parser parser;
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so a broken declaration
        // shows up here and not as a string of unknown-name errors later.
        ASSERT_TRUE(parser.CompileShader("fx\\Params.vfx", nullptr, 0, &Params(), Vesk::GetGlobalFXParserMacros()));
    }
};

TEST_F(PassStatements, DeviceStatesByNameAndValueWord)
{
    struct Case
    {
        const char* statement;
        uint32_t kind; // 0 render, 1 texture stage, 2 sampler
        // Compared for texture stages and samplers only. A render state has no stage, so those
        // rows carry 0 even where the statement has an index.
        uint32_t stage;
        uint32_t state;
        // The word as stored, whatever the state's type. A float state holds float bits even when
        // written as an integer (FOGSTART = 2 becomes Bits(2.0f)), while an integer state drops
        // the fraction (12.9 becomes 12).
        uint32_t value;
    };
    // Colours are packed as ARGB. Float components are scaled by 255 and truncated, so 0.5 becomes
    // 127 (0x7F); integer components are taken as bytes, so 10, 20, 30, 40 gives 0x280A141E with
    // the fourth number as alpha. A missing alpha becomes 0xFF and a missing blue 0. A single
    // integer is the whole word, so 16711680 stays 0x00FF0000 with no alpha added. Words joined by
    // a bar are ORed: red 1 and blue 4 make 5.
    const Case cases[] = {
        {"CULLMODE = CW;", 0, 0, D3DRS_CULLMODE, D3DCULL_CW},
        {"cullmode = ccw;", 0, 0, D3DRS_CULLMODE, D3DCULL_CCW},
        {"ZFUNC = LESSEQUAL;", 0, 0, D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {"SRCBLEND = INVSRCALPHA;", 0, 0, D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA},
        {"STENCILPASS = STENCILOP_INCR;", 0, 0, D3DRS_STENCILPASS, D3DSTENCILOP_INCR},
        {"COLORWRITEENABLE = ENABLE_RED | ENABLE_BLUE;", 0, 0, D3DRS_COLORWRITEENABLE, 5},
        {"ZENABLE = TRUE;", 0, 0, D3DRS_ZENABLE, 1},
        {"WRAP9 = WRAP_V;", 0, 0, D3DRS_WRAP9, D3DWRAP_V},
        {"ZENABLE[3] = USEW;", 0, 0, D3DRS_ZENABLE, D3DZB_USEW}, // the word classified it: no index
        {"FOGSTART = 2;", 0, 0, D3DRS_FOGSTART, Bits(2.0f)},
        {"DEPTHBIAS = 0.25;", 0, 0, D3DRS_DEPTHBIAS, Bits(0.25f)},
        {"ALPHAREF = 12.9;", 0, 0, D3DRS_ALPHAREF, 12},
        {"FOGCOLOR = 1.0, 0.5, 0;", 0, 0, D3DRS_FOGCOLOR, 0xFFFF7F00u},
        {"FOGCOLOR = 16711680;", 0, 0, D3DRS_FOGCOLOR, 16711680u},
        {"TEXTUREFACTOR = 10, 20, 30, 40;", 0, 0, D3DRS_TEXTUREFACTOR, 0x280A141Eu},
        {"AMBIENT = 2.0, -1.0;", 0, 0, D3DRS_AMBIENT, 0xFFFF0000u}, // floats held to a byte
        {"COLOROP[0] = MODULATE;", 1, 0, D3DTSS_COLOROP, D3DTOP_MODULATE},
        {"COLOROP = MODULATE;", 1, 0, D3DTSS_COLOROP, D3DTOP_MODULATE}, // the word classified the key
        {"COLORARG1[2] = TEXTURE | COMPLEMENT;", 1, 2, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
        {"TEXCOORDINDEX[1] = CAMERASPACENORMAL;", 1, 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL},
        {"TEXTURETRANSFORMFLAGS[0] = PROJECTED;", 1, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED},
        {"BUMPENVMAT01[1] = 0.5;", 1, 1, D3DTSS_BUMPENVMAT01, Bits(0.5f)},
        {"ADDRESSU[1] = CLAMP;", 2, 1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
        {"MIPFILTER[3] = NONE;", 2, 3, D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {"MAXANISOTROPY[0] = 8;", 2, 0, D3DSAMP_MAXANISOTROPY, 8},
        {"BORDERCOLOR[0] = 0, 0, 1.0;", 2, 0, D3DSAMP_BORDERCOLOR, 0xFF0000FFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        Pass* p = Statements(c.statement);
        ASSERT_NE(p, nullptr);
        if (c.kind == 0)
        {
            // The size is asserted before element 0 is read, and it also shows that one statement
            // yields exactly one entry in its list.
            ASSERT_EQ(p->m_RenderStates.Size(), 1);
            EXPECT_EQ(p->m_RenderStates[0].State, c.state);
            EXPECT_EQ(p->m_RenderStates[0].Value, c.value);
        }
        else if (c.kind == 1)
        {
            ASSERT_EQ(p->m_TextureStageStates.Size(), 1);
            EXPECT_EQ(p->m_TextureStageStates[0].Stage, c.stage);
            EXPECT_EQ(p->m_TextureStageStates[0].Type, c.state);
            EXPECT_EQ(p->m_TextureStageStates[0].Value, c.value);
        }
        else
        {
            ASSERT_EQ(p->m_SamplerStates.Size(), 1);
            EXPECT_EQ(p->m_SamplerStates[0].Sampler, c.stage);
            EXPECT_EQ(p->m_SamplerStates[0].Type, c.state);
            EXPECT_EQ(p->m_SamplerStates[0].Value, c.value);
        }
    }
}

TEST_F(PassStatements, AStateWrittenTwiceKeepsOneEntryWithTheLastValue)
{
    Pass* p = Statements("CULLMODE = CW;\nZENABLE = TRUE;\nCULLMODE = NONE;");
    ASSERT_NE(p, nullptr);
    // Three statements leave two entries, because the second CULLMODE overwrites the first one's
    // value instead of appending.
    ASSERT_EQ(p->m_RenderStates.Size(), 2);
    EXPECT_EQ(RenderStateValue(*p, D3DRS_CULLMODE), D3DCULL_NONE);
    // Texture-stage and sampler states of one stage and type replace their value too.
    p = Statements("COLOROP[0] = MODULATE;\nCOLOROP[1] = MODULATE;\nCOLOROP[0] = ADD;\n"
                   "ADDRESSU[1] = WRAP;\nADDRESSU[1] = CLAMP;");
    ASSERT_NE(p, nullptr);
    // Stage and type together identify an entry: COLOROP[0] and COLOROP[1] stay separate, and the
    // later ADD lands in the existing first entry without moving it.
    ASSERT_EQ(p->m_TextureStageStates.Size(), 2);
    EXPECT_EQ(p->m_TextureStageStates[0].Value, uint32_t(D3DTOP_ADD));
    ASSERT_EQ(p->m_SamplerStates.Size(), 1);
    EXPECT_EQ(p->m_SamplerStates[0].Value, uint32_t(D3DTADDRESS_CLAMP));
}

TEST_F(PassStatements, UnknownKeysAreReported)
{
    // Without an index only a word can classify a texture-stage key.
    EXPECT_FATAL(Statements("COLOROP = 4;"), "failed to initialize state (COLOROP)");
    EXPECT_FATAL(Statements("NOSUCHSTATE = 1;"), "failed to initialize state (NOSUCHSTATE)");
    // With no register in brackets the statement is not taken as a shader constant; it fails as a
    // device state name instead.
    EXPECT_FATAL(Statements("PixelShaderConstant = 1, 2;"), "failed to initialize state");
    // A word that is not a known value for the state is looked up as a parameter, so a misspelt
    // value word is reported as an unknown parameter.
    EXPECT_FATAL(Statements("ALPHAREF = NoSuchParam;"), "Unknown dynamic state param (NoSuchParam)");
}

TEST_F(PassStatements, DynamicDeviceStatesReadIntegerParameters)
{
    const int32_t ref = Params().FindIntIndex("RefParam");
    Pass* p = Statements("ALPHAREF = RefParam;\nCOLOROP[2] = RefParam;\nMAXMIPLEVEL[5] = RefParam;");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_DynamicState.Size(), 3);
    // The three arrays run parallel to the statements: element i describes statement i, which also
    // requires the dynamic states to keep the order in which they were written.
    const uint32_t types[] = {Pass::DSTATE_RENDERSTATE, Pass::DSTATE_TEXTURESTAGE, Pass::DSTATE_SAMPLER};
    const uint32_t states[] = {D3DRS_ALPHAREF, D3DTSS_COLOROP, D3DSAMP_MAXMIPLEVEL};
    const uint32_t stages[] = {0, 2, 5};
    for (int i = 0; i < 3; ++i)
    {
        const Pass::DynamicState& ds = p->m_DynamicState[i];
        EXPECT_EQ(ds.Type, types[i]);
        EXPECT_EQ(ds.ParamType[0], Pass::DSTATE_PARAM_INT);
        // The entry stores the parameter's index among the integers, not its value 77. Param[1]
        // then holds the state to set and Param[2] the stage or sampler, which is 0 for a render
        // state.
        EXPECT_EQ(ds.Param[0], uint32_t(ref));
        EXPECT_EQ(ds.Param[1], states[i]);
        EXPECT_EQ(ds.Param[2], stages[i]);
    }
    // A state fed by a parameter must not leave a fixed entry behind as well.
    EXPECT_TRUE(p->m_RenderStates.Size() == 0);
    // A float parameter is the wrong type for a device state.
    EXPECT_FATAL(Statements("ALPHAREF = F;"), "type==SHADERPARAM_INT");
}

TEST_F(PassStatements, ShaderConstants)
{
    const int32_t v = Params().FindIndex("V");
    const int32_t f = Params().FindFloatIndex("F");
    const int32_t bones = Params().FindArrayIndex("Bones");
    const uint8_t F4 = Pass::DSTATE_PARAM_FLOAT4, LIT = Pass::DSTATE_PARAM_LITERAL, FL = Pass::DSTATE_PARAM_FLOAT,
                  MAT = Pass::DSTATE_PARAM_MATERIAL, OBJ = Pass::DSTATE_PARAM_OBJECT, ARR = Pass::DSTATE_PARAM_ARRAY;
    // One row gives the whole expected entry: type is 4 for a vertex constant and 3 for a pixel
    // constant, and source, param and offset describe the four components one by one.
    struct Case
    {
        const char* statement;
        uint8_t type, count, reg, swizzle;
        uint8_t source[4];
        uint32_t param[4];
        uint16_t offset[4];
    };
    const uint32_t V = uint32_t(v), Fi = uint32_t(f), B = uint32_t(bones);
    // For built-in constants and arrays the offset counts floats, four to a register:
    // ObjectConstant_7.yz gives 7*4+1 = 29 and 30, and Bones with index:2 starts at 2*4 = 8. For V
    // the offset is just the component, so V.zyx gives 2, 1, 0. MaterialConstant_1 and
    // MaterialConstant with index:1 reach the same offsets 4 to 7 but record param 1 and 0.
    // Components left unwritten become literal zeros, and a literal keeps its float bits in param.
    const Case cases[] = {
        {"VertexShaderConstant[10] = MaterialConstant_1;", 4, 1, 10, 0, {MAT, MAT, MAT, MAT}, {1, 1, 1, 1}, {4, 5, 6, 7}},
        {"PixelShaderConstant[3] = V;", 3, 1, 3, 0, {F4, F4, F4, F4}, {V, V, V, V}, {0, 1, 2, 3}},
        {"PixelShaderConstant[2] = V.zyx, 7;", 3, 1, 2, 1, {F4, F4, F4, LIT}, {V, V, V, Bits(7)}, {2, 1, 0, 0}},
        {"PixelShaderConstant[2] = V.xyzw;", 3, 1, 2, 0, {F4, F4, F4, F4}, {V, V, V, V}, {0, 1, 2, 3}},
        {"VertexShaderConstant[0] = F, V.w;", 4, 1, 0, 1, {FL, F4, LIT, LIT}, {Fi, V, 0, 0}, {0, 3, 0, 0}},
        {"VertexShaderConstant[20] = ObjectConstant_6.x, ObjectConstant_7.yz;", 4, 1, 20, 1, {OBJ, OBJ, OBJ, LIT},
         {6, 7, 7, 0}, {24, 29, 30, 0}},
        {"VertexShaderConstant[30] = Bones, count:4, index:2;", 4, 4, 30, 0, {ARR, ARR, ARR, ARR}, {B, B, B, B},
         {8, 9, 10, 11}},
        {"VertexShaderConstant[4] = MaterialConstant, count:2, index:1;", 4, 2, 4, 0, {MAT, MAT, MAT, MAT},
         {0, 0, 0, 0}, {4, 5, 6, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        Pass* p = Statements(c.statement);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->m_DynamicState.Size(), 1);
        const Pass::DynamicState& ds = p->m_DynamicState[0];
        EXPECT_EQ(ds.Type, c.type);
        EXPECT_EQ(ds.Count, c.count);
        EXPECT_EQ(ds.Register, c.reg);
        // Only zero against nonzero is compared. Writing .xyzw in full counts as no swizzle,
        // because it leaves the components in their normal order.
        EXPECT_EQ(ds.Swizzle != 0, c.swizzle != 0);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(ds.ParamType[i], c.source[i]) << i;
            EXPECT_EQ(ds.Param[i], c.param[i]) << i;
            EXPECT_EQ(ds.Offset[i], c.offset[i]) << i;
        }
    }
}

TEST_F(PassStatements, AMacroWithASwizzleStandsForABuiltInConstant)
{
    const uint8_t MAT = Pass::DSTATE_PARAM_MATERIAL, LIT = Pass::DSTATE_PARAM_LITERAL;
    struct Case
    {
        const char* statement;
        uint8_t source[4];
        uint16_t offset[4];
    };
    // MC stands for z and w of constant 2, at floats 10 and 11. In MC.yx the y picks the macro's
    // second letter, w, and the x its first, z, giving 11, 10. MD reverses constant 1, so MD.w
    // picks the fourth letter, x, at float 4, and MD.x picks w at float 7.
    const Case cases[] = {
        // The reference's letters pick letters of the macro's own swizzle.
        {"#define MC MaterialConstant_2.zw\nVertexShaderConstant[5] = MC.yx;", {MAT, MAT, LIT, LIT}, {11, 10, 0, 0}},
        {"#define MD MaterialConstant_1.wzyx\nVertexShaderConstant[5] = MD.wx;", {MAT, MAT, LIT, LIT}, {4, 7, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        Pass* p = Statements(c.statement);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->m_DynamicState.Size(), 1);
        const Pass::DynamicState& ds = p->m_DynamicState[0];
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(ds.ParamType[i], c.source[i]) << i;
            EXPECT_EQ(ds.Offset[i], c.offset[i]) << i;
        }
    }
    // A letter beyond the macro's own swizzle.
    EXPECT_FATAL(Statements("#define MC MaterialConstant_2.zw\nVertexShaderConstant[5] = MC.z;"),
                 "Invalid parameter index (MC.z) specified..");
}

TEST_F(PassStatements, LiteralConstantsRepeatOverTheirCount)
{
    Pass* p = Statements("VertexShaderConstant[5] = 1, 2.5, 3, count:2;\nPixelShaderConstant[0] = 9;\n"
                         "PixelShaderConstant[7] = 1, count:0;");
    ASSERT_NE(p, nullptr);
    // count:2 yields two entries, the 9 yields one and count:0 yields none, which makes three.
    ASSERT_EQ(p->m_PixelVertexConstants.Size(), 3);
    const Pass::ShaderConstantF& a = p->m_PixelVertexConstants[0];
    const Pass::ShaderConstantF& b = p->m_PixelVertexConstants[1];
    const Pass::ShaderConstantF& c = p->m_PixelVertexConstants[2];
    EXPECT_EQ(a.Register, 5);
    EXPECT_EQ(b.Register, 6);
    // The repeated entries differ in register only: the count moves from 5 to 6 while the values
    // are copied, and the fourth component, never written, is zero.
    EXPECT_EQ(a.IsPixel, 0);
    EXPECT_FLOAT_EQ(b.Value[1], 2.5f);
    EXPECT_FLOAT_EQ(b.Value[3], 0.0f);
    EXPECT_EQ(c.Register, 0);
    EXPECT_EQ(c.IsPixel, 1);
    EXPECT_FLOAT_EQ(c.Value[0], 9.0f);
}

TEST_F(PassStatements, ConstantErrorsAreReported)
{
    EXPECT_FATAL(Statements("VertexShaderConstant[0] = NoSuch;"), "Unknown constant parameter specified (NoSuch)");
    // RefParam does exist, so this is a type error and not the unknown-name error above.
    EXPECT_FATAL(Statements("VertexShaderConstant[0] = RefParam;"), "Int not supported for shader constants");
    // The index is added to the number in the name: 3 + 1 = 4, one past the last valid constant,
    // 3.
    EXPECT_FATAL(Statements("VertexShaderConstant[0] = MaterialConstant_3, index:1;"), "Invalid index (4 of 4)");
    EXPECT_FATAL(Statements("VertexShaderConstant[0] = Light0_Position.xy;"), "Light constants can't be swizzled");
    EXPECT_FATAL(Statements("VertexShaderConstant[256] = V;"), "index<=255");
    EXPECT_FATAL(Statements("VertexShaderConstant[0] = V.q;"), "Invalid index (q) for variable (V)");
    // F has a single component, so y is refused although it is a valid letter for V.
    EXPECT_FATAL(Statements("VertexShaderConstant[0] = F.y;"), "Invalid index (y) for variable (F)");
}

TEST_F(PassStatements, LightConstantsBecomeGroupedLightStreams)
{
    Pass* p = Statements("PixelShaderConstant[4] = Light0_Diffuse, count:2;\n"
                         "VertexShaderConstant[12] = Light2_Position;\n"
                         "VertexShaderConstant[13] = Light_Specular, count:3, index:1;\n"
                         "PixelShaderConstant[9] = Light1_Attenuation;");
    ASSERT_NE(p, nullptr);
    // One stream per statement: a count widens a stream instead of adding more of them.
    ASSERT_EQ(p->m_LightParams.Size(), 4);
    EXPECT_TRUE(p->GetFlags() & Pass::F_HAS_LIGHTS);
    EXPECT_TRUE(p->GetFlags() & Pass::F_HAS_SPECULAR);
    struct Expect
    {
        uint32_t pixel, kind, reg, count, start;
    };
    // The start is four times the light's number, so Light2_Position starts at 8. Light_Specular
    // has no number in its name and takes it from index:1, which gives 4.
    const Expect expected[] = {{1, Pass::LIGHT_DIFFUSE, 4, 2, 0},
                               {0, Pass::LIGHT_POSITION, 12, 1, 8},
                               {0, Pass::LIGHT_SPECULAR, 13, 3, 4},
                               {1, Pass::LIGHT_ATTENUATION, 9, 1, 4}};
    for (const Expect& e : expected)
    {
        uint32_t first = 0, end = 0;
        // Streams are grouped by shader type and kind, so their position need not follow the order
        // of the statements. The lookup returns a half-open range from first up to but not
        // including end, and each group here must hold exactly one stream.
        p->GetLightRange(e.pixel, e.kind, first, end);
        ASSERT_EQ(end - first, 1u) << e.reg;
        const Pass::LightStream& l = p->m_LightParams[int32_t(first)];
        EXPECT_EQ(l.Register, e.reg);
        EXPECT_EQ(l.LightCount, e.count);
        EXPECT_EQ(l.LightStart, e.start);
        EXPECT_EQ(l.Kind, e.kind);
    }
}

TEST_F(PassStatements, ShaderProgramsWithTheirKeysAndVersions)
{
    Pass* p = Statements("PixelShader = \"ps:None.psh\", ver:2.0, fog:1, pointlights:2, bump:0, rimlight:1;\n"
                         "VertexShader = \"vs:None.vsh\", ver:1.1, pointlights:2, dirlights:1, texcoords:2, "
                         "projector:1, fog:1, skin:3, noambient:1;");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_PixelShaderName.Get(), "ps:None.psh");
    // The low half of the version word holds the major and minor numbers in a byte each, 2.0
    // becoming 0x0200. The high half is 0xFFFF for a pixel shader and 0xFFFE for a vertex shader.
    EXPECT_EQ(uint32_t(p->m_PixelShaderVersion), 0xFFFF0200u);
    // The point light count sits in the key from bit 24 up, beside the flags. A key written with
    // 0, such as bump:0, adds nothing.
    EXPECT_EQ(p->m_PixelShaderKey, PSK_FOG_ENABLED | PSK_RIMLIGHT_ENABLED | (2u << 24));
    EXPECT_STREQ(p->m_VertexShaderName.Get(), "vs:None.vsh");
    EXPECT_EQ(uint32_t(p->m_VertexShaderVersion), 0xFFFE0101u);
    // No key in the statement names the lighting flag; it is expected alongside the point and
    // directional lights that the statement asks for. The counts themselves are kept in separate
    // fields, not in the flags.
    EXPECT_EQ(p->m_VertexShaderKey.flags, VSK_FOG_ENABLED | VSK_SKIN_BONES_3 | VSK_AMBIENT_OFF | VSK_LIGHTING_ENABLED);
    EXPECT_EQ(p->m_VertexShaderKey.numPointLights, 2);
    EXPECT_EQ(p->m_VertexShaderKey.numDirLights, 1);
    EXPECT_EQ(p->m_VertexShaderKey.numTexCoords, 2);
    EXPECT_EQ(p->m_VertexShaderKey.numProjectors, 1);

    // "null" names no program; the model still gives the version word.
    p = Statements("PixelShader = null;\nVertexShader = null, ver:3.0;");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->m_PixelShaderName.Empty());
    // Without a ver key the version number stays 0, leaving only the marker for a pixel shader.
    EXPECT_EQ(uint32_t(p->m_PixelShaderVersion), 0xFFFF0000u);
    EXPECT_EQ(uint32_t(p->m_VertexShaderVersion), 0xFFFE0300u);
    EXPECT_EQ(p->m_VertexShaderKey, VertexShaderKey());
}

TEST_F(PassStatements, TheShaderModelMapsToAVersion)
{
    struct Case
    {
        const char* ver;
        uint32_t version;
    };
    // 1.0 is raised to 1.1, and a bare 2 means 2.0. Numbers that match no listed model, such as
    // 1.5, 2.5 or 3.1, give 0 and are not rounded to a neighbour; the pass still compiles.
    const Case cases[] = {{"1.0", 0x0101}, {"1.1", 0x0101}, {"0.9", 0x0000}, {"0.5", 0x0000}, {"1.2", 0x0102},
                          {"1.3", 0x0103}, {"1.4", 0x0104}, {"1.5", 0x0000}, {"2", 0x0200},   {"2.0", 0x0200},
                          {"2.1", 0x0201}, {"2.2", 0x0202}, {"2.5", 0x0000}, {"3.0", 0x0300}, {"3.1", 0x0000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ver);
        Pass* p = Statements(std::string("PixelShader = null, ver:") + c.ver + ";");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uint32_t(p->m_PixelShaderVersion), 0xFFFF0000u | c.version);
    }
}

TEST_F(PassStatements, TextureBindingsNameSamplers)
{
    const int32_t s = Params().FindSamplerIndex("S");
    Pass* p = Statements("Texture[2] = S;\nTexture[0] = S;\nTexture[2] = S;");
    ASSERT_NE(p, nullptr);
    // Three statements leave two bindings, since the second Texture[2] replaces the first.
    ASSERT_EQ(p->GetNumTextures(), 2u);
    // Both bindings name S, so this holds whichever of the two comes first.
    EXPECT_EQ(p->m_Textures[0].SamplerHandle, s);
    // Sampler S reads the material's table: both bindings are at the material level.
    EXPECT_EQ(p->m_TextureGlobalEnd, 0);
    // The end marks count from the start of the list: the global part ends at 0 and the material
    // part at 2, so both bindings lie between them.
    EXPECT_EQ(p->m_TextureMaterialEnd, 2);
    EXPECT_TRUE(p->GetFlags() & Pass::F_MATERIAL_LEVEL);

    // Six texture slots exist, so 6 is the first index refused.
    EXPECT_FATAL(Statements("Texture[6] = S;"), "Invalid index for texture[6], max allowed 0..5");
    EXPECT_FATAL(Statements("Texture[-1] = S;"), "Invalid index for texture[-1]");
    EXPECT_FATAL(Statements("Texture[0] = 5;"), "Invalid texture index parameter 5");
    EXPECT_FATAL(Statements("Texture[0] = NoSampler;"), "Invalid texture index parameter 'NoSampler'");
}

TEST_F(PassStatements, LightingOptions)
{
    Pass* p = Statements("MultipleLights = true;\nSkipLights = 2;\nMultipleLightsStates = false;\n"
                         "UseLightColor0 = TRUE;");
    ASSERT_NE(p, nullptr);
    // The middle flag is inverted: MultipleLightsStates = false sets it, and true clears it. That
    // is why the statements above mix true and false and still set all three flags.
    const uint32_t options = Pass::F_MULTIPLE_LIGHTS | Pass::F_NO_MULTIPLE_LIGHT_STATES | Pass::F_USE_LIGHT_COLOR0;
    EXPECT_EQ(p->GetFlags() & options, options);
    EXPECT_EQ(p->m_SkipLights, 2);
    // Each option is written the opposite way to the first pass, with 0 accepted as false, so all
    // three flags must end up clear.
    p = Statements("MultipleLights = false;\nMultipleLightsStates = true;\nUseLightColor0 = 0;");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFlags() & options, 0u);
}

} // namespace
} // namespace RenderTest
