// The shader arena: the demo effects read from the arena equal those compiled from their text,
// the file's checks (tags, versions, slots, counts and every index), a refused file leaving
// everything as it was, and locked arena passes.
#include "EffectTestSupport.h"

#include "shaderarena/ShaderArenaWriter.h"

#include <iterator>
#include <sstream>

namespace RenderTest
{
namespace
{

using namespace Vesk::ShaderArenaWriter;
using Shader::Effect;
using Shader::Pass;
using Shader::RenderState;

// Builds arena files in memory from writer records, loads them with Shader::LoadShaderArena and
// looks at what ends up in the effect registry. The Describe functions flatten effects, states,
// passes and parameters into text, with links written as positions, so that two loads can be
// compared as strings although their objects lie at different addresses. Small gives a minimal
// file that loads, and tests change its records before writing or its bytes afterwards. Registry,
// aliases and parameters are shared by the whole process, and a second arena can load only after
// Shader::ClearAll.
std::string Bytes(const Arena& arena)
{
    return Vesk::ShaderArenaWriter::Write(arena);
}

// Every field of a pass (flags without the arena's lock).
void DescribePass(std::ostringstream& o, const Pass* p)
{
    // A render state without a restore pass comes through here, so its absence is part of the
    // comparison too.
    if (p == nullptr)
    {
        o << "  no pass\n";
        return;
    }
    // Arena passes are locked and compiled ones need not be, so that flag is masked out while the
    // others must agree. The state block is written as present or not, since its address differs
    // between loads.
    o << "  pass flags " << (p->GetFlags() & ~Pass::F_LOCKED) << " block " << (p->GetStateBlock() != nullptr) << "\n";
    for (const Pass::RenderState& rs : p->m_RenderStates)
        o << "   rs " << rs.State << "=" << rs.Value << "\n";
    for (const Pass::SamplerState& s : p->m_SamplerStates)
        o << "   ss " << s.Sampler << "/" << s.Type << "=" << s.Value << "\n";
    for (const Pass::TextureStageState& s : p->m_TextureStageStates)
        o << "   ts " << s.Stage << "/" << s.Type << "=" << s.Value << "\n";
    for (const Pass::ShaderConstantF& c : p->m_PixelVertexConstants)
        o << "   c " << c.Register << "/" << c.IsPixel << " " << c.Value[0] << "," << c.Value[1] << "," << c.Value[2]
          << "," << c.Value[3] << "\n";
    for (const Pass::LightStream& l : p->m_LightParams)
        o << "   l " << int(l.Register) << "," << int(l.LightCount) << "," << int(l.LightStart) << "," << int(l.Kind)
          << "\n";
    for (const Pass::DynamicState& d : p->m_DynamicState)
    {
        // The casts make small integer fields print as numbers, where a byte would go out as a
        // character.
        o << "   d " << int(d.Type) << "," << int(d.Count) << "," << int(d.Register) << "," << int(d.Swizzle);
        for (int i = 0; i < 4; ++i)
            o << " " << int(d.ParamType[i]) << ":" << d.Param[i] << "+" << d.Offset[i];
        o << "\n";
    }
    // Versions, keys and flags are in hex. The switch back to dec matters because the stream keeps
    // its base, and the numbers after it would otherwise come out in hex too.
    o << "   ps " << p->m_PixelShaderName.Get() << " " << std::hex << p->m_PixelShaderVersion << " " << p->m_PixelShaderKey
      << " vs " << p->m_VertexShaderName.Get() << " " << p->m_VertexShaderVersion << " " << p->m_VertexShaderKey.flags
      << std::dec << " " << p->m_VertexShaderKey.numPointLights << " " << p->m_VertexShaderKey.numDirLights << " "
      << p->m_VertexShaderKey.GetPackedWord() << " programs " << (p->GetPixelShader() != nullptr) << " "
      << (p->GetVertexShader() != nullptr) << "\n";
    // The ends divide the dynamic entries and textures into global, material and object ranges, so
    // a pass with equal entries but other ranges still gives another text.
    o << "   ends " << p->m_DynamicGlobalEnd << " " << p->m_DynamicMaterialEnd << " " << p->m_DynamicObjectEnd << " skip "
      << p->m_SkipLights << " lights";
    for (uint8_t e : p->m_LightEnds)
        o << " " << int(e);
    o << " textures " << p->m_TextureGlobalEnd << " " << p->m_TextureMaterialEnd << " " << p->m_TextureObjectEnd;
    for (uint32_t i = 0; i < p->GetNumTextures(); ++i)
        o << " " << p->m_Textures[i].Sampler << ":" << p->m_Textures[i].SamplerHandle;
    o << "\n";
}

// Every field of a render state but its name (arena render states have none).
void DescribeState(std::ostringstream& o, const RenderState* rs, int depth = 0)
{
    // Reached for blend states that are not set.
    if (rs == nullptr)
    {
        o << " none\n";
        return;
    }
    // Just these two flags are compared. F_ARENA is set on arena states, so writing the whole word
    // would make equal effects differ.
    o << " state flags " << (rs->GetFlags() & (RenderState::F_NO_PROGRAMS | RenderState::F_PREPARED)) << " key "
      << rs->m_ConditionKey << " macros " << rs->m_MacroKey << " passes " << rs->GetNumPasses() << "\n";
    for (int32_t i = 0; i < rs->GetNumPasses(); ++i)
        DescribePass(o, rs->GetPass(i));
    o << "  restore\n";
    DescribePass(o, rs->GetRestorePass());
    // Blend states can have blend states of their own, and the depth bounds the recursion. The
    // state itself is depth 0, its blend states are 1 and theirs are 2, which are described but
    // not followed further.
    for (int32_t b = 0; b < RenderState::NUM_BLEND_STATES && depth < 2; ++b)
    {
        o << "  blend " << b;
        DescribeState(o, rs->GetBlendState(b), depth + 1);
    }
}

// The registry's effects after the render server's default one, their links by position.
std::string DescribeRegistry()
{
    std::ostringstream o;
    std::vector<Effect*> effects;
    for (int32_t i = 0; i < Shader::GetNumLoadedEffects(); ++i)
    {
        // The render server's own effect sits in the registry whatever the test loads. Leaving it
        // out makes position 0 the first effect that came from the text or the arena.
        if (Shader::GetLoadedEffect(i) != g_pRenderSg->GetDefaultEffect())
            effects.push_back(Shader::GetLoadedEffect(i));
    }
    auto position = [&](const Effect* e)
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            if (effects[i] == e)
                return int(i);
        }
        // A null link, or one to the default effect left out above, is written as -1.
        return -1;
    };
    for (const Effect* e : effects)
    {
        o << "effect " << e->GetName() << " key " << e->GetKey() << " flags " << e->GetFlags() << " alias "
          << e->GetAliasIndex() << "\n";
        o << " default";
        DescribeState(o, e->GetDefaultRenderState());
        for (const auto& entry : e->m_StateMap)
        {
            // The mark records that the map entry and the default state are one object, which
            // equal contents alone would not show.
            o << " map " << entry.first << (entry.second == e->GetDefaultRenderState() ? " (default)" : "");
            DescribeState(o, entry.second);
        }
        for (int32_t s = 0; s < Shader::MAX_NUM_SPECIAL_RSTATES; ++s)
        {
            // Empty slots write nothing, and the slot number in the line keeps a state in the
            // wrong slot from passing as equal.
            if (e->m_SpecialRenderStates[s] != nullptr)
            {
                o << " special " << s;
                DescribeState(o, e->m_SpecialRenderStates[s]);
            }
        }
        for (int32_t l = 0; l < e->GetNumLods(); ++l)
            o << " lod " << position(e->GetLod(l)) << "\n";
        for (const auto& c : e->m_Conditions)
            o << " condition " << c.first << " " << position(c.second) << "\n";
    }
    const Shader::Parameters& p = *Shader::g_pShaderParameters;
    // The parameter tables are written in index order, because entries in passes refer to
    // parameters by index: the same names in another order would not be equal.
    for (uint32_t i = 0; i < p.GetNumFloats(); ++i)
        o << "float " << p.GetFloat(i).Name.Get() << " " << p.GetFloat(i).Value << "\n";
    for (uint32_t i = 0; i < p.GetNumFloat4s(); ++i)
    {
        const float* v = p.GetFloat4(i).Value;
        o << "float4 " << p.GetFloat4(i).Name.Get() << " " << v[0] << "," << v[1] << "," << v[2] << "," << v[3] << "\n";
    }
    for (uint32_t i = 0; i < p.GetNumInts(); ++i)
        o << "int " << p.GetInt(i).Name.Get() << " " << p.GetInt(i).Value << "\n";
    // For arrays the name is compared and the contents are not.
    for (uint32_t i = 0; i < p.GetNumArrays(); ++i)
        o << "array " << p.GetArray(i).Name.Get() << "\n";
    for (uint32_t i = 0; i < p.GetNumSamplers(); ++i)
    {
        const Shader::Sampler& s = p.GetSampler(i);
        o << "sampler " << s.Name.Get() << " set " << s.StateSet << " slot " << s.SlotId << " " << s.TextureIndex << "\n";
    }
    for (int32_t i = 0; i < p.GetConstTextures().GetNumTextures(); ++i)
    {
        // A slot may hold no texture, and it still writes a line so that the later ones keep their
        // places.
        const Texture* t = p.GetConstTextures().GetTexture(i);
        o << "texture " << (t != nullptr ? t->GetName() : "null") << "\n";
    }
    for (int32_t i = 0; i < Shader::GetNumShaderAliases(); ++i)
        o << "alias " << Shader::GetShaderAlias(i)->Alias << " " << Shader::GetShaderAlias(i)->File.Get() << "\n";
    return o.str();
}

