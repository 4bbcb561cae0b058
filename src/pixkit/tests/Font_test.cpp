// Fonts rasterised from the DejaVu faces, saved, loaded and printed.
#include "TestUtil.h"

#include "pixkit/FontCoverage.h"

#include "resvault/resvault.h"

#include <gtest/gtest.h>

#include <string>

using namespace pixtest;

namespace
{
// The using-declarations give these two members public access here, so a test can make a font
// handle itself, hand it to Create and free it again.
struct TestFont : UI_Font
{
    using UI_Font::DeleteFont;
    using UI_Font::MakeFont;
};

// Compares raw pixel values over a's width and height only. b must be at least as large, and
// whatever it holds beyond a's size goes unnoticed.
bool Same(const UI_Surface& a, const UI_Surface& b)
{
    for (uint32_t y = 0; y < a.m_Height; ++y)
        for (uint32_t x = 0; x < a.m_Width; ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

// Each comparison adds 0 or 1. The background has to be given as GetPixel returns it, in the
// surface's own format, or untouched pixels would be counted too.
int Covered(const UI_Surface& s, uint32_t background)
{
    int n = 0;
    for (uint32_t y = 0; y < s.m_Height; ++y)
        for (uint32_t x = 0; x < s.m_Width; ++x)
            n += s.GetPixel(x, y) != background;
    return n;
}

class Fonts : public ::testing::Test
{
protected:
    // Names the scratch directory after the running test, so that files saved by one test do not
    // mix with another's. The guard is there because an earlier test in the same process may have
    // set up the VFS already.
    void SetUp() override
    {
        if (!VFS_IsInit())
            VFS_Init();
        m_Dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        char face[] = "DejaVu Sans";
        // Bit 32 asks for antialiasing, which gives the fixture's font the partly covered pixels
        // that RasterisedGlyphs looks for.
        m_Font.Create(face, 0, 20, 32);
    }
    std::string P(const char* n) const { return (m_Dir / n).string(); }
    std::filesystem::path m_Dir;
    UI_Font m_Font;
};
} // namespace

TEST_F(Fonts, RasterisedGlyphs)
{
    const UI_Font::stGlyph& a = m_Font.m_Glyphs[uint8_t('A')];
    ASSERT_NE(a.m_Bitmap, nullptr) << "DejaVu Sans not found through fontconfig";
    EXPECT_EQ(a.m_Pitch % 4, 0);
    EXPECT_GT(a.m_Rows, 8);
    EXPECT_GT(a.m_AdvanceX, 8);
    EXPECT_GT(a.m_OriginY, 8);
    EXPECT_GT(m_Font.m_LineHeight, 18);
    EXPECT_LE(m_Font.m_LineHeight, 24);
    EXPECT_GT(m_Font.m_SpaceWidth, 3);
    EXPECT_GT(m_Font.m_Ascent, m_Font.m_LineHeight / 2);
    bool full = false, partial = false;
    // The loop condition skips glyphs without a bitmap. It runs over pitch times rows, so bytes
    // that pad a row are checked as well and must hold a permitted value.
    for (const UI_Font::stGlyph& g : m_Font.m_Glyphs)
        for (int32_t i = 0; g.m_Bitmap && i < g.m_Pitch * g.m_Rows; ++i)
        {
            uint8_t v = g.m_Bitmap[i];
            // the 65 levels rescaled: nothing between 0 and 5 or between 250 and 255
            ASSERT_TRUE(v == 0 || v == 255 || (v >= 5 && v <= 250)) << int(v);
            full |= v == 255;
            partial |= v > 0 && v < 255;
        }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);
    // weight and slant pick other faces
    UI_Font bold, mono;
    char face[] = "DejaVu Sans";
    bold.Create(face, 0, 20, 4 | 8 | 32);
    ASSERT_NE(bold.m_Glyphs[uint8_t('A')].m_Bitmap, nullptr);
    // Folds advance and pitch into one number so that a change in either shows: with an advance of
    // 18, pitches of 20 and 24 give 1820 and 1824.
    EXPECT_NE(bold.m_Glyphs[uint8_t('W')].m_AdvanceX * 100 + bold.m_Glyphs[uint8_t('W')].m_Pitch,
              m_Font.m_Glyphs[uint8_t('W')].m_AdvanceX * 100 + m_Font.m_Glyphs[uint8_t('W')].m_Pitch);
    for (int flags : {0, 1, 16}) // only bits 32 and 64 ask for antialiasing: coverage 0 or 255
    {
        // The same object is created again in each pass, so Create also has to replace the glyphs
        // left by the pass before.
        mono.Create(face, 0, 20, flags);
        ASSERT_NE(mono.m_Glyphs[uint8_t('A')].m_Bitmap, nullptr);
        for (int32_t i = 0; i < mono.m_Glyphs[uint8_t('A')].m_Pitch * mono.m_Glyphs[uint8_t('A')].m_Rows; ++i)
            ASSERT_TRUE(mono.m_Glyphs[uint8_t('A')].m_Bitmap[i] == 0 ||
                        mono.m_Glyphs[uint8_t('A')].m_Bitmap[i] == 255)
                << flags;
    }
    TestFont t;
    // The handle stays with the caller: Create(h) takes the glyphs from it, and the test frees it
    // while t is still alive, so t must not need it afterwards.
    HFONT h = t.MakeFont(face, 0, -16, 0);
    ASSERT_NE(h, nullptr);
    t.Create(h);
    EXPECT_NE(t.m_Glyphs[uint8_t('x')].m_Bitmap, nullptr);
    TestFont::DeleteFont(h);
}

TEST_F(Fonts, LayoutAndMeasure)
{
    // Starting at -1 makes a size that GetTextSize never wrote fail the checks below.
    int w = -1, h = -1;
    char fmt[] = "%s";
    m_Font.GetTextSize(w, h, fmt, "");
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, m_Font.m_LineHeight);
    // The line break opens a second line even with nothing after it, so the height counts two
    // lines while the width stays that of the A.
    m_Font.GetTextSize(w, h, fmt, "A\n");
    EXPECT_EQ(w, m_Font.m_Glyphs[uint8_t('A')].m_AdvanceX);
    EXPECT_EQ(h, 2 * m_Font.m_LineHeight);
    // The width is that of the widest line: "A A" takes two advances and a space, "AA" only two
    // advances.
    m_Font.GetTextSize(w, h, fmt, "A A\nAA");
    EXPECT_EQ(w, 2 * m_Font.m_Glyphs[uint8_t('A')].m_AdvanceX + m_Font.m_SpaceWidth);
    // formatted texts are cut at 511 characters
    std::string longText(2000, 'A');
    m_Font.GetTextSize(w, h, fmt, longText.c_str());
    EXPECT_EQ(w, 511 * m_Font.m_Glyphs[uint8_t('A')].m_AdvanceX);
    // At 64 pixels the surface is far narrower than 511 letters, so Printf has to clip the text as
    // well as cut it.
    UI_Surface s;
    s.Create(32, 64, 32);
    s.Clear(0);
    m_Font.Printf(&s, 0, 0, 0xFFFFFFFF, fmt, longText.c_str());
    EXPECT_GT(Covered(s, 0), 0);

