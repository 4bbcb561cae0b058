// The texture cache on real files: names with loading options, every kind of texture, the size and
// format rules, the two-channel normal maps and their ".bmp" twins, frame sequences, holding
// across a reload, the list, texture arrays and the leak sweep of the server.
#include "Core/OutputDevice.h"
#include "RenderSystem/Texture.h"
#include "RenderTestSupport.h"
#include "databuilder/ImageWriter.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace RenderTest;
using imagewriter::DdsFormat;
using imagewriter::DdsKind;

namespace
{

// The picture is made of 4 x 4 cells. Even cells are white, odd ones carry the face in red and the
// level in green, so a test can tell from a single byte which level it reads. Texel (4, 0) of face
// 0, level 1 lies in an odd cell and gives 0xFF001E80: red 0, green 30, blue 0x80.
uint32_t Checker(uint32_t face, uint32_t level, uint32_t x, uint32_t y)
{
    return ((x / 4 + y / 4) & 1) ? 0xFF000000u | (face * 40u) << 16 | (level * 30u) << 8 | 0x80u
                                 : 0xFFFFFFFFu;
}

// Takes levels before depth, while MakeDds takes depth before levels. The swap lets flat textures
// and cubes leave the depth out; only the volume passes one.
std::string Dds(DdsKind kind, DdsFormat format, uint32_t w, uint32_t h, uint32_t levels, uint32_t depth = 1)
{
    return imagewriter::Dds(imagewriter::MakeDds(kind, format, w, h, depth, levels), Checker);
}

void WriteSeed(const std::string& name, const std::string& bytes)
{
    WriteFuzzSeed("render_normal_map", name, bytes);
}

// The text is what follows '<' in a texture name, the same form that ReadTextureOptions takes,
// with the closing '>' left in.
void WriteOptionSeed(const std::string& name, const std::string& text)
{
    WriteFuzzSeed("render_texture_options", name, text);
}

class TextureTest : public DataTest
{
protected:
    // The server is not started here. Each test calls StartServer itself, so that it can first
    // write more files or set a variable.
    void SetUp() override
    {
        DataTest::SetUp();
        // The level counts are full chains unless the size says otherwise: 64 x 32 halves through
        // 32, 16, 8, 4 and 2 down to 1, which makes 7 levels. The volume has one level and a depth
        // of 4.
        Write("Textures/tex.dds", Dds(DdsKind::Texture, DdsFormat::A8R8G8B8, 64, 32, 7));
        Write("Textures/block.dds", Dds(DdsKind::Texture, DdsFormat::DXT1, 32, 32, 6));
        Write("Textures/cube.dds", Dds(DdsKind::Cube, DdsFormat::A8R8G8B8, 16, 16, 5));
        Write("Textures/volume.dds", Dds(DdsKind::Volume, DdsFormat::A8R8G8B8, 8, 8, 1, 4));
        // Shares its size and its name up to the extension with the bitmap below. That makes it
        // the twin which a request for normal.bmp can be answered from.
        Write("Textures/normal.3dc", Dds(DdsKind::Texture, DdsFormat::ATI2, 16, 8, 5));
        Write("Textures/normal.bmp", imagewriter::Bmp(16, 8, Checker));
        Write("Textures/plain.tga", imagewriter::Tga(16, 16, Checker));
        Write("Textures/big.tga", imagewriter::Tga(2048, 1024, Checker));
        for (int i = 0; i < 3; ++i)
            Write("Textures/anim" + std::to_string(i) + ".tga", imagewriter::Tga(8, 4, Checker));
    }
    // A texture made for the test and released when it goes.
    struct Held
    {
        // Stands for exactly one reference, the one that CreateTexture handed over. It may be
        // null, so a test can wrap a failed request and check it afterwards.
        Texture* t;
        ~Held()
        {
            if (t != nullptr)
                t->Release();
        }
        Texture* operator->() const { return t; }
    };
    // Asks the Direct3D texture, not the wrapper, so the tests see how many levels were really
    // made.
    uint32_t Levels(Texture* t) const { return t->GetTexture()->GetLevelCount(); }
    D3DFORMAT Format(Texture* t) const { return t->GetTexture()->Format(); }
};

} // namespace

