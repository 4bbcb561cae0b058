// TGA and JPEG files: fixtures made by ImageMagick read and compared with ImageMagick's own
// decoding, files written here read back, and broken files refused.
#include "TestUtil.h"

#include "resvault/resvault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pixtest;
namespace fs = std::filesystem;

namespace
{
// Filled by CaptureLog, which takes the message and no context pointer, so the store has to be at
// namespace scope. It is shared by the tests of this file, which is why a test that inspects it
// clears it right before the call it is interested in.
std::vector<std::string> g_Log;
void CaptureLog(const char* line)
{
    // The text is copied into a std::string here, so nothing depends on how long the caller keeps
    // its buffer.
    g_Log.push_back(line);
}

// Gives each test an empty log, the capturing log handler and a directory named after the test, so
// equal file names in two tests, such as cut.tga, do not mean the same path.
class Files : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file system is process-wide and may already be up from an earlier test, so it is
        // started only when needed. Nothing here shuts it down again.
        if (!VFS_IsInit())
            VFS_Init();
        g_Log.clear();
        VFS_SetLogHandler(CaptureLog);
        m_Dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Takes CaptureLog out again, so tests outside this fixture do not add lines to g_Log.
    void TearDown() override { VFS_SetLogHandler(nullptr); }
    // Returns a temporary string. P(...).c_str() is therefore valid only until the end of the full
    // expression it stands in, which is enough for a load or save call but not for keeping the
    // pointer.
    std::string P(const std::string& name) const { return (m_Dir / name).string(); }
    fs::path m_Dir;
};

// The RGBA pixels of a surface in ImageMagick's order (top row first).
std::vector<uint8_t> Rgba(const UI_Surface& s)
{
    // Four bytes per pixel, red, green, blue, alpha, without row padding, whatever the pitch of
    // the surface. This matches the raw layout that Decoded returns, so the two can be compared
    // byte by byte.
    std::vector<uint8_t> out;
    const UI_PixelFormat& f = s.m_Format;
    for (uint32_t y = 0; y < s.m_Height; ++y)
        for (uint32_t x = 0; x < s.m_Width; ++x)
        {
            uint32_t p = s.GetPixel(x, y);
            // On a palettised surface the pixel is an index. Alpha is set to 255 instead of being
            // taken from peFlags, because the loader uses that byte to mark entries the file
            // filled. Without a palette, alpha is read only if the format has an alpha mask;
            // otherwise the pixel counts as opaque.
            if (f.m_Palette)
            {
                const tagPALETTEENTRY& e = f.m_Palette[p];
                out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue, 255});
            }
            else
                out.insert(out.end(), {static_cast<uint8_t>(f.GetRed(p)), static_cast<uint8_t>(f.GetGreen(p)),
                                       static_cast<uint8_t>(f.GetBlue(p)),
                                       static_cast<uint8_t>(f.m_AlphaMask ? f.GetAlpha(p) : 255)});
        }
    return out;
}

// ImageMagick's decoding of a file as RGBA bytes.
std::vector<uint8_t> Decoded(const std::string& file, const std::string& raw)
{
    // -auto-orient turns bottom-up files so that the top row comes first, the order Rgba produces.
    // A failed command gives an empty vector, which MaxDiff reports as a size mismatch against any
    // loaded picture.
    if (!Shell("convert '" + file + "' -auto-orient -depth 8 rgba:'" + raw + "'"))
        return {};
    return ReadFile(raw);
}

// The largest difference of any single byte. Two bytes differ by at most 255, so the 1000 returned
// for unequal sizes fails every tolerance used here. Two empty vectors compare as 0.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return 1000;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return m;
}

