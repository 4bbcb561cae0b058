// Bitmap fonts: text layout, glyph drawing at every depth and the "PXRF" font file.
#include "BlitCommon.h"

#include "resvault/resvault.h"

#include <cstdarg>
#include <cstdlib>

using namespace pixkit;

namespace
{
// The text buffer shared by Printf and GetTextSize: 511 characters and the terminator; longer
// texts are cut.
char g_FontBuffer[512];

// Twenty header bytes (tag, total size, line height, space width, ascent) plus 256 records of 28
// bytes: 20 + 7168 = 7188. A change to the header or record layout must change this value, Save
// and Load together.
constexpr uint32_t kGlyphRecords = 7188; // offset of the first bitmap in a font file
} // namespace

UI_Font::UI_Font()
{
    // Release hands each m_Bitmap to free, so the pointers must be null before anything else
    // touches the table.
    std::memset(m_Glyphs, 0, sizeof(m_Glyphs));
}

// Runs the default constructor first because the assignment starts with Release, which would
// otherwise free uninitialised pointers.
UI_Font::UI_Font(const UI_Font& other) : UI_Font()
{
    *this = other;
}

UI_Font& UI_Font::operator=(const UI_Font& other)
{
    // Without this test, assigning a font to itself would free the bitmaps it is about to copy.
    if (this == &other)
        return *this;
    Release();
    m_LineHeight = other.m_LineHeight;
    m_SpaceWidth = other.m_SpaceWidth;
    m_Ascent = other.m_Ascent;
    for (int i = 0; i < 256; ++i)
    {
        const stGlyph& g = other.m_Glyphs[i];
        m_Glyphs[i] = g;
        // The struct copy also brought over the other font's pointer. It is cleared at once so
        // that two fonts never own one block; a glyph without a bitmap still keeps its metrics.
        m_Glyphs[i].m_Bitmap = nullptr;
        if (!g.m_Bitmap)
            continue;
        size_t n = static_cast<size_t>(g.m_Pitch) * g.m_Rows;
        // A size of 0 still asks for one byte, so a null result can only mean that memory ran out.
        // In that case the glyph is emptied completely, advance included, and the remaining glyphs
        // are still copied.
        m_Glyphs[i].m_Bitmap = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (m_Glyphs[i].m_Bitmap)
            std::memcpy(m_Glyphs[i].m_Bitmap, g.m_Bitmap, n);
        else
            m_Glyphs[i] = stGlyph{};
    }
    return *this;
}

UI_Font::~UI_Font()
{
    Release();
}

// Frees the bitmaps and resets the entries, so a second call finds only null pointers. Line
// height, space width and ascent are left alone, which is why Load clears them itself.
void UI_Font::Release()
{
    for (stGlyph& g : m_Glyphs)
    {
        std::free(g.m_Bitmap);
        g = stGlyph{};
    }
}

// ---- layout ----

void UI_Font::DrawText(UI_Surface* dst, int x, int y, uint32_t color, const char* text, bool blend,
                       uint32_t alpha)
{
    if (!dst || !text)
        return;
    uint32_t depth = dst->m_Format.m_BitDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return;
    // The lane path exists for 16-bit surfaces only and is decided once per text, not per glyph.
    bool lanes = depth == 16 && PXL_GetUseMMX();
    // The pen is kept in 64 bits so that a long text or extreme metrics can't overflow it.
    int64_t px = x, py = y;
    // Bytes are read as unsigned so that characters from 128 up index the upper half of m_Glyphs
    // instead of going negative.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        if (*p == 32)
            px += m_SpaceWidth;
        else if (*p == 10)
        {
            // A line feed returns to the x the caller gave, not to 0, so the lines of a block stay
            // left-aligned.
            px = x;
            py += m_LineHeight;
        }
        else
        {
            const stGlyph& g = m_Glyphs[*p];
            // y is the top of the line: adding the ascent gives the baseline, and m_OriginY is how
            // far the bitmap's top row lies above it. With y 100, ascent 12 and origin 9 the glyph
            // starts at row 103.
            int64_t gx = px + g.m_OriginX, gy = py + m_Ascent - g.m_OriginY;
            // A glyph whose position doesn't fit an int is skipped, but the pen still advances, so
            // later glyphs keep their places.
            if (gx >= INT32_MIN && gx <= INT32_MAX && gy >= INT32_MIN && gy <= INT32_MAX)
                DrawGlyph(dst, static_cast<int>(gx), static_cast<int>(gy), color, *p, blend, alpha, lanes);
            px += g.m_AdvanceX;
        }
    }
}

void UI_Font::Print(UI_Surface* dst, int x, int y, uint32_t color, char* text)
{
    // With blend off the coverage alone is the weight; the 256 is not used.
    DrawText(dst, x, y, color, text, false, 256);
}

