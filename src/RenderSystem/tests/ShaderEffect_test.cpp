// The effect registry: the shader list and its aliases, effects shared by file, alias and key,
// empty effects and the render server's default effect, the sweeps of a device loss, and the
// shutdown sweep.
#include "EffectTestSupport.h"

namespace RenderTest
{
namespace
{

using Shader::Effect;
using Shader::RenderState;
using Vesk::demoeffects::ShaderListImage;

class Registry : public EffectTest
{
protected:
    static constexpr const char* kPlain = "renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n";
};

TEST_F(Registry, TheServerMakesItsDefaultEffect)
{
    Effect* def = m_Server->GetDefaultEffect();
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->GetName(), "_defaultShader");
    EXPECT_EQ(def->GetKey(), 0u);
    EXPECT_EQ(Shader::GetLoadedEffect(0), def);
    EXPECT_TRUE(def->GetFlags() & Effect::F_VALIDATED);
    RenderState* rs = def->GetDefaultRenderState();
    ASSERT_NE(rs, nullptr);
    EXPECT_STREQ(rs->GetName(), "RS_Default");
    EXPECT_EQ(rs->GetFlags(), RenderState::F_NO_PROGRAMS | RenderState::F_PREPARED);
    ASSERT_EQ(rs->GetNumPasses(), 1);
    Shader::Pass* pass = rs->GetPass(0);
    pass->Apply();
    uint32_t v = 1;
    Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    Device()->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, uint32_t(D3DTOP_MODULATE));
    Device()->GetTextureStageState(0, D3DTSS_ALPHAARG2, &v);
    EXPECT_EQ(v, uint32_t(D3DTA_DIFFUSE));
    Device()->GetTextureStageState(1, D3DTSS_ALPHAOP, &v);
    EXPECT_EQ(v, uint32_t(D3DTOP_DISABLE));
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), nullptr);

    // A second display mode makes no second default effect; a second server makes its own.
    const DisplayModeRequest mode = Mode(64, 48);
    ASSERT_TRUE(m_Server->SetDisplayMode(&mode, m_Window, 0, RenderServer::VF_WINDOWED));
    EXPECT_EQ(m_Server->GetDefaultEffect(), def);
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 1);
    StopServer();
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 0);
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 1);
}

TEST_F(Registry, EmptyEffectsAndTheirDuplicates)
{
    Effect* a = Shader::CreateEmptyShader("Empty", 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->GetKey(), 4u);
    EXPECT_EQ(a->GetDefaultRenderState(), nullptr);
    EXPECT_FALSE(a->GetFlags() & Effect::F_VALIDATED);
    EXPECT_FATAL(Shader::CreateEmptyShader("EMPTY", 4), "CreateEmptyShader::Shader <EMPTY> already exist.");
    Effect* other = Shader::CreateEmptyShader("Empty", 5); // another key: no report
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 3);
    EXPECT_FATAL(Shader::GetLoadedEffect(3), "index >= 0 && index < s_LoadedEffects.size()");
    // Three lower levels of detail at most; a fourth is not taken.
    Effect* lods[4] = {Shader::CreateEmptyShader("L1", 0), Shader::CreateEmptyShader("L2", 0),
                       Shader::CreateEmptyShader("L3", 0), Shader::CreateEmptyShader("L4", 0)};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(a->AddLod(lods[i]));
    EXPECT_FALSE(a->AddLod(lods[3]));
    EXPECT_EQ(a->GetNumLods(), 3);
    EXPECT_EQ(a->Select(0, 9), lods[2]);
    lods[3]->Release();
    a->Release();
    other->Release();
}

TEST_F(Registry, CompileSharesAnEffectPerFileAndKey)
{
    LogLines log;
    WriteData("fx\\Plain.vfx", kPlain);
    Effect* a = Compile("fx\\Plain.vfx");
    Effect* b = Compile("FX\\PLAIN.VFX");
    Effect* c = Compile("fx\\Plain.vfx", 0x8);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->GetRefCount(), 2); // the registry and two callers
    EXPECT_EQ(log.Count("Compile shader (fx\\Plain.vfx,0,null).."), 1);
    EXPECT_EQ(log.Count("Compile shader (fx\\Plain.vfx,8,null).."), 1);
    EXPECT_STREQ(c->GetName(), "fx\\Plain.vfx");
    // A file that does not compile registers nothing.
    const int32_t before = Shader::GetNumLoadedEffects();
    EXPECT_EQ(Compile("fx\\Missing.vfx"), nullptr);
    EXPECT_EQ(Shader::GetNumLoadedEffects(), before);
    for (Effect* e : {a, b, c})
        e->Release();
}