// Builds the 18-byte TGA header with 16-bit fields low byte first: a width of 300 becomes 0x2C,
// 0x01. The ID length and the image origin are 0. In desc, 0x20 means the top row is stored first;
// with 0 the bottom row is.
std::vector<uint8_t> TgaHeader(uint8_t mapType, uint8_t type, uint16_t first, uint16_t len, uint8_t mapBits,
                               uint16_t w, uint16_t h, uint8_t depth, uint8_t desc)
{
    return {0,
            mapType,
            type,
            static_cast<uint8_t>(first),
            static_cast<uint8_t>(first >> 8),
            static_cast<uint8_t>(len),
            static_cast<uint8_t>(len >> 8),
            mapBits,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(w),
            static_cast<uint8_t>(w >> 8),
            static_cast<uint8_t>(h),
            static_cast<uint8_t>(h >> 8),
            depth,
            desc};
}
} // namespace

TEST_F(Files, TgaFixturesFromImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    // depth and palette are what the loaded surface must have, not options for the writer. The
    // alpha ramps, i/w across and j/h down, give alpha values that vary, so a dropped or constant
    // alpha channel shows up in the comparison.
    struct Fixture
    {
        const char* name;
        const char* args;
        uint32_t depth;
        bool palette;
    } fixtures[] = {
        {"t2_24", "-compress none", 24, false},
        {"t2_32", "-alpha set -channel A -fx 'i/w' +channel -type TrueColorAlpha -compress none", 32, false},
        {"t10_24", "-compress RLE", 24, false},
        {"t10_32", "-alpha set -channel A -fx 'j/h' +channel -type TrueColorAlpha -compress RLE", 32, false},
        {"t1", "-colors 9 -type Palette -compress none", 8, true},
        {"t9", "-colors 9 -type Palette -compress RLE", 8, true},
        {"t3", "-colorspace Gray -type Grayscale -compress none", 8, true},
        {"t11", "-colorspace Gray -type Grayscale -compress RLE", 8, true},
    };
    // Both row orders of every kind are loaded, since a reader that ignores the orientation bit
    // would still pass one of them.
    for (const Fixture& fx : fixtures)
        for (const char* orient : {"BottomLeft", "TopLeft"})
        {
            std::string file = P(std::string(fx.name) + "_" + orient + ".tga");
            ASSERT_TRUE(Shell("convert -size 37x11 plasma:red-blue -seed 7 " + std::string(fx.args) +
                              " -orient " + orient + " '" + file + "'"))
                << fx.name;
            // The reference is decoded from the same file, not from the source picture, so colours
            // lost when reducing to 9 or to grey do not count as differences.
            std::vector<uint8_t> want = Decoded(file, file + ".raw");
            ASSERT_FALSE(want.empty());
            UI_Surface s;
            ASSERT_EQ(s.Load(file.c_str(), -1), 1) << file;
            EXPECT_EQ(s.m_Format.m_BitDepth, fx.depth);
            EXPECT_EQ(s.GetPalette() != nullptr, fx.palette);
            // The width of 37 makes this check meaningful: 37 pixels of 3 bytes are 111, padded to
            // 112, and 37 index bytes are padded to 40.
            EXPECT_EQ(s.m_Pitch % 4, 0u);
            // TGA is lossless, with or without run-length packing, so no difference is tolerated.
            EXPECT_EQ(MaxDiff(Rgba(s), want), 0) << file;
            CopySeed("pixkit_tga", file);
        }
}