void UI_Font::PrintBlend(UI_Surface* dst, int x, int y, uint32_t color, uint32_t alpha, char* text)
{
    // alpha scales the coverage from 0 (nothing drawn) to 256 (same weights as Print); DrawGlyph
    // clamps larger values.
    DrawText(dst, x, y, color, text, true, alpha);
}

void UI_Font::Printf(UI_Surface* dst, int x, int y, uint32_t color, char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The formatted text lives in the shared buffer only until the next Printf or GetTextSize.
    std::vsnprintf(g_FontBuffer, sizeof(g_FontBuffer), format, args);
    va_end(args);
    Print(dst, x, y, color, g_FontBuffer);
}

// Adds up the same advances as DrawText, so the width is that of the pen's movement, not of the
// inked pixels. Advances of 7 and 8, a line feed, then 6, at line height 14, give 15 by 28. An
// empty text is 0 wide and one line high. text must not be null; GetTextSize checks its format
// before calling.
void UI_Font::Measure(const char* text, int& width, int& height) const
{
    int64_t line = 0, widest = 0, lines = 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        if (*p == 10)
        {
            widest = line > widest ? line : widest;
            line = 0;
            ++lines;
        }
        else
            line += *p == 32 ? m_SpaceWidth : m_Glyphs[*p].m_AdvanceX;
    }
    // The last line has no line feed to close it, so it is compared here.
    widest = line > widest ? line : widest;
    width = static_cast<int>(widest);
    height = static_cast<int>(lines * m_LineHeight);
}

void UI_Font::GetTextSize(int& width, int& height, char* format, ...)
{
    if (!format)
    {
        // A null format measures like an empty text.
        width = 0;
        height = m_LineHeight;
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_FontBuffer, sizeof(g_FontBuffer), format, args);
    va_end(args);
    Measure(g_FontBuffer, width, height);
}

// ---- glyph drawing ----

void UI_Font::DrawGlyph(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, bool blend,
                        uint32_t alpha, bool lanes)
{
    const stGlyph& g = m_Glyphs[c];
    // dst itself is not tested here; the callers have already done so.
    if (!g.m_Bitmap || g.m_Pitch <= 0 || g.m_Rows <= 0 || !dst->m_Pixels)
        return;
    // clip the glyph box to the destination's clip view (held inside the surface)
    int64_t cl = dst->m_ClipView.left < 0 ? 0 : dst->m_ClipView.left;
    int64_t ct = dst->m_ClipView.top < 0 ? 0 : dst->m_ClipView.top;
    int64_t cr =
        dst->m_ClipView.right > static_cast<int64_t>(dst->m_Width) ? dst->m_Width : dst->m_ClipView.right;
    int64_t cb =
        dst->m_ClipView.bottom > static_cast<int64_t>(dst->m_Height) ? dst->m_Height : dst->m_ClipView.bottom;
    // The far edges come from the unclipped position, in 64 bits so that x plus the pitch can't
    // overflow. The whole pitch is used as the width, padding columns included.
    int64_t x0 = x, y0 = y, x1 = x0 + g.m_Pitch, y1 = y0 + g.m_Rows;
    // Bitmap columns and rows cut off at the left and top. With x = -3, pitch 8 and a clip
    // starting at 0, bx is 3, x0 is 0, x1 is 5, and five columns starting at bitmap column 3 are
    // drawn.
    int64_t bx = 0, by = 0;
    if (x0 < cl)
        bx = cl - x0, x0 = cl;
    if (y0 < ct)
        by = ct - y0, y0 = ct;
    if (x1 > cr)
        x1 = cr;
    if (y1 > cb)
        y1 = cb;
    // Leaves when nothing is visible; past this point w and h are positive and the row offsets
    // can't be negative.
    if (x0 >= x1 || y0 >= y1)
        return;
    int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    uint32_t bytes = dst->m_Format.m_BitDepth / 8;
    Fields fields(dst->m_Format);
    // At most 256, so coverage x alpha >> 8 never exceeds the coverage itself.
    alpha = ClampWeight(alpha);
    // For 24-bit surfaces the top colour byte goes first in memory: 0x112233 is stored as 11 22
    // 33. Store24 writes the low byte first, hence the separate three-byte branches below.
    const uint8_t c24[3] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color)};
    auto bitmapRow = [&](int row) { return g.m_Bitmap + static_cast<size_t>(by + row) * g.m_Pitch + bx; };
    auto destRow = [&](int row) {
        return dst->m_Pixels + static_cast<size_t>(y0 + row) * dst->m_Pitch + static_cast<size_t>(x0) * bytes;
    };
    auto pixel = [&](uint8_t* p, uint32_t a)
    {
        if (a == 0)
            return;
        uint32_t wgt = blend ? (a * alpha) >> 8 : a;
        // Full weight is a plain store because the blend shifts by 8 and would fall short: 0
        // toward 255 at weight 255 gives 254.
        if (wgt == 255)
        {
            if (bytes == 3)
                p[0] = c24[0], p[1] = c24[1], p[2] = c24[2];
            else
                StorePixel(p, bytes, color);
            return;
        }
        if (bytes == 3)
        {
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>(BlendValue(p[i], c24[i], static_cast<int32_t>(wgt)));
            return;
        }
        StorePixel(p, bytes, fields.Blend(LoadPixel(p, bytes), color, static_cast<int32_t>(wgt)));
    };
    // First column left to the per-pixel loop; it stays 0 when the lane path is off.
    int firstPlain = 0;
    if (lanes)
    {
        LaneFormat lf = MakeLaneFormat(dst->m_Format);
        // Only whole groups of four go through the lanes. A width of 10 makes two groups, and
        // columns 8 and 9 are left to the loop below.
        int groups = w / 4;
        for (int row = 0; row < h; ++row)
        {
            const uint8_t* cov = bitmapRow(row);
            uint8_t* dp = destRow(row);
            LaneGroups(
                dp, groups, lf,
                [&](int gi)
                {
                    // Reads four coverage bytes at once: all zero skips the group, and all 255
                    // copies the colour, but only without blend, since alpha must still scale full
                    // coverage.
                    uint32_t a4 = Load32(cov + 4 * gi);
                    if (a4 == 0)
                        return static_cast<int>(kGroupSkip);
                    if (a4 == 0xFFFFFFFFu && !blend)
                        return static_cast<int>(kGroupCopy);
                    return static_cast<int>(kGroupBlend);
                },
                [&](int) { return color; }, [&](int i) { return Load16(dp + 2 * i); },
                [&](int) { return color; }, [&](int i) { return blend ? (cov[i] * alpha) >> 8 : cov[i]; },
                KeepNone);
        }
        firstPlain = groups * 4;
    }
    for (int row = 0; row < h; ++row)
    {
        const uint8_t* cov = bitmapRow(row);
        uint8_t* dp = destRow(row);
        for (int col = firstPlain; col < w; ++col)
            pixel(dp + static_cast<size_t>(col) * bytes, cov[col]);
    }
}