    // spaces advance by the space width even when the glyph of 32 has a bitmap
    UI_Font f = m_Font;
    // Copying the record copies its bitmap pointer too. The slot is given a buffer of its own
    // next, otherwise two glyphs would share one bitmap and the memset would overwrite the A.
    f.m_Glyphs[32] = f.m_Glyphs[uint8_t('A')];
    f.m_Glyphs[32].m_Bitmap = static_cast<uint8_t*>(
        std::malloc(f.m_Glyphs[uint8_t('A')].m_Pitch * f.m_Glyphs[uint8_t('A')].m_Rows));
    // Full coverage would show as solid blocks if Print drew this glyph, so an untouched surface
    // proves that spaces only move the pen.
    std::memset(f.m_Glyphs[32].m_Bitmap, 255,
                f.m_Glyphs[uint8_t('A')].m_Pitch * f.m_Glyphs[uint8_t('A')].m_Rows);
    s.Clear(0);
    char spaces[] = "   ";
    f.Print(&s, 0, 0, 0xFFFFFFFF, spaces);
    EXPECT_EQ(Covered(s, 0), 0);
}

TEST_F(Fonts, PrintingAtEveryDepth)
{
    char text[] = "Hg|";
    for (int code : {1, 2, 8, 32})
    {
        UI_Surface s, t;
        s.Create(code, 60, 30);
        s.Clear(0);
        // Copied after the clear, so both surfaces start from the same pixels and any difference
        // comes from the two print calls.
        t = s;
        m_Font.Print(&s, 2, 2, 0xFFFFFF, text);
        // Without this count, two surfaces that both stayed empty would pass the comparison below.
        EXPECT_GT(Covered(s, 0), 20) << code;
        m_Font.PrintBlend(&t, 2, 2, 0xFFFFFF, 256, text);
        EXPECT_TRUE(Same(s, t)) << code;
    }
    // alpha 0 keeps the colour fields of covered pixels and clears the others on 32 bits
    UI_Surface s;
    s.Create(32, 60, 30);
    s.Clear(0xFF102030);
    m_Font.PrintBlend(&s, 2, 2, 0xFFFFFF, 0, text);
    // Counts pixels that went from 0xFF102030 to 0x00102030, which are the ones the text covered.
    // Those outside the glyphs keep their top byte.
    int cleared = 0;
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 60; ++x)
        {
            uint32_t p = s.GetPixel(x, y);
            ASSERT_EQ(p & 0xFFFFFF, 0x102030u);
            cleared += p == 0x102030u;
        }
    EXPECT_GT(cleared, 0);
    // 24 bits: the colour's bits 16..23 go to the first byte
    UI_Font mono;
    char face[] = "DejaVu Sans";
    // Without antialiasing the coverage is 0 or 255, so a drawn pixel holds the pure colour: 0x11
    // is 17 in the first byte and 0x33 is 51 in the third.
    mono.Create(face, 0, 30, 0);
    UI_Surface d;
    d.Create(8, 40, 40);
    d.Clear(0);
    char bar[] = "|";
    mono.Print(&d, 5, 0, 0x110033, bar);
    // Both loop conditions test this flag, so the search ends at the first drawn pixel and only
    // that one is examined.
    bool found = false;
    for (uint32_t y = 0; y < 40 && !found; ++y)
        for (uint32_t x = 0; x < 40 && !found; ++x)
            if (d.GetPixel(x, y))
            {
                found = true;
                EXPECT_EQ(d.CalcOffset_24(x, y)[0], 17);
                EXPECT_EQ(d.CalcOffset_24(x, y)[2], 51);
            }
    EXPECT_TRUE(found);
    UI_Surface odd;
    // A depth of 15 bits matches none of the glyph routines for 8, 16, 24 and 32 bits. There is no
    // expectation here: the call only has to return.
    odd.Create(4, 4, 15, 0x7C00, 0x3E0, 0x1F, 0);
    m_Font.Print(&odd, 0, 0, 1, text);
}

