// Surfaces, alpha masks, conversions, colour adjustment and lines.
#include "TestUtil.h"

#include "pixkit/Fills.h"

#include <gtest/gtest.h>

using namespace pixtest;

TEST(Surface, LifecycleAndPixels)
{
    // A surface that was never created has depth 0, and reading it, writing it or asking for its
    // palette must be harmless.
    UI_Surface s;
    EXPECT_EQ(s.m_Width, 0u);
    EXPECT_EQ(s.GetPalette(), nullptr);
    EXPECT_EQ(s.GetPixel(0, 0), 0u);
    s.PutPixel(0, 0, 1); // depth 0: nothing
    // The arguments are format code, width and height: three 16-bit pixels make a pitch of 6, and
    // the clip view starts as the whole surface.
    ASSERT_EQ(s.Create(2, 3, 2), 1);
    EXPECT_EQ(s.m_Pitch, 6u);
    EXPECT_EQ(s.m_ClipView.right, 3);
    EXPECT_EQ(s.m_ClipView.bottom, 2);
    EXPECT_EQ(s.m_Format.m_FormatCode, 2u);
    EXPECT_EQ(s.Create(2, 0, 2), 0);
    EXPECT_EQ(s.Create(3, 4, 4), 0);
    EXPECT_EQ(s.Create(2, 40000, 4), 0); // larger than the library makes

    UI_Surface p;
    UI_PixelFormat pal;
    pal.Create(1u);
    pal.m_Palette[9] = {1, 2, 3, 4};
    ASSERT_EQ(p.Create(&pal, 2, 2), 1);
    EXPECT_EQ(p.GetPalette()[9].peGreen, 2);
    // The format passed in belongs to the surface being rebuilt, so its palette has to survive the
    // release of the old contents.
    ASSERT_EQ(p.Create(&p.m_Format, 3, 3), 1); // its own format
    EXPECT_EQ(p.GetPalette()[9].peBlue, 3);

    UI_Surface t;
    t.Create(8, 2, 2);
    t.PutPixel_24(1, 1, 0xAB123456);
    EXPECT_EQ(t.GetPixel_24(1, 1), 0x123456u);
    t.SetColorKey(7);
    t.SetTransp(1);
    // Release gives up the picture but keeps the colour key and the transparency setting.
    t.Release();
    EXPECT_EQ(t.m_ColorKey, 7u);
    EXPECT_EQ(t.m_Transp, 1);
}

TEST(Surface, FillRectClipsAndWritesBytes)
{
    UI_Surface s;
    s.Create(8, 4, 4);
    s.Clear(0);
    // The rectangle is passed by reference and comes back clipped to the surface, as the checks
    // after the call show.
    tagRECT r = {-5, -5, 2, 2};
    s.FillRect(r, 0x123456);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 2);
    const uint8_t* p = s.CalcOffset_24(1, 1);
    // FillRect stores the low byte of the colour first.
    EXPECT_EQ(p[0], 0x56);
    EXPECT_EQ(p[1], 0x34);
    EXPECT_EQ(p[2], 0x12);
    EXPECT_EQ(s.GetPixel(2, 0), 0u);
    s.FillRect(0, 0, -1, 4, 0xFFFFFF);
    s.FillRect(3, 0, 1, 4, 0xFFFFFF);
    EXPECT_EQ(s.GetPixel(3, 3), 0u);
    UI_Surface w;
    // Five 16-bit pixels leave one over when filled in pairs, and the last must be written too.
    w.Create(2, 5, 1);
    w.Clear(0xABCD);
    EXPECT_EQ(w.GetPixel(4, 0), 0xABCDu);
}

// The wide row fill against the plain one at every pixel size, start alignment and a spread of
// lengths around the 64-byte threshold and the 48-byte step; bytes beside the row stay.
TEST(Surface, WideRowFillMatchesPlain)
{
    pixtest::Rng rng(3);
    // Large enough for the worst case: up to 15 bytes to align, an offset of 15 and 255 pixels of
    // 4 bytes make 1050.
    std::vector<uint8_t> a(1200), b(1200);
    for (uint32_t bytes = 1; bytes <= 4; ++bytes)
        for (uint32_t offset = 0; offset < 16; ++offset)
            for (uint32_t count : {0u, 1u, 15u, 16u, 21u, 22u, 32u, 33u, 63u, 64u, 65u, 100u, 255u})
            {
                // Both buffers get the same random bytes, so comparing them whole also catches a
                // write before or after the row.
                for (size_t i = 0; i < a.size(); ++i)
                    a[i] = b[i] = static_cast<uint8_t>(rng.Next());
                const pixkit::FillPattern f(bytes, rng.Next());
                // a 16-byte aligned base, so that the offset sets the alignment
                uint8_t* pa = a.data() + ((16 - (reinterpret_cast<uintptr_t>(a.data()) & 15)) & 15) + offset;
                // The same distance into b. The address there may be aligned differently, which is
                // why only the wide fill gets the pointer with the chosen alignment.
                uint8_t* pb = b.data() + (pa - a.data());
                pixkit::FillRow(pa, count, f);
                pixkit::FillRowPlain(pb, count, f);
                ASSERT_EQ(a, b) << bytes << " bytes, offset " << offset << ", " << count << " pixels";
            }
}