TEST_F(TextureTest, OptionsChooseTheKindTheLevelsAndTheDepth)
{
    ASSERT_TRUE(StartServer());
    struct Case
    {
        const char* name;
        TextureType type;
        uint32_t levels;
        D3DFORMAT format;
    };
    // A number after "mips" counts the levels below the first: mips=2 makes 3 levels and mips=3
    // makes 4. "none" makes 1, and "full" makes the 7 of a 64 x 32 chain. The name without options
    // gets the server's default, which is one level here.
    const Case cases[] = {
        {"textures:tex.dds", TEXTURE_2D, 1, D3DFMT_A8R8G8B8},
        {"textures:tex.dds<mips=full>", TEXTURE_2D, 7, D3DFMT_A8R8G8B8},
        {"textures:tex.dds<mips = none>", TEXTURE_2D, 1, D3DFMT_A8R8G8B8},
        // "frames" is not read when "mips" is there.
        {"textures:tex.dds<mips=2,frames=5>", TEXTURE_2D, 3, D3DFMT_A8R8G8B8},
        // "volume" is not read when "cube" is there.
        {"textures:tex.dds<cube=false,volume=true>", TEXTURE_2D, 1, D3DFMT_A8R8G8B8},
        {"textures:tex.dds<bit32=false>", TEXTURE_2D, 1, D3DFMT_A4R4G4B4},
        {"textures:cube.dds<cube=true,mips=full>", TEXTURE_CUBE, 5, D3DFMT_A8R8G8B8},
        {"textures:volume.dds<volume=1>", TEXTURE_VOLUME, 1, D3DFMT_A8R8G8B8},
        {"textures:block.dds<mips=3>", TEXTURE_2D, 4, D3DFMT_DXT1},
        {"textures:anim%d.tga<frames=3>", TEXTURE_ANIM, 1, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases)
    {
        // Released at the end of each round. Several cases name tex.dds with different options,
        // and a texture still in the cache would be handed out as it was first loaded, without
        // reading the new ones.
        Held t{m_Server->CreateTexture(c.name)};
        ASSERT_NE(t.t, nullptr) << c.name;
        EXPECT_EQ(t->GetTextureType(), c.type) << c.name;
        EXPECT_EQ(Levels(t.t), c.levels) << c.name;
        EXPECT_EQ(Format(t.t), c.format) << c.name;
        EXPECT_EQ(t->GetFlags() & Texture::TF_CACHED, Texture::TF_CACHED) << c.name;
        // Only names with options leave a seed. The index of the case in the table keeps the seed
        // names apart.
        if (const char* options = std::strchr(c.name, '<'))
            WriteOptionSeed(std::to_string(&c - cases), options + 1);
    }
    // With the full-chain option (kind 2) the default count is a full chain; kind 0 off makes
    // 16-bit textures unless the name keeps 32 bits.
    uint32_t value = 7;
    // As constructed: formats and 32 bits kept, one level, no size limits.
    const uint32_t constructed[] = {1, 1, 0, 1, 0, 0};
    for (uint32_t kind = 0; kind < 6; ++kind)
    {
        // The value starts at 7, which is none of the expected defaults, so a first call that
        // wrote nothing would show.
        m_Server->GetTextureOption(kind, &value);
        EXPECT_EQ(value, constructed[kind]) << kind;
    }
    // This option and TO_MIP_LEVELS are two views of one setting: switching the full chain on
    // makes the level count read 0, which stands for as many levels as the size allows.
    m_Server->SetTextureOption(RenderServer::TO_FULL_MIPS, 1);
    m_Server->SetTextureOption(RenderServer::TO_KEEP_32BIT, 0);
    m_Server->GetTextureOption(RenderServer::TO_KEEP_32BIT, &value);
    EXPECT_EQ(value, 0u);
    m_Server->GetTextureOption(RenderServer::TO_MIP_LEVELS, &value);
    EXPECT_EQ(value, 0u);
    {
        // The earlier rounds gave tex.dds back, so this request loads it again and meets the
        // changed options: 7 levels and 16-bit texels without a word in the name.
        Held full{m_Server->CreateTexture("textures:tex.dds")};
        ASSERT_NE(full.t, nullptr);
        EXPECT_EQ(Levels(full.t), 7u);
        EXPECT_EQ(Format(full.t), D3DFMT_A4R4G4B4);
        EXPECT_EQ(full->GetFlags() & Texture::TF_16BIT, Texture::TF_16BIT);
        // An option in the name outranks the server's own: bit32=true keeps 32 bits although
        // TO_KEEP_32BIT is off.
        Held kept{m_Server->CreateTexture("textures:plain.tga<bit32=true>")};
        ASSERT_NE(kept.t, nullptr);
        EXPECT_EQ(Format(kept.t), D3DFMT_A8R8G8B8);
    }
    m_Server->SetTextureOption(RenderServer::TO_FULL_MIPS, 0);
    m_Server->GetTextureOption(RenderServer::TO_FULL_MIPS, &value);
    EXPECT_EQ(value, 0u);
    // A count of 4 makes TO_FULL_MIPS read 1, as the next lines show. A reading of 1 therefore
    // does not prove that the chain is full.
    m_Server->SetTextureOption(RenderServer::TO_MIP_LEVELS, 4);
    m_Server->GetTextureOption(RenderServer::TO_FULL_MIPS, &value);
    EXPECT_EQ(value, 1u);
    // Kinds outside 0..5 are ignored.
    m_Server->SetTextureOption(6, 99);
    // A value of the test's own, to show that the getter leaves its output alone for an unknown
    // kind instead of writing 0.
    value = 42;
    m_Server->GetTextureOption(6, &value);
    EXPECT_EQ(value, 42u);
}

TEST_F(TextureTest, ABrokenOptionValueIsWarnedAndLeftAtItsDefault)
{
    ASSERT_TRUE(StartServer());
    LogLines log;
    Texture* plain = m_Server->CreateTexture("textures:tex.dds<mips>");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(log.Has("WARNING: GetMipsParameter: Invalid parameter <mips>")) << log.All();
    Texture* without = m_Server->CreateTexture("textures:tex.dds");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(Levels(plain), Levels(without)) << "the levels as without the option";
    EXPECT_NE(m_Server->CreateTexture("textures:block.dds<cube=,x>"), nullptr); // a path not yet loaded
    EXPECT_TRUE(log.Has("WARNING: GetBoolParameter: Invalid parameter <cube=,x>")) << log.All();
    // A value past 62 characters is cut, with a warning.
    TextureLoadOptions cut;
    // Seventy ones are cut to 62, still far more than the level count can hold, so the result
    // stops at 0xFFFF and does not wrap around.
    ReadTextureOptions(("mips=" + std::string(70, '1') + ">").c_str(), cut);
    EXPECT_EQ(cut.mipLevels, 0xFFFFu);
    EXPECT_TRUE(log.Has("WARNING: GetMipsParameter: parameter <mips> cut to 62 characters")) << log.All();
    // A sequence is at most 1024 frames, also when a later value is broken.
    TextureLoadOptions o;
    // Blanks around the name and the '=' are skipped. The stored flag is the opposite of the
    // option: bit32=false sets sixteenBit.
    ReadTextureOptions("frames=5000, bit32 = false>", o);
    EXPECT_EQ(o.frames, TextureLoadOptions::kMaxFrames);
    EXPECT_TRUE(o.sixteenBit);
    EXPECT_TRUE(log.Has("WARNING: Texture sequence of 5000 frames cut to 1024")) << log.All();
    TextureLoadOptions broken;
    // There is no comma and no closing '>' here. The number ends at the 'b', and bit32 is still
    // found right behind it, but without a value. The frame count was read on its own and is cut
    // to the limit, whatever becomes of the other option.
    ReadTextureOptions("frames=57738bit32", broken);
    EXPECT_TRUE(log.Has("WARNING: GetBoolParameter: Invalid parameter <bit32>")) << log.All();
    EXPECT_EQ(broken.frames, TextureLoadOptions::kMaxFrames);
    EXPECT_FALSE(broken.sixteenBit) << "the broken option keeps its default";
    for (const char* seed : {"mips>", "cube=,x>", "frames=full>", "volume=0,bit32=0>", "frames=57738bit32"})
        WriteOptionSeed(std::string("broken-") + std::to_string(std::strlen(seed)), seed);
}

// What the loader would warn of is found ahead of it, option by option, as the reader takes them.
TEST(TextureOptions, BrokenOptionsAreFoundWithoutStopping)
{
    // An option is found by its letters wherever they stand after '<': "scubeh" contains "cube"
    // and counts as that option without a value. Options that the reader passes over cannot make a
    // name unreadable, so the order of precedence has to match the loader's: mips before frames,
    // cube before volume.
    const struct
    {
        const char* name;
        bool readable;
    } cases[] = {
        {"textures\\plain.tga", true},
        {"textures\\<scubeh.tga", false}, // "cube" without '='
        {"a.dds<mips=full,cube=true,bit32=0>", true},
        {"a.dds<mips>", false},
        {"a.dds<mips= >", false},
        {"a.dds<frames=4,volume=>", false},
        {"a.dds<mips=2,frames>", true},     // frames is not read while mips is there
        {"a.dds<cube=0,volume>", true},     // nor volume while cube is
        {"a.dds<frames=57738bit32", false}, // bit32 has no value of its own
        {"a.dds<bit32=1,cube>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextureOptionsReadable(c.name), c.readable) << c.name;
    // Sixty-two characters is the longest value that is read whole. One more and the loader would
    // cut it with a warning, which is what this check has to foresee.
    const std::string longest = "a.dds<mips=" + std::string(62, '1') + ">";
    EXPECT_TRUE(TextureOptionsReadable(longest.c_str()));
    EXPECT_FALSE(TextureOptionsReadable(("a.dds<mips=" + std::string(63, '1') + ">").c_str()))
        << "a value the loader would cut";
}

TEST_F(TextureTest, OnePathIsOneTextureWhateverTheCaseAndTheOptions)
{
    ASSERT_TRUE(StartServer());
    Held first{m_Server->CreateTexture("textures:tex.dds<mips=full>")};
    ASSERT_NE(first.t, nullptr);
    // The cached name is the resolved one: the root is replaced by its path and the options are
    // gone. The letters stay as the first request wrote them.
    EXPECT_STREQ(first->GetName(), "Textures\\tex.dds");
    Texture* second = m_Server->CreateTexture("TEXTURES:TEX.DDS");
    EXPECT_EQ(second, first.t);
    // GetRef counts the owners beyond the first, so 1 means two owners here and a texture just
    // made reads 0. Release returns the count that is left, 0 when one owner remains.
    EXPECT_EQ(first->GetRef(), 1);
    // The options of a request that finds the texture are not read.
    EXPECT_EQ(Levels(second), 7u);
    EXPECT_EQ(m_Server->FindTexture("textures\\TEX.dds"), first.t);
    EXPECT_EQ(second->Release(), 0);
}

TEST_F(TextureTest, HitsFollowHowTheirNamesResolveNow)
{
    const std::string small = imagewriter::Tga(4, 4, Checker);
    const std::string longName = "Sub/a_name_long_enough_to_leave_any_inline_buffer.tga";
    // The bytes around the letters, in a name long enough to be read in words.
    const std::string mixed = "Mixed`az{@AZ[\x80\xFF.tga";
    // Two names of one length and one name hash, alike from their third character on.
    for (const std::string& f : {std::string("Ak_with_a_long_tail.tga"), std::string("La_with_a_long_tail.tga"),
                                 longName, mixed, std::string("tex[.tga"), std::string("\xC1.tga")})
        Write("Textures/" + f, small);
    // Only 4 x 4, while Textures/plain.tga is 16 x 16. The width tells later which of the two
    // files a request reached.
    Write("Other/plain.tga", small);
    ASSERT_TRUE(StartServer());
    std::vector<Texture*> taken;
    // A hit adds a reference just as a load does. Each answer that is not null is therefore noted,
    // duplicates included, and given back once at the end of the test.
    auto take = [&](const std::string& name)
    {
        Texture* t = m_Server->CreateTexture(name.c_str());
        if (t != nullptr)
            taken.push_back(t);
        return t;
    };
    Texture* plain = take("textures:plain.tga");
    Texture* ak = take("textures:Ak_with_a_long_tail.tga");
    Texture* la = take("textures:La_with_a_long_tail.tga");
    Texture* lng = take("textures:" + longName);
    Texture* mix = take("textures:" + mixed);
    Texture* bracket = take("textures:tex[.tga");
    Texture* high = take("textures:\xC1.tga");
    for (Texture* t : {plain, ak, la, lng, mix, bracket, high})
        ASSERT_NE(t, nullptr);
    EXPECT_NE(ak, la);
    // '[' and '{' differ by the bit 0x20, just as 'A' and 'a' do, and so do the bytes 0xC1 and
    // 0xE1. A comparison that simply masked this bit would take them for one name. The two cases
    // that expect null name no file, so an answer would mean that such a pair was mixed up.
    const struct
    {
        std::string name;
        Texture* expected;
    } cases[] = {
        {"textures:plain.tga", plain},
        {"TEXTURES:PLAIN.TGA<mips=2>", plain},
        {"Textures\\plain.tga", plain},
        {"tExTuReS:Plain.Tga", plain},
        {"textures:Ak_with_a_long_tail.tga", ak},
        {"textures:AK_WITH_A_LONG_TAIL.TGA", ak},
        {"textures:la_with_a_long_tail.tga", la},
        {"textures:La_with_a_long_tail.tga", la},
        {"textures:" + mixed, mix},
        {"textures:MIXED`AZ{@az[\x80\xFF.TGA", mix},
        {"textures:" + longName, lng},
        {"TEXTURES:SUB/A_NAME_LONG_ENOUGH_TO_LEAVE_ANY_INLINE_BUFFER.TGA", lng},
        // Only the letters a to z have another case.
        {"textures:tex{.tga", nullptr},
        {"textures:\xE1.tga", nullptr},
        // A colon in the options names no root.
        {"Textures\\plain.tga<mode=textures:x>", plain},
    };
    // The second round asks with the answers of the first behind it: neither a hit nor a refusal
    // may change what a name gives next time.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(take(c.name), c.expected) << c.name << " round " << round;

    // A root that moves takes its names along; moved back, they find their textures again.
    m_Root->SetRootPath("textures", "Other\\");
    Texture* other = take("textures:plain.tga");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, plain);
    EXPECT_EQ(other->GetTextureWidth(), 4);
    // A name written out as a path does not pass through the root, so it finds the old texture
    // while "textures:plain.tga" already means the other one.
    EXPECT_EQ(take("Textures\\plain.tga"), plain);
    m_Root->SetRootPath("textures", "Textures\\");
    EXPECT_EQ(take("textures:plain.tga"), plain);
    EXPECT_EQ(take("other:Textures\\plain.tga"), plain); // an identifier that is no root is dropped
    for (Texture* t : taken)
        t->Release();
}

TEST_F(TextureTest, NamesThatLeaveTheRootsAreRefusedAlsoWhenTheirTextureIsCached)
{
    ASSERT_TRUE(StartServer());
    // The root itself holds an absolute directory, so a name that passes through it is accepted
    // and resolves to an absolute path. The same path written out directly is refused, even when
    // the cache holds a texture of exactly that name.
    m_Root->SetRootPath("abs", (m_Dir + "/Textures/").c_str());
    Held t{m_Server->CreateTexture("abs:plain.tga")};
    ASSERT_NE(t.t, nullptr);
    const std::string absolute = m_Dir + "/Textures/plain.tga";
    EXPECT_STREQ(t->GetName(), absolute.c_str());
    LogLines log;
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(m_Server->CreateTexture(absolute.c_str()), nullptr);
        EXPECT_EQ(m_Server->CreateTexture("abs:plain.tga"), t.t);
        // Gives back the reference of the hit just above. The one that the Held owns stays, so the
        // texture remains cached for the next round.
        t->Release();
    }
    EXPECT_TRUE(log.Has("WARNING: Can't open texture: " + absolute)) << log.All();

    // The check reads the separator too: a name that starts with it is absolute.
    m_Root->SetRootPath("#t", "Textures\\");
    Held hash{m_Server->CreateTexture("#t:plain.tga")};
    ASSERT_NE(hash.t, nullptr);
    // The usual separator is kept and put back before the result is looked at. The request after
    // it has to read names as before to find the cached texture again.
    const char separator = VFS_GetPathSpliter();
    VFS_SetPathSpliter('#');
    Texture* refused = m_Server->CreateTexture("#t:plain.tga");
    VFS_SetPathSpliter(separator);
    EXPECT_EQ(refused, nullptr);
    // The refusal left the cached texture in place. This hit adds a reference, which the next line
    // returns.
    EXPECT_EQ(m_Server->CreateTexture("#t:plain.tga"), hash.t);
    hash->Release();
}

TEST_F(TextureTest, ManyTexturesComeAndGoInAnyOrder)
{
    // The leak test below reckons with 16 buckets. Forty names spread over that many must share
    // some, at least three in one of them, so releases also take textures out of the middle of a
    // chain.
    constexpr int kCount = 40;
    for (int i = 0; i < kCount; ++i)
        Write("Textures/n" + std::to_string(i) + ".tga", imagewriter::Tga(2, 2, Checker));
    ASSERT_TRUE(StartServer());
    std::vector<Texture*> all;
    for (int i = 0; i < kCount; ++i)
    {
        all.push_back(m_Server->CreateTexture(("textures:n" + std::to_string(i) + ".tga").c_str()));
        ASSERT_NE(all.back(), nullptr);
    }
    std::vector<bool> alive(kCount, true);
    for (int k = 0; k < kCount; ++k)
    {
        // 7 and 40 have no common factor, so the steps meet each index exactly once, but not in
        // the order of creation: 0, 7, 14, 21, 28, 35, 2, 9 and so on.
        const int gone = (k * 7) % kCount;
        all[size_t(gone)]->Release();
        alive[size_t(gone)] = false;
        // After each release the whole set is looked up again, in capitals, so that a neighbour
        // lost together with the released texture is noticed at once. FindTexture adds no
        // reference, so nothing has to be given back.
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(m_Server->FindTexture(("Textures\\N" + std::to_string(i) + ".TGA").c_str()),
                      alive[size_t(i)] ? all[size_t(i)] : nullptr)
                << "after " << k << " releases, texture " << i;
    }
}

TEST_F(TextureTest, LargeImagesAreScaledToTheMaximumSize)
{
    ASSERT_TRUE(StartServer());
    m_Server->SetTextureOption(RenderServer::TO_MAX_SIZE, 512);
    {
        // The larger edge is brought down to the limit and the other follows in proportion: 2048 x
        // 1024 divided by 4 is 512 x 256. The block ends before the next limit is set, because a
        // cached big.tga would keep the size it has.
        Held big{m_Server->CreateTexture("textures:big.tga")};
        ASSERT_NE(big.t, nullptr);
        EXPECT_EQ(big->GetTextureWidth(), 512);
        EXPECT_EQ(big->GetTextureHeight(), 256);
        // The limit only shrinks. An image below it keeps its own size.
        Held small{m_Server->CreateTexture("textures:plain.tga")};
        EXPECT_EQ(small->GetTextureWidth(), 16);
    }
    // The second limit, below the larger edge, wins.
    m_Server->SetTextureOption(RenderServer::TO_SCALE_LIMIT, 256);
    // TO_MAX_SIZE is still 512, and the lower limit decides: 2048 x 1024 divided by 8 is 256 x
    // 128.
    Held limited{m_Server->CreateTexture("textures:big.tga")};
    ASSERT_NE(limited.t, nullptr);
    EXPECT_EQ(limited->GetTextureWidth(), 256);
    EXPECT_EQ(limited->GetTextureHeight(), 128);
}

TEST_F(TextureTest, ConversionKeepsSupportedFormatsWithoutAnAssertion)
{
    Write("Textures/x8.dds",
          []
          {
              // Byte 80 of a DDS file is the low byte of the pixel format flags. Taking out the
              // alpha flag there is enough to change the format, and the pixels stay as they were
              // written.
              std::string d = Dds(DdsKind::Texture, DdsFormat::A8R8G8B8, 8, 8, 1);
              d[80] = 0x40; // RGB without alpha: X8R8G8B8
              return d;
          }());
    ASSERT_TRUE(StartServer());
    m_Server->SetTextureOption(RenderServer::TO_KEEP_FORMATS, 0);
    struct Case
    {
        const char* name;
        D3DFORMAT format;
    };
    // With TO_KEEP_FORMATS off, the target follows from what the source holds: 32 bits with alpha
    // stay, 32 bits without alpha become 24, and DXT1 is unpacked to 16 bits with one bit of
    // alpha. bit32=false still leads to A4R4G4B4.
    const Case cases[] = {
        {"textures:tex.dds", D3DFMT_A8R8G8B8},
        {"textures:x8.dds", D3DFMT_R8G8B8},
        {"textures:block.dds", D3DFMT_A1R5G5B5},
        {"textures:cube.dds<cube=true>", D3DFMT_A8R8G8B8},
        {"textures:plain.tga<bit32=false>", D3DFMT_A4R4G4B4},
    };
    for (const Case& c : cases)
    {
        Held t{m_Server->CreateTexture(c.name)};
        ASSERT_NE(t.t, nullptr) << c.name;
        EXPECT_EQ(Format(t.t), c.format) << c.name;
        // The flag does not mean that the format is a different one: tex.dds comes out as the
        // A8R8G8B8 it was and carries it too.
        EXPECT_EQ(t->GetFlags() & Texture::TF_CONVERTED, Texture::TF_CONVERTED) << c.name;
    }
}

TEST_F(TextureTest, EveryKindLoadsAndMissingOrBrokenFilesOnlyWarn)
{
    Write("Textures/empty.tga", "");
    Write("Textures/junk.tga", "not an image");
    ASSERT_TRUE(StartServer());
    {
        // Listens only while the good files load, so the failures provoked further down cannot
        // spoil the check.
        LogLines loaded;
        for (const char* name : {"textures:plain.tga", "textures:normal.bmp", "textures:tex.dds",
                                 "textures:block.dds", "textures:cube.dds<cube=true>",
                                 "textures:volume.dds<volume=true>", "textures:anim%d.tga<frames=3>"})
        {
            Held t{m_Server->CreateTexture(name)};
            ASSERT_NE(t.t, nullptr) << name;
            EXPECT_NE(t->GetTexture(), nullptr) << name;
            EXPECT_GT(t->GetTextureWidth(), 0) << name;
        }
        EXPECT_FALSE(loaded.Has("Failed to load")) << loaded.All();
    }
    LogLines log;
    EXPECT_EQ(m_Server->CreateTexture("textures:none.tga"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Can't open texture: Textures\\none.tga"));
    EXPECT_EQ(m_Server->CreateTexture("textures:none.dds<cube=true>"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Can't open cube texture: Textures\\none.dds"));
    // An empty file and one with senseless bytes fail with different warnings: the first already
    // as a stream, the second when its content is read as an image.
    EXPECT_EQ(m_Server->CreateTexture("textures:empty.tga"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Can't load texture: Textures\\empty.tga: invalid stream"));
    EXPECT_EQ(m_Server->CreateTexture("textures:junk.tga"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to load texture: Textures\\junk.tga"));
    // The file exists and can be read as a flat texture. Asking for the wrong kind is refused and
    // not quietly answered with a 2D texture.
    EXPECT_EQ(m_Server->CreateTexture("textures:tex.dds<volume=true>"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Texture is not volume texture"));
    EXPECT_EQ(m_Server->CreateTexture("textures:tex.dds<cube=true>"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Texture is not cubemap"));
    // An empty buffer is no texture of any kind.
    const char byte = 0;
    // The three are filled directly, without the server's cache. The pointer passed to them is
    // valid and only the length is 0, so it is the length that has to be checked.
    TextureCUBE cube;
    TextureVolume volume;
    Texture2D plain;
    EXPECT_FALSE(cube.CreateFromMemory(&byte, 0, false, false, 0, 0));
    EXPECT_FALSE(volume.CreateFromMemory(&byte, 0, false, false, 0, 0));
    EXPECT_FALSE(plain.CreateFromMemory(&byte, 0, false, false, 0, 0));
    // Names that leave the data roots are not opened.
    EXPECT_EQ(m_Server->CreateTexture("textures:../Textures/plain.tga"), nullptr);
    // The name points back into the same directory and the file is there, yet it is refused for
    // its "..". The warning shows the name as it was asked for, while a file that is merely
    // missing is reported by its resolved path.
    EXPECT_TRUE(log.Has("WARNING: Can't open texture: textures:../Textures/plain.tga"));
    EXPECT_EQ(m_Server->CreateTexture((m_Dir + "/Textures/plain.tga<mips=full>").c_str()), nullptr);
    // Nothing that failed stays in the cache.
    EXPECT_EQ(m_Server->FindTexture("Textures\\junk.tga"), nullptr);
}

TEST_F(TextureTest, SequencesShowTheirFirstFrameAndTakeOneIntegerPlaceholder)
{
    ASSERT_TRUE(StartServer());
    {
        // Frames that are missing are skipped.
        Held anim{m_Server->CreateTexture("textures:anim%d.tga<frames=5>")};
        ASSERT_NE(anim.t, nullptr);
        // The cast holds because the frames option makes a TextureAnim, as the first test of this
        // file checks by type.
        auto* seq = static_cast<TextureAnim*>(anim.t);
        // Five frames are asked for and three files exist, so the sequence has the frames 0 to 2.
        // The count is that of the loaded frames, not the one from the name.
        EXPECT_EQ(seq->GetNumFrames(), 3u);
        EXPECT_EQ(seq->GetTexture(), seq->GetFrame(0)->GetTexture());
        EXPECT_EQ(seq->GetTextureWidth(), 8);
        EXPECT_EQ(seq->GetTextureHeight(), 4);
        EXPECT_STREQ(seq->GetFrame(2)->GetName(), "Textures\\anim2.tga");
        // Each frame is a cached texture of its own.
        EXPECT_EQ(m_Server->FindTexture("Textures\\anim1.tga"), seq->GetFrame(1));
        // A frame that is there is shown; one past the loaded frames changes nothing.
        EXPECT_TRUE(seq->SelectFrame(1));
        EXPECT_EQ(seq->GetTexture(), seq->GetFrame(1)->GetTexture());
        EXPECT_FALSE(seq->SelectFrame(3));
        EXPECT_EQ(seq->GetTexture(), seq->GetFrame(1)->GetTexture());
    }
    // The sequence gave its frames back.
    EXPECT_EQ(m_Server->FindTexture("Textures\\anim1.tga"), nullptr);

    struct Case
    {
        const char* pattern;
        bool accepted;
    };
    // A pattern must hold exactly one conversion that takes one integer: d, i or u, with flags, a
    // short width or a precision. A "%s", a second conversion or a '*' would make formatting read
    // an argument that is not passed, and "%%" leaves no place for the frame number.
    const Case cases[] = {
        {"anim%d.tga", true}, {"anim%02d.tga", true}, {"a%-3i.tga", true}, {"a%u", true},
        {"anim.tga", false},  {"a%s.tga", false},     {"a%n.tga", false},  {"a%%d.tga", false},
        {"a%d%d.tga", false}, {"a%1234d", false},     {"a%*d.tga", false}, {"a%.2d", true},
        {"a%ld.tga", false},  {"a%x.tga", false},     {"a%", false},       {"%d%", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TextureAnim::IsFramePattern(c.pattern), c.accepted) << c.pattern;
    LogLines log;
    EXPECT_EQ(m_Server->CreateTexture("textures:anim%s.tga<frames=2>"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Invalid frame sequence name <Textures\\anim%s.tga>")) << log.All();
    // The pattern itself is good, but no frame of it exists. A sequence without a single frame is
    // no texture, so the request fails.
    EXPECT_EQ(m_Server->CreateTexture("textures:none%d.tga<frames=2>"), nullptr);
}

TEST_F(TextureTest, NormalMapsComeFromTheirTwoChannelTwinWhenTheDeviceHasTheFormat)
{
    // Set before the server starts. The assertion on the flag stops the test right there if the
    // format is not available, since the checks after it depend on it.
    SetVar("r_use3dc", true);
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(m_Server->GetFlags() & RenderServer::RSF_3DC_TEXTURES);
    {
        Held normal{m_Server->CreateTexture("textures:normal.bmp<mips=full>")};
        ASSERT_NE(normal.t, nullptr);
        EXPECT_EQ(Format(normal.t), D3DFMT_ATI2);
        EXPECT_EQ(Levels(normal.t), 5u);
        EXPECT_EQ(normal->GetFlags() & Texture::TF_3DC, Texture::TF_3DC);
        // The texture goes by the name that was asked for, not by that of the twin it was read
        // from, so a later request for the bitmap finds it.
        EXPECT_STREQ(normal->GetName(), "Textures\\normal.bmp");
        EXPECT_EQ(normal->GetTextureWidth(), 16);
        EXPECT_EQ(normal->GetTextureHeight(), 8);
        // The blocks are where the file put them: level 1's first block holds its texel's
        // channels.
        D3DLOCKED_RECT r{};
        auto* tex = static_cast<IDirect3DTexture9*>(normal->GetTexture());
        ASSERT_EQ(tex->LockRect(1, &r, nullptr, 0), D3D_OK);
        // Level 1 is 8 x 4 texels, which are two blocks of 16 bytes. Texel (4, 0) starts the
        // second block, at byte 16, and lies in an odd cell: red is 0 and green is 30. The first
        // channel fills bytes 16 to 23, and the second starts at byte 24.
        const uint32_t c = Checker(0, 1, 4, 0);
        EXPECT_EQ(static_cast<uint8_t*>(r.pBits)[16], uint8_t(c >> 16)); // second block, red channel
        EXPECT_EQ(static_cast<uint8_t*>(r.pBits)[24], uint8_t(c >> 8));  // its green channel
        tex->UnlockRect(1);
        // A level count the file has not is the file's.
        Held plain{m_Server->CreateTexture("textures:plain.tga")};
        EXPECT_EQ(Format(plain.t), D3DFMT_A8R8G8B8);
    }
    // Without its twin the bitmap loads, and nothing is said of the twin.
    std::filesystem::remove(m_Dir + "/Textures/normal.3dc");
    LogLines log;
    // The texture made from the twin was released with the block above. Without that, this request
    // would get it from the cache and the removed file would not matter.
    Held bitmap{m_Server->CreateTexture("textures:normal.bmp")};
    EXPECT_EQ(log.All().find("normal.3dc"), std::string::npos) << log.All();
    ASSERT_NE(bitmap.t, nullptr);
    EXPECT_EQ(Format(bitmap.t), D3DFMT_X8R8G8B8);
    EXPECT_EQ(bitmap->GetFlags() & Texture::TF_3DC, 0);
}

TEST_F(TextureTest, TheTwinIsNotLookedForWithoutTheFormat)
{
    // SetUp has written normal.3dc here as well, but r_use3dc is not set. The bitmap's own format
    // shows that the twin was left alone.
    ASSERT_TRUE(StartServer());
    Held bitmap{m_Server->CreateTexture("textures:normal.bmp")};
    ASSERT_NE(bitmap.t, nullptr);
    EXPECT_EQ(Format(bitmap.t), D3DFMT_X8R8G8B8);
}

TEST_F(TextureTest, NormalMapFilesAreCheckedAgainstTheirBytes)
{
    ASSERT_TRUE(StartServer());
    // A block covers 4 x 4 texels in 16 bytes, and a smaller level still takes a whole one. The
    // chain needs 128 + 32 + 16 + 16 + 16 = 208 bytes after the 128 of the header.
    const std::string good = Dds(DdsKind::Texture, DdsFormat::ATI2, 16, 8, 5);
    WriteSeed("good", good);
    WriteSeed("single", Dds(DdsKind::Texture, DdsFormat::ATI2, 4, 4, 1));
    Texture2D ok;
    ASSERT_TRUE(ok.CreateFromMemory(good.data(), uint32_t(good.size()), false, false, 0, 0));
    EXPECT_EQ(Levels(&ok), 5u);
    // Fewer levels asked for than the file has.
    Texture2D two;
    ASSERT_TRUE(two.CreateFromMemory(good.data(), uint32_t(good.size()), false, false, 0, 2));
    EXPECT_EQ(Levels(&two), 2u);

    // Gives a copy of the good file in which a single 32-bit word, at the given byte offset, is
    // replaced. Each case therefore breaks one thing only.
    auto with = [&](size_t at, uint32_t value) { return WithWord(good, at, value); };
    // Counted from the start of the file, the words lie at 4 for the header size, 8 for the flags,
    // 12 for the height, 16 for the width and 28 for the level count. The first level needs 128
    // bytes, so 128 + 100 cuts into it.
    const BrokenFile cases[] = {
        {"header cut", good.substr(0, 100)},
        {"last level cut", good.substr(0, good.size() - 1)},
        {"first level cut", good.substr(0, 128 + 100)},
        {"header size", with(4, 100)},
        {"no linear size flag", with(8, 0x1007)},
        {"zero width", with(16, 0)},
        {"huge width", with(16, 0x10000)},
        {"huge height", with(12, 0xFFFFFFFFu)},
        {"levels beyond the file", with(28, 6)},
        {"zero levels", with(28, 0)},
    };
    for (const BrokenFile& c : cases)
    {
        std::string bytes = c.bytes;
        // The one row that has to load is told apart by its text, so renaming it means changing
        // this line too. It skips the checks for a refusal and leaves no seed.
        if (std::string(c.what) == "levels beyond the file")
        {
            // Six levels claimed for a 16 x 8 chain of five: only five are made, all in the file.
            Texture2D t;
            EXPECT_TRUE(t.CreateFromMemory(bytes.data(), uint32_t(bytes.size()), false, false, 0, 0))
                << c.what;
            EXPECT_EQ(Levels(&t), 5u);
            continue;
        }
        Texture2D t;
        EXPECT_FALSE(t.CreateFromMemory(bytes.data(), uint32_t(bytes.size()), false, false, 0, 0)) << c.what;
        // A refused file leaves no half-made texture behind in the object.
        EXPECT_EQ(t.GetTexture(), nullptr) << c.what;
        WriteSeed(std::string("broken-") + std::to_string(&c - cases), bytes);
    }
    // A non-square chain ends in levels of one block row: 8 x 2 still needs two blocks.
    const std::string wide = Dds(DdsKind::Texture, DdsFormat::ATI2, 32, 4, 6);
    Texture2D w;
    ASSERT_TRUE(w.CreateFromMemory(wide.data(), uint32_t(wide.size()), false, false, 0, 0));
    EXPECT_EQ(Levels(&w), 6u);
    // Every level's blocks are where that level's size puts them: level 1 is 16 x 2, four blocks.
    auto* wt = static_cast<IDirect3DTexture9*>(w.GetTexture());
    // Levels 1 and 2 are 16 x 2 and 8 x 1 texels, so 4 and 2 blocks. Counting blocks by area would
    // give level 1 only 16 * 2 / 16 = 2, and the levels after it would be read from the wrong
    // place.
    for (uint32_t level = 1; level < 3; ++level)
    {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(wt->LockRect(level, &r, nullptr, 0), D3D_OK);
        const uint32_t blocks = (32u >> level) / 4;
        // Byte 8 of a block starts its green channel. Even blocks are white and give 255, odd ones
        // give 30 times the level, so data taken from another level shows up.
        for (uint32_t b = 0; b < blocks; ++b)
            EXPECT_EQ(static_cast<uint8_t*>(r.pBits)[b * 16 + 8], uint8_t(Checker(0, level, b * 4, 0) >> 8))
                << level << " " << b;
        wt->UnlockRect(level);
    }
    // Sixteen bytes are exactly the block of the last level, 1 x 1. A level count larger than the
    // chain is lowered, but a level that belongs to the chain and lacks its bytes makes the whole
    // file fail.
    const std::string cut = wide.substr(0, wide.size() - 16);
    Texture2D c;
    EXPECT_FALSE(c.CreateFromMemory(cut.data(), uint32_t(cut.size()), false, false, 0, 0));
}

TEST_F(TextureTest, HeldTexturesSurviveTheirOwnersUntilReleased)
{
    ASSERT_TRUE(StartServer());
    // Without a hold nothing changes.
    Texture* a = m_Server->CreateTexture("textures:plain.tga");
    Texture* b = m_Server->CreateTexture("textures:tex.dds");
    m_Server->ReleaseHeldTextures();
    EXPECT_EQ(a->GetRef(), 0);
    // A hold adds one reference and marks the texture with TF_HELD. The mark is what keeps the
    // second call from adding another, which ReleaseHeldTextures would not give back.
    m_Server->HoldAllTextures();
    m_Server->HoldAllTextures(); // a held texture is held once
    EXPECT_EQ(a->GetRef(), 1);
    EXPECT_EQ(a->GetFlags() & Texture::TF_HELD, Texture::TF_HELD);
    // The old owners let go; the new ones take what they share with the old.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(b->Release(), 0);
    // The hold alone kept the texture cached, so the new owner gets the same object and the file
    // is not loaded again.
    Texture* again = m_Server->CreateTexture("textures:tex.dds");
    EXPECT_EQ(again, b);
    // Takes the reference of the hold away. For plain.tga it was the last one, so the texture is
    // deleted and its pointer must not be used any more. tex.dds has its new owner and stays.
    m_Server->ReleaseHeldTextures();
    EXPECT_EQ(m_Server->FindTexture("Textures\\plain.tga"), nullptr);
    EXPECT_EQ(m_Server->FindTexture("Textures\\tex.dds"), b);
    EXPECT_EQ(b->GetRef(), 0);
    EXPECT_EQ(b->GetFlags() & Texture::TF_HELD, 0);
    b->Release();
}

TEST_F(TextureTest, TheListNamesEveryCachedTexture)
{
    struct Lines : OutputDevice
    {
        std::vector<std::string> lines;
        void Write(const char* text) override { lines.emplace_back(text); }
    } out;
    ASSERT_TRUE(StartServer());
    // Two requests share one texture, so the list has a single entry for it. It prints the number
    // of owners, 2, where GetRef would return 1.
    Held a{m_Server->CreateTexture("textures:plain.tga")};
    Held b{m_Server->CreateTexture("textures:plain.tga")};
    m_Server->PrintTextureList(&out);
    // Title, rule, one line for the texture, the sum and the closing rule.
    ASSERT_EQ(out.lines.size(), 5u);
    EXPECT_EQ(out.lines[0], "Textures list:");
    EXPECT_EQ(out.lines[1], "---------------------------------");
    EXPECT_EQ(out.lines[2], "1. Textures\\plain.tga : ref(2) (0 bytes)");
    EXPECT_EQ(out.lines[3], "Used by bmp/tga: 0 bytes");
    EXPECT_EQ(out.lines[4], out.lines[1]);
}

TEST_F(TextureTest, TextureArraysKeepNamesTheyAlreadyHold)
{
    ASSERT_TRUE(StartServer());
    {
        TextureArray array;
        // Makes two empty slots. Add appends behind them, while Set fills a slot that already
        // exists.
        array.SetCount(2);
        EXPECT_EQ(array.GetNumTextures(), 2);
        EXPECT_TRUE(array.Set(0, "Textures\\plain.tga"));
        Texture* first = array.GetTexture(0);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(array.Set(0, "TEXTURES\\PLAIN.TGA")); // the same name: kept, no new reference
        EXPECT_EQ(array.GetTexture(0), first);
        EXPECT_EQ(first->GetRef(), 0);
        EXPECT_TRUE(array.Set(1, nullptr));
        EXPECT_EQ(array.GetTexture(1), nullptr);
        // The result is false, but the slot is appended all the same and stays empty. The count
        // goes to 3, and the next Add takes the fourth slot.
        EXPECT_FALSE(array.Add("textures:none.tga"));
        EXPECT_EQ(array.GetNumTextures(), 3);
        EXPECT_TRUE(array.Add("textures:tex.dds"));
        // Another name releases the one before.
        EXPECT_TRUE(array.Set(0, "textures:tex.dds"));
        EXPECT_EQ(m_Server->FindTexture("Textures\\plain.tga"), nullptr);
        // The texture is now in slot 0 and in the last one, so it has two owners and GetRef reads
        // 1.
        EXPECT_EQ(array.GetTexture(0)->GetRef(), 1);
        // Setting the count empties the slots that remain as well. Slot 0 loses its texture
        // although its index is still in range, and with both references gone tex.dds leaves the
        // cache.
        array.SetCount(1);
        EXPECT_EQ(array.GetNumTextures(), 1);
        EXPECT_EQ(array.GetTexture(0), nullptr);
        EXPECT_EQ(m_Server->FindTexture("Textures\\tex.dds"), nullptr);
        // Fills a slot again, so that the destructor has something to give back at the end of the
        // block. The two failing calls after it must leave this texture where it is.
        array.Add("textures:plain.tga");
        EXPECT_FATAL(array.Set(5, "x"), "i >= 0 && i < m_NumTextures");
        EXPECT_FATAL(array.SetCount(17), "number <= MAX_NUM_TEXTURES");
    }
    // The array's destructor gave its textures back.
    EXPECT_EQ(m_Server->FindTexture("Textures\\plain.tga"), nullptr);
}

TEST_F(TextureTest, TexturesLeftAtTheEndAreReportedAndDeleted)
{
    ASSERT_TRUE(StartServer());
    Texture* a = m_Server->CreateTexture("textures:plain.tga");
    Texture* b = m_Server->CreateTexture("textures:tex.dds<mips=full>");
    // Shows that the sweep deletes a leaked texture whatever its count is, and reports it once,
    // not once for each reference.
    b->AddRef(); // a holder that never lets go
    Texture* anim = m_Server->CreateTexture("textures:anim%d.tga<frames=3>");
    ASSERT_TRUE(a && b && anim);
    // The names have to be read before StopServer, which deletes the textures.
    const int32_t ba = GetNameHashIndex<16>(a->GetName()), bb = GetNameHashIndex<16>(b->GetName());
    LogLines log;
    StopServer();
    // Three, although six textures are cached: the frames of the sequence are released by it and
    // do not count as leaks of their own. The exact count also ensures that the list below has the
    // entries it is indexed by.
    ASSERT_EQ(log.Count("WARNING: Texture leak found"), 3) << log.All();
    EXPECT_TRUE(log.Has("WARNING: Texture leak found 'Textures\\anim%d.tga'"));
    // The sequence goes first and takes its frames with it; the others follow in bucket order.
    std::vector<std::string> order;
    for (const std::string& l : log.lines)
        if (l.find("Texture leak found") != std::string::npos)
            order.push_back(l);
    EXPECT_NE(order[0].find("anim%d"), std::string::npos);
    // The lower bucket is swept first. If both names fall into one bucket, plain.tga is expected
    // first, the one that was created earlier.
    const std::string first = ba <= bb ? "plain.tga" : "tex.dds";
    EXPECT_NE(order[1].find(first), std::string::npos) << log.All();
}

TEST_F(TextureTest, ATextureSavesItsImage)
{
    ASSERT_TRUE(StartServer());
    Held t{m_Server->CreateTexture("textures:plain.tga")};
    ASSERT_NE(t.t, nullptr);
    const std::string path = m_Dir + "/saved.bmp";
    ASSERT_TRUE(t->SaveToFile(path.c_str(), D3DXIFF_BMP));
    const std::string saved = Read("saved.bmp");
    Texture2D back;
    // Reads the saved file back from memory, which shows that it is a complete image and not only
    // that writing it reported success.
    ASSERT_TRUE(back.CreateFromMemory(saved.data(), uint32_t(saved.size()), false, false, 0, 1));
    EXPECT_EQ(back.GetTextureWidth(), 16);
    Texture2D none;
    // Saving a texture that was not filled returns false. It has no Direct3D texture to take an
    // image from.
    EXPECT_FALSE(none.SaveToFile(path.c_str(), D3DXIFF_BMP));
}

TEST_F(TextureTest, ACubeTextureCanWrapOneMadeElsewhere)
{
    ASSERT_TRUE(StartServer());
    // The test owns the reference made by CreateCubeTexture. The wrapper lives in an inner block,
    // so that it is gone before the last line gives that reference back. A count of 0 there proves
    // that the wrapper kept none.
    IDirect3DCubeTexture9* made = nullptr;
    ASSERT_EQ(Device()->CreateCubeTexture(32, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr),
              D3D_OK);
    {
        TextureCUBE cube;
        EXPECT_FALSE(cube.SetTexture(nullptr));
        ASSERT_TRUE(cube.SetTexture(made));
        EXPECT_EQ(cube.GetTexture(), made);
        // Level count and width are read from the texture that was handed in: 3 and 32, as it was
        // created.
        EXPECT_EQ(cube.m_MipLevels, 3);
        EXPECT_EQ(cube.m_MaxSize, 4096);
        EXPECT_EQ(cube.GetTextureWidth(), 32);
        // Both flags are masked, so the comparison also demands that TF_16BIT is off, as fits a
        // format of 32 bits.
        EXPECT_EQ(cube.GetFlags() & (Texture::TF_CONVERTED | Texture::TF_16BIT), Texture::TF_CONVERTED);
    }
    // The wrapper took a reference of its own and gave it back.
    EXPECT_EQ(made->Release(), 0u);
}
