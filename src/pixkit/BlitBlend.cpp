// Translucent, additive and colour-mix blits: each source pixel is mixed with the destination
// pixel under it by a constant weight, added to it with saturation, or mixed with a constant
// colour. All three honour the source's colour key.
#include "BlitCommon.h"
#include "RowKernels.h"

using namespace pixkit;

namespace
{
// The colour-key test of these families: 8, 16 and 32 bits compare the whole value, 24 bits
// read the first byte as the most significant.
template <uint32_t B> inline uint32_t KeyValue(const uint8_t* s)
{
    // Bytes 10 20 30 (hex) compare as 0x102030. The keyed 24-bit copy in Draw uses Load24 instead,
    // so the two tests are not interchangeable.
    return B == 3 ? Load24Reversed(s) : LoadPixel(s, B);
}

// Gate for the dispatching methods below; a 15-bit surface, for example, is turned away.
bool Depth(uint32_t d)
{
    return d == 8 || d == 16 || d == 24 || d == 32;
}

// Keyed is a template argument so that the unkeyed loop carries no test per pixel. A pixel equal
// to the key leaves its destination untouched, and key is ignored when Keyed is false.
template <uint32_t B, bool Keyed, class F> void Pixels(const Area& a, uint32_t key, F f)
{
    ForArea<B>(a,
               [&](uint8_t* d, const uint8_t* s, int, int)
               {
                   if (Keyed && KeyValue<B>(s) == key)
                       return;
                   f(d, s);
               });
}

// Turns the run-time flag into the template argument once per blit. The colour mix uses it; the
// translucent and additive blits go through Rows.
template <uint32_t B, class F> void KeyedPixels(const Area& a, bool keyed, uint32_t key, F f)
{
    if (keyed)
        Pixels<B, true>(a, key, f);
    else
        Pixels<B, false>(a, key, f);
}

// ---- translucent ----
// Row by row: the SSE2 kernel takes what it can of the row, the plain rule the rest.
template <uint32_t B, class Kernel, class Plain>
void Rows(const Area& a, bool keyed, uint32_t key, Kernel kernel, Plain plain)
{
    for (int row = 0; row < a.h; ++row)
    {
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        // The kernel returns the number of columns it has completed, and it must already have
        // applied the key to them. If it returns 8 for a row of 10, the loop handles columns 8 and
        // 9; a return of 0 leaves it the whole row.
        int col = kernel(dp, sp);
        for (; col < a.w; ++col)
        {
            const uint8_t* s = sp + col * B;
            if (keyed && KeyValue<B>(s) == key)
                continue;
            plain(dp + col * B, s);
        }
    }
}

// Builds the format tables once and hands Rows two lambdas, a kernel for the start of each row and
// a plain rule for the rest. One fmt splits both the source and the destination pixels, and t must
// be clamped already.
template <uint32_t B>
void Translucent(const Area& a, const UI_PixelFormat& fmt, int32_t t, bool keyed, uint32_t key)
{
    Fields fl(fmt);
    LaneFormat lf = MakeLaneFormat(fmt);
    bool bytes = ByteFields(fmt);
    uint32_t rgb = fmt.m_RedMask | fmt.m_GreenMask | fmt.m_BlueMask;
    Rows<B>(
        a, keyed, key,
        [&](uint8_t* dp, const uint8_t* sp)
        {
            // The 32-bit kernel is used only if ByteFields accepts the format; otherwise the row
            // falls to fl.Blend, which works from the masks. Every return in this lambda must have
            // the same type, int, for its result to be deduced.
            if (B == 4 && bytes)
                return TranslucentRow32(dp, sp, a.w, static_cast<uint32_t>(t), rgb, keyed, key);
            if (B == 2)
                return TranslucentRow16(dp, sp, a.w, static_cast<uint32_t>(t), lf, keyed, key);
            return 0;
        },
        [&](uint8_t* d, const uint8_t* s)
        {
            // Three separate bytes, blended without regard to the field masks.
            if (B == 3)
                for (int i = 0; i < 3; ++i)
                    d[i] = static_cast<uint8_t>(BlendValue(d[i], s[i], t));
            else
                StorePixel(d, B, fl.Blend(LoadPixel(d, B), LoadPixel(s, B), t));
        });
}

// Whole groups of four go through the lanes for all rows, then the right-hand strip of up to three
// columns goes through Translucent. Both halves get the same weight and key, so the key holds
// across the full width.
void TranslucentLanes(const Area& a, const UI_PixelFormat& fmt, const LaneFormat& lf, uint32_t t, bool keyed,
                      uint32_t key)
{
    int groups = a.w / 4;
    // There is no mask here, so t alone is the weight. The three flags that follow concern alpha
    // masks and stay off.
    LaneJob lj{nullptr, t, false, false, false, keyed, key};
    for (int row = 0; row < a.h; ++row)
        LaneRow16(a.D(row), a.S(row), groups, lf, lj);
    // The strip is the same area narrowed and shifted. A width of 10 makes two groups, so the
    // strip is 2 wide and starts 16 bytes in, at 8 bytes per group. sx and sy are not moved, which
    // is harmless as long as Translucent reads only the pointers, pitches and size.
    Area rest = a;
    rest.w = a.w - groups * 4;
    rest.dst = a.dst + static_cast<size_t>(groups) * 8;
    rest.src = a.src + static_cast<size_t>(groups) * 8;
    Translucent<2>(rest, fmt, static_cast<int32_t>(t), keyed, key);
}

// ---- additive ----
template <uint32_t B> void Additive(const Area& a, const UI_PixelFormat& fmt, bool keyed, uint32_t key)
{
    // Built like Translucent, but there is no weight: the source is added in full.
    Fields fl(fmt);
    LaneFormat lf = MakeLaneFormat(fmt);
    bool bytes = ByteFields(fmt);
    uint32_t rgb = fmt.m_RedMask | fmt.m_GreenMask | fmt.m_BlueMask;
    Rows<B>(
        a, keyed, key,
        [&](uint8_t* dp, const uint8_t* sp)
        {
            if (B == 4 && bytes)
                return AddRow32(dp, sp, a.w, rgb, keyed, key);
            if (B == 2)
                return AddRow16(dp, sp, a.w, lf, keyed, key);
            return 0;
        },
        [&](uint8_t* d, const uint8_t* s)
        {
            if (B == 3)
                for (int i = 0; i < 3; ++i)
                {
                    // The sum is formed in 32 bits before the limit is applied: 200 + 100 = 300 is
                    // stored as 255, where a bare byte would wrap to 44.
                    uint32_t v = d[i] + s[i];
                    d[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
                }
            else
                StorePixel(d, B, fl.Add(LoadPixel(d, B), LoadPixel(s, B)));
        });
}

// ---- colour mix ----
template <uint32_t B>
void ColorMix(const Area& a, const Fields& fl, uint32_t color, int32_t amount, bool keyed, uint32_t key)
{
    // For 24 bits the colour is split with its high byte first, in the byte order KeyValue uses:
    // 0x112233 becomes 11 22 33 in memory.
    const uint8_t c24[3] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color)};
    // The constant colour stands where the other blits put the destination pixel, so the
    // destination is written but not read. amount is therefore the weight of the source: a low
    // amount gives mostly the colour, a high one mostly the source.
    KeyedPixels<B>(a, keyed, key,
                   [&](uint8_t* d, const uint8_t* s)
                   {
                       if (B == 3)
                           for (int i = 0; i < 3; ++i)
                               d[i] = static_cast<uint8_t>(BlendValue(c24[i], s[i], amount));
                       else
                           StorePixel(d, B, fl.Blend(color, LoadPixel(s, B), amount));
                   });
}