TEST(Surface, CopiesOwnEverything)
{
    UI_Surface a;
    a.Create(1, 4, 4);
    a.Clear(3);
    a.GetPalette()[3] = {9, 9, 9, 9};
    a.CreateAlpha();
    UI_Surface b(a);
    ASSERT_NE(b.m_Pixels, a.m_Pixels);
    ASSERT_NE(b.GetPalette(), a.GetPalette());
    ASSERT_NE(b.GetAlphaUI(), a.GetAlphaUI());
    // The owner pointer must name the new surface; copied as it stands it would still point to a.
    EXPECT_EQ(b.m_Format.m_Owner, &b);
    EXPECT_EQ(b.GetAlphaUI()->m_Alpha[5], 255);
    // Assigning over a surface that already has pixels, a palette and a mask must replace them all
    // without leaking.
    b = a;
    EXPECT_EQ(b.GetPixel(2, 2), 3u);
}

TEST(Surface, SelectAlphaOwnsOneMaskPerSurface)
{
    UI_Surface a, b;
    a.Create(2, 4, 4);
    b.Create(2, 4, 4);
    a.CreateAlpha();
    // The surface that holds a mask also deletes it, so the test never deletes m itself.
    UI_AlphaMask* m = new UI_AlphaMask();
    m->Create(&a, 1);
    a.SelectAlpha(m); // the old mask is deleted (the sanitizer would report a leak)
    EXPECT_EQ(a.GetAlphaUI(), m);
    b.SelectAlpha(m); // taken from a: never two owners
    EXPECT_EQ(a.GetAlphaUI(), nullptr);
    EXPECT_EQ(b.GetAlphaUI(), m);
    b.SelectAlpha(m); // selecting the held mask again changes nothing
    EXPECT_EQ(b.GetAlphaUI(), m);
    UI_AlphaMask* loose = new UI_AlphaMask();
    b.SelectAlpha(loose);
    delete loose; // a deleted mask leaves its surface without one
    EXPECT_EQ(b.GetAlphaUI(), nullptr);
}

TEST(Surface, AlphaUploadAndFromSurface)
{
    UI_Surface s;
    s.Create(32, 2, 1);
    s.PutPixel(0, 0, 0x80FF0000);
    s.PutPixel(1, 0, 0xFF00FF00);
    // The mask takes each pixel's top byte, 0x80 giving 128. UploadAlpha goes the other way and
    // puts 7 back as 0x07.
    s.CreateAlphaFromSurface();
    ASSERT_NE(s.GetAlphaUI(), nullptr);
    EXPECT_EQ(s.GetAlphaUI()->m_Alpha[0], 128);
    EXPECT_EQ(s.GetAlphaUI()->m_Alpha[1], 255);
    s.GetAlphaUI()->m_Alpha[1] = 7;
    s.UploadAlpha();
    EXPECT_EQ(s.GetPixel(1, 0), 0x0700FF00u);
    UI_Surface n;
    n.Create(2, 2, 2);
    // 5-6-5 pixels have no alpha field, so no mask is made, and the upload that follows must cope
    // with having none.
    n.CreateAlphaFromSurface();
    n.UploadAlpha();
    EXPECT_EQ(n.GetAlphaUI(), nullptr);
}