// Adds loading from a string and a minimal valid arena to the effect fixture. Several tests pass
// Load a temporary string that is gone after the call, so nothing loaded may point into the bytes.
class ArenaTest : public EffectTest
{
protected:
    bool Load(const std::string& bytes) { return Shader::LoadShaderArena(bytes.data(), bytes.size()); }

    // One render state of one pass, and one effect filing it.
    static Arena Small()
    {
        Arena a;
        a.Aliases = {{"small", "fx\\Small.vfx"}};
        RenderStateRecord rs;
        PassRecord p;
        p.RenderStates = {{D3DRS_ZENABLE, 1}};
        rs.Passes.push_back(p);
        a.RenderStates.push_back(rs);
        EffectRecord e;
        e.Name = "fx\\Small.vfx";
        // The records refer to each other by index into the file's own tables: alias 0, default
        // state 0, and the same state 0 filed in the state map. With one entry in each table,
        // index 1 is already out of range, which the refused cases rely on.
        e.AliasIndex = 0;
        e.Default = 0;
        e.States = {0};
        a.Effects.push_back(e);
        return a;
    }
};

TEST_F(ArenaTest, TheDemoEffectsFromTheArenaEqualThoseFromTheirText)
{
    CopyDemoData();
    ASSERT_TRUE(Shader::Initialize("Shaders\\shaders.veskvs", "shaders"));
    Effect* cube = Shader::FindEffect("Cube", 0);
    ASSERT_NE(cube, nullptr);
    // Just the caller's reference is given back; the registry holds its own, so the effect stays
    // loaded for the description.
    cube->Release();
    // The figure's effect in the variants the arena holds, in its order.
    for (const uint32_t key : Vesk::demoeffects::kDemoVariantKeys)
    {
        // The order of these calls fixes the positions in the registry, and the description lists
        // effects and links by position. Asking in another order than the arena's would make equal
        // effects compare as different.
        Effect* demo = Shader::FindEffect("demo", key);
        ASSERT_NE(demo, nullptr) << key;
        demo->Release();
    }
    // The demo level's effect, after them.
    Effect* world = Shader::FindEffect("world", 0);
    ASSERT_NE(world, nullptr);
    world->Release();
    const std::string text = DescribeRegistry();
    // The count includes the render server's default effect, which the description leaves out.
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 9);
    // Without this the compiled effects would still be in the registry and the second description
    // would list both sets.
    Shader::ClearAll();

    const std::string bytes = Vesk::demoeffects::ArenaBytes();
    WriteFuzzSeed("shader_arena", "demo", bytes);
    ASSERT_TRUE(Load(bytes));
    const std::string arena = DescribeRegistry();
    EXPECT_EQ(text, arena);
    // Equality alone would also hold if neither load had acquired any programs, so one pass with
    // both a pixel and a vertex program must be there.
    EXPECT_NE(text.find("programs 1 1"), std::string::npos) << "the cube's programs were acquired";

    // The arena's effects are found by alias and key like compiled ones.
    Effect* found = Shader::FindEffect("Cube", 0);
    // (The arena's cube comes before the figure's variants and the level's effect.)
    const int32_t variants = int32_t(std::size(Vesk::demoeffects::kDemoVariantKeys));
    // Counted from the end: the level's effect is last, the variants stand before it and the cube
    // before them. With nine effects and three variants, say, the cube would be at 9 - 2 - 3 = 4,
    // the variants at 5 to 7 and the level's effect at 8.
    EXPECT_EQ(found, Shader::GetLoadedEffect(Shader::GetNumLoadedEffects() - 2 - variants));
    EXPECT_TRUE(found->IsArenaEffect());
    found->Release();
    // Another alias of the file finds the arena's effect of that key; a key the arena lacks is
    // compiled from the text as usual.
    Effect* far = Shader::FindEffect("CubeAlias", 0x20000);
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(far->IsArenaEffect());
    EXPECT_EQ(far->GetAliasIndex(), 1);
    far->Release();
    Effect* tested = Shader::FindEffect("CubeAlias", 0x8);
    ASSERT_NE(tested, nullptr);
    // The arena has no effect with key 0x8, so this one shows that a loaded arena does not shut
    // out the compiler.
    EXPECT_FALSE(tested->IsArenaEffect());
    EXPECT_EQ(tested->GetNumLods(), 1);
    tested->Release();
}