// In the DrawChar family x and y place the bitmap's top-left corner; origin and ascent are not
// added as DrawText does. A surface of another depth is left untouched.
void UI_Font::DrawChar_8(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c)
{
    if (dst && dst->m_Format.m_BitDepth == 8)
        DrawGlyph(dst, x, y, color, c, false, 256, false);
}
void UI_Font::DrawChar_16(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c)
{
    if (dst && dst->m_Format.m_BitDepth == 16)
        DrawGlyph(dst, x, y, color, c, false, 256, false);
}
// Takes the lane path without asking PXL_GetUseMMX; the depth test matters because the lanes read
// two-byte pixels.
void UI_Font::DrawChar_16_MMX(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c)
{
    if (dst && dst->m_Format.m_BitDepth == 16)
        DrawGlyph(dst, x, y, color, c, false, 256, true);
}
void UI_Font::DrawChar_24(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c)
{
    if (dst && dst->m_Format.m_BitDepth == 24)
        DrawGlyph(dst, x, y, color, c, false, 256, false);
}
void UI_Font::DrawChar_32(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c)
{
    if (dst && dst->m_Format.m_BitDepth == 32)
        DrawGlyph(dst, x, y, color, c, false, 256, false);
}
void UI_Font::DrawChar_Blend_8(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, uint32_t alpha)
{
    if (dst && dst->m_Format.m_BitDepth == 8)
        DrawGlyph(dst, x, y, color, c, true, alpha, false);
}
void UI_Font::DrawChar_Blend_16(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c,
                                uint32_t alpha)
{
    if (dst && dst->m_Format.m_BitDepth == 16)
        DrawGlyph(dst, x, y, color, c, true, alpha, false);
}
// Lane path with alpha applied; the one to three columns left over from the groups of four are
// still blended singly.
void UI_Font::DrawChar_Blend_MMX_16(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c,
                                    uint32_t alpha)
{
    if (dst && dst->m_Format.m_BitDepth == 16)
        DrawGlyph(dst, x, y, color, c, true, alpha, true);
}
void UI_Font::DrawChar_Blend_24(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c,
                                uint32_t alpha)
{
    if (dst && dst->m_Format.m_BitDepth == 24)
        DrawGlyph(dst, x, y, color, c, true, alpha, false);
}
void UI_Font::DrawChar_Blend_32(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c,
                                uint32_t alpha)
{
    if (dst && dst->m_Format.m_BitDepth == 32)
        DrawGlyph(dst, x, y, color, c, true, alpha, false);
}

// ---- font file ----

