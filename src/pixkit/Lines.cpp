// Lines: general lines with a 16.16 stepper, anti-aliased lines, and solid or blended horizontal
// and vertical spans, all clipped to the surface's clip view.
#include "Internal.h"

#include <cmath>
#include <utility>

using namespace pixkit;

namespace
{
// The clip rectangle of the line being drawn (left and top inclusive, right and bottom
// exclusive), set by each line routine before it clips.
tagRECT g_LineClip = {0, 0, 0, 0};

// Gives the region bits of a point against g_LineClip: 1 left, 2 right, 4 above, 8 below, 0
// inside. A point beyond a corner sets two bits, so with a view of 0..99 both ways (-5, 120) gives
// 9. Two codes that share a bit mean that both ends lie beyond the same edge.
int Code(float x, float y)
{
    // edges are the outermost pixels of the clip view
    float l = static_cast<float>(g_LineClip.left), r = static_cast<float>(g_LineClip.right - 1);
    float t = static_cast<float>(g_LineClip.top), b = static_cast<float>(g_LineClip.bottom - 1);
    int c = 0;
    if (x < l)
        c |= 1;
    else if (x > r)
        c |= 2;
    if (y < t)
        c |= 4;
    else if (y > b)
        c |= 8;
    return c;
}

// Clips a line to g_LineClip; false when it misses. The points may come back exchanged.
bool ClipLine(int& x1, int& y1, int& x2, int& y2)
{
    int c1 = Code(static_cast<float>(x1), static_cast<float>(y1));
    int c2 = Code(static_cast<float>(x2), static_cast<float>(y2));
    if (c1 == 0 && c2 == 0)
        return true;
    float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    // The differences are taken in 64 bits because two int coordinates far apart can overflow int.
    float dx = static_cast<float>(static_cast<int64_t>(x2) - x1),
          dy = static_cast<float>(static_cast<int64_t>(y2) - y1);
    if (dx == 0.0f && dy == 0.0f)
        return false;
    // The fallback of 1 only avoids a division by zero. A vertical line beyond the left or right
    // edge has that bit in both codes and is refused below, so m is never applied to it; the same
    // holds for k and horizontal lines.
    float m = dx != 0.0f ? dy / dx : 1.0f;
    float k = dy != 0.0f ? dx / dy : 1.0f;
    if (c1 & c2)
        return false;
    // Each pass moves point 1 onto one edge, and an inside point 1 is first exchanged with point
    // 2. With a view of 0..99, (-50, 0)-(50, 100) moves to (0, 50), swaps, then moves (50, 100) to
    // (49, 99); the line returns as (49, 99)-(0, 50).
    for (int moves = 0;; ++moves)
    {
        if (c1 == 0)
        {
            if (c2 == 0)
                break;
            std::swap(fx1, fx2);
            std::swap(fy1, fy2);
            std::swap(c1, c2);
        }
        // Four moves are allowed; a point still outside after them counts as a miss, which also
        // bounds the loop.
        if (moves == 4)
            return false;
        if (c1 & 1)
        {
            float e = static_cast<float>(g_LineClip.left);
            fy1 += (e - fx1) * m;
            fx1 = e;
        }
        else if (c1 & 2)
        {
            float e = static_cast<float>(g_LineClip.right - 1);
            fy1 += (e - fx1) * m;
            fx1 = e;
        }
        else if (c1 & 4)
        {
            float e = static_cast<float>(g_LineClip.top);
            fx1 += (e - fy1) * k;
            fy1 = e;
        }
        else if (c1 & 8)
        {
            float e = static_cast<float>(g_LineClip.bottom - 1);
            fx1 += (e - fy1) * k;
            fy1 = e;
        }
        // Converting a non-finite float to int is undefined, so such a line is dropped before the
        // casts at the end.
        if (!std::isfinite(fx1) || !std::isfinite(fy1))
            return false;
        // Truncation takes -0.7 to 0, which is inside for a left edge of 0, while the final
        // rounding gives -1. A clipped end can thus lie one pixel outside, which is why the
        // plotter tests its pixels again.
        c1 = Code(std::trunc(fx1), std::trunc(fy1));
        if (c1 & c2)
            return false;
    }
    auto round = [](float v) { return static_cast<int>(std::nearbyint(v)); };
    x1 = round(fx1);
    y1 = round(fy1);
    x2 = round(fx2);
    y2 = round(fy2);
    return true;
}

// Writes single pixels of one surface. The colour is already a pixel value in the surface's
// layout, not separate channels.
struct Plotter
{
    UI_Surface* s;
    uint32_t bytes;
    Fields fields;
    uint32_t color;