TEST_F(Files, TgaHandMadeCases)
{
    // 15-bit true colour, bottom-up: loads as 5-5-5
    std::vector<uint8_t> f = TgaHeader(0, 2, 0, 0, 0, 2, 2, 15, 0);
    // In file order: pure red and pure green for the bottom row, then pure blue and a grey with 16
    // in each 5-bit channel for the top row.
    for (uint16_t v : {0x7C00, 0x03E0, 0x001F, 0x4210})
        f.insert(f.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    WriteFile(m_Dir / "c15.tga", f);
    UI_Surface s;
    ASSERT_EQ(s.LoadTGA(P("c15.tga").c_str()), 1);
    EXPECT_EQ(s.m_Format.m_FormatCode, 4u);
    EXPECT_EQ(s.GetPixel(0, 1), 0x7C00u); // first file row is the bottom row
    // The fourth value in the file, the right pixel of the top row.
    EXPECT_EQ(s.GetPixel(1, 0), 0x4210u);
    if (HaveConvert())
    {
        std::vector<uint8_t> want = Decoded(P("c15.tga"), P("c15.raw"));
        // Widening 5 bits to 8 can be rounded in different ways, so a difference of one is
        // allowed.
        EXPECT_LE(MaxDiff(Rgba(s), want), 1);
    }
    WriteSeed("pixkit_tga", "c15.tga", f);

    // a run packet continues from one row into the next; a colour map fills entries 10..14
    std::vector<uint8_t> r = TgaHeader(1, 9, 10, 5, 24, 2, 2, 8, 0x20);
    // Entries are stored blue, green, red. Entry 10 + i gets i, 2i, 3i, so entry 12 has blue 2,
    // green 4 and red 6, as checked below.
    for (int i = 0; i < 5; ++i)
        r.insert(r.end(),
                 {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)});
    // 0x82 is a run of (0x82 & 0x7F) + 1 = 3 pixels of index 12: the whole first row and the left
    // pixel of the second. 0x00 is a raw packet of one pixel, index 14.
    r.insert(r.end(), {0x82, 12, 0x00, 14});
    WriteFile(m_Dir / "run.tga", r);
    ASSERT_EQ(s.LoadTGA(P("run.tga").c_str()), 1);
    EXPECT_EQ(s.GetPixel(0, 0), 12u);
    EXPECT_EQ(s.GetPixel(0, 1), 12u);
    EXPECT_EQ(s.GetPixel(1, 1), 14u);
    EXPECT_EQ(s.GetPalette()[12].peRed, 6);
    EXPECT_EQ(s.GetPalette()[12].peBlue, 2);
    EXPECT_EQ(s.GetPalette()[12].peFlags, 255);
    // Entries 9 and 15 border the filled range 10..14 and must still be zero.
    EXPECT_EQ(s.GetPalette()[9].peFlags, 0);
    EXPECT_EQ(s.GetPalette()[15].peRed, 0);
    WriteSeed("pixkit_tga", "run.tga", r);

    // refused headers leave the previous image
    UI_Surface keep;
    // A 3 x 3 marker picture. It is reused for all bad headers, so each check also shows that the
    // refusals before it changed nothing.
    keep.Create(2, 3, 3);
    keep.Clear(0x1234);
    // In order: true colour with 8-bit pixels, a colour map with 16-bit entries, image type 5, a
    // width of 0, and a valid header with too little data behind it.
    std::vector<std::vector<uint8_t>> bad = {
        TgaHeader(0, 2, 0, 0, 0, 2, 2, 8, 0),     TgaHeader(1, 1, 0, 2, 16, 2, 2, 8, 0),
        TgaHeader(0, 5, 0, 0, 0, 2, 2, 8, 0),     TgaHeader(0, 2, 0, 0, 0, 0, 2, 24, 0),
        TgaHeader(0, 2, 0, 0, 0, 2, 2, 24, 0x20), // no pixel data: truncated
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        // Eight bytes are as much as any of the first four headers asks for (the second needs 4
        // for its map and 4 for its pixels), so those are refused for their fields and not for
        // being short.
        bad[i].resize(bad[i].size() + 8, 0);
        // The last case keeps 5 data bytes of the 12 that 2 x 2 pixels of 3 bytes need.
        if (i == 4)
            bad[i].resize(18 + 5);
        std::string name = "bad" + std::to_string(i) + ".tga";
        WriteFile(m_Dir / name, bad[i]);
        EXPECT_EQ(keep.LoadTGA(P(name).c_str()), 0) << i;
        // Pixel (2, 2) lies outside the 2 x 2 size most bad headers claim, so it also notices a
        // surface that was resized before the load failed.
        EXPECT_EQ(keep.GetPixel(2, 2), 0x1234u) << i;
    }
    // a run-length file that ends inside its data fails the load
    std::vector<uint8_t> cut = TgaHeader(0, 10, 0, 0, 0, 4, 80, 24, 0);
    for (int i = 0; i < 2; ++i) // two run packets: 256 of the 320 pixels
        cut.insert(cut.end(), {0xFF, 1, 2, 3});
    WriteFile(m_Dir / "cut.tga", cut);
    EXPECT_EQ(s.LoadTGA(P("cut.tga").c_str()), 0);
    EXPECT_EQ(s.LoadTGA(P("missing.tga").c_str()), 0);
}

