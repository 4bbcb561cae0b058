// The effect text reader outside passes: blocks and their nesting, samplers, conditions, blend
// variants and special render states, the default render state, render-state files, lods and
// condition shaders, compile macros and variable declarations.
#include "EffectTestSupport.h"

#include "resvault/resvault.h"

namespace RenderTest
{
namespace
{

using Shader::Effect;
using Shader::Pass;
using Shader::RenderState;

class EffectText : public EffectTest
{
};

TEST_F(EffectText, AnEffectWithoutDefaultTakesItsFirstRenderStateWithAWarning)
{
    LogLines log;
    // B stands first in the text but has the higher key, so the fallback is shown to follow the
    // key order of the map and not the order of declaration.
    Effect* e = CompileText("renderstate B = { condition = { pointlights = 2; }; pass P0 = { ZENABLE = TRUE; }; };\n"
                            "renderstate A = { pass P0 = { ZENABLE = FALSE; }; };\n");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetDefaultRenderState(), nullptr);
    // Key 0 (A) comes before key 2 (B).
    EXPECT_STREQ(e->GetDefaultRenderState()->GetName(), "A");
    EXPECT_TRUE(log.Has("WARNING: ShaderParser (fx\\Test1.vfx) -> Default render state not defined, use (A).."));
    // The count is one less than the number of holders, so two holders read as 1.
    EXPECT_EQ(e->GetDefaultRenderState()->GetRefCount(), 1); // the map's and the default's

    // A text with a variable but no render state still compiles; its default is null, so callers
    // have to check for that.
    Effect* empty = CompileText("float Unused = 1;\n");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetDefaultRenderState(), nullptr);
    EXPECT_TRUE(log.Has("Default render state not defined, use (null).."));
    e->Release();
    empty->Release();
}

