/*
 * Converts single texels between the device's storage layouts and float colours, and answers size
 * questions about those layouts. One constant table describes the formats; GetFormatInfo looks a
 * format up there, and the size, read and write functions take their byte counts and block flag
 * from its answer. Reads then split into two paths: compressed formats find their 4x4 block and
 * decode one texel of it to 8-bit channels, the others load packed bits and scale each field.
 * Writes cover only uncompressed colour formats. Nothing here changes shared state after the
 * tables are built, so threads drawing different tiles can call it together.
 */
#include "Platform/gpu/PixelFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace Vesk::Gpu
{

// 8-bit channels read through a table of the same quotients, which is much faster than
// dividing. Built at compile time, so it is ready before any static constructor runs.
constinit const std::array<float, 256> g_Unorm8 = []
{
    std::array<float, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = float(i) / 255.0f;
    return t;
}();

namespace
{

// GetFormatInfo hands out pointers into this array, so its rows must stay in static storage. A row
// alone gives a format its sizes; its texels also need a case in ReadTexel and WriteTexel, or
// reads give zero and writes do nothing. The rasteriser derives its stencil maximum from the
// stencil bits: 8 bits give (1 << 8) - 1 = 255.
const FormatInfo kFormats[] = {
    // format, bytes, block, depth, stencil bits, render target
    {D3DFMT_R8G8B8, 3, false, false, 0, false},       {D3DFMT_A8R8G8B8, 4, false, false, 0, true},
    {D3DFMT_X8R8G8B8, 4, false, false, 0, true},      {D3DFMT_R5G6B5, 2, false, false, 0, true},
    {D3DFMT_X1R5G5B5, 2, false, false, 0, true},      {D3DFMT_A1R5G5B5, 2, false, false, 0, true},
    {D3DFMT_A4R4G4B4, 2, false, false, 0, true},      {D3DFMT_A8, 1, false, false, 0, false},
    {D3DFMT_X4R4G4B4, 2, false, false, 0, false},     {D3DFMT_A8B8G8R8, 4, false, false, 0, true},
    {D3DFMT_G16R16, 4, false, false, 0, true},        {D3DFMT_A2R10G10B10, 4, false, false, 0, true},
    {D3DFMT_L8, 1, false, false, 0, false},           {D3DFMT_A8L8, 2, false, false, 0, false},
    {D3DFMT_R16F, 2, false, false, 0, true},          {D3DFMT_G16R16F, 4, false, false, 0, true},
    {D3DFMT_A16B16G16R16F, 8, false, false, 0, true}, {D3DFMT_R32F, 4, false, false, 0, true},
    {D3DFMT_G32R32F, 8, false, false, 0, true},       {D3DFMT_A32B32G32R32F, 16, false, false, 0, true},
    {D3DFMT_DXT1, 8, true, false, 0, false},          {D3DFMT_DXT2, 16, true, false, 0, false},
    {D3DFMT_DXT3, 16, true, false, 0, false},         {D3DFMT_DXT4, 16, true, false, 0, false},
    {D3DFMT_DXT5, 16, true, false, 0, false},         {D3DFMT_ATI2, 16, true, false, 0, false},
    {D3DFMT_D16_LOCKABLE, 2, false, true, 0, false},  {D3DFMT_D16, 2, false, true, 0, false},
    {D3DFMT_D15S1, 2, false, true, 1, false},         {D3DFMT_D24S8, 4, false, true, 8, false},
    {D3DFMT_D24X8, 4, false, true, 0, false},         {D3DFMT_D24X4S4, 4, false, true, 4, false},
    {D3DFMT_D32, 4, false, true, 0, false},
};

// The caller masks v to the field's width first: nothing is clamped here. A 5-bit 16 gives 16 /
// 31, about 0.516.
inline float Unorm(uint32_t v, uint32_t max)
{
    if (max == 255)
        return g_Unorm8[v & 255];
    return float(v) / float(max);
}

inline uint32_t ToUnorm(float v, uint32_t max)
{
    // Written as a negated comparison because every comparison with NaN is false; v <= 0 would let
    // NaN through to the integer conversion below, which is undefined for it.
    if (!(v > 0.0f)) // NaN and negatives
        return 0;
    if (v >= 1.0f)
        return max;
    // Adding a half before truncation rounds to nearest: 0.5 in a 5-bit field is 15.5 + 0.5 = 16.
    // The test above keeps v below 1, so the result stays within max.
    return uint32_t(v * float(max) + 0.5f);
}

// These loads and stores go byte by byte, lowest byte first, so texels need no alignment and the
// layout does not depend on the host's byte order.
inline uint16_t Load16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t Load32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; a plain int would have the top byte
    // shifted into its sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void Store16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline float LoadF32(const uint8_t* p)
{
    return std::bit_cast<float>(Load32(p));
}
inline void StoreF32(uint8_t* p, float f)
{
    Store32(p, std::bit_cast<uint32_t>(f));
}

// Expands a 5:6:5 colour to 8 bits per channel by replicating the top bits.
inline void Expand565(uint16_t c, int rgb[3])
{
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Copying the top bits into the low ones makes the range reach both ends: 31 gives 248 | 7 =
    // 255, 16 gives 128 | 4 = 132, and 0 stays 0.
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Colour part of a block: texel index 0..15, returns 8-bit RGBA.
void DecodeColorBlock(const uint8_t* blk, uint32_t texel, bool allowTransparent, int out[4])
{
    uint16_t c0 = Load16(blk), c1 = Load16(blk + 2);
    uint32_t bits = Load32(blk + 4);
    // Two bits per texel, texel 0 in the lowest pair: texel 5 is read from bits 10 and 11.
    uint32_t idx = (bits >> (2 * texel)) & 3;
    int p0[3], p1[3];
    Expand565(c0, p0);
    Expand565(c1, p1);
    out[3] = 255;
    // The order of the two stored endpoints selects the palette. With c0 above c1 there are four
    // colours; otherwise, equal endpoints included, there are three and a transparent black.
    // Formats with an alpha block of their own pass allowTransparent as false and get four colours
    // whatever the order.
    bool four = !allowTransparent || c0 > c1;
    for (int i = 0; i < 3; ++i)
    {
        switch (idx)
        {
        case 0:
            out[i] = p0[i];
            break;
        case 1:
            out[i] = p1[i];
            break;
        case 2:
            // Integer division truncates. For endpoints 255 and 0, index 2 gives 170 and index 3
            // gives 85 in the four-colour palette; in the other, index 2 gives 127.
            out[i] = four ? (2 * p0[i] + p1[i]) / 3 : (p0[i] + p1[i]) / 2;
            break;
        default:
            out[i] = four ? (p0[i] + 2 * p1[i]) / 3 : 0;
            break;
        }
    }
    if (!four && idx == 3)
        out[3] = 0;
}

// Interpolated 8-bit channel block (the alpha of DXT4/5 and both channels of the normal-map format).
int DecodeInterpolatedBlock(const uint8_t* blk, uint32_t texel)
{
    int a0 = blk[0], a1 = blk[1];
    uint64_t bits = 0;
    // The sixteen 3-bit indices fill 48 bits, so they are gathered in a 64-bit word: texel 15
    // starts at bit 45.
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(blk[2 + i]) << (8 * i);
    uint32_t idx = uint32_t(bits >> (3 * texel)) & 7;
    if (idx == 0)
        return a0;
    if (idx == 1)
        return a1;
    // Here too the endpoint order picks the palette. A larger first endpoint gives six steps
    // between the two: with 255 and 0, index 2 is 6 * 255 / 7 = 218.
    if (a0 > a1)
        return ((8 - int(idx)) * a0 + (int(idx) - 1) * a1) / 7;
    // Otherwise only four values lie between the endpoints, and the last two indices stand for
    // exact 0 and 255. With endpoints 0 and 255, index 2 is 255 / 5 = 51.
    if (idx == 6)
        return 0;
    if (idx == 7)
        return 255;
    return ((6 - int(idx)) * a0 + (int(idx) - 1) * a1) / 5;
}

// Texel `texel` (0..15) of the block at `blk` as 8-bit r, g, b, a; false for a format that is
// not one of the block formats.
bool DecodeBlockTexel(D3DFORMAT format, const uint8_t* blk, uint32_t texel, int c[4])
{
    switch (format)
    {
    case D3DFMT_DXT1:
        DecodeColorBlock(blk, texel, true, c);
        return true;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        // The first 8 bytes of the block hold alpha, the last 8 colour. DXT2 colours come back as
        // stored, without dividing out the alpha they were premultiplied by; the same goes for
        // DXT4 below.
        DecodeColorBlock(blk + 8, texel, false, c);
        // Two texels share a byte, the even one in the low half: texel 5 is the high half of byte
        // 2. Multiplying by 17 spreads 0..15 evenly over 0..255.
        c[3] = ((blk[texel / 2] >> ((texel & 1) * 4)) & 15) * 17;
        return true;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        DecodeColorBlock(blk + 8, texel, false, c);
        c[3] = DecodeInterpolatedBlock(blk, texel);
        return true;
    case D3DFMT_ATI2:
        // Two interpolated blocks: the first holds X (red), the second Y (green).
        c[0] = DecodeInterpolatedBlock(blk, texel);
        c[1] = DecodeInterpolatedBlock(blk + 8, texel);
        // Blue is not rebuilt from the two stored channels; a shader that wants a third component
        // has to derive it.
        c[2] = 255;
        c[3] = 255;
        return true;
    default:
        return false;
    }
}

// Called from ReadTexel once the format is known to be a block format, so the lookup is used
// without a null check. The pitch counts bytes per row of blocks. Texel (6, 5) lies in block (1,
// 1) at index 1 * 4 + 2 = 6.
Color4 ReadBlockTexel(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t x, uint32_t y)
{
    const FormatInfo* info = GetFormatInfo(format);
    // The casts make the row offset signed: an unsigned row times a negative pitch would wrap
    // around.
    const uint8_t* blk = bits + ptrdiff_t(y / 4) * pitch + ptrdiff_t(x / 4) * info->bytesPerBlock;
    int c[4] = {};
    if (!DecodeBlockTexel(format, blk, (y & 3) * 4 + (x & 3), c))
        return {};
    return {Unorm(uint32_t(c[0]), 255), Unorm(uint32_t(c[1]), 255), Unorm(uint32_t(c[2]), 255),
            Unorm(uint32_t(c[3]), 255)};
}

} // namespace

const FormatInfo* GetFormatInfo(D3DFORMAT format)
{
    // Numbered formats index a table built once; the block formats are few and checked directly.
    static const std::array<const FormatInfo*, 128> byCode = []
    {
        // Codes without a row stay null, so the lookup answers an unknown small code without a
        // search.
        std::array<const FormatInfo*, 128> t{};
        for (const FormatInfo& f : kFormats)
            if (uint32_t(f.format) < t.size())
                t[f.format] = &f;
        return t;
    }();
    // The four-character codes of the compressed formats are far above the table's size and fall
    // through to the scan.
    if (uint32_t(format) < byCode.size())
        return byCode[format];
    for (const FormatInfo& f : kFormats)
    {
        if (f.format == format)
            return &f;
    }
    return nullptr;
}

uint32_t RowPitch(D3DFORMAT format, uint32_t width)
{
    const FormatInfo* info = GetFormatInfo(format);
    if (!info)
        return 0;
    // A partly used block still takes its full size: a DXT1 row 5 texels wide is 2 blocks, 16
    // bytes. Uncompressed rows are tightly packed, with no padding to an alignment.
    if (info->block)
        return ((width + 3) / 4) * info->bytesPerBlock;
    return width * info->bytesPerBlock;
}

uint32_t RowCount(D3DFORMAT format, uint32_t height)
{
    const FormatInfo* info = GetFormatInfo(format);
    if (!info)
        return 0;
    return info->block ? (height + 3) / 4 : height;
}

size_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height)
{
    // Widening one factor first keeps the product from being cut to 32 bits where size_t is wider.
    // An unknown format gives 0.
    return size_t(RowPitch(format, width)) * RowCount(format, height);
}

uint32_t DeclTypeBytes(uint8_t type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        return 4;
    case D3DDECLTYPE_FLOAT2:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
        return 4;
    case D3DDECLTYPE_SHORT4:
        return 8;
    default:
        return 0;
    }
}

