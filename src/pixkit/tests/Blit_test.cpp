// The blitter families at every depth, with and without colour key, against a plain per-pixel
// reference written here; the fast paths against the lane rule; the clipping rule's cases.
#include "TestUtil.h"

#include "pixkit/Lanes.h"
#include "pixkit/RowKernels.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pixtest;

namespace
{
// Checks the blitters by drawing random surfaces and comparing each result with a slow per-pixel
// model. CheckFamily builds a source, a destination, a colour key and an alpha mask, lets
// Reference draw into a copy of the destination and Run draw into the destination itself, and
// SamePixels compares the two. Cover supplies the clipping for the model, and Mix and LaneFields
// supply the two rounding rules. The remaining tests pin exact colours, rectangles and edge cases
// by hand. The fast-path switch is process-wide, so code that turns it on turns it off again
// before later checks run.
struct Layout
{
    const char* name;
    uint32_t depth, r, g, b, a;
    bool palette;
};

// The pal8 entry has empty masks because its pixels are indices. The field loops of the model then
// find nothing to blend and give 0.
const Layout kLayouts[] = {
    {"332", 8, 0xE0, 0x1C, 0x03, 0, false},
    {"pal8", 8, 0, 0, 0, 0, true},
    {"565", 16, 0xF800, 0x07E0, 0x1F, 0, false},
    {"555", 16, 0x7C00, 0x03E0, 0x1F, 0, false},
    {"bgr24", 24, 0xFF0000, 0xFF00, 0xFF, 0, false},
    {"bgra32", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false},
};

bool Make(UI_Surface& s, const Layout& l, uint32_t w, uint32_t h)
{
    return l.palette ? s.Create(1, w, h) == 1 : s.Create(w, h, l.depth, l.r, l.g, l.b, l.a) == 1;
}

// Example: d = 31, s = 0, w = 128 gives -3968 >> 8 = -16, so the result is 15 and not 16. A weight
// of 0 returns d and 256 returns s exactly.
int32_t Mix(int32_t d, int32_t s, int32_t w)
{
    return d + (((s - d) * w) >> 8); // arithmetic shift: rounds toward minus infinity
}

// Position of the lowest set bit, e.g. 5 for 0x07E0. An empty mask gives 0, and the m test is what
// ends the loop from running on.
uint32_t Base(uint32_t m)
{
    uint32_t i = 0;
    while (m && !(m & (1u << i)))
        ++i;
    return i;
}

// d + (((s - d) w) >> 8) per red, green, blue field; other bits 0
uint32_t BlendFields(const UI_PixelFormat& f, uint32_t d, uint32_t s, int32_t w)
{
    uint32_t out = 0;
    for (uint32_t m : {f.m_RedMask, f.m_GreenMask, f.m_BlueMask})
    {
        if (!m)
            continue;
        // Each field is moved down to bit 0 before mixing, so that the rounding happens in units
        // of that field and no borrow reaches its neighbour.
        uint32_t b = Base(m);
        out |= (static_cast<uint32_t>(
                    Mix(static_cast<int32_t>((d & m) >> b), static_cast<int32_t>((s & m) >> b), w))
                << b) &
               m;
    }
    return out;
}

// The lane rule rounds the two products separately, where Mix rounds their difference. For d = 31,
// s = 0, w = 128 it gives 31 + 0 - 15 = 16, one more than Mix. The two rules can differ by one
// step per field, which is why the model needs both.
uint32_t LaneFields(const UI_PixelFormat& f, uint32_t d, uint32_t s, uint32_t w)
{
    uint32_t out = 0;
    for (uint32_t m : {f.m_RedMask, f.m_GreenMask, f.m_BlueMask})
    {
        uint32_t b = Base(m);
        uint32_t dv = (d & m) >> b, sv = (s & m) >> b;
        out |= ((dv + ((sv * w) >> 8) - ((dv * w) >> 8)) << b) & m;
    }
    return out;
}

// Reads a 24-bit pixel in either byte order. Bytes 10, 20, 30 (hex) give 0x302010 plain and
// 0x102030 reversed. The copy blit compares its colour key with the plain value; the blending
// families compare theirs with the reversed one.
uint32_t Bytes3(const UI_Surface& s, int x, int y, bool reversed)
{
    const uint8_t* p = s.CalcOffset_24(x, y);
    return reversed ? (p[0] << 16 | p[1] << 8 | p[2]) : (p[0] | p[1] << 8 | p[2] << 16);
}

// Per-byte op on a 24-bit pixel.
void Per24(UI_Surface& d, int x, int y, const uint8_t* s,
           const std::function<int32_t(int32_t, int32_t, int)>& f)
{
    // Works in place on the bytes, and f also gets the byte's index so that a fixed colour can
    // supply a different component for each one.
    uint8_t* p = d.CalcOffset_24(x, y);
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>(f(p[i], s[i], i));
}

// One request as the caller states it, before clipping: the destination position and the source
// rectangle, which may reach outside either surface.
struct Blit
{
    int x, y;
    tagRECT rect;
};

// Calls op(dx, dy, sx, sy, col) for every destination pixel that the blit covers, col being the
// column within the clipped area; returns the drawn width.
int Cover(const UI_Surface& src, const UI_Surface& dst, const Blit& b,
          const std::function<void(int, int, int, int, int)>& op)
{
    // Two passes are needed because the column number passed to op counts from the leftmost
    // covered pixel, which is known only after a full scan. If nothing is covered, last stays -1,
    // op isn't called and the result is 0.
    int first = INT32_MAX, last = -1;
    for (int pass = 0; pass < 2; ++pass)
        for (int dy = dst.m_ClipView.top; dy < dst.m_ClipView.bottom; ++dy)
            for (int dx = dst.m_ClipView.left; dx < dst.m_ClipView.right; ++dx)
            {
                // Maps a destination pixel back to its source: with b.x = -10 and rect.left = 0,
                // destination column 0 shows source column 10.
                int sx = dx - b.x + b.rect.left, sy = dy - b.y + b.rect.top;
                if (sx < b.rect.left || sx >= b.rect.right || sy < b.rect.top || sy >= b.rect.bottom ||
                    sx < 0 || sy < 0 || sx >= static_cast<int>(src.m_Width) ||
                    sy >= static_cast<int>(src.m_Height))
                    continue;
                if (pass == 0)
                {
                    first = dx < first ? dx : first;
                    last = dx > last ? dx : last;
                }
                else
                    op(dx, dy, sx, sy, dx - first);
            }
    return last < 0 ? 0 : last - first + 1;
}

// The names ending in Lanes stand for the same blit with the fast-path switch on, where whole
// groups of four pixels follow the lane rounding.
enum class Op
{
    Copy,
    Translucent,
    TranslucentLanes,
    Additive,
    ColorMix,
    ColorMixLanes,
    Alpha,
    AlphaLanes,
    AlphaBlend,
    AlphaBlendLanes,
};

struct Params
{
    // In 256ths, so the tests use 0 to 256 inclusive.
    uint32_t weight = 128;
    uint32_t color = 0;
};

// The reference result of one blit.
void Reference(Op op, const UI_Surface& src, UI_Surface& dst, const Blit& b, const Params& p)
{
    if (op == Op::ColorMixLanes && src.m_Transp)
        op = Op::ColorMix; // the lane routine is taken only without colour key
    const UI_PixelFormat& sf = src.m_Format;
    const UI_PixelFormat& df = dst.m_Format;
    int depth = static_cast<int>(sf.m_BitDepth);
    const uint8_t* mask = src.GetAlphaUI() ? src.GetAlphaUI()->m_Alpha : nullptr;
    // An empty callback: this call only measures the clipped width, which decides where the groups
    // of four end.
    int width = Cover(src, dst, b, [](int, int, int, int, int) {});
    // Groups are counted from the left edge of the clipped area. With 23 columns, 0 to 19 follow
    // the lane rule and the last 3 the per-pixel rule.
    int groupEnd = width / 4 * 4;
    Cover(src, dst, b,
          [&](int dx, int dy, int sx, int sy, int col)
          {
              uint32_t S = src.GetPixel(sx, sy), D = dst.GetPixel(dx, dy);
              const uint8_t* s24 = depth == 24 ? src.CalcOffset_24(sx, sy) : nullptr;
              bool lanes = col < groupEnd;
              // Without the transparency flag no pixel counts as a key, whatever m_ColorKey holds.
              auto keyHit = [&](bool reversed)
              {
                  if (!src.m_Transp)
                      return false;
                  uint32_t v = depth == 24 ? Bytes3(src, sx, sy, reversed) : S;
                  return v == src.m_ColorKey;
              };
              // The mask has one byte per pixel and no row padding, so it is indexed by width and
              // not by pitch.
              uint32_t a = mask ? mask[sy * src.m_Width + sx] : 0;
              switch (op)
              {
              case Op::Copy:
                  if (!keyHit(false))
                      dst.PutPixel(dx, dy, S);
                  break;
              case Op::Translucent:
              case Op::TranslucentLanes:
                  if (keyHit(true))
                      break;
                  if (depth == 24)
                      Per24(dst, dx, dy, s24, [&](int32_t d, int32_t s, int) { return Mix(d, s, p.weight); });
                  else if (op == Op::TranslucentLanes && lanes)
                      dst.PutPixel(dx, dy, LaneFields(sf, D, S, p.weight));
                  else
                      dst.PutPixel(dx, dy, BlendFields(sf, D, S, p.weight));
                  break;
              case Op::Additive:
                  if (keyHit(true))
                      break;
                  if (depth == 24)
                      Per24(dst, dx, dy, s24,
                            [](int32_t d, int32_t s, int) { return d + s > 255 ? 255 : d + s; });
                  else
                  {
                      uint32_t out = 0;
                      for (uint32_t m : {sf.m_RedMask, sf.m_GreenMask, sf.m_BlueMask})
                      {
                          // Fields are added where they lie. A sum above the mask means that the
                          // field overflowed, and it is held at its maximum: green 0x0400 + 0x0400
                          // = 0x0800 exceeds 0x07E0 and becomes 0x07E0.
                          uint64_t v = static_cast<uint64_t>(D & m) + (S & m);
                          out |= v > m ? m : static_cast<uint32_t>(v);
                      }
                      dst.PutPixel(dx, dy, out);
                  }
                  break;
              case Op::ColorMix:
              case Op::ColorMixLanes:
                  if (op == Op::ColorMix && keyHit(true))
                      break;
                  // The mix runs from the fixed colour toward the source, so the old destination
                  // pixel plays no part. Byte 0 takes bits 16 to 23 of the colour: 0x112233
                  // supplies 0x11, 0x22, 0x33 in memory order.
                  if (depth == 24)
                      Per24(dst, dx, dy, s24,
                            [&](int32_t, int32_t s, int i)
                            { return Mix((p.color >> (16 - 8 * i)) & 0xFF, s, p.weight); });
                  else if (op == Op::ColorMixLanes && lanes)
                      dst.PutPixel(dx, dy, LaneFields(df, p.color, S, p.weight));
                  else
                      dst.PutPixel(dx, dy, BlendFields(sf, p.color, S, p.weight));
                  break;
              case Op::Alpha:
              case Op::AlphaLanes:
              case Op::AlphaBlend:
              case Op::AlphaBlendLanes:
              {
                  bool blend = op == Op::AlphaBlend || op == Op::AlphaBlendLanes;
                  bool laneOp = (op == Op::AlphaLanes || op == Op::AlphaBlendLanes) && lanes;
                  // The overall weight scales the mask byte: 200 at weight 128 gives 100. At
                  // weight 256 the byte is unchanged.
                  uint32_t w = blend ? (a * p.weight) >> 8 : a;
                  if (laneOp)
                  {
                      // the group of four decides skip or copy as a whole
                      int g0 = dx - col % 4;
                      // Looks at the mask bytes of the whole group this pixel belongs to, starting
                      // at sx - col % 4. Since col is below groupEnd, the four bytes lie inside
                      // the clipped row.
                      uint32_t all = 0, any = 0;
                      for (int k = 0; k < 4; ++k)
                      {
                          uint32_t ak = mask[sy * src.m_Width + (sx - col % 4 + k)];
                          all += ak == 255;
                          any |= ak;
                      }
                      (void)g0;
                      // Only a fully transparent group is skipped. In a mixed group even a pixel
                      // with mask 0 is rewritten, which clears bits outside the colour fields,
                      // such as the top bit of 5-5-5.
                      if (any == 0)
                          break;
                      // The copy applies only to the blit without an overall weight; the weighted
                      // one blends its opaque groups too.
                      if (all == 4 && !blend)
                      {
                          dst.PutPixel(dx, dy, S);
                          break;
                      }
                      dst.PutPixel(dx, dy, LaneFields(df, D, S, w));
                      break;
                  }
                  // Tests the mask byte and not the scaled weight. A mask of 1 at weight 0 still
                  // goes through the blend, which keeps the colour fields but clears the other
                  // bits.
                  if (a == 0)
                      break;
                  // Weight 255 copies the source pixel outright. Blending with 255 / 256 would
                  // fall short of it: 0 toward 31 would stop at 30.
                  if (w == 255)
                  {
                      dst.PutPixel(dx, dy, S);
                      break;
                  }
                  if (depth == 24)
                      Per24(dst, dx, dy, s24, [&](int32_t d, int32_t s, int) { return Mix(d, s, w); });
                  else
                      dst.PutPixel(dx, dy, BlendFields(df, D, S, static_cast<int32_t>(w)));
                  break;
              }
              }
          });
}

// Makes the library call that matches op, setting the fast-path switch for the families that have
// two forms. The rectangle is passed on by reference, so the caller's copy may come back clipped.
void Run(Op op, UI_Surface& src, UI_Surface* dst, int x, int y, tagRECT& r, const Params& p)
{
    switch (op)
    {
    case Op::Copy:
        src.Draw(dst, x, y, r);
        break;
    case Op::Translucent:
    case Op::TranslucentLanes:
        PXL_SetUseMMX(op == Op::TranslucentLanes);
        src.DrawBlend(dst, x, y, r, p.weight);
        break;
    case Op::Additive:
        src.DrawAdditiveBlend(dst, x, y, r);
        break;
    case Op::ColorMix:
    case Op::ColorMixLanes:
        PXL_SetUseMMX(op == Op::ColorMixLanes);
        src.DrawColorMix(dst, x, y, r, p.color, p.weight);
        break;
    case Op::Alpha:
    case Op::AlphaLanes:
        PXL_SetUseMMX(op == Op::AlphaLanes);
        src.DrawAlpha(dst, x, y, r, 0);
        break;
    case Op::AlphaBlend:
    case Op::AlphaBlendLanes:
        PXL_SetUseMMX(op == Op::AlphaBlendLanes);
        src.DrawAlphaBlend(dst, x, y, r, p.weight, 0);
        break;
    }
    // The switch outlives this call, so it is cleared for the copy and additive cases and for
    // later tests.
    PXL_SetUseMMX(0);
}

// Reports the first difference only and returns false, so that one wrong blit doesn't flood the
// log. Both surfaces must have the size of a.
bool SamePixels(const UI_Surface& a, const UI_Surface& b)
{
    for (uint32_t y = 0; y < a.m_Height; ++y)
        for (uint32_t x = 0; x < a.m_Width; ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
            {
                ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << a.GetPixel(x, y)
                              << " want " << b.GetPixel(x, y);
                return false;
            }
    return true;
}

// Runs one family over the layouts, without and with a colour key, six random trials each.
// sixteenOnly limits it to the 16-bit layouts, the ones on which the tests below use the lane
// forms.
void CheckFamily(Op op, bool sixteenOnly)
{
    // The seed depends only on op, so a failure repeats on the next run.
    Rng rng(static_cast<uint64_t>(op) + 10);
    for (const Layout& l : kLayouts)
    {
        if (sixteenOnly && l.depth != 16)
            continue;
        for (int keyed = 0; keyed < 2; ++keyed)
            for (int trial = 0; trial < 6; ++trial)
            {
                UI_Surface src, dst;
                // Neither width is a multiple of four, so columns left over after the last full
                // group get tested as well.
                ASSERT_TRUE(Make(src, l, 23, 17));
                ASSERT_TRUE(Make(dst, l, 29, 19));
                FillRandom(src, rng);
                FillRandom(dst, rng);
                // The view is smaller than the surface on each side. SamePixels compares the whole
                // surface, so a write outside the view shows up as a difference.
                dst.SetClipView(2, 1, 27, 18);
                src.SetTransp(keyed);
                // keys: an existing pixel so that some match, in the reading each family uses
                int kx = rng.Below(23), ky = rng.Below(17);
                src.SetColorKey(l.depth == 24 && op != Op::Copy ? Bytes3(src, kx, ky, true)
                                                                : src.GetPixel(kx, ky));
                if (keyed)
                    for (int k = 0; k < 60; ++k)
                    {
                        // runs of key pixels, so that whole groups of four are keys
                        int x = rng.Below(20), y = rng.Below(17);
                        // x is at most 19 here, so the run ends at column 22, the last one of the
                        // source.
                        for (int i = 0; i < 4; ++i)
                        {
                            if (l.depth == 24)
                            {
                                uint8_t* p = src.CalcOffset_24(x + i, y);
                                const uint8_t* q = src.CalcOffset_24(kx, ky);
                                p[0] = q[0], p[1] = q[1], p[2] = q[2];
                            }
                            else
                                src.PutPixel(x + i, y, src.GetPixel(kx, ky));
                        }
                    }
                src.CreateAlpha();
                UI_AlphaMask* m = src.GetAlphaUI();
                for (uint32_t i = 0; i < 23 * 17; ++i)
                {
                    // About a quarter of the bytes are 0, a quarter 255 and the rest random, so
                    // the skip, copy and blend branches are all likely to be taken.
                    uint32_t v = rng.Below(4);
                    m->m_Alpha[i] = v == 0 ? 0 : v == 1 ? 255 : static_cast<uint8_t>(rng.Next());
                }
                for (int i = 0; i < 12; ++i) // whole groups transparent or opaque
                    std::memset(m->m_Alpha + rng.Below(23 * 17 - 8), rng.Below(2) ? 0 : 255, 8);
                Params p;
                // The first two trials pin the ends of the range, 0 and 256; the others draw from
                // the whole of it.
                p.weight = trial == 0 ? 0 : trial == 1 ? 256 : rng.Below(257);
                // The colour is cut to the pixel's width, so that it has no bits a pixel of that
                // depth couldn't hold.
                p.color = rng.Next() & (l.depth == 8 ? 0xFF : l.depth == 16 ? 0xFFFF : 0xFFFFFFFF);
                // x runs from -10 to 29 and y from -8 to 21, so blits get cut at different sides
                // and some miss the clip view entirely.
                int x = static_cast<int>(rng.Below(40)) - 10, y = static_cast<int>(rng.Below(30)) - 8;
                // Left is at most 5 and right at least 8, top at most 5 and bottom at least 6, so
                // the rectangle isn't empty. It also stays within the 23 x 17 source.
                tagRECT r = {static_cast<int32_t>(rng.Below(6)), static_cast<int32_t>(rng.Below(6)),
                             static_cast<int32_t>(8 + rng.Below(16)),
                             static_cast<int32_t>(6 + rng.Below(12))};
                UI_Surface want(dst);
                // Must come before Run, which may change r. The model needs the rectangle as first
                // requested, and want was copied before the destination was drawn on.
                Reference(op, src, want, Blit{x, y, r}, p);
                Run(op, src, &dst, x, y, r, p);
                SCOPED_TRACE(l.name);
                SCOPED_TRACE(keyed);
                if (!SamePixels(dst, want))
                    return;
            }
    }
}
} // namespace

TEST(Blits, CopyMatchesReference)
{
    CheckFamily(Op::Copy, false);
}
TEST(Blits, TranslucentMatchesReference)
{
    // The per-pixel form is checked on each layout, the lane form only on 5-6-5 and 5-5-5.
    CheckFamily(Op::Translucent, false);
    CheckFamily(Op::TranslucentLanes, true);
}
TEST(Blits, AdditiveMatchesReference)
{
    CheckFamily(Op::Additive, false);
}
TEST(Blits, ColorMixMatchesReference)
{
    CheckFamily(Op::ColorMix, false);
    CheckFamily(Op::ColorMixLanes, true);
}
TEST(Blits, AlphaMaskMatchesReference)
{
    CheckFamily(Op::Alpha, false);
    CheckFamily(Op::AlphaLanes, true);
    CheckFamily(Op::AlphaBlend, false);
    CheckFamily(Op::AlphaBlendLanes, true);
}

// Draws the same mask twice, once from the run table and once from the mask bytes, on two equal
// destinations. The byte form always runs with the switch off and serves as the yardstick.
TEST(Blits, RunListRoutinesMatchTheirByteForms)
{
    Rng rng(77);
    for (const Layout& l : kLayouts)
    {
        if (l.depth != 16)
            continue;
        for (int lanes = 0; lanes < 2; ++lanes)
            for (int blend = 0; blend < 2; ++blend)
                for (int trial = 0; trial < 5; ++trial)
                {
                    UI_Surface src, a, b;
                    Make(src, l, 40, 9);
                    Make(a, l, 50, 12);
                    FillRandom(src, rng);
                    FillRandom(a, rng);
                    a.SetClipView(3, 2, 44, 11);
                    b = a;
                    src.CreateAlpha();
                    UI_AlphaMask* m = src.GetAlphaUI();
                    for (uint32_t i = 0; i < 40 * 9;)
                    {
                        // Fills the mask with runs of 1 to 9 equal-kind bytes that may continue
                        // across row ends. Partial runs use 1 to 254, so they contain no fully
                        // transparent or opaque byte.
                        uint32_t len = 1 + rng.Below(9), kind = rng.Below(3);
                        for (uint32_t k = 0; k < len && i < 40 * 9; ++k, ++i)
                            m->m_Alpha[i] = kind == 0   ? 0
                                            : kind == 1 ? 255
                                                        : static_cast<uint8_t>(1 + rng.Below(254));
                    }
                    // Has to follow the last change to the mask bytes, because the run table is
                    // built from them.
                    m->Optimize();
                    uint32_t t = rng.Below(257);
                    int x = static_cast<int>(rng.Below(20)) - 6, y = static_cast<int>(rng.Below(6)) - 2;
                    // Two copies of one rectangle, since each draw writes its clipping back into
                    // the one it gets.
                    tagRECT r1 = {static_cast<int32_t>(rng.Below(5)), 0, 40, 9}, r2 = r1;
                    PXL_SetUseMMX(lanes);
                    if (blend)
                    {
                        src.DrawAlphaBlend(&a, x, y, r1, t, 1);
                        PXL_SetUseMMX(0);
                        src.DrawAlphaBlend(&b, x, y, r2, t, 0);
                    }
                    else
                    {
                        src.DrawAlpha(&a, x, y, r1, 1);
                        PXL_SetUseMMX(0);
                        src.DrawAlpha(&b, x, y, r2, 0);
                    }
                    // With the switch off both forms follow the same rounding, so even bits
                    // outside the colour fields must agree.
                    if (!lanes)
                    {
                        ASSERT_TRUE(SamePixels(a, b)) << l.name << " blend " << blend;
                        continue;
                    }
                    // the lane form blends every group of a run part (no skip or copy); check it
                    // stays within the lane rounding of the per-pixel result: one step per field
                    for (uint32_t yy = 0; yy < 12; ++yy)
                        for (uint32_t xx = 0; xx < 50; ++xx)
                        {
                            uint32_t pa = a.GetPixel(xx, yy), pb = b.GetPixel(xx, yy);
                            // Compares field by field, which leaves out the unused top bit of
                            // 5-5-5. A difference in the raw pixel value would say little, as one
                            // step of red is 0x0800 in 5-6-5.
                            for (uint32_t mask :
                                 {a.m_Format.m_RedMask, a.m_Format.m_GreenMask, a.m_Format.m_BlueMask})
                            {
                                int da = static_cast<int>((pa & mask) >> Base(mask));
                                int db = static_cast<int>((pb & mask) >> Base(mask));
                                ASSERT_LE(std::abs(da - db), 1) << xx << "," << yy;
                            }
                        }
                }
    }
    PXL_SetUseMMX(0);
}

// Compares the eight-pixel kernel with the plain loop on random pixels. The third format has an
// 8-bit red field, the widest here: at weight 256 its product reaches 255 x 256 = 65,280, which
// still fits in 16 bits.
TEST(Blits, LaneKernelSse2MatchesPlain)
{
    Rng rng(5);
    const pixkit::LaneFormat formats[] = {{{0xF800, 0x07E0, 0x001F}, {11, 5, 0}},
                                          {{0x7C00, 0x03E0, 0x001F}, {10, 5, 0}},
                                          {{0xFF00, 0x00F0, 0x000F}, {8, 4, 0}}};
    for (const auto& f : formats)
        for (int trial = 0; trial < 2000; ++trial)
        {
            uint16_t d[8], s[8], w[8], a[8], b[8];
            for (int i = 0; i < 8; ++i)
            {
                d[i] = static_cast<uint16_t>(rng.Next());
                s[i] = static_cast<uint16_t>(rng.Next());
                w[i] = static_cast<uint16_t>(rng.Below(257));
            }
            pixkit::LaneBlendPlain(d, s, w, a, f, 8);
            pixkit::LaneBlend8(d, s, w, b, f);
            ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0);
        }
}