TEST_F(EffectText, RenderStatesAreFiledByConditionKeyAndSpecialName)
{
    LogLines log;
    // Default has no condition and gets key 0; Lit gets 3 + 2 * 16 + 0x100 + 0x80000000 =
    // 0x80000123; Twin asks for 0 and meets Default. The two special names are kept outside the
    // map, which is why it ends with 2 entries.
    Effect* e = CompileText("renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n"
                            "renderstate Lit = { condition = { pointlights = 3; dirlights = 2; projectorlights = 1; "
                            "shadows = TRUE; }; };\n"
                            "renderstate Twin = { condition = { id = 0; }; };\n"
                            "renderstate renderShadowMap = { pass P0 = { ZENABLE = TRUE; }; };\n"
                            "renderstate RenderSelected = { Name = \"RenderSelected\"; };\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_StateMap.size(), 2u);
    // Render states are looked up without regard to letter case, unlike parameters.
    RenderState* lit = e->FindRenderState("LIT");
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->m_ConditionKey, 0x80000123u);
    EXPECT_EQ(e->m_StateMap.at(0x80000123u), lit);
    // Twin's key 0 is taken by Default: logged with the key's fields and dropped.
    EXPECT_EQ(e->FindRenderState("Twin"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: ShaderParser (fx\\Test1.vfx) -> Failed to insert render state (Twin).."));
    EXPECT_TRUE(log.Has(" PointLights       : 0"));
    EXPECT_TRUE(log.Has(" LightPass         : 0"));
    ASSERT_NE(e->GetSpecialRenderState(Effect::SPECIAL_SHADOWMAP), nullptr);
    EXPECT_STREQ(e->GetSpecialRenderState(Effect::SPECIAL_SHADOWMAP)->GetName(), "renderShadowMap");
    EXPECT_NE(e->GetSpecialRenderState(Effect::SPECIAL_SELECTED), nullptr);
    // A special render state is reached through its index; the search by name does not see it.
    EXPECT_EQ(e->FindRenderState("renderShadowMap"), nullptr);
    // A draw with three point lights and two directional ones finds Lit; one with lights it has no
    // state for falls back to the default.
    EXPECT_EQ(e->SelectRenderState(0x80000123u, -1, -1), lit);
    EXPECT_EQ(e->SelectRenderState(0x5u, -1, -1), e->GetDefaultRenderState());
    // A special index takes precedence over the key: key 0 would have given Default here.
    EXPECT_EQ(e->SelectRenderState(0, Effect::SPECIAL_SHADOWMAP, -1),
              e->GetSpecialRenderState(Effect::SPECIAL_SHADOWMAP));
    e->Release();

    EXPECT_FATAL(CompileText("renderstate RenderZDepth = { CompileMacros = A:1; };\n"
                             "renderstate RENDERZDEPTH = { CompileMacros = B:1; };\n"),
                 "Duplicate special render state (RENDERZDEPTH) found..");
}

TEST_F(EffectText, ConditionKeys)
{
    struct Case
    {
        const char* body;
        uint32_t key;
    };
    // Light counts sit in the low bits and switches in the high ones: point lights in bits 0 to 3,
    // directional lights from bit 4, projector lights at bit 8. So 18, which is 0x12, keeps 0x2.
    // sharmonics and bump share one bit, and the later statement clears what the earlier one set.
    // id writes the whole key, then pointlights replaces its low four bits: 7 becomes 1.
    const Case cases[] = {
        {"pointlights = 2;", 0x2},
        {"pointlights = 18;", 0x2}, // four bits
        {"dirlights = 15;", 0xF0},
        {"projectorlights = 1;", 0x100},
        {"shadows = 1;", 0x80000000u},
        {"shadowmask = TRUE;", 0x40000000u},
        {"detail = 1;", 0x20000000u},
        {"sharmonics = 1;", 0x10000000u},
        {"bump = 1;", 0x10000000u},
        {"multiplelights = 1;", 0x08000000u},
        {"ambientcube = 1;", 0x04000000u},
        {"lightpass = 1;", 0x02000000u},
        {"id = 12345;", 12345},
        {"bump = 1; sharmonics = 0;", 0},
        {"id = 7; pointlights = 1;", 0x1},
        {"colour = 1;", 0}, // unknown: logged, unchanged
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        LogLines log;
        Effect* e = CompileText(std::string("renderstate Default = { condition = { ") + c.body + " }; };\n");
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->GetDefaultRenderState(), nullptr);
        EXPECT_EQ(e->GetDefaultRenderState()->m_ConditionKey, c.key);
        EXPECT_EQ(log.Has("Unknown render state condition (colour).."), c.key == 0 && c.body[0] == 'c');
        e->Release();
    }
}

TEST_F(EffectText, BlendVariantsByNameAndFromFiles)
{
    WriteData("fx\\Add.vrs", "pass P0 = { SRCBLEND = ONE; DESTBLEND = ONE; };\n");
    // The owner's key is 0x10, from one directional light. The AlphaBlend block would give 0x30 if
    // its condition were read, and its two passes tell its contents apart from the owner's single
    // one.
    Effect* e = CompileText("renderstate Default = {\n"
                            "  condition = { dirlights = 1; };\n"
                            "  pass P0 = { ZENABLE = TRUE; };\n"
                            "  blend alphatest = { pass P0 = { ALPHATESTENABLE = TRUE; }; };\n"
                            "  blend AlphaBlend = { condition = { dirlights = 3; }; pass P0 = { ZENABLE = TRUE; }; pass P1 = { ZENABLE = FALSE; }; };\n"
                            "  blend Additive = \"fx\\Add.vrs\";\n"
                            "};\n");
    ASSERT_NE(e, nullptr);
    RenderState* rs = e->GetDefaultRenderState();
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->GetNumPasses(), 1);
    RenderState* test = rs->GetBlendState(RenderState::BLEND_ALPHATEST);
    RenderState* blend = rs->GetBlendState(RenderState::BLEND_ALPHABLEND);
    RenderState* add = rs->GetBlendState(RenderState::BLEND_ADDITIVE);
    ASSERT_TRUE(test && blend && add);
    EXPECT_EQ(test->GetNumPasses(), 1);
    EXPECT_EQ(blend->GetNumPasses(), 2);
    // Variants take the owner's key; conditions inside a blend block are not read.
    EXPECT_EQ(test->m_ConditionKey, 0x10u);
    EXPECT_EQ(blend->m_ConditionKey, 0x10u);
    EXPECT_STREQ(add->GetName(), "fx\\Add.vrs");
    // The last argument picks a variant after the key has found the render state; -1 returns that
    // render state itself.
    EXPECT_EQ(e->SelectRenderState(0x10, -1, RenderState::BLEND_ADDITIVE), add);
    EXPECT_EQ(e->SelectRenderState(0x10, -1, -1), rs);
    e->Release();

    EXPECT_FATAL(CompileText("renderstate Default = { blend Opaque = { pass P0 = { ZENABLE = TRUE; }; }; };\n"),
                 "Unknown blend state (Opaque) for render state (Default)..");
    EXPECT_FATAL(CompileText("renderstate Default = { blend = { Name = X; }; };\n"),
                 "Unknown blend render state (Default) specified..");
}