TEST_F(ArenaTest, ArenaPassesAreLockedAndBelongToTheArena)
{
    ASSERT_TRUE(Load(Bytes(Small())));
    // The alias is stored as "small", so the lookup does not depend on case.
    Effect* e = Shader::FindEffect("SMALL", 0);
    ASSERT_NE(e, nullptr);
    RenderState* rs = e->GetDefaultRenderState();
    ASSERT_NE(rs, nullptr);
    EXPECT_TRUE(rs->GetFlags() & RenderState::F_ARENA);
    // The name is an empty string and not null, so it can be printed without a check.
    EXPECT_STREQ(rs->GetName(), "");
    Pass* pass = rs->GetPass(0);
    EXPECT_TRUE(pass->IsLocked());
    EXPECT_NE(pass->GetStateBlock(), nullptr); // recorded when the effect was validated
    // The second argument is text expected in the fatal message, here from the condition that
    // guards a locked pass.
    EXPECT_FATAL(pass->AddRenderState(D3DRS_ZFUNC, 1, false), "(0)");
    EXPECT_FATAL(rs->CreatePass(), "(m_Flags & F_ARENA) == 0");
    EXPECT_FATAL(rs->AddPass(new Pass), "(m_Flags & F_ARENA) == 0");
    // Neither refused call may have added its pass before it stopped.
    EXPECT_EQ(rs->GetNumPasses(), 1);
    EXPECT_EQ(e->GetRefCount(), 2); // the registry, once more, and this caller
    e->Release();
    // Only once per process (until ClearAll frees the blocks).
    EXPECT_FATAL(Load(Bytes(Small())),
                 "s_ArenaPasses==NULL && s_ArenaRenderStates==NULL && s_ArenaPassParams==NULL");
    // Frees the arena's blocks, which the fatal check above insists are null before a load. The
    // caller's reference was released first, so no effect is still held here.
    Shader::ClearAll();
    EXPECT_TRUE(Load(Bytes(Small())));
}