TEST_F(Fonts, ClippingAndTheFastPath)
{
    char text[] = "WAVE";
    UI_Surface a, b;
    a.Create(2, 50, 30);
    a.Clear(0x1234);
    // Left and top belong to the view, right and bottom do not: columns 5 to 39 and rows 6 to 19
    // may be drawn. The assignment below has to carry the view over to b.
    a.SetClipView(5, 6, 40, 20);
    b = a;
    m_Font.Print(&a, -7, -3, 0xFFFF, text);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 50; ++x)
        {
            if (x < 5 || x >= 40 || y < 6 || y >= 20)
            {
                ASSERT_EQ(a.GetPixel(x, y), 0x1234u);
            }
        }
    // The switch is global to the library, so it is turned off again straight after the call. No
    // ASSERT stands in between that could return early and leave it on.
    PXL_SetUseMMX(1);
    m_Font.Print(&b, -7, -3, 0xFFFF, text);
    PXL_SetUseMMX(0);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 50; ++x)
        {
            uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
            {
                int d = static_cast<int>(p & m) - static_cast<int>(q & m);
                // Isolates the lowest set bit of the mask, which is one step of that field: 0x0800
                // for red, 0x0020 for green, 1 for blue. The two paths round differently, so their
                // results may be one step apart.
                uint32_t step = m & (~m + 1);
                ASSERT_LE(static_cast<uint32_t>(std::abs(d)), step) << x << "," << y;
            }
        }
    // wholly outside: nothing drawn, the pen still advances
    UI_Surface c;
    c.Create(2, 50, 30);
    c.Clear(0);
    // The text must be wider than the 500 pixels it starts to the left of the surface. The first
    // letters then fall outside, and later ones show only if the pen moved on for the hidden ones.
    char far[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    m_Font.Print(&c, -500, 0, 0xFFFF, far);
    EXPECT_GT(Covered(c, 0), 0);
}