TEST_F(EffectText, RenderStateNamesJoinTheirValues)
{
    // The values of a Name entry are joined as text: the integer 2 as it is, 0.5 with four
    // decimals, and an empty string as nothing. id = 1 keeps Other from clashing with Default,
    // whose key is 0.
    Effect* e = CompileText("renderstate Default = { Name = \"Light\", 2; };\n"
                            "renderstate Other = { condition = { id = 1; }; Name = Shadow, 0.5, \"\"; };\n");
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->FindRenderState("Light2"), nullptr);
    EXPECT_NE(e->FindRenderState("Shadow0.5000"), nullptr);
    e->Release();
}

TEST_F(EffectText, ARestorePassAndNoMoreThanEightPasses)
{
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "pass P" + std::to_string(i) + " = { ZENABLE = TRUE; };\n";
    // The restore pass is kept apart from the numbered passes, so the count stays 1 with two pass
    // blocks in the text.
    Effect* e = CompileText("renderstate Default = { pass restore = { CULLMODE = CCW; }; pass P0 = { ZENABLE = TRUE; }; };\n");
    ASSERT_NE(e, nullptr);
    RenderState* rs = e->GetDefaultRenderState();
    EXPECT_EQ(rs->GetNumPasses(), 1);
    ASSERT_NE(rs->GetRestorePass(), nullptr);
    EXPECT_EQ(rs->GetRestorePass()->m_RenderStates.Size(), 1);
    e->Release();
    EXPECT_FATAL(CompileText("renderstate Default = { pass restore = { ZENABLE = 1; }; pass Restore = { ZENABLE = 1; }; };\n"),
                 "Duplicate restore pass specified for renderstate (Default)..");
    EXPECT_FATAL(CompileText("renderstate Default = {\n" + nine + "};\n"), "m_NumPasses<MAX_NUM_PASSES");
}

TEST_F(EffectText, UnknownBlocksAreSkippedAndReadingResumesAfterThem)
{
    LogLines log;
    // An unknown block is tried at three depths: the top level, inside a pass and inside a render
    // state. Each one is followed by something that has to be read, so a skip that ended too early
    // or too late would lose a state, a pass or the final variable.
    Effect* e = CompileText("technique T = { renderstate Hidden = { pass P0 = { ZENABLE = TRUE; }; }; };\n"
                            "renderstate Default = {\n"
                            "  pass P0 = { nested = { CULLMODE = CW; }; ZENABLE = TRUE; };\n"
                            "  annotation = { x = 1; };\n"
                            "  pass P1 = { ZENABLE = FALSE; };\n"
                            "};\n"
                            "float After = 3;\n");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(log.Has("ShaderParser (fx\\Test1.vfx) -> Unknown block (technique).."));
    EXPECT_TRUE(log.Has("-> Unknown block (nested).."));
    EXPECT_TRUE(log.Has("-> Unknown block (annotation).."));
    EXPECT_FALSE(log.Has("Unknown block (renderstate)")); // inside a skipped block: quiet
    EXPECT_EQ(e->FindRenderState("Hidden"), nullptr);
    RenderState* rs = e->GetDefaultRenderState();
    ASSERT_NE(rs, nullptr);
    ASSERT_EQ(rs->GetNumPasses(), 2);
    ASSERT_EQ(rs->GetPass(0)->m_RenderStates.Size(), 1);
    EXPECT_EQ(rs->GetPass(0)->m_RenderStates[0].State, uint32_t(D3DRS_ZENABLE));
    EXPECT_EQ(Params().FindFloatIndex("After"), 0);
    e->Release();
}

TEST_F(EffectText, BlocksNestedDeeperThanSixteenAreRefusedAndCounted)
{
    // Sixteen levels of unknown blocks inside the effect, then two more inside the deepest.
    std::string open, close;
    for (int i = 0; i < 16; ++i)
    {
        open += "b" + std::to_string(i) + " = { ";
        close += " };";
    }
    const std::string text = open + "deep = { deeper = { x = 1; }; }; " + close + "\nfloat Resumed = 2;\n";
    WriteData("fx\\Deep.vfx", text);
    // The parser is made here, not through the Compile helper, because its count of refused blocks
    // is read afterwards.
    Shader::Parser parser;
    EXPECT_FATAL(parser.CompileShader("fx\\Deep.vfx", nullptr, 0, &Params(), Vesk::GetGlobalFXParserMacros()),
                 "m_Stack<MAX_LOAD_STACK");
    // The report stops the compile at the first refused block, so deeper is not reached and the
    // count is 1, against 2 in the run below.
    EXPECT_EQ(parser.GetRefusedBlocks(), 1);

    // When the report returns, the refused block and what it holds are skipped and reading goes on.
    Shader::Parser direct;
    int32_t handles[18];
    for (int i = 0; i < 16; ++i)
        handles[i] = direct.OnNewBlock("b", "x");
    {
        test::FatalTrap trap;
        try
        {
            handles[16] = direct.OnNewBlock("deep", nullptr);
        }
        catch (const test::FatalReport&)
        {
            // When the report throws, the assignment above does not happen, so -1, the handle of a
            // skipped block, is set here.
            handles[16] = -1;
        }
    }
    // This call has no trap around it: a block inside a refused one is counted but raises no
    // report of its own.
    handles[17] = direct.OnNewBlock("deeper", nullptr);
    EXPECT_EQ(handles[16], -1);
    EXPECT_EQ(handles[17], -1);
    EXPECT_EQ(direct.GetRefusedBlocks(), 2);
    // Blocks have to be closed in the reverse order, the refused ones included and with their -1,
    // so that the parser's depth comes back to zero.
    direct.OnEndBlock("deeper", nullptr, handles[17]);
    direct.OnEndBlock("deep", nullptr, handles[16]);
    for (int i = 15; i >= 0; --i)
        direct.OnEndBlock("b", "x", handles[i]);
    // Back at the top: the next block is read again.
    EXPECT_NE(direct.OnNewBlock("again", nullptr), -1);
}