    bool Inside(int64_t x, int64_t y) const
    {
        return x >= g_LineClip.left && x < g_LineClip.right && y >= g_LineClip.top && y < g_LineClip.bottom;
    }
    // Has no bounds test: callers either ask Inside first or pass coordinates already cut to
    // g_LineClip.
    uint8_t* At(int64_t x, int64_t y) const
    {
        return s->m_Pixels + static_cast<size_t>(y) * s->m_Pitch + static_cast<size_t>(x) * bytes;
    }
    void Store(int64_t x, int64_t y) const
    {
        if (Inside(x, y))
            StorePixel(At(x, y), bytes, color);
    }
    void Blend(uint8_t* p, uint32_t w) const
    {
        // Three-byte pixels are mixed byte by byte, colour byte i with memory byte i, so the field
        // masks play no part.
        if (bytes == 3)
        {
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>(
                    BlendValue(p[i], (color >> (8 * i)) & 0xFF, static_cast<int32_t>(w)));
            return;
        }
        StorePixel(p, bytes, fields.Blend(LoadPixel(p, bytes), color, static_cast<int32_t>(w)));
    }
    // anti-aliased weight: 0 leaves the pixel, 255 stores the colour, others blend
    void Weighted(int64_t x, int64_t y, uint32_t w) const
    {
        if (w == 0 || !Inside(x, y))
            return;
        if (w == 255)
            StorePixel(At(x, y), bytes, color);
        else
            Blend(At(x, y), w);
    }
};

// Depths other than these are refused, including the 0 that a failed format Create leaves, so
// depth / 8 is a pixel size of 1 to 4 bytes.
bool LineDepth(uint32_t d)
{
    return d == 8 || d == 16 || d == 24 || d == 32;
}

// Cuts the clip view to the surface, so that a view reaching past the pixels cannot address memory
// outside them. The result may be empty. g_LineClip is shared by all surfaces, so this must run
// before each draw.
void SetLineClip(const UI_Surface& s)
{
    int32_t w = static_cast<int32_t>(s.m_Width), h = static_cast<int32_t>(s.m_Height);
    g_LineClip.left = s.m_ClipView.left < 0 ? 0 : s.m_ClipView.left;
    g_LineClip.top = s.m_ClipView.top < 0 ? 0 : s.m_ClipView.top;
    g_LineClip.right = s.m_ClipView.right > w ? w : s.m_ClipView.right;
    g_LineClip.bottom = s.m_ClipView.bottom > h ? h : s.m_ClipView.bottom;
}
} // namespace

