// Shader programs through the render server on real files and real compiles: the registries and
// their brother chains, the profiles and macros of the keys, the register slots, the include
// handler, and the cache files (written beside and renamed, read back without compiling, refused
// when broken).
#include "Platform/d3dx/D3DXShader.h"
#include "RenderSystem/ShaderBuild.h"
#include "RenderTestSupport.h"
#include "resvault/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace RenderTest;

namespace
{

// A vertex program that reads the world-view-projection, and the fog constants when the key
// asks for fog.
const char* const kProbeVs = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
#ifdef FOG_ENABLED
float4 TFogParameters;
#endif
float4 VS(float4 p : POSITION) : POSITION
{
    float4 o = mul(p, TWorldViewProjection);
#ifdef FOG_ENABLED
    o += TFogParameters;
#endif
    return o;
}
)";

// The version tag has to stay the first 20 characters of the text. One test drops it with kProbePs
// + 20, and another overwrites the six characters at offset 13 ("ps_2_0") to ask for a different
// profile; kProbeVs keeps the same layout for that reason.
const char* const kProbePs = R"(// <version: ps_2_0>
float4 Color0;
float4 AlphaRef;
float4 PS() : COLOR { return Color0 + AlphaRef; }
)";

// Neither the bones palette nor the world-view-projection.
const char* const kOffsetVs = R"(// <version: vs_2_0>
float4 Offset;
float4 VS(float4 p : POSITION) : POSITION { return p + Offset; }
)";

// Puts the three probe sources into the data folder but starts no server. Each test starts its
// own, because some must first copy more shaders or script an adapter that the server is to find.
class ShaderTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        Write("Shaders/Probe.vsh", kProbeVs);
        Write("Shaders/Probe.psh", kProbePs);
        Write("Shaders/Offset.vsh", kOffsetVs);
    }
    // Tests compare this with a value taken earlier in the same test where they can, so references
    // the server holds for other reasons do not disturb the counts.
    int32_t ServerRefs() const { return m_Server->GetRefCount(); }
    // Compiles the probe for the default key with cache files on: its code, and the bytes of the
    // cache file it left.
    std::vector<uint32_t> CompileProbeToCache(std::string& file)
    {
        // The variable stays on after the return. Callers that plant their own cache file next
        // have to switch it off, or a compile would write over that file.
        SetVar("r_shadercache", true);
        VertexShader* compiled = m_Server->GetVertexShader("vs:Probe.vsh");
        EXPECT_NE(compiled, nullptr);
        if (compiled == nullptr)
            return {};
        // Copied before the release, which may destroy the program. The release also matters to
        // the callers: while a program lives, the registry answers the next request with it and no
        // cache file is looked at.
        std::vector<uint32_t> tokens = compiled->GetShader()->Tokens();
        compiled->Release();
        file = Read(kProbeCache);
        return tokens;
    }
    // The name is the source's file name, then ".#" and the key's numbers in the order flags,
    // point lights, directional lights, texture coordinates. The default key has none of the first
    // three and one texture coordinate set, hence 0_0_0_1.
    static constexpr const char* kProbeCache = "user/Cache/Probe.vsh.#0_0_0_1";
    // A vertex cache file with register slot 5 (which the probe leaves unused) set to 77: a
    // program that comes back with it was served from the file.
    static std::string Marked(const std::string& file)
    {
        // The code size is the fourth word of the 16-byte header. The code follows the header, and
        // the two-byte register slots follow the code, so slot 5 lies at 16 + codeSize + 10: with
        // 200 bytes of code, at byte 226. The file must reach at least that far, as nothing here
        // checks it.
        uint32_t codeSize = 0;
        std::memcpy(&codeSize, file.data() + 12, 4);
        std::string marked = file;
        const uint16_t mark = kMark;
        std::memcpy(marked.data() + 16 + codeSize + 2 * 5, &mark, 2);
        return marked;
    }
    // Must differ from 0xFFFF, which is what a freshly compiled probe reports for slot 5;
    // otherwise a served program and a compiled one would look the same.
    static constexpr uint16_t kMark = 77;
};

// With no lights and one texture coordinate set, Key(0) describes the same program as a request
// without a key. The number of projectors is not a parameter; tests that need it set it on the
// result.
VertexShaderKey Key(uint32_t flags, uint16_t points = 0, uint16_t dirs = 0, uint8_t texcoords = 1)
{
    VertexShaderKey k;
    k.flags = flags;
    k.numPointLights = points;
    k.numDirLights = dirs;
    k.numTexCoords = texcoords;
    return k;
}

// Writes a macro list as one line for comparing. The list ends at the entry whose name is null,
// and a null list gives an empty text. A macro with an empty definition appears as its bare name,
// and each entry is followed by a space, so expected texts end in one too.
std::string MacroText(const D3DXMACRO* m)
{
    std::string text;
    for (; m != nullptr && m->Name != nullptr; ++m)
        text += std::string(m->Name) + (m->Definition[0] ? "=" + std::string(m->Definition) : "") + " ";
    return text;
}

} // namespace

