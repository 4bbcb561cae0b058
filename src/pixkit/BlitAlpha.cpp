// Alpha-mask blits: the source is blended onto the destination by its alpha mask, optionally
// weakened by one translucency. 16-bit surfaces also have four-pixel lane routines and routines
// that walk the mask's run lists.
#include "BlitCommon.h"
#include "RowKernels.h"

using namespace pixkit;

namespace
{
// One pixel by the alpha rule. translucent: the weight is (a x t) >> 8.
template <uint32_t B>
inline void AlphaPixel(uint8_t* d, const uint8_t* s, uint32_t a, const Fields& f, uint32_t t,
                       bool translucent)
{
    // A zero mask byte leaves the destination pixel unread and unwritten.
    if (a == 0)
        return;
    // Mask 200 with t 128 gives (200 x 128) >> 8 = 100. With t 256 the weight is the mask byte
    // itself.
    uint32_t w = translucent ? (a * t) >> 8 : a;
    // Full weight copies all B bytes, bits outside the colour fields included. In a translucent
    // blit a mask byte of 255 gets here at t 256, while t 255 gives 254 and blends.
    if (w == 255)
    {
        std::memcpy(d, s, B);
        return;
    }
    // 24-bit pixels are blended byte by byte, so the masks in f play no part and the channel order
    // does not matter.
    if (B == 3)
    {
        for (int i = 0; i < 3; ++i)
            d[i] = static_cast<uint8_t>(BlendValue(d[i], s[i], static_cast<int32_t>(w)));
        return;
    }
    StorePixel(d, B, f.Blend(LoadPixel(d, B), LoadPixel(s, B), static_cast<int32_t>(w)));
}

// What stays constant for one blit. It holds a borrowed mask pointer and is built after clipping,
// once per AlphaBlit call.
struct AlphaJob
{
    const uint8_t* mask;
    // Bytes per mask row. AlphaBlit sets it to the source width, which holds because MaskFor
    // rejects a mask of another width.
    size_t mpitch;
    Fields fields;
    uint32_t t;
    bool translucent;