TEST_F(ArenaTest, AnArenaWithoutEffectsHoldsAliasesAndParameters)
{
    Arena a;
    a.Aliases = {{"alias of thirty characters ok", "fx\\A.vfx"}};
    a.Params.Ints = {{"I", 5}};
    ASSERT_TRUE(Load(Bytes(a)));
    // The one effect is the render server's default; the file brought none.
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 1);
    ASSERT_EQ(Shader::GetNumShaderAliases(), 1);
    // The loaded alias keeps the first 23 characters of the 29 in the file; a longer one is cut
    // and not refused.
    EXPECT_STREQ(Shader::GetShaderAlias(0)->Alias, "alias of thirty charact");
    EXPECT_EQ(Params().GetInt(0).Value, 5);
}

TEST_F(ArenaTest, LodsConditionsAndDuplicateKeys)
{
    LogLines log;
    Arena a = Small();
    // A copy has the same condition key as its original, so the second insertion into the state
    // map must fail.
    RenderStateRecord twin = a.RenderStates[0];
    a.RenderStates.push_back(twin); // the same condition key
    EffectRecord e = a.Effects[0];
    e.States = {0, 1};
    // These are positions among the file's effects. In the registry they are one higher, as the
    // default effect is at 0: file effect 1 is loaded effect 2, and 3 is 4.
    e.Lods = {1, 2, 3};
    // Key 7 appears twice and the first entry wins, so it leads to file effect 1. The key with all
    // bits set is an ordinary key here.
    e.Conditions = {{7, 1}, {7, 2}, {0xFFFFFFFFu, 3}};
    EffectRecord lod;
    lod.Name = "fx\\Lod.vfx";
    a.Effects = {e, lod, lod, lod};
    // The three lods share a name, so they get the keys 0, 1 and 2 to be different effects.
    a.Effects[2].Key = 1;
    a.Effects[3].Key = 2;
    // Duplicate keys inside a file are warned about and skipped; they do not refuse the file.
    ASSERT_TRUE(Load(Bytes(a)));
    // The brackets are empty because arena states have no name.
    EXPECT_TRUE(log.Has("WARNING: Failed to insert state () to effect (fx\\Small.vfx).."));
    EXPECT_TRUE(log.Has("WARNING: Failed to insert 1 condition shader to effect (fx\\Small.vfx)"));
    Effect* loaded = Shader::GetLoadedEffect(1);
    EXPECT_EQ(loaded->m_StateMap.size(), 1u);
    ASSERT_EQ(loaded->GetNumLods(), 3);
    EXPECT_EQ(loaded->GetLod(2), Shader::GetLoadedEffect(4));
    EXPECT_EQ(loaded->GetConditionShader(7), Shader::GetLoadedEffect(2));
    EXPECT_EQ(loaded->GetConditionShader(0xFFFFFFFFu), Shader::GetLoadedEffect(4));
}