TEST_F(EffectText, Samplers)
{
    WriteData("Textures\\Checker.tga", imagewriter::Tga(4, 4, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                        { return (x ^ y) & 1 ? 0xFFFFFFFFu : 0xFF000000u; }));
    // The samplers cover several ways to name a texture: a file that exists, one that does not, a
    // slot with an index, a slot alone, and an index alone, which goes to the material slot.
    // Filters can be a word or a number: MinFilter = 2 is D3DTEXF_LINEAR.
    Effect* e = CompileText("sampler FromFile = { Texture = \"Textures\\Checker.tga\"; MinFilter = POINT; "
                            "MagFilter = ANISOTROPIC; MipFilter = NONE; AddressU = MIRROR; AddressV = BORDER; "
                            "AddressW = CLAMP; };\n"
                            "sampler Missing = { Texture = \"Textures\\Nothing.tga\"; };\n"
                            "sampler Core3 = { Texture = slot:Core, index:3; };\n"
                            "sampler Obj = { Texture = slot:Object; };\n"
                            "sampler Mat = { Texture = index:7; MinFilter = 2; };\n");
    ASSERT_NE(e, nullptr);
    // The samplers belong to the shared parameters and not to the effect, so they can be read
    // after its release.
    e->Release();
    Shader::Parameters& p = Params();
    ASSERT_EQ(p.GetNumSamplers(), 5u);
    const Shader::Sampler& file = *p.FindSampler("FromFile");
    EXPECT_EQ(file.SlotId, Shader::SLOT_CONST);
    // Entry 0 is the null texture, so the first file gets 1. The missing file then takes entry 2,
    // which makes the count of 3 below.
    EXPECT_EQ(file.TextureIndex, 1);
    ASSERT_NE(p.GetSlotTexture(file.SlotId, file.TextureIndex), nullptr);
    EXPECT_EQ(p.GetSlotTexture(file.SlotId, file.TextureIndex)->GetTextureWidth(), 4);
    SamplerState expected;
    expected.minFilter = D3DTEXF_POINT;
    expected.magFilter = D3DTEXF_ANISOTROPIC;
    expected.mipFilter = D3DTEXF_NONE;
    expected.addressU = D3DTADDRESS_MIRROR;
    expected.addressV = D3DTADDRESS_BORDER;
    expected.addressW = D3DTADDRESS_CLAMP;
    EXPECT_EQ(file.StateSet, m_Server->FindSamplerStateSet(expected, false));
    // A texture that cannot be had: the null constant texture (its entry stays).
    EXPECT_EQ(p.FindSampler("Missing")->SlotId, Shader::SLOT_CONST);
    EXPECT_EQ(p.FindSampler("Missing")->TextureIndex, 0);
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 3);
    EXPECT_EQ(p.FindSampler("Core3")->SlotId, Shader::SLOT_CORE);
    EXPECT_EQ(p.FindSampler("Core3")->TextureIndex, 3);
    EXPECT_EQ(p.FindSampler("Obj")->SlotId, Shader::SLOT_OBJECT);
    EXPECT_EQ(p.FindSampler("Mat")->SlotId, Shader::SLOT_MATERIAL);
    EXPECT_EQ(p.FindSampler("Mat")->TextureIndex, 7);
    // Unset filters stay 255 (the server's default), address modes wrap.
    SamplerState mat;
    mat.minFilter = D3DTEXF_LINEAR;
    EXPECT_EQ(p.FindSampler("Mat")->StateSet, m_Server->FindSamplerStateSet(mat, false));

    // A sampler declared again keeps its index and takes the new texture.
    Effect* again = CompileText("sampler Core3 = { Texture = slot:Object, index:2; };\n");
    ASSERT_NE(again, nullptr);
    again->Release();
    EXPECT_EQ(p.GetNumSamplers(), 5u);
    EXPECT_EQ(p.FindSampler("Core3")->SlotId, Shader::SLOT_OBJECT);
    EXPECT_EQ(p.FindSampler("Core3")->TextureIndex, 2);
}

