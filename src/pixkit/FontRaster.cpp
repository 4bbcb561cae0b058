// The system-font rasteriser of UI_Font: faces are found through fontconfig by name, weight and
// slant and rendered by FreeType into 65-level coverage bitmaps with rows padded to 4 bytes.
#include "FontCoverage.h"
#include "Internal.h"

#include <cstdlib>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

using namespace pixkit;

// What an HFONT points to: one opened face with the FreeType library instance it belongs to.
// MakeFont builds it at a fixed pixel size, Create renders the 256 characters from it without
// taking ownership, and DeleteFont ends it. Glyph bitmaps are copied out, so a UI_Font doesn't
// need the handle after Create.
struct PXL_SystemFont
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool antialias = true;
};

namespace
{
// The single-byte code page of the fonts (Windows-1252): bytes 0x80..0x9F; the rest is Latin-1.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Expects 0 to 255. 0x80 becomes 0x20AC and 0x41 stays as it is; the unassigned bytes, such as
// 0x81, give 0, which Create skips.
uint32_t CodePoint(int c)
{
    return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<uint32_t>(c);
}

// Rounds a 26.6 fixed-point value up to whole pixels: 64 gives 1, 65 gives 2.
int32_t Ceil26(FT_Pos v)
{
    return static_cast<int32_t>((v + 63) >> 6);
}
} // namespace

// Flag 4 asks for bold, 2 for medium if 4 is not set, 8 for italic, and 64 or 32 for grey
// rendering. The match is the closest installed face, not necessarily the named one. The result is
// null on failure; otherwise the caller must pass it to DeleteFont.
HFONT UI_Font::MakeFont(char* faceName, int width, int height, int flags)
{
    // A configuration of our own for each look-up, released afterwards, so that the library keeps
    // no fontconfig state between calls.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return nullptr;
    FcPattern* pat = FcPatternCreate();
    if (!pat)
    {
        FcConfigDestroy(config);
        return nullptr;
    }
    if (faceName && *faceName)
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
    int weight = (flags & 4) ? FC_WEIGHT_BOLD : ((flags & 2) ? FC_WEIGHT_MEDIUM : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_WEIGHT, weight);
    FcPatternAddInteger(pat, FC_SLANT, (flags & 8) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    if (!match)
    {
        FcConfigDestroy(config);
        return nullptr;
    }
    FcChar8* file = nullptr;
    int index = 0;
    PXL_SystemFont* font = nullptr;
    // file points into match, so match may be destroyed only after FT_New_Face has used the name.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
    {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        font = new PXL_SystemFont();
        // Both calls return nonzero on error, and the face is opened only if the library started.
        // DeleteFont copes with a handle that has no face yet.
        if (FT_Init_FreeType(&font->library) ||
            FT_New_Face(font->library, reinterpret_cast<const char*>(file), index, &font->face))
        {
            DeleteFont(font);
            font = nullptr;
        }
    }
    FcPatternDestroy(match);
    FcConfigDestroy(config);
    if (!font)
        return nullptr;

    // Sizes as the system means them: a positive height is the cell height (ascent plus descent),
    // a negative one the em height; a width of 0 keeps the face's own proportions.
    FT_Face face = font->face;
    FT_UInt em = 0;
    // Widened before the negation, as the lowest int has no positive counterpart.
    if (height < 0)
        em = static_cast<FT_UInt>(-static_cast<int64_t>(height));
    else if (height > 0)
    {
        int64_t cell = static_cast<int64_t>(face->ascender) - face->descender;
        TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // The OS/2 table's Windows ascent and descent, when present, replace the face's own. With
        // 1900 + 500 of 2048 units per em, a cell of 20 gives 20 x 2048 / 2400, an em of 17.
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0)
            cell = static_cast<int64_t>(os2->usWinAscent) + os2->usWinDescent;
        em = cell > 0 ? static_cast<FT_UInt>(static_cast<int64_t>(height) * face->units_per_EM / cell)
                      : height;
    }
    // Catches a height of 0 as well as a tiny cell height that was rounded down to nothing.
    if (em == 0)
        em = 16;
    if (em > 2048)
        em = 2048;
    FT_UInt emW = 0;
    if (width > 0)
    {
        TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // width is the wanted average character width: 8 pixels with an average of 1024 in 2048
        // units gives an em width of 16. Half an em stands in when the table has no average.
        int64_t avg = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2;
        emW = static_cast<FT_UInt>(static_cast<int64_t>(width) * face->units_per_EM / avg);
        // FreeType reads a width of 0 as "same as the height", so a result rounded down to 0
        // becomes 1.
        if (emW == 0)
            emW = 1;
        if (emW > 2048)
            emW = 2048;
    }
    if (FT_Set_Pixel_Sizes(face, emW, em))
    {
        DeleteFont(font);
        return nullptr;
    }
    font->antialias = (flags & (64 | 32)) != 0;
    return font;
}