// Programs of one path form a chain in which only the first brother is linked into the hash
// bucket. The test builds a chain of three, puts a second path into the same bucket, then releases
// programs in an order that removes the first, the last and finally the only brother.
TEST_F(ShaderTest, OnePathWithOtherKeysHangsOffTheFirstAsBrothersUntilItGoes)
{
    ASSERT_TRUE(StartServer());
    // Taken after the start, so that the differences below count only what the programs add.
    const int32_t refs = ServerRefs();
    const VertexShaderKey a = Key(0), b = Key(VSK_FOG_ENABLED), c = Key(0, 2);
    VertexShader* first = m_Server->GetVertexShader("vs:Probe.vsh", &a);
    VertexShader* second = m_Server->GetVertexShader("vs:Probe.vsh", &b);
    VertexShader* third = m_Server->GetVertexShader("vs:Probe.vsh", &c);
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first, second);
    EXPECT_EQ(ServerRefs(), refs + 3); // one per program
    // A repeated request finds the living program and adds a reference to it, not to the server.
    // Program counts start at 0, so two requests read as 1, and the Release that gives up the last
    // reference returns -1.
    EXPECT_EQ(m_Server->GetVertexShader("vs:Probe.vsh", &b), second);
    EXPECT_EQ(second->GetRef(), 1);
    EXPECT_EQ(ServerRefs(), refs + 3);

    // Kept in a local because first is gone by the time the bucket is looked at again. The hash is
    // taken of the resolved path, with the folder in place of the "vs:" prefix.
    const int32_t bucket = first->m_HashID;
    EXPECT_EQ(bucket, GetNameHashIndex<16>("Shaders\\Probe.vsh"));
    EXPECT_EQ(second->m_HashID, bucket);
    // m_LastBrother is kept on the first brother, so a new one can be appended without walking the
    // chain. The second brother's m_PrevBrother is null and not the first: the way back to the
    // first is m_FirstBrother, and m_PrevBrother links only the later ones.
    EXPECT_EQ(first->m_NextBrother, second);
    EXPECT_EQ(first->m_LastBrother, third);
    EXPECT_EQ(first->m_FirstBrother, nullptr);
    EXPECT_EQ(second->m_FirstBrother, first);
    EXPECT_EQ(second->m_PrevBrother, nullptr);
    EXPECT_EQ(third->m_PrevBrother, second);
    EXPECT_EQ(second->m_NextBrother, third);
    // Only first brothers are in the bucket.
    EXPECT_EQ(second->m_Next, nullptr);
    EXPECT_EQ(second->m_Prev, nullptr);

    // Another path of the same bucket after the first brother.
    std::string other;
    // Tries P0.vsh, P1.vsh and so on until one falls into the probe's bucket. With 16 buckets this
    // takes few tries, and the loop has no other end.
    for (int i = 0; other.empty(); ++i)
    {
        const std::string name = "P" + std::to_string(i) + ".vsh";
        // Hashed with the folder in front, as the registry does; the bare file name could land in
        // another bucket.
        if (GetNameHashIndex<16>(("Shaders\\" + name).c_str()) == bucket)
            other = name;
    }
    // The neighbour needs a real source, since the request below compiles it.
    Write("Shaders/" + other, kProbeVs);
    VertexShader* neighbour = m_Server->GetVertexShader(("vs:" + other).c_str(), &a);
    ASSERT_NE(neighbour, nullptr);
    const ShaderHashTable<VertexShader>& table = m_Server->GetVertexShaderTable();
    ASSERT_EQ(table.m_Tail[bucket], neighbour);

    // The first goes: the second becomes the first brother, at the bucket's tail.
    EXPECT_EQ(first->Release(), -1);
    // The promoted brother is not put in the place of the one that went. It is appended to the
    // bucket, so the order changes from first, neighbour to neighbour, second.
    EXPECT_EQ(table.m_Tail[bucket], second);
    EXPECT_EQ(neighbour->m_Next, second);
    EXPECT_EQ(second->m_FirstBrother, nullptr);
    EXPECT_EQ(second->m_NextBrother, third);
    // The new first brother takes over the end of the chain, and the one after it loses its
    // m_PrevBrother, because its predecessor is now the first. Had third kept its old links, it
    // would point at a program that is gone.
    EXPECT_EQ(second->m_LastBrother, third);
    EXPECT_EQ(third->m_FirstBrother, second);
    EXPECT_EQ(third->m_PrevBrother, nullptr);
    // Looks the third one up through the new first brother, which proves the chain can still be
    // searched. The next release only gives back the reference this request added.
    EXPECT_EQ(m_Server->GetVertexShader("vs:Probe.vsh", &c), third);
    third->Release();

    // A brother in the middle and the last one go; the first keeps its last brother right.
    EXPECT_EQ(second->Release(), 0);
    // The second was requested twice, so its release above leaves it alive with a count of 0. The
    // third has a single reference left and goes here.
    EXPECT_EQ(third->Release(), -1);
    EXPECT_EQ(second->m_NextBrother, nullptr);
    // A program without brothers has a null m_LastBrother; it does not point to itself.
    EXPECT_EQ(second->m_LastBrother, nullptr);
    EXPECT_EQ(second->Release(), -1);
    EXPECT_EQ(neighbour->Release(), -1);
    EXPECT_EQ(table.m_Head[bucket], nullptr);
    // All four programs have gone, and each has given back its one server reference.
    EXPECT_EQ(ServerRefs(), refs);
}

// The comparison ignores case in the prefix as well as in the path, so both spellings reach one
// registry entry and no second compile takes place.
TEST_F(ShaderTest, SpellingsOfAPathThatDifferInCaseShareOneProgram)
{
    ASSERT_TRUE(StartServer());
    VertexShader* lower = m_Server->GetVertexShader("vs:Probe.vsh");
    VertexShader* upper = m_Server->GetVertexShader("VS:PROBE.VSH");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower->GetRef(), 1);
    // Only the letters a to z fold.
    Write("Shaders/Probe\xE4.vsh", kProbeVs);
    // In Latin-1 the two bytes are the small and capital form of one letter. A fold that followed
    // the locale would merge these two files into one program.
    Write("Shaders/Probe\xC4.vsh", kProbeVs);
    VertexShader* a = m_Server->GetVertexShader("vs:Probe\xE4.vsh");
    VertexShader* b = m_Server->GetVertexShader("vs:Probe\xC4.vsh");
    EXPECT_NE(a, b);
    // lower and upper are the same pointer, so the list releases that program twice, once for each
    // request.
    for (VertexShader* s : {lower, upper, a, b})
        if (s != nullptr)
            s->Release();
}

// Bit 12 is part of the key in the registry but is masked out of the cache name. Sharing the file
// is harmless because the bit defines no macro, and so both keys compile to the same code.
TEST_F(ShaderTest, PixelKeysThatDifferOnlyInBit12AreTwoProgramsWithOneCacheName)
{
    ASSERT_TRUE(StartServer());
    const PixelShaderKey plain = PSK_DETAIL_ENABLED, marked = PSK_DETAIL_ENABLED | PSK_NO_MACRO;
    PixelShader* a = m_Server->GetPixelShader("ps:Probe.psh", &plain);
    PixelShader* b = m_Server->GetPixelShader("ps:Probe.psh", &marked);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    std::string pa, pb;
    ASSERT_TRUE(RenderServer::GetShaderCachePath(a->GetName(), a->GetKey(), pa));
    ASSERT_TRUE(RenderServer::GetShaderCachePath(b->GetName(), b->GetKey(), pb));
    EXPECT_EQ(pa, pb);
    // The root is used as it was set, and "Cache" with a backslash is appended, which is why the
    // path mixes both separators. Tests that read the file through the disk write the same place
    // with slashes.
    EXPECT_EQ(pa, m_Dir + "/user/Cache\\Probe.psh.#32");
    a->Release();
    b->Release();
}

TEST(ShaderKeys, VertexCacheNamesKeepTheirNumbersApart)
{
    // Joined without a separator these two would be "#1120" and "#1120".
    EXPECT_NE(ShaderKeyText(Key(1, 12)), ShaderKeyText(Key(11, 2)));
    // Flags, point lights, directional lights and texture coordinates, in that order and in
    // decimal.
    EXPECT_EQ(ShaderKeyText(Key(1, 12, 3, 2)), "#1_12_3_2");
    VertexShaderKey k = Key(0x8001, 0, 0, 4);
    k.numProjectors = 2;
    // The flags 0x8001 read as 32769. The last number holds two counts, the projectors in the high
    // byte and the texture coordinates in the low one: 2 * 256 + 4 = 516.
    EXPECT_EQ(ShaderKeyText(k), "#32769_0_0_516");
    // 0x03001001 without bit 12 is 0x03000001, which is 50331649 in decimal.
    EXPECT_EQ(ShaderKeyText(PixelShaderKey(0x03001001)), "#50331649");
}

// Whatever precedes the last separator, slash or backslash, is dropped, so a source in a subfolder
// still caches into the one Cache folder. What remains must name a file.
TEST_F(ShaderTest, CacheNamesTakeOnlyAPlainFileName)
{
    std::string path;
    const PixelShaderKey key = 0;
    EXPECT_TRUE(RenderServer::GetShaderCachePath("Shaders\\sub/Probe.psh", key, path));
    EXPECT_EQ(path, m_Dir + "/user/Cache\\Probe.psh.#0");
    EXPECT_TRUE(RenderServer::GetShaderCachePath("Shaders/x\\y.psh", key, path));
    EXPECT_EQ(path, m_Dir + "/user/Cache\\y.psh.#0");
    // These leave "..", ".." again, nothing and "." after the last separator; each would name a
    // folder instead of a file in the cache.
    for (const char* bad : {"Shaders\\..", "../..", "Shaders/", "."})
        EXPECT_FALSE(RenderServer::GetShaderCachePath(bad, key, path)) << bad;
    // Without a root there is no place for the cache, so even a good name is refused.
    m_Root->SetRootPath("shadercache", nullptr);
    EXPECT_FALSE(RenderServer::GetShaderCachePath("Shaders\\Probe.psh", key, path));
}

