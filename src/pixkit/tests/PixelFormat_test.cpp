/*
 * Checks how a pixel layout, given by a code or by channel masks, turns into shifts, losses and
 * scales, and how colours are packed, read, blended and converted to and from HSV with them. The
 * tests also pin down which layouts are refused and who owns a palette when formats are created
 * again, copied or assigned. Each test builds its own format objects; the MMX switch is the state
 * they share with the rest of the program.
 */
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pixtest;

TEST(PixelFormat, VersionAndSwitch)
{
    EXPECT_EQ(PXL_GetVersion(), 2u);
    // Holds only while every test that turns the switch on also turns it off again.
    EXPECT_EQ(PXL_GetUseMMX(), 0);
    PXL_SetUseMMX(1);
    EXPECT_EQ(PXL_GetUseMMX(), 1);
    PXL_SetUseMMX(0);
}

TEST(PixelFormat, DerivedFieldsOf565)
{
    UI_PixelFormat f;
    ASSERT_EQ(f.Create(16, 0xF800, 0x07E0, 0x001F, 0), 1);
    // A base is the position of the mask's lowest bit, and a loss is 8 minus the field's width: 5
    // bits lose 3, 6 bits lose 2, and an empty alpha field loses all 8.
    EXPECT_EQ(f.m_FormatCode, 2u);
    EXPECT_EQ(f.m_RedBase, 11u);
    EXPECT_EQ(f.m_GreenBase, 5u);
    EXPECT_EQ(f.m_BlueBase, 0u);
    EXPECT_EQ(f.m_RedLoss, 3);
    EXPECT_EQ(f.m_GreenLoss, 2);
    EXPECT_EQ(f.m_BlueLoss, 3);
    EXPECT_EQ(f.m_AlphaLoss, 8);
    EXPECT_EQ(f.m_AlphaScale, 0u);
    // The scale is 255 x 65536 divided by the largest field value, rounded down: divided by 31 it
    // is 539086, divided by 63 it is 265264.
    EXPECT_EQ(f.m_RedScale, 539086u);
    EXPECT_EQ(f.m_GreenScale, 265264u);
    EXPECT_EQ(f.m_BlueScale, 539086u);
    // The 16-bit mask is repeated four times, once for each pixel of a 64-bit group.
    EXPECT_EQ(f.m_MMXRedMask, 0xF800F800F800F800ull);
    EXPECT_EQ(f.GetRed(0xF800), 255u);
    // Field 16 x 539086 / 65536 is 131.6, cut to 131. GetRedF only shifts by the loss: 16 << 3 is
    // 128, and a full field reaches 248 instead of 255.
    EXPECT_EQ(f.GetRed(0x8000), 131u);
    EXPECT_EQ(f.GetRedF(0x8000), 128u);
    EXPECT_EQ(f.GetGreen(32 << 5), 129u);
    EXPECT_EQ(f.GetRedF(31 << 11), 248u);
    EXPECT_EQ(f.Rgb(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(f.Rgba(8, 4, 8, 200), 0x0821u); // no alpha field: the alpha adds nothing
}

TEST(PixelFormat, FormatCodes)
{
    // Layouts that match none of the coded ones, such as 4-4-4-4 and 3-3-2, are still accepted and
    // get code 0.
    struct Case
    {
        uint32_t depth, r, g, b, a, code;
    } cases[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0, 32}, // alpha mask not compared
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 64},
        {32, 0xFF00, 0xFF0000, 0xFF000000, 0xFF, 128},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, 8},
        {24, 0xFF, 0xFF00, 0xFF0000, 0, 16},
        {16, 0x7C00, 0x03E0, 0x1F, 0x8000, 4},
        {16, 0xF00, 0xF0, 0xF, 0xF000, 0},
        {8, 0xE0, 0x1C, 0x03, 0, 0},
    };
    for (const Case& c : cases)
    {
        UI_PixelFormat f;
        ASSERT_EQ(f.Create(c.depth, c.r, c.g, c.b, c.a), 1);
        EXPECT_EQ(f.m_FormatCode, c.code) << std::hex << c.r;
    }
}