float HalfToFloat(uint16_t h)
{
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 31;
    uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0)
    {
        if (mant == 0)
            bits = sign;
        else
        {
            // Subnormal: normalise.
            int e = -1;
            // Shifts the mantissa up until its leading one reaches bit 10, counting in e; this
            // ends only because zero was handled above. For h = 1 it takes ten shifts, e ends at
            // 9, and the exponent 127 - 15 - 9 = 103 stands for 2^-24.
            do
            {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400) == 0);
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mant & 0x3FF) << 13;
        }
    }
    else if (exp == 31)
        bits = sign | 0x7F800000u | (mant << 13);
    else
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    return std::bit_cast<float>(bits);
}

uint16_t FloatToHalf(float f)
{
    uint32_t bits = std::bit_cast<uint32_t>(f);
    uint32_t sign = (bits >> 16) & 0x8000;
    uint32_t absBits = bits & 0x7FFFFFFF;
    // A NaN stays a NaN but loses its payload: only the top mantissa bit is set.
    if (absBits >= 0x7F800000u) // Inf or NaN
        return uint16_t(sign | 0x7C00 | (absBits > 0x7F800000u ? 0x200 : 0));
    // The bound is 65520, halfway between the largest half, 65504, and 65536. The tie goes to
    // infinity too, and the rounding at the end can therefore never carry into it.
    if (absBits >= 0x477FF000u) // rounds past the largest half
        return uint16_t(sign | 0x7C00);
    if (absBits < 0x38800000u) // subnormal half or zero
    {
        // Below 2^-25, half of the smallest subnormal, everything rounds to a signed zero. Exactly
        // 2^-25 goes on and reaches zero as a tie to even.
        if (absBits < 0x33000000u)
            return uint16_t(sign);
        uint32_t mant = (absBits & 0x7FFFFF) | 0x800000;
        // Aligns the mantissa, leading one restored, to units of 2^-24: an input of 2^-24 has
        // exponent 103, so shift is 23 and half is 1.
        int shift = 126 - int(absBits >> 23); // 14..24
        uint32_t half = mant >> (shift);
        uint32_t rem = mant & ((1u << shift) - 1);
        uint32_t mid = 1u << (shift - 1);
        // A carry out of the largest subnormal gives 0x400, which is already the encoding of the
        // smallest normal half.
        if (rem > mid || (rem == mid && (half & 1)))
            ++half;
        return uint16_t(sign | half);
    }
    // Moves the exponent from bias 127 to bias 15 in place: 1.0 is 0x3F800000, shifted 0x1FC00,
    // less 0x1C000 is 0x3C00. A rounding carry below may run into the exponent, which is the next
    // power of two as it should be.
    uint32_t half = ((absBits >> 13) - ((127 - 15) << 10));
    uint32_t rem = absBits & 0x1FFF;
    if (rem > 0x1000 || (rem == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(sign | half);
}

bool DecodeBlockLevel(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                      uint32_t* out)
{
    const FormatInfo* info = GetFormatInfo(format);
    int probe[4];
    // The trial decode rejects a format without a decoder before out is touched. It reads the
    // first block, so bits must hold one even for an empty level.
    if (!info || !info->block || !DecodeBlockTexel(format, bits, 0, probe))
        return false;
    for (uint32_t by = 0; by < height; by += 4)
        for (uint32_t bx = 0; bx < width; bx += 4)
        {
            const uint8_t* blk = bits + ptrdiff_t(by / 4) * pitch + ptrdiff_t(bx / 4) * info->bytesPerBlock;
            // Blocks at the right and bottom edges are cut to the level: at width 6 the second
            // block supplies only columns 4 and 5. The output has no padding, whatever the source
            // pitch.
            for (uint32_t y = by; y < std::min(by + 4, height); ++y)
                for (uint32_t x = bx; x < std::min(bx + 4, width); ++x)
                {
                    int c[4] = {};
                    DecodeBlockTexel(format, blk, (y & 3) * 4 + (x & 3), c);
                    out[size_t(y) * width + x] = (uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) |
                                                 (uint32_t(c[1]) << 8) | uint32_t(c[2]);
                }
        }
    return true;
}

// The coordinates are not checked, so the caller keeps them inside the level. Unknown and depth
// formats read as zero in all four channels, alpha included.
Color4 ReadTexel(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t x, uint32_t y)
{
    const FormatInfo* info = GetFormatInfo(format);
    if (!info || info->depth)
        return {};
    if (info->block)
        return ReadBlockTexel(format, bits, pitch, x, y);
    const uint8_t* p = bits + ptrdiff_t(y) * pitch + ptrdiff_t(x) * info->bytesPerBlock;
    switch (format)
    {
    case D3DFMT_R8G8B8:
        // Channels are named from the highest bits down, so blue is the first byte in memory.
        return {Unorm(p[2], 255), Unorm(p[1], 255), Unorm(p[0], 255), 1.0f};
    case D3DFMT_A8R8G8B8:
        return ColorFromARGB(Load32(p));
    case D3DFMT_X8R8G8B8:
        // The unused byte may hold anything; forcing it full makes alpha read as 1.
        return ColorFromARGB(Load32(p) | 0xFF000000u);
    case D3DFMT_A8B8G8R8:
    {
        uint32_t v = Load32(p);
        return {Unorm(v & 255, 255), Unorm((v >> 8) & 255, 255), Unorm((v >> 16) & 255, 255),
                Unorm(v >> 24, 255)};
    }
    case D3DFMT_R5G6B5:
    {
        uint16_t v = Load16(p);
        return {Unorm((v >> 11) & 31, 31), Unorm((v >> 5) & 63, 63), Unorm(v & 31, 31), 1.0f};
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    {
        uint16_t v = Load16(p);
        float a = format == D3DFMT_A1R5G5B5 ? float(v >> 15) : 1.0f;
        return {Unorm((v >> 10) & 31, 31), Unorm((v >> 5) & 31, 31), Unorm(v & 31, 31), a};
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    {
        uint16_t v = Load16(p);
        float a = format == D3DFMT_A4R4G4B4 ? Unorm(v >> 12, 15) : 1.0f;
        return {Unorm((v >> 8) & 15, 15), Unorm((v >> 4) & 15, 15), Unorm(v & 15, 15), a};
    }
    case D3DFMT_A8:
        return {0.0f, 0.0f, 0.0f, Unorm(p[0], 255)};
    case D3DFMT_L8:
    {
        float l = Unorm(p[0], 255);
        return {l, l, l, 1.0f};
    }
    case D3DFMT_A8L8:
    {
        float l = Unorm(p[0], 255);
        return {l, l, l, Unorm(p[1], 255)};
    }
    case D3DFMT_G16R16:
        return ColorFromG16R16(Load32(p));
    case D3DFMT_A2R10G10B10:
    {
        uint32_t v = Load32(p);
        return {Unorm((v >> 20) & 1023, 1023), Unorm((v >> 10) & 1023, 1023), Unorm(v & 1023, 1023),
                Unorm(v >> 30, 3)};
    }
    case D3DFMT_R16F:
        // Green and blue that the float formats do not store read as 1, as they do for G16R16,
        // whereas A8 gives zero colour.
        return {HalfToFloat(Load16(p)), 1.0f, 1.0f, 1.0f};
    case D3DFMT_G16R16F:
        return {HalfToFloat(Load16(p)), HalfToFloat(Load16(p + 2)), 1.0f, 1.0f};
    case D3DFMT_A16B16G16R16F:
        return {HalfToFloat(Load16(p)), HalfToFloat(Load16(p + 2)), HalfToFloat(Load16(p + 4)),
                HalfToFloat(Load16(p + 6))};
    case D3DFMT_R32F:
        return {LoadF32(p), 1.0f, 1.0f, 1.0f};
    case D3DFMT_G32R32F:
        return {LoadF32(p), LoadF32(p + 4), 1.0f, 1.0f};
    case D3DFMT_A32B32G32R32F:
        return {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8), LoadF32(p + 12)};
    default:
        return {};
    }
}

// The counterpart of ReadTexel, with the same unchecked coordinates; unknown, block and depth
// formats are left untouched without notice. With pitch and coordinates zero it encodes a single
// texel into a small buffer, which is how ClearIn obtains its fill pattern.
void WriteTexel(D3DFORMAT format, uint8_t* bits, int32_t pitch, uint32_t x, uint32_t y, const Color4& c)
{
    const FormatInfo* info = GetFormatInfo(format);
    if (!info || info->block || info->depth)
        return;
    uint8_t* p = bits + ptrdiff_t(y) * pitch + ptrdiff_t(x) * info->bytesPerBlock;
    switch (format)
    {
    case D3DFMT_R8G8B8:
        p[0] = uint8_t(ToUnorm(c.b, 255));
        p[1] = uint8_t(ToUnorm(c.g, 255));
        p[2] = uint8_t(ToUnorm(c.r, 255));
        break;
    case D3DFMT_A8R8G8B8:
        Store32(p, ColorToARGB(c));
        break;
    case D3DFMT_X8R8G8B8:
        Store32(p, ColorToARGB(c) | 0xFF000000u);
        break;
    case D3DFMT_A8B8G8R8:
        Store32(p, ToUnorm(c.r, 255) | (ToUnorm(c.g, 255) << 8) | (ToUnorm(c.b, 255) << 16) |
                       (ToUnorm(c.a, 255) << 24));
        break;
    case D3DFMT_R5G6B5:
        Store16(p, (ToUnorm(c.r, 31) << 11) | (ToUnorm(c.g, 63) << 5) | ToUnorm(c.b, 31));
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    {
        // A one-bit alpha rounds like the other fields: 0.5 and above set it. The X format stores
        // a set bit regardless of the colour's alpha.
        uint32_t a = format == D3DFMT_A1R5G5B5 ? ToUnorm(c.a, 1) : 1;
        Store16(p, (a << 15) | (ToUnorm(c.r, 31) << 10) | (ToUnorm(c.g, 31) << 5) | ToUnorm(c.b, 31));
        break;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    {
        uint32_t a = format == D3DFMT_A4R4G4B4 ? ToUnorm(c.a, 15) : 15;
        Store16(p, (a << 12) | (ToUnorm(c.r, 15) << 8) | (ToUnorm(c.g, 15) << 4) | ToUnorm(c.b, 15));
        break;
    }
    case D3DFMT_A8:
        p[0] = uint8_t(ToUnorm(c.a, 255));
        break;
    case D3DFMT_L8:
        // Luminance is taken from red alone; green and blue are not averaged in.
        p[0] = uint8_t(ToUnorm(c.r, 255));
        break;
    case D3DFMT_A8L8:
        p[0] = uint8_t(ToUnorm(c.r, 255));
        p[1] = uint8_t(ToUnorm(c.a, 255));
        break;
    case D3DFMT_G16R16:
        Store32(p, ToUnorm(c.r, 0xFFFF) | (ToUnorm(c.g, 0xFFFF) << 16));
        break;
    case D3DFMT_A2R10G10B10:
        Store32(p, (ToUnorm(c.a, 3) << 30) | (ToUnorm(c.r, 1023) << 20) | (ToUnorm(c.g, 1023) << 10) |
                       ToUnorm(c.b, 1023));
        break;
    case D3DFMT_R16F:
        // Float channels are not clamped to 0..1: negatives survive, and magnitudes from 65520 up
        // become infinity.
        Store16(p, FloatToHalf(c.r));
        break;
    case D3DFMT_G16R16F:
        Store16(p, FloatToHalf(c.r));
        Store16(p + 2, FloatToHalf(c.g));
        break;
    case D3DFMT_A16B16G16R16F:
        Store16(p, FloatToHalf(c.r));
        Store16(p + 2, FloatToHalf(c.g));
        Store16(p + 4, FloatToHalf(c.b));
        Store16(p + 6, FloatToHalf(c.a));
        break;
    case D3DFMT_R32F:
        StoreF32(p, c.r);
        break;
    case D3DFMT_G32R32F:
        StoreF32(p, c.r);
        StoreF32(p + 4, c.g);
        break;
    case D3DFMT_A32B32G32R32F:
        StoreF32(p, c.r);
        StoreF32(p + 4, c.g);
        StoreF32(p + 8, c.b);
        StoreF32(p + 12, c.a);
        break;
    default:
        break;
    }
}

} // namespace Vesk::Gpu