// The lists are compared as whole texts, so the order of the macros is checked along with their
// presence. A macro added to the builders has to be added here at the same position.
TEST(ShaderKeys, MacroListsFollowTheBitsOfTheKeys)
{
    struct Case
    {
        VertexShaderKey key;
        const char* macros;
    };
    // VSK_AMBIENT_OFF works the other way round from the other flags: AMBIENT_ENABLED is defined
    // while the bit is clear, so even Key(0) has it. Light and projector counts are left out when
    // they are zero, but NUM_TEXCOORDS is written even for 0.
    VertexShaderKey projectors = Key(VSK_AMBIENT_OFF, 0, 0, 2);
    projectors.numProjectors = 3;
    const Case vertex[] = {
        {Key(0), "NUM_TEXCOORDS=1 AMBIENT_ENABLED BONES_PALETTE_SIZE=24 "},
        {projectors, "NUM_PROJECTORS=3 NUM_TEXCOORDS=2 BONES_PALETTE_SIZE=24 "},
        {Key(VSK_FOG_ENABLED | VSK_LIGHTING_ENABLED | VSK_VERTEX_COLORS_ENABLED | VSK_SPECULAR_ENABLED |
                 VSK_BATCHING_ENABLED | VSK_INTENSITY_ENABLED | VSK_AMBIENT_OFF,
             4, 2, 0),
         "NUM_POINTLIGHTS=4 NUM_DIRLIGHTS=2 NUM_TEXCOORDS=0 FOG_ENABLED LIGHTING_ENABLED BATCHING_ENABLED "
         "VERTEX_COLORS_ENABLED INTENSITY_ENABLED SPECULAR_ENABLED BONES_PALETTE_SIZE=24 "},
        // The first skinning bit wins.
        {Key(VSK_SKIN_BONES_3 | VSK_SKIN_BONES_4 | VSK_AMBIENT_OFF),
         "NUM_TEXCOORDS=1 SKIN_BONES=3 BONES_PALETTE_SIZE=24 "},
        {Key(VSK_SKIN_BONES_2 | VSK_SKIN_BONES_3 | VSK_AMBIENT_OFF),
         "NUM_TEXCOORDS=1 SKIN_BONES=2 BONES_PALETTE_SIZE=24 "},
        {Key(VSK_AMBIENT_CUBE | VSK_SPHERICAL_HARMONICS | VSK_SKIN_BONES_4 | VSK_DEFORM_ENABLED |
             VSK_BUMP_ENABLED | VSK_SHADOWS_ENABLED | VSK_PARALLAX_ENABLED),
         "NUM_TEXCOORDS=1 AMBIENT_ENABLED AMBIENT_CUBE SPHERICAL_HARMONICS SKIN_BONES=4 DEFORM_ENABLED "
         "BUMP_ENABLED SHADOWS_ENABLED PARALLAX_ENABLED BONES_PALETTE_SIZE=24 "},
    };
    // The second argument is the size of the bones palette, which ends every vertex list.
    for (const Case& c : vertex)
        EXPECT_EQ(MacroText(MakeVertexShaderMacros(c.key, 24)), c.macros) << c.macros;

    // Compared with null directly, because MacroText would give the same empty text for a null
    // list and for an empty one.
    EXPECT_EQ(MakePixelShaderMacros(0, nullptr, 0), nullptr);
    // The shader model and the device's features come from the arguments, not from the key, so a
    // key of 0 still gets a list here.
    EXPECT_EQ(MacroText(MakePixelShaderMacros(
                  0, "3", RenderServer::RSF_HW_SHADOW_MAPS | RenderServer::RSF_3DC_TEXTURES)),
              "SHADER_MODEL=3 HARDWARE_SHADOWMAP USE_3DC ");
    // Every bit but bit 12 is set. The top byte is the number of point lights, so 0xFF there
    // becomes NUM_POINTLIGHTS=255.
    EXPECT_EQ(
        MacroText(MakePixelShaderMacros(0xFFFFEFFFu, "2", 0)),
        "SHADER_MODEL=2 SPECULARMASK_ENABLED PARALLAX_ENABLED AMBIENT_ENABLED FOG_ENABLED AMBIENT_CUBE "
        "SPECULAR_ENABLED DIFFUSE_ENABLED SHADOWS_ENABLED LIGHTS_ENABLED DETAIL_ENABLED LIGHTMAP_ENABLED "
        "RIMLIGHT_ENABLED BUMP_ENABLED EMISSIVECOLOR_ENABLED ALPHATEST_ENABLED NUM_POINTLIGHTS=255 ");
    // Bit 12 defines nothing.
    EXPECT_EQ(MakePixelShaderMacros(PSK_NO_MACRO, nullptr, 0), nullptr);
}

// A slot reads 0xFFFF when the program has no such constant. The bones palette and the
// world-view-projection are the exceptions in compiled vertex programs: they read 0, so a 0 there
// does not tell whether the program uses the matrix.
TEST_F(ShaderTest, RegisterSlotsComeFromTheConstantTableWithRegisterZeroForTheTwoVertexMatrices)
{
    ASSERT_TRUE(StartServer());
    const VertexShaderKey fog = Key(VSK_FOG_ENABLED);
    VertexShader* probe = m_Server->GetVertexShader("vs:Probe.vsh", &fog);
    VertexShader* offset = m_Server->GetVertexShader("vs:Offset.vsh");
    PixelShader* pixel = m_Server->GetPixelShader("ps:Probe.psh");
    ASSERT_TRUE(probe && offset && pixel);
    // The key's macro reached the compiler: the fog constants are read.
    EXPECT_NE(probe->GetRegister(VertexShader::R_FOGPARAMETERS), 0xFFFF);
    // Being unequal to 0xFFFF would prove nothing for the matrix, as it reads 0 when absent too.
    // The check is that the two constants do not share a register.
    EXPECT_NE(probe->GetRegister(VertexShader::R_WORLDVIEWPROJ),
              probe->GetRegister(VertexShader::R_FOGPARAMETERS));
    EXPECT_EQ(probe->GetRegister(VertexShader::R_BONESPALETTE), 0);
    EXPECT_EQ(probe->GetRegister(VertexShader::R_WORLD), 0xFFFF);
    EXPECT_EQ(probe->GetRegister(VertexShader::R_NONE), 0xFFFF);
    // Neither matrix: both report register 0.
    EXPECT_EQ(offset->GetRegister(VertexShader::R_BONESPALETTE), 0);
    EXPECT_EQ(offset->GetRegister(VertexShader::R_WORLDVIEWPROJ), 0);
    EXPECT_EQ(offset->GetRegister(VertexShader::R_DIFFUSECOLOR), 0xFFFF);
    EXPECT_NE(pixel->GetRegister(PixelShader::R_COLOR0), 0xFFFF);
    EXPECT_NE(pixel->GetRegister(PixelShader::R_ALPHAREF), 0xFFFF);
    EXPECT_EQ(pixel->GetRegister(PixelShader::R_FOGCOLOR), 0xFFFF);
    // Without the flag the source does not even declare the fog constant, so its slot is empty.
    // Together with the fog key above, this shows that each key got its own compile.
    const VertexShaderKey plain = Key(0);
    VertexShader* noFog = m_Server->GetVertexShader("vs:Probe.vsh", &plain);
    ASSERT_NE(noFog, nullptr);
    EXPECT_EQ(noFog->GetRegister(VertexShader::R_FOGPARAMETERS), 0xFFFF);
    for (VertexShader* s : {probe, offset, noFog})
        s->Release();
    pixel->Release();
}