// Has no key test, so it suits sources without a colour key only; DrawColorMix sees to that.
void ColorMixLanes(const Area& a, const Fields& fl, const LaneFormat& lf, uint32_t color, uint32_t amount)
{
    int groups = a.w / 4;
    for (int row = 0; row < a.h; ++row)
    {
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        // Every group is blended, so the copy callback returning 0 is never called and only fills
        // the parameter. KeepNone lets all four lanes of each group be stored.
        LaneGroups(
            dp, groups, lf, [](int) { return static_cast<int>(kGroupBlend); }, [](int) { return 0u; },
            [&](int) { return color; }, [&](int i) { return Load16(sp + 2 * i); },
            [&](int) { return amount; }, KeepNone);
    }
    // The last w mod 4 columns, shifted 8 bytes per group as in TranslucentLanes. The key stays
    // off to match the lanes.
    Area rest = a;
    rest.w = a.w - groups * 4;
    rest.dst = a.dst + static_cast<size_t>(groups) * 8;
    rest.src = a.src + static_cast<size_t>(groups) * 8;
    ColorMix<2>(rest, fl, color, static_cast<int32_t>(amount), false, 0);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Translucent

#define PIXKIT_CLIP_OR_RETURN(depth)                                                                         \
    int w, h;                                                                                                \
    if (m_Format.m_BitDepth != depth || !ClipBlit(dst, x, y, rect, w, h))                                    \
        return;                                                                                              \
    Area a(this, dst, x, y, rect, w, h);

void UI_Surface::DrawTranslucent_8(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    // The macro leaves this method if the depth differs or nothing remains after clipping, and
    // otherwise declares w, h and a. It relies on the parameters being called dst, x, y and rect,
    // and it changes x, y and the caller's rect.
    PIXKIT_CLIP_OR_RETURN(8)
    Translucent<1>(a, m_Format, static_cast<int32_t>(ClampWeight(t)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawTranslucent_16(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    PIXKIT_CLIP_OR_RETURN(16)
    Translucent<2>(a, m_Format, static_cast<int32_t>(ClampWeight(t)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawTranslucent_24(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    PIXKIT_CLIP_OR_RETURN(24)
    Translucent<3>(a, m_Format, static_cast<int32_t>(ClampWeight(t)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawTranslucent_32(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    PIXKIT_CLIP_OR_RETURN(32)
    Translucent<4>(a, m_Format, static_cast<int32_t>(ClampWeight(t)), m_Transp, m_ColorKey);
}
// Ignores m_Transp, so a direct call on a keyed source blends the key-coloured pixels as well.
// DrawBlend calls it only when m_Transp is off.
void UI_Surface::DrawTranslucent_16_MMX(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    PIXKIT_CLIP_OR_RETURN(16)
    TranslucentLanes(a, m_Format, MakeLaneFormat(m_Format), ClampWeight(t), false, 0);
}
// The counterpart that always applies m_ColorKey, whether or not m_Transp is set.
void UI_Surface::DrawTranslucentKey_16_MMX(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    PIXKIT_CLIP_OR_RETURN(16)
    TranslucentLanes(a, m_Format, MakeLaneFormat(m_Format), ClampWeight(t), true, m_ColorKey);
}

void UI_Surface::DrawBlend(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t t)
{
    // ClipBlit would also reject a null or differing destination; the Depth test adds that an
    // unsupported depth draws nothing.
    if (!dst || dst->m_Format.m_BitDepth != m_Format.m_BitDepth || !Depth(m_Format.m_BitDepth))
        return;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        DrawTranslucent_8(dst, x, y, rect, t);
        break;
    case 16:
        // The plain routine reads m_Transp itself, while the lane forms have the key choice built
        // in, so the flag has to be tested here.
        if (!PXL_GetUseMMX())
            DrawTranslucent_16(dst, x, y, rect, t);
        else if (m_Transp)
            DrawTranslucentKey_16_MMX(dst, x, y, rect, t);
        else
            DrawTranslucent_16_MMX(dst, x, y, rect, t);
        break;
    case 24:
        DrawTranslucent_24(dst, x, y, rect, t);
        break;
    case 32:
        DrawTranslucent_32(dst, x, y, rect, t);
        break;
    }
}

void UI_Surface::DrawBlend(UI_Surface* dst, int x, int y, uint32_t t)
{
    // Covers the whole source. The rectangle is local, so the caller does not see the clipping.
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    DrawBlend(dst, x, y, r, t);
}

// ---------------------------------------------------------------------------------------------
// Additive

void UI_Surface::DrawAdditiveBlend_8(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    PIXKIT_CLIP_OR_RETURN(8)
    Additive<1>(a, m_Format, m_Transp, m_ColorKey);
}
// Serves every 16-bit additive blit: there is no separate lane method, and DrawAdditiveBlend does
// not consult PXL_GetUseMMX.
void UI_Surface::DrawAdditiveBlend_16(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    PIXKIT_CLIP_OR_RETURN(16)
    Additive<2>(a, m_Format, m_Transp, m_ColorKey);
}
void UI_Surface::DrawAdditiveBlend_24(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    PIXKIT_CLIP_OR_RETURN(24)
    Additive<3>(a, m_Format, m_Transp, m_ColorKey);
}
void UI_Surface::DrawAdditiveBlend_32(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    PIXKIT_CLIP_OR_RETURN(32)
    Additive<4>(a, m_Format, m_Transp, m_ColorKey);
}

// Takes no weight, so full-strength addition is the only form. The caller's rect comes back with
// its left and top clipped.
void UI_Surface::DrawAdditiveBlend(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    if (!dst || dst->m_Format.m_BitDepth != m_Format.m_BitDepth || !Depth(m_Format.m_BitDepth))
        return;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        DrawAdditiveBlend_8(dst, x, y, rect);
        break;
    case 16:
        DrawAdditiveBlend_16(dst, x, y, rect);
        break;
    case 24:
        DrawAdditiveBlend_24(dst, x, y, rect);
        break;
    case 32:
        DrawAdditiveBlend_32(dst, x, y, rect);
        break;
    }
}

void UI_Surface::DrawAdditiveBlend(UI_Surface* dst, int x, int y)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    DrawAdditiveBlend(dst, x, y, r);
}

// ---------------------------------------------------------------------------------------------
// Colour mix

void UI_Surface::DrawColorMix_8(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount)
{
    // color is used as a packed pixel of the surface's own format, with no conversion. On a 16-bit
    // 5-6-5 surface, for instance, pure red has to be passed as 0xF800.
    PIXKIT_CLIP_OR_RETURN(8)
    ColorMix<1>(a, Fields(m_Format), color, static_cast<int32_t>(ClampWeight(amount)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawColorMix_16(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color,
                                 uint32_t amount)
{
    PIXKIT_CLIP_OR_RETURN(16)
    ColorMix<2>(a, Fields(m_Format), color, static_cast<int32_t>(ClampWeight(amount)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawColorMix_24(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color,
                                 uint32_t amount)
{
    PIXKIT_CLIP_OR_RETURN(24)
    ColorMix<3>(a, Fields(m_Format), color, static_cast<int32_t>(ClampWeight(amount)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawColorMix_32(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color,
                                 uint32_t amount)
{
    PIXKIT_CLIP_OR_RETURN(32)
    ColorMix<4>(a, Fields(m_Format), color, static_cast<int32_t>(ClampWeight(amount)), m_Transp, m_ColorKey);
}
void UI_Surface::DrawColorMix_16_MMX_NoTrans(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color,
                                             uint32_t amount)
{
    // The destination's format is read only after the macro, whose ClipBlit call has ruled out a
    // null dst.
    PIXKIT_CLIP_OR_RETURN(16)
    ColorMixLanes(a, Fields(dst->m_Format), MakeLaneFormat(dst->m_Format), color, ClampWeight(amount));
}

void UI_Surface::DrawColorMix(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount)
{
    if (!dst || dst->m_Format.m_BitDepth != m_Format.m_BitDepth || !Depth(m_Format.m_BitDepth))
        return;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        DrawColorMix_8(dst, x, y, rect, color, amount);
        break;
    case 16:
        // The lane form cannot skip key pixels, so a keyed source takes the plain routine even
        // when PXL_GetUseMMX is on.
        if (PXL_GetUseMMX() && !m_Transp)
            DrawColorMix_16_MMX_NoTrans(dst, x, y, rect, color, amount);
        else
            DrawColorMix_16(dst, x, y, rect, color, amount);
        break;
    case 24:
        DrawColorMix_24(dst, x, y, rect, color, amount);
        break;
    case 32:
        DrawColorMix_32(dst, x, y, rect, color, amount);
        break;
    }
}

void UI_Surface::DrawColorMix(UI_Surface* dst, int x, int y, uint32_t color, uint32_t amount)
{
    // Whole source again, with color and amount passed through unchanged; the depth routine clamps
    // amount.
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    DrawColorMix(dst, x, y, r, color, amount);
}