TEST(AlphaMask, EditsAndClipping)
{
    UI_Surface s;
    s.Create(2, 5, 5);
    UI_AlphaMask m;
    m.Create(&s, 1);
    // Right and bottom are exclusive, so this sets the centre pixel alone.
    m.FillRect(2, 2, 3, 3, 255);
    tagRECT all = {0, 0, 5, 5};
    m.Blur(all);
    // The results fit a 3 x 3 average whose centre counts twice, ten parts in all: 255 x 2 / 10 is
    // 51, and 255 / 10 is cut to 25 for a neighbour. The corner is two pixels away and stays 0.
    EXPECT_EQ(m.m_Alpha[2 * 5 + 2], 51);
    EXPECT_EQ(m.m_Alpha[1 * 5 + 1], 25);
    EXPECT_EQ(m.m_Alpha[0], 0);
    m.Fill(100);
    m.Blur();
    // An even mask stays even after a blur: the corner has fewer neighbours but must not get
    // darker.
    EXPECT_EQ(m.m_Alpha[0], 100);
    // The factor multiplies and the result is held within 0 to 255: 100 becomes 200, then 400 is
    // capped at 255, half of that is cut to 127, and a negative factor ends at 0.
    m.AdjustIntensity(2.0f);
    EXPECT_EQ(m.m_Alpha[3], 200);
    m.AdjustIntensity(2.0f);
    EXPECT_EQ(m.m_Alpha[3], 255);
    m.AdjustIntensity(0.5f);
    EXPECT_EQ(m.m_Alpha[3], 127);
    m.AdjustIntensity(-1.0f);
    EXPECT_EQ(m.m_Alpha[3], 0);
    m.Invert();
    EXPECT_EQ(m.m_Alpha[3], 255);
    // rectangles reaching outside the mask are clipped
    m.FillRect(-10, -10, 100, 100, 9);
    EXPECT_EQ(m.m_Alpha[24], 9);
    // Clipped to rows 3 and 4, so index 24 turns from 9 into 246 while row 0 keeps its 9.
    tagRECT out = {-3, 3, 50, 50};
    m.Invert(out);
    EXPECT_EQ(m.m_Alpha[24], 246);
    EXPECT_EQ(m.m_Alpha[0], 9);
    m.FillRect(4, 0, 1, 5, 0); // right below left: nothing
    EXPECT_EQ(m.m_Alpha[2], 9);
}

TEST(AlphaMask, FromOwnerPixels)
{
    UI_Surface s;
    s.Create(2, 3, 3);
    s.Clear(0xFFFF);
    UI_AlphaMask m;
    m.Create(&s, 0);
    // The key has a bit beyond the 16 of a pixel, so it equals no pixel and nothing becomes
    // transparent. Cut to 16 bits it would match them all.
    m.ColorKey(0x1FFFF);
    EXPECT_EQ(m.m_Alpha[4], 255);
    m.AntiAlias(0x1234);
    EXPECT_EQ(m.m_Alpha[4], 255);
    s.PutPixel(0, 0, 0x1234);
    m.AntiAlias(0x1234);
    EXPECT_EQ(m.m_Alpha[0], 0);
    // Eight of the nine pixels around the centre differ from the key, which gives 226.
    EXPECT_EQ(m.m_Alpha[4], 8 * 255 / 9);
    m.ColorIntensity();
    EXPECT_EQ(m.m_Alpha[4], 255);
    s.PutPixel(1, 1, 0xF800);
    m.ColorIntensity();
    // The intensity is the mean of the three channels: pure red is (255 + 0 + 0) / 3 = 85.
    EXPECT_EQ(m.m_Alpha[4], 85);
}

TEST(AlphaMask, RunLists)
{
    UI_Surface s;
    s.Create(1, 8, 3);
    UI_AlphaMask m;
    m.Create(&s, 1);
    // Runs come out as kind 1 for alpha 0, kind 2 for 255 and kind 0 for values in between; 7 and
    // 9 differ but share one run. Kind 3 with length 0 ends the list.
    const uint8_t row0[8] = {0, 0, 255, 255, 255, 7, 9, 0};
    std::memcpy(m.m_Alpha, row0, 8);
    std::memset(m.m_Alpha + 16, 255, 8);
    m.Optimize();
    const UI_AlphaMask::stOptimizeChunk* r = m.m_Chunks[0];
    const int want[][2] = {{1, 2}, {2, 3}, {0, 2}, {1, 1}, {3, 0}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(r[i].kind, want[i][0]);
        EXPECT_EQ(r[i].length, want[i][1]);
    }
    // A row that is wholly transparent has no runs, just the end mark.
    EXPECT_EQ(m.m_Chunks[1][0].kind, 3);
    EXPECT_EQ(m.m_Chunks[2][0].kind, 2);
    EXPECT_EQ(m.m_Chunks[2][0].length, 8);
    m.Fill(0);
    EXPECT_EQ(m.m_Chunks[2][0].kind, 2); // a snapshot until the next Optimize
    UI_AlphaMask copy(m);
    EXPECT_NE(copy.m_Chunks, m.m_Chunks);
    EXPECT_EQ(copy.m_Chunks[0][1].length, 3);

    UI_Surface wide;
    wide.Create(1, 2100, 1);
    UI_AlphaMask w;
    w.Create(&wide, 1);
    // Alternating values make every run one pixel long, the longest list a row of this width can
    // need.
    for (int i = 0; i < 2100; ++i)
        w.m_Alpha[i] = i % 2 ? 255 : 0;
    w.Optimize();
    int n = 0;
    // Relies on the end mark; without one the count would run past the list.
    while (w.m_Chunks[0][n].kind != 3)
        ++n;
    EXPECT_EQ(n, 2100);
}