// Assembled code comes without a constant table, so there is nothing to fill the slots from. Even
// the two matrices stay at 0xFFFF here, although compiled programs report 0 for them.
TEST_F(ShaderTest, AssembledProgramsKeepEveryRegisterUnused)
{
    Write("Shaders/Flat.vsa", "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    Write("Shaders/Flat.psa", "ps_2_0\nmov oC0, c0\n");
    Write("Shaders/Broken.psa", "ps_2_0\nfoo r0\n");
    ASSERT_TRUE(StartServer());
    // The extension decides between assembling and compiling, and it is recognised in capitals
    // too.
    VertexShader* vs = m_Server->GetVertexShader("vs:Flat.VSA");
    PixelShader* ps = m_Server->GetPixelShader("ps:Flat.psa");
    ASSERT_TRUE(vs && ps);
    EXPECT_EQ(D3DXGetShaderVersion(vs->GetShader()->Tokens().data()), D3DVS_VERSION(2, 0));
    for (uint32_t i = 0; i < VertexShader::NUM_REGISTERS; ++i)
        EXPECT_EQ(vs->GetRegister(i), 0xFFFF) << i;
    for (uint32_t i = 0; i < PixelShader::NUM_REGISTERS; ++i)
        EXPECT_EQ(ps->GetRegister(i), 0xFFFF) << i;
    vs->Release();
    ps->Release();
    {
        LogLines log;
        // Called directly, the create function warns and returns null. The same broken file
        // requested through the registry is fatal, as the end of the test shows.
        EXPECT_EQ(m_Server->CreateAsmPShader("ps:Broken.psa", false), nullptr);
        EXPECT_TRUE(log.Has("WARNING: Failed to compile (Shaders\\Broken.psa) -> line 2: error:"))
            << log.All();
        // A file that is not found is reported by the name as requested, prefix included; a failed
        // compile is reported by the resolved path.
        EXPECT_EQ(m_Server->CreateAsmPShader("ps:Missing.psa", false), nullptr);
        EXPECT_TRUE(log.Has("WARNING: File <ps:Missing.psa> not found.")) << log.All();
    }
    // Requests through the registry are fatal.
    EXPECT_FATAL(m_Server->GetPixelShader("ps:Broken.psa"),
                 "Failed to compile (Shaders\\Broken.psa) -> line 2");
}

TEST_F(ShaderTest, AFileWithoutItsTargetVersionGivesNoProgram)
{
    // The tag is present, but behind 384 blanks it lies too far into the file to be found. The tag
    // at the start of kProbePs is cut off, so it cannot be found in its place.
    Write("Shaders/NoVersion.psh", std::string(384, ' ') + "// <version: ps_2_0>\n" + (kProbePs + 20));
    // A tag with nothing after the colon counts as no version. In OtherName below, "versions" and
    // "Version" do not match either: the name must be exact, letter case included.
    Write("Shaders/Empty.psh", "// <version: >\nfloat4 PS() : COLOR { return 0; }\n");
    Write("Shaders/Adjacent.psh", "// <name: x><version: ps_2_0>\nfloat4 PS() : COLOR { return 0; }\n");
    Write("Shaders/OtherName.psh",
          "// <versions: ps_2_0> <Version: ps_2_0>\nfloat4 PS() : COLOR { return 0; }\n");
    ASSERT_TRUE(StartServer());
    LogLines log;
    for (const char* name : {"ps:NoVersion.psh", "ps:Empty.psh", "ps:OtherName.psh"})
    {
        EXPECT_EQ(m_Server->CreateHLSLPShader(name, 0, false), nullptr) << name;
        EXPECT_TRUE(log.Has(std::string("WARNING: Target version not specified for pixel shader ") + name))
            << log.All();
    }
    // A token right after another is read too.
    PixelShader* adjacent = m_Server->CreateHLSLPShader("ps:Adjacent.psh", 0, false);
    EXPECT_NE(adjacent, nullptr);
    if (adjacent != nullptr)
        adjacent->Release();
    // What is a warning from the create function stops the program when the request comes through
    // the registry.
    EXPECT_FATAL(m_Server->GetPixelShader("ps:NoVersion.psh"),
                 "Target version not specified for pixel shader");
    // A '<' that runs on for more than 256 characters is broken.
    Write("Shaders/Long.vsh", "// <" + std::string(300, 'x') + ">\n");
    // Unlike an absent version, a broken tag is fatal even when the create function is called
    // directly.
    EXPECT_FATAL(m_Server->CreateHLSLVShader("vs:Long.vsh", Key(0), false),
                 "Keyword broken or too long (>256)");
}

TEST_F(ShaderTest, AFailedCompileReportsTheKey)
{
    Write("Shaders/Bad.vsh", "// <version: vs_2_0>\nfloat4 VS() : POSITION { return undefined; }\n");
    ASSERT_TRUE(StartServer());
    LogLines log;
    // The key is written to the log in readable form, so that a failure can be traced to one
    // variant of the source. AmbientEnabled reads 1 below because the key leaves VSK_AMBIENT_OFF
    // clear.
    EXPECT_EQ(m_Server->CreateHLSLVShader("vs:Bad.vsh", Key(VSK_FOG_ENABLED, 3, 1), false), nullptr);
    EXPECT_TRUE(log.Has("Shader: vs:Bad.vsh"));
    EXPECT_TRUE(log.Has("NumDirectionalLights: 1"));
    EXPECT_TRUE(log.Has("NumPointLights      : 3"));
    EXPECT_TRUE(log.Has("FogEnabled          : 1"));
    EXPECT_TRUE(log.Has("AmbientEnabled      : 1"));
    EXPECT_TRUE(log.Has("WARNING: Failed to compile (Shaders\\Bad.vsh) -> line 2")) << log.All();
    // The vertex report above has lines with the same labels, such as FogEnabled. Left in the log,
    // they could satisfy the checks meant for the pixel report.
    log.lines.clear();
    Write("Shaders/Bad.psh", "// <version: ps_2_0>\nfloat4 PS() : COLOR { return undefined; }\n");
    // The light count sits in the top byte of a pixel key, so 2u << 24 asks for two point lights.
    EXPECT_EQ(m_Server->CreateHLSLPShader("ps:Bad.psh", (2u << 24) | PSK_FOG_ENABLED, false), nullptr);
    EXPECT_TRUE(log.Has("NumPointLights      : 2"));
    EXPECT_TRUE(log.Has("FogEnabled          : 1"));
    EXPECT_TRUE(log.Has("SpecularMask        : 0"));
    EXPECT_FATAL(m_Server->GetVertexShader("vs:Bad.vsh"), "Failed to compile (Shaders\\Bad.vsh)");
}

// The version written in a source is a wish that is fitted to the device. Three devices are tried,
// and the version token in the code shows which profile was really used.
TEST_F(ShaderTest, ProfilesFollowTheDeviceAndPs2aIsSwitchedOffWithoutItsCapabilities)
{
    // Swaps the six characters of the profile name in a probe. "// <version: " is 13 characters
    // long, so the name starts at offset 13, and the new one must have six characters too if the
    // rest is to stay intact.
    auto target = [](const char* text, const char* version)
    {
        std::string t = text;
        return t.replace(13, 6, version);
    };
    Write("Shaders/Ps14.psh", target(kProbePs, "ps_1_4"));
    Write("Shaders/Best.psh", target(kProbePs, "ps_3_2"));
    Write("Shaders/Best.vsh", target(kProbeVs, "vs_3_2"));
    // SHADER_MODEL is the best model of the first device that compiles a pixel program.
    Write("Shaders/ModelUse.psh", "// <version: ps_2_0>\n#if SHADER_MODEL == 3\nfloat4 Color0;\n#define C "
                                  "Color0\n#else\nfloat4 Color1;\n#define C Color1\n#endif\n"
                                  "float4 PS() : COLOR { return C; }\n");
    // Creates a program outside the registry and returns the version token of its code, or 0 if no
    // code was given back, which matches no row of the table.
    auto version = [&](bool pixel, const char* path)
    {
        // Receives a buffer of its own, which stays valid after the program is released and has to
        // be released separately below.
        ID3DXBuffer* code = nullptr;
        uint32_t v = 0;
        if (pixel)
        {
            if (PixelShader* ps = m_Server->CreateHLSLPShader(path, 0, true, &code))
                ps->Release();
        }
        else if (VertexShader* vs = m_Server->CreateHLSLVShader(path, Key(0), true, &code))
            vs->Release();
        if (code != nullptr)
        {
            // The first token of Direct3D shader code is its version.
            v = D3DXGetShaderVersion(static_cast<const uint32_t*>(code->GetBufferPointer()));
            code->Release();
        }
        return v;
    };
    // The first three numbers describe the scripted device and are ignored when scripted is false.
    // The rest are the versions expected for the four sources and the state of r_use_ps2a
    // afterwards.
    struct Device
    {
        bool scripted;
        uint32_t vs, ps, caps;
        uint32_t ps20, ps14, best, bestVs;
        bool ps2a;
    };
    // Version 2.1 stands for ps_2_a. With both capabilities a request for ps_2_0 is raised to it;
    // the last device has only predication, so it stays at 2.0 and the variable is switched off.
    const uint32_t both = D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_PREDICATION;
    // The shader model 3 device has to come first, since SHADER_MODEL is fixed by the first device
    // and the loop expects 3 on all of them.
    const Device devices[] = {
        {false, 0, 0, 0, D3DPS_VERSION(2, 1), D3DPS_VERSION(2, 1), D3DPS_VERSION(3, 0), D3DVS_VERSION(3, 0),
         true},
        {true, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), both, D3DPS_VERSION(2, 1), D3DPS_VERSION(2, 1),
         D3DPS_VERSION(2, 1), D3DVS_VERSION(2, 0), true},
        {true, D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), D3DPS20CAPS_PREDICATION, D3DPS_VERSION(2, 0),
         D3DPS_VERSION(2, 0), D3DPS_VERSION(2, 0), D3DVS_VERSION(1, 1), false},
    };
    for (const Device& d : devices)
    {
        // The position in the table, found from the address, which works because d is a reference
        // into the array. It names the failing device in the messages.
        const size_t n = size_t(&d - devices);
        if (d.scripted)
        {
            Gpu::ScriptedAdapter adapter;
            adapter.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
            adapter.scriptShaderCaps = true;
            adapter.vertexShaderVersion = d.vs;
            adapter.pixelShaderVersion = d.ps;
            adapter.ps20Caps = d.caps;
            // Has to happen before the server starts, because that is when the device is made.
            Gpu::SetScriptedAdapters({adapter});
        }
        ASSERT_TRUE(StartServer()) << n;
        EXPECT_EQ(version(true, "ps:Probe.psh"), d.ps20) << n;
        EXPECT_EQ(version(true, "ps:Ps14.psh"), d.ps14) << n;
        EXPECT_EQ(version(true, "ps:Best.psh"), d.best) << n;
        EXPECT_EQ(version(false, "vs:Best.vsh"), d.bestVs) << n;
        EXPECT_EQ(GetVar("r_use_ps2a"), d.ps2a) << n;
        PixelShader* model = m_Server->GetPixelShader("ps:ModelUse.psh");
        ASSERT_NE(model, nullptr);
        // Fixed by the first device, a shader model 3 one.
        EXPECT_NE(model->GetRegister(PixelShader::R_COLOR0), 0xFFFF) << n;
        // If SHADER_MODEL had followed the current device, the two shader model 2 devices would
        // have taken the other branch and used Color1.
        EXPECT_EQ(model->GetRegister(PixelShader::R_COLOR1), 0xFFFF) << n;
        model->Release();
        // Each round needs a new device, so the server goes before the next adapter is scripted.
        StopServer();
    }
}