TEST_F(Registry, AliasesOfTheShaderList)
{
    WriteData("fx\\Plain.vfx", kPlain);
    WriteData("fx\\Other.vfx", kPlain);
    WriteData("fx\\Common.vfx", "float4 Shared = 1, 2, 3, 4;\n");
    const std::string longAlias = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; // 30 characters
    WriteData("fx\\list.veskvs", ShaderListImage({{"first", "fx\\Plain.vfx"},
                                             {"second", "fx\\Plain.vfx"},
                                             {"other", "fx\\Other.vfx"},
                                             {longAlias, "fx\\Other.vfx"},
                                             {"First", "fx\\Other.vfx"}},
                                            "fx\\Common.vfx"));
    ASSERT_TRUE(Shader::Initialize("fx\\list.veskvs", "shaders"));
    ASSERT_EQ(Shader::GetNumShaderAliases(), 5);
    EXPECT_STREQ(Shader::GetShaderAlias(3)->Alias, "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_EQ(Params().FindIndex("Shared"), 0);

    Effect* first = Shader::FindEffect("FIRST", 0);
    Effect* again = Shader::FindEffect("first", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->GetAliasIndex(), 0); // the first record of the alias wins
    EXPECT_EQ(first->GetRefCount(), 2);
    // Two aliases of one file share one effect; the alias index follows the last lookup through
    // the table, and lookups through both keep working.
    Effect* second = Shader::FindEffect("second", 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetAliasIndex(), 1);
    EXPECT_EQ(Shader::FindEffect("first", 0), first);
    EXPECT_EQ(first->GetAliasIndex(), 0);
    EXPECT_EQ(Shader::FindEffect("second", 0), first);
    // The same alias with another key: another effect of the same file.
    Effect* keyed = Shader::FindEffect("first", 0x8);
    ASSERT_NE(keyed, nullptr);
    EXPECT_NE(keyed, first);
    EXPECT_STREQ(keyed->GetName(), first->GetName());
    // Only the cut form of a long alias is found.
    EXPECT_EQ(Shader::FindEffect(longAlias.c_str(), 0), nullptr);
    Effect* cut = Shader::FindEffect("abcdefghijklmnopqrstuvw", 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut->GetName(), "fx\\Other.vfx");
    EXPECT_EQ(Shader::FindEffect("nobody", 0), nullptr);
    // A shorter list read again: an effect whose alias index is now the table's count is not
    // found through its old alias.
    WriteData("fx\\short.veskvs", ShaderListImage({{"x", "fx\\Plain.vfx"}, {"y", "fx\\Plain.vfx"},
                                                   {"z", "fx\\Plain.vfx"}},
                                                  nullptr));
    ASSERT_TRUE(Shader::Initialize("fx\\short.veskvs", "shaders"));
    ASSERT_EQ(cut->GetAliasIndex(), 3);
    EXPECT_EQ(Shader::FindEffect("abcdefghijklmnopqrstuvw", 0), nullptr);
    for (int i = 0; i < 5; ++i)
        first->Release();
    keyed->Release();
    cut->Release();
}

TEST_F(Registry, ShaderListFailuresLeaveTheTableAsItWas)
{
    WriteData("fx\\list.veskvs", ShaderListImage({{"a", "fx\\A.vfx"}}, nullptr));
    ASSERT_TRUE(Shader::Initialize("fx\\list.veskvs", "shaders"));
    EXPECT_FALSE(Shader::Initialize("fx\\nothing.veskvs", "shaders"));
    EXPECT_FALSE(Shader::Initialize("fx\\list.veskvs", "elsewhere"));
    ASSERT_EQ(Shader::GetNumShaderAliases(), 1);
    EXPECT_STREQ(Shader::GetShaderAlias(0)->Alias, "a");
    // No "shader" keys: no aliases, and the common file still compiles.
    LogLines log;
    WriteData("fx\\Common.vfx", "int Count = 3;\n");
    WriteData("fx\\empty.veskvs", ShaderListImage({}, "fx\\Common.vfx"));
    ASSERT_TRUE(Shader::Initialize("fx\\empty.veskvs", "shaders"));
    EXPECT_EQ(Shader::GetNumShaderAliases(), 0);
    EXPECT_EQ(Params().FindIntIndex("Count"), 0);
    WriteData("fx\\broken.veskvs", ShaderListImage({}, "fx\\NoCommon.vfx"));
    ASSERT_TRUE(Shader::Initialize("fx\\broken.veskvs", "shaders"));
    EXPECT_TRUE(log.Has("WARNING: Failed to compile common params <fx\\NoCommon.vfx>.."));
}

TEST_F(Registry, ClearAllReleasesTheRegistryAndFreesTheTables)
{
    WriteData("fx\\Plain.vfx", kPlain);
    WriteData("fx\\list.veskvs", ShaderListImage({{"plain", "fx\\Plain.vfx"}}, nullptr));
    ASSERT_TRUE(Shader::Initialize("fx\\list.veskvs", "shaders"));
    Effect* kept = Shader::FindEffect("plain", 0);
    ASSERT_NE(kept, nullptr);
    Params().AddFloat("F", 1);
    Vesk::GetGlobalFXParserMacros()->Define("LEFT", "1", true);
    Shader::ClearAll();
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 0);
    EXPECT_EQ(Shader::GetNumShaderAliases(), 0);
    EXPECT_TRUE(Params().IsEmpty());
    EXPECT_EQ(Vesk::GetGlobalFXParserMacros()->GetNumMacros(), 0u);
    // An effect still held lives on outside the registry; a second sweep does not touch it.
    EXPECT_EQ(kept->GetRefCount(), 0);
    Shader::ClearAll();
    EXPECT_EQ(kept->GetRefCount(), 0);
    EXPECT_EQ(Shader::FindEffect("plain", 0), nullptr);
    kept->Release();
}