// The fixed-layout lane kernels of 5-6-5 and 5-5-5 against the plain lane rule, at every
// weight they take (0 to 255).
TEST(Blits, FixedLayoutLaneKernelsMatchPlain)
{
#if PIXKIT_HAVE_SSE2
    Rng rng(6);
    const pixkit::LaneFormat f565 = {{0xF800, 0x07E0, 0x001F}, {11, 5, 0}};
    const pixkit::LaneFormat f555 = {{0x7C00, 0x03E0, 0x001F}, {10, 5, 0}};
    // Lane 0 takes each weight in turn while the other seven lanes get random ones, so a mix-up
    // between lanes would show too.
    for (uint32_t weight = 0; weight < 256; ++weight)
        for (int trial = 0; trial < 40; ++trial)
        {
            uint16_t d[8], s[8], w[8], want565[8], want555[8], got565[8], got555[8];
            for (int i = 0; i < 8; ++i)
            {
                d[i] = static_cast<uint16_t>(rng.Next());
                s[i] = static_cast<uint16_t>(rng.Next());
                // extremes of the fields (all 0, all 1) are where a rounding slip shows
                if (trial < 4)
                {
                    // Trials 0 to 3 go through the four pairs of empty and full pixels: d is full
                    // in trials 1 and 3, s in trials 2 and 3.
                    d[i] = trial & 1 ? 0xFFFF : 0;
                    s[i] = trial & 2 ? 0xFFFF : 0;
                }
                w[i] = static_cast<uint16_t>(i == 0 ? weight : rng.Below(256));
            }
            pixkit::LaneBlendPlain(d, s, w, want565, f565, 8);
            pixkit::LaneBlendPlain(d, s, w, want555, f555, 8);
            // Unaligned loads, because the arrays are only guaranteed the alignment of uint16_t.
            auto load = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(got565),
                             pixkit::LaneBlendFixed<0xF800, 0x07E0, 0x001F>(load(d), load(s), load(w)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(got555),
                             pixkit::LaneBlendFixed<0x7C00, 0x03E0, 0x001F>(load(d), load(s), load(w)));
            ASSERT_EQ(std::memcmp(want565, got565, sizeof(got565)), 0) << "565, weight " << weight;
            ASSERT_EQ(std::memcmp(want555, got555, sizeof(got555)), 0) << "555, weight " << weight;
        }
#else
    GTEST_SKIP() << "no SSE2";
#endif
}