void UI_Surface::DrawLineClipped(int x1, int y1, int x2, int y2, uint32_t color, bool antialias)
{
    if (g_LineClip.left >= g_LineClip.right || g_LineClip.top >= g_LineClip.bottom)
        return;
    if (!ClipLine(x1, y1, x2, y2))
        return;
    Plotter pl{this, m_Format.m_BitDepth / 8, Fields(m_Format), color};
    int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
    bool xMajor = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
    // From here a runs along the longer axis and b along the shorter; a tie counts as y-major. The
    // swap below makes a increase.
    int64_t a1 = xMajor ? x1 : y1, a2 = xMajor ? x2 : y2; // major
    int64_t b1 = xMajor ? y1 : x1, b2 = xMajor ? y2 : x2; // minor
    if (a2 < a1)
    {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    int64_t major = a2 - a1;
    // 16.16 position on the minor axis, multiplied rather than shifted because b1 may be negative.
    // For (0, 0)-(4, 2) the step is 32768 and the minor values are 0, 0, 1, 1, 2. A single point
    // has major 0 and step 0, and the loop still runs once.
    int64_t p = b1 * 65536;
    int64_t step = major ? ((b2 - b1) * 65536) / major : 0;
    for (int64_t i = 0; i <= major; ++i, p += step)
    {
        int64_t a = a1 + i, b = p >> 16;
        if (!antialias)
        {
            xMajor ? pl.Store(a, b) : pl.Store(b, a);
            continue;
        }
        // The top 8 fraction bits split the colour between two neighbours: at half a pixel f is
        // 128, giving weights 127 and 128. The second neighbour may fall just past the clip edge,
        // where Weighted drops it.
        uint32_t f = static_cast<uint32_t>((p >> 8) & 255);
        if (xMajor)
        {
            pl.Weighted(a, b, 255 - f);
            pl.Weighted(a, b + 1, f);
        }
        else
        {
            pl.Weighted(b, a, 255 - f);
            pl.Weighted(b + 1, a, f);
        }
    }
}

// Draws the half-open range from the smaller to the larger of a and b, so 3..9 and 9..3 both cover
// 3 to 8, and equal ends draw nothing. The fixed coordinate is x for a vertical span and y for a
// horizontal one.
void UI_Surface::DrawSpan(int fixed, int a, int b, uint32_t color, bool vertical, bool blend, uint32_t alpha)
{
    int32_t lo = vertical ? g_LineClip.left : g_LineClip.top,
            hi = vertical ? g_LineClip.right : g_LineClip.bottom;
    if (fixed < lo || fixed >= hi)
        return;
    if (a > b)
        std::swap(a, b);
    int32_t from = vertical ? g_LineClip.top : g_LineClip.left,
            to = vertical ? g_LineClip.bottom : g_LineClip.right;
    if (a >= to || b < from)
        return;
    if (a < from)
        a = from;
    if (b > to)
        b = to;
    // The range now lies inside the clip rectangle, so the loop can use At without a test per
    // pixel.
    Plotter pl{this, m_Format.m_BitDepth / 8, Fields(m_Format), color};
    uint32_t w = ClampWeight(alpha);
    for (int i = a; i < b; ++i)
    {
        uint8_t* p = vertical ? pl.At(fixed, i) : pl.At(i, fixed);
        if (blend)
            pl.Blend(p, w);
        else
            StorePixel(p, pl.bytes, color);
    }
}

void UI_Surface::DrawLine(int x1, int y1, int x2, int y2, uint32_t color, uint32_t flags)
{
    if (!LineDepth(m_Format.m_BitDepth) || !m_Pixels)
        return;
    SetLineClip(*this);
    // Flag 1 wins over 2, and 2 over 4. The span forms ignore x2 or y2 on the fixed axis and leave
    // out the larger end, whereas the general line draws both ends.
    if (flags & 1)
        DrawLineClipped(x1, y1, x2, y2, color, true);
    else if (flags & 2)
        DrawSpan(x1, y1, y2, color, true, false, 0);
    else if (flags & 4)
        DrawSpan(y1, x1, x2, color, false, false, 0);
    else
        DrawLineClipped(x1, y1, x2, y2, color, false);
}

void UI_Surface::DrawLineBlend(int x1, int y1, int x2, int y2, uint32_t color, uint32_t alpha, uint32_t flags)
{
    if (!LineDepth(m_Format.m_BitDepth) || !m_Pixels)
        return;
    SetLineClip(*this);
    if (flags & 2)
        DrawSpan(x1, y1, y2, color, true, true, alpha);
    else if (flags & 4)
        DrawSpan(y1, x1, x2, color, false, true, alpha);
    else
        DrawLineClipped(x1, y1, x2, y2, color, false);
}
