// The clipped area of one blit and the loops the blitter families share.
#pragma once

#include "Internal.h"
#include "Lanes.h"

namespace pixkit
{

// Rows and columns of a blit after clipping: w x h pixels from source (sx, sy) to destination
// (dx, dy).
struct Area
{
    uint8_t* dst;
    const uint8_t* src;
    size_t dpitch, spitch;
    int w, h;
    int sx, sy;
    uint32_t bytes;

    Area(const UI_Surface* s, UI_Surface* d, int x, int y, const tagRECT& r, int ww, int hh)
    {
        bytes = s->m_Format.m_BitDepth / 8;
        dpitch = d->m_Pitch;
        spitch = s->m_Pitch;
        w = ww;
        h = hh;
        sx = r.left;
        sy = r.top;
        dst = d->m_Pixels + static_cast<size_t>(y) * dpitch + static_cast<size_t>(x) * bytes;
        src = s->m_Pixels + static_cast<size_t>(r.top) * spitch + static_cast<size_t>(r.left) * bytes;
    }
    uint8_t* D(int row) const { return dst + static_cast<size_t>(row) * dpitch; }
    const uint8_t* S(int row) const { return src + static_cast<size_t>(row) * spitch; }
};

// f(destination pixel, source pixel, row, column) for every pixel of the area.
template <uint32_t B, class F> inline void ForArea(const Area& a, F f)
{
    for (int row = 0; row < a.h; ++row)
    {
        uint8_t* dp = a.D(row);
        const uint8_t* sp = a.S(row);
        for (int col = 0; col < a.w; ++col)
            f(dp + col * B, sp + col * B, row, col);
    }
}

inline LaneFormat MakeLaneFormat(const UI_PixelFormat& f)
{
    LaneFormat lf;
    lf.mask[0] = static_cast<uint16_t>(f.m_RedMask);
    lf.mask[1] = static_cast<uint16_t>(f.m_GreenMask);
    lf.mask[2] = static_cast<uint16_t>(f.m_BlueMask);
    lf.base[0] = f.m_RedBase;
    lf.base[1] = f.m_GreenBase;
    lf.base[2] = f.m_BlueBase;
    return lf;
}

enum GroupAction
{
    kGroupSkip = 0,
    kGroupCopy = 1,
    kGroupBlend = 2,
};

// The groups of four 16-bit pixels of one row: decide(g) picks the action of group g; copy(i)
// is lane i's value for a copied group; blended lanes get the lane blend of dv(i), sv(i) with
// weight wt(i); a blended lane for which keep(i) holds is left as it was. Two groups go through
// the eight-lane kernel at once.
template <class Decide, class CopyV, class DV, class SV, class WT, class Keep>
inline void LaneGroups(uint8_t* dp, int groups, const LaneFormat& lf, Decide decide, CopyV copy, DV dv, SV sv,
                       WT wt, Keep keep)
{
    for (int g = 0; g < groups; g += 2)
    {
        int n = groups - g >= 2 ? 2 : 1;
        int act[2] = {decide(g), n == 2 ? decide(g + 1) : kGroupSkip};
        if (act[0] == kGroupSkip && act[1] == kGroupSkip)
            continue;
        int base = g * 4;
        uint16_t out[8];
        if (act[0] == kGroupBlend || act[1] == kGroupBlend)
        {
            uint16_t d[8], s[8], w[8];
            for (int i = 0; i < 4 * n; ++i)
            {
                d[i] = static_cast<uint16_t>(dv(base + i));
                s[i] = static_cast<uint16_t>(sv(base + i));
                w[i] = static_cast<uint16_t>(wt(base + i));
            }
            if (n == 2)
                LaneBlend8(d, s, w, out, lf);
            else
                LaneBlendPlain(d, s, w, out, lf, 4);
        }
        for (int k = 0; k < n; ++k)
        {
            if (act[k] == kGroupSkip)
                continue;
            for (int i = 0; i < 4; ++i)
            {
                int lane = base + k * 4 + i;
                if (act[k] == kGroupBlend && keep(lane))
                    continue;
                Store16(dp + 2 * lane, act[k] == kGroupCopy ? copy(lane) : out[k * 4 + i]);
            }
        }
    }
}

// A mask that covers the source surface, so that its bytes can be read at source coordinates.
inline const uint8_t* MaskFor(const UI_Surface* s)
{
    const UI_AlphaMask* m = s->GetAlphaUI();
    if (!m || !m->m_Alpha || m->m_Width != s->m_Width || m->m_Height < s->m_Height)
        return nullptr;
    return m->m_Alpha;
}

inline bool KeepNone(int)
{
    return false;
}

} // namespace pixkit