TEST_F(EffectText, SamplerErrors)
{
    struct Case
    {
        const char* text;
        const char* report;
    };
    // The numbers lie just outside the valid ranges: slots run from 0 to 3 and texture indices
    // from 0 to 7. A filter has to be the bare word, since the quoted one is a string and is
    // refused.
    const Case cases[] = {
        {"sampler = { Texture = slot:Core; };", "Name must be specified for sampler.."},
        {"sampler S = { Texture = slot:4; };", "Invalid slot number 4 for sampler S"},
        {"sampler S = { Texture = slot:-1; };", "Invalid slot number -1 for sampler S"},
        {"sampler S = { Texture = index:8; };", "Invalid texture index 8 for sampler S"},
        {"sampler S = { MinFilter = \"LINEAR\"; };", "Invalid parameter for sampler state (S->MinFilter).."},
        {"sampler S = { Filter = LINEAR; };", "Unknown sampler state parameter (S->Filter).."},
        {"sampler NoTexture = { MinFilter = LINEAR; };", "Texture must be specified for sampler (NoTexture).."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_FATAL(CompileText(c.text), c.report);
    }
    // The sampler without a texture was still added: it reads the null constant texture.
    const Shader::Sampler* s = Params().FindSampler("NoTexture");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SlotId, Shader::SLOT_CONST);
    EXPECT_EQ(s->TextureIndex, 0);
    // S was named in five of the reports and is in no table: those errors stop the block before
    // its sampler is added.
    EXPECT_EQ(Params().FindSampler("S"), nullptr);
}

TEST_F(EffectText, VariableDeclarations)
{
    // C takes w and z of A, which are 0 after the second declaration of A, then 8 from B.y and 9.
    // D takes 1, then 7, 8 and 0 from B, and has no room left for A. CLAMP and MODULATE are read
    // as their Direct3D numbers, 3.9 is cut to 3, and M turns the float 6 into an integer.
    Effect* e = CompileText("float4 A = 1, 2, 3, 4;\n"
                            "float4 A = 5, 6;\n"
                            "float2 B = 7, 8;\n"
                            "float3 C = A.wz, B.y, 9;\n"
                            "float4 D = 1, B, A;\n"
                            "float F = A.y;\n"
                            "float G = F;\n"
                            "float H;\n"
                            "int I = CLAMP;\n"
                            "int J = MODULATE;\n"
                            "int K = 3.9;\n"
                            "int L = I;\n"
                            "int M = F;\n"
                            "float_array Bones;\n"
                            "float_array Bones = 1, 2;\n");
    ASSERT_NE(e, nullptr);
    e->Release();
    Shader::Parameters& p = Params();
    auto f4 = [&](const char* name) { return p.GetFloat4(uint32_t(p.FindIndex(name))).Value; };
    auto f = [&](const char* name) { return p.GetFloat(uint32_t(p.FindFloatIndex(name))).Value; };
    auto i = [&](const char* name) { return p.GetInt(uint32_t(p.FindIntIndex(name))).Value; };
    // float2 and float3 are stored as float4 records, and the second A reuses the record of the
    // first, so five declarations make 4 records.
    EXPECT_EQ(p.GetNumFloat4s(), 4u);
    const float* a = f4("A");
    EXPECT_FLOAT_EQ(a[0], 5);
    EXPECT_FLOAT_EQ(a[1], 6);
    EXPECT_FLOAT_EQ(a[2], 0); // the second declaration overwrote all four
    EXPECT_FLOAT_EQ(a[3], 0);
    const float* c = f4("C");
    EXPECT_FLOAT_EQ(c[0], 0);
    EXPECT_FLOAT_EQ(c[1], 0);
    EXPECT_FLOAT_EQ(c[2], 8);
    EXPECT_FLOAT_EQ(c[3], 9);
    // A float4 without a swizzle fills what is left from its x, y, z, w.
    const float* d = f4("D");
    EXPECT_FLOAT_EQ(d[0], 1);
    EXPECT_FLOAT_EQ(d[1], 7);
    EXPECT_FLOAT_EQ(d[2], 8);
    EXPECT_FLOAT_EQ(d[3], 0);
    EXPECT_FLOAT_EQ(f("F"), 6);
    EXPECT_FLOAT_EQ(f("G"), 6);
    EXPECT_FLOAT_EQ(f("H"), 0);
    EXPECT_EQ(i("I"), int32_t(D3DTADDRESS_CLAMP));
    EXPECT_EQ(i("J"), int32_t(D3DTOP_MODULATE));
    EXPECT_EQ(i("K"), 3);
    EXPECT_EQ(i("L"), int32_t(D3DTADDRESS_CLAMP));
    EXPECT_EQ(i("M"), 6);
    // Declared twice, the array has one record, and the values given with it are not taken: the
    // count stays 0.
    EXPECT_EQ(p.GetNumArrays(), 1u);
    EXPECT_EQ(p.GetArray(0).Count, 0);

    EXPECT_FATAL(CompileText("double X = 1;"), "Unknown parameter type (double) specified..");
    EXPECT_FATAL(CompileText("float = 1;"), "Name must be specified for variable (float)..");
    EXPECT_FATAL(CompileText("float X = Nowhere;"), "Unknown value (X = Nowhere)..");
    EXPECT_FATAL(CompileText("float X = Bones;"), "Invalid value for (X = Bones)..");
    EXPECT_FATAL(CompileText("int X = A.q;"), "Invalid index (q) for variable (A)..");
}