    // The mask pointer is not advanced to the clipped corner as Area's src is, so sx and sy are
    // added here. With pitch 10, sx 3, sy 2 and row 1 the offset is 3 x 10 + 3 = 33.
    const uint8_t* M(const Area& a, int row) const
    {
        return mask + static_cast<size_t>(a.sy + row) * mpitch + a.sx;
    }
};

template <uint32_t B> void PerPixel(const Area& a, const AlphaJob& j, const UI_PixelFormat& fmt)
{
    bool bytes = ByteFields(fmt);
    uint32_t rgb = fmt.m_RedMask | fmt.m_GreenMask | fmt.m_BlueMask;
    LaneFormat lf = MakeLaneFormat(fmt);
    for (int row = 0; row < a.h; ++row)
    {
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        const uint8_t* mp = j.M(a, row);
        // The row kernels return how many columns they finished and the plain loop carries on from
        // there. Depths without a kernel start at 0, as do 32-bit formats that fail ByteFields.
        int col = 0;
        if (B == 4 && bytes)
            col = AlphaRow32(dp, sp, mp, a.w, j.t, j.translucent, rgb);
        else if (B == 2)
            col = AlphaRow16(dp, sp, mp, a.w, j.t, j.translucent, lf);
        for (; col < a.w; ++col)
            AlphaPixel<B>(dp + col * B, sp + col * B, mp[col], j.fields, j.t, j.translucent);
    }
}

// Groups of four with the lane blend; forceBlend blends every group (the run-list form).
void Lanes16(uint8_t* dp, const uint8_t* sp, const uint8_t* mp, int count, const LaneFormat& lf,
             const AlphaJob& j, bool forceBlend)
{
    // forceBlend clears both flags that would spare a group the blend, and a translucent job
    // clears the second one too. The last two members are the colour-key test, which alpha blits
    // do not use.
    LaneJob lj{mp, j.t, j.translucent, !forceBlend, !forceBlend && !j.translucent, false, 0};
    // The division drops a remainder of up to three pixels, which the caller must draw: a count of
    // 10 makes two groups and leaves 2.
    LaneRow16(dp, sp, count / 4, lf, lj);
}

// Draws the whole groups of every row first, then the leftover columns of every row. A width of 10
// gives columns 0 to 7 to the lanes and columns 8 and 9 to AlphaPixel.
void LaneRoutine16(const Area& a, const AlphaJob& j, const LaneFormat& lf)
{
    int groups = a.w / 4;
    for (int row = 0; row < a.h; ++row)
        Lanes16(a.D(row), a.S(row), j.M(a, row), a.w, lf, j, false);
    for (int row = 0; row < a.h; ++row)
    {
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        const uint8_t* mp = j.M(a, row);
        for (int col = groups * 4; col < a.w; ++col)
            AlphaPixel<2>(dp + 2 * col, sp + 2 * col, mp[col], j.fields, j.t, j.translucent);
    }
}

// Walks the run lists of the mask rows of the area. lanes: the four-pixel forms.
void RunRoutine16(const Area& a, const AlphaJob& j, const LaneFormat& lf, const UI_AlphaMask& mask,
                  bool lanes)
{
    for (int row = 0; row < a.h; ++row)
    {
        // The table is indexed by source row. AlphaBlit has checked that it reaches row sy + h -
        // 1, and a row without a list draws nothing.
        const UI_AlphaMask::stOptimizeChunk* run = mask.m_Chunks[a.sy + row];
        if (!run)
            continue;
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        const uint8_t* mp = j.M(a, row);
        // Counts in mask columns from the left edge of the surface, not of the area, since the
        // runs describe whole rows.
        int64_t col = 0;
        // The list carries no count, so kind 3 or a negative length is what stops the walk. Pixels
        // beyond the end are left alone.
        for (; run->kind != 3 && run->length >= 0; ++run)
        {
            // Cuts the run to the area. With sx 10 and w 20, a run of 10 starting at column 5
            // gives from 10 and to 15, hence off 0 and n 5.
            int64_t from = col > a.sx ? col : a.sx;
            int64_t to = col + run->length < a.sx + a.w ? col + run->length : a.sx + a.w;
            // Advanced before the skip below, because undrawn runs still take up columns.
            col += run->length;
            // Kind 1 draws nothing, and its mask bytes are not read.
            if (from >= to || run->kind == 1)
                continue;
            int off = static_cast<int>(from - a.sx), n = static_cast<int>(to - from);
            // Kind 2 is copied without reading the mask. Under a translucency it still has to be
            // weakened, so it falls through to the blend.
            if (run->kind == 2 && !j.translucent)
            {
                std::memcpy(dp + 2 * off, sp + 2 * off, static_cast<size_t>(n) * 2);
                continue;
            }
            if (lanes)
            {
                // Groups are counted from the clipped start of the run, not from the row. A run of
                // 7 gives 4 pixels to the lanes and 3 to the loop below.
                Lanes16(dp + 2 * off, sp + 2 * off, mp + off, n, lf, j, true);
                int done = n / 4 * 4;
                off += done;
                n -= done;
            }
            for (int i = 0; i < n; ++i)
                AlphaPixel<2>(dp + 2 * (off + i), sp + 2 * (off + i), mp[off + i], j.fields, j.t,
                              j.translucent);
        }
    }
}

// Matters for 16-bit surfaces only; the other depths go to PerPixel whatever the value.
enum class Path
{
    PerPixel,
    Lanes,
    Runs,
    RunLanes,
};

void AlphaBlit(UI_Surface* src, UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t, bool translucent,
               Path path)
{
    // Looked up before ClipBlit, which edits rect, so a source without a usable mask leaves the
    // caller's rectangle as it was.
    const uint8_t* mask = MaskFor(src);
    if (!dst || !mask)
        return;
    int w, h;
    // Moves x, y and the left and top of rect to the first visible pixel, so the Area has to be
    // built after it.
    if (!src->ClipBlit(dst, x, y, rect, w, h))
        return;
    Area a(src, dst, x, y, rect, w, h);
    // Both pixels are split by the destination's format; ClipBlit has already matched the depths.
    AlphaJob j{mask, src->m_Width, Fields(dst->m_Format), ClampWeight(t), translucent};
    const UI_AlphaMask* m = src->GetAlphaUI();
    if ((path == Path::Runs || path == Path::RunLanes))
    {
        // rect belongs to the caller, who sees this change: with left 0 and 30 columns drawn,
        // right becomes 30. The other paths leave right alone.
        rect.right = rect.left + w;
        if (!m->m_Chunks || m->m_ChunkRows < static_cast<uint32_t>(a.sy + a.h))
            path = path == Path::Runs ? Path::PerPixel : Path::Lanes; // no run table: test every byte
    }
    switch (src->m_Format.m_BitDepth)
    {
    case 8:
        PerPixel<1>(a, j, dst->m_Format);
        break;
    case 24:
        PerPixel<3>(a, j, dst->m_Format);
        break;
    case 32:
        PerPixel<4>(a, j, dst->m_Format);
        break;
    case 16:
    {
        LaneFormat lf = MakeLaneFormat(dst->m_Format);
        switch (path)
        {
        case Path::PerPixel:
            PerPixel<2>(a, j, dst->m_Format);
            break;
        case Path::Lanes:
            LaneRoutine16(a, j, lf);
            break;
        case Path::Runs:
            RunRoutine16(a, j, lf, *m, false);
            break;
        case Path::RunLanes:
            RunRoutine16(a, j, lf, *m, true);
            break;
        }
        break;
    }
    }
}
} // namespace