// Fixed 5-6-5 results worked out by hand, so that an error shared by the model and the library
// would still be seen. Eight columns make two full groups, which puts pixel 0 under the lane rule
// when the switch is on.
TEST(Blits, KnownBlendValues)
{
    UI_Surface s, d;
    s.Create(2, 8, 1);
    d.Create(2, 8, 1);
    s.Clear(0);
    d.Clear(0xFFFF);
    s.DrawBlend(&d, 0, 0, 128); // per-pixel
    // White halfway to black, rounded down: 31 becomes 15, 63 becomes 31 and 31 becomes 15.
    EXPECT_EQ(d.GetPixel(0, 0), 0x7BEFu);
    d.Clear(0xFFFF);
    PXL_SetUseMMX(1);
    s.DrawBlend(&d, 0, 0, 128);
    PXL_SetUseMMX(0);
    // The same blend under the lane rule leaves 16, 32, 16, one step more in each field.
    EXPECT_EQ(d.GetPixel(0, 0), 0x8410u);
    s.Clear(0x8410);
    d.Clear(0x8410);
    s.DrawAdditiveBlend(&d, 0, 0);
    // The fields are 16, 32, 16, and doubled they pass 31, 63, 31, so each one saturates.
    EXPECT_EQ(d.GetPixel(0, 0), 0xFFFFu);
    s.Clear(0x0821);
    d.Clear(0x0821);
    s.DrawAdditiveBlend(&d, 0, 0);
    // Each field holds 1 and ends as 2, with no carry into its neighbour.
    EXPECT_EQ(d.GetPixel(0, 0), 0x1042u);
}