TEST_F(EffectText, CompileMacrosFeedRenderStateFiles)
{
    WriteData("fx\\Variant.vrs", "pass P0 = {\n#ifdef RED\n CULLMODE = CW;\n#else\n CULLMODE = CCW;\n#endif\n};\n");
    // UseMacros:1 is what hands the effect's macros to a render-state file. RenderZDepth leaves it
    // out, so the same file is compiled a second time without RED and gets key 0.
    Effect* e = CompileText("CompileMacros = RED:1, BLUE:\"b\", PLAIN;\n"
                            "renderstate Default = \"fx\\Variant.vrs\", UseMacros:1;\n"
                            "renderstate RenderZDepth = \"fx\\Variant.vrs\";\n"
                            "renderstate RenderShadowMap = \"FX\\VARIANT.VRS\", UseMacros:1;\n");
    ASSERT_NE(e, nullptr);
    RenderState* red = e->GetDefaultRenderState();
    RenderState* plain = e->GetSpecialRenderState(Effect::SPECIAL_ZDEPTH);
    ASSERT_TRUE(red && plain);
    EXPECT_NE(red, plain);
    EXPECT_EQ(red->GetPass(0)->m_RenderStates[0].Value, uint32_t(D3DCULL_CW));
    EXPECT_EQ(plain->GetPass(0)->m_RenderStates[0].Value, uint32_t(D3DCULL_CCW));
    // The same file and macros in other letter case: shared.
    EXPECT_EQ(e->GetSpecialRenderState(Effect::SPECIAL_SHADOWMAP), red);
    EXPECT_EQ(red->GetRefCount(), 2); // the map's, the default's, the special's
    // The key: RED weighs 1, BLUE (a string) 1; PLAIN is not named and counts nothing.
    EXPECT_EQ(red->m_MacroKey, VFS_GetStringLowerCRC("RED") + VFS_GetStringLowerCRC("BLUE"));
    EXPECT_EQ(plain->m_MacroKey, 0u);
    e->Release();
}

TEST_F(EffectText, SharedRenderStatesMatchTheirMacroSetsExactly)
{
    WriteData("fx\\Shared.vrs", "pass P0 = {\n ZENABLE = TRUE;\n#ifdef SHADER_LOD\n FOGENABLE = TRUE;\n#endif\n};\n");
    Shader::Parameters& p = Params();
    Vesk::IFXParserMacros none, lod, other;
    lod.Define("SHADER_LOD", "1", true);
    other.Define("ANYTHING", "1", true);
    // Five requests make four render states: b shares a's, while c and d differ in their macros
    // and e in key 77 alone.
    RenderState* a = Shader::GetOrLoadRenderState("fx\\Shared.vrs", &p, &none, 0);
    RenderState* b = Shader::GetOrLoadRenderState("FX\\shared.vrs", &p, &none, 0);
    RenderState* c = Shader::GetOrLoadRenderState("fx\\Shared.vrs", &p, &lod, 0);
    RenderState* d = Shader::GetOrLoadRenderState("fx\\Shared.vrs", &p, &other, 0);
    RenderState* e = Shader::GetOrLoadRenderState("fx\\Shared.vrs", &p, &none, 77);
    ASSERT_TRUE(a && b && c && d && e);
    EXPECT_EQ(a, b);
    // Two callers read as 1, so the table of loaded render states holds no reference of its own,
    // unlike the effect registry.
    EXPECT_EQ(a->GetRefCount(), 1);
    // Same key, other macros: compiled again (the key is only a hash of the set).
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_NE(a, e);
    EXPECT_EQ(a->GetPass(0)->m_RenderStates.Size(), 1);
    EXPECT_EQ(c->GetPass(0)->m_RenderStates.Size(), 2);
    EXPECT_EQ(Shader::GetNumLoadedRenderStates(), 4);
    EXPECT_EQ(Shader::GetOrLoadRenderState("fx\\Missing.vrs", &p, &none, 0), nullptr);
    EXPECT_EQ(Shader::GetNumLoadedRenderStates(), 4);
    // a and b are one render state released twice, once for each request. The last release of a
    // render state also takes it off the table.
    for (RenderState* rs : {a, b, c, d, e})
        rs->Release();
    EXPECT_EQ(Shader::GetNumLoadedRenderStates(), 0);
}

