// The clipping rule of every blitter, and the plain copy blits.
#include "BlitCommon.h"
#include "RowKernels.h"

using namespace pixkit;

bool UI_Surface::ClipBlit(UI_Surface* dst, int& x, int& y, tagRECT& rect, int& w, int& h) const
{
    if (!dst || dst->m_Format.m_BitDepth != m_Format.m_BitDepth || !m_Pixels || !dst->m_Pixels)
        return false;
    // The source rectangle is kept inside the source surface; a cut at its left or top moves the
    // destination position with it so that every remaining pixel keeps its place.
    int64_t px = x, py = y;
    if (rect.left < 0)
    {
        px -= rect.left;
        rect.left = 0;
    }
    if (rect.top < 0)
    {
        py -= rect.top;
        rect.top = 0;
    }
    int64_t right = rect.right < static_cast<int64_t>(m_Width) ? rect.right : static_cast<int64_t>(m_Width);
    int64_t bottom =
        rect.bottom < static_cast<int64_t>(m_Height) ? rect.bottom : static_cast<int64_t>(m_Height);
    int64_t ww = right - rect.left, hh = bottom - rect.top;

    // The clip view, held inside the destination surface.
    int64_t cl = dst->m_ClipView.left < 0 ? 0 : dst->m_ClipView.left;
    int64_t ct = dst->m_ClipView.top < 0 ? 0 : dst->m_ClipView.top;
    int64_t cr =
        dst->m_ClipView.right > static_cast<int64_t>(dst->m_Width) ? dst->m_Width : dst->m_ClipView.right;
    int64_t cb =
        dst->m_ClipView.bottom > static_cast<int64_t>(dst->m_Height) ? dst->m_Height : dst->m_ClipView.bottom;

    if (px + ww > cr)
        ww = cr - px;
    if (py + hh > cb)
        hh = cb - py;
    if (px < cl)
    {
        int64_t d = cl - px;
        ww -= d;
        rect.left = static_cast<int32_t>(rect.left + d > INT32_MAX ? INT32_MAX : rect.left + d);
        px = cl;
    }
    if (py < ct)
    {
        int64_t d = ct - py;
        hh -= d;
        rect.top = static_cast<int32_t>(rect.top + d > INT32_MAX ? INT32_MAX : rect.top + d);
        py = ct;
    }
    if (ww < 1 || hh < 1)
        return false;
    x = static_cast<int>(px);
    y = static_cast<int>(py);
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    return true;
}

namespace
{
// Row copies; blits larger than the cache write around it, rows that follow each other in both
// surfaces go in one copy. A blit within one surface may overlap itself and is moved row by row
// in the safe direction.
void CopyRows(const Area& a, size_t n, bool sameSurface)
{
    if (sameSurface)
    {
        if (a.D(0) > a.S(0))
            for (int row = a.h - 1; row >= 0; --row)
                std::memmove(a.D(row), a.S(row), n);
        else
            for (int row = 0; row < a.h; ++row)
                std::memmove(a.D(row), a.S(row), n);
        return;
    }
    if (n * static_cast<size_t>(a.h) >= StreamingBytes())
    {
        for (int row = 0; row < a.h; ++row)
            StreamCopy(a.D(row), a.S(row), n);
        StreamFence();
        return;
    }
    if (a.dpitch == n && a.spitch == n)
    {
        std::memcpy(a.D(0), a.S(0), n * static_cast<size_t>(a.h));
        return;
    }
    for (int row = 0; row < a.h; ++row)
        std::memcpy(a.D(row), a.S(row), n);
}
// Keyed copy of 8-, 16- and 32-bit pixels; a key with bits above the depth matches nothing. A
// blit within one surface goes pixel by pixel in reading order, as it always has.
template <uint32_t B> void KeyedCopy(const Area& a, uint32_t key, bool sameSurface)
{
    if (!sameSurface && static_cast<uint64_t>(key) >> (8 * B) != 0)
    {
        CopyRows(a, static_cast<size_t>(a.w) * B, false);
        return;
    }
    for (int row = 0; row < a.h; ++row)
    {
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        int col = sameSurface ? 0 : KeyCopyRow<B>(dp, sp, a.w, key);
        for (; col < a.w; ++col)
        {
            uint32_t v = LoadPixel(sp + B * col, B);
            if (v != key)
                StorePixel(dp + B * col, B, v);
        }
    }
}
} // namespace

void UI_Surface::Draw(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    int w, h;
    if (!ClipBlit(dst, x, y, rect, w, h))
        return;
    Area a(this, dst, x, y, rect, w, h);
    uint32_t depth = m_Format.m_BitDepth;
    if (!m_Transp)
    {
        CopyRows(a, static_cast<size_t>(w) * a.bytes, dst == this);
        return;
    }
    uint32_t key = m_ColorKey;
    switch (depth)
    {
    case 8:
        KeyedCopy<1>(a, key, dst == this);
        break;
    case 16:
        KeyedCopy<2>(a, key, dst == this);
        break;
    case 24:
        ForArea<3>(a,
                   [key](uint8_t* d, const uint8_t* s, int, int)
                   {
                       if (Load24(s) != key)
                           d[0] = s[0], d[1] = s[1], d[2] = s[2];
                   });
        break;
    case 32:
        KeyedCopy<4>(a, key, dst == this);
        break;
    }
}

void UI_Surface::Draw(UI_Surface* dst, int x, int y)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    Draw(dst, x, y, r);
}

void UI_Surface::DrawMMX(UI_Surface* dst, int x, int y, tagRECT& rect)
{
    // Eight bytes at a time; the last (row bytes mod 8) bytes of each row are not copied, and the
    // colour key plays no part.
    int w, h;
    if (!ClipBlit(dst, x, y, rect, w, h))
        return;
    Area a(this, dst, x, y, rect, w, h);
    size_t n = (static_cast<size_t>(w) * a.bytes) & ~static_cast<size_t>(7);
    if (n == 0)
        return;
    CopyRows(a, n, dst == this);
}

void UI_Surface::DrawMMX(UI_Surface* dst, int x, int y)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    DrawMMX(dst, x, y, r);
}