// Each source pixel stores its own coordinates, so a drawn pixel tells where it came from. No
// source value equals the 0xFFFFFFFF background.
TEST(Blits, ClippingRule)
{
    UI_Surface src, dst;
    src.Create(32, 300, 60);
    dst.Create(32, 100, 100);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 300; ++x)
            src.PutPixel(x, y, y << 16 | x);
    // In the first case a 50 x 50 blit at (-10, -20) loses 10 columns and 20 rows, so 40 x 30
    // pixels remain and the caller's left and top become 10 and 20. Right and bottom stay as
    // passed in each case, even where the blit is cut on that side. The third case starts at the
    // exclusive right edge and draws nothing.
    struct Case
    {
        int x, y;
        tagRECT rect;
        tagRECT after;            // the caller's rectangle afterwards
        int drawnX, drawnY, w, h; // destination area (w 0: nothing)
        int fromX, fromY;         // source of its first pixel
    } cases[] = {
        {-10, -20, {0, 0, 50, 50}, {10, 20, 50, 50}, 0, 0, 40, 30, 10, 20},
        {80, 90, {0, 0, 50, 50}, {0, 0, 50, 50}, 80, 90, 20, 10, 0, 0},
        {100, 0, {0, 0, 50, 50}, {0, 0, 50, 50}, 0, 0, 0, 0, 0, 0},
        {-100, 0, {0, 0, 300, 10}, {100, 0, 300, 10}, 0, 0, 100, 10, 100, 0},
        {5, 5, {290, 0, 320, 10}, {290, 0, 320, 10}, 5, 5, 10, 10, 290, 0}, // cut to the source
    };
    for (const Case& c : cases)
    {
        dst.Clear(0xFFFFFFFF);
        tagRECT r = c.rect;
        src.Draw(&dst, c.x, c.y, r);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.right, c.after.right);
        EXPECT_EQ(r.bottom, c.after.bottom);
        // The position check covers the pixels that were drawn; the count catches missing ones and
        // extra ones.
        int count = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (dst.GetPixel(x, y) != 0xFFFFFFFF)
                {
                    ++count;
                    EXPECT_EQ(dst.GetPixel(x, y), static_cast<uint32_t>((y - c.drawnY + c.fromY) << 16 |
                                                                        (x - c.drawnX + c.fromX)));
                }
        EXPECT_EQ(count, c.w * c.h) << c.x << "," << c.y;
    }
    // the clip view is held inside the surface
    dst.SetClipView(-50, -50, 500, 500);
    EXPECT_EQ(dst.m_ClipView.left, 0);
    EXPECT_EQ(dst.m_ClipView.right, 100);
    // other depth or no destination: nothing drawn, rectangle unchanged
    UI_Surface d16;
    d16.Create(2, 10, 10);
    d16.Clear(0);
    // At -3, -3 a blit that got as far as clipping would move left and top to 3, so the unchanged
    // rectangle shows that both calls stopped earlier.
    tagRECT r = {0, 0, 10, 10};
    src.Draw(&d16, -3, -3, r);
    src.DrawBlend(nullptr, -3, -3, r, 100);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(d16.GetPixel(0, 0), 0u);
}