TEST_F(EffectText, LodsAndConditionShaders)
{
    LogLines log;
    // Preprocessor directives need lines of their own, hence the line breaks inside the pass.
    // FOGENABLE marks a compile with SHADER_LOD: 2 states with it, 1 without.
    WriteData("fx\\Lod.vfx",
              "renderstate Default = { pass P0 = {\nZENABLE = TRUE;\n#ifdef SHADER_LOD\nFOGENABLE = TRUE;\n#endif\n}; };\n");
    // The effect is compiled with key 8, which the first lod inherits and the second names, so
    // both get the same effect; the third asks for key 1. The fourth is past the limit of three
    // and is logged and skipped. SHADER_LOD as a condition value is read as 0x20000.
    Effect* e = CompileText("shader lod = \"fx\\Lod.vfx\";\n"
                            "shader lod = \"fx\\Lod.vfx\", 8;\n"
                            "shader lod = \"fx\\Lod.vfx\", 1;\n"
                            "shader lod = \"fx\\Lod.vfx\";\n"
                            "shader condition = \"fx\\Lod.vfx\", SHADER_LOD;\n"
                            "shader condition = \"fx\\Missing.vfx\", 5;\n"
                            "renderstate Default = { };\n",
                            0x8);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetNumLods(), 3);
    EXPECT_TRUE(log.Has("Maximum number of lods already loaded.. fx\\Lod.vfx skiped.."));
    // A lod without a key takes the effect's own.
    EXPECT_EQ(e->GetLod(0)->GetKey(), 0x8u);
    EXPECT_EQ(e->GetLod(1)->GetKey(), 0x8u);
    EXPECT_EQ(e->GetLod(0), e->GetLod(1)); // shared per file and key
    EXPECT_EQ(e->GetLod(2)->GetKey(), 0x1u);
    Effect* condition = e->GetConditionShader(0x20000);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetKey(), 0x20000u);
    // Compiled with SHADER_LOD defined.
    EXPECT_EQ(condition->GetDefaultRenderState()->GetPass(0)->m_RenderStates.Size(), 2);
    EXPECT_EQ(e->GetLod(0)->GetDefaultRenderState()->GetPass(0)->m_RenderStates.Size(), 1);
    EXPECT_TRUE(log.Has("WARNING: ShaderParser (fx\\Test1.vfx) -> Failed to compile shader (fx\\Missing.vfx).."));
    // The missing file is logged and not stored, so the one entry is the SHADER_LOD shader.
    EXPECT_EQ(e->m_Conditions.size(), 1u);
    // Selection: a condition value the effect has, then the level of detail.
    EXPECT_EQ(e->Select(0x20000, 0), condition);
    // An unknown condition value at level 0 falls back to the effect itself. Level 2 picks lod 1,
    // one less than the level, and level 9 is cut to the last of the three.
    EXPECT_EQ(e->Select(0x40000, 0), e);
    EXPECT_EQ(e->Select(0, 2), e->GetLod(1));
    EXPECT_EQ(e->Select(0, 9), e->GetLod(2));
    // The macro set is back to what it described.
    EXPECT_EQ(Vesk::GetGlobalFXParserMacros()->Find("SHADER_LOD", false), -1);
    e->Release();

    EXPECT_FATAL(CompileText("shader condition = \"fx\\Lod.vfx\", 3;\nshader condition = \"fx\\Lod.vfx\", 3;\n"),
                 "Duplicate condition shader specified <fx\\Lod.vfx>..");
    EXPECT_FATAL(CompileText("shader other = \"fx\\Lod.vfx\";\n"), "Unknown shader type (other,fx\\Lod.vfx)..");
}