TEST_F(ShaderTest, IncludesAreFoundInTheShadersFolderAndTheirBuffersGiven)
{
    Write("Shaders/Common.inc", "float4 Color0;\n");
    Write("Shaders/Include.psh",
          "// <version: ps_2_0>\n#include \"Common.inc\"\nfloat4 PS() : COLOR { return Color0; }\n");
    Write("Shaders/Missing.psh",
          "// <version: ps_2_0>\n#include \"None.inc\"\nfloat4 PS() : COLOR { return 0; }\n");
    // The path leads to a file that exists, so the failure expected below comes from the ".." in
    // the name and not from an absent file.
    Write("Shaders/Escape.psh",
          "// <version: ps_2_0>\n#include \"../Shaders/Common.inc\"\nfloat4 PS() : COLOR { return 0; }\n");
    Write("Shaders/Zero.inc", "");
    Write("Shaders/Zero.psh",
          "// <version: ps_2_0>\n#include \"Zero.inc\"\nfloat4 PS() : COLOR { return 0; }\n");
    ASSERT_TRUE(StartServer());
    PixelShader* ps = m_Server->GetPixelShader("ps:Include.psh");
    ASSERT_NE(ps, nullptr);
    EXPECT_NE(ps->GetRegister(PixelShader::R_COLOR0), 0xFFFF);
    // Every buffer opened for an include has been closed again, and no program is left marked as
    // being compiled. A leftover of either kind would carry over into the next compile.
    EXPECT_EQ(ShaderIncluder::Get().GetOpenCount(), 0u);
    EXPECT_EQ(ShaderIncluder::GetCompiling(), nullptr);
    ps->Release();
    EXPECT_FATAL(m_Server->GetPixelShader("ps:Missing.psh"), "Include file <None.inc> not found.");
    EXPECT_FATAL(m_Server->GetPixelShader("ps:Escape.psh"),
                 "Include file <../Shaders/Common.inc> not found.");
    EXPECT_FATAL(m_Server->GetPixelShader("ps:Zero.psh"), "Include file <Zero.inc> zero sized.");
}

