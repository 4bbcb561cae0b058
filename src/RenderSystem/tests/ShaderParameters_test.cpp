// The shader parameters: look-ups and additions, sampler textures and their refusals, the
// texture tables, clearing, and the arena's parameter block.
#include "EffectTestSupport.h"

#include "RenderSystem/ShaderArenaFormat.h"
#include "shaderarena/ShaderArenaWriter.h"

namespace RenderTest
{
namespace
{

using namespace Vesk::ShaderArenaWriter;

// The parameter block of an arena that holds nothing else: after the header (tag, version, no
// aliases) and before the arena's five counts and its effect count.
std::string ParameterBlock(const ParamsRecord& params)
{
    Arena arena;
    arena.Params = params;
    const std::string bytes = Write(arena);
    // The 24 bytes cut from the end are six 32-bit counts, and 12 go from the front, so the length
    // passed is the size less 36. A field added to either end of the arena layout has to be added
    // to these numbers too, or the block would begin or end in the wrong place.
    return bytes.substr(12, bytes.size() - 12 - 24);
}

// Tests of the parameter table. SetUp writes textures\a.tga, the texture that loads; the name
// textures\none.tga serves the tests as one that fails, because it is not written here.
class ParametersTest : public EffectTest
{
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        WriteData("textures\\a.tga", imagewriter::Tga(2, 2, [](uint32_t, uint32_t, uint32_t, uint32_t) { return ~0u; }));
    }
    const uint8_t* Load(const std::string& block)
    {
        const uint8_t* begin = reinterpret_cast<const uint8_t*>(block.data());
        return Params().Load(begin, begin + block.size());
    }
};

TEST_F(ParametersTest, RecordsAreFoundByExactNameInTheirOwnTable)
{
    Shader::Parameters& p = Params();
    const float v[4] = {1, 2, 3, 4};
    // The same name goes into four tables and gets index 0 in each one, as each kind is numbered
    // by itself; the second float then gets 1.
    EXPECT_EQ(p.AddFloat("Value", 1), 0);
    EXPECT_EQ(p.AddFloat4("Value", v), 0);
    EXPECT_EQ(p.AddInt("Value", 3), 0);
    EXPECT_EQ(p.AddArray("Value", 4, v), 0);
    EXPECT_EQ(p.AddFloat("Other", 2), 1);
    EXPECT_EQ(p.FindFloatIndex("Other"), 1);
    EXPECT_EQ(p.FindFloatIndex("other"), -1);
    EXPECT_EQ(p.FindIndex("Value"), 0);
    EXPECT_EQ(p.FindIntIndex("Nothing"), -1);
    EXPECT_EQ(p.FindArrayIndex(nullptr), -1);
    // The array record keeps the caller's pointer, not a copy of the values, so v has to outlive
    // its use through the table.
    EXPECT_EQ(p.GetArray(0).Data, v);
    EXPECT_FATAL(p.AddFloat4("X", nullptr), "Name&&Value");
    EXPECT_FATAL(p.AddFloat(nullptr, 1), "(Name)");
    EXPECT_FATAL(p.GetFloat(9), "index < Size()");

    p.Clear();
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.FindFloatIndex("Other"), -1);
    EXPECT_EQ(p.FindIndex("Value"), -1);
    // Entry 0 of the constant textures is the null texture and is there after Clear too, so an
    // emptied table has a count of 1, not 0.
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 1);
    EXPECT_EQ(p.GetConstTextures().GetTexture(0), nullptr);
}