TEST_F(Fonts, SavedAndLoaded)
{
    ASSERT_EQ(m_Font.Save(P("f.pxrf").c_str()), 1);
    std::vector<uint8_t> bytes = ReadFile(m_Dir / "f.pxrf");
    ASSERT_GT(bytes.size(), 7188u);
    EXPECT_EQ(std::memcmp(bytes.data(), "PXRF", 4), 0);
    // Bytes 4 to 7 hold the size of the whole file, lowest byte first.
    EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, static_cast<int>(bytes.size()));
    WriteSeed("pixkit_font", "dejavu20.pxrf", bytes);
    UI_Font back;
    ASSERT_EQ(back.Load(P("f.pxrf").c_str()), 1);
    EXPECT_EQ(back.m_LineHeight, m_Font.m_LineHeight);
    UI_Surface a, b;
    a.Create(32, 120, 30);
    a.Clear(0);
    b = a;
    char text[] = "Quick brown fox";
    m_Font.Print(&a, 1, 1, 0xFF80C0FF, text);
    back.Print(&b, 1, 1, 0xFF80C0FF, text);
    EXPECT_TRUE(Same(a, b));

    std::vector<uint8_t> bad = bytes;
    bad[0] = 'X';
    WriteFile(m_Dir / "bad.pxrf", bad);
    // back still held the glyphs of the good file. A refused load leaves the font empty, without
    // the old bitmaps or line height.
    EXPECT_EQ(back.Load(P("bad.pxrf").c_str()), 0);
    EXPECT_EQ(back.m_Glyphs[uint8_t('A')].m_Bitmap, nullptr);
    EXPECT_EQ(back.m_LineHeight, 0);
    // Ten bytes short, while the size stored in bytes 4 to 7 is still that of the full file.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() - 10));
    WriteFile(m_Dir / "cut.pxrf", cut);
    EXPECT_EQ(back.Load(P("cut.pxrf").c_str()), 0);
    WriteSeed("pixkit_font", "cut.pxrf", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7188 + 64));
    EXPECT_EQ(back.Load(P("missing.pxrf").c_str()), 0);
    EXPECT_EQ(m_Font.Save((m_Dir / "no" / "dir.pxrf").string().c_str()), 0);
    // A copied font has bitmaps of its own, so changing or destroying one font leaves the other's
    // glyphs alone.
    UI_Font copy(m_Font);
    EXPECT_NE(copy.m_Glyphs[uint8_t('A')].m_Bitmap, m_Font.m_Glyphs[uint8_t('A')].m_Bitmap);
}

TEST(FontCoverage, LevelsRescaleToWorkedValues)
{
    struct Case
    {
        uint32_t level;
        uint8_t coverage;
    };
    // The values follow level x 255 / 64 rounded down, except near the ends: level 1 would give 3
    // but becomes 0, and level 63 would give 251 but becomes 255. Levels 2 and 62 give the
    // outermost partial values, 7 and 247.
    const Case levels[] = {{0, 0}, {1, 0}, {2, 7}, {5, 19}, {32, 127}, {62, 247}, {63, 255}, {64, 255}};
    for (const Case& c : levels)
        EXPECT_EQ(pixkit::LevelCoverage(c.level), c.coverage) << c.level;
    // The outline renderer's 256 grey values to the nearest of the 65 levels.
    const Case greys[] = {{0, 0}, {2, 1}, {5, 1}, {6, 2}, {128, 32}, {249, 62}, {250, 63}, {255, 64}};
    for (const Case& c : greys)
        EXPECT_EQ(pixkit::GreyLevel(c.level), c.coverage) << c.level;
}

