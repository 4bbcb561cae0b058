// Every converter against a per-pixel reference on random rows.
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace pixtest;

namespace
{
// A pixel layout as raw masks. The depth counts stored bits, so 555 is 16 deep with bit 15 in no
// mask, and a zero alpha mask means the layout has no alpha field.
struct Layout
{
    const char* name;
    uint32_t depth, r, g, b, a;
};

const Layout L565{"565", 16, 0xF800, 0x07E0, 0x001F, 0};
const Layout L565S{"565s", 16, 0x001F, 0x07E0, 0xF800, 0};
const Layout L555{"555", 16, 0x7C00, 0x03E0, 0x001F, 0};
const Layout L555S{"555s", 16, 0x001F, 0x03E0, 0x7C00, 0};
const Layout L332{"332", 8, 0xE0, 0x1C, 0x03, 0};
const Layout L24{"24", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
const Layout L24S{"24s", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0};
const Layout L32{"32", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
const Layout L32S{"32s", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0};
const Layout L32RH{"32rh", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
const Layout L32BH{"32bh", 32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
// Same colour masks as L32 but with an alpha mask. That alone changes which converter is picked,
// as KnownValues shows for a 565 source.
const Layout C32{"code32", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
const Layout C64{"code64", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
const Layout L4444{"4444", 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
const Layout L2321{"2321", 8, 0xC0, 0x38, 0x06, 0x01};

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0x07E0 gives 6, and 0
// gives 0.
uint32_t Bits(uint32_t m)
{
    uint32_t n = 0;
    for (; m; m &= m - 1)
        ++n;
    return n;
}
uint32_t Base(uint32_t m)
{
    uint32_t i = 0;
    // The test on m ends the loop for an empty mask. Without it no bit would ever match and the
    // shift would run past the width of the word.
    while (m && !(m & (1u << i)))
        ++i;
    return i;
}

// The fixed-shift rule: 16-bit fields widened to the top of the byte with the fill 3 (5-bit red
// and blue), 1 (6-bit or 5-bit green); 24/32-bit channels are bytes; destination channels are
// truncated and an alpha field becomes 255.
uint32_t ExactReference(const Layout& s, const Layout& d, uint32_t p)
{
    uint32_t ch[3];
    const uint32_t masks[3] = {s.r, s.g, s.b};
    for (int i = 0; i < 3; ++i)
    {
        uint32_t v = (p & masks[i]) >> Base(masks[i]);
        uint32_t bits = Bits(masks[i]);
        if (bits == 8)
            ch[i] = v;
        else if (i == 1)
            ch[i] = bits == 6 ? (v << 2 | 1) : (v << 3 | 1);
        else
            ch[i] = v << 3 | 3;
    }
    const uint32_t dm[3] = {d.r, d.g, d.b};
    uint32_t out = 0;
    // Keeps the top bits of each byte without rounding: 0x34 going into a 6-bit green becomes 13.
    // A destination channel may not exceed 8 bits, or the shift count would wrap.
    for (int i = 0; i < 3; ++i)
        out |= (ch[i] >> (8 - Bits(dm[i]))) << Base(dm[i]);
    if (d.a)
        out |= d.a;
    return out;
}

struct Pair
{
    Layout src, dst;
};

// Pairs held to ExactReference. No source here has an alpha mask or 8-bit depth, which that
// function relies on. DepthTableAgainstTheChannelRule skips these pairs, so a pair added here
// moves from one rule to the other.
const Pair kExactPairs[] = {
    {L565, L32},   {L565, L32S}, {L565, L32RH}, {L565, L32BH}, {L565, L24},  {L565, L24S},  {L565, L565S},
    {L565S, L565}, {L565, L555}, {L565, L555S}, {L565, L332},  {L555, L565}, {L555, L565S}, {L555, L555S},
    {L555S, L555}, {L555, L32},  {L555, L32S},  {L555, L24},   {L555, L24S}, {L24, L32},    {L24, L32S},
    {L24, L32RH},  {L24, L32BH}, {L24, L24S},   {L24S, L24},   {L24, L565},  {L24, L565S},  {L24, L555},
    {L24, L555S},  {L24, L332},  {L32, L32S},   {L32S, L32},   {L32, L32RH}, {L32, L32BH},  {L32, L24},
    {L32, L24S},   {L32, L565},  {L32, L565S},  {L32, L555},   {L32, L555S}, {L32, L332},
};

bool MakeSurface(UI_Surface& s, const Layout& l, uint32_t w, uint32_t h)
{
    return s.Create(w, h, l.depth, l.r, l.g, l.b, l.a) == 1;
}

// Runs the converter PXL_FindConvertor picks for (src, dst) and returns the destination.
void Convert(UI_Surface& src, UI_Surface& dst)
{
    PXL_CONVERTOR conv = PXL_FindConvertor(&src.m_Format, &dst.m_Format);
    // A fatal assertion leaves only this helper, so the calling test still goes on to its own
    // pixel checks after a failed lookup.
    ASSERT_NE(conv, nullptr);
    // The converter takes the destination first, the reverse of the lookup's order.
    conv(&dst.m_Format, &src.m_Format);
}
} // namespace

TEST(Convertors, ExactRowsMatchTheFixedShiftRule)
{
    Rng rng(1);
    for (const Pair& p : kExactPairs)
    {
        UI_Surface src, dst;
        // 37 is odd, so a converter that works on groups of pixels also meets a leftover at the
        // end of each row. In 24-bit layouts a row is 111 bytes, not a multiple of four.
        ASSERT_TRUE(MakeSurface(src, p.src, 37, 3));
        ASSERT_TRUE(MakeSurface(dst, p.dst, 37, 3));
        FillRandom(src, rng);
        bool sixteen = p.src.depth == 16;
        // Five green bits in a 16-bit source mean 555. ExactReference ignores bit 15, but the 555
        // field exchange moves it into the result, so random values there would cause mismatches.
        if (sixteen && Bits(p.src.g) == 5)
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 37; ++x)
                    src.PutPixel(x, y, src.GetPixel(x, y) & 0x7FFF); // the spare bit is checked below
        Convert(src, dst);
        bool keepTop = p.src.depth == 32 && p.dst.depth == 32 && !p.dst.a; // byte 3 passes through
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 37; ++x)
            {
                uint32_t s = src.GetPixel(x, y);
                uint32_t want = ExactReference(p.src, p.dst, s);
                // The reference leaves bits outside the destination masks at zero, while these
                // converters keep the source's top byte: L32 0xAB123456 to L32S is expected as
                // 0xAB563412. Destinations with alpha are excluded because their alpha is forced
                // to 255.
                if (keepTop)
                    want |= s & 0xFF000000u;
                ASSERT_EQ(dst.GetPixel(x, y), want)
                    << p.src.name << " -> " << p.dst.name << " pixel " << std::hex << s;
            }
    }
}

TEST(Convertors, KnownValues)
{
    UI_Surface s565, s32, c32, s555, d555s;
    MakeSurface(s565, L565, 1, 1);
    MakeSurface(s32, L32, 1, 1);
    c32.Create(32, 1, 1);
    s565.PutPixel(0, 0, 0xFFFF);
    Convert(s565, s32);
    EXPECT_EQ(s32.GetPixel(0, 0), 0x00FBFDFBu);
    // Same source pixel, different rule: full white reaches 0xFFFFFF here but 0xFBFDFB above. The
    // 0x8410 pixel below gives the same result under both.
    Convert(s565, c32); // alpha mask FF000000: the depth table
    EXPECT_EQ(c32.GetPixel(0, 0), 0x00FFFFFFu);
    s565.PutPixel(0, 0, 0x8410);
    Convert(s565, s32);
    EXPECT_EQ(s32.GetPixel(0, 0), 0x00838183u);
    Convert(s565, c32);
    EXPECT_EQ(c32.GetPixel(0, 0), 0x00838183u);

    s32.PutPixel(0, 0, 0x00123456);
    UI_Surface d565, d332, drh;
    MakeSurface(d565, L565, 1, 1);
    MakeSurface(d332, L332, 1, 1);
    MakeSurface(drh, L32RH, 1, 1);
    Convert(s32, d565);
    Convert(s32, d332);
    Convert(s32, drh);
    // Truncation by hand: 0x12, 0x34, 0x56 become 2, 13, 10, and 0x1000 + 0x01A0 + 0x000A is
    // 0x11AA. For 332 they become 0, 1, 1, hence 0x05.
    EXPECT_EQ(d565.GetPixel(0, 0), 0x11AAu);
    EXPECT_EQ(d332.GetPixel(0, 0), 0x05u);
    EXPECT_EQ(drh.GetPixel(0, 0), 0x123456FFu);

    // 555 field exchange carries bit 15 down into bit 5
    MakeSurface(s555, L555, 1, 1);
    MakeSurface(d555s, L555S, 1, 1);
    s555.PutPixel(0, 0, 0x8000);
    Convert(s555, d555s);
    // 0x8000 shifted down by 10 is 0x0020, the lowest green bit. This is the spare bit that the
    // exact test masks off.
    EXPECT_EQ(d555s.GetPixel(0, 0), 0x0020u);
}

TEST(Convertors, DepthTableAgainstTheChannelRule)
{
    const Layout layouts[] = {C32, C64, L32, L24, L565, L555, L4444, L332, L2321, L32BH};
    Rng rng(2);
    for (const Layout& a : layouts)
        for (const Layout& b : layouts)
        {
            UI_Surface src, dst;
            ASSERT_TRUE(MakeSurface(src, a, 9, 2));
            ASSERT_TRUE(MakeSurface(dst, b, 9, 2));
            if (src.m_Format == dst.m_Format)
                continue;
            bool exact = false;
            // Matches on depth and all four masks, so L565 to L32 is skipped while L565 to C32,
            // which differs only in alpha, is tested here.
            for (const Pair& p : kExactPairs)
                exact |= p.src.depth == a.depth && p.src.r == a.r && p.src.g == a.g && p.src.b == a.b &&
                         p.src.a == a.a && p.dst.depth == b.depth && p.dst.r == b.r && p.dst.g == b.g &&
                         p.dst.b == b.b && p.dst.a == b.a;
            if (exact)
                continue;
            FillRandom(src, rng);
            Convert(src, dst);
            const UI_PixelFormat& sf = src.m_Format;
            const UI_PixelFormat& df = dst.m_Format;
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 9; ++x)
                {
                    uint32_t p = src.GetPixel(x, y);
                    bool left = a.depth >= 24;
                    uint32_t r = left ? sf.GetRedF(p) : sf.GetRed(p);
                    uint32_t g = left ? sf.GetGreenF(p) : sf.GetGreen(p);
                    uint32_t bl = left ? sf.GetBlueF(p) : sf.GetBlue(p);
                    // Alpha is expected only if the source has an alpha mask and neither side is
                    // 24-bit. Otherwise it is 0, so L32 to C32 ends with alpha 0, unlike the 255
                    // of the exact rule.
                    uint32_t al = (a.depth != 24 && b.depth != 24 && a.a) ? sf.GetAlphaF(p) : 0;
                    // The expected value comes from the formats' own accessors, so this checks
                    // that converters agree with them; the fixed constants are in KnownValues.
                    uint32_t want = df.Rgba(r, g, bl, al);
                    if (b.depth == 8)
                        want &= 0xFF;
                    ASSERT_EQ(dst.GetPixel(x, y), want) << a.name << " -> " << b.name;
                }
        }
}

TEST(Convertors, PaletteExpandersAndCopies)
{
    UI_Surface pal;
    ASSERT_EQ(pal.Create(1, 4, 2), 1);
    Rng rng(3);
    for (int i = 0; i < 256; ++i)
        pal.m_Format.m_Palette[i] = {static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next()),
                                     static_cast<uint8_t>(rng.Next()), 7};
    // A known entry, set after the random fill so that it survives. Its last field, 9, must not
    // show up in any converted pixel.
    pal.m_Format.m_Palette[7] = {255, 128, 0, 9};
    FillRandom(pal, rng);
    // Must follow FillRandom, which would overwrite it; pixel (0, 0) then has a result that can be
    // checked against constants.
    pal.PutPixel(0, 0, 7);
    for (const Layout& l : {L565, L32, L24, C32, L332})
    {
        UI_Surface d;
        ASSERT_TRUE(MakeSurface(d, l, 4, 2));
        Convert(pal, d);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const tagPALETTEENTRY& e = pal.m_Format.m_Palette[pal.GetPixel(x, y)];
                uint32_t want = d.m_Format.Rgb(e.peRed, e.peGreen, e.peBlue);
                ASSERT_EQ(d.GetPixel(x, y), want) << l.name;
            }
        if (l.depth == 16)
        {
            // 255, 128, 0 truncates to 31, 32, 0, which packs as 0xF800 + 0x0400.
            EXPECT_EQ(d.GetPixel(0, 0), 0xFC00u);
        }
        if (l.depth == 32)
        {
            // Holds for both L32 and C32: the alpha byte stays 0 even where the destination has an
            // alpha mask.
            EXPECT_EQ(d.GetPixel(0, 0), 0x00FF8000u);
        }
    }
    UI_Surface a, b;
    MakeSurface(a, C32, 5, 3);
    MakeSurface(b, C32, 5, 3);
    FillRandom(a, rng);
    Convert(a, b);
    // 20 bytes are the five 4-byte pixels of a row. Comparing row by row leaves any padding
    // between rows out of the check, while the alpha bytes are included.
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(a.CalcOffset_32(0, y), b.CalcOffset_32(0, y), 20), 0);
}

TEST(Convertors, NoConverterAndSizeChecks)
{
    UI_PixelFormat f15, f565;
    // The same colour masks as L555 but with depth 15 instead of 16, and the lookup finds no
    // converter for it.
    f15.Create(15, 0x7C00, 0x03E0, 0x1F, 0);
    f565.Create(2u);
    EXPECT_EQ(PXL_FindConvertor(&f15, &f565), nullptr);
    EXPECT_EQ(PXL_FindConvertor(nullptr, &f565), nullptr);
    // a destination smaller than the source is left alone
    UI_Surface big, small;
    big.Create(2, 8, 8);
    small.Create(16, 4, 4);
    // The two fills differ so that a write to the small surface would show at pixel (0, 0).
    big.Clear(0xFFFF);
    small.Clear(0);
    PXL_CONVERTOR conv = PXL_FindConvertor(&big.m_Format, &small.m_Format);
    // The lookup succeeds despite the sizes; it is the converter itself that must decline the
    // work.
    ASSERT_NE(conv, nullptr);
    conv(&small.m_Format, &big.m_Format);
    EXPECT_EQ(small.GetPixel(0, 0), 0u);
}
