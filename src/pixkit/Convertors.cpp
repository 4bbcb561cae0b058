// Pixel-row converters: copies for equal layouts, palette expanders, fixed-shift converters for
// exact pairs of common layouts and general converters by bit depth.
#include "Internal.h"

#include <initializer_list>

using namespace pixkit;

namespace
{
// Scratch tables of ExpandPalette, shared by its calls. A call that passes the checks refills all
// 256 entries before it reads one, so a palette edited since the last call takes effect.
uint32_t g_Lookup32[256];
uint16_t g_Lookup16[256];
uint8_t g_Lookup8[256];

// The two surfaces a converter works on, or false when they cannot be converted safely: both
// formats bound to surfaces with pixels, the destination at least as large as the source.
struct Job
{
    const UI_Surface* src;
    UI_Surface* dst;
    // Bytes per pixel, 1 to 4 once Prepare has returned true; after false the job may be left
    // unfilled.
    uint32_t sBytes, dBytes;
};

// Gate in front of every converter here. They return nothing and simply stop when this says false,
// so a refused pair leaves the destination as it was. The surfaces are reached through m_Owner,
// which is why a converter needs no more than the two formats.
bool Prepare(UI_PixelFormat* dstFmt, UI_PixelFormat* srcFmt, Job& job)
{
    if (!dstFmt || !srcFmt || !dstFmt->m_Owner || !srcFmt->m_Owner)
        return false;
    // layouts set up by hand outside Create may carry channels wider than 8 bits
    for (const UI_PixelFormat* f : {dstFmt, srcFmt})
        for (int32_t loss : {f->m_RedLoss, f->m_GreenLoss, f->m_BlueLoss, f->m_AlphaLoss})
            if (loss < 0 || loss > 8)
                return false;
    const UI_Surface* s = srcFmt->m_Owner;
    UI_Surface* d = dstFmt->m_Owner;
    if (!s->m_Pixels || !d->m_Pixels || d->m_Width < s->m_Width || d->m_Height < s->m_Height)
        return false;
    job.src = s;
    job.dst = d;
    // A depth under 8 bits divides down to 0 and is refused below, as is a depth that gives more
    // than 4 bytes.
    job.sBytes = srcFmt->m_BitDepth / 8;
    job.dBytes = dstFmt->m_BitDepth / 8;
    if (job.sBytes == 0 || job.dBytes == 0 || job.sBytes > 4 || job.dBytes > 4)
        return false;
    // The products are 64-bit because width times 4 can wrap in 32 bits and slip under the pitch.
    // Both use the source width: that many pixels are read and written per row, so a wider
    // destination keeps its right-hand part.
    if (static_cast<uint64_t>(s->m_Width) * job.sBytes > s->m_Pitch ||
        static_cast<uint64_t>(s->m_Width) * job.dBytes > d->m_Pitch)
        return false;
    return true;
}

template <uint32_t SB, uint32_t DB, class F> void RunPixels(const Job& job, F f)
{
    for (uint32_t y = 0; y < job.src->m_Height; ++y)
    {
        // Row starts are computed from y and the pitch, so row padding is stepped over and the two
        // pitches may differ.
        const uint8_t* sp = job.src->m_Pixels + static_cast<size_t>(y) * job.src->m_Pitch;
        uint8_t* dp = job.dst->m_Pixels + static_cast<size_t>(y) * job.dst->m_Pitch;
        for (uint32_t x = 0; x < job.src->m_Width; ++x, sp += SB, dp += DB)
            StorePixel(dp, DB, f(LoadPixel(sp, SB)));
    }
}

// Turns a one-pixel function into a PXL_CONVERTOR for kExact. F is a template argument because a
// plain function pointer cannot carry extra state. Arguments run destination first, the reverse of
// PXL_FindConvertor. If the formats' pixel sizes are not SB and DB, the call does nothing.
template <uint32_t SB, uint32_t DB, uint32_t (*F)(uint32_t)>
void Exact(UI_PixelFormat* dst, UI_PixelFormat* src)
{
    Job job;
    if (Prepare(dst, src, job) && job.sBytes == SB && job.dBytes == DB)
        RunPixels<SB, DB>(job, F);
}

void CopyRows(UI_PixelFormat* dst, UI_PixelFormat* src)
{
    Job job;
    if (!Prepare(dst, src, job) || job.sBytes != job.dBytes)
        return;
    // Pixel bytes alone are copied: a row of 100 three-byte pixels moves 300 bytes even where the
    // pitch is 304.
    size_t row = static_cast<size_t>(job.src->m_Width) * job.sBytes;
    for (uint32_t y = 0; y < job.src->m_Height; ++y)
        std::memcpy(job.dst->m_Pixels + static_cast<size_t>(y) * job.dst->m_Pitch,
                    job.src->m_Pixels + static_cast<size_t>(y) * job.src->m_Pitch, row);
}

void ExpandPalette(UI_PixelFormat* dst, UI_PixelFormat* src)
{
    Job job;
    if (!Prepare(dst, src, job) || !src->m_Palette || job.sBytes != 1)
        return;
    // Drops the low bits the destination channel cannot hold, then moves the rest into place: with
    // loss 3 and base 11, red 255 becomes 31 << 11 = 0xF800. Palette alpha is not part of the
    // value, so those bits stay 0.
    auto term = [](uint32_t v, int32_t loss, uint32_t base) { return (v >> loss) << base; };
    for (int i = 0; i < 256; ++i)
    {
        const tagPALETTEENTRY& e = src->m_Palette[i];
        uint32_t v = term(e.peBlue, dst->m_BlueLoss, dst->m_BlueBase) |
                     term(e.peGreen, dst->m_GreenLoss, dst->m_GreenBase) |
                     term(e.peRed, dst->m_RedLoss, dst->m_RedBase);
        g_Lookup32[i] = v;
        g_Lookup16[i] = static_cast<uint16_t>(v);
        g_Lookup8[i] = static_cast<uint8_t>(v);
    }
    for (uint32_t y = 0; y < job.src->m_Height; ++y)
    {
        // Source pixels are single bytes and the tables have 256 entries, so no index needs a
        // range test.
        const uint8_t* sp = job.src->m_Pixels + static_cast<size_t>(y) * job.src->m_Pitch;
        uint8_t* dp = job.dst->m_Pixels + static_cast<size_t>(y) * job.dst->m_Pitch;
        switch (job.dBytes)
        {
        case 1:
            for (uint32_t x = 0; x < job.src->m_Width; ++x)
                dp[x] = g_Lookup8[sp[x]];
            break;
        case 2:
            for (uint32_t x = 0; x < job.src->m_Width; ++x)
                Store16(dp + 2 * x, g_Lookup16[sp[x]]);
            break;
        case 3:
            for (uint32_t x = 0; x < job.src->m_Width; ++x)
                Store24(dp + 3 * x, g_Lookup32[sp[x]]);
            break;
        case 4:
            for (uint32_t x = 0; x < job.src->m_Width; ++x)
                Store32(dp + 4 * x, g_Lookup32[sp[x]]);
            break;
        }
    }
}

// General converter by depth, working from the two formats' fields.
template <uint32_t SB, uint32_t DB> void General(UI_PixelFormat* dst, UI_PixelFormat* src)
{
    Job job;
    if (!Prepare(dst, src, job) || job.sBytes != SB || job.dBytes != DB)
        return;
    const UI_PixelFormat& s = *src;
    const UI_PixelFormat& d = *dst;
    const bool leftAligned = SB >= 3;
    // Alpha is carried between 1-, 2- and 4-byte pixels when the source has an alpha mask.
    // Otherwise a is 0, and the destination's alpha bits come out 0 rather than opaque.
    const bool carryAlpha = SB != 3 && DB != 3 && s.m_AlphaMask != 0;
    auto term = [](uint32_t v, int32_t loss, uint32_t base)
    {
        // The shifts rely on Prepare having limited the losses to 0 to 8; a negative count would
        // be undefined.
        uint32_t t = (v >> loss) << base;
        return DB == 1 ? (t & 0xFF) : t;
    };
    RunPixels<SB, DB>(job,
                      [&](uint32_t p)
                      {
                          uint32_t r, g, b;
                          if (leftAligned)
                              r = s.GetRedF(p), g = s.GetGreenF(p), b = s.GetBlueF(p);
                          else
                              r = s.GetRed(p), g = s.GetGreen(p), b = s.GetBlue(p);
                          uint32_t a = carryAlpha ? s.GetAlphaF(p) : 0;
                          uint32_t v = term(r, d.m_RedLoss, d.m_RedBase) |
                                       term(g, d.m_GreenLoss, d.m_GreenBase) |
                                       term(b, d.m_BlueLoss, d.m_BlueBase);
                          if (DB != 3)
                              v |= term(a, d.m_AlphaLoss, d.m_AlphaBase);
                          return v;
                      });
}

// ---- channel helpers of the exact converters ----
constexpr uint32_t R565(uint32_t p)
{
    // The three low bits that 5-bit red lacks are filled with the constant 3, so the widened range
    // is 3 to 251: field 0 gives 3 and field 31 gives 31 << 3 | 3 = 251.
    return ((p >> 11) & 31) << 3 | 3;
}
constexpr uint32_t G565(uint32_t p)
{
    // Six-bit green lacks two bits and gets the constant 1, giving 1 to 253.
    return ((p >> 5) & 63) << 2 | 1;
}
constexpr uint32_t B565(uint32_t p)
{
    return (p & 31) << 3 | 3;
}
constexpr uint32_t R555(uint32_t p)
{
    return ((p >> 10) & 31) << 3 | 3;
}
constexpr uint32_t G555(uint32_t p)
{
    // Five-bit green is filled with 1 where red and blue get 3, so a full field gives 249 here and
    // 251 there.
    return ((p >> 5) & 31) << 3 | 1;
}
constexpr uint32_t B555(uint32_t p)
{
    return (p & 31) << 3 | 3;
}
constexpr uint32_t Pack32(uint32_t r, uint32_t g, uint32_t b)
{
    return r << 16 | g << 8 | b;
}
constexpr uint32_t Swap02(uint32_t p)
{
    // Exchanges bytes 0 and 2 and keeps bytes 1 and 3: 0xAA112233 becomes 0xAA332211.
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
}
// truncating packers from 8-bit channels
constexpr uint32_t To565(uint32_t r, uint32_t g, uint32_t b)
{
    // For example (255, 128, 8) packs to 31 << 11 | 32 << 5 | 1 = 0xFC01.
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
}
constexpr uint32_t To565S(uint32_t r, uint32_t g, uint32_t b)
{
    return (b >> 3) << 11 | (g >> 2) << 5 | r >> 3;
}
constexpr uint32_t To555(uint32_t r, uint32_t g, uint32_t b)
{
    return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
}
constexpr uint32_t To555S(uint32_t r, uint32_t g, uint32_t b)
{
    return (b >> 3) << 10 | (g >> 3) << 5 | r >> 3;
}
constexpr uint32_t To332(uint32_t r, uint32_t g, uint32_t b)
{
    // For example (0x80, 0x40, 0xC0) packs to 4 << 5 | 2 << 2 | 3 = 0x8B.
    return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
}
constexpr uint32_t Rx(uint32_t p)
{
    return (p >> 16) & 0xFF;
}
constexpr uint32_t Gx(uint32_t p)
{
    return (p >> 8) & 0xFF;
}
constexpr uint32_t Bx(uint32_t p)
{
    return p & 0xFF;
}

// Leaves bits 24 to 31 zero, so the same function serves 3- and 4-byte destinations.
uint32_t c0(uint32_t p)
{
    return Pack32(R565(p), G565(p), B565(p));
}
uint32_t c1(uint32_t p)
{
    return Pack32(B565(p), G565(p), R565(p));
}
uint32_t c2(uint32_t p)
{
    // The fixed low byte fills the alpha mask of L32RH, making each pixel opaque: 0xFFFF becomes
    // 0xFBFDFBFF.
    return R565(p) << 24 | G565(p) << 16 | B565(p) << 8 | 0xFF;
}
uint32_t c3(uint32_t p)
{
    return B565(p) << 24 | G565(p) << 16 | R565(p) << 8 | 0xFF;
}
uint32_t c6(uint32_t p)
{
    // Exchanges the two outer 5-bit fields and keeps green. Applying it twice gives the input
    // back, which lets kExact use it in both directions.
    return ((p & 0x1F) << 11) | (p & 0x7E0) | ((p & 0xFFFF) >> 11);
}
uint32_t c8(uint32_t p)
{
    // One shift moves red and the upper five green bits together; the mask drops the sixth green
    // bit, which would otherwise land in blue's top bit. 0xFFFF becomes 0x7FFF.
    return ((p >> 1) & 0x7FE0) | (p & 0x1F);
}
uint32_t c9(uint32_t p)
{
    return (p & 0x1F) << 10 | ((p >> 6) & 31) << 5 | ((p >> 11) & 31);
}
uint32_t c10(uint32_t p)
{
    return ((p >> 13) & 7) << 5 | ((p >> 8) & 7) << 2 | ((p >> 3) & 3);
}
uint32_t c11(uint32_t p)
{
    // The new lowest green bit stays 0, so 0x7FFF becomes 0xFFDF and not 0xFFFF.
    return ((p & 0x7FE0) << 1) | (p & 0x1F);
}
uint32_t c12(uint32_t p)
{
    return (p & 0x1F) << 11 | ((p >> 5) & 31) << 6 | ((p >> 10) & 31);
}
uint32_t c13(uint32_t p)
{
    return ((p & 0x1F) << 10) | (p & 0x3E0) | ((p & 0xFFFF) >> 10);
}
uint32_t c15(uint32_t p)
{
    return Pack32(R555(p), G555(p), B555(p));
}
uint32_t c16(uint32_t p)
{
    return Pack32(B555(p), G555(p), R555(p));
}
uint32_t c19(uint32_t p)
{
    // Clears the top byte, so it fits both widening from L24 and narrowing from L32.
    return p & 0xFFFFFF;
}
uint32_t c20(uint32_t p)
{
    return Swap02(p) & 0xFFFFFF;
}
uint32_t c21(uint32_t p)
{
    return (p & 0xFFFFFF) << 8 | 0xFF;
}
uint32_t c22(uint32_t p)
{
    return Bx(p) << 24 | Gx(p) << 16 | Rx(p) << 8 | 0xFF;
}
uint32_t c25(uint32_t p)
{
    return To565(Rx(p), Gx(p), Bx(p));
}
uint32_t c26(uint32_t p)
{
    return To565S(Rx(p), Gx(p), Bx(p));
}
uint32_t c27(uint32_t p)
{
    return To555(Rx(p), Gx(p), Bx(p));
}
uint32_t c28(uint32_t p)
{
    return To555S(Rx(p), Gx(p), Bx(p));
}
uint32_t c29(uint32_t p)
{
    return To332(Rx(p), Gx(p), Bx(p));
}
uint32_t c30(uint32_t p)
{
    return Swap02(p);
}
uint32_t c32(uint32_t p)
{
    // The shift pushes the source's top byte out and makes room for opaque alpha: 0x00112233
    // becomes 0x112233FF.
    return p << 8 | 0xFF;
}
uint32_t c33(uint32_t p)
{
    return Swap02(p) << 8 | 0xFF;
}
uint32_t c35(uint32_t p)
{
    return Swap02(p) & 0xFFFFFF;
}

// Depth in bits and the channel masks that Matches compares; a mask of 0 means the format has no
// such channel.
struct Layout
{
    uint32_t depth, r, g, b, a;
};
constexpr Layout L565{16, 0xF800, 0x07E0, 0x001F, 0};
constexpr Layout L565S{16, 0x001F, 0x07E0, 0xF800, 0};
constexpr Layout L555{16, 0x7C00, 0x03E0, 0x001F, 0};
constexpr Layout L555S{16, 0x001F, 0x03E0, 0x7C00, 0};
constexpr Layout L332{8, 0xE0, 0x1C, 0x03, 0};
constexpr Layout L24{24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
constexpr Layout L24S{24, 0x0000FF, 0x00FF00, 0xFF0000, 0};
constexpr Layout L32{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
constexpr Layout L32S{32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0};
constexpr Layout L32RH{32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr Layout L32BH{32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};

struct ExactRow
{
    Layout src, dst;
    PXL_CONVERTOR fn;
};

// The pixel sizes in each Exact must agree with the depths of its row, or the converter would
// return without writing. As sources, the S layouts appear only paired with their unswapped twin;
// their other pairs fall through to kDepth.
const ExactRow kExact[41] = {
    {L565, L32, Exact<2, 4, c0>},    {L565, L32S, Exact<2, 4, c1>},   {L565, L32RH, Exact<2, 4, c2>},
    {L565, L32BH, Exact<2, 4, c3>},  {L565, L24, Exact<2, 3, c0>},    {L565, L24S, Exact<2, 3, c1>},
    {L565, L565S, Exact<2, 2, c6>},  {L565S, L565, Exact<2, 2, c6>},  {L565, L555, Exact<2, 2, c8>},
    {L565, L555S, Exact<2, 2, c9>},  {L565, L332, Exact<2, 1, c10>},  {L555, L565, Exact<2, 2, c11>},
    {L555, L565S, Exact<2, 2, c12>}, {L555, L555S, Exact<2, 2, c13>}, {L555S, L555, Exact<2, 2, c13>},
    {L555, L32, Exact<2, 4, c15>},   {L555, L32S, Exact<2, 4, c16>},  {L555, L24, Exact<2, 3, c15>},
    {L555, L24S, Exact<2, 3, c16>},  {L24, L32, Exact<3, 4, c19>},    {L24, L32S, Exact<3, 4, c20>},
    {L24, L32RH, Exact<3, 4, c21>},  {L24, L32BH, Exact<3, 4, c22>},  {L24, L24S, Exact<3, 3, c20>},
    {L24S, L24, Exact<3, 3, c20>},   {L24, L565, Exact<3, 2, c25>},   {L24, L565S, Exact<3, 2, c26>},
    {L24, L555, Exact<3, 2, c27>},   {L24, L555S, Exact<3, 2, c28>},  {L24, L332, Exact<3, 1, c29>},
    {L32, L32S, Exact<4, 4, c30>},   {L32S, L32, Exact<4, 4, c30>},   {L32, L32RH, Exact<4, 4, c32>},
    {L32, L32BH, Exact<4, 4, c33>},  {L32, L24, Exact<4, 3, c19>},    {L32, L24S, Exact<4, 3, c35>},
    {L32, L565, Exact<4, 2, c25>},   {L32, L565S, Exact<4, 2, c26>},  {L32, L555, Exact<4, 2, c27>},
    {L32, L555S, Exact<4, 2, c28>},  {L32, L332, Exact<4, 1, c29>},
};

// Alpha must match too. A 32-bit format with an alpha mask of 0xFF000000 is therefore not L32 and
// goes to General, which can carry its alpha.
bool Matches(const Layout& l, const UI_PixelFormat& f)
{
    return l.depth == f.m_BitDepth && l.r == f.m_RedMask && l.g == f.m_GreenMask && l.b == f.m_BlueMask &&
           l.a == f.m_AlphaMask;
}

struct DepthRow
{
    uint32_t src, dst;
    PXL_CONVERTOR fn;
};
// Holds all 16 pairs of the four depths, so two formats that pass KnownDepth find a row here.
const DepthRow kDepth[16] = {
    {32, 32, General<4, 4>}, {32, 24, General<4, 3>}, {32, 16, General<4, 2>}, {32, 8, General<4, 1>},
    {16, 32, General<2, 4>}, {16, 16, General<2, 2>}, {16, 24, General<2, 3>}, {16, 8, General<2, 1>},
    {24, 32, General<3, 4>}, {24, 16, General<3, 2>}, {24, 24, General<3, 3>}, {24, 8, General<3, 1>},
    {8, 32, General<1, 4>},  {8, 16, General<1, 2>},  {8, 24, General<1, 3>},  {8, 8, General<1, 1>},
};

bool KnownDepth(uint32_t d)
{
    return d == 8 || d == 16 || d == 24 || d == 32;
}
} // namespace

// Tries the choices from the most specific to the most general. The result is null when no
// converter fits, so callers must test it before the call.
PXL_CONVERTOR PXL_FindConvertor(UI_PixelFormat* source, UI_PixelFormat* destination)
{
    if (!source || !destination)
        return nullptr;
    if (*source == *destination)
        return KnownDepth(source->m_BitDepth) ? CopyRows : nullptr;
    // Must come before the depth table, whose 8-bit rows would read the palette index as packed
    // colour fields.
    if (source->m_BitDepth == 8 && source->m_Palette)
        return KnownDepth(destination->m_BitDepth) ? ExpandPalette : nullptr;
    for (const ExactRow& row : kExact)
        if (Matches(row.src, *source) && Matches(row.dst, *destination))
            return row.fn;
    for (const DepthRow& row : kDepth)
        if (row.src == source->m_BitDepth && row.dst == destination->m_BitDepth)
            return row.fn;
    return nullptr;
}