TEST_F(EffectText, FilesThatNameEachOtherEnd)
{
    LogLines log;
    WriteData("fx\\A.vfx", "shader lod = \"fx\\B.vfx\";\nrenderstate Default = { };\n");
    WriteData("fx\\B.vfx", "shader lod = \"fx\\A.vfx\";\nrenderstate Default = { };\n");
    // Compiling A asks for B, which asks for A again. The nesting limit ends that chain with a log
    // line, and the outer A still comes back as an effect.
    Effect* a = Compile("fx\\A.vfx");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(log.Has("Files nested too deep"));
    a->Release();
}

TEST_F(EffectText, FormulasAndParserErrorsAreReported)
{
    EXPECT_FATAL(CompileText("float X = Undefined * 2;\n"), "formula (Undefined * 2) not supported..Possible undefines?");
    EXPECT_FATAL(CompileText("#error broken on purpose\n"), "ShaderParser (fx\\Test");
    // Lines are counted from 1.
    EXPECT_FATAL(CompileText("\n\n#error broken on line three\n", 0, "fx\\Lines.vfx"),
                 "ShaderParser (fx\\Lines.vfx,3) error -> ");
    // The closing brace here ends the pass, so the text runs out with the render state still open.
    EXPECT_FATAL(CompileText("renderstate Default = { pass P0 = { ZENABLE = TRUE; };\n"), "error ->");
}

TEST_F(EffectText, EffectFlags)
{
    // Nonzero values set their flag, 2 as well as 1 or TRUE, and 0 leaves it clear.
    Effect* e = CompileText("UseEnvSamples = 1;\nUseRefractTexture = 0;\nUseTangentSpace = TRUE;\n"
                            "UseHardRefraction = 2;\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetFlags() & ~Effect::F_VALIDATED,
              Effect::F_USE_ENV_SAMPLES | Effect::F_USE_TANGENT_SPACE | Effect::F_USE_HARD_REFRACTION);
    e->Release();
}

TEST_F(EffectText, VariantKeysAndMacroSets)
{
    struct Case
    {
        uint32_t key;
        const char* skinned;
        bool alphaTest;
        bool lod;
    };
    // The low three bits choose the value of SHADER_SKINNED: 0x1 gives 2, 0x2 gives 3 and 0x4
    // gives 4. 0x8 defines SHADER_ALPHATEST and 0x20000 SHADER_LOD, so 0x2000C = 0x20000 + 0x8 +
    // 0x4 defines three macros.
    const Case cases[] = {{0, nullptr, false, false},
                          {0x1, "2", false, false},
                          {0x3, "2", false, false}, // bit 1 wins
                          {0x2, "3", false, false},
                          {0x4, "4", false, false},
                          {0x8, nullptr, true, false},
                          {0x2000C, "4", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        Vesk::IFXParserMacros m;
        // Left-over values stand in the set before the key is written. They have to be replaced or
        // removed, or a key without those bits would read as a variant it is not.
        m.Define("SHADER_SKINNED", "9", true);
        m.Define("SHADER_LIGHTMAP", "", true);
        Shader::Parser::WriteKeyToMacros(c.key, m);
        const char* skinned = m.GetValue("SHADER_SKINNED", true);
        EXPECT_EQ(skinned == nullptr, c.skinned == nullptr);
        if (skinned && c.skinned)
        {
            EXPECT_STREQ(skinned, c.skinned);
        }
        EXPECT_EQ(m.Find("SHADER_ALPHATEST", true) >= 0, c.alphaTest);
        EXPECT_EQ(m.Find("SHADER_LOD", true) >= 0, c.lod);
        EXPECT_EQ(m.Find("SHADER_LIGHTMAP", true), -1);
        // SHADER_SKINNED holds one value, so a key with two of the low bits cannot make the round
        // trip: 0x3 is written as 2 and comes back as 0x1.
        const uint32_t expected = c.key == 0x3 ? 0x1 : c.key;
        EXPECT_EQ(Shader::Parser::KeyFromMacros(m), expected);
    }
    Vesk::IFXParserMacros zero;
    // A macro defined as 0 counts as off, but one with an empty value counts as on; the second
    // Define overwrites the first value.
    zero.Define("SHADER_ALPHATEST", "0", true);
    EXPECT_EQ(Shader::Parser::KeyFromMacros(zero), 0u);
    zero.Define("SHADER_ALPHATEST", "", true);
    EXPECT_EQ(Shader::Parser::KeyFromMacros(zero), 0x8u);
}

} // namespace
} // namespace RenderTest