// The colour map fills the palette only when it is at most 256 entries long and starts below 256;
// entries past the palette's end are dropped. The pixels load in every case.
TEST_F(Files, TgaColourMapBounds)
{
    // filledFrom and filledTo of -1 mean that no entry is filled: the test e <= -1 is false for
    // every index.
    struct Case
    {
        uint16_t first, length;
        int filledFrom, filledTo; // palette entries with their fourth byte 255, inclusive
    };
    // The cases sit on the limits. 250 + 6 = 256 just fits; 252 + 5 = 257 loses its last entry and
    // fills 252..255; a length of 257 is one too long, so nothing is filled.
    const Case cases[] = {
        {0, 256, 0, 255},   {0, 257, -1, -1}, {0, 1000, -1, -1},  {250, 6, 250, 255},
        {252, 5, 252, 255}, {256, 1, -1, -1}, {255, 1, 255, 255},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> f = TgaHeader(1, 1, c.first, c.length, 24, 2, 1, 8, 0x20);
        for (uint32_t i = 0; i < c.length; ++i)
            f.insert(f.end(), {uint8_t(i + 1), uint8_t(i + 2), uint8_t(i + 3)}); // blue, green, red
        // The pixels follow the complete map, even one that is not used. A reader that skipped too
        // few bytes would take map bytes for the indices 7 and 255.
        f.insert(f.end(), {7, 255});
        WriteFile(m_Dir / "map.tga", f);
        // A new surface for every case, so no palette entry can be left over from the one before.
        UI_Surface s;
        ASSERT_EQ(s.LoadTGA(P("map.tga").c_str()), 1) << c.first << "+" << c.length;
        EXPECT_EQ(s.GetPixel(0, 0), 7u);
        EXPECT_EQ(s.GetPixel(1, 0), 255u);
        // Stopping at the first mismatch makes a broken case print one index instead of up to 256
        // failures.
        int wrong = -1; // the first palette entry that differs
        for (int e = 0; e < 256 && wrong < 0; ++e)
        {
            const tagPALETTEENTRY& p = s.GetPalette()[e];
            const bool filled = e >= c.filledFrom && e <= c.filledTo;
            // The entry's position in the file's map. With first = 252, entry 255 has i = 3 and so
            // blue 4, green 5, red 6. Below first the subtraction wraps, but such entries are not
            // filled and i goes unused.
            const uint8_t i = uint8_t(e - c.first);
            const tagPALETTEENTRY want =
                filled ? tagPALETTEENTRY{uint8_t(i + 3), uint8_t(i + 2), uint8_t(i + 1), 255}
                       : tagPALETTEENTRY{0, 0, 0, 0};
            if (p.peRed != want.peRed || p.peGreen != want.peGreen || p.peBlue != want.peBlue ||
                p.peFlags != want.peFlags)
                wrong = e;
        }
        EXPECT_EQ(wrong, -1) << c.first << "+" << c.length;
    }
}