TEST(Convert, InPlaceConversions)
{
    UI_Surface s;
    s.Create(8, 3, 1);
    s.PutPixel(0, 0, 0x123456);
    EXPECT_EQ(s.Convert(3), 0);
    UI_PixelFormat same;
    same.Create(8u);
    EXPECT_EQ(s.Convert(same), 1);
    ASSERT_EQ(s.Convert(2), 1);
    EXPECT_EQ(s.m_Pitch, 6u);
    EXPECT_EQ(s.m_Format.m_FormatCode, 2u);
    // Red 0x12 >> 3 is 2, green 0x34 >> 2 is 13 and blue 0x56 >> 3 is 10, packed as 0x11AA.
    EXPECT_EQ(s.GetPixel(0, 0), 0x11AAu);
    UI_Surface empty;
    EXPECT_EQ(empty.Convert(2), 0);

    UI_Surface g;
    g.Create(8, 5, 1);
    const uint32_t px[5] = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    // Green weighs most and blue least, rounded down: 0.299, 0.587 and 0.114 of 255 give 76, 149
    // and 29.
    const uint8_t want[5] = {255, 76, 149, 29, 128};
    for (int i = 0; i < 5; ++i)
        g.PutPixel(i, 0, px[i]);
    // Copied first because conversion replaces the pixels in place. Both ways to grey must then
    // agree.
    UI_Surface g2(g);
    ASSERT_EQ(g.ConvertToGrayscale(), 1);
    ASSERT_EQ(g2.Convert(1), 1);
    EXPECT_EQ(g.m_Pitch, 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(g.GetPixel(i, 0), want[i]);
        EXPECT_EQ(g2.GetPixel(i, 0), want[i]);
    }
    EXPECT_EQ(g.GetPalette()[149].peRed, 149);
    EXPECT_EQ(g.GetPalette()[149].peFlags, 255);

    UI_Surface p;
    p.Create(1, 2, 1);
    // For a palettised source the grey comes from the palette's colour, here pure green, and not
    // from the index 5.
    p.GetPalette()[5] = {0, 255, 0, 0};
    p.Clear(5);
    ASSERT_EQ(p.ConvertToGrayscale(), 1);
    EXPECT_EQ(p.GetPixel(1, 0), 149u);
    EXPECT_EQ(p.GetPalette()[149].peGreen, 149);
}

TEST(Convert, Hsv)
{
    UI_Surface s;
    s.Create(32, 4, 1);
    s.PutPixel(0, 0, 0xFF808080);
    s.PutPixel(1, 0, 0xFF643219);
    s.PutPixel(2, 0, 0x00C8C8C8);
    s.PutPixel(3, 0, 0x00FF8000);
    // HSV changes the surface in place, so t keeps the original to restore between the cases.
    UI_Surface t(s);
    s.HSV(0, 0, 0);
    EXPECT_EQ(s.GetPixel(0, 0), 0x808080u); // grey unchanged, alpha cleared
    s = t;
    // The third argument changes the value by the factor 1 + n: at 1 it doubles, so 0x643219
    // becomes 0xC86432 and 0xC8 is capped at 0xFF. At -1 everything turns black.
    s.HSV(0, 0, 1);
    EXPECT_EQ(s.GetPixel(1, 0), 0xC86432u);
    EXPECT_EQ(s.GetPixel(2, 0), 0xFFFFFFu);
    s = t;
    s.HSV(0, -1, 0);
    EXPECT_EQ(s.GetPixel(3, 0), 0xFFFFFFu);
    s = t;
    s.HSV(0, 0, -1);
    EXPECT_EQ(s.GetPixel(1, 0), 0u);
    UI_Surface p;
    p.Create(1, 1, 1);
    p.Clear(4);
    p.GetPalette()[4] = {100, 50, 25, 9};
    // On a palettised surface the adjustment goes to the palette entries, while the pixel indices
    // and the flags byte stay.
    p.HSV(0, 0, 1);
    EXPECT_EQ(p.GetPalette()[4].peRed, 200);
    EXPECT_EQ(p.GetPalette()[4].peFlags, 9);
    EXPECT_EQ(p.GetPixel(0, 0), 4u);
}