// Other programs each hold one reference on the server. If the server's own default program did so
// as well, the server would keep itself alive.
TEST_F(ShaderTest, TheDefaultVertexProgramIsHeldWithoutHoldingTheServer)
{
    // The fixture writes no Default.vsh, so the demo shaders are copied in before the server
    // starts.
    CopyDemoShaders();
    ASSERT_TRUE(StartServer());
    VertexShader* held = m_Server->GetDefaultVertexShader();
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->GetName(), "Shaders\\Default.vsh");
    EXPECT_EQ(m_Server->GetRefCount(), 0);
    EXPECT_EQ(held->GetKey(), VertexShaderKey());
    // The default program is registered like the others, so asking for it by path gives the same
    // object with one more reference.
    EXPECT_EQ(m_Server->GetVertexShader("vs:Default.vsh"), held);
    held->Release();
    // Removing every program gives the server its references back, whatever the programs' holders
    // kept.
    VertexShader* kept = m_Server->GetVertexShader("vs:Probe.vsh");
    ASSERT_NE(kept, nullptr);
    // Two holders of one program still mean a single server reference, which is why the count
    // below is 1.
    kept->AddRef();
    EXPECT_EQ(m_Server->GetRefCount(), 1);
    // Drops the programs whatever their counts are. The test uses neither held nor kept after
    // this, and no release follows for them.
    m_Server->RemoveAllShaders();
    EXPECT_EQ(m_Server->GetDefaultVertexShader(), nullptr);
    EXPECT_EQ(m_Server->GetRefCount(), 0);
    for (int32_t b = 0; b < 16; ++b)
        EXPECT_EQ(m_Server->GetVertexShaderTable().m_Head[b], nullptr);
}

TEST_F(ShaderTest, ACacheFileIsWrittenOnceAndServesTheNextRequestWithoutCompiling)
{
    ASSERT_TRUE(StartServer());
    SetVar("r_shadercache", true);
    // With a null buffer getcwd allocates the text itself, so both results are freed below.
    const char* cwdBefore = getcwd(nullptr, 0);
    // Four different fields are set so that each shows in the name: fog is flag 1, then one point
    // light, two directional lights and three texture coordinate sets, giving #1_1_2_3.
    const VertexShaderKey fog = Key(VSK_FOG_ENABLED, 1, 2, 3);
    VertexShader* compiled = m_Server->GetVertexShader("vs:Probe.vsh", &fog);
    ASSERT_NE(compiled, nullptr);
    // The folder was made where the root says, the current directory left alone.
    char* cwdAfter = getcwd(nullptr, 0);
    EXPECT_STREQ(cwdBefore, cwdAfter);
    free(const_cast<char*>(cwdBefore));
    free(cwdAfter);
    const std::string name = "user/Cache/Probe.vsh.#1_1_2_3";
    ASSERT_TRUE(Exists(name));
    const std::string file = Read(name);
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file.substr(0, 4), "QSVS");
    // Four words: the magic, the format version, the number of register slots and the size of the
    // code in bytes.
    uint32_t header[4];
    std::memcpy(header, file.data(), 16);
    EXPECT_EQ(header[1], 256u);
    EXPECT_EQ(header[2], 26u);
    // The source key follows the registers: "QSKY", the compiler's version, the source's hash,
    // no includes.
    ASSERT_EQ(file.size(), 16u + header[3] + 52u + 20u);
    // The 26 two-byte slots take 52 bytes, so the source key starts at 68 plus the code size. With
    // 200 bytes of code that is byte 268, and the whole file has 288.
    EXPECT_EQ(file.substr(16 + header[3] + 52, 4), "QSKY");
    uint32_t compiler = 0;
    std::memcpy(&compiler, file.data() + 16 + header[3] + 56, 4);
    EXPECT_EQ(compiler, kVeskHlslCompilerVersion);
    WriteFuzzSeed("render_shader_cache", "vertex", file);
    uint16_t registers[26];
    std::memcpy(registers, file.data() + 16 + header[3], sizeof(registers));
    for (uint32_t i = 0; i < 26; ++i)
        EXPECT_EQ(registers[i], compiled->GetRegister(i)) << i;
    // Nothing is left beside it.
    int files = 0;
    // The file is written under another name and then renamed, so a temporary left behind would
    // raise the count to 2.
    for (const auto& e : std::filesystem::directory_iterator(m_Dir + "/user/Cache"))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
    const std::vector<uint32_t> tokens = compiled->GetShader()->Tokens();
    // The program has to leave the registry here, or the request below would return this same
    // object without reading the cache.
    compiled->Release();

    // While the source is the same the cache serves the program, with the file's code and
    // registers.
    SetVar("r_shadercache", false);
    // Writing and reading the cache are separate switches. With writing off, the marked file put
    // down next stays as it is.
    SetVar("r_shaderusecache", true);
    Write(name, Marked(file));
    VertexShader* cached = m_Server->GetVertexShader("vs:Probe.vsh", &fog);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetShader()->Tokens(), tokens);
    // Only slot 5 may differ from the compiled program. The mark proves the file was read, and the
    // other slots prove it was read at the right offsets.
    for (uint32_t i = 0; i < 26; ++i)
        EXPECT_EQ(cached->GetRegister(i), i == 5 ? kMark : registers[i]) << i;
    cached->Release();

    // Pixel programs alike.
    SetVar("r_shadercache", true);
    // The fog bit of a pixel key is bit 13, which gives the 8192 in the file name.
    const PixelShaderKey key = PSK_FOG_ENABLED;
    PixelShader* ps = m_Server->GetPixelShader("ps:Probe.psh", &key);
    ASSERT_NE(ps, nullptr);
    const std::string pixelFile = Read("user/Cache/Probe.psh.#8192");
    EXPECT_EQ(pixelFile.substr(0, 4), "QSPS");
    WriteFuzzSeed("render_shader_cache", "pixel", pixelFile);
    ps->Release();
}