// Header fields in full: an image ID before the colour map, a width past one byte, and an 8-bit
// surface without a palette saved as 5-5-5 pixels.
TEST_F(Files, TgaIdWideImagesAndUnpalettedSaves)
{
    std::vector<uint8_t> id = TgaHeader(1, 1, 0, 2, 24, 2, 1, 8, 0x20);
    // Byte 0 is the ID length. If the three ID bytes were not skipped, entry 0 would become 'a',
    // 'b', 'c' and its red would be 99 instead of 30.
    id[0] = 3;
    id.insert(id.end(), {'a', 'b', 'c'});
    id.insert(id.end(), {10, 20, 30, 40, 50, 60}); // two entries: blue, green, red
    id.insert(id.end(), {1, 0});
    WriteFile(m_Dir / "id.tga", id);
    UI_Surface s;
    ASSERT_EQ(s.LoadTGA(P("id.tga").c_str()), 1);
    EXPECT_EQ(s.GetPalette()[0].peRed, 30);
    EXPECT_EQ(s.GetPalette()[1].peRed, 60);
    EXPECT_EQ(s.GetPalette()[1].peBlue, 40);
    EXPECT_EQ(s.GetPixel(0, 0), 1u);

    // 300 is 0x012C, so a reader using only the low byte would see a width of 44.
    std::vector<uint8_t> wide = TgaHeader(0, 3, 0, 0, 0, 300, 1, 8, 0x20);
    for (int x = 0; x < 300; ++x)
        wide.push_back(uint8_t(x));
    WriteFile(m_Dir / "wide.tga", wide);
    ASSERT_EQ(s.LoadTGA(P("wide.tga").c_str()), 1);
    EXPECT_EQ(s.m_Width, 300u);
    EXPECT_EQ(s.GetPixel(299, 0), 299u & 0xFF);

    UI_Surface rgb332;
    // Three bits of red, three of green and two of blue in one byte, no alpha. Without a palette
    // these bytes are colours and not indices, so the save cannot write them as a colour-mapped
    // file.
    ASSERT_EQ(rgb332.Create(3, 1, 8, 0xE0, 0x1C, 0x03, 0), 1);
    rgb332.PutPixel(0, 0, 0xE0);
    rgb332.PutPixel(1, 0, 0x1C);
    rgb332.PutPixel(2, 0, 0x03);
    ASSERT_EQ(rgb332.SaveTGA(P("332.tga").c_str()), 1);
    const std::vector<uint8_t> file = ReadFile(m_Dir / "332.tga");
    ASSERT_GE(file.size(), 18u + 6u);
    EXPECT_EQ(file[2], 2);   // true colour
    EXPECT_EQ(file[16], 16); // bits per pixel
    UI_Surface back;
    ASSERT_EQ(back.LoadTGA(P("332.tga").c_str()), 1);
    EXPECT_EQ(back.m_Format.m_FormatCode, 4u);
    const UI_PixelFormat& f = back.m_Format;
    const uint32_t red = back.GetPixel(0, 0), green = back.GetPixel(1, 0), blue = back.GetPixel(2, 0);
    // How far a full 3-bit or 2-bit channel reaches after conversion depends on the widening, so
    // the test asks only for a bright value, while the other two channels must be exactly 0.
    EXPECT_GT(f.GetRed(red), 200u);
    EXPECT_EQ(f.GetGreen(red) + f.GetBlue(red), 0u);
    EXPECT_GT(f.GetGreen(green), 200u);
    EXPECT_EQ(f.GetRed(green) + f.GetBlue(green), 0u);
    EXPECT_GT(f.GetBlue(blue), 200u);
    EXPECT_EQ(f.GetRed(blue) + f.GetGreen(blue), 0u);
}