namespace
{
// A font of two hand-made glyphs, drawn at the pen position: 'a' with the coverage 255, 128, 1, 0
// and 'b' fully covered, one row of four columns each.
struct HandFont : UI_Font
{
    HandFont()
    {
        const uint8_t a[4] = {255, 128, 1, 0}, b[4] = {255, 255, 255, 255};
        Set('a', a);
        Set('b', b);
    }
    // Taking the array by reference fixes its length at four, which matches the pitch set here.
    // The bytes are copied to the heap because the constructor's arrays end with it.
    void Set(char c, const uint8_t (&cov)[4])
    {
        stGlyph& g = m_Glyphs[uint8_t(c)];
        g.m_Bitmap = static_cast<uint8_t*>(std::malloc(4));
        std::memcpy(g.m_Bitmap, cov, 4);
        g.m_Pitch = 4;
        g.m_Rows = 1;
        g.m_AdvanceX = 4;
    }
};

// Reads row 0 only, which is the whole picture on the 4 x 1 surfaces used below. The surface must
// have at least one row.
std::vector<uint32_t> Row(const UI_Surface& s)
{
    std::vector<uint32_t> out;
    for (uint32_t x = 0; x < s.m_Width; ++x)
        out.push_back(s.GetPixel(x, 0));
    return out;
}
} // namespace

// Blends at the worked weights: d + (((c - d) x w) >> 8) per field, rounding toward minus
// infinity; the blend routines weigh coverage by (coverage x alpha) >> 8; a blended pixel keeps
// only the colour fields.
TEST(FontBlend, WeightsAndRoundingAtEveryDepth)
{
    HandFont font;
    char a[] = "a";
    struct Case32
    {
        bool blend;
        uint32_t alpha;
        std::vector<uint32_t> row;
    };
    // Second pixel, coverage 128, no alpha: red 128 + ((16 - 128) x 128 >> 8) = 72 = 0x48, green
    // 64 + (176 x 128 >> 8) = 152 = 0x98. Third pixel, coverage 1: red loses 1 because -112 >> 8
    // is -1, green stays. With alpha 255 or 128 the weight of coverage 1 drops to 0, so the fields
    // stay and only the top byte is cleared.
    const Case32 cases32[] = {
        {false, 0, {0xAA10F020, 0x00489820, 0x007F4020, 0xFF804020}},
        {true, 256, {0xAA10F020, 0x00489820, 0x007F4020, 0xFF804020}},
        {true, 255, {0x0010EE20, 0x00489720, 0x00804020, 0xFF804020}},
        {true, 128, {0x00489720, 0x00646C20, 0x00804020, 0xFF804020}},
    };
    for (const Case32& c : cases32)
    {
        UI_Surface s;
        ASSERT_EQ(s.Create(4, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 1);
        // The top byte 0xFF marks untouched pixels: the last one, with coverage 0, must still have
        // it.
        s.Clear(0xFF804020);
        if (c.blend)
            font.PrintBlend(&s, 0, 0, 0xAA10F020, c.alpha, a);
        else
            font.Print(&s, 0, 0, 0xAA10F020, a);
        EXPECT_EQ(Row(s), c.row) << "blend " << c.blend << " alpha " << c.alpha;
    }

    // 24 bits, byte by byte in memory: the colour's bits 16..23 go first.
    UI_Surface t;
    ASSERT_EQ(t.Create(4, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0), 1);
    // Filled through the byte pointer because the order in memory is what is being tested, not the
    // value that GetPixel puts together.
    for (uint32_t x = 0; x < 4; ++x)
    {
        uint8_t* p = t.CalcOffset_24(x, 0);
        p[0] = 0x80, p[1] = 0x40, p[2] = 0x20;
    }
    font.Print(&t, 0, 0, 0x10F020, a);
    const uint8_t want24[4][3] = {
        {0x10, 0xF0, 0x20}, {0x48, 0x98, 0x20}, {0x7F, 0x40, 0x20}, {0x80, 0x40, 0x20}};
    for (uint32_t x = 0; x < 4; ++x)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.CalcOffset_24(x, 0)[i], want24[x][i]) << x << "," << i;
}