// The first pass's one dynamic entry, counted in the global, material and object ranges.
static void OneDynamicEntry(Arena& a, const DynamicEntry& d)
{
    auto& pass = a.RenderStates[0].Passes[0];
    pass.Dynamic = {d};
    // The ends have to account for the entries of the pass. Setting them to 1 makes the ranges
    // right for one entry, so a refusal comes from the entry itself.
    pass.DynamicGlobalEnd = pass.DynamicMaterialEnd = pass.DynamicObjectEnd = 1;
}

TEST_F(ArenaTest, ARefusedFileLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* what;
        // Edits the records before they are written, for wrong values in a file that is still well
        // formed. The other function edits the finished bytes, for damage the writer would not
        // produce; either may be null.
        std::function<void(Arena&)> change;
        std::function<void(std::string&)> corrupt;
    };
    // Each case starts from a new Small, so changes do not add up. Where a case needs other data
    // to be right, such as a sampler to refer to, it supplies that as well.
    const std::vector<Case> cases = {
        {"first tag", nullptr, [](std::string& b) { b[0] = 'X'; }},
        {"version 257", [](Arena& a) { a.Version = 257; }, nullptr},
        {"lod slots", [](Arena& a) { a.LodSlots = 4; }, nullptr},
        {"special slots", [](Arena& a) { a.SpecialSlots = 7; }, nullptr},
        {"four lods", [](Arena& a) { a.Effects[0].Lods = {0, 0, 0, 0}; }, nullptr},
        {"a byte more pass parameters", [](Arena& a) { a.ExtraParamBytes = 1; }, nullptr},
        {"a word more pass parameters", [](Arena& a) { a.ExtraParamBytes = 4; }, nullptr},
        {"pass parameters short", [](Arena& a) { a.ExtraParamBytes = -4; }, nullptr},
        {"nine passes", [](Arena& a) { a.RenderStates[0].Passes.resize(9); }, nullptr},
        {"seven textures", [](Arena& a)
         {
             // The entries name sampler 0, so it has to exist, or the file could be refused for
             // the missing sampler and not for the seven textures.
             a.Params.Samplers = {SamplerRecord{"S", 0, 0, {255, 255, 255, 1, 1, 1}}};
             a.RenderStates[0].Passes[0].Textures.assign(7, TextureEntry{0, 0});
         },
         nullptr},
        {"texture of no sampler", [](Arena& a) { a.RenderStates[0].Passes[0].Textures = {{0, 0}}; }, nullptr},
        {"texture stage 16", [](Arena& a)
         {
             a.Params.Samplers = {SamplerRecord{"S", 0, 0, {255, 255, 255, 1, 1, 1}}};
             a.RenderStates[0].Passes[0].Textures = {{16, 0}};
             // The end covers the one texture, which leaves the stage number as what is wrong.
             a.RenderStates[0].Passes[0].TextureObjectEnd = 1;
         },
         nullptr},
        {"texture ends", [](Arena& a)
         {
             a.Params.Samplers = {SamplerRecord{"S", 0, 0, {255, 255, 255, 1, 1, 1}}};
             // Here the end is not raised to 1 as in the case before, so the ranges do not cover
             // the texture.
             a.RenderStates[0].Passes[0].Textures = {{0, 0}};
         },
         nullptr},
        {"dynamic ends", [](Arena& a)
         {
             DynamicEntry d;
             d.Type = 3;
             d.ParamType = {4, 4, 4, 4};
             // The entry is set directly and not through OneDynamicEntry, which would also set the
             // ends and take away what this case is about.
             a.RenderStates[0].Passes[0].Dynamic = {d};
         },
         nullptr},
        {"dynamic float4 beyond the table", [](Arena& a)
         {
             DynamicEntry d;
             d.Type = 4;
             // Small has no float4 parameters, so any index into that table is beyond it.
             d.ParamType = {2, 2, 2, 2};
             OneDynamicEntry(a, d);
         },
         nullptr},
        {"dynamic render state from a float", [](Arena& a)
         {
             // The float exists, so the entry's index is good and its type is what does not fit a
             // render state.
             a.Params.Floats = {{"F", 1}};
             DynamicEntry d;
             d.Type = 0;
             d.ParamType = {0, 0, 0, 0};
             OneDynamicEntry(a, d);
         },
         nullptr},
        {"dynamic type 5", [](Arena& a)
         {
             DynamicEntry d;
             d.Type = 5;
             d.ParamType = {4, 4, 4, 4};
             OneDynamicEntry(a, d);
         },
         nullptr},
        {"dynamic swizzle 16", [](Arena& a)
         {
             DynamicEntry d;
             d.Type = 3;
             d.Swizzle = 16;
             d.ParamType = {4, 4, 4, 4};
             OneDynamicEntry(a, d);
         },
         nullptr},
        {"light kind 4", [](Arena& a)
         {
             a.RenderStates[0].Passes[0].Lights = {{0, 1, 0, 4}};
             // One of the ends counts the light, so the ranges are not what is refused. The light
             // ends case further down leaves them alone on purpose.
             a.RenderStates[0].Passes[0].LightEnds = {0, 0, 0, 0, 0, 0, 1, 0};
         },
         nullptr},
        {"light ends", [](Arena& a) { a.RenderStates[0].Passes[0].Lights = {{0, 1, 0, 0}}; }, nullptr},
        {"blend index", [](Arena& a) { a.RenderStates[0].Blend[2] = 1; }, nullptr},
        {"blend index below -1", [](Arena& a) { a.RenderStates[0].Blend[0] = -2; }, nullptr},
        {"default index", [](Arena& a) { a.Effects[0].Default = 1; }, nullptr},
        {"state index -1", [](Arena& a) { a.Effects[0].States = {-1}; }, nullptr},
        {"special index", [](Arena& a) { a.Effects[0].Special[7] = 5; }, nullptr},
        {"lod index", [](Arena& a) { a.Effects[0].Lods = {1}; }, nullptr},
        {"lod index -1", [](Arena& a) { a.Effects[0].Lods = {-1}; }, nullptr},
        {"condition index", [](Arena& a) { a.Effects[0].Conditions = {{1, 1}}; }, nullptr},
        {"sampler slot", [](Arena& a) { a.Params.Samplers = {SamplerRecord{"S", 4, 0, {255, 255, 255, 1, 1, 1}}}; },
         nullptr},
        {"sampler index", [](Arena& a) { a.Params.Samplers = {SamplerRecord{"S", 3, 8, {255, 255, 255, 1, 1, 1}}}; },
         nullptr},
        {"cut in the effects", nullptr, [](std::string& b) { b.resize(b.size() - 6); }},
        {"cut in the passes", nullptr, [](std::string& b) { b.resize(b.size() / 2); }},
        {"alias count", nullptr, [](std::string& b) { b[8] = 0x7F; }},
    };
    // What a refused file must leave alone: the aliases, the parameters and the registry.
    Params().AddFloat("Kept", 2);
    Effect* held = Shader::CreateEmptyShader("Held", 0);
    // The registry keeps the effect alive. Together with the default effect it makes the count of
    // 2 expected after each refusal.
    held->Release();
    WriteData("fx\\Small.vfx", "renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n");
    std::vector<std::pair<std::string, std::string>> aliases = {{"small", "fx\\Small.vfx"}};
    for (const Case& c : cases)
    {
        // Adds the name of the case to any failure in this round, since the checks are the same
        // for all of them.
        SCOPED_TRACE(c.what);
        Arena a = Small();
        if (c.change)
            c.change(a);
        std::string bytes = Bytes(a);
        if (c.corrupt)
            c.corrupt(bytes);
        // The refused files also serve as seeds for the fuzz target, each named after its case.
        WriteFuzzSeed("shader_arena", std::string("refused_") + c.what, bytes);
        EXPECT_FALSE(Load(bytes));
        EXPECT_EQ(Shader::GetNumLoadedEffects(), 2);
        // Small brings one alias, so zero shows that a refused file does not leave its aliases
        // behind even when the error comes later in the file.
        EXPECT_EQ(Shader::GetNumShaderAliases(), 0);
        EXPECT_EQ(Params().FindFloatIndex("Kept"), 0);
        // Some cases carry a sampler, and it must not show up in the shared tables.
        EXPECT_EQ(Params().GetNumSamplers(), 0u);
    }
    // The arena's blocks are still free, and a whole file loads after the refused ones.
    ASSERT_TRUE(Load(Bytes(Small())));
    // The default effect, the held one and the one from the file.
    EXPECT_EQ(Shader::GetNumLoadedEffects(), 3);
    // A file that loads replaces the parameter tables, so the float that survived the refusals is
    // gone now.
    EXPECT_EQ(Params().FindFloatIndex("Kept"), -1);
    WriteFuzzSeed("shader_arena", "small", Bytes(Small()));
}