TEST_F(Registry, OneDeviceLossSweepsEverySharedEffectAndRenderStateOnce)
{
    WriteData("fx\\Shared.vrs", "pass P0 = { ZENABLE = TRUE; ZFUNC = LESS; CULLMODE = CW; };\n");
    WriteData("fx\\Lod.vfx", "renderstate Default = { pass P0 = { ZFUNC = EQUAL; }; };\n");
    const std::string effect = "renderstate Default = \"fx\\Shared.vrs\";\n"
                               "renderstate RenderSelected = { pass P0 = { ZENABLE = FALSE; }; };\n"
                               "shader lod = \"fx\\Lod.vfx\";\n";
    Effect* a = CompileText(effect);
    Effect* b = CompileText("shader lod = \"fx\\Lod.vfx\";\n" + effect);
    ASSERT_TRUE(a && b);
    RenderState* shared = a->GetDefaultRenderState();
    ASSERT_EQ(shared, b->GetDefaultRenderState());
    ASSERT_EQ(a->GetLod(0), b->GetLod(0));
    IDirect3DStateBlock9* sharedBlock = shared->GetPass(0)->GetStateBlock();
    ASSERT_NE(sharedBlock, nullptr);

    // The render states of the recordings: the default effect's 2, the shared file's 3, the lod's
    // 1 and each effect's selected state 1, each recorded once.
    Gpu::ResetDeviceCallCounts();
    Device()->ForceDeviceNotReset();
    m_Server->Present(nullptr);
    EXPECT_EQ(Calls(DeviceCall::Reset), 1u);
    EXPECT_EQ(Calls(DeviceCall::SetRenderState), 2u + 3u + 1u + 1u + 1u);
    const uint16_t stamp = uint16_t(RenderServer::GetEffectStamp());
    for (Effect* e : {a, b, a->GetLod(0), m_Server->GetDefaultEffect()})
        EXPECT_EQ(e->m_VisitStamp, stamp);
    EXPECT_EQ(shared->m_VisitStamp, stamp);
    Shader::Pass* pass = shared->GetPass(0);
    ASSERT_NE(pass->GetStateBlock(), nullptr);
    EXPECT_EQ(pass->GetFlags() & Shader::Pass::F_RECORD_STATES, 0u);
    pass->Apply();
    uint32_t v = 0;
    Device()->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, uint32_t(D3DCULL_CW));

    // A lost device: the blocks go with the release sweep.
    m_Server->ReleaseResources();
    EXPECT_EQ(pass->GetStateBlock(), nullptr);
    EXPECT_EQ(a->GetSpecialRenderState(Effect::SPECIAL_SELECTED)->GetPass(0)->GetStateBlock(), nullptr);
    m_Server->RestoreResources();
    EXPECT_NE(pass->GetStateBlock(), nullptr);
    a->Release();
    b->Release();
}

} // namespace
} // namespace RenderTest