// 5-6-5 pixels, one at a time and four at a time: the lane rule d + ((c x w) >> 8) - ((d x w) >> 8)
// rounds each product on its own, so a fully covered pixel of a mixed group is one short where
// the background field is 0, and a weight of 1 leaves the background; a group covered in full is
// the colour itself, but not in the blend routine.
TEST(FontBlend, SixteenBitsOneAndFourPixelsAtATime)
{
    HandFont font;
    char a[] = "a", b[] = "b";
    const uint32_t background = (16u << 11) | (32u << 5) | 0u; // 0x8400
    const uint32_t colour = (2u << 11) | (60u << 5) | 4u;      // 0x1784
    struct Case
    {
        bool lanes, blend;
        char* text;
        std::vector<uint32_t> row;
    };
    // One at a time, coverage 128 gives red 16 - 7 = 9, green 32 + 14 = 46, blue 2, packed as
    // 0x4DC2. Four at a time with weight 255, red is 16 + 1 - 15 = 2, green 32 + 59 - 31 = 60 and
    // blue 0 + 3 - 0 = 3 instead of 4, hence 0x1783.
    const Case cases[] = {
        {false, false, a, {0x1784, 0x4DC2, 0x7C00, 0x8400}},
        {true, false, a, {0x1783, 0x4DC2, 0x8400, 0x8400}},
        {true, false, b, {0x1784, 0x1784, 0x1784, 0x1784}},
        {true, true, b, {0x1783, 0x1783, 0x1783, 0x1783}},
        {false, true, b, {0x1784, 0x1784, 0x1784, 0x1784}},
    };
    for (const Case& c : cases)
    {
        UI_Surface s;
        ASSERT_EQ(s.Create(4, 1, 16, 0xF800, 0x07E0, 0x1F, 0), 1);
        s.Clear(background);
        // Only the lanes flag differs between the first two cases, so the switch alone selects the
        // routine behind the same Print call.
        PXL_SetUseMMX(c.lanes ? 1 : 0);
        if (c.blend)
            font.PrintBlend(&s, 0, 0, colour, 256, c.text);
        else
            font.Print(&s, 0, 0, colour, c.text);
        PXL_SetUseMMX(0);
        EXPECT_EQ(Row(s), c.row) << "lanes " << c.lanes << " blend " << c.blend << " " << c.text;
    }
}