// Each use expands to a complete method, so it takes no semicolon. The depth test makes a direct
// call on another depth do nothing. The 256 is a filler that AlphaPixel ignores when translucent
// is false.
#define PIXKIT_ALPHA_ROUTINE(name, depth, path, translucent)                                                 \
    void UI_Surface::name(UI_Surface* dst, int x, int y, tagRECT& rect)                                      \
    {                                                                                                        \
        if (m_Format.m_BitDepth == depth)                                                                    \
            AlphaBlit(this, dst, x, y, rect, 256, translucent, path);                                        \
    }
// translucent is fixed to true, so the run routines never take their straight copy here, even at
// full t.
#define PIXKIT_ALPHA_T_ROUTINE(name, depth, path)                                                            \
    void UI_Surface::name(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)                          \
    {                                                                                                        \
        if (m_Format.m_BitDepth == depth)                                                                    \
            AlphaBlit(this, dst, x, y, rect, t, true, path);                                                 \
    }

PIXKIT_ALPHA_ROUTINE(DrawAlpha_8, 8, Path::PerPixel, false)
PIXKIT_ALPHA_ROUTINE(DrawAlpha_16, 16, Path::PerPixel, false)
PIXKIT_ALPHA_ROUTINE(DrawAlpha_24, 24, Path::PerPixel, false)
PIXKIT_ALPHA_ROUTINE(DrawAlpha_32, 32, Path::PerPixel, false)
PIXKIT_ALPHA_ROUTINE(DrawAlpha_16_MMX, 16, Path::Lanes, false)
PIXKIT_ALPHA_ROUTINE(DrawAlpha_16_Optimized, 16, Path::Runs, false)
PIXKIT_ALPHA_ROUTINE(DrawAlpha_16_Optimized_MMX, 16, Path::RunLanes, false)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_8, 8, Path::PerPixel)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_16, 16, Path::PerPixel)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_24, 24, Path::PerPixel)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_32, 32, Path::PerPixel)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_16_MMX, 16, Path::Lanes)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_16_Optimized, 16, Path::Runs)
PIXKIT_ALPHA_T_ROUTINE(DrawAlphaTranslucent_16_Optimized_MMX, 16, Path::RunLanes)

void UI_Surface::DrawAlpha(UI_Surface* dst, int x, int y, tagRECT& rect, int optimized)
{
    if (!dst || dst->m_Format.m_BitDepth != m_Format.m_BitDepth)
        return;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        DrawAlpha_8(dst, x, y, rect);
        break;
    case 24:
        DrawAlpha_24(dst, x, y, rect);
        break;
    case 32:
        DrawAlpha_32(dst, x, y, rect);
        break;
    case 16:
        // Two independent choices: optimized selects the run lists, PXL_GetUseMMX the four-pixel
        // forms.
        if (optimized)
            PXL_GetUseMMX() ? DrawAlpha_16_Optimized_MMX(dst, x, y, rect)
                            : DrawAlpha_16_Optimized(dst, x, y, rect);
        else
            PXL_GetUseMMX() ? DrawAlpha_16_MMX(dst, x, y, rect) : DrawAlpha_16(dst, x, y, rect);
        break;
    }
}

void UI_Surface::DrawAlpha(UI_Surface* dst, int x, int y, int optimized)
{
    // A local rectangle, so the changes made by clipping are dropped.
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    DrawAlpha(dst, x, y, r, optimized);
}

// Same dispatch as DrawAlpha, with t passed on as given; AlphaBlit clamps it.
void UI_Surface::DrawAlphaBlend(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t, int optimized)
{
    if (!dst || dst->m_Format.m_BitDepth != m_Format.m_BitDepth)
        return;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        DrawAlphaTranslucent_8(dst, x, y, rect, t);
        break;
    case 24:
        DrawAlphaTranslucent_24(dst, x, y, rect, t);
        break;
    case 32:
        DrawAlphaTranslucent_32(dst, x, y, rect, t);
        break;
    case 16:
        if (optimized)
            PXL_GetUseMMX() ? DrawAlphaTranslucent_16_Optimized_MMX(dst, x, y, rect, t)
                            : DrawAlphaTranslucent_16_Optimized(dst, x, y, rect, t);
        else
            PXL_GetUseMMX() ? DrawAlphaTranslucent_16_MMX(dst, x, y, rect, t)
                            : DrawAlphaTranslucent_16(dst, x, y, rect, t);
        break;
    }
}

void UI_Surface::DrawAlphaBlend(UI_Surface* dst, int x, int y, uint32_t t, int optimized)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    DrawAlphaBlend(dst, x, y, r, t, optimized);
}