int UI_Font::Save(const char* path)
{
    uint64_t total = kGlyphRecords;
    for (const stGlyph& g : m_Glyphs)
        if (g.m_Bitmap)
            total += static_cast<uint64_t>(g.m_Pitch) * g.m_Rows;
    // The size field holds 32 bits. Testing before Open means a font too large for it never
    // touches the file.
    if (total > 0xFFFFFFFFull)
        return 0;
    SafeFile out;
    if (!out.Open(path))
        return 0;
    out.Write("PXRF", 4);
    // Load skips this field and relies on the stream's own size.
    out.Put32(static_cast<uint32_t>(total));
    out.Put32(static_cast<uint32_t>(m_LineHeight));
    out.Put32(static_cast<uint32_t>(m_SpaceWidth));
    out.Put32(static_cast<uint32_t>(m_Ascent));
    for (const stGlyph& g : m_Glyphs)
    {
        // Flags whether a bitmap follows. No offset is stored: bitmaps are written in glyph order,
        // and the reader finds each by adding up the sizes before it.
        out.Put32(g.m_Bitmap ? 1 : 0);
        out.Put32(static_cast<uint32_t>(g.m_Pitch));
        out.Put32(static_cast<uint32_t>(g.m_Rows));
        out.Put32(static_cast<uint32_t>(g.m_OriginX));
        out.Put32(static_cast<uint32_t>(g.m_OriginY));
        out.Put32(static_cast<uint32_t>(g.m_AdvanceX));
        out.Put32(static_cast<uint32_t>(g.m_AdvanceY));
    }
    for (const stGlyph& g : m_Glyphs)
        if (g.m_Bitmap)
            out.Write(g.m_Bitmap, static_cast<size_t>(g.m_Pitch) * g.m_Rows);
    // Results of the single writes are not tested, as Commit fails if one of them did.
    return out.Commit() ? 1 : 0;
}

namespace
{
// Reads little-endian at any alignment on any host; FE FF FF FF gives -2. The top byte is made
// unsigned before the shift so that it can't run into an int's sign bit.
int32_t I32(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

int UI_Font::Load(const char* path)
{
    IFileStream* s = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (!s)
        return 0;
    // Reached only once the file is open: a path that can't be opened keeps the old font, while a
    // bad file loses it.
    Release();
    m_LineHeight = m_SpaceWidth = m_Ascent = 0;
    uint32_t size = s->GetSize();
    const uint8_t* data = size >= 4 ? static_cast<const uint8_t*>(s->GetData()) : nullptr;
    // Every record is checked against the file: a short or inconsistent file leaves an empty font.
    bool ok = data && size >= kGlyphRecords && std::memcmp(data, "PXRF", 4) == 0;
    if (ok)
    {
        m_LineHeight = I32(data + 8);
        m_SpaceWidth = I32(data + 12);
        m_Ascent = I32(data + 16);
        // Running offset of the next bitmap; it never passes size, so size - at below can't wrap.
        uint64_t at = kGlyphRecords;
        for (int i = 0; i < 256 && ok; ++i)
        {
            // Glyph 65 has its record at 20 + 28 x 65 = 1840. The last one ends at 7188, which the
            // size test above covers.
            const uint8_t* r = data + 20 + 28 * i;
            stGlyph& g = m_Glyphs[i];
            g.m_Pitch = I32(r + 4);
            g.m_Rows = I32(r + 8);
            g.m_OriginX = I32(r + 12);
            g.m_OriginY = I32(r + 16);
            g.m_AdvanceX = I32(r + 20);
            g.m_AdvanceY = I32(r + 24);
            // No bitmap: the metrics just read are kept, so the glyph still advances the pen, and
            // no bitmap bytes are consumed.
            if (I32(r) == 0)
                continue;
            // Must come before the product, where a negative side would turn into a huge unsigned
            // number.
            if (g.m_Pitch <= 0 || g.m_Rows <= 0)
            {
                ok = false;
                break;
            }
            uint64_t n = static_cast<uint64_t>(g.m_Pitch) * static_cast<uint64_t>(g.m_Rows);
            // In a file of 7200 bytes, 12 remain after the records, so a first glyph of 4 by 4 is
            // refused.
            if (n > size - at)
            {
                ok = false;
                break;
            }
            g.m_Bitmap = static_cast<uint8_t*>(std::malloc(n));
            if (!g.m_Bitmap)
            {
                ok = false;
                break;
            }
            std::memcpy(g.m_Bitmap, data + at, n);
            at += n;
        }
    }
    // data belongs to the stream, so it is closed only after the bitmaps are copied, on success
    // and failure alike.
    VFS_CloseFile(s);
    if (!ok)
    {
        // Glyphs read before the bad record already own bitmaps, so they are dropped too.
        Release();
        m_LineHeight = m_SpaceWidth = m_Ascent = 0;
        return 0;
    }
    return 1;
}