namespace
{
// Makes the glyph routines public, so that the test can form member pointers to them and bypass
// the choice by depth in Print and PrintBlend.
struct Routines : HandFont
{
    using UI_Font::DrawChar_16;
    using UI_Font::DrawChar_16_MMX;
    using UI_Font::DrawChar_24;
    using UI_Font::DrawChar_32;
    using UI_Font::DrawChar_8;
    using UI_Font::DrawChar_Blend_16;
    using UI_Font::DrawChar_Blend_24;
    using UI_Font::DrawChar_Blend_32;
    using UI_Font::DrawChar_Blend_8;
    using UI_Font::DrawChar_Blend_MMX_16;
};

// Makes a 4 x 1 surface with explicit masks. The 8-bit one therefore has 3-3-2 colour fields
// rather than a palette, and its clear value is cut to the low byte, 0x20.
UI_Surface Blank(uint32_t depth)
{
    UI_Surface s;
    if (depth == 8)
        s.Create(4, 1, 8, 0xE0, 0x1C, 0x03, 0);
    else if (depth == 16)
        s.Create(4, 1, 16, 0xF800, 0x07E0, 0x1F, 0);
    else if (depth == 24)
        s.Create(4, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    else
        s.Create(4, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    s.Clear(0x00804020u & (depth == 8 ? 0xFFu : 0xFFFFFFFFu));
    return s;
}
} // namespace

// Each glyph routine draws only onto its own depth, exactly as Print and PrintBlend do there
// (the four-pixel routines as with the MMX switch on).
TEST(FontBlend, EachGlyphRoutineDrawsOnItsOwnDepthOnly)
{
    Routines f;
    using Plain = void (Routines::*)(UI_Surface*, int, int, uint32_t, unsigned char);
    using Blend = void (Routines::*)(UI_Surface*, int, int, uint32_t, unsigned char, uint32_t);
    struct Case
    {
        const char* name;
        uint32_t depth;
        bool lanes;
        Plain plain;
        Blend blend;
    };
    // Each row sets either plain or blend and leaves the other null, and the null test below
    // decides which signature is called. A new routine has to keep to that.
    const Case cases[] = {
        {"8", 8, false, &Routines::DrawChar_8, nullptr},
        {"16", 16, false, &Routines::DrawChar_16, nullptr},
        {"16 MMX", 16, true, &Routines::DrawChar_16_MMX, nullptr},
        {"24", 24, false, &Routines::DrawChar_24, nullptr},
        {"32", 32, false, &Routines::DrawChar_32, nullptr},
        {"blend 8", 8, false, nullptr, &Routines::DrawChar_Blend_8},
        {"blend 16", 16, false, nullptr, &Routines::DrawChar_Blend_16},
        {"blend 16 MMX", 16, true, nullptr, &Routines::DrawChar_Blend_MMX_16},
        {"blend 24", 24, false, nullptr, &Routines::DrawChar_Blend_24},
        {"blend 32", 32, false, nullptr, &Routines::DrawChar_Blend_32},
    };
    char a[] = "a";
    const uint32_t colour = 0xAA10F0E4;
    for (const Case& c : cases)
        for (uint32_t depth : {8u, 16u, 24u, 32u})
        {
            // At a depth that is not the routine's own, printed stays blank, so the final
            // comparison then demands that the routine drew nothing.
            UI_Surface direct = Blank(depth), printed = Blank(depth);
            // A middle value separates blending from plain printing: the coverages 255, 128 and 1
            // become the weights 199, 100 and 0.
            const uint32_t alpha = 200;
            if (c.plain)
                (f.*c.plain)(&direct, 0, 0, colour, 'a');
            else
                (f.*c.blend)(&direct, 0, 0, colour, 'a', alpha);
            if (depth == c.depth)
            {
                PXL_SetUseMMX(c.lanes ? 1 : 0);
                if (c.plain)
                    f.Print(&printed, 0, 0, colour, a);
                else
                    f.PrintBlend(&printed, 0, 0, colour, alpha, a);
                PXL_SetUseMMX(0);
            }
            EXPECT_EQ(Row(direct), Row(printed)) << c.name << " onto " << depth << " bits";
        }
}

// The font file keeps every byte of the metrics and of the glyph records.
TEST(FontFile, MetricsAndRecordsKeepEveryByte)
{
    HandFont f;
    // Four different bytes would reveal a wrong byte order. The other values need more than 8 or
    // 16 bits, or a sign: 70000 does not fit in 16 bits, and -300 does not fit in one signed byte.
    f.m_LineHeight = 0x01020304;
    f.m_SpaceWidth = -2;
    f.m_Ascent = 70000;
    UI_Font::stGlyph& g = f.m_Glyphs[uint8_t('a')];
    g.m_OriginX = -300;
    g.m_OriginY = 258;
    g.m_AdvanceX = 0x12345;
    g.m_AdvanceY = -70000;
    const std::filesystem::path dir = ScratchDir("FontFileBytes");
    const std::string path = (dir / "f.pxrf").string();
    ASSERT_EQ(f.Save(path.c_str()), 1);
    // This test has no fixture to set up the VFS, so it does so itself before loading.
    if (!VFS_IsInit())
        VFS_Init();
    UI_Font back;
    ASSERT_EQ(back.Load(path.c_str()), 1);
    EXPECT_EQ(back.m_LineHeight, 0x01020304);
    EXPECT_EQ(back.m_SpaceWidth, -2);
    EXPECT_EQ(back.m_Ascent, 70000);
    const UI_Font::stGlyph& b = back.m_Glyphs[uint8_t('a')];
    EXPECT_EQ(b.m_Pitch, 4);
    EXPECT_EQ(b.m_Rows, 1);
    EXPECT_EQ(b.m_OriginX, -300);
    EXPECT_EQ(b.m_OriginY, 258);
    EXPECT_EQ(b.m_AdvanceX, 0x12345);
    EXPECT_EQ(b.m_AdvanceY, -70000);
    ASSERT_NE(b.m_Bitmap, nullptr);
    EXPECT_EQ(std::memcmp(b.m_Bitmap, g.m_Bitmap, 4), 0);
}