// The source rows are 6 pixels or 12 bytes long, so one 8-byte group of 4 pixels is copied and the
// last 2 pixels are left out.
TEST(Blits, DrawMMXCopiesWholeEightByteGroupsAndClipsEverySide)
{
    UI_Surface src, dst;
    src.Create(2, 6, 2);
    dst.Create(2, 8, 4);
    src.Clear(0x1234);
    dst.Clear(0);
    src.DrawMMX(&dst, 0, 0);
    EXPECT_EQ(dst.GetPixel(3, 0), 0x1234u);
    EXPECT_EQ(dst.GetPixel(4, 0), 0u);
    // the right edge is clipped too: nothing is written past the destination
    dst.Clear(0);
    src.DrawMMX(&dst, 4, 3);
    EXPECT_EQ(dst.GetPixel(7, 3), 0x1234u); // cut to 4 pixels at the right edge: 8 bytes, copied
    UI_Surface wide;
    wide.Create(2, 16, 1);
    wide.Clear(0x7777);
    dst.Clear(0);
    // Of 16 columns, 4 fit to the right of column 4, and column 3 must stay untouched.
    wide.DrawMMX(&dst, 4, 0);
    EXPECT_EQ(dst.GetPixel(7, 0), 0x7777u);
    EXPECT_EQ(dst.GetPixel(3, 0), 0u);
}