void UI_Font::DeleteFont(HFONT font)
{
    if (!font)
        return;
    // The face goes first: closing the library also destroys its faces, and the handle would then
    // dangle.
    if (font->face)
        FT_Done_Face(font->face);
    if (font->library)
        FT_Done_FreeType(font->library);
    delete font;
}

void UI_Font::Create(HFONT font)
{
    Release();
    if (!font || !font->face)
        return;
    FT_Face face = font->face;
    FT_Int32 loadFlags = FT_LOAD_RENDER | (font->antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    for (int c = 0; c < 256; ++c)
    {
        uint32_t cp = CodePoint(c);
        // Index 0 is the face's missing-glyph shape; such characters stay empty instead of being
        // drawn as boxes.
        FT_UInt gi = cp ? FT_Get_Char_Index(face, cp) : 0;
        if (gi == 0 || FT_Load_Glyph(face, gi, loadFlags))
            continue;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
            FT_Render_Glyph(slot, font->antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO))
            continue;
        const FT_Bitmap& bm = slot->bitmap;
        // Characters without ink, like the space, keep an all-zero entry, advance included. The
        // space width is therefore measured separately at the end.
        if (bm.width == 0 || bm.rows == 0 || bm.width > 4096 || bm.rows > 4096)
            continue;
        stGlyph& g = m_Glyphs[c];
        // Rows are padded to a multiple of 4, so a width of 5 becomes 8. calloc leaves the padding
        // at zero coverage, which matters because DrawGlyph draws the full pitch.
        int32_t pitch = static_cast<int32_t>((bm.width + 3) & ~3u);
        g.m_Bitmap = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pitch) * bm.rows, 1));
        if (!g.m_Bitmap)
            continue;
        g.m_Pitch = pitch;
        g.m_Rows = static_cast<int32_t>(bm.rows);
        g.m_OriginX = slot->bitmap_left;
        g.m_OriginY = slot->bitmap_top;
        // Rounds the 26.6 advance to the nearest pixel: 480 (7.5 pixels) gives 8.
        g.m_AdvanceX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
        g.m_AdvanceY = 0;
        for (uint32_t y = 0; y < bm.rows; ++y)
        {
            // bm.pitch is signed in FreeType, so the row offset is computed in a signed type.
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            uint8_t* dst = g.m_Bitmap + static_cast<size_t>(y) * pitch;
            for (uint32_t x = 0; x < bm.width; ++x)
            {
                // the system's 65 grey levels, 0..64, rescaled to 0..255
                uint32_t level;
                // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: x = 10
                // tests bit 0x20 of byte 1.
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    level = (src[x >> 3] & (0x80 >> (x & 7))) ? 64 : 0;
                else
                    level = GreyLevel(src[x]);
                // A grey of 128 becomes level 32 and then coverage 127.
                dst[x] = LevelCoverage(level);
            }
        }
    }
    // Both parts are rounded up separately so that neither is cut; the descender is negative and
    // is flipped first. 750 and -200 give 12 + 4, a line height of 16.
    int32_t ascent = Ceil26(face->size->metrics.ascender);
    int32_t descent = Ceil26(-face->size->metrics.descender);
    m_LineHeight = ascent + descent;
    m_Ascent = ascent;
    FT_UInt space = FT_Get_Char_Index(face, ' ');
    m_SpaceWidth = space && !FT_Load_Glyph(face, space, FT_LOAD_DEFAULT)
                       ? static_cast<int32_t>((face->glyph->advance.x + 32) >> 6)
                       : 0;
}

void UI_Font::Create(char* faceName, int width, int height, int flags)
{
    HFONT font = MakeFont(faceName, width, height, flags);
    if (!font)
    {
        Release();
        return;
    }
    // The handle is only needed while the glyphs are rendered, so it is freed straight afterwards.
    Create(font);
    DeleteFont(font);
}