TEST_F(ParametersTest, SamplerTexturesAndTheirTables)
{
    Shader::Parameters& p = Params();
    // The order of these calls fixes the indices checked below: the missing file takes entry 1,
    // the good one entry 2, and the sampler without a file name uses the null entry 0 and adds
    // nothing.
    const int32_t missing = p.AddSampler("Missing", 3, Shader::SLOT_WORD_FILE, "textures\\none.tga");
    const int32_t file = p.AddSampler("File", -1, Shader::SLOT_WORD_FILE, "textures\\a.tga");
    const int32_t none = p.AddSampler("None", -1, Shader::SLOT_WORD_FILE, nullptr);
    const int32_t core = p.AddSampler("Core", -1, Shader::MakeSlotWord(Shader::SLOT_CORE, 7), nullptr);
    EXPECT_EQ(p.GetSampler(uint32_t(missing)).StateSet, 3);
    EXPECT_EQ(p.GetSampler(uint32_t(missing)).SlotId, Shader::SLOT_CONST);
    EXPECT_EQ(p.GetSampler(uint32_t(missing)).TextureIndex, 0);
    EXPECT_EQ(p.GetSampler(uint32_t(file)).TextureIndex, 2); // the missing one kept its entry
    EXPECT_EQ(p.GetSampler(uint32_t(none)).TextureIndex, 0);
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 3);
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_CONST, 1), nullptr);
    ASSERT_NE(p.GetSlotTexture(Shader::SLOT_CONST, 2), nullptr);
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_CONST, 9), nullptr);

    Texture* t = p.GetSlotTexture(Shader::SLOT_CONST, 2);
    p.SetCoreTexture(7, t);
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_CORE, p.GetSampler(uint32_t(core)).TextureIndex), t);
    // Outside a material or object, their slots read the core table.
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_MATERIAL, 7), t);
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_CORE, 8), nullptr);
    EXPECT_EQ(p.GetSlotTexture(4, 0), nullptr);
    EXPECT_FATAL(p.SetCoreTexture(8, t), "id<TEXTURE_NUMBER_IDS");

    // A slot above 3 or an index above 7 is reported (and the null constant texture read).
    EXPECT_FATAL(p.SetSamplerTexture(core, Shader::MakeSlotWord(4, 0), nullptr), "s.SlotId<TEXTURE_NUMBER_SLOTS");
    EXPECT_FATAL(p.SetSamplerTexture(core, Shader::MakeSlotWord(2, 8), nullptr), "s.TextureIndex<TEXTURE_NUMBER_IDS");
    EXPECT_FATAL(p.SetSamplerTexture(99, Shader::SLOT_WORD_FILE, nullptr), "index < Size()");

    // At most 16 constant textures, the null one included.
    for (int i = p.GetConstTextures().GetNumTextures(); i < 16; ++i)
        p.AddSampler(("More" + std::to_string(i)).c_str(), -1, Shader::SLOT_WORD_FILE, "textures\\a.tga");
    // The loop starts at 3 and adds 13 samplers, 3 to 15. They name one file, yet each takes an
    // entry of its own, which is how the table fills.
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 16);
    EXPECT_FATAL(p.AddSampler("Extra", -1, Shader::SLOT_WORD_FILE, "textures\\a.tga"),
                 "m_ConstTextures.GetNumTextures()<16");
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 16);
    p.Clear();
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 1);
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_CORE, 7), nullptr);
}

TEST_F(ParametersTest, AnArenaBlockReplacesTheTable)
{
    ParamsRecord params;
    params.Floats = {{"F", 0.5f}};
    params.Float4s = {{"V", {1, 2, 3, 4}}};
    params.Ints = {{"I", -3}};
    params.Arrays = {"Bones"};
    // Slot 1 is the constant slot, and index 2 is the last entry that the three names below
    // produce, so S sits right at the upper limit. In the broken case with a single texture the
    // same index 2 is refused.
    SamplerRecord s;
    s.Name = "S";
    s.Slot = 1;
    s.Index = 2;
    s.States = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP,
                D3DTADDRESS_MIRROR};
    SamplerRecord m;
    m.Name = "M";
    m.Slot = 2;
    m.Index = 7;
    params.Samplers = {s, m};
    params.ConstTextures = {"textures\\none.tga", "", "textures\\a.tga"};
    const std::string block = ParameterBlock(params);

    LogLines log;
    Params().AddFloat("Old", 9);
    const uint8_t* end = Load(block);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(log.Count("WARNING: Parameters:Load() -> Old parameters is erased.."), 1);
    EXPECT_TRUE(log.Has("WARNING: Failed to load const texture <textures\\none.tga>.."));
    Shader::Parameters& p = Params();
    EXPECT_EQ(p.FindFloatIndex("Old"), -1);
    EXPECT_FLOAT_EQ(p.GetFloat(0).Value, 0.5f);
    EXPECT_FLOAT_EQ(p.GetFloat4(0).Value[3], 4.0f);
    EXPECT_EQ(p.GetInt(0).Value, -3);
    // The block stores just the name of an array, so a loaded one has no elements and no data.
    EXPECT_EQ(p.GetArray(0).Count, 0);
    EXPECT_EQ(p.GetArray(0).Data, nullptr);
    // The empty name adds no entry: a.tga is entry 2, after the one that failed.
    EXPECT_EQ(p.GetConstTextures().GetNumTextures(), 3);
    EXPECT_EQ(p.GetSlotTexture(Shader::SLOT_CONST, 1), nullptr);
    EXPECT_NE(p.GetSlotTexture(Shader::SLOT_CONST, 2), nullptr);
    const Shader::Sampler& loaded = *p.FindSampler("S");
    EXPECT_EQ(loaded.SlotId, 1);
    EXPECT_EQ(loaded.TextureIndex, 2);
    SamplerState record;
    record.minFilter = D3DTEXF_POINT;
    record.magFilter = D3DTEXF_LINEAR;
    record.mipFilter = D3DTEXF_NONE;
    record.addressU = D3DTADDRESS_CLAMP;
    record.addressV = D3DTADDRESS_WRAP;
    record.addressW = D3DTADDRESS_MIRROR;
    EXPECT_EQ(loaded.StateSet, m_Server->FindSamplerStateSet(record, false));
    // Two equal negative results would also pass the comparison above, so this check makes sure
    // that a real set was found.
    EXPECT_GE(loaded.StateSet, 0);
}