TEST(Lines, SpansLinesAndEdges)
{
    UI_Surface s;
    s.Create(1, 20, 20);
    auto count = [&](uint32_t v)
    {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                n += s.GetPixel(x, y) == v;
        return n;
    };
    s.Clear(0);
    s.DrawLine(5, 3, 5, 0, 1, 4);
    EXPECT_EQ(count(1), 0);
    // With flag 4 the line is a span on row 3 from x 5 up to but not including 8, and the second y
    // is not used. Equal ends, as above, draw nothing.
    s.DrawLine(5, 3, 8, 0, 1, 4);
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(s.GetPixel(7, 3), 1u);
    EXPECT_EQ(s.GetPixel(8, 3), 0u);
    s.Clear(0);
    // Column 20 is the first one beyond the surface.
    s.DrawLine(20, 0, 0, 10, 1, 2);
    EXPECT_EQ(count(1), 0);

    s.Clear(0);
    // The same diagonal drawn from either end must cover the same 11 pixels, both end points
    // included.
    s.DrawLine(0, 10, 10, 0, 1, 0);
    UI_Surface t(s);
    s.Clear(0);
    s.DrawLine(10, 0, 0, 10, 1, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(s.GetPixel(x, y), t.GetPixel(x, y));
    EXPECT_EQ(s.GetPixel(0, 10), 1u);
    EXPECT_EQ(s.GetPixel(10, 0), 1u);
    EXPECT_EQ(count(1), 11);

    s.Clear(0);
    s.DrawLine(3, 3, 3, 3, 1, 0);
    EXPECT_EQ(count(1), 1);
    s.DrawLine(30, 30, 30, 30, 1, 0);
    EXPECT_EQ(count(1), 1);

    // lines leaving the clip view never touch the exclusive edges
    s.Clear(0);
    s.SetClipView(2, 2, 12, 12);
    // Sweeps steep and shallow lines across the view at many offsets, with and without
    // antialiasing, so that they cross its edges at different places.
    for (int i = 0; i < 40; ++i)
    {
        s.DrawLine(-7 + i, -30, 40 - i, 45, 1, i % 2);
        s.DrawLine(-30, i - 5, 45, 17 - i, 1, 1);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            if (x < 2 || x >= 12 || y < 2 || y >= 12)
            {
                ASSERT_EQ(s.GetPixel(x, y), 0u) << x << "," << y;
            }
        }
}

TEST(Lines, AntiAliasAndBlend)
{
    UI_Surface s;
    s.Create(2, 10, 4);
    s.Clear(0);
    // An antialiased line that lies exactly on a row gives nothing to the row below.
    s.DrawLine(1, 1, 8, 1, 0xFFFF, 1);
    EXPECT_EQ(s.GetPixel(4, 1), 0xFFFFu);
    EXPECT_EQ(s.GetPixel(4, 2), 0u);
    s.Clear(0);
    s.DrawLineBlend(0, 0, 9, 3, 0xFFFF, 10, 1); // flag 1 alone: the general line in full colour
    EXPECT_EQ(s.GetPixel(0, 0), 0xFFFFu);
    UI_Surface f;
    f.Create(4, 4, 1);
    f.Clear(0xFFFF);
    f.DrawLineBlend(0, 0, 4, 0, 0, 0, 4);
    EXPECT_EQ(f.GetPixel(2, 0), 0x7FFFu); // alpha 0 keeps the fields, clears the spare bit
    UI_Surface odd;
    // No line routine is expected to draw at 15 bits; the call only has to return.
    odd.Create(4, 4, 15, 0x7C00, 0x3E0, 0x1F, 0);
    odd.DrawLine(0, 0, 3, 3, 1, 0);
}

TEST(Lines, AntiAliasedWeights)
{
    UI_Surface s;
    s.Create(32, 8, 4);
    s.Clear(0);
    // The line falls half a row per column, so at x 1 it lies between rows 0 and 1 and the weight
    // is split into 127 and 128. 255 x 127 >> 8 is 126, or 0x7E, and 255 x 128 >> 8 is 127, or
    // 0x7F.
    s.DrawLine(0, 0, 4, 2, 0xFFFFFF, 1);
    EXPECT_EQ(s.GetPixel(0, 0), 0xFFFFFFu); // weight 255: the colour
    EXPECT_EQ(s.GetPixel(0, 1), 0u);        // weight 0: untouched
    EXPECT_EQ(s.GetPixel(1, 0), 0x7E7E7Eu); // weight 127
    EXPECT_EQ(s.GetPixel(1, 1), 0x7F7F7Fu); // weight 128
}