TEST_F(Files, TgaWrittenAndReadBack)
{
    Rng rng(9);
    UI_Surface pal;
    pal.Create(1, 5, 3);
    FillRandom(pal, rng);
    // The fourth byte is 3 on purpose. The file stores three bytes per entry, so the 255 found
    // after loading can only come from the loader.
    for (int i = 0; i < 256; ++i)
        pal.GetPalette()[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                               static_cast<uint8_t>(i / 2), 3};
    ASSERT_EQ(pal.SaveTGA(P("pal.tga").c_str()), 1);
    std::vector<uint8_t> bytes = ReadFile(m_Dir / "pal.tga");
    // Header, 256 entries of 3 bytes, and 5 x 3 index bytes without row padding.
    ASSERT_EQ(bytes.size(), 18u + 768 + 15);
    EXPECT_EQ(bytes[2], 1);
    UI_Surface back;
    ASSERT_EQ(back.Load(P("pal.tga").c_str(), -1), 1);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            ASSERT_EQ(back.GetPixel(x, y), pal.GetPixel(x, y));
    EXPECT_EQ(back.GetPalette()[77].peGreen, 178);
    EXPECT_EQ(back.GetPalette()[77].peFlags, 255);

    UI_Surface c565;
    c565.Create(2, 3, 2);
    FillRandom(c565, rng);
    ASSERT_EQ(c565.SaveTGA(P("565.tga").c_str()), 1);
    bytes = ReadFile(m_Dir / "565.tga");
    EXPECT_EQ(bytes[16], 16);
    ASSERT_EQ(back.Load(P("565.tga").c_str(), -1), 1);
    EXPECT_EQ(back.m_Format.m_FormatCode, 4u);
    uint32_t p = c565.GetPixel(1, 1);
    // From 5-6-5 to 5-5-5: shifting right by one moves red and the upper five green bits into
    // place, the mask removes the blue bits that moved along, and blue is added back unshifted.
    // 0xFFFF becomes 0x7FFF, and 0x0020, the lowest green bit alone, becomes 0.
    EXPECT_EQ(back.GetPixel(1, 1), ((p >> 1) & 0x7FE0) | (p & 0x1F));

    UI_Surface rgb;
    rgb.Create(16, 3, 2); // red in the first byte: converted to blue-green-red on saving
    FillRandom(rgb, rng);
    ASSERT_EQ(rgb.SaveTGA(P("rgb.tga").c_str()), 1);
    EXPECT_EQ(ReadFile(m_Dir / "rgb.tga").size(), 18u + 18); // no row padding
    // Asking for format 16 converts back to red first, with packed rows of 9 bytes. LoadTGA below
    // keeps the file's own layout and pads each row to 12.
    ASSERT_EQ(back.Load(P("rgb.tga").c_str(), 16), 1);
    EXPECT_EQ(back.m_Pitch, 9u);
    EXPECT_EQ(back.GetPixel(2, 1), rgb.GetPixel(2, 1));
    ASSERT_EQ(back.LoadTGA(P("rgb.tga").c_str()), 1);
    EXPECT_EQ(back.m_Pitch, 12u); // 3 pixels of 24 bits, padded rows
    if (HaveConvert())
    {
        std::vector<uint8_t> want = Decoded(P("rgb.tga"), P("rgb.raw"));
        EXPECT_EQ(MaxDiff(Rgba(back), want), 0);
    }
    // Missing directories are not created; the save reports 0.
    EXPECT_EQ(rgb.SaveTGA((m_Dir / "no" / "such" / "dir.tga").string().c_str()), 0);
}

TEST_F(Files, JpegFixturesFromImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Fixture
    {
        const char* name;
        const char* args;
        bool grey;
    } fixtures[] = {
        {"colour.jpg", "-quality 90", false},
        {"colour420.jpg", "-quality 75 -sampling-factor 2x2", false},
        {"progressive.jpg", "-quality 80 -interlace Plane", false},
        {"grey.jpg", "-colorspace Gray -quality 85", true},
    };
    for (const Fixture& fx : fixtures)
    {
        std::string file = P(fx.name);
        ASSERT_TRUE(Shell("convert -size 33x21 plasma:green-yellow -seed 3 " + std::string(fx.args) + " '" +
                          file + "'"));
        // No check for an empty result is needed: an empty reference gives 1000 in MaxDiff and
        // fails the comparison below.
        std::vector<uint8_t> want = Decoded(file, file + ".raw");
        UI_Surface s;
        ASSERT_EQ(s.Load(file.c_str(), -1), 1) << file;
        EXPECT_EQ(s.GetPalette() != nullptr, fx.grey);
        EXPECT_EQ(s.m_Format.m_BitDepth, fx.grey ? 8u : 24u);
        // JPEG rows are packed, 33 or 33 x 3 = 99 bytes, unlike the padded rows of a loaded TGA.
        EXPECT_EQ(s.m_Pitch, fx.grey ? 33u : 99u);
        if (!fx.grey)
        {
            EXPECT_EQ(s.m_Format.m_FormatCode, 16u);
        }
        // JPEG decoders may round differently, hence one step of tolerance.
        EXPECT_LE(MaxDiff(Rgba(s), want), 1) << file;
        CopySeed("pixkit_jpeg", file);
    }
}