// A cache file serves its program only while the program's source, the files it includes and
// the compiler are those it was made from; otherwise the program is compiled anew.
TEST_F(ShaderTest, ACacheFileOfAChangedProgramIsNotServed)
{
    Write("Shaders/Probe.inc", "float4 Offset;\n");
    Write("Shaders/Included.vsh", "// <version: vs_2_0>\n#include \"Probe.inc\"\n"
                                  "float4 VS(float4 p : POSITION) : POSITION { return p + Offset; }\n");
    ASSERT_TRUE(StartServer());
    std::string good;
    // Leaves writing switched on, so the included program requested below leaves a cache file as
    // well.
    const std::vector<uint32_t> tokens = CompileProbeToCache(good);
    ASSERT_FALSE(good.empty());
    VertexShader* included = m_Server->GetVertexShader("vs:Included.vsh");
    ASSERT_NE(included, nullptr);
    included->Release();
    const std::string includedName = "user/Cache/Included.vsh.#0_0_0_1";
    const std::string includedGood = Read(includedName);
    ASSERT_NE(includedGood.find("Probe.inc"), std::string::npos) << "the include is named in the key";
    SetVar("r_shadercache", false);
    SetVar("r_shaderusecache", true);
    // The probe includes nothing, so its key is exactly the last 20 bytes of the file. The
    // compiler's version is the second word, which the cases reach as key + 4.
    const size_t key = good.size() - 20; // where the probe's source key starts
    // One row per way in which a file can fit or not fit its source. Every file is marked, so slot
    // 5 tells whether it was served or the program compiled.
    struct Case
    {
        const char* what;
        const char* program;
        const char* cache;
        std::string file;
        const char* source;  // written over the program's source, or null
        const char* include; // written over the include, or null
        bool served;
    } cases[] = {
        {"the same source", "vs:Probe.vsh", kProbeCache, Marked(good), nullptr, nullptr, true},
        {"a changed source", "vs:Probe.vsh", kProbeCache, Marked(good), "changed", nullptr, false},
        {"another compiler", "vs:Probe.vsh", kProbeCache, Marked(WithWord(good, key + 4, 2)), nullptr,
         nullptr, false},
        {"no source key", "vs:Probe.vsh", kProbeCache, Marked(good.substr(0, key)), nullptr, nullptr, false},
        {"a cut source key", "vs:Probe.vsh", kProbeCache, Marked(good.substr(0, good.size() - 1)), nullptr,
         nullptr, false},
        {"the same include", "vs:Included.vsh", includedName.c_str(), Marked(includedGood), nullptr, nullptr,
         true},
        {"a changed include", "vs:Included.vsh", includedName.c_str(), Marked(includedGood), nullptr,
         "float4 Offset;\nfloat4 More;\n", false},
        // The include's name length (before its 9 letters and its hash) beyond the file.
        {"a broken include name", "vs:Included.vsh", includedName.c_str(),
         Marked(WithWord(includedGood, includedGood.size() - 19, 0xFFFF)), nullptr, nullptr, false},
        {"a cut include hash", "vs:Included.vsh", includedName.c_str(),
         Marked(includedGood.substr(0, includedGood.size() - 4)), nullptr, nullptr, false},
    };
    const std::string probe = kProbeVs;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cache file and both sources are written afresh each time, so a change made by one
        // case does not reach the next.
        Write(c.cache, c.file);
        // The change is only a comment at the end. The compiled code stays the same, so the token
        // check below holds even when the file is refused.
        Write("Shaders/Probe.vsh", c.source != nullptr ? probe + "// " + c.source + "\n" : probe);
        Write("Shaders/Probe.inc", c.include != nullptr ? c.include : "float4 Offset;\n");
        VertexShader* s = m_Server->GetVertexShader(c.program);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetRegister(5), c.served ? kMark : 0xFFFF);
        // The tokens were taken from the probe, so they say nothing about the other program.
        if (std::strcmp(c.program, "vs:Probe.vsh") == 0)
        {
            EXPECT_EQ(s->GetShader()->Tokens(), tokens);
        }
        // Without this the next case would be given the living program and its file would not be
        // tried.
        s->Release();
        WriteFuzzSeed("render_shader_cache", std::string("keyed-") + c.what, c.file);
    }
}

// A cache name that is no file (a pipe nobody writes, a folder) serves nothing and does not hold
// the request up: the program is compiled.
TEST_F(ShaderTest, ACacheNameThatIsNoFileIsCompiledWithoutWaiting)
{
    ASSERT_TRUE(StartServer());
    std::string good;
    CompileProbeToCache(good);
    ASSERT_FALSE(good.empty());
    SetVar("r_shadercache", false);
    SetVar("r_shaderusecache", true);
    const std::string cache = m_Dir + "/" + kProbeCache;
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a reader
    // that did not check the kind of file would hang here rather than fail.
    for (const bool pipe : {true, false})
    {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        // Clears the regular file in the first round and the pipe in the second, since mkfifo and
        // mkdir fail on a name that exists.
        std::filesystem::remove_all(cache);
        ASSERT_EQ(0, pipe ? ::mkfifo(cache.c_str(), 0600) : ::mkdir(cache.c_str(), 0700));
        VertexShader* s = m_Server->GetVertexShader("vs:Probe.vsh");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetRegister(5), 0xFFFF);
        s->Release();
    }
    std::filesystem::remove_all(cache);
}

// The source's hash tells apart sources of one length that differ in a single byte, wherever it
// lies: in any byte of a word of a whole block, or in the bytes after the last block.
TEST_F(ShaderTest, ACacheFileIsNotServedForASourceWithOneByteChanged)
{
    // The changes are made inside a comment, so each altered source compiles to a working program
    // and only the mark can show a wrongly served file.
    const std::string comment(70, 'a');
    const std::string source = std::string(kProbeVs) + "// " + comment + "\n";
    Write("Shaders/Long.vsh", source);
    ASSERT_TRUE(StartServer());
    SetVar("r_shadercache", true);
    VertexShader* compiled = m_Server->GetVertexShader("vs:Long.vsh");
    ASSERT_NE(compiled, nullptr);
    compiled->Release();
    const std::string name = "user/Cache/Long.vsh.#0_0_0_1";
    const std::string file = Read(name);
    ASSERT_FALSE(file.empty());
    SetVar("r_shadercache", false);
    SetVar("r_shaderusecache", true);
    // The index of the first 'a': the source's length less the final newline and the 70 letters.
    const size_t first = source.size() - 1 - comment.size();
    // The position is not used when the source is served unchanged. The loop adds one case for
    // each of the 70 letters, 71 in all.
    std::vector<std::pair<size_t, bool>> cases = {{0, true}}; // the same source is served
    for (size_t i = first; i < source.size() - 1; ++i)
        cases.push_back({i, false});
    for (const auto& [at, served] : cases)
    {
        SCOPED_TRACE(at);
        std::string text = source;
        if (!served)
            text[at] = 'b';
        // Source and cache file are both written again for each case, and the length stays the
        // same, so only the content of the one byte can give the change away.
        Write("Shaders/Long.vsh", text);
        Write(name, Marked(file));
        VertexShader* s = m_Server->GetVertexShader("vs:Long.vsh");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetRegister(5), served ? kMark : 0xFFFF);
        s->Release();
    }
}