// Indices have no colour fields to blend, so the result is index 0 and neither 9 nor 5.
TEST(Blits, PalettisedBlendsGiveZero)
{
    UI_Surface s, d;
    s.Create(1, 4, 1);
    d.Create(1, 4, 1);
    s.Clear(9);
    d.Clear(5);
    s.DrawBlend(&d, 0, 0, 100);
    EXPECT_EQ(d.GetPixel(0, 0), 0u);
    d.Clear(5);
    s.DrawAdditiveBlend(&d, 0, 0);
    EXPECT_EQ(d.GetPixel(1, 0), 0u);
}

TEST(Blits, LargeAndOverlappingCopies)
{
    Rng rng(31);
    // Rows of 2,800 bytes, enough of them for the cache-bypassing copy of all but three columns
    const int rows = static_cast<int>(pixkit::StreamingBytes() / 2000) + 2;
    UI_Surface a, b;
    a.Create(32, 700, rows);
    b.Create(32, 700, rows);
    FillRandom(a, rng);
    b.Clear(0);
    tagRECT r = {3, 0, 700, rows};
    // Source column 3 lands on column 1 and source row 0 on row 2. Column 699 therefore ends at
    // 697, and the last destination row shows source row rows - 3. Columns 0 and 698 lie just
    // outside and must stay 0.
    a.Draw(&b, 1, 2, r);
    EXPECT_EQ(b.GetPixel(1, 2), a.GetPixel(3, 0));
    EXPECT_EQ(b.GetPixel(697, rows - 1), a.GetPixel(699, rows - 3));
    EXPECT_EQ(b.GetPixel(0, 2), 0u);
    EXPECT_EQ(b.GetPixel(698, 2), 0u);
    // whole surfaces whose rows follow each other, small and large: the source's bytes
    for (int depth : {16, 32})
        for (int h : {7, rows})
        {
            UI_Surface s, d;
            ASSERT_TRUE(s.Create(depth == 16 ? 2 : 32, 700, h)) << depth << " " << h;
            ASSERT_TRUE(d.Create(depth == 16 ? 2 : 32, 700, h)) << depth << " " << h;
            FillRandom(s, rng);
            d.Clear(0);
            s.Draw(&d, 0, 0);
            EXPECT_EQ(std::memcmp(s.m_Pixels, d.m_Pixels, static_cast<size_t>(s.m_Pitch) * h), 0) << depth << " " << h;
        }
    // a surface drawn onto itself moves its pixels as if through a copy
    for (int dy : {-2, 2})
    {
        UI_Surface s;
        s.Create(2, 40, 20);
        FillRandom(s, rng);
        // Keeps the pixels from before the move, which the surface itself no longer holds
        // afterwards.
        UI_Surface before(s);
        s.Draw(&s, 3, dy);
        for (int y = 0; y < 20; ++y)
            for (int x = 3; x < 40; ++x)
            {
                // Rows with no source row behind them aren't written and so aren't compared.
                if (y - dy >= 0 && y - dy < 20)
                {
                    ASSERT_EQ(s.GetPixel(x, y), before.GetPixel(x - 3, y - dy)) << x << "," << y;
                }
            }
    }
}

// The run-table form also writes the right edge back, as the clipped left plus the columns drawn,
// whereas the byte form changes only left and top.
TEST(Blits, RunListCutAtTheRightMovesTheRightEdge)
{
    UI_Surface src, dst;
    src.Create(2, 10, 2);
    dst.Create(2, 8, 2);
    src.Clear(0xFFFF);
    dst.Clear(0);
    src.CreateAlpha();
    src.GetAlphaUI()->Optimize();
    tagRECT r = {0, 0, 10, 2};
    src.DrawAlpha(&dst, -2, 0, r, 1);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.right, 10); // 2 + 8 columns drawn
    tagRECT r2 = {0, 0, 10, 2};
    src.DrawAlpha(&dst, 3, 0, r2, 1);
    // At x = 3 only 8 - 3 = 5 columns fit, so the right edge becomes 0 + 5.
    EXPECT_EQ(r2.right, 5);
    EXPECT_EQ(dst.GetPixel(7, 1), 0xFFFFu);
    tagRECT r3 = {0, 0, 10, 2};
    src.DrawAlpha(&dst, 3, 0, r3, 0); // the byte form leaves the right edge
    EXPECT_EQ(r3.right, 10);
}