TEST_F(ArenaTest, TheShaderListIsReadAfterARefusedArena)
{
    CopyDemoData();
    std::string bytes = Vesk::demoeffects::ArenaBytes();
    // One byte short is enough: the loader must notice the missing end and must not accept what it
    // has read up to there.
    bytes.resize(bytes.size() - 1);
    ASSERT_FALSE(Load(bytes));
    ASSERT_TRUE(Shader::Initialize("Shaders\\shaders.veskvs", "shaders"));
    Effect* cube = Shader::FindEffect("CubeAlias", 0);
    ASSERT_NE(cube, nullptr);
    // The effect comes from the text, so the refused arena left neither effects nor aliases that
    // could get in the way of the list.
    EXPECT_FALSE(cube->IsArenaEffect());
    EXPECT_EQ(cube->GetNumLods(), 1);
    cube->Release();
}

TEST_F(ArenaTest, ARestorePassFollowsItsFlag)
{
    Arena a = Small();
    ASSERT_TRUE(Load(Bytes(a)));
    // The file holds one effect and it is added at the end, so counting from the end steps over
    // the default effect.
    auto last = [] { return Shader::GetLoadedEffect(Shader::GetNumLoadedEffects() - 1); };
    EXPECT_EQ(last()->GetDefaultRenderState()->GetRestorePass(), nullptr);
    // Needed before the second load, as an arena whose blocks are still in use stops the next one
    // with a fatal error.
    Shader::ClearAll();
    // The flag decides whether the state gets a restore pass; without it the pointer stays null,
    // as checked above.
    a.RenderStates[0].HasRestore = true;
    a.RenderStates[0].Restore.RenderStates = {{D3DRS_CULLMODE, D3DCULL_CCW}};
    ASSERT_TRUE(Load(Bytes(a)));
    const Pass* restore = last()->GetDefaultRenderState()->GetRestorePass();
    ASSERT_NE(restore, nullptr);
    ASSERT_EQ(restore->m_RenderStates.Size(), 1);
    EXPECT_EQ(restore->m_RenderStates[0].Value, uint32_t(D3DCULL_CCW));
    // Restore passes get their state block recorded like the ordinary passes of the state.
    EXPECT_NE(restore->GetStateBlock(), nullptr);
}

} // namespace
} // namespace RenderTest