TEST(PixelFormat, RefusesLayoutsWithoutAChannelScale)
{
    // empty or full-width channel masks have no 8-bit mapping and are refused, never divided by
    UI_PixelFormat f;
    EXPECT_EQ(f.Create(32, 0xFFFFFFFF, 0, 0, 0), 0);
    EXPECT_EQ(f.m_BitDepth, 0u);
    EXPECT_EQ(f.Create(16, 0xF800, 0, 0x1F, 0), 0);
    EXPECT_EQ(f.Create(32, 0xFFFF0000, 0xFF00, 0xFF, 0), 0);
    UI_Surface s;
    EXPECT_EQ(s.Create(4, 4, 32, 0xFFFFFFFF, 0, 0, 0), 0);
    EXPECT_EQ(s.m_Pixels, nullptr);
    EXPECT_EQ(f.Create(3u), 0);
}

TEST(PixelFormat, PalettesAreOwnedOnce)
{
    UI_PixelFormat f;
    ASSERT_EQ(f.Create(1u), 1);
    // The second call finds a palette already in place and must neither leak it nor lose it.
    ASSERT_EQ(f.Create(1u), 1);
    ASSERT_NE(f.m_Palette, nullptr);
    EXPECT_EQ(f.m_FormatCode, 1u);
    f.m_Palette[3] = {1, 2, 3, 4};
    tagPALETTEENTRY* before = f.m_Palette;
    // Eight bits with empty masks means palettised, so this is accepted, and the existing palette
    // and its entries stay.
    f.Create(8, 0, 0, 0, 0);
    EXPECT_EQ(f.m_Palette, before);
    EXPECT_EQ(f.m_Palette[3].peBlue, 3);

    UI_PixelFormat copy(f);
    ASSERT_NE(copy.m_Palette, f.m_Palette);
    copy.m_Palette[3].peRed = 99;
    EXPECT_EQ(f.m_Palette[3].peRed, 1);
    UI_PixelFormat assigned;
    assigned.Create(2u);
    assigned = f;
    EXPECT_NE(assigned.m_Palette, f.m_Palette);
    EXPECT_EQ(assigned.m_Palette[3].peGreen, 2);
    assigned.Create(2u);
    EXPECT_EQ(assigned.m_Palette, nullptr);
    // palettised queries follow the zero fields
    EXPECT_EQ(f.Rgb(1, 2, 4), 7u);
    EXPECT_EQ(f.GetRed(0), 255u);
    EXPECT_EQ(f.GetAlpha(0), 0u);
}

TEST(PixelFormat, BlendColorEnds)
{
    UI_PixelFormat f;
    f.Create(32u);
    uint32_t a = 0xFF102030, b = 0x80405060;
    // Weight 0 gives the first colour and 256 the second, both without their top byte. At 128, red
    // lies halfway between 0x10 and 0x40, at 0x28.
    EXPECT_EQ(f.BlendColor(a, b, 0), 0x102030u);
    EXPECT_EQ(f.BlendColor(a, b, 256), 0x405060u);
    EXPECT_EQ(f.BlendColor(a, b, 128), f.Rgb(0x28, 0x38, 0x48));
}

TEST(PixelFormat, HsvConversions)
{
    unsigned char r, g, b;
    // A hue of -30 wraps to 330, halfway from magenta to red, so blue is 127.5, cut to 127.
    HSVtoRGB(-30, 1, 255, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 127);
    HSVtoRGB(123, 0, 77, &r, &g, &b);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(g, 77);
    EXPECT_EQ(b, 77);
    float h, s, v;
    RGBtoHSV(0, 0, 0, &h, &s, &v);
    // Black has no hue, which is reported as -1.
    EXPECT_EQ(h, -1.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v, 0.0f);
    RGBtoHSV(255, 0, 0, &h, &s, &v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(v, 255.0f);
    RGBtoHSV(0, 0, 255, &h, &s, &v);
    EXPECT_EQ(h, 240.0f);
    // far-out hues wrap without looping for ever
    HSVtoRGB(1e30f, 1, 255, &r, &g, &b);
    HSVtoRGB(-1e30f, 1, 255, &r, &g, &b);
}