// Each case spoils a good block in one place, and the table has to be left as it was. That means
// the whole block must be checked before a record changes: a block that lacks its last 3 bytes
// still begins with a readable float.
TEST_F(ParametersTest, ABrokenBlockChangesNothing)
{
    ParamsRecord good;
    good.Floats = {{"F", 1}};
    good.Samplers = {SamplerRecord{"S", 0, 7, {255, 255, 255, 1, 1, 1}}};
    const std::string block = ParameterBlock(good);

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut short", block.substr(0, block.size() - 3)});
    std::string tag = block;
    tag[0] = 'X';
    cases.push_back({"wrong tag", tag});
    std::string version = block;
    version[4] = 1;
    version[5] = 1; // 257
    cases.push_back({"version 257", version});
    std::string count = block;
    count[8] = char(0xFF); // a float count beyond the bytes
    cases.push_back({"count beyond the bytes", count});
    ParamsRecord slot = good;
    slot.Samplers[0].Slot = 4;
    cases.push_back({"sampler slot 4", ParameterBlock(slot)});
    ParamsRecord index = good;
    index.Samplers[0].Index = 8;
    cases.push_back({"sampler index 8", ParameterBlock(index)});
    ParamsRecord constant = good;
    constant.Samplers[0].Slot = 1;
    constant.Samplers[0].Index = 2;
    constant.ConstTextures = {"textures\\a.tga"};
    cases.push_back({"constant texture index beyond the table", ParameterBlock(constant)});
    ParamsRecord many = good;
    // With the null entry, 16 names would need 17 entries, one more than the table takes.
    many.ConstTextures.assign(16, "textures\\a.tga");
    cases.push_back({"16 constant textures", ParameterBlock(many)});
    ParamsRecord noName = good;
    std::string unterminated = ParameterBlock(noName);
    // A name is stored as a 32-bit length that counts the terminator, then the characters: 2, 'F',
    // 0. The size 6 is passed because the literal holds zeros, and offset 5 is the terminator,
    // after 4 length bytes and one letter.
    const std::string name("\x02\0\0\0F\0", 6);
    unterminated[unterminated.find(name) + 5] = 'x'; // the name's terminator
    cases.push_back({"a name without its terminator", unterminated});

    // The integer shows that the old contents survive; the float count shows that nothing of the
    // block got in.
    Params().AddInt("Kept", 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.bytes), nullptr);
        EXPECT_EQ(Params().FindIntIndex("Kept"), 0);
        EXPECT_EQ(Params().GetNumFloats(), 0u);
        // The seed puts back the 12 header bytes that ParameterBlock cuts off. The zeros are added
        // as single characters, since a literal would end at its first zero.
        WriteFuzzSeed("shader_arena", std::string("params_") + c.what, std::string("RAHS") + '\0' + '\1' + '\0' +
                                                                          '\0' + '\0' + '\0' + '\0' + '\0' + c.bytes);
    }
}

} // namespace
} // namespace RenderTest