// Each case damages one part of a good file. None may crash, fail the request or yield other code
// than a compile does.
TEST_F(ShaderTest, BrokenCacheFilesFallBackToCompiling)
{
    ASSERT_TRUE(StartServer());
    std::string good;
    const std::vector<uint32_t> tokens = CompileProbeToCache(good);
    const std::string name = kProbeCache;
    // Makes sure the header and registers are there before the code size is read from byte 12.
    ASSERT_GT(good.size(), 16u + 52u);
    uint32_t codeSize;
    std::memcpy(&codeSize, good.data() + 12, 4);
    auto withWord = [&](size_t at, uint32_t value) { return WithWord(good, at, value); };
    // Words 4, 8 and 12 are the format version, the register count and the code size; 12 +
    // codeSize is the last token of the code, and 16 + 4 the one after its version. In "comment
    // past the end" the low half 0xFFFE marks a comment and the upper bits claim 32767 tokens, far
    // more than the file has.
    const BrokenFile cases[] = {
        {"empty", ""},
        {"short header", good.substr(0, 12)},
        {"cut code", good.substr(0, 16 + codeSize / 2)},
        {"cut registers", good.substr(0, 16 + codeSize + 50)},
        {"magic", "QSPS" + good.substr(4)},
        {"version", withWord(4, 255)},
        {"register count", withWord(8, 8)},
        {"zero code", withWord(12, 0)},
        {"oversized code", withWord(12, 0x7FFFFFF0u)},
        {"code past the registers", withWord(12, codeSize + 4)},
        {"ragged code", withWord(12, codeSize - 1)},
        {"no end token", withWord(12 + codeSize, 0x12345678u)},
        {"garbage program", withWord(16 + 4, 0xFFFFFFFFu)},
        {"comment past the end", withWord(16 + 4, 0x7FFFFFFEu)},
    };
    SetVar("r_shaderusecache", true);
    for (const BrokenFile& c : cases)
    {
        // Writing stays off, so the fallback compile does not replace the broken file while the
        // case runs.
        SetVar("r_shadercache", false);
        Write(name, c.bytes);
        VertexShader* s = m_Server->GetVertexShader("vs:Probe.vsh");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->GetShader()->Tokens(), tokens) << c.what;
        // The world-view-projection is the only constant the probe reads for this key.
        EXPECT_EQ(s->GetRegister(VertexShader::R_WORLDVIEWPROJ), 0) << c.what;
        s->Release();
        if (!c.bytes.empty())
            WriteFuzzSeed("render_shader_cache", std::string("broken-") + c.what, c.bytes);
    }
    // A compile with the cache on writes a good file again.
    SetVar("r_shadercache", true);
    // The last broken file is still in place and reading is still on, so this request refuses the
    // file, compiles and writes over it. The result must equal the first file byte for byte, so
    // the same program has to give the same file each time.
    VertexShader* s = m_Server->GetVertexShader("vs:Probe.vsh");
    ASSERT_NE(s, nullptr);
    s->Release();
    EXPECT_EQ(Read(name), good);
}

TEST_F(ShaderTest, CacheFilesElsewhereAreReadThroughTheFileSystem)
{
    ASSERT_TRUE(StartServer());
    std::string good;
    const std::vector<uint32_t> tokens = CompileProbeToCache(good);
    ASSERT_FALSE(good.empty());
    // Removes the file the probe just wrote, so that only the copy each case puts down can be
    // served.
    std::filesystem::remove_all(m_Dir + "/user");
    SetVar("r_shadercache", false);
    SetVar("r_shaderusecache", true);
    const struct
    {
        const char* what;
        std::string root; // the "shadercache" root
        std::string file; // where the file lies, below the data folder
    } cases[] = {
        // A relative folder, found below the data root.
        {"relative", "user\\", "user/Cache/Probe.vsh.#0_0_0_1"},
        // A folder on disk in other letter case than the path.
        {"other case", m_Dir + "/user/", "user/cache/probe.vsh.#0_0_0_1"},
    };
    for (const auto& c : cases)
    {
        // Otherwise the file of the first case would still be there and could serve the second.
        std::filesystem::remove_all(m_Dir + "/user");
        Write(c.file, Marked(good));
        // Set before the request, as the cache path is built from the root. Both roots end in a
        // separator.
        m_Root->SetRootPath("shadercache", c.root.c_str());
        VertexShader* cached = m_Server->GetVertexShader("vs:Probe.vsh");
        ASSERT_NE(cached, nullptr) << c.what;
        EXPECT_EQ(cached->GetShader()->Tokens(), tokens) << c.what;
        // The mark shows that the file was found and read; a compile would give the same tokens
        // but 0xFFFF here.
        EXPECT_EQ(cached->GetRegister(5), kMark) << c.what;
        cached->Release();
    }
}

TEST_F(ShaderTest, AFailedCacheWriteLeavesTheOldFileAndOnlyWarns)
{
    ASSERT_TRUE(StartServer());
    SetVar("r_shadercache", true);
    Write("user/Cache/Probe.vsh.#0_0_0_1", "old");
    // Returning 0 makes a stage fail, and 1 lets it go on. Everything up to the rename succeeds,
    // so the new content has been written when the failure comes.
    VFS_SetAtomicHook([](int stage, const char*, uint64_t)
                      { return stage == VFS_ATOMIC_STAGE_RENAME ? 0 : 1; });
    LogLines log;
    VertexShader* s = m_Server->GetVertexShader("vs:Probe.vsh");
    // Removed before the first assertion that can leave the test, or the hook would stay in place
    // for the tests that follow.
    VFS_SetAtomicHook(nullptr);
    // The cache only saves time: a failed write must not cost the caller the program.
    ASSERT_NE(s, nullptr);
    s->Release();
    EXPECT_TRUE(
        log.Has("WARNING: Failed to cache vertex shader " + m_Dir + "/user/Cache\\Probe.vsh.#0_0_0_1"))
        << log.All();
    EXPECT_EQ(Read("user/Cache/Probe.vsh.#0_0_0_1"), "old");
    // Where the folder cannot be made, the same warning.
    log.lines.clear();
    // An ordinary file takes the name the folder would need, so making a folder below it fails.
    Write("blocked", "a file where the folder would be");
    m_Root->SetRootPath("shadercache", (m_Dir + "/blocked/").c_str());
    s = m_Server->GetVertexShader("vs:Offset.vsh");
    ASSERT_NE(s, nullptr);
    s->Release();
    EXPECT_TRUE(log.Has("WARNING: Failed to cache vertex shader")) << log.All();
}

// A device below pixel shader 1.1 gets null for pixel programs and nothing is fatal, so callers
// have to expect null there. Vertex programs are still made.
TEST_F(ShaderTest, NoPixelProgramsBelowPixelShader11)
{
    Gpu::ScriptedAdapter old;
    old.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8}};
    old.scriptShaderCaps = true;
    old.pixelShaderVersion = D3DPS_VERSION(1, 0);
    Gpu::SetScriptedAdapters({old});
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(m_Server->GetPixelShader("ps:Probe.psh"), nullptr);
    VertexShader* vs = m_Server->GetVertexShader("vs:Probe.vsh");
    EXPECT_NE(vs, nullptr);
    if (vs != nullptr)
        vs->Release();
}

TEST_F(ShaderTest, NamesThatLeaveTheDataRootsAreNotOpened)
{
    ASSERT_TRUE(StartServer());
    LogLines log;
    // The path leads back to the probe, which exists, so the refusal comes from the name itself. A
    // name that is refused gives null and warnings even through the registry, where a failed
    // compile would be fatal.
    EXPECT_EQ(m_Server->GetVertexShader("vs:../Shaders/Probe.vsh"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: File <vs:../Shaders/Probe.vsh> not found."));
    EXPECT_TRUE(log.Has("WARNING: Can't find/compile vertex shader <vs:../Shaders/Probe.vsh>"));
    // The full path of a file that really exists, so again only the form of the name can be the
    // reason for the null.
    const std::string absolute = m_Dir + "/Shaders/Probe.psh";
    EXPECT_EQ(m_Server->GetPixelShader(absolute.c_str()), nullptr);
    EXPECT_EQ(m_Server->CreateHLSLPShader(absolute.c_str(), 0, true), nullptr);
    // A backslash after the dots is treated like a slash.
    EXPECT_EQ(m_Server->CreateAsmVShader("vs:..\\x.vsa", true), nullptr);
    EXPECT_TRUE(log.Has("WARNING: File <vs:..\\x.vsa> not found."));
}