TEST_F(Files, JpegWrittenAndBrokenFiles)
{
    Rng rng(4);
    UI_Surface s;
    s.Create(2, 3, 5);
    // A smooth ramp, which JPEG keeps well. Pixel (2, 4) is red 80, green 200, blue 128.
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            s.PutPixel(x, y, s.Rgb(static_cast<uint8_t>(40 * x), static_cast<uint8_t>(50 * y), 128));
    ASSERT_EQ(s.SaveJPG(P("s.jpg").c_str(), 95, 0), 1);
    UI_Surface back;
    ASSERT_EQ(back.Load(P("s.jpg").c_str(), -1), 1);
    EXPECT_EQ(back.m_Width, 3u);
    EXPECT_EQ(back.m_Pitch, 9u);
    EXPECT_EQ(back.m_Format.m_FormatCode, 16u);
    // Format 16 has red in the first byte and green in the second. The margin of 12 covers both
    // the 5-6-5 source and the JPEG loss.
    uint8_t* px = back.CalcOffset_24(2, 4);
    EXPECT_NEAR(px[0], 80, 12);
    EXPECT_NEAR(px[1], 200, 12);
    ASSERT_EQ(s.SaveJPG(P("p.jpg").c_str(), 60, 1), 1);
    ASSERT_EQ(back.LoadJPG(P("p.jpg").c_str()), 1);
    EXPECT_EQ(back.m_Height, 5u);
    if (HaveConvert())
    {
        // The last argument of SaveJPG selects a progressive file, for which identify prints JPEG.
        // The pipeline's result is that of grep.
        EXPECT_TRUE(Shell("identify -format '%[interlace]' '" + P("p.jpg") + "' | grep -q JPEG"));
    }
    WriteSeed("pixkit_jpeg", "p.jpg", ReadFile(m_Dir / "p.jpg"));

    // an empty file: 0 and no message
    WriteFile(m_Dir / "empty.jpg", {});
    g_Log.clear();
    EXPECT_EQ(back.LoadJPG(P("empty.jpg").c_str()), 0);
    for (const std::string& l : g_Log)
        EXPECT_EQ(l.find("JPEG Error"), std::string::npos);

    // markers the codec rejects: 0 and the message in the log
    std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 0xFF, 0x12, 0x34};
    // The bytes carry "JFIF" at offset 6, which is what makes Load choose the JPEG reader.
    WriteFile(m_Dir / "junk.jpg", junk);
    g_Log.clear();
    EXPECT_EQ(back.Load(P("junk.jpg").c_str(), -1), 0);
    bool logged = false;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    for (const std::string& l : g_Log)
        logged |= l.rfind("[!] JPEG Error: ", 0) == 0;
    EXPECT_TRUE(logged);

    // a file cut short: the decoder stops at the end of the data, never past it, and the load
    // fails rather than make up the rest of the picture
    std::vector<uint8_t> whole = ReadFile(m_Dir / "s.jpg");
    // Cuts in the middle, in the headers, and three bytes from the end, which takes away the
    // two-byte end marker and one byte more.
    for (size_t cut : {whole.size() / 2, whole.size() - 3, size_t(30)})
    {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        WriteFile(m_Dir / "cut.jpg", part);
        EXPECT_EQ(back.LoadJPG(P("cut.jpg").c_str()), 0) << cut;
        // A failed JPEG load leaves the surface without pixels, whereas a refused TGA header keeps
        // the old picture.
        EXPECT_EQ(back.m_Pixels, nullptr);
    }
    // a tiny progressive file whose frame claims 40451 x 48645 pixels: refused before the
    // decoder allocates for it (found by fuzzing, where it took gigabytes)
    const std::vector<uint8_t> huge = {
        0xff, 0xd8, 0xff, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00,
        0x0d, 0x09, 0x0a, 0x0b, 0x0a, 0x08, 0x0d, 0x0b, 0x0a, 0x0b, 0x0e, 0x0e, 0x0d, 0x0f, 0x13, 0x20,
        0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
        0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
        0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x4f, 0x4f,
        0xff, 0xc2, 0x00, 0x11, 0x08, 0xbe, 0x05, 0x9e, 0x03, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01,
        0x03, 0x11, 0x01, 0x00, 0x00, 0x01, 0x98, 0x22, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x00, 0x03, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x04,
        0x11, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0xf6, 0x01, 0x0a};
    // The claimed size is about 1.97 billion pixels, from a file of well under 200 bytes.
    WriteFile(m_Dir / "huge.jpg", huge);
    EXPECT_EQ(back.LoadJPG(P("huge.jpg").c_str()), 0);
    EXPECT_EQ(back.m_Pixels, nullptr);
    WriteSeed("pixkit_jpeg", "huge.jpg", huge);

    // a JPEG without "JFIF" at byte 6 goes to the TGA reader, which refuses it
    std::vector<uint8_t> exif = whole;
    // The replacement is also four letters long, so no segment length changes and the file stays a
    // valid JPEG. LoadJPG does not look for the identifier and therefore accepts it.
    std::memcpy(exif.data() + 6, "Exif", 4);
    WriteFile(m_Dir / "exif.jpg", exif);
    EXPECT_EQ(back.Load(P("exif.jpg").c_str(), -1), 0);
    EXPECT_EQ(back.LoadJPG(P("exif.jpg").c_str()), 1);
}

TEST_F(Files, AlphaMaskSaveLoad)
{
    UI_Surface s;
    s.Create(2, 6, 4);
    s.CreateAlpha();
    UI_AlphaMask* m = s.GetAlphaUI();
    // The largest value is 23 x 10 = 230, so all 24 bytes are distinct and none overflows.
    for (int i = 0; i < 24; ++i)
        m->m_Alpha[i] = static_cast<uint8_t>(i * 10);
    ASSERT_EQ(m->Save(P("mask.tga").c_str()), 1);
    // Cleared so that the values checked below can only come from the file.
    m->Fill(0);
    // m is still used after this call, so the load has to refill the existing mask object and not
    // replace it.
    ASSERT_EQ(s.LoadAlphaMask(P("mask.tga").c_str()), 1);
    for (int i = 0; i < 24; ++i)
        ASSERT_EQ(m->m_Alpha[i], i * 10);
    EXPECT_EQ(m->Load(P("none.tga").c_str()), 0);
    EXPECT_EQ(m->m_Alpha[5], 50);

    // resampled: a 2 x 2 image onto 4 x 4
    UI_Surface img;
    img.Create(1, 2, 2);
    img.m_Format.CreateGrayscalePalette();
    img.PutPixel(0, 0, 0);
    img.PutPixel(1, 0, 100);
    img.PutPixel(0, 1, 200);
    img.PutPixel(1, 1, 40);
    ASSERT_EQ(img.SaveTGA(P("small.tga").c_str()), 1);
    UI_Surface big;
    big.Create(2, 4, 4);
    UI_AlphaMask mm;
    mm.Create(&big, 1);
    ASSERT_EQ(mm.Load(P("small.tga").c_str()), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Each step moves a quarter of the way between the two source pixels, so the last row
            // and column reach 0.75 and not 1. At (3, 3): a = 150, b = 55, and 150 - 95 x 0.75 =
            // 78.75, cut to 78.
            float fx = 0.25f * x, fy = 0.25f * y;
            float a = 0 + (200 - 0) * fy, b = 100 + (40 - 100) * fy;
            EXPECT_EQ(mm.m_Alpha[y * 4 + x], static_cast<int>(a + (b - a) * fx)) << x << "," << y;
        }
    // a one pixel wide image stays inside the image
    UI_Surface thin;
    thin.Create(1, 1, 3);
    // With every source pixel 77, any blend of them is 77 too. Byte 15 is the mask's last corner,
    // where a right neighbour that does not exist would be read.
    thin.Clear(77);
    thin.SaveTGA(P("thin.tga").c_str());
    ASSERT_EQ(mm.Load(P("thin.tga").c_str()), 1);
    EXPECT_EQ(mm.m_Alpha[15], 77);
}
